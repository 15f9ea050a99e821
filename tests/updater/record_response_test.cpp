/*
 * Checks how the outcome of a request reaches the mirror database: the Status mark on the record's
 * row and the rows in error_table. The tests of responses build an AccountingRecord by hand,
 * attach errors to it or its lines, and pass it to ProcessResponse with a result code, table and
 * key. The deletion test runs against two test companies, one that refuses and one that accepts.
 * Both kinds read their results back through SQL, and they share the updater state that SetUp
 * starts, including its current master and error count.
 */
#include "updater/common/record_response.h"

#include <gtest/gtest.h>

#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "tests/updater/updater_fixture.h"
#include "updater/common/accounting_record.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_collection.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"

namespace corvalin::updater {
namespace {

using testing::Backend;
using testing::TestMirror;
using Rows = std::vector<std::vector<std::string>>;

class RecordResponseTest : public ::testing::Test {
  protected:
    // The invoice row starts as ADD, so a test can tell a mark that was written from one left
    // alone.
    void SetUp() override {
        mirror_ = std::make_unique<TestMirror>(Backend::SQLite);
        testing::StartUpdater(*mirror_);
        mirror_->Exec("INSERT INTO invoice (TxnID, Status) VALUES ('TMP-1', 'ADD')");
    }
    // The query names no key, so it relies on the invoice table holding just the one row SetUp
    // inserts.
    std::string Status() { return mirror_->Value("SELECT Status FROM invoice"); }
    Rows ErrorRows() {
        // The column order here is the order of the five strings in each expected row.
        return mirror_->Rows(
            "SELECT error_table, error_num, error_field, error_desc, IDKEY FROM error_table");
    }
    std::unique_ptr<TestMirror> mirror_;
};

TEST_F(RecordResponseTest, AnAcceptedRecordMarksTheRowOfItsKey) {
    AccountingRecord record("Invoice");
    record.SetValue("TxnID", "TMP-1 ");
    // This flag decides the mark of an accepted record: DOWNLOADED while it is on, an empty Status
    // once it is off.
    UpdaterState().currentMaster->SetSetStatusError(true);
    ProcessResponse(record, 0, "invoice", "TMP-1", KeyTxnID);
    EXPECT_EQ(Status(), "DOWNLOADED");
    UpdaterState().currentMaster->SetSetStatusError(false);
    ProcessResponse(record, 0, "invoice", "TMP-1", KeyTxnID);
    EXPECT_EQ(Status(), "");
    EXPECT_TRUE(ErrorRows().empty());

    // An accepted record whose custom field the company refused still reports it.
    record.Errors().push_back({com::ObjectError(3250), "Project Code", "Not supported"});
    ProcessResponse(record, 0, "invoice", "TMP-1", KeyTxnID);
    // The field name is stored in lower case and the description as given. ObjectError adds its
    // number to -2147221504, so 3250 becomes -2147218254.
    EXPECT_EQ(ErrorRows(),
              (Rows{{"invoice", "-2147218254", "project code", "Not supported", "TMP-1"}}));
}

TEST_F(RecordResponseTest, ARefusedRecordGivesOneRowPerErrorAndItsMark) {
    AccountingRecord record("Invoice");  // a refused add has no key of the company's
    record.Errors().push_back({com::ObjectError(3100), "InvoiceAdd", "Name in use"});
    record.Errors().push_back({3180, "CustomerRef", "Bad customer"});
    UpdaterState().currentMaster->SetSetStatusError(true);
    ProcessResponse(record, 3100, "invoice", "TMP-1", KeyTxnID);
    EXPECT_EQ(Status(), "ERROR");
    // The key column comes from the TMP-1 argument, since the record has none. The plain 3180 is
    // stored unchanged beside the offset 3100.
    EXPECT_EQ(ErrorRows(), (Rows{{"invoice", "-2147218404", "invoiceadd", "Name in use", "TMP-1"},
                                 {"invoice", "3180", "customerref", "Bad customer", "TMP-1"}}));
}

TEST_F(RecordResponseTest, LineErrorsStandInForTheRecordsLineError) {
    // With marking switched on, a Status still at ADD at the end shows that ProcessResponse left
    // the row alone for this error.
    UpdaterState().currentMaster->SetSetStatusError(true);
    AccountingRecord journal("JournalEntry");
    journal.Errors().push_back({UpdaterErrorNumber(code::kLineErrors), "", "lines"});
    journal.AddLine("JournalDebitLine");
    // Only the second line fails, and it is of another type than the first, so lines of both types
    // have to be searched.
    journal.AddLine("JournalCreditLine")->Errors().push_back({7, "AccountRef", "No account"});
    ProcessResponse(journal, 1, "journalentry", "J-1", KeyTxnID);

    AccountingRecord invoice("Invoice");
    invoice.Errors().push_back({UpdaterErrorNumber(code::kLineErrors), "", "lines"});
    invoice.AddLine("InvoiceLine")->Errors().push_back({8, "ItemRef", "No item"});
    invoice.AddLine("InvoiceLine")->Errors().push_back({9, "Quantity", "Bad quantity"});
    ProcessResponse(invoice, 1, "invoice", "TMP-1", KeyTxnID);

    // The same error without line errors of its own gives no row at all.
    AccountingRecord quiet("Invoice");
    quiet.Errors().push_back({UpdaterErrorNumber(code::kLineErrors), "", "lines"});
    quiet.AddLine("InvoiceLine");
    ProcessResponse(quiet, 1, "invoice", "TMP-1", KeyTxnID);

    EXPECT_EQ(ErrorRows(), (Rows{{"journalentry", "7", "accountref", "No account", "J-1"},
                                 {"invoice", "8", "itemref", "No item", "TMP-1"},
                                 {"invoice", "9", "quantity", "Bad quantity", "TMP-1"}}));
    // The writer marks such a row itself.
    EXPECT_EQ(Status(), "ADD");
}

TEST_F(RecordResponseTest, DeletionsReportWhatTheCompanyRefused) {
    mirror_->Exec("INSERT INTO invoicelinedetail (IDKEY, TxnLineID) VALUES ('T-9', 'L1')");
    EntityCollection standIn("Invoice", testing::OpenSharedCompany());
    EXPECT_FALSE(DeleteTransaction(standIn, "", "invoice"));
    EXPECT_FALSE(DeleteListEntry(standIn, "", "customer"));
    // The stand-in refuses the deletion of a transaction it does not hold.
    EXPECT_FALSE(DeleteTransaction(standIn, "T-9", "Invoice"));
    auto rows = ErrorRows();
    // Stops the test here on a wrong count, because the checks below index rows 0 to 2.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0],
              (Rows::value_type{"invoice", "2", "txnid", "No TxnId provided for delete.", ""}));
    EXPECT_EQ(rows[1],
              (Rows::value_type{"customer", "2", "listid", "No ListId provided for delete.", ""}));
    EXPECT_EQ(rows[2][1], "3");
    EXPECT_EQ(rows[2][4], "T-9");                       // the row's key, not the error's source
    EXPECT_EQ(mirror_->Count("invoicelinedetail"), 1);  // kept with the record

    EntityCollection answering("Invoice", testing::OpenAnsweringCompany());
    EXPECT_TRUE(DeleteTransaction(answering, "T-9", "invoice"));
    EXPECT_EQ(mirror_->Count("invoicelinedetail"), 0);
    EntityCollection customers("Customer", answering.Connection());
    EXPECT_TRUE(DeleteListEntry(customers, "C-1", "customer"));
    // The three refusals count one each, and the two accepted deletions add nothing.
    EXPECT_EQ(UpdaterState().errorCount, 3);
}

}  // namespace
}  // namespace corvalin::updater
