// The scheduler loop in the test's thread: its conversation with the host, scheduled tasks
// on threads of their own, and the connection watchdog.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "engine/config/cv_config.h"
#include "engine/config/engine_state.h"
#include "engine/run/poller.h"
#include "engine/run/runner.h"
#include "engine/run/work_tracker.h"
#include "platform/com/apartment.h"
#include "platform/com/com_error.h"
#include "platform/com/thread_factory.h"
#include "tests/engine_run/run_test_support.h"

extern char** environ;

namespace corvalin::engine {
namespace {

namespace fs = std::filesystem;
using testing::ClockDriver;
using testing::Contains;
using testing::LogTexts;
using testing::ProcessorScript;
using testing::RunEnv;

struct Flags {
    bool shutDown = false;
    bool pause = false;
    bool readConfig = false;
};

class PollerTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::InstallTestExtension(env_); }

    // A task "Job" of the test extension that runs until the file `go` exists; a cancelable
    // one also asks at each progress event whether to stop.
    void AddWaitingJob(CVConfig& config, const fs::path& go, bool cancelable = false) {
        ExtensionTask(config, "Job", "TestExt.Wait",
                      "<Parameters><WaitFor>" + go.string() + "</WaitFor>" +
                          (cancelable ? "<Cancelable/>" : "") + "</Parameters>");
    }

    // Runs the loop; `keepAlive` is called with the pass number (from 1) and sets the flags.
    // Events are recorded in `events_`.
    void RunLoop(Poller& poller, const std::function<void(int, Flags&)>& keepAlive) {
        int pass = 0;
        com::ScopedConnection a =
            poller.KeepAlive.Connect([&](bool& shutDown, bool& pause, bool& readConfig) {
                Flags flags{shutDown, pause, readConfig};
                ++pass;
                keepAlive(pass, flags);
                shutDown = flags.shutDown;
                pause = flags.pause;
                readConfig = flags.readConfig;
                // Time-outs of a test that went wrong.
                if (pass > 5000) shutDown = true;
            });
        com::ScopedConnection b = poller.PausedEvent.Connect([&] { events_.push_back("Paused"); });
        com::ScopedConnection c = poller.Resumed.Connect([&] { events_.push_back("Resumed"); });
        com::ScopedConnection d =
            poller.ShutDownEvent.Connect([&] { events_.push_back("ShutDown"); });
        com::ScopedConnection e = poller.ErrorExit.Connect(
            [&](std::string& message) { events_.push_back("ErrorExit: " + message); });
        poller.ExecuteBackground();
    }

    // Lets the events of a worker still running after the loop arrive, until the tracker is
    // free (real time, at most 30 s).
    void DrainWorker(Poller& poller) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (poller.Tracker() && poller.Tracker()->Busy() &&
               std::chrono::steady_clock::now() < limit) {
            com::pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void SaveConfig(const std::function<void(CVConfig&)>& fill) {
        auto config = testing::NewConfig(env_);
        fill(*config);
        ASSERT_EQ(config->Save(), 0);
    }
    std::shared_ptr<CVTask> ExtensionTask(CVConfig& config, const std::string& name,
                                          const std::string& progId, const std::string& params) {
        if (!config.Extensions()->ItemExists("Ext")) {
            auto extension = config.Extensions()->Add("Ext");
            extension->RunProgId = progId;
        }
        auto task = config.Tasks()->Add(name);
        task->Operation = cvOperExtension;
        task->ExtensionName = "Ext";
        task->Parameters = params;
        task->RepeatUnits = cvRptMins;
        task->RepeatInterval = 0;
        task->StartTime = env_.clock().Now().AddDays(-1);
        return task;
    }
    std::shared_ptr<CVTask> PopulateTask(CVConfig& config) {
        auto task = config.Tasks()->Add("Load");
        task->Operation = cvOperPopulate;
        task->QBFile = env_.Company();
        task->DatabaseName = "Mirror";
        task->SetTables({"Customer"});
        task->RepeatUnits = cvRptDaily;
        task->RepeatInterval = 1;
        task->StartTime = env_.clock().Now().AddDays(-1);
        return task;
    }
    std::vector<std::string> PollerLog() { return LogTexts(env_.LogPath(), "Corvalin:Poller"); }
    int Starts(const std::string& task) {
        int n = 0;
        for (const auto& t : LogTexts(env_.LogPath(), "WorkTracker"))
            n += t == "Starting task: " + task;
        return n;
    }

    RunEnv env_;
    std::vector<std::string> events_;
};

TEST_F(PollerTest, PauseResumeAndShutDown) {
    Poller poller;
    RunLoop(poller, [&](int pass, Flags& f) {
        f.pause = pass >= 2 && pass < 4;
        f.shutDown = pass == 5;
    });
    EXPECT_EQ(events_, (std::vector<std::string>{"Paused", "Resumed", "ShutDown"}));
    const auto log = PollerLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Startup");
    EXPECT_EQ(log[1], "Shutdown");
}

TEST_F(PollerTest, ARereadWithAResumeLoadsBeforeTheNextTaskIsSought) {
    const fs::path go = env_.Root() / "go";
    std::ofstream(go) << "";
    Poller poller;
    bool startedOnResume = false;
    RunLoop(poller, [&](int pass, Flags& f) {
        if (pass == 1) {
            f.pause = true;
            // Written while paused; the loop has loaded the empty configuration at its start.
            SaveConfig([&](CVConfig& config) { AddWaitingJob(config, go); });
        }
        if (pass == 3) {
            f.pause = false;
            f.readConfig = true;
        }
        if (pass == 4) {
            // The task was started in the pass of the resume.
            startedOnResume = Starts("Job") == 1;
            f.readConfig = false;
            f.shutDown = true;
        }
    });
    DrainWorker(poller);
    EXPECT_TRUE(startedOnResume);
    EXPECT_EQ(events_, (std::vector<std::string>{"Paused", "Resumed", "ShutDown"}));
}

TEST_F(PollerTest, AnErrorEndsTheLoopWithErrorExit) {
    Poller poller;
    RunLoop(poller, [&](int pass, Flags&) {
        if (pass == 2) com::RaiseError(com::vbObjectError, "Test", "host gone");
    });
    EXPECT_EQ(events_, std::vector<std::string>{"ErrorExit: host gone"});
    EXPECT_FALSE(Contains(PollerLog(), "Shutdown"));
}

TEST_F(PollerTest, AScheduledTaskRunsOnItsOwnThreadWithoutTheWatchdog) {
    ProcessorScript script;
    SaveConfig([&](CVConfig& config) { PopulateTask(config); });
    ClockDriver driver(env_.clock(), std::chrono::milliseconds(20));
    Poller poller;
    RunLoop(poller,
            [&](int, Flags& f) { f.shutDown = env_.Status("Load").LastRunStatus == "Success"; });
    DrainWorker(poller);
    EXPECT_EQ(env_.Status("Load").LastRunStatus, "Success");
    EXPECT_GT(env_.MirrorRows("customer"), 0);
    EXPECT_EQ(Starts("Load"), 1);
    for (const auto& text : PollerLog()) EXPECT_EQ(text.find("Timeout"), std::string::npos) << text;
}

TEST_F(PollerTest, AScheduledWorkerRunsWithTheConfiguredOptions) {
    ProcessorScript script;
    SaveConfig([&](CVConfig& config) {
        // An option of the thread: the worker's own thread must load it.
        config.SetTraceRefresh(true);
        auto task = PopulateTask(config);
        task->Operation = cvOperRefresh;
        task->RepeatUnits = cvRptMins;
        task->RepeatInterval = 0;
    });
    ClockDriver driver(env_.clock(), std::chrono::milliseconds(10));
    Poller poller;
    auto runs = [&] {
        int n = 0;
        for (const auto& t : LogTexts(env_.LogPath(), "WorkTracker")) n += t == "WorkDone";
        return n;
    };
    // The first run loads the table whole; the second refreshes it from its history.
    RunLoop(poller, [&](int, Flags& f) { f.shutDown = runs() >= 2; });
    DrainWorker(poller);
    EXPECT_EQ(env_.Status("Load").LastRunStatus, "Success");
    EXPECT_GT(env_.MirrorRows("customer"), 0);
    EXPECT_TRUE(fs::exists(env_.DataFolder() / "Logs" / "RefreshCustomer.xml"));
}

TEST_F(PollerTest, ATaskFailingBeforeItConnectsEndsTheWatchAtOnce) {
    ProcessorScript script;
    script.FailOpen(1, int32_t(0x80040414), "no access");
    SaveConfig([&](CVConfig& config) { PopulateTask(config); });
    ClockDriver driver(env_.clock(), std::chrono::milliseconds(10));
    Poller poller;
    RunLoop(poller, [&](int, Flags& f) {
        f.shutDown = !env_.Status("Load").LastRunStatus.empty() &&
                     env_.Status("Load").LastRunStatus != "Running";
    });
    DrainWorker(poller);
    EXPECT_EQ(env_.Status("Load").LastRunStatus, "Failed: no access: -2147220460");
    for (const auto& text : PollerLog()) EXPECT_EQ(text.find("Timeout"), std::string::npos) << text;
}

TEST_F(PollerTest, NoConnectionWithinNinetySecondsEndsTheAccountingProgram) {
    // A stand-in for the accounting program.
    const fs::path program = env_.Root() / "QBW32.EXE";
    fs::copy_file("/bin/sleep", program);
    std::string path = program.string();
    char arg[] = "60";
    char* argv[] = {path.data(), arg, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    ProcessorScript script;
    script.HoldOpen();
    SaveConfig([&](CVConfig& config) { PopulateTask(config); });
    ClockDriver driver(env_.clock(), std::chrono::milliseconds(500));
    Poller poller;
    const auto start = env_.clock().Steady();
    std::chrono::steady_clock::duration atStop{};
    // The host is asked while the loop waits whether to stop; it says so once the watchdog is
    // done.
    RunLoop(poller, [&](int, Flags& f) {
        if (!f.shutDown && Contains(PollerLog(), "QBW32.EXE Terminated")) {
            atStop = env_.clock().Steady() - start;
            f.shutDown = true;
            script.Release();
        }
    });
    EXPECT_GE(atStop, std::chrono::seconds(210));

    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    const auto lines = testing::ReadLog(env_.LogPath());
    int timeouts = 0, terminated = 0;
    for (const auto& line : lines) {
        if (line.source != "Corvalin:Poller") continue;
        if (line.text == "Timeout connecting to QuickBooks, killing QBW32.EXE") {
            ++timeouts;
            EXPECT_EQ(line.level, -2147221504);
        }
        terminated += line.text == "QBW32.EXE Terminated";
    }
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(terminated, 1);

    // The stop cancelled the worker once the program let it go on, and the loop waited.
    DrainWorker(poller);
    EXPECT_EQ(env_.Status("Load").LastRunStatus, "Canceled");
}

// A stop asked for while the loop watches a start for its connection ends the watch at
// once: no process is ended and the loop goes on to cancel the task.
TEST_F(PollerTest, AStopDuringTheConnectionWatchEndsItAtOnce) {
    ProcessorScript script;
    script.HoldOpen();
    SaveConfig([&](CVConfig& config) { PopulateTask(config); });
    ClockDriver driver(env_.clock(), std::chrono::milliseconds(20));
    Poller poller;
    const auto start = env_.clock().Steady();
    std::chrono::steady_clock::duration atStop{};
    RunLoop(poller, [&](int pass, Flags& f) {
        if (pass != 2) return;  // the first pass starts the task
        atStop = env_.clock().Steady() - start;
        f.shutDown = true;
        script.Release();
    });
    DrainWorker(poller);
    EXPECT_LT(atStop, std::chrono::seconds(90));
    for (const auto& text : PollerLog()) EXPECT_EQ(text.find("QBW32"), std::string::npos) << text;
    EXPECT_EQ(Starts("Load"), 1);
    EXPECT_NE(env_.Status("Load").LastRunStatus, "Running");
}

// A stop asked for during the two minutes after the accounting program was ended ends
// that wait at once too.
TEST_F(PollerTest, AStopDuringTheWaitAfterTheWatchdogEndsItAtOnce) {
    ProcessorScript script;
    script.HoldOpen();
    SaveConfig([&](CVConfig& config) { PopulateTask(config); });
    ClockDriver driver(env_.clock(), std::chrono::milliseconds(500));
    Poller poller;
    std::optional<std::chrono::steady_clock::time_point> stoppedAt;
    std::chrono::steady_clock::duration untilNextPass{};
    RunLoop(poller, [&](int, Flags& f) {
        if (stoppedAt) {
            if (untilNextPass == std::chrono::steady_clock::duration{}) {
                untilNextPass = env_.clock().Steady() - *stoppedAt;
            }
            return;
        }
        if (Contains(PollerLog(), "Timeout connecting to QuickBooks, killing QBW32.EXE")) {
            stoppedAt = env_.clock().Steady();
            f.shutDown = true;
            script.Release();
        }
    });
    DrainWorker(poller);
    ASSERT_TRUE(stoppedAt);
    EXPECT_LT(untilNextPass, std::chrono::seconds(60));
    EXPECT_TRUE(Contains(PollerLog(), "QBW32.EXE Terminated"));
}

// A re-read asked for during the watch is not lost: the pass after it loads the
// configuration.
TEST_F(PollerTest, AReReadAskedForDuringTheWatchIsAnsweredByTheNextPass) {
    ProcessorScript script;
    script.HoldOpen();
    SaveConfig([&](CVConfig& config) { PopulateTask(config); });
    ClockDriver driver(env_.clock(), std::chrono::milliseconds(20));
    Poller poller;
    bool asked = false;
    bool reloaded = false;
    RunLoop(poller, [&](int pass, Flags& f) {
        if (pass == 2) {
            // Asked once, in the watch, as the manager asks: the flag it hands over is
            // cleared when read.
            SaveConfig([&](CVConfig& config) {
                PopulateTask(config);
                AddWaitingJob(config, env_.Root() / "go");
            });
            f.readConfig = true;
            asked = true;
            script.Release();
            return;
        }
        f.readConfig = false;
        if (!asked) return;
        reloaded = EngineState().SharedConfig()->Tasks()->ItemExists("Job");
        f.shutDown = reloaded || pass > 400;
    });
    DrainWorker(poller);
    EXPECT_TRUE(reloaded);
}

TEST_F(PollerTest, APauseLetsTheRunningTaskEndAndStartsNoOther) {
    const fs::path go = env_.Root() / "go";
    SaveConfig([&](CVConfig& config) { AddWaitingJob(config, go); });
    ClockDriver driver(env_.clock(), std::chrono::milliseconds(20));
    Poller poller;
    int pausedPass = 0;
    int startsWhilePaused = -1;
    RunLoop(poller, [&](int pass, Flags& f) {
        if (pass == 1) return;  // starts the task
        if (pass == 2) {
            EXPECT_EQ(env_.Status("Job").LastRunStatus, "Running");
            f.pause = true;
            pausedPass = pass;
            std::ofstream(go) << "";
            return;
        }
        if (f.pause && env_.Status("Job").LastRunStatus == "Success" && startsWhilePaused < 0) {
            // Ended while paused; give the loop some passes to start nothing.
            startsWhilePaused = pass;
            return;
        }
        if (f.pause && startsWhilePaused > 0 && pass > startsWhilePaused + 5) {
            EXPECT_EQ(Starts("Job"), 1);
            f.pause = false;
            return;
        }
        if (!f.pause && Starts("Job") >= 2) f.shutDown = true;
    });
    DrainWorker(poller);
    EXPECT_EQ(pausedPass, 2);
    EXPECT_GT(startsWhilePaused, 0);
    ASSERT_GE(events_.size(), 2u);
    EXPECT_EQ(events_[0], "Paused");
    EXPECT_EQ(events_[1], "Resumed");
    EXPECT_GE(Starts("Job"), 2);
}

// A stop cancels the task under way and the loop ends once the task has: the task stops
// at its next progress event and its status says "Canceled", never "Running".
TEST_F(PollerTest, AStopCancelsTheRunningTaskAndEndsWhenItHasEnded) {
    const fs::path go = env_.Root() / "go";
    SaveConfig([&](CVConfig& config) { AddWaitingJob(config, go, true); });
    ClockDriver driver(env_.clock(), std::chrono::milliseconds(20));
    Poller poller;
    RunLoop(poller, [&](int pass, Flags& f) { f.shutDown = pass == 2; });
    EXPECT_EQ(events_, std::vector<std::string>{"ShutDown"});
    EXPECT_FALSE(poller.Tracker()->Busy());
    EXPECT_EQ(env_.Status("Job").LastRunStatus, "Canceled");
    EXPECT_EQ(Starts("Job"), 1);
}

// A task under way in the scheduler is not run a second time on demand: the start is
// refused with a message and the scheduler's run keeps its status.
TEST_F(PollerTest, AnOnDemandRunOfTheTaskUnderWayIsRefused) {
    const fs::path go = env_.Root() / "go";
    SaveConfig([&](CVConfig& config) { AddWaitingJob(config, go); });
    ClockDriver driver(env_.clock(), std::chrono::milliseconds(20));
    auto onDemand = [] {
        Runner runner;
        runner.TaskName = "Job";
        std::string error = "(none)";
        com::ScopedConnection link = runner.Error.Connect([&](std::string& m) { error = m; });
        runner.ExecuteBackground();
        return error;
    };
    Poller poller;
    std::string refused;
    RunLoop(poller, [&](int pass, Flags& f) {
        if (pass == 2) {
            refused = onDemand();
            EXPECT_EQ(env_.Status("Job").LastRunStatus, "Running");
            f.pause = true;
            std::ofstream(go) << "";
        }
        f.pause = pass >= 2;
        f.shutDown = !events_.empty();  // paused: the task has ended
    });
    EXPECT_EQ(refused, "Task Job not started: the task is already running");
    EXPECT_EQ(Starts("Job"), 1);
    EXPECT_EQ(env_.Status("Job").LastRunStatus, "Success");
    // Once it has ended, the task runs on demand.
    EXPECT_EQ(onDemand(), "(none)");
    EXPECT_EQ(Starts("Job"), 2);
}

// A pause asked for while a task runs is reported only when the task has ended.
TEST_F(PollerTest, PausedIsReportedOnlyOnceTheRunningTaskHasEnded) {
    const fs::path go = env_.Root() / "go";
    SaveConfig([&](CVConfig& config) { AddWaitingJob(config, go); });
    ClockDriver driver(env_.clock(), std::chrono::milliseconds(20));
    Poller poller;
    std::string statusWhenPaused;
    com::ScopedConnection paused =
        poller.PausedEvent.Connect([&] { statusWhenPaused = env_.Status("Job").LastRunStatus; });
    RunLoop(poller, [&](int pass, Flags& f) {
        f.pause = pass >= 2;
        if (pass == 6) std::ofstream(go) << "";
        f.shutDown = !events_.empty();
    });
    EXPECT_EQ(events_, (std::vector<std::string>{"Paused", "ShutDown"}));
    EXPECT_EQ(statusWhenPaused, "Success");
}

}  // namespace
}  // namespace corvalin::engine
