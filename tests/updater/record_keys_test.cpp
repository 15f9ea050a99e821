/*
 * Checks what happens to keys once a record has reached the company: temporary keys are replaced
 * in headers, lines and rows that refer to them, and written records are read back into the
 * mirror. It also covers two checks made against the company, of its version and of edit
 * sequences, which leave an error row when they refuse. The replacement tests run on SQLite and
 * MariaDB, the two checks on SQLite alone. The routines find their connections in the thread's
 * state, so tests that need a company set one there first.
 */
#include "updater/common/record_keys.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mirror/schema/mirror_tables.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "tests/updater/updater_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_collection.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"

namespace corvalin::updater {
namespace {

using testing::Backend;
using testing::TestMirror;

class RecordKeysTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        mirror_ = std::make_unique<TestMirror>(GetParam());
        testing::StartUpdater(*mirror_);
    }
    // The table and column become part of the statement and only the key is bound, so both names
    // must be fixed texts from the tests. The same key may be added twice, which the duplicate
    // test relies on.
    void AddRow(const std::string& table, const char* column, const std::string& key) {
        mirror_->Exec("INSERT INTO " + mirror_->Table(table) + " (" + column + ") VALUES (?)",
                      {key});
    }
    long Rows(const std::string& table, const char* column, const std::string& key) {
        return mirror_->Count(table, std::string(column) + " = ?", {key});
    }
    std::unique_ptr<TestMirror> mirror_;
};

TEST_P(RecordKeysTest, EachReplacementRewritesItsHeaderAndLinesOnly) {
    // An empty header means that the routine rewrites a line table alone. The lines are found by
    // IDKEY and the header by keyColumn, which is TxnID for transactions and ListID for list
    // records.
    struct Case {
        const char* name;
        std::string header;
        const char* keyColumn;
        std::vector<std::string> lineTables;
        std::function<void()> replace;
    };
    // Each entry pairs one routine with the tables it must rewrite. To cover a new routine, add an
    // entry that names the tables it changes; the loop below does the rest.
    const std::vector<Case> cases = {
        {"item and expense",
         "bill",
         "TxnID",
         {"txnitemlinedetail", "txnexpenselinedetail"},
         [] { ReplaceTxnKeyItemExpense("OLD", "NEW", "bill"); }},
        {"own line table",
         "invoice",
         "TxnID",
         {"invoicelinedetail"},
         [] { ReplaceTxnKey("OLD", "NEW", "invoice"); }},
        {"applied to",
         "receivepayment",
         "TxnID",
         {"appliedtotxndetail"},
         [] { ReplaceTxnKeyApplied("OLD", "NEW", "receivepayment"); }},
        {"item details",
         "itemservice",
         "ListID",
         {"salesandpurchasedetail", "salesorpurchasedetail"},
         [] { ReplaceListKeySalesPurchase("OLD", "NEW", "itemservice"); }},
        {"list record",
         "customer",
         "ListID",
         {},
         [] { ReplaceRecordKey("OLD", "NEW", "customer", KeyListID); }},
        {"transaction record",
         "charge",
         "TxnID",
         {},
         [] { ReplaceRecordKey("OLD", "NEW", "charge", KeyTxnID); }},
        {"line table",
         "",
         "",
         {"invoicelinedetail"},
         [] { ReplaceIdKey("OLD", "NEW", "invoicelinedetail"); }},
    };
    for (const Case& c : cases) {
        // Names the entry in a failure message, as the same checks run for each of them.
        SCOPED_TRACE(c.name);
        // OTHER is the control row. A replacement that lost its condition would rewrite it too,
        // giving two rows under NEW and none under OTHER.
        for (const char* key : {"OLD", "OTHER"}) {
            if (!c.header.empty()) AddRow(c.header, c.keyColumn, key);
            for (const std::string& lines : c.lineTables) AddRow(lines, "IDKEY", key);
        }
        c.replace();
        if (!c.header.empty()) {
            EXPECT_EQ(Rows(c.header, c.keyColumn, "NEW"), 1);
            EXPECT_EQ(Rows(c.header, c.keyColumn, "OLD"), 0);
            EXPECT_EQ(Rows(c.header, c.keyColumn, "OTHER"), 1);
        }
        for (const std::string& lines : c.lineTables) {
            EXPECT_EQ(Rows(lines, "IDKEY", "NEW"), 1) << lines;
            EXPECT_EQ(Rows(lines, "IDKEY", "OTHER"), 1) << lines;
        }
        // Later entries use the same tables again. The invoice entry leaves NEW and OTHER in
        // invoicelinedetail, so without this step the last entry would count two of each.
        if (!c.header.empty()) mirror_->Exec("DELETE FROM " + mirror_->Table(c.header));
        for (const std::string& lines : c.lineTables) mirror_->Exec("DELETE FROM " + lines);
    }
}

TEST_P(RecordKeysTest, AFailedReplacementLeavesTheLinesWithTheirHeader) {
    AddRow("txnitemlinedetail", "IDKEY", "OLD");
    AddRow("txnexpenselinedetail", "IDKEY", "OLD");
    // The header statement fails after both line statements ran.
    EXPECT_THROW(ReplaceTxnKeyItemExpense("OLD", "NEW", "nosuchheader"), com::ComError);
    EXPECT_EQ(Rows("txnitemlinedetail", "IDKEY", "OLD"), 1);
    EXPECT_EQ(Rows("txnexpenselinedetail", "IDKEY", "OLD"), 1);
}

// The rows naming a transaction (applied-to, link and deposit rows) are found by an index, made
// with the tables and, on a mirror an earlier build made, by the first update.
TEST_P(RecordKeysTest, TheRowsNamingANewTransactionAreFoundByIndexOnEveryMirror) {
    // Reads the index names from the database's own catalogue and answers the tables whose
    // reference index is among them. Both sides are lowered, so the letter case a database reports
    // doesn't matter.
    auto indexes = [&] {
        std::set<std::string> names;
        for (const auto& row :
             mirror_->Rows(GetParam() == Backend::SQLite
                               ? "SELECT name FROM sqlite_master WHERE type = 'index'"
                               : "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS "
                                 "WHERE TABLE_SCHEMA = DATABASE()")) {
            names.insert(text::Lower(row[0]));
        }
        std::vector<std::string> present;
        // The result follows the order of TxnReferenceColumns(), so the expected list below has to
        // keep that order too.
        for (const mirror::TxnReferenceColumn& column : mirror::TxnReferenceColumns()) {
            if (names.count(text::Lower(mirror::ReferenceIndexName(column.table, column.column)))) {
                present.push_back(column.table);
            }
        }
        return present;
    };
    const std::vector<std::string> all = {"appliedtotxndetail", "linkedtxndetail",
                                          "depositlinedetail"};
    EXPECT_EQ(indexes(), all);
    // Dropping the indexes puts the mirror in the state of one made without them. MariaDB needs
    // the table named in the statement, SQLite does not.
    for (const mirror::TxnReferenceColumn& column : mirror::TxnReferenceColumns()) {
        const std::string index = mirror::ReferenceIndexName(column.table, column.column);
        mirror_->Exec(GetParam() == Backend::SQLite
                          ? "DROP INDEX " + index
                          : "DROP INDEX " + index + " ON " + mirror_->Table(column.table));
    }
    EXPECT_EQ(indexes(), std::vector<std::string>());
    // The tables already exist here, so this shows that the indexes can be added to them
    // afterwards and that the complete set comes back.
    EnsureTxnReferenceIndexes();
    EXPECT_EQ(indexes(), all);
    // An index that exists may still go unused. The plan names the index it searches by, so
    // finding the name shows that the update doesn't scan the whole table.
    if (GetParam() == Backend::SQLite) {
        std::string plan;
        for (const auto& row : mirror_->Rows("EXPLAIN QUERY PLAN UPDATE appliedtotxndetail SET "
                                             "TxnID = 'x' WHERE TxnID = 'y'")) {
            // The cells are joined because only one of a plan row's columns holds the readable
            // text.
            for (const std::string& value : row) plan += value + " ";
        }
        EXPECT_NE(plan.find(mirror::ReferenceIndexName("appliedtotxndetail", "TxnID")),
                  std::string::npos)
            << plan;
    }
    // The rows naming the new transaction follow it; the others stay.
    AddRow("appliedtotxndetail", "TxnID", "OLD");
    AddRow("depositlinedetail", "TxnID", "OLD");
    AddRow("linkedtxndetail", "TxnID", "OTHER");
    // No invoice or line has the key OLD, yet the two rows that name it in TxnID must change. Here
    // TxnID is the transaction referred to, not the row's owner.
    ReplaceTxnKey("OLD", "NEW", "invoice");
    EXPECT_EQ(Rows("appliedtotxndetail", "TxnID", "NEW"), 1);
    EXPECT_EQ(Rows("depositlinedetail", "TxnID", "NEW"), 1);
    EXPECT_EQ(Rows("linkedtxndetail", "TxnID", "OTHER"), 1);
}

TEST_P(RecordKeysTest, ATemporaryKeyShownTwiceIsFound) {
    AddRow("invoice", "TxnID", "TMP");
    AddRow("invoice", "TxnID", "TMP");
    AddRow("invoice", "TxnID", "ONE");
    // A caller can tell a key that is shared by several rows from a unique one by a count above 1.
    EXPECT_EQ(CountKeyRows("invoice", KeyTxnID, "TMP"), 2);
    EXPECT_EQ(CountKeyRows("invoice", KeyTxnID, "ONE"), 1);
    // A table that doesn't exist gives 0 and no error, unlike CountPendingRows, so 0 doesn't prove
    // that the table was searched.
    EXPECT_EQ(CountKeyRows("nosuchtable", KeyTxnID, "ONE"), 0);
}

TEST_P(RecordKeysTest, RefreshReadsWrittenRecordsBackAndMarksThem) {
    auto connection = testing::OpenSharedCompany();
    UpdaterState().qbConnection = connection;
    // The key must belong to an invoice the company holds, otherwise there would be nothing to
    // read back. One is taken from the company itself instead of being written into the test.
    accounting::XMLBuilder query(connection);
    query.BeginRequest("InvoiceQueryRq", "", "", "");
    query.AddElement("MaxReturned", "1");
    query.EndRequest("InvoiceQueryRq");
    const std::string txnId = query.Send()
                                  ->document_element()
                                  .child("QBXMLMsgsRs")
                                  .child("InvoiceQueryRs")
                                  .child("InvoiceRet")
                                  .child_value("TxnID");
    ASSERT_FALSE(txnId.empty());
    // The pending status and the old memo are both expected to change, so either one left standing
    // shows that the refresh missed the row.
    mirror_->Exec("INSERT INTO invoice (TxnID, Status, Memo) VALUES (?, 'ADD', 'stale')", {txnId});
    EntityCollection invoices("Invoice", connection);
    ProcessedKeys keys;
    AddProcessedId(keys, txnId);

    // Off: nothing is read and nothing is marked.
    RefreshUpdatedRecords(invoices, keys, "invoice", RefreshTxn);
    EXPECT_EQ(mirror_->Value("SELECT Memo FROM invoice"), "stale");

    auto master = UpdaterState().currentMaster;
    // The first setting allows the reading back. The second makes the mark DOWNLOADED; with it off
    // the status would not get that text.
    master->SetRefreshAfterUpdate(true);
    master->SetSetStatusError(true);
    // Set before the call so that the check further down can tell whether the refresh gave the
    // caller's mode back.
    connection->SetWriteMode(accounting::qbWriteAppend);
    EXPECT_EQ(RefreshUpdatedRecords(invoices, keys, "invoice", RefreshTxn).read, keys)
        << "it answers the keys it read";
    // The row was replaced and not joined by a second one, although the connection was in append
    // mode when the refresh was called.
    EXPECT_EQ(mirror_->Count("invoice"), 1);
    EXPECT_NE(mirror_->Value("SELECT Memo FROM invoice"), "stale");
    EXPECT_EQ(mirror_->Value("SELECT Status FROM invoice"), "DOWNLOADED");
    // The mirror held no lines for this invoice, so those found now were written by the refresh
    // along with the header.
    EXPECT_GT(mirror_->Count("invoicelinedetail", "IDKEY = ?", {txnId}), 0);
    EXPECT_EQ(mirror_->Count("error_table"), 0);
    // The connection's settings are the caller's again.
    EXPECT_EQ(connection->WriteMode(), accounting::qbWriteAppend);

    // A failure while reading back doesn't raise. It answers no keys and leaves an error row, so
    // callers have to look at the keys that were read.
    EntityCollection nothing("NoSuchEntity", connection);
    EXPECT_TRUE(RefreshUpdatedRecords(nothing, keys, "invoice", RefreshTxn).read.empty());
    EXPECT_EQ(mirror_->Rows("SELECT error_num, error_field FROM error_table"),
              (std::vector<std::vector<std::string>>{{"", "refreshdatabasefields"}}));
    // Only the fixed beginning of the text is compared; what follows it is left open.
    EXPECT_EQ(mirror_->Value("SELECT error_desc FROM error_table")
                  .rfind("An error occured while updating record information.  ", 0),
              0u);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, RecordKeysTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         testing::BackendParamName);

class VersionChecksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mirror_ = std::make_unique<TestMirror>(Backend::SQLite);
        testing::StartUpdater(*mirror_);
    }
    std::unique_ptr<TestMirror> mirror_;
};

TEST_F(VersionChecksTest, TheCompanysVersionMustReachTheMinimum) {
    // Without a company connection the answer is a refusal, and it is recorded like the others: it
    // accounts for one of the three error rows counted below.
    EXPECT_FALSE(CheckQBVersion("2.1", "invoice", IsUpdating));  // no company file
    UpdaterState().qbConnection = testing::OpenSharedCompany();  // supports 13.0
    // A version equal to the minimum is enough.
    EXPECT_TRUE(CheckQBVersion("13.0", "invoice", IsUpdating));
    // The parts of a version are compared as numbers. As text, 2.1 would sort after 13.0 and this
    // call would be refused.
    EXPECT_TRUE(CheckQBVersion("2.1", "invoice", IsAdding));
    // The table is passed as Invoice, but the error row expected below holds it in small letters.
    EXPECT_FALSE(CheckQBVersion("13.1", "Invoice", IsAdding));
    EXPECT_FALSE(CheckQBVersion("14.0 beta", "salesorder", IsUpdating));
    // The error number is sorted as text, where -2147221199 comes after -2147221198, so descending
    // order puts the refused ADDING first. Sorted as numbers the two would change places.
    auto rows = mirror_->Rows(
        "SELECT error_table, error_num, error_field, error_desc FROM error_table "
        "ORDER BY error_num DESC");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{
                           "invoice", "-2147221199", "quickbooks version",
                           "The QuickBooks version you are running does not support ADDING this "
                           "transaction or entity.  Check the help file for current requirements "
                           "regarding certain functions."}));
    EXPECT_EQ(rows[1][1], "-2147221198");
    EXPECT_NE(rows[1][3].find("UPDATING"), std::string::npos);
}

TEST_F(VersionChecksTest, EditSequencesCompareWithoutCaseAndBlanks) {
    EXPECT_TRUE(CheckEditSequence("1711023421", " 1711023421 ", "invoice"));
    EXPECT_TRUE(CheckEditSequence("abC", "ABC", "invoice"));
    // The second sequence is the one quoted at the end of the message, so swapping the arguments
    // would leave the answer the same but change the text.
    EXPECT_FALSE(CheckEditSequence("1711023421", "1700000000", "Invoice"));
    // Exactly one row is expected, so the two matching comparisons above must not have written
    // any. IDKEY is empty because the check is given no record key.
    EXPECT_EQ(mirror_->Rows("SELECT error_table, error_num, error_field, error_desc, IDKEY "
                            "FROM error_table"),
              (std::vector<std::vector<std::string>>{
                  {"invoice", "-2147221197", "edit sequence",
                   "The record has been modified in QuickBooks after the most recent refresh.  "
                   "Nothing was sent: empty Status, refresh the table and make the change again. "
                   "ES#(1700000000)",
                   ""}}));
}

}  // namespace
}  // namespace corvalin::updater
