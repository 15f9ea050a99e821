// The writer foundation itself, through writers made only for these tests.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/writer_base.h"

namespace corvalin::updater {
namespace {

using testing::WritersTest;

class WriterBaseTest : public WritersTest {};

// A card bill payment: the company has no modify request for it.
class CardPaymentWriter : public WriterBase {
  public:
    CardPaymentWriter()
        : WriterBase({.table = "billpaymentcreditcard",
                      .entity = "BillPaymentCreditCard",
                      .traceFile = "UpdateBillPaymentCreditCard.xml"}) {}
};

TEST_P(WriterBaseTest, AModificationTheCompanyCannotTakeIsAnErrorRowAndNothingIsSent) {
    mirror().Exec(
        "INSERT INTO billpaymentcreditcard (TxnID, Status, EditSequence) "
        "VALUES ('T-1', 'UPDATE', '')");
    CardPaymentWriter writer;
    EXPECT_EQ(writer.Update(), 1);
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "billpaymentcreditcard");
    EXPECT_EQ(rows[0][1], UpdaterErrorText(code::kVersionUpdate));
    EXPECT_EQ(rows[0][2], "status");
    EXPECT_NE(rows[0][3].find("BillPaymentCreditCardModRq"), std::string::npos);
    EXPECT_EQ(rows[0][4], "T-1");
    EXPECT_TRUE(Sent("BillPaymentCreditCardModRq").empty());
    EXPECT_TRUE(Sent("BillPaymentCreditCardQueryRq").empty());
    EXPECT_EQ(mirror().Value("SELECT Status FROM billpaymentcreditcard"), "ERROR");
}

// A header table that cannot be counted is no table without pending rows: the run ends
// with a "Critical" row and counts it.
TEST_P(WriterBaseTest, ACountThatFailsIsACriticalErrorNotNothingToDo) {
    WriterBase writer({.table = "no_such_table", .entity = "Vehicle", .traceFile = "x.xml"});
    EXPECT_EQ(writer.Update(), 1);
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "no_such_table");
    EXPECT_EQ(rows[0][2], "critical");
    EXPECT_EQ(writer.QueryNewRecords(QueryAdds), 0);
}

// A deletion the company refuses leaves the row and its lines, marked, with the refusal's
// error row.
TEST_P(WriterBaseTest, ARefusedTransactionDeletionKeepsTheRowAndItsLines) {
    master().SetQBConnection(testing::OpenSharedCompany());
    mirror().Exec("INSERT INTO salesorder (TxnID, Status) VALUES ('T-404', 'DELETE')");
    mirror().Exec("INSERT INTO salesorderlinedetail (IDKEY, Quantity) VALUES ('T-404', '1')");
    EXPECT_EQ(Writer("DoSalesOrder")->Update(), 1);
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], "3");
    EXPECT_EQ(rows[0][4], "T-404");
    EXPECT_EQ(mirror().Value("SELECT Status FROM salesorder WHERE TxnID = 'T-404'"), "ERROR");
    EXPECT_EQ(mirror().Count("salesorderlinedetail", "IDKEY = 'T-404'"), 1);
}

// The card payments' writer alone, for a task that lists only that table: the check
// payments stay as they are.
TEST_P(WriterBaseTest, TheCardPaymentsWriterLeavesTheCheckPayments) {
    for (const char* table : {"billpaymentcheck", "billpaymentcreditcard"}) {
        mirror().Exec("INSERT INTO " + std::string(table) +
                      " (TxnID, Status) VALUES ('P-1', 'ADD')");
    }
    auto writer = Writer("DoBillPaymentCreditCard");
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->QueryNewRecords(QueryAdds), 1);
    EXPECT_EQ(writer->Update(), 1);  // nothing to apply the payment to
    EXPECT_EQ(ErrorRows().at(0).at(0), "billpaymentcreditcard");
    EXPECT_EQ(mirror().Value("SELECT Status FROM billpaymentcreditcard"), "ERROR");
    EXPECT_EQ(mirror().Value("SELECT Status FROM billpaymentcheck"), "ADD");
}

// A mark is read with its blanks trimmed and in any letter case by the selection and by
// the writer alike: "DELETE " deletes, it never adds or modifies.
TEST_P(WriterBaseTest, ADeletionMarkIsReadTrimmedAndInAnyLetterCase) {
    struct Case {
        const char* writer;
        const char* table;
        const char* mark;
    };
    for (const Case c : {Case{"DoReceivePayment", "receivepayment", "DELETE "},
                         Case{"DoInvoice", "invoice", " delete"},
                         Case{"DoSalesOrder", "salesorder", "Delete  "}}) {
        SCOPED_TRACE(c.table);
        testing::AnsweringScript().ClearRequests();
        mirror().Exec("INSERT INTO " + std::string(c.table) +
                          " (TxnID, Status, EditSequence) VALUES ('T-9', ?, '')",
                      {std::string(c.mark)});
        EXPECT_EQ(Writer(c.writer)->QueryNewRecords(QueryDeletes), 1);
        EXPECT_EQ(Writer(c.writer)->Update(), 0) << ::testing::PrintToString(ErrorRows());
        EXPECT_EQ(Sent("TxnDelRq").size(), 1u);
        // Besides the deletion only the company's record is read (what it paid or linked).
        for (const std::string& request : testing::AnsweringScript().Requests()) {
            EXPECT_TRUE(request.find("<TxnDelRq>") != std::string::npos ||
                        request.find("QueryRq>") != std::string::npos)
                << request;
        }
        EXPECT_EQ(mirror().Count(c.table), 0);
    }
}

// A temporary key that rows to add of two tables hold would re-point the references of one
// to the other's record: both rows are refused, nothing is sent and the references stay.
TEST_P(WriterBaseTest, ATemporaryKeyTwoTablesHoldIsRefusedInBoth) {
    mirror().Exec("INSERT INTO customer (ListID, Name, Status) VALUES ('T1', 'New buyer', 'ADD')");
    mirror().Exec("INSERT INTO vendor (ListID, Name, Status) VALUES ('T1', 'New seller', 'ADD')");
    mirror().Exec("INSERT INTO " + mirror().Table("check") +
                  " (TxnID, Status, PayeeEntityRef_ListID) VALUES ('C1', 'DOWNLOADED', 'T1')");
    mirror().Exec("INSERT INTO invoice (TxnID, Status) VALUES ('T2', 'ADD')");
    mirror().Exec("INSERT INTO bill (TxnID, Status) VALUES ('T2', 'ADD')");

    master().UpdateAll();

    std::vector<std::vector<std::string>> refused;
    for (const auto& row : ErrorRows()) {
        if (row[1] == UpdaterErrorText(code::kTxnIdRequired)) refused.push_back(row);
    }
    const std::string text = ": every row to add needs a ";
    EXPECT_EQ(
        refused,
        (std::vector<std::vector<std::string>>{
            {"customer", UpdaterErrorText(code::kTxnIdRequired), "listid",
             "The ListID is also held by a row to add of table vendor" + text +
                 "ListID of its own.",
             "T1"},
            {"vendor", UpdaterErrorText(code::kTxnIdRequired), "listid",
             "The ListID is also held by a row to add of table customer" + text +
                 "ListID of its own.",
             "T1"},
            {"invoice", UpdaterErrorText(code::kTxnIdRequired), "txnid",
             "The TxnID is also held by a row to add of table bill" + text + "TxnID of its own.",
             "T2"},
            {"bill", UpdaterErrorText(code::kTxnIdRequired), "txnid",
             "The TxnID is also held by a row to add of table invoice" + text + "TxnID of its own.",
             "T2"}}))
        << ::testing::PrintToString(ErrorRows());
    for (const char* request : {"CustomerAddRq", "VendorAddRq", "InvoiceAddRq", "BillAddRq"}) {
        EXPECT_TRUE(Sent(request).empty()) << request;
    }
    EXPECT_EQ(mirror().Value("SELECT PayeeEntityRef_ListID FROM " + mirror().Table("check")), "T1");
}

// A row to add that reuses the key of a record the mirror holds is refused and marked
// alone: the record's own row keeps its mark (so refreshes go on) and nothing is sent.
TEST_P(WriterBaseTest, ARowToAddReusingAnExistingKeyLeavesTheExistingRowAlone) {
    struct Case {
        const char* writer;
        const char* table;
        const char* request;
        const char* insert;  // (key, status)
    };
    for (const Case c :
         {Case{"DoInvoice", "invoice", "InvoiceAddRq",
               "INSERT INTO invoice (TxnID, Status, RefNumber) VALUES (?, ?, 'R')"},
          Case{"DoCustomer", "customer", "CustomerAddRq",
               "INSERT INTO customer (ListID, Status, Name) VALUES (?, ?, 'Buyer')"}}) {
        SCOPED_TRACE(c.table);
        mirror().Exec("DELETE FROM error_table");
        mirror().Exec(c.insert, {std::string("80-1"), std::string("DOWNLOADED")});
        mirror().Exec(c.insert, {std::string("80-1"), std::string("ADD")});
        mirror().Exec("INSERT INTO invoicelinedetail (IDKEY, Quantity) VALUES ('80-1', '1')");

        EXPECT_EQ(Writer(c.writer)->Update(), 1);

        const auto rows = ErrorRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][1], UpdaterErrorText(code::kTxnIdRequired));
        EXPECT_EQ(rows[0][4], "80-1");
        EXPECT_TRUE(Sent(c.request).empty());
        EXPECT_EQ(mirror().Rows("SELECT Status FROM " + std::string(c.table) + " ORDER BY Status"),
                  (std::vector<std::vector<std::string>>{{"DOWNLOADED"}, {"ERROR"}}));
        EXPECT_EQ(mirror().Count("invoicelinedetail", "IDKEY = '80-1'"), 1);
        mirror().Exec("DELETE FROM invoicelinedetail");
    }
}

// A row to add under the key of a record another table holds would take that record's
// references (a list entry's in every *Ref_ListID column, a transaction's in the applied-to,
// link and deposit rows) when it is re-keyed: every writer refuses it, sends nothing and
// leaves the references as they were.
TEST_P(WriterBaseTest, EveryWriterRefusesARowToAddUnderAnotherTablesRecordKey) {
    mirror().Exec("INSERT INTO " + mirror().Table("class") +
                  " (ListID, Name, Status) VALUES ('REC-L', 'Held', 'DOWNLOADED')");
    mirror().Exec("INSERT INTO journalentry (TxnID, Status) VALUES ('REC-T', 'DOWNLOADED')");
    mirror().Exec("INSERT INTO " + mirror().Table("check") +
                  " (TxnID, Status, PayeeEntityRef_ListID) VALUES ('C1', 'DOWNLOADED', 'REC-L')");
    mirror().Exec(
        "INSERT INTO linkedtxndetail (IDKEY, TxnID, TxnType) "
        "VALUES ('C1', 'REC-T', 'JournalEntry')");
    int walked = 0;
    for (const testing::WriterTable& entry : testing::EveryWriterTable()) {
        const WriterSettings& writer = entry.settings;
        const bool list = writer.keyKind == KeyListID;
        const std::string record = list ? "class" : "journalentry";
        const std::string table = LowerText(writer.table);
        if (table == record) continue;
        SCOPED_TRACE(table);
        const std::string key = list ? "REC-L" : "REC-T";
        mirror().Exec("DELETE FROM error_table");
        testing::AnsweringScript().ClearRequests();
        mirror().Exec("INSERT INTO " + mirror().Table(table) +
                          (list ? " (ListID, Name, Status) VALUES (?, 'New', 'ADD')"
                                : " (TxnID, Status) VALUES (?, 'ADD')"),
                      {key});
        // What a row of these needs before its key is looked at.
        if (table == "account") mirror().Exec("UPDATE account SET AccountType = 'Bank'");
        if (table == "inventoryadjustment") {
            mirror().Exec("UPDATE inventoryadjustment SET AccountRef_FullName = ?",
                          {FirstName("AccountQueryRq")});
        }
        auto run = WriterRegistry::Instance().Create(entry.writerClass);
        ASSERT_TRUE(run);
        run->Update();

        const auto rows = ErrorRows();
        ASSERT_EQ(rows.size(), 1u) << ::testing::PrintToString(rows);
        EXPECT_EQ(rows[0][0], table);
        EXPECT_EQ(rows[0][1], UpdaterErrorText(code::kTxnIdRequired));
        EXPECT_EQ(rows[0][3], "The " + std::string(list ? "ListID" : "TxnID") +
                                  " is the key of a record of table " + record +
                                  ": every row to add needs a " + (list ? "ListID" : "TxnID") +
                                  " of its own.");
        EXPECT_EQ(rows[0][4], key);
        for (const std::string& request : testing::AnsweringScript().Requests()) {
            EXPECT_EQ(request.find("AddRq"), std::string::npos) << request;
        }
        mirror().Exec("DELETE FROM " + mirror().Table(table) + " WHERE " +
                          (list ? "ListID" : "TxnID") + " = ?",
                      {key});
        ++walked;
    }
    EXPECT_GT(walked, 30);
    EXPECT_EQ(mirror().Value("SELECT PayeeEntityRef_ListID FROM " + mirror().Table("check")),
              "REC-L");
    EXPECT_EQ(mirror().Value("SELECT TxnID FROM linkedtxndetail"), "REC-T");
}

// A table of the user's own beside the mirror's (an archive copy of the invoices) holds no
// record of the company, and the key replacement never touches it: a new invoice under a key
// the copy holds too is sent, and the copy keeps its row as it was.
TEST_P(WriterBaseTest, ACopyInATableOfTheUsersOwnHoldsNoKey) {
    mirror().Exec(
        "INSERT INTO invoice (TxnID, Status, RefNumber) VALUES ('NEW-INV-1', 'DOWNLOADED', 'A')");
    mirror().Exec("CREATE TABLE my_invoices_archive AS SELECT * FROM invoice");
    mirror().Exec("DELETE FROM invoice");
    mirror().Exec(
        "INSERT INTO invoice (TxnID, Status, RefNumber, CustomerRef_FullName) "
        "VALUES ('NEW-INV-1', 'ADD', 'N', ?)",
        {FirstName("CustomerQueryRq")});
    mirror().Exec(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity) "
        "VALUES ('NEW-INV-1', ?, '1')",
        {FirstName("ItemServiceQueryRq")});

    Writer("DoInvoice")->Update();

    for (const auto& row : ErrorRows())
        EXPECT_NE(row[1], UpdaterErrorText(code::kTxnIdRequired)) << ::testing::PrintToString(row);
    EXPECT_FALSE(Sent("InvoiceAddRq").empty()) << ::testing::PrintToString(ErrorRows());
    EXPECT_EQ(mirror().Rows("SELECT TxnID, Status, RefNumber FROM my_invoices_archive"),
              (std::vector<std::vector<std::string>>{{"NEW-INV-1", "DOWNLOADED", "A"}}));
    mirror().Exec("DROP TABLE my_invoices_archive");
}

// A change or deletion of a record whose key a row to add holds too would send that row's
// lines as the record's and have the mark and the read-back replace it: refused, nothing
// sent, both rows and their lines kept.
TEST_P(WriterBaseTest, AChangeOfARecordWhoseKeyARowToAddSharesIsRefused) {
    for (const char* mark : {"UPDATE", "DELETE"}) {
        SCOPED_TRACE(mark);
        mirror().Exec("DELETE FROM invoice");
        mirror().Exec("DELETE FROM invoicelinedetail");
        mirror().Exec("DELETE FROM error_table");
        testing::AnsweringScript().ClearRequests();
        mirror().Exec("INSERT INTO invoice (TxnID, Status, Memo) VALUES ('80-1', ?, 'record')",
                      {std::string(mark)});
        mirror().Exec("INSERT INTO invoice (TxnID, Status, Memo) VALUES ('80-1', 'ERROR', 'mine')");
        mirror().Exec(
            "INSERT INTO invoicelinedetail (IDKEY, TxnLineID, Quantity) VALUES "
            "('80-1', 'L-1', '1'), ('80-1', 'MINE', '2')");

        EXPECT_EQ(Writer("DoInvoice")->Update(), 1);

        const auto rows = ErrorRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][1], UpdaterErrorText(code::kTxnIdRequired));
        EXPECT_NE(rows[0][3].find("is not unique"), std::string::npos) << rows[0][3];
        EXPECT_EQ(rows[0][4], "80-1");
        EXPECT_TRUE(Sent("InvoiceModRq").empty());
        EXPECT_TRUE(Sent("TxnDelRq").empty());
        EXPECT_EQ(mirror().Count("invoice", "TxnID = '80-1'"), 2);
        EXPECT_EQ(mirror().Count("invoicelinedetail", "IDKEY = '80-1'"), 2);
    }
}

// A mark the writer never acts on is refused, not passed over: an error row naming the
// change, the error mark, nothing sent, and the database pane's counts show the row.
TEST_P(WriterBaseTest, AMarkTheWriterNeverActsOnIsAnErrorRowAndCounted) {
    struct Case {
        const char* writer;
        const char* table;
        const char* mark;
        const char* change;
    };
    for (const Case c : {Case{"DoCreditMemo", "creditmemo", "DELETE", "deleted"},
                         Case{"DoEstimate", "estimate", "delete", "deleted"},
                         Case{"DoStatementCharge", "charge", "DELETE", "deleted"},
                         Case{"DoSalesReceipt", "salesreceipt", "DELETE", "deleted"},
                         Case{"DoReceivePayment", "receivepayment", "UPDATE", "modified"},
                         Case{"DoReceivePayment", "receivepayment", "UPDATEHO ", "modified"}}) {
        SCOPED_TRACE(std::string(c.table) + " " + c.mark);
        testing::AnsweringScript().ClearRequests();
        mirror().Exec("DELETE FROM error_table");
        mirror().Exec("INSERT INTO " + std::string(c.table) + " (TxnID, Status) VALUES ('80-7', ?)",
                      {std::string(c.mark)});
        std::string adds, updates, deletes;
        master().GetPendingOps(mirror().connection(), c.table, adds, updates, deletes);
        EXPECT_EQ(std::string(c.change) == "deleted" ? deletes : updates, "1");

        EXPECT_EQ(Writer(c.writer)->Update(), 1);

        const auto rows = ErrorRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], c.table);
        EXPECT_EQ(rows[0][1], UpdaterErrorText(code::kVersionUpdate));
        EXPECT_EQ(rows[0][2], "status");
        EXPECT_NE(rows[0][3].find(std::string("cannot be ") + c.change), std::string::npos)
            << rows[0][3];
        EXPECT_EQ(rows[0][4], "80-7");
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + std::string(c.table)), "ERROR");
        EXPECT_TRUE(testing::AnsweringScript().Requests().empty());
        mirror().Exec("DELETE FROM " + std::string(c.table));
    }
}

// A list writer made only for these tests: vehicles, keyed by ListID, deletable.
class VehicleWriter : public WriterBase {
  public:
    VehicleWriter()
        : WriterBase({.table = "vehicle",
                      .entity = "Vehicle",
                      .keyKind = KeyListID,
                      .nameRequired = true,
                      .selection = QueryUpdatesAddsAndDeletes,
                      .deletesAllowed = true,
                      .traceFile = "UpdateVehicle.xml",
                      .refreshKind = RefreshList,
                      .headerFields = {field_maps::Bool("IsActive")}}) {}
};

class ListCycleTest : public WritersTest {
  protected:
    void SetUp() override {
        WritersTest::SetUp();
        company_ = testing::OpenSharedCompany();
        master().SetQBConnection(company_);
    }
    // The company's vehicle of that name: (ListID, IsActive), or empty.
    std::pair<std::string, std::string> Company(const std::string& name) {
        accounting::XMLBuilder query(company_);
        query.BeginRequest("VehicleQueryRq", "", "", "");
        query.AddElement("FullName", name);
        query.EndRequest("VehicleQueryRq");
        const auto answer = query.SendUnchecked();
        pugi::xml_node ret = answer->document_element()
                                 .child("QBXMLMsgsRs")
                                 .child("VehicleQueryRs")
                                 .child("VehicleRet");
        return {ret.child_value("ListID"), ret.child_value("IsActive")};
    }
    std::string Row(const std::string& column, const std::string& name) {
        return mirror().Value("SELECT " + column + " FROM vehicle WHERE Name = ?", {name});
    }
    void Set(const std::string& name, const std::string& status, const std::string& newName = "") {
        mirror().Exec("UPDATE vehicle SET Status = ?, Name = ? WHERE Name = ?",
                      {status, newName.empty() ? name : newName, name});
    }
};

TEST_P(ListCycleTest, AddModifyRenameAndDeleteAgainstTheCompany) {
    mirror().Exec(
        "INSERT INTO vehicle (ListID, Name, IsActive, Status) VALUES "
        "('TMP-1', 'Drone', 1, 'ADD'), ('TMP-2', 'Barge', 1, 'ADD'), "
        "(NULL, 'No key', 1, 'ADD'), ('TMP-3', NULL, 1, 'ADD')");
    VehicleWriter writer;
    EXPECT_EQ(writer.Update(), 2);
    auto errors = ErrorRows();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0][1], UpdaterErrorText(code::kListIdEmpty));
    EXPECT_EQ(errors[0][2], "listid");
    EXPECT_EQ(errors[0][4], "");
    EXPECT_EQ(errors[1][1], UpdaterErrorText(code::kNameBlank));
    EXPECT_EQ(errors[1][2], "name");
    EXPECT_EQ(errors[1][4], "TMP-3");
    const std::string drone = Company("Drone").first;
    ASSERT_FALSE(drone.empty());
    EXPECT_EQ(Row("ListID", "Drone"), drone);
    EXPECT_EQ(Row("Status", "Drone"), "DOWNLOADED");
    EXPECT_FALSE(Company("Barge").first.empty());
    // A row without a key cannot be marked: it stays pending.
    EXPECT_EQ(mirror().Count("vehicle", "Status = 'ADD'"), 1);
    mirror().Exec("DELETE FROM vehicle WHERE Status = 'ADD'");
    mirror().Exec("DELETE FROM error_table");

    // A modification that renames and deactivates; a rename onto a name in use fails.
    const std::string barge = Company("Barge").first;
    mirror().Exec(
        "UPDATE vehicle SET Status = 'UPDATE', Name = 'Drone Fleet', IsActive = 0 "
        "WHERE ListID = ?",
        {drone});
    EXPECT_EQ(writer.Update(), 0) << ::testing::PrintToString(ErrorRows());
    EXPECT_EQ(Company("Drone Fleet"), std::make_pair(drone, std::string("false")));
    EXPECT_TRUE(Company("Drone").first.empty());
    mirror().Exec("UPDATE vehicle SET Status = 'UPDATE', Name = 'Drone Fleet' WHERE ListID = ?",
                  {barge});
    EXPECT_EQ(writer.Update(), 1);
    errors = ErrorRows();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0][2], "assignvalues");
    EXPECT_EQ(errors[0][3], "Name already exisits in QuickBooks");
    EXPECT_EQ(errors[0][4], barge);
    EXPECT_EQ(mirror().Value("SELECT Status FROM vehicle WHERE ListID = ?", {barge}), "ERROR");
    mirror().Exec("DELETE FROM error_table");

    // A deletion the company refuses (the vehicle is in use) keeps the row, marked; the
    // unused one goes in both.
    accounting::XMLBuilder mileage(company_);
    mileage.BeginRequest("VehicleMileageAddRq", "", "", "");
    mileage.AddElement("VehicleMileageAdd/VehicleRef/ListID", drone);
    mileage.AddElement("VehicleMileageAdd/TotalMiles", "12");
    mileage.EndRequest("VehicleMileageAddRq");
    mileage.Send();
    mirror().Exec("UPDATE vehicle SET Status = 'DELETE', Name = 'Barge' WHERE ListID = ?", {barge});
    mirror().Exec("UPDATE vehicle SET Status = 'DELETE' WHERE ListID = ?", {drone});
    EXPECT_EQ(writer.Update(), 1);
    errors = ErrorRows();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0][1], "3");
    EXPECT_NE(errors[0][3].find("cannot be deleted"), std::string::npos) << errors[0][3];
    EXPECT_EQ(errors[0][4], drone);
    EXPECT_EQ(Row("Status", "Drone Fleet"), "ERROR");
    EXPECT_EQ(Company("Drone Fleet").first, drone);
    EXPECT_EQ(mirror().Count("vehicle", "Name = 'Barge'"), 0);
    EXPECT_TRUE(Company("Barge").first.empty());
}

INSTANTIATE_TEST_SUITE_P(Mirrors, WriterBaseTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);
INSTANTIATE_TEST_SUITE_P(Mirrors, ListCycleTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
