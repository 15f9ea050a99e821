/*
 * Pins the SQL column types chosen for type words, by two routes: a dialect passed straight in,
 * and a set of session flags. The table of words covers the dialect route. The second test covers
 * the flags and how database types turn into dialects and dialects into flags.
 */
#include "mirror/schema/column_types.h"

#include <gtest/gtest.h>

namespace corvalin::mirror {
namespace {

// Words match exactly, case included: DATETIMETYPE, PRICETYPE, inttype and the empty word fall
// back to VARCHAR(255) on the four dialects, with no error.
TEST(MapColumnType, PerDialect) {
    struct Case {
        const char* word;
        const char* mysql;
        const char* sqlServer;
        const char* oracle;
        const char* sqlite;
    } cases[] = {
        {"INTTYPE", "INTEGER", "INTEGER", "NUMBER(9,0)", "INTEGER"},
        {"AMTTYPE", "DECIMAL(15,5)", "FLOAT", "NUMBER(15,6)", "DECIMAL(15,5)"},
        {"BOOLTYPE", "VARCHAR(255)", "[bit] ", "VARCHAR(5)", "BOOLEAN"},
        {"FLOATTYPE", "float", "float", "float", "REAL"},
        {"DATETYPE", "DATETIME", "DATETIME", "TIMESTAMP(0)", "DATE"},
        {"STRTYPE", "VARCHAR(255)", "VARCHAR(255)", "VARCHAR(255)", "VARCHAR(255)"},
        {"DATETIMETYPE", "VARCHAR(255)", "VARCHAR(255)", "VARCHAR(255)", "VARCHAR(255)"},
        {"PRICETYPE", "VARCHAR(255)", "VARCHAR(255)", "VARCHAR(255)", "VARCHAR(255)"},
        {"inttype", "VARCHAR(255)", "VARCHAR(255)", "VARCHAR(255)", "VARCHAR(255)"},
        {"", "VARCHAR(255)", "VARCHAR(255)", "VARCHAR(255)", "VARCHAR(255)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColumnType(c.word, db::Dialect::MySQL), c.mysql) << c.word;
        EXPECT_EQ(ColumnType(c.word, db::Dialect::SQLServer), c.sqlServer) << c.word;
        EXPECT_EQ(ColumnType(c.word, db::Dialect::Oracle), c.oracle) << c.word;
        EXPECT_EQ(ColumnType(c.word, db::Dialect::SQLite), c.sqlite) << c.word;
    }
}

TEST(MapColumnType, SessionMarks) {
    // With neither mark on a desktop database.
    ColumnTypeFlags desktop;
    // The default flags give LONG, while ColumnType with the SQLite dialect gives DECIMAL(15,5),
    // so the two routes are not interchangeable for a desktop database.
    EXPECT_EQ(MapColumnType("AMTTYPE", desktop), "LONG");
    EXPECT_EQ(MapColumnType("BOOLTYPE", desktop), "BOOLEAN");
    // The marks decide before the database type does.
    ColumnTypeFlags stale{true, false, SQLServer};
    // The first mark wins over SQLServer, whose own type for AMTTYPE would be FLOAT.
    EXPECT_EQ(MapColumnType("AMTTYPE", stale), "NUMBER(15,6)");
    // The desktop database is never taken for Oracle.
    EXPECT_FALSE(FlagsOf(DialectOf(Access2000)).oracle);
    EXPECT_EQ(DialectOf(Access2000), db::Dialect::SQLite);
    EXPECT_EQ(DialectOf(Oracle), db::Dialect::Oracle);
    EXPECT_EQ(NotesColumnType(db::Dialect::SQLite), "TEXT");
}

}  // namespace
}  // namespace corvalin::mirror
