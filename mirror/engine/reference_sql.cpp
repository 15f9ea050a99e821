/*
 * Builds the SQL conditions that tell rows the user marked from the rest, and runs bulk existence
 * checks. Held is the base: Unheld is its opposite, and Unmarked and Marked apply the two to a
 * row's own status or, failing that, to its owners. Column names reach Held already quoted and
 * qualified, and HoldRows passes values as bound parameters beside the text.
 */
#include "mirror/engine/reference_sql.h"

#include <algorithm>

#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"

namespace corvalin::mirror::detail {

std::string Quoted(db::Connection& connection, std::string_view name) {
    return connection.sqlDialect().QuoteIdentifier(name);
}

// The column read as every reader of marks reads it (trimmed, any letter case).
std::string Held(const std::string& status) {
    return "UPPER(LTRIM(RTRIM(" + status +
           "))) IN ('ADD', 'UPDATE', 'UPDATEHO', 'DELETE', 'ERROR')";
}

std::string Unheld(const std::string& status) {
    // A null status makes Held null, and NOT null is still not true, so without the first test
    // unmarked rows would be lost. The brackets keep the OR from reaching conditions joined by
    // AND.
    return "(" + status + " IS NULL OR NOT " + Held(status) + ")";
}

std::string Markers(std::size_t count, const char* one) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i ? ", " : "") + std::string(one);
    return out;
}

std::string Unmarked(db::Connection& connection, const ReferenceColumn& column,
                     const std::string& table) {
    if (!column.status.empty()) {
        return " AND " + Unheld(table + "." + Quoted(connection, column.status));
    }
    std::string out;
    if (column.idKey.empty()) return out;
    // One NOT EXISTS for each owner table, joined by AND: a mark in a single owner is enough to
    // keep the row.
    for (const ReferenceColumn::Owner& owner : column.owners) {
        const std::string o = Quoted(connection, owner.table);
        out += " AND NOT EXISTS (SELECT 1 FROM " + o + " WHERE " + o + "." +
               Quoted(connection, owner.key) + " = " + table + "." +
               Quoted(connection, column.idKey) + " AND " +
               Held(o + "." + Quoted(connection, owner.status)) + ")";
    }
    return out;
}

std::string Marked(db::Connection& connection, const ReferenceColumn& column,
                   const std::string& table) {
    if (!column.status.empty()) {
        return " AND " + Held(table + "." + Quoted(connection, column.status));
    }
    // With nothing to judge by, the result adds no restriction.
    if (column.idKey.empty() || column.owners.empty()) return std::string();
    std::string any;
    for (const ReferenceColumn::Owner& owner : column.owners) {
        const std::string o = Quoted(connection, owner.table);
        // Joined by OR, the reverse of Unmarked, so one marked owner suffices. The brackets on
        // return hold the alternatives together.
        any += (any.empty() ? "" : " OR ") + std::string("EXISTS (SELECT 1 FROM ") + o + " WHERE " +
               o + "." + Quoted(connection, owner.key) + " = " + table + "." +
               Quoted(connection, column.idKey) + " AND " +
               Held(o + "." + Quoted(connection, owner.status)) + ")";
    }
    return " AND (" + any + ")";
}

// A statement of each one's own would cost a preparation and, on a server, a round trip.
std::vector<bool> HoldRows(db::Connection& connection, const std::vector<std::string>& froms,
                           const std::vector<std::vector<com::Variant>>& params) {
    std::vector<bool> holding(froms.size());
    // Gives MySQL a FROM clause for the WHERE to follow.
    const char* dual = connection.dialect() == db::Dialect::MySQL ? " FROM DUAL" : "";
    constexpr std::size_t kPerStatement = 100;
    // Well inside every database's limit of bound values.
    constexpr std::size_t kValuesPerStatement = 3000;
    for (std::size_t at = 0, end = 0; at < froms.size(); at = end) {
        std::string select;
        std::vector<com::Variant> values;
        for (end = at; end < froms.size() && end - at < kPerStatement; ++end) {
            // The first entry is taken whatever its size, so the loop always advances. With 80
            // values each, 37 entries make 2960 and the next would make 3040, so it opens a new
            // statement.
            if (end > at && values.size() + params[end].size() > kValuesPerStatement) break;
            if (end > at) select += " UNION ALL ";
            // Each part selects its own index in froms, so only the entries that hold a row come
            // back, in whatever order, and the rest stay false.
            select += "SELECT " + std::to_string(end) + dual + " WHERE EXISTS (SELECT 1 FROM " +
                      froms[end] + ")";
            values.insert(values.end(), params[end].begin(), params[end].end());
        }
        auto rs =
            connection.OpenRecordset(select, values, db::adOpenForwardOnly, db::adLockReadOnly);
        for (; !rs->Eof(); rs->MoveNext()) {
            const std::size_t i = std::size_t(rs->Fields(0L).Value().ToLong());
            if (i < holding.size()) holding[i] = true;
        }
    }
    return holding;
}

}  // namespace corvalin::mirror::detail
