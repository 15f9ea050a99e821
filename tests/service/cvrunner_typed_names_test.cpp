// The real runner with names the mirror's user typed into reference columns, and with rows
// that wait to be written back through loads.
//
// A name beside a ListID means the entry the mirror's own list shows under it: a move to a
// name the company has since given to another entry, and a name no entry bears, fail the row
// with nothing sent, saying what to do; a plain rename in the company still goes. A name given
// without a ListID on an added row is judged by the same rule; a name the company gave with a
// tab goes on an added row and beside a ListID the user moved; a deleted entry's row the
// mirror keeps leaves a newcomer of its name reachable. Doing what each refusal says sends the
// row. A kept row whose record the company never changed since the mirror's copy costs a later
// refresh nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/text.h"
#include "platform/company/testing/store_test_changer.h"
#include "tests/service/runner_world.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

using corvalin::testing::Backend;
using testing::kUpdateTask;
using testing::UpdateWorld;

class CvRunnerTypedNamesTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_.SetUp());
        engine::CVConfig config;
        ASSERT_EQ(config.Load(), 0);
        config.LogOperationsToDB = true;
        ASSERT_EQ(config.Save(), 0);
    }

    // The due task made an `operation` of `tables`, run by a real runner: its status.
    std::string RunAs(int32_t operation, const std::vector<std::string>& tables) {
        return world_.RunDueTaskAs(operation, tables);
    }
    // A field of the company's invoice ("SalesRepRef/FullName").
    std::string CompanyInvoice(const std::string& txnId, const std::string& path) {
        const pugi::xml_document found = world_.CompanyTransaction("Invoice", txnId);
        return found.first_child().first_element_by_path(path.c_str()).child_value();
    }
    std::string AddInvoice(const std::vector<std::pair<std::string, std::string>>& values) {
        std::vector<std::pair<std::string, std::string>> all = values;
        all.emplace_back("InvoiceLineAdd/ItemRef/FullName", world_.item_);
        all.emplace_back("InvoiceLineAdd/Quantity", "1");
        return world_.AddToCompany("Invoice", all);
    }
    // The company's records of a query ("ChargeQueryRq") carrying `refNumber`.
    std::vector<pugi::xml_document> CompanyRecords(const std::string& request,
                                                   const std::string& refNumber) {
        auto company = world_.Company();
        auto records =
            corvalin::testing::CompanyRecords(company, request, {{"RefNumber", refNumber}});
        company->Close();
        return records;
    }
    // A field of the company's record carrying `refNumber` ("CustomerRef/ListID").
    std::string CompanyField(const std::string& request, const std::string& refNumber,
                             const std::string& path) {
        const auto records = CompanyRecords(request, refNumber);
        if (records.size() != 1) return "(" + std::to_string(records.size()) + " records)";
        return records.front().first_child().first_element_by_path(path.c_str()).child_value();
    }
    // A field of the company's list entry of `listId` ("ParentRef/ListID").
    std::string ListField(const std::string& request, const std::string& listId,
                          const std::string& path) {
        auto company = world_.Company();
        const auto records =
            corvalin::testing::CompanyRecords(company, request, {{"ListID", listId}});
        company->Close();
        if (records.size() != 1) return "(" + std::to_string(records.size()) + " records)";
        return records.front().first_child().first_element_by_path(path.c_str()).child_value();
    }
    std::string ErrorOf(const std::string& key) {
        return mirror_.Value("SELECT Error_Desc FROM error_table WHERE IDKEY = ?", {key});
    }
    std::string FieldOf(const std::string& key) {
        return mirror_.Value("SELECT Error_Field FROM error_table WHERE IDKEY = ?", {key});
    }
    std::string Errors() {
        return ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"));
    }
    // How many records the last refresh of the invoices read from the company.
    std::string LastRefreshRead() {
        const auto rows = mirror_.Rows(
            "SELECT RecordsProcessed FROM cv_log WHERE LOWER(TableName) = 'invoice' AND "
            "Operation = 'Refresh' ORDER BY StartTime DESC");
        return rows.empty() ? "(no refresh logged)" : rows.front().front();
    }

    UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
};

// Three invoices changed in the mirror, one update: the sales rep set by name to initials the
// mirror's list holds for a rep the company renamed since, whose old initials a newcomer took;
// the customer set to a mistyped name; a memo changed beside a customer the company renamed.
// The first two fail with nothing sent, each saying what to do; the third goes. Doing what the
// first two say then sends them.
TEST_P(CvRunnerTypedNamesTest, ANameMeansTheEntryTheMirrorShowsUnderIt) {
    const std::string one = world_.AddToCompany("Vendor", {{"Name", "TN Person One"}});
    const std::string two = world_.AddToCompany("Vendor", {{"Name", "TN Person Two"}});
    world_.AddToCompany("Vendor", {{"Name", "TN Person Three"}});
    world_.AddToCompany("SalesRep",
                        {{"Initial", "TNK"}, {"SalesRepEntityRef/FullName", "TN Person One"}});
    const std::string moved = world_.AddToCompany(
        "SalesRep", {{"Initial", "TNC"}, {"SalesRepEntityRef/FullName", "TN Person Two"}});
    const std::string flooring = world_.AddToCompany("Customer", {{"Name", "TN Redwood Flooring"}});
    const std::string cafe = world_.AddToCompany("Customer", {{"Name", "TN Harbor Cafe"}});
    const std::string byRep = AddInvoice({{"CustomerRef/FullName", "TN Redwood Flooring"},
                                          {"RefNumber", "TN-REP"},
                                          {"SalesRepRef/FullName", "TNK"}});
    const std::string byTypo =
        AddInvoice({{"CustomerRef/FullName", "TN Redwood Flooring"}, {"RefNumber", "TN-TYPO"}});
    const std::string byRename =
        AddInvoice({{"CustomerRef/FullName", "TN Harbor Cafe"}, {"RefNumber", "TN-RENAME"}});
    ASSERT_FALSE(::testing::Test::HasFailure());
    (void)one;
    (void)two;
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Invoice", "Customer", "Sales Rep"}), "Success")
        << world_.env_.LogText();

    // The company's user renames a rep and gives its old initials to a newcomer, and renames a
    // customer.
    world_.ModifyInCompany("SalesRep", moved, {{"Initial", "TNB"}});
    world_.AddToCompany("SalesRep",
                        {{"Initial", "TNC"}, {"SalesRepEntityRef/FullName", "TN Person Three"}});
    world_.ModifyInCompany("Customer", cafe, {{"Name", "TN Harbor Café"}});
    const std::string repSequence = CompanyInvoice(byRep, "EditSequence");
    const std::string typoSequence = CompanyInvoice(byTypo, "EditSequence");
    ASSERT_FALSE(::testing::Test::HasFailure());

    auto change = [&](const std::string& key, const char* column, const std::string& value) {
        mirror_.Exec(
            std::string("UPDATE invoice SET Status = 'UPDATE', ") + column + " = ? WHERE TxnID = ?",
            {value, key});
    };
    change(byRep, "SalesRepRef_FullName", "TNC");
    change(byTypo, "CustomerRef_FullName", "TN Redwood Floring");
    change(byRename, "Memo", "a memo beside a renamed customer");
    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}).rfind("Failed", 0), 0u)
        << world_.env_.LogText();

    // The move: refused, the company's invoice untouched.
    EXPECT_EQ(FieldOf(byRep), "salesrepref_fullname") << Errors();
    EXPECT_EQ(ErrorOf(byRep),
              "\"TNC\" is another entry in the company; the mirror's is named \"TNB\" there now: "
              "give that name to move the record there, or \"TNK\" to keep it. Nothing was "
              "sent.");
    EXPECT_EQ(CompanyInvoice(byRep, "EditSequence"), repSequence);
    EXPECT_EQ(CompanyInvoice(byRep, "SalesRepRef/FullName"), "TNK");
    // The typo: refused naming the column and the name.
    EXPECT_EQ(FieldOf(byTypo), "customerref_fullname") << Errors();
    EXPECT_EQ(ErrorOf(byTypo),
              "\"TN Redwood Floring\" names no entry: give \"TN Redwood Flooring\" to keep the "
              "record's entry, or name one that exists. Nothing was sent.");
    EXPECT_EQ(CompanyInvoice(byTypo, "EditSequence"), typoSequence);
    EXPECT_EQ(CompanyInvoice(byTypo, "CustomerRef/ListID"), flooring);
    // The plain rename: sent, no error row, the customer kept.
    EXPECT_EQ(mirror_.Count("error_table", "IDKEY = ?", {byRename}), 0) << Errors();
    EXPECT_EQ(CompanyInvoice(byRename, "Memo"), "a memo beside a renamed customer");
    EXPECT_EQ(CompanyInvoice(byRename, "CustomerRef/ListID"), cafe);
    EXPECT_EQ(mirror_.Value("SELECT CustomerRef_FullName FROM invoice WHERE TxnID = ?", {byRename}),
              "TN Harbor Café");

    // What the refusals say to do goes.
    mirror_.Exec("DELETE FROM error_table");
    change(byRep, "SalesRepRef_FullName", "TNB");
    change(byTypo, "CustomerRef_FullName", "TN Redwood Flooring");
    change(byTypo, "Memo", "the name given back");
    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success")
        << Errors() << world_.env_.LogText();
    EXPECT_EQ(CompanyInvoice(byRep, "SalesRepRef/ListID"), moved);
    EXPECT_EQ(CompanyInvoice(byTypo, "CustomerRef/ListID"), flooring);
    EXPECT_EQ(CompanyInvoice(byTypo, "Memo"), "the name given back");
}

// An invoice whose row failed years after the company's last change of it, and one the
// company changed after the mirror's copy, both kept by a populate: the next refresh reads
// only what changed since the later of them, not every invoice since the first; once the
// second no longer waits, a refresh brings the company's version of it.
TEST_P(CvRunnerTypedNamesTest, ARowTheCompanyNeverChangedCostsARefreshNothing) {
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Invoice"}), "Success") << world_.env_.LogText();
    const auto keys = mirror_.Rows("SELECT TxnID FROM invoice ORDER BY TimeModified");
    ASSERT_GE(keys.size(), 3u);
    const std::string old = keys[0][0];
    const std::string changed = keys[1][0];
    const std::string later = keys[2][0];
    mirror_.Exec("UPDATE invoice SET Status = 'ERROR' WHERE TxnID IN (?, ?)", {old, changed});
    {
        // The company's change of the second lies an hour back: outside any refresh's overlap.
        company::StoreTestChanger changer(world_.company_);
        changer.SetClock(changer.Now().AddSeconds(-3600));
        changer.ModifyRecord("Invoice", changed, "Memo", "changed in the company");
        changer.ResetClock();
    }
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Invoice"}), "Success") << world_.env_.LogText();
    ASSERT_EQ(mirror_.Value("SELECT Status FROM invoice WHERE TxnID = ?", {old}), "ERROR");
    world_.ModifyInCompany("Invoice", later, {{"Memo", "changed now"}});

    ASSERT_EQ(RunAs(engine::cvOperRefresh, {"Invoice"}), "Success") << world_.env_.LogText();
    EXPECT_EQ(LastRefreshRead(), "2") << "the changed kept invoice and the one changed now";
    EXPECT_EQ(mirror_.Value("SELECT Memo FROM invoice WHERE TxnID = ?", {later}), "changed now");
    EXPECT_NE(mirror_.Value("SELECT Memo FROM invoice WHERE TxnID = ?", {changed}),
              "changed in the company");

    mirror_.Exec("UPDATE invoice SET Status = '' WHERE TxnID = ?", {changed});
    ASSERT_EQ(RunAs(engine::cvOperRefresh, {"Invoice"}), "Success") << world_.env_.LogText();
    EXPECT_EQ(mirror_.Value("SELECT Memo FROM invoice WHERE TxnID = ?", {changed}),
              "changed in the company");
    EXPECT_EQ(mirror_.Value("SELECT Status FROM invoice WHERE TxnID = ?", {old}), "ERROR");
}

// Two statement charges added by their customer's name alone, before a refresh that brings
// the company's rename of that customer and a newcomer under its old name: each fails whole
// naming both entries, nothing reaches the company. Giving either ListID then adds the charge
// for that entry. So does an invoice moved by that name then: giving the renamed customer's
// ListID, as its refusal says, moves it there.
TEST_P(CvRunnerTypedNamesTest, AnAddByNameAloneFailsWholeWhereTheNameWentToANewcomer) {
    const std::string cust = world_.AddToCompany("Customer", {{"Name", "TA Cust"}});
    world_.AddToCompany("Customer", {{"Name", "TA Base"}});
    const std::string moved =
        AddInvoice({{"CustomerRef/FullName", "TA Base"}, {"RefNumber", "TA-3"}});
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Customer", "Invoice"}), "Success")
        << world_.env_.LogText();
    mirror_.Exec(
        "UPDATE invoice SET Status = 'UPDATE', CustomerRef_FullName = 'TA Cust' WHERE TxnID = ?",
        {moved});
    for (const std::string n : {"1", "2"}) {
        mirror_.Exec(
            "INSERT INTO charge (TxnID, Status, CustomerRef_FullName, ItemRef_FullName, Amount, "
            "RefNumber) VALUES (?, 'ADD', 'TA Cust', ?, '12.00', ?)",
            {"TA-TMP-" + n, world_.item_, "TA-" + n});
    }
    world_.ModifyInCompany("Customer", cust, {{"Name", "TA Cust Ren"}});
    const std::string newcomer = world_.AddToCompany("Customer", {{"Name", "TA Cust"}});
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(RunAs(engine::cvOperRefresh, {"Customer"}), "Success") << world_.env_.LogText();

    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Charge", "Invoice"}).rfind("Failed", 0), 0u)
        << world_.env_.LogText() << Errors();
    for (const std::string& key : {std::string("TA-TMP-1"), std::string("TA-TMP-2"), moved}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(text::Lower(FieldOf(key)), "customerref_fullname") << Errors();
        const std::string error = ErrorOf(key);
        EXPECT_NE(error.find(cust), std::string::npos) << error;
        EXPECT_NE(error.find(newcomer), std::string::npos) << error;
        EXPECT_NE(error.find("Nothing was sent."), std::string::npos) << error;
        // The row stays as the user wrote it.
        const char* table = key == moved ? "invoice" : "charge";
        EXPECT_EQ(mirror_.Value(
                      std::string("SELECT CustomerRef_FullName FROM ") + table + " WHERE TxnID = ?",
                      {key}),
                  "TA Cust");
    }
    EXPECT_TRUE(CompanyRecords("ChargeQueryRq", "TA-1").empty());
    EXPECT_TRUE(CompanyRecords("ChargeQueryRq", "TA-2").empty());

    // Each way out: the newcomer's ListID, and the renamed customer's.
    mirror_.Exec("DELETE FROM error_table");
    mirror_.Exec("UPDATE charge SET Status = 'ADD', CustomerRef_ListID = ? WHERE TxnID = ?",
                 {newcomer, std::string("TA-TMP-1")});
    mirror_.Exec("UPDATE charge SET Status = 'ADD', CustomerRef_ListID = ? WHERE TxnID = ?",
                 {cust, std::string("TA-TMP-2")});
    mirror_.Exec("UPDATE invoice SET Status = 'UPDATE', CustomerRef_ListID = ? WHERE TxnID = ?",
                 {cust, moved});
    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Charge", "Invoice"}), "Success")
        << Errors() << world_.env_.LogText();
    EXPECT_EQ(CompanyField("ChargeQueryRq", "TA-1", "CustomerRef/ListID"), newcomer);
    EXPECT_EQ(CompanyField("ChargeQueryRq", "TA-2", "CustomerRef/ListID"), cust);
    EXPECT_EQ(CompanyInvoice(moved, "CustomerRef/ListID"), cust);
}

// A customer, a parent item, and an inventory part the company named with a tab. Added by that
// name, a statement charge and a card credit go to the customer; moved by ListID alone while the
// name column still holds the tab name, an item's parent, an assembly's component and a price
// level's item go to the entry the ListID names. "Success", no error row.
TEST_P(CvRunnerTypedNamesTest, ATabNameTheCompanyGaveGoesOnAddsAndBesideAMovedListId) {
    std::string income, cogs, asset, card, expense;
    {
        auto company = world_.Company();
        using corvalin::testing::FirstField;
        income = FirstField(company, "AccountQueryRq", "FullName", "Income");
        cogs = FirstField(company, "AccountQueryRq", "FullName", "CostOfGoodsSold");
        asset = FirstField(company, "AccountQueryRq", "FullName", "OtherCurrentAsset");
        card = FirstField(company, "AccountQueryRq", "FullName", "CreditCard");
        expense = FirstField(company, "AccountQueryRq", "FullName", "Expense");
        company->Close();
    }
    const std::string tab = world_.AddToCompany("Customer", {{"Name", "TT\tTab"}});
    auto service = [&](const std::string& name, const std::string& parent) {
        std::vector<std::pair<std::string, std::string>> values = {{"Name", name}};
        if (!parent.empty()) values.emplace_back("ParentRef/ListID", parent);
        values.emplace_back("SalesOrPurchase/Desc", "tt");
        values.emplace_back("SalesOrPurchase/Price", "10.00");
        values.emplace_back("SalesOrPurchase/AccountRef/FullName", income);
        return world_.AddToCompany("ItemService", values);
    };
    const std::string oldParent = service("TT Parent\tOld", "");
    const std::string newParent = service("TT Parent New", "");
    const std::string child = service("TT Child", oldParent);
    const std::string accounts = testing::Ref("IncomeAccountRef", income) +
                                 testing::Ref("COGSAccountRef", cogs) +
                                 testing::Ref("AssetAccountRef", asset);
    const std::string oldPart =
        world_.AddXmlToCompany("ItemInventory", "<Name>TT Part\tOld</Name>" + accounts);
    const std::string newPart =
        world_.AddXmlToCompany("ItemInventory", "<Name>TT Part New</Name>" + accounts);
    const std::string byPart = "<ListID>" + oldPart + "</ListID>";
    const std::string assembly = world_.AddXmlToCompany(
        "ItemInventoryAssembly",
        "<Name>TT Assembly</Name>" + accounts + "<ItemInventoryAssemblyLine><ItemInventoryRef>" +
            byPart + "</ItemInventoryRef><Quantity>2</Quantity></ItemInventoryAssemblyLine>");
    const std::string level = world_.AddXmlToCompany(
        "PriceLevel", "<Name>TT Level</Name><PriceLevelPerItem><ItemRef>" + byPart +
                          "</ItemRef><CustomPrice>7.00</CustomPrice></PriceLevelPerItem>");
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(
        RunAs(engine::cvOperPopulate, {"Customer", "Account", "Item Service", "Item Inventory",
                                       "Item Inventory Assembly", "Price Level"}),
        "Success")
        << world_.env_.LogText();

    mirror_.Exec(
        "INSERT INTO charge (TxnID, Status, CustomerRef_FullName, ItemRef_FullName, Amount, "
        "RefNumber) VALUES ('TT-TMP-1', 'ADD', ?, ?, '15.00', 'TT-1')",
        {std::string("TT\tTab"), world_.item_});
    mirror_.Exec(
        "INSERT INTO creditcardcredit (TxnID, Status, PayeeEntityRef_FullName, "
        "AccountRef_FullName, RefNumber, Memo) VALUES ('TT-TMP-2', 'ADD', ?, ?, 'TT-2', 'tt')",
        {std::string("TT\tTab"), card});
    mirror_.Exec(
        "INSERT INTO txnexpenselinedetail (IDKEY, TxnLineID, AccountRef_FullName, Amount) "
        "VALUES ('TT-TMP-2', 'E1', ?, '20.00')",
        {expense});
    ASSERT_EQ(mirror_.Value("SELECT ParentRef_FullName FROM itemservice WHERE ListID = ?", {child}),
              "TT Parent\tOld");
    mirror_.Exec("UPDATE itemservice SET Status = 'UPDATE', ParentRef_ListID = ? WHERE ListID = ?",
                 {newParent, child});
    mirror_.Exec(
        "UPDATE iteminventoryassemblylinedetail SET ItemInventoryRef_ListID = ? WHERE IDKEY = ?",
        {newPart, assembly});
    mirror_.Exec("UPDATE iteminventoryassembly SET Status = 'UPDATE' WHERE ListID = ?", {assembly});
    mirror_.Exec("UPDATE pricelevelperitemdetail SET ItemRef_ListID = ? WHERE IDKEY = ?",
                 {newPart, level});
    mirror_.Exec("UPDATE pricelevel SET Status = 'UPDATE' WHERE ListID = ?", {level});

    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Charge", "Credit Card Credit", "Item Service",
                                             "Item Inventory Assembly", "Price Level"}),
              "Success")
        << Errors() << world_.env_.LogText();
    EXPECT_EQ(mirror_.Count("error_table"), 0) << Errors();
    EXPECT_EQ(CompanyField("ChargeQueryRq", "TT-1", "CustomerRef/ListID"), tab);
    EXPECT_EQ(CompanyField("CreditCardCreditQueryRq", "TT-2", "PayeeEntityRef/ListID"), tab);
    EXPECT_EQ(ListField("ItemServiceQueryRq", child, "ParentRef/ListID"), newParent);
    EXPECT_EQ(ListField("ItemInventoryAssemblyQueryRq", assembly,
                        "ItemInventoryAssemblyLine/ItemInventoryRef/ListID"),
              newPart);
    EXPECT_EQ(std::stod(ListField("ItemInventoryAssemblyQueryRq", assembly,
                                  "ItemInventoryAssemblyLine/Quantity")),
              2.0);
    EXPECT_EQ(ListField("PriceLevelQueryRq", level, "PriceLevelPerItemRet/ItemRef/ListID"),
              newPart);
    EXPECT_EQ(std::stod(ListField("PriceLevelQueryRq", level, "PriceLevelPerItemRet/CustomPrice")),
              7.0);
}

// The company deletes a customer and a newcomer takes its name; the mirror's list keeps the
// deleted entry's row. An invoice moved by that name before the refresh fails naming the
// newcomer's ListID, and giving it moves the invoice there; one moved by that name after the
// refresh, whose list shows the newcomer under it, moves there.
TEST_P(CvRunnerTypedNamesTest, AMoveByNameToTheEntryThatTookADeletedEntrysNameGoes) {
    const std::string gone = world_.AddToCompany("Customer", {{"Name", "TD Gone"}});
    const std::string home = world_.AddToCompany("Customer", {{"Name", "TD Home"}});
    const std::string before =
        AddInvoice({{"CustomerRef/FullName", "TD Home"}, {"RefNumber", "TD-1"}});
    const std::string after =
        AddInvoice({{"CustomerRef/FullName", "TD Home"}, {"RefNumber", "TD-2"}});
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Customer", "Invoice"}), "Success")
        << world_.env_.LogText();
    world_.DeleteInCompany("Customer", gone);
    const std::string newcomer = world_.AddToCompany("Customer", {{"Name", "TD Gone"}});
    ASSERT_FALSE(::testing::Test::HasFailure());

    auto move = [&](const std::string& key) {
        mirror_.Exec(
            "UPDATE invoice SET Status = 'UPDATE', CustomerRef_FullName = 'TD Gone' WHERE "
            "TxnID = ?",
            {key});
    };
    move(before);
    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}).rfind("Failed", 0), 0u)
        << world_.env_.LogText();
    EXPECT_EQ(text::Lower(FieldOf(before)), "customerref_fullname") << Errors();
    EXPECT_NE(ErrorOf(before).find(newcomer), std::string::npos) << ErrorOf(before);
    EXPECT_EQ(CompanyInvoice(before, "CustomerRef/ListID"), home);

    // What the message says: the newcomer's ListID.
    mirror_.Exec("DELETE FROM error_table");
    mirror_.Exec("UPDATE invoice SET Status = 'UPDATE', CustomerRef_ListID = ? WHERE TxnID = ?",
                 {newcomer, before});
    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success")
        << Errors() << world_.env_.LogText();
    EXPECT_EQ(CompanyInvoice(before, "CustomerRef/ListID"), newcomer);

    ASSERT_EQ(RunAs(engine::cvOperRefresh, {"Customer"}), "Success") << world_.env_.LogText();
    ASSERT_EQ(mirror_.Count("customer", "ListID = ?", {gone}), 1);
    move(after);
    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success")
        << Errors() << world_.env_.LogText();
    EXPECT_EQ(CompanyInvoice(after, "CustomerRef/ListID"), newcomer);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerTypedNamesTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
