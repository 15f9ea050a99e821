// The names the mirror has known each list entry by (kKnownNamesTable): made and seeded for a
// mirror an earlier build made, kept as loads and writes store names, and looked up.
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "mirror/engine/list_renames.h"
#include "mirror/engine/reference_catalogue.h"
#include "mirror/engine/reference_sql.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/db/transaction_scope.h"

namespace corvalin::mirror {

using namespace detail;

namespace {

enum class KnownTable { Missing, Unseeded, Seeded };

// One look at the table itself by its index, not the list of every table (on a server a round
// trip that reads the whole catalogue). A failed statement leaves the caller's transaction as
// it was on SQLite and MySQL; elsewhere the catalogue is asked first.
KnownTable LookAtKnownNames(db::Connection& connection) {
    const db::Dialect dialect = connection.dialect();
    if (dialect != db::Dialect::SQLite && dialect != db::Dialect::MySQL &&
        !connection.TableExists(kKnownNamesTable)) {
        return KnownTable::Missing;
    }
    try {
        auto rs = connection.OpenRecordset("SELECT ListKind FROM " +
                                               Quoted(connection, kKnownNamesTable) +
                                               " WHERE ListID = ? AND ListKind = ?",
                                           {com::Variant(std::string(kKnownNamesSeeded)),
                                            com::Variant(std::string(kKnownNamesSeeded))},
                                           db::adOpenForwardOnly, db::adLockReadOnly);
        return rs->Eof() ? KnownTable::Unseeded : KnownTable::Seeded;
    } catch (const com::ComError&) {
        return KnownTable::Missing;
    }
}

bool KnownNamesEmpty(db::Connection& connection) {
    auto rs = connection.OpenRecordset("SELECT 1 FROM " + Quoted(connection, kKnownNamesTable) +
                                           (connection.dialect() == db::Dialect::MySQL ||
                                                    connection.dialect() == db::Dialect::SQLite
                                                ? " LIMIT 1"
                                                : ""),
                                       {}, db::adOpenForwardOnly, db::adLockReadOnly);
    return rs->Eof();
}

// A mirror list table's name column, as SeedKnownNames and ForgetTypedNames read it.
struct ListNames {
    std::string kind;                      // TableKind's
    std::string table, key, name, status;  // quoted; `status` empty where it has none
};

std::vector<ListNames> ListTables(db::Connection& connection) {
    std::vector<ListNames> out;
    for (const std::string& table : connection.TableNames()) {
        const std::string kind = TableKind(table);
        if (kind.empty() || !IsBuiltMirrorTable(table)) continue;
        const ColumnNames columns = ColumnsOf(connection, table);
        std::string name = Found(columns, "fullname");
        if (name.empty()) name = Found(columns, "name");
        if (name.empty()) name = Found(columns, "initial");
        const std::string key = Found(columns, "listid");
        if (name.empty() || key.empty() || !Found(columns, "txnid").empty()) continue;
        const std::string status = Found(columns, "status");
        const std::string t = Quoted(connection, table);
        out.push_back({kind, t, t + "." + Quoted(connection, key),
                       t + "." + Quoted(connection, name),
                       status.empty() ? std::string() : t + "." + Quoted(connection, status)});
    }
    return out;
}

// The (ListID, name) pairs the reference rows waiting to be written back (or failed) hold, the
// names as held.
std::map<std::string, std::set<std::string>> WaitingNames(db::Connection& connection) {
    std::map<std::string, std::set<std::string>> waiting;
    for (const ReferenceColumn& column : ReferenceColumns(connection)) {
        if (column.fullName.empty()) continue;
        const std::string table = Quoted(connection, column.table);
        const std::string marked = Marked(connection, column, table);
        if (marked.empty()) continue;
        const std::string key = table + "." + Quoted(connection, column.listId);
        const std::string name = table + "." + Quoted(connection, column.fullName);
        try {
            auto rs = connection.OpenRecordset("SELECT DISTINCT " + key + ", " + name + " FROM " +
                                                   table + " WHERE " + key + " IS NOT NULL AND " +
                                                   key + " <> '' AND " + name +
                                                   " IS NOT NULL AND " + name + " <> ''" + marked,
                                               {}, db::adOpenForwardOnly, db::adLockReadOnly);
            for (; !rs->Eof(); rs->MoveNext()) {
                const com::Variant k = rs->Fields(0L).Value();
                const com::Variant n = rs->Fields(1L).Value();
                if (!k.IsNull() && !n.IsNull()) waiting[k.ToString()].insert(n.ToString());
            }
        } catch (const com::ComError&) {
            // A column the table cannot read so: the others still count.
        }
    }
    return waiting;
}

// The names a mirror an earlier build made holds: those its lists hold now and those its
// reference rows hold beside each ListID (a list may never have been loaded, or loaded after
// its documents), both but for the rows that wait to be written back (or failed): a name there
// may be one the user typed, which the look-up judges as typed, never a name the company gave.
void SeedKnownNames(db::Connection& connection) {
    const std::string known = Quoted(connection, kKnownNamesTable);
    for (const ListNames& list : ListTables(connection)) {
        // Each name once, whatever a run that seeded the table with it before left there.
        connection.Execute(
            "INSERT INTO " + known + " (ListKind, ListID, FullName) SELECT DISTINCT ?, " +
                list.key + ", " + list.name + " FROM " + list.table + " WHERE " + list.key +
                " IS NOT NULL AND " + list.name + " IS NOT NULL" +
                (list.status.empty() ? std::string() : " AND " + Unheld(list.status)) +
                " AND NOT EXISTS (SELECT 1 FROM " + known + " f WHERE f.ListID = " + list.key +
                " AND f.FullName = " + list.name + ")",
            {com::Variant(list.kind)});
    }
    for (const ReferenceColumn& column : ReferenceColumns(connection)) {
        if (column.fullName.empty()) continue;
        const std::string table = Quoted(connection, column.table);
        const std::string key = table + "." + Quoted(connection, column.listId);
        const std::string name = table + "." + Quoted(connection, column.fullName);
        try {
            connection.Execute(
                "INSERT INTO " + known + " (ListKind, ListID, FullName) SELECT DISTINCT ?, " + key +
                    ", " + name + " FROM " + table + " WHERE " + key + " IS NOT NULL AND " + key +
                    " <> '' AND " + name + " IS NOT NULL AND " + name + " <> ''" +
                    Unmarked(connection, column, table) + " AND NOT EXISTS (SELECT 1 FROM " +
                    known + " f WHERE f.ListID = " + key + " AND f.FullName = " + name + ")",
                {com::Variant(column.kind)});
        } catch (const com::ComError&) {
            // A column the table cannot take (a user's wider one): the others still seed it.
        }
    }
    // A name a waiting row holds beside its entry that the seeding did not learn may be the
    // user's typing as well as an old name the company gave (a rename the mirror did not keep):
    // kept apart, it moves no record while such a row waits.
    for (const auto& [key, names] : WaitingNames(connection)) {
        for (const std::string& name : names) {
            if (IsKnownName(connection, key, name)) continue;
            connection.Execute(
                "INSERT INTO " + known + " (ListKind, ListID, FullName) VALUES (?, ?, ?)",
                {com::Variant(std::string(kKnownNamesUnsure)),
                 com::Variant(kKnownNamesUnsurePrefix + key), com::Variant(name)});
        }
    }
}

// Compared as the company compares names: no surrounding blanks, any letter case.
std::string NameKey(std::string_view name) {
    return text::Lower(text::Trim(name));
}

using NamesByKey = std::map<std::string, std::set<std::string>>;  // ListID -> NameKey()s

// Reads (key, name) pairs of `select` (the two first columns) into `into`, as NameKey()s.
void ReadNames(db::Connection& connection, const std::string& select,
               const std::vector<com::Variant>& params, NamesByKey& into) {
    auto rs = connection.OpenRecordset(select, params, db::adOpenForwardOnly, db::adLockReadOnly);
    for (; !rs->Eof(); rs->MoveNext()) {
        const com::Variant key = rs->Fields(0L).Value();
        const com::Variant name = rs->Fields(1L).Value();
        if (key.IsNull() || name.IsNull()) continue;
        into[key.ToString()].insert(NameKey(name.ToString()));
    }
}

bool Holds(const NamesByKey& names, const std::string& key, const std::string& name) {
    const auto found = names.find(key);
    return found != names.end() && found->second.count(name) > 0;
}

// An earlier build seeded the table with the names its reference rows held beside each
// ListID, those of rows that wait to be written back (or failed) included: a name the user
// typed there (a move to another entry, a typo) became a name of the row's own entry, and a
// move by it was dropped or refused for good. Such a name is forgotten where that is certain:
// a row that waits holds it beside the entry's ListID, no other row (not waiting) and no row
// of the mirror's lists holds it for that entry, and the entry's list row (not waiting) gives
// the entry another name. A name the company gave the entry was learned from a row it stored
// and is either still held there or was carried off the waiting rows when the entry was
// renamed (it was known then); a name whose entry the mirror's list does not hold is kept.
void ForgetTypedNames(db::Connection& connection) {
    const std::string known = Quoted(connection, kKnownNamesTable);
    const std::vector<ReferenceColumn> columns = ReferenceColumns(connection);
    NamesByKey waiting;
    for (const auto& [key, names] : WaitingNames(connection)) {
        for (const std::string& name : names) waiting[key].insert(NameKey(name));
    }
    if (waiting.empty()) return;
    std::vector<std::string> keys;
    for (const auto& entry : waiting) keys.push_back(entry.first);
    // What the known names, the lists and the rows not waiting hold for those entries.
    std::vector<std::pair<std::string, std::string>> candidates;  // ListID, FullName as kept
    NamesByKey listed, current, unmarked;
    const std::vector<ListNames> lists = ListTables(connection);
    for (std::size_t at = 0; at < keys.size(); at += kChunk) {
        const std::size_t count = std::min(kChunk, keys.size() - at);
        std::vector<com::Variant> params;
        for (std::size_t i = 0; i < count; ++i) params.emplace_back(keys[at + i]);
        const std::string in = " IN (" + Markers(count, "?") + ")";
        auto rs =
            connection.OpenRecordset("SELECT ListID, FullName FROM " + known + " WHERE ListID" + in,
                                     params, db::adOpenForwardOnly, db::adLockReadOnly);
        for (; !rs->Eof(); rs->MoveNext()) {
            const com::Variant key = rs->Fields(0L).Value();
            const com::Variant name = rs->Fields(1L).Value();
            if (key.IsNull() || name.IsNull()) continue;
            if (Holds(waiting, key.ToString(), NameKey(name.ToString()))) {
                candidates.emplace_back(key.ToString(), name.ToString());
            }
        }
        for (const ListNames& list : lists) {
            const std::string select = "SELECT " + list.key + ", " + list.name + " FROM " +
                                       list.table + " WHERE " + list.key + in;
            ReadNames(connection, select, params, listed);
            ReadNames(connection,
                      list.status.empty() ? select : select + " AND " + Unheld(list.status), params,
                      current);
        }
        for (const ReferenceColumn& column : columns) {
            if (column.fullName.empty()) continue;
            const std::string table = Quoted(connection, column.table);
            const std::string key = table + "." + Quoted(connection, column.listId);
            const std::string name = table + "." + Quoted(connection, column.fullName);
            ReadNames(connection,
                      "SELECT DISTINCT " + key + ", " + name + " FROM " + table + " WHERE " + key +
                          in + " AND " + name + " IS NOT NULL" +
                          Unmarked(connection, column, table),
                      params, unmarked);
        }
    }
    for (const auto& [key, name] : candidates) {
        const std::string held = NameKey(name);
        const auto now = current.find(key);
        // The entry's name now is known, and it is another.
        if (now == current.end() || now->second.empty() || now->second.count(held)) continue;
        if (Holds(listed, key, held) || Holds(unmarked, key, held)) continue;
        connection.Execute("DELETE FROM " + known + " WHERE ListID = ? AND FullName = ?",
                           {com::Variant(key), com::Variant(name)});
    }
}

}  // namespace

bool EnsureKnownNames(db::Connection& connection) {
    // Asked before every load and carry.
    KnownTable state = LookAtKnownNames(connection);
    if (state == KnownTable::Seeded) return true;
    const bool sqlite = connection.dialect() == db::Dialect::SQLite;
    if (state == KnownTable::Missing) {
        // On a server a table made inside the caller's transaction would end it.
        if (!sqlite && connection.InTransaction()) return false;
        try {
            // On SQLite the table, its names and its mark are made in one transaction: a run
            // killed on the way leaves no table. A server commits the table at once: the
            // seeding and its mark follow in a transaction of their own, below.
            std::optional<db::TransactionScope> made;
            if (sqlite) made.emplace(connection, "cv_known_names_made");
            for (const std::string& statement : KnownNamesStatements(connection.dialect())) {
                connection.Execute(statement);
            }
            if (made) {
                SeedKnownNames(connection);
                connection.Execute(KnownNamesSeededStatement(connection.dialect()));
                made->Commit();
                return true;
            }
        } catch (const com::ComError&) {
            // An account that may not create tables: the names are not kept, as before the
            // table. Or another run made it just now, and seeds it as this one does.
            if (!connection.TableExists(kKnownNamesTable)) return false;
        }
    }
    // There without its mark: made by a run killed before its seeding was committed (empty),
    // or seeded by an earlier build. Seeded and marked in one transaction.
    try {
        db::TransactionScope scope(connection, "cv_known_names_seeded");
        if (KnownNamesEmpty(connection)) {
            SeedKnownNames(connection);
        } else {
            ForgetTypedNames(connection);
        }
        connection.Execute(KnownNamesSeededStatement(connection.dialect()));
        scope.Commit();
    } catch (const com::ComError&) {
        // An account that may only read, or a lost connection: the names that are there still
        // serve, and the next task seeds them.
    }
    return true;
}

bool KeepKnownNames(db::Connection& connection, const std::vector<EntryName>& names,
                    KnownNamesRoad* road) {
    if (names.empty()) return true;
    if (!road || !road->known) {
        if (!EnsureKnownNames(connection)) return false;
        if (road) road->known = true;
    }
    const std::string known = Quoted(connection, kKnownNamesTable);
    const db::Dialect dialect = connection.dialect();
    // Without a table of the session's own: a statement per name elsewhere, per hundred on
    // SQLite and MySQL, each name looked up by the table's index.
    const auto bound = [&] {
        const bool batched = dialect == db::Dialect::SQLite || dialect == db::Dialect::MySQL;
        const std::size_t perStatement = batched ? 100 : 1;
        const std::string one =
            std::string(" SELECT ?, ?, ?") + (dialect == db::Dialect::MySQL ? " FROM DUAL" : "") +
            " WHERE NOT EXISTS (SELECT 1 FROM " + known + " WHERE ListID = ? AND FullName = ?)";
        std::set<std::pair<std::string_view, std::string_view>> seen;
        std::string text;
        std::vector<com::Variant> params;
        std::size_t count = 0;
        const auto flush = [&] {
            if (count) {
                connection.Execute("INSERT INTO " + known + " (ListKind, ListID, FullName)" + text,
                                   params);
            }
            text.clear();
            params.clear();
            count = 0;
        };
        for (const EntryName& entry : names) {
            // A name twice in one statement would be kept twice.
            if (!seen.insert({entry.key, entry.name}).second) continue;
            text += (count ? " UNION ALL" : "") + one;
            for (const std::string* value :
                 {&entry.kind, &entry.key, &entry.name, &entry.key, &entry.name}) {
                params.emplace_back(*value);
            }
            if (++count == perStatement) flush();
        }
        flush();
    };
    if (dialect != db::Dialect::SQLite && dialect != db::Dialect::MySQL) {
        bound();
        return true;
    }
    // One statement for them all, from a table of the session's own.
    constexpr const char* kLearned = "cv_learned_names";
    if (!road || !road->learned) {
        try {
            connection.Execute(
                dialect == db::Dialect::MySQL
                    ? std::string("CREATE TEMPORARY TABLE IF NOT EXISTS ") + kLearned +
                          " (k VARCHAR(255) NOT NULL, n VARCHAR(255) NOT NULL, t VARCHAR(40) NOT "
                          "NULL) DEFAULT CHARSET=utf8mb4"
                    : std::string("CREATE TEMP TABLE IF NOT EXISTS ") + kLearned +
                          " (k TEXT NOT NULL, n TEXT NOT NULL, t TEXT NOT NULL)");
        } catch (const com::ComError&) {
            // An account that may only read and write rows may not make a table of its own.
            bound();
            return true;
        }
        if (road) road->learned = true;
    }
    // Emptied before it is filled, not after: what a call leaves there is no name of the next.
    connection.Execute(std::string("DELETE FROM ") + kLearned);
    for (std::size_t at = 0; at < names.size(); at += kChunk) {
        const std::size_t count = std::min(kChunk, names.size() - at);
        std::vector<com::Variant> params;
        for (std::size_t i = 0; i < count; ++i) {
            params.emplace_back(names[at + i].key);
            params.emplace_back(names[at + i].name);
            params.emplace_back(names[at + i].kind);
        }
        connection.Execute(std::string("INSERT INTO ") + kLearned + " (k, n, t) VALUES " +
                               Markers(count, "(?, ?, ?)"),
                           params);
    }
    // An outer join rather than NOT EXISTS, as for a carry's names: a server runs a dependent
    // subquery per name.
    connection.Execute("INSERT INTO " + known +
                       " (ListKind, ListID, FullName) SELECT DISTINCT c.t, c.k, c.n FROM " +
                       kLearned + " c LEFT JOIN " + known +
                       " f ON f.ListID = c.k AND f.FullName = c.n WHERE f.ListID IS NULL");
    return true;
}

bool IsKnownName(db::Connection& connection, std::string_view listId, std::string_view name) {
    const std::string wanted(text::Trim(name));
    if (listId.empty() || wanted.empty() || !connection.TableExists(kKnownNamesTable)) {
        return false;
    }
    auto rs = connection.OpenRecordset(
        "SELECT FullName FROM " + Quoted(connection, kKnownNamesTable) + " WHERE ListID = ?",
        {com::Variant(std::string(listId))}, db::adOpenForwardOnly, db::adLockReadOnly);
    for (; !rs->Eof(); rs->MoveNext()) {
        const com::Variant known = rs->Fields(0L).Value();
        if (!known.IsNull() && text::EqualsNoCase(text::Trim(known.ToString()), wanted)) {
            return true;
        }
    }
    return false;
}

void ForgetSettledUnsureNames(db::Connection& connection) {
    if (!connection.TableExists(kKnownNamesTable)) return;
    const std::string known = Quoted(connection, kKnownNamesTable);
    std::vector<std::pair<std::string, std::string>> unsure;  // ListID as kept, name
    {
        auto rs = connection.OpenRecordset(
            "SELECT ListID, FullName FROM " + known + " WHERE ListKind = ?",
            {com::Variant(std::string(kKnownNamesUnsure))}, db::adOpenForwardOnly,
            db::adLockReadOnly);
        for (; !rs->Eof(); rs->MoveNext()) {
            const com::Variant key = rs->Fields(0L).Value();
            const com::Variant name = rs->Fields(1L).Value();
            if (key.IsNull() || name.IsNull()) continue;
            unsure.emplace_back(key.ToString(), name.ToString());
        }
    }
    if (unsure.empty()) return;
    const auto waiting = WaitingNames(connection);
    const std::size_t prefix = std::string_view(kKnownNamesUnsurePrefix).size();
    for (const auto& [key, name] : unsure) {
        const auto found = waiting.find(key.substr(std::min(prefix, key.size())));
        if (found != waiting.end() && found->second.count(name)) continue;
        connection.Execute(
            "DELETE FROM " + known + " WHERE ListKind = ? AND ListID = ? AND FullName = ?",
            {com::Variant(std::string(kKnownNamesUnsure)), com::Variant(key), com::Variant(name)});
    }
}

bool IsUnsureName(db::Connection& connection, std::string_view listId, std::string_view name) {
    const std::string wanted(text::Trim(name));
    if (listId.empty() || wanted.empty()) return false;
    if (!connection.TableExists(kKnownNamesTable)) return true;
    auto rs = connection.OpenRecordset(
        "SELECT FullName FROM " + Quoted(connection, kKnownNamesTable) + " WHERE ListID = ?",
        {com::Variant(kKnownNamesUnsurePrefix + std::string(listId))}, db::adOpenForwardOnly,
        db::adLockReadOnly);
    for (; !rs->Eof(); rs->MoveNext()) {
        const com::Variant held = rs->Fields(0L).Value();
        if (!held.IsNull() && text::EqualsNoCase(text::Trim(held.ToString()), wanted)) {
            return true;
        }
    }
    return false;
}

}  // namespace corvalin::mirror
