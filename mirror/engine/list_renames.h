#pragma once
// The mirror's own reference columns that name list entries by key (<prefix>Ref_ListID, and
// their <prefix>Ref_FullName partners), and the carrying of the names a load brings into them.
//
// A load of a list brings the company's names for its entries; other tables' rows (documents
// are not read again when an entry they name is renamed, and a list may be loaded after its
// documents) may still hold another name beside the entry's ListID, and would take a
// newcomer under that name for the user's choice at their next edit. The mirror keeps every
// name it has known an entry by (kKnownNamesTable); after the load, every reference row
// naming an entry by such a name, marked or not, takes the company's name for it.
//
//   RenameCarry carry(/*wholeLoad=*/false);
//   carry.Note(*connection, *response, "customer");  // before the records are stored
//   ... store the records ...
//   carry.Carry(*connection, ReferenceColumns(*connection), false);
//
// Only the columns the schema builder makes are read or written (CatalogueReferences): a
// user's own table, view or column beside the mirror's is never touched. Identifiers are
// quoted by the dialect and values bound. Statements run in the caller's transaction when it
// holds one.
//
// Where each concern lives: the catalogue and the kinds of list (reference_catalogue.cpp), the
// look-up indexes (reference_indexes.cpp), the known names (known_names.cpp), the carry of
// names and keys into the rows (name_carry.cpp), and a load's carry (rename_carry.cpp); the
// statement pieces they share are in reference_sql.h.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace corvalin::db {
class Connection;
}

namespace corvalin::mirror {

struct ReferenceColumn {
    std::string table;     // as the database lists it
    std::string listId;    // "CustomerRef_ListID"
    std::string fullName;  // its partner, or empty
    // The kind of list the reference names, where its name tells ("account" for
    // "ARAccountRef"); empty where it may name entries of several lists ("ParentRef").
    std::string kind;
    // A main table's Status column, by which a row the user marked is left alone; empty for
    // a detail table, whose rows are marked by their owner's row.
    std::string status;
    // A detail table's IDKEY, and the main tables whose rows own its rows (their key and
    // Status columns).
    std::string idKey;
    struct Owner {
        std::string table, key, status;
    };
    std::vector<Owner> owners;
};

// The reference columns of the mirror's own tables that this database holds: those the
// schema builder makes (CatalogueReferences) whose table and columns the database has.
std::vector<ReferenceColumn> ReferenceColumns(db::Connection& connection);

// Every reference column that may name an entry of the list `kind` (RecordKind's; empty: any
// list) holding `oldKey` gets `newKey`, found by the column's index.
void ReplaceReferenceKey(db::Connection& connection, const std::vector<ReferenceColumn>& columns,
                         std::string_view oldKey, std::string_view newKey,
                         std::string_view kind = {});

// Whether the database holds `table` (any letter case), from the list of its tables read once
// while the connection's catalogue stands (Connection::TablesVersion): a run that asks for
// every record reads the list once.
bool HasTable(db::Connection& connection, std::string_view table);

// Makes the look-up index of each reference ListID column (ReferenceIndexStatement) that a
// mirror an earlier build made lacks, on SQLite and MySQL; the schema builder makes them with
// the tables. Once per run: a later call on the same catalogue does nothing. Not on a server
// inside a transaction (an index made there would end it); an index the account may not make
// is left out, and not asked for again by this process.
void EnsureReferenceIndexes(db::Connection& connection);

// Makes the look-up index (ReferenceIndexName) of each (table, column) that the database lacks,
// on SQLite and MySQL, and says whether it made one. An index the account may not make is left
// out, and not asked for again by this process.
bool MakeMissingIndexes(db::Connection& connection,
                        const std::vector<std::pair<std::string, std::string>>& columns);

// An entry's name as the company gives it now (`name`), the kind of its list (RecordKind's) and
// the name the mirror held for it before (`former`; empty when it held none).
struct EntryName {
    std::string key, name, kind, former;
};

// Makes the table of the names the mirror has known entries by (kKnownNamesTable) where the
// mirror lacks it (an earlier build made the mirror), with the names its lists hold now and
// those its reference rows hold beside each ListID, but for the rows that wait to be written
// back (or failed): a name only such a row holds is the user's. Seeded with its mark
// (kKnownNamesSeeded) in one transaction: a table found without the mark (a run killed after
// a server committed the table) is seeded now, and one an earlier build seeded from every row
// forgets the names only waiting rows hold where that is certain. Every task asks for it
// before it loads or writes anything, outside any transaction. False where it is not there
// and cannot be made now: on a server a table made inside the caller's transaction would end
// it, and an account may not create tables. Without it only the rows the user has not marked
// follow a rename.
bool EnsureKnownNames(db::Connection& connection);

// What a load found of the connection's tables for KeepKnownNames: the known names' table
// there, and the session's own table made. Neither goes away within the load's transaction,
// so each is asked for once.
struct KnownNamesRoad {
    bool known = false, learned = false;
};

// Keeps each entry's `name` (`former` is not read) as a name the mirror has known it by, where
// the table is there (false where it is not). Runs in the caller's transaction.
bool KeepKnownNames(db::Connection& connection, const std::vector<EntryName>& names,
                    KnownNamesRoad* road = nullptr);

// Whether the mirror has known the entry of `listId` by `name`, compared as the company
// compares names (no surrounding blanks, any letter case).
bool IsKnownName(db::Connection& connection, std::string_view listId, std::string_view name);

// Whether a name beside the entry of `listId` cannot be told from an old one of it: the mirror
// has no table of known names, or began keeping them while a row waiting to be written back
// held `name` beside the entry and nothing the company gave did (compared as IsKnownName does).
bool IsUnsureName(db::Connection& connection, std::string_view listId, std::string_view name);
// Forgets those names no waiting row holds beside their entry any more (sent, or given up).
void ForgetSettledUnsureNames(db::Connection& connection);

// Keeps each entry's name and former name as names the mirror has known it by, then every
// reference row (of the entry's kind) holding the entry's ListID beside another name takes the
// entry's name, where the row is not marked (loads and writes leave no name of the user's in
// it), or the name it holds is one the mirror has known the entry by (it was loaded with it;
// the user's own edit of the row is elsewhere). A name the user wrote that the entry never had
// is kept. One statement per reference column holding such a row, the entries joined from a
// temporary table of the session's own; where the account may not make one (it may only read
// and write rows), the entries' keys and names are bound in the statements, a few hundred at a
// time, each column's rows still found by its index. Nothing when `entries` is empty. Runs in
// the caller's transaction. Returns the number of entries carried.
// `fromUnmarked`: the rows not marked that name an entry the mirror's list did not hold
// (`former` empty: a list loaded after its documents) hold names the company gave it, kept as
// known names first.
// `settled`: where given and true for a column, the column holds no row naming an entry
// otherwise than `entries` do, and is passed over.
int CarryEntryNames(db::Connection& connection, const std::vector<ReferenceColumn>& columns,
                    const std::vector<EntryName>& entries, bool fromUnmarked = false,
                    const std::function<bool(const ReferenceColumn&)>& settled = {});

// The kind of list (RecordKind's) whose entries a mirror list table holds ("customer" gives
// "entity", "itemservice" "item"); empty for another table.
std::string TableKind(std::string_view table);

// The kind of list a reference element names where its name tells ("ARAccountRef" gives
// "account", "ItemGroupRef" "item", "PayeeEntityRef" "entity"); empty where it may name
// entries of several lists (a parent) or the name tells nothing. And the kind of list of a
// record ("AccountRet" gives "account", "CustomerRet" "entity"); empty for a record of
// another list. A reference of one kind never names an entry of another, so a load's carry
// passes over the references of kinds it brought no entry of.
std::string ReferenceKind(std::string_view referenceElement);
std::string RecordKind(std::string_view recordName);

// What the committed loads of one Populate All stored, by which a later load's carry passes
// over the reference columns that can hold no other name of the entries it brings: a column
// whose every row a load of the run stored, where every name the run stored for each entry
// (or carried to it) is the entry's name now.
struct LoadedRun {
    // Tables (lower case) every row of which a load of the run stored.
    std::set<std::string> whole;
    // Detail tables (lower case) and the owner tables whose rows' lines went with them.
    std::map<std::string, std::set<std::string>> detailOwners;
    // Detail tables looked at for a row without an owner row (such a row no load replaces):
    // true where they hold none.
    std::map<std::string, bool> ownedOnly;
    // The name the run stored beside each ListID in reference columns, or carried there;
    // `one` false where it stored another name too, or none, or one a column may cut.
    struct Stored {
        std::string name;
        bool one = true;
    };
    // Looked up by a ListID as it stands in a text, with no copy.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    std::unordered_map<std::string, Stored, KeyHash, std::equal_to<>> names;

    // At the start of the run: the tables of `columns` that hold no row, every row of which
    // will be one the run stores (SQLite and MySQL only).
    void NoteEmptyTables(db::Connection& connection, const std::vector<ReferenceColumn>& columns);
    void NoteName(std::string_view key, std::string_view name);
    void NoteReplaced(std::string table, const std::vector<std::string>& details);
    // Takes what a committed load stored.
    void Merge(LoadedRun&& load);
};

// The names one load brings, carried into the references after it.
class RenameCarry {
  public:
    // `wholeLoad`: the load replaces its tables, whose rows are read once before its first
    // write. Either way only the entries new to the mirror's list (a list loaded after its
    // documents: every entry) or whose name there differs from the company's are carried.
    // `learned`: the names earlier loads of the same run kept as known names and committed
    // (a known name is never taken away), which this load need not keep again; the names it
    // keeps are given by TakeLearned.
    // `run`: what the committed loads of the same Populate All stored; this load's own is
    // given by TakeLoaded.
    explicit RenameCarry(bool wholeLoad, const std::unordered_set<std::string>* learned = nullptr,
                         const LoadedRun* run = nullptr)
        : wholeLoad_(wholeLoad), learned_(learned), run_(run) {}

    // After a response is stored: the tables its write replaced whole (with a run only).
    void NoteReplaced(std::string table, const std::vector<std::string>& details) {
        if (run_) loaded_.NoteReplaced(std::move(table), details);
    }

    // Before the records of `response` are stored into `table`: notes the list entries they
    // bring, by ListID, with their names (FullName, else Name, else a sales rep's Initial).
    // An entry whose list row waits to be written back is not stored, and is passed over.
    // Notes too the names every record's references (documents' and lines' included) give
    // their entries.
    void Note(db::Connection& connection, const pugi::xml_document& response,
              std::string_view table);

    // After the records are stored: CarryEntryNames for the noted entries, with the names
    // their list rows held before the load as former names.
    // `listRowsKept`: a whole load left list rows that wait to be written back in place;
    // their entries are passed over. Returns the number of entries carried.
    int Carry(db::Connection& connection, const std::vector<ReferenceColumn>& columns,
              bool listRowsKept);

    // Keeps the names the references of the noted records give their entries as names the
    // mirror has known them by (Carry does so first). Runs in the caller's transaction.
    void KeepReferenceNames(db::Connection& connection);

    bool Empty() const { return entries_.empty(); }

    // The names this carry kept as known names (see the constructor), taken once its load is
    // committed.
    std::unordered_set<std::string> TakeLearned() { return std::move(kept_); }

    // What this load stored (see LoadedRun), taken once its load is committed.
    LoadedRun TakeLoaded() { return std::move(loaded_); }

  private:
    struct ListTable {
        std::string listed;  // as the database lists it; empty: no such list table
        std::string name, status;
    };
    const ListTable& Table(db::Connection& connection, std::string_view table);
    struct ListRow {
        std::string name;
        bool held = false;
    };
    // The names `record`'s references (its lines' included) give their entries.
    void NoteReferences(pugi::xml_node record, const std::string& ownKind);
    // The rows of a list table by ListID: those of `keys`, or all when it is empty.
    void ReadRows(db::Connection& connection, const ListTable& list,
                  const std::vector<std::string>& keys, std::map<std::string, ListRow>& read);

    // Whether every row of the column is one the run stored under a name the run stored
    // for the entry named (see LoadedRun).
    bool StoredByRun(db::Connection& connection, const ReferenceColumn& column);
    // Keeps the names of `entries` and their former names as names the mirror has known them
    // by, but for those the run kept already, as CarryEntryNames would where it reaches no
    // column.
    void KeepEntryNames(db::Connection& connection, const std::vector<EntryName>& entries);

    bool wholeLoad_;
    const std::unordered_set<std::string>* learned_;
    const LoadedRun* run_;
    LoadedRun loaded_;
    std::unordered_set<std::string> kept_;  // texts as in references_
    KnownNamesRoad road_;
    struct Entry {
        std::string name, kind;  // kind: see ReferenceColumn::kind; empty when not known
        std::string former;      // the name the mirror's list held for it; empty: none
        bool listed = false;     // the mirror's list held the entry before the load
    };
    std::map<std::string, Entry> entries_;      // by ListID
    static constexpr char kSeparator = '\x1f';  // no text of a company's records holds it
    // kind, key and name, each ended by kSeparator: every reference of a load is looked up
    // here, so one hashed text per name rather than three compared in a tree.
    std::unordered_set<std::string> references_;
    std::string reference_;  // the text being looked up
    // Writes the text of (kind, key, name) as references_ holds it into `text`.
    static void NameText(std::string& text, std::string_view kind, std::string_view key,
                         std::string_view name) {
        text.assign(kind).push_back(kSeparator);
        text.append(key).push_back(kSeparator);
        text.append(name).push_back(kSeparator);
    }
    // Looked up by the element's name as it stands in the response, with no copy.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>
        kindOf_;                               // reference element -> kind
    std::map<std::string, ListTable> tables_;  // lower case -> list table
    std::vector<std::string> noted_;           // the tables noted into, lower case
    // A whole load's lists as they were before its first write, by table.
    std::map<std::string, std::map<std::string, ListRow>> before_;
};

// Ends a load's carry however the load ends.
struct CarryEnd {
    std::optional<RenameCarry>& carry;
    ~CarryEnd() { carry.reset(); }
};

}  // namespace corvalin::mirror
