#pragma once
// Records of other tables that a write changes in the company besides its own: the bills a
// bill payment pays (or paid before it was changed), the invoices and statement charges a
// received payment pays, the orders and estimates a document links (billed, received) or
// releases, and whatever a deleted transaction was linked to. The company gives each a new
// edit sequence (and open amount, or invoiced or received state); left as the mirror held
// them, their next change would be refused as made in the company after the load, though
// only the update changed them.
//
//   ... in the mirror transaction that reads the payment back:
//   ReadBackOthers(AppliedTo(key, {"Bill"}), "billpaymentcheck");
//
// A run that ends before they are read leaves its intent open, and the recovery reads them:
// those that the applied-to and link rows name then, and those kept with the intent
// (KeepOthers before the send, PutOthers in what the answer keeps), which no row may name any
// more.
//
// They are read as a refresh stores records, every row keeping the mark it had (KeptMarks),
// so that a row an update sent and marked keeps that mark whatever reads it back afterwards.
// A row the user has marked (a change waiting to be sent, or one that failed) is never left
// stale, nor its change lost: it gets the company's record with the user's change on top,
// told from the record as it stood before the write (NoteBefore, kept with the intent), and
// keeps its mark; where the change cannot be told, the row stays as the user left it and an
// error row of its table says what to do.
//
// One thread, on the thread's mirror and company connections.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"
#include "updater/common/intent_table.h"
#include "updater/common/record_values.h"

namespace corvalin::updater {

// A transaction of another table, by its TxnID.
struct OtherRecord {
    std::string entity;  // the company's record kind ("Bill"); its mirror table in lower case
    std::string key;
    // The record's rows as the company held it before the write (EncodeRecordValues), for a
    // change the user made to its row to be put on top of the company's record; empty: not
    // known.
    std::string before = {};

    // The same record, whatever is known of it.
    bool operator==(const OtherRecord& other) const {
        return entity == other.entity && key == other.key;
    }
};

// Adds `record` to `records` unless it is there; what it knows before the write goes to the
// one there when that knows nothing.
void AddOther(std::vector<OtherRecord>& records, OtherRecord record);

// The transactions the applied-to rows of the record `key` name in the mirror, of the kinds
// `entities`: as the rows' TxnType names them, or, for a row that gives the TxnID alone, as
// the mirror's tables hold it (HeldAs). A failing statement is raised.
std::vector<OtherRecord> AppliedTo(const std::string& key,
                                   const std::vector<std::string>& entities);

// The transactions the record `key` is linked to in the mirror (its linkedtxndetail rows):
// the orders and estimates a document bills or receives, the documents linking an order, the
// payments and credits applied to a document. A failing statement is raised.
std::vector<OtherRecord> LinkedTo(const std::string& key);

// The transaction `key` of the first of `kinds` whose mirror table holds a row of that TxnID:
// what a line links by its TxnID alone. Nothing when none does. A failing statement is raised.
std::optional<OtherRecord> HeldAs(const std::string& key, const std::vector<std::string>& kinds);

// Why a new document's link row (`type`, `txn`) cannot go, or nothing when it can: it names a
// transaction of `kinds` by its TxnType, or by its TxnID alone as the mirror holds it. `what`
// names such a transaction ("a purchase order"); `linksOnly` says what the document links.
std::string LinkRowFault(const std::string& type, const std::string& txn,
                         const std::vector<std::string>& kinds, const std::string& what,
                         const std::string& linksOnly);

// What the company's own record `record` names besides itself, as `named` tells it from the
// mirror's rows of that record (its applied-to and link rows): the company's record is read
// over its rows in a savepoint that is undone, so that rows the user edited since the load do
// not stand for what the company's record pays or links. Nothing when the company holds no such
// record or it cannot be read; a stop raises.
std::optional<std::vector<OtherRecord>> NamedByCompanysRecord(
    const OtherRecord& record, const std::function<std::vector<OtherRecord>()>& named);

// Before a write is sent: each record's rows as the company holds it then (`before`), unless
// known. An unmarked row is that record; a marked one holds the user's change, so the
// company's record is read into the mirror and its rows taken in a savepoint that is undone.
// A record that cannot be read so is left without (its marked row cannot then take the
// company's record at the read-back); a stop raises.
void NoteBefore(std::vector<OtherRecord>& records);

// Kept with an intent, beside what else it keeps, durably, before its set is sent: the records
// to read back with its record, so that a run that ends before they are read leaves them to
// the recovery even when no row names them any more (the bills a changed payment paid before
// the change, the invoices a deleted payment paid). Nothing when there are none; a failing
// statement is raised.
void KeepOthers(const std::string& messageSet, const std::vector<OtherRecord>& records);
// The records the intent keeps to read back with its record (KeepOthers, or PutOthers in the
// values kept with its answer).
std::vector<OtherRecord> KeptOthers(const std::string& messageSet);
// The same within values kept with an intent: PutOthers adds them (none: nothing), TakeOthers
// takes them out, so that what is left is the record's own.
void PutOthers(RecordValues& values, const std::vector<OtherRecord>& records);
std::vector<OtherRecord> TakeOthers(RecordValues& values);

// After a load that read the record of an intent waiting for its read-back (CloseReadBacks):
// reads back, as ReadBackOthers does, in the caller's mirror transaction, the records the
// intent keeps (KeptOthers) and those the applied-to rows (of the kinds the payment writers
// read back) and the link rows of its record name now, that the load did not read (`read`:
// lower-case table and key). Raised, so that the intent stays open: a stop, a failing statement, no
// company connection to read them with.
void ReadBackOthersNotLoaded(const Intent& intent, const std::set<ReadRecord>& read);

// Reads each record again into the mirror as a refresh stores it (lines, links and custom
// fields), in the caller's mirror transaction, each row keeping its mark; a marked row gets
// the company's record with the user's change on top, or stays as it is with an error row of
// its own table ("Status") saying what to do; a marked row of a record the write did not change
// (the company's edit sequence is the one it had before) is left as it is. With the thread's
// RefreshAfterUpdate off (a synchronisation, whose load reads the others), only the marked
// rows. A record that cannot be read is one error row of `table` ("RefreshDatabaseFields",
// naming its key); the others are still read. A stop raises.
void ReadBackOthers(const std::vector<OtherRecord>& records, std::string_view table);

// The marks rows hold before a read replaces them, put back after it.
class KeptMarks {
  public:
    // The mark the row of `key` holds now in `table` (a table without marks has none).
    void Note(std::string_view table, int32_t keyKind, const std::string& key);
    // Each noted mark back on its row.
    void PutBack() const;

  private:
    struct Mark {
        std::string table;
        int32_t keyKind = 0;
        std::string key;
        com::Variant status;
    };
    std::vector<Mark> marks_;
};

}  // namespace corvalin::updater
