// The program's real task manager: a populate task run from the main window (offscreen)
// against the company stand-in into a SQLite mirror, and the scheduler pane following a real
// cvrunner that it starts. Each test has an inter-process namespace of its own, so it never
// meets another suite's runner.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <QApplication>

#include "config_app/common/globals.h"
#include "config_app/shell/main_presenter.h"
#include "config_app/shell/program_support.h"
#include "config_app/shell/task_manager.h"
#include "config_app/shell/widgets/main_window.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "platform/com/apartment.h"
#include "platform/company/store/company_store.h"
#include "platform/os/ipc_namespace.h"
#include "service/cv_manager.h"
#include "service/shared_data.h"
#include "tests/engine_run/run_test_support.h"
#include "tests/service/service_test_env.h"
#include "tests/support/qt_environment.h"

// POSIX leaves it to the program to declare this variable; RunnerChild copies it to build the
// environment of its child.
extern char** environ;

// The initializer registers the environment before main runs. The variable exists just to make
// that call happen, and googletest owns and deletes the object.
const auto* const gQt = ::testing::AddGlobalTestEnvironment(
    new corvalin::testing::QtEnvironment("config_app_run_tests"));

namespace corvalin::config_app {
namespace {

using namespace std::chrono_literals;

// Returns false when the timeout passes first, so callers assert on the result instead of carrying
// on with a half-finished run.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout = 60s) {
    return corvalin::testing::WaitForEvents(done, timeout);
}

TEST(ProgramRun, APopulateTaskRunFromTheProgramFillsTheMirror) {
    engine::testing::RunEnv env;
    // Set before the manager exists, so that the inter-process names it uses belong to this test.
    os::SetIpcNamespace(service::testing::UniqueIpcNamespace("cfgrun"));
    service::RegisterServiceClasses();
    {
        auto config = engine::testing::NewConfig(env);
        config->StartupScreenDisabled = true;
        auto task = config->Tasks()->Add("Load");
        task->Operation = engine::cvOperPopulate;
        task->QBFile = env.Company();
        task->DatabaseName = "Mirror";
        task->SetTables({"Customer", "Vendor"});
        ASSERT_EQ(config->Save(), 0);
    }
    {
        auto manager = std::make_shared<service::CVManager>();
        auto port = std::make_shared<CVManagerPort>(manager);
        auto prompter = std::make_shared<controls::RecordingPrompter>();
        MainPresenter presenter(port, prompter);
        presenter.ServiceManager = manager;
        // The manager's events reach the presenter through this hook. It holds its own reference
        // to the port, so the port lives as long as the hook does.
        presenter.Hooks.connectManager = [port](ManagerEvents* events) { port->Connect(events); };
        // Declared after the presenter it refers to, so it is destroyed first.
        MainWindow window(presenter);
        ASSERT_TRUE(window.Start());
        std::vector<std::string> tables;
        presenter.RunTask("Load");
        // RunTask returns while the task is still under way; the run is followed to its end in the
        // wait below.
        EXPECT_TRUE(presenter.TaskRunning());
        EXPECT_EQ(window.StatusPanel(1).toStdString(), "Running task Load");
        // The condition also samples the table name on each poll and stores it when it changes:
        // Customer, Customer, Vendor would store two names. A table that finishes between two
        // polls can be missed, so the test asks for at least one name, not for both.
        ASSERT_TRUE(WaitFor([&] {
            if (!presenter.Scheduler().TableText.empty() &&
                (tables.empty() || tables.back() != presenter.Scheduler().TableText))
                tables.push_back(presenter.Scheduler().TableText);
            return !presenter.TaskRunning();
        }));
        EXPECT_EQ(presenter.RunStatusText(), "Complete");
        EXPECT_EQ(window.StatusPanel(1).toStdString(), "Complete");
        // Searching backwards from position 0 tests for a prefix; the time after it differs from
        // run to run.
        EXPECT_EQ(presenter.Scheduler().StatusText.rfind("Completed at ", 0), 0u);
        EXPECT_FALSE(tables.empty());
        EXPECT_TRUE(prompter->messages.empty());
        EXPECT_TRUE(presenter.Exit());
    }
    auto store = company::CompanyStore::Open(env.Company());
    // Without this check, an empty mirror and an empty company would pass the comparison below.
    EXPECT_GT(env.MirrorRows("customer"), 0);
    EXPECT_EQ(env.MirrorRows("customer"), store->CountRecords("Customer"));
    EXPECT_EQ(env.MirrorRows("vendor"), store->CountRecords("Vendor"));
    os::SetIpcNamespace("");
}

TEST(ProgramRun, LaunchDetachedStartsAProgramOfItsOwn) {
    corvalin::testing::TempDir dir;
    const auto marker = dir.path() / "started";
    std::string error;
    ASSERT_TRUE(LaunchDetached("/bin/sh", {"-c", "echo $PPID > '" + marker.string() + "'"}, error))
        << error;
    // The shell creates the file before echo writes to it, so existence alone would be too early a
    // sign; the size must be above zero too.
    ASSERT_TRUE(WaitFor(
        [&] { return std::filesystem::exists(marker) && std::filesystem::file_size(marker) > 0; },
        60s));
    // A program that can't be found is reported through the return value, with its path in the
    // error text.
    EXPECT_FALSE(LaunchDetached((dir.path() / "missing").string(), {}, error));
    EXPECT_NE(error.find("missing"), std::string::npos);
}

// The runner as a child of this test, so it can be killed whatever happens.
class RunnerChild {
  public:
    // Starts the runner in the given namespace, with a copy of this process's environment in which
    // that one variable is replaced. The process id is kept for Exited and the destructor.
    bool Launch(const std::string& ns, std::string& error) {
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e) {
            // The 23 characters include the equals sign, so a variable whose name merely begins
            // the same way is kept. Dropping the inherited value leaves the child with a single
            // definition.
            if (std::strncmp(*e, "CORVALIN_IPC_NAMESPACE=", 23) != 0) variables.emplace_back(*e);
        }
        variables.push_back("CORVALIN_IPC_NAMESPACE=" + ns);
        std::vector<char*> envp;
        // These pointers refer to the strings inside the vector, so it must be complete by now: a
        // later push_back could move the strings and leave the pointers dangling.
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string program = CVRUNNER_PATH;
        std::string delay = "0.2";
        char* argv[] = {program.data(), delay.data(), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
            error = "cvrunner did not start";
            // After a failed spawn the id is unspecified; resetting it keeps the destructor from
            // signalling some unrelated process.
            pid_ = -1;
            return false;
        }
        return true;
    }
    // Polls without blocking, since waitpid has no timeout. Returns true at once if there is no
    // child, and false if the child outlives the timeout. How the child ended is not recorded.
    bool Exited(std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_)
                pid_ = -1;
            else if (std::chrono::steady_clock::now() > end)
                return false;
            else
                std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // SIGKILL can't be caught or ignored, so the blocking wait ends and no zombie is left, even
    // when a failed assertion leaves the test early.
    ~RunnerChild() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

  private:
    // A value of -1 means there is no child left to reap.
    pid_t pid_ = -1;
};

TEST(ProgramRun, TheSchedulerPaneFollowsARealRunnerItStarts) {
    service::testing::ServiceEnv env;
    env.WriteConfig("");
    auto manager = std::make_shared<service::CVManager>();
    auto port = std::make_shared<CVManagerPort>(manager);
    auto prompter = std::make_shared<controls::RecordingPrompter>();
    MainPresenter presenter(port, prompter);
    presenter.Hooks.connectManager = [port](ManagerEvents* events) { port->Connect(events); };
    std::string panel2;
    // The writer refers to a local string, so it is taken out again at the end of the test, before
    // that string goes away.
    SetStatusTextWriter([&](const std::string& text) { panel2 = text; });
    ASSERT_TRUE(presenter.Start());
    auto& pane = presenter.Scheduler();
    EXPECT_EQ(pane.StateText, "Stopped");
    EXPECT_TRUE(pane.StartEnabled);

    RunnerChild runner;
    // Makes the pane start the runner through RunnerChild, so the test owns the process and can
    // clean it up.
    pane.SetLauncher([&](std::string& error) { return runner.Launch(env.IpcNamespace(), error); });
    pane.Start();
    // The runner needs time to come up after Start, so each poll has the pane read the state
    // again.
    ASSERT_TRUE(WaitFor(
        [&] {
            pane.SetState();
            return pane.StateText == "Running";
        },
        30s));
    EXPECT_TRUE(pane.PauseEnabled && pane.StopEnabled && !pane.StartEnabled && !pane.ResumeEnabled);
    EXPECT_EQ(panel2, "Running");

    pane.Pause();
    // Checked without waiting: the pane must show the new state by the time Pause returns. Resume
    // and Stop are held to the same rule.
    EXPECT_EQ(pane.StateText, "Paused");
    EXPECT_TRUE(pane.ResumeEnabled && pane.StopEnabled && !pane.PauseEnabled);
    EXPECT_EQ(panel2, "Paused");
    pane.Resume();
    EXPECT_EQ(pane.StateText, "Running");
    pane.Stop();
    EXPECT_EQ(pane.StateText, "Stopped");
    EXPECT_EQ(panel2, "Stopped: ");
    // The pane can show Stopped while the process is still shutting down, so its exit is awaited
    // separately.
    EXPECT_TRUE(runner.Exited(30s));
    // The streamed message is evaluated only when the check fails, so front is not called on an
    // empty list.
    EXPECT_TRUE(prompter->messages.empty()) << prompter->messages.front().text;
    SetStatusTextWriter(nullptr);
}

}  // namespace
}  // namespace corvalin::config_app
