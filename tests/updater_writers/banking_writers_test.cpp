// Deposits, inventory adjustments and transfers, purchase orders, journal entries, assembly
// builds and time tracking: sent through DatabaseMaster to the company stand-in, and the
// checks each writer makes itself.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/banking_writers.h"

namespace corvalin::updater {
namespace {

using testing::WritersTest;
using Rows = std::vector<std::vector<std::string>>;

// The company's records through the stand-in itself (not the answering processor).
class BankingWritersTest : public WritersTest {
  protected:
    // The base part has to come first, as it prepares the mirror and the master used here. The
    // master is then put on the shared company, so that writes land in the test's own company file
    // and Record can query them back.
    void SetUp() override {
        WritersTest::SetUp();
        company_ = testing::OpenSharedCompany();
        master().SetQBConnection(company_);
    }

    // The full name of the first entry a query answers (optionally filtered).
    std::string Name(const char* request, const char* filter = nullptr, const char* value = nullptr,
                     int position = 0) {
        // Two requests go out when the entry has no FullName, as for vendors and employees, which
        // have just a Name.
        const std::string full = First(request, "FullName", filter, value, position);
        return full.empty() ? First(request, "Name", filter, value, position) : full;
    }
    // An element of the entry at `position` of a query's answer; empty when there is none.
    std::string First(const char* request, const char* element, const char* filter = nullptr,
                      const char* value = nullptr, int position = 0) {
        // A null filter sends the query unfiltered. The query runs on this fixture's company_,
        // whatever connection the master uses at the time.
        accounting::XMLBuilder query(company_);
        query.BeginRequest(request, "", "", "");
        if (filter) query.AddElement(filter, value);
        query.EndRequest(request);
        const auto answer = query.Send();
        // The first child of QBXMLMsgsRs is the response and its children are the records, so
        // position 1 gives the second record. Too few records and a record without the element
        // both give an empty text, which callers have to check for where a blank would change what
        // is tested.
        pugi::xml_node rs = answer->document_element().child("QBXMLMsgsRs").first_child();
        int index = 0;
        for (pugi::xml_node ret : rs.children()) {
            if (index++ == position) return ret.child_value(element);
        }
        return "";
    }

    // The company's record of a transaction, with its lines.
    pugi::xml_document Record(const std::string& entity, const std::string& txnId) {
        accounting::XMLBuilder query(company_);
        const std::string request = entity + "QueryRq";
        query.BeginRequest(request, "", "", "");
        query.AddElement("TxnID", txnId);
        // The two kinds left out take no IncludeLineItems in their queries. The others need it,
        // since their records come without lines unless asked.
        if (entity != "TimeTracking" && entity != "BuildAssembly") {
            query.AddElement("IncludeLineItems", "true");
        }
        query.EndRequest(request);
        const auto answer = query.Send();
        // The record is copied into a document of its own, because nodes of the answer must not
        // outlive it. When the company holds no such record, nothing is copied and first_child()
        // of the result is null; the check that a deleted journal entry is gone relies on that.
        pugi::xml_document doc;
        doc.append_copy(
            answer->document_element().child("QBXMLMsgsRs").first_child().first_child());
        return doc;
    }

    std::string KeyOf(const std::string& table, const std::string& memoColumn,
                      const std::string& memo) {
        // Rows are found by their memo text because a successful add replaces the TxnID given in
        // the row with the company's key. The memo has to be unique in its table for this to name
        // one row.
        return mirror().Value("SELECT TxnID FROM " + table + " WHERE " + memoColumn + " = ?",
                              {memo});
    }

    // Hides the base fixture's company_, the connection through the answering processor; a test
    // that wants that one has to write WritersTest::company_.
    std::shared_ptr<accounting::QBConnection> company_;
};

// Fills one ADD row per kind of record, runs the whole update once and then looks in three places:
// the row's Status, the line rows under the new key where the record has them, and the record the
// company holds.
TEST_P(BankingWritersTest, UpdateAllLeavesTheCompanyHoldingEachRecord) {
    const std::string bank = Name("AccountQueryRq", "AccountType", "Bank");
    const std::string expense = Name("AccountQueryRq", "AccountType", "Expense");
    const std::string income = Name("AccountQueryRq", "AccountType", "Income");
    const std::string customer = Name("CustomerQueryRq");
    const std::string vendor = Name("VendorQueryRq");
    const std::string employee = Name("EmployeeQueryRq");
    const std::string part = Name("ItemInventoryQueryRq");
    const std::string assembly = Name("ItemInventoryAssemblyQueryRq");
    const std::string service = Name("ItemServiceQueryRq");
    const std::string site1 = Name("InventorySiteQueryRq");
    // A transfer needs two different sites, so the second entry of the list is asked for; with a
    // single site the name would be empty and the test stops below.
    const std::string site2 = Name("InventorySiteQueryRq", nullptr, nullptr, 1);
    ASSERT_FALSE(site2.empty());
    ASSERT_FALSE(assembly.empty());

    mirror().Exec(
        "INSERT INTO deposit (TxnID, Status, DepositToAccountRef_FullName, Memo, TxnDate) "
        "VALUES ('D-1', 'ADD', ?, 'rt deposit', '2026-03-04')",
        {bank});
    // L2 goes in before L1, so a writer that sent the lines in insertion order would give second,
    // first and fail the order check at the end. L2 names an entity, L1 has none.
    mirror().Exec(
        "INSERT INTO depositlinedetail (IDKEY, TxnLineID, AccountRef_FullName, "
        "EntityRef_FullName, Amount, Memo) VALUES ('D-1', 'L2', ?, ?, '25', 'second'), "
        "('D-1', 'L1', ?, NULL, '10.5', 'first')",
        {income, customer, income});
    mirror().Exec(
        "INSERT INTO inventoryadjustment (TxnID, Status, AccountRef_FullName, Memo) "
        "VALUES ('A-1', 'ADD', ?, 'rt adjustment')",
        {expense});
    mirror().Exec(
        "INSERT INTO inventoryadjustmentlinedetail (IDKEY, TxnLineID, ItemRef_FullName, "
        "QuantityDifference) VALUES ('A-1', 'L1', ?, '3')",
        {part});
    mirror().Exec(
        "INSERT INTO transferinventory (TxnID, Status, FromInventorySiteRef_FullName, "
        "ToInventorySiteRef_FullName, Memo) VALUES ('T-1', 'ADD', ?, ?, 'rt transfer')",
        {site1, site2});
    mirror().Exec(
        "INSERT INTO transferinventorylinedetail (IDKEY, TxnLineID, ItemRef_FullName, "
        "QuantityTransferred, SerialNumber, LotNumber) VALUES ('T-1', 'L1', ?, '1', NULL, NULL)",
        {part});
    mirror().Exec(
        "INSERT INTO purchaseorder (TxnID, Status, VendorRef_FullName, Memo, "
        "ShipAddress_City) VALUES ('P-1', 'ADD', ?, 'rt order', 'Reno')",
        {vendor});
    mirror().Exec(
        "INSERT INTO purchaseorderlinedetail (IDKEY, TxnLineID, ItemRef_FullName, Quantity, "
        "Rate) VALUES ('P-1', 'L1', ?, '4', '2.5')",
        {part});
    mirror().Exec(
        "INSERT INTO buildassembly (TxnID, Status, ItemInventoryAssemblyRef_FullName, Memo, "
        "QuantityToBuild) VALUES ('B-1', 'ADD', ?, 'rt build', '1')",
        {assembly});
    // The row spells the status with spaces while the company's record must hold HasBeenBilled, so
    // the writer has to turn one into the other.
    mirror().Exec(
        "INSERT INTO timetracking (TxnID, Status, EntityRef_FullName, CustomerRef_FullName, "
        "ItemServiceRef_FullName, Duration, BillableStatus, Notes, TxnDate) "
        "VALUES ('TT-1', 'ADD', ?, ?, ?, 'PT1H30M', 'Has Been Billed', 'rt time', '2026-03-05')",
        {employee, customer, service});

    mirror().Exec(
        "INSERT INTO journalentry (TxnID, Status, RefNumber) VALUES ('J-1', 'ADD', 'rt journal')");
    // Both sides hold 12, since the company refuses an entry that does not balance. No TxnLineID
    // is given, which a row to add may do without.
    mirror().Exec(
        "INSERT INTO journaldebitlinedetail (IDKEY, AccountRef_FullName, Amount) "
        "VALUES ('J-1', ?, '12')",
        {expense});
    mirror().Exec(
        "INSERT INTO journalcreditlinedetail (IDKEY, AccountRef_FullName, Amount) "
        "VALUES ('J-1', ?, '12')",
        {income});

    // As the engine's update operation runs it: the written records are read back.
    master().SetRefreshAfterUpdate(true);
    // The result tells whether the run was cancelled, not whether rows failed, so failures have to
    // be looked for in the error table.
    EXPECT_FALSE(master().UpdateAll());  // not cancelled
    EXPECT_EQ(ErrorRows(), Rows{});

    struct Case {
        const char* table;
        const char* memoColumn;
        const char* memo;
        const char* entity;
        const char* lineTable;  // null: none
        int lines;
    };
    const Case cases[] = {
        {"deposit", "Memo", "rt deposit", "Deposit", "depositlinedetail", 2},
        {"inventoryadjustment", "Memo", "rt adjustment", "InventoryAdjustment",
         "inventoryadjustmentlinedetail", 1},
        {"transferinventory", "Memo", "rt transfer", "TransferInventory",
         "transferinventorylinedetail", 1},
        {"purchaseorder", "Memo", "rt order", "PurchaseOrder", "purchaseorderlinedetail", 1},
        {"buildassembly", "Memo", "rt build", "BuildAssembly", nullptr, 0},
        {"timetracking", "Notes", "rt time", "TimeTracking", nullptr, 0},
        {"journalentry", "RefNumber", "rt journal", "JournalEntry", "journalcreditlinedetail", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The Status query has no condition and so relies on the table holding just this test's
        // row. Counting lines under the new key shows that their IDKEY followed the header from
        // its placeholder, for example D-1, to the company's key. For the journal entry the credit
        // side alone is counted.
        const std::string key = KeyOf(c.table, c.memoColumn, c.memo);
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + std::string(c.table)), "DOWNLOADED");
        if (c.lineTable) {
            EXPECT_EQ(mirror().Count(c.lineTable, "IDKEY = ?", {key}), c.lines);
        }
        const pugi::xml_document record = Record(c.entity, key);
        EXPECT_EQ(std::string(record.first_child().child_value(c.memoColumn)), c.memo);
    }

    // The read-back replaced the lines' own ids with the company's.
    EXPECT_EQ(mirror().Count("depositlinedetail", "TxnLineID IN ('L1', 'L2')"), 0);
    // The deposit's lines in TxnLineID order, the time entry's duration and status.
    const pugi::xml_document deposit = Record("Deposit", KeyOf("deposit", "Memo", "rt deposit"));
    std::vector<std::string> memos;
    for (pugi::xml_node line : deposit.first_child().children("DepositLineRet")) {
        memos.push_back(line.child_value("Memo"));
    }
    EXPECT_EQ(memos, (std::vector<std::string>{"first", "second"}));
    const pugi::xml_document time =
        Record("TimeTracking", KeyOf("timetracking", "Notes", "rt time"));
    // rfind with position 0 tests the beginning of the text, so a duration that goes on after
    // PT1H30M, such as with seconds, passes too.
    EXPECT_EQ(std::string(time.first_child().child_value("Duration")).rfind("PT1H30M", 0), 0u);
    EXPECT_EQ(std::string(time.first_child().child_value("BillableStatus")), "HasBeenBilled");
}

// One row case: the rows inserted (parameters naming "@" entries of the company's names),
// the writer run, the error rows expected (exactly) and the Status of rows afterwards.
struct Statement {
    std::string sql;
    // These are tokens, not values: they are looked up in the names map just before the statement
    // runs, so a literal value has to stand in the SQL itself.
    std::vector<std::string> params;
};
struct StatusCheck {
    std::string table;
    // A row that was sent has to be selected by its memo or other text rather than by TxnID, since
    // its TxnID is the company's key by then.
    std::string where;
    std::string status;
};
struct RowCase {
    const char* name;
    const char* writerClass;
    std::vector<Statement> rows;
    // Five texts per row, in the order table, error number, field, description, key. The key of a
    // line error can add the line's id after a colon, as in A-1:L1; a row without a TxnID gives an
    // empty key.
    Rows errors;
    std::vector<StatusCheck> statuses;
};

TEST_P(BankingWritersTest, EachWriterFailsOnlyTheRowsItMust) {
    // Tokens for entries of the generated company, whose names are looked up at run time. The
    // @order token is absent until the purchase order case has run; a case that used it earlier
    // would make names.at throw.
    std::map<std::string, std::string> names = {
        {"@bank", Name("AccountQueryRq", "AccountType", "Bank")},
        {"@expense", Name("AccountQueryRq", "AccountType", "Expense")},
        {"@income", Name("AccountQueryRq", "AccountType", "Income")},
        {"@customer", Name("CustomerQueryRq")},
        {"@vendor", Name("VendorQueryRq")},
        {"@part", Name("ItemInventoryQueryRq")},
        {"@noninventory", Name("ItemNonInventoryQueryRq")},
        {"@group", Name("ItemGroupQueryRq")},
        {"@site", Name("InventorySiteQueryRq")},
        {"@payment", First("ReceivePaymentToDepositQueryRq", "TxnID")},
    };
    // A blank name would bind as an empty text and turn a case for a good row into one for a
    // missing reference, so the test stops instead.
    for (const auto& [token, value] : names) ASSERT_FALSE(value.empty()) << token;
    const std::string noLines = UpdaterErrorText(code::kNoLineItems);
    const std::string invalid = UpdaterErrorText(code::kInvalidValue);
    // Errors on an adjustment's lines can be filed under header and line table together, joined by
    // a colon.
    const std::string adjustmentLines = "inventoryadjustment:inventoryadjustmentlinedetail";
    const std::string noRef = "List entry not found: Nobody Here";

    // The cases run in this order and share the company but not the mirror's tables, which are
    // emptied between them. The header-only change needs the order that the preceding case added,
    // so those two cannot be swapped. In the cases that pair a bad row with a good one, the good
    // row must end as DOWNLOADED, which shows that a failure stops its own row and not the run.
    const RowCase cases[] = {
        {"an adjustment without an account",
         "DoInventoryAdjustment",
         {{"INSERT INTO inventoryadjustment (TxnID, Status) VALUES ('A-1', 'ADD')", {}}},
         {{"inventoryadjustment", UpdaterErrorText(code::kAccountTypeBlank), "account",
           "Account must be specified", "A-1"}},
         {{"inventoryadjustment", "TxnID = 'A-1'", "ERROR"}}},
        {"an adjustment naming no account of the company, then a good one",
         "DoInventoryAdjustment",
         {{"INSERT INTO inventoryadjustment (TxnID, Status, AccountRef_FullName, Memo) VALUES "
           "('A-1', 'ADD', 'No Such Account', 'bad'), ('A-2', 'ADD', ?, 'good')",
           {"@expense"}},
          {"INSERT INTO inventoryadjustmentlinedetail (IDKEY, TxnLineID, ItemRef_FullName, "
           "QuantityDifference) VALUES ('A-1', 'L1', ?, '1'), ('A-2', 'L1', ?, '1')",
           {"@part", "@part"}}},
         {{"inventoryadjustment", UpdaterErrorText(code::kAccountTypeBlank), "account",
           "Invalid account", "A-1"}},
         {{"inventoryadjustment", "Memo = 'bad'", "ERROR"},
          {"inventoryadjustment", "Memo = 'good'", "DOWNLOADED"}}},
        // The look-up failure of one row fails that row only; the next is still sent.
        {"an adjustment whose customer is not in the company, then a good one",
         "DoInventoryAdjustment",
         {{"INSERT INTO inventoryadjustment (TxnID, Status, AccountRef_FullName, "
           "CustomerRef_FullName, Memo) VALUES ('A-1', 'ADD', ?, 'Nobody Here', 'bad'), "
           "('A-2', 'ADD', ?, NULL, 'good')",
           {"@expense", "@expense"}},
          {"INSERT INTO inventoryadjustmentlinedetail (IDKEY, TxnLineID, ItemRef_FullName, "
           "QuantityDifference) VALUES ('A-1', 'L1', ?, '1'), ('A-2', 'L1', ?, '1')",
           {"@part", "@part"}}},
         {{"inventoryadjustment", invalid, "critical", noRef, "A-1"}},
         {{"inventoryadjustment", "Memo = 'bad'", "ERROR"},
          {"inventoryadjustment", "Memo = 'good'", "DOWNLOADED"}}},
        {"an adjustment line of a non-inventory item, and one adjusting nothing",
         "DoInventoryAdjustment",
         {{"INSERT INTO inventoryadjustment (TxnID, Status, AccountRef_FullName) VALUES "
           "('A-1', 'ADD', ?), ('A-2', 'ADD', ?)",
           {"@expense", "@expense"}},
          {"INSERT INTO inventoryadjustmentlinedetail (IDKEY, TxnLineID, ItemRef_FullName, "
           "QuantityDifference, ValueDifference) VALUES ('A-1', 'L1', ?, '1', NULL), "
           "('A-2', 'L2', ?, '0', '0')",
           {"@noninventory", "@part"}}},
         {{adjustmentLines, UpdaterErrorText(code::kWrongItemType), "itemref",
           "Item must be of type Inventory or Inventory Assmebly", "A-1:L1"},
          {adjustmentLines, UpdaterErrorText(code::kCorruptTable),
           "valuedifference, quantitydifference",
           "You must specify either a value or quantity difference", "A-2"}},
         {{"inventoryadjustment", "TxnID = 'A-1'", "ERROR"},
          {"inventoryadjustment", "TxnID = 'A-2'", "ERROR"}}},
        // Only a quantity adjustment carries a serial or lot number, one of the two.
        {"an adjustment line giving a lot number beside a value, and one giving both numbers",
         "DoInventoryAdjustment",
         {{"INSERT INTO inventoryadjustment (TxnID, Status, AccountRef_FullName) VALUES "
           "('A-1', 'ADD', ?), ('A-2', 'ADD', ?)",
           {"@expense", "@expense"}},
          {"INSERT INTO inventoryadjustmentlinedetail (IDKEY, TxnLineID, ItemRef_FullName, "
           "QuantityDifference, ValueDifference, SerialNumber, LotNumber) VALUES "
           "('A-1', 'L1', ?, '1', '10', NULL, 'LOT-1'), ('A-2', 'L2', ?, '1', NULL, 'SN-1', "
           "'LOT-2')",
           {"@part", "@part"}}},
         {{"inventoryadjustment", invalid, "lotnumber",
           "LotNumber cannot be sent: a line that adjusts the value takes none. Give it on a "
           "line with no value difference, or empty the column. Nothing was sent.",
           "A-1"},
          {"inventoryadjustment", invalid, "lotnumber",
           "LotNumber cannot be sent: a line takes a serial number or a lot number, not both. "
           "Empty one of the columns. Nothing was sent.",
           "A-2"}},
         {{"inventoryadjustment", "TxnID = 'A-1'", "ERROR"},
          {"inventoryadjustment", "TxnID = 'A-2'", "ERROR"}}},
        {"a transfer to a site that is not given, then a good one",
         "DoInventoryTransfer",
         {{"INSERT INTO transferinventory (TxnID, Status, FromInventorySiteRef_FullName, "
           "ToInventorySiteRef_FullName, Memo) VALUES ('T-1', 'ADD', ?, NULL, 'bad'), "
           "('T-2', 'ADD', ?, ?, 'good')",
           {"@site", "@site", "@site"}},
          {"INSERT INTO transferinventorylinedetail (IDKEY, TxnLineID, ItemRef_FullName, "
           "QuantityTransferred) VALUES ('T-1', 'L1', ?, '1'), ('T-2', 'L1', ?, '0')",
           {"@part", "@part"}}},
         {{"transferinventory", invalid, "critical", "Entry required", "T-1"}},
         {{"transferinventory", "Memo = 'bad'", "ERROR"},
          {"transferinventory", "Memo = 'good'", "DOWNLOADED"}}},
        {"deposits without a key, without lines, and with a line amount but no account",
         "DoDeposit",
         {{"INSERT INTO deposit (TxnID, Status, DepositToAccountRef_FullName, Memo) VALUES "
           "(NULL, 'ADD', ?, 'no key'), ('D-1', 'ADD', ?, 'no lines'), "
           "('D-2', 'ADD', ?, 'no account')",
           {"@bank", "@bank", "@bank"}},
          {"INSERT INTO depositlinedetail (IDKEY, TxnLineID, Amount) VALUES ('D-2', 'L1', '25')",
           {}}},
         {{"deposit", UpdaterErrorText(code::kNoQuickBooksConnection), "txnid",
           "You must provide a TxnID.  Note: This links to the IDKEY field in the "
           "DepositLineDetail table.",
           ""},
          {"deposit", noLines, "depositlinedetail", "No line items found for provided TxnID.",
           "D-1"},
          {"deposit:depositlinedetail", invalid, "accountref_fullname", "Account is required",
           "D-2:L1"}},
         {{"deposit", "Memo = 'no lines'", "ERROR"}, {"deposit", "Memo = 'no account'", "ERROR"}}},
        // The payment's own account is not asked for; its memo overrides the payment's. The
        // company deposits the payment's amount, not the row's, and the row says so.
        {"a deposit of a received payment",
         "DoDeposit",
         {{"INSERT INTO deposit (TxnID, Status, DepositToAccountRef_FullName, Memo) VALUES "
           "('D-1', 'ADD', ?, 'payment')",
           {"@bank"}},
          {"INSERT INTO depositlinedetail (IDKEY, TxnLineID, TxnID, Amount, Memo) VALUES "
           "('D-1', 'L1', ?, '99', 'deposited')",
           {"@payment"}}},
         {{"deposit:depositlinedetail", invalid, "amount", "@notTaken", "@key:L1"}},
         {{"deposit", "Memo = 'payment'", "DOWNLOADED"}}},
        // A line naming its item by full name only keeps the item; a group's line goes empty
        // in the company, and the row says so.
        {"a purchase order with an item and a group",
         "DoPurchaseOrder",
         {{"INSERT INTO purchaseorder (TxnID, Status, VendorRef_FullName, Memo) VALUES "
           "('P-1', 'ADD', ?, 'order')",
           {"@vendor"}},
          {"INSERT INTO purchaseorderlinedetail (IDKEY, TxnLineID, ItemRef_FullName, Quantity) "
           "VALUES ('P-1', 'L1', ?, '2'), ('P-1', 'L2', ?, '3')",
           {"@part", "@group"}}},
         {{"purchaseorder:purchaseorderlinedetail", invalid, "itemref_fullname", "@notTaken",
           "@key:L2"},
          {"purchaseorder:purchaseorderlinedetail", invalid, "quantity", "@notTaken", "@key:L2"}},
         {{"purchaseorder", "Memo = 'order'", "DOWNLOADED"}}},
        {"a header-only change of an order sends no lines; a full change needs them",
         "DoPurchaseOrder",
         {{"INSERT INTO purchaseorder (TxnID, Status, VendorRef_FullName, Memo) VALUES "
           "(?, 'UPDATEHO', ?, 'header only')",
           {"@order", "@vendor"}},
          {"INSERT INTO purchaseorder (TxnID, Status, VendorRef_FullName, Memo) VALUES "
           "('P-X', 'UPDATE', ?, 'full')",
           {"@vendor"}}},
         {{"purchaseorder", UpdaterErrorText(code::kTxnNotFound), "txnid",
           "The transaction selected to update was not found in QuickBooks. Clear the row: "
           "delete it from the table, or empty its Status and populate the table.",
           "P-X"}},
         {{"purchaseorder", "Memo = 'header only'", "DOWNLOADED"},
          {"purchaseorder", "Memo = 'full'", "ERROR"}}},
        {"time entries without a key, with a duration of another shape, and without one",
         "DoTimeTracking",
         {{"INSERT INTO timetracking (TxnID, Status, Duration, Notes) VALUES "
           "(NULL, 'ADD', 'PT1H0M', 'no key'), ('TT-1', 'ADD', 'PT15M8H', 'shape'), "
           "('TT-2', 'ADD', NULL, 'blank')",
           {}}},
         {{"timetracking", UpdaterErrorText(code::kTxnIdRequired), "txnid",
           "You must provide a TxnID.  Please insert a random value for identification "
           "purposes.",
           ""},
          {"timetracking", UpdaterErrorText(code::kDurationFormat), "duration",
           "Invalid duration format.  Duration must be in format PT[Hours]H[Minutes]M. - "
           "Example: PT8H15M",
           "TT-1"},
          {"timetracking", "13", "duration", "Type mismatch", "TT-2"}},
         {{"timetracking", "Notes = 'shape'", "ERROR"},
          {"timetracking", "Notes = 'blank'", "ERROR"}}},
        {"builds without a key and of a build the company does not hold",
         "DoBuildAssembly",
         {{"INSERT INTO buildassembly (TxnID, Status, Memo) VALUES (NULL, 'ADD', 'no key'), "
           "('B-X', 'UPDATE', 'unknown')",
           {}}},
         {{"buildassembly", UpdaterErrorText(code::kTxnIdRequired), "txnid",
           "You must provide a TxnID.  Please insert a random value for identification "
           "purposes.",
           ""},
          {"buildassembly", UpdaterErrorText(code::kTxnNotFound), "txnid",
           "The transaction selected to update was not found in QuickBooks. Clear the row: "
           "delete it from the table, or empty its Status and populate the table.",
           "B-X"}},
         {{"buildassembly", "Memo = 'unknown'", "ERROR"}}},
        // An entry is never sent without a line's amount.
        {"journal entries without a credit line, and with a credit line without an amount",
         "DoJournalEntry",
         {{"INSERT INTO journalentry (TxnID, Status, RefNumber) VALUES ('J-1', 'ADD', 'one side'), "
           "('J-2', 'ADD', 'no amount')",
           {}},
          {"INSERT INTO journaldebitlinedetail (IDKEY, TxnLineID, AccountRef_FullName, Amount) "
           "VALUES ('J-1', 'L1', ?, '5'), ('J-2', 'L1', ?, '5')",
           {"@expense", "@expense"}},
          {"INSERT INTO journalcreditlinedetail (IDKEY, TxnLineID, AccountRef_FullName, Amount) "
           "VALUES ('J-2', 'L2', ?, NULL)",
           {"@income"}}},
         {{"journalentry", noLines, "txnid",
           "Journal entries require at least one debit line and one credit line, and no credit "
           "line row names this entry. Add one. Nothing was sent.",
           "J-1"},
          {"journalentry", "94", "assigncreditvalues", "Invalid use of Null", "J-2"}},
         {{"journalentry", "RefNumber = 'one side'", "ERROR"},
          {"journalentry", "RefNumber = 'no amount'", "ERROR"}}},
    };
    // Holds each table the cases write plus error_table, so that rows and errors of one case are
    // not counted for the next. A case on a further table needs its name added here.
    const char* tables[] = {"deposit",
                            "depositlinedetail",
                            "inventoryadjustment",
                            "inventoryadjustmentlinedetail",
                            "transferinventory",
                            "transferinventorylinedetail",
                            "purchaseorder",
                            "purchaseorderlinedetail",
                            "buildassembly",
                            "timetracking",
                            "journalentry",
                            "journalcreditlinedetail",
                            "journaldebitlinedetail",
                            "error_table"};
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* table : tables) mirror().Exec(std::string("DELETE FROM ") + table);
        for (const Statement& statement : c.rows) {
            std::vector<com::Variant> params;
            // names.at throws for a token the map does not hold, so a misspelt token ends the test
            // instead of binding its own text.
            for (const std::string& p : statement.params) params.emplace_back(names.at(p));
            mirror().Exec(statement.sql, params);
        }
        // The result is not looked at, because the comparison of error rows below is stricter than
        // a count.
        Writer(c.writerClass)->Update();
        // A value the company did not take is named with the company's key of the record:
        // "@notTaken" stands for its description, "@key:<line>" for its key.
        Rows errors = ErrorRows();
        // The loop stops at the shorter list, so a missing or extra error row is left for the
        // comparison to report rather than read out of range.
        for (size_t i = 0; i < errors.size() && i < c.errors.size(); ++i) {
            const std::string& key = c.errors[i][4];
            // The description is swapped for the token just where the written text really says a
            // value was not taken. Other text stays and shows up in the mismatch.
            if (c.errors[i][3] == "@notTaken" &&
                errors[i][3].find(" was not taken: ") != std::string::npos) {
                errors[i][3] = "@notTaken";
            }
            // substr(4) keeps the colon: @key:L2 gives :L2, which the written key, the company's
            // TxnID followed by :L2, has to end with. The TxnID itself is not compared, as the
            // company picks it during the run.
            if (key.starts_with("@key:") && errors[i][4].ends_with(key.substr(4))) {
                errors[i][4] = key;
            }
        }
        EXPECT_EQ(errors, c.errors);
        // The order added by one case is changed by the next.
        if (mirror().Count("purchaseorder", "Memo = 'order'") == 1) {
            // The memo is the plain word order in one case alone; in the next it is header only,
            // so the token keeps the key it got first.
            names["@order"] = KeyOf("purchaseorder", "Memo", "order");
        }
        // Rows without a TxnID get an error row with an empty key, and no case states what their
        // Status becomes.
        for (const StatusCheck& check : c.statuses) {
            EXPECT_EQ(mirror().Value("SELECT Status FROM " + check.table + " WHERE " + check.where),
                      check.status)
                << check.where;
        }
    }
    // The order's group line went empty and its item line kept the item named by full name;
    // the header-only change kept the order's lines.
    const pugi::xml_document changed = Record("PurchaseOrder", names.at("@order"));
    EXPECT_EQ(std::string(changed.first_child().child_value("Memo")), "header only");
    std::vector<std::string> items;
    for (pugi::xml_node line : changed.first_child().children("PurchaseOrderLineRet")) {
        items.push_back(line.child("ItemRef").child_value("FullName"));
    }
    // The group's line counts as an entry with an empty name, so the list also proves that the
    // order still has two lines after the header-only change, which ran with no line rows in the
    // table.
    EXPECT_EQ(items, (std::vector<std::string>{names.at("@part"), ""}));
}

// An entry is added with its sides from the tables; a modification changes the lines its
// rows name and keeps the others; an unbalanced entry is refused by the company.
// A quantity adjustment's line takes its serial or lot number to the company, and the
// read-back keeps it in the row.
TEST_P(BankingWritersTest, AnAdjustmentLineSendsItsSerialOrLotNumber) {
    const std::string expense = Name("AccountQueryRq", "AccountType", "Expense");
    const std::string part = Name("ItemInventoryQueryRq");
    struct Case {
        const char* column;
        const char* value;
        const char* quantity;
        const char* addedOrRemoved;  // what the company says of a serial number
    };
    // A serial number goes with a quantity of one: 1 brings it in and the company reports Added,
    // -1 takes it out and it reports Removed. A lot number may go with a quantity of 2 and gets no
    // such report.
    const Case cases[] = {{"LotNumber", "LOT-7", "2", ""},
                          {"SerialNumber", "SN-1", "1", "Added"},
                          {"SerialNumber", "SN-2", "-1", "Removed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The row of the round before now carries the company's key and its own memo; emptying
        // both tables leaves one row to send and one line row to look at.
        mirror().Exec("DELETE FROM inventoryadjustment");
        mirror().Exec("DELETE FROM inventoryadjustmentlinedetail");
        mirror().Exec(
            "INSERT INTO inventoryadjustment (TxnID, Status, AccountRef_FullName, Memo) "
            "VALUES ('A-1', 'ADD', ?, ?)",
            {expense, c.value});
        mirror().Exec(
            "INSERT INTO inventoryadjustmentlinedetail (IDKEY, TxnLineID, "
            "ItemRef_FullName, QuantityDifference, " +
                std::string(c.column) + ") VALUES ('A-1', 'L1', ?, ?, ?)",
            {part, c.quantity, c.value});
        EXPECT_EQ(Writer("DoInventoryAdjustment")->Update(), 0);
        ASSERT_EQ(ErrorRows(), Rows{});
        const std::string key = KeyOf("inventoryadjustment", "Memo", c.value);
        const pugi::xml_document record = Record("InventoryAdjustment", key);
        const pugi::xml_node line = record.first_child().child("InventoryAdjustmentLineRet");
        EXPECT_EQ(std::string(line.child_value(c.column)), c.value);
        EXPECT_EQ(std::string(line.child_value("SerialNumberAddedOrRemoved")), c.addedOrRemoved);
        // Read under the company's key, the line row is the one the read-back left, so the number
        // has made the round trip.
        EXPECT_EQ(mirror().Value("SELECT " + std::string(c.column) +
                                     " FROM inventoryadjustmentlinedetail WHERE IDKEY = ?",
                                 {key}),
                  c.value);
    }
}

TEST_P(BankingWritersTest, AJournalEntryIsAddedAndChangedLineByLine) {
    const std::string expense = Name("AccountQueryRq", "AccountType", "Expense");
    const std::string income = Name("AccountQueryRq", "AccountType", "Income");
    mirror().Exec(
        "INSERT INTO journalentry (TxnID, Status, RefNumber) VALUES "
        "('J-1', 'ADD', 'JE-1'), ('J-2', 'ADD', 'JE-2')");
    // J-1 holds a debit of -40 against a credit of 40, which balances once the sign is dropped.
    // J-2 holds 10 against 20 and cannot balance.
    mirror().Exec(
        "INSERT INTO journaldebitlinedetail (IDKEY, TxnLineID, AccountRef_FullName, Amount, "
        "Memo) VALUES ('J-1', 'L1', ?, '-40', 'debit'), ('J-2', 'L1', ?, '10', 'debit')",
        {expense, expense});
    mirror().Exec(
        "INSERT INTO journalcreditlinedetail (IDKEY, TxnLineID, AccountRef_FullName, Amount, "
        "Memo) VALUES ('J-1', 'L2', ?, '40', 'credit'), ('J-2', 'L2', ?, '20', 'credit')",
        {income, income});
    // The debit line's -40 goes as its magnitude, which is not the row's value: told.
    EXPECT_EQ(Writer("DoJournalEntry")->Update(), 2);
    // Two error rows but one failed entry: the first is a notice on J-1, which was added all the
    // same, and the second is the company's refusal of J-2. The result of Update counts both.
    const Rows errors = ErrorRows();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0][0], "journalentry:journaldebitlinedetail");
    EXPECT_EQ(errors[0][2], "amount");
    EXPECT_NE(errors[0][3].find("holds \"40.00\" where the row has \"-40\""), std::string::npos)
        << errors[0][3];
    EXPECT_EQ(errors[1][0], "journalentry");
    // The company's status code 3180 turns into the row's error number through ObjectError.
    EXPECT_EQ(errors[1][1], ErrorNumberText(com::ObjectError(3180)));
    EXPECT_EQ(errors[1][4], "J-2");
    EXPECT_EQ(mirror().Value("SELECT Status FROM journalentry WHERE RefNumber = 'JE-2'"), "ERROR");

    const std::string key = KeyOf("journalentry", "RefNumber", "JE-1");
    EXPECT_EQ(mirror().Count("journaldebitlinedetail", "IDKEY = ?", {key}), 1);
    EXPECT_EQ(mirror().Count("journalcreditlinedetail", "IDKEY = ?", {key}), 1);
    const pugi::xml_document added = Record("JournalEntry", key);
    // The lines of a journal entry come back as JournalDebitLine and JournalCreditLine, without
    // the Ret ending that deposit or purchase order lines have.
    pugi::xml_node debit = added.first_child().child("JournalDebitLine");
    EXPECT_EQ(std::string(debit.child_value("Amount")), "40.00");
    EXPECT_EQ(std::string(debit.child("AccountRef").child_value("FullName")), expense);
    EXPECT_EQ(std::string(added.first_child().child("JournalCreditLine").child_value("Memo")),
              "credit");

    // Change the memo of the credit line only, by its id, the debit line's row kept as it is;
    // add a balanced pair of lines.
    const std::string creditId =
        added.first_child().child("JournalCreditLine").child_value("TxnLineID");
    const std::string debitId =
        added.first_child().child("JournalDebitLine").child_value("TxnLineID");
    // The line tables are emptied so that just the rows inserted below take part in the change.
    // JE-2 needs no care, as its Status is ERROR and this run is about the row set to UPDATE.
    mirror().Exec("DELETE FROM journalcreditlinedetail");
    mirror().Exec("DELETE FROM journaldebitlinedetail");
    mirror().Exec("DELETE FROM error_table");
    // The memo as the read-back leaves it: the company keeps no memo of an entry.
    mirror().Exec("UPDATE journalentry SET Status = 'UPDATE', Memo = NULL WHERE TxnID = ?", {key});
    // A row with a TxnLineID changes that line and one with NULL adds a line. Each side then has
    // 40 and 5, together 45, so the changed entry balances.
    mirror().Exec(
        "INSERT INTO journalcreditlinedetail (IDKEY, TxnLineID, AccountRef_FullName, Amount, "
        "Memo) VALUES (?, ?, ?, '40', 'changed'), (?, NULL, ?, '5', 'new credit')",
        {key, creditId, income, key, income});
    mirror().Exec(
        "INSERT INTO journaldebitlinedetail (IDKEY, TxnLineID, AccountRef_FullName, Amount, "
        "Memo) VALUES (?, ?, ?, '40', 'debit'), (?, NULL, ?, '5', 'new debit')",
        {key, debitId, expense, key, expense});
    // Zero rules out notices as well as failures, so the memo left NULL must not be taken for a
    // change.
    EXPECT_EQ(Writer("DoJournalEntry")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    const pugi::xml_document changed = Record("JournalEntry", key);
    std::vector<std::string> memos;
    // The children of the entry include its header elements, so the names are filtered. Walking
    // both kinds of line in one loop and sorting makes the check independent of the order in which
    // the company gives them.
    for (pugi::xml_node line : changed.first_child().children()) {
        const std::string name = line.name();
        if (name == "JournalDebitLine" || name == "JournalCreditLine") {
            memos.push_back(name + ":" + line.child_value("Memo"));
        }
    }
    std::sort(memos.begin(), memos.end());
    EXPECT_EQ(memos,
              (std::vector<std::string>{"JournalCreditLine:changed", "JournalCreditLine:new credit",
                                        "JournalDebitLine:debit", "JournalDebitLine:new debit"}));
    EXPECT_EQ(mirror().Value("SELECT Status FROM journalentry WHERE TxnID = ?", {key}),
              "DOWNLOADED");

    // A changed memo cannot be sent: an error row names it, the line change still goes.
    mirror().Exec("UPDATE journalentry SET Status = 'UPDATE', Memo = 'renamed' WHERE TxnID = ?",
                  {key});
    // The row is still found by creditId, because a modification leaves the ids of existing lines
    // as they are.
    mirror().Exec("UPDATE journalcreditlinedetail SET Memo = 'changed again' WHERE TxnLineID = ?",
                  {creditId});
    // The count of 1 is the notice on the memo, not a failed entry; that the line's change went
    // through is proved from the company's record below.
    EXPECT_EQ(Writer("DoJournalEntry")->Update(), 1);
    const Rows memoRows = ErrorRows();
    ASSERT_EQ(memoRows.size(), 1u);
    EXPECT_EQ(memoRows[0][2], "memo");
    EXPECT_NE(memoRows[0][3].find("memo cannot be changed"), std::string::npos) << memoRows[0][3];
    EXPECT_EQ(memoRows[0][4], key);
    const pugi::xml_document again = Record("JournalEntry", key);
    bool lineChanged = false;
    for (pugi::xml_node line : again.first_child().children("JournalCreditLine")) {
        lineChanged = lineChanged || std::string(line.child_value("Memo")) == "changed again";
    }
    EXPECT_TRUE(lineChanged);
}

// The company's modification of a build takes no assembly item: another item named on an
// existing build fails its row naming the column, and the build keeps its item; the same item,
// by another spelling of its name, is no change.
TEST_P(BankingWritersTest, AnAssemblyChangedOnAnExistingBuildFailsItsRow) {
    const std::string assembly = Name("ItemInventoryAssemblyQueryRq");
    const std::string part = Name("ItemInventoryQueryRq");
    ASSERT_FALSE(assembly.empty());
    mirror().Exec(
        "INSERT INTO buildassembly (TxnID, Status, ItemInventoryAssemblyRef_FullName, Memo, "
        "QuantityToBuild) VALUES ('B-1', 'ADD', ?, 'build', '1')",
        {assembly});
    ASSERT_EQ(Writer("DoBuildAssembly")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    const std::string key = KeyOf("buildassembly", "Memo", "build");
    ASSERT_FALSE(key.empty());

    struct Case {
        const char* what;
        std::string listId;
        std::string fullName;
        const char* column;  // the column the error row names; null: sent
    };
    // Capitals make the text differ while naming the same item, so a writer that compared the two
    // names exactly would refuse a row that changes nothing.
    std::string upper = assembly;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    const Case cases[] = {
        {"another item by name", "", part, "iteminventoryassemblyref_fullname"},
        {"the same item in capitals", "", upper, nullptr},
        {"another item by ListID", First("ItemInventoryQueryRq", "ListID"), "",
         "iteminventoryassemblyref_listid"},
    };
    // The rounds build on each other. After the first the company still has the memo build; the
    // second is sent and sets its own memo; the third is refused and must leave the second's memo
    // in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mirror().Exec("DELETE FROM error_table");
        // Empty texts go in as NULL, so the row names the item by one column alone and the error
        // can be expected to name that column.
        mirror().Exec(
            "UPDATE buildassembly SET Status = 'UPDATE', EditSequence = NULL, Memo = ?, "
            "ItemInventoryAssemblyRef_ListID = ?, ItemInventoryAssemblyRef_FullName = ? "
            "WHERE TxnID = ?",
            {std::string("memo of ") + c.what,
             c.listId.empty() ? com::Variant::Null() : com::Variant(c.listId),
             c.fullName.empty() ? com::Variant::Null() : com::Variant(c.fullName), key});
        // The memo is read before the run because a refused row carries a new memo as well; if the
        // company still holds the earlier one afterwards, that part of the row was not sent
        // either.
        const pugi::xml_document record = Record("BuildAssembly", key);
        const std::string memo = record.first_child().child_value("Memo");
        const int32_t failed = Writer("DoBuildAssembly")->Update();
        const pugi::xml_document after = Record("BuildAssembly", key);
        // Holds for both outcomes: a refusal leaves the item alone, and the capital spelling is no
        // change.
        EXPECT_EQ(
            std::string(
                after.first_child().child("ItemInventoryAssemblyRef").child_value("FullName")),
            assembly);
        if (c.column) {
            EXPECT_EQ(failed, 1);
            const Rows errors = ErrorRows();
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0][2], c.column);
            EXPECT_NE(errors[0][3].find("cannot be changed"), std::string::npos) << errors[0][3];
            EXPECT_EQ(std::string(after.first_child().child_value("Memo")), memo);
        } else {
            EXPECT_EQ(failed, 0) << ::testing::PrintToString(ErrorRows());
            EXPECT_EQ(std::string(after.first_child().child_value("Memo")),
                      std::string("memo of ") + c.what);
        }
    }

    // The refusal's ways out: the build's own item put back sends the rest; another build is
    // a row to add.
    mirror().Exec("DELETE FROM error_table");
    // This row has a changed memo and a wrong item, so it is refused whole; the memo stays in the
    // row for the next run.
    mirror().Exec(
        "UPDATE buildassembly SET Status = 'UPDATE', EditSequence = NULL, Memo = 'put back', "
        "ItemInventoryAssemblyRef_ListID = NULL, ItemInventoryAssemblyRef_FullName = ? "
        "WHERE TxnID = ?",
        {part, key});
    EXPECT_EQ(Writer("DoBuildAssembly")->Update(), 1);
    ASSERT_EQ(ErrorRows().size(), 1u);
    EXPECT_NE(ErrorRows()[0][3].find("Put it back to send the rest, or add a row with Status ADD"),
              std::string::npos)
        << ErrorRows()[0][3];
    mirror().Exec("DELETE FROM error_table");
    // Just the item is corrected. The memo text is still in the row from the refused attempt, and
    // finding it in the company shows that the rest of the row went through.
    mirror().Exec(
        "UPDATE buildassembly SET Status = 'UPDATE', ItemInventoryAssemblyRef_FullName = ? "
        "WHERE TxnID = ?",
        {assembly, key});
    // The second way out goes in the same run: a build of its own under a placeholder key.
    mirror().Exec(
        "INSERT INTO buildassembly (TxnID, Status, ItemInventoryAssemblyRef_FullName, Memo, "
        "QuantityToBuild) VALUES ('B-2', 'ADD', ?, 'another build', '1')",
        {assembly});
    EXPECT_EQ(Writer("DoBuildAssembly")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    EXPECT_EQ(std::string(Record("BuildAssembly", key).first_child().child_value("Memo")),
              "put back");
    EXPECT_FALSE(KeyOf("buildassembly", "Memo", "another build").empty());

    // A row to change without its TxnID: a value of the user's choice finds no build, so the
    // advice is the record's TxnID, or Status ADD for a new build, which then goes.
    mirror().Exec("DELETE FROM error_table");
    mirror().Exec(
        "INSERT INTO buildassembly (TxnID, Status, ItemInventoryAssemblyRef_FullName, Memo, "
        "QuantityToBuild) VALUES (NULL, 'UPDATE', ?, 'keyless', '1')",
        {assembly});
    EXPECT_EQ(Writer("DoBuildAssembly")->Update(), 1);
    ASSERT_EQ(ErrorRows().size(), 1u);
    EXPECT_NE(ErrorRows()[0][3].find("A row to change needs its record's TxnID; for a new one, set "
                                     "Status to ADD."),
              std::string::npos)
        << ErrorRows()[0][3];
    mirror().Exec("DELETE FROM error_table");
    // B-3 is a placeholder that an add needs for identification. The check below wants a key that
    // is neither empty nor B-3, so the company's key must have replaced it.
    mirror().Exec("UPDATE buildassembly SET Status = 'ADD', TxnID = 'B-3' WHERE Memo = 'keyless'");
    EXPECT_EQ(Writer("DoBuildAssembly")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    const std::string keyless = KeyOf("buildassembly", "Memo", "keyless");
    EXPECT_FALSE(keyless.empty() || keyless == "B-3");
}

// A modification sends every line row with its line id: the deposit keeps its lines.
TEST_P(BankingWritersTest, ADepositIsChangedWithItsLinesByTheirIds) {
    // Takes a deposit the generated company already has, so the change meets lines that this test
    // did not make.
    const std::string key = First("DepositQueryRq", "TxnID");
    ASSERT_FALSE(key.empty());
    const pugi::xml_document before = Record("Deposit", key);
    mirror().Exec(
        "INSERT INTO deposit (TxnID, Status, DepositToAccountRef_FullName, Memo) "
        "VALUES (?, 'UPDATE', ?, 'changed')",
        {key, before.first_child().child("DepositToAccountRef").child_value("FullName")});
    int lines = 0;
    // The line rows as a load leaves them, their memos changed.
    for (pugi::xml_node line : before.first_child().children("DepositLineRet")) {
        ++lines;
        // child_value gives an empty text for an element that is missing, so absent references go
        // in as empty texts and not as NULL, and the writer must still send the row without an
        // error.
        mirror().Exec(
            "INSERT INTO depositlinedetail (IDKEY, TxnID, TxnLineID, AccountRef_FullName, "
            "EntityRef_FullName, PaymentMethodRef_FullName, ClassRef_FullName, Amount, Memo) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'kept')",
            {key, line.child_value("TxnID"), line.child_value("TxnLineID"),
             line.child("AccountRef").child_value("FullName"),
             line.child("EntityRef").child_value("FullName"),
             line.child("PaymentMethodRef").child_value("FullName"),
             line.child("ClassRef").child_value("FullName"), line.child_value("Amount")});
    }
    // Without this, a deposit that had no lines would let both comparisons below pass on empty
    // lists.
    ASSERT_GT(lines, 0);
    EXPECT_EQ(Writer("DoDeposit")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    const pugi::xml_document after = Record("Deposit", key);
    EXPECT_EQ(std::string(after.first_child().child_value("Memo")), "changed");
    std::vector<std::string> ids, memos;
    for (pugi::xml_node line : after.first_child().children("DepositLineRet")) {
        ids.push_back(line.child_value("TxnLineID"));
        memos.push_back(line.child_value("Memo"));
    }
    std::vector<std::string> beforeIds;
    for (pugi::xml_node line : before.first_child().children("DepositLineRet")) {
        beforeIds.push_back(line.child_value("TxnLineID"));
    }
    EXPECT_EQ(ids, beforeIds);  // changed in place, not replaced by new lines
    // One kept memo per line row inserted, so neither a lost line nor an added one goes unnoticed.
    EXPECT_EQ(memos, std::vector<std::string>(static_cast<size_t>(lines), "kept"));
}

// An entry whose credit (or debit) line rows are all gone is refused naming the side, and
// each way out it names works: a line row of that side added, or the entry deleted.
TEST_P(BankingWritersTest, AnEntryWithoutARowOfASideSaysWhatWorks) {
    const std::string expense = Name("AccountQueryRq", "AccountType", "Expense");
    const std::string income = Name("AccountQueryRq", "AccountType", "Income");
    mirror().Exec(
        "INSERT INTO journalentry (TxnID, Status, RefNumber) VALUES "
        "('J-1', 'ADD', 'JE-1'), ('J-2', 'ADD', 'JE-2')");
    // Both entries use L1 and L2, which works because IDKEY tells their lines apart. Each is
    // balanced at 40 and added first, so that the changes below work on entries the company holds.
    for (const char* entry : {"J-1", "J-2"}) {
        mirror().Exec(
            "INSERT INTO journaldebitlinedetail (IDKEY, TxnLineID, AccountRef_FullName, Amount) "
            "VALUES (?, 'L1', ?, '40')",
            {entry, expense});
        mirror().Exec(
            "INSERT INTO journalcreditlinedetail (IDKEY, TxnLineID, AccountRef_FullName, Amount) "
            "VALUES (?, 'L2', ?, '40')",
            {entry, income});
    }
    ASSERT_EQ(Writer("DoJournalEntry")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    const std::string kept = KeyOf("journalentry", "RefNumber", "JE-1");
    const std::string gone = KeyOf("journalentry", "RefNumber", "JE-2");
    mirror().Exec("DELETE FROM journalcreditlinedetail");
    mirror().Exec("UPDATE journalentry SET Status = 'UPDATE'");
    // Both entries still have their debit rows, so the missing credit side is the one reason for
    // the two refusals.
    EXPECT_EQ(Writer("DoJournalEntry")->Update(), 2);
    const Rows errors = ErrorRows();
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& error : errors) {
        EXPECT_EQ(error[2], "txnid");
        EXPECT_NE(error[3].find("no credit line row names this entry. Add one, or mark the entry "
                                "DELETE."),
                  std::string::npos)
            << error[3];
    }

    // A credit line row added: the entry goes with it.
    mirror().Exec("DELETE FROM error_table");
    mirror().Exec(
        "INSERT INTO journalcreditlinedetail (IDKEY, TxnLineID, AccountRef_FullName, Amount, "
        "Memo) VALUES (?, NULL, ?, '40', 'again')",
        {kept, income});
    mirror().Exec("UPDATE journalentry SET Status = 'UPDATE' WHERE TxnID = ?", {kept});
    // The entry marked DELETE: it goes from the company.
    mirror().Exec("UPDATE journalentry SET Status = 'DELETE' WHERE TxnID = ?", {gone});
    // One run carries both ways out: JE-1 is changed with a new credit of 40 against its debit row
    // of 40, and JE-2 is deleted, which needs no credit row.
    EXPECT_EQ(Writer("DoJournalEntry")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    EXPECT_EQ(std::string(Record("JournalEntry", kept)
                              .first_child()
                              .child("JournalCreditLine")
                              .child_value("Memo")),
              "again");
    // Record comes back as an empty document, which is how a deleted entry looks; its row must be
    // gone from the mirror too.
    EXPECT_FALSE(Record("JournalEntry", gone).first_child());
    EXPECT_EQ(mirror().Count("journalentry", "TxnID = ?", {gone}), 0);
}

// Deletions through the answering processor, which can refuse them: a refused deletion
// keeps the entry's rows, a confirmed one removes its line rows too.
TEST_P(BankingWritersTest, AJournalEntryDeletionRemovesItsRowsOnlyWhenConfirmed) {
    // Deletions go through the answering processor, while First goes on using the shared company.
    // The entry found in the one has to exist for the other too, or the deletion would fail as not
    // found instead of being refused.
    master().SetQBConnection(WritersTest::company_);
    const std::string entry = First("JournalEntryQueryRq", "TxnID");
    ASSERT_FALSE(entry.empty());
    mirror().Exec(
        "INSERT INTO journalentry (TxnID, Status) VALUES (?, 'DELETE'), ('J-X', 'DELETE')",
        {entry});
    for (const char* table : {"journalcreditlinedetail", "journaldebitlinedetail"}) {
        mirror().Exec(std::string("INSERT INTO ") + table + " (IDKEY, TxnLineID) VALUES (?, 'L1')",
                      {entry});
    }
    testing::Answering().refuse = true;
    // Both rows fail, for different reasons: the existing entry is sent and refused with 3100,
    // while J-X is not found and fails without a deletion being sent.
    EXPECT_EQ(Writer("DoJournalEntry")->Update(), 2);
    EXPECT_EQ(
        ErrorRows(),
        (Rows{{"journalentry", ErrorNumberText(com::ObjectError(3100)), "txnid",
               "The name is already in use.", entry},
              {"journalentry", "3", "txnid",
               "The company file no longer holds this record, so it cannot be deleted. Clear the "
               "row: delete it from the table, or empty its Status and populate the table.",
               "J-X"}}));
    EXPECT_EQ(mirror().Count("journalentry", "Status = 'ERROR'"), 2);
    EXPECT_EQ(mirror().Count("journaldebitlinedetail", "IDKEY = ?", {entry}), 1);

    testing::Answering().refuse = false;
    // The failed row has Status ERROR by now and has to be marked again; J-X stays at ERROR and
    // adds no error to this run.
    mirror().Exec("UPDATE journalentry SET Status = 'DELETE' WHERE TxnID = ?", {entry});
    mirror().Exec("DELETE FROM error_table");
    EXPECT_EQ(Writer("DoJournalEntry")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    // Two over both runs: the refused and the confirmed deletion of the same entry. A third would
    // mean that J-X had been sent as well.
    EXPECT_EQ(Sent("TxnDelRq").size(), 2u);
    EXPECT_EQ(mirror().Count("journalentry", "TxnID = ?", {entry}), 0);
    for (const char* table : {"journalcreditlinedetail", "journaldebitlinedetail"}) {
        EXPECT_EQ(mirror().Count(table, "IDKEY = ?", {entry}), 0) << table;
    }
}

// Outside the US a purchase order line carries its sales tax code, also without an item;
// a Canadian mirror's orders hold provinces in place of states.
TEST(PurchaseOrderCanadaTest, ALineWithoutAnItemCarriesItsTaxCodeAndTheOrderItsProvince) {
    testing::CanadianWriters canada;
    testing::TestMirror& mirror = canada.mirror;
    const std::string vendor = canada.First("VendorQueryRq", "Name");
    const std::string code = canada.First("TaxCodeQueryRq", "Name");
    ASSERT_FALSE(code.empty());
    mirror.Exec(
        "INSERT INTO purchaseorder (TxnID, Status, VendorRef_FullName, ShipAddress_Province) "
        "VALUES ('P-1', 'ADD', ?, 'ON')",
        {vendor});
    // The line has a tax code and a description but no item, so a writer that added the code just
    // beside an item would lose it here.
    mirror.Exec(
        "INSERT INTO purchaseorderlinedetail (IDKEY, TxnLineID, TaxCodeRef_FullName, Desc) "
        "VALUES ('P-1', 'L1', ?, 'a note')",
        {code});
    EXPECT_EQ(canada.master->Writer("DoPurchaseOrder")->Update(), 0)
        << ::testing::PrintToString(mirror.Rows("SELECT * FROM error_table"));
    // The request itself is examined rather than the company's record: TaxCodeRef and the code's
    // name must be in it, ItemRef must not, and ON must go out under Province.
    const std::string sent = canada.LastSent("PurchaseOrderAddRq");
    EXPECT_NE(sent.find("<TaxCodeRef>"), std::string::npos) << sent;
    EXPECT_NE(sent.find("<FullName>" + code + "</FullName>"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("<ItemRef>"), std::string::npos) << sent;
    EXPECT_NE(sent.find("<Province>ON</Province>"), std::string::npos) << sent;
}

// IsValidDuration decides on the shape, and ReadDuration turns a valid text into hours and
// minutes, compared here as one total: PT8H15M is 8 * 60 + 15 = 495.
TEST(DurationTexts, AreReadAsHoursAndMinutesOrRefused) {
    struct Case {
        const char* text;
        bool valid;
        int minutes;  // hours * 60 + minutes
    };
    // Both parts are required, hours first, with nothing before or after; lower case will do. Zero
    // hours and minutes above 59 are accepted: PT0H90M is 90 minutes. Days, seconds, a lone part,
    // a missing number or a missing final M make the text invalid.
    const Case cases[] = {
        {"PT8H15M", true, 495}, {"pt0h30m", true, 30},   {"PT0H90M", true, 90},
        {"PT12H0M", true, 720}, {"PT15M8H", false, 0},   {"PT8H15M30S", false, 0},
        {"PT45M", false, 0},    {"PT8H", false, 0},      {"P1DT2H3M", false, 0},
        {"PTH15M", false, 0},   {"PT8H15", false, 0},    {" PT8H15M", false, 0},
        {"PT8H15M ", false, 0}, {"PT8X1H15M", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidDuration(c.text), c.valid);
        // The minutes of a refused text are a filler 0 and are not compared; ReadDuration is not
        // run on it.
        if (!c.valid) continue;
        const Duration d = ReadDuration(c.text);
        EXPECT_EQ(d.hours * 60 + d.minutes, c.minutes);
    }
    // A blank text has no hours to read; a part beyond 16 bits overflows.
    try {
        // The same type mismatch appears as number 13 in the error row of a time entry whose
        // Duration is NULL.
        ReadDuration("");
        // Reached just when no error was thrown; an error of another type is not caught here and
        // fails the test as well.
        ADD_FAILURE() << "read a blank duration";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kTypeMismatch);
    }
    try {
        // The text fits the pattern, but 40000 is above 32767, the largest signed 16-bit value.
        ReadDuration("PT40000H0M");
        ADD_FAILURE() << "read 40000 hours";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kOverflow);
    }
}

// Runs the fixture's tests on both backends, so SQL in them has to be accepted by SQLite and
// MariaDB alike. The Canadian and duration tests stand outside the fixture and run once.
INSTANTIATE_TEST_SUITE_P(Mirrors, BankingWritersTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
