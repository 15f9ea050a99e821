#include "platform/db/connection.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection_string.h"
#include "platform/db/db_error.h"
#include "platform/db/desktop_file.h"
#include "platform/db/odbc.h"
#include "platform/db/sqlite_direct.h"
#include "platform/db/statement.h"

namespace corvalin::db {
namespace {

// Tables versions are drawn from one count for the whole process, so that a value never names
// what two connections (or one connection before and after a change) know.
uint64_t NewTablesVersion() {
    static std::atomic<uint64_t> last{0};
    return ++last;
}

using text::Lower;

// The database's own name settles the dialect of strings that do not show it (a DSN).
std::optional<Dialect> DialectFromDbmsName(std::string_view name) {
    std::string n = Lower(name);
    if (n.find("sqlite") != std::string::npos) return Dialect::SQLite;
    if (n.find("mysql") != std::string::npos || n.find("mariadb") != std::string::npos) {
        return Dialect::MySQL;
    }
    if (n.find("oracle") != std::string::npos) return Dialect::Oracle;
    if (n.find("sql server") != std::string::npos) return Dialect::SQLServer;
    return std::nullopt;
}

// The byte of a desktop file that stands for a session lock's name.
uint64_t SessionLockByte(std::string_view name) {
    return kFirstOwnerByte + (text::Fnv1a(name) & 0xffffffffull);
}

void CheckSessionLockName(const std::string& name) {
    if (name.empty() || name.size() > 60 ||
        !std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0 || c == '-'; })) {
        com::RaiseError(
            adErr::kGeneral, "Connection.SessionLock",
            "A session lock's name is letters, digits and \"-\" (at most 60): \"" + name + "\"");
    }
}

}  // namespace

struct Connection::KeptRead {
    struct Finalize {
        void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
    };
    std::unique_ptr<sqlite3_stmt, Finalize> st;
    std::optional<std::vector<ColumnInfo>> columns;  // as the driver described them
    std::vector<std::string> declared;               // the columns' declared types then
};

struct Connection::Impl {
    odbc::Handle dbc;
    OdbcTarget target;
    Dialect dialect = Dialect::SQLServer;
    std::vector<std::weak_ptr<Statement>> statements;
    // The SQLite driver's database handle, for commands run directly (sqlite_direct.h).
    sqlite3* direct = nullptr;
    // One-off row changes, prepared once by their text (run directly on desktop databases).
    std::unordered_map<std::string, std::shared_ptr<Statement>> oneOffs;
    // On servers, one-off queries that name their columns, prepared once by their text.
    std::unordered_map<std::string, std::shared_ptr<Statement>> queries;
    // SQLite: the queries that mend the texts the driver cut, compiled once by their text on
    // the database handle (null: the query is not one to mend by). Once the driver has
    // described a query's columns, later runs of it read its rows there (Statement::ReadKept):
    // the driver compiles a query again for every run, and a record's "*" of a wide table
    // costs more to compile than to read.
    std::unordered_map<std::string, KeptRead> mends;
    // SQLite: the texts of the queries run since, that were not kept.
    std::unordered_set<std::string> seenQueries;
    // Queries read as texts (ReadTexts), prepared once by their text.
    std::unordered_map<std::string, std::shared_ptr<Statement>> textQueries;
    // The key columns recordsets locate their rows by, per table.
    std::unordered_map<std::string, std::vector<std::string>> rowKeys;
    // SQLite: the driver's description of a column, by the column's declared shape
    // (ShapeKey); off for good once the driver is seen describing one shape two ways.
    std::unordered_map<std::string, ColumnInfo> columnShapes;
    bool shapesHold = true;
    // SQLite: the declared columns, read on the driver's handle (made on first use).
    std::unique_ptr<sqlite_direct::ColumnReader> columnReader;
    // On servers, the driver statement that runs the statements nobody keeps prepared
    // (savepoints, schema changes), with the time-out it was made with.
    std::shared_ptr<Statement> scratch;
    int scratchTimeout = 0;
    // The desktop file this session counts among the sessions of the process.
    std::optional<DesktopFileId> desktopFile;
    // The session locks this session holds.
    std::set<std::string> sessionLocks;
};

Connection::Connection() = default;

Connection::~Connection() {
    if (!impl_) return;
    try {
        if (transactionLevel_ > 0) {
            SQLEndTran(SQL_HANDLE_DBC, impl_->dbc.get(), SQL_ROLLBACK);
            transactionLevel_ = 0;
        }
    } catch (...) {
    }
    transactionLevel_ = 0;
    try {
        Close();
    } catch (...) {
    }
}

void Connection::SetConnectionString(std::string connectionString) {
    if (impl_) com::RaiseError(adErr::kObjectOpen, "Connection", kObjectOpenText);
    connectionString_ = std::move(connectionString);
}

void Connection::SetProvider(std::string provider) {
    if (impl_) com::RaiseError(adErr::kObjectOpen, "Connection", kObjectOpenText);
    provider_ = std::move(provider);
}

std::string Connection::Provider() const {
    if (impl_) return impl_->target.provider;
    return ProviderFor(connectionString_, provider_);
}

Dialect Connection::dialect() const {
    if (impl_) return impl_->dialect;
    // Before opening: what the string names. Drivers are not looked up here.
    std::string_view s = connectionString_;
    std::string lower = Lower(s);
    if (lower.find("mysql") != std::string::npos || lower.find("mariadb") != std::string::npos) {
        return Dialect::MySQL;
    }
    if (lower.find("oraoledb") != std::string::npos) return Dialect::Oracle;
    if (lower.find("jet.oledb") != std::string::npos ||
        lower.find("ace.oledb") != std::string::npos || lower.find("sqlite") != std::string::npos ||
        (lower.find('=') == std::string::npos && IsDesktopDatabasePath(s))) {
        return Dialect::SQLite;
    }
    return Dialect::SQLServer;
}

void Connection::Open(std::string_view connectionString, std::string_view user,
                      std::string_view password) {
    const std::string source = "Connection.Open";
    if (impl_) com::RaiseError(adErr::kObjectOpen, source, kObjectOpenText);
    if (!connectionString.empty()) connectionString_ = std::string(connectionString);

    TranslateOptions options;
    options.provider = provider_;
    options.user = std::string(user);
    options.password = std::string(password);
    options.busyTimeoutMs = std::max(commandTimeout_, 1) * 1000;
    options.commandTimeoutSeconds = commandTimeout_;
    const auto started = std::chrono::steady_clock::now();
    OdbcTarget target;
    try {
        target = TranslateConnectionString(connectionString_, options);
    } catch (com::ComError& e) {
        com::RaiseError(e.number, source, e.description);
    }
    if (target.dialect == Dialect::SQLite) {
        CheckDesktopDatabaseFile(target.desktopFile, adErr::kGeneral, adErr::kGeneral, source);
    }

    auto impl = std::make_unique<Impl>();
    impl->dbc = odbc::Handle(SQL_HANDLE_DBC, odbc::Environment());
    SQLHDBC dbc = impl->dbc.get();
    if (connectionTimeout_ > 0) {
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connectionTimeout_)),
                          0);
        SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(connectionTimeout_)),
                          0);
    }
    SQLCHAR out[2048];
    SQLSMALLINT outLength = 0;
    sqlite_direct::Capture capture;
    SQLRETURN rc = SQLDriverConnect(
        dbc, nullptr,
        reinterpret_cast<SQLCHAR*>(const_cast<char*>(target.connectionString.c_str())),
        SQLSMALLINT(target.connectionString.size()), out, sizeof out, &outLength,
        SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        auto diags = odbc::Diagnostics(SQL_HANDLE_DBC, dbc);
        const SqlDialect& d = DialectFor(target.dialect);
        DriverMessage m =
            diags.empty() ? DriverMessage{"08001", 0, "The connection failed."} : diags.front();
        // A failed opening is a connection failure whatever the driver's class for it.
        int32_t number = d.ErrorNumber(m) == adErr::kTimeout ? adErr::kTimeout : adErr::kGeneral;
        com::RaiseError(number, source, d.Description(m));
    }
    if (target.dialect == Dialect::SQLite) impl->direct = capture.HandleFor(target.desktopFile);
    impl->target = std::move(target);
    impl->dialect = impl->target.dialect;
    SQLCHAR dbms[256] = {};
    SQLSMALLINT dbmsLength = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength))) {
        if (auto d = DialectFromDbmsName(reinterpret_cast<const char*>(dbms))) impl->dialect = *d;
    }
    if (impl->dialect != Dialect::SQLite) impl->direct = nullptr;
    impl_ = std::move(impl);
    ++generation_;
    tablesVersion_ = NewTablesVersion();
    if (impl_->dialect == Dialect::SQLite) StartDesktopSession(started);
}

// Every session on a desktop database works in write-ahead-log mode, whatever named the
// file: readers and a writer then never wait on each other, and a copy of the file taken
// between two sessions is whole. A file this session may not write (another user's, a
// read-only folder) is read as it is.
void Connection::StartDesktopSession(std::chrono::steady_clock::time_point started) {
    using std::chrono::steady_clock;
    const std::string source = "Connection.Open";
    const int timeoutMs = std::max(commandTimeout_, 1) * 1000;
    // The opening waits for another program's lock for the time-out in all: what the driver
    // waited while connecting counts.
    const auto deadline = started + std::chrono::milliseconds(timeoutMs);
    auto leftMs = [&] {
        return std::max<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now())
                .count(),
            0);
    };
    bool held = false;
    if (impl_->direct) {
        // Stepped once; a hold answered "busy" at once is waited out as well.
        held =
            sqlite_direct::RunWaitingAtMost(impl_->direct, "PRAGMA journal_mode=WAL", int(leftMs()),
                                            timeoutMs) == sqlite_direct::RunOutcome::Held;
    } else {
        for (;;) {
            try {
                Run("PRAGMA journal_mode=WAL", {}, source);
                held = false;
            } catch (const com::ComError& e) {
                held = e.number == adErr::kTimeout;
            }
            if (!held || leftMs() == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(leftMs(), 50LL)));
        }
    }
    // Another program holds the file locked past the busy time-out. Working on in
    // rollback-journal mode instead would leave this session alone in another mode than
    // the others, its readers failing where they would not wait: the opening fails. A file
    // this session may not write is read as it is; a damaged one fails at the first
    // statement that needs it.
    if (held) {
        const std::string file = impl_->target.desktopFile.string();
        const auto waited = std::chrono::round<std::chrono::seconds>(steady_clock::now() - started);
        Close();
        com::RaiseError(adErr::kTimeout, source,
                        "The database file '" + file +
                            "' is held locked by another program for longer than the "
                            "time-out (" +
                            std::to_string(std::max(commandTimeout_, 1)) +
                            " seconds): the opening waited " + std::to_string(waited.count()) +
                            " seconds for that program to let go of the file. End that "
                            "program's transaction or close the file there, and try again.");
    }
    try {
        // A first read joins the log's shared memory, which the session then holds until it
        // closes: no other session takes the file out of its mode, or replaces it, under it.
        Query("SELECT COUNT(*) FROM sqlite_master", {}, source);
    } catch (const com::ComError&) {
    }
    impl_->desktopFile = DesktopFileIdOf(impl_->target.desktopFile);
    if (impl_->desktopFile) DesktopSessionOpened(*impl_->desktopFile);
}

// The last session to close leaves the file in rollback-journal mode, its log moved into
// it: one complete file that a plain copy captures and a user who may only read it can
// open. While other sessions work on it, the committed pages of this one go into the file
// as far as their readers let them. Nothing here waits for a lock.
bool Connection::EndDesktopSession() {
    if (impl_->direct) return sqlite_direct::LeaveWriteAheadLog(impl_->direct);
    try {
        Run("PRAGMA wal_checkpoint(PASSIVE)", {}, "Connection.Close");
    } catch (const com::ComError&) {
    }
    return false;
}

int Connection::State() const {
    return impl_ ? adStateOpen : adStateClosed;
}

void Connection::Close() {
    if (!impl_) return;
    if (transactionLevel_ > 0) {
        com::RaiseError(adErr::kInTransaction, "Connection.Close",
                        "Connection object cannot be explicitly closed while in a transaction.");
    }
    // The last session of this process on a desktop file that another program still has
    // open leaves its mode to be changed once that program has closed it.
    const bool last = impl_->desktopFile && DesktopSessionClosed(*impl_->desktopFile);
    const bool left = impl_->dialect != Dialect::SQLite || EndDesktopSession();
    // A server drops its locks with the connection; a desktop file's are this process's.
    if (impl_->dialect == Dialect::SQLite) {
        for (const std::string& name : impl_->sessionLocks) {
            ReleaseDesktopByteLock(impl_->target.desktopFile, SessionLockByte(name));
        }
    }
    impl_->sessionLocks.clear();
    // Statements of commands still alive go first: the handles die with the connection.
    impl_->columnReader.reset();
    impl_->scratch.reset();
    impl_->oneOffs.clear();
    impl_->queries.clear();
    impl_->mends.clear();
    impl_->textQueries.clear();
    for (auto& weak : impl_->statements) {
        if (auto s = weak.lock()) s->Release();
    }
    SQLDisconnect(impl_->dbc.get());
    auto impl = std::move(impl_);
    if (last && !left) LeaveWriteAheadLogWhenFree(impl->target.desktopFile, *impl->desktopFile);
}

void Connection::RequireOpen(const char* source) const {
    if (!impl_) com::RaiseError(adErr::kConnectionClosed, source, kConnectionClosedText);
}

std::shared_ptr<Statement> Connection::NewStatement() {
    auto s = std::make_shared<Statement>(impl_->dbc.get(), DialectFor(impl_->dialect),
                                         commandTimeout_, impl_->direct);
    auto& list = impl_->statements;
    list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }),
               list.end());
    list.push_back(s);
    return s;
}

long Connection::Run(std::string_view sql, const std::vector<com::Variant>& params,
                     const std::string& source) {
    RequireOpen(source.c_str());
    std::string text = DialectFor(impl_->dialect).Rewrite(sql);
    NoteStatement(text);
    if (Statement* kept = KeptStatement(text)) {
        long n = kept->ExecutePrepared(params, source);
        kept->CloseCursor();
        return n;
    }
    if (impl_->dialect != Dialect::SQLite) {
        // A write inside a batch opens and ends a savepoint: a driver statement made and
        // freed for each cost the server more round trips than the savepoint itself.
        if (!impl_->scratch || impl_->scratchTimeout != commandTimeout_) {
            impl_->scratch = NewStatement();
            impl_->scratchTimeout = commandTimeout_;
        }
        Statement& st = *impl_->scratch;
        long n = st.ExecuteDirect(text, params, source);
        st.CloseCursor();
        return n;
    }
    Statement st(impl_->dbc.get(), DialectFor(impl_->dialect), commandTimeout_);
    long n = st.ExecuteDirect(text, params, source);
    st.CloseCursor();
    return n;
}

Statement* Connection::KeptStatement(const std::string& text) {
    auto found = impl_->oneOffs.find(text);
    if (found != impl_->oneOffs.end())
        return found->second->valid() ? found->second.get() : nullptr;
    // Row changes only: the loads repeat the same few (history and operation-log rows, the
    // removals of a whole load), and each preparation costs round trips to a server and a
    // parse in the SQLite driver.
    if (!Statement::ChangesRows(text)) return nullptr;
    if (impl_->dialect == Dialect::SQLite && !impl_->direct) return nullptr;
    auto s = NewStatement();
    if (!(impl_->direct ? s->PrepareDirect(text) : s->TryPrepareOdbc(text))) return nullptr;
    constexpr size_t kKeptStatements = 256;
    if (impl_->oneOffs.size() >= kKeptStatements) impl_->oneOffs.clear();
    return impl_->oneOffs.emplace(text, std::move(s)).first->second.get();
}

ResultData Connection::Query(std::string_view sql, const std::vector<com::Variant>& params,
                             const std::string& source) {
    RequireOpen(source.c_str());
    std::string text = DialectFor(impl_->dialect).Rewrite(sql);
    if (Statement* kept = KeptQuery(text)) {
        kept->ExecutePrepared(params, source);
        return kept->FetchResult(source);
    }
    Statement st(impl_->dbc.get(), DialectFor(impl_->dialect), commandTimeout_, impl_->direct);
    KeptRead* kept = nullptr;
    if (impl_->direct) {
        auto found = impl_->mends.find(text);
        if (found != impl_->mends.end() && found->second.st) kept = &found->second;
    }
    if (kept && kept->columns) {
        if (std::optional<ResultData> data =
                st.ReadKept(kept->st.get(), *kept->columns, kept->declared, params, source)) {
            return std::move(*data);
        }
    }
    st.ExecuteDirect(text, params, source);
    ResultData data = st.FetchResult(source);
    if (!impl_->direct) return data;
    // A query run once (one naming its values in its text) is compiled on the handle only
    // when its rows are to be mended; a second run keeps it.
    if (!kept) {
        constexpr size_t kSeenQueries = 1024;
        if (impl_->seenQueries.size() >= kSeenQueries) impl_->seenQueries.clear();
        const bool again = !impl_->seenQueries.insert(text).second;
        if (again || !data.rows.empty()) kept = KeptMend(text);
    }
    if (!kept) return data;
    if (!data.rows.empty()) st.MendCutTexts(data, text, params, source, kept->st.get());
    if (auto declared = Statement::KeptShape(kept->st.get(), data.columns)) {
        kept->columns = data.columns;
        kept->declared = std::move(*declared);
    } else {
        kept->columns.reset();
    }
    return data;
}

std::vector<std::vector<std::optional<std::string>>> Connection::ReadTexts(
    std::string_view sql, const std::vector<com::Variant>& params) {
    const std::string source = "Connection.ReadTexts";
    RequireOpen(source.c_str());
    std::string text = DialectFor(impl_->dialect).Rewrite(sql);
    if (!Statement::IsQuery(text)) {
        com::RaiseError(adErr::kGeneral, source, "Only a query's rows are read as texts.");
    }
    auto found = impl_->textQueries.find(text);
    if (found == impl_->textQueries.end() || !found->second->valid()) {
        auto s = NewStatement();
        s->Prepare(text, source);
        constexpr size_t kKeptTextQueries = 128;
        if (impl_->textQueries.size() >= kKeptTextQueries) impl_->textQueries.clear();
        found = impl_->textQueries.insert_or_assign(text, std::move(s)).first;
    }
    return found->second->ReadTexts(params, source);
}

Connection::KeptRead* Connection::KeptMend(const std::string& text) {
    if (!Statement::IsQuery(text)) return nullptr;
    auto found = impl_->mends.find(text);
    if (found != impl_->mends.end()) return found->second.st ? &found->second : nullptr;
    bool unfit = false;
    sqlite3_stmt* st = Statement::PrepareMend(impl_->direct, text, unfit);
    // One the handle refused for now is compiled afresh next time.
    if (!st && !unfit) return nullptr;
    constexpr size_t kKeptMends = 256;
    if (impl_->mends.size() >= kKeptMends) impl_->mends.clear();
    KeptRead& kept = impl_->mends[text];
    kept.st.reset(st);
    return st ? &kept : nullptr;
}

Statement* Connection::KeptQuery(const std::string& text) {
    // A server prepares a statement in round trips of its own; the SQLite driver compiles
    // every execution anyway. Queries of "*" are left out: their columns follow the table.
    if (impl_->dialect == Dialect::SQLite) return nullptr;
    auto found = impl_->queries.find(text);
    if (found != impl_->queries.end())
        return found->second->valid() ? found->second.get() : nullptr;
    if (!Statement::IsQuery(text) || text.find('*') != std::string::npos) return nullptr;
    auto s = NewStatement();
    if (!s->TryPrepareOdbc(text)) return nullptr;
    constexpr size_t kKeptQueries = 128;
    if (impl_->queries.size() >= kKeptQueries) impl_->queries.clear();
    return impl_->queries.emplace(text, std::move(s)).first->second.get();
}

void Connection::NoteStatement(std::string_view sql) {
    // Anything but a row change, a query or transaction control may change tables: what was
    // learnt of them goes.
    if (!impl_ || !Statement::MayChangeTables(sql)) return;
    impl_->queries.clear();
    impl_->textQueries.clear();
    impl_->rowKeys.clear();
    // A table of the session's own (temporary) and a setting are not the database's tables.
    const std::string head = text::Upper(
        text::TrimSpaces(std::string(sql.substr(0, std::min<std::size_t>(sql.size(), 40)))));
    const bool ownOnly = head.rfind("PRAGMA", 0) == 0 || head.rfind("CREATE TEMP", 0) == 0;
    if (ownOnly) return;
    tablesVersion_ = NewTablesVersion();
    // The queries kept on the SQLite handle compile again by themselves when the schema
    // changes, and each read checks its columns (Statement::ReadKept); a temporary table a
    // load makes for each record need not cost them.
    impl_->mends.clear();
}

std::vector<std::string> Connection::RowKey(std::string_view table) {
    auto found = impl_->rowKeys.find(std::string(table));
    if (found != impl_->rowKeys.end()) return found->second;
    std::vector<std::string> key = PrimaryKey(table);
    impl_->rowKeys.emplace(std::string(table), key);
    return key;
}

long Connection::Execute(std::string_view sql) {
    return Run(sql, {}, "Connection.Execute");
}

long Connection::Execute(std::string_view sql, const std::vector<com::Variant>& params) {
    return Run(sql, params, "Connection.Execute");
}

int Connection::BeginTrans() {
    const std::string source = "Connection.BeginTrans";
    RequireOpen(source.c_str());
    if (transactionLevel_ > 0) {
        com::RaiseError(adErr::kTransactionExists, source,
                        "Only one transaction can be active on this session.");
    }
    SQLRETURN rc = SQLSetConnectAttr(impl_->dbc.get(), SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    if (!SQL_SUCCEEDED(rc)) {
        auto diags = odbc::Diagnostics(SQL_HANDLE_DBC, impl_->dbc.get());
        com::RaiseError(adErr::kGeneral, source,
                        diags.empty() ? "Transactions are not supported." : diags.front().message);
    }
    if (impl_->direct) {
        // The SQLite driver begins its transaction with the next statement it runs; commands
        // run directly must already be inside it, so run one now.
        try {
            Statement st(impl_->dbc.get(), DialectFor(impl_->dialect), commandTimeout_);
            st.ExecuteDirect("SELECT 1", {}, source);
            st.CloseCursor();
        } catch (...) {
            SQLSetConnectAttr(impl_->dbc.get(), SQL_ATTR_AUTOCOMMIT,
                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
            throw;
        }
        if (sqlite_direct::InTransaction(impl_->direct)) {
            if (auto refused = sqlite_direct::MakeWriterTransaction(impl_->direct)) {
                SQLEndTran(SQL_HANDLE_DBC, impl_->dbc.get(), SQL_ROLLBACK);
                SQLSetConnectAttr(impl_->dbc.get(), SQL_ATTR_AUTOCOMMIT,
                                  reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
                const SqlDialect& d = DialectFor(impl_->dialect);
                const DriverMessage m{"HY000", 0, *refused};
                com::RaiseError(d.ErrorNumber(m), source, d.Description(m));
            }
        } else {
            // Not the driver this was made for: leave every statement to it; commands
            // prepare again.
            impl_->mends.clear();
            impl_->textQueries.clear();
            impl_->direct = nullptr;
            impl_->columnReader.reset();
            impl_->oneOffs.clear();
            for (auto& weak : impl_->statements) {
                if (auto s = weak.lock(); s && s->UsesHandle()) s->Release();
            }
        }
    }
    transactionLevel_ = 1;
    return transactionLevel_;
}

namespace {
void EndTransaction(SQLHDBC dbc, SQLSMALLINT how, const SqlDialect& dialect,
                    const std::string& source) {
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, how);
    if (!SQL_SUCCEEDED(rc)) {
        auto diags = odbc::Diagnostics(SQL_HANDLE_DBC, dbc);
        DriverMessage m = diags.empty()
                              ? DriverMessage{"HY000", 0, "The transaction could not end."}
                              : diags.front();
        com::RaiseError(dialect.ErrorNumber(m), source, dialect.Description(m));
    }
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}
}  // namespace

void Connection::CommitTrans() {
    const std::string source = "Connection.CommitTrans";
    RequireOpen(source.c_str());
    if (transactionLevel_ == 0)
        com::RaiseError(adErr::kNoTransaction, source, "No transaction is active.");
    EndTransaction(impl_->dbc.get(), SQL_COMMIT, DialectFor(impl_->dialect), source);
    transactionLevel_ = 0;
}

void Connection::RollbackTrans() {
    const std::string source = "Connection.RollbackTrans";
    RequireOpen(source.c_str());
    if (transactionLevel_ == 0)
        com::RaiseError(adErr::kNoTransaction, source, "No transaction is active.");
    // SQLite may have rolled the whole transaction back already (a full disk): the driver's
    // own rollback would then fail and leave the session counted inside a transaction, its
    // later statements each committed alone.
    if (impl_->direct) sqlite_direct::ReopenForDriverRollback(impl_->direct);
    EndTransaction(impl_->dbc.get(), SQL_ROLLBACK, DialectFor(impl_->dialect), source);
    transactionLevel_ = 0;
}

std::shared_ptr<Recordset> Connection::OpenRecordset(std::string_view sql,
                                                     const std::vector<com::Variant>& params,
                                                     CursorTypeEnum cursorType,
                                                     LockTypeEnum lockType) {
    auto rs = std::make_shared<Recordset>();
    rs->Open(sql, shared_from_this(), cursorType, lockType, params);
    return rs;
}

std::string Connection::CurrentCatalog() const {
    // SQLite files have no catalogs; the server drivers otherwise search all databases.
    if (!impl_ || impl_->dialect == Dialect::SQLite) return {};
    SQLCHAR name[512] = {};
    SQLINTEGER length = 0;
    if (!SQL_SUCCEEDED(SQLGetConnectAttr(impl_->dbc.get(), SQL_ATTR_CURRENT_CATALOG, name,
                                         sizeof name, &length))) {
        return {};
    }
    return reinterpret_cast<const char*>(name);
}

std::vector<std::string> Connection::TableNames() {
    const std::string source = "Connection.OpenSchema";
    RequireOpen(source.c_str());
    std::vector<std::string> names;
    if (impl_->dialect == Dialect::SQLite) {
        // The SQLite driver's table list comes back empty, not failed, while another
        // process holds the file: read the catalogue so a lock shows as a time-out.
        ResultData data = Query(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
            "ESCAPE '\\' ORDER BY name",
            {}, source);
        for (const auto& row : data.rows) names.push_back(row[0].ToString());
        return names;
    }
    Statement st(impl_->dbc.get(), DialectFor(impl_->dialect), commandTimeout_);
    st.Tables(CurrentCatalog(), source);
    ResultData data = st.FetchResult(source);
    for (const auto& row : data.rows) {
        if (row.size() < 4 || row[2].IsNull()) continue;
        std::string type = Lower(row[3].IsNull() ? "" : row[3].ToString());
        if (type != "table") continue;
        std::string name = row[2].ToString();
        // SQLite's own bookkeeping tables are not the database's tables.
        if (impl_->dialect == Dialect::SQLite && Lower(name).rfind("sqlite_", 0) == 0) continue;
        names.push_back(std::move(name));
    }
    return names;
}

bool Connection::TableExists(std::string_view table) {
    const bool ignoreCase = DialectFor(dialect()).TableNamesIgnoreCase();
    for (const auto& name : TableNames()) {
        if (ignoreCase ? Lower(name) == Lower(table) : name == table) return true;
    }
    return false;
}

namespace {

std::string ShapeKey(const sqlite_direct::DeclaredColumn& c) {
    std::string key = c.type;
    key += '\0';
    key += c.notNull ? '1' : '0';
    key += std::to_string(c.primaryKey);
    key += '\0';
    if (c.defaultValue) key += "=" + *c.defaultValue;
    return key;
}

bool SameShape(const ColumnInfo& a, const ColumnInfo& b) {
    return a.sqlType == b.sqlType && a.typeName == b.typeName && a.definedSize == b.definedSize &&
           a.numericScale == b.numericScale && a.nullable == b.nullable && a.kind == b.kind &&
           a.type == b.type;
}

}  // namespace

std::vector<ColumnInfo> Connection::Columns(std::string_view table) {
    RequireOpen("Connection.OpenSchema");
    if (!impl_->direct || !impl_->shapesHold) return CatalogColumns(table);
    const std::string name(table);
    if (!impl_->columnReader) {
        impl_->columnReader = std::make_unique<sqlite_direct::ColumnReader>(impl_->direct);
    }
    auto declared = impl_->columnReader->Read(name);
    if (declared) {
        std::vector<ColumnInfo> columns;
        for (const auto& d : *declared) {
            auto shape = impl_->columnShapes.find(ShapeKey(d));
            if (shape == impl_->columnShapes.end()) break;
            ColumnInfo c = shape->second;
            c.name = d.name;
            c.ordinal = d.cid + 1;
            c.baseTable = name;
            c.baseColumn = d.name;
            columns.push_back(std::move(c));
        }
        if (columns.size() == declared->size()) return columns;
    }
    std::vector<ColumnInfo> columns = CatalogColumns(table);
    if (!declared) return columns;
    // Learn the shapes from the driver's answer, which must be the declared columns in order.
    bool holds = columns.size() == declared->size();
    for (std::size_t i = 0; holds && i < columns.size(); ++i) {
        const auto& d = (*declared)[i];
        const ColumnInfo& c = columns[i];
        holds = c.name == d.name && c.ordinal == d.cid + 1 && c.baseTable == name &&
                c.baseColumn == c.name;
        if (!holds) break;
        auto [it, added] = impl_->columnShapes.emplace(ShapeKey(d), c);
        holds = added || SameShape(it->second, c);
    }
    if (!holds) {
        impl_->shapesHold = false;
        impl_->columnShapes.clear();
    }
    return columns;
}

std::vector<ColumnInfo> Connection::CatalogColumns(std::string_view table) {
    const std::string source = "Connection.OpenSchema";
    RequireOpen(source.c_str());
    const SqlDialect& d = DialectFor(impl_->dialect);
    Statement st(impl_->dbc.get(), d, commandTimeout_);
    st.Columns(CurrentCatalog(), std::string(table), source);
    ResultData data = st.FetchResult(source);
    std::vector<ColumnInfo> columns;
    for (const auto& row : data.rows) {
        if (row.size() < 11) continue;
        // Catalog functions match the name as a pattern; keep only this table's columns.
        std::string rowTable = row[2].IsNull() ? "" : row[2].ToString();
        if (d.TableNamesIgnoreCase() ? Lower(rowTable) != Lower(table) : rowTable != table) {
            continue;
        }
        ColumnInfo c;
        c.name = row[3].ToString();
        c.sqlType = row[4].IsNull() ? 0 : int16_t(row[4].ToLong());
        c.typeName = row[5].IsNull() ? "" : row[5].ToString();
        c.definedSize = row[6].IsNull() ? 0 : int64_t(row[6].ToDouble());
        c.numericScale = row[8].IsNull() ? 0 : int16_t(row[8].ToLong());
        c.nullable = row[10].IsNull() || row[10].ToLong() != SQL_NO_NULLS;
        c.ordinal = row.size() > 16 && !row[16].IsNull() ? int32_t(row[16].ToLong())
                                                         : int32_t(columns.size() + 1);
        c.baseTable = rowTable;
        c.baseColumn = c.name;
        ColumnType t = d.Classify(c.sqlType, c.typeName, c.numericScale);
        c.kind = t.kind;
        c.type = t.adoType;
        columns.push_back(std::move(c));
    }
    std::stable_sort(columns.begin(), columns.end(), [](const ColumnInfo& a, const ColumnInfo& b) {
        return a.ordinal < b.ordinal;
    });
    return columns;
}

std::vector<std::string> Connection::PrimaryKey(std::string_view table) {
    const std::string source = "Connection.OpenSchema";
    RequireOpen(source.c_str());
    Statement st(impl_->dbc.get(), DialectFor(impl_->dialect), commandTimeout_);
    st.PrimaryKeys(CurrentCatalog(), std::string(table), source);
    ResultData data = st.FetchResult(source);
    std::vector<std::pair<long, std::string>> keys;
    for (const auto& row : data.rows) {
        if (row.size() < 5 || row[3].IsNull()) continue;
        keys.emplace_back(row[4].IsNull() ? 0 : row[4].ToLong(), row[3].ToString());
    }
    std::stable_sort(keys.begin(), keys.end());
    std::vector<std::string> names;
    for (auto& k : keys) names.push_back(std::move(k.second));
    return names;
}

std::vector<std::vector<std::string>> Connection::UniqueKeys(std::string_view table) {
    const std::string source = "Connection.OpenSchema";
    RequireOpen(source.c_str());
    Statement st(impl_->dbc.get(), DialectFor(impl_->dialect), commandTimeout_);
    st.UniqueIndexes(CurrentCatalog(), std::string(table), source);
    ResultData data = st.FetchResult(source);
    // Rows: catalog, schema, table, non-unique, qualifier, index name, type, position,
    // column, ...; the table's own statistics row names no index.
    std::map<std::string, std::vector<std::pair<long, std::string>>> indexes;
    for (const auto& row : data.rows) {
        if (row.size() < 9 || row[5].IsNull() || row[8].IsNull()) continue;
        if (!row[3].IsNull() && row[3].ToLong() != 0) continue;
        indexes[row[5].ToString()].emplace_back(row[7].IsNull() ? 0 : row[7].ToLong(),
                                                row[8].ToString());
    }
    std::vector<std::vector<std::string>> keys;
    for (auto& [name, columns] : indexes) {
        std::stable_sort(columns.begin(), columns.end());
        std::vector<std::string> names;
        for (auto& column : columns) names.push_back(std::move(column.second));
        keys.push_back(std::move(names));
    }
    return keys;
}

std::shared_ptr<Recordset> Connection::OpenSchema(SchemaEnum schema) {
    const std::string source = "Connection.OpenSchema";
    RequireOpen(source.c_str());
    auto make = [](std::string name, int32_t type, ValueKind kind, int ordinal) {
        ColumnInfo c;
        c.name = std::move(name);
        c.type = type;
        c.kind = kind;
        c.ordinal = ordinal;
        return c;
    };
    ResultData data;
    if (schema == adSchemaTables) {
        int i = 0;
        for (const char* name :
             {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE", "DESCRIPTION"}) {
            data.columns.push_back(make(name, adType::adVarWChar, ValueKind::Text, ++i));
        }
        if (impl_->dialect == Dialect::SQLite) {
            for (auto& name : TableNames()) {
                data.rows.push_back({com::Variant::Null(), com::Variant::Null(), com::Variant(name),
                                     com::Variant("TABLE"), com::Variant::Null()});
            }
        } else {
            Statement st(impl_->dbc.get(), DialectFor(impl_->dialect), commandTimeout_);
            st.Tables(CurrentCatalog(), source);
            ResultData raw = st.FetchResult(source);
            for (auto& row : raw.rows) {
                if (row.size() >= 5) data.rows.push_back({row[0], row[1], row[2], row[3], row[4]});
            }
        }
    } else if (schema == adSchemaColumns) {
        int i = 0;
        for (auto [name, type, kind] :
             {std::tuple{"TABLE_NAME", adType::adVarWChar, ValueKind::Text},
              std::tuple{"COLUMN_NAME", adType::adVarWChar, ValueKind::Text},
              std::tuple{"ORDINAL_POSITION", adType::adInteger, ValueKind::Long},
              std::tuple{"IS_NULLABLE", adType::adBoolean, ValueKind::Boolean},
              std::tuple{"DATA_TYPE", adType::adSmallInt, ValueKind::SmallInt},
              std::tuple{"CHARACTER_MAXIMUM_LENGTH", adType::adInteger, ValueKind::Long},
              std::tuple{"NUMERIC_SCALE", adType::adSmallInt, ValueKind::SmallInt}}) {
            data.columns.push_back(make(name, type, kind, ++i));
        }
        for (const auto& table : TableNames()) {
            for (const auto& c : Columns(table)) {
                data.rows.push_back({com::Variant(table), com::Variant(c.name),
                                     com::Variant(int(c.ordinal)), com::Variant(c.nullable),
                                     com::Variant(int16_t(c.type)),
                                     com::Variant(static_cast<long long>(c.definedSize)),
                                     com::Variant(c.numericScale)});
            }
        }
    } else {
        com::RaiseError(adErr::kGeneral, source, "This schema is not supported.");
    }
    auto rs = std::make_shared<Recordset>();
    rs->Load(std::move(data), shared_from_this(), source, adOpenStatic, adLockReadOnly);
    return rs;
}

Transaction::Transaction(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {
    connection_->BeginTrans();
}

Transaction::~Transaction() {
    if (done_) return;
    try {
        connection_->RollbackTrans();
    } catch (...) {
        // Destructors must not throw; a failed rollback leaves the database to end it.
    }
}

void Transaction::Commit() {
    connection_->CommitTrans();
    done_ = true;
}

void Connection::HoldSessionLock(const std::string& name) {
    const std::string source = "Connection.SessionLock";
    RequireOpen(source.c_str());
    CheckSessionLockName(name);
    if (impl_->sessionLocks.count(name)) return;
    const std::vector<com::Variant> params = {com::Variant(name)};
    switch (impl_->dialect) {
        case Dialect::SQLite: {
            std::string why;
            if (!HoldDesktopByteLock(impl_->target.desktopFile, SessionLockByte(name), why)) {
                com::RaiseError(adErr::kGeneral, source,
                                "The database file '" + impl_->target.desktopFile.string() +
                                    "' cannot be locked by this session: " + why);
            }
            break;
        }
        case Dialect::MySQL: {
            const ResultData got = Query("SELECT GET_LOCK(?, 0)", params, source);
            if (got.rows.empty() || got.rows[0].empty() || got.rows[0][0].ToLong() != 1) {
                com::RaiseError(adErr::kGeneral, source,
                                "The database server did not give this session the lock " + name);
            }
            break;
        }
        case Dialect::SQLServer:
            Run("EXEC sp_getapplock @Resource = ?, @LockMode = 'Shared', @LockOwner = 'Session', "
                "@LockTimeout = 0",
                params, source);
            break;
        case Dialect::Oracle:
            com::RaiseError(adErr::kGeneral, source,
                            "Session locks are not available on Oracle databases here");
    }
    impl_->sessionLocks.insert(name);
}

void Connection::ReleaseSessionLock(const std::string& name) {
    if (!impl_ || !impl_->sessionLocks.erase(name)) return;
    const std::string source = "Connection.SessionLock";
    const std::vector<com::Variant> params = {com::Variant(name)};
    switch (impl_->dialect) {
        case Dialect::SQLite:
            ReleaseDesktopByteLock(impl_->target.desktopFile, SessionLockByte(name));
            break;
        case Dialect::MySQL:
            Query("SELECT RELEASE_LOCK(?)", params, source);
            break;
        case Dialect::SQLServer:
            Run("EXEC sp_releaseapplock @Resource = ?, @LockOwner = 'Session'", params, source);
            break;
        case Dialect::Oracle:
            break;
    }
}

bool Connection::SessionLockHeld(const std::string& name) {
    const std::string source = "Connection.SessionLock";
    RequireOpen(source.c_str());
    CheckSessionLockName(name);
    if (impl_->sessionLocks.count(name)) return true;
    const std::vector<com::Variant> params = {com::Variant(name)};
    switch (impl_->dialect) {
        case Dialect::SQLite: {
            const std::optional<bool> held =
                DesktopByteLockHeld(impl_->target.desktopFile, SessionLockByte(name));
            if (!held) {
                com::RaiseError(adErr::kGeneral, source,
                                "The locks of the database file '" +
                                    impl_->target.desktopFile.string() + "' cannot be read");
            }
            return *held;
        }
        case Dialect::MySQL: {
            const ResultData used = Query("SELECT IS_USED_LOCK(?)", params, source);
            return !used.rows.empty() && !used.rows[0].empty() && !used.rows[0][0].IsNull();
        }
        case Dialect::SQLServer: {
            // Granted to this session only when no other holds it.
            const ResultData test =
                Query("SELECT APPLOCK_TEST('public', ?, 'Exclusive', 'Session')", params, source);
            return test.rows.empty() || test.rows[0].empty() || test.rows[0][0].ToLong() != 1;
        }
        case Dialect::Oracle:
            break;
    }
    com::RaiseError(adErr::kGeneral, source,
                    "Session locks are not available on Oracle databases here");
}

}  // namespace corvalin::db
