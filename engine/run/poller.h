#pragma once
// Poller ("Corvalin20.Poller"): the scheduler loop. Its ExecuteBackground runs on a thread
// of its own and loops until it is told to stop. Every 500 ms it lets queued calls run,
// asks its host through KeepAlive whether to stop, pause or re-read the configuration,
// reports a change of pause with Paused or Resumed, and, when not paused, has its task
// picker (work_tracker.h) start the next due task, one task at a time.
//
// Connection watchdog: after starting a task that names a company file, the loop waits
// (letting queued calls run) until the task reports an open connection, a failure or its
// end. When 90 s pass without a report it ends every process of the user whose program name
// ends with "QBW32.EXE" (process_killer.h) and waits 120 s before going on. During these
// waits the host is asked four times a second only whether to stop (KeepAlive): a stop ends
// the wait at once, while a pause or a re-read it asks for is answered at the next pass. A
// task without a company file is not watched. The task's worker, while it waits to connect,
// asks the same question through the task picker each time it asks whether to stop, so a
// stop cancels it at once.
//
// KeepAlive's flags (ShutDown, Pause, ReadConfig) are set by the handler in every pass;
// ReadConfig keeps the value the handler last left. No task is started in a pass that asked
// to stop or pause. A stop, once asked for, stays asked for: it cancels the task under way
// (which stops after its current row and ends "Canceled") and the loop ends when the task
// has ended. Paused is raised only once no task of the loop runs, so a pause asked for
// during a task waits for its end. An error reaching the loop ends it with
// ErrorExit(description) instead of ShutDown.
//
// Log: the thread's engine log, source "Corvalin:Poller". Every wait goes through the com
// clock.
//
// Thread: made on its own thread (com::ThreadFactory); ShutDown() and Paused may be used
// from any thread. The events reach the host's handlers in the host's thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/signal.h"

namespace corvalin::com {
class Apartment;
}

namespace corvalin::engine {

class WorkTracker;

inline constexpr const char* kPollerProgID = "Corvalin20.Poller";
inline constexpr const char* kPollerSource = "Corvalin:Poller";
inline constexpr const char* kQuickBooksProgram = "QBW32.EXE";

class Poller : public com::ComObject, public com::BackgroundTask {
  public:
    Poller();
    ~Poller() override;

    bool Paused() const { return paused_; }
    void SetPaused(bool paused) { paused_ = paused; }
    // Asks the loop to end: a pass waiting for its time ends at once, cancels the task under
    // way and the loop ends as soon as that task has.
    void ShutDown();
    // The loop; returns when it ends.
    void ExecuteBackground() override;

    // --- Events (the event ShutDown and Paused carry a suffix, their names being taken). ---
    com::Signal<> ShutDownEvent;
    com::Signal<std::string> ErrorExit;  // Message
    // ShutDown, Pause, ReadConfig: set by the handler.
    com::Signal<bool, bool, bool> KeepAlive;
    com::Signal<> PausedEvent;
    com::Signal<> Resumed;

    // The loop's task picker (null before the loop starts), for tests and diagnostics.
    WorkTracker* Tracker() const { return Worker.get(); }

  private:
    void PollerLog(int32_t level, const std::string& text);
    void Pass(bool& readConfig);
    void WatchConnection();
    // During a wait: whether a stop has been asked for, here or through KeepAlive.
    bool StopAsked();

    std::unique_ptr<WorkTracker> Worker;
    std::vector<com::ScopedConnection> links_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> paused_{false};
    // The task under way has been told to stop.
    bool canceling_ = false;
    // The loop's thread, woken by ShutDown() from another thread.
    std::mutex loopMutex_;
    std::weak_ptr<com::Apartment> loop_;
    bool mTaskReported = false;
    // A re-read the host asked for during a wait, for the next pass.
    bool readConfigAsked_ = false;
    // PausedEvent has been raised and Resumed not yet.
    bool reportedPaused_ = false;
};

}  // namespace corvalin::engine
