#pragma once
// The main job end to end, as the benchmark and the demonstration program run it: a
// generated company file, a fresh mirror database (a desktop SQLite file or a database on a
// private MariaDB server), every table loaded, a few records changed in the company as a
// user would change them, and a refresh.
//
// Everything runs on the calling thread (the background worker makes its own thread when
// Inproc is off). Failures are com::ComError from the engine, or std::runtime_error.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvalin::db {
class Connection;
}

namespace corvalin::mirror::scenario {

// How the tables are fetched.
enum class LoadPath { OneRequest, DateWindows, IteratorBlocks };
const char* LoadPathName(LoadPath path);

struct LoadOptions {
    LoadPath path = LoadPath::IteratorBlocks;
    // Records per iterator block or days per date window; 0: the engine's defaults.
    int16_t blockSize = 0;
    // Requests on the loading thread (true) or on the worker's own thread.
    bool inproc = false;
};

// Makes a new desktop mirror (SQLite) at `path` from the US template, replacing a file
// that is there.
void CreateDesktopMirror(const std::filesystem::path& path);
// Makes the mirror tables in the (empty) server database that `connectionString` names.
void CreateServerMirror(const std::string& connectionString, const std::string& databaseName);

// One session of the engine on the company and the mirror (a desktop path or a server
// connection string), with the operation log on.
class Session {
  public:
    Session(const std::string& companyPath, const std::string& mirrorSource);
    ~Session();
    // Loads every table; returns the seconds taken.
    double PopulateAll(const LoadOptions& options);
    // Refreshes every table; returns the seconds taken.
    double RefreshAll();
    // Refreshes one table ("Customer"); returns the seconds taken.
    double Refresh(const std::string& table);
    // Whether the loads carry the names they bring into the references (on by default); off
    // only to measure what the carry costs.
    void SetCarryNames(bool on);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What ChangeCompany did.
struct Changes {
    int modified = 0;
    int added = 0;
    int deleted = 0;
    std::vector<std::string> lines;  // one line per change, for people
    // Values the mirror should hold after a refresh: table, key column, key, column, value.
    struct Expected {
        std::string table, keyColumn, key, column, value;
    };
    std::vector<Expected> expected;
};

// Changes the company as a user would, now: `modified` records spread over the customers,
// vendors, items and transactions get a new memo or note, `added` customers are added
// (copies of existing ones under new names) and `deleted` vendors are deleted.
Changes ChangeCompany(const std::string& companyPath, int modified, int added, int deleted);

// Changes the first `count` top-level customers of the company as a user would, now: a new
// name when `rename` (round `round` of renames, so that every round's names are new), else
// a new note.
void ChangeCustomers(const std::string& companyPath, int count, bool rename, int round);

// Records of the company file (lists and transactions, not deleted).
int64_t CompanyRecordCount(const std::string& companyPath);
// Records per kind of the company file.
std::map<std::string, int64_t> CompanyCounts(const std::string& companyPath);

// Rows per table of the mirror, for every table that has rows (detail and system tables
// included), in name order.
std::map<std::string, int64_t> MirrorRowCounts(db::Connection& mirror);

// The database's own limit for the rows a load wrote: every row of the mirror `from`
// copied into the same tables of `to` (a fresh mirror of the same kind) through array-bound
// inserts, one transaction per table. Only the inserts are timed, not reading `from`.
struct RawInsert {
    double seconds = 0;
    int64_t rows = 0;
};
RawInsert RawInsertCopy(const std::string& fromSource, const std::string& toSource);

// Rows of every table of a mirror (a desktop path or a server connection string).
int64_t MirrorRowTotal(const std::string& mirrorSource);

// Moves every table's last load of the mirror back to 2000, so that the next refresh asks
// for every record again and rewrites each row in place (write mode 3).
void ForgetLoadTimes(const std::string& mirrorSource);

// A MariaDB server of this process's own on a free loopback port, started with the test
// fixture's script, given MariaDB's usual buffer pool and redo log sizes, and stopped (its
// data removed) when the object goes. Start() is empty when the server cannot be started
// here; `why` then says why.
class PrivateMariaDb {
  public:
    static std::unique_ptr<PrivateMariaDb> Start(const std::filesystem::path& script,
                                                 const std::filesystem::path& folder,
                                                 std::string& why);
    ~PrivateMariaDb();
    // A new empty database; its connection string as the configuration writes one.
    std::string CreateDatabase(const std::string& name);
    // Drops a database CreateDatabase made, when it is there.
    void DropDatabase(const std::string& name);
    // Processor seconds the server process has used so far (all its threads), or -1 when
    // they cannot be read.
    double ProcessorSeconds() const;

  private:
    PrivateMariaDb() = default;
    std::string ConnectionString(const std::string& database) const;

    std::filesystem::path script_, folder_;
    std::string host_, user_, password_;
    int port_ = 0;
};

// The scaffolding the mirror benchmarks share.
//
// A new temporary folder for a benchmark run, "corvalin-bench-XXXXXX" in $TMPDIR (else /tmp);
// empty (after saying why on standard error) when none can be made.
std::filesystem::path NewBenchFolder(const char* program);
// The private server of a benchmark run, started in `folder`; null, with `why` saying why,
// when CORVALIN_BENCH_NO_MARIADB is set or the server cannot be started here.
std::unique_ptr<PrivateMariaDb> StartBenchServer(const std::filesystem::path& folder,
                                                 std::string& why);
// A fresh mirror for `name`: a desktop file in `folder`, or with a server a new database
// "bench_<name>" on it. Returns the file's path or the database's connection string.
std::string FreshMirror(const std::filesystem::path& folder, PrivateMariaDb* server,
                        const std::string& name);
// Removes what FreshMirror made for `name`, so that runs of large mirrors do not fill the disk.
void RemoveMirror(const std::filesystem::path& folder, PrivateMariaDb* server,
                  const std::string& name);

}  // namespace corvalin::mirror::scenario
