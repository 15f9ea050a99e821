#include "engine/run/back_worker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task.h"
#include "engine/config/engine_state.h"
#include "engine/run/cv_run_time.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/log_writer.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/apartment.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/stop_question.h"
#include "platform/com/variant.h"

namespace corvalin::engine {

namespace {

constexpr int32_t kConnectModeDoNotCare = 2;
constexpr int kConnectAttempts = 3;
constexpr std::chrono::milliseconds kRetryDelay{20000};
constexpr std::chrono::milliseconds kSpacingPoll{100};
// MakeQbConnection's result when a stop ended its waits; the run has reported WorkDone.
constexpr int32_t kConnectStopped = -1;
constexpr long long kSpacingSeconds = 10;
// A failure that is not a ComError (out of memory, a library's own exception).
constexpr int32_t kUnexpectedFailure = int32_t(0x80004005);

long long WholeSecondsBetween(com::OleDate from, com::OleDate to) {
    return std::llround(to.Linear() * 86400.0) - std::llround(from.Linear() * 86400.0);
}

using com::CurrentError;

}  // namespace

bool IsFinalConnectionError(int32_t number) {
    switch (uint32_t(number)) {
        case 0x8004041Au:
        case 0x80040409u:
        case 0x80040414u:
        case 0x80040418u:
        case 0x8004041Du:
            return true;
        default:
            return false;
    }
}

BackWorker::BackWorker() {
    // Builds the engine's state for this thread (data folder, log) on the worker's thread.
    EngineState();
}

BackWorker::~BackWorker() {
    runTimeLink_.Disconnect();
    for (auto& link : mirrorLinks_) link.Disconnect();
}

std::string BackWorker::CleanMessage(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = ':';
    }
    return out;
}

void BackWorker::WorkerLog(int32_t level, const std::string& text) {
    if (mLogWriter) mLogWriter->Write(level, text);
}

mirror::RkDatabase& BackWorker::Mirror() {
    if (!mPelorObjXDB)
        com::RaiseError(com::err::kObjectNotSet, kBackWorkerSource,
                        "The task names no company file");
    return *mPelorObjXDB;
}

void BackWorker::ExecuteBackground() {
    // Every wait of the run for a company file another program holds (the connection's, an
    // operation's request) asks whether to stop, so a stop never waits for the file.
    com::ScopedStopQuestion ask([this] { return StopAsked(); });
    try {
        mCancel = false;
        mUnsettled = 0;
        mIntentTableFault.clear();
        if (AppName.empty()) AppName = "Corvalin";
        if (!LogPath.empty()) {
            mLogWriter = std::make_shared<accounting::LogWriter>();
            mLogWriter->SetFilePath(LogPath);
            mLogWriter->SetSource(kBackWorkerSource);
        }
        if (LoadThreadConfig) EngineState().SharedConfig()->Load();
        WorkerLog(0, "ExecuteBackground Begin");

        if (!QBFile.empty() && MakeQbConnection() != 0) return;

        if (mQBConn) {
            // The connection is the thread's shared one: a version named by an earlier run
            // must not stay behind.
            const double version = com::Val(QBXmlVersion);
            mQBConn->SetOverrideQBXMLVersion(
                version > 4.0 ? com::Format(com::Variant(version), "##.0") : std::string());
        }
        if (mPelorObjXDB) mPelorObjXDB->SetLogOperations(LogOperationsToDB);

        // No task uses a mirror that holds changes an earlier update sent and did not
        // settle: a load would keep the pending row beside the record it downloads.
        const bool loads =
            Operation == cvOperPopulate || Operation == cvOperRefresh || Operation == cvOperReport;
        if (loads && mPelorObjXDB && !SettleMirrorIntents()) {
            CloseQbConnection(true);
            WorkerLog(0, "ExecuteBackground Complete");
            return;
        }

        switch (Operation) {
            case cvOperPopulate:
                Populate();
                break;
            case cvOperRefresh:
                Mirror().OpenDatabase(DBConnectString);
                RefreshTables();
                LoadDone();
                break;
            case cvOperUpdateQB:
                UpdateOperation(false);
                break;
            case cvOperFullSync:
                UpdateOperation(true);
                break;
            case cvOperReport:
                GetReport();
                LoadDone();
                break;
            case cvOperExtension: {
                const std::string failure = RunExtension();
                if (failure.empty()) {
                    WorkDone.Raise();
                } else {
                    std::string text = failure;
                    WorkError.Raise(text);
                }
                break;
            }
            default:
                WorkerLog(-1, "Unknown Operation");
                WorkDone.Raise();
                break;
        }

        CloseQbConnection(false);
        if (mPelorObjXDB) mPelorObjXDB->CloseDatabase();
        WorkerLog(0, "ExecuteBackground Complete");
    } catch (...) {
        int32_t number = 0;
        std::string description;
        CurrentError(number, description);
        description = CleanMessage(description);
        try {
            // A wait the stop ended (a company file another program holds) is the stop: the
            // run ends canceled, as at any other point a stop reaches.
            const bool stopped = number == com::err::kUserInterrupt && mCancel;
            WorkerLog(stopped ? 0 : number,
                      (stopped ? "ExecuteBackground Stopped: " : "ExecuteBackground Error: ") +
                          description);
            // Quietly: the outcome of the run is this error, not a failure to close.
            CloseQbConnection(true);
            CloseMirrorQuietly();
            if (stopped) {
                WorkDone.Raise();
            } else {
                std::string text = description + ":" + std::to_string(number);
                WorkError.Raise(text);
            }
        } catch (...) {
            // Nothing may leave the worker's thread.
        }
    }
}

int32_t BackWorker::MakeQbConnection() {
    const std::string companyPath = QBFile == "ACTIVE" ? std::string() : QBFile;

    // A stop during a wait ends the run as canceled: nothing was opened yet.
    auto stopped = [this] {
        WorkerLog(0, "MakeQbConnection: stopped before a connection was opened");
        WorkDone.Raise();
        return kConnectStopped;
    };
    EngineThreadState& state = EngineState();
    if (state.gLastCloseTime.IsSet()) {
        com::Clock& clock = com::DefaultClock();
        for (;;) {
            const long long passed = WholeSecondsBetween(state.gLastCloseTime, clock.Now());
            // A clock set back must not hold the worker for as long as it went back.
            if (passed < 0 || passed >= kSpacingSeconds) break;
            if (WaitUnlessStopped(kSpacingPoll)) return stopped();
        }
    }

    int failures = 0;
    for (;;) {
        try {
            // The set-up is repeated only while it has not succeeded.
            if (!mPelorObjXDB) ConnectEngine(companyPath);
            mQBConn->Open("", AppName, kConnectModeDoNotCare, companyPath);
            WorkerLog(0, "MakeQbConnection: Connection Opened");
            bool cancel = false;
            QBConnectionOpened.Raise(cancel);
            return 0;
        } catch (...) {
            int32_t number = 0;
            std::string description;
            CurrentError(number, description);
            // An open that a stop cut short is no failure of the company's.
            if (StopAsked()) return stopped();
            if (!IsFinalConnectionError(number)) {
                ++failures;
                if (failures < kConnectAttempts) {
                    WorkerLog(number,
                              "MakeQbConnection Error: " + description + " Retrying connection");
                    if (WaitUnlessStopped(kRetryDelay)) return stopped();
                    continue;
                }
            }
            WorkerLog(number, "MakeQbConnection Error: " + description);
            std::string text = description + ": " + std::to_string(number);
            WorkError.Raise(text);
            return number != 0 ? number : kUnexpectedFailure;
        }
    }
}

bool BackWorker::StopAsked() {
    bool cancel = false;
    CancelAsked.Raise(cancel);
    if (cancel && !mCancel) {
        mCancel = true;
        WorkerLog(0, "Shutdown detected");
    }
    return mCancel;
}

bool BackWorker::WaitUnlessStopped(std::chrono::milliseconds duration) {
    com::Clock& clock = com::DefaultClock();
    const auto end = clock.Steady() + duration;
    for (;;) {
        if (StopAsked()) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - clock.Steady());
        if (left.count() <= 0) return false;
        com::sleepAndPump(std::min(left, com::kStopPoll));
    }
}

void BackWorker::ConnectEngine(const std::string& companyPath) {
    mQBConn = EngineState().LibraryRoot()->SharedConnection();
    if (UseRQPE) mQBConn->SetRequestProcessorProgID(kRqpeProgID);
    auto engine = std::make_shared<mirror::RkDatabase>();
    // The mirror engine relays the connection's record progress as its own RecordProcessed,
    // so the connection's event is not connected a second time.
    mirrorLinks_.emplace_back(engine->TablePopulate.Connect(
        [this](std::string& message, bool& cancel) { OnTablePopulate(message, cancel); }));
    mirrorLinks_.emplace_back(
        engine->RecordProcessed.Connect([this](int32_t& current, int32_t& total, bool& cancel) {
            OnRecordProcessed(current, total, cancel);
        }));
    engine->Connect(AppName, companyPath);
    engine->SetBlockSize(BlockSize);
    mPelorObjXDB = std::move(engine);
}

void BackWorker::CloseQbConnection(bool quiet) {
    EngineThreadState& state = EngineState();
    try {
        if (mQBConn && !mQBConn->CompanyPath().empty()) {
            mQBConn->Close();
            WorkerLog(0, "CloseQbConnection: Close Connection");
        }
        mQBConn.reset();
        state.gLastCloseTime = com::DefaultClock().Now();
    } catch (...) {
        mQBConn.reset();
        state.gLastCloseTime = com::DefaultClock().Now();
        int32_t number = 0;
        std::string description;
        CurrentError(number, description);
        WorkerLog(number, "CloseQbConnection: Close Connection Error: " + description);
        if (!quiet) {
            std::string text = description + ": " + std::to_string(number);
            WorkError.Raise(text);
        }
    }
}

void BackWorker::CloseMirrorQuietly() {
    try {
        if (mPelorObjXDB) mPelorObjXDB->CloseDatabase();
    } catch (...) {
    }
}

void BackWorker::OnTablePopulate(std::string& message, bool& cancel) {
    WorkerLog(0, "Processing table: " + message);
    TablePopulate.Raise(message, cancel);
    if (cancel) {
        mCancel = true;
        WorkerLog(0, "Shutdown detected");
    }
}

void BackWorker::OnRecordProcessed(int32_t current, int32_t total, bool& cancel) {
    RecordProcessed.Raise(current, total, cancel);
    if (cancel) {
        mCancel = true;
        WorkerLog(0, "Shutdown detected");
    }
}

}  // namespace corvalin::engine
