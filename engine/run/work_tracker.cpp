#include "engine/run/work_tracker.h"

#include <exception>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task.h"
#include "engine/config/cv_task_statuses.h"
#include "engine/config/engine_state.h"
#include "engine/run/back_worker.h"
#include "engine/run/engine_classes.h"
#include "engine/run/schedule.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/com/object_registry.h"
#include "platform/com/thread_factory.h"

namespace corvalin::engine {

namespace {

constexpr const char* kTrackerSource = "WorkTracker";
constexpr const char* kNoOutcome = "The task worker ended without reporting an outcome";

using com::CurrentError;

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
        EngineState().SharedConfig()->Load();
    } catch (...) {
        LogCurrentError("Init Error: ");
    }
}

void WorkTracker::LoadConfig() {
    EngineState().SharedConfig()->Load();
}

bool WorkTracker::CurrentTaskUsesCompanyFile() const {
    return mCurrentTask && !mCurrentTask->QBFile.empty();
}

std::shared_ptr<CVTask> WorkTracker::FindNextTask() {
    try {
        auto tasks = EngineState().SharedConfig()->Tasks();
        if (!mStatuses) mStatuses = std::make_shared<CVTaskStatuses>();
        // A status file that has gone must not leave the entries of an earlier read behind.
        mStatuses->Clear();
        mStatuses->Load();
        const long n = tasks->Count();
        if (n == 0) return nullptr;
        const com::OleDate now = com::DefaultClock().Now();
        auto due = [&](const std::shared_ptr<CVTask>& task) {
            auto status = mStatuses->Item(task->Name);
            return IsTaskDue(*task, status.get(), now);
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

bool WorkTracker::CheckForWork() {
    try {
        if (mBusy) {
            // Every outcome event is handled before the worker's thread can end, so a
            // thread that has ended while the tracker is busy never reported one.
            if (mThreadFactory && !mThreadFactory->Running()) {
                EndWithoutOutcome();
            }
            return false;
        }
        mCurrentTask = FindNextTask();
        if (!mCurrentTask) return false;
        Log(0, "Run Task " + mCurrentTask->Name);
        StartTask(false);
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
            // An extension's run stops at a cancel as a table load does.
            if (cancel) mCanceled = true;
        }));
    workerLinks_.emplace_back(worker->TablePopulate.Connect(
        [this](std::string& message, bool& cancel) { BackThread_TablePopulate(message, cancel); }));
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

    bool running = false;
    try {
        mCanceled = false;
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

void WorkTracker::LogStatus(const std::string& status, bool setTimes) {
    if (!mStatuses) mStatuses = std::make_shared<CVTaskStatuses>();
    auto task = mCurrentTask;
    mStatuses->Update([&](CVTaskStatuses& statuses) {
        auto entry = statuses.Item(task->Name);
        if (!entry) entry = statuses.Add(task->Name);
        entry->LastRunStatus = status;
        if (setTimes) {
            const com::OleDate now = com::DefaultClock().Now();
            entry->LastRunTime = now;
            entry->NextRunTime = NextRunTime(*task, now, entry->NextRunTime);
        }
    });
}

void WorkTracker::ReleaseWorker() {
    for (auto& link : workerLinks_) link.Disconnect();
    workerLinks_.clear();
    BackThread.reset();
    mThreadFactory.reset();
    mBusy = false;
}

void WorkTracker::BackThread_RecordProcessed(int32_t& current, int32_t& total, bool& cancel) {
    RecordProcessed.Raise(current, total, cancel);
    if (cancel) mCanceled = true;
}

void WorkTracker::BackThread_TablePopulate(std::string& message, bool& cancel) {
    TablePopulate.Raise(message, cancel);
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
