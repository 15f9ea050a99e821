#pragma once
// Records of other tables that a write changes in the company besides its own: the bills a
// bill payment pays (or paid before it was changed), the invoices and statement charges a
// received payment pays. The company gives each a new edit sequence and open amount; left as
// the mirror held them, their next change would be refused as made in the company after the
// load, though only the update changed them.
//
//   ... in the mirror transaction that reads the payment back:
//   ReadBackOthers(AppliedTo(key, {"Bill"}), "billpaymentcheck");
//
// A run that ends before they are read leaves its intent open, and the recovery reads them:
// those that the applied-to rows name then, and those kept with the intent (KeepOthers before
// the send, PutOthers in what the answer keeps), which no row may name any more.
//
// They are read as a refresh stores records: a row waiting to be sent or marked "ERROR" is
// left as it is, and every other row keeps the mark it had (KeptMarks), so that a row an
// update sent and marked keeps that mark whatever reads it back afterwards.
//
// One thread, on the thread's mirror and company connections.
#include <cstdint>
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

    bool operator==(const OtherRecord&) const = default;
};

// The transactions the applied-to rows of the record `key` name in the mirror, of the kinds
// `entities` (as the rows' TxnType names them). A failing statement is raised.
std::vector<OtherRecord> AppliedTo(const std::string& key,
                                   const std::vector<std::string>& entities);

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
// intent keeps (KeptOthers) and those the applied-to rows of its record name now, of the
// kinds the payment writers read back, that the load did not read (`read`: lower-case table
// and key). Raised, so that the intent stays open: a stop, a failing statement, no company
// connection to read them with.
void ReadBackOthersNotLoaded(const Intent& intent, const std::set<ReadRecord>& read);

// Reads each record again into the mirror as a refresh stores it (lines and custom fields),
// in the caller's mirror transaction, each row keeping its mark. Nothing when the thread's
// RefreshAfterUpdate is off. A record that cannot be read is one error row of `table`
// ("RefreshDatabaseFields", naming its key); the others are still read. A stop raises.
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
