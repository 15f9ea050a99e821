// A modification sends only what the user changed: the real runner program, on a SQLite
// mirror and on the private MariaDB server, the company read back.
//
// After the load the company's user renames entries and gives their old names to new ones
// (the old name stays beside the old ListID in the mirror's documents), renames others
// plainly, and the mirror's user changes one other column of each record. Every record stays
// on the entries it named, keeps what the mirror holds cut (a long memo, a long line
// description on a server mirror) or as Null (an item's absent price, a document's absent
// print flags), and takes the change: "Success", no error row. A reference changed by its
// name alone, beside an entry that was not renamed, moves the record.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_task.h"
#include "platform/accounting/qb_connection.h"
#include "tests/service/runner_world.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

using corvalin::testing::Backend;

class CvRunnerUserChangeTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(world_.SetUp()); }

    // A value of the company's record (its query, its key element) at a path below it
    // ("CustomerRef/ListID"; a line's by its element: "InvoiceLineRet/ItemRef/ListID" is the
    // first line's); empty when the record holds none there.
    std::string CompanyValue(const std::string& query, const std::string& key,
                             const std::string& path) {
        auto company = world_.Company();
        const char* id =
            query == "InvoiceQueryRq" || query == "BillQueryRq" || query == "EstimateQueryRq"
                ? "TxnID"
                : "ListID";
        std::vector<std::pair<std::string, std::string>> filters = {{id, key}};
        if (id == std::string("TxnID")) filters.emplace_back("IncludeLineItems", "true");
        auto records = corvalin::testing::CompanyRecords(company, query, filters);
        company->Close();
        if (records.empty()) return "(no record " + key + ")";
        pugi::xml_node at = records.front().first_child();
        for (size_t start = 0; at;) {
            const size_t slash = path.find('/', start);
            at = at.child(path.substr(start, slash - start).c_str());
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        return at.child_value();
    }

    service::testing::UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
};

TEST_P(CvRunnerUserChangeTest, AModificationSendsOnlyWhatTheUserChanged) {
    const bool server = GetParam() == Backend::MariaDB;
    std::string income, cogs, asset;
    {
        auto company = world_.Company();
        income = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Income");
        cogs =
            corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "CostOfGoodsSold");
        asset = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName",
                                              "OtherCurrentAsset");
        company->Close();
    }
    auto account = [&](const std::string& name, const std::string& type) {
        return world_.AddToCompany("Account", {{"Name", name}, {"AccountType", type}});
    };
    auto service = [&](const std::string& name, const std::string& parent,
                       const std::string& accountName, const std::string& price) {
        std::vector<std::pair<std::string, std::string>> values = {{"Name", name}};
        if (!parent.empty()) values.emplace_back("ParentRef/FullName", parent);
        values.emplace_back("SalesOrPurchase/Desc", name);
        if (!price.empty()) values.emplace_back("SalesOrPurchase/Price", price);
        values.emplace_back("SalesOrPurchase/AccountRef/FullName", accountName);
        return world_.AddToCompany("ItemService", values);
    };
    // The entries, each named by a record the mirror's user changes later.
    const std::string fitness = world_.AddToCompany("Customer", {{"Name", "UC Fitness"}});
    const std::string plain = world_.AddToCompany("Customer", {{"Name", "UC Plain"}});
    const std::string other = world_.AddToCompany("Customer", {{"Name", "UC Other"}});
    const std::string vendor = world_.AddToCompany("Vendor", {{"Name", "UC Vendor"}});
    const std::string expense = account("UC Expense", "Expense");
    const std::string serviceIncome = account("UC Income", "Income");
    const std::string item = service("UC Item", "", income, "10.00");
    const std::string parent = service("UC Parent", "", income, "10.00");
    const std::string child = service("UC Child", "UC Parent", income, "10.00");
    const std::string unpriced = service("UC Unpriced", "", "UC Income", "");
    const std::string part =
        world_.AddToCompany("ItemInventory", {{"Name", "UC Part"},
                                              {"IncomeAccountRef/FullName", income},
                                              {"COGSAccountRef/FullName", cogs},
                                              {"AssetAccountRef/FullName", asset}});
    const std::string assembly =
        world_.AddToCompany("ItemInventoryAssembly",
                            {{"Name", "UC Assembly"},
                             {"IncomeAccountRef/FullName", income},
                             {"COGSAccountRef/FullName", cogs},
                             {"AssetAccountRef/FullName", asset},
                             {"ItemInventoryAssemblyLine/ItemInventoryRef/FullName", "UC Part"},
                             {"ItemInventoryAssemblyLine/Quantity", "2"}});
    const std::string level =
        world_.AddToCompany("PriceLevel", {{"Name", "UC Level"},
                                           {"PriceLevelPerItem/ItemRef/FullName", "UC Part"},
                                           {"PriceLevelPerItem/CustomPrice", "7.00"}});
    // The documents.
    auto invoice = [&](const std::string& customer, const std::string& ref,
                       const std::string& itemName) {
        return world_.AddToCompany("Invoice", {{"CustomerRef/FullName", customer},
                                               {"RefNumber", ref},
                                               {"InvoiceLineAdd/ItemRef/FullName", itemName},
                                               {"InvoiceLineAdd/Quantity", "2"}});
    };
    const std::string invoiceTrap = invoice("UC Fitness", "UC-TRAP", "UC Item");
    const std::string invoicePlain = invoice("UC Plain", "UC-PLAIN", world_.item_);
    const std::string invoiceMoved = invoice(world_.customer_, "UC-MOVED", world_.item_);
    const std::string billTrap =
        world_.AddToCompany("Bill", {{"VendorRef/FullName", "UC Vendor"},
                                     {"RefNumber", "UC-BILL"},
                                     {"ExpenseLineAdd/AccountRef/FullName", "UC Expense"},
                                     {"ExpenseLineAdd/Amount", "20.00"}});
    const std::string memo300(300, 'm');
    std::string desc400;
    for (int i = 0; desc400.size() < 400; ++i) desc400 += "d" + std::to_string(i % 10);
    desc400.resize(400);
    const std::string billLong =
        world_.AddToCompany("Bill", {{"VendorRef/FullName", "UC Vendor"},
                                     {"RefNumber", "UC-LONG"},
                                     {"Memo", memo300},
                                     {"ItemLineAdd/ItemRef/FullName", world_.item_},
                                     {"ItemLineAdd/Desc", desc400},
                                     {"ItemLineAdd/Amount", "5.00"}});
    const std::string estimate =
        world_.AddToCompany("Estimate", {{"CustomerRef/FullName", world_.customer_},
                                         {"RefNumber", "UC-EST"},
                                         {"EstimateLineAdd/ItemRef/FullName", world_.item_},
                                         {"EstimateLineAdd/Quantity", "1"}});
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(CompanyValue("EstimateQueryRq", estimate, "IsToBePrinted"), "");

    const std::vector<std::string> tables = {"Customer",       "Vendor",
                                             "Account",        "Item Service",
                                             "Item Inventory", "Item Inventory Assembly",
                                             "Price Level",    "Invoice",
                                             "Bill",           "Estimate"};
    world_.AddTask("Load", engine::cvOperPopulate, tables);
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    if (server) {
        // The server's text columns hold 255 characters.
        ASSERT_EQ(mirror_.Value("SELECT Memo FROM bill WHERE TxnID = ?", {billLong}).size(), 255u);
    }

    // The company's user renames entries and gives the old names to new ones, and renames
    // others plainly.
    struct Renamed {
        const char* kind;
        std::string key;
        std::vector<std::pair<std::string, std::string>> newcomer;  // none: a plain rename
    };
    const std::vector<Renamed> renames = {
        {"Customer", fitness, {{"Name", "UC Fitness"}}},
        {"Vendor", vendor, {{"Name", "UC Vendor"}}},
        {"Account", expense, {{"Name", "UC Expense"}, {"AccountType", "Expense"}}},
        {"Account", serviceIncome, {{"Name", "UC Income"}, {"AccountType", "Income"}}},
        {"ItemService",
         item,
         {{"Name", "UC Item"},
          {"SalesOrPurchase/Price", "1.00"},
          {"SalesOrPurchase/AccountRef/FullName", income}}},
        {"ItemService",
         parent,
         {{"Name", "UC Parent"}, {"SalesOrPurchase/AccountRef/FullName", income}}},
        {"Customer", plain, {}},
        {"ItemInventory", part, {}},
    };
    for (const Renamed& renamed : renames) {
        const std::string name = CompanyValue(std::string(renamed.kind).starts_with("Item")
                                                  ? "ItemQueryRq"
                                                  : std::string(renamed.kind) + "QueryRq",
                                              renamed.key, "Name");
        world_.ModifyInCompany(renamed.kind, renamed.key, {{"Name", name + " Old"}});
        if (!renamed.newcomer.empty()) world_.AddToCompany(renamed.kind, renamed.newcomer);
    }
    ASSERT_FALSE(::testing::Test::HasFailure());

    // The mirror's user changes one other column of each record.
    const std::string desc = server ? "Description" : "[Desc]";
    struct Change {
        std::string sql;  // the change; the record's key is its one parameter
        std::string table;
        std::string key;
    };
    const std::vector<Change> changes = {
        {"UPDATE invoice SET Memo = 'uc memo' WHERE TxnID = ?", "invoice", invoiceTrap},
        {"UPDATE invoice SET Memo = 'uc memo' WHERE TxnID = ?", "invoice", invoicePlain},
        {"UPDATE invoice SET CustomerRef_FullName = 'UC Other' WHERE TxnID = ?", "invoice",
         invoiceMoved},
        {"UPDATE bill SET Memo = 'uc memo' WHERE TxnID = ?", "bill", billTrap},
        {"UPDATE bill SET RefNumber = 'UC-LONG-2' WHERE TxnID = ?", "bill", billLong},
        {"UPDATE estimate SET Memo = 'uc memo' WHERE TxnID = ?", "estimate", estimate},
        {"UPDATE salesorpurchasedetail SET " + desc + " = 'uc desc' WHERE IDKEY = ?", "itemservice",
         unpriced},
        // The parent's rename gave the sub-item a new edit sequence: its change goes as the
        // edit-sequence error advises, without one, and must not move it either.
        {"UPDATE salesorpurchasedetail SET " + desc + " = 'uc desc' WHERE IDKEY = ?", "itemservice",
         child},
        {"UPDATE itemservice SET EditSequence = NULL WHERE ListID = ?", "itemservice", child},
        {"UPDATE iteminventoryassemblylinedetail SET Quantity = 3 WHERE IDKEY = ?",
         "iteminventoryassembly", assembly},
        {"UPDATE pricelevelperitemdetail SET CustomPrice = 8 WHERE IDKEY = ?", "pricelevel", level},
    };
    for (const Change& change : changes) {
        mirror_.Exec(change.sql, {change.key});
        const char* keyColumn =
            change.table.starts_with("item") || change.table == "pricelevel" ? "ListID" : "TxnID";
        mirror_.Exec("UPDATE " + mirror_.Table(change.table) + " SET Status = 'UPDATE' WHERE " +
                         keyColumn + " = ?",
                     {change.key});
    }
    world_.SetUpdateTables(tables);
    ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());

    struct Expected {
        const char* query;
        std::string key;
        std::string path;
        std::string value;
    };
    const std::vector<Expected> expected = {
        // Renamed, and the old name given to a new entry: the records stay on their entries.
        {"InvoiceQueryRq", invoiceTrap, "Memo", "uc memo"},
        {"InvoiceQueryRq", invoiceTrap, "CustomerRef/ListID", fitness},
        {"InvoiceQueryRq", invoiceTrap, "InvoiceLineRet/ItemRef/ListID", item},
        {"BillQueryRq", billTrap, "Memo", "uc memo"},
        {"BillQueryRq", billTrap, "VendorRef/ListID", vendor},
        {"BillQueryRq", billTrap, "ExpenseLineRet/AccountRef/ListID", expense},
        {"ItemQueryRq", unpriced, "SalesOrPurchase/Desc", "uc desc"},
        {"ItemQueryRq", unpriced, "SalesOrPurchase/AccountRef/ListID", serviceIncome},
        {"ItemQueryRq", child, "SalesOrPurchase/Desc", "uc desc"},
        {"ItemQueryRq", child, "ParentRef/ListID", parent},
        // A plain rename.
        {"InvoiceQueryRq", invoicePlain, "Memo", "uc memo"},
        {"InvoiceQueryRq", invoicePlain, "CustomerRef/ListID", plain},
        // A reference changed by its name alone.
        {"InvoiceQueryRq", invoiceMoved, "CustomerRef/ListID", other},
        // Lines without ids naming a renamed component.
        {"ItemQueryRq", assembly, "ItemInventoryAssemblyLine/ItemInventoryRef/ListID", part},
        {"ItemQueryRq", assembly, "ItemInventoryAssemblyLine/Quantity", "3"},
        {"PriceLevelQueryRq", level, "PriceLevelPerItemRet/ItemRef/ListID", part},
        {"PriceLevelQueryRq", level, "PriceLevelPerItemRet/CustomPrice", "8.00"},
        // Texts the server mirror holds cut stay whole.
        {"BillQueryRq", billLong, "RefNumber", "UC-LONG-2"},
        {"BillQueryRq", billLong, "Memo", memo300},
        {"BillQueryRq", billLong, "ItemLineRet/Desc", desc400},
        // Values the company does not hold are not given.
        {"ItemQueryRq", unpriced, "SalesOrPurchase/Price", ""},
        {"EstimateQueryRq", estimate, "Memo", "uc memo"},
        {"EstimateQueryRq", estimate, "IsToBePrinted", ""},
        {"EstimateQueryRq", estimate, "IsToBeEmailed", ""},
    };
    for (const Expected& value : expected) {
        EXPECT_EQ(CompanyValue(value.query, value.key, value.path), value.value)
            << value.query << " " << value.key << " " << value.path;
    }
}

// The company renames a customer and gives its name to a new one; a refresh, then a load,
// of the customer list alone brings the rename: the older invoice's row, not read again,
// takes the customer's new name, and a memo-only change of it keeps it on its customer.
TEST_P(CvRunnerUserChangeTest, ARenameALoadOfTheListBringsReachesOlderDocuments) {
    struct Case {
        const char* name;
        int32_t operation;
    };
    const Case cases[] = {{"Refresh", engine::cvOperRefresh}, {"Populate", engine::cvOperPopulate}};
    world_.AddTask("Load", engine::cvOperPopulate, {"Customer", "Invoice"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("UC Carry ") + c.name;
        const std::string customer = world_.AddToCompany("Customer", {{"Name", name}});
        const std::string invoice =
            world_.AddToCompany("Invoice", {{"CustomerRef/FullName", name},
                                            {"RefNumber", std::string("UC-C-") + c.name[0]},
                                            {"InvoiceLineAdd/ItemRef/FullName", world_.item_},
                                            {"InvoiceLineAdd/Quantity", "1"}});
        ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

        world_.ModifyInCompany("Customer", customer, {{"Name", name + " Old"}});
        const std::string newcomer = world_.AddToCompany("Customer", {{"Name", name}});
        ASSERT_FALSE(::testing::Test::HasFailure());
        const std::string list = std::string("List ") + c.name;
        world_.AddTask(list, c.operation, {"Customer"});
        ASSERT_EQ(world_.RunHere(list), "") << world_.env_.LogText();
        EXPECT_EQ(
            mirror_.Value("SELECT CustomerRef_FullName FROM invoice WHERE TxnID = ?", {invoice}),
            name + " Old");
        EXPECT_EQ(
            mirror_.Value("SELECT CustomerRef_ListID FROM invoice WHERE TxnID = ?", {invoice}),
            customer);

        mirror_.Exec("UPDATE invoice SET Memo = 'uc carry', Status = 'UPDATE' WHERE TxnID = ?",
                     {invoice});
        world_.SetUpdateTables({"Invoice"});
        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
        EXPECT_EQ(CompanyValue("InvoiceQueryRq", invoice, "Memo"), "uc carry");
        EXPECT_EQ(CompanyValue("InvoiceQueryRq", invoice, "CustomerRef/ListID"), customer);
        EXPECT_NE(CompanyValue("InvoiceQueryRq", invoice, "CustomerRef/ListID"), newcomer);
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerUserChangeTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
