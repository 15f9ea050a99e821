// The update and full synchronisation operations of the task worker, with writers of the
// test registered under the updater's class names: the engine's order of listed tables,
// unsupported names, error rows as the outcome, and the refresh of a full synchronisation.
#include <gtest/gtest.h>

#include "engine/config/cv_config.h"
#include "engine/config/engine_state.h"
#include "engine/run/back_worker.h"
#include "engine/run/runner.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "tests/engine_run/run_test_support.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/error_log.h"
#include "updater/common/updater_state.h"
#include "updater/common/writer_registry.h"

namespace corvalin::engine {
namespace {

using testing::LogTexts;
using testing::ProcessorScript;
using testing::RunEnv;

// What the test writers did, in order.
struct WriterCalls {
    std::vector<std::string> classes;
    std::vector<bool> setStatusError;
    int errorsToWrite = 0;   // by each DoInvoice run
    bool reportRow = false;  // each run reports one processed row to the master
};
WriterCalls calls;

class TestWriter : public updater::EntityWriter {
  public:
    explicit TestWriter(std::string name) : name_(std::move(name)) {}
    bool UpdateAllowed() const override { return true; }
    bool DeletesAllowed() const override { return false; }
    int32_t Update() override {
        calls.classes.push_back(name_);
        calls.setStatusError.push_back(updater::UpdaterState().setStatusError);
        int written = 0;
        if (calls.reportRow) updater::UpdaterState().currentMaster->RaiseRecordEvent(1, 1);
        if (name_ == "DoInvoice") {
            for (; written < calls.errorsToWrite; ++written)
                updater::LogError("invoice", "-2147221202", "TxnID", "rejected",
                                  std::to_string(written + 1));
        }
        return written;
    }
    int32_t QueryNewRecords(int32_t) override { return 0; }
    // As the real ones: the bill payments' writer works the card payments' table too.
    EntityWriter* WriterOfTable(std::string_view table) override {
        if (name_ == "DoBillPayment")
            return table == "billpaymentcheck" || table == "billpaymentcreditcard" ? this : nullptr;
        if (name_ == "DoBillPaymentCreditCard")
            return table == "billpaymentcreditcard" ? this : nullptr;
        return nullptr;
    }

  private:
    std::string name_;
};

class UpdateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        calls = WriterCalls();
        testing::ClearWriterRegistry();
        for (const char* name : kWriters) {
            updater::WriterRegistry::Instance().Register(
                name, [name] { return std::make_shared<TestWriter>(name); });
        }
    }
    void TearDown() override { testing::ClearWriterRegistry(); }

    struct Outcome {
        int done = 0;
        std::vector<std::string> errors;
    };
    Outcome Run(int32_t operation, std::vector<std::string> tables) {
        auto worker = std::make_shared<BackWorker>();
        worker->QBFile = env_.Company();
        worker->DBConnectString = env_.Mirror();
        worker->Operation = operation;
        worker->Tables = std::move(tables);
        worker->LogPath = (env_.Root() / "w.log").string();
        Outcome outcome;
        com::ScopedConnection a = worker->WorkDone.Connect([&] { ++outcome.done; });
        com::ScopedConnection b =
            worker->WorkError.Connect([&](std::string& text) { outcome.errors.push_back(text); });
        worker->ExecuteBackground();
        env_.clock().Advance(std::chrono::seconds(20));
        return outcome;
    }
    std::vector<std::string> UpdateLines() {
        std::vector<std::string> lines;
        for (const auto& line : testing::ReadLog(env_.Root() / "w.log")) {
            if (line.text.find("pdat") != std::string::npos ||
                line.text.find("suppport") != std::string::npos)
                lines.push_back(std::to_string(line.level) + " " + line.text);
        }
        return lines;
    }

    static constexpr const char* kWriters[] = {
        "DoClass",           "DoCustomer",      "DoInvoice",
        "DoItemService",     "DoItemInventory", "DoItemNonInventory",
        "DoItemOtherCharge", "DoItemDiscount",  "DoItemAssembly",
        "DoItemFixedAsset",  "DoSalesOrder",    "DoBill",
        "DoPurchaseOrder",   "DoBillPayment",   "DoBillPaymentCreditCard",
        "DoReceivePayment",  "DoDeposit"};
    RunEnv env_;
    ProcessorScript script_;
};

TEST_F(UpdateTest, ListedTablesGoInTheEnginesOrder) {
    const Outcome outcome =
        Run(cvOperUpdateQB, {"invoice", "Customer", "CLASS", "STATEMENT CHARGE", "BILL PAYMENT",
                             "charge", "Item Service", "class"});
    // "STATEMENT CHARGE" has no writer and the statement charges' writer is not registered
    // here: their rows stay pending, so the run fails naming them, with an error row for each.
    EXPECT_EQ(outcome.done, 0);
    const std::string unsupported = "Corvalin does not suppport updating this table: ";
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0].rfind(unsupported + "STATEMENT CHARGE, charge. Name the task's "
                                                    "tables as its editor lists them",
                                      0),
              0u)
        << outcome.errors[0];
    EXPECT_EQ(env_.MirrorRows("error_table"), 2);
    // "class" is listed twice and updated twice; each copy only once.
    EXPECT_EQ(calls.classes,
              (std::vector<std::string>{"DoClass", "DoClass", "DoCustomer", "DoItemService",
                                        "DoInvoice", "DoBillPayment"}));
    EXPECT_EQ(UpdateLines(), (std::vector<std::string>{
                                 "0 Update",
                                 "0 Update table CLASS",
                                 "0 Update table class",
                                 "0 Update table Customer",
                                 "0 Update table Item Service",
                                 "0 Update table invoice",
                                 "0 Update table STATEMENT CHARGE",
                                 "1 " + unsupported + "STATEMENT CHARGE",
                                 "0 Update table charge",
                                 "1 " + unsupported + "charge",
                                 "0 Update table BILL PAYMENT",
                                 "0 End Update",
                             }));
}

// The names the task editor offers for payments and items run their writers; a name no
// writer serves is an error row and fails the run. The card payments, worked by the bill
// payments' writer already, are not worked twice.
TEST_F(UpdateTest, PaymentAndItemNamesRunTheirWritersAndOtherNamesFail) {
    const Outcome outcome =
        Run(cvOperUpdateQB, {"Terms", "Bill Payment Credit Card", "Items", "Bill Payment"});
    EXPECT_EQ(calls.classes,
              (std::vector<std::string>{"DoItemAssembly", "DoItemDiscount", "DoItemInventory",
                                        "DoItemNonInventory", "DoItemOtherCharge", "DoItemService",
                                        "DoItemFixedAsset", "DoBillPayment"}));
    calls = WriterCalls();
    Run(cvOperUpdateQB, {"Bill Payment Credit Card"});
    EXPECT_EQ(calls.classes, std::vector<std::string>{"DoBillPaymentCreditCard"});
    EXPECT_EQ(outcome.done, 0);
    ASSERT_EQ(outcome.errors.size(), 1u);
    // "Terms" is a table the editor lists: the advice is to take it out, not to name it so.
    EXPECT_EQ(outcome.errors[0],
              "Corvalin does not suppport updating this table: Terms. An update writes back "
              "nothing of it: take it out of the update's tables; nothing of it was sent.")
        << outcome.errors[0];
    EXPECT_TRUE(testing::Contains(LogTexts(env_.Root() / "w.log", "BackWorker"),
                                  "Corvalin does not suppport updating this table: Terms"));
}

// A table named without its blank ("ItemInventory", a task written by hand) is not updated:
// the run fails naming it, its error row says how to name it, and no row is said to have
// failed; rows that did fail are counted beside it.
TEST_F(UpdateTest, ATableNameNoWriterServesFailsNamingItAndNoRow) {
    const Outcome outcome = Run(cvOperUpdateQB, {"ItemInventory", "Customer"});
    EXPECT_EQ(calls.classes, std::vector<std::string>{"DoCustomer"});
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0],
              "Corvalin does not suppport updating this table: ItemInventory. Name the task's "
              "tables as its editor lists them (\"Item Inventory\", \"Invoice\"); nothing of it "
              "was sent.");
    for (const std::string& line : UpdateLines()) {
        EXPECT_EQ(line.find("failed"), std::string::npos) << line;
    }
    auto mirror = std::make_shared<db::Connection>();
    mirror->Open(env_.Mirror());
    auto rows = mirror->OpenRecordset(
        "SELECT Error_Desc FROM error_table WHERE Error_Table = 'iteminventory'");
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->Fields(0L).Value().ToString(), outcome.errors[0]);
    rows.reset();
    mirror->Close();
}

// A document named by another by its temporary key is written first: orders before the
// invoices and bills billing them, invoices before payments, payments before deposits.
TEST_F(UpdateTest, DocumentsGoBeforeTheDocumentsNamingThem) {
    Run(cvOperUpdateQB,
        {"DEPOSIT", "RECEIVE PAYMENT", "BILL", "INVOICE", "PURCHASE ORDER", "SALES ORDER"});
    EXPECT_EQ(calls.classes,
              (std::vector<std::string>{"DoSalesOrder", "DoPurchaseOrder", "DoInvoice", "DoBill",
                                        "DoReceivePayment", "DoDeposit"}));
}

TEST_F(UpdateTest, ACancelStopsBeforeTheNextTableAndTheRefresh) {
    calls.reportRow = true;
    for (int32_t operation : {cvOperUpdateQB, cvOperFullSync}) {
        SCOPED_TRACE(operation);
        calls.classes.clear();
        auto worker = std::make_shared<BackWorker>();
        worker->QBFile = env_.Company();
        worker->DBConnectString = env_.Mirror();
        worker->Operation = operation;
        worker->Tables = {"Class", "Customer", "Invoice"};
        worker->LogPath = (env_.Root() / "w.log").string();
        com::ScopedConnection cancel =
            worker->RecordProcessed.Connect([](int32_t&, int32_t&, bool& stop) { stop = true; });
        worker->ExecuteBackground();
        env_.clock().Advance(std::chrono::seconds(20));
        EXPECT_EQ(calls.classes, std::vector<std::string>{"DoClass"});
        const auto log = LogTexts(env_.Root() / "w.log", "BackWorker");
        EXPECT_TRUE(testing::Contains(log, "Operation Cancelled"));
        EXPECT_FALSE(testing::Contains(log, "Update table Customer"));
        EXPECT_FALSE(testing::Contains(log, "Refresh table Class"));
    }
}

TEST_F(UpdateTest, NoTablesRunsTheUpdatersOwnOrder) {
    EXPECT_EQ(Run(cvOperUpdateQB, {}).done, 1);
    // The updater's order also writes a document before those naming it.
    EXPECT_EQ(calls.classes,
              (std::vector<std::string>{"DoClass", "DoCustomer", "DoItemInventory",
                                        "DoItemNonInventory", "DoItemService", "DoItemOtherCharge",
                                        "DoItemDiscount", "DoItemAssembly", "DoItemFixedAsset",
                                        "DoSalesOrder", "DoPurchaseOrder", "DoInvoice", "DoBill",
                                        "DoBillPayment", "DoReceivePayment", "DoDeposit"}));
    EXPECT_EQ(UpdateLines().at(1), "0 Update All");
}

TEST_F(UpdateTest, ErrorRowsMakeTheRunFail) {
    {
        // Rows of an earlier run are emptied first.
        auto connection = std::make_shared<db::Connection>();
        connection->Open(env_.Mirror());
        connection->Execute(
            "INSERT INTO error_table (error_table, error_num, error_desc) VALUES ('x', '1', "
            "'old')");
        connection->Close();
    }
    calls.errorsToWrite = 2;
    const Outcome outcome = Run(cvOperUpdateQB, {"Invoice"});
    EXPECT_EQ(outcome.done, 0);
    EXPECT_EQ(outcome.errors, std::vector<std::string>{
                                  "Update detected 2 errors.  Check error table for details."});
    EXPECT_EQ(env_.MirrorRows("error_table"), 2);
    // The log names the table and how many of its rows failed.
    EXPECT_TRUE(testing::Contains(LogTexts(env_.Root() / "w.log", "BackWorker"),
                                  "Update of table invoice: 2 rows failed"));
}

TEST_F(UpdateTest, AFullSynchronisationRefreshesAndThenReportsTheErrors) {
    calls.errorsToWrite = 1;
    const Outcome outcome = Run(cvOperFullSync, {"Invoice", "Customer"});
    EXPECT_EQ(outcome.done, 0);
    EXPECT_EQ(outcome.errors, std::vector<std::string>{
                                  "Update detected 1 errors.  Check error table for details."});
    EXPECT_GT(env_.MirrorRows("customer"), 0);
    EXPECT_GT(env_.MirrorRows("invoice"), 0);
    const auto log = LogTexts(env_.Root() / "w.log", "BackWorker");
    EXPECT_TRUE(testing::Contains(log, "FullSynch"));
    EXPECT_TRUE(testing::Contains(log, "Refresh table Customer"));
    EXPECT_FALSE(testing::Contains(log, "End Update"));
}

TEST_F(UpdateTest, StatusMarksFollowTheConfigurationInBothOperations) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        EngineState().SharedConfig()->SetStatusResult = on;
        calls = WriterCalls();
        EXPECT_EQ(Run(cvOperUpdateQB, {"Class"}).done, 1);
        EXPECT_EQ(Run(cvOperFullSync, {"Class"}).done, 1);
        EXPECT_EQ(calls.setStatusError, (std::vector<bool>{on, on}));
    }
}

TEST_F(UpdateTest, TheRunnerReportsUpdateErrors) {
    auto config = testing::NewConfig(env_);
    auto task = config->Tasks()->Add("Send");
    task->Operation = cvOperUpdateQB;
    task->QBFile = env_.Company();
    task->DatabaseName = "Mirror";
    task->SetTables({"Invoice"});
    ASSERT_EQ(config->Save(), 0);
    calls.errorsToWrite = 2;
    Runner runner;
    runner.TaskName = "Send";
    std::vector<std::string> errors;
    com::ScopedConnection link =
        runner.Error.Connect([&](std::string& text) { errors.push_back(text); });
    runner.ExecuteBackground();
    const std::string text = "Update detected 2 errors.  Check error table for details.";
    EXPECT_EQ(errors, std::vector<std::string>{text});
    EXPECT_TRUE(
        testing::Contains(LogTexts(env_.LogPath(), "Corvalin:Runner"), "ErrorExit: " + text));
    EXPECT_EQ(env_.Status("Send").LastRunStatus, "Failed: " + text);
}

}  // namespace
}  // namespace corvalin::engine
