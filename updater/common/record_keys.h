#pragma once
// After a record was sent: the company's key replaces the row's temporary key in the
// header table and its line tables, the keys written in a run are read back into the
// mirror, and the checks made before a modification.
//
// A row to be added carries a temporary key of the user's choice in TxnID (or ListID), and
// its line rows the same value in IDKEY. Every statement matches on that value, so each
// pending row needs a temporary key of its own: writers check it with CountKeyRows before
// they send a row. The statements of one replacement run in one database transaction
// (unless the caller holds one), so a failure never leaves the lines re-keyed and the
// header not. Keys are bound as parameters.
//
// A transaction's replacement also rewrites, in the same database transaction, the rows of
// other tables that name it: applied-to rows, link rows (and the document's own link rows)
// and deposit lines. So a payment may name a bill, an invoice a sales order and a deposit a
// payment added earlier in the same run by its temporary key.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin::accounting {
class QBConnection;
}
namespace corvalin::db {
class Command;
class Connection;
}  // namespace corvalin::db

namespace corvalin::updater {

class EntityCollection;

// Puts a company connection's write mode and mirror back when a read-back that changed them
// ends, whatever ends it.
class ConnectionSettings {
  public:
    explicit ConnectionSettings(std::shared_ptr<accounting::QBConnection> connection);
    ~ConnectionSettings();
    ConnectionSettings(const ConnectionSettings&) = delete;
    ConnectionSettings& operator=(const ConnectionSettings&) = delete;

  private:
    std::shared_ptr<accounting::QBConnection> connection_;
    int32_t mode_;
    std::shared_ptr<db::Connection> database_;
};

// Lines of txnitemlinedetail and txnexpenselinedetail, then the header's TxnID.
void ReplaceTxnKeyItemExpense(std::string_view oldKey, std::string_view newKey,
                              std::string_view table);
// Lines of table + "linedetail", then the header's TxnID.
void ReplaceTxnKey(std::string_view oldKey, std::string_view newKey, std::string_view table);
// Lines of appliedtotxndetail, then the header's TxnID.
void ReplaceTxnKeyApplied(std::string_view oldKey, std::string_view newKey, std::string_view table);
// Detail rows of salesandpurchasedetail and salesorpurchasedetail, then the header's ListID.
void ReplaceListKeySalesPurchase(std::string_view oldKey, std::string_view newKey,
                                 std::string_view table);
// The table's ListID (KeyListID) or TxnID (with the rows naming the transaction); no line
// table.
void ReplaceRecordKey(std::string_view oldKey, std::string_view newKey, std::string_view table,
                      int32_t keyKind);
// IDKEY of one line table.
void ReplaceIdKey(std::string_view oldKey, std::string_view newKey, std::string_view lineTable);

// The number of rows of the table whose key column holds `key` (0 when the count fails).
int32_t CountKeyRows(std::string_view table, int32_t keyKind, std::string_view key);

// True when a row to add shares its temporary key with another row that the key
// replacement after the add would rewrite too: a second row of the table, or a row of a
// table whose line rows share a line table with it (received payments and bill payments
// share appliedtotxndetail; the purchase transactions share the item and expense line
// tables; three item kinds share the sales/purchase detail tables). Writers refuse such
// a row before sending it.
bool KeyIsShared(std::string_view table, int32_t keyKind, std::string_view key);

// The other tables of the mirror whose rows are records keyed like a row to add (tables
// with a ListID or TxnID column and no IDKEY: line and reference rows name records, they
// are none), found once from the database's column lists. A writer keeps one per run. An
// add's replacement re-points every reference to its temporary key (a list entry's in every
// *Ref_ListID column; a transaction's in the applied-to, link and deposit rows), so a
// temporary key that a row of another table holds, a record the mirror downloaded or a row
// waiting to be added, would hand that record's references to the new one.
class KeyHolders {
  public:
    struct Holder {
        std::string table;  // lower case
        bool waiting;       // the row waits to be added (or failed to be)
    };
    // A row of a table other than `table` holding `key` in its key column (a row to add
    // first); none when there is none. A failing statement is raised.
    std::optional<Holder> Find(std::string_view table, int32_t keyKind, std::string_view key);

  private:
    void Load();
    bool loaded_ = false;
    struct Table {
        std::string name;  // lower case
        bool status;       // has a Status column
    };
    std::vector<Table> lists_;         // tables keyed by ListID
    std::vector<Table> transactions_;  // tables keyed by TxnID
    // The statement that asks the other tables, by the asking table and key kind.
    struct Finder {
        std::shared_ptr<db::Command> command;  // null: no other table of the kind
        size_t markers = 0;
    };
    std::map<std::string, Finder> finders_;
};

// Makes the look-up indexes of the columns that name another transaction by its key
// (mirror::TxnReferenceColumns) where a mirror made by an earlier build lacks them, outside
// any transaction; once per state of the mirror's tables. One the database refuses is left
// out: the replacement then reads the whole table.
void EnsureTxnReferenceIndexes();

// The keys of the records written in one run, in order.
using ProcessedKeys = std::vector<std::string>;
void AddProcessedId(ProcessedKeys& keys, std::string_view key);

// How the read-back of one record went.
enum class ReadBackResult {
    Read,       // the company's record is in the mirror
    Gone,       // the company holds no record of the key any more: nothing to read
    Left,       // not read: the caller left it (its error row written)
    Cancelled,  // the read's progress question answered "cancel": nothing more is read
};
// One record's read-back as the caller wraps it (a mirror transaction of its own, the user's
// change put back on top of the record): it gets the key and the read itself, and answers how
// it went. What the read raises goes through it.
using ReadBackStep = std::function<ReadBackResult(const std::string& key,
                                                  const std::function<ReadBackResult()>& read)>;
// What RefreshUpdatedRecords read.
struct RefreshOutcome {
    ProcessedKeys read;      // the keys read (Read or Gone), in order
    bool cancelled = false;  // the progress question ended it
};

// With the thread's RefreshAfterUpdate on and keys listed: reads each record again into the
// mirror, whole as a load stores it (lines, links to other transactions, custom fields), so
// the rows the read replaces come back as the company holds them (refresh kind: 0 and 2
// TxnID, 1 and 3 ListID; other kinds read nothing) and, while the current DatabaseMaster's
// SetStatusError is on, marks its row "DOWNLOADED" again. The connection's write mode and
// database are set for the reads and restored afterwards. A failure ends the refresh with
// one error row ("RefreshDatabaseFields"), except that a list entry (kinds 1 and 3) that
// cannot be read again gets that row, with its key, and the others are still read. A read
// cancelled by the progress question (a stop) ends it too, with no error row. `step`, when
// given, wraps each record's read. Answers which keys were read: a key not among them waits
// for a later read-back.
RefreshOutcome RefreshUpdatedRecords(EntityCollection& collection, const ProcessedKeys& keys,
                                     std::string_view table, int32_t refreshKind,
                                     const ReadBackStep& step = nullptr);

// True when the company's qbXML version is at least `minimumVersion` (its leading number,
// single precision); otherwise logs error 305 (adding) or 306 and answers false.
// The error row carries `key`, the row's key.
bool CheckQBVersion(std::string_view minimumVersion, std::string_view table, int32_t functionType,
                    std::string_view key = "");

// True when both edit sequences agree (upper-cased, blanks around removed); otherwise
// logs error 307 with the row's sequence and answers false.
bool CheckEditSequence(std::string_view companySequence, std::string_view rowSequence,
                       std::string_view table, std::string_view key = "");

}  // namespace corvalin::updater
