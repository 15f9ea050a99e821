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
// They are read as a refresh stores records: a row waiting to be sent or marked "ERROR" is
// left as it is, and every other row keeps the mark it had (KeptMarks), so that a row an
// update sent and marked keeps that mark whatever reads it back afterwards.
//
// One thread, on the thread's mirror and company connections.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"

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
