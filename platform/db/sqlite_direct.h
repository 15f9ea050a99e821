#pragma once
// The SQLite ODBC driver compiles a statement again for every execution, also for every
// row of a parameter array, so that compiling costs more than storing the row. The layer
// therefore runs its row changes (the writers' bulk INSERTs, DELETEs and UPDATEs, prepared
// or one-off) and its key reads (Command::ReadTexts) on the driver's own database handle,
// compiled once: same connection, same transaction, same locks and busy time-out, values
// bound as the driver binds them, failures reported in the driver's words. Catalogue calls,
// schema changes and transaction control keep going through the driver. A recordset's query
// goes through the driver the first time (it runs here once more only to put back texts the
// driver cut at a NUL, Statement::MendCutTexts); from then on, while its columns stay as the
// driver described them, its rows are read here, each value as the driver would give it
// (Statement::ReadKept).
//
// The handle is taken when the driver opens the file: a process-wide SQLite auto-extension
// sees every database the process opens, and Connection::Open arms it on its own thread
// for the length of the driver's connect. Internal to the layer.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corvalin::db::sqlite_direct {

// While alive, the first database the driver opens on this thread is kept. Nested
// captures are not supported.
class Capture {
  public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // The handle of `file` when exactly one database was opened on this thread since the
    // capture began and it is that file; null otherwise.
    sqlite3* HandleFor(const std::filesystem::path& file) const;

  private:
    sqlite3* handle_ = nullptr;
    int opened_ = 0;
    friend void Seen(sqlite3* handle);
};

// Called by the open hook.
void Seen(sqlite3* handle);

// A column as the database itself declares it (PRAGMA table_info).
struct DeclaredColumn {
    int cid = 0;
    std::string name;
    std::string type;
    bool notNull = false;
    std::optional<std::string> defaultValue;
    int primaryKey = 0;
};

// Reads the declared columns of the main database's tables with a statement compiled once:
// a load reads the columns of every table it writes. The owner finalizes the statements (by
// destroying the reader) before the driver closes the handle.
class ColumnReader {
  public:
    explicit ColumnReader(sqlite3* handle);
    ~ColumnReader();
    ColumnReader(const ColumnReader&) = delete;
    ColumnReader& operator=(const ColumnReader&) = delete;

    // The columns of the table named exactly `table` (letter case included); nothing when
    // there is no such table or the read fails.
    std::optional<std::vector<DeclaredColumn>> Read(const std::string& table);

  private:
    sqlite3* handle_;
    sqlite3_stmt* table_ = nullptr;    // the table's name as made, found by any letter case
    sqlite3_stmt* columns_ = nullptr;  // its declared columns
};

// Whether the connection is inside a transaction (not in SQLite's autocommit mode).
bool InTransaction(sqlite3* handle);

// A transaction SQLite ended on its own (a full disk, a trigger's ROLLBACK), its work undone,
// while the driver still counts it open: begins one for the driver's rollback to end, so
// that the connection leaves the transaction instead of running every later statement
// outside it. Nothing when the transaction is still open.
void ReopenForDriverRollback(sqlite3* handle);

// Turns the transaction the driver has just begun (deferred, nothing read or written yet)
// into a writer's: the write lock is taken now, through the connection's busy handler.
// A deferred transaction that has read cannot wait for the lock when it comes to write, so
// another session's short write would fail it at once. Returns SQLite's message when the
// lock cannot be had (the driver's deferred transaction is open again), else nothing.
std::optional<std::string> MakeWriterTransaction(sqlite3* handle);

// Runs `sql` (a statement without parameters or rows to read back), waiting at most
// `waitMs` in all for another program's lock, whether SQLite's busy handler waits for it or
// answers "busy" at once (a write lock wanted after a read), and puts the connection's busy
// time-out back to `busyTimeoutMs` afterwards. Through the driver a statement that returns
// a row is stepped when it is prepared and again when it runs, each step waiting the whole
// time-out.
enum class RunOutcome { Done, Held, Failed };
RunOutcome RunWaitingAtMost(sqlite3* handle, const char* sql, int waitMs, int busyTimeoutMs);

// At the end of a session: moves the committed pages of the write-ahead log into the file
// as far as other sessions' readers let it, and when no other session has the file open
// leaves write-ahead-log mode (the log is then emptied into the file and removed). Waits
// for no lock. Returns false when the file stays in that mode because another connection
// has it open (LeaveWriteAheadLogMode). The handle's busy handler is gone afterwards.
bool LeaveWriteAheadLog(sqlite3* handle);

}  // namespace corvalin::db::sqlite_direct
