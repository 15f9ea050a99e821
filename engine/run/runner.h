#pragma once
// Runner ("Corvalin20.Runner"): runs one named task once, now, whatever its schedule. It
// makes a task picker (work_tracker.h) in its own thread and has it run the task there, so
// the task worker runs synchronously in the runner's thread and the status file records the
// run as for a scheduled one.
//
//   runner->TaskName = "Nightly";
//   runner->ExecuteBackground();   // -> Complete, or Error(message)
//
// Outcomes: the task ended with WorkDone (success or cancel) -> log "Complete", Complete;
// the task failed, or its start was refused (database or extension not configured; the
// status file says so too) -> log "ErrorExit: <text>", Error(text); an error outside the
// run (task not configured) -> Error(description), nothing logged. Progress events are relayed with
// their cancel flags.
//
// Thread: everything runs in the thread of ExecuteBackground (the task manager's own, or a
// thread of its own through com::ThreadFactory).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/signal.h"

namespace corvalin::engine {

class WorkTracker;

inline constexpr const char* kRunnerProgID = "Corvalin20.Runner";
inline constexpr const char* kRunnerSource = "Corvalin:Runner";

class Runner : public com::ComObject, public com::BackgroundTask {
  public:
    Runner();
    ~Runner() override;

    std::string TaskName;
    // Replaces the connection string of the task's database when not empty.
    std::string PassedConnectionString;
    // Handed to the worker (empty: its default).
    std::string AppName;

    // One entry in the thread's engine log, source "Corvalin:Runner".
    void LogEntry(int32_t level, const std::string& msg);
    // Runs the task to its end. Never raises.
    void ExecuteBackground() override;

    com::Signal<> Complete;
    com::Signal<std::string> Error;  // Message
    // Message, bCancelRet.
    com::Signal<std::string, bool> TablePopulate;
    // CurrentRecord, TotalRecords, bCancelRet.
    com::Signal<int32_t, int32_t, bool> RecordProcessed;
    // Message, RecordCount, TotalRecords, CancelRet.
    com::Signal<std::string, int32_t, int32_t, bool> StatusUpdate;

  private:
    std::unique_ptr<WorkTracker> Worker;
    std::vector<com::ScopedConnection> links_;
    std::string mErrorText;
};

}  // namespace corvalin::engine
