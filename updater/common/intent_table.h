#pragma once
// The write-back's bookkeeping, kept where the rows are: in the mirror's intent table
// (kIntentTable). A copy of the mirror carries its own intents, and any path, server name,
// data folder, account or machine that reaches the mirror finds them.
//
// One row, in order:
//   (1) ClaimRow: the intent (kind, table, key, message-set id, application name, owner) is
//       inserted and committed, durably, before anything is sent. An open intent is the
//       claim on its row: the table's unique key of table and row key lets one intent in,
//       so no other process sends that row while it is open.
//   (2) the request goes as the message set named by the intent (newMessageSetID); the
//       company commits the changes and keeps the set's answer in one transaction;
//   (3) one mirror transaction takes the answer (re-key of header and lines, mark) and
//       AdvanceIntent moves the intent on to "read back pending" under the company's key;
//   (4) the read-back closes it (CloseIntents). A deletion, a refusal or a row never sent
//       closes its intent at once.
// Before any task uses a mirror, the recovery (updater/writers/intent_recovery.h) settles the
// open intents whose owner has ended. The owner is a session of the mirror: it holds a
// session lock named after it (db::Connection::HoldSessionLock), which the server drops with
// the connection, or the kernel with the process, however the owner ends; OwnerEnded asks
// whether that lock is still held, never a guess on time.
//
//   Intent intent{.kind = Intent::kAdd, .table = "invoice", .keyKind = KeyTxnID,
//                 .key = "TMP-1", .identity = RowIdentity(rows)};
//   if (ClaimRow(intent) != Claim::Claimed) ... another intent holds the row: leave it;
//   ... send as intent.messageSet, then in the mirror transaction of the answer:
//   AdvanceIntent(intent.messageSet, companyKey);
//   ... read back, then CloseIntents({intent.messageSet});
//
// Everything runs on the thread's mirror connection.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mirror/schema/mirror_tables.h"
#include "updater/common/record_values.h"

namespace corvalin::db {
class Recordset;
}

namespace corvalin::updater {

inline constexpr const char* kIntentTable = mirror::kIntentTable;
// Source of the errors of the intents and of the journals of earlier builds.
inline constexpr const char* kIntentSource = "WriteBackIntents";
// Source of the errors of the intent table itself: missing, not this program's, without its
// keys, or not to be made here.
inline constexpr const char* kIntentTableSource = "WriteBackIntentTable";

struct Intent {
    // What the intent stands for. kKeptKey: a key the company gave, kept by a journal of an
    // earlier build, to be put in place of the key the row was sent under.
    enum Kind : char { kAdd = 'A', kModify = 'M', kDelete = 'X', kKeptKey = 'K' };
    // kSending: the set may be on its way or taken; kReadBack: the mirror has the answer and
    // the record waits to be read back.
    enum Stage : char { kSending = 'S', kReadBack = 'R' };

    std::string messageSet;  // the intent's id; made by ClaimRow when empty
    Kind kind = kAdd;
    Stage stage = kSending;
    std::string table;  // lower case
    int32_t keyKind = 0;
    // The row's key: the key it was sent under until the answer is taken, the company's key
    // after (a temporary key is free again once the row is re-keyed).
    std::string key;
    std::string sentKey;  // the key it was sent under (ClaimRow: `key`)
    // For kKeptKey: the company's key.
    std::string keptKey;
    std::string identity;  // RowIdentity of the row when it was claimed
    // The application name the set went under: the company keeps sets per application.
    std::string appName;
    std::string owner;  // the owner's id; empty: none (taken from an earlier build's journal)
};

// Whether the thread's mirror has the intent table. A mirror made before the table existed
// has nothing to settle.
bool IntentTableExists();

// What the thread's mirror holds under the intent table's name.
struct IntentTableCheck {
    enum State {
        kWhole,    // this program's table with its keys
        kAbsent,   // none, and none was ever seen here: a mirror made before the table
        kLost,     // this program's table was here and is gone, or another table has its name
                   // now: the intents it held are lost
        kForeign,  // a table of that name that is not this program's (lacks its columns)
        kKeyless   // this program's columns without the unique keys claims rely on
    };
    State state = kAbsent;
    // What is wrong, as the error row and the log line say it; empty when whole or absent.
    std::string fault;
};
// Looks at the intent table. A whole one is noted in the mirror's own bookkeeping (a row of
// its history table), so that a table removed later is told from one that never was: a copy
// of the mirror carries the note with it.
IntentTableCheck CheckIntentTable();
// Makes the intent table in a mirror made before it existed, with its keys, and notes it.
// `again`: it was here and was removed, which the caller has reported; without it such a
// mirror is refused. Raises ComError (source kIntentTableSource) naming what is wrong: the
// privilege the account lacks, a key the database refuses, a table that was removed.
void MakeIntentTable(bool again = false);
// An intent table of an earlier version has no SentValues column: adds it. False when the
// table had it already. Raises ComError (source kIntentTableSource) naming the privilege the
// account lacks when the mirror refuses it.
bool AddIntentSentValues();

// This session's owner id, holding its session lock (taken on first use for the thread's
// mirror connection). Raises ComError when the lock cannot be taken.
std::string CurrentOwner();
// Whether the owner of an intent has ended: its session lock is no longer held. An empty
// owner has ended; this session's own owner has not.
bool OwnerEnded(const std::string& owner);

enum class Claim {
    Claimed,  // the intent is in the mirror, committed
    Held,     // another run's intent holds the row: that run is sending it
    // An intent no run is sending holds the row: one the recovery could not settle (its error
    // row says what to do), or one whose owner ended since, which the next task settles.
    Unsettled,
    // The row's record, written by an update, waits for its read-back: the row is never sent
    // before the read-back has put the company's record under the user's change.
    AwaitsReadBack
};
// Inserts the intent (stage kSending, this session as owner, a new message-set id unless one
// is given) and commits it durably. Raises ComError when it cannot be written for another
// reason.
Claim ClaimRow(Intent& intent);
// The answer is in the mirror: the intent waits for the read-back, under `key` (the
// company's), keeping `sentValues` (record_values.h: what was sent of the row and its lines;
// empty: not known). Run inside the mirror transaction that takes the answer.
void AdvanceIntent(const std::string& messageSet, const std::string& key,
                   const std::string& sentValues = "");
// Whether an open intent holds the row of `table` (lower case, as writers name it) under `key`.
bool RowHeldByIntent(const std::string& table, const std::string& key);
// What AdvanceIntent kept of the intent's row; nothing when it kept none, or the mirror's
// intent table has no room for it.
std::optional<std::string> IntentSentValues(const std::string& messageSet);
// What the intent keeps, decoded (record_values.h). Before the send: what a recovery needs
// should the run end before the answer reaches the mirror (the entries below a rename, the
// records read back with a payment), each under a detail of its own, so that keeping one
// keeps the others. Empty values when it keeps none, or a text no EncodeRecordValues made.
RecordValues IntentKeptValues(const std::string& messageSet);
// Keeps `sentValues` with an intent before its set is sent (what the recovery needs of the
// company's records as they stood, should the run end before the answer reaches the mirror);
// AdvanceIntent replaces it. Committed at once when no transaction is open.
void KeepIntentSentValues(const std::string& messageSet, const std::string& sentValues);
// The intents are done: their records were read back, or nothing of them is left to do.
void CloseIntents(const std::vector<std::string>& messageSets);
// Every intent of the mirror, in the order they were written.
std::vector<Intent> OpenIntents();
// Takes over an intent whose owner has ended; false when another session took it first.
bool TakeOver(Intent& intent);
// Writes an intent taken from a journal of an earlier build (owner empty, its own message
// set); false when the mirror holds it already (taken before).
bool AdoptIntent(const Intent& intent);
// An intent of this session waiting for its read-back, with the Status its row held before
// a load read the record again (the mark the run gave it; nothing when the row has none).
struct OwnReadBack {
    Intent intent;
    std::optional<std::string> status;
};
// A record a load read: the lower-case table name it went to, and its key.
using ReadRecord = std::pair<std::string, std::string>;
// This session's intents waiting for their read-back, each with its row's Status now. A full
// synchronisation takes them before its load, which stores the rows it reads unmarked.
std::vector<OwnReadBack> OwnReadBacks();
// Reads back, in the caller's mirror transaction, the records of other tables that an intent
// is to read back with its own and that the load did not read (other_records.h).
using ReadOthersOfIntent = std::function<void(const Intent&, const std::set<ReadRecord>&)>;
// Closes the intents of `waiting` whose records the load read (`read`), and gives each such
// row back the mark it had. An intent whose record the load did not read (another table, a
// window that ends before it), or whose row the user marked again, stays open: the next task
// reads its record back first. A deletion's record is gone: nothing of its own is waited for.
// The records the write changed besides its own that the load did not read (the bills a
// payment paid, their table not loaded) are read by `readOthers` in the transaction that
// closes the intent; what it raises leaves the rest open. Answers how many stay open.
size_t CloseReadBacks(const std::vector<OwnReadBack>& waiting, const std::set<ReadRecord>& read,
                      const ReadOthersOfIntent& readOthers);

// What tells the current row of a header recordset from another row under the same key: a
// digest of its values, leaving out those an update itself rewrites in rows it does not send
// (Status, and the list references a re-key points to a new key).
std::string RowIdentity(db::Recordset& rows);

}  // namespace corvalin::updater
