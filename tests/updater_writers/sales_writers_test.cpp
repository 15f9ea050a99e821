// The other sales writers share the invoice writer's loop; these cases check what each
// one sends, where its keys go and the checks that are its own.
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/xml_builder.h"

#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_types.h"
#include "updater/common/writer_registry.h"

namespace corvalin::updater {
namespace {

using testing::WritersTest;

// Takes its parameter from the backend list at the end, so a TEST_P body runs against SQLite and
// again against MariaDB. SQL written here has to be valid in both.
class SalesWritersTest : public WritersTest {
  protected:
    // The base set-up comes first, then the two lookups. The names come from query requests rather
    // than being fixed in the tests, so the rows below refer to a customer and a service item that
    // the answers contain.
    void SetUp() override {
        WritersTest::SetUp();
        customer_ = FirstName("CustomerQueryRq");
        item_ = FirstName("ItemServiceQueryRq");
    }
    // Used twice over: as CustomerRef_FullName in the inserted rows and as the text expected
    // inside FullName in the sent XML.
    std::string customer_;
    std::string item_;
};

// One row of the table-driven test below. The header table name goes through mirror().Table()
// before it enters the SQL, while lineTable is put in as written.
struct DocumentCase {
    const char* writerClass;
    const char* table;
    const char* lineTable;
    const char* request;  // the add request's name
    // Expected answer of the writer's UpdateAllowed(); the next field does the same for
    // DeletesAllowed(), which is true here for sales orders alone.
    bool updates;
    bool deletes;
};

TEST_P(SalesWritersTest, EachDocumentIsAddedWithItsLinesAndRekeyed) {
    const DocumentCase cases[] = {
        {"DoCreditMemo", "creditmemo", "creditmemolinedetail", "CreditMemoAddRq", true, false},
        {"DoEstimate", "estimate", "estimatelinedetail", "EstimateAddRq", true, false},
        {"DoSalesOrder", "salesorder", "salesorderlinedetail", "SalesOrderAddRq", true, true},
        {"DoSalesReceipt", "salesreceipt", "salesreceiptlinedetail", "SalesReceiptAddRq", true,
         false},
    };
    // Rows from earlier cases stay in the mirror while later ones run. That does no harm because
    // the cases use different header and line tables, so a header table holds one row when it is
    // checked.
    for (const DocumentCase& c : cases) {
        SCOPED_TRACE(c.writerClass);
        // The temporary key, for example TMP-estimate, goes into the header's TxnID and the line's
        // IDKEY. That shared value is what ties the line to its document.
        const std::string key = std::string("TMP-") + c.table;
        mirror().Exec("INSERT INTO " + mirror().Table(c.table) +
                          " (TxnID, Status, CustomerRef_FullName, Memo, BillAddress_City) "
                          "VALUES (?, 'ADD', ?, 'sent', 'Reno')",
                      {key, customer_});
        mirror().Exec("INSERT INTO " + std::string(c.lineTable) +
                          " (IDKEY, ItemRef_FullName, Quantity, Amount) VALUES (?, ?, '4', '10')",
                      {key, item_});
        auto writer = Writer(c.writerClass);
        // An assertion, not an expectation: the pointer is dereferenced next, so a missing writer
        // must end the test here.
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer->UpdateAllowed(), c.updates);
        EXPECT_EQ(writer->DeletesAllowed(), c.deletes);
        // One row has the status ADD, so one record is pending. Counting it does not use it up:
        // the Update() that follows still sends it.
        EXPECT_EQ(writer->QueryNewRecords(QueryUpdatesAndAdds), 1);
        // Update() returns the number of failures, so 0 means the row went through. The error rows
        // are printed because the bare number would not say what went wrong.
        EXPECT_EQ(writer->Update(), 0) << ::testing::PrintToString(ErrorRows());

        const auto sent = Sent(c.request);
        ASSERT_EQ(sent.size(), 1u);
        // A braced list in a range-for needs a single element type. The first two entries are
        // std::string sums, so the literals are wrapped to match. Note the formatting under test:
        // the amount 10 is sent as 10.00, while the quantity 4 stays 4.
        for (const std::string& part :
             {"<FullName>" + customer_ + "</FullName>", "<FullName>" + item_ + "</FullName>",
              std::string("<Memo>sent</Memo>"), std::string("<City>Reno</City>"),
              std::string("<Quantity>4</Quantity>"), std::string("<Amount>10.00</Amount>")}) {
            EXPECT_NE(sent[0].find(part), std::string::npos) << part << "\n" << sent[0];
        }
        const std::string newKey =
            mirror().Value("SELECT TxnID FROM " + mirror().Table(c.table) + " WHERE Memo = 'sent'");
        // rfind with position 0 can match only at the very start, so this is a prefix test: the
        // TMP- key has been replaced by one beginning with NEW-.
        EXPECT_EQ(newKey.rfind("NEW-", 0), 0u) << newKey;
        // The line must follow its header to the new key; left under TMP-, it would no longer
        // belong to any document.
        EXPECT_EQ(mirror().Count(c.lineTable, "IDKEY = ?", {newKey}), 1);
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + mirror().Table(c.table)), "DOWNLOADED");
    }
}

TEST_P(SalesWritersTest, ACreditMemoLineNeedsAnItem) {
    mirror().Exec(
        "INSERT INTO creditmemo (TxnID, Status, CustomerRef_FullName) VALUES ('TMP-1', 'ADD', ?)",
        {customer_});
    // The line has an amount but no item reference, and it carries a TxnLineID so that the error
    // row can point to it.
    mirror().Exec(
        "INSERT INTO creditmemolinedetail (IDKEY, TxnLineID, Amount) VALUES ('TMP-1', 'L1', '5')");
    EXPECT_EQ(Writer("DoCreditMemo")->Update(), 1);
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    // A line failure is reported under both tables, header:line, and its key is built the same
    // way: TMP-1 and L1 give TMP-1:L1.
    EXPECT_EQ(rows[0][0], "creditmemo:creditmemolinedetail");
    EXPECT_EQ(rows[0][4], "TMP-1:L1");
    // The fault lies in the line, yet it is the header that is marked, since the document is sent
    // as a whole.
    EXPECT_EQ(mirror().Value("SELECT Status FROM creditmemo"), "ERROR");
}

TEST_P(SalesWritersTest, AStatementChargeNeedsAKeyAndSendsItsAmounts) {
    // Two charges that differ in their key: the first has one, the second has NULL. The names are
    // bound twice because the placeholders repeat for the second row.
    mirror().Exec(
        "INSERT INTO charge (TxnID, Status, CustomerRef_FullName, ItemRef_FullName, Amount) "
        "VALUES ('TMP-C', 'ADD', ?, ?, '12.5'), (NULL, 'ADD', ?, ?, '1')",
        {customer_, item_, customer_, item_});
    // The one failure is the row without a key. It does not hold back the other row, which is sent
    // and rekeyed as checked below.
    EXPECT_EQ(Writer("DoStatementCharge")->Update(), 1);
    // Compares the whole error row: table, error text, column, message and key. The last is empty
    // because the failing row has no TxnID to show.
    EXPECT_EQ(ErrorRows(),
              (std::vector<std::vector<std::string>>{
                  {"charge", UpdaterErrorText(code::kTxnIdRequired), "txnid",
                   "You must provide a TxnID.  Please insert a random value for identification "
                   "purposes.",
                   ""}}));
    const auto sent = Sent("ChargeAddRq");
    ASSERT_EQ(sent.size(), 1u);
    // Quantity and Rate were left NULL in the row and still go out as 0, next to an amount padded
    // from 12.5 to 12.50.
    for (const char* part :
         {"<Amount>12.50</Amount>", "<Quantity>0</Quantity>", "<Rate>0</Rate>"}) {
        EXPECT_NE(sent[0].find(part), std::string::npos) << part << "\n" << sent[0];
    }
    EXPECT_EQ(mirror().Count("charge", "TxnID LIKE 'NEW-%' AND Status = 'DOWNLOADED'"), 1);
}

// A blank amount on an add is not sent as 0, which would have the company work the rate out
// from it: the company takes quantity x rate.
TEST_P(SalesWritersTest, AStatementChargeAddedWithoutAnAmountLeavesItToTheCompany) {
    // The reverse of the test above: quantity and rate are given and Amount is NULL. With 4 at 55
    // the company arrives at 220 by itself.
    mirror().Exec(
        "INSERT INTO charge (TxnID, Status, CustomerRef_FullName, ItemRef_FullName, Quantity, "
        "Rate) VALUES ('TMP-C', 'ADD', ?, ?, '4', '55')",
        {customer_, item_});
    EXPECT_EQ(Writer("DoStatementCharge")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    const auto sent = Sent("ChargeAddRq");
    ASSERT_EQ(sent.size(), 1u);
    // Looks for the opening tag, so an Amount element with any value, 0 included, would fail the
    // check.
    EXPECT_EQ(sent[0].find("<Amount>"), std::string::npos) << sent[0];
    for (const char* part : {"<Quantity>4</Quantity>", "<Rate>55</Rate>"}) {
        EXPECT_NE(sent[0].find(part), std::string::npos) << part << "\n" << sent[0];
    }
}

TEST_P(SalesWritersTest, AnEstimateRowWithoutLinesSendsNothing) {
    mirror().Exec(
        "INSERT INTO estimate (TxnID, Status, CustomerRef_FullName) VALUES ('TMP-1', 'ADD', ?)",
        {customer_});
    EXPECT_EQ(Writer("DoEstimate")->Update(), 1);
    // at() throws if there is no error row, which GoogleTest reports as a failure, where plain
    // indexing would be undefined behaviour.
    EXPECT_EQ(ErrorRows().at(0).at(1), UpdaterErrorText(code::kNoLineItems));
    EXPECT_TRUE(Sent("EstimateAddRq").empty());
}

TEST_P(SalesWritersTest, ASalesOrderDeletionRemovesItsRowsAndAReceiptNeedsNoCustomer) {
    // The deletion needs no more than the key and the status DELETE. The line row is there to show
    // that it goes together with its header.
    mirror().Exec("INSERT INTO salesorder (TxnID, Status) VALUES ('SO-1', 'DELETE')");
    mirror().Exec("INSERT INTO salesorderlinedetail (IDKEY, Quantity) VALUES ('SO-1', '1')");
    mirror().Exec("INSERT INTO salesreceipt (TxnID, Status, Memo) VALUES ('TMP-R', 'ADD', 'cash')");
    mirror().Exec(
        "INSERT INTO salesreceiptlinedetail (IDKEY, ItemRef_FullName, Amount) "
        "VALUES ('TMP-R', ?, '3')",
        {item_});
    EXPECT_EQ(Writer("DoSalesOrder")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    EXPECT_EQ(mirror().Count("salesorder"), 0);
    EXPECT_EQ(mirror().Count("salesorderlinedetail"), 0);
    EXPECT_EQ(Writer("DoSalesReceipt")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    const auto sent = Sent("SalesReceiptAddRq");
    ASSERT_EQ(sent.size(), 1u);
    // The element has to be absent altogether; an empty CustomerRef would fail this check too.
    EXPECT_EQ(sent[0].find("<CustomerRef>"), std::string::npos) << sent[0];
}

TEST_P(SalesWritersTest, AMissingColumnStopsTheRunWithOneRow) {
    // The test drops a column, a change that would outlast it in a shared database. GTEST_SKIP
    // returns from the body, so on MariaDB nothing below runs.
    if (GetParam() == testing::Backend::MariaDB)
        GTEST_SKIP() << "the shared database is kept whole";
    mirror().Exec("INSERT INTO salesreceipt (TxnID, Status) VALUES ('TMP-R', 'ADD')");
    mirror().Exec("ALTER TABLE salesreceipt DROP COLUMN Memo");
    // The run counts as one failure and leaves one error row, which has the word database where
    // other errors name a column.
    EXPECT_EQ(Writer("DoSalesReceipt")->Update(), 1);
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], UpdaterErrorText(code::kCorruptTable));
    EXPECT_EQ(rows[0][2], "database");
    EXPECT_NE(rows[0][3].find("  Missing Item: "), std::string::npos);
    // The row keeps ADD instead of turning to ERROR: the table was at fault, not the row, so it is
    // still pending once the column is back.
    EXPECT_EQ(mirror().Value("SELECT Status FROM salesreceipt"), "ADD");
}

TEST_P(SalesWritersTest, TheMasterRunsTheRegisteredWritersAndCountsByTheirRules) {
    for (const char* className : {"DoInvoice", "DoCreditMemo", "DoStatementCharge", "DoEstimate",
                                  "DoSalesOrder", "DoReceivePayment", "DoSalesReceipt"}) {
        EXPECT_TRUE(WriterRegistry::Instance().IsRegistered(className)) << className;
    }
    // Sets up a mixed run: an invoice and a sales receipt that can be sent, and a payment that
    // names no customer and so must fail.
    mirror().Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName) VALUES ('TMP-I', 'ADD', ?)",
        {customer_});
    mirror().Exec("INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName) VALUES ('TMP-I', ?)",
                  {item_});
    mirror().Exec("INSERT INTO salesreceipt (TxnID, Status) VALUES ('TMP-R', 'ADD')");
    mirror().Exec(
        "INSERT INTO salesreceiptlinedetail (IDKEY, ItemRef_FullName) VALUES ('TMP-R', ?)",
        {item_});
    mirror().Exec("INSERT INTO receivepayment (TxnID, Status) VALUES ('P-1', 'ADD')");

    std::string adds, updates, deletes;
    // The counts come back as text through the three reference arguments. The single ADD payment
    // gives 1, 0 and 0.
    master().GetPendingOps(mirror().connection(), "receivepayment", adds, updates, deletes);
    EXPECT_EQ(adds, "1");
    EXPECT_EQ(updates, "0");
    EXPECT_EQ(deletes, "0");
    ASSERT_TRUE(master().ConnectToDatabase()) << master().ConnectionError();
    std::vector<std::string> steps;
    // Collects the progress messages raised during UpdateAll, so it has to be connected before
    // that call. The flag argument is left as it came.
    master().TableUpdate.Connect([&](std::string& message, bool&) { steps.push_back(message); });

    // False because of the payment alone. The checks below show that the invoice and the receipt
    // were still sent and marked, so one failing writer does not stop the others.
    EXPECT_FALSE(master().UpdateAll());

    EXPECT_EQ(Sent("InvoiceAddRq").size(), 1u);
    EXPECT_EQ(Sent("SalesReceiptAddRq").size(), 1u);
    EXPECT_EQ(mirror().Count("invoice", "Status = 'DOWNLOADED'"), 1);
    EXPECT_EQ(mirror().Count("salesreceipt", "Status = 'DOWNLOADED'"), 1);
    // The payment without a customer failed and stays for the next run, marked.
    EXPECT_EQ(mirror().Value("SELECT Status FROM receivepayment"), "ERROR");
    EXPECT_FALSE(steps.empty());
}

// Through the company stand-in itself: each document is stored and reads back as sent.
TEST_P(SalesWritersTest, TheCompanyStoresEachDocument) {
    auto company = testing::OpenSharedCompany();
    // Must come before the Writer calls below, so that their requests go to this company. The test
    // then checks by querying the company instead of looking at the sent text.
    master().SetQBConnection(company);
    struct Case {
        const char* writerClass;
        const char* table;
        const char* lineTable;  // null: none
        // The stem of two qbXML names: Invoice gives the request InvoiceQueryRq and the line
        // element InvoiceLineRet.
        const char* entity;
    };
    const Case cases[] = {
        {"DoInvoice", "invoice", "invoicelinedetail", "Invoice"},
        {"DoCreditMemo", "creditmemo", "creditmemolinedetail", "CreditMemo"},
        {"DoEstimate", "estimate", "estimatelinedetail", "Estimate"},
        {"DoSalesOrder", "salesorder", "salesorderlinedetail", "SalesOrder"},
        {"DoSalesReceipt", "salesreceipt", "salesreceiptlinedetail", "SalesReceipt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writerClass);
        const std::string key = std::string("RT-") + c.table;
        mirror().Exec("INSERT INTO " + mirror().Table(c.table) +
                          " (TxnID, Status, CustomerRef_FullName, Memo, TxnDate) "
                          "VALUES (?, 'ADD', ?, 'round trip', '2026-03-04')",
                      {key, customer_});
        mirror().Exec("INSERT INTO " + std::string(c.lineTable) +
                          " (IDKEY, ItemRef_FullName, Quantity, Rate) VALUES (?, ?, '2', '12.5')",
                      {key, item_});
        EXPECT_EQ(Writer(c.writerClass)->Update(), 0) << ::testing::PrintToString(ErrorRows());
        // The key changes during the update, so the row is found again by its memo.
        const std::string newKey = mirror().Value("SELECT TxnID FROM " + mirror().Table(c.table) +
                                                  " WHERE Memo = 'round trip'");
        // Stops here if the row still has its RT- key, because the query below is made with the
        // key the company gave.
        ASSERT_NE(newKey, key);
        accounting::XMLBuilder query(company);
        const std::string request = std::string(c.entity) + "QueryRq";
        query.BeginRequest(request, "", "", "");
        query.AddElement("TxnID", newKey);
        // A qbXML transaction query leaves the lines out of its answer unless this is set, and the
        // line checks below would then find nothing.
        query.AddElement("IncludeLineItems", "true");
        query.EndRequest(request);
        const auto answer = query.Send();
        // Steps from the root through the message set and its first response to the first record.
        // In pugixml a missing child gives an empty node whose value is an empty string, so an
        // answer without the record fails the comparisons rather than crashing. The nodes point
        // into the answer, which must stay alive while they are read.
        pugi::xml_node ret =
            answer->document_element().child("QBXMLMsgsRs").first_child().first_child();
        EXPECT_EQ(std::string(ret.child_value("Memo")), "round trip");
        EXPECT_EQ(std::string(ret.child_value("TxnDate")), "2026-03-04");
        pugi::xml_node line = ret.child((std::string(c.entity) + "LineRet").c_str());
        EXPECT_EQ(std::string(line.child("ItemRef").child_value("FullName")), item_);
        EXPECT_EQ(std::string(line.child_value("Quantity")), "2");
    }
    // A statement charge and a payment applied by the company itself.
    mirror().Exec(
        "INSERT INTO charge (TxnID, Status, CustomerRef_FullName, ItemRef_FullName, Amount, "
        "RefNumber) VALUES ('RT-C', 'ADD', ?, ?, '30', 'RT-CHG')",
        {customer_, item_});
    // The payment matches the charge's 30. On this new row EditSequence holds the word APPLYALL,
    // the case in which the company does the applying.
    mirror().Exec(
        "INSERT INTO receivepayment (TxnID, Status, CustomerRef_FullName, TotalAmount, Memo, "
        "EditSequence) VALUES ('RT-P', 'ADD', ?, '30', 'paid', 'APPLYALL')",
        {customer_});
    // The charge is written before the payment, so the customer already owes the 30 when the
    // payment arrives.
    EXPECT_EQ(Writer("DoStatementCharge")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    EXPECT_EQ(Writer("DoReceivePayment")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    // The first entry spells out the tuple type, which fixes the element type of the list and lets
    // the second be plain braces. Rows are found by RefNumber or Memo since their TxnID has been
    // replaced.
    for (const auto& [table, where, request] :
         {std::tuple<std::string, std::string, std::string>{"charge", "RefNumber = 'RT-CHG'",
                                                            "ChargeQueryRq"},
          {"receivepayment", "Memo = 'paid'", "ReceivePaymentQueryRq"}}) {
        SCOPED_TRACE(table);
        const std::string key = mirror().Value("SELECT TxnID FROM " + table + " WHERE " + where);
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + table + " WHERE " + where), "DOWNLOADED");
        accounting::XMLBuilder query(company);
        query.BeginRequest(request, "", "", "");
        query.AddElement("TxnID", key);
        query.EndRequest(request);
        const auto answer = query.Send();
        pugi::xml_node ret =
            answer->document_element().child("QBXMLMsgsRs").first_child().first_child();
        EXPECT_EQ(std::string(ret.child_value("TxnID")), key);
    }
}

// A company whose version takes no inventory site (this Canadian one answers 3.0): a site a
// line row names fails the row naming the column, and nothing is sent.
TEST(SalesWritersCanadaTest, ASiteTheCompanysVersionCannotTakeFailsItsRow) {
    testing::CanadianWriters canada;
    testing::TestMirror& mirror = canada.mirror;
    const std::string customer = canada.First("CustomerQueryRq", "FullName");
    const std::string item = canada.First("ItemServiceQueryRq", "FullName");
    // An empty name could make the row fail for a reason other than the site, so the test stops
    // early.
    ASSERT_FALSE(customer.empty());
    ASSERT_FALSE(item.empty());
    // The columns the writer reads that this mirror's tables lack.
    for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
             {"invoicelinedetail", "InventorySiteRef_ListID"},
             {"invoicelinedetail", "InventorySiteRef_FullName"},
             {"invoice", "CustomerSalesTaxCodeRef_ListID"},
             {"invoice", "CustomerSalesTaxCodeRef_FullName"},
             {"invoice", "ItemSalesTaxRef_ListID"},
             {"invoice", "ItemSalesTaxRef_FullName"}}) {
        // Adding a column that already exists is an SQL error. With the try inside the loop, one
        // such column does not keep the rest from being added; a column still lacking could stop
        // the run before the site is looked at.
        try {
            mirror.Exec("ALTER TABLE " + table + " ADD COLUMN " + column + " TEXT");
        } catch (const std::exception&) {
            // the mirror has it already
        }
    }
    mirror.Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, RefNumber) VALUES "
        "('I-1', 'ADD', ?, 'SITE-1')",
        {customer});
    // The line is otherwise complete, with an item and a quantity, so the site name is what makes
    // it fail.
    mirror.Exec(
        "INSERT INTO invoicelinedetail (IDKEY, TxnLineID, ItemRef_FullName, Quantity, "
        "InventorySiteRef_FullName) VALUES ('I-1', 'L1', ?, '1', 'Warehouse')",
        {item});
    EXPECT_EQ(canada.master->Writer("DoInvoice")->Update(), 1);
    const auto errors = canada.ErrorRows();
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    // The error names the column in lower case, unlike the spelling in the INSERT.
    EXPECT_EQ(errors[0][2], "inventorysiteref_fullname");
    EXPECT_NE(errors[0][3].find("takes no inventory site"), std::string::npos) << errors[0][3];
    // Nothing was sent, so the row was refused before any request, not by an answer from the
    // company.
    EXPECT_TRUE(canada.LastSent("InvoiceAddRq").empty());
}

// Inside this namespace a plain testing:: means the project's own helpers, such as Backend and
// ParamName; GoogleTest's names need the leading colons. A further backend added to the list would
// run the whole suite again.
INSTANTIATE_TEST_SUITE_P(Mirrors, SalesWritersTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
