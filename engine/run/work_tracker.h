#pragma once
// WorkTracker: the task picker. It finds the next due task of the thread's configuration,
// starts the task worker (back_worker.h) for it, relays the worker's events to its owner
// and writes the task's outcome and next run time into the task status file.
//
// Owners:
//   - the scheduler (poller.h): Init once, then CheckForWork at every pass; a started
//     worker runs on a thread of its own and its events arrive while the owner's thread
//     pumps its queued calls;
//   - the on-demand runner (runner.h): Init, then RunNamedTask, which runs the worker in
//     the calling thread and returns when the run is over.
//
// Due tasks are taken in turn: each search starts after the task chosen last. A task is
// refused, with a status written and no worker started, when its database or (for an
// extension task) its extension is not configured; it is refused without a status when
// another run of it is under way in any process of the user (each run holds a lock named
// after the task). A refused scheduled start is not offered again for the same due time
// until the configuration is read again. Statuses: "Running", "Populating table
// <name>", "Success", "Canceled", "Failed: <error>", "Database not configured",
// "Extension: <name> not loaded"; the outcomes "Success" and "Failed: " also set the last
// and next run times (schedule.h). Every status change reads, changes and writes the status
// file under its lock (CVTaskStatuses::Update).
//
// One task at a time: while a worker runs (Busy), CheckForWork starts nothing. The worker
// is released at its first outcome event, whatever happens to the status file, and a
// scheduled worker whose thread ends without any outcome is counted as failed, so the
// tracker never stays busy.
//
// Log: "Corvalin.Log" of the thread's data folder, source "WorkTracker".
// Thread: belongs to the thread that made it (the configuration is that thread's).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/config/cv_task_status.h"
#include "platform/com/signal.h"

namespace corvalin::accounting {
class LogWriter;
}
namespace corvalin::com {
class ThreadFactory;
}
namespace corvalin::os {
class SingleInstance;
}

namespace corvalin::engine {

class BackWorker;
class CVTask;
class CVTaskStatuses;

class WorkTracker {
  public:
    WorkTracker();
    ~WorkTracker();
    WorkTracker(const WorkTracker&) = delete;
    WorkTracker& operator=(const WorkTracker&) = delete;

    // Replaces the task database's connection string when not empty.
    std::string PassedConnectionString;
    // Handed to the worker (empty: the worker's default).
    std::string AppName;

    // The next due task, or null. Errors are logged ("FindNextTask Error: ") and give null.
    std::shared_ptr<CVTask> FindNextTask();
    // Reloads the thread's shared configuration.
    void LoadConfig();
    // Reloads it when the file changed since the last read, or that read failed.
    void LoadConfigIfChanged();

    // --- For the scheduler and the runner. ---
    // Logs "Init" and loads the thread's shared configuration.
    void Init();
    // Starts the next due task on a thread of its own (having read the configuration again
    // when it changed or could not be read); true when a worker was started.
    bool CheckForWork();
    // Runs the named task in this thread (errors of the lookup reach the caller).
    void RunNamedTask(const std::string& taskName);
    // Why the last task start was refused (its database or extension is not configured);
    // empty when the task started.
    const std::string& RefusedReason() const { return mRefused; }
    // A worker has been started and not yet released.
    bool Busy() const { return mBusy; }
    // Busy, after ending the run of a scheduled worker whose thread ended without an
    // outcome (so a wait for the worker always ends).
    bool PollWorker();
    // Asks the running worker to stop: its next progress event (record, table or status)
    // gets the cancel flag, so it stops after the row it is on, and the run ends
    // "Canceled"; a worker waiting to connect learns it from CancelAsked within a second.
    // Nothing when no worker runs; cleared by the next start.
    void Cancel();
    // The task started last names a company file (the scheduler watches its connection).
    bool CurrentTaskUsesCompanyFile() const;

    // --- Events. ---
    com::Signal<> TaskComplete;
    com::Signal<std::string> TaskError;  // sMsg
    // Message, bCancelRet.
    com::Signal<std::string, bool> TablePopulate;
    // CurrentRecord, TotalRecords, bCancelRet.
    com::Signal<int32_t, int32_t, bool> RecordProcessed;
    // Message, RecordCount, TotalRecords, CancelRet.
    com::Signal<std::string, int32_t, int32_t, bool> StatusUpdate;
    // CancelRet.
    com::Signal<bool> QBConnectionOpened;
    // StopRet: raised when the running worker asks between the waits of its connection
    // whether to stop and no cancel is under way; the owner answers whether it has been
    // asked to stop, which cancels the run at once, without waiting for the owner's next
    // pass.
    com::Signal<bool> StopAsked;

  private:
    // What tells one state of the configuration file from another; all zero when missing.
    struct FileStamp {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modified = 0, modifiedNs = 0, changed = 0, changedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp ConfigStamp();
    // Loads the thread's shared configuration, noting the file's stamp and the outcome.
    void ReadConfig();

    void StartTask(bool runInCaller);
    // Sets the current task's status entry in the file; when the file cannot be written, in
    // memory (said once), where it stands over what the file says until a write works.
    void LogStatus(const std::string& status, bool setTimes);
    // Reads the status file into mStatuses; when it cannot be read (said once), what was read
    // last stands. Entries not yet written go over it, and are tried again.
    void LoadStatuses();
    void StatusWriteFailed();
    void StatusWriteWorked();
    void ReleaseWorker();
    // A worker ended without an outcome event: logged, the worker released, TaskError raised.
    void EndWithoutOutcome();
    void Log(int32_t level, const std::string& text);
    // Logs the exception being handled, its number as the level, after `prefix`.
    void LogCurrentError(const std::string& prefix);
    void ConnectWorker(const std::shared_ptr<BackWorker>& worker);

    // A cancel asked for with Cancel goes into the event's flag.
    void TakeCancel(bool& cancel);
    void BackThread_WorkDone();
    void BackThread_WorkError(const std::string& errDesc);
    void BackThread_TablePopulate(std::string& message, bool& cancel);
    void BackThread_RecordProcessed(int32_t& current, int32_t& total, bool& cancel);

    std::shared_ptr<BackWorker> BackThread;
    std::vector<com::ScopedConnection> workerLinks_;
    std::shared_ptr<com::ThreadFactory> mThreadFactory;
    bool mBusy = false;
    std::shared_ptr<accounting::LogWriter> mLog;
    std::shared_ptr<CVTaskStatuses> mStatuses;
    // Status entries the file could not take, by upper-case task name.
    std::map<std::string, CVTaskStatus> mUnsaved;
    std::shared_ptr<CVTask> mCurrentTask;
    int16_t mLastIndex = 0;
    bool mCanceled = false;
    bool mCancelRequested = false;
    std::string mRefused;
    // The run lock of the task under way.
    std::unique_ptr<os::SingleInstance> mRunLock;
    // Scheduled starts refused, by upper-case task name: the due time they were refused for.
    std::map<std::string, double> mRefusedDue;
    // The configuration file as last read, and whether that read failed.
    std::optional<FileStamp> mConfigStamp;
    bool mConfigLoadFailed = false;
};

}  // namespace corvalin::engine
