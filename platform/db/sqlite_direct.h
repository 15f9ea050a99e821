#pragma once
// The SQLite ODBC driver compiles a statement again for every execution, also for every
// row of a parameter array, so that compiling costs more than storing the row. The layer
// therefore runs its row changes (the writers' bulk INSERTs, DELETEs and UPDATEs, prepared
// or one-off) and its key reads (Command::ReadTexts) on the driver's own database handle,
// compiled once: same connection, same transaction, same locks and busy time-out, values
// bound as the driver binds them, failures reported in the driver's words. Recordsets,
// catalogue calls, schema changes and transaction control keep going through the driver.
//
// The handle is taken when the driver opens the file: a process-wide SQLite auto-extension
// sees every database the process opens, and Connection::Open arms it on its own thread
// for the length of the driver's connect. Internal to the layer.
#include <filesystem>

struct sqlite3;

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

// Whether the connection is inside a transaction (not in SQLite's autocommit mode).
bool InTransaction(sqlite3* handle);

}  // namespace corvalin::db::sqlite_direct
