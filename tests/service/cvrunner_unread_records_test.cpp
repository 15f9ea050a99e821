// The real runner program stopped (SIGTERM) or killed after it wrote records the company
// filled in when it took them (accounts, addresses, terms, sales rep, tax item, line ids) and
// before it read them back. The next task reads them back first; a change the user makes to
// such a record, after the next run or before any other task runs, goes to the company on top
// of what the company holds: the company's record keeps everything it filled in and holds the
// user's change.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task.h"
#include "platform/accounting/qb_connection.h"
#include "tests/service/runner_world.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvalin::testing::Backend;
using testing::kUpdateTask;
using testing::ScheduledRunner;
using testing::UpdateWorld;

// A record kind the test writes: its table, the task's name of it, its query and the values
// the company fills in when it takes an add that names only a customer or vendor and an item.
struct Kind {
    const char* table;
    const char* lineTable;
    const char* party;  // the reference column the add names
    const char* task;
    const char* query;
    std::vector<const char*> filled;
};

const Kind kInvoice = {
    "invoice",
    "invoicelinedetail",
    "CustomerRef_FullName",
    "Invoice",
    "InvoiceQueryRq",
    {"ARAccountRef#0/ListID#0", "BillAddress#0/Addr1#0", "ShipAddress#0/Addr1#0",
     "TermsRef#0/ListID#0", "SalesRepRef#0/ListID#0", "ItemSalesTaxRef#0/ListID#0",
     "SalesTaxPercentage#0", "InvoiceLineRet#0/TxnLineID#0", "InvoiceLineRet#0/Desc#0"}};
const Kind kBill = {"bill",
                    "txnitemlinedetail",
                    "VendorRef_FullName",
                    "Bill",
                    "BillQueryRq",
                    {"APAccountRef#0/ListID#0", "VendorAddress#0/Addr1#0", "TermsRef#0/ListID#0",
                     "DueDate#0", "ItemLineRet#0/TxnLineID#0"}};
const Kind kSalesReceipt = {"salesreceipt",
                            "salesreceiptlinedetail",
                            "CustomerRef_FullName",
                            "Sales Receipt",
                            "SalesReceiptQueryRq",
                            {"DepositToAccountRef#0/ListID#0", "BillAddress#0/Addr1#0",
                             "SalesRepRef#0/ListID#0", "ItemSalesTaxRef#0/ListID#0",
                             "SalesReceiptLineRet#0/TxnLineID#0", "SalesReceiptLineRet#0/Desc#0"}};

// A record as paths ("InvoiceLineRet#1/Desc#0") and values.
using Flat = std::map<std::string, std::string>;

void Flatten(pugi::xml_node node, const std::string& path, Flat& out) {
    std::map<std::string, int> seen;
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string at = path + child.name() + "#" + std::to_string(seen[child.name()]++);
        if (child.find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; })) {
            Flatten(child, at + "/", out);
        } else {
            out[at] = child.child_value();
        }
    }
}

// What the company now holds must be what it held, the memo aside, which is the user's: a
// modification built from what the update sent would have emptied what the company filled in.
void ExpectOnlyTheMemoChanged(const Flat& before, const Flat& after, const std::string& memo) {
    EXPECT_EQ(after.count("Memo#0") ? after.at("Memo#0") : "", memo);
    for (const Flat* side : {&before, &after}) {
        for (const auto& [path, value] : *side) {
            if (path == "Memo#0" || path == "EditSequence#0" || path == "TimeModified#0") continue;
            const auto was = before.find(path);
            const auto is = after.find(path);
            EXPECT_EQ(was == before.end() ? "<none>" : was->second,
                      is == after.end() ? "<none>" : is->second)
                << path;
        }
    }
}

class CvRunnerUnreadRecordsTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_.SetUp());
        auto company = world_.Company();
        vendor_ = corvalin::testing::FirstField(company, "VendorQueryRq", "Name");
        company->Close();
        ASSERT_FALSE(vendor_.empty());
    }

    // A pending add naming only its customer or vendor, with one line naming only an item.
    void AddPending(const Kind& kind, const std::string& key, const std::string& ref) {
        const std::string party =
            kind.party == std::string("VendorRef_FullName") ? vendor_ : world_.customer_;
        mirror_.Exec("INSERT INTO " + mirror_.Table(kind.table) + " (TxnID, Status, " + kind.party +
                         ", RefNumber) VALUES (?, 'ADD', ?, ?)",
                     {key, party, ref});
        mirror_.Exec("INSERT INTO " + mirror_.Table(kind.lineTable) +
                         " (IDKEY, ItemRef_FullName, Quantity) VALUES (?, ?, '2')",
                     {key, world_.item_});
    }
    // The company's record of the key, lines and all.
    Flat CompanyRecord(const Kind& kind, const std::string& key) {
        auto company = world_.Company();
        const auto records = corvalin::testing::CompanyRecords(
            company, kind.query, {{"TxnID", key}, {"IncludeLineItems", "true"}});
        company->Close();
        Flat flat;
        if (records.size() == 1) Flatten(records.front().first_child(), "", flat);
        return flat;
    }
    // The record the company filled in when it took the add.
    void ExpectFilledIn(const Kind& kind, const Flat& record) {
        for (const char* path : kind.filled) {
            EXPECT_FALSE(record.count(path) == 0 || record.at(path).empty())
                << kind.table << " " << path;
        }
    }
    void ChangeMemo(const Kind& kind, const std::string& key, const std::string& memo) {
        mirror_.Exec("UPDATE " + mirror_.Table(kind.table) +
                         " SET Status = 'UPDATE', Memo = ? WHERE TxnID = ?",
                     {memo, key});
    }
    std::string Errors() {
        return ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"));
    }
    // The due task made an `operation` of `tables`, run by a real runner: its status.
    std::string RunAs(int32_t operation, const std::vector<std::string>& tables) {
        return world_.RunDueTaskAs(operation, tables);
    }
    // Settings of the configuration, kept for the runs that follow (this process's settings
    // too, given back at the end: the next world's configuration starts from them).
    void Configure(bool byDateOnly, bool statusResult) {
        engine::CVConfig config;
        ASSERT_EQ(config.Load(), 0);
        config.SetRefreshByDateOnly(byDateOnly);
        config.SetStatusResult = statusResult;
        ASSERT_EQ(config.Save(), 0);
    }
    void TearDown() override { engine::CVConfig().SetRefreshByDateOnly(false); }
    // The loads' log, which the runner's mirror writes beside its own.
    std::string LoadsLog() {
        std::ifstream in(env_.CommonData() / "Dravenhollow" / "PelorObjxDB.Log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    UpdateWorld world_{GetParam()};
    testing::ServiceEnv& env_ = world_.env_;
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
    std::string vendor_;
};

// The service manager's stop (SIGTERM) once some invoices are written: the task is
// "Canceled", what its read-back did not reach keeps its intents and the log says the next
// task reads it back. The next run does, then sends the rest; the memo of an invoice of the
// stopped run is then changed, and the update keeps everything else the company holds.
TEST_P(CvRunnerUnreadRecordsTest, AStoppedUpdatesRecordsAreReadBackByTheNextTaskBeforeAnyChange) {
    constexpr int kInvoices = 40;
    for (int i = 1; i <= kInvoices; ++i) {
        AddPending(kInvoice, "TMP-" + std::to_string(i), "S-" + std::to_string(i));
    }
    auto written = [&] { return mirror_.Count("invoice", "TxnID NOT LIKE 'TMP-%'"); };
    {
        ScheduledRunner runner(env_);
        ASSERT_TRUE(runner.Spawned());
        ASSERT_TRUE(world_.WaitOnProgress([&] { return written() >= 3; })) << env_.LogText();
        runner.Signal(SIGTERM);
        EXPECT_EQ(runner.WaitExit(60s), 0) << env_.LogText();
    }
    EXPECT_EQ(world_.Status(), "Canceled") << env_.LogText();
    // A row not read back lacks what the company filled in (its A/R account): each such row
    // keeps its intent for the next task.
    const std::string notRead =
        "TxnID NOT LIKE 'TMP-%' AND (ARAccountRef_ListID IS NULL OR ARAccountRef_ListID = '')";
    EXPECT_EQ(mirror_.Count("invoice", notRead + " AND TxnID NOT IN (SELECT RowKey FROM cv_intent "
                                                 "WHERE Stage = 'R')"),
              0);
    const auto unread = mirror_.Rows("SELECT TxnID FROM invoice WHERE " + notRead);
    ASSERT_FALSE(unread.empty()) << "the stop came before the read-back of what was written";
    EXPECT_NE(env_.LogText().find("the next task reads them back first"), std::string::npos)
        << env_.LogText();
    const std::string key = unread.front().front();

    world_.RunToSuccess();
    EXPECT_EQ(mirror_.Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
    const Flat before = CompanyRecord(kInvoice, key);
    ExpectFilledIn(kInvoice, before);
    ChangeMemo(kInvoice, key, "after the stop");
    EXPECT_EQ(world_.RunHere(kUpdateTask), "") << Errors() << env_.LogText();
    ExpectOnlyTheMemoChanged(before, CompanyRecord(kInvoice, key), "after the stop");
    EXPECT_EQ(mirror_.Count("error_table"), 0) << Errors();
    EXPECT_FALSE(world_.MirrorHoldsAnIntent());
}

// A runner killed before the read-back of what it wrote (an invoice table, then a bill, then a
// sales receipt, each in a run of its own), the user's change made before any other task
// runs on the record, and the customer and the vendor renamed in the company meanwhile: the
// next task reads the company's record into the row with the change on top, and the update
// sends the change; each record keeps what the company filled in and the new names.
TEST_P(CvRunnerUnreadRecordsTest, AChangeBeforeTheReadBackOfAKilledUpdateGoesOnTheCompanysRecord) {
    for (int i = 1; i <= 3; ++i) {
        AddPending(kInvoice, "TMP-" + std::to_string(i), "K-" + std::to_string(i));
    }
    AddPending(kBill, "TMP-B", "K-B");
    AddPending(kSalesReceipt, "TMP-S", "K-S");
    struct Written {
        const Kind* kind;
        std::string key;
        Flat before;
    };
    std::vector<Written> records;
    for (const auto& [kind, ref] : std::vector<std::pair<const Kind*, std::string>>{
             {&kInvoice, "K-2"}, {&kBill, "K-B"}, {&kSalesReceipt, "K-S"}}) {
        SCOPED_TRACE(kind->table);
        ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables({kind->task}));
        ASSERT_NO_FATAL_FAILURE(world_.WaitOwnersEnded());
        // After the first run, the next task's recovery reads back first: the pause waits
        // for the table's own read-back, the second.
        const fs::path paused = env_.Root() / (std::string("paused-") + kind->table);
        ScheduledRunner runner(env_,
                               {"CORVALIN_TEST_PAUSE_BEFORE_READBACK=" +
                                std::string(records.empty() ? "1" : "2") + ":" + paused.string()});
        ASSERT_TRUE(runner.Spawned());
        ASSERT_TRUE(world_.WaitOnProgress([&] { return fs::exists(paused); })) << env_.LogText();
        runner.Kill();
        EXPECT_EQ(runner.WaitExit(), -2);

        const std::string key = mirror_.Value(
            "SELECT TxnID FROM " + mirror_.Table(kind->table) + " WHERE RefNumber = ?", {ref});
        EXPECT_EQ(mirror_.Count("cv_intent", "RowKey = ? AND Stage = 'R'", {key}), 1)
            << "written, not read back";
        ChangeMemo(*kind, key, std::string("changed after the kill: ") + kind->table);
        records.push_back({kind, key, {}});
    }
    // The names the adds sent are stale now: only the memo is the user's change.
    for (const auto& [kind, party] : std::vector<std::pair<std::string, std::string>>{
             {"Customer", "CustomerRef#0/ListID#0"}, {"Vendor", "VendorRef#0/ListID#0"}}) {
        for (const Written& record : records) {
            const Flat held = CompanyRecord(*record.kind, record.key);
            if (held.count(party) == 0) continue;
            world_.ModifyInCompany(kind, held.at(party), {{"Name", kind + " renamed meanwhile"}});
            break;
        }
    }
    for (Written& record : records) {
        record.before = CompanyRecord(*record.kind, record.key);
        ExpectFilledIn(*record.kind, record.before);
    }

    ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables({"Invoice", "Bill", "Sales Receipt"}));
    ASSERT_NO_FATAL_FAILURE(world_.WaitOwnersEnded());
    EXPECT_EQ(world_.RunHere(kUpdateTask), "") << Errors() << env_.LogText();
    for (const Written& record : records) {
        SCOPED_TRACE(record.kind->table);
        ExpectOnlyTheMemoChanged(record.before, CompanyRecord(*record.kind, record.key),
                                 std::string("changed after the kill: ") + record.kind->table);
        EXPECT_EQ(
            mirror_.Value("SELECT " + std::string(record.kind->party) + " FROM " +
                              mirror_.Table(record.kind->table) + " WHERE TxnID = ?",
                          {record.key}),
            record.kind == &kBill ? "Vendor renamed meanwhile" : "Customer renamed meanwhile");
    }
    EXPECT_EQ(mirror_.Count("error_table"), 0) << Errors();
    EXPECT_FALSE(world_.MirrorHoldsAnIntent());
    EXPECT_EQ(mirror_.Count("invoice", "Status = 'UPDATE'"), 0);
}

// A synchronisation with "Refresh by date only" adds an invoice and changes a line's quantity
// (11 -> 13, the company works out 13 x 110.49 = 1,436.37): its refresh stops at today's
// midnight, so neither record is read back and both intents stay open. A memo-only update
// then reads them back first: the company keeps everything it filled in and the line's amount.
TEST_P(CvRunnerUnreadRecordsTest, ASyncsRecordsItsRefreshDidNotReadAreReadBackByTheNextTask) {
    const std::string changed =
        world_.AddToCompany("Invoice", {{"CustomerRef/FullName", world_.customer_},
                                        {"InvoiceLineAdd/ItemRef/FullName", world_.item_},
                                        {"InvoiceLineAdd/Quantity", "11"},
                                        {"InvoiceLineAdd/Rate", "110.49"},
                                        {"InvoiceLineAdd/SalesTaxCodeRef/FullName", "Non"}});
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Invoice"}), "Success") << env_.LogText();
    ASSERT_NO_FATAL_FAILURE(Configure(true, false));
    AddPending(kInvoice, "TMP-1", "D-1");
    mirror_.Exec("UPDATE invoicelinedetail SET Quantity = 13 WHERE IDKEY = ?", {changed});
    mirror_.Exec("UPDATE invoice SET Status = 'UPDATE' WHERE TxnID = ?", {changed});

    EXPECT_EQ(RunAs(engine::cvOperFullSync, {"Invoice"}), "Success") << Errors() << env_.LogText();
    const std::string added = mirror_.Value("SELECT TxnID FROM invoice WHERE RefNumber = 'D-1'");
    EXPECT_EQ(mirror_.Count("cv_intent", "Stage = 'R' AND RowKey IN (?, ?)", {added, changed}), 2)
        << "written today, not read by a refresh that ends at midnight";
    EXPECT_NE(env_.LogText().find("records written were not read back by the refresh"),
              std::string::npos)
        << env_.LogText();

    const Flat addedBefore = CompanyRecord(kInvoice, added);
    const Flat changedBefore = CompanyRecord(kInvoice, changed);
    ExpectFilledIn(kInvoice, addedBefore);
    EXPECT_EQ(changedBefore.at("InvoiceLineRet#0/Amount#0"), "1436.37");
    ChangeMemo(kInvoice, added, "memo of the added");
    ChangeMemo(kInvoice, changed, "memo of the changed");
    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success") << Errors() << env_.LogText();
    ExpectOnlyTheMemoChanged(addedBefore, CompanyRecord(kInvoice, added), "memo of the added");
    ExpectOnlyTheMemoChanged(changedBefore, CompanyRecord(kInvoice, changed),
                             "memo of the changed");
    EXPECT_FALSE(world_.MirrorHoldsAnIntent());
}

// A synchronisation naming "Bill Payment Check" sends the card payments too (one writer works
// both), but its refresh reads only the checks: the card payment's intent stays open for the
// next task, which reads it back. The check payment, read back, keeps the mark the run gave it.
TEST_P(CvRunnerUnreadRecordsTest, ASyncClosesOnlyTheIntentsOfTheTablesItsRefreshRead) {
    const std::string bill =
        world_.AddToCompany("Bill", {{"VendorRef/FullName", vendor_},
                                     {"ItemLineAdd/ItemRef/FullName", world_.item_},
                                     {"ItemLineAdd/Quantity", "4"},
                                     {"ItemLineAdd/Cost", "55"}});
    const std::string ap = world_.CompanyTransaction("Bill", bill)
                               .first_child()
                               .child("APAccountRef")
                               .child_value("FullName");
    std::string bank, card;
    {
        auto company = world_.Company();
        bank = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Bank");
        card = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "CreditCard");
        company->Close();
    }
    ASSERT_FALSE(ap.empty() || bank.empty() || card.empty());
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Bill Payment Check", "Bill Payment Credit Card"}),
              "Success")
        << env_.LogText();
    ASSERT_NO_FATAL_FAILURE(Configure(false, true));
    struct Payment {
        const char* table;
        const char* account;  // its column, and the account
        std::string name;
        std::string key = {};  // the company's, once sent
    };
    std::vector<Payment> payments = {
        {"billpaymentcheck", "BankAccountRef_FullName", bank},
        {"billpaymentcreditcard", "CreditCardAccountRef_FullName", card}};
    for (const Payment& payment : payments) {
        const std::string key = std::string("TMP-") + payment.table;
        mirror_.Exec("INSERT INTO " + mirror_.Table(payment.table) +
                         " (TxnID, Status, PayeeEntityRef_FullName, APAccountRef_FullName, " +
                         payment.account + ", Memo) VALUES (?, 'ADD', ?, ?, ?, ?)",
                     {key, vendor_, ap, payment.name, std::string(payment.table)});
        mirror_.Exec("INSERT INTO appliedtotxndetail (IDKEY, TxnID, Amount) VALUES (?, ?, '20')",
                     {key, bill});
    }

    EXPECT_EQ(RunAs(engine::cvOperFullSync, {"Bill Payment Check"}), "Success")
        << Errors() << env_.LogText();
    for (Payment& payment : payments) {
        payment.key =
            mirror_.Value("SELECT TxnID FROM " + mirror_.Table(payment.table) + " WHERE Memo = ?",
                          {std::string(payment.table)});
    }
    EXPECT_EQ(mirror_.Rows("SELECT TableName, RowKey FROM cv_intent"),
              (std::vector<std::vector<std::string>>{{"billpaymentcreditcard", payments[1].key}}))
        << "the refresh read the checks only";
    auto row = [&](const Payment& payment, const char* column) {
        return mirror_.Value(std::string("SELECT ") + column + " FROM " +
                                 mirror_.Table(payment.table) + " WHERE TxnID = ?",
                             {payment.key});
    };
    EXPECT_NE(row(payments[0], "TimeCreated"), "") << "read back by the refresh";
    EXPECT_EQ(row(payments[0], "Status"), "DOWNLOADED") << "with the mark the run gave it";

    // Any next task reads the card payment back first.
    EXPECT_EQ(RunAs(engine::cvOperRefresh, {"Invoice"}), "Success") << Errors() << env_.LogText();
    EXPECT_FALSE(world_.MirrorHoldsAnIntent());
    for (const Payment& payment : payments) {
        SCOPED_TRACE(payment.table);
        EXPECT_NE(row(payment, "TimeCreated"), "");
        EXPECT_EQ(row(payment, "Status"), "DOWNLOADED");
    }
}

// A customer whose fax the company set, and a sub-entry whose parent the company renamed,
// each changed in the mirror meanwhile: the refresh keeps the marked rows and says so, the
// update refuses them (the company changed them since), the user removes the marks, and the
// next refresh brings the company's records, so a new change goes.
TEST_P(CvRunnerUnreadRecordsTest, ARecordARefreshKeptArrivesOnceItsRowNoLongerWaits) {
    const std::string parent = world_.AddToCompany("Customer", {{"Name", "Kept Parent"}});
    struct Case {
        const char* what;
        std::string key;
        const char* column;  // what the company's change shows in the mirror
        const char* value;
    };
    std::vector<Case> cases = {
        {"a fax the company set",
         world_.AddToCompany("Customer", {{"Name", "Kept Fax"}, {"Phone", "555-0100"}}), "Fax",
         "555-0199"},
        {"a parent the company renamed",
         world_.AddToCompany("Customer", {{"Name", "Kept Child"},
                                          {"ParentRef/FullName", "Kept Parent"},
                                          {"Phone", "555-0100"}}),
         "FullName", "Kept Parent Renamed:Kept Child"},
    };
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Customer"}), "Success") << env_.LogText();
    world_.ModifyInCompany("Customer", cases[0].key, {{"Fax", "555-0199"}});
    world_.ModifyInCompany("Customer", parent, {{"Name", "Kept Parent Renamed"}});
    // A refresh reads from 15 s before the last one began: the changes must lie further back
    // than that from the refresh that keeps their rows, or any later refresh would bring them.
    std::this_thread::sleep_for(16s);
    auto mark = [&](const char* phone) {
        for (const Case& c : cases) {
            mirror_.Exec("UPDATE customer SET Status = 'UPDATE', Phone = ? WHERE ListID = ?",
                         {std::string(phone), c.key});
        }
    };
    mark("555-0111");

    EXPECT_EQ(RunAs(engine::cvOperRefresh, {"Customer"}), "Success") << env_.LogText();
    EXPECT_NE(LoadsLog().find("Customer: kept 2 rows with changes not yet written back"),
              std::string::npos)
        << LoadsLog();
    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Customer"}).rfind("Failed", 0), 0u)
        << "the company changed both records since they were read";
    mirror_.Exec("UPDATE customer SET Status = '' WHERE Status IS NOT NULL");
    EXPECT_EQ(RunAs(engine::cvOperRefresh, {"Customer"}), "Success") << env_.LogText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(
            mirror_.Value(std::string("SELECT ") + c.column + " FROM customer WHERE ListID = ?",
                          {c.key}),
            c.value);
        EXPECT_EQ(mirror_.Value("SELECT Phone FROM customer WHERE ListID = ?", {c.key}),
                  "555-0100");
    }

    mark("555-0122");
    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Customer"}), "Success") << Errors() << env_.LogText();
    auto company = world_.Company();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto records =
            corvalin::testing::CompanyRecords(company, "CustomerQueryRq", {{"ListID", c.key}});
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(std::string(records.front().first_child().child_value("Phone")), "555-0122");
        EXPECT_EQ(std::string(records.front().first_child().child_value(c.column)), c.value);
    }
    company->Close();
}

// A deletion of a record the company no longer holds fails with an error row that says so and
// how to clear the row; doing that clears it.
TEST_P(CvRunnerUnreadRecordsTest, ADeletionOfARecordTheCompanyNoLongerHoldsSaysHowToClearTheRow) {
    const std::string key =
        world_.AddToCompany("Invoice", {{"CustomerRef/FullName", world_.customer_},
                                        {"InvoiceLineAdd/ItemRef/FullName", world_.item_},
                                        {"InvoiceLineAdd/Quantity", "1"}});
    ASSERT_EQ(RunAs(engine::cvOperPopulate, {"Invoice"}), "Success") << env_.LogText();
    world_.DeleteInCompany("Invoice", key);
    mirror_.Exec("UPDATE invoice SET Status = 'DELETE' WHERE TxnID = ?", {key});

    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}).rfind("Failed", 0), 0u);
    const std::string error =
        mirror_.Value("SELECT Error_Desc FROM error_table WHERE IDKEY = ?", {key});
    EXPECT_NE(error.substr(0, 200).find("no longer holds this record"), std::string::npos) << error;
    EXPECT_NE(error.substr(0, 200).find("empty its Status and populate the table"),
              std::string::npos)
        << error;

    mirror_.Exec("UPDATE invoice SET Status = '' WHERE TxnID = ?", {key});
    EXPECT_EQ(RunAs(engine::cvOperPopulate, {"Invoice"}), "Success") << env_.LogText();
    EXPECT_EQ(mirror_.Count("invoice", "TxnID = ?", {key}), 0);
    EXPECT_EQ(mirror_.Count("invoicelinedetail", "IDKEY = ?", {key}), 0);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerUnreadRecordsTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
