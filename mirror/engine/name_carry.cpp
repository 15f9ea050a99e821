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

namespace {

// The temporary table of a carry's entries (key, name), the connection's own.
constexpr const char* kRenameTable = "cv_renames";

// Entries per statement where they travel as bound values: each is bound five times.
constexpr std::size_t kBoundEntries = 200;

// One carry of entries' names into the reference columns (CarryEntryNames).
class NameCarry {
  public:
    NameCarry(db::Connection& connection, const std::vector<ReferenceColumn>& columns,
              const std::vector<EntryName>& entries, bool fromUnmarked,
              const std::function<bool(const ReferenceColumn&)>& settled)
        : connection_(connection),
          columns_(columns),
          entries_(entries),
          fromUnmarked_(fromUnmarked),
          reaches_(entries, settled),
          dialect_(connection.dialect()),
          known_(EnsureKnownNames(connection)),
          knownTable_(Quoted(connection, kKnownNamesTable)) {}

    void Run() {
        if (dialect_ != db::Dialect::SQLite && dialect_ != db::Dialect::MySQL) {
            EachEntry();
        } else if (MakeEntriesTable()) {
            FromEntriesTable();
        } else {
            FromBoundValues();
        }
    }

  private:
    // What one reached column's statements join and compare, from the table of the entries.
    struct Joined {
        const ReferenceColumn* column;
        std::string table, key, name, joined, differs, ofKind;
        std::vector<com::Variant> kindParams;
    };

    // Whether a reference row is carried: not marked, or naming the entry by a name the mirror
    // has known it by (" AND (...)"; empty where the column's rows carry no mark). `table`
    // qualifies the row's columns.
    std::string CarriedRow(const ReferenceColumn& column, const std::string& table,
                           std::vector<com::Variant>& params) const {
        const std::string unmarked = Unmarked(connection_, column, table);
        if (unmarked.empty()) return std::string();
        std::string known;
        if (known_) {
            known = " OR EXISTS (SELECT 1 FROM " + knownTable_ + " f WHERE f.ListID = " + table +
                    "." + Quoted(connection_, column.listId) + " AND f.FullName = " + table + "." +
                    Quoted(connection_, column.fullName);
            if (!column.kind.empty()) {
                known += " AND f.ListKind = ?";
                params.emplace_back(column.kind);
            }
            known += ")";
        }
        return " AND ((1 = 1" + unmarked + ")" + known + ")";
    }

    static bool OfKind(const ReferenceColumn& column, const EntryName& entry) {
        return column.kind.empty() || entry.kind.empty() || entry.kind == column.kind;
    }

    // Keeps the names the entries had and have now as names the mirror has known them by,
    // where there is no table of the entries to keep them from.
    void LearnNames();

    // Databases without a temporary table of this form: each entry on its own.
    void EachEntry();

    // SQLite and MySQL: all the entries at once, from a keyed table of the session's own. False
    // where the account may not make one.
    bool MakeEntriesTable();
    void FromEntriesTable();
    Joined Join(const ReferenceColumn& column) const;
    std::vector<bool> ColumnsToCarry(const std::vector<Joined>& joined);
    void CarryJoined(const Joined& joined);

    // An account that may only read and write rows: the entries travel as bound values, a
    // chunk at a time, each column's rows found by its index (the keys listed).
    struct Bound {
        db::Dialect dialect;
        const std::vector<const EntryName*>& entries;
        std::string table, key, name;
        // The entry's name (or kind) by the row's key; the rows of the entries' keys; the rows
        // naming their entry otherwise. Each appends its values to `params`.
        std::string ByKey(std::vector<com::Variant>& params, bool kind) const;
        std::string Keys(std::vector<com::Variant>& params) const;
        std::string Differs(std::vector<com::Variant>& params) const;
    };
    Bound Bind(const ReferenceColumn& column, const std::vector<const EntryName*>& entries) const;
    void FromBoundValues();
    void CarryBound(const ReferenceColumn& column, const std::vector<const EntryName*>& entries);

    db::Connection& connection_;
    const std::vector<ReferenceColumn>& columns_;
    const std::vector<EntryName>& entries_;
    const bool fromUnmarked_;
    const ColumnReach reaches_;
    const db::Dialect dialect_;
    const bool known_;  // the table of known names is there
    const std::string knownTable_;
};

void NameCarry::LearnNames() {
    if (!known_) return;
    // The names the entries had, then those they have now.
    std::vector<EntryName> names;
    for (const EntryName& entry : entries_) {
        if (!entry.former.empty() && entry.former != entry.name) {
            names.push_back({entry.key, entry.former, entry.kind, ""});
        }
    }
    for (const EntryName& entry : entries_) {
        if (!entry.name.empty()) names.push_back({entry.key, entry.name, entry.kind, ""});
    }
    KnownNamesRoad road;
    road.known = true;  // asked for when the carry began
    KeepKnownNames(connection_, names, &road);
}

void NameCarry::EachEntry() {
    LearnNames();
    for (const ReferenceColumn& column : columns_) {
        if (!reaches_(column)) continue;
        const std::string table = Quoted(connection_, column.table);
        const std::string name = table + "." + Quoted(connection_, column.fullName);
        for (const EntryName& entry : entries_) {
            if (!OfKind(column, entry)) continue;
            std::vector<com::Variant> params = {com::Variant(entry.name), com::Variant(entry.key),
                                                com::Variant(entry.name)};
            const std::string text =
                "UPDATE " + table + " SET " + Quoted(connection_, column.fullName) + " = ? WHERE " +
                table + "." + Quoted(connection_, column.listId) + " = ? AND (" + name +
                " IS NULL OR " + name + " <> ?)" + CarriedRow(column, table, params);
            connection_.Execute(text, params);
        }
    }
}

bool NameCarry::MakeEntriesTable() {
    // On disk on a server: a whole load's entries may not fit a memory table. Its key takes a
    // ListID whole: on a server that asks for the DYNAMIC row format, whatever the server's
    // default. A failed statement leaves the caller's transaction as it was.
    try {
        connection_.Execute(
            dialect_ == db::Dialect::MySQL
                ? std::string("CREATE TEMPORARY TABLE IF NOT EXISTS ") + kRenameTable +
                      " (k VARCHAR(255) NOT NULL PRIMARY KEY, n VARCHAR(255) NULL, "
                      "t VARCHAR(40) NOT NULL, o VARCHAR(255) NULL) DEFAULT CHARSET=utf8mb4 "
                      "ROW_FORMAT=DYNAMIC"
                : std::string("CREATE TEMP TABLE IF NOT EXISTS ") + kRenameTable +
                      " (k TEXT NOT NULL PRIMARY KEY, n TEXT, t TEXT NOT NULL, o TEXT) WITHOUT "
                      "ROWID");
    } catch (const com::ComError&) {
        return false;
    }
    connection_.Execute(std::string("DELETE FROM ") + kRenameTable);
    bool anyFormer = false;
    for (std::size_t at = 0; at < entries_.size(); at += kChunk) {
        const std::size_t count = std::min(kChunk, entries_.size() - at);
        std::vector<com::Variant> params;
        for (std::size_t i = 0; i < count; ++i) {
            const EntryName& entry = entries_[at + i];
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
        connection_.Execute(std::string("INSERT INTO ") + kRenameTable + " (k, n, t, o) VALUES " +
                                Markers(count, "(?, ?, ?, ?)"),
                            params);
    }
    if (known_) {
        // The names the entries had and have now, each once. An outer join rather than NOT
        // EXISTS: a server runs a dependent subquery per entry, at several times the cost of
        // the same index look-up made as a join.
        for (const char* column : {"o", "n"}) {
            if (std::string_view(column) == "o" && !anyFormer) continue;
            const std::string c = std::string("c.") + column;
            connection_.Execute("INSERT INTO " + knownTable_ +
                                " (ListKind, ListID, FullName) SELECT c.t, c.k, " + c + " FROM " +
                                kRenameTable + " c LEFT JOIN " + knownTable_ +
                                " f ON f.ListID = c.k AND f.FullName = " + c + " WHERE " + c +
                                " IS NOT NULL AND f.ListID IS NULL");
        }
    }
    return true;
}

NameCarry::Joined NameCarry::Join(const ReferenceColumn& column) const {
    Joined r;
    r.column = &column;
    if (!column.kind.empty()) {
        r.ofKind = " AND (c.t = ? OR c.t = '')";
        r.kindParams.emplace_back(column.kind);
    }
    r.table = Quoted(connection_, column.table);
    r.key = r.table + "." + Quoted(connection_, column.listId);
    r.name = r.table + "." + Quoted(connection_, column.fullName);
    // Rows naming an entry otherwise than the company, the only ones the statements touch.
    // The carry's entries lead, each finding its rows by the column's index: the cost follows
    // the rows naming them, not the table's size.
    r.joined = std::string(kRenameTable) +
               (dialect_ == db::Dialect::MySQL ? " c STRAIGHT_JOIN " : " c CROSS JOIN ") + r.table +
               " ON c.k = " + r.key;
    r.differs = dialect_ == db::Dialect::MySQL
                    ? "(" + r.name + " IS NULL OR BINARY " + r.name + " <> BINARY c.n)"
                    : "(" + r.name + " IS NULL OR " + r.name + " <> c.n)";
    return r;
}

std::vector<bool> NameCarry::ColumnsToCarry(const std::vector<Joined>& joined) {
    // Most reached columns hold no row to carry (empty tables, references that may name
    // several lists, documents of other entries): one look finds those that do, a statement
    // per hundred columns. A whole load of a list whose names the documents already hold (a
    // fresh populate) writes nothing.
    try {
        std::vector<std::string> froms;
        std::vector<std::vector<com::Variant>> params;
        for (const Joined& r : joined) {
            froms.push_back(r.joined + " WHERE " + r.differs + r.ofKind);
            params.push_back(r.kindParams);
        }
        return HoldRows(connection_, froms, params);
    } catch (const com::ComError&) {
        // A server that opens a temporary table only once in a statement (MySQL; MariaDB
        // takes it) refuses the look above, leaving the transaction as it was: one look per
        // column instead.
    }
    std::vector<bool> toCarry(joined.size(), false);
    for (std::size_t i = 0; i < joined.size(); ++i) {
        const Joined& r = joined[i];
        auto rs = connection_.OpenRecordset(
            "SELECT 1 FROM " + r.joined + " WHERE " + r.differs + r.ofKind + " LIMIT 1",
            r.kindParams, db::adOpenForwardOnly, db::adLockReadOnly);
        toCarry[i] = !rs->Eof();
    }
    return toCarry;
}

void NameCarry::CarryJoined(const Joined& r) {
    const ReferenceColumn& column = *r.column;
    if (known_ && fromUnmarked_) {
        // The names the company gave an entry the mirror's list did not hold, as the rows not
        // marked were loaded with them: names the mirror has known it by.
        std::vector<com::Variant> params = r.kindParams;
        connection_.Execute("INSERT INTO " + knownTable_ +
                                " (ListKind, ListID, FullName) SELECT DISTINCT c.t, c.k, " +
                                r.name + " FROM " + r.joined + " WHERE c.o IS NULL AND " + r.name +
                                " IS NOT NULL AND " + r.name + " <> c.n" + r.ofKind +
                                Unmarked(connection_, column, r.table) +
                                " AND NOT EXISTS (SELECT 1 FROM " + knownTable_ +
                                " f WHERE f.ListID = c.k AND f.FullName = " + r.name + ")",
                            params);
    }
    // The marks (a row's Status, a line's owners) and the names known are read only for the
    // rows whose name differs: read for every row, they cost many times the scan.
    std::vector<com::Variant> params = r.kindParams;
    const std::string carry = CarriedRow(column, r.table, params);
    if (dialect_ == db::Dialect::MySQL) {
        // Names compared byte for byte: a rename may change only letter case or spaces. A row
        // that is not carried is not joined: the server writes the rows it joins in a second
        // pass, looking each up again, so a row set to itself still cost that.
        connection_.Execute("UPDATE " + r.joined + " SET " + r.name + " = c.n WHERE " + r.differs +
                                r.ofKind + carry,
                            params);
        return;
    }
    const std::string x = "x." + Quoted(connection_, column.listId);
    const std::string xName = "x." + Quoted(connection_, column.fullName);
    connection_.Execute("UPDATE " + r.table + " SET " + Quoted(connection_, column.fullName) +
                            " = (SELECT c.n FROM " + kRenameTable + " AS c WHERE c.k = " + r.key +
                            ") WHERE " + r.table + ".rowid IN (SELECT x.rowid FROM " +
                            kRenameTable + " AS c CROSS JOIN " + r.table + " AS x ON c.k = " + x +
                            " WHERE (" + xName + " IS NULL OR " + xName + " <> c.n)" + r.ofKind +
                            ")" + carry,
                        params);
}

void NameCarry::FromEntriesTable() {
    std::vector<Joined> joined;
    for (const ReferenceColumn& column : columns_) {
        if (reaches_(column)) joined.push_back(Join(column));
    }
    const std::vector<bool> toCarry = ColumnsToCarry(joined);
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (toCarry[i]) CarryJoined(joined[i]);
    }
}

void NameCarry::FromBoundValues() {
    LearnNames();
    for (std::size_t at = 0; at < entries_.size(); at += kBoundEntries) {
        const std::size_t end = std::min(entries_.size(), at + kBoundEntries);
        // Each reached column's entries of its kind, and one look, for a hundred columns or
        // fewer, at which hold a row naming one of them otherwise.
        std::vector<const ReferenceColumn*> reached;
        std::vector<std::vector<const EntryName*>> ofColumn;
        std::vector<std::string> froms;
        std::vector<std::vector<com::Variant>> params;
        for (const ReferenceColumn& column : columns_) {
            if (!reaches_(column)) continue;
            std::vector<const EntryName*> of;
            for (std::size_t i = at; i < end; ++i) {
                if (OfKind(column, entries_[i])) of.push_back(&entries_[i]);
            }
            if (of.empty()) continue;
            const Bound bound = Bind(column, of);
            // The values in the order of their markers: each piece is made in its turn.
            std::vector<com::Variant>& values = params.emplace_back();
            const std::string keys = bound.Keys(values);
            const std::string differs = bound.Differs(values);
            froms.push_back(bound.table + " WHERE " + keys + " AND " + differs);
            reached.push_back(&column);
            ofColumn.push_back(std::move(of));
        }
        const std::vector<bool> toCarry = HoldRows(connection_, froms, params);
        for (std::size_t i = 0; i < reached.size(); ++i) {
            if (toCarry[i]) CarryBound(*reached[i], ofColumn[i]);
        }
    }
}

NameCarry::Bound NameCarry::Bind(const ReferenceColumn& column,
                                 const std::vector<const EntryName*>& entries) const {
    const std::string table = Quoted(connection_, column.table);
    return Bound{dialect_, entries, table, table + "." + Quoted(connection_, column.listId),
                 table + "." + Quoted(connection_, column.fullName)};
}

std::string NameCarry::Bound::ByKey(std::vector<com::Variant>& params, bool kind) const {
    std::string text = "CASE " + key;
    for (const EntryName* entry : entries) {
        text += " WHEN ? THEN ?";
        params.emplace_back(entry->key);
        params.emplace_back(kind ? entry->kind : entry->name);
    }
    return text + " END";
}

std::string NameCarry::Bound::Keys(std::vector<com::Variant>& params) const {
    for (const EntryName* entry : entries) params.emplace_back(entry->key);
    return key + " IN (" + Markers(entries.size(), "?") + ")";
}

std::string NameCarry::Bound::Differs(std::vector<com::Variant>& params) const {
    const std::string now = ByKey(params, false);
    // Names compared byte for byte on a server: a rename may change only letter case or spaces.
    return dialect == db::Dialect::MySQL
               ? "(" + name + " IS NULL OR BINARY " + name + " <> BINARY (" + now + "))"
               : "(" + name + " IS NULL OR " + name + " <> (" + now + "))";
}

void NameCarry::CarryBound(const ReferenceColumn& column,
                           const std::vector<const EntryName*>& entries) {
    const Bound bound = Bind(column, entries);
    if (known_ && fromUnmarked_) {
        // As CarryJoined keeps them, for the entries the mirror's list did not hold.
        std::vector<const EntryName*> unlisted;
        for (const EntryName* entry : entries) {
            if (entry->former.empty()) unlisted.push_back(entry);
        }
        if (!unlisted.empty()) {
            const Bound of = Bind(column, unlisted);
            std::vector<com::Variant> params;
            const std::string kind = of.ByKey(params, true);
            const std::string keys = of.Keys(params);
            const std::string now = of.ByKey(params, false);
            connection_.Execute(
                "INSERT INTO " + knownTable_ + " (ListKind, ListID, FullName) SELECT DISTINCT " +
                    kind + ", " + of.key + ", " + of.name + " FROM " + of.table + " WHERE " + keys +
                    " AND " + of.name + " IS NOT NULL AND " + of.name + " <> (" + now + ")" +
                    Unmarked(connection_, column, of.table) + " AND NOT EXISTS (SELECT 1 FROM " +
                    knownTable_ + " f WHERE f.ListID = " + of.key + " AND f.FullName = " + of.name +
                    ")",
                params);
        }
    }
    std::vector<com::Variant> params;
    const std::string set = bound.ByKey(params, false);
    const std::string keys = bound.Keys(params);
    const std::string differs = bound.Differs(params);
    const std::string carry = CarriedRow(column, bound.table, params);
    connection_.Execute("UPDATE " + bound.table + " SET " + Quoted(connection_, column.fullName) +
                            " = " + set + " WHERE " + keys + " AND " + differs + carry,
                        params);
}

}  // namespace

int CarryEntryNames(db::Connection& connection, const std::vector<ReferenceColumn>& columns,
                    const std::vector<EntryName>& entries, bool fromUnmarked,
                    const std::function<bool(const ReferenceColumn&)>& settled) {
    if (entries.empty()) return 0;
    NameCarry(connection, columns, entries, fromUnmarked, settled).Run();
    return int(entries.size());
}

}  // namespace corvalin::mirror
