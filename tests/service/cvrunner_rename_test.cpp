// The real runner updating documents whose list entries the company's user renamed after the
// mirror was loaded: a vendor, a customer, an item, accounts, the parent of a sub-item, and an
// entry whose name ends in a blank. The mirror still holds the old names beside the entries'
// ListIDs; a memo change of each document goes, names the same entries, and the read-back
// brings their new names into the mirror. And the loads of a list carrying the company's names
// into the mirror's own documents, in any load order, never into a user's own tables.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "platform/accounting/qb_connection.h"
#include "tests/service/runner_world.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

using corvalin::testing::Backend;

class CvRunnerRenameTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(world_.SetUp()); }

    // A field of a transaction of the company at a path below it ("VendorRef/FullName"; a
    // line's by its element: "ExpenseLineRet/AccountRef/FullName" is the first line's).
    std::string CompanyValue(const std::string& kind, const std::string& txnId,
                             const std::string& path) {
        const pugi::xml_document found = world_.CompanyTransaction(kind, txnId);
        pugi::xml_node at = found.first_child();
        if (!at) return "(no " + kind + " " + txnId + ")";
        for (size_t start = 0; at;) {
            const size_t slash = path.find('/', start);
            at = at.child(path.substr(start, slash - start).c_str());
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        return at.child_value();
    }

    // Runs a load of `tables` by the real runner, as its due task; the task's status.
    std::string LoadInRunner(int32_t operation, const std::vector<std::string>& tables) {
        engine::CVConfig config;
        EXPECT_EQ(config.Load(), 0);
        auto task = config.Tasks()->Item(service::testing::kUpdateTask);
        const int32_t update = task->Operation;
        task->Operation = operation;
        task->SetTables(tables);
        EXPECT_EQ(config.Save(), 0);
        const std::string status = world_.RunDueTask();
        EXPECT_EQ(config.Load(), 0);
        config.Tasks()->Item(service::testing::kUpdateTask)->Operation = update;
        EXPECT_EQ(config.Save(), 0);
        return status;
    }

    // A memo-only change of an invoice, sent by the real runner.
    void ChangeMemo(const std::string& invoice, const std::string& memo) {
        mirror_.Exec("UPDATE invoice SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
                     {memo, invoice});
        world_.SetUpdateTables({"Invoice"});
        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
    }

    // An invoice of the company naming `customer`; its TxnID.
    std::string Invoice(const std::string& customer, const std::string& ref) {
        return world_.AddToCompany("Invoice", {{"CustomerRef/FullName", customer},
                                               {"RefNumber", ref},
                                               {"InvoiceLineAdd/ItemRef/FullName", world_.item_},
                                               {"InvoiceLineAdd/Quantity", "1"}});
    }

    std::string MirrorCustomer(const std::string& invoice) {
        return mirror_.Value("SELECT CustomerRef_FullName FROM invoice WHERE TxnID = ?", {invoice});
    }

    service::testing::UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
};

// One load, the renames in the company, a memo change of every document (and a bill added
// naming a vendor whose name ends in a blank, as the mirror holds it), one update: every row
// goes, "Success", no error row.
TEST_P(CvRunnerRenameTest, ADocumentNamingAnEntryTheCompanyRenamedSinceTheLoadGoes) {
    std::string income;
    {
        auto connection = world_.Company();
        income = corvalin::testing::FirstField(connection, "AccountQueryRq", "FullName", "Income");
        connection->Close();
    }
    ASSERT_FALSE(income.empty());
    // The company's user makes the entries and the documents that name them.
    const std::string vendor = world_.AddToCompany("Vendor", {{"Name", "RN Vendor"}});
    const std::string blank = world_.AddToCompany("Vendor", {{"Name", "RN Blank "}});
    const std::string customer = world_.AddToCompany("Customer", {{"Name", "RN Customer"}});
    const std::string expense =
        world_.AddToCompany("Account", {{"Name", "RN Expense"}, {"AccountType", "Expense"}});
    const std::string bank =
        world_.AddToCompany("Account", {{"Name", "RN Bank"}, {"AccountType", "Bank"}});
    auto service = [&](const std::string& name, const std::string& parent) {
        std::vector<std::pair<std::string, std::string>> values = {{"Name", name}};
        if (!parent.empty()) values.emplace_back("ParentRef/FullName", parent);
        values.emplace_back("SalesOrPurchase/Price", "10.00");
        values.emplace_back("SalesOrPurchase/AccountRef/FullName", income);
        return world_.AddToCompany("ItemService", values);
    };
    const std::string item = service("RN Item", "");
    const std::string parent = service("RN Parent", "");
    const std::string child = service("RN Child", "RN Parent");
    auto bill = [&](const std::string& vendorName, const std::string& ref) {
        return world_.AddToCompany("Bill", {{"VendorRef/FullName", vendorName},
                                            {"RefNumber", ref},
                                            {"ExpenseLineAdd/AccountRef/FullName", "RN Expense"},
                                            {"ExpenseLineAdd/Amount", "20.00"}});
    };
    const std::string billVendor = bill("RN Vendor", "RN-VEND");
    const std::string billBlank = bill("RN Blank ", "RN-BLANK");
    const std::string check =
        world_.AddToCompany("Check", {{"AccountRef/FullName", "RN Bank"},
                                      {"PayeeEntityRef/FullName", "RN Vendor"},
                                      {"RefNumber", "RN-CHECK"},
                                      {"ExpenseLineAdd/AccountRef/FullName", "RN Expense"},
                                      {"ExpenseLineAdd/Amount", "40.00"}});
    auto invoice = [&](const std::string& customerName, const std::string& ref,
                       const std::string& itemName) {
        return world_.AddToCompany("Invoice", {{"CustomerRef/FullName", customerName},
                                               {"RefNumber", ref},
                                               {"InvoiceLineAdd/ItemRef/FullName", itemName},
                                               {"InvoiceLineAdd/Quantity", "2"}});
    };
    const std::string invoiceCustomer = invoice("RN Customer", "RN-CUST", "RN Item");
    const std::string invoiceSub = invoice(world_.customer_, "RN-SUB", "RN Parent:RN Child");
    ASSERT_FALSE(::testing::Test::HasFailure());

    world_.AddTask("Load", engine::cvOperPopulate, {"Bill", "Check", "Invoice"});
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    ASSERT_EQ(mirror_.Value("SELECT VendorRef_FullName FROM bill WHERE TxnID = ?", {billBlank}),
              "RN Blank ");

    // The user of the company renames them after the load.
    world_.ModifyInCompany("Vendor", vendor, {{"Name", "RN Vendor Renamed"}});
    world_.ModifyInCompany("Customer", customer, {{"Name", "RN Customer Renamed"}});
    world_.ModifyInCompany("Account", expense, {{"Name", "RN Expense Renamed"}});
    world_.ModifyInCompany("Account", bank, {{"Name", "RN Bank Renamed"}});
    world_.ModifyInCompany("ItemService", item, {{"Name", "RN Item Renamed"}});
    world_.ModifyInCompany("ItemService", parent, {{"Name", "RN Parent Renamed"}});

    // The mirror's user changes each document's memo; the old names stay beside the ListIDs.
    struct Document {
        const char* kind;
        const char* table;
        std::string key;
    };
    const std::vector<Document> documents = {
        {"Bill", "bill", billVendor},       {"Bill", "bill", billBlank},
        {"Check", "check", check},          {"Invoice", "invoice", invoiceCustomer},
        {"Invoice", "invoice", invoiceSub},
    };
    for (const Document& document : documents) {
        mirror_.Exec("UPDATE " + mirror_.Table(document.table) +
                         " SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
                     {"memo " + document.key, document.key});
    }
    // A bill added naming the vendor whose name ends in a blank by its full name alone.
    mirror_.Exec(
        "INSERT INTO bill (TxnID, Status, VendorRef_FullName, RefNumber) "
        "VALUES ('TMP-RN', 'ADD', 'RN Blank ', 'RN-NEW')");
    mirror_.Exec(
        "INSERT INTO txnexpenselinedetail (IDKEY, AccountRef_ListID, Amount) "
        "VALUES ('TMP-RN', ?, '12.50')",
        {expense});
    world_.SetUpdateTables({"Bill", "Check", "Invoice"});
    world_.RunToSuccess();

    // The company holds every memo, each document still names the entries it named, by their
    // new names.
    struct Reference {
        const char* kind;
        std::string key;
        std::string path;  // below the record, "/ListID" and "/FullName" of it
        std::string listId;
        std::string fullName;
    };
    const std::vector<Reference> references = {
        {"Bill", billVendor, "VendorRef", vendor, "RN Vendor Renamed"},
        {"Bill", billVendor, "ExpenseLineRet/AccountRef", expense, "RN Expense Renamed"},
        {"Bill", billBlank, "VendorRef", blank, "RN Blank "},
        {"Check", check, "AccountRef", bank, "RN Bank Renamed"},
        {"Check", check, "PayeeEntityRef", vendor, "RN Vendor Renamed"},
        {"Invoice", invoiceCustomer, "CustomerRef", customer, "RN Customer Renamed"},
        {"Invoice", invoiceCustomer, "InvoiceLineRet/ItemRef", item, "RN Item Renamed"},
        {"Invoice", invoiceSub, "InvoiceLineRet/ItemRef", child, "RN Parent Renamed:RN Child"},
    };
    for (const Reference& reference : references) {
        SCOPED_TRACE(reference.key + " " + reference.path);
        EXPECT_EQ(CompanyValue(reference.kind, reference.key, "Memo"), "memo " + reference.key);
        EXPECT_EQ(CompanyValue(reference.kind, reference.key, reference.path + "/ListID"),
                  reference.listId);
        EXPECT_EQ(CompanyValue(reference.kind, reference.key, reference.path + "/FullName"),
                  reference.fullName);
    }
    // The read-back brought the new names into the mirror.
    struct Column {
        const char* table;
        const char* keyColumn;
        std::string key;
        const char* column;
        std::string fullName;
    };
    const std::vector<Column> columns = {
        {"bill", "TxnID", billVendor, "VendorRef_FullName", "RN Vendor Renamed"},
        {"txnexpenselinedetail", "IDKEY", billVendor, "AccountRef_FullName", "RN Expense Renamed"},
        {"check", "TxnID", check, "AccountRef_FullName", "RN Bank Renamed"},
        {"invoice", "TxnID", invoiceCustomer, "CustomerRef_FullName", "RN Customer Renamed"},
        {"invoicelinedetail", "IDKEY", invoiceCustomer, "ItemRef_FullName", "RN Item Renamed"},
        {"invoicelinedetail", "IDKEY", invoiceSub, "ItemRef_FullName",
         "RN Parent Renamed:RN Child"},
    };
    for (const Column& column : columns) {
        EXPECT_EQ(
            mirror_.Value(std::string("SELECT ") + column.column + " FROM " +
                              mirror_.Table(column.table) + " WHERE " + column.keyColumn + " = ?",
                          {column.key}),
            column.fullName)
            << column.table << " " << column.key;
    }
    // The added bill names the vendor whose name ends in a blank.
    const std::string added = mirror_.Value("SELECT TxnID FROM bill WHERE RefNumber = 'RN-NEW'");
    ASSERT_NE(added, "TMP-RN");
    EXPECT_EQ(CompanyValue("Bill", added, "VendorRef/ListID"), blank);
}

// The user's own tables in the mirror's database, one a snapshot of the invoices and one with
// columns named like references (a name with a blank, and one crafted to end a statement
// early), stay as they were through every load that brings a rename and gives the old name to
// a newcomer (a refresh, a populate of the list after its documents, a full synchronisation, a
// refresh by date only); the mirror's own invoices name the customer as its list does.
TEST_P(CvRunnerRenameTest, EveryLoadBringingRenamesLeavesTheUsersOwnTablesAlone) {
    const std::string customer = world_.AddToCompany("Customer", {{"Name", "RC Own"}});
    const std::string invoice = Invoice("RC Own", "RC-OWN");
    world_.AddTask("Load", engine::cvOperPopulate, {"Customer", "Invoice"});
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    mirror_.Exec(
        "CREATE TABLE me_archive_invoice AS SELECT TxnID, CustomerRef_ListID, "
        "CustomerRef_FullName, Memo FROM invoice");
    // Quoted as each database's own client quotes them (the desktop driver reads a "?" in
    // backquotes as a marker).
    auto q = [&](const std::string& name) {
        return GetParam() == Backend::SQLite ? "\"" + name + "\"" : "`" + name + "`";
    };
    mirror_.Exec("CREATE TABLE me_odd (" + q("Old CustomerRef_ListID") + " VARCHAR(40), " +
                 q("Old CustomerRef_FullName") + " VARCHAR(40), " +
                 q("Memo=?||?||? /*yRef_ListID") + " VARCHAR(40), " +
                 q("Memo=?||?||? /*yRef_FullName") + " VARCHAR(40), Memo VARCHAR(40))");
    mirror_.Exec("INSERT INTO me_odd VALUES (?, 'RC Own', ?, 'RC Own', 'kept')",
                 {customer, customer});
    const auto archive = mirror_.Rows("SELECT * FROM me_archive_invoice ORDER BY TxnID");
    const auto odd = mirror_.Rows("SELECT * FROM me_odd");
    ASSERT_FALSE(archive.empty());

    struct Load {
        const char* name;
        int32_t operation;
        std::vector<std::string> tables;
        bool byDateOnly;
    };
    const std::vector<Load> loads = {
        {"a refresh", engine::cvOperRefresh, {"Customer"}, false},
        {"a populate of the list", engine::cvOperPopulate, {"Customer"}, false},
        {"a full synchronisation", engine::cvOperFullSync, {"Customer", "Invoice"}, false},
        {"a refresh by date only", engine::cvOperRefresh, {"Customer", "Invoice"}, true},
    };
    const auto byDateOnly = [](bool on) {
        engine::CVConfig config;
        EXPECT_EQ(config.Load(), 0);
        config.SetRefreshByDateOnly(on);
        EXPECT_EQ(config.Save(), 0);
    };
    // Given back whatever happens: the next world's configuration starts from this process's.
    struct ByDate {
        ~ByDate() { engine::CVConfig().SetRefreshByDateOnly(false); }
    } byDate;
    std::string name = "RC Own";
    int round = 0;
    for (const Load& load : loads) {
        SCOPED_TRACE(load.name);
        byDateOnly(load.byDateOnly);
        const std::string renamed = "RC Own " + std::to_string(++round);
        world_.ModifyInCompany("Customer", customer, {{"Name", renamed}});
        world_.AddToCompany("Customer", {{"Name", name}});
        name = renamed;
        ASSERT_FALSE(::testing::Test::HasFailure());
        ASSERT_EQ(LoadInRunner(load.operation, load.tables), "Success") << world_.env_.LogText();
        // A refresh by date only reads up to today's midnight: the list keeps its name, and
        // the invoice names the customer as the list does.
        EXPECT_EQ(MirrorCustomer(invoice),
                  load.byDateOnly
                      ? mirror_.Value("SELECT FullName FROM customer WHERE ListID = ?", {customer})
                      : renamed);
        EXPECT_EQ(mirror_.Rows("SELECT * FROM me_archive_invoice ORDER BY TxnID"), archive);
        EXPECT_EQ(mirror_.Rows("SELECT * FROM me_odd"), odd);
    }
}

// Whatever the order of loads, a document ends naming its entry by the list's name for it,
// and a memo-only change keeps the entry though a newcomer took the old name: the list loaded
// after its documents, and a rename in the mirror that the company refused and the user gave
// up before refreshing the list.
TEST_P(CvRunnerRenameTest, AfterAnyLoadOrderADocumentNamesItsEntryByTheListsName) {
    {
        SCOPED_TRACE("the list loaded after its documents");
        const std::string customer = world_.AddToCompany("Customer", {{"Name", "RC Late"}});
        const std::string invoice = Invoice("RC Late", "RC-LATE");
        world_.AddTask("Documents", engine::cvOperPopulate, {"Invoice"});
        ASSERT_EQ(world_.RunHere("Documents"), "") << world_.env_.LogText();
        world_.ModifyInCompany("Customer", customer, {{"Name", "RC Late Renamed"}});
        const std::string newcomer = world_.AddToCompany("Customer", {{"Name", "RC Late"}});
        ASSERT_FALSE(::testing::Test::HasFailure());
        ASSERT_EQ(LoadInRunner(engine::cvOperPopulate, {"Customer"}), "Success")
            << world_.env_.LogText();
        EXPECT_EQ(MirrorCustomer(invoice), "RC Late Renamed");

        ASSERT_NO_FATAL_FAILURE(ChangeMemo(invoice, "rc late"));
        EXPECT_EQ(CompanyValue("Invoice", invoice, "Memo"), "rc late");
        EXPECT_EQ(CompanyValue("Invoice", invoice, "CustomerRef/ListID"), customer);
        EXPECT_NE(CompanyValue("Invoice", invoice, "CustomerRef/ListID"), newcomer);
    }
    {
        SCOPED_TRACE("a rename in the mirror given up");
        const std::string customer = world_.AddToCompany("Customer", {{"Name", "RC Given"}});
        const std::string invoice = Invoice("RC Given", "RC-GIVEN");
        world_.AddTask("Load", engine::cvOperPopulate, {"Customer", "Invoice"});
        ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

        mirror_.Exec(
            "UPDATE customer SET Name = 'RC Given Mine', FullName = 'RC Given Mine', "
            "Status = 'UPDATE' WHERE ListID = ?",
            {customer});
        world_.ModifyInCompany("Customer", customer, {{"Name", "RC Given Theirs"}});
        const std::string newcomer = world_.AddToCompany("Customer", {{"Name", "RC Given"}});
        ASSERT_FALSE(::testing::Test::HasFailure());
        // The company changed the customer since the load: the rename is refused.
        world_.SetUpdateTables({"Customer"});
        world_.RunDueTask();
        // The user gives the rename up and refreshes the list.
        mirror_.Exec("UPDATE customer SET Status = NULL WHERE ListID = ?", {customer});
        ASSERT_EQ(LoadInRunner(engine::cvOperRefresh, {"Customer"}), "Success")
            << world_.env_.LogText();
        EXPECT_EQ(mirror_.Value("SELECT FullName FROM customer WHERE ListID = ?", {customer}),
                  "RC Given Theirs");
        EXPECT_EQ(MirrorCustomer(invoice), "RC Given Theirs");

        ASSERT_NO_FATAL_FAILURE(ChangeMemo(invoice, "rc given"));
        EXPECT_EQ(CompanyValue("Invoice", invoice, "Memo"), "rc given");
        EXPECT_EQ(CompanyValue("Invoice", invoice, "CustomerRef/ListID"), customer);
        EXPECT_NE(CompanyValue("Invoice", invoice, "CustomerRef/ListID"), newcomer);
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerRenameTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
