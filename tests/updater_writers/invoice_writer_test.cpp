// The invoice writer and the update loop it shares with the other writers: pending rows
// of a mirror sent to the company, keys and marks written back, error rows for what fails.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/db/connection.h"
#include "tests/support/temp_dir.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/intent_table.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/writers/intent_recovery.h"

namespace corvalin::updater {
namespace {

using testing::WritersTest;

// Each test runs once per mirror backend. The fixture holds a customer and an item name read from
// the company, so rows made by AddInvoice and AddLine refer to records it has. A test that wants
// an unknown reference or an extra column inserts its row by hand.
class InvoiceWriterTest : public WritersTest {
  protected:
    void SetUp() override {
        WritersTest::SetUp();
        customer_ = FirstName("CustomerQueryRq");
        item_ = FirstName("ItemServiceQueryRq");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to build
        // rows with an empty customer or item name.
        ASSERT_FALSE(customer_.empty());
        ASSERT_FALSE(item_.empty());
    }
    // The key goes in as given, even when empty, and EditSequence is left unset. The row has no
    // lines of its own: an ADD row with neither lines nor a link to a sales order or estimate
    // fails, so most tests pair this with AddLine.
    void AddInvoice(const std::string& key, const std::string& status, const std::string& ref) {
        mirror().Exec(
            "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, RefNumber, Memo) "
            "VALUES (?, ?, ?, ?, 'memo')",
            {key, status, customer_, ref});
    }
    // IDKEY holds the owning invoice's TxnID, which is what ties a line to its header. TxnLineID
    // stays unset, so a test that checks a line's own key inserts that line itself.
    void AddLine(const std::string& key, const std::string& quantity) {
        mirror().Exec(
            "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity) VALUES (?, ?, ?)",
            {key, item_, quantity});
    }
    // The company's invoice at a position: its key and edit sequence.
    std::pair<std::string, std::string> CompanyInvoice(int position = 0) {
        accounting::XMLBuilder query(company_);
        query.BeginRequest("InvoiceQueryRq", "", "", "");
        // Asks for just enough invoices to reach the position: position 1 requests two, and the
        // loop below then steps forward once.
        query.AddElement("MaxReturned", std::to_string(position + 1));
        query.EndRequest("InvoiceQueryRq");
        const auto answer = query.Send();
        auto ret = answer->document_element()
                       .child("QBXMLMsgsRs")
                       .child("InvoiceQueryRs")
                       .child("InvoiceRet");
        // Stepping past the last invoice gives a null node, whose child values read as empty
        // strings. A company with too few invoices therefore yields a pair of empty strings rather
        // than a crash, and callers that need a key assert that it is not empty.
        for (int i = 0; i < position; ++i) ret = ret.next_sibling("InvoiceRet");
        return {ret.child_value("TxnID"), ret.child_value("EditSequence")};
    }
    std::string customer_;
    std::string item_;
};

// One pass over four rows: R-1 is sent, R-2 fails for want of lines, R-3 for want of a key, and
// R-4 is not pending. Failed rows must neither stop the run nor reach the company.
TEST_P(InvoiceWriterTest, AddsAreSentRekeyedAndMarkedAndFailuresBecomeErrorRows) {
    AddInvoice("TMP-1", "ADD", "R-1");
    AddLine("TMP-1", "2");
    AddLine("TMP-1", "3");
    AddInvoice("TMP-2", "ADD", "R-2");  // no lines
    AddInvoice("", "ADD", "R-3");       // no key
    AddInvoice("OLD-4", "DOWNLOADED", "R-4");
    std::vector<bool> reported;
    auto writer = Writer("DoInvoice");
    // The handler fires for failed rows as well as sent ones, which is why three reports are
    // expected below although one request goes out.
    writer->RecordProcessed.Connect([&](bool& success) { reported.push_back(success); });

    // Counts the pending rows R-1, R-2 and R-3; the DOWNLOADED row R-4 is left out.
    EXPECT_EQ(writer->QueryNewRecords(QueryUpdatesAddsAndDeletes), 3);
    // Update answers with the number of failures, not of rows written: here R-2 and R-3.
    EXPECT_EQ(writer->Update(), 2);

    const std::string key = mirror().Value("SELECT TxnID FROM invoice WHERE RefNumber = 'R-1'");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // key begins with "NEW-".
    EXPECT_EQ(key.rfind("NEW-", 0), 0u) << key;
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE RefNumber = 'R-1'"), "DOWNLOADED");
    // The lines have to move to the new key together with their header; left under TMP-1 they
    // would belong to no invoice.
    EXPECT_EQ(mirror().Count("invoicelinedetail", "IDKEY = ?", {key}), 2);
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE RefNumber = 'R-2'"), "ERROR");
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE RefNumber = 'R-3'"), "ERROR");
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE RefNumber = 'R-4'"), "DOWNLOADED");
    // The columns are table, error code, field, message and key. The last one is empty for R-3
    // because that row had no key to report.
    EXPECT_EQ(ErrorRows(),
              (std::vector<std::vector<std::string>>{
                  {"invoice", UpdaterErrorText(code::kNoLineItems), "txnid",
                   "No line items found for provided TxnID. - TxnID: TMP-2", "TMP-2"},
                  {"invoice", UpdaterErrorText(302), "txnid",
                   "You must provide a TxnID.  Note: This links to the IDKEY field in the "
                   "corresponding LineDetail table.",
                   ""},
              }));
    EXPECT_EQ(reported.size(), 3u);
    const auto sent = Sent("InvoiceAddRq");
    ASSERT_EQ(sent.size(), 1u);
    // Quantity 3 belongs to the second line, so finding it shows that the request does not stop at
    // the first line.
    for (const std::string& part :
         {"<FullName>" + customer_ + "</FullName>", std::string("<RefNumber>R-1</RefNumber>"),
          std::string("<Memo>memo</Memo>"), std::string("<Quantity>3</Quantity>")}) {
        EXPECT_NE(sent[0].find(part), std::string::npos) << part << "\n" << sent[0];
    }
}

TEST_P(InvoiceWriterTest, NothingPendingSendsNothingAndWritesNoRow) {
    AddInvoice("OLD-1", "DOWNLOADED", "R-1");
    EXPECT_EQ(Writer("DoInvoice")->Update(), 0);
    EXPECT_TRUE(ErrorRows().empty());
    EXPECT_TRUE(Sent("InvoiceAddRq").empty());
}

// Three rows are pending: one that matches the company, one whose key the company lacks, and one
// with an outdated edit sequence. The last two must fail before a modification request is sent for
// them.
TEST_P(InvoiceWriterTest, ModificationSendsTheRowsLinesOnlyAndChecksTheEditSequence) {
    const auto [txnId, editSequence] = CompanyInvoice();
    ASSERT_FALSE(txnId.empty());
    // Carries the edit sequence just read from the company, so this row passes the check that the
    // 'old' row below fails.
    mirror().Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, Memo, EditSequence) "
        "VALUES (?, 'UPDATEHO', ?, 'changed', ?)",
        {txnId, customer_, editSequence});
    AddLine(txnId, "7");
    AddInvoice("GONE-1", "UPDATE", "R-9");  // not in the company
    AddLine("GONE-1", "1");
    // The key is that of the company's second invoice, so the row gets past the lookup that stops
    // GONE-1 and fails on its edit sequence instead.
    mirror().Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, EditSequence) "
        "VALUES (?, 'UPDATE', ?, 'old')",
        {CompanyInvoice(1).first, customer_});

    EXPECT_EQ(Writer("DoInvoice")->Update(), 2);

    const auto sent = Sent("InvoiceModRq");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("<Memo>changed</Memo>"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("<Quantity>7</Quantity>"), std::string::npos) << sent[0];
    // Exactly one line goes: the company's other lines of the invoice are dropped.
    size_t lines = 0;
    // Each search starts one character after the previous match, so the same tag is not counted
    // twice and the loop ends when no further one is found.
    for (size_t at = sent[0].find("<InvoiceLineMod>"); at != std::string::npos;
         at = sent[0].find("<InvoiceLineMod>", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE TxnID = ?", {txnId}), "DOWNLOADED");
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE TxnID = 'GONE-1'"), "ERROR");
    const auto rows = ErrorRows();
    ASSERT_GE(rows.size(), 1u);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1], UpdaterErrorText(code::kEditSequence));
    EXPECT_EQ(rows[0], (std::vector<std::string>{
                           "invoice", UpdaterErrorText(code::kTxnNotFound), "txnid",
                           "The transaction selected to update was not found in QuickBooks. "
                           "(GONE-1) Clear the row: delete it from the table, or empty its "
                           "Status and populate the table.",
                           "GONE-1"}));
}

// Every link row of an added invoice goes, or the invoice fails naming the row's column: a
// sales order or estimate is linked by its TxnType, or by its TxnID alone as the mirror holds
// it; a kind an invoice cannot link, an unknown TxnID or a missing one is never dropped.
TEST_P(InvoiceWriterTest, EveryLinkRowOfAnAddedInvoiceIsSentOrFailsTheInvoice) {
    // Gives TMP-HELD something to resolve against: its link row has no TxnType, so the kind has to
    // come from finding EST-6 among the mirror's estimates. Being DOWNLOADED, the estimate is not
    // pending itself.
    mirror().Exec(
        "INSERT INTO estimate (TxnID, Status, CustomerRef_FullName) VALUES ('EST-6', "
        "'DOWNLOADED', ?)",
        {customer_});
    // One invoice with one link row. A null txn or type stands for a missing column value, and
    // failsOn decides which half of the checking loop applies.
    struct Case {
        const char* key;
        const char* txn;
        const char* type;
        // False leaves the invoice without lines of its own. TMP-SO and TMP-EST are still expected
        // to be sent, so a link to a whole document is enough without them.
        bool lines;
        const char* failsOn;  // the error row's column, or nothing when the invoice is sent
    };
    // The spellings "salesorder" and "ESTIMATE" show that letter case does not matter in TxnType.
    // A blank type counts as none, so X-1 would have to be found by its key, and since it is not,
    // the error names txntype.
    const Case cases[] = {
        {"TMP-SO", "SO-77", "salesorder", false, nullptr},
        {"TMP-EST", "EST-5", "ESTIMATE", false, nullptr},
        {"TMP-HELD", "EST-6", nullptr, true, nullptr},
        {"TMP-UNKNOWN", "X-1", " ", true, "txntype"},
        {"TMP-KIND", "INV-1", "Invoice", true, "txntype"},
        {"TMP-NOID", nullptr, "SalesOrder", true, "txnid"},
    };
    for (const Case& c : cases) {
        // The key doubles as the RefNumber, which lets the loop below find each invoice's request
        // even though the company gives the invoice a new key.
        AddInvoice(c.key, "ADD", c.key);
        if (c.lines) AddLine(c.key, "1");
        // A null pointer is passed as an empty Variant instead of text, which keeps a missing
        // value distinct from the blank type of TMP-UNKNOWN.
        mirror().Exec("INSERT INTO linkedtxndetail (IDKEY, TxnID, TxnType) VALUES (?, ?, ?)",
                      {c.key, c.txn ? com::Variant(c.txn) : com::Variant(),
                       c.type ? com::Variant(c.type) : com::Variant()});
    }
    // A second order on the same invoice. The case table checks SO-77 and the last assertion
    // checks SO-78, so a writer that sent just one of the links would be caught.
    mirror().Exec(
        "INSERT INTO linkedtxndetail (IDKEY, TxnID, TxnType) VALUES ('TMP-SO', 'SO-78', "
        "'SalesOrder')");

    Writer("DoInvoice")->Update();

    const auto sent = Sent("InvoiceAddRq");
    const auto errors = ErrorRows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto request = std::find_if(sent.begin(), sent.end(), [&](const std::string& r) {
            // The trailing "<" closes the match, so a reference number that merely starts with
            // this key is not taken for it.
            return r.find(std::string("<RefNumber>") + c.key + "<") != std::string::npos;
        });
        const auto error = std::find_if(errors.begin(), errors.end(),
                                        [&](const auto& row) { return row.at(4) == c.key; });
        if (c.failsOn == nullptr) {
            // Has to be an ASSERT: the next check dereferences the iterator, which must not happen
            // when no request was found.
            ASSERT_NE(request, sent.end());
            EXPECT_NE(request->find(std::string("<LinkToTxnID>") + c.txn + "</LinkToTxnID>"),
                      std::string::npos)
                << *request;
            continue;
        }
        // The streamed message is evaluated only when the check fails, and then the iterator
        // points at a real request, so the end iterator is not dereferenced.
        EXPECT_EQ(request, sent.end()) << *request;
        ASSERT_NE(error, errors.end()) << ::testing::PrintToString(errors);
        EXPECT_EQ(error->at(0), "invoice");
        EXPECT_EQ(error->at(2), c.failsOn);
        EXPECT_NE(error->at(3).find("Nothing was sent"), std::string::npos) << error->at(3);
        EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE TxnID = ?", {c.key}), "ERROR");
    }
    // Each sales order the invoice bills is linked.
    ASSERT_NE(sent.end(), std::find_if(sent.begin(), sent.end(), [](const std::string& r) {
                  return r.find("<LinkToTxnID>SO-78</LinkToTxnID>") != std::string::npos;
              }));
}

// A sales order added in the same run is linked by its temporary key: the run writes the
// order first, and the invoice's link rows follow both documents' new keys, so no row is
// left under a temporary key that a later invoice could bill again.
TEST_P(InvoiceWriterTest, AnInvoiceLinksASalesOrderAddedInTheSameRun) {
    // The order starts under a temporary key, and the invoice's link row below names that same
    // key. The link can be sent correctly only after the order has been written and the row has
    // followed its new key.
    mirror().Exec(
        "INSERT INTO salesorder (TxnID, Status, CustomerRef_FullName) VALUES ('TMP-SO', 'ADD', ?)",
        {customer_});
    mirror().Exec(
        "INSERT INTO salesorderlinedetail (IDKEY, ItemRef_FullName, Quantity) VALUES "
        "('TMP-SO', ?, '2')",
        {item_});
    AddInvoice("TMP-INV", "ADD", "R-1");
    mirror().Exec(
        "INSERT INTO linkedtxndetail (IDKEY, TxnID, TxnType) VALUES "
        "('TMP-INV', 'TMP-SO', 'SalesOrder')");

    // Runs through the master, not a single writer, because the order in which the document kinds
    // are written is what matters here. The result is false for a run that leaves no error rows.
    EXPECT_FALSE(master().UpdateAll());

    EXPECT_TRUE(ErrorRows().empty()) << ::testing::PrintToString(ErrorRows());
    const std::string order = mirror().Value("SELECT TxnID FROM salesorder");
    const std::string invoice = mirror().Value("SELECT TxnID FROM invoice");
    ASSERT_EQ(order.rfind("NEW-", 0), 0u) << order;
    ASSERT_EQ(invoice.rfind("NEW-", 0), 0u) << invoice;
    const auto sent = Sent("InvoiceAddRq");
    ASSERT_EQ(sent.size(), 1u);
    // The request must carry the order's new key. Had the invoice gone first, it could only have
    // named TMP-SO.
    EXPECT_NE(sent[0].find("<LinkToTxnID>" + order + "</LinkToTxnID>"), std::string::npos)
        << sent[0];
    // Both columns of the single link row were rewritten: IDKEY follows the invoice and TxnID
    // follows the sales order.
    EXPECT_EQ(mirror().Rows("SELECT IDKEY, TxnID FROM linkedtxndetail"),
              (std::vector<std::vector<std::string>>{{invoice, order}}));
}

// Covers three ways a link on a line can fail: half of its key pair is missing, the invoice is a
// modification, or the invoice already links a whole order. Each must name the column at fault and
// send nothing.
TEST_P(InvoiceWriterTest, ALineLinkNeedsBothKeys) {
    // The test adds columns to a table, which would stay behind in a database that other tests
    // share.
    if (GetParam() == testing::Backend::MariaDB)
        GTEST_SKIP() << "the shared database is kept whole";
    mirror().Exec("ALTER TABLE invoicelinedetail ADD COLUMN LinkedTxnID TEXT");
    mirror().Exec("ALTER TABLE invoicelinedetail ADD COLUMN LinkedTxnLineID TEXT");
    AddInvoice("TMP-1", "ADD", "R-1");
    // LinkedTxnID is set and LinkedTxnLineID is not, so the error names the empty one of the pair.
    mirror().Exec(
        "INSERT INTO invoicelinedetail (IDKEY, TxnLineID, ItemRef_FullName, LinkedTxnID) "
        "VALUES ('TMP-1', 'L-1', ?, 'SO-1')",
        {item_});
    EXPECT_EQ(Writer("DoInvoice")->Update(), 1);
    EXPECT_EQ(ErrorRows(),
              (std::vector<std::vector<std::string>>{
                  {"invoice", "-1", "linkedtxnlineid", "Field cannot be empty", "TMP-1"}}));
    EXPECT_TRUE(Sent("InvoiceAddRq").empty());

    // A line a modification adds cannot carry a link (the modification has none): the row
    // fails naming the column, and nothing is sent.
    mirror().Exec("DELETE FROM error_table");
    const std::string txnId = CompanyInvoice().first;
    ASSERT_FALSE(txnId.empty());
    mirror().Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName) VALUES (?, 'UPDATE', ?)",
        {txnId, customer_});
    // Both link keys are present, so the missing-key failure above cannot be the cause here.
    // Without a TxnLineID the row is a line to be added to the invoice.
    mirror().Exec(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, LinkedTxnID, LinkedTxnLineID) "
        "VALUES (?, ?, 'SO-1', 'SOL-1')",
        {txnId, item_});
    // TMP-1 was marked ERROR by the first part and is no longer pending, so the single failure
    // counted is this modification.
    EXPECT_EQ(Writer("DoInvoice")->Update(), 1);
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "linkedtxnid");
    EXPECT_NE(rows[0][3].find("takes no link on a line"), std::string::npos) << rows[0][3];
    EXPECT_TRUE(Sent("InvoiceModRq").empty());

    // A new invoice that links a whole sales order takes no line link: the line's link fails
    // naming the column, and nothing is sent, rather than the link being left out.
    mirror().Exec("DELETE FROM error_table");
    AddInvoice("TMP-2", "ADD", "R-2");
    mirror().Exec(
        "INSERT INTO linkedtxndetail (IDKEY, TxnID, TxnType) VALUES ('TMP-2', 'SO-7', "
        "'SalesOrder')");
    // This link is complete as well. What rules it out is the SalesOrder row in linkedtxndetail
    // for the same invoice.
    mirror().Exec(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, LinkedTxnID, LinkedTxnLineID) "
        "VALUES ('TMP-2', ?, 'SO-1', 'SOL-1')",
        {item_});
    EXPECT_EQ(Writer("DoInvoice")->Update(), 1);
    const auto whole = ErrorRows();
    ASSERT_EQ(whole.size(), 1u) << ::testing::PrintToString(whole);
    EXPECT_EQ(whole[0][2], "linkedtxnid");
    EXPECT_NE(whole[0][3].find("links whole"), std::string::npos) << whole[0][3];
    EXPECT_TRUE(Sent("InvoiceAddRq").empty());
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE TxnID = 'TMP-2'"), "ERROR");
}

// Three invoices each have one unknown name: the customer, the terms, and an item on a line. Each
// gets its own error row, which shows that a failure does not keep the later rows from being
// tried.
TEST_P(InvoiceWriterTest, AnUnknownReferenceFailsTheRowWithTheStepsRowAndTheRunGoesOn) {
    mirror().Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, TermsRef_FullName) VALUES "
        "('TMP-1', 'ADD', 'Nobody Known', NULL), ('TMP-2', 'ADD', ?, 'No Such Terms')",
        {customer_});
    AddLine("TMP-1", "1");
    AddLine("TMP-2", "1");
    // The line is given a TxnLineID so that its error can be told apart by line. Inserting it
    // before its header does no harm, as the writer reads the tables only when Update runs.
    mirror().Exec(
        "INSERT INTO invoicelinedetail (IDKEY, TxnLineID, ItemRef_FullName) "
        "VALUES ('TMP-3', 'L-9', 'No Such Item')");
    AddInvoice("TMP-3", "ADD", "R-3");

    EXPECT_EQ(Writer("DoInvoice")->Update(), 3);

    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "invoice");
    EXPECT_EQ(rows[0][1], UpdaterErrorText(code::kInvalidValue));
    // The field is the column read, as its reference's columns are named.
    EXPECT_EQ(rows[0][2], "customerref_fullname");
    EXPECT_EQ(rows[0][4], "TMP-1");
    EXPECT_EQ(rows[1][2], "termsref_fullname");
    EXPECT_EQ(rows[1][4], "TMP-2");
    // An error on a line joins both levels: the table reads header:detail, and the key is the
    // invoice's key followed by the line's, here TMP-3 and L-9.
    EXPECT_EQ(rows[2][0], "invoice:invoicelinedetail");
    EXPECT_EQ(rows[2][4], "TMP-3:L-9");
    EXPECT_TRUE(Sent("InvoiceAddRq").empty());
    EXPECT_EQ(mirror().Count("invoice", "Status = 'ERROR'"), 3);
}

// A deletion is a request to the company followed by the removal of the header and its lines from
// the mirror. A deletion that succeeds adds nothing to the failure count.
TEST_P(InvoiceWriterTest, ADeletedInvoiceLeavesTheMirrorWithItsLines) {
    AddInvoice("DEL-1", "DELETE", "R-1");
    AddLine("DEL-1", "1");
    EXPECT_EQ(Writer("DoInvoice")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    EXPECT_EQ(mirror().Count("invoice"), 0);
    EXPECT_EQ(mirror().Count("invoicelinedetail"), 0);
    EXPECT_EQ(Sent("TxnDelRq").size(), 1u);
}

TEST_P(InvoiceWriterTest, ARefusedInvoiceIsMarkedAndItsReasonLogged) {
    AddInvoice("TMP-1", "ADD", "R-1");
    AddLine("TMP-1", "1");
    // Makes the company's answer a refusal, so this failure comes back from the company, unlike
    // those found before sending. The refusal's text must reach the error row.
    testing::Answering().refuse = true;
    EXPECT_GE(Writer("DoInvoice")->Update(), 1);
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE TxnID = 'TMP-1'"), "ERROR");
    const auto rows = ErrorRows();
    ASSERT_FALSE(rows.empty());
    // Checks the last row written, which leaves room for other error rows before it.
    EXPECT_EQ(rows.back()[3], "The name is already in use.");
    EXPECT_EQ(rows.back()[4], "TMP-1");
}

TEST_P(InvoiceWriterTest, ACancelEndsTheRunAfterTheRowAndTheTraceHoldsItsRequest) {
    corvalin::testing::TempDir traces;
    // The debug path is set through one call to Writer and used through a later one, so the test
    // relies on both calls giving the same writer for the name.
    Writer("DoInvoice")->SetDebugPath(traces.path().string());
    // Starts the connection with no trace path, so that the check after the run can tell whether
    // the writer put the earlier value back.
    company_->SetTraceFilePath("");
    for (const char* key : {"TMP-1", "TMP-2"}) {
        AddInvoice(key, "ADD", key);
        AddLine(key, "1");
    }
    int rows = 0;
    // The total covers both pending rows even though the first one ends the run. Cancelling does
    // not undo the row being reported: it has already been sent, and the other keeps its ADD
    // status for a later run.
    master().RecordProcessed.Connect([&](int32_t&, int32_t& total, bool& cancel) {
        EXPECT_EQ(total, 2);
        ++rows;
        cancel = true;
    });
    // A cancelled run is not a failed one, so the count stays at 0.
    EXPECT_EQ(Writer("DoInvoice")->Update(), 0);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(Sent("InvoiceAddRq").size(), 1u);
    EXPECT_EQ(mirror().Count("invoice", "Status = 'ADD'"), 1);
    EXPECT_EQ(company_->TraceFilePath(), "");
    const auto trace = traces.path() / "UpdateInvoice.xml";
    ASSERT_TRUE(std::filesystem::exists(trace));
    std::stringstream text;
    text << std::ifstream(trace).rdbuf();
    EXPECT_NE(text.str().find("InvoiceAddRq"), std::string::npos);
}

// Through the company stand-in itself: the invoice is stored in the company and read back.
TEST_P(InvoiceWriterTest, TheCompanyStoresTheInvoiceAndTheMirrorReadsItBack) {
    auto company = testing::OpenSharedCompany();
    // The connection is replaced before the writer runs, so the requests go to the shared company.
    // With the refresh turned on, the written invoice is read back into the mirror, which is where
    // the line key checked below comes from.
    master().SetQBConnection(company);
    master().SetRefreshAfterUpdate(true);
    AddInvoice("TMP-1", "ADD", "RT-1");
    AddLine("TMP-1", "4");

    EXPECT_EQ(Writer("DoInvoice")->Update(), 0) << ::testing::PrintToString(ErrorRows());

    const std::string key = mirror().Value("SELECT TxnID FROM invoice WHERE RefNumber = 'RT-1'");
    ASSERT_NE(key, "TMP-1");
    accounting::XMLBuilder query(company);
    query.BeginRequest("InvoiceQueryRq", "", "", "");
    query.AddElement("TxnID", key);
    query.AddElement("IncludeLineItems", "true");
    query.EndRequest("InvoiceQueryRq");
    const auto answer = query.Send();
    pugi::xml_node ret =
        answer->document_element().child("QBXMLMsgsRs").child("InvoiceQueryRs").child("InvoiceRet");
    EXPECT_EQ(std::string(ret.child("CustomerRef").child_value("FullName")), customer_);
    EXPECT_EQ(std::string(ret.child_value("Memo")), "memo");
    EXPECT_EQ(std::string(ret.child("InvoiceLineRet").child_value("Quantity")), "4");
    // The read-back stored the company's line key beside the header's.
    EXPECT_EQ(mirror().Count("invoicelinedetail", "IDKEY = ? AND TxnLineID IS NOT NULL", {key}), 1);
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE TxnID = ?", {key}), "DOWNLOADED");
}

// Add, modify with the edit sequence the read-back stored, then delete, all in the company.
TEST_P(InvoiceWriterTest, TheCompanyTakesAModificationAndADeletionOfAWrittenInvoice) {
    auto company = testing::OpenSharedCompany();
    master().SetQBConnection(company);
    master().SetRefreshAfterUpdate(true);
    AddInvoice("TMP-1", "ADD", "RT-2");
    AddLine("TMP-1", "1");
    // Fatal on failure, because the later steps need the key and edit sequence that this add
    // leaves in the mirror.
    ASSERT_EQ(Writer("DoInvoice")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    const std::string key = mirror().Value("SELECT TxnID FROM invoice WHERE RefNumber = 'RT-2'");
    // The modification below sends back this stored value; it sets only Status and Memo and leaves
    // EditSequence as the read-back wrote it.
    ASSERT_FALSE(mirror().Value("SELECT EditSequence FROM invoice WHERE TxnID = ?", {key}).empty());
    // Asks the company rather than the mirror, and joins the response's status code to the memo,
    // as in "0:changed". The status still tells something once the invoice is deleted and there is
    // no memo to read.
    auto memo = [&] {
        accounting::XMLBuilder query(company);
        query.BeginRequest("InvoiceQueryRq", "", "", "");
        query.AddElement("TxnID", key);
        query.EndRequest("InvoiceQueryRq");
        const auto answer = query.Send();
        pugi::xml_node rs = answer->document_element().child("QBXMLMsgsRs").first_child();
        return std::string(rs.attribute("statusCode").value()) + ":" +
               rs.child("InvoiceRet").child_value("Memo");
    };

    mirror().Exec("UPDATE invoice SET Status = 'UPDATE', Memo = 'changed' WHERE TxnID = ?", {key});
    EXPECT_EQ(Writer("DoInvoice")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    EXPECT_EQ(memo(), "0:changed");

    mirror().Exec("UPDATE invoice SET Status = 'DELETE' WHERE TxnID = ?", {key});
    EXPECT_EQ(Writer("DoInvoice")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    EXPECT_EQ(mirror().Count("invoice", "TxnID = ?", {key}), 0);
    EXPECT_EQ(memo().substr(0, 2), "50");  // the company no longer has it
}

// The company accepted an add and the mirror then refused its key (a full disk, a lost
// server, a failing trigger): the key is kept outside the mirror, named in the run's
// "Critical" row, and put in place before the next task uses the mirror, so the record is
// added once.
TEST_P(InvoiceWriterTest, AKeyTheMirrorRefusedIsAppliedByTheNextRunAndNothingIsAddedTwice) {
    // The two invoices have different numbers of lines, two and one, so the counts below also show
    // whose lines are being looked at.
    AddInvoice("TMP-1", "ADD", "R-1");
    AddLine("TMP-1", "2");
    AddLine("TMP-1", "3");
    AddInvoice("TMP-2", "ADD", "R-2");
    AddLine("TMP-2", "1");
    // Both triggers refuse a change of key but let a change of Status through. SQLite can limit
    // the trigger to the TxnID column, while the MariaDB one fires on any update and has to
    // compare the old and new keys itself.
    if (GetParam() == testing::Backend::SQLite) {
        mirror().Exec(
            "CREATE TRIGGER refuse_key BEFORE UPDATE OF TxnID ON invoice "
            "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
    } else {
        mirror().Exec(
            "CREATE TRIGGER refuse_key BEFORE UPDATE ON invoice FOR EACH ROW "
            "BEGIN IF NEW.TxnID <> OLD.TxnID THEN "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'disk I/O error'; END IF; END");
    }
    auto writer = Writer("DoInvoice");
    EXPECT_EQ(writer->Update(), 1);

    // The run stopped at the row: one add went, and the row and its lines are as they were.
    ASSERT_EQ(Sent("InvoiceAddRq").size(), 1u);
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "critical");
    // The test does not assume which invoice is written first. It takes the temporary key from the
    // error row and derives the expected line count from it.
    const std::string first = rows[0][4];
    const size_t at = rows[0][3].find("NEW-");
    ASSERT_NE(at, std::string::npos) << rows[0][3];
    // Cuts the company's key out of the message, up to the next semicolon or space. With "NEW-7;"
    // starting at 10, the semicolon is at 15 and five characters are taken. If the message ended
    // with the key, the count would be huge and substr would simply stop at the end.
    const std::string key = rows[0][3].substr(at, rows[0][3].find_first_of("; ", at) - at);
    EXPECT_NE(rows[0][3].find("disk I/O error"), std::string::npos) << rows[0][3];
    // The status must still be ADD, not ERROR: the company did accept the invoice, and the mirror
    // just does not have its key yet.
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE TxnID = ?", {first}), "ADD");
    EXPECT_EQ(mirror().Count("invoicelinedetail", "IDKEY = ?", {first}), first == "TMP-1" ? 2 : 1);

    // Dropped before the recovery, which has to make the very change of key that the trigger
    // refuses.
    mirror().Exec("DROP TRIGGER refuse_key");
    mirror().Exec("DELETE FROM error_table");
    // The next task: the recovery, then the update.
    std::string failure;
    // Must come before Update. Until the kept key is in place the row still reads ADD under its
    // temporary key, and the writer would send it a second time.
    ASSERT_TRUE(SettleMirrorIntents(failure)) << failure;
    EXPECT_EQ(writer->Update(), 0) << ::testing::PrintToString(ErrorRows());
    // One request from the stopped run and one from this run, for the invoice that had not been
    // reached.
    EXPECT_EQ(Sent("InvoiceAddRq").size(), 2u) << "only the other invoice was sent";
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE TxnID = ?", {key}), "DOWNLOADED");
    EXPECT_EQ(mirror().Count("invoicelinedetail", "IDKEY = ?", {key}), first == "TMP-1" ? 2 : 1);
    EXPECT_EQ(mirror().Count("invoice", "TxnID LIKE 'TMP-%'"), 0);

    // A further run finds nothing pending, so the number of requests stays at two.
    EXPECT_EQ(writer->Update(), 0);
    EXPECT_EQ(Sent("InvoiceAddRq").size(), 2u);
}

// An intent that cannot be kept in the mirror (a full disk, a lost server; here a trigger
// refusing it) stops the run before anything is sent.
TEST_P(InvoiceWriterTest, NothingIsSentWhileItsIntentCannotBeKept) {
    AddInvoice("TMP-1", "ADD", "R-1");
    AddLine("TMP-1", "2");
    // The intent is written to cv_intent before the request goes out, so refusing the insert stops
    // the run at the last point where nothing has reached the company.
    if (GetParam() == testing::Backend::SQLite) {
        mirror().Exec(
            "CREATE TRIGGER refuse_intent BEFORE INSERT ON cv_intent "
            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    } else {
        mirror().Exec(
            "CREATE TRIGGER refuse_intent BEFORE INSERT ON cv_intent FOR EACH ROW "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'database or disk is full'");
    }
    auto writer = Writer("DoInvoice");
    EXPECT_EQ(writer->Update(), 1);
    mirror().Exec("DROP TRIGGER refuse_intent");
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "critical");
    EXPECT_NE(rows[0][3].find("disk is full"), std::string::npos) << rows[0][3];
    EXPECT_TRUE(Sent("InvoiceAddRq").empty());
    // The row keeps its ADD status, which is what lets the next run send it without anyone
    // resetting it.
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE TxnID = 'TMP-1'"), "ADD");

    EXPECT_EQ(writer->Update(), 0);
    EXPECT_EQ(Sent("InvoiceAddRq").size(), 1u);
    // The intent is removed once the new key is in the mirror. One left behind would look like an
    // unfinished write to the next recovery.
    EXPECT_EQ(mirror().Count("cv_intent"), 0);
}

// A session left inside a transaction (one whose commit or rollback failed on a full disk)
// would keep an intent only once that transaction commits, perhaps never: nothing is sent
// from it.
TEST_P(InvoiceWriterTest, NothingIsSentFromASessionLeftInsideATransaction) {
    AddInvoice("TMP-1", "ADD", "R-1");
    AddLine("TMP-1", "2");
    auto writer = Writer("DoInvoice");
    // The session the updater itself works through, so the transaction opened here is one the
    // writer finds itself in.
    std::shared_ptr<db::Connection> session = UpdaterState().DbConnection();
    session->BeginTrans();
    EXPECT_EQ(writer->Update(), 1);
    // Rolled back before the checks, so they read the mirror as it stands without the open
    // transaction, and so the second Update starts from a session outside one.
    session->RollbackTrans();
    EXPECT_TRUE(Sent("InvoiceAddRq").empty());
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE TxnID = 'TMP-1'"), "ADD");
    EXPECT_EQ(mirror().Count("cv_intent"), 0);

    EXPECT_EQ(writer->Update(), 0) << ::testing::PrintToString(ErrorRows());
    EXPECT_EQ(Sent("InvoiceAddRq").size(), 1u);
    EXPECT_EQ(mirror().Count("cv_intent"), 0);
}

// Runs the whole suite against both mirror backends. Tests that depend on the backend, such as
// those creating triggers, read it with GetParam.
INSTANTIATE_TEST_SUITE_P(Mirrors, InvoiceWriterTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
