/*
 * Checks how rows waiting in a mirror are counted, opened, marked and cleared, on SQLite and on
 * MariaDB alike. Each test gets a fresh mirror on which the updater is started. The routines under
 * test take no connection; they work through the state that UpdaterState() returns, and several
 * tests change that state to provoke a refusal. Rows are put in with plain SQL through the mirror,
 * and marks and error rows are read back the same way, so the checks don't rest on the routines
 * they test.
 */
#include "updater/common/pending_rows.h"

#include <gtest/gtest.h>

#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/db/recordset.h"
#include "tests/updater/updater_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {
namespace {

using testing::Backend;
using testing::TestMirror;

class PendingRowsTest : public ::testing::TestWithParam<Backend> {
  protected:
    // The mirror has to exist first, because the updater is started on it.
    void SetUp() override {
        mirror_ = std::make_unique<TestMirror>(GetParam());
        testing::StartUpdater(*mirror_);
    }
    // The status is a Variant so that a row can hold SQL NULL as well as text.
    void AddInvoice(const std::string& txnId, const com::Variant& status) {
        mirror_->Exec("INSERT INTO invoice (TxnID, Status) VALUES (?, ?)", {txnId, status});
    }
    // The counter gives each line its own TxnLineID (L1, L2 and so on) even when several lines
    // share an IDKEY.
    void AddLine(const std::string& table, const std::string& idKey) {
        mirror_->Exec("INSERT INTO " + table + " (IDKEY, TxnLineID) VALUES (?, ?)",
                      {idKey, "L" + std::to_string(++lines_)});
    }
    std::string StatusOf(const std::string& txnId) {
        return mirror_->Value("SELECT Status FROM invoice WHERE TxnID = ?", {txnId});
    }
    // One row per status, with NULL and empty text apart, so an expected count tells how many of
    // these statuses a selection takes. A row added here changes the expected counts in the tests
    // that call it.
    void AddStatusRows() {
        AddInvoice("T1", "ADD");
        AddInvoice("T2", "UPDATE");
        AddInvoice("T3", "UPDATEHO");
        AddInvoice("T4", "DELETE");
        AddInvoice("T5", "DOWNLOADED");
        AddInvoice("T6", "ERROR");
        AddInvoice("T7", com::Variant::Null());
        AddInvoice("T8", "");
    }

    std::unique_ptr<TestMirror> mirror_;
    int lines_ = 0;
};

TEST_P(PendingRowsTest, SelectionsCountAndOpenTheirStatusSets) {
    AddStatusRows();
    struct Case {
        int32_t type;
        int32_t count;
    };
    // Selection 5 takes four of the eight rows and selection 2 just one. Type 0 is absent because
    // counting it without a key raises.
    for (const Case c :
         {Case{1, 3}, Case{2, 1}, Case{3, 2}, Case{4, 3}, Case{5, 4}, Case{6, 2}, Case{7, 1}}) {
        EXPECT_EQ(CountPendingRows("Invoice", c.type, ""), c.count) << "selection " << c.type;
    }
    // Type 0 can be opened without a key, unlike in the count, and gives three rows. Types 4 and 7
    // are left out since they can only be counted.
    for (const Case c : {Case{0, 3}, Case{1, 3}, Case{2, 1}, Case{3, 2}, Case{5, 4}, Case{6, 2}}) {
        auto rs = GetRecordSet("Invoice", c.type, "", "TxnID");
        ASSERT_TRUE(rs) << c.type;
        EXPECT_EQ(rs->RecordCount(), c.count) << "selection " << c.type;
        EXPECT_FALSE(rs->Eof());
    }
    // Ordering by TxnID makes the list comparable. T5 to T8 stay out, so neither a finished, a
    // failed, a NULL nor an empty status counts as pending.
    auto rs = GetRecordSet("invoice", QueryUpdatesAddsAndDeletes, "", "TxnID");
    std::vector<std::string> keys;
    for (; !rs->Eof(); rs->MoveNext()) keys.push_back(rs->Fields("TxnID").Value().ToString());
    EXPECT_EQ(keys, (std::vector<std::string>{"T1", "T2", "T3", "T4"}));
}

TEST_P(PendingRowsTest, SelectionsThatOnlyCountOrDoNotExistAreRefused) {
    AddStatusRows();
    for (int32_t type : {4, 7, 8}) {
        try {
            GetRecordSet("Invoice", type, "", "");
            // Without this line a selection that opened normally would pass the test unnoticed.
            ADD_FAILURE() << "selection " << type << " opened";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, UpdaterErrorNumber(code::kGeneral));
            EXPECT_EQ(e.source, "QRP_COM");
            EXPECT_EQ(e.description, "GetRecordSet Invoice unknown operation");
        }
    }
    // The count accepts types 1 to 7 when no key is given; the values just outside that range
    // raise.
    EXPECT_THROW(CountPendingRows("Invoice", 0, ""), com::ComError);
    EXPECT_THROW(CountPendingRows("Invoice", 8, ""), com::ComError);
}

TEST_P(PendingRowsTest, AnIdKeyFilterTakesEveryLineOfThatKey) {
    AddLine("invoicelinedetail", "T1");
    AddLine("invoicelinedetail", "T1");
    AddLine("invoicelinedetail", "T2");
    // A key replaces the selection by status. Type 0 is therefore countable here and type 4 can be
    // opened below, though both are refused without a key.
    EXPECT_EQ(CountPendingRows("InvoiceLineDetail", 0, "T1"), 2);
    EXPECT_EQ(CountPendingRows("InvoiceLineDetail", 7, "T2"), 1);
    auto rs = GetRecordSet("InvoiceLineDetail", 4, "T1", "");
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->RecordCount(), 2);
    // An empty selection cannot be positioned: callers count first.
    EXPECT_THROW(GetRecordSet("InvoiceLineDetail", 0, "none", ""), com::ComError);
}

// Every database selects the statuses as ReadMark reads them: without letter case or
// blanks around them.
TEST_P(PendingRowsTest, StatusesAreSelectedWithoutLetterCase) {
    AddInvoice("T1", "add");
    AddInvoice("T2", "Update ");
    AddInvoice("T3", " delete");
    AddInvoice("T4", "downloaded");
    EXPECT_EQ(ReadMark(" delete "), kStatusDelete);
    EXPECT_EQ(CountPendingRows("Invoice", QueryUpdatesAddsAndDeletes, ""), 3);
    EXPECT_EQ(CountPendingRows("Invoice", QueryAdds, ""), 1);
    // T1 and T3 are taken despite the small letters and the leading blank, and T2 is left out as
    // an update.
    auto rows = GetRecordSet("Invoice", QueryAddAndDeletes, "", "TxnID");
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->RecordCount(), 2);
}

TEST_P(PendingRowsTest, ACountThatCannotBeMadeRaises) {
    AddStatusRows();
    EXPECT_THROW(CountPendingRows("nosuchtable", 1, ""), com::ComError);
    UpdaterState().dbConnection->Close();
    EXPECT_THROW(CountPendingRows("Invoice", 1, ""), com::ComError);
    // On a closed connection the two routines differ: the count raises, while GetRecordSet answers
    // a null pointer that its caller has to test.
    EXPECT_EQ(GetRecordSet("Invoice", 1, "", ""), nullptr);
}

TEST_P(PendingRowsTest, StatusMarksFollowSetStatusError) {
    AddStatusRows();
    auto master = UpdaterState().currentMaster;
    master->SetSetStatusError(true);
    // The blanks around the key are ignored, so the row T1 is still found. The last argument
    // chooses between DOWNLOADED (false) and ERROR (true).
    SetRecordStatus(" T1 ", "Invoice", KeyTxnID, false);
    SetRecordStatus("T2", "invoice", KeyTxnID, true);
    MarkRecordError("invoice", "T3", KeyTxnID);
    EXPECT_EQ(StatusOf("T1"), "DOWNLOADED");
    EXPECT_EQ(StatusOf("T2"), "ERROR");
    EXPECT_EQ(StatusOf("T3"), "ERROR");

    master->SetSetStatusError(false);
    // With the setting off, SetRecordStatus empties the status even when its last argument is
    // true, and MarkRecordError writes nothing.
    SetRecordStatus("T4", "invoice", KeyTxnID, true);
    MarkRecordError("invoice", "T1", KeyTxnID);
    // An accepted row is emptied; a failed one keeps its mark and is selected again.
    EXPECT_EQ(StatusOf("T4"), "");
    EXPECT_EQ(StatusOf("T1"), "DOWNLOADED");
    // T1 lost its ADD further up, so the single add counted below can only be T5, whose mark
    // survived MarkRecordError.
    mirror_->Exec("UPDATE invoice SET Status = 'ADD' WHERE TxnID = 'T5'");
    MarkRecordError("invoice", "T5", KeyTxnID);
    EXPECT_EQ(CountPendingRows("invoice", QueryAdds, ""), 1);
}

TEST_P(PendingRowsTest, ListRowsAreMarkedByListID) {
    mirror_->Exec("INSERT INTO customer (ListID, Name, Status) VALUES ('C1', 'A', 'ADD')");
    UpdaterState().currentMaster->SetSetStatusError(true);
    // The key kind selects the column searched, here ListID in place of TxnID.
    SetRecordStatus("C1", "customer", KeyListID, false);
    EXPECT_EQ(mirror_->Value("SELECT Status FROM customer"), "DOWNLOADED");
}

TEST_P(PendingRowsTest, ConnectionsAreCheckedBeforeARun) {
    UpdaterThreadState& state = UpdaterState();
    // The updater is started without a company connection, so the first check fails and leaves one
    // error row. Its IDKEY is empty because no record is concerned.
    EXPECT_FALSE(CheckConnections());
    EXPECT_EQ(state.errorCount, 1);
    EXPECT_EQ(
        mirror_->Rows("SELECT error_table, error_num, error_field, error_desc, IDKEY "
                      "FROM error_table"),
        (std::vector<std::vector<std::string>>{{"", "-2147221201", "quickbooks connection",
                                                "No QuickBooks connection established.", ""}}));
    // The dialect is detected again on every check.
    EXPECT_EQ(state.usesBackticks, GetParam() == Backend::MariaDB);

    state.qbConnection = testing::OpenSharedCompany();
    EXPECT_TRUE(CheckConnections());
    // Having a connection object is not enough; one that was never opened fails the check as well.
    state.qbConnection = std::make_shared<accounting::QBConnection>();  // never opened
    EXPECT_FALSE(CheckConnections());

    // Without a connection string no row can be written: the error is only counted.
    state.dbConnection = std::make_shared<db::Connection>();
    state.errorCount = 0;
    EXPECT_FALSE(CheckConnections());
    EXPECT_EQ(state.errorCount, 1);
    // The mirror's own connection still works, so it can confirm that no row with this number was
    // written.
    EXPECT_EQ(mirror_->Count("error_table", "error_num = '-2147221202'"), 0);
}

TEST_P(PendingRowsTest, DeletingLineRowsLeavesOtherTransactions) {
    for (const char* table : {"txnitemlinedetail", "txnexpenselinedetail", "invoicelinedetail"}) {
        AddLine(table, "T1");
        AddLine(table, "T2");
    }
    // Here IDKEY names the owning transaction and TxnID a different one. Deletion goes by IDKEY,
    // so the row of T2 must survive.
    mirror_->Exec("INSERT INTO appliedtotxndetail (IDKEY, TxnID) VALUES ('T1', 'X'), ('T2', 'Y')");
    DeleteLineRows("T1", "invoice");
    for (const char* table :
         {"txnitemlinedetail", "txnexpenselinedetail", "invoicelinedetail", "appliedtotxndetail"}) {
        EXPECT_EQ(mirror_->Count(table, "IDKEY = 'T1'"), 0) << table;
        EXPECT_EQ(mirror_->Count(table, "IDKEY = 'T2'"), 1) << table;
    }
    // A kind without a line table of its own is normal.
    EXPECT_NO_THROW(DeleteLineRows("T2", "charge"));
    // The T1 row went with the first call and the T2 row with this one, so the shared line tables
    // are cleared even for a charge.
    EXPECT_EQ(mirror_->Count("txnitemlinedetail"), 0);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, PendingRowsTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         testing::BackendParamName);

}  // namespace
}  // namespace corvalin::updater
