// The real runner with names the mirror's user typed into reference columns, and with rows
// that wait to be written back through loads.
//
// A name beside a ListID means the entry the mirror's own list shows under it: a move to a
// name the company has since given to another entry, and a name no entry bears, fail the row
// with nothing sent, saying what to do; a plain rename in the company still goes. A kept row
// whose record the company never changed since the mirror's copy costs a later refresh nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task.h"
#include "platform/accounting/qb_connection.h"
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

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerTypedNamesTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
