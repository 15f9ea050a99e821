/*
 * Turns template type words and database dialects into the column type text used in SQL.
 * ColumnType answers for SQLite from its own list and sends the server dialects through FlagsOf
 * into MapColumnType. DialectOf leads from a database type to the dialect these functions take,
 * while the notes and large text types depend on the dialect alone. No function here keeps state.
 */
#include "mirror/schema/column_types.h"

namespace corvalin::mirror {

ColumnTypeFlags FlagsOf(db::Dialect dialect) {
    switch (dialect) {
        case db::Dialect::MySQL:
            // The values fill ColumnTypeFlags by position: Oracle mark, MySQL mark, type. Swapping
            // the two marks would still compile.
            return {false, true, MySQL};
        case db::Dialect::SQLServer:
            return {false, false, SQLServer};
        case db::Dialect::Oracle:
            return {true, false, Oracle};
        case db::Dialect::SQLite:
            break;
    }
    return {false, false, Access2000};
}

db::Dialect DialectOf(DatabaseType type) {
    switch (type) {
        case MySQL:
            return db::Dialect::MySQL;
        case SQLServer:
            return db::Dialect::SQLServer;
        case Oracle:
            return db::Dialect::Oracle;
        case Access2000:
            break;
    }
    return db::Dialect::SQLite;
}

std::string MapColumnType(std::string_view word, const ColumnTypeFlags& flags) {
    if (word == "INTTYPE") return flags.oracle ? "NUMBER(9,0)" : "INTEGER";
    // The marks are tested first, so a set Oracle mark gives NUMBER(15,6) even with databaseType
    // left at Access2000. With neither mark, SQLServer gives FLOAT and Access2000 gives LONG.
    if (word == "AMTTYPE") {
        if (flags.oracle) return "NUMBER(15,6)";
        if (flags.mysql) return "DECIMAL(15,5)";
        if (flags.databaseType != Access2000) return "FLOAT";
        return "LONG";
    }
    if (word == "STRTYPE") return "VARCHAR(255)";
    if (word == "BOOLTYPE") {
        if (flags.mysql) return "VARCHAR(255)";
        if (flags.oracle) return "VARCHAR(5)";
        if (flags.databaseType == Access2000) return "BOOLEAN";
        // Reached for SQL Server flags; the trailing space is part of the returned text.
        return "[bit] ";
    }
    if (word == "FLOATTYPE") return "float";
    if (word == "DATETYPE") return flags.oracle ? "TIMESTAMP(0)" : "DATETIME";
    return "VARCHAR(255)";
}

std::string ColumnType(std::string_view word, db::Dialect dialect) {
    // SQLite must not go through the flags: they would make AMTTYPE LONG instead of DECIMAL(15,5).
    if (dialect != db::Dialect::SQLite) return MapColumnType(word, FlagsOf(dialect));
    if (word == "INTTYPE") return "INTEGER";
    if (word == "AMTTYPE") return "DECIMAL(15,5)";
    if (word == "BOOLTYPE") return "BOOLEAN";
    if (word == "FLOATTYPE") return "REAL";
    if (word == "DATETYPE") return "DATE";
    return "VARCHAR(255)";
}

// Bounded on Oracle and SQL Server, where LargeTextColumnType gives CLOB and VARCHAR(MAX) instead.
std::string NotesColumnType(db::Dialect dialect) {
    switch (dialect) {
        case db::Dialect::MySQL:
            return "LONGTEXT";
        case db::Dialect::Oracle:
            return "VarChar(4000)";
        case db::Dialect::SQLServer:
            return "VARCHAR(2000)";
        case db::Dialect::SQLite:
            break;
    }
    return "TEXT";
}

std::string LargeTextColumnType(db::Dialect dialect) {
    switch (dialect) {
        case db::Dialect::MySQL:
            return "LONGTEXT";
        case db::Dialect::SQLServer:
            return "VARCHAR(MAX)";
        case db::Dialect::Oracle:
            return "CLOB";
        case db::Dialect::SQLite:
            break;
    }
    return "TEXT";
}

}  // namespace corvalin::mirror
