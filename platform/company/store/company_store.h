#pragma once
// The company file: a SQLite store of qbXML records.
//
// Layout (format 1):
//   company  one row: name, edition ("US" or "CA"), supported qbXML versions, host facts,
//            the time-zone offset shown in times, the fiscal year's first month, the
//            preferences record, and the store clock (see Now()).
//   records  one row per list entry or transaction: kind ("Customer", "Invoice", ...), its
//            ListID or TxnID, the columns the query filters use (name, parent, ref number,
//            entity, account, transaction date, active flag, EditSequence, times, a
//            kind-specific subtype such as the account type), the
//            RecordPart bits, and the record's XML text exactly as it is answered. A
//            transaction also keeps the body of its TransactionRet summary.
//   deleted  deleted lists and transactions: ListDelType/TxnDelType, id, full name or ref
//            number, time created, time deleted.
//   counters named counters (next ListID, next TxnID, ...).
//   message_sets  the whole response of each message set sent with a newMessageSetID, by
//            application and id, numbered per application (see StoreMessageSet); made on
//            first use in files of earlier builds.
// Times are company-local "YYYY-MM-DDTHH:MM:SS" texts and dates "YYYY-MM-DD", so text order
// is time order.
//
// Concurrency: the file is in WAL mode with a busy time-out, so any number of threads (each
// with its own CompanyStore) and processes read it at once while one writes. One
// CompanyStore object is one connection and must be used by one thread at a time. A wait
// for a lock another program holds goes by the com clock and ends early when the thread is
// asked to stop (com/stop_question.h).
//
// Errors: Open/Create fail with com::ComError sdk::kCouldNotOpenCompany; later failures of
// the database raise com::ComError sdk::kUnexpectedError with SQLite's message.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/com/ole_date.h"
#include "platform/qbxml/qbxml_data.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvalin::company {

inline constexpr int kStoreFormat = 1;

// A stored name (the `name` column of records) as the company compares names: without letter
// case and without the blanks that end it ("Apex " is "apex"). The condition is a range of the
// (kind, name) index; NameMatchValues gives its three values, in order, for a name looked up
// (its surrounding blanks are not part of it).
inline constexpr const char* kNameMatch =
    "name >= ? COLLATE NOCASE AND name < ? COLLATE NOCASE AND rtrim(name) = ? COLLATE NOCASE";
std::vector<std::string> NameMatchValues(std::string_view name);

// Company-wide facts kept in the store.
struct CompanyInfo {
    std::string name;
    qbxml::Edition edition = qbxml::Edition::US;
    std::vector<std::string> versions;  // supported qbXML versions, lowest first
    std::string productName;
    int majorVersion = 0;
    int minorVersion = 0;
    std::string country;           // "US" or "CA"
    std::string utcOffset;         // appended to times in answers, e.g. "-08:00"
    int firstMonthFiscalYear = 1;  // 1 = January
    std::string preferencesXml;    // the whole PreferencesRet element
};

// One stored record.
struct RecordRow {
    int64_t seq = 0;  // set by the store
    std::string kind;
    std::string id;
    std::string name;  // FullName, else Name (Initial for sales reps); empty for transactions
    std::string parentId;
    std::string subtype;  // AccountType of an account, OwnerID of a data extension definition
    std::string refNumber;
    std::string entityId;
    std::string accountId;
    std::string txnDate;  // "YYYY-MM-DD" or empty
    bool isActive = true;
    std::string editSequence;
    std::string timeCreated;   // "YYYY-MM-DDTHH:MM:SS"
    std::string timeModified;  // "YYYY-MM-DDTHH:MM:SS"
    int parts = 0;             // RecordPart bits; computed from xml when inserting
    std::string xml;
    std::string summaryXml;  // TransactionRet body after TimeModified (transactions only)
};

struct DeletedRow {
    std::string kind;  // ListDelType or TxnDelType value
    bool isTxn = false;
    std::string id;
    std::string name;  // FullName of a list entry, RefNumber of a transaction
    std::string timeCreated;
    std::string timeDeleted;
};

// A prepared statement of the store, reset and re-bound for reuse. Values are always bound.
class CompanyStore;

class StoreStatement {
  public:
    StoreStatement(sqlite3* db, std::string_view sql);
    // Takes a statement of this text that the store kept compiled, and gives it back to the
    // store at the end: queries run the same few statements for every request. The store
    // must outlive the statement.
    StoreStatement(CompanyStore& store, std::string_view sql);
    ~StoreStatement();
    StoreStatement(const StoreStatement&) = delete;
    StoreStatement& operator=(const StoreStatement&) = delete;

    // 1-based parameter index.
    void Bind(int index, std::string_view text);
    void Bind(int index, int64_t value);
    void BindDouble(int index, double value);
    void BindNull(int index);
    // Steps once: true when a row is available.
    bool Step();
    void Reset();  // also clears bindings

    int64_t Int(int column) const;
    double Double(int column) const;
    std::string_view Text(int column) const;  // valid until the next Step/Reset
    bool IsNull(int column) const;

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    CompanyStore* store_ = nullptr;
};

class CompanyStore {
  public:
    // Opens an existing company file. Fails when the file is missing, unreadable, or not a
    // company store of a format this program reads.
    static std::unique_ptr<CompanyStore> Open(const std::string& path);
    // Creates a new company file (the file must not exist yet).
    static std::unique_ptr<CompanyStore> Create(const std::string& path, const CompanyInfo& info);

    ~CompanyStore();
    CompanyStore(const CompanyStore&) = delete;
    CompanyStore& operator=(const CompanyStore&) = delete;

    const std::string& path() const { return path_; }
    // Why the file is open for reading only (its folder cannot be written, so the store's
    // journal files cannot be made there); empty when it can be written.
    const std::string& readOnlyReason() const { return readOnlyReason_; }
    const CompanyInfo& info() const { return info_; }
    sqlite3* handle() { return db_; }

    // The company's current local time: the fixed store time when one is set, else the
    // process clock (com::DefaultClock) moved by the store's clock offset. Both are kept in
    // the file, so every process that opens the company sees the same clock.
    com::OleDate Now();

    // A read or write transaction; rolls back unless committed. Reads of one request run in
    // one transaction so they see one state of the file. Inside another transaction of the
    // same store it is a savepoint: its changes are undone alone when it is not committed,
    // and kept only when the outer one commits.
    class Transaction {
      public:
        Transaction(CompanyStore& store, bool write);
        ~Transaction();
        void Commit();

      private:
        CompanyStore& store_;
        std::string savepoint_;  // empty: the outermost transaction
        bool open_ = true;
    };

    // Runs SQL without results (schema, pragmas).
    void Exec(std::string_view sql);

    // Writing (inside a write transaction for speed; each call also works alone).
    int64_t InsertRecord(RecordRow& row);
    // Rewrites every column of the record with row.seq (parts computed from xml).
    void UpdateRecord(RecordRow& row);
    void DeleteRecord(int64_t seq);
    void InsertDeleted(const DeletedRow& row);
    // Adds `delta` to the counter and returns the new value (a missing counter starts at 0).
    int64_t NextCounter(std::string_view name, int64_t delta = 1);

    // Reading.
    std::optional<RecordRow> FindRecord(std::string_view kind, std::string_view id);
    std::optional<RecordRow> FindById(std::string_view id);  // any kind
    // The first record (in entry order) of one of `kinds` whose name column is `name`, as the
    // company compares names (kNameMatch).
    std::optional<RecordRow> FindByName(const std::vector<std::string>& kinds,
                                        std::string_view name);
    // Records whose parent is `parentId`, in entry order.
    std::vector<RecordRow> FindChildren(std::string_view parentId);
    // Records whose XML text contains `text` (a whole-file scan: for deletions and renames,
    // not for queries).
    std::vector<RecordRow> FindContaining(std::string_view text);
    // The same among the records of one kind.
    std::vector<RecordRow> FindContaining(std::string_view text, std::string_view kind);
    // Count of records of a kind.
    int64_t CountRecords(std::string_view kind);

    // Message sets. The response of a set is stored in the transaction of the set's changes,
    // so it is there exactly when they are. Per application (the connection's application
    // name): the last kKeptMessageSets sets keep their response, the ids of older sets up to
    // kKnownMessageSets are kept without it, so that the company can still tell it committed
    // them. A set stored again under an id replaces the earlier one.
    static constexpr int64_t kKeptMessageSets = 1000;
    static constexpr int64_t kKnownMessageSets = 100000;
    void StoreMessageSet(std::string_view application, std::string_view id,
                         std::string_view response);
    enum class MessageSet {
        Unknown,    // never committed (or so long ago that even its id is gone)
        Kept,       // committed; `response` is set
        Forgotten,  // committed, but its response is no longer kept
    };
    MessageSet FindMessageSet(std::string_view application, std::string_view id,
                              std::string& response);

    // Store clock (see Now()).
    void SetClockOffsetSeconds(double seconds);
    double ClockOffsetSeconds();
    void SetFixedNow(std::optional<com::OleDate> now);

    // Saves info_ (after a change by the generator or a test).
    void SaveInfo(const CompanyInfo& info);

  private:
    CompanyStore(std::string path, sqlite3* db);
    void LoadInfo();
    // The connection's page cache, memory map and temporary storage.
    void Tune();
    static RecordRow ReadRow(StoreStatement& st);

    friend class StoreStatement;
    // A compiled statement of `sql`, from those kept or newly prepared.
    sqlite3_stmt* TakeStatement(std::string_view sql);
    // Resets a statement taken above and keeps it for the next use of its text.
    void KeepStatement(sqlite3_stmt* stmt);

    std::string path_;
    sqlite3* db_;
    CompanyInfo info_;
    std::unique_ptr<StoreStatement> insertRecord_;
    // Kept statements by their text; a handful of query shapes in practice, bounded anyway.
    std::mutex keptMutex_;
    std::unordered_multimap<std::string, sqlite3_stmt*> kept_;
    int64_t savepoints_ = 0;
    std::string readOnlyReason_;
    // When the busy handler's current wait began.
    std::chrono::steady_clock::time_point heldSince_;
};

// Texts of an edition in the store ("US"/"CA").
std::string EditionCode(qbxml::Edition edition);
std::optional<qbxml::Edition> EditionFromCode(std::string_view code);

}  // namespace corvalin::company
