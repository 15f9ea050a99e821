#pragma once
// The mirror engine session. One RkDatabase is one session: the accounting side (the
// application name and company path given to Connect), one open mirror database
// (OpenDatabase, CloseDatabase), the options that steer loads, refreshes and report storage
// (plain properties set before an operation) and two progress events.
//
// It opens no accounting connection of its own: it works through the thread's shared
// QBConnection, binds to it when created, relays its record progress as RecordProcessed,
// opens it when an operation needs it and finds it closed, and closes it when released.
//
// Usual order: Connect, OpenDatabase, options, operations, CloseDatabase, release.
//
// Thread: an object is made, used and released on one thread; several objects of a thread
// share that thread's state (see library_startup.h) without locks. Events are raised
// synchronously on the object's thread and answer through their by-reference cancel flag.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mirror/engine/list_renames.h"
#include "mirror/engine/mirror_enums.h"
#include "mirror/engine/qb_tables.h"
#include "platform/com/ole_date.h"
#include "platform/com/signal.h"
#include "platform/com/variant.h"
#include "platform/db/dialect.h"

namespace pugi {
class xml_document;
}

namespace corvalin::accounting {
class DatabaseWriter;
class QBConnection;
class QBReport;
}  // namespace corvalin::accounting

namespace corvalin::com {
class ThreadFactory;
}

namespace corvalin::db {
class Connection;
class Recordset;
}  // namespace corvalin::db

namespace corvalin::mirror {

class BackWorker;
struct CreationSession;
struct ReportSession;

// Source texts of the engine's errors.
inline constexpr const char* kEngineSource = "PelorObjXDB";
inline constexpr const char* kEngineSourceLower = "pelorObjXDB";

// Error codes (number = vbObjectError + code).
inline constexpr int32_t kErrNotConnected = 30004;
inline constexpr int32_t kErrNotOpened = 30005;
inline constexpr int32_t kErrTable = 3000;
inline constexpr int32_t kErrInvalidTable = 1002;
inline constexpr int32_t kErrChildTable = 1003;

// What ConnectDatabase hands the database writer as the source of a server database.
inline constexpr const char* kServerDatabaseSource = "ADOCON";

// The settings every engine connection to a desktop mirror works with, the session's own and
// the one a report is stored through: the write-ahead log synced at checkpoints only, a
// 32 MB page cache, statement journals in memory and freed pages not zeroed. Nothing changes on a
// server. The connection must be open.
void UseMirrorWriteSettings(db::Connection& connection);

class RkDatabase {
  public:
    // Takes the defaults below, builds the thread's catalogue when this is the thread's first
    // object, and binds to the thread's shared connection without opening it.
    RkDatabase();
    // Release: drops the database connection, clears the thread's application name and
    // closes the thread's shared connection, whoever opened it. Raises nothing.
    ~RkDatabase();
    RkDatabase(const RkDatabase&) = delete;
    RkDatabase& operator=(const RkDatabase&) = delete;

    // --- Options. Defaults: empty, the zero date, 15, 0 or False unless stated. ---

    // Folder for the trace files of refresh and background requests; empty: no trace.
    const std::string& TracePath() const { return tracePath_; }
    void SetTracePath(std::string v) { tracePath_ = std::move(v); }
    // Transaction date range used with DateMacro 999 and by date windows.
    com::OleDate StartTxnDate() const { return startTxnDate_; }
    void SetStartTxnDate(com::OleDate v) { startTxnDate_ = v; }
    com::OleDate EndTxnDate() const { return endTxnDate_; }
    void SetEndTxnDate(com::OleDate v) { endTxnDate_ = v; }
    // Seconds taken off a table's last load time when it is refreshed. Default 15; values
    // below 1 are refused (number vbObjectError, the stored value stays).
    int16_t RefreshOverlapSeconds() const { return refreshOverlapSeconds_; }
    void SetRefreshOverlapSeconds(int16_t v);
    // US or Canadian templates for database creation. Default USVersion.
    int32_t DBVersion() const { return dbVersion_; }
    void SetDBVersion(int32_t v) { dbVersion_ = v; }
    // qbEnumDateMacro of transaction queries: 0 and 9 no filter, 999 the date range above.
    int32_t DateMacro() const { return dateMacro_; }
    void SetDateMacro(int32_t v) { dateMacro_ = v; }
    // Add to a table's rows (write mode 2) rather than replace them (1).
    bool Append() const { return append_; }
    void SetAppend(bool v) { append_ = v; }
    // Days per date window and records per iterator block. A date-window load turns a value
    // below 1 into 90 and stores it (so no load can run backwards); an iterator load takes
    // 100 for it without storing.
    int16_t BlockSize() const { return blockSize_; }
    void SetBlockSize(int16_t v) { blockSize_ = v; }
    bool LogOperations() const { return logOperations_; }
    void SetLogOperations(bool v) { logOperations_ = v; }
    bool ChunkByDate() const { return chunkByDate_; }
    void SetChunkByDate(bool v) { chunkByDate_ = v; }
    // Background requests run on the calling thread. Default True.
    bool Inproc() const { return inproc_; }
    void SetInproc(bool v) { inproc_ = v; }
    // Include the "transaction" table in whole-catalogue loads and refreshes.
    bool EnableTransactionTable() const { return enableTransactionTable_; }
    void SetEnableTransactionTable(bool v) { enableTransactionTable_ = v; }
    bool GenericColNames() const { return genericColNames_; }
    void SetGenericColNames(bool v) { genericColNames_ = v; }
    // Refresh by date only.
    bool IgnoreTimeOnRefresh() const { return ignoreTimeOnRefresh_; }
    void SetIgnoreTimeOnRefresh(bool v) { ignoreTimeOnRefresh_ = v; }
    // Off, a load carries no names into the references (list_renames.h): only so that a
    // benchmark measures what the carry costs beside the same load with it. A mirror loaded
    // without it may name entries by names the company no longer gives them.
    void SetCarryNamesForMeasurement(bool v) { carryNames_ = v; }
    // From now on, the records the loads of this session store are noted (the lower-case
    // table each went to, and its key); TakeReadRecords hands them over and stops noting. A
    // full synchronisation closes the intents of exactly the records its refresh read.
    void NoteReadRecords() { readRecords_.emplace(); }
    std::set<std::pair<std::string, std::string>> TakeReadRecords();

    // --- Read-only members. ---

    // The thread's catalogue; every object of the thread gives the same one.
    std::shared_ptr<mirror::QBTables> QBTables() const;
    // The thread's shared accounting connection, the one this object listens to.
    std::shared_ptr<accounting::QBConnection> QBConn() const;
    // The library's version: major, minor and revision joined by ".".
    std::string Version() const;

    // "YYYY-MM-DDTHH:MM:SS" (24-hour clock), the form requests carry.
    std::string qbFormatDateTime(com::OleDate d) const;

    // --- Session. ---

    // Records the application name (for the thread), the company path (for this object) and
    // whether it is the online company ("QBOE", exactly); opens nothing. Returns 0.
    int32_t Connect(const std::string& appName, const std::string& companyPath);

    // Opens the mirror database: a desktop file path (".mdb", ".accdb", ".db", ".sqlite",
    // ".sqlite3", in any case) or a server connection string, and hands it to the shared
    // connection for the database writer. Failures of the database layer reach the caller
    // unchanged and leave the opened mark as it was. Returns an empty variant.
    com::Variant OpenDatabase(const std::string& mdbFileOrConnectionString);
    // Closes the mirror database, ignoring every failure. The opened mark stays set. Returns 0.
    int32_t CloseDatabase();

    // --- Operations of the loads, refreshes, report storage and database creation. ---

    // Creates a mirror database of a DatabaseType (see database_creation.h): 0 done, 1 a
    // desktop file exists and `overwrite` is false. Fails with 30004 before anything else
    // when no RkDatabase of the thread has been connected. Keeps the database type, the
    // desktop path, the overwrite flag and the dialect marks for later operations.
    int32_t CreateDataBase2(const std::string& databaseName, const std::string& connectionString,
                            int32_t databaseType, bool overwrite);
    // Adds the mirror tables to an existing server database; a variant holding a 16-bit
    // 0 (done) or 1 (the connection did not open). No state check.
    com::Variant AddTablesToDatabase(const std::string& databaseName,
                                     const std::string& connectionString);
    // Builds a desktop mirror table by table (see desktop_builder.h); an empty path reuses
    // the last desktop path. 0 built, 1 the file exists and `overwrite` is false. No state
    // check.
    int32_t CreateDataBase(const std::string& mdbPath, bool overwrite);
    // Loads one catalogued table whole (in one request, date windows or iterator blocks);
    // True when a handler cancelled. Errors: 30004/30005, 1002 for an unknown number, 1003
    // for a table that cannot be selected; a failure of the load itself is logged
    // ("Populate Error: ") and raised again with an empty source.
    bool PopulateTable(int32_t table);
    // Loads every selectable top-level table in catalogue order; stops at a cancel.
    // Returns 0.
    int32_t PopulateAll();
    // The older report storage (see report_storage.h); also sets the fix-field-names flag
    // that every later report storage of this object reads. Null objects fail with 91.
    int32_t SaveReportData(const std::string& reportTableName,
                           const std::shared_ptr<accounting::QBReport>& oRep,
                           const std::shared_ptr<db::Connection>& oDBConnection,
                           bool fixFieldNames);
    // Opens and commits the database writer's change batch.
    void BeginDynamicRefresh();
    com::Variant CommitDynamicRefresh();
    // Refreshes every selectable top-level table inside one change batch (left open when
    // cancelled or failed). Returns 0.
    int32_t RefreshAll();
    // Loads the records of one table modified since its history time less
    // RefreshOverlapSeconds (whole days with IgnoreTimeOnRefresh); a table without a
    // history row of this company file is loaded whole. Returns 0.
    int32_t RefreshTable(int32_t table);
    // Stores a report's result as a table of `oDBConnection` (see report_storage.h), raising
    // TablePopulate and RecordProcessed and writing the operation-log row. Null objects fail
    // with 91.
    int32_t SaveRawReport(const std::string& reportTableName,
                          const std::shared_ptr<accounting::QBReport>& oRep,
                          const std::shared_ptr<db::Connection>& oDBConnection, bool fixFieldNames,
                          bool append, bool& cancelRet, int16_t eventInterval, bool deleteRows);
    // Writes the history row of a table (its name in lower case): the start time of its
    // last load and the company file of the shared connection. One row per table.
    void PopulateHistory(const std::string& sTable, com::OleDate startTime);

    // --- Events. ---

    // Before each table of a load or refresh, and by report storage: Message, bCancelRet.
    com::Signal<std::string, bool> TablePopulate;
    // Record progress: CurrentRecord, TotalRecord, bCancel (a set flag stops the load).
    com::Signal<int32_t, int32_t, bool> RecordProcessed;

    // --- For the engine's own operations. ---

    // Fails with 30004 when no RkDatabase of the thread has been connected; with needQB opens
    // the shared connection when it is closed; with needDB fails with 30005 when this object
    // has not opened a database.
    void CheckState(bool needQB, bool needDB);
    // Fails with the table error (vbObjectError + 3000) carrying `description`.
    [[noreturn]] void RaiseTableError(const std::string& description) const;
    // Lower-cases `name` in place and returns it as SQL text needs it for the dialect of the
    // mirror database's connection: Oracle quotes every name, MySQL quotes only "check".
    std::string QuoteTableName(std::string& name) const;
    // The provider connection text of a desktop database file.
    static std::string AccessConnectionString(const std::string& path);
    // Whether a database source names a desktop file rather than a server.
    static bool IsDesktopPath(const std::string& source);
    // Handler of the shared connection's RecordProcessed2: raises RecordProcessed with the
    // same values and the same cancel flag.
    void mQBConn_RecordProcessed2(int32_t currentRecord, int32_t totalRecord, bool& bCancel);

    // State the engine's operations read and keep.
    mirror::DatabaseType DBType() const { return databaseType_; }
    // The dialect of the mirror database's connection (as its string names it until it is
    // open); SQL Server's when no database has been opened.
    db::Dialect DatabaseDialect() const;
    // The text given to OpenDatabase; "ADOCON" once a server string has been handed over.
    const std::string& DatabaseSource() const { return databaseSource_; }
    const std::string& CompanyPath() const { return companyPath_; }
    bool DatabaseOpened() const { return databaseOpened_; }
    std::shared_ptr<db::Connection> DatabaseConnection() const { return connection_; }
    bool ClusteredIndex() const { return clusteredIndex_; }
    void SetClusteredIndex(bool v) { clusteredIndex_ = v; }
    bool OverwriteFlag() const { return overwrite_; }
    void SetOverwriteFlag(bool v) { overwrite_ = v; }
    bool DataExtDetailCreated() const { return dataExtDetailCreated_; }
    void SetDataExtDetailCreated(bool v) { dataExtDetailCreated_ = v; }
    bool CancelFlag() const { return cancel_; }
    void SetCancelFlag(bool v) { cancel_ = v; }
    bool LogTableChecked() const { return logTableChecked_; }
    void SetLogTableChecked(bool v) { logTableChecked_ = v; }
    int32_t CurrentRecordCount() const { return currentRecordCount_; }
    void SetCurrentRecordCount(int32_t v) { currentRecordCount_ = v; }

  private:
    void ConnectDatabase();
    // What database creation reads and keeps of this session.
    CreationSession Creation();
    // What report storage needs of this session.
    ReportSession MakeReportSession();

    // Loads (populate.cpp).
    bool PopulateOneTable(int32_t table);
    bool PopulateTableRequest(int32_t table);
    // Moves a desktop mirror's write-ahead log into its file after a batch operation.
    void CheckpointDesktop();
    // SQLite's count of other connections' commits (PRAGMA data_version); 0 on a server,
    // -1 where it cannot be read.
    int64_t DataVersion();
    // Divided loads (divided_populate.cpp).
    int32_t CountRecords(const std::string& requestName, QBTable& tableEntry);
    bool PopulateByDateChunks(QBTable& tableEntry, const std::string& tableName,
                              const std::string& requestName, int32_t& recordCount,
                              com::OleDate loadTime);
    bool DoBlockPopulate(QBTable& tableEntry, const std::string& tableName,
                         const std::string& requestName, int32_t& recordCount,
                         com::OleDate loadTime);
    // The background worker's protocol (worker_protocol.cpp).
    void OpenWorker();
    void CloseWorker();
    void ReleaseWorker();
    void StartBackgroundRequest(const std::string& request);
    std::shared_ptr<pugi::xml_document> WaitForResponse();
    void mBack_GotResponse(const std::string& response);
    void mBack_WorkError(int32_t errNum, const std::string& errDesc);
    // Refresh (refresh.cpp).
    // `noted`: the time its history row was given (the request's start, or earlier when a
    // record was left out because its row waits to be written back).
    bool RefreshOneTable(int32_t table, com::OleDate fromDate, com::OleDate* noted = nullptr);
    // The time a load's history row is given: its start, or the earliest change of a record
    // it left out because its row waits to be written back, so that the next refresh reads
    // that record again.
    com::OleDate HeldWindowStart(com::OleDate start) const;
    // After a load's records are stored, in its transaction: carries the names it brought
    // into the references (see list_renames.h). `listRowsKept`: a whole load left rows that
    // wait to be written back.
    void CarryRenames(bool listRowsKept);
    // A history row with a table name and a company file.
    struct HistoryRow {
        std::string name;
        com::Variant modified;
        std::string file;
    };
    // The history rows (`where` and its values narrow them) that name a table and a file.
    std::vector<HistoryRow> ReadHistory(const std::string& where,
                                        const std::vector<com::Variant>& params);
    // Operation log (history.cpp).
    bool LogTableExists(const std::shared_ptr<db::Connection>& connection);
    bool CreateLogTable(const std::shared_ptr<db::Connection>& connection);
    void WriteLogRow(const std::string& tableName, const std::string& qbwFile,
                     const std::string& operation, const std::string& result,
                     com::OleDate startTime, com::OleDate endTime, int32_t recordsProcessed,
                     const std::shared_ptr<db::Connection>& connection);
    // Whether the operation-log table is there, found or made at the first row after
    // OpenDatabase.
    bool LogTableReady(const std::shared_ptr<db::Connection>& connection);
    // Makes the mirror's own tables that a load may write (the operation log) before the
    // load's transaction opens: a server commits the open transaction when a table is made.
    void PrepareOwnTables();
    // The history row's statements, and its place in the snapshot of a running RefreshAll.
    void WriteHistoryRow(const std::string& name, com::OleDate startTime, const std::string& file);
    void KeepInHistorySnapshot(const std::string& name, com::OleDate startTime,
                               const std::string& file);
    // A refreshed table's history and operation-log rows: written at once by a lone
    // RefreshTable, kept by RefreshAll and written together by WriteRefreshRows before its
    // batch commits (the same rows, in the same transaction).
    void NoteRefreshHistory(const std::string& sTable, com::OleDate startTime);
    void NoteRefreshLogRow(const std::string& tableName, const std::string& result,
                           com::OleDate startTime, com::OleDate endTime, int32_t recordsProcessed);
    void WriteRefreshRows();
    // The calls on the session's database writer (writer_calls.cpp), which is made on first
    // use: set up for a load or refresh request, open, commit and roll back the change
    // batch, and store one response (true when a handler cancelled the storing).
    void PrepareWriter();
    void BeginWriterBatch();
    void CommitWriterBatch();
    void RollbackWriterBatch();
    bool StoreResponse(const pugi::xml_document& response, const std::string& tableName,
                       int32_t totalRecords, int32_t recordsBefore, com::OleDate loadTime);
    void NoteRecordsRead(const pugi::xml_document& response, const std::string& tableName);

    std::string tracePath_;
    com::OleDate startTxnDate_;
    com::OleDate endTxnDate_;
    int16_t refreshOverlapSeconds_ = 15;
    int32_t dbVersion_ = USVersion;
    int32_t dateMacro_ = 0;
    bool append_ = false;
    int16_t blockSize_ = 0;
    bool logOperations_ = false;
    bool chunkByDate_ = false;
    bool inproc_ = true;
    bool carryNames_ = true;
    bool enableTransactionTable_ = false;
    bool genericColNames_ = false;
    bool ignoreTimeOnRefresh_ = false;

    std::string databaseSource_;
    std::string companyPath_;
    std::shared_ptr<db::Connection> connection_;
    std::shared_ptr<db::Recordset> builderRecordset_;
    mirror::DatabaseType databaseType_ = Access2000;
    bool clusteredIndex_ = false;
    bool overwrite_ = false;
    bool dataExtDetailCreated_ = false;
    bool cancel_ = false;
    bool databaseOpened_ = false;
    bool logTableChecked_ = false;
    int32_t currentRecordCount_ = 0;
    // Set by SaveReportData; puts "f" before every report column name while on.
    bool fixFieldNames_ = false;

    std::shared_ptr<accounting::QBConnection> mQBConn;
    com::ScopedConnection recordProcessedLink_;

    std::shared_ptr<accounting::DatabaseWriter> writer_;
    // True while RefreshAll runs: RefreshTable then makes no change batch of its own.
    bool refreshAll_ = false;
    // While RefreshAll runs: the history rows, read once at its start.
    std::optional<std::vector<HistoryRow>> historySnapshot_;
    // While RefreshAll runs: the bookkeeping rows of its refreshed tables, not yet written
    // (two statements a table cost a server two round trips each), and the history rows
    // each table name had at the start.
    struct RefreshRows {
        std::vector<HistoryRow> history;
        std::vector<std::vector<com::Variant>> log;
        std::unordered_map<std::string, long> rowsAtStart;
    };
    std::optional<RefreshRows> refreshRows_;
    // The rows waiting to be written back that the current load's request left in place,
    // and whether it replaced its table; counted by StoreResponse.
    struct HeldRows {
        int64_t kept = 0;
        bool replaced = false;
        // The earliest time the company last modified a record that was left out because its
        // row waits to be written back: the table's window starts no later, so that the
        // record is read once the row no longer waits.
        std::optional<com::OleDate> passedSince;
    };
    HeldRows heldRows_;
    // The names the current load brings, noted as its responses are stored (StoreResponse)
    // and carried into the references after it (CarryRenames).
    std::optional<RenameCarry> renameCarry_;
    // During a Populate All: the names its committed loads kept as known names, which a later
    // load of the run need not keep again (RenameCarry's `learned`).
    std::optional<std::unordered_set<std::string>> learnedNames_;
    // During a Populate All: what its committed loads stored (RenameCarry's `run`), and, on
    // SQLite, the database's data version when it was last known to hold only that.
    std::optional<LoadedRun> loadedRun_;
    int64_t loadedRunVersion_ = 0;
    // The mirror's reference columns in this database, found at the first carry after the
    // database was opened or tables added.
    std::optional<std::vector<ReferenceColumn>> referenceColumns_;
    // The records read since NoteReadRecords, when asked for.
    std::optional<std::set<std::pair<std::string, std::string>>> readRecords_;
    // The operation-log table was found or made at the first row after OpenDatabase.
    bool logTableReady_ = false;

    // Background worker of a divided load and its thread (null with Inproc).
    std::shared_ptr<BackWorker> mBack;
    std::shared_ptr<com::ThreadFactory> backThread_;
    com::ScopedConnection backResponseLink_;
    com::ScopedConnection backErrorLink_;
    bool backDone_ = false;
    bool backError_ = false;
    // The last response, or after a worker error its description, and the response as the
    // worker parsed it.
    std::string backResponse_;
    std::shared_ptr<pugi::xml_document> backDocument_;
};

}  // namespace corvalin::mirror
