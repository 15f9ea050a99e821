#pragma once
// CVManager ("CVMonitor.CVManager"): the public face of the scheduler. In the runner program
// it starts the scheduler (engine Poller, "Corvalin20.Poller") on a thread of its own and
// answers its KeepAlive questions from the shared state; in any process it reads the shared
// state, asks the scheduler to pause, resume, re-read the configuration or stop, and runs
// single tasks on demand through the engine's Runner ("Corvalin20.Runner"). The shared state
// is kept in named semaphores (shared_data.h), so a manager in one process controls the
// scheduler hosted by another.
//
//   Start      idle -> running            (the hosting manager only)
//   Pause      running -> paused          waits (500 ms steps) until the scheduler paused
//   Continue   paused -> running          also asks for a re-read of the configuration
//   ShutDown   running/paused -> idle     waits (1 s steps) while the scheduler runs; the
//                                         scheduler cancels its task and ends after it
//   Run/Run2/Run3/RunNow  idle or paused -> executing a task -> the state before
// A call in a state it does not allow raises "Invalid state". Errors raised here are
// ComError 0x80040000 with the source "CVManager".
//
// The scheduler's host: the manager that started the scheduler holds the named semaphore
// "CVMon2Host" until the scheduler ends. A state of running or paused with no process
// holding it was left by a host that ended without stopping (a crash); State() then reads
// idle, and the waits of Pause, Continue and ShutDown end instead of waiting for ever.
//
// Only the manager that started the scheduler receives its events and moves the state
// between running, paused and idle. The end of an on-demand run releases only the runner,
// so a hosting manager keeps answering its scheduler after a run of its own.
//
// Events are delivered on the manager's thread while it lets queued calls run (the waits
// here do; a host must pump, as the runner program does once a second).
//
// Thread: a manager belongs to the thread that made it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/signal.h"
#include "service/shared_data.h"

namespace corvalin::com {
class ThreadFactory;
}
namespace corvalin::engine {
class CVConfig;
class Poller;
class Runner;
}  // namespace corvalin::engine

namespace corvalin::service {

inline constexpr const char* kManagerProgID = "CVMonitor.CVManager";
// Held by the manager that hosts the scheduler, for as long as the scheduler runs.
inline constexpr const char* kHostSemaphore = "CVMon2Host";

class CVManager : public com::ComObject {
  public:
    // Runs the library's start-up for the thread and loads the configuration.
    CVManager();
    // Asks a scheduler started here to stop, restores the state of a run still going,
    // and releases both.
    ~CVManager() override;
    CVManager(const CVManager&) = delete;
    CVManager& operator=(const CVManager&) = delete;

    CVMgrStateEnum State();
    void ReadConfig();
    // True once the scheduler has paused.
    bool Pause();
    // True once the scheduler has resumed.
    bool Continue();
    // True when the scheduler was launched; False (with the reason in LastMessage and the
    // log) when it could not be.
    bool Start();
    // True once the scheduler has stopped or, when paused, has been asked to.
    bool ShutDown();
    bool Run(const std::string& Task, bool Async);
    bool Run2(const std::string& Task, bool Async, const std::string& DBUser,
              const std::string& DBPassword, const std::string& ConnectionString);
    bool Run3(const std::string& Task, bool Async, const std::string& DBUser,
              const std::string& DBPassword, const std::string& ConnectionString,
              const std::string& Appname);
    // 0 on success; otherwise 0x80040000 (or a raised error's number) with the reason in
    // StatusRet.
    int32_t RunNow(const std::string& Task, std::string& StatusRet);

    // The last runner error or scheduler error exit; empty after a success or a normal stop.
    const std::string& LastMessage() const { return mLastMessage; }

    // --- Events (ShutDown carries a suffix: the method has its name). ---
    com::Signal<> TaskComplete;
    com::Signal<std::string> TaskError;      // Message
    com::Signal<std::string> ShutDownEvent;  // Message
    com::Signal<> Startup;
    com::Signal<> Paused;
    com::Signal<> Resumed;
    com::Signal<int32_t, int32_t, bool> RecordProcessed;  // CurrentRecord, TotalRecords, bCancelRet
    com::Signal<std::string, bool> TablePopulate;         // Message, bCancelRet
    // Message, RecordCount, TotalRecords, CancelRet.
    com::Signal<std::string, int32_t, int32_t, bool> StatusUpdate;

  private:
    SharedData& Shared();
    bool HostAlive() const;
    void RequireState(bool allowed);
    void ConnectPoller();
    void ConnectRunner(engine::Runner& runner);
    void ReleasePoller();
    void ReleaseRunner();
    void RestoreSavedState();
    bool RunTask(const std::string& Task, bool Async);

    void mPoller_KeepAlive(bool& ShutDown, bool& Pause, bool& ReadConfig);
    void mPoller_Paused();
    void mPoller_Resumed();
    void mPoller_ShutDown();
    void mPoller_ErrorExit(const std::string& Message);
    void mRunner_Complete();
    void mRunner_Error(const std::string& Message);

    std::shared_ptr<engine::CVConfig> mConfig;
    std::unique_ptr<SharedData> mShared;
    CVMgrStateEnum mSavedState = cvStateIdle;
    std::string mLastMessage;
    std::string mConnectionString;
    std::string mAppName;
    // The scheduler's thread and the thread of an asynchronous run, kept apart so the end
    // of a run never cuts off the scheduler.
    std::shared_ptr<com::ThreadFactory> mThreadFactory;
    std::shared_ptr<com::ThreadFactory> mRunnerFactory;
    std::shared_ptr<engine::Poller> mPoller;
    std::shared_ptr<engine::Runner> mRunner;
    std::vector<com::ScopedConnection> pollerLinks_;
    std::vector<com::ScopedConnection> runnerLinks_;
    std::unique_ptr<clsIPC> mHostMarker;
    bool runActive_ = false;  // an on-demand run has changed the state and not restored it
};

// Registers "CVMonitor.CVManager" and the engine classes it creates. Later calls do nothing.
void RegisterServiceClasses();

}  // namespace corvalin::service
