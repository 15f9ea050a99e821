// The names the mirror has known each list entry by (kKnownNamesTable): made and seeded for a
// mirror an earlier build made, kept as loads and writes store names, and looked up.
#include <algorithm>

#include "mirror/engine/list_renames.h"
#include "mirror/engine/reference_catalogue.h"
#include "mirror/engine/reference_sql.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"

namespace corvalin::mirror {

using namespace detail;

bool EnsureKnownNames(db::Connection& connection) {
    // Asked before every load and carry: one look at the table itself, not the list of every
    // table (on a server a round trip that reads the whole catalogue). A failed statement
    // leaves the caller's transaction as it was on both databases.
    const db::Dialect dialect = connection.dialect();
    if (dialect == db::Dialect::SQLite || dialect == db::Dialect::MySQL) {
        try {
            connection.OpenRecordset(
                "SELECT 1 FROM " + Quoted(connection, kKnownNamesTable) + " WHERE 1 = 0", {},
                db::adOpenForwardOnly, db::adLockReadOnly);
            return true;
        } catch (const com::ComError&) {
        }
    }
    if (connection.TableExists(kKnownNamesTable)) return true;
    if (connection.dialect() != db::Dialect::SQLite && connection.InTransaction()) return false;
    try {
        for (const std::string& statement : KnownNamesStatements(connection.dialect())) {
            connection.Execute(statement);
        }
    } catch (const com::ComError&) {
        // An account that may not create tables: the names are not kept, as before the table.
        return connection.TableExists(kKnownNamesTable);
    }
    // A mirror an earlier build made: the names its lists hold now, but for the rows that
    // wait to be written back (those may be the user's), and the names its references hold
    // beside each ListID (a list may never have been loaded, or loaded after its documents).
    const std::string known = Quoted(connection, kKnownNamesTable);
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
        connection.Execute(
            "INSERT INTO " + known + " (ListKind, ListID, FullName) SELECT ?, " +
                Quoted(connection, key) + ", " + Quoted(connection, name) + " FROM " +
                Quoted(connection, table) + " WHERE " + Quoted(connection, key) +
                " IS NOT NULL AND " + Quoted(connection, name) + " IS NOT NULL" +
                (status.empty() ? std::string() : " AND " + Unheld(Quoted(connection, status))),
            {com::Variant(kind)});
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
                    " <> '' AND " + name + " IS NOT NULL AND " + name +
                    " <> '' AND NOT EXISTS (SELECT 1 FROM " + known + " f WHERE f.ListID = " + key +
                    " AND f.FullName = " + name + ")",
                {com::Variant(column.kind)});
        } catch (const com::ComError&) {
            // A column the table cannot take (a user's wider one): the others still seed it.
        }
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
    const auto oneByOne = [&] {
        for (const EntryName& entry : names) {
            connection.Execute(
                "INSERT INTO " + known + " (ListKind, ListID, FullName) SELECT ?, ?, ?" +
                    (dialect == db::Dialect::MySQL ? " FROM DUAL" : "") +
                    " WHERE NOT EXISTS (SELECT 1 FROM " + known +
                    " WHERE ListID = ? AND FullName = ?)",
                {com::Variant(entry.kind), com::Variant(entry.key), com::Variant(entry.name),
                 com::Variant(entry.key), com::Variant(entry.name)});
        }
    };
    if (dialect != db::Dialect::SQLite && dialect != db::Dialect::MySQL) {
        oneByOne();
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
            oneByOne();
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

std::vector<std::string> EntriesKnownBy(db::Connection& connection, std::string_view name) {
    const std::string wanted(text::Trim(name));
    std::vector<std::string> out;
    if (wanted.empty() || !connection.TableExists(kKnownNamesTable)) return out;
    auto rs = connection.OpenRecordset(
        "SELECT ListID, FullName FROM " + Quoted(connection, kKnownNamesTable) +
            " WHERE LOWER(LTRIM(RTRIM(FullName))) = LOWER(?)",
        {com::Variant(wanted)}, db::adOpenForwardOnly, db::adLockReadOnly);
    for (; !rs->Eof(); rs->MoveNext()) {
        const com::Variant key = rs->Fields(0L).Value();
        const com::Variant known = rs->Fields(1L).Value();
        if (key.IsNull() || known.IsNull() ||
            !text::EqualsNoCase(text::Trim(known.ToString()), wanted)) {
            continue;
        }
        std::string listId = key.ToString();
        if (std::find(out.begin(), out.end(), listId) == out.end()) out.push_back(listId);
    }
    return out;
}

}  // namespace corvalin::mirror
