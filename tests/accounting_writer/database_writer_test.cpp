// The database writer against real mirrors built by the schema builder: a SQLite file and a
// database on the private MariaDB server. Canned responses must become exactly the expected
// rows, every write mode must keep what it promises, and a failing, cancelled or refused
// write must leave the tables as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/accounting/database_writer.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "tests/accounting_writer/writer_fixture.h"

namespace corvalin::accounting {
namespace {

using testing::Backend;
using testing::TestMirror;
using testing::ValueText;
using Rows = std::vector<std::vector<std::string>>;

// A generated invoice: `lines` item lines with TxnLineIDs id-L0, id-L1 ...
std::string InvoiceXml(const std::string& id, const std::string& memo, int lines,
                       const std::string& txnNumber = "1", const std::string& badLine = "") {
    // Texts go in unescaped, so id and memo must hold no markup characters. The subtotal follows
    // from the line count: 3 lines of 10.00 give 30.00. With lines = 0 the result is a header
    // alone with a subtotal of 0.00. txnNumber is pasted as given, which lets a caller put text
    // that is no number there.
    std::string x = "<InvoiceRet><TxnID>" + id +
                    "</TxnID><TimeCreated>2024-01-02T10:00:00</TimeCreated><EditSequence>1"
                    "</EditSequence><TxnNumber>" +
                    txnNumber +
                    "</TxnNumber><CustomerRef><ListID>80000001-1700000000</ListID><FullName>"
                    "Abercrombie, Kristy</FullName></CustomerRef><TxnDate>2024-01-02</TxnDate>"
                    "<RefNumber>R" +
                    id + "</RefNumber><Subtotal>" + std::to_string(lines * 10) +
                    ".00</Subtotal><Memo>" + memo + "</Memo><IsPaid>false</IsPaid>";
    for (int i = 0; i < lines; ++i) {
        // badLine takes the place of the first line's id only. For id G-600 with two lines and
        // badLine BAD-LINE the ids are BAD-LINE and G-600-L1, so a trigger on BAD-LINE hits
        // exactly one row.
        const std::string lineId =
            badLine.empty() || i > 0 ? id + "-L" + std::to_string(i) : badLine;
        x += "<InvoiceLineRet><TxnLineID>" + lineId +
             "</TxnLineID><ItemRef><ListID>20000-1700000000</ListID><FullName>Tile</FullName>"
             "</ItemRef><Quantity>1</Quantity><Rate>10</Rate><Amount>10.00</Amount>"
             "</InvoiceLineRet>";
    }
    return x + "</InvoiceRet>";
}

std::string Response(const std::string& records, const std::string& rs = "InvoiceQueryRs") {
    // The status is always a plain success here; error and warning cases come from fixtures or
    // edited text. rs must name the response that suits the records, such as ItemQueryRs for item
    // records, because the default is for invoices.
    return "<?xml version=\"1.0\" ?><QBXML><QBXMLMsgsRs><" + rs +
           " requestID=\"1\" statusCode=\"0\" statusSeverity=\"Info\" statusMessage=\"Status "
           "OK\">" +
           records + "</" + rs + "></QBXMLMsgsRs></QBXML>";
}

// Invoices G-from .. G-(to - 1), each with that memo and number of lines.
std::string Invoices(int from, int to, const std::string& memo, int lines) {
    std::string records;
    // The upper bound is left out: Invoices(0, 200, ...) makes G-0 to G-199. Calls with
    // overlapping ranges repeat keys on purpose, which is how a refresh meets rows that are
    // already stored.
    for (int i = from; i < to; ++i) records += InvoiceXml("G-" + std::to_string(i), memo, lines);
    return records;
}

std::string ManyInvoices(int count, int badAt = -1, const std::string& badLine = "") {
    std::string records;
    for (int i = 0; i < count; ++i) {
        // At most one invoice is spoiled, in one of two ways. Without badLine, the record at badAt
        // gets the TxnNumber x12, which is no number. With badLine, its TxnNumber stays 7 and its
        // first line takes that id instead. The default badAt of -1 matches no index, so all
        // records are good.
        records +=
            InvoiceXml("G-" + std::to_string(i), "generated", 2,
                       i == badAt && badLine.empty() ? "x12" : "7", i == badAt ? badLine : "");
    }
    return Response(records);
}

// Each TEST_P below runs once for each backend with the same expected texts, so both databases
// must give back identical values. The fixture keeps one writer for all the writes of a test, so
// whatever the writer remembers between writes is exercised too.
class WriterTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        // A new mirror is built before each test, so row counts can be checked as absolute
        // numbers.
        mirror_ =
            std::make_unique<TestMirror>(GetParam(), qbxml::Edition::US, ValueText::Canonical);
        // The definitions decide which CustomFieldN column a value lands in, not its place in the
        // record. An invoice whose one custom field is Sales Region has NULL in CustomField1 and
        // West in CustomField2.
        writer_.SetCustomFieldDefinitions(
            ParseCustomFieldDefinitions(*testing::Fixture("dataextdefs.xml")));
    }

    WriteSummary Write(const pugi::xml_document& response, int mode, const std::string& table,
                       const WriteProgress& progress = nullptr, int total = 0, int before = 0) {
        // The optional arguments stand in another order than in WriteTo, which takes the total and
        // the count already done before the callback. The mode and the connection go along with
        // every call, as writer_ has no QBConnection to take them from.
        return writer_.WriteTo(mirror_->connection(), mode, response, table, total, before,
                               progress);
    }
    WriteSummary WriteFixture(const std::string& name, int mode, const std::string& table) {
        return Write(*testing::Fixture(name), mode, table);
    }
    WriteSummary WriteText(const std::string& text, int mode, const std::string& table,
                           const WriteProgress& progress = nullptr) {
        return Write(*testing::ParseXml(text), mode, table, progress);
    }

    TestMirror& db() { return *mirror_; }
    bool sqlite() const { return GetParam() == Backend::SQLite; }
    // The column a "Desc" field becomes.
    std::string Desc() const { return sqlite() ? "[Desc]" : "Description"; }
    long Lines(const std::string& key) {
        // Lines inside a group are counted as well, since they carry the invoice's key in IDKEY
        // like plain lines do. 1A2-1700000001 therefore has 3 lines: one plain and two in its
        // group. The key is pasted into the SQL, so it must hold no quote.
        return db().Count("invoicelinedetail", "IDKEY = '" + key + "'");
    }
    std::string Memo(const std::string& key) {
        // A memo that is NULL in the database comes back as the text "NULL", which the tests
        // compare with directly.
        return db().Value("SELECT Memo FROM invoice WHERE TxnID = ?", {key});
    }
    // A trigger "refuse_line" that makes the database refuse the invoice line `lineId`.
    void RefuseLine(const std::string& lineId) {
        auto& c = *db().connection();
        // The refusal has to come from the database itself, after the writer has accepted the
        // value and sent the row. Either way only the failing statement is undone by the database,
        // so rows sent earlier vanish only if the writer rolls back. The trigger stays until the
        // test drops refuse_line.
        if (sqlite()) {
            c.Execute(
                "CREATE TRIGGER refuse_line BEFORE INSERT ON invoicelinedetail WHEN "
                "NEW.TxnLineID = '" +
                lineId + "' BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
        } else {
            // MariaDB triggers have no WHEN clause, so the test on the line id moves into the
            // body, and SIGNAL with SQLSTATE 45000 raises the error. Both branches use the same
            // message text, which lets one assertion serve both backends.
            c.Execute(
                "CREATE TRIGGER refuse_line BEFORE INSERT ON invoicelinedetail FOR EACH ROW "
                "BEGIN IF NEW.TxnLineID = '" +
                lineId +
                "' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'injected failure'; END IF; "
                "END");
        }
    }

    std::unique_ptr<TestMirror> mirror_;
    // Made without a QBConnection, so the fixture can only use the calls that are handed a
    // connection. Being declared after mirror_, it is destroyed first, while the mirror still
    // exists.
    DatabaseWriter writer_{nullptr};
};

// Checks the rows of a whole load, table by table. Elements absent from the response must be NULL,
// and amounts appear without trailing zeros. The figures agree with each other: the plain line of
// 1050 plus the group's 200.5 makes the subtotal of 1250.5, and the group's 200.5 is 150.5 plus
// 50.
TEST_P(WriterTest, InvoicesWithLinesGroupsAndLinkedTransactions) {
    WriteSummary summary = WriteFixture("invoices.xml", qbWriteReplace, "invoice");
    EXPECT_EQ(summary.records, 2);
    // 2 invoices, 4 lines, 1 line group, 1 linked transaction, 1 custom field.
    EXPECT_EQ(summary.rows, 9);

    // Queries that return several rows are ordered by a key, because the comparison is by position
    // and a database promises no order without ORDER BY.
    EXPECT_EQ(
        db().Rows("SELECT TxnID, TimeCreated, TxnNumber, CustomerRef_ListID, CustomerRef_FullName,"
                  " ARAccountRef_FullName, TxnDate, RefNumber, BillAddress_Addr1, "
                  "BillAddress_Addr2, BillAddress_City, BillAddress_State, "
                  "BillAddress_PostalCode, BillAddress_Country, IsPending, Subtotal, "
                  "SalesTaxPercentage, AppliedAmount, Memo, IsToBePrinted, CustomField1, "
                  "CustomField2, Status FROM invoice ORDER BY TxnID"),
        (Rows{{"1A2-1700000001",
               "2024-03-05T14:07:09-08:00",
               "42",
               "80000001-1700000000",
               "Abercrombie, Kristy",
               "Accounts Receivable",
               "2024-03-05",
               "1001",
               "Kristy Abercrombie",
               "5647 Cypress Hill Rd",
               "Bayshore",
               "CA",
               "94326",
               "NULL",
               "false",
               "1250.5",
               "7.75",
               "-100",
               "Tiles & grout, \"kitchen\" \xE2\x80\x94 M\xC3\xBCller",
               "true",
               "NULL",
               "West",
               "NULL"},
              {"1A3-1700000003",
               "2024-03-07T10:00:00-08:00",
               "43",
               "80000002-1700000000",
               "Baker's Supply:Job 1",
               "NULL",
               "2024-03-07",
               "1002",
               "NULL",
               "NULL",
               "NULL",
               "NULL",
               "NULL",
               "NULL",
               "true",
               "75",
               "NULL",
               "NULL",
               "NULL",
               "NULL",
               "NULL",
               "NULL",
               "NULL"}}));

    // Lines of a group point to it through GroupIDKEY; an item custom field fills the
    // line's numbered column.
    EXPECT_EQ(db().Rows("SELECT IDKEY, GroupIDKEY, TxnLineID, ItemRef_ListID, ItemRef_FullName, " +
                        Desc() +
                        ", Quantity, Rate, Amount, ServiceDate, SalesTaxCodeRef_FullName, "
                        "CustomField1 FROM invoicelinedetail ORDER BY TxnLineID"),
              (Rows{{"1A2-1700000001", "NULL", "1A4-1700000001", "20000-1700000000", "Tile",
                     "Ceramic tile", "100", "10.5", "1050", "2024-03-04", "Tax", "Blue"},
                    {"1A2-1700000001", "1A5-1700000001", "1A6-1700000001", "20001-1700000000",
                     "Labor", "NULL", "2", "75.25", "150.5", "NULL", "NULL", "NULL"},
                    {"1A2-1700000001", "1A5-1700000001", "1A7-1700000001", "20002-1700000000",
                     "Grout", "NULL", "5", "10", "50", "NULL", "NULL", "NULL"},
                    {"1A3-1700000003", "NULL", "1A8-1700000003", "20001-1700000000", "Labor",
                     "Consulting", "1", "75", "75", "NULL", "NULL", "NULL"}}));
    // The group row has no GroupIDKEY of its own. Its TxnLineID, 1A5-1700000001, is the value its
    // two member lines carry in GroupIDKEY, so the two columns must be written from the same id.
    EXPECT_EQ(db().Rows("SELECT IDKEY, GroupIDKEY, TxnLineID, ItemGroupRef_FullName, " + Desc() +
                        ", Quantity, IsPrintItemsInGroup, TotalAmount FROM "
                        "invoicelinegroupdetail"),
              (Rows{{"1A2-1700000001", "NULL", "1A5-1700000001", "Install kit", "Installation", "1",
                     "true", "200.5"}}));
    // IDKEY is the invoice that holds the link, while TxnID is the transaction at its other end,
    // here the payment. Swapping them would make the row belong to the payment.
    EXPECT_EQ(db().Rows("SELECT IDKEY, TxnID, TxnType, TxnDate, RefNumber, LinkType, Amount FROM "
                        "linkedtxndetail"),
              (Rows{{"1A2-1700000001", "1B0-1700000002", "ReceivePayment", "2024-03-10", "553",
                     "AMTTYPE", "-100"}}));
    // The invoice's own custom field is stored twice, as a row here and in CustomField2 of the
    // header. The line's item field Blue fills only the line's CustomField1, so it must not appear
    // here as a second row.
    EXPECT_EQ(
        db().Rows("SELECT IDKEY, GroupIDKEY, OwnerID, DataExtName, DataExtType, "
                  "DataExtValue, OwnerType FROM dataextdetail"),
        (Rows{{"1A2-1700000001", "NULL", "0", "Sales Region", "STR255TYPE", "West", "Invoice"}}));
}

TEST_P(WriterTest, CustomersWithShipToAddressesAndCustomFields) {
    std::string text = testing::FixtureText("customers.xml");
    // The fixture holds short placeholders that are swapped for long texts. The lengths 8 and 9
    // are those of the placeholders themselves. If a placeholder were missing, find would return
    // npos and replace would throw, so the test cannot pass with the short text.
    text.replace(text.find("LONGDESC"), 8, std::string(300, 'd'));
    text.replace(text.find("LONGNOTES"), 9, std::string(3000, 'n'));
    WriteSummary summary = WriteText(text, qbWriteReplace, "customer");
    EXPECT_EQ(summary.records, 2);

    EXPECT_EQ(
        db().Rows("SELECT ListID, Name, FullName, IsActive, ParentRef_FullName, Sublevel, "
                  "BillAddress_Addr1, BillAddress_Country, ShipAddress_Addr1, "
                  "ShipAddress_City, Balance, CreditLimit, JobStatus, JobStartDate, "
                  "TermsRef_FullName, CustomField1, CustomField2, CustomField3, Status "
                  "FROM customer ORDER BY ListID"),
        (Rows{{"80000001-1700000000", "Abercrombie, Kristy", "Abercrombie, Kristy", "true", "NULL",
               "0", "Kristy Abercrombie", "USA", "Kristy Abercrombie", "Bayshore", "1150.5", "5000",
               "InProgress", "2024-01-15", "Net 30", "C-17", "West", "NULL", "NULL"},
              {"80000002-1700000000", "Job 1", "Baker's Supply:Job 1", "false", "Baker's Supply",
               "1", "NULL", "NULL", "NULL", "NULL", "75", "NULL", "NULL", "NULL", "NULL", "NULL",
               "NULL", "NULL", "NULL"}}));
    // The customer table's text columns are long text on every database (on MariaDB its row
    // is too wide for VARCHAR columns in utf8mb4), so a long text is kept whole; notes are
    // long text everywhere.
    EXPECT_EQ(db().Value("SELECT LENGTH(JobDesc) FROM customer WHERE Sublevel = 0"), "300");
    // LENGTH counts bytes on MariaDB and characters on SQLite. The filler is plain ASCII, so both
    // give the same number. Sublevel = 0 picks the top customer, since the job below the other
    // customer has Sublevel 1.
    EXPECT_EQ(db().Value("SELECT LENGTH(Notes) FROM customer WHERE Sublevel = 0"), "3000");

    // Ship-to addresses become rows of their own under the customer's ListID, apart from the
    // ShipAddress columns of the customer row. An address without a state keeps NULL there.
    EXPECT_EQ(db().Rows("SELECT IDKEY, GroupIDKEY, Name, Addr1, City, State, DefaultShipTo FROM "
                        "shiptoaddressdetail ORDER BY Name"),
              (Rows{{"80000001-1700000000", "NULL", "Home", "5647 Cypress Hill Rd", "Bayshore",
                     "CA", "true"},
                    {"80000001-1700000000", "NULL", "Site", "12 Harbor Way", "Middlefield", "NULL",
                     "false"}}));
    // Every custom field is a row, the private one too; only public ones are numbered.
    EXPECT_EQ(db().Rows("SELECT IDKEY, OwnerID, DataExtName, DataExtValue, OwnerType FROM "
                        "dataextdetail ORDER BY DataExtName"),
              (Rows{{"80000001-1700000000", "0", "Contract", "C-17", "Customer"},
                    {"80000001-1700000000", "{6B063959-81B0-4622-85D6-F548C8CCB517}", "Loyalty",
                     "Gold", "Customer"},
                    {"80000001-1700000000", "0", "Sales Region", "West", "Customer"}}));
}

// One response with three kinds of item must fill a table for each kind and also the items list.
// The list's TableName tells a reader which table holds the full row for a ListID.
TEST_P(WriterTest, ItemsAggregateFillsEachKindAndTheItemsList) {
    WriteSummary summary = WriteFixture("items.xml", qbWriteReplace, "Items");
    EXPECT_EQ(summary.records, 3);

    EXPECT_EQ(db().Rows("SELECT ListID, FullName, TableName FROM items ORDER BY ListID"),
              (Rows{{"20000-1700000000", "Tile", "iteminventory"},
                    {"20001-1700000000", "Labor", "itemservice"},
                    {"30000-1700000000", "Install kit", "itemgroup"}}));
    // Hour lands in CustomField2 although it is the record's only custom field, because the number
    // comes from the definitions.
    EXPECT_EQ(db().Rows("SELECT ListID, Name, IsActive, CustomField1, CustomField2 FROM "
                        "itemservice"),
              (Rows{{"20001-1700000000", "Labor", "true", "NULL", "Hour"}}));
    EXPECT_EQ(db().Rows("SELECT IDKEY, " + Desc() +
                        ", Price, AccountRef_FullName FROM salesorpurchasedetail"),
              (Rows{{"20001-1700000000", "Installation labor", "75.25",
                     "Construction Income:Labor Income"}}));
    EXPECT_EQ(db().Rows("SELECT ListID, SalesPrice, PurchaseCost, QuantityOnHand, "
                        "IncomeAccountRef_FullName, AssetAccountRef_ListID FROM iteminventory"),
              (Rows{{"20000-1700000000", "10.5", "6.25", "1200",
                     "Construction Income:Materials Income", "80000023-1700000000"}}));
    EXPECT_EQ(db().Rows("SELECT ListID, Name, ItemDesc, IsPrintItemsInGroup FROM itemgroup"),
              (Rows{{"30000-1700000000", "Install kit", "Installation", "true"}}));
    EXPECT_EQ(db().Rows("SELECT IDKEY, ItemRef_FullName, Quantity FROM itemgrouplinedetail ORDER "
                        "BY ItemRef_FullName"),
              (Rows{{"30000-1700000000", "Grout", "5"}, {"30000-1700000000", "Labor", "2"}}));
    // The owner type is Item, not the kind of item, so rows of different kinds can be told apart
    // only through their key.
    EXPECT_EQ(db().Rows("SELECT IDKEY, DataExtName, OwnerType FROM dataextdetail"),
              (Rows{{"20001-1700000000", "Size", "Item"}}));

    // A whole load whose records are not all whole replaces the kinds' rows only by key: the
    // service item the partial record names keeps its row, the group no record names too.
    WriteText(Response("<ItemInventoryRet><ListID>20000-1700000000</ListID><EditSequence>2"
                       "</EditSequence><Name>Tile</Name><FullName>Tile</FullName><SalesPrice>"
                       "11.00</SalesPrice></ItemInventoryRet><ItemServiceRet><ListID>"
                       "20001-1700000000</ListID><FullName>Labor</FullName></ItemServiceRet>",
                       "ItemQueryRs"),
              qbWriteReplace, "Items");
    // The items list itself is written as a whole load, so the group that the response no longer
    // names drops out of it. The rows in the tables of the kinds are treated more carefully, as
    // the next checks show.
    EXPECT_EQ(db().Rows("SELECT ListID, TableName FROM items ORDER BY ListID"),
              (Rows{{"20000-1700000000", "iteminventory"}, {"20001-1700000000", "itemservice"}}));
    // The tile record replaces its row by key, so the price moves from 10.5 to 11. The service
    // record has no Name element, and the Name still being Labor shows that the partial record did
    // not overwrite the row with NULLs.
    EXPECT_EQ(db().Value("SELECT SalesPrice FROM iteminventory"), "11");
    EXPECT_EQ(db().Value("SELECT Name FROM itemservice"), "Labor");
    // The price detail hangs on the service item's key. It must stay along with the row, or the
    // kept item would lose its price.
    EXPECT_EQ(db().Count("salesorpurchasedetail"), 1);
    EXPECT_EQ(db().Count("itemgroup"), 1);
}

TEST_P(WriterTest, BillAndCheckShareLineTablesWithoutWipingEachOther) {
    // Bills and checks keep their lines in the same detail tables, so a whole load of one must not
    // empty those tables. The bill goes first, so that its lines are there to be lost when the
    // checks are written.
    WriteFixture("bills.xml", qbWriteReplace, "bill");
    WriteFixture("checks.xml", qbWriteReplace, "check");

    // The fixtures' amounts add up. Bill lines of 625 and 175 plus the 30 of freight give the 830
    // due, and check lines of 35 and 40 plus 20.5 of expenses give 95.5. A line that went missing
    // or was stored under the wrong key would break these sums.
    EXPECT_EQ(
        db().Rows("SELECT IDKEY, GroupIDKEY, TxnLineID, ItemRef_FullName, Quantity, Cost, "
                  "Amount, CustomField2 FROM txnitemlinedetail ORDER BY TxnLineID"),
        (Rows{{"2B1-1700000010", "NULL", "2B3-1700000010", "Tile", "100", "6.25", "625", "12x12"},
              {"2B1-1700000010", "2B4-1700000010", "2B5-1700000010", "Grout", "5", "35", "175",
               "NULL"},
              {"3C1-1700000020", "NULL", "3C3-1700000020", "Grout", "1", "35", "35", "NULL"},
              {"3C1-1700000020", "NULL", "3C4-1700000020", "Grout", "1", "40", "40", "NULL"}}));
    EXPECT_EQ(
        db().Rows("SELECT IDKEY, TxnLineID, AccountRef_FullName, Amount, Memo, "
                  "BillableStatus FROM txnexpenselinedetail ORDER BY TxnLineID"),
        (Rows{{"2B1-1700000010", "2B2-1700000010", "Freight", "30", "Delivery", "NotBillable"},
              {"3C1-1700000020", "3C2-1700000020", "Office Supplies", "20.5", "NULL", "NULL"}}));
    EXPECT_EQ(db().Rows("SELECT IDKEY, TxnLineID, ItemGroupRef_FullName, TotalAmount FROM "
                        "txnitemgrouplinedetail"),
              (Rows{{"2B1-1700000010", "2B4-1700000010", "Install kit", "175"}}));
    // A purchase's custom fields are numbered among the vendors' definitions.
    EXPECT_EQ(db().Rows("SELECT TxnID, VendorRef_FullName, VendorAddress_City, AmountDue, "
                        "CustomField1 FROM bill"),
              (Rows{{"2B1-1700000010", "Tile Wholesale", "Oakland", "830", "North"}}));
    // CHECK is a reserved word in SQL, so the table name goes through Table() instead of being
    // written into the query as it is.
    EXPECT_EQ(db().Rows("SELECT TxnID, PayeeEntityRef_FullName, Address_Addr1, Amount FROM " +
                        db().Table("check")),
              (Rows{{"3C1-1700000020", "Tile Wholesale", "Tile Wholesale", "95.5"}}));
    EXPECT_EQ(db().Rows("SELECT IDKEY, TxnID, TxnType FROM linkedtxndetail"),
              (Rows{{"2B1-1700000010", "2C0-1700000011", "PurchaseOrder"}}));

    // Writing the checks anew takes only the checks' lines with it.
    std::string checks = testing::FixtureText("checks.xml");
    // Cuts the second item line out of the check. The closing tag is 14 characters long, so adding
    // 14 to its position and taking away from gives the length of the whole element, and the
    // remaining XML stays well formed.
    const auto from = checks.find("<ItemLineRet><TxnLineID>3C4");
    checks.erase(from, checks.find("</ItemLineRet>", from) + 14 - from);
    WriteText(checks, qbWriteReplace, "check");
    EXPECT_EQ(db().Rows("SELECT TxnLineID FROM txnitemlinedetail ORDER BY TxnLineID"),
              (Rows{{"2B3-1700000010"}, {"2B5-1700000010"}, {"3C3-1700000020"}}));
    // The check's own expense line is written again and the bill's is left alone, so the count is
    // still 2. The one item group belongs to the bill and must outlive the second load of checks.
    EXPECT_EQ(db().Count("txnexpenselinedetail"), 2);
    EXPECT_EQ(db().Count("txnitemgrouplinedetail"), 1);
}

// Each mode against a pending row (A, Status UPDATE), a processed row (B, DOWNLOADED), a
// row the company no longer has (D), a row the user added (TMP-1), and a new record (C).
TEST_P(WriterTest, WriteModesKeepPendingRows) {
    // What should stand after the second write in one mode. The A fields tell whether the user's
    // version or the company's won, and skipped counts the records not written because their row
    // is held. A has 2 lines stored and 3 in the second response, so linesA shows whose lines are
    // there.
    struct Expect {
        int mode;
        const char* memoA;
        const char* statusA;
        long linesA;
        bool keepsD;
        int skipped;
    };
    // Two modes stand out. Replace is the only one of these that removes D, which the second
    // response no longer names. Reread is the only one that overwrites the pending edit of A and
    // clears its status, so it has nothing to skip.
    const Expect cases[] = {
        {qbWriteReplace, "edited", "UPDATE", 2, false, 1},
        {qbWriteAppend, "edited", "UPDATE", 2, true, 1},
        {qbWriteRefresh, "edited", "UPDATE", 2, true, 1},
        {qbWriteReread, "company", "NULL", 3, true, 0},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE("write mode " + std::to_string(e.mode));
        // Each mode starts from a new mirror, or rows left by the mode before would spoil the
        // counts. writer_ is not remade, so it must cope with a change of connection between
        // writes.
        mirror_ =
            std::make_unique<TestMirror>(GetParam(), qbxml::Edition::US, ValueText::Canonical);
        WriteText(Response(InvoiceXml("A", "loaded", 2) + InvoiceXml("B", "loaded", 2) +
                           InvoiceXml("D", "loaded", 1)),
                  qbWriteReplace, "invoice");
        // Fetched inside the loop because the mirror, and its connection with it, has just been
        // replaced.
        auto& c = *db().connection();
        c.Execute("UPDATE invoice SET Status = 'UPDATE', Memo = 'edited' WHERE TxnID = 'A'");
        c.Execute("UPDATE invoice SET Status = 'DOWNLOADED' WHERE TxnID = 'B'");
        // A row the user added has a temporary key that no response will name. It looks just like
        // a row the company no longer has, and only its ADD status keeps a whole load from
        // removing it.
        c.Execute("INSERT INTO invoice (TxnID, RefNumber, Status) VALUES ('TMP-1', 'new', 'ADD')");
        c.Execute("INSERT INTO invoicelinedetail (IDKEY, TxnLineID) VALUES ('TMP-1', 'T1')");

        WriteSummary summary =
            WriteText(Response(InvoiceXml("A", "company", 3) + InvoiceXml("B", "company", 1) +
                               InvoiceXml("C", "company", 1)),
                      e.mode, "invoice");
        EXPECT_EQ(summary.skipped, e.skipped);
        EXPECT_EQ(Memo("A"), e.memoA);
        EXPECT_EQ(db().Value("SELECT Status FROM invoice WHERE TxnID = 'A'"), e.statusA);
        EXPECT_EQ(Lines("A"), e.linesA);
        EXPECT_EQ(Memo("B"), "company");
        // DOWNLOADED does not hold a row. B is replaced like a row without a status, the new row
        // has NULL there, and its two old lines give way to the company's one.
        EXPECT_EQ(db().Value("SELECT Status FROM invoice WHERE TxnID = 'B'"), "NULL");
        EXPECT_EQ(Lines("B"), 1);
        EXPECT_EQ(Memo("C"), "company");
        EXPECT_EQ(db().Count("invoice", "TxnID = 'D'"), e.keepsD ? 1 : 0);
        EXPECT_EQ(Lines("D"), e.keepsD ? 1 : 0);
        EXPECT_EQ(db().Value("SELECT Status FROM invoice WHERE TxnID = 'TMP-1'"), "ADD");
        EXPECT_EQ(Lines("TMP-1"), 1);
        // After a replace the table holds A, B, C and TMP-1, which makes 4. The other modes keep D
        // as well, which makes 5. A duplicated key would show up as a higher count.
        EXPECT_EQ(db().Count("invoice"), e.keepsD ? 5 : 4);
    }
}

// A refresh of more keys than a statement lists (the servers' key table): exactly the
// replaced rows and their lines go, held and untouched rows stay, and a failure after the
// removals takes everything back.
TEST_P(WriterTest, LargeRefreshReplacesExactlyItsRows) {
    // X lies outside the range the refresh covers, so it stands for rows the refresh must not
    // touch.
    WriteText(Response(Invoices(0, 200, "loaded", 2) + InvoiceXml("X", "loaded", 2)),
              qbWriteReplace, "invoice");
    auto& c = *db().connection();
    c.Execute("UPDATE invoice SET Status = 'UPDATE', Memo = 'edited' WHERE TxnID = 'G-5'");
    // Held too: the status is read trimmed and in any case.
    c.Execute("UPDATE invoice SET Status = ' error ', Memo = 'failed' WHERE TxnID = 'G-6'");
    c.Execute("INSERT INTO invoice (TxnID, RefNumber, Status) VALUES ('TMP-1', 'new', 'ADD')");
    c.Execute("INSERT INTO invoicelinedetail (IDKEY, TxnLineID) VALUES ('TMP-1', 'T1')");
    // The starting state, checked again after the failure. The 202 invoices are 200 generated
    // ones, X and TMP-1. Of these, 199 still have the memo loaded, as two were edited and TMP-1
    // has none. The 403 lines are 2 for each of 201 invoices plus 1 for TMP-1.
    auto before = [&] {
        EXPECT_EQ(db().Count("invoice"), 202);
        EXPECT_EQ(db().Count("invoice", "Memo = 'loaded'"), 199);
        EXPECT_EQ(db().Count("invoicelinedetail"), 403);
    };
    // Run once before the write too, so that the second call after the failure proves nothing
    // changed rather than that the numbers were wrong from the start.
    before();

    // G-0 .. G-209 again with one line each: 198 replaced (G-5 and G-6 held), 10 new.
    const std::string refresh = Response(Invoices(0, 210, "refreshed", 1));
    // G-150 is a row that exists already, so its old version and lines are due for removal when
    // the insert of its new line is refused. Its line must be back afterwards, along with
    // everything else.
    RefuseLine("G-150-L0");
    EXPECT_THROW(WriteText(refresh, qbWriteRefresh, "invoice"), com::ComError);
    // The trigger has to go before the retry, which sends the same line G-150-L0 and would be
    // refused again.
    c.Execute("DROP TRIGGER refuse_line");
    before();

    // Run again on the same connection after the failure.
    WriteSummary summary = WriteText(refresh, qbWriteRefresh, "invoice");
    EXPECT_EQ(summary.records, 208);
    EXPECT_EQ(summary.skipped, 2);
    // The 202 invoices from before plus the 10 new ones, G-200 to G-209. The 198 replaced rows
    // leave the count as it was.
    EXPECT_EQ(db().Count("invoice"), 212);
    EXPECT_EQ(db().Count("invoice", "Memo = 'refreshed'"), 208);
    // One line for each of the 208 records written, then the untouched ones: 2 for G-5, 2 for G-6,
    // 2 for X and 1 for TMP-1, 215 in all. Leftover old lines of replaced invoices would raise the
    // sum.
    EXPECT_EQ(db().Count("invoicelinedetail"), 208 + 2 + 2 + 2 + 1);
    EXPECT_EQ(Memo("G-5"), "edited");
    EXPECT_EQ(Lines("G-5"), 2);
    EXPECT_EQ(Memo("G-6"), "failed");
    EXPECT_EQ(Lines("G-6"), 2);
    EXPECT_EQ(Lines("G-150"), 1);
    EXPECT_EQ(Lines("G-205"), 1);
    EXPECT_EQ(Memo("X"), "loaded");
    EXPECT_EQ(Lines("X"), 2);
    EXPECT_EQ(Lines("TMP-1"), 1);

    // Again after the connection was reopened, which took its temporary tables with it.
    c.Close();
    c.Open();
    // The same writer goes on, so it must not assume that its key table still exists on this
    // connection. Running the same refresh again replaces the same 208 rows, which is why the
    // totals below are unchanged.
    EXPECT_EQ(WriteText(refresh, qbWriteRefresh, "invoice").records, 208);
    EXPECT_EQ(db().Count("invoice"), 212);
    EXPECT_EQ(db().Count("invoicelinedetail"), 208 + 2 + 2 + 2 + 1);
}

TEST_P(WriterTest, HeldAndRepeatedRecordsAcrossBatchesOfARefresh) {
    // Three batches: a held row in each, and two records that come again in the last.
    WriteText(Response(Invoices(0, 2300, "loaded", 1)), qbWriteReplace, "invoice");
    auto& c = *db().connection();
    c.Execute("UPDATE invoice SET Status = 'UPDATE' WHERE TxnID IN ('G-5', 'G-1500', 'G-2250')");

    // G-1200 comes again with one line in the last batch (the later one wins), and so does
    // the held G-5.
    WriteSummary summary =
        WriteText(Response(Invoices(0, 2300, "refreshed", 2) + InvoiceXml("G-1200", "again", 1) +
                           InvoiceXml("G-5", "again", 1)),
                  qbWriteRefresh, "invoice");
    // The response has 2302 records. Four are skipped: G-1500 and G-2250 once each, and G-5 twice,
    // as each appearance of a held record counts. That leaves 2298.
    EXPECT_EQ(summary.records, 2298);
    EXPECT_EQ(summary.skipped, 4);
    // Each record not held is written once, G-1200 twice.
    EXPECT_EQ(summary.rows, (2297 + 1) + (2297 * 2 + 1));
    EXPECT_EQ(db().Count("invoice"), 2300);
    // Of 2300 invoices, 3 are held with their old memo and G-1200 ends with the memo again, which
    // leaves 2296.
    EXPECT_EQ(db().Count("invoice", "Memo = 'refreshed'"), 2296);
    // Two lines for each of the 2296 refreshed invoices, plus one each for G-1200 and the three
    // held ones. The two lines written for the first G-1200 must have been removed when its second
    // version came.
    EXPECT_EQ(db().Count("invoicelinedetail"), 2296 * 2 + 4);
    for (const std::string held : {"G-5", "G-1500", "G-2250"}) {
        EXPECT_EQ(Memo(held), "loaded") << held;
        EXPECT_EQ(Lines(held), 1) << held;
    }
    EXPECT_EQ(Memo("G-1200"), "again");
    EXPECT_EQ(Lines("G-1200"), 1);
    EXPECT_EQ(Lines("G-2299"), 2);
}

TEST_P(WriterTest, LongTextsOfEveryBatchAreStoredWhole) {
    // More records than one batch, with keys and memos of many lengths: the rows of later
    // batches reuse the storage of earlier ones.
    std::string records;
    // The expected rows are gathered while the XML is built, so each stored text is compared in
    // full and not just counted. A value that picked up the tail of an earlier, longer one would
    // differ.
    Rows invoices, lines;
    for (int i = 0; i < 1200; ++i) {
        // The padding changes the length but the ids stay unique, since the digits still read as
        // i. For i = 13 there are 13 % 9 = 4 zeros, giving 80000000-000013.
        const std::string id =
            "80000000-" + std::string(static_cast<std::size_t>(i % 9), '0') + std::to_string(i);
        // 37 and 70 share no factor, so the run of letters takes every length from 0 to 69 in a
        // scattered order, and long memos are often followed by shorter ones. For i = 13 it is 481
        // % 70 = 61 letters n followed by 13, which makes 63 characters.
        const std::string memo =
            std::string(static_cast<std::size_t>((i * 37) % 70), static_cast<char>('a' + i % 26)) +
            std::to_string(i);
        records += InvoiceXml(id, memo, 1);
        invoices.push_back({id, memo});
        lines.push_back({id, id + "-L0"});
    }
    // The vectors are sorted to match the ORDER BY in the queries. After a common prefix the ids
    // hold only digits, so the byte order used here agrees with the database's text order. Each id
    // has a single line, so ordering by IDKEY alone settles the order of the lines too.
    std::sort(invoices.begin(), invoices.end());
    std::sort(lines.begin(), lines.end());
    WriteText(Response(records), qbWriteReplace, "invoice");
    EXPECT_EQ(db().Rows("SELECT TxnID, Memo FROM invoice ORDER BY TxnID"), invoices);
    EXPECT_EQ(db().Rows("SELECT IDKEY, TxnLineID FROM invoicelinedetail ORDER BY IDKEY"), lines);
}

TEST_P(WriterTest, KeysTheServerCannotHoldInMemoryGoOnDisk) {
    if (sqlite()) GTEST_SKIP() << "a server's memory tables";
    // Memory tables made on this connection hold a hundred-odd keys: the first refresh's
    // keys fit there, the second's do not, after its statements were already in use.
    db().connection()->Execute("SET SESSION max_heap_table_size = 196608");
    auto invoices = [](int count, const std::string& memo, int lines) {
        return Response(Invoices(0, count, memo, lines));
    };
    WriteText(invoices(400, "loaded", 2), qbWriteReplace, "invoice");
    // This refresh is small on purpose. The key table must be created and used in memory first, so
    // that the larger refresh later has to switch to disk midway in the connection's life.
    EXPECT_EQ(WriteText(invoices(100, "first", 1), qbWriteRefresh, "invoice").records, 100);
    EXPECT_EQ(db().Count("invoice", "Memo = 'first'"), 100);
    auto engine = [&] {
        // A temporary table is visible only to the connection that made it, so the question goes
        // through the connection the writer used. Column 0 of the answer is the table's name and
        // column 1 its CREATE statement, where the engine is named.
        auto rs = db().connection()->OpenRecordset("SHOW CREATE TABLE cv_batch_keys");
        const std::string text = rs->Fields(1L).Value().ToString();
        return text.find("ENGINE=MEMORY") != std::string::npos ? "memory" : "disk";
    };
    // Without this check the test could pass with a table that was on disk from the start, and the
    // switch would go untested.
    EXPECT_STREQ(engine(), "memory");
    EXPECT_EQ(WriteText(invoices(400, "refreshed", 1), qbWriteRefresh, "invoice").records, 400);
    EXPECT_STREQ(engine(), "disk");
    EXPECT_EQ(db().Count("invoice"), 400);
    EXPECT_EQ(db().Count("invoice", "Memo = 'refreshed'"), 400);
    // Before this refresh there were 100 invoices with one line and 300 with two, 700 lines in
    // all. With every key found, one line for each of the 400 remains. A key lost in the move to
    // disk would leave old lines behind.
    EXPECT_EQ(db().Count("invoicelinedetail"), 400);
}

TEST_P(WriterTest, KeysGoOnDiskWhenMemoryTablesHoldAlmostNothing) {
    if (sqlite()) GTEST_SKIP() << "a server's memory tables";
    // A much lower limit than in the test before. The outcome must be the same as with room to
    // spare: all 100 old versions are found by key and replaced, and none is stored twice.
    db().connection()->Execute("SET SESSION max_heap_table_size = 16384");
    std::string loaded, refreshed;
    for (int i = 0; i < 100; ++i) {
        loaded += InvoiceXml("G-" + std::to_string(i), "loaded", 2);
        refreshed += InvoiceXml("G-" + std::to_string(i), "refreshed", 1);
    }
    WriteText(Response(loaded), qbWriteReplace, "invoice");
    EXPECT_EQ(WriteText(Response(refreshed), qbWriteRefresh, "invoice").records, 100);
    EXPECT_EQ(db().Count("invoice"), 100);
    EXPECT_EQ(db().Count("invoice", "Memo = 'refreshed'"), 100);
    EXPECT_EQ(db().Count("invoicelinedetail"), 100);
}

TEST_P(WriterTest, OverlappingWindowsAndRepeatedRecordsNeverDuplicate) {
    WriteText(Response(InvoiceXml("A", "w1", 2) + InvoiceXml("B", "w1", 2)), qbWriteReplace,
              "invoice");
    // B is in both windows. Appending must replace it by its key instead of adding a second row,
    // and must leave A, which only the first window has.
    WriteText(Response(InvoiceXml("B", "w2", 3) + InvoiceXml("C", "w2", 1)), qbWriteAppend,
              "invoice");
    EXPECT_EQ(db().Rows("SELECT TxnID, Memo FROM invoice ORDER BY TxnID"),
              (Rows{{"A", "w1"}, {"B", "w2"}, {"C", "w2"}}));
    EXPECT_EQ(Lines("B"), 3);
    // A keeps 2 lines, B has the 3 of its second version and C has 1. If B's first lines had
    // stayed, the count would be 8.
    EXPECT_EQ(db().Count("invoicelinedetail"), 6);

    // The same record twice in one write: the later one stands, once.
    for (int mode : {qbWriteReplace, qbWriteRefresh}) {
        // Both versions of B come in a single response, so looking only at what the table held
        // before the write would not find the clash. The second version has fewer lines, which
        // makes leftovers of the first visible.
        WriteText(Response(InvoiceXml("B", "first", 2) + InvoiceXml("B", "second", 1)), mode,
                  "invoice");
        EXPECT_EQ(db().Count("invoice", "TxnID = 'B'"), 1);
        EXPECT_EQ(Memo("B"), "second");
        EXPECT_EQ(Lines("B"), 1);
    }
}

TEST_P(WriterTest, TableWithoutKeyIsWrittenAnewInEveryMode) {
    const std::string company = Response(
        "<CompanyRet><IsSampleCompany>false</IsSampleCompany><CompanyName>Rock Castle"
        "</CompanyName><Address><Addr1>1735 County Road</Addr1><City>Bayshore</City></Address>"
        "<DataExtRet><OwnerID>0</OwnerID><DataExtName>Region</DataExtName><DataExtType>"
        "STR255TYPE</DataExtType><DataExtValue>West</DataExtValue></DataExtRet></CompanyRet>",
        "CompanyQueryRs");
    for (int mode : {qbWriteReplace, qbWriteRefresh, qbWriteAppend}) {
        // With no key there is nothing to match an old row by, so each write has to take the place
        // of what is there, even in append mode. Three writes must leave a single company row.
        WriteText(company, mode, "company");
    }
    EXPECT_EQ(db().Rows("SELECT CompanyName, Address_City FROM company"),
              (Rows{{"Rock Castle", "Bayshore"}}));
    // The custom field's IDKEY is NULL, as there is no key to put there. In SQL a comparison with
    // NULL is never true, so the rows of earlier writes cannot be removed by matching the key. One
    // row after three writes shows that they were removed all the same.
    EXPECT_EQ(db().Rows("SELECT IDKEY, DataExtValue, OwnerType FROM dataextdetail"),
              (Rows{{"NULL", "West", "Company"}}));
}

TEST_P(WriterTest, ErrorResponseChangesNothing) {
    WriteFixture("invoices.xml", qbWriteReplace, "invoice");
    try {
        // Replace is the mode with most to lose: had the table been emptied before the status was
        // looked at, the counts below would drop to 0.
        WriteFixture("error.xml", qbWriteReplace, "invoice");
        // FAIL ends the test function here by returning, not by throwing, so the handler below
        // does not see it.
        FAIL() << "an error response must raise";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::ObjectError(3120));
        EXPECT_EQ(e.source, "QuickBooks");
        EXPECT_THAT(e.description, ::testing::HasSubstr("cannot be found"));
    }
    EXPECT_EQ(db().Count("invoice"), 2);
    EXPECT_EQ(db().Count("invoicelinedetail"), 4);
    EXPECT_EQ(db().Count("dataextdetail"), 1);

    // A warning is no error: its records are stored.
    std::string warned = testing::FixtureText("invoices.xml");
    const std::string info = "statusSeverity=\"Info\"";
    // Only the severity changes and the records stay the same, so the outcome can depend on
    // nothing else. The first severity found is the one replaced.
    warned.replace(warned.find(info), info.size(), "statusSeverity=\"Warn\"");
    EXPECT_EQ(WriteText(warned, qbWriteRefresh, "invoice").records, 2);
}

TEST_P(WriterTest, NoMatchEmptiesAWholeLoadButNotItsPendingRows) {
    WriteFixture("invoices.xml", qbWriteReplace, "invoice");
    // A row marked DELETE is the user's pending work just like an edited one. Removing it in a
    // load would lose the request to delete it in the company file.
    db().connection()->Execute(
        "UPDATE invoice SET Status = 'DELETE' WHERE TxnID = '1A2-1700000001'");

    // A refresh that finds nothing changes nothing.
    EXPECT_EQ(WriteFixture("nomatch.xml", qbWriteRefresh, "invoice").records, 0);
    EXPECT_EQ(db().Count("invoice"), 2);

    // Finding nothing is a valid answer to a whole load, unlike an error: the company has no such
    // records, so rows that are not held must go.
    WriteFixture("nomatch.xml", qbWriteReplace, "invoice");
    EXPECT_EQ(db().Rows("SELECT TxnID FROM invoice"), (Rows{{"1A2-1700000001"}}));
    // The held invoice keeps everything that hangs on it: its plain line, both lines of its group,
    // the group row and the custom field. The single line of the other invoice goes with its
    // header.
    EXPECT_EQ(Lines("1A2-1700000001"), 3);
    EXPECT_EQ(Lines("1A3-1700000003"), 0);
    EXPECT_EQ(db().Count("invoicelinegroupdetail"), 1);
    EXPECT_EQ(db().Count("dataextdetail"), 1);
}

TEST_P(WriterTest, CancelStopsTheWriteAndLeavesTheTableAsItWas) {
    WriteFixture("invoices.xml", qbWriteReplace, "invoice");
    std::vector<std::pair<int32_t, int32_t>> seen;
    auto cancelAt700 = [&](int32_t current, int32_t total, bool& cancel) {
        seen.emplace_back(current, total);
        // Progress counts on from the 100 records done before, so 800 is the 700th record of this
        // write.
        if (current == 100 + 700) cancel = true;
    };
    // More records than one batch of rows, so rows were sent before the cancel.
    WriteSummary summary = Write(*testing::ParseXml(ManyInvoices(1200)), qbWriteReplace, "invoice",
                                 cancelAt700, 5000, 100);
    EXPECT_TRUE(summary.cancelled);
    // Rows had already been sent, but the summary reports 0 because none of them stayed.
    EXPECT_EQ(summary.rows, 0);
    // The callback runs once for each record and not again after it has asked to cancel. This
    // check is an ASSERT because front() on an empty vector is undefined.
    ASSERT_EQ(seen.size(), 700u);
    // The first call reports 100 + 1 out of the 5000 passed in. The total is handed through as
    // given and is not worked out from the 1200 records of this response.
    EXPECT_EQ(seen.front(), std::make_pair(101, 5000));
    EXPECT_EQ(db().Count("invoice"), 2);
    EXPECT_EQ(db().Count("invoicelinedetail"), 4);
    EXPECT_EQ(Memo("1A3-1700000003"), "NULL");
}

TEST_P(WriterTest, FailureInTheMiddleLeavesTheTableAsItWas) {
    WriteFixture("invoices.xml", qbWriteReplace, "invoice");
    auto unchanged = [&] {
        EXPECT_EQ(db().Count("invoice"), 2);
        EXPECT_EQ(db().Count("invoicelinedetail"), 4);
        EXPECT_EQ(db().Count("dataextdetail"), 1);
    };

    // A value that does not suit its column: in the only batch, and in a second batch after
    // the rows of the first were sent.
    for (const auto& [count, badAt] : {std::pair{700, 650}, std::pair{1500, 1300}}) {
        SCOPED_TRACE(count);
        try {
            Write(*testing::ParseXml(ManyInvoices(count, badAt)), qbWriteReplace, "invoice");
            FAIL() << "a bad value must raise";
        } catch (const com::ComError& e) {
            // An ordinary SQLite table would accept text in a number column, so the writer has to
            // find the bad value itself. That is why both backends must raise the same error
            // number, with the value, its column and the table in the message.
            EXPECT_EQ(e.number, kErrWriterValue);
            EXPECT_THAT(e.description, ::testing::HasSubstr("\"x12\" of TxnNumber"));
            EXPECT_THAT(e.description, ::testing::HasSubstr("table invoice"));
        }
        unchanged();
    }

    // The database refusing a row: of the only batch, and of the first of two.
    auto& c = *db().connection();
    RefuseLine("BAD-LINE");
    for (const auto& [count, badAt] : {std::pair{700, 600}, std::pair{1500, 600}}) {
        SCOPED_TRACE(count);
        EXPECT_THAT(
            [&] {
                // Appending removes no stranger's rows, so what is at stake here is the reverse of
                // a whole load: the good rows sent before the refused one must not be left behind.
                Write(*testing::ParseXml(ManyInvoices(count, badAt, "BAD-LINE")), qbWriteAppend,
                      "invoice");
            },
            ::testing::ThrowsMessage<com::ComError>(::testing::HasSubstr("injected failure")));
        unchanged();
    }
    c.Execute("DROP TRIGGER refuse_line");
    // On MariaDB, dropping a trigger commits an open transaction. Checking again after the drop
    // shows that the failed write had really been rolled back and was not just left pending.
    unchanged();
}

TEST_P(WriterTest, BatchIsOneTransactionAndEachWriteInItStaysAtomic) {
    const auto& c = db().connection();
    // Beginning a batch without the flag must do nothing rather than fail, so a caller may call it
    // in either case.
    writer_.BeginBatch(c);
    EXPECT_FALSE(writer_.BatchOpen()) << "without the batch flag there is no batch";

    writer_.SetBatchFlag(true);
    writer_.BeginBatch(c);
    ASSERT_TRUE(writer_.BatchOpen());
    WriteFixture("invoices.xml", qbWriteReplace, "invoice");
    WriteFixture("customers.xml", qbWriteReplace, "customer");
    // Each of the two writes had finished without error, yet both must go. Inside a batch, a write
    // that ends well is not final until the batch is committed.
    writer_.RollbackBatch();
    EXPECT_EQ(db().Count("invoice"), 0);
    EXPECT_EQ(db().Count("customer"), 0);

    // The flag is still set after the rollback, so a new batch can begin without setting it again.
    writer_.BeginBatch(c);
    WriteFixture("invoices.xml", qbWriteReplace, "invoice");
    // This whole load fails at its invoice 550, after the two fixture invoices were due for
    // removal. Only this write may be undone: the two invoices must come back, and the batch must
    // stay open for the customers that follow.
    EXPECT_THROW(Write(*testing::ParseXml(ManyInvoices(600, 550)), qbWriteReplace, "invoice"),
                 com::ComError);
    WriteFixture("customers.xml", qbWriteReplace, "customer");
    writer_.CommitBatch();
    EXPECT_FALSE(writer_.BatchOpen());
    EXPECT_EQ(db().Count("invoice"), 2);
    EXPECT_EQ(db().Count("invoicelinedetail"), 4);
    EXPECT_EQ(db().Count("customer"), 2);
}

TEST_P(WriterTest, EntityListTakesNamesWithoutTouchingWholeRows) {
    WriteFixture("customers.xml", qbWriteReplace, "customer");
    WriteFixture("entity.xml", qbWriteReplace, "entity");
    EXPECT_EQ(db().Rows("SELECT ListID, FullName, TableName FROM entity ORDER BY ListID"),
              (Rows{{"40000-1700000000", "Tile Wholesale", "vendor"},
                    {"50000-1700000000", "Dan T. Miller", "employee"},
                    {"80000001-1700000000", "Abercrombie, Kristy", "customer"}}));
    // The entity response names a customer that already has a full row. Only the entity list may
    // take its name: writing it into customer would wipe columns such as Balance, which the short
    // record does not carry. For the same reason vendor stays empty.
    EXPECT_EQ(db().Count("customer"), 2);
    EXPECT_EQ(db().Value("SELECT Balance FROM customer WHERE ListID = '80000001-1700000000'"),
              "1150.5");
    EXPECT_EQ(db().Count("vendor"), 0);
}

TEST_P(WriterTest, BoundWriterUsesTheHandedConnectionModeAndEvents) {
    auto qb = std::make_shared<QBConnection>();
    DatabaseWriter writer(qb);
    writer.SetCustomFieldDefinitions(
        ParseCustomFieldDefinitions(*testing::Fixture("dataextdefs.xml")));
    bool cancelled = false;
    // No connection has been handed over yet, so asking for the handed one must raise an error.
    EXPECT_THROW(writer.Write(*testing::Fixture("invoices.xml"), kHandedConnectionSource, "invoice",
                              0, 0, cancelled, com::OleDate()),
                 com::ComError);

    qb->SetDBConnection(db().connection());
    qb->SetWriteMode(qbWriteReplace);
    std::vector<std::pair<int32_t, int32_t>> events;
    bool cancelNext = false;
    // The handler captures by reference and sets cancel on every call, so the test can switch from
    // watching to cancelling through cancelNext without connecting again.
    auto link = qb->RecordProcessed2.Connect([&](int32_t& current, int32_t& total, bool& cancel) {
        events.emplace_back(current, total);
        cancel = cancelNext;
    });
    writer.Write(*testing::Fixture("invoices.xml"), kHandedConnectionSource, "invoice", 10, 4,
                 cancelled, com::OleDate());
    EXPECT_FALSE(cancelled);
    // With 10 in total and 4 done before, the two invoices are reported as 5 and 6 of 10. The
    // events go through the QBConnection, as Write takes no callback.
    EXPECT_EQ(events, (std::vector<std::pair<int32_t, int32_t>>{{5, 10}, {6, 10}}));
    EXPECT_EQ(db().Count("invoice"), 2);

    cancelNext = true;
    writer.Write(*testing::ParseXml(Response(InvoiceXml("Z", "z", 1))), "", "invoice", 0, 0,
                 cancelled, com::OleDate());
    // The handler cancels at the first record. The mode is still replace, so the two invoices
    // being there shows that the removal was undone as well.
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(db().Count("invoice"), 2);
    // qb was declared before events and cancelNext and so outlives them. The handler refers to
    // both and must not stay connected once they are gone.
    link.Disconnect();
}

// A Canadian mirror keeps provinces; the address parts are found whichever edition's
// definitions the writer reads the response with.
TEST(DesktopWriterTest, CanadianAddressesKeepTheirProvince) {
    for (qbxml::Edition edition : {qbxml::Edition::Canada, qbxml::Edition::US}) {
        // The mirror is Canadian in both passes and only the writer's edition changes. It is built
        // again each time, so the second pass cannot succeed on the row of the first.
        TestMirror mirror(Backend::SQLite, qbxml::Edition::Canada, ValueText::Canonical);
        DatabaseWriter writer{nullptr};
        writer.SetEdition(edition);
        writer.WriteTo(mirror.connection(), qbWriteReplace,
                       *testing::ParseXml(Response(
                           "<CustomerRet><ListID>80000001-1</ListID><EditSequence>1</EditSequence>"
                           "<Name>Maple Co</Name><FullName>Maple Co</FullName><BillAddress>"
                           "<Addr1>1 Bay St</Addr1><City>Toronto</City><Province>ON</Province>"
                           "<PostalCode>M5J 2N8</PostalCode></BillAddress></CustomerRet>",
                           "CustomerQueryRs")),
                       "customer");
        EXPECT_EQ(mirror.Rows("SELECT BillAddress_City, BillAddress_Province, "
                              "BillAddress_PostalCode FROM customer"),
                  (Rows{{"Toronto", "ON", "M5J 2N8"}}));
    }
}

// Where the edition's template keeps a record's links as one text column, each link is a
// linkedtxndetail row under the record all the same, the column keeping one of them; a record
// written again replaces its rows.
TEST(DesktopWriterTest, EveryLinkOfARecordIsARowUnderItsKey) {
    struct Case {
        qbxml::Edition edition;
        const char* record;  // "Estimate"
        const char* table;
    };
    // The US edition is tried with two record types and the Canadian one with two others, since
    // the templates differ in which tables keep links as a column. The mirror and the writer share
    // the edition here.
    for (const Case& c : {Case{qbxml::Edition::US, "Estimate", "estimate"},
                          Case{qbxml::Edition::US, "PurchaseOrder", "purchaseorder"},
                          Case{qbxml::Edition::Canada, "Bill", "bill"},
                          Case{qbxml::Edition::Canada, "CreditMemo", "creditmemo"}}) {
        SCOPED_TRACE(c.record);
        TestMirror mirror(Backend::SQLite, c.edition, ValueText::Canonical);
        DatabaseWriter writer{nullptr};
        writer.SetEdition(c.edition);
        const std::string ret = std::string(c.record) + "Ret";
        auto link = [](const char* id) {
            return std::string("<LinkedTxn><TxnID>") + id +
                   "</TxnID><TxnType>Invoice</TxnType><TxnDate>2024-03-05</TxnDate>"
                   "<LinkType>QUANTYPE</LinkType><Amount>0.00</Amount></LinkedTxn>";
        };
        auto write = [&](const std::string& links, int32_t mode) {
            writer.WriteTo(mirror.connection(), mode,
                           *testing::ParseXml(Response(
                               "<" + ret +
                                   "><TxnID>5-1</TxnID><EditSequence>1</EditSequence><TxnDate>"
                                   "2024-03-01</TxnDate>" +
                                   links + "</" + ret + ">",
                               std::string(c.record) + "QueryRs")),
                           c.table);
        };
        // Two links under one record give two rows, both with IDKEY 5-1. The single text column
        // can keep only one, and the check after this one expects it to be the later, 8-1.
        write(link("7-1") + link("8-1"), qbWriteReplace);
        EXPECT_EQ(mirror.Rows("SELECT IDKEY, TxnID, TxnType FROM linkedtxndetail ORDER BY TxnID"),
                  (Rows{{"5-1", "7-1", "Invoice"}, {"5-1", "8-1", "Invoice"}}));
        EXPECT_NE(mirror.Rows(std::string("SELECT LinkedTxn FROM ") + c.table)[0][0].find("8-1"),
                  std::string::npos);
        // The second version has one new link, so both earlier rows must go, and the table ends
        // with 9-1 alone. If links were only added, there would be three rows.
        write(link("9-1"), qbWriteReread);
        EXPECT_EQ(mirror.Rows("SELECT IDKEY, TxnID FROM linkedtxndetail"), (Rows{{"5-1", "9-1"}}));
    }
}

TEST(DesktopWriterTest, DesktopFileGivenByPathIsOpenedByTheWriter) {
    TestMirror mirror(Backend::SQLite, qbxml::Edition::US, ValueText::Canonical);
    auto qb = std::make_shared<QBConnection>();
    qb->SetWriteMode(qbWriteReplace);
    DatabaseWriter writer(qb);
    bool cancelled = false;
    // No connection is handed over here: the source is the file's path and the writer opens it.
    // The counts are then read through the mirror's own connection, so they also show that the
    // rows were committed.
    writer.Write(*testing::Fixture("customers.xml"), mirror.path(), "customer", 0, 0, cancelled,
                 com::OleDate());
    EXPECT_EQ(mirror.Count("customer"), 2);
    // This writer was given no custom field definitions. The rows do not depend on them, so all
    // three of the customer's fields are stored.
    EXPECT_EQ(mirror.Count("dataextdetail"), 3);
}

// Runs every TEST_P above on both databases. The DesktopWriterTest cases are plain tests that name
// SQLite themselves, so this list does not affect them.
INSTANTIATE_TEST_SUITE_P(Databases, WriterTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         testing::BackendParamName);

}  // namespace
}  // namespace corvalin::accounting
