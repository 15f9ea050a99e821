/*
 * Sets up, changes, times and measures the mirrors that the load benchmarks use, each either a
 * desktop database file or a database on a privately started MariaDB server. NewBenchFolder and
 * StartBenchServer come first; FreshMirror then makes a mirror under a name, and RemoveMirror
 * derives the same file or database from that name. A null server pointer selects the desktop kind
 * in both. A Session ties one engine to a company and a mirror and returns the seconds of its
 * loads and refreshes. ChangeCompany and ChangeCustomers alter the company between such calls, and
 * RawInsertCopy gives the plain insert rate to set beside the engine's.
 */
#include "bench/mirror/load_scenario.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <pugixml.hpp>

#include "mirror/engine/rk_database.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/variant.h"
#include "platform/company/store/company_store.h"
#include "platform/company/testing/store_test_changer.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"

namespace corvalin::mirror::scenario {

namespace {

constexpr const char* kAppName = "Corvalin Demo";

// The steady clock never steps back, so a change of the system time during a run cannot distort a
// figure.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program with its arguments (no shell), its output going to `log`; its exit status.
int RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    // The pointers borrow the strings of `argv`, which outlive the call, and the closing null is
    // what execv needs to find the end. The list is built before the fork, so the child has no
    // memory to allocate.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    // The child must never return into the benchmark: either execv replaces it, or it leaves
    // through _exit with 127, which skips the exit handlers and buffered output it shares with the
    // parent.
    if (pid == 0) {
        // The close-on-exec flag drops this descriptor when the program starts, while its copies
        // at 1 and 2 stay open. If the log cannot be opened, the program still runs with the
        // output it inherited.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return -1;
    // A program ended by a signal has no exit status and gives -1, so a caller comparing with 0
    // sees it as a failure too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty string, not an error; PrivateMariaDb::Start relies
// on this and notices missing details by the port staying 0.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

const char* LoadPathName(LoadPath path) {
    switch (path) {
        case LoadPath::OneRequest:
            return "one request";
        case LoadPath::DateWindows:
            return "date windows";
        case LoadPath::IteratorBlocks:
            return "iterator blocks";
    }
    return "";
}

void CreateDesktopMirror(const std::filesystem::path& path) {
    // As the configuration program creates one: a copy of the built-in template database.
    // The session is released at once, before the loading session binds to the connection.
    RkDatabase db;
    db.Connect(kAppName, "");
    db.CreateDataBase2(path.string(), "", Access2000, true);
}

void CreateServerMirror(const std::string& connectionString, const std::string& databaseName) {
    RkDatabase db;
    // The engine takes the database name first and the connection string second, the reverse of
    // this function's own order. Both are strings, so the compiler would not notice a swap. A
    // nonzero result means failure and becomes an exception here.
    if (db.AddTablesToDatabase(databaseName, connectionString).ToLong() != 0) {
        throw std::runtime_error("the mirror database " + databaseName + " did not open");
    }
}

struct Session::Impl {
    std::unique_ptr<RkDatabase> db;
};

// The company is connected before the mirror is opened, and both stay open for the life of the
// object, so the timed methods do not count this work.
Session::Session(const std::string& companyPath, const std::string& mirrorSource)
    : impl_(std::make_unique<Impl>()) {
    impl_->db = std::make_unique<RkDatabase>();
    impl_->db->Connect(kAppName, companyPath);
    impl_->db->OpenDatabase(mirrorSource);
    impl_->db->SetLogOperations(true);
}

// The mirror is closed explicitly while the engine still exists; the engine itself goes
// afterwards, with `impl_`.
Session::~Session() {
    impl_->db->CloseDatabase();
}

// Sets the engine up for one load path and returns the seconds of the load. IteratorBlocks has no
// branch of its own: it is what remains with date windows off and no version override.
double Session::PopulateAll(const LoadOptions& options) {
    RkDatabase& db = *impl_->db;
    db.SetInproc(options.inproc);
    db.SetBlockSize(options.blockSize);
    db.SetChunkByDate(options.path == LoadPath::DateWindows);
    // Clears an override that an earlier call may have left behind by throwing before its own
    // reset at the end.
    db.QBConn()->SetOverrideQBXMLVersion("");
    if (options.path == LoadPath::DateWindows) {
        // The generated history: four years up to the last day of the sample.
        db.SetStartTxnDate(com::OleDate::FromCivil(2019, 1, 1));
        db.SetEndTxnDate(com::OleDate::FromCivil(2025, 12, 31));
    }
    // The clock starts before CheckState, so the one-request path is charged for that step as
    // well. The override follows CheckState, which therefore still runs without it.
    const auto start = std::chrono::steady_clock::now();
    if (options.path == LoadPath::OneRequest) {
        // Requests of a version without iterators: every table in one request.
        db.CheckState(true, true);
        db.QBConn()->SetOverrideQBXMLVersion("4.0");
    }
    db.PopulateAll();
    const double seconds = SecondsSince(start);
    // Without this reset, later refreshes in the same session would go on under version 4.0 after
    // a one-request load.
    db.QBConn()->SetOverrideQBXMLVersion("");
    return seconds;
}

double Session::RefreshAll() {
    const auto start = std::chrono::steady_clock::now();
    impl_->db->RefreshAll();
    return SecondsSince(start);
}

double Session::Refresh(const std::string& table) {
    RkDatabase& db = *impl_->db;
    const auto entry = db.QBTables()->Item(std::string_view(table));
    if (!entry) throw std::runtime_error("no table " + table);
    // The table is looked up before the clock starts, so the figure holds the refresh alone.
    const auto start = std::chrono::steady_clock::now();
    db.RefreshTable(entry->EnumValue());
    return SecondsSince(start);
}

void Session::SetCarryNames(bool on) {
    impl_->db->SetCarryNamesForMeasurement(on);
}

// Changes up to `count` customers, fewer if the file has fewer that qualify. The ids are collected
// first in a scope of their own, so that the reading store is released before the changer starts
// to write.
void ChangeCustomers(const std::string& companyPath, int count, bool rename, int round) {
    std::vector<std::string> customers;
    {
        auto store = company::CompanyStore::Open(companyPath);
        // Customers without jobs below them: a rename changes no other record's name.
        company::StoreStatement st(store->handle(),
                                   "SELECT id FROM records c WHERE kind = 'Customer' AND "
                                   "(parent_id IS NULL OR parent_id = '') AND NOT EXISTS "
                                   "(SELECT 1 FROM records j WHERE j.parent_id = c.id) "
                                   "ORDER BY seq");
        while (st.Step() && int(customers.size()) < count) {
            customers.emplace_back(st.Text(0));
        }
    }
    company::StoreTestChanger changer(companyPath);
    for (std::size_t i = 0; i < customers.size(); ++i) {
        if (rename) {
            // The round number makes each round's names differ from the last, so that a rename is
            // a real change: round 2 gives its first customer "Renamed 2-1".
            const std::string name =
                "Renamed " + std::to_string(round) + "-" + std::to_string(i + 1);
            changer.ModifyRecord("Customer", customers[i], "Name", name);
            // These customers have no parent, so the full name carries no prefix and equals the
            // name.
            changer.ModifyRecord("Customer", customers[i], "FullName", name);
        } else {
            // The round number keeps the text different even if two rounds fall on the same time.
            changer.ModifyRecord("Customer", customers[i], "Notes",
                                 "Changed by the benchmark at " + changer.Now().ToIsoDateTime() +
                                     " " + std::to_string(round));
        }
    }
}

// Works from one snapshot of the records: it modifies a spread of them, adds customers, then
// deletes vendors. The counts returned are of the changes carried out, which can be fewer than
// asked for, and `expected` names the table, key, field and value to look for in the mirror.
Changes ChangeCompany(const std::string& companyPath, int modified, int added, int deleted) {
    Changes changes;
    // Records to modify: spread evenly over the whole file (every kind in its share).
    std::vector<std::pair<std::string, std::string>> targets;
    std::vector<std::string> customers, vendors;
    {
        auto store = company::CompanyStore::Open(companyPath);
        company::StoreStatement st(store->handle(),
                                   "SELECT kind, id, parent_id FROM records WHERE kind <> "
                                   "'Company' ORDER BY seq");
        std::vector<std::pair<std::string, std::string>> all;
        while (st.Step()) {
            all.emplace_back(std::string(st.Text(0)), std::string(st.Text(1)));
            // A missing parent may be stored as null or as an empty string. Only parentless
            // customers serve as patterns for the copies below, because a copy gets its bare name
            // as its full name.
            const bool topLevel = st.IsNull(2) || st.Text(2).empty();
            if (all.back().first == "Customer" && topLevel) customers.push_back(all.back().second);
            if (all.back().first == "Vendor") vendors.push_back(all.back().second);
        }
        if (modified > 0 && !all.empty()) {
            // With 1000 records and 300 to modify, the step is 3.33 and the picks are 0, 3, 6, 10
            // and so on. If more are asked for than exist, the step falls below 1 and records
            // repeat: 3 records and 6 changes pick 0, 0, 1, 1, 2, 2. The test in the loop keeps
            // the index inside the list.
            const double step = double(all.size()) / modified;
            for (int i = 0; i < modified && size_t(i * step) < all.size(); ++i) {
                targets.push_back(all[size_t(i * step)]);
            }
        }
    }

    company::StoreTestChanger changer(companyPath);
    for (const auto& [kind, id] : targets) {
        // A visible change where the table has a plain text field for it; a touch elsewhere.
        const bool list = kind == "Customer" || kind == "Vendor";
        if (list || kind == "Invoice" || kind == "Bill" || kind == "SalesReceipt" ||
            kind == "Check") {
            const std::string field = list ? "Notes" : "Memo";
            const std::string value = "Changed by the demo at " + changer.Now().ToIsoDateTime();
            changer.ModifyRecord(kind, id, field, value);
            changes.lines.push_back("changed the " + field + " of " + kind + " " + id);
            // The mirror's table is looked for under the kind in lower case, so SalesReceipt
            // becomes "salesreceipt". The cast below is needed because tolower is undefined for
            // negative char values.
            std::string table = kind;
            for (char& c : table) c = char(std::tolower(static_cast<unsigned char>(c)));
            changes.expected.push_back({table, list ? "ListID" : "TxnID", id, field, value});
        } else {
            // A touched record has no field value to compare, so it is counted and listed but gets
            // no entry in `expected`.
            changer.TouchRecord(kind, id);
            changes.lines.push_back("modified " + kind + " " + id);
        }
        ++changes.modified;
    }

    // New customers: copies of existing ones under new names and ids, made now.
    for (int i = 0; i < added && !customers.empty(); ++i) {
        auto store = company::CompanyStore::Open(companyPath);
        company::CompanyStore::Transaction tx(*store, true);
        // The patterns are used in turn: with 3 customers and 5 to add, the copies come from 0, 1,
        // 2, 0, 1. With no customers the loop does not run, which also keeps the modulo from
        // dividing by zero.
        auto row = store->FindRecord("Customer", customers[size_t(i) % customers.size()]);
        if (!row) continue;
        const std::string now = store->Now().ToIsoDateTime() + store->info().utcOffset;
        const std::string id =
            "7E" + std::to_string(store->NextCounter("demo-customers")) + "-1700000000";
        const std::string name = "New Customer " + std::to_string(i + 1);
        pugi::xml_document doc;
        doc.load_string(row->xml.c_str());
        pugi::xml_node record = doc.first_child();
        // A record keeps its id, name and times both in its XML and in the row's columns, so both
        // are set, here and below. The setters do nothing when the pattern lacks the element; they
        // do not create it.
        record.child("ListID").text().set(id.c_str());
        record.child("Name").text().set(name.c_str());
        record.child("FullName").text().set(name.c_str());
        record.child("TimeCreated").text().set(now.c_str());
        record.child("TimeModified").text().set(now.c_str());
        std::ostringstream xml;
        // Written without indentation, line breaks or an XML declaration, since this text becomes
        // the row's stored XML.
        doc.save(xml, "", pugi::format_raw | pugi::format_no_declaration);
        company::RecordRow copy = *row;
        // The copy must not carry the sequence number of its pattern.
        copy.seq = 0;
        copy.id = id;
        copy.name = name;
        // The column takes the time without the UTC offset, while the XML above has the offset
        // appended.
        copy.timeCreated = copy.timeModified = store->Now().ToIsoDateTime();
        copy.xml = xml.str();
        store->InsertRecord(copy);
        tx.Commit();
        changes.lines.push_back("added Customer " + id + " \"" + name + "\"");
        changes.expected.push_back({"customer", "ListID", id, "Name", name});
        ++changes.added;
    }

    for (int i = 0; i < deleted && size_t(i) < vendors.size(); ++i) {
        // Deletes from the end of the list, the highest sequence numbers first: of 5 vendors, 2
        // deletions take indexes 4 and 3. The loop's size test keeps this subtraction from
        // wrapping below zero.
        const std::string& id = vendors[vendors.size() - 1 - size_t(i)];
        changer.DeleteRecord("Vendor", id);
        changes.lines.push_back("deleted Vendor " + id);
        ++changes.deleted;
    }
    return changes;
}

int64_t CompanyRecordCount(const std::string& companyPath) {
    int64_t total = 0;
    for (const auto& [kind, count] : CompanyCounts(companyPath)) total += count;
    return total;
}

// A kind without records has no entry. The 'Company' kind, which ChangeCompany leaves alone, is
// counted here.
std::map<std::string, int64_t> CompanyCounts(const std::string& companyPath) {
    auto store = company::CompanyStore::Open(companyPath);
    company::StoreStatement st(store->handle(),
                               "SELECT kind, COUNT(*) FROM records GROUP BY kind ORDER BY kind");
    std::map<std::string, int64_t> counts;
    while (st.Step()) counts[std::string(st.Text(0))] = st.Int(1);
    return counts;
}

// Empty tables are left out, so a missing name means no rows; RawInsertCopy thereby skips them.
std::map<std::string, int64_t> MirrorRowCounts(db::Connection& mirror) {
    std::map<std::string, int64_t> counts;
    for (const std::string& table : mirror.TableNames()) {
        auto rs = mirror.OpenRecordset("SELECT COUNT(*) FROM " +
                                       mirror.sqlDialect().QuoteIdentifier(table));
        const int64_t rows = rs->Fields(0L).Value().ToLong();
        if (rows > 0) counts[table] = rows;
    }
    return counts;
}

namespace {

std::shared_ptr<db::Connection> OpenMirror(const std::string& source) {
    auto connection = std::make_shared<db::Connection>();
    connection->Open(source);
    return connection;
}

}  // namespace

// Copies the rows of each filled source table into the table of the same name in the target, which
// must already exist with the same columns. Rows already in the target stay. The result sums rows
// and seconds over all tables copied, and only the writing is timed.
RawInsert RawInsertCopy(const std::string& fromSource, const std::string& toSource) {
    auto from = OpenMirror(fromSource);
    auto to = OpenMirror(toSource);
    if (to->dialect() == db::Dialect::SQLite) {
        // The journal, sync and page cache settings the mirror engine loads with.
        to->Execute("PRAGMA journal_mode=WAL");
        // In WAL mode this level syncs at checkpoints and not at each commit. A different setting
        // from the engine's would make the two rates incomparable.
        to->Execute("PRAGMA synchronous=NORMAL");
        // A negative cache size is in KiB, so this is 32 MiB.
        to->Execute("PRAGMA cache_size=-32768");
    }
    // The target's quoting is used for the query on the source too, so both mirrors must be of the
    // same kind of database.
    const auto& dialect = to->sqlDialect();
    RawInsert result;
    std::set<std::string> present;
    for (const std::string& table : to->TableNames()) present.insert(table);
    for (const auto& [table, count] : MirrorRowCounts(*from)) {
        // Tables the engine makes on first use (the operation log) are not the mirror's.
        if (!present.count(table)) continue;
        auto rs = from->OpenRecordset("SELECT * FROM " + dialect.QuoteIdentifier(table));
        std::string columns, markers;
        for (long i = 0; i < rs->FieldCount(); ++i) {
            columns += (i ? ", " : "") + dialect.QuoteIdentifier(rs->Fields(i).Name());
            markers += i ? ", ?" : "?";
        }
        // All rows are read into memory before the clock starts, so reading the source costs the
        // raw rate nothing; the largest table has to fit.
        std::vector<std::vector<com::Variant>> rows;
        for (; !rs->Eof(); rs->MoveNext()) {
            std::vector<com::Variant> row;
            for (long i = 0; i < rs->FieldCount(); ++i) row.push_back(rs->Fields(i).Value());
            rows.push_back(std::move(row));
        }
        db::Command insert(to, "INSERT INTO " + dialect.QuoteIdentifier(table) + " (" + columns +
                                   ") VALUES (" + markers + ")");
        // The commit is timed with the batch because part of the cost of writing falls there. One
        // transaction per table spares a commit for each row.
        const auto start = std::chrono::steady_clock::now();
        to->BeginTrans();
        insert.ExecuteBatch(rows);
        to->CommitTrans();
        result.seconds += SecondsSince(start);
        result.rows += int64_t(rows.size());
    }
    return result;
}

int64_t MirrorRowTotal(const std::string& mirrorSource) {
    auto mirror = OpenMirror(mirrorSource);
    int64_t total = 0;
    for (const auto& [table, rows] : MirrorRowCounts(*mirror)) total += rows;
    return total;
}

void ForgetLoadTimes(const std::string& mirrorSource) {
    auto mirror = OpenMirror(mirrorSource);
    // With no WHERE clause this resets every row of the table. The date goes in as a bound value,
    // so the statement needs no date format particular to either database.
    db::Command back(mirror, "UPDATE history SET ModifiedDate = ?");
    back.Execute({com::Variant(com::OleDate::FromCivil(2000, 1, 1))});
}

// Runs the script, reads the connection details it wrote and raises the server's memory sizes. A
// failure found on the way gives null, with the reason in `why`.
std::unique_ptr<PrivateMariaDb> PrivateMariaDb::Start(const std::filesystem::path& script,
                                                      const std::filesystem::path& folder,
                                                      std::string& why) {
    if (!std::filesystem::exists(script)) {
        why = "no server script at " + script.string();
        return nullptr;
    }
    std::filesystem::create_directories(folder);
    const auto log = folder / "start.log";
    if (RunProgram({script.string(), "start", folder.string()}, log) != 0) {
        why = "the server did not start: " + ReadText(log);
        return nullptr;
    }
    // From here on the destructor stops the server, so the early returns below leave none running.
    // That depends on the script and folder being set before any of them.
    std::unique_ptr<PrivateMariaDb> server(new PrivateMariaDb());
    server->script_ = script;
    server->folder_ = folder;
    std::istringstream env(ReadText(folder / "connection.env"));
    std::string line;
    while (std::getline(env, line)) {
        // Splits at the first "=" only, so a value may contain that sign itself. Lines without one
        // and unknown keys are ignored.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "host") server->host_ = value;
        if (key == "port") server->port_ = std::atoi(value.c_str());
        if (key == "user") server->user_ = value;
        if (key == "password") server->password_ = value;
    }
    // The port is 0 when the file is missing, has no port line or holds text that is not a number,
    // so this one test covers all three.
    if (server->port_ == 0) {
        why = "the server wrote no connection details";
        return nullptr;
    }
    // The test fixture starts its servers with a 16 MB buffer pool and an 8 MB redo log, so
    // that many suites can run side by side; a mirror of a hundred thousand records then
    // lives on disk and every refresh measures the disk. Give this server the sizes MariaDB
    // itself starts with.
    try {
        db::Connection admin;
        admin.Open(server->ConnectionString(""));
        // These are 128 MiB and 96 MiB. Global settings reach only the running server and are gone
        // when it stops.
        admin.Execute("SET GLOBAL innodb_buffer_pool_size = 134217728");
        admin.Execute("SET GLOBAL innodb_log_file_size = 100663296");
        admin.Close();
    } catch (const com::ComError& e) {
        why = "the server could not be given its usual sizes: " + e.description;
        return nullptr;
    }
    return server;
}

// Waits for the stop script and ignores its status, as a destructor has nobody to report to. The
// script and its log use the server's folder, so destroy this object before deleting that folder.
PrivateMariaDb::~PrivateMariaDb() {
    RunProgram({script_.string(), "stop", folder_.string()}, folder_ / "stop.log");
}

// Gives the user and system processor time the server has used since it started, so the cost of
// one step is the difference between two readings. The result is -1 if the process id cannot be
// read or the process is gone.
double PrivateMariaDb::ProcessorSeconds() const {
    std::ifstream pidFile(folder_ / "mariadbd.pid");
    long pid = 0;
    if (!(pidFile >> pid) || pid <= 0) return -1;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name (which may hold spaces) start at its closing ")":
    // state is field 3, utime and stime are fields 14 and 15.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    double ticks = 0;
    // The first word after the bracket is field 3, so `i` carries the field's own number and the
    // 12th and 13th words are added up. At 100 ticks a second, 250 user and 50 system ticks give 3
    // seconds.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) ticks += std::atof(field.c_str());
    }
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// An empty name selects no database, which lets the administrative connections open before the one
// they create exists.
std::string PrivateMariaDb::ConnectionString(const std::string& database) const {
    return "DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=" + host_ + "; DATABASE=" + database +
           "; UID=" + user_ + ";PWD=" + password_ + "; PORT=" + std::to_string(port_) +
           "; OPTION=3;";
}

namespace {

// A database name of the program's own: letters, digits and "_" only.
void CheckDatabaseName(const std::string& name) {
    // The name is joined into the SQL text unquoted, as an identifier cannot be a bound parameter,
    // so other characters are refused before a statement is built.
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
            throw std::runtime_error("unusable database name " + name);
        }
    }
}

}  // namespace

std::string PrivateMariaDb::CreateDatabase(const std::string& name) {
    CheckDatabaseName(name);
    auto admin = std::make_shared<db::Connection>();
    admin->Open(ConnectionString(""));
    // A database left under this name is dropped with its contents, so the caller starts from an
    // empty one.
    admin->Execute("DROP DATABASE IF EXISTS " + name);
    admin->Execute("CREATE DATABASE " + name + " CHARACTER SET utf8mb4");
    admin->Close();
    return ConnectionString(name);
}

void PrivateMariaDb::DropDatabase(const std::string& name) {
    CheckDatabaseName(name);
    auto admin = std::make_shared<db::Connection>();
    admin->Open(ConnectionString(""));
    admin->Execute("DROP DATABASE IF EXISTS " + name);
    admin->Close();
}

std::filesystem::path NewBenchFolder(const char* program) {
    // TMPDIR chooses the file system: a run on a memory one tells the disk's share apart.
    std::error_code error;
    // The error-code form does not throw when the temporary folder is unusable; /tmp then takes
    // its place.
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::string pattern =
        ((error ? std::filesystem::path("/tmp") : base) / "corvalin-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside `pattern` itself, which is why the string is passed writable
    // and returned afterwards. On failure the caller gets an empty path to test for.
    if (!::mkdtemp(pattern.data())) {
        std::perror((std::string(program) + ": no temporary folder").c_str());
        return {};
    }
    return pattern;
}

std::unique_ptr<PrivateMariaDb> StartBenchServer(const std::filesystem::path& folder,
                                                 std::string& why) {
    // Only the variable's presence counts, so even an empty value turns the server off.
    if (std::getenv("CORVALIN_BENCH_NO_MARIADB")) {
        why = "CORVALIN_BENCH_NO_MARIADB is set";
        return nullptr;
    }
    // The source folder is fixed when the program is built, so the script must still be at that
    // place when it runs.
    return PrivateMariaDb::Start(
        std::filesystem::path(CORVALIN_SOURCE_DIR) / "tests" / "support" / "mariadb_fixture.sh",
        folder / "mariadb", why);
}

std::string FreshMirror(const std::filesystem::path& folder, PrivateMariaDb* server,
                        const std::string& name) {
    if (!server) {
        const auto path = folder / (name + ".db");
        CreateDesktopMirror(path);
        return path.string();
    }
    // On a server the name must pass CheckDatabaseName: "Append_0" becomes "bench_Append_0", while
    // a name with a hyphen throws. The database has to exist before the engine can add its tables.
    const std::string database = "bench_" + name;
    const std::string connection = server->CreateDatabase(database);
    CreateServerMirror(connection, database);
    return connection;
}

void RemoveMirror(const std::filesystem::path& folder, PrivateMariaDb* server,
                  const std::string& name) {
    if (server) {
        server->DropDatabase("bench_" + name);
        return;
    }
    const std::string path = (folder / (name + ".db")).string();
    // The two extra files belong to SQLite's WAL mode and may be absent; removing a missing file
    // is not an error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

}  // namespace corvalin::mirror::scenario
