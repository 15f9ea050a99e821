// The real runner program writing pending invoices of a mirror (a desktop file or a
// database on the private MariaDB server) into a generated company, stopped, killed or paused in
// the middle of the update and then run again: each invoice reaches the company once, and no row
// the company holds is left to be added.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"
#include "engine/run/runner.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/company/testing/company_generator.h"
#include "service/cv_manager.h"
#include "tests/service/service_test_env.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/mirror_fixtures.h"
#include "tests/support/other_program.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvalin::testing::Backend;
using corvalin::testing::TestMirror;
using testing::WaitFor;

constexpr int kInvoices = 150;
constexpr const char* kTask = "Push";

class RunnerProcess : public testing::ChildProcess {
  public:
    explicit RunnerProcess(const testing::ServiceEnv& env)
        : ChildProcess({CVRUNNER_PATH, "0.2"}, Environment(env)) {}

  private:
    static std::vector<std::string> Environment(const testing::ServiceEnv& env) {
        std::vector<std::string> variables;
        for (std::string& v : CurrentEnvironment()) {
            if (v.rfind("CORVALIN_IPC_NAMESPACE=", 0) != 0) variables.push_back(std::move(v));
        }
        variables.push_back("CORVALIN_IPC_NAMESPACE=" + env.IpcNamespace());
        return variables;
    }
};

class CvRunnerUpdateTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        RegisterServiceClasses();
        company_ = (env_.Root() / "company.qbc").string();
        company::GeneratorOptions options;
        options.size = 120;
        company::GenerateCompany(company_, options);
        {
            auto connection = Company();
            customer_ = corvalin::testing::FirstField(connection, "CustomerQueryRq", "FullName");
            item_ = corvalin::testing::FirstField(connection, "ItemServiceQueryRq", "FullName");
            invoicesBefore_ = static_cast<int>(CompanyInvoices(connection).size());
            connection->Close();
        }
        ASSERT_FALSE(customer_.empty());
        ASSERT_FALSE(item_.empty());
        for (int i = 1; i <= kInvoices; ++i) {
            const std::string key = "TMP-" + std::to_string(i);
            mirror_.Exec(
                "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, RefNumber) "
                "VALUES (?, 'ADD', ?, ?)",
                {key, customer_, "E2E-" + std::to_string(i)});
            mirror_.Exec(
                "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity) "
                "VALUES (?, ?, '1')",
                {key, item_});
        }
        engine::CVConfig config;
        auto database = config.Databases()->Add("Mirror");
        if (GetParam() == Backend::SQLite) {
            database->SetDBTypeNumber(engine::cvDBTypeAccess);
            database->SetDBName(mirror_.path());
        } else {
            const auto server = corvalin::testing::MariaDbFromEnvironment();
            ASSERT_TRUE(server);
            const std::string text = mirror_.ConnectionString();
            const size_t at = text.find("DATABASE=") + 9;
            database->SetDBTypeNumber(engine::cvDBTypeMySQL);
            database->SetDBName(text.substr(at, text.find(';', at) - at));
            database->DBServer = server->host;
            database->DBPort = std::to_string(server->port);
            database->DBUser = server->user;
            database->DBPassword = server->password;
        }
        auto task = config.Tasks()->Add(kTask);
        task->Operation = engine::cvOperUpdateQB;
        task->QBFile = company_;
        task->DatabaseName = "Mirror";
        task->SetTables({"Invoice"});
        task->RepeatUnits = engine::cvRptHours;
        task->RepeatInterval = 5;
        task->StartTime = com::OleDate::FromCivil(2020, 1, 1, 0, 0, 0);
        ASSERT_EQ(config.Save(), 0);
    }

    std::shared_ptr<accounting::QBConnection> Company() {
        auto connection = std::make_shared<accounting::QBConnection>();
        connection->Open("", "Runner tests", 2, company_);
        return connection;
    }
    // RefNumber -> how many invoices of the company carry it.
    static std::map<std::string, int> CompanyInvoices(
        const std::shared_ptr<accounting::QBConnection>& connection) {
        accounting::XMLBuilder query(connection);
        query.BeginRequest("InvoiceQueryRq", "", "", "");
        query.EndRequest("InvoiceQueryRq");
        const auto answer = query.Send();
        std::map<std::string, int> found;
        for (pugi::xml_node ret : answer->document_element()
                                      .child("QBXMLMsgsRs")
                                      .child("InvoiceQueryRs")
                                      .children("InvoiceRet")) {
            ++found[ret.child_value("RefNumber")];
        }
        return found;
    }

    std::string Status() {
        engine::CVTaskStatuses statuses(env_.DataFolder() / "CVStatus.xml");
        statuses.Load();
        auto entry = statuses.Item(kTask);
        return entry ? entry->LastRunStatus : std::string();
    }
    // Rows under the company's key (with the default options the mark is emptied).
    long Written() { return mirror_.Count("invoice", "TxnID NOT LIKE 'TMP-%'"); }
    long Pending() { return mirror_.Count("invoice", "Status = 'ADD'"); }

    // A pending key in the runner's journal: the company took a record whose key the
    // mirror does not hold yet.
    bool JournalHoldsAKey() {
        const fs::path folder = env_.CommonData() / "Dravenhollow" / "QRP" / "Recovery";
        std::error_code error;
        for (const auto& file : fs::recursive_directory_iterator(folder, error)) {
            if (!file.is_regular_file()) continue;
            std::ifstream in(file.path(), std::ios::binary);
            std::vector<char> slot(512);
            while (in.read(slot.data(), slot.size())) {
                if (slot[0] == 'K') return true;
            }
        }
        return false;
    }

    // Runs the runner until the task has succeeded, then stops it.
    void RunToSuccess() {
        RunnerProcess runner(env_);
        ASSERT_TRUE(runner.Spawned());
        ASSERT_TRUE(WaitFor([&] { return Status() == "Success"; }, 120s)) << Status() << "\n"
                                                                          << env_.LogText();
        runner.Signal(SIGTERM);
        EXPECT_EQ(runner.WaitExit(60s), 0);
    }

    // Every invoice once in the company, every row written back under the company's key.
    void ExpectEachInvoiceOnce() {
        auto connection = Company();
        const auto invoices = CompanyInvoices(connection);
        connection->Close();
        int ours = 0;
        for (int i = 1; i <= kInvoices; ++i) {
            const auto it = invoices.find("E2E-" + std::to_string(i));
            const int count = it == invoices.end() ? 0 : it->second;
            EXPECT_EQ(count, 1) << "E2E-" << i;
            ours += count;
        }
        EXPECT_EQ(ours, kInvoices);
        EXPECT_EQ(Pending(), 0);
        EXPECT_EQ(Written(), kInvoices);
        EXPECT_EQ(mirror_.Count("invoice", "TxnID LIKE 'TMP-%'"), 0);
        EXPECT_EQ(mirror_.Count("invoicelinedetail", "IDKEY LIKE 'TMP-%'"), 0);
    }

    testing::ServiceEnv env_;
    TestMirror mirror_{GetParam()};
    std::string company_;
    std::string customer_;
    std::string item_;
    int invoicesBefore_ = 0;
};

// The service manager's stop (SIGTERM): the task is cancelled after the row it is on, the
// runner ends once it has, the status says "Canceled", and the next run sends the rest.
TEST_P(CvRunnerUpdateTest, AStopDuringAnUpdateCancelsItAndTheNextRunSendsTheRestOnce) {
    {
        RunnerProcess runner(env_);
        ASSERT_TRUE(runner.Spawned());
        ASSERT_TRUE(WaitFor([&] { return Written() >= 5; }, 120s)) << env_.LogText();
        runner.Signal(SIGTERM);
        EXPECT_EQ(runner.WaitExit(60s), 0) << env_.LogText();
    }
    EXPECT_EQ(Status(), "Canceled") << env_.LogText();
    EXPECT_GT(Pending(), 0) << "the stop came before the end of the update";
    EXPECT_EQ(Written() + Pending(), kInvoices) << "every row is written or still to be added";

    RunToSuccess();
    ExpectEachInvoiceOnce();
}

// A kill between the company's commit and the mirror's re-key (another session holds the
// mirror, or the line rows, so the runner waits there): the next run puts the kept key in
// place instead of adding the invoice again.
TEST_P(CvRunnerUpdateTest, AKillBetweenTheCompanysCommitAndTheReKeyAddsNothingTwice) {
    if (GetParam() == Backend::SQLite) mirror_.Exec("CREATE TABLE holder (x INTEGER)");
    {
        RunnerProcess runner(env_);
        ASSERT_TRUE(runner.Spawned());
        ASSERT_TRUE(WaitFor([&] { return Written() >= 5; }, 120s)) << env_.LogText();
        auto holder = std::make_shared<db::Connection>();
        holder->Open(mirror_.ConnectionString());
        holder->BeginTrans();
        if (GetParam() == Backend::SQLite)
            holder->Execute("INSERT INTO holder (x) VALUES (1)");
        else
            holder->OpenRecordset("SELECT IDKEY FROM invoicelinedetail FOR UPDATE");
        ASSERT_TRUE(WaitFor([&] { return JournalHoldsAKey(); }, 60s)) << env_.LogText();
        runner.Kill();
        EXPECT_EQ(runner.WaitExit(), -2);
        holder->RollbackTrans();
        holder->Close();
    }
    EXPECT_EQ(Status(), "Running") << "a killed runner reports nothing";
    EXPECT_GT(Pending(), 0);

    RunToSuccess();
    ExpectEachInvoiceOnce();
    EXPECT_FALSE(JournalHoldsAKey());
}

// A pause asked for during an update returns once the update has ended; the task run by
// hand meanwhile from another process is refused while the scheduler's run is under way.
TEST_P(CvRunnerUpdateTest, APauseWaitsForTheUpdateAndTheTaskIsNeverRunTwiceAtOnce) {
    RunnerProcess runner(env_);
    ASSERT_TRUE(runner.Spawned());
    CVManager controller;
    ASSERT_TRUE(WaitFor([&] { return Written() >= 5; }, 120s)) << env_.LogText();

    // Another process's on-demand run of the task while the update runs.
    std::string refused = "(none)";
    {
        engine::Runner byHand;
        byHand.TaskName = kTask;
        com::ScopedConnection link = byHand.Error.Connect([&](std::string& m) { refused = m; });
        byHand.ExecuteBackground();
    }
    EXPECT_EQ(refused, std::string("Task ") + kTask + " not started: the task is already running");

    EXPECT_TRUE(controller.Pause());
    EXPECT_EQ(controller.State(), cvStatePaused);
    EXPECT_EQ(Status(), "Success") << "paused only once the update had ended";
    EXPECT_EQ(Pending(), 0);

    std::string statusRet;
    EXPECT_EQ(controller.RunNow(kTask, statusRet), 0) << statusRet;
    EXPECT_EQ(controller.State(), cvStatePaused);
    EXPECT_TRUE(controller.ShutDown());
    EXPECT_EQ(runner.WaitExit(60s), 0);
    ExpectEachInvoiceOnce();
}

// A desktop mirror that another program still has open as the runner's task ends stays in
// write-ahead-log mode only until that program closes it: the runner, idle between its
// tasks, then puts it back to one file in rollback-journal mode with nothing beside it.
class CvRunnerDesktopMirrorTest : public CvRunnerUpdateTest {};

TEST_P(CvRunnerDesktopMirrorTest, TheRunnerPutsTheMirrorBackOnceAnotherProgramThatHadItOpenCloses) {
    mirror_.connection()->Close();  // no session of this process holds the mirror
    ASSERT_TRUE(corvalin::testing::DesktopFileComesAlone(mirror_.path()));
    corvalin::testing::OtherProgram other(mirror_.path(), 5000);
    // The other program works on the mirror in the runner's mode, and holds it open.
    ASSERT_EQ(other.Value("PRAGMA journal_mode=WAL"), "wal");
    ASSERT_EQ(other.Value("SELECT COUNT(*) FROM invoice WHERE Status = 'ADD'"),
              std::to_string(kInvoices));
    RunnerProcess runner(env_);
    ASSERT_TRUE(runner.Spawned());
    ASSERT_TRUE(WaitFor([&] { return Status() == "Success"; }, 120s)) << env_.LogText();
    EXPECT_EQ(other.Value("SELECT COUNT(*) FROM invoice WHERE Status = 'ADD'"), "0");
    EXPECT_EQ(corvalin::testing::DesktopJournalMode(mirror_.path()), 2);
    ASSERT_EQ(other.Close(), 0);
    EXPECT_TRUE(corvalin::testing::DesktopFileComesAlone(mirror_.path())) << env_.LogText();
    runner.Signal(SIGTERM);
    EXPECT_EQ(runner.WaitExit(60s), 0);
    mirror_.connection()->Open(mirror_.ConnectionString());
    ExpectEachInvoiceOnce();
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerUpdateTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);
INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerDesktopMirrorTest, ::testing::Values(Backend::SQLite),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
