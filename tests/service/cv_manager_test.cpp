/*
 * Tests the service manager against real shared state: a scheduler hosted on another thread,
 * schedulers that fail, calls made in the wrong state, and task runs with and without waiting.
 * Managers, hosts and the probe extension communicate through SharedData and a named host marker,
 * so a test can set a state or request directly and watch how a manager reacts. Events reach a
 * test while its thread pumps messages, which is why waits go through WaitFor rather than a plain
 * sleep. The fixture registers the probe and writes the configuration before each test, and puts
 * the normal scheduler class back afterwards.
 */
#include "service/cv_manager.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/run/cv_run_time.h"
#include "engine/run/cv_task_interface.h"
#include "engine/run/poller.h"
#include "platform/com/apartment.h"
#include "platform/com/com_error.h"
#include "platform/com/object_registry.h"
#include "service/cls_ipc.h"
#include "service/shared_data.h"
#include "tests/service/service_test_env.h"

namespace corvalin::service {
namespace {

using namespace std::chrono_literals;

// What the probe extension saw during its last run.
struct ProbeRecord {
    // Static because the registry creates the extension and the test holds no pointer to it;
    // atomic because an asynchronous run may write from another thread. SetUp resets all three,
    // since they outlive a test.
    static inline std::atomic<int> runs{0};
    static inline std::atomic<int> stateSeen{-1};
    static inline std::atomic<bool> cancelSeen{false};
};

// The extension of the fixture's tasks: reports one status with a cancel flag and succeeds,
// or fails when its parameters say "fail".
class ProbeRun : public engine::CVTaskInterface {
  public:
    int32_t Run(const std::shared_ptr<engine::CVRunTime>& runTime, const std::string& config, bool,
                std::string& statusRet) override {
        ++ProbeRecord::runs;
        // Reads the state through a SharedData object of its own, so the test learns what other
        // parts of the service would see while the task runs.
        ProbeRecord::stateSeen = SharedData().State();
        bool cancel = false;
        // The flag is passed by reference and read back after the event, so a status handler that
        // sets it is seen here.
        runTime->RaiseStatusEvent("Working", 1, 2, cancel);
        ProbeRecord::cancelSeen = cancel;
        // The search is case-sensitive and covers the whole parameter text, so the word "fail"
        // anywhere in a task's parameters makes the run fail. The status text set here is what the
        // tests expect to find in TaskError and LastMessage.
        if (config.find("fail") != std::string::npos) {
            statusRet = "Extension said no";
            return 1;
        }
        return 0;
    }
};

// A scheduler that asks its host once and then ends through an error.
struct FailingPollerRecord {
    static inline std::atomic<bool> readConfigAnswer{false};
};
// Stands in for the scheduler under the same ProgID. It asks the host once through KeepAlive,
// keeps the re-read answer, and then returns after raising ErrorExit, so a test sees the error
// path without a long-running loop.
class FailingPoller : public engine::Poller {
  public:
    void ExecuteBackground() override {
        bool shutDown = false, pause = false, readConfig = false;
        // The host answers by changing these three flags. They start as false, so a true
        // readConfig afterwards must have come from a handler.
        KeepAlive.Raise(shutDown, pause, readConfig);
        FailingPollerRecord::readConfigAnswer = readConfig;
        ErrorExit.RaiseValues(std::string("Lost the company file"));
    }
};

// Pumps this thread until `done` or the time-out.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds timeout = 30s) {
    // A steady clock is used so that a change of the system time can neither shorten nor lengthen
    // the wait.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Pumping lets events queued for this thread run their handlers between checks. With a
        // plain sleep, a condition set by such a handler would stay false until the time-out.
        com::sleepAndPump(20ms);
    }
    return true;
}

// Another process as far as the shared state can tell: a manager on a thread of its own
// that starts the scheduler and pumps, as the runner program does, until the scheduler stops.
class HostThread {
  public:
    // The constructor returns once Start has returned on the new thread, so Started() already has
    // its final value when the test asks for it.
    HostThread() {
        thread_ = std::thread([this] {
            // The manager is created, connected, started and pumped on this one thread, so the
            // shut-down handler runs here and not on the test's thread.
            auto manager = std::make_shared<CVManager>();
            com::ScopedConnection link = manager->ShutDownEvent.Connect([this](std::string& m) {
                // The message is written before the atomic flag is set. A reader that sees
                // stopped_ as true therefore also sees the finished text.
                message_ = m;
                stopped_ = true;
            });
            // The result is stored before launched_ releases the constructor; the other way round,
            // Started() could still read false after a successful start.
            started_ = manager->Start();
            launched_ = true;
            while (!stopped_ && !abandon_ && started_) com::sleepAndPump(50ms);
        });
        while (!launched_) std::this_thread::sleep_for(10ms);
    }
    // Setting abandon_ ends the pump loop even if the scheduler never stopped, for instance after
    // a failed ASSERT, so that join can return.
    ~HostThread() {
        abandon_ = true;
        thread_.join();
    }
    bool Started() const { return started_; }
    bool WaitStopped(std::chrono::seconds timeout = 30s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        // A plain sleep is enough here, unlike in WaitFor, because the host thread pumps its own
        // messages.
        while (!stopped_) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // The text is read only after stopped_ is set, as the host thread may be writing it until
    // then.
    std::string Message() const { return stopped_ ? message_ : "(running)"; }

  private:
    // Assigned in the constructor's body and not in its initialiser list: the members below are
    // initialised after this one, and the thread uses them at once.
    std::thread thread_;
    std::atomic<bool> launched_{false}, started_{false}, stopped_{false}, abandon_{false};
    std::string message_;
};

// Holds the host marker, as the process hosting a scheduler does.
class FakeHost {
  public:
    FakeHost() {
        std::string name = kHostSemaphore;
        EXPECT_TRUE(ipc_.Initialize(name, 0, 10, true, true));
    }

  private:
    clsIPC ipc_;
};

// Checks number, source and text together. The cast makes the number the signed value -2147221504,
// the form a ComError carries. Any other exception type passes through and fails the test.
void ExpectManagerError(const std::function<void()>& call, const std::string& description) {
    try {
        call();
        ADD_FAILURE() << "no error; expected " << description;
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, int32_t(0x80040000));
        EXPECT_EQ(e.source, "CVManager");
        EXPECT_EQ(e.description, description);
    }
}

bool HostMarkerHeld() {
    return clsIPC().IsSemaphore(kHostSemaphore, true);
}

class CVManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RegisterServiceClasses();
        com::ObjectRegistry::Instance().Register<ProbeRun>("ServiceTests.Probe");
        env.WriteConfig(testing::Fixture("config.xml"));
        ProbeRecord::runs = 0;
        ProbeRecord::stateSeen = -1;
        ProbeRecord::cancelSeen = false;
    }
    // The registry is shared by the whole program, and some tests replace the scheduler class
    // under this ProgID. Without this step the next test would start their substitute.
    void TearDown() override {
        com::ObjectRegistry::Instance().Register<engine::Poller>(engine::kPollerProgID);
    }

    testing::ServiceEnv env;
};

// The controller did not start the scheduler, so its calls have to work through the shared state
// alone. Each call is checked straight after it returns, which shows that the state change and the
// event have both happened by then.
TEST_F(CVManagerTest, SchedulerIsPausedResumedAndStoppedFromAnotherManager) {
    HostThread host;
    ASSERT_TRUE(host.Started());
    CVManager controller;
    ASSERT_TRUE(WaitFor([&] { return controller.State() == cvStateRunning; }));

    int paused = 0, resumed = 0, shutDowns = 0;
    std::string shutDownMessage = "(none)";
    com::ScopedConnection a = controller.Paused.Connect([&] { ++paused; });
    com::ScopedConnection b = controller.Resumed.Connect([&] { ++resumed; });
    com::ScopedConnection c = controller.ShutDownEvent.Connect([&](std::string& m) {
        ++shutDowns;
        shutDownMessage = m;
    });

    EXPECT_TRUE(controller.Pause());
    EXPECT_EQ(controller.State(), cvStatePaused);
    EXPECT_EQ(paused, 1);

    EXPECT_TRUE(controller.Continue());
    EXPECT_EQ(controller.State(), cvStateRunning);
    EXPECT_EQ(resumed, 1);
    EXPECT_FALSE(SharedData().Paused());
    EXPECT_FALSE(SharedData().ReadConfig()) << "the host answered the re-read request";

    EXPECT_TRUE(controller.ShutDown());
    EXPECT_EQ(controller.State(), cvStateIdle);
    EXPECT_EQ(shutDowns, 1);
    EXPECT_EQ(shutDownMessage, "");
    ASSERT_TRUE(host.WaitStopped());
    EXPECT_EQ(host.Message(), "");
    EXPECT_FALSE(HostMarkerHeld());

    // Read after the host has stopped, so that the scheduler's shut-down entry is already in the
    // log.
    const std::string log = env.LogText();
    // The carriage return after "Start" ties that match to the end of the line; without it,
    // "Starting Poller" would satisfy the check too.
    for (const char* line :
         {"\tCVMonitor\tLoading", "\tCVMonitor\tStart\r", "\tCVMonitor\tStarting Poller",
          "\tCVMonitor\tPoller launched", "\tCorvalin:Poller\tShutdown"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

TEST_F(CVManagerTest, PauseRequestLeftSetPausesTheNextSchedulerAndAPausedOneStopsOnRequest) {
    SharedData shared;
    // Set before any scheduler exists, so the new one finds the request waiting and the controller
    // sees it paused without calling Pause.
    shared.SetPaused(true);
    HostThread host;
    CVManager controller;
    ASSERT_TRUE(WaitFor([&] { return controller.State() == cvStatePaused; }));

    EXPECT_TRUE(controller.ShutDown())
        << "returns once asked; the scheduler stops at its next pass";
    ASSERT_TRUE(host.WaitStopped());
    EXPECT_EQ(controller.State(), cvStateIdle);
    EXPECT_TRUE(shared.Paused()) << "the pause request outlives the scheduler";
}

TEST_F(CVManagerTest, SchedulerErrorExitEndsWithItsMessage) {
    // The substitute has to be registered before Start, which creates the scheduler through this
    // ProgID.
    com::ObjectRegistry::Instance().Register<FailingPoller>(engine::kPollerProgID);
    SharedData shared;
    // Left for the scheduler's single KeepAlive question: the host should pass it on as the
    // readConfig answer and then clear it.
    shared.SetReadConfig(true);
    CVManager manager;
    int startups = 0;
    std::vector<std::string> shutDowns;
    com::ScopedConnection a = manager.Startup.Connect([&] { ++startups; });
    com::ScopedConnection b =
        manager.ShutDownEvent.Connect([&](std::string& m) { shutDowns.push_back(m); });

    ASSERT_TRUE(manager.Start());
    EXPECT_EQ(startups, 1);
    // Start succeeds although the scheduler fails soon after, so the failure arrives as an event
    // and this thread has to pump to receive it.
    ASSERT_TRUE(WaitFor([&] { return !shutDowns.empty(); }));
    EXPECT_EQ(shutDowns, std::vector<std::string>{"Lost the company file"});
    EXPECT_EQ(manager.LastMessage(), "Lost the company file");
    EXPECT_EQ(manager.State(), cvStateIdle);
    EXPECT_EQ(shared.State(), cvStateIdle);
    EXPECT_TRUE(FailingPollerRecord::readConfigAnswer);
    EXPECT_FALSE(shared.ReadConfig()) << "cleared once answered";
    EXPECT_FALSE(HostMarkerHeld());
}

TEST_F(CVManagerTest, StartThatCannotLaunchTheSchedulerLeavesIdle) {
    // The factory throws in place of returning an object, so the start fails while the scheduler
    // is being created. The error's number and text are expected again in the log and in
    // LastMessage.
    com::ObjectRegistry::Instance().Register(
        engine::kPollerProgID, []() -> std::shared_ptr<com::ComObject> {
            throw com::ComError(429, "ObjectRegistry", "Scheduler not installed");
        });
    CVManager manager;
    int startups = 0;
    com::ScopedConnection a = manager.Startup.Connect([&] { ++startups; });

    EXPECT_FALSE(manager.Start());
    EXPECT_EQ(startups, 0);
    EXPECT_EQ(manager.State(), cvStateIdle);
    EXPECT_EQ(SharedData().State(), cvStateIdle);
    EXPECT_EQ(manager.LastMessage(), "Scheduler not installed");
    EXPECT_FALSE(HostMarkerHeld());
    EXPECT_NE(env.LogText().find("\t429\tCVMonitor\tERROR: Scheduler not installed"),
              std::string::npos)
        << env.LogText();
}

TEST_F(CVManagerTest, CallsOutsideTheirStatesAreRefusedAndChangeNothing) {
    FakeHost host;  // running and paused belong to a live scheduler
    CVManager manager;
    SharedData shared;
    std::string status;
    struct Case {
        CVMgrStateEnum state;
        const char* what;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {cvStateIdle, "Pause", [&] { manager.Pause(); }},
        {cvStateIdle, "Continue", [&] { manager.Continue(); }},
        {cvStateIdle, "ShutDown", [&] { manager.ShutDown(); }},
        {cvStateRunning, "Continue", [&] { manager.Continue(); }},
        {cvStateRunning, "Start", [&] { manager.Start(); }},
        {cvStateRunning, "Run", [&] { manager.Run("Good", false); }},
        {cvStateRunning, "RunNow", [&] { manager.RunNow("Good", status); }},
        {cvStatePaused, "Pause", [&] { manager.Pause(); }},
        {cvStatePaused, "Start", [&] { manager.Start(); }},
        {cvStateExecutingTask, "ShutDown", [&] { manager.ShutDown(); }},
        {cvStateExecutingTask, "Pause", [&] { manager.Pause(); }},
        {cvStateExecutingTask, "Run", [&] { manager.Run("Good", true); }},
        {cvStateExecutingTask, "Run3", [&] { manager.Run3("Good", false, "", "", "", "App"); }},
    };
    // The state is forced through the shared data instead of being reached by real calls. For the
    // pair running and "Start", the loop sets running, expects "Invalid state" from Start, and
    // then checks that the manager still reports running.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " in state " + std::to_string(c.state));
        shared.SetState(c.state);
        ExpectManagerError(c.call, "Invalid state");
        EXPECT_EQ(manager.State(), c.state);
    }
    // The refused Run, Run3 and RunNow calls must not reach the extension, and the refused
    // ShutDown and Pause calls must not leave a request behind for a later scheduler.
    EXPECT_EQ(ProbeRecord::runs, 0);
    EXPECT_FALSE(shared.ShutDown());
    EXPECT_FALSE(shared.Paused());
    EXPECT_NE(env.LogText().find("\tCVMonitor\tInvalid state"), std::string::npos);
}

TEST_F(CVManagerTest, StateLeftByAHostThatDiedReadsIdleAndEndsTheWaits) {
    SharedData shared;
    // No host marker is held at this point, which is the situation after a host has ended without
    // resetting its state.
    shared.SetState(cvStateRunning);
    CVManager manager;
    EXPECT_EQ(manager.State(), cvStateIdle) << "running, but nobody hosts a scheduler";
    EXPECT_EQ(shared.State(), cvStateRunning) << "only read as idle, not written";
    ExpectManagerError([&] { manager.Pause(); }, "Invalid state");

    // A host that goes away while a pause waits for it: it ends once the request it would
    // answer has been made.
    auto hostUntil = [](bool (SharedData::*asked)(), std::atomic<bool>& ready) {
        // Takes the member function to poll as a pointer and copies it into the thread, because
        // the parameter is gone once the lambda returns. The ready flag is captured by reference,
        // as it belongs to the test and outlives the thread.
        return std::thread([asked, &ready] {
            // The marker is taken before ready is set, so when the test goes on, the manager
            // already sees a host.
            FakeHost host;
            SharedData seen;
            ready = true;
            while (!(seen.*asked)()) std::this_thread::sleep_for(10ms);
        });
    };
    std::atomic<bool> ready{false};
    std::thread host = hostUntil(&SharedData::Paused, ready);
    while (!ready) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(manager.State(), cvStateRunning);
    // This Pause passes the state check, since the state reads running. It sets its request, the
    // host then goes away, and the wait ends with the same error as a refused call.
    ExpectManagerError([&] { manager.Pause(); }, "Invalid state");
    host.join();
    EXPECT_TRUE(shared.Paused()) << "the request stays for the next scheduler";

    ready = false;
    // The thread object can be reused because it was joined above; assigning to one that is still
    // joinable would end the program.
    host = hostUntil(&SharedData::ShutDown, ready);
    while (!ready) std::this_thread::sleep_for(10ms);
    int shutDowns = 0;
    com::ScopedConnection link = manager.ShutDownEvent.Connect([&](std::string&) { ++shutDowns; });
    // A host that vanishes during a shut-down counts as success, unlike during a pause: the call
    // returns true and the event is still raised once.
    EXPECT_TRUE(manager.ShutDown());
    EXPECT_EQ(shutDowns, 1);
    EXPECT_EQ(manager.State(), cvStateIdle);
    host.join();
}

TEST_F(CVManagerTest, SynchronousRunsRaiseOneOutcomeAndRestoreThePausedState) {
    FakeHost host;
    SharedData shared;
    // The paused state needs the marker held by FakeHost, or it would read as idle and the checks
    // after each run would fail.
    shared.SetState(cvStatePaused);
    CVManager manager;
    int completes = 0;
    std::vector<std::string> errors, statuses;
    com::ScopedConnection a = manager.TaskComplete.Connect([&] { ++completes; });
    com::ScopedConnection b =
        manager.TaskError.Connect([&](std::string& m) { errors.push_back(m); });
    // The handler notes the status and then asks for a cancel through its reference. The probe's
    // status "Working", 1, 2 is recorded as "Working 1/2".
    com::ScopedConnection c = manager.StatusUpdate.Connect(
        [&](std::string& message, int32_t& count, int32_t& total, bool& cancel) {
            statuses.push_back(message + " " + std::to_string(count) + "/" + std::to_string(total));
            cancel = true;
        });

    // With false as the second argument, the outcome event has been raised by the time Run
    // returns, so no wait is needed before the counts are checked.
    EXPECT_TRUE(manager.Run("Good", false));
    EXPECT_EQ(completes, 1);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(ProbeRecord::stateSeen, cvStateExecutingTask);
    EXPECT_TRUE(ProbeRecord::cancelSeen) << "the handler's cancel reaches the task";
    EXPECT_EQ(statuses, std::vector<std::string>{"Working 1/2"});
    EXPECT_EQ(manager.State(), cvStatePaused);

    // Run returns true for a failing task as well: the result says that the task was run, and the
    // failure comes through TaskError and LastMessage.
    EXPECT_TRUE(manager.Run("Bad", false));
    EXPECT_EQ(completes, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Extension said no");
    EXPECT_EQ(manager.LastMessage(), "Extension said no");
    EXPECT_EQ(manager.State(), cvStatePaused);
    EXPECT_EQ(ProbeRecord::runs, 2);
}

TEST_F(CVManagerTest, AsynchronousRunsReportOnThisThread) {
    CVManager manager;
    int completes = 0;
    std::vector<std::string> errors;
    com::ScopedConnection a = manager.TaskComplete.Connect([&] { ++completes; });
    com::ScopedConnection b =
        manager.TaskError.Connect([&](std::string& m) { errors.push_back(m); });
    com::ScopedConnection c = manager.StatusUpdate.Connect(
        [&](std::string&, int32_t&, int32_t&, bool& cancel) { cancel = true; });

    ASSERT_TRUE(manager.Run("Good", true));
    // The task may already have finished by now, but the state stays on executing until this
    // thread pumps and receives the outcome, so the check does not depend on timing.
    EXPECT_EQ(manager.State(), cvStateExecutingTask) << "until the outcome is delivered here";
    ASSERT_TRUE(WaitFor([&] { return completes == 1; }));
    EXPECT_EQ(manager.State(), cvStateIdle);
    EXPECT_TRUE(ProbeRecord::cancelSeen);

    // Started only after the first outcome was delivered, because a run is refused while a task is
    // executing.
    ASSERT_TRUE(manager.Run2("Bad", true, "user", "secret", ""));
    ASSERT_TRUE(WaitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<std::string>{"Extension said no"});
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(manager.State(), cvStateIdle);
}

TEST_F(CVManagerTest, RunNowReportsThroughItsResultAndSeesTasksAddedLater) {
    CVManager manager;
    std::string status;
    // RunNow reports an unknown task through its return value and the status text, where the other
    // run calls throw a ComError.
    EXPECT_EQ(manager.RunNow("Nope", status), int32_t(0x80040000));
    EXPECT_EQ(status, "Nope is not a valid task name");

    status.clear();
    EXPECT_EQ(manager.RunNow("Good", status), 0);
    EXPECT_EQ(status, "");
    EXPECT_EQ(manager.RunNow("Bad", status), int32_t(0x80040000));
    EXPECT_EQ(status, "Extension said no");
    EXPECT_EQ(manager.State(), cvStateIdle);
    EXPECT_NE(env.LogText().find("\tCVRun - Good"), std::string::npos);

    std::string config = testing::Fixture("config.xml");
    const std::string later =
        "<Task Name = \"Later\">\r\n<Operation>Extension</Operation>\r\n"
        "<Parameters><Outcome>succeed</Outcome></Parameters><ExtensionName>Probe</"
        "ExtensionName>\r\n"
        "</Task>\r\n</Tasks>";
    // Replaces the 8 characters of the closing tag with the new task followed by the same tag, so
    // the document stays well formed. The task's parameters don't contain "fail", so the probe
    // succeeds.
    config.replace(config.find("</Tasks>"), 8, later);
    env.WriteConfig(config);
    // The file already holds the new task, but this manager has not picked it up for Run2. RunNow,
    // called next on the same manager, does find it.
    ExpectManagerError([&] { manager.Run2("Later", false, "", "", ""); }, "Task does not exist");
    EXPECT_EQ(manager.RunNow("Later", status), 0) << status;
    // The three runs are Good, Bad and Later. The unknown name and the refused Run2 did not reach
    // the extension.
    EXPECT_EQ(ProbeRecord::runs, 3);
}

}  // namespace
}  // namespace corvalin::service
