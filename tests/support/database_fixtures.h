#pragma once
// Databases for tests: throw-away desktop (SQLite) files and fresh databases on the private
// MariaDB server that the ctest fixture "mariadb" starts (tests/support/mariadb_fixture.sh).
//
// The server's details come from the environment: CORVALIN_MARIADB_HOST, _PORT, _USER and
// _PASSWORD when set (an outside server), else the file the fixture writes into the build
// tree ($CORVALIN_BINARY_DIR/mariadb-fixture/connection.env). Suites that use the server
// register with corvalin_test(... FIXTURES mariadb) and fail, not skip, without it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace corvalin::testing {

struct MariaDbServer {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
};

std::optional<MariaDbServer> MariaDbFromEnvironment();

// The connection string the configuration builds for a MySQL database ("DRIVER={MySQL ODBC
// 8.0 Unicode Driver}; SERVER=...; DATABASE=...; UID=...;PWD=...; PORT=...; OPTION=3;"), or
// nothing when no server is known. An empty database name gives the form of a database
// still to be created.
std::optional<std::string> MariaDbConnectionString(const std::string& database);

// A new, uniquely named, empty database on the server, dropped again on destruction.
// Throws std::runtime_error (with the reason) when there is no server.
class ScratchMariaDb {
  public:
    ScratchMariaDb();
    ~ScratchMariaDb();
    ScratchMariaDb(const ScratchMariaDb&) = delete;
    ScratchMariaDb& operator=(const ScratchMariaDb&) = delete;

    const std::string& name() const { return name_; }
    const std::string& ConnectionString() const { return connectionString_; }

  private:
    std::string name_;
    std::string connectionString_;
};

// A MariaDB server of the test's own, started in a folder of its own and stopped (its data
// removed) on destruction: for tests that stop or freeze a server, which must never be the
// fixture's shared one, or that need a server set otherwise (`serverOptions`, such as
// "--innodb-default-row-format=compact"). Throws std::runtime_error when it cannot be started.
class PrivateMariaDbServer {
  public:
    explicit PrivateMariaDbServer(const std::string& serverOptions = "");
    ~PrivateMariaDbServer();
    PrivateMariaDbServer(const PrivateMariaDbServer&) = delete;
    PrivateMariaDbServer& operator=(const PrivateMariaDbServer&) = delete;

    // The server process (to stop with SIGSTOP and resume with SIGCONT).
    int pid() const { return pid_; }
    // The configuration's form of a connection string for `database` (empty: none).
    std::string ConnectionString(const std::string& database = "") const;

  private:
    TempDir dir_;
    MariaDbServer server_;
    int pid_ = 0;
};

// An empty desktop database file (SQLite) in `dir`; returns its path.
std::filesystem::path NewDesktopDatabase(const TempDir& dir,
                                         const std::string& name = "mirror.mdb");

// The journal mode a desktop file's header names: 1 rollback journal, 2 write-ahead log, 0
// when the header cannot be read. Read through SQLite, as the layer reads it: a plain read
// of a file that a session of this process has open would drop the session's locks.
int DesktopJournalMode(const std::filesystem::path& path);

// Whether a desktop file is in rollback-journal mode with no "-wal", "-shm" or "-journal"
// file beside it (what a file no session has open should be); waits up to `timeout` for it.
bool DesktopFileComesAlone(const std::filesystem::path& path,
                           std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace corvalin::testing
