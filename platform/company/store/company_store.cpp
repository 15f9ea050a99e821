/*
 * Keeps one company in an SQLite file: a single company row, the records with their XML, the log
 * of deletions, counters and the responses of earlier message sets. Open and Create make the
 * handle, read the company row into info_ and switch on the write-ahead journal; the other methods
 * run short statements on that one handle. Writes that belong together need a Transaction around
 * them, which nests through savepoints. Failures of SQLite surface as com::ComError. Statements
 * are either finalized after use or, when made from the store itself, lent out and taken back by a
 * small cache.
 */
#include "platform/company/store/company_store.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <filesystem>
#include <sstream>

#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/com/stop_question.h"
#include "platform/com/text.h"
#include "platform/company/sdk_errors.h"
#include "platform/company/store/record_xml.h"

namespace corvalin::company {

namespace {

// How long a statement waits for a lock another session or program holds.
constexpr std::chrono::milliseconds kBusyTimeout{30000};

// The busy handler of a store: waits on the com clock, in short steps at first (as SQLite's
// own handler does) and never longer than com::kStopPoll, for the time-out in all, and asks
// the thread's stop question between the steps. A stop ends the wait: the statement then
// fails as at the time-out. `data` holds when this wait began.
int WaitWhileHeld(void* data, int count) {
    // `data` is the store's heldSince_, so the start time survives between the calls SQLite makes
    // during one wait.
    auto& since = *static_cast<std::chrono::steady_clock::time_point*>(data);
    com::Clock& clock = com::DefaultClock();
    // SQLite counts from 0 for each new wait, so the 30 seconds start afresh with every blocked
    // lock.
    if (count == 0) since = clock.Steady();
    if (com::AskedToStop()) return 0;
    const auto left = kBusyTimeout -
                      std::chrono::duration_cast<std::chrono::milliseconds>(clock.Steady() - since);
    // Returning 0 tells SQLite to give up, and the blocked statement then fails with its busy
    // error.
    if (left.count() <= 0) return 0;
    static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int kStepCount = int(std::size(kSteps));
    // Count 0 sleeps 1 ms, count 3 sleeps 10 ms, and count 11 and above use the last entry, 100
    // ms. The first eleven steps add up to 228 ms, so short locks are noticed quickly.
    const std::chrono::milliseconds step(kSteps[std::min(count, kStepCount - 1)]);
    // `left` caps the last sleep so that the wait does not run past the time-out: with 40 ms left,
    // a 100 ms step is cut to at most 40.
    clock.SleepFor(std::min({step, left, com::kStopPoll}));
    return 1;
}

// Pass a null `db` when the failure is not SQLite's own, as LoadInfo does; sqlite3_errmsg would
// then add an unrelated text.
[[noreturn]] void RaiseDb(sqlite3* db, std::string_view what) {
    std::string msg(what);
    if (db) {
        msg += ": ";
        msg += sqlite3_errmsg(db);
    }
    RaiseSdkError(sdk::kUnexpectedError, msg);
}

// The list is stored as one text, "12.0 13.0" for two entries, and SplitVersions cuts it at white
// space. A version must therefore hold no blank, or it comes back as two.
std::string JoinVersions(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) {
        if (!out.empty()) out += ' ';
        out += s;
    }
    return out;
}

// Runs of blanks count as one separator, and an empty text gives an empty list.
std::vector<std::string> SplitVersions(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Tables of a new file. CHECK (id = 1) holds the company to one row. In records, xml is the full
// record and the other columns repeat what searches need, so both must be written together. An id
// is unique only within its kind. A changed record column must also be changed in
// BindRecordColumns, kRowColumns, ReadRow and both write statements; existing files are not
// converted, and LoadInfo refuses any format but kStoreFormat.
const char* kSchema = R"sql(
CREATE TABLE company(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  format INTEGER NOT NULL,
  name TEXT NOT NULL,
  edition TEXT NOT NULL,
  versions TEXT NOT NULL,
  product_name TEXT NOT NULL,
  major_version INTEGER NOT NULL,
  minor_version INTEGER NOT NULL,
  country TEXT NOT NULL,
  utc_offset TEXT NOT NULL,
  first_month_fiscal_year INTEGER NOT NULL,
  preferences_xml TEXT NOT NULL,
  clock_offset_seconds REAL NOT NULL DEFAULT 0,
  fixed_now TEXT
);
CREATE TABLE records(
  seq INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  id TEXT NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  parent_id TEXT,
  subtype TEXT,
  ref_number TEXT,
  entity_id TEXT,
  account_id TEXT,
  txn_date TEXT,
  is_active INTEGER NOT NULL DEFAULT 1,
  edit_sequence TEXT NOT NULL,
  time_created TEXT NOT NULL,
  time_modified TEXT NOT NULL,
  parts INTEGER NOT NULL DEFAULT 0,
  xml TEXT NOT NULL,
  summary_xml TEXT,
  UNIQUE(kind, id)
);
CREATE INDEX records_id ON records(id);
CREATE INDEX records_kind_name ON records(kind, name COLLATE NOCASE);
CREATE INDEX records_kind_modified ON records(kind, time_modified);
CREATE INDEX records_kind_date ON records(kind, txn_date);
CREATE INDEX records_kind_ref ON records(kind, ref_number COLLATE NOCASE);
CREATE INDEX records_entity ON records(entity_id);
CREATE INDEX records_account ON records(account_id);
CREATE INDEX records_parent ON records(parent_id);
CREATE INDEX records_kind_subtype ON records(kind, subtype);
CREATE TABLE deleted(
  seq INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  is_txn INTEGER NOT NULL,
  id TEXT NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  time_created TEXT NOT NULL,
  time_deleted TEXT NOT NULL
);
CREATE INDEX deleted_kind_time ON deleted(kind, time_deleted);
CREATE TABLE counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
)sql";

// Made by new files and, in files of earlier builds, by the first stored message set.
const char* kMessageSetSchema = R"sql(
CREATE TABLE IF NOT EXISTS message_sets(
  application TEXT NOT NULL,
  id TEXT NOT NULL,
  number INTEGER NOT NULL,
  response TEXT,
  PRIMARY KEY(application, id)
);
CREATE INDEX IF NOT EXISTS message_sets_number ON message_sets(application, number);
)sql";

// Raises kCouldNotOpenCompany on failure, so the handle returned is open and belongs to the
// caller. SQLITE_OPEN_FULLMUTEX makes SQLite serialize calls on the handle from several threads.
sqlite3* OpenHandle(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails. Its message has to be copied
        // before the handle is closed, since the text belongs to the handle.
        std::string msg = "Could not open the company file \"" + path +
                          "\": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        if (db) sqlite3_close(db);
        RaiseSdkError(sdk::kCouldNotOpenCompany, msg);
    }
    // Makes later result codes carry the detailed cause, so code that compares them must expect
    // more than the basic values.
    sqlite3_extended_result_codes(db, 1);
    return db;
}

// A path as an SQLite file URI (the characters a URI gives meaning to escaped).
std::string FileUri(const std::string& path, std::string_view query) {
    // The result is only understood when the file is opened with SQLITE_OPEN_URI; without that
    // flag it would be taken as a plain file name.
    std::string uri = "file:";
    for (unsigned char c : path) {
        // A "#" (0x23) becomes "%23"; left alone, "?" or "#" would end the path early. Bytes of
        // 0x80 and above pass unchanged, and `unsigned char` keeps them from comparing as negative
        // and being escaped.
        if (c == '%' || c == '?' || c == '#' || c < 0x20) {
            static const char* hex = "0123456789ABCDEF";
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        } else {
            uri += char(c);
        }
    }
    return uri + "?" + std::string(query);
}

// Why the folder of a company file cannot be written; empty when it can. The store keeps
// its journal beside the file, so such a file can only be read.
std::string UnwritableFolderReason(const std::string& path) {
    // Made absolute first, because a bare file name such as "books.db" has an empty parent path.
    std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
    if (::access(folder.c_str(), W_OK) == 0) return {};
    return "its folder \"" + folder.string() + "\" cannot be written (" + std::strerror(errno) +
           ")";
}

// The sixteen record columns, in the order the insert and the update name them.
void BindRecordColumns(StoreStatement& st, const RecordRow& row) {
    // Optional columns store NULL for an empty text, so a search by equality never meets rows that
    // have no parent, reference or account. ReadRow turns the NULL back into an empty string.
    auto textOrNull = [&](int i, const std::string& v) {
        if (v.empty())
            st.BindNull(i);
        else
            st.Bind(i, v);
    };
    st.Bind(1, row.kind);
    st.Bind(2, row.id);
    st.Bind(3, row.name);
    textOrNull(4, row.parentId);
    textOrNull(5, row.refNumber);
    textOrNull(6, row.entityId);
    textOrNull(7, row.accountId);
    textOrNull(8, row.txnDate);
    st.Bind(9, int64_t(row.isActive ? 1 : 0));
    st.Bind(10, row.editSequence);
    st.Bind(11, row.timeCreated);
    st.Bind(12, row.timeModified);
    st.Bind(13, int64_t(row.parts));
    st.Bind(14, row.xml);
    textOrNull(15, row.summaryXml);
    // subtype comes last here although the table lists it earlier: the numbers follow the INSERT
    // and UPDATE texts, not the table. UpdateRecord puts the row's seq at 17, right after it.
    textOrNull(16, row.subtype);
}

}  // namespace

// Any edition other than Canada is written as "US", so a new edition needs its own code here and
// in EditionFromCode.
std::string EditionCode(qbxml::Edition edition) {
    return edition == qbxml::Edition::Canada ? "CA" : "US";
}

// Matches the exact capitals EditionCode writes. For any other text it returns nothing, and
// LoadInfo then refuses the file.
std::optional<qbxml::Edition> EditionFromCode(std::string_view code) {
    if (code == "US") return qbxml::Edition::US;
    if (code == "CA") return qbxml::Edition::Canada;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// StoreStatement

StoreStatement::StoreStatement(sqlite3* db, std::string_view sql) : db_(db) {
    // The length is passed along, so `sql` need not end in a null character. When preparing fails
    // SQLite leaves the statement null, and there is nothing to finalize before the throw.
    if (sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        RaiseDb(db, "Could not prepare a statement of the company store");
    }
}

// Borrows the statement from the store's cache, so the store must outlive this object. Suited to
// texts that are run again and again.
StoreStatement::StoreStatement(CompanyStore& store, std::string_view sql)
    : db_(store.handle()), stmt_(store.TakeStatement(sql)), store_(&store) {}

StoreStatement::~StoreStatement() {
    // A borrowed statement goes back to the cache, where KeepStatement resets it; one prepared
    // here is finalized. Either way its read ends with this object.
    if (store_) {
        store_->KeepStatement(stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
}

void StoreStatement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so callers may bind temporaries such as
    // the result of EditionCode. Indexes start at 1, while the column numbers of the readers start
    // at 0.
    sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}
void StoreStatement::Bind(int index, int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
}
void StoreStatement::BindDouble(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
}
void StoreStatement::BindNull(int index) {
    sqlite3_bind_null(stmt_, index);
}

// True means a row is ready to read, false that the statement has finished; anything else raises
// kUnexpectedError.
bool StoreStatement::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The message is copied before the reset, as later SQLite calls may overwrite it. The reset
    // then ends the failed statement so that it holds no lock.
    std::string msg = std::string("The company store failed: ") + sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    RaiseSdkError(sdk::kUnexpectedError, msg);
}

// sqlite3_reset alone keeps the old values bound; clearing them keeps one run's values from
// leaking into the next.
void StoreStatement::Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// SQLite converts on reading, so a NULL column gives 0 here. Use IsNull where the two must differ.
int64_t StoreStatement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}
double StoreStatement::Double(int column) const {
    return sqlite3_column_double(stmt_, column);
}
// The view points into SQLite's own memory and is good only until the next step, reset or end of
// the statement, so copy it to keep it. NULL gives an empty view.
std::string_view StoreStatement::Text(int column) const {
    const unsigned char* p = sqlite3_column_text(stmt_, column);
    if (!p) return {};
    // The byte count is asked for after the text, because fetching the text may convert the value
    // and change its length. It also keeps null characters inside the text.
    return std::string_view(reinterpret_cast<const char*>(p),
                            size_t(sqlite3_column_bytes(stmt_, column)));
}
bool StoreStatement::IsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

// ---------------------------------------------------------------------------------------
// CompanyStore

CompanyStore::CompanyStore(std::string path, sqlite3* db) : path_(std::move(path)), db_(db) {
    // SQLite keeps the address of heldSince_, so the store must stay where it is in memory while
    // the handle is open. Setting the handler here covers the very first read too.
    sqlite3_busy_handler(db_, &WaitWhileHeld, &heldSince_);
}

// 268435456 bytes map up to 256 MiB of the file, and a negative cache_size counts KiB, so -32768
// is 32 MiB. The results are ignored because these settings affect speed, not contents.
void CompanyStore::Tune() {
    // Once the file has been read: the settings then wait for no lock (the schema is known),
    // so a file another program holds is waited for once, by the first read.
    // A query answers every record of a table one by one: the file is read through a memory
    // map rather than a read call per page, and a large table stays in the page cache.
    sqlite3_exec(db_, "PRAGMA mmap_size=268435456; PRAGMA cache_size=-32768", nullptr, nullptr,
                 nullptr);
    // A write inside a message set runs under a savepoint, whose undo copies of the pages it
    // changes would otherwise spill into a temporary file made for each write.
    sqlite3_exec(db_, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
}

CompanyStore::~CompanyStore() {
    // The insert statement and the cached ones are finalized before the handle closes. With
    // sqlite3_close_v2, any statement still alive would keep the connection open until it ended.
    insertRecord_.reset();
    for (auto& [text, stmt] : kept_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
}

// Hands out a statement that nobody else holds; the caller gives it back through KeepStatement.
sqlite3_stmt* CompanyStore::TakeStatement(std::string_view sql) {
    {
        std::lock_guard lock(keptMutex_);
        if (auto it = kept_.find(std::string(sql)); it != kept_.end()) {
            sqlite3_stmt* stmt = it->second;
            // Taken out of the cache while in use, so two users of the same text get separate
            // statements and cannot reset each other's rows.
            kept_.erase(it);
            return stmt;
        }
    }
    // Prepared outside the lock, since preparing may have to read the schema and wait, and other
    // threads should still reach the cache meanwhile.
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        RaiseDb(db_, "Could not prepare a statement of the company store");
    }
    return stmt;
}

void CompanyStore::KeepStatement(sqlite3_stmt* stmt) {
    constexpr std::size_t kMaxKept = 64;
    // Reset before it is kept: a statement left in the middle of its rows would hold a read lock
    // on the file for as long as it sat in the cache.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    {
        std::lock_guard lock(keptMutex_);
        if (kept_.size() < kMaxKept) {
            // The key is the text SQLite recorded at preparation, the same text TakeStatement
            // looks up.
            kept_.emplace(sqlite3_sql(stmt), stmt);
            return;
        }
    }
    sqlite3_finalize(stmt);
}

// Company failures along the way are raised again as kCouldNotOpenCompany with the path in the
// text, so callers see one error number for them. The store is owned from the moment the handle
// exists, and a throw closes it.
std::unique_ptr<CompanyStore> CompanyStore::Open(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        RaiseSdkError(sdk::kCouldNotOpenCompany,
                      "Could not open the company file \"" + path + "\": the file does not exist.");
    }
    // A file whose folder cannot be written (a read-only file system, a folder without write
    // permission) is opened for queries only: read as it stands, with no journal files.
    // A journal left with changes in it is read through, which needs its shared-memory file.
    const std::string readOnly = UnwritableFolderReason(path);
    sqlite3* db = nullptr;
    if (readOnly.empty()) {
        db = OpenHandle(path, SQLITE_OPEN_READWRITE);
    } else {
        // For a missing journal file_size reports an error and returns the largest value, so the
        // size alone would look like a pending journal; `!ec` rules that out.
        const bool pendingJournal = std::filesystem::file_size(path + "-wal", ec) > 0 && !ec;
        // "immutable=1" tells SQLite the file cannot change, so it takes no locks and ignores any
        // journal. That would hide changes still waiting in a journal, hence "mode=ro" when there
        // are some.
        db = OpenHandle(FileUri(path, pendingJournal ? "mode=ro" : "immutable=1"),
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    }
    std::unique_ptr<CompanyStore> store(new CompanyStore(path, db));
    // Also the flag for reading only: a Transaction for writing checks that this text is empty.
    store->readOnlyReason_ = readOnly;
    try {
        // The company row is read first: a file that is not a company is left untouched.
        store->LoadInfo();
        store->Tune();
        if (readOnly.empty()) store->Exec("PRAGMA journal_mode=WAL");
    } catch (const com::ComError& e) {
        RaiseSdkError(
            sdk::kCouldNotOpenCompany,
            "Could not open the company file \"" + path + "\": " +
                (readOnly.empty()
                     ? "it cannot be read as a company file (" + e.description + ")."
                     : readOnly + " and the file cannot be read there (" + e.description + ")."));
    }
    return store;
}

// Refuses a path that exists already, so an existing company is not overwritten.
std::unique_ptr<CompanyStore> CompanyStore::Create(const std::string& path,
                                                   const CompanyInfo& info) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        RaiseSdkError(sdk::kCouldNotOpenCompany,
                      "Could not create the company file \"" + path + "\": the file exists.");
    }
    sqlite3* db = OpenHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    std::unique_ptr<CompanyStore> store(new CompanyStore(path, db));
    store->Tune();
    // The journal mode cannot be switched to WAL inside a transaction, so it is set before the one
    // below begins.
    store->Exec("PRAGMA journal_mode=WAL");
    {
        // Tables and company row are committed together; a failure before Commit rolls both back,
        // and no file is left with tables but no company.
        Transaction tx(*store, true);
        store->Exec(kSchema);
        store->Exec(kMessageSetSchema);
        StoreStatement st(db,
                          "INSERT INTO company(id, format, name, edition, versions, product_name, "
                          "major_version, minor_version, country, utc_offset, "
                          "first_month_fiscal_year, preferences_xml) "
                          "VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // The id is the literal 1 in the statement, so the bound values begin with the format.
        st.Bind(1, int64_t(kStoreFormat));
        st.Bind(2, info.name);
        st.Bind(3, EditionCode(info.edition));
        st.Bind(4, JoinVersions(info.versions));
        st.Bind(5, info.productName);
        st.Bind(6, int64_t(info.majorVersion));
        st.Bind(7, int64_t(info.minorVersion));
        st.Bind(8, info.country);
        st.Bind(9, info.utcOffset);
        st.Bind(10, int64_t(info.firstMonthFiscalYear));
        st.Bind(11, info.preferencesXml);
        st.Step();
        tx.Commit();
    }
    // Fills info_ from the file instead of copying `info`, so a new store starts out the same as
    // one that is opened.
    store->LoadInfo();
    return store;
}

// Leaves the format, the clock offset and the fixed time as they are; those are not part of
// CompanyInfo here.
void CompanyStore::SaveInfo(const CompanyInfo& info) {
    StoreStatement st(db_,
                      "UPDATE company SET name=?, edition=?, versions=?, product_name=?, "
                      "major_version=?, minor_version=?, country=?, utc_offset=?, "
                      "first_month_fiscal_year=?, preferences_xml=? WHERE id=1");
    st.Bind(1, info.name);
    st.Bind(2, EditionCode(info.edition));
    st.Bind(3, JoinVersions(info.versions));
    st.Bind(4, info.productName);
    st.Bind(5, int64_t(info.majorVersion));
    st.Bind(6, int64_t(info.minorVersion));
    st.Bind(7, info.country);
    st.Bind(8, info.utcOffset);
    st.Bind(9, int64_t(info.firstMonthFiscalYear));
    st.Bind(10, info.preferencesXml);
    st.Step();
    // Brings the cached info_ in line with the row just written.
    LoadInfo();
}

void CompanyStore::LoadInfo() {
    StoreStatement st(db_,
                      "SELECT format, name, edition, versions, product_name, major_version, "
                      "minor_version, country, utc_offset, first_month_fiscal_year, "
                      "preferences_xml FROM company WHERE id=1");
    // Raised with a null handle because the query itself worked; only its content is wrong.
    if (!st.Step()) RaiseDb(nullptr, "the company row is missing");
    if (st.Int(0) != kStoreFormat) {
        RaiseDb(nullptr, "store format " + std::to_string(st.Int(0)) + " is not supported");
    }
    auto edition = EditionFromCode(st.Text(2));
    if (!edition) RaiseDb(nullptr, "unknown edition \"" + std::string(st.Text(2)) + "\"");
    // Built aside and moved into info_ at the end, so a refused row leaves the earlier values in
    // place. The column numbers follow the SELECT above.
    CompanyInfo info;
    info.name = st.Text(1);
    info.edition = *edition;
    info.versions = SplitVersions(st.Text(3));
    info.productName = st.Text(4);
    info.majorVersion = int(st.Int(5));
    info.minorVersion = int(st.Int(6));
    info.country = st.Text(7);
    info.utcOffset = st.Text(8);
    info.firstMonthFiscalYear = int(st.Int(9));
    info.preferencesXml = st.Text(10);
    info_ = std::move(info);
}

// Runs one or several statements separated by semicolons and drops any rows. It takes no bound
// values, so only texts fixed in the program or built from its own names belong here.
void CompanyStore::Exec(std::string_view sql) {
    char* err = nullptr;
    // sqlite3_exec needs a text that ends in a null character, which a string_view does not
    // promise.
    std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = std::string("The company store failed: ") + (err ? err : "");
        sqlite3_free(err);
        RaiseSdkError(sdk::kUnexpectedError, msg);
    }
}

CompanyStore::Transaction::Transaction(CompanyStore& store, bool write) : store_(store) {
    if (write && !store_.readOnlyReason_.empty()) {
        open_ = false;
        RaiseSdkError(sdk::kUnexpectedError,
                      "The company file \"" + store_.path_ +
                          "\" is open for reading only: " + store_.readOnlyReason_ + ".");
    }
    // Autocommit is off while a transaction is open on this handle, and SQLite allows no second
    // BEGIN. The inner one becomes a savepoint, whose number keeps names such as corvalin_sp1 and
    // corvalin_sp2 apart.
    if (sqlite3_get_autocommit(store_.db_) == 0) {
        savepoint_ = "corvalin_sp" + std::to_string(++store_.savepoints_);
        store_.Exec("SAVEPOINT " + savepoint_);
    } else {
        // BEGIN IMMEDIATE takes the write lock at once, so waiting happens here and not halfway
        // through, where a read turned into a write can fail because another program has written
        // since.
        store_.Exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
}

CompanyStore::Transaction::~Transaction() {
    if (!open_) return;
    if (savepoint_.empty()) {
        sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        // ROLLBACK TO undoes the changes but leaves the savepoint standing; RELEASE then removes
        // it. The outer transaction goes on with its own work intact.
        std::string undo = "ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_;
        sqlite3_exec(store_.db_, undo.c_str(), nullptr, nullptr, nullptr);
    }
}

void CompanyStore::Transaction::Commit() {
    // If this throws, open_ is still true and the destructor rolls back. Releasing an inner
    // savepoint only hands its changes to the outer transaction, which can still undo them.
    store_.Exec(savepoint_.empty() ? "COMMIT" : "RELEASE " + savepoint_);
    open_ = false;
}

// The company's own time, read from the row on each call, so a change made by another program
// counts at once.
com::OleDate CompanyStore::Now() {
    StoreStatement st(db_, "SELECT clock_offset_seconds, fixed_now FROM company WHERE id=1");
    double offset = 0;
    std::string fixed;
    if (st.Step()) {
        offset = st.Double(0);
        if (!st.IsNull(1)) fixed = st.Text(1);
    }
    if (!fixed.empty()) {
        // The offset moves a fixed time as well: 10:00:00 with an offset of 90 gives 10:01:30. A
        // text that cannot be parsed falls through to the running clock.
        if (auto d = com::OleDate::ParseIso(fixed)) return d->AddSeconds(offset);
    }
    com::OleDate now = com::DefaultClock().Now();
    // Whole seconds: qbXML times have no fractions, and a time compared with itself after a
    // round trip through text must stay equal.
    int y, mo, d, h, mi, s;
    now.AddSeconds(offset).ToCivil(y, mo, d, h, mi, s);
    return com::OleDate::FromCivil(y, mo, d, h, mi, s);
}

void CompanyStore::SetClockOffsetSeconds(double seconds) {
    StoreStatement st(db_, "UPDATE company SET clock_offset_seconds=? WHERE id=1");
    st.BindDouble(1, seconds);
    st.Step();
}

// Gives 0, the column's default, when there is no company row.
double CompanyStore::ClockOffsetSeconds() {
    StoreStatement st(db_, "SELECT clock_offset_seconds FROM company WHERE id=1");
    return st.Step() ? st.Double(0) : 0.0;
}

// No value stores NULL, which sends Now back to the running clock. The offset is kept either way.
void CompanyStore::SetFixedNow(std::optional<com::OleDate> now) {
    StoreStatement st(db_, "UPDATE company SET fixed_now=? WHERE id=1");
    if (now)
        st.Bind(1, now->ToIsoDateTime());
    else
        st.BindNull(1);
    st.Step();
}

// Fills in row.parts and row.seq for the caller. A second record with the same kind and id breaks
// the UNIQUE rule and raises.
int64_t CompanyStore::InsertRecord(RecordRow& row) {
    // Prepared once and kept for the life of the store, which spares bulk loads a preparation per
    // record.
    if (!insertRecord_) {
        insertRecord_ = std::make_unique<StoreStatement>(
            db_,
            "INSERT INTO records(kind, id, name, parent_id, ref_number, entity_id, account_id, "
            "txn_date, is_active, edit_sequence, time_created, time_modified, parts, xml, "
            "summary_xml, subtype) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    }
    // Always worked out from the XML, so whatever the caller put in parts is overwritten.
    row.parts = ComputeParts(row.xml);
    StoreStatement& st = *insertRecord_;
    st.Reset();
    BindRecordColumns(st, row);
    st.Step();
    st.Reset();
    // seq is the table's rowid, so this is the new record's key. It must be read before anything
    // else inserts on this handle.
    row.seq = sqlite3_last_insert_rowid(db_);
    return row.seq;
}

// Finds the record by seq and rewrites all the other columns, so pass a complete row, as read by
// one of the Find methods; a field left empty wipes the stored one. An unknown seq changes nothing
// and raises nothing.
void CompanyStore::UpdateRecord(RecordRow& row) {
    row.parts = ComputeParts(row.xml);
    StoreStatement st(db_,
                      "UPDATE records SET kind=?, id=?, name=?, parent_id=?, ref_number=?, "
                      "entity_id=?, account_id=?, txn_date=?, is_active=?, edit_sequence=?, "
                      "time_created=?, time_modified=?, parts=?, xml=?, summary_xml=?, "
                      "subtype=? WHERE seq=?");
    BindRecordColumns(st, row);
    st.Bind(17, row.seq);
    st.Step();
}

// Removes the row only. The entry in the deletion log is a separate InsertDeleted, so put both in
// one Transaction if they must not come apart.
void CompanyStore::DeleteRecord(int64_t seq) {
    StoreStatement st(db_, "DELETE FROM records WHERE seq=?");
    st.Bind(1, seq);
    st.Step();
}

void CompanyStore::InsertDeleted(const DeletedRow& row) {
    StoreStatement st(db_,
                      "INSERT INTO deleted(kind, is_txn, id, name, time_created, time_deleted) "
                      "VALUES (?,?,?,?,?,?)");
    st.Bind(1, row.kind);
    st.Bind(2, int64_t(row.isTxn ? 1 : 0));
    st.Bind(3, row.id);
    st.Bind(4, row.name);
    st.Bind(5, row.timeCreated);
    st.Bind(6, row.timeDeleted);
    st.Step();
}

// Opens no transaction of its own; the caller's must enclose it if the response is to be committed
// together with the work it reports.
void CompanyStore::StoreMessageSet(std::string_view application, std::string_view id,
                                   std::string_view response) {
    {
        StoreStatement table(*this,
                             "SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                             "name = 'message_sets'");
        if (!table.Step()) Exec(kMessageSetSchema);
    }
    int64_t number = 1;
    {
        StoreStatement last(*this, "SELECT max(number) FROM message_sets WHERE application = ?");
        last.Bind(1, application);
        // max() over no rows still returns one row, holding NULL, so an application's first set
        // keeps number 1. After 41 the next is 42.
        if (last.Step() && !last.IsNull(0)) number = last.Int(0) + 1;
    }
    {
        // Storing a known id again replaces its row and gives it the newest number, so it counts
        // as fresh for both limits.
        StoreStatement put(*this,
                           "INSERT OR REPLACE INTO message_sets(application, id, number, response) "
                           "VALUES (?, ?, ?, ?)");
        put.Bind(1, application);
        put.Bind(2, id);
        put.Bind(3, number);
        put.Bind(4, response);
        put.Step();
    }
    // Each set pushes the oldest kept response out, and the oldest known id. Numbers grow by
    // one a set, so exactly one number crosses each line (none when its set was stored again
    // under a later number): both touch that one row only.
    {
        StoreStatement forget(*this,
                              "UPDATE message_sets SET response = NULL WHERE application = ? "
                              "AND number = ?");
        forget.Bind(1, application);
        // If kKeptMessageSets were 100, storing number 142 would clear the response of number 42.
        // The row stays, so FindMessageSet can still answer Forgotten.
        forget.Bind(2, number - kKeptMessageSets);
        forget.Step();
    }
    {
        StoreStatement drop(*this, "DELETE FROM message_sets WHERE application = ? AND number = ?");
        drop.Bind(1, application);
        drop.Bind(2, number - kKnownMessageSets);
        drop.Step();
    }
}

// Writes `response` only when it returns Kept. Forgotten means the id is known but its response
// was cleared; Unknown also covers ids dropped altogether.
CompanyStore::MessageSet CompanyStore::FindMessageSet(std::string_view application,
                                                      std::string_view id, std::string& response) {
    {
        StoreStatement table(*this,
                             "SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                             "name = 'message_sets'");
        // Files without the table have stored no set yet. Looking first keeps the search below
        // from failing to prepare.
        if (!table.Step()) return MessageSet::Unknown;
    }
    StoreStatement find(*this,
                        "SELECT response FROM message_sets WHERE application = ? AND id = ?");
    find.Bind(1, application);
    find.Bind(2, id);
    if (!find.Step()) return MessageSet::Unknown;
    if (find.IsNull(0)) return MessageSet::Forgotten;
    response = find.Text(0);
    return MessageSet::Kept;
}

// Adds `delta` in one statement, so two callers cannot be given the same number. A new counter
// starts at `delta`. Asking for 5 when the counter stands at 2 returns 7, the last of the reserved
// numbers 3 to 7.
int64_t CompanyStore::NextCounter(std::string_view name, int64_t delta) {
    StoreStatement up(db_,
                      "INSERT INTO counters(name, value) VALUES (?, ?) "
                      "ON CONFLICT(name) DO UPDATE SET value = value + excluded.value "
                      "RETURNING value");
    up.Bind(1, name);
    up.Bind(2, delta);
    if (!up.Step()) RaiseDb(db_, "Could not advance a counter");
    int64_t v = up.Int(0);
    // Runs the statement to its end; outside a transaction, SQLite commits the change only once
    // the statement is done.
    while (up.Step()) {
    }
    return v;
}

// Needs a statement that selects kRowColumns and stands on a row. It copies every text, so the
// result outlives the statement.
RecordRow CompanyStore::ReadRow(StoreStatement& st) {
    RecordRow r;
    r.seq = st.Int(0);
    r.kind = st.Text(1);
    r.id = st.Text(2);
    r.name = st.Text(3);
    r.parentId = st.Text(4);
    r.refNumber = st.Text(5);
    r.entityId = st.Text(6);
    r.accountId = st.Text(7);
    r.txnDate = st.Text(8);
    r.isActive = st.Int(9) != 0;
    r.editSequence = st.Text(10);
    r.timeCreated = st.Text(11);
    r.timeModified = st.Text(12);
    r.parts = int(st.Int(13));
    r.xml = st.Text(14);
    r.summaryXml = st.Text(15);
    r.subtype = st.Text(16);
    return r;
}

namespace {
// The order ReadRow counts on. It starts with seq, so each number differs from the one
// BindRecordColumns uses for the same column.
constexpr const char* kRowColumns =
    "seq, kind, id, name, parent_id, ref_number, entity_id, account_id, txn_date, is_active, "
    "edit_sequence, time_created, time_modified, parts, xml, summary_xml, subtype";
}

// UNIQUE(kind, id) allows one match at most, so no order or limit is needed.
std::optional<RecordRow> CompanyStore::FindRecord(std::string_view kind, std::string_view id) {
    StoreStatement st(db_,
                      std::string("SELECT ") + kRowColumns + " FROM records WHERE kind=? AND id=?");
    st.Bind(1, kind);
    st.Bind(2, id);
    if (!st.Step()) return std::nullopt;
    return ReadRow(st);
}

// Two kinds may share an id; the lowest seq then wins, which keeps the answer the same from call
// to call.
std::optional<RecordRow> CompanyStore::FindById(std::string_view id) {
    StoreStatement st(db_, std::string("SELECT ") + kRowColumns +
                               " FROM records WHERE id=? ORDER BY seq LIMIT 1");
    st.Bind(1, id);
    if (!st.Step()) return std::nullopt;
    return ReadRow(st);
}

// Values for the placeholders of kNameMatch, in their order. " Rent " gives "Rent", "Rent!" and
// "Rent".
std::vector<std::string> NameMatchValues(std::string_view name) {
    const std::string trimmed(text::Trim(name));
    // Every name that is `trimmed` and blanks sorts from it up to `trimmed` and "!" (the
    // character after the blank).
    return {trimmed, trimmed + "!", trimmed};
}

std::optional<RecordRow> CompanyStore::FindByName(const std::vector<std::string>& kinds,
                                                  std::string_view name) {
    // With no kinds to search nothing can match, so no statement is built.
    if (kinds.empty()) return std::nullopt;
    std::string sql = std::string("SELECT ") + kRowColumns + " FROM records WHERE kind IN (";
    // Two kinds give "kind IN (?,?)". Only placeholders enter the text, while the names themselves
    // are bound.
    for (size_t i = 0; i < kinds.size(); ++i) sql += i ? ",?" : "?";
    sql += std::string(") AND ") + kNameMatch + " ORDER BY seq LIMIT 1";
    StoreStatement st(db_, sql);
    // One running index covers both lists: with two kinds they take 1 and 2, and the name values
    // start at 3.
    int i = 1;
    for (const auto& k : kinds) st.Bind(i++, k);
    for (const auto& v : NameMatchValues(name)) st.Bind(i++, v);
    if (!st.Step()) return std::nullopt;
    return ReadRow(st);
}

// Returns direct children of any kind, not their descendants. Records without a parent hold NULL
// there and are not found, even for an empty id.
std::vector<RecordRow> CompanyStore::FindChildren(std::string_view parentId) {
    StoreStatement st(
        db_, std::string("SELECT ") + kRowColumns + " FROM records WHERE parent_id=? ORDER BY seq");
    st.Bind(1, parentId);
    std::vector<RecordRow> out;
    while (st.Step()) out.push_back(ReadRow(st));
    return out;
}

// Compares the raw stored XML, case by case and without regard to elements, so the text may turn
// up inside a longer value and callers must check each hit. Characters that XML escapes must be
// given as stored, such as "&amp;". No index helps, so every record is read.
std::vector<RecordRow> CompanyStore::FindContaining(std::string_view text) {
    StoreStatement st(db_, std::string("SELECT ") + kRowColumns +
                               " FROM records WHERE instr(xml, ?) > 0 ORDER BY seq");
    st.Bind(1, text);
    std::vector<RecordRow> out;
    while (st.Step()) out.push_back(ReadRow(st));
    return out;
}

// Same search, but the kind is narrowed down by index first, so only that kind's XML is scanned.
std::vector<RecordRow> CompanyStore::FindContaining(std::string_view text, std::string_view kind) {
    StoreStatement st(db_, std::string("SELECT ") + kRowColumns +
                               " FROM records WHERE kind=? AND instr(xml, ?) > 0 ORDER BY seq");
    st.Bind(1, kind);
    st.Bind(2, text);
    std::vector<RecordRow> out;
    while (st.Step()) out.push_back(ReadRow(st));
    return out;
}

int64_t CompanyStore::CountRecords(std::string_view kind) {
    StoreStatement st(db_, "SELECT count(*) FROM records WHERE kind=?");
    st.Bind(1, kind);
    // count(*) yields a row even when nothing matches, so the result of the step needs no check.
    // Inactive records are counted too.
    st.Step();
    return st.Int(0);
}

}  // namespace corvalin::company
