#pragma once
// The names of every table a mirror database can hold, taken from the builders themselves:
// what the schema builder makes for each edition and each database kind (main, line-detail and
// nested detail tables, history, the system tables), what the desktop builder makes, and the
// engine's operation log. A name in this set belongs to the mirror: nothing else (a stored
// report, say) may replace or fill it.
//
// Built once per process, on first use, by running the builders over a sink that keeps the
// statements instead of sending them; safe from any thread.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/dialect.h"

namespace corvalin::mirror {

// The operation log's table (one row per table operation while LogOperations is on).
inline constexpr const char* kOperationLogTable = "cv_log";
// The table an earlier build kept the mirror's identity in (one random id), by which its
// recovery journals, kept outside the mirror, name the mirror they belong to.
inline constexpr const char* kMirrorIdentityTable = "cv_mirror";
// The write-back's intents (updater/common/intent_table.h): one row per add, modification or
// deletion sent and not yet settled, its row's claim while it is open.
inline constexpr const char* kIntentTable = "cv_intent";

// Its column of what an update sent of the row and its lines, kept until the record is read
// back; an intent table of an earlier version gets it by IntentSentValuesStatement.
inline constexpr const char* kIntentSentValuesColumn = "SentValues";

// The statements that make the intent table in a database of that kind: the table, then the
// unique index by which an open intent is the one claim on its row.
std::vector<std::string> IntentTableStatements(db::Dialect dialect);
// The statement that gives an intent table made in another row format the one its unique
// index needs (MySQL's DYNAMIC); empty for the kinds whose indexes do not depend on it.
std::string IntentTableRowFormatStatement(db::Dialect dialect);
// Whether a database's refusal of an index (its description) is for the key's length.
bool IsKeyLengthRefusal(const std::string& description);
// What to do where the server refuses the intent table's key for its length: a sentence
// naming the table and the statement that mends it; empty for the kinds without one.
std::string IntentKeyRemedy(db::Dialect dialect);
// The statement that adds the SentValues column to an intent table made without it.
std::string IntentSentValuesStatement(db::Dialect dialect);

// Every name the mirror has known each list entry by (ListKind as RecordKind gives it, ListID,
// FullName): the names loads and write-backs stored for it, its current one included. A row
// beside the entry's ListID holding one of them was loaded with it, however the entry has
// been renamed since, and is told from one naming another entry by the user's hand.
inline constexpr const char* kKnownNamesTable = "cv_known_names";
// The statements that make it in a database of that kind: the table, then its index by ListID.
std::vector<std::string> KnownNamesStatements(db::Dialect dialect);
// The row that says the table holds the names of the mirror it was made in (a new mirror's
// table, or one seeded from an older mirror's rows), written with the table or in the
// transaction that seeds it: a table without it is seeded by the next task. Its ListID is no
// company's, and its name is blank, which no look-up of a name finds.
inline constexpr const char* kKnownNamesSeeded = "#seeded";
// The statement that writes that row.
std::string KnownNamesSeededStatement(db::Dialect dialect);
// Rows the seeding writes for each name a row waiting to be written back holds beside its entry
// and nothing the company gave does: under this ListKind and a ListID of this prefix and the
// entry's (which no look-up by ListID meets). The name may be the company's old one or the
// user's typing, so the look-up takes it neither as the entry's nor as a move; the row goes
// once no waiting row holds the name beside the entry.
inline constexpr const char* kKnownNamesUnsure = "#unsure";
inline constexpr const char* kKnownNamesUnsurePrefix = "#unsure:";

// The look-up index of a reference's ListID column (<prefix>Ref_ListID), by which a rename or
// a new key reaches only the rows naming the entry: its name, from the bare table and column
// names (any letter case; short enough for every database kind), and the statement making it,
// handed the names as the statement writes them (quoted or bare). On SQLite the index leaves
// out the rows naming no entry, most rows of most such columns.
std::string ReferenceIndexName(std::string_view table, std::string_view column);
std::string ReferenceIndexStatement(db::Dialect dialect, std::string_view table,
                                    std::string_view column);

// The detail columns that name another transaction by its TxnID (payments' applied-to rows,
// link rows, deposit lines): a transaction added by an update takes its company key there
// too, found by their look-up index (named and made as a reference's).
struct TxnReferenceColumn {
    const char* table;  // lower case
    const char* column;
};
const std::vector<TxnReferenceColumn>& TxnReferenceColumns();

// Every mirror table name, in lower case, without quotes or brackets.
const std::set<std::string>& MirrorTableNames();

// Whether `name` (compared without letter case, quotes and brackets ignored) is one of them.
bool IsBuiltMirrorTable(std::string_view name);

// A list reference of a mirror table as the schema builder makes it: the table, its
// <prefix>Ref_ListID column and that column's <prefix>Ref_FullName partner (empty when it
// has none), all bare (no quotes or brackets); and for a detail or sub-detail table, the
// main tables whose records own its rows by IDKEY.
struct CatalogueReference {
    std::string table;  // lower case
    std::string listId;
    std::string fullName;
    std::vector<std::string> owners;  // lower case; empty for a main table
};

// Every list reference the builder makes in a database of that kind, for either edition:
// the columns a load may carry an entry's new name into. Built once per kind, on first use;
// safe from any thread.
const std::vector<CatalogueReference>& CatalogueReferences(db::Dialect dialect);

}  // namespace corvalin::mirror
