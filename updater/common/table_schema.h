#pragma once
// The expected-column check: before a writer touches a pending row it asks whether its
// tables still have the columns it reads; DatabaseMaster::ConnectToDatabase asks the same
// for every table when DBValidateOnInit is set.
//
//   std::string missing = CheckTableSchema(13);   // "" or "Invoice:PONumber"
//
// A schema table id names a group of tables (1 account ... 28 vendorcredit; 0 and every
// other value: all groups in order, stopping at the first that reports). Each group opens
// its tables in order (each must exist: the database layer's error is raised otherwise)
// and compares the expected lists of some of them; the answer is the label of the table
// and its first missing column, from the last compared table of the group that misses
// one. Names compare without letter case, in the form the dialect gives them
// (ShortenIdentifier to 30 on Oracle). For customer, expected names ending in "_STATE"
// are skipped, since a Canadian mirror has province columns in their place.
//
// The lists are constant data of the library, ready before any check can run.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin::db {
class Recordset;
}

namespace corvalin::updater {

// One compared table: its mirror name, the label the answer starts with, and its expected
// columns in the order compared.
struct ExpectedColumns {
    std::vector<int32_t> ids;
    std::string table;
    std::string label;
    std::vector<std::string> columns;
};

// The tables a group opens, in order.
const std::vector<std::string>& SchemaGroupTables(int32_t schemaTableId);

// Makes the expected-column lists ready; calling it again changes nothing.
void InitTableSchemaData();
const std::vector<ExpectedColumns>& ExpectedColumnLists();

// "" when nothing is missing, else label followed by the missing column as listed.
std::string CheckTableSchema(int32_t schemaTableId);

// True when a field of the recordset is named `column` (upper-cased on both sides); false
// for an empty name.
bool FieldExists(std::string_view column, db::Recordset& rs);

}  // namespace corvalin::updater
