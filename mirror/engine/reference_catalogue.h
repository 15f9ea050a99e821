#pragma once
// What a mirror's catalogue holds (its tables, their columns, the reference columns), read once
// while the connection's tables version holds, for the reference look-ups, indexes, known names
// and carries (list_renames.h). Internal to the mirror engine.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mirror/engine/list_renames.h"

namespace corvalin::mirror::detail {

using ColumnNames = std::map<std::string, std::string>;  // lower case -> as listed

// The columns of `table` as the database lists them.
ColumnNames ColumnsOf(db::Connection& connection, const std::string& table);

// What was read of a mirror's catalogue, kept while the connection's tables version holds: a
// run reads it once, and again only after one of its statements changed a table.
struct Catalogue {
    std::optional<std::map<std::string, std::string>> tables;  // lower case -> as listed
    std::map<std::string, ColumnNames> columns;                // by lower-case table
    std::optional<std::vector<ReferenceColumn>> references;
    bool indexesChecked = false;
    bool allColumns = false;  // every listed table's columns read in one statement
};

Catalogue& CatalogueOf(db::Connection& connection);

// The database's tables, lower case -> as listed.
const std::map<std::string, std::string>& ListedTables(db::Connection& connection);

// On a server, the columns of every listed table not read yet, in one statement.
void ReadAllColumns(db::Connection& connection);

// The columns of a listed table (`lower`: its name in lower case); null for no such table.
const ColumnNames* CachedColumns(db::Connection& connection, const std::string& lower);

// The column's name as listed, for its lower-case name; empty when the table lacks it.
std::string Found(const ColumnNames& columns, std::string_view lower);

}  // namespace corvalin::mirror::detail
