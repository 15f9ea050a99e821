// The real runner program as a user's sessions meet it: an update task of pending invoices
// in a desktop mirror, written into a generated company. Two runners started from sessions
// with different runtime folders, or different data homes but one data folder named in the
// user's settings, never both run; what the programs make under the user's data
// is the user's alone; a data folder that cannot be made, and a configuration or status file
// that cannot be read or written, are said once, on standard error as well as in the log,
// and the runner serves on.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"
#include "engine/run/runner.h"
#include "platform/accounting/qb_connection.h"
#include "platform/company/testing/company_generator.h"
#include "platform/db/connection.h"
#include "service/cv_manager.h"
#include "service/shared_data.h"
#include "tests/service/second_user_world.h"
#include "tests/service/service_test_env.h"
#include "tests/support/mirror_fixtures.h"
#include "tests/support/other_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvalin::testing::Backend;
using corvalin::testing::TempDir;
using corvalin::testing::TestMirror;
using testing::WaitFor;

constexpr const char* kTask = "Push";

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RunnerSessionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterServiceClasses();
        company_ = (env_.Root() / "company.qbc").string();
        company::GeneratorOptions options;
        options.size = 120;
        company::GenerateCompany(company_, options);
        auto connection = Company();
        customer_ = corvalin::testing::FirstField(connection, "CustomerQueryRq", "FullName");
        item_ = corvalin::testing::FirstField(connection, "ItemServiceQueryRq", "FullName");
        connection->Close();
        ASSERT_FALSE(customer_.empty());
        ASSERT_FALSE(item_.empty());
    }

    std::shared_ptr<accounting::QBConnection> Company() {
        auto connection = std::make_shared<accounting::QBConnection>();
        connection->Open("", "Runner session tests", 2, company_);
        return connection;
    }

    // `count` invoices to be added, and the configuration of an update task that sends them,
    // due now and then every five hours.
    void PrepareUpdate(int count, bool trace = false) {
        invoices_ = count;
        for (int i = 1; i <= count; ++i) {
            const std::string key = "TMP-" + std::to_string(i);
            mirror_.Exec(
                "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, RefNumber) "
                "VALUES (?, 'ADD', ?, ?)",
                {key, customer_, "RS-" + std::to_string(i)});
            mirror_.Exec(
                "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity) "
                "VALUES (?, ?, '1')",
                {key, item_});
        }
        engine::CVConfig config;
        config.SetTraceQRP(trace);
        auto database = config.Databases()->Add("Mirror");
        database->SetDBTypeNumber(engine::cvDBTypeAccess);
        database->SetDBName(mirror_.path());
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

    // This user's runner in the test's namespace, its session's runtime folder `runtime`
    // (none when empty), what it says on standard error appended to ErrorFile(). Where the
    // test runs as root, the runner runs without root's right to pass over file permissions,
    // so a file the test makes unreadable is unreadable to it.
    // `session` holds further variables of the session ("NAME=value", or "NAME=" for one the
    // session has not), in place of this process's.
    std::unique_ptr<testing::ChildProcess> StartRunner(const fs::path& runtime = {},
                                                       std::vector<std::string> session = {}) {
        session.push_back("CORVALIN_IPC_NAMESPACE=" + env_.IpcNamespace());
        session.push_back(runtime.empty() ? "XDG_RUNTIME_DIR="
                                          : "XDG_RUNTIME_DIR=" + runtime.string());
        auto named = [&](const std::string& v) {
            for (const std::string& own : session)
                if (v.compare(0, own.find('=') + 1, own, 0, own.find('=') + 1) == 0) return true;
            return false;
        };
        std::vector<std::string> variables;
        for (std::string& v : testing::ChildProcess::CurrentEnvironment())
            if (!named(v)) variables.push_back(std::move(v));
        for (const std::string& v : session)
            if (v.back() != '=') variables.push_back(v);
        std::vector<std::string> argv;
        if (::geteuid() == 0)
            argv = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"};
        argv.push_back(CVRUNNER_PATH);
        argv.push_back("0.2");
        return std::make_unique<testing::ChildProcess>(argv, variables, ErrorFile().string());
    }
    fs::path ErrorFile() const { return env_.Root() / "cvrunner.err"; }

    std::string Status() {
        engine::CVTaskStatuses statuses(env_.DataFolder() / "CVStatus.xml");
        try {
            statuses.Load();
        } catch (...) {
            return {};
        }
        auto entry = statuses.Item(kTask);
        return entry ? entry->LastRunStatus : std::string();
    }
    long Pending() { return mirror_.Count("invoice", "Status = 'ADD'"); }
    long Written() { return mirror_.Count("invoice", "TxnID NOT LIKE 'TMP-%'"); }

    // Lets the scheduler make `passes` more passes: each re-read request is taken at a pass.
    void LetSchedulerPass(int passes = 2) {
        SharedData shared;
        for (int i = 0; i < passes; ++i) {
            shared.SetReadConfig(true);
            ASSERT_TRUE(WaitFor([&] { return !shared.ReadConfig(); }, 30s)) << env_.LogText();
        }
    }

    // Every invoice in the company once, none left to be added.
    void ExpectEachInvoiceOnce() {
        auto connection = Company();
        std::map<std::string, int> found;
        for (const auto& record : corvalin::testing::CompanyRecords(connection, "InvoiceQueryRq"))
            ++found[record.first_child().child_value("RefNumber")];
        connection->Close();
        for (int i = 1; i <= invoices_; ++i)
            EXPECT_EQ(found["RS-" + std::to_string(i)], 1) << "RS-" << i;
        EXPECT_EQ(Pending(), 0);
        EXPECT_EQ(Written(), invoices_);
    }

    testing::ServiceEnv env_;
    TestMirror mirror_{Backend::SQLite};
    std::string company_;
    std::string customer_;
    std::string item_;
    int invoices_ = 0;
};

// The runner of one session runs the update (held in the middle by another program's write
// on the mirror); a runner started from another session's runtime folder ends at once, the
// task run by hand from here meanwhile is refused, and a runner started from the first
// session's folder removed and made again ends at once too: every invoice reaches the company
// once.
TEST_F(RunnerSessionsTest, TwoRunnersWithDifferentRuntimeFoldersNeverRunOneTaskAtOnce) {
    PrepareUpdate(20);
    mirror_.Exec("CREATE TABLE holder (x INTEGER)");
    auto holder = std::make_shared<db::Connection>();
    holder->Open(mirror_.ConnectionString());
    holder->BeginTrans();
    holder->Execute("INSERT INTO holder (x) VALUES (1)");

    TempDir first, second, third;
    auto runner = StartRunner(first.path());
    ASSERT_TRUE(runner->Spawned());
    ASSERT_TRUE(WaitOnLog(env_, [&] { return Count(env_.LogText(), "Starting task: Push") == 1; }))
        << env_.LogText();

    // While the task runs: a runner of another session, and the task run by hand from here.
    auto other = StartRunner(second.path());
    EXPECT_EQ(other->WaitExit(30s), 0) << env_.LogText();
    ::setenv("XDG_RUNTIME_DIR", third.path().c_str(), 1);
    const std::string refused = testing::RunTaskByHand(kTask);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(refused, std::string("Task ") + kTask + " not started: the task is already running");
    holder->RollbackTrans();
    holder->Close();

    // The first session ends and a new one makes its runtime folder again.
    fs::remove_all(first.path());
    fs::create_directories(first.path());
    auto again = StartRunner(first.path());
    EXPECT_EQ(again->WaitExit(30s), 0) << env_.LogText();

    ASSERT_TRUE(WaitOnLog(env_, [&] { return Status() == "Success"; })) << Status() << "\n"
                                                                        << env_.LogText();
    runner->Signal(SIGTERM);
    EXPECT_EQ(runner->WaitExit(), 0);
    const std::string log = env_.LogText();
    EXPECT_EQ(Count(log, "\tCVRunner\tPrevious instance found, terminating"), 2u) << log;
    EXPECT_EQ(Count(log, "Starting task: Push"), 1u) << log;
    ExpectEachInvoiceOnce();
}

// The user's settings name the data folder; two sessions differ in their data home (and a
// run by hand from a third one): the runner of one session runs the update, the other's ends
// at once as a second instance and the run by hand is refused, since the locks live under the
// data folder the settings name. Every invoice reaches the company once.
TEST_F(RunnerSessionsTest, TwoRunnersWithDifferentDataHomesButOneDataFolderNeverRunOneTaskAtOnce) {
    TempDir settings, firstHome, secondHome, thirdHome;
    fs::create_directories(settings.path() / "Corvalin");
    std::ofstream(settings.path() / "Corvalin" / "Corvalin.ini")
        << "[Default]\nDataPath=" << env_.DataFolder().string() << "\n";
    ::setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
    ::unsetenv("CORVALIN_COMMON_DATA");
    ::setenv("XDG_DATA_HOME", thirdHome.path().c_str(), 1);
    struct Restore {
        std::string common;
        ~Restore() {
            ::unsetenv("XDG_CONFIG_HOME");
            ::unsetenv("XDG_DATA_HOME");
            ::setenv("CORVALIN_COMMON_DATA", common.c_str(), 1);
            engine::ResetEngineState();
        }
    } restore{env_.CommonData().string()};
    engine::ResetEngineState();
    ASSERT_EQ(engine::EngineState().gConfigPath, env_.DataFolder() / "CVConfig.xml");

    PrepareUpdate(20);
    mirror_.Exec("CREATE TABLE holder (x INTEGER)");
    auto holder = std::make_shared<db::Connection>();
    holder->Open(mirror_.ConnectionString());
    holder->BeginTrans();
    holder->Execute("INSERT INTO holder (x) VALUES (1)");

    auto runner = StartRunner({}, {"XDG_DATA_HOME=" + firstHome.path().string()});
    ASSERT_TRUE(runner->Spawned());
    ASSERT_TRUE(WaitOnLog(env_, [&] { return Count(env_.LogText(), "Starting task: Push") == 1; }))
        << env_.LogText() << ReadText(ErrorFile());

    auto other = StartRunner({}, {"XDG_DATA_HOME=" + secondHome.path().string()});
    EXPECT_EQ(other->WaitExit(30s), 0) << env_.LogText();
    const std::string refused = testing::RunTaskByHand(kTask);
    EXPECT_EQ(refused, std::string("Task ") + kTask + " not started: the task is already running");
    holder->RollbackTrans();
    holder->Close();

    ASSERT_TRUE(WaitOnLog(env_, [&] { return Status() == "Success"; })) << Status() << "\n"
                                                                        << env_.LogText();
    runner->Signal(SIGTERM);
    EXPECT_EQ(runner->WaitExit(), 0);
    const std::string log = env_.LogText();
    EXPECT_EQ(Count(log, "\tCVRunner\tPrevious instance found, terminating"), 1u) << log;
    EXPECT_EQ(Count(log, "Starting task: Push"), 1u) << log;
    ExpectEachInvoiceOnce();
    // The write-back keeps its bookkeeping in the mirror: nothing of it outside.
    EXPECT_FALSE(fs::exists(env_.DataFolder() / "Dravenhollow" / "QRP" / "Recovery"));
    EXPECT_FALSE(fs::exists(firstHome.path() / "Dravenhollow" / "QRP" / "Recovery"));
    EXPECT_FALSE(fs::exists(firstHome.path() / "Dravenhollow" / "Corvalin" / "Locks"));
}

// Every folder and file the programs make under the user's data, traces included, is the
// user's alone, and so is what an older version left readable by every account; another
// account (where the test runs as root) can read none of it.
TEST_F(RunnerSessionsTest, WhatTheProgramsMakeUnderTheUsersDataIsTheirsAlone) {
    PrepareUpdate(3, true);
    // The data as an older version left it, in a data home every account may enter.
    fs::permissions(env_.Root(), fs::perms(0755));
    for (const fs::path& folder :
         {env_.DataFolder() / "Logs", env_.CommonData() / "Dravenhollow" / "QRP" / "Logs"}) {
        fs::create_directories(folder);
        for (fs::path level = folder; level != env_.Root(); level = level.parent_path())
            fs::permissions(level, fs::perms(0755));
    }
    for (const fs::path& file :
         {env_.LogPath(), env_.DataFolder() / "CVStatus.xml", env_.DataFolder() / "CVConfig.xml"}) {
        std::ofstream(file, std::ios::app).flush();
        fs::permissions(file, fs::perms(0644));
    }

    auto runner = StartRunner();
    ASSERT_TRUE(runner->Spawned());
    ASSERT_TRUE(WaitOnLog(env_, [&] { return Status() == "Success"; })) << Status() << "\n"
                                                                        << env_.LogText();
    runner->Signal(SIGTERM);
    EXPECT_EQ(runner->WaitExit(), 0);

    std::vector<std::string> everything;
    size_t traces = 0;
    for (const auto& entry : fs::recursive_directory_iterator(env_.CommonData())) {
        const fs::path& path = entry.path();
        everything.push_back(path.string());
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 0777, S_ISDIR(st.st_mode) ? 0700u : 0600u) << path;
        if (path.parent_path() == env_.DataFolder() / "Logs" && path != env_.LogPath()) ++traces;
    }
    EXPECT_GT(traces, 0u) << "the update was traced";

    if (::geteuid() != 0) GTEST_SKIP() << "reading as a second account needs root";
    testing::SecondUserWorld world(env_.IpcNamespace());
    std::vector<std::string> read = {"read"};
    read.insert(read.end(), everything.begin(), everything.end());
    const testing::ProbeResult result = world.Probe(read);
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// A data folder that cannot be made is a file-access failure, as one that may not be written
// is, and the runner says so where it can be heard.
TEST_F(RunnerSessionsTest, ADataFolderThatCannotBeMadeIsSaidAsAFileAccessFailure) {
    std::ofstream(env_.Root() / "not-a-folder") << "x";
    ::setenv("CORVALIN_COMMON_DATA", (env_.Root() / "not-a-folder" / "share").c_str(), 1);
    auto runner = StartRunner();
    ::setenv("CORVALIN_COMMON_DATA", env_.CommonData().c_str(), 1);
    ASSERT_TRUE(runner->Spawned());
    EXPECT_EQ(runner->WaitExit(), 1);
    const std::string said = ReadText(ErrorFile());
    EXPECT_NE(said.find("cvrunner: CVRunner Error: Configuration Error: Path/File access error: " +
                        (env_.Root() / "not-a-folder").string()),
              std::string::npos)
        << said;
}

// A configuration file the runner cannot read: said once, in the log and on standard error;
// the runner runs on, and once the file is mended and read again, the task runs.
TEST_F(RunnerSessionsTest, AConfigurationThatCannotBeReadIsSaidOnceAndTheRunnerServesOn) {
    PrepareUpdate(3);
    const fs::path config = env_.DataFolder() / "CVConfig.xml";
    fs::permissions(config, fs::perms::none);
    auto runner = StartRunner();
    ASSERT_TRUE(runner->Spawned());
    CVManager controller;
    ASSERT_TRUE(WaitFor([&] { return controller.State() == cvStateRunning; }, 30s))
        << env_.LogText() << ReadText(ErrorFile());
    LetSchedulerPass();
    const std::string problem = "Configuration: " + config.string() + " did not load completely";
    EXPECT_EQ(Count(env_.LogText(), problem), 1u) << env_.LogText();
    EXPECT_EQ(Count(ReadText(ErrorFile()), problem), 1u) << ReadText(ErrorFile());
    EXPECT_EQ(Pending(), 3);

    // Mended, without telling the runner: its own pass reads the file again.
    fs::permissions(config, fs::perms(0600));
    EXPECT_TRUE(WaitOnLog(env_, [&] { return Status() == "Success"; })) << env_.LogText();
    EXPECT_EQ(Count(env_.LogText(), "Configuration: " + config.string() + " loaded"), 1u);
    ExpectEachInvoiceOnce();

    // A task added to the file by another program, again untold, runs too.
    {
        engine::CVConfig changed;
        ASSERT_EQ(changed.Load(), 0);
        auto task = changed.Tasks()->Add("Again");
        task->Operation = engine::cvOperUpdateQB;
        task->QBFile = company_;
        task->DatabaseName = "Mirror";
        task->SetTables({"Invoice"});
        task->RepeatUnits = engine::cvRptHours;
        task->RepeatInterval = 5;
        task->StartTime = com::OleDate::FromCivil(2020, 1, 1, 0, 0, 0);
        ASSERT_EQ(changed.Save(), 0);
    }
    EXPECT_TRUE(WaitOnLog(env_, [&] { return Count(env_.LogText(), "Starting task: Again") == 1; }))
        << env_.LogText();
    EXPECT_TRUE(controller.ShutDown());
    EXPECT_EQ(runner->WaitExit(), 0);
}

// A settings file holding a database name twice and a task name twice before the task (an
// earlier version wrote "Dup" + U+FFFE as a second "Dup"): the second of each is said in the
// log, once, and left out; the task after them runs on the first database of that name.
TEST_F(RunnerSessionsTest, ADuplicateNameInTheSettingsStopsOnlyItsOwnEntry) {
    PrepareUpdate(3);
    const fs::path config = env_.DataFolder() / "CVConfig.xml";
    std::string text = ReadText(config);
    const size_t database = text.find("</Database>");
    ASSERT_NE(database, std::string::npos) << text;
    text.insert(database + std::string("</Database>").size(),
                "<Database Name = \"MIRROR\"><DBType>MySQL</DBType></Database>");
    const size_t task = text.find("<Task Name = ");
    ASSERT_NE(task, std::string::npos) << text;
    text.insert(task,
                "<Task Name = \"Dup\"><Operation>Refresh</Operation></Task>"
                "<Task Name = \"dup\"><Operation>Refresh</Operation></Task>");
    { std::ofstream(config, std::ios::binary | std::ios::trunc) << text; }
    auto runner = StartRunner();
    ASSERT_TRUE(runner->Spawned());
    ASSERT_TRUE(WaitOnLog(env_, [&] { return Status() == "Success"; }))
        << Status() << "\n"
        << env_.LogText() << ReadText(ErrorFile());
    ExpectEachInvoiceOnce();
    const std::string log = env_.LogText();
    EXPECT_EQ(Count(log, "The settings file holds a second database named \"MIRROR\""), 1u) << log;
    EXPECT_EQ(Count(log, "The settings file holds a second task named \"dup\""), 1u) << log;
    EXPECT_EQ(Count(log, "did not load completely"), 0u) << log;
    runner->Signal(SIGTERM);
    EXPECT_EQ(runner->WaitExit(), 0);
}

// The company file is held by another program: open in single-user mode there (the runner's
// task is refused and waits between its connection attempts) or locked whole (the task's
// opening waits for the file). A stop during either wait ends the task as "Canceled" while
// the company is still held, without a further attempt and without the held opening running
// into its own time-out first (it would have logged a failed attempt): every wait on the way
// asks whether to stop. Nothing is sent.
TEST_F(RunnerSessionsTest, AStopWhileTheCompanyIsHeldEndsTheTaskWhileItIsHeld) {
    PrepareUpdate(3);
    struct Hold {
        const char* what;
        std::function<std::function<void()>()> take;  // gives the release
        const char* waiting;  // the log text that shows the task waits for the company
        size_t failedAttempts;
    };
    const Hold holds[] = {
        {"single-user session", [&] { return corvalin::testing::HoldInSingleUserMode(company_); },
         "Retrying connection", 1},
        {"file locked",
         [&]() -> std::function<void()> {
             auto other = std::make_shared<corvalin::testing::OtherProgram>(company_);
             EXPECT_TRUE(other->Run("PRAGMA locking_mode=EXCLUSIVE").ok);
             EXPECT_TRUE(other->Run("BEGIN EXCLUSIVE").ok);
             return [other] { EXPECT_EQ(other->Close(), 0); };
         },
         "ExecuteBackground Begin", 0},
    };
    for (const Hold& hold : holds) {
        SCOPED_TRACE(hold.what);
        const size_t before = env_.LogText().size();
        auto logSince = [&] { return env_.LogText().substr(before); };
        const std::function<void()> release = hold.take();
        auto runner = StartRunner();
        ASSERT_TRUE(runner->Spawned());
        ASSERT_TRUE(WaitOnLog(env_, [&] { return Count(logSince(), hold.waiting) == 1; }))
            << logSince() << ReadText(ErrorFile());
        runner->Signal(SIGTERM);
        EXPECT_TRUE(WaitOnLog(env_, [&] { return Status() == "Canceled"; })) << logSince();
        release();
        EXPECT_EQ(runner->WaitExit(), 0);

        const std::string log = logSince();
        EXPECT_EQ(Status(), "Canceled") << log;
        EXPECT_EQ(Count(log, "MakeQbConnection Error"), hold.failedAttempts) << log;
        EXPECT_EQ(Count(log, "stopped before a connection was opened"), 1u) << log;
        EXPECT_EQ(Pending(), 3);
    }
}

// A status file the runner cannot read (mode 000) or cannot write (0444): said once each, the
// task runs as it falls due and once only, its times kept in memory, and the file gets them
// once it can be written again.
class RunnerStatusFileTest : public RunnerSessionsTest,
                             public ::testing::WithParamInterface<fs::perms> {};

TEST_P(RunnerStatusFileTest, AStatusFileThatCannotBeWrittenIsSaidOnceAndTasksRunAsDue) {
    PrepareUpdate(3);
    const fs::path status = env_.DataFolder() / "CVStatus.xml";
    std::ofstream(status) << "<CorvalinStatus Version = \"1.0\">\r\n</CorvalinStatus>\r\n";
    fs::permissions(status, GetParam());
    const bool unreadable = (GetParam() & fs::perms::owner_read) == fs::perms::none;

    auto runner = StartRunner();
    ASSERT_TRUE(runner->Spawned());
    ASSERT_TRUE(WaitOnLog(env_, [&] { return Count(env_.LogText(), "WorkDone") == 1; }))
        << env_.LogText();
    LetSchedulerPass();
    const std::string log = env_.LogText();
    const std::string said = ReadText(ErrorFile());
    const std::string cannotRead = "Task status file " + status.string() + " cannot be read";
    const std::string cannotWrite = "Task status file " + status.string() + " cannot be written";
    EXPECT_EQ(Count(log, cannotRead), unreadable ? 1u : 0u) << log;
    EXPECT_EQ(Count(said, cannotRead), unreadable ? 1u : 0u) << said;
    EXPECT_EQ(Count(log, cannotWrite), 1u) << log;
    EXPECT_EQ(Count(said, cannotWrite), 1u) << said;
    EXPECT_EQ(Count(log, "Starting task: Push"), 1u) << log;
    EXPECT_EQ(Pending(), 0);

    fs::permissions(status, fs::perms(0600));
    EXPECT_TRUE(WaitOnLog(env_, [&] { return Status() == "Success"; })) << env_.LogText();
    runner->Signal(SIGTERM);
    EXPECT_EQ(runner->WaitExit(), 0);
    EXPECT_EQ(Count(env_.LogText(), "Starting task: Push"), 1u);
    ExpectEachInvoiceOnce();
}

INSTANTIATE_TEST_SUITE_P(Modes, RunnerStatusFileTest,
                         ::testing::Values(fs::perms::none, fs::perms(0444)),
                         [](const ::testing::TestParamInfo<fs::perms>& info) {
                             return info.param == fs::perms::none ? "Unreadable" : "ReadOnly";
                         });

}  // namespace
}  // namespace corvalin::service
