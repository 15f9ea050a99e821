// The carry of entries' names (and new keys) into the mirror's reference rows.
#include <algorithm>

#include "mirror/engine/list_renames.h"
#include "mirror/engine/reference_catalogue.h"
#include "mirror/engine/reference_sql.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/com/com_error.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"

namespace corvalin::mirror {

using namespace detail;

namespace {

// The temporary table of a carry's entries (key, name), the connection's own.
constexpr const char* kRenameTable = "cv_renames";

}  // namespace

void ReplaceReferenceKey(db::Connection& connection, const std::vector<ReferenceColumn>& columns,
                         std::string_view oldKey, std::string_view newKey, std::string_view kind) {
    if (oldKey.empty() || oldKey == newKey) return;
    const std::vector<com::Variant> params = {com::Variant(std::string(newKey)),
                                              com::Variant(std::string(oldKey))};
    // Each statement finds its rows by the column's index.
    for (const ReferenceColumn& column : columns) {
        if (!kind.empty() && !column.kind.empty() && column.kind != kind) continue;
        const std::string key = Quoted(connection, column.listId);
        connection.Execute("UPDATE " + Quoted(connection, column.table) + " SET " + key +
                               " = ? WHERE " + key + " = ?",
                           params);
    }
}

int CarryEntryNames(db::Connection& connection, const std::vector<ReferenceColumn>& columns,
                    const std::vector<EntryName>& entries, bool fromUnmarked,
                    const std::function<bool(const ReferenceColumn&)>& settled) {
    if (entries.empty()) return 0;
    const int carried = int(entries.size());
    const bool formers = EnsureKnownNames(connection);
    const std::string formerTable = Quoted(connection, kKnownNamesTable);
    const ColumnReach reaches(entries, settled);
    // Whether a reference row is carried: not marked, or naming the entry by a name the mirror
    // has known it by. `table` qualifies the row's columns.
    auto carriedRow = [&](const ReferenceColumn& column, const std::string& table,
                          std::vector<com::Variant>& params) {
        const std::string unmarked = Unmarked(connection, column, table);
        if (unmarked.empty()) return std::string();
        std::string known;
        if (formers) {
            known = " OR EXISTS (SELECT 1 FROM " + formerTable + " f WHERE f.ListID = " + table +
                    "." + Quoted(connection, column.listId) + " AND f.FullName = " + table + "." +
                    Quoted(connection, column.fullName);
            if (!column.kind.empty()) {
                known += " AND f.ListKind = ?";
                params.emplace_back(column.kind);
            }
            known += ")";
        }
        return " AND ((1 = 1" + unmarked + ")" + known + ")";
    };
    const db::Dialect dialect = connection.dialect();
    if (dialect != db::Dialect::SQLite && dialect != db::Dialect::MySQL) {
        // No temporary table of this form: each entry on its own.
        for (const EntryName& entry : entries) {
            if (!formers) break;
            for (const std::string& name : {entry.former, entry.name}) {
                if (name.empty()) continue;
                connection.Execute(
                    "INSERT INTO " + formerTable + " (ListKind, ListID, FullName) SELECT ?, ?, ? " +
                        "WHERE NOT EXISTS (SELECT 1 FROM " + formerTable +
                        " WHERE ListID = ? AND FullName = ?)",
                    {com::Variant(entry.kind), com::Variant(entry.key), com::Variant(name),
                     com::Variant(entry.key), com::Variant(name)});
            }
        }
        for (const ReferenceColumn& column : columns) {
            if (!reaches(column)) continue;
            const std::string table = Quoted(connection, column.table);
            const std::string name = table + "." + Quoted(connection, column.fullName);
            for (const EntryName& entry : entries) {
                if (!column.kind.empty() && !entry.kind.empty() && entry.kind != column.kind) {
                    continue;
                }
                std::vector<com::Variant> params = {
                    com::Variant(entry.name), com::Variant(entry.key), com::Variant(entry.name)};
                const std::string text =
                    "UPDATE " + table + " SET " + Quoted(connection, column.fullName) +
                    " = ? WHERE " + table + "." + Quoted(connection, column.listId) + " = ? AND (" +
                    name + " IS NULL OR " + name + " <> ?)" + carriedRow(column, table, params);
                connection.Execute(text, params);
            }
        }
        return carried;
    }
    // All the entries at once, from a keyed table of the session's own (on disk on a server:
    // a whole load's entries may not fit a memory table). Its key takes a ListID whole: on a
    // server that asks for the DYNAMIC row format, whatever the server's default.
    connection.Execute(
        dialect == db::Dialect::MySQL
            ? std::string("CREATE TEMPORARY TABLE IF NOT EXISTS ") + kRenameTable +
                  " (k VARCHAR(255) NOT NULL PRIMARY KEY, n VARCHAR(255) NULL, "
                  "t VARCHAR(40) NOT NULL, o VARCHAR(255) NULL) DEFAULT CHARSET=utf8mb4 "
                  "ROW_FORMAT=DYNAMIC"
            : std::string("CREATE TEMP TABLE IF NOT EXISTS ") + kRenameTable +
                  " (k TEXT NOT NULL PRIMARY KEY, n TEXT, t TEXT NOT NULL, o TEXT) WITHOUT ROWID");
    connection.Execute(std::string("DELETE FROM ") + kRenameTable);
    bool anyFormer = false;
    for (std::size_t at = 0; at < entries.size(); at += kChunk) {
        const std::size_t count = std::min(kChunk, entries.size() - at);
        std::vector<com::Variant> params;
        for (std::size_t i = 0; i < count; ++i) {
            const EntryName& entry = entries[at + i];
            params.emplace_back(entry.key);
            params.emplace_back(entry.name);
            params.emplace_back(entry.kind);
            if (entry.former.empty() || entry.former == entry.name) {
                params.emplace_back();
            } else {
                params.emplace_back(entry.former);
                anyFormer = true;
            }
        }
        connection.Execute(std::string("INSERT INTO ") + kRenameTable + " (k, n, t, o) VALUES " +
                               Markers(count, "(?, ?, ?, ?)"),
                           params);
    }
    if (formers) {
        // The names the entries had and have now, each once. An outer join rather than NOT
        // EXISTS: a server runs a dependent subquery per entry, at several times the cost of
        // the same index look-up made as a join.
        for (const char* column : {"o", "n"}) {
            if (std::string_view(column) == "o" && !anyFormer) continue;
            const std::string c = std::string("c.") + column;
            connection.Execute("INSERT INTO " + formerTable +
                               " (ListKind, ListID, FullName) SELECT c.t, c.k, " + c + " FROM " +
                               kRenameTable + " c LEFT JOIN " + formerTable +
                               " f ON f.ListID = c.k AND f.FullName = " + c + " WHERE " + c +
                               " IS NOT NULL AND f.ListID IS NULL");
        }
    }
    // What each reached column's statements join and compare.
    struct Reached {
        const ReferenceColumn* column;
        std::string table, key, name, joined, differs, ofKind;
        std::vector<com::Variant> kindParams;
    };
    std::vector<Reached> reached;
    for (const ReferenceColumn& column : columns) {
        if (!reaches(column)) continue;
        Reached& r = reached.emplace_back();
        r.column = &column;
        if (!column.kind.empty()) {
            r.ofKind = " AND (c.t = ? OR c.t = '')";
            r.kindParams.emplace_back(column.kind);
        }
        r.table = Quoted(connection, column.table);
        r.key = r.table + "." + Quoted(connection, column.listId);
        r.name = r.table + "." + Quoted(connection, column.fullName);
        // Rows naming an entry otherwise than the company, the only ones the statements below
        // touch. The carry's entries lead, each finding its rows by the column's index: the
        // cost follows the rows naming them, not the table's size.
        r.joined = std::string(kRenameTable) +
                   (dialect == db::Dialect::MySQL ? " c STRAIGHT_JOIN " : " c CROSS JOIN ") +
                   r.table + " ON c.k = " + r.key;
        r.differs = dialect == db::Dialect::MySQL
                        ? "(" + r.name + " IS NULL OR BINARY " + r.name + " <> BINARY c.n)"
                        : "(" + r.name + " IS NULL OR " + r.name + " <> c.n)";
    }
    // Most reached columns hold no row to carry (empty tables, references that may name several
    // lists, documents of other entries): one look finds those that do, a statement per
    // hundred columns, where a statement of each column's own cost a preparation and, on a
    // server, a round trip. A whole load of a list whose names the documents already hold
    // (a fresh populate) writes nothing.
    std::vector<bool> toCarry;
    try {
        std::vector<std::string> froms;
        std::vector<std::vector<com::Variant>> params;
        for (const Reached& r : reached) {
            froms.push_back(r.joined + " WHERE " + r.differs + r.ofKind);
            params.push_back(r.kindParams);
        }
        toCarry = HoldRows(connection, froms, params);
    } catch (const com::ComError&) {
        // A server that opens a temporary table only once in a statement (MySQL; MariaDB
        // takes it) refuses the look above, leaving the transaction as it was: one look per
        // column instead.
        toCarry.assign(reached.size(), false);
        for (std::size_t i = 0; i < reached.size(); ++i) {
            const Reached& r = reached[i];
            auto rs = connection.OpenRecordset(
                "SELECT 1 FROM " + r.joined + " WHERE " + r.differs + r.ofKind + " LIMIT 1",
                r.kindParams, db::adOpenForwardOnly, db::adLockReadOnly);
            toCarry[i] = !rs->Eof();
        }
    }
    for (std::size_t i = 0; i < reached.size(); ++i) {
        if (!toCarry[i]) continue;
        const ReferenceColumn* column = reached[i].column;
        const std::string& table = reached[i].table;
        const std::string& key = reached[i].key;
        const std::string& name = reached[i].name;
        const std::string& joined = reached[i].joined;
        const std::string& differs = reached[i].differs;
        const std::string& ofKind = reached[i].ofKind;
        const std::vector<com::Variant>& kindParams = reached[i].kindParams;
        if (formers && fromUnmarked) {
            // The names the company gave an entry the mirror's list did not hold, as the rows
            // not marked were loaded with them: names the mirror has known it by.
            std::vector<com::Variant> params = kindParams;
            const std::string unmarked = Unmarked(connection, *column, table);
            connection.Execute("INSERT INTO " + formerTable +
                                   " (ListKind, ListID, FullName) SELECT DISTINCT c.t, c.k, " +
                                   name + " FROM " + joined + " WHERE c.o IS NULL AND " + name +
                                   " IS NOT NULL AND " + name + " <> c.n" + ofKind + unmarked +
                                   " AND NOT EXISTS (SELECT 1 FROM " + formerTable +
                                   " f WHERE f.ListID = c.k AND f.FullName = " + name + ")",
                               params);
        }
        // The marks (a row's Status, a line's owners) and the names known are read only for
        // the rows whose name differs: read for every row, they cost many times the scan.
        if (dialect == db::Dialect::MySQL) {
            // Names compared byte for byte: a rename may change only letter case or spaces.
            // A row that is not carried is not joined: the server writes the rows it joins in
            // a second pass, looking each up again, so a row set to itself still cost that.
            std::vector<com::Variant> params = kindParams;
            const std::string carry = carriedRow(*column, table, params);
            connection.Execute(
                "UPDATE " + joined + " SET " + name + " = c.n WHERE " + differs + ofKind + carry,
                params);
        } else {
            const std::string x = "x." + Quoted(connection, column->listId);
            const std::string xName = "x." + Quoted(connection, column->fullName);
            std::vector<com::Variant> params = kindParams;
            const std::string carry = carriedRow(*column, table, params);
            connection.Execute(
                "UPDATE " + table + " SET " + Quoted(connection, column->fullName) +
                    " = (SELECT c.n FROM " + kRenameTable + " AS c WHERE c.k = " + key +
                    ") WHERE " + table + ".rowid IN (SELECT x.rowid FROM " + kRenameTable +
                    " AS c CROSS JOIN " + table + " AS x ON c.k = " + x + " WHERE (" + xName +
                    " IS NULL OR " + xName + " <> c.n)" + ofKind + ")" + carry,
                params);
        }
    }
    return carried;
}

}  // namespace corvalin::mirror
