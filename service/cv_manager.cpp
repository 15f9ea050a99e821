/*
 * Controls the scheduler and on-demand runs through flags and a state value shared between
 * processes. A request method sets a flag; the hosting manager hands the flags to its poller in
 * mPoller_KeepAlive, the poller answers with an event, and that event's handler writes the new
 * state, which ends the requester's wait. A run saves the current state, marks it as executing and
 * puts it back from the runner's Complete or Error event. Those events arrive while the manager's
 * thread pumps, so the waits here must pump and not just sleep.
 */
#include "service/cv_manager.h"

#include <chrono>
#include <exception>
#include <mutex>

#include "controls/accounting/memorized_reports_object.h"
#include "engine/config/cv_config.h"
#include "engine/run/engine_classes.h"
#include "engine/run/poller.h"
#include "engine/run/runner.h"
#include "platform/com/apartment.h"
#include "platform/com/com_error.h"
#include "platform/com/object_registry.h"
#include "platform/com/thread_factory.h"
#include "service/monitor_startup.h"
#include "updater/common/writer_registry.h"

namespace corvalin::service {

namespace {

constexpr std::chrono::milliseconds kPauseStep{500};
constexpr std::chrono::milliseconds kShutDownStep{1000};

[[noreturn]] void RaiseManagerError(const std::string& description) {
    com::RaiseError(kManagerError, kManagerSource, description);
}

struct Failure {
    int32_t number;
    std::string description;
};

// The error in flight, as number and description.
Failure CurrentFailure() {
    // Rethrows the current exception to sort it by type, so this may be called only inside a catch
    // block; with nothing in flight the bare throw ends the program. ComError is tried first so
    // that its own number survives; other exceptions get kManagerError.
    try {
        throw;
    } catch (const com::ComError& e) {
        return {e.number, e.description};
    } catch (const std::exception& e) {
        return {kManagerError, e.what()};
    } catch (...) {
        return {kManagerError, "Unknown error"};
    }
}

}  // namespace

void RegisterServiceClasses() {
    static std::once_flag once;
    // If a registration throws, call_once leaves the flag unset and the next call runs the whole
    // list again.
    std::call_once(once, [] {
        // Everything a scheduled task may create by name: the engine's classes, the
        // updater's writers and the memorized-report collection of report tasks.
        engine::RegisterEngineClasses();
        updater::RegisterUpdaterClasses();
        controls::RegisterAccountingControlsClasses();
        com::ObjectRegistry::Instance().Register<CVManager>(kManagerProgID);
    });
}

CVManager::CVManager() {
    MonitorState();
    mConfig = std::make_shared<engine::CVConfig>();
    mConfig->Load("");
}

CVManager::~CVManager() {
    // The links go first because their lambdas hold `this`: no poller or runner event may reach a
    // manager being destroyed. It also means mPoller_ShutDown can no longer write the idle state,
    // so it is written below.
    pollerLinks_.clear();
    runnerLinks_.clear();
    try {
        if (mPoller) {
            // Asked on the scheduler's own thread as well: a request set from here between
            // the loop's read and write-back of its stop flag would be lost.
            mPoller->ShutDown();
            std::shared_ptr<engine::Poller> poller = mPoller;
            mThreadFactory->Post([poller] { poller->ShutDown(); });
            Shared().SetState(cvStateIdle);
        }
        if (runActive_) RestoreSavedState();
    } catch (...) {
        // The end of the manager must not fail; the host marker below still goes.
    }
    ReleasePoller();
    ReleaseRunner();
}

// Created on first use and then kept until the manager ends.
SharedData& CVManager::Shared() {
    if (!mShared) mShared = std::make_unique<SharedData>();
    return *mShared;
}

// A marker held by this manager answers at once; otherwise the machine-wide name is probed, which
// finds a host in another process.
bool CVManager::HostAlive() const {
    if (mHostMarker) return true;
    return clsIPC().IsSemaphore(kHostSemaphore, true);
}

void CVManager::RequireState(bool allowed) {
    if (!allowed) RaiseManagerError("Invalid state");
}

CVMgrStateEnum CVManager::State() {
    const CVMgrStateEnum state = Shared().State();
    // Running or paused with nobody hosting the scheduler: its host ended without stopping.
    // Only read as idle; the next writer sets the real value, and writing here could race
    // with a host that is starting.
    if ((state == cvStateRunning || state == cvStatePaused) && !HostAlive()) return cvStateIdle;
    // An executing state is returned as stored, without the host check, because a manager that
    // hosts no scheduler can run a task too.
    return state;
}

void CVManager::ReadConfig() {
    // Only leaves a request: the host passes it on and clears it at the scheduler's next
    // KeepAlive.
    Shared().SetReadConfig(true);
}

bool CVManager::Pause() {
    RequireState(State() == cvStateRunning);
    // This sets only the wish. The state changes when the poller has seen the flag in KeepAlive
    // and raised PausedEvent, whose handler in the hosting manager writes cvStatePaused.
    Shared().SetPaused(true);
    while (State() == cvStateRunning) com::sleepAndPump(kPauseStep);
    // The scheduler stopped (or its host went away) instead of pausing.
    if (State() == cvStateIdle) RaiseManagerError("Invalid state");
    Paused.Raise();
    return true;
}

bool CVManager::Continue() {
    RequireState(State() == cvStatePaused);
    // Set before the pause is lifted: a KeepAlive that finds the pause gone then finds the re-read
    // request too, or an earlier one has already delivered it.
    Shared().SetReadConfig(true);
    Shared().SetPaused(false);
    while (State() == cvStatePaused) com::sleepAndPump(kPauseStep);
    if (State() == cvStateIdle) RaiseManagerError("Invalid state");
    Resumed.Raise();
    return true;
}

bool CVManager::ShutDown() {
    const CVMgrStateEnum state = State();
    RequireState(state == cvStateRunning || state == cvStatePaused);
    Shared().SetShutDown(true);
    // The scheduler this manager hosts hears it at once; another process's, at its next pass.
    if (mPoller) mPoller->ShutDown();
    // Only a running scheduler is waited for; a paused one has its request and the method goes on.
    // The flag is set again on each pass, and the predicate ends the one-second step as soon as
    // the state changes.
    while (State() == cvStateRunning) {
        Shared().SetShutDown(true);
        com::sleepAndPumpUntil(kShutDownStep, [this] { return State() != cvStateRunning; });
    }
    // Handlers receive the text by reference, so they get a copy and cannot alter mLastMessage. On
    // the hosting manager mPoller_ShutDown can raise the same event during the wait, so a handler
    // must bear a second call.
    std::string message = mLastMessage;
    ShutDownEvent.Raise(message);
    return true;
}

bool CVManager::Start() {
    WriteLog(0, "Start");
    if (State() != cvStateIdle) {
        WriteLog(0, "Invalid state");
        RaiseManagerError("Invalid state");
    }
    try {
        // Clears a stop request left from an earlier shutdown; the new poller would otherwise read
        // it at its first KeepAlive and stop.
        Shared().SetShutDown(false);
        // Taken before the state says running, so no reader ever sees a running state
        // without its host.
        mHostMarker = std::make_unique<clsIPC>();
        // Initialize cleans the name in place and so needs a variable of its own. HostAlive looks
        // only at whether the semaphore exists, so its count of 0 and maximum of 10 carry no
        // meaning there.
        std::string hostName = kHostSemaphore;
        if (!mHostMarker->Initialize(hostName, 0, 10, true, true))
            RaiseCantInitialize(*mHostMarker, kHostSemaphore);
        Shared().SetState(cvStateRunning);
        WriteLog(0, "Starting Poller");
        mThreadFactory = std::make_shared<com::ThreadFactory>();
        mPoller = mThreadFactory->createAs<engine::Poller>(engine::kPollerProgID);
        // Linked before the factory starts, so that no event of the started poller is missed.
        ConnectPoller();
        mThreadFactory->Start();
        WriteLog(0, "Poller launched");
        Startup.Raise();
        return true;
    } catch (...) {
        const Failure failure = CurrentFailure();
        mLastMessage = failure.description;
        WriteLog(failure.number, "ERROR: " + failure.description);
        // Guarded separately, so that a failing write of the state does not keep the poller and
        // the marker from being released.
        try {
            Shared().SetState(cvStateIdle);
        } catch (...) {
        }
        if (mPoller) {
            mPoller->ShutDown();
            // The posted call owns a share of the poller, which therefore outlives ReleasePoller
            // until the call is done.
            std::shared_ptr<engine::Poller> poller = mPoller;
            if (mThreadFactory) mThreadFactory->Post([poller] { poller->ShutDown(); });
        }
        ReleasePoller();
        return false;
    }
}

bool CVManager::Run(const std::string& Task, bool Async) {
    return RunTask(Task, Async);
}

bool CVManager::Run2(const std::string& Task, bool Async, const std::string& DBUser,
                     const std::string& DBPassword, const std::string& ConnectionString) {
    // Checked against the configuration loaded in the constructor, unlike RunNow, which loads a
    // fresh one.
    if (!mConfig->Tasks()->ItemExists(Task)) RaiseManagerError("Task does not exist");
    // Stays in the member, so later calls of Run pass it to their runner as well, until another
    // call replaces it.
    mConnectionString = ConnectionString;
    return RunTask(Task, Async);
}

bool CVManager::Run3(const std::string& Task, bool Async, const std::string& DBUser,
                     const std::string& DBPassword, const std::string& ConnectionString,
                     const std::string& Appname) {
    if (!mConfig->Tasks()->ItemExists(Task)) RaiseManagerError("Task does not exist");
    mConnectionString = ConnectionString;
    mAppName = Appname;
    return RunTask(Task, Async);
}

// True means that the task was launched or carried out, not that it succeeded: a failure the
// runner reports through its Error event arrives as TaskError and in LastMessage. False means an
// exception on the way, after which the state is put back.
bool CVManager::RunTask(const std::string& Task, bool Async) {
    const CVMgrStateEnum state = State();
    RequireState(state == cvStateIdle || state == cvStatePaused);
    try {
        // Saved before the state is overwritten: a run begun while paused writes executing and
        // later returns to paused, not to idle.
        mSavedState = state;
        Shared().SetState(cvStateExecutingTask);
        runActive_ = true;
        if (Async) {
            mRunnerFactory = std::make_shared<com::ThreadFactory>();
            mRunner = mRunnerFactory->createAs<engine::Runner>(engine::kRunnerProgID);
            // The links and the task's properties are set before the factory starts, because the
            // runner works on another thread from then on.
            ConnectRunner(*mRunner);
            mRunner->TaskName = Task;
            mRunner->PassedConnectionString = mConnectionString;
            mRunner->AppName = mAppName;
            mRunnerFactory->Start();
            return true;
        }
        // Kept here as well: the runner's own events release mRunner while it still runs.
        auto runner = com::CreateObjectAs<engine::Runner>(engine::kRunnerProgID);
        mRunner = runner;
        ConnectRunner(*runner);
        runner->TaskName = Task;
        runner->PassedConnectionString = mConnectionString;
        runner->AppName = mAppName;
        runner->ExecuteBackground();
        // The runner reports every run; should it ever not, the state must not stay busy.
        if (runActive_) {
            RestoreSavedState();
            ReleaseRunner();
        }
        return true;
    } catch (...) {
        try {
            RestoreSavedState();
        } catch (...) {
        }
        ReleaseRunner();
        return false;
    }
}

int32_t CVManager::RunNow(const std::string& Task, std::string& StatusRet) {
    const CVMgrStateEnum state = State();
    RequireState(state == cvStateIdle || state == cvStatePaused);
    {
        // A fresh copy: the task may have been added since this manager was made.
        engine::CVConfig config;
        config.Load("");
        if (!config.Tasks()->ItemExists(Task)) {
            StatusRet = Task + " is not a valid task name";
            return kManagerError;
        }
    }
    int32_t result = 0;
    try {
        mSavedState = state;
        Shared().SetState(cvStateExecutingTask);
        runActive_ = true;
        auto runner = com::CreateObjectAs<engine::Runner>(engine::kRunnerProgID);
        mRunner = runner;
        ConnectRunner(*runner);
        runner->LogEntry(0, "CVRun - " + Task);
        runner->TaskName = Task;
        runner->ExecuteBackground();
        // Lets queued calls through before the outcome is read. mRunner_Complete empties
        // mLastMessage and mRunner_Error fills it, so an empty text leaves the result at 0.
        com::pump();
        if (!mLastMessage.empty()) {
            StatusRet = mLastMessage;
            result = kManagerError;
        }
        // An event handler that already restored the state has cleared the flag; a second write
        // could cover a state set since by another process.
        if (runActive_) RestoreSavedState();
        ReleaseRunner();
    } catch (...) {
        const Failure failure = CurrentFailure();
        result = failure.number;
        StatusRet = failure.description;
        try {
            RestoreSavedState();
        } catch (...) {
        }
        ReleaseRunner();
    }
    return result;
}

void CVManager::RestoreSavedState() {
    // Cleared before the write, so the run no longer counts as active even when SetState throws.
    runActive_ = false;
    Shared().SetState(mSavedState);
}

void CVManager::ConnectPoller() {
    pollerLinks_.clear();
    pollerLinks_.emplace_back(
        mPoller->KeepAlive.Connect([this](bool& shutDown, bool& pause, bool& readConfig) {
            mPoller_KeepAlive(shutDown, pause, readConfig);
        }));
    pollerLinks_.emplace_back(mPoller->PausedEvent.Connect([this] { mPoller_Paused(); }));
    pollerLinks_.emplace_back(mPoller->Resumed.Connect([this] { mPoller_Resumed(); }));
    pollerLinks_.emplace_back(mPoller->ShutDownEvent.Connect([this] { mPoller_ShutDown(); }));
    pollerLinks_.emplace_back(
        mPoller->ErrorExit.Connect([this](std::string& message) { mPoller_ErrorExit(message); }));
}

void CVManager::ConnectRunner(engine::Runner& runner) {
    runnerLinks_.clear();
    runnerLinks_.emplace_back(runner.Complete.Connect([this] { mRunner_Complete(); }));
    runnerLinks_.emplace_back(
        runner.Error.Connect([this](std::string& message) { mRunner_Error(message); }));
    // The arguments are passed on by reference, so a cancel set by a handler of this manager's
    // event travels back to the runner.
    runnerLinks_.emplace_back(
        runner.RecordProcessed.Connect([this](int32_t& current, int32_t& total, bool& cancel) {
            RecordProcessed.Raise(current, total, cancel);
        }));
    runnerLinks_.emplace_back(runner.TablePopulate.Connect(
        [this](std::string& message, bool& cancel) { TablePopulate.Raise(message, cancel); }));
    runnerLinks_.emplace_back(runner.StatusUpdate.Connect(
        [this](std::string& message, int32_t& count, int32_t& total, bool& cancel) {
            StatusUpdate.Raise(message, count, total, cancel);
        }));
}

// The marker goes last: once it is gone, other processes read a leftover running or paused state
// as idle. Calling this with nothing held does no harm.
void CVManager::ReleasePoller() {
    pollerLinks_.clear();
    mPoller.reset();
    mThreadFactory.reset();
    mHostMarker.reset();
}

// Runs from the runner's own events and again after a synchronous run, so it must accept empty
// members.
void CVManager::ReleaseRunner() {
    runnerLinks_.clear();
    mRunner.reset();
    mRunnerFactory.reset();
}

void CVManager::mPoller_KeepAlive(bool& ShutDown, bool& Pause, bool& ReadConfig) {
    SharedData& shared = Shared();
    ShutDown = shared.ShutDown();
    Pause = shared.Paused();
    ReadConfig = shared.ReadConfig();
    // The re-read request is used up by one KeepAlive, while the stop and pause flags stay set
    // until a method changes them.
    shared.SetReadConfig(false);
}

void CVManager::mPoller_Paused() {
    Shared().SetState(cvStatePaused);
}

void CVManager::mPoller_Resumed() {
    Shared().SetState(cvStateRunning);
}

void CVManager::mPoller_ShutDown() {
    mLastMessage.clear();
    Shared().SetState(cvStateIdle);
    // The state is idle before the host marker goes, so nobody reads a stale "running".
    ReleasePoller();
    std::string message;
    ShutDownEvent.Raise(message);
}

void CVManager::mPoller_ErrorExit(const std::string& Message) {
    std::string message = Message;  // the raiser's text; copied before anything is released
    mLastMessage = message;
    Shared().SetState(cvStateIdle);
    ReleasePoller();
    ShutDownEvent.Raise(message);
}

void CVManager::mRunner_Complete() {
    ReleaseRunner();
    mLastMessage.clear();
    // The runner is released and the state restored before the event is raised, so a TaskComplete
    // handler sees the state from before the run.
    RestoreSavedState();
    TaskComplete.Raise();
}

void CVManager::mRunner_Error(const std::string& Message) {
    // Copied first, because ReleaseRunner may destroy the runner that owns the text.
    std::string message = Message;
    ReleaseRunner();
    mLastMessage = message;
    RestoreSavedState();
    TaskError.Raise(message);
}

}  // namespace corvalin::service
