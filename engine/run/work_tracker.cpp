#include "engine/run/work_tracker.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task.h"
#include "engine/config/cv_task_statuses.h"
#include "engine/config/engine_state.h"
#include "engine/config/file_problems.h"
#include "engine/run/back_worker.h"
#include "engine/run/engine_classes.h"
#include "engine/run/schedule.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/com/object_registry.h"
#include "platform/com/text.h"
#include "platform/com/thread_factory.h"
#include "platform/os/single_instance.h"

namespace corvalin::engine {

namespace {

constexpr const char* kTrackerSource = "WorkTracker";
constexpr const char* kNoOutcome = "The task worker ended without reporting an outcome";

using com::CurrentError;

constexpr const char* kAlreadyRunning = "the task is already running";

// The lock a run of the task holds, in every process of the user: one name per task
// (names compare without case), in characters a lock file name may hold.
std::string RunLockName(const std::string& task) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text::Upper(task)) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "task-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

// Puts copies of `entries` into `statuses`, over the entries of the same names.
void PutEntries(CVTaskStatuses& statuses, const std::map<std::string, CVTaskStatus>& entries) {
    for (const auto& [key, kept] : entries) {
        auto entry = statuses.Item(kept.Name);
        if (!entry) entry = statuses.Add(kept.Name);
        *entry = kept;
    }
}

// The time from which a task is due: its status entry's next run time, else its start.
double DueFrom(const CVTask& task, const CVTaskStatus* status) {
    return status ? status->NextRunTime.value() : task.StartTime.value();
}

}  // namespace

WorkTracker::WorkTracker() {
    mLog = std::make_shared<accounting::LogWriter>();
    mLog->SetFilePath(EngineState().gLogPath.string());
    mLog->SetSource(kTrackerSource);
}

WorkTracker::~WorkTracker() {
    for (auto& link : workerLinks_) link.Disconnect();
}

void WorkTracker::Log(int32_t level, const std::string& text) {
    mLog->Write(level, text);
}

void WorkTracker::LogCurrentError(const std::string& prefix) {
    int32_t number = 0;
    std::string description;
    CurrentError(number, description);
    Log(number, prefix + description);
}

void WorkTracker::EndWithoutOutcome() {
    Log(-1, kNoOutcome);
    try {
        LogStatus(std::string("Failed: ") + kNoOutcome, true);
    } catch (...) {
    }
    ReleaseWorker();
    std::string text = kNoOutcome;
    TaskError.Raise(text);
}

void WorkTracker::Init() {
    try {
        Log(0, "Init");
        ReadConfig();
    } catch (...) {
        LogCurrentError("Init Error: ");
    }
}

void WorkTracker::LoadConfig() {
    // A configuration read again may have the database or extension a start lacked.
    mRefusedDue.clear();
    ReadConfig();
}

WorkTracker::FileStamp WorkTracker::ConfigStamp() {
    FileStamp stamp;
    struct stat st {};
    if (::stat(EngineState().gConfigPath.c_str(), &st) == 0) {
        // The change time too: a file made readable again changes nothing else.
        stamp = {uint64_t(st.st_dev),         uint64_t(st.st_ino),
                 int64_t(st.st_size),         int64_t(st.st_mtim.tv_sec),
                 int64_t(st.st_mtim.tv_nsec), int64_t(st.st_ctim.tv_sec),
                 int64_t(st.st_ctim.tv_nsec)};
    }
    return stamp;
}

void WorkTracker::ReadConfig() {
    // Taken before the read: a change made during it is seen by the next check.
    mConfigStamp = ConfigStamp();
    mConfigLoadFailed = true;
    mConfigLoadFailed = EngineState().SharedConfig()->Load() != 0;
}

void WorkTracker::LoadConfigIfChanged() {
    // The file is read again when someone changed it (by hand, or another program without
    // telling the scheduler) or the last read failed, so a mended file is taken up by itself.
    const bool changed = !mConfigStamp || *mConfigStamp != ConfigStamp();
    if (!changed && !mConfigLoadFailed) return;
    // The same file read again after a failure changes nothing a refused start lacked.
    if (changed) mRefusedDue.clear();
    ReadConfig();
}

bool WorkTracker::CurrentTaskUsesCompanyFile() const {
    return mCurrentTask && !mCurrentTask->QBFile.empty();
}

std::shared_ptr<CVTask> WorkTracker::FindNextTask() {
    try {
        auto tasks = EngineState().SharedConfig()->Tasks();
        LoadStatuses();
        const long n = tasks->Count();
        if (n == 0) return nullptr;
        const com::OleDate now = com::DefaultClock().Now();
        auto due = [&](const std::shared_ptr<CVTask>& task) {
            auto status = mStatuses->Item(task->Name);
            if (!IsTaskDue(*task, status.get(), now)) return false;
            // A start refused for this due time is not offered again until it changes.
            auto refused = mRefusedDue.find(text::Upper(task->Name));
            return refused == mRefusedDue.end() || refused->second != DueFrom(*task, status.get());
        };
        if (n == 1) {
            auto task = tasks->Item(1L);
            return due(task) ? task : nullptr;
        }
        for (long i = 1; i <= n; ++i) {
            const long position = (long(mLastIndex) + i) % n;
            auto task = tasks->Item(position + 1);
            if (due(task)) {
                mLastIndex = int16_t(position);
                return task;
            }
        }
        return nullptr;
    } catch (...) {
        LogCurrentError("FindNextTask Error: ");
        return nullptr;
    }
}

bool WorkTracker::PollWorker() {
    // Every outcome event is handled before the worker's thread can end, so a thread that
    // has ended while the tracker is busy never reported one.
    if (mBusy && mThreadFactory && !mThreadFactory->Running()) EndWithoutOutcome();
    return mBusy;
}

void WorkTracker::Cancel() {
    if (!mBusy || mCancelRequested) return;
    mCancelRequested = true;
    Log(0, "Cancel requested: " + (mCurrentTask ? mCurrentTask->Name : std::string()));
}

bool WorkTracker::CheckForWork() {
    try {
        if (PollWorker()) return false;
        LoadConfigIfChanged();
        mCurrentTask = FindNextTask();
        if (!mCurrentTask) return false;
        Log(0, "Run Task " + mCurrentTask->Name);
        StartTask(false);
        if (!mRefused.empty()) {
            auto status = mStatuses ? mStatuses->Item(mCurrentTask->Name) : nullptr;
            mRefusedDue[text::Upper(mCurrentTask->Name)] = DueFrom(*mCurrentTask, status.get());
        }
        return mBusy;
    } catch (...) {
        LogCurrentError("CheckForWorkError: ");
        return false;
    }
}

void WorkTracker::RunNamedTask(const std::string& taskName) {
    auto config = EngineState().SharedConfig();
    config->Load();
    mCurrentTask = config->Tasks()->Item(taskName);
    StartTask(true);
}

void WorkTracker::ConnectWorker(const std::shared_ptr<BackWorker>& worker) {
    workerLinks_.clear();
    workerLinks_.emplace_back(worker->QBConnectionOpened.Connect(
        [this](bool& cancel) { QBConnectionOpened.Raise(cancel); }));
    workerLinks_.emplace_back(
        worker->RecordProcessed.Connect([this](int32_t& current, int32_t& total, bool& cancel) {
            BackThread_RecordProcessed(current, total, cancel);
        }));
    workerLinks_.emplace_back(worker->StatusUpdate.Connect(
        [this](std::string& message, int32_t& count, int32_t& total, bool& cancel) {
            StatusUpdate.Raise(message, count, total, cancel);
            TakeCancel(cancel);
            // An extension's run stops at a cancel as a table load does.
            if (cancel) mCanceled = true;
        }));
    workerLinks_.emplace_back(worker->TablePopulate.Connect(
        [this](std::string& message, bool& cancel) { BackThread_TablePopulate(message, cancel); }));
    workerLinks_.emplace_back(worker->CancelAsked.Connect([this](bool& cancel) {
        if (!mCancelRequested) {
            bool stop = false;
            StopAsked.Raise(stop);
            if (stop) Cancel();
        }
        TakeCancel(cancel);
        if (cancel) mCanceled = true;
    }));
    workerLinks_.emplace_back(worker->WorkDone.Connect([this] { BackThread_WorkDone(); }));
    workerLinks_.emplace_back(
        worker->WorkError.Connect([this](std::string& errDesc) { BackThread_WorkError(errDesc); }));
}

void WorkTracker::StartTask(bool runInCaller) {
    auto config = EngineState().SharedConfig();
    const CVTask& task = *mCurrentTask;

    mRefused.clear();
    std::shared_ptr<CVDatabase> database;
    if (!task.DatabaseName.empty()) {
        if (!config->Databases()->ItemExists(task.DatabaseName)) {
            mRefused = "Database not configured";
            LogStatus(mRefused, false);
            return;
        }
        database = config->Databases()->Item(task.DatabaseName);
    }
    if (task.Operation == cvOperExtension &&
        !config->Extensions()->ItemExists(task.ExtensionName)) {
        mRefused = "Extension: " + task.ExtensionName + " not loaded";
        LogStatus(mRefused, false);
        return;
    }

    RegisterEngineClasses();
    std::shared_ptr<BackWorker> worker;
    std::shared_ptr<com::ThreadFactory> factory;
    if (runInCaller) {
        worker = com::CreateObjectAs<BackWorker>(kBackWorkerProgID);
    } else {
        factory = std::make_shared<com::ThreadFactory>();
        worker = factory->createAs<BackWorker>(kBackWorkerProgID);
    }
    BackThread = worker;
    mThreadFactory = factory;
    ConnectWorker(worker);

    // One run of a task at a time, whoever starts it (this scheduler, another process's
    // on-demand run): the other run's status stands.
    auto runLock = std::make_unique<os::SingleInstance>(RunLockName(task.Name));
    if (!runLock->IsFirst()) {
        ReleaseWorker();
        mRefused = kAlreadyRunning;
        Log(0, "Task " + task.Name + " not started: " + mRefused);
        return;
    }
    mRunLock = std::move(runLock);

    bool running = false;
    try {
        mCanceled = false;
        mCancelRequested = false;
        mBusy = true;
        Log(0, "Starting task: " + task.Name);
        LogStatus("Running", false);
        running = true;

        if (database == nullptr || !PassedConnectionString.empty())
            worker->DBConnectString = PassedConnectionString;
        else
            worker->DBConnectString = database->ConnectionString();
        worker->LogPath = EngineState().gLogPath.string();
        worker->Operation = task.Operation;
        worker->QBFile = task.QBFile;
        worker->ReportMemorizedName = task.ReportMemorizedName;
        worker->ReportTable = task.ReportTable;
        worker->ReportXML = task.ReportXML;
        worker->Tables = task.Tables();
        worker->UseRQPE = false;
        worker->TaskName = task.Name;
        worker->AppName = AppName;
        worker->DateMacro = task.DateMacro;
        worker->StartDate = task.StartDate;
        worker->EndDate = task.EndDate;
        worker->Append = task.Append;
        worker->ChunkByDate = task.ChunkByDate;
        worker->DaysInChunk = task.DaysInChunk;
        worker->ReportDeleteRows = true;
        worker->ReportChunkDays = task.ReportChunkDays;
        worker->ReportGenericCols = task.ReportGenericCols;
        worker->BlockSize = config->BlockSize;
        worker->LogOperationsToDB = config->LogOperationsToDB;
        worker->QBXmlVersion = EngineState().settings.OverrideQBXMLVersion;
        // A worker on a fresh thread has none of the configured options of this thread.
        worker->LoadThreadConfig = !runInCaller;
    } catch (...) {
        // A start that fails after the worker was made must not leave the tracker busy, nor
        // the task shown as running.
        int32_t number = 0;
        std::string description;
        CurrentError(number, description);
        ReleaseWorker();
        if (running) {
            try {
                LogStatus("Failed: " + description, true);
            } catch (...) {
            }
        }
        throw;
    }

    if (runInCaller) {
        // The outcome handler releases the worker while its run is still on the stack.
        std::shared_ptr<BackWorker> keep = worker;
        keep->ExecuteBackground();
        if (mBusy && BackThread == keep) {
            EndWithoutOutcome();
        }
    } else {
        factory->Start();
    }
}

void WorkTracker::LoadStatuses() {
    if (!mStatuses) mStatuses = std::make_shared<CVTaskStatuses>();
    const std::filesystem::path path = mStatuses->StatusPath();
    try {
        // A status file that has gone must not leave the entries of an earlier read behind.
        auto fresh = std::make_shared<CVTaskStatuses>(path);
        fresh->Load();
        mStatuses = fresh;
        ClearFileProblem(FileProblem::StatusRead, path,
                         "Task status file " + path.string() + " can be read again", mLog.get());
    } catch (...) {
        int32_t number = 0;
        std::string description;
        CurrentError(number, description);
        ReportFileProblem(FileProblem::StatusRead, path, number,
                          "Task status file " + path.string() + " cannot be read (" + description +
                              "): run times are kept in memory meanwhile",
                          mLog.get());
    }
    if (mUnsaved.empty()) return;
    try {
        mStatuses->Update([&](CVTaskStatuses& statuses) { PutEntries(statuses, mUnsaved); });
        StatusWriteWorked();
    } catch (...) {
        PutEntries(*mStatuses, mUnsaved);  // still not writable: said already
    }
}

void WorkTracker::LogStatus(const std::string& status, bool setTimes) {
    if (!mStatuses) mStatuses = std::make_shared<CVTaskStatuses>();
    auto task = mCurrentTask;
    bool changed = false;
    auto change = [&](CVTaskStatuses& statuses) {
        PutEntries(statuses, mUnsaved);
        auto entry = statuses.Item(task->Name);
        if (!entry) entry = statuses.Add(task->Name);
        entry->LastRunStatus = status;
        if (setTimes) {
            const com::OleDate now = com::DefaultClock().Now();
            entry->LastRunTime = now;
            entry->NextRunTime = NextRunTime(*task, now, entry->NextRunTime);
        }
        changed = true;
    };
    try {
        mStatuses->Update(change);
        StatusWriteWorked();
    } catch (...) {
        // The run goes on as if the file had taken the entry; only the file misses it.
        StatusWriteFailed();
        if (!changed) change(*mStatuses);
        if (auto entry = mStatuses->Item(task->Name)) mUnsaved[text::Upper(task->Name)] = *entry;
    }
}

void WorkTracker::StatusWriteFailed() {
    int32_t number = 0;
    std::string description;
    CurrentError(number, description);
    const std::filesystem::path path = mStatuses->StatusPath();
    ReportFileProblem(FileProblem::StatusWrite, path, number,
                      "Task status file " + path.string() + " cannot be written (" + description +
                          "): run times are kept in memory meanwhile",
                      mLog.get());
}

void WorkTracker::StatusWriteWorked() {
    mUnsaved.clear();
    const std::filesystem::path path = mStatuses->StatusPath();
    ClearFileProblem(FileProblem::StatusWrite, path,
                     "Task status file " + path.string() + " written again", mLog.get());
}

void WorkTracker::ReleaseWorker() {
    mCancelRequested = false;
    mRunLock.reset();
    for (auto& link : workerLinks_) link.Disconnect();
    workerLinks_.clear();
    BackThread.reset();
    mThreadFactory.reset();
    mBusy = false;
}

void WorkTracker::TakeCancel(bool& cancel) {
    if (!mCancelRequested) return;
    cancel = true;
    mCanceled = true;
}

void WorkTracker::BackThread_RecordProcessed(int32_t& current, int32_t& total, bool& cancel) {
    RecordProcessed.Raise(current, total, cancel);
    TakeCancel(cancel);
    if (cancel) mCanceled = true;
}

void WorkTracker::BackThread_TablePopulate(std::string& message, bool& cancel) {
    TablePopulate.Raise(message, cancel);
    TakeCancel(cancel);
    if (cancel) mCanceled = true;
    if (mCurrentTask && mCurrentTask->Operation == cvOperPopulate) {
        // Progress only: a status file held by another process must not fail the run.
        try {
            LogStatus("Populating table " + message, false);
        } catch (...) {
            LogCurrentError("TablePopulate Error: ");
        }
    }
}

void WorkTracker::BackThread_WorkDone() {
    Log(0, "WorkDone");
    try {
        if (mCanceled)
            LogStatus("Canceled", false);
        else
            LogStatus("Success", true);
    } catch (...) {
        LogCurrentError("WorkDone Error: ");
    }
    ReleaseWorker();
    TaskComplete.Raise();
}

void WorkTracker::BackThread_WorkError(const std::string& errDesc) {
    Log(-1, errDesc);
    try {
        LogStatus("Failed: " + errDesc, true);
    } catch (...) {
        LogCurrentError("WorkError Error: ");
    }
    ReleaseWorker();
    std::string text = errDesc;
    TaskError.Raise(text);
}

}  // namespace corvalin::engine
