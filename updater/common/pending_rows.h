#pragma once
// The pending-row protocol of the mirror tables: which rows wait to be sent, and the marks
// they get afterwards.
//
// A user or another program sets Status of a header row to "ADD", "UPDATE", "UPDATEHO" or
// "DELETE"; line rows point to their header through IDKEY. After a row is processed its
// Status is "DOWNLOADED" (accepted) or "ERROR" (failed) while DatabaseMaster's
// SetStatusError is on; while it is off an accepted row's Status becomes the empty text
// and a failed row keeps its pending value, so the next run tries it again.
//
// All routines work on the thread's mirror connection and dialect flags. Keys and status
// texts are bound as parameters; table names come from the writers' constants and pass
// through FormatTableName.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "updater/common/updater_types.h"

namespace corvalin::db {
class Recordset;
}

namespace corvalin::updater {

// Called by every writer before a run. Logs error 302 ("Database Connection") and answers
// false when the mirror connection has no connection string; re-detects the dialect; logs
// error 303 ("QuickBooks Connection") and answers false when no company-file connection
// was handed over or it is not open; true otherwise.
bool CheckConnections();

// The Status texts a selection takes (4 is taken as 1). Empty for values outside 1 to 7.
std::vector<std::string> SelectionStatuses(int32_t queryType);

// A row's mark as every reader takes it: spaces around it removed and upper-cased, so
// "delete " and " Delete" are "DELETE". The selections and counts read the column the same
// way in SQL (MarkExpression), so a row is never selected as one mark and worked as another.
std::string ReadMark(std::string_view status);
// The Status column read as ReadMark reads it, for a WHERE clause.
const char* MarkExpression();

// The number of rows selected. With a non-empty IDKEY filter: the rows whose IDKEY equals
// it, whatever their Status. Otherwise the rows of the selection (4 counts as 1); a
// selection outside 1 to 7 raises the general updater error. A connection that is not
// open raises the general updater error ("Not connected to database."), a failing
// statement (a missing table or column, a lost server) the database's error: a count
// that cannot be made never reads as nothing pending.
int32_t CountPendingRows(std::string_view table, int32_t queryType, std::string_view idKey);

// The selected rows, updatable (so a writer may delete the current row), on the first row.
// With a non-empty IDKEY filter every row of that IDKEY; otherwise selection 0 is taken as
// 1 and 1, 2, 3, 5 and 6 open the rows of the selection, while 4, 7 and other values raise
// the general updater error "GetRecordSet <table> unknown operation". A non-empty `orderBy`
// (a column name from the writer) sorts the rows. Null when the connection is not open.
// An empty selection fails with the database layer's no-current-row error: count first.
std::shared_ptr<db::Recordset> GetRecordSet(std::string_view table, int32_t queryType,
                                            std::string_view idKey, std::string_view orderBy);

// The line rows of a record (their IDKEY) in a line table. On a modification, in a table that
// holds line groups' lines too, the rows inside a line group (a GroupIDKEY) are the group's,
// not the record's, and are left out, so a writer never sends them as lines of the record's
// own. Counted and opened as CountPendingRows and GetRecordSet do with an IDKEY filter.
int32_t CountRecordLines(std::string_view table, std::string_view idKey, bool modification);
std::shared_ptr<db::Recordset> GetRecordLines(std::string_view table, std::string_view idKey,
                                              bool modification, std::string_view orderBy);
// The rows of such a table inside the record's line groups; null when the connection is not
// open. May be empty.
std::shared_ptr<db::Recordset> GetGroupLines(std::string_view table, std::string_view idKey);
// The TxnLineIDs of the record's rows in the table of line groups whose lines `table` holds
// (invoicelinedetail: invoicelinegroupdetail). None when `table` holds no group lines or the
// mirror lacks the group table: then it cannot be told which groups the mirror held.
std::optional<std::set<std::string>> HeldLineGroups(std::string_view table, std::string_view idKey);
// TxnType and TxnID, trimmed, of each linkedtxndetail row under the record `idKey`.
std::vector<std::pair<std::string, std::string>> LinkRows(std::string_view idKey);

// Whether a row of the table under a key has a mark (as ReadMark reads it) of `marks`, or any
// mark when `marks` is empty.
bool HasKeyedRow(std::string_view table, int32_t keyKind, const std::string& key,
                 const std::vector<std::string>& marks);
// The rows of a table under a key whose mark (as ReadMark reads it) is one of `marks`, or any
// mark when `marks` is empty; updatable, on the first row.
std::shared_ptr<db::Recordset> KeyedRows(std::string_view table, int32_t keyKind,
                                         const std::string& key,
                                         const std::vector<std::string>& marks);
// Key and mark (as ReadMark reads it) of each row of the table whose mark is one of `marks`.
// A failing statement is raised.
std::vector<std::pair<std::string, std::string>> MarkedRows(std::string_view table, int32_t keyKind,
                                                            const std::vector<std::string>& marks);

// Marks the row whose key column (ListID for KeyListID, else TxnID) equals the trimmed key:
// "ERROR" or "DOWNLOADED" when the current DatabaseMaster's SetStatusError is on, the empty
// text when it is off. An error mark goes only to rows of that key that wait to be sent
// ("ADD", "UPDATE", "UPDATEHO", "DELETE"): another row holding the key keeps its mark. A
// failure of the statement is raised.
void SetRecordStatus(std::string_view key, std::string_view table, int32_t keyKind, bool error);

// The company's edit sequence into EditSequence of the rows under the key, so that a change
// the user makes before the record is read back is checked against the company's later
// changes. A failure of the statement is raised.
void SetEditSequence(std::string_view table, int32_t keyKind, const std::string& key,
                     const std::string& sequence);

// "ERROR" into Status of the rows with that key that wait to be sent, only while the
// thread's SetStatusError is on.
void MarkRecordError(std::string_view table, std::string_view key, int32_t keyKind);

// Deletes the line rows of a transaction: those of txnitemlinedetail, txnexpenselinedetail
// and appliedtotxndetail whose IDKEY is the TxnID, then those of its groups
// (txnitemgrouplinedetail), its links (linkedtxndetail), and the table's own line and group
// tables (table + "linedetail", table + "linegroupdetail"), each where the mirror has it (not
// every transaction kind does). A failure is raised.
void DeleteLineRows(std::string_view txnId, std::string_view table);

// The key column of a key kind.
const char* KeyColumn(int32_t keyKind);

}  // namespace corvalin::updater
