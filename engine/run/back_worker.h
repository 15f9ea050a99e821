#pragma once
// BackWorker ("Corvalin20.BackWorker"): performs the operation of one task, once.
//
//   worker->QBFile = "/data/acme.qbc"; worker->Operation = cvOperPopulate; ...
//   worker->ExecuteBackground();   // -> exactly one of WorkDone or WorkError
//
// The task picker (work_tracker.h) makes it in its own thread for an on-demand run, or on a
// thread of its own (com::ThreadFactory) for a scheduled run, sets the properties below and
// calls ExecuteBackground once. The run:
//   1. opens the thread's shared company-file connection when QBFile is not empty ("ACTIVE"
//      is the company the accounting program has open): at least 10 s after the previous
//      close in the same thread, up to three attempts 20 s apart (some failures are never
//      retried), then QBConnectionOpened; these waits, and the company's own while it waits
//      for a file another program holds, ask CancelAsked four times a second, and a stop
//      ends them and the run with WorkDone (the starter's cancel makes that "Canceled");
//   2. performs the operation: populate, refresh, update, full synchronisation, report or
//      extension (operations 1-5 need a company file);
//   3. reports WorkDone or WorkError (description, ":" and the error number), and closes the
//      connection and the mirror database; a failed close adds a WorkError of its own after
//      the outcome.
// A failed connection ends the run with its WorkError and closes nothing.
//
// Every wait goes through the com clock and lets queued calls run. The worker writes its
// own log (source "BackWorker") into LogPath when it is set.
//
// Thread: the object belongs to the thread it was made on; set the properties before the
// run. Events reach handlers in their own threads; by-reference cancel flags come back.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/ole_date.h"
#include "platform/com/signal.h"

namespace corvalin::accounting {
class LogWriter;
class QBConnection;
class QBReport;
}  // namespace corvalin::accounting
namespace corvalin::db {
class Connection;
}
namespace corvalin::mirror {
class RkDatabase;
}

namespace corvalin::engine {

class CVRunTime;
struct UpdaterSession;

inline constexpr const char* kBackWorkerProgID = "Corvalin20.BackWorker";
inline constexpr const char* kBackWorkerSource = "BackWorker";
// The request processor chosen by UseRQPE.
inline constexpr const char* kRqpeProgID = "QbXMLRP2e.RequestProcessor";

// Open failures that are never retried (signed values of 8004041A, 80040409, 80040414,
// 80040418, 8004041D).
bool IsFinalConnectionError(int32_t number);

class BackWorker : public com::ComObject, public com::BackgroundTask {
  public:
    BackWorker();
    ~BackWorker() override;
    BackWorker(const BackWorker&) = delete;
    BackWorker& operator=(const BackWorker&) = delete;

    // --- Properties, set by the starter before the run. ---
    std::string AppName;          // shown to the accounting program; empty: "Corvalin"
    bool Interactive = false;     // handed to an extension's Run
    std::string LogPath;          // the worker's log file; empty: no log
    std::string QBFile;           // company path; empty: none; "ACTIVE": the open company
    std::string DBConnectString;  // the mirror database
    int32_t Operation = 0;        // cvOperationEnum
    bool UseRQPE = false;         // use the request processor kRqpeProgID
    int32_t DateMacro = 0;        // populate filter: 0 none, 9 all dates, else the dates below
    com::OleDate StartDate;
    com::OleDate EndDate;
    bool Append = false;  // a populate adds rows instead of replacing them
    int16_t BlockSize = 0;
    bool ChunkByDate = false;
    int16_t DaysInChunk = 0;      // days per populate window; 0: 90
    int16_t ReportChunkDays = 0;  // days per report window; 0 (or negative): one run
    std::string QBXmlVersion;     // request version named when its number is above 4.0
    std::string TaskName;
    std::string ReportMemorizedName;
    std::string ReportXML;
    std::string ReportTable;
    int16_t ReportEventRecords = -1;  // negative: 10
    bool ReportAppend = false;
    bool ReportDeleteRows = false;
    bool ReportGenericCols = false;
    bool LogOperationsToDB = false;
    // The task's tables, in the task's order; empty means all tables.
    std::vector<std::string> Tables;
    // Library-internal: load the configuration into this thread before the run, so that the
    // thread's options (traces, MultiThread, RefreshByDateOnly, SetStatusResult) are the
    // configured ones. The task picker sets it for a worker on a thread of its own.
    bool LoadThreadConfig = false;

    // Performs the run (see the top of this file). Never raises.
    void ExecuteBackground() override;

    // --- Events. ---
    com::Signal<> WorkDone;
    // CurrentRecord, TotalRecord, bCancelRet.
    com::Signal<int32_t, int32_t, bool> RecordProcessed;
    // Message, bCancelRet.
    com::Signal<std::string, bool> TablePopulate;
    // ErrDesc.
    com::Signal<std::string> WorkError;
    // Message, RecordCount, TotalRecords, CancelRet.
    com::Signal<std::string, int32_t, int32_t, bool> StatusUpdate;
    // CancelRet (not read back).
    com::Signal<bool> QBConnectionOpened;
    // CancelRet: asked during the worker's own waits, so that a stop ends them.
    com::Signal<bool> CancelAsked;

    // The number of listed tables.
    int16_t TableCount() const { return static_cast<int16_t>(Tables.size()); }
    // The text with every CR and every LF replaced by ":".
    static std::string CleanMessage(const std::string& text);

  private:
    void WorkerLog(int32_t level, const std::string& text);
    int32_t MakeQbConnection();
    // Whether a stop has been asked for (CancelAsked, or a progress event's cancel).
    bool StopAsked();
    // Waits `duration` through the com clock unless a stop is asked for first; true then.
    bool WaitUnlessStopped(std::chrono::milliseconds duration);
    void ConnectEngine(const std::string& companyPath);
    // Closes the connection when open and records the time; a failure raises WorkError
    // unless `quiet`.
    void CloseQbConnection(bool quiet);
    void CloseMirrorQuietly();
    // The mirror engine of the run; raises 91 when the task names no company file.
    mirror::RkDatabase& Mirror();

    // Operations (back_worker_load.cpp, back_worker_update.cpp, back_worker_report.cpp,
    // back_worker_extension.cpp).
    void Populate();
    void RefreshTables();
    void UpdateOperation(bool fullSync);
    void UpdateTables();
    void GetReport();
    std::string RunExtension();
    // Before a load, refresh or report uses the mirror: what earlier updates sent and left
    // unsettled is settled (an update does so itself). False, with WorkError raised naming
    // the reason, when it cannot be: the task must not use the mirror.
    bool SettleMirrorIntents();
    // The outcome of a load, refresh or report that ran to its end: a failure when changes an
    // earlier update sent were left unsettled (their error rows say which), or when the
    // mirror's intent table is not what an update needs.
    void LoadDone();

    // Relays of the mirror engine's and the updater's progress.
    void OnTablePopulate(std::string& message, bool& cancel);
    void OnRecordProcessed(int32_t current, int32_t total, bool& cancel);

    std::shared_ptr<accounting::QBConnection> mQBConn;
    std::shared_ptr<mirror::RkDatabase> mPelorObjXDB;
    std::vector<com::ScopedConnection> mirrorLinks_;
    std::shared_ptr<UpdaterSession> mQRPCOM;
    std::shared_ptr<CVRunTime> mRunTime;
    com::ScopedConnection runTimeLink_;
    std::shared_ptr<accounting::LogWriter> mLogWriter;
    bool mCancel = false;
    // Changes of earlier updates the settling before a load left unsettled.
    int32_t mUnsettled = 0;
    // What is wrong with the mirror's intent table, which the load went on without.
    std::string mIntentTableFault;
    std::vector<std::string> mUpdateOrder;
    // The task's table names this update could not work (no writer, or no such table): each
    // an error row, none a failed row.
    std::vector<std::string> mNotUpdated;
};

// The update order of the listed tables: upper-case names; "CLASS" stands twice.
const std::vector<std::string>& UpdateOrder();

// Whether an update works the table a task names (as the task editor lists it, in any letter
// case): false for a table the update writes back nothing of ("Terms"), and in a build
// without the updater.
bool UpdateServesTable(std::string_view name);

// What to do about table names an update does not serve, after the sentence naming them:
// names the task editor lists (mirror tables an update writes back nothing of) are to be
// taken out of the update's tables; others are to be named as the editor lists them.
std::string NotUpdatedAdvice(const std::vector<std::string>& names);

}  // namespace corvalin::engine
