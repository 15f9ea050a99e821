#pragma once
// The description of a table column (Connection::Columns) or of a result column (a
// Recordset field). Plain value type.
#include <cstdint>
#include <string>

#include "platform/db/dialect.h"

namespace corvalin::db {

struct ColumnInfo {
    std::string name;                  // as the table or result names it
    std::string typeName;              // the database's own type name ("VARCHAR", "bit", ...)
    int32_t type = adType::adVarChar;  // ADO type number
    int64_t definedSize = 0;           // characters for text, digits for numbers
    int16_t numericScale = 0;
    bool nullable = true;
    int32_t ordinal = 0;  // 1-based position

    // Result columns only: where the value comes from (empty for expressions).
    std::string baseTable;
    std::string baseColumn;
    int16_t sqlType = 0;  // ODBC SQL type
    ValueKind kind = ValueKind::Text;
};

}  // namespace corvalin::db
