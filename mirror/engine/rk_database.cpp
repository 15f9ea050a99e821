#include "mirror/engine/rk_database.h"

#include <cctype>
#include <cstdio>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/load_requests.h"
#include "mirror/engine/report_storage.h"
#include "mirror/schema/database_creation.h"
#include "mirror/schema/desktop_builder.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_enums.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"

namespace corvalin::mirror {

namespace {

// The library's own version, reported by Version.
constexpr int kVersionMajor = 7;
constexpr int kVersionMinor = 0;
constexpr int kVersionRevision = 0;

// The company path that names the online company.
constexpr const char* kOnlineCompany = "QBOE";

// A connection-string value, quoted when its text could end it or add a setting; a plain
// path stays as it is.
std::string SettingValue(const std::string& value) {
    const bool plain =
        value.find_first_of(";\"'{}") == std::string::npos &&
        (value.empty() || (!std::isspace(static_cast<unsigned char>(value.front())) &&
                           !std::isspace(static_cast<unsigned char>(value.back()))));
    if (plain) return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// A table name that SQL text can carry bare.
bool IsPlainName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    }
    return true;
}

std::string Quoted(const std::string& name, char open, char close) {
    std::string out(1, open);
    for (char c : name) {
        if (c == close) out += close;
        out += c;
    }
    out += close;
    return out;
}

}  // namespace

RkDatabase::RkDatabase() {
    // The thread's first object of the library builds the thread's catalogue.
    ThreadCatalogue();
    mQBConn = ThreadLibraryRoot()->SharedConnection();
    recordProcessedLink_ =
        mQBConn->RecordProcessed2.Connect([this](int32_t& current, int32_t& total, bool& cancel) {
            mQBConn_RecordProcessed2(current, total, cancel);
        });
}

RkDatabase::~RkDatabase() {
    recordProcessedLink_.Disconnect();
    builderRecordset_.reset();
    // Take back the database connection handed to the shared connection, so that a released
    // session leaves no database open behind it; one handed over by another session stays.
    if (mQBConn && connection_ && mQBConn->DBConnection() == connection_) {
        mQBConn->SetDBConnection(nullptr);
    }
    connection_.reset();
    databaseSource_.clear();
    companyPath_.clear();
    if (ThreadState* state = CurrentThreadStateIfBuilt()) state->applicationName.clear();
    if (mQBConn) {
        try {
            mQBConn->Close();
        } catch (...) {
            // Release raises nothing; the connection is marked closed either way.
        }
        mQBConn.reset();
    }
}

void RkDatabase::SetRefreshOverlapSeconds(int16_t v) {
    if (v < 1) {
        com::RaiseError(com::ObjectError(0), kEngineSource,
                        "RefreshOverlapSeconds must be at least 1");
    }
    refreshOverlapSeconds_ = v;
}

std::shared_ptr<QBTables> RkDatabase::QBTables() const {
    return ThreadCatalogue();
}

std::shared_ptr<accounting::QBConnection> RkDatabase::QBConn() const {
    return ThreadLibraryRoot()->SharedConnection();
}

std::string RkDatabase::Version() const {
    return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionRevision);
}

std::string RkDatabase::qbFormatDateTime(com::OleDate d) const {
    return load::FormatDateTime(d);
}

int32_t RkDatabase::Connect(const std::string& appName, const std::string& companyPath) {
    try {
        ThreadState& state = CurrentThreadState();
        state.applicationName = appName;
        companyPath_ = companyPath;
        state.online = companyPath == kOnlineCompany;
        state.connected = true;
        LogMessage(0, "Connect from: " + appName);
    } catch (const com::ComError& e) {
        com::RaiseError(e.number, kEngineSource, e.description);
    }
    return 0;
}

com::Variant RkDatabase::OpenDatabase(const std::string& mdbFileOrConnectionString) {
    databaseSource_ = mdbFileOrConnectionString;
    ConnectDatabase();
    databaseOpened_ = true;
    // The first operation-log row after each opening checks the log table again.
    logTableChecked_ = false;
    return com::Variant();
}

bool RkDatabase::IsDesktopPath(const std::string& source) {
    for (std::string_view suffix : {".MDB", ".ACCDB", ".DB", ".SQLITE", ".SQLITE3"}) {
        if (text::EndsWithNoCase(source, suffix)) return true;
    }
    return false;
}

std::string RkDatabase::AccessConnectionString(const std::string& path) {
    const char* provider = text::EndsWithNoCase(path, ".MDB") ? "Provider=Microsoft.Jet.OLEDB.4.0"
                                                              : "Provider=Microsoft.ACE.OLEDB.12.0";
    return std::string(provider) + ";Data Source=" + SettingValue(path);
}

void RkDatabase::ConnectDatabase() {
    connection_ = std::make_shared<db::Connection>();
    referenceColumns_.reset();
    if (IsDesktopPath(databaseSource_)) {
        databaseType_ = Access2000;
        const std::string text = AccessConnectionString(databaseSource_);
        connection_->SetConnectionString(text);
        mQBConn->SetDBConnectionString(text);
    } else {
        connection_->SetConnectionString(databaseSource_);
        const std::string& readBack = connection_->ConnectionString();
        if (connection_->dialect() == db::Dialect::SQLite) {
            // A desktop file named by a provider string (as the task engine names it) is
            // the same desktop mirror as one named by its path.
            databaseType_ = Access2000;
        } else if (readBack.find("MySQL ODBC") != std::string::npos) {
            databaseType_ = MySQL;
        } else if (readBack.find("OraOLEDB.Oracle") != std::string::npos) {
            databaseType_ = Oracle;
        } else {
            databaseType_ = SQLServer;
        }
        mQBConn->SetDBConnectionString(databaseSource_);
        // The database writer stores through the connection handed over below.
        databaseSource_ = kServerDatabaseSource;
    }
    mQBConn->SetDBConnection(connection_);
    if (connection_->State() == db::adStateClosed) connection_->Open();
    if (connection_->dialect() == db::Dialect::SQLite) databaseType_ = Access2000;
    UseMirrorWriteSettings(*connection_);
    // What the schema builder makes (read from its templates once per process) is known
    // before the first task, which would otherwise pay for it inside its first load.
    MirrorTableNames();
    CatalogueReferences(connection_->dialect());
}

void UseMirrorWriteSettings(db::Connection& connection) {
    if (connection.dialect() != db::Dialect::SQLite) return;
    // The connection is in write-ahead-log mode already (every desktop session is); a load's
    // commit need not reach the disk before the next begins.
    connection.Execute("PRAGMA synchronous=NORMAL");
    // A refresh touches pages of many tables in one transaction, and a large report fills
    // many pages of one: with the default 2 MB page cache they spilled into the log before
    // the commit.
    connection.Execute("PRAGMA cache_size=-32768");
    // Each table's write inside a refresh is a savepoint, whose journal of the pages it
    // changed spilled to a temporary file past 64 KB: a write call per page. Kept in memory
    // it costs at most the pages one table's write changes.
    connection.Execute("PRAGMA temp_store=MEMORY");
    // This build of the library zeroes every page it frees: replacing a stored report wrote
    // the whole old table again, as zeroes, to drop it. Pages on the free list keep what they
    // held until reused, as in the library's own default; content left inside pages that are
    // written anyway is still cleared.
    connection.Execute("PRAGMA secure_delete=FAST");
}

int32_t RkDatabase::CloseDatabase() {
    try {
        if (connection_) connection_->Close();
    } catch (...) {
        // Closing never fails for the caller.
    }
    connection_.reset();
    // Operations after this fail with "call OpenDatabase" rather than on a missing connection.
    databaseOpened_ = false;
    return 0;
}

void RkDatabase::CheckState(bool needQB, bool needDB) {
    ThreadState& state = CurrentThreadState();
    if (!state.connected) {
        com::RaiseError(com::ObjectError(kErrNotConnected), kEngineSourceLower,
                        "You must invoke the Connect method before calling this method");
    }
    if (needQB) {
        auto connection = QBConn();
        if (connection->CompanyPath().empty()) {
            connection->Open(std::string(), state.applicationName, accounting::qbConnectDoNotCare,
                             companyPath_);
        }
    }
    if (needDB && !databaseOpened_) {
        com::RaiseError(com::ObjectError(kErrNotOpened), kEngineSourceLower,
                        "You must call OpenDatabase before calling this method");
    }
}

void RkDatabase::RaiseTableError(const std::string& description) const {
    com::RaiseError(com::ObjectError(kErrTable), kEngineSourceLower, description);
}

db::Dialect RkDatabase::DatabaseDialect() const {
    return connection_ ? connection_->dialect() : db::Dialect::SQLServer;
}

std::string RkDatabase::QuoteTableName(std::string& name) const {
    name = text::Lower(name);
    const db::Dialect dialect = DatabaseDialect();
    if (dialect == db::Dialect::Oracle) return Quoted(name, '"', '"');
    const bool mysql = dialect == db::Dialect::MySQL;
    if (IsPlainName(name)) {
        if (mysql && name == "check") return "`check`";
        return name;
    }
    // A name that is not a plain identifier is quoted so that it stays one name.
    if (mysql) return Quoted(name, '`', '`');
    if (databaseType_ == Access2000) {
        // The desktop engine's brackets cannot carry a closing bracket.
        if (name.find(']') != std::string::npos) {
            com::RaiseError(com::err::kInvalidProcedureCall, kEngineSource,
                            "Invalid table name: " + name);
        }
        return "[" + name + "]";
    }
    return Quoted(name, '[', ']');
}

void RkDatabase::mQBConn_RecordProcessed2(int32_t currentRecord, int32_t totalRecord,
                                          bool& bCancel) {
    RecordProcessed.Raise(currentRecord, totalRecord, bCancel);
}

CreationSession RkDatabase::Creation() {
    return CreationSession{dbVersion_,
                           databaseType_,
                           databaseSource_,
                           overwrite_,
                           clusteredIndex_,
                           dataExtDetailCreated_,
                           *ThreadCatalogue(),
                           [](const std::string& line) {
                               // A log that cannot be written never stops a build.
                               try {
                                   LogMessage(0, line);
                               } catch (const com::ComError&) {
                               }
                           },
                           nullptr};
}

int32_t RkDatabase::CreateDataBase2(const std::string& databaseName,
                                    const std::string& connectionString, int32_t databaseType,
                                    bool overwrite) {
    CheckState(false, false);
    CreationSession session = Creation();
    return CreateMirrorDatabase(session, databaseName, connectionString, databaseType, overwrite);
}

com::Variant RkDatabase::AddTablesToDatabase(const std::string& databaseName,
                                             const std::string& connectionString) {
    CreationSession session = Creation();
    referenceColumns_.reset();
    return com::Variant(AddMirrorTables(session, databaseName, connectionString));
}

int32_t RkDatabase::CreateDataBase(const std::string& mdbPath, bool overwrite) {
    DesktopBuildSession session{dbVersion_, databaseSource_};
    return CreateDesktopMirror(session, mdbPath, overwrite);
}

ReportSession RkDatabase::MakeReportSession() {
    ReportSession s;
    s.genericColNames = genericColNames_;
    s.clusteredIndex = &clusteredIndex_;
    s.fixFieldNames = &fixFieldNames_;
    s.companyPath = companyPath_;
    s.log = mQBConn ? mQBConn->GetLogWriter() : nullptr;
    s.tablePopulate = [this](std::string& message, bool& cancel) {
        TablePopulate.Raise(message, cancel);
    };
    s.recordProcessed = [this](int32_t current, int32_t total, bool& cancel) {
        RecordProcessed.Raise(current, total, cancel);
    };
    s.writeLogRow = [this](const std::string& table, const std::string& result, com::OleDate start,
                           com::OleDate end, int32_t records,
                           const std::shared_ptr<db::Connection>& connection) {
        WriteLogRow(table, companyPath_, "RefreshReport", result, start, end, records, connection);
    };
    return s;
}

int32_t RkDatabase::SaveReportData(const std::string& reportTableName,
                                   const std::shared_ptr<accounting::QBReport>& oRep,
                                   const std::shared_ptr<db::Connection>& oDBConnection,
                                   bool fixFieldNames) {
    if (!oRep || !oDBConnection) {
        com::RaiseError(com::err::kObjectNotSet, kEngineSource);
    }
    ReportSession session = MakeReportSession();
    return mirror::SaveReportData(session, reportTableName, *oRep, oDBConnection, fixFieldNames);
}

int32_t RkDatabase::SaveRawReport(const std::string& reportTableName,
                                  const std::shared_ptr<accounting::QBReport>& oRep,
                                  const std::shared_ptr<db::Connection>& oDBConnection,
                                  bool fixFieldNames, bool append, bool& cancelRet,
                                  int16_t eventInterval, bool deleteRows) {
    if (!oRep || !oDBConnection) {
        com::RaiseError(com::err::kObjectNotSet, kEngineSource);
    }
    ReportSession session = MakeReportSession();
    return mirror::SaveRawReport(session, reportTableName, *oRep, oDBConnection, fixFieldNames,
                                 append, cancelRet, eventInterval, deleteRows);
}

}  // namespace corvalin::mirror
