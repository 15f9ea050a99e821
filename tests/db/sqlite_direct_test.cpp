// Commands on a desktop database run compiled once on the driver's own handle: they must
// store exactly what the driver stores, inside the connection's transaction, and fail the
// way the driver fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/com/ole_date.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/db_error.h"
#include "platform/db/statement.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvalin::db {
namespace {

// Column types as the mirrors declare them, and one without a type (any value kept as is).
const char* const kColumns[] = {"t", "m", "i", "r", "n", "dec", "c", "b", "d", "x"};

class SqliteDirectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = testing::NewDesktopDatabase(dir_);
        conn_ = std::make_shared<Connection>();
        conn_->Open(path_.string());
        conn_->Execute(
            "CREATE TABLE v (id INTEGER PRIMARY KEY, t VARCHAR(40), m TEXT, i INTEGER, "
            "r DOUBLE, n NUMERIC, dec DECIMAL(19,4), c CURRENCY, b BOOLEAN, d DATETIME, x)");
    }

    // "type:value" of every column of row `id`, as SQLite holds them.
    std::vector<std::string> Stored(int id) {
        std::vector<std::string> out;
        for (const char* c : kColumns) {
            const std::string col(c);
            auto rs = conn_->OpenRecordset(
                "SELECT typeof(" + col + ") || ':' || quote(" + col + ") FROM v WHERE id = ?",
                {id});
            out.push_back(rs->Eof() ? "(no row)" : rs->Fields(0L).Value().ToString());
        }
        return out;
    }

    long Count(Connection& c) {
        return c.OpenRecordset("SELECT COUNT(*) FROM v")->Fields(0L).Value().ToLong();
    }

    testing::TempDir dir_;
    std::filesystem::path path_;
    std::shared_ptr<Connection> conn_;
};

TEST_F(SqliteDirectTest, CommandsStoreWhatTheDriverStores) {
    const std::string insert = "INSERT INTO v VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    Command command(conn_, insert);
    ASSERT_TRUE(command.IsDirect());
    const std::vector<com::Variant> values = {
        com::Variant::Null(),
        com::Variant(),
        com::Variant(42),
        com::Variant(int16_t(-7)),
        com::Variant(true),
        com::Variant(false),
        com::Variant(0.1 + 0.2),
        com::Variant(12.5),
        com::Variant(1e20),
        com::Variant(5000000000LL),
        com::Variant(com::Currency{125000}),
        com::Variant(com::Currency{-1}),
        com::Variant("007"),
        com::Variant("12.50"),
        com::Variant(""),
        com::Variant(" 5 "),
        com::Variant("true"),
        com::Variant("2024-03-05"),
        com::Variant("Caf\xC3\xA9 \xE2\x82\xAC"),
        com::Variant(com::OleDate::FromCivil(2024, 3, 5, 14, 7, 9)),
        com::Variant(com::OleDate::FromCivil(2024, 3, 5)),
    };
    int id = 0;
    for (const com::Variant& value : values) {
        const std::vector<com::Variant> row(10, value);
        std::vector<com::Variant> direct{++id}, driver{++id};
        direct.insert(direct.end(), row.begin(), row.end());
        driver.insert(driver.end(), row.begin(), row.end());
        EXPECT_EQ(command.Execute(direct), 1);
        EXPECT_EQ(conn_->Execute(insert, driver), 1);  // one-off statements: the driver
        EXPECT_EQ(Stored(id - 1), Stored(id)) << "value " << value.ToString();
    }

    // A batch binds each column with one kind for all its rows, as parameter arrays do: a
    // whole number beside a text goes as text, beside a double as a double.
    Command pair(conn_, "INSERT INTO v (id, x, r) VALUES (?, ?, ?)");
    EXPECT_EQ(pair.ExecuteBatch({{100, 5, 5}, {101, "five", 2.5}}), 2);
    EXPECT_EQ(Stored(100)[9], "text:'5'");
    EXPECT_EQ(Stored(100)[3], "real:5.0");
    EXPECT_EQ(Stored(101)[9], "text:'five'");
}

TEST_F(SqliteDirectTest, CommandsRunInsideTheConnectionsTransaction) {
    Command insert(conn_, "INSERT INTO v (id, t) VALUES (?, ?)");
    ASSERT_TRUE(insert.IsDirect());
    auto other = std::make_shared<Connection>();
    other->Open(path_.string());

    conn_->BeginTrans();
    insert.ExecuteBatch({{1, "a"}, {2, "b"}});
    conn_->Execute("INSERT INTO v (id, t) VALUES (3, 'c')");
    EXPECT_EQ(Count(*conn_), 3);
    EXPECT_EQ(Count(*other), 0);  // not committed yet
    conn_->RollbackTrans();
    EXPECT_EQ(Count(*conn_), 0);

    conn_->BeginTrans();
    insert.Execute({1, "a"});
    conn_->CommitTrans();
    EXPECT_EQ(Count(*other), 1);

    // Outside a transaction every row is stored at once, and a failing row leaves the rows
    // before it, with the driver's error.
    try {
        insert.ExecuteBatch({{2, "b"}, {3, "c"}, {1, "again"}, {4, "d"}});
        ADD_FAILURE() << "a duplicate key was stored";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, adErr::kIntegrity);
        EXPECT_EQ(e.source, "Command.ExecuteBatch");
        EXPECT_EQ(e.description, "[SQLite]UNIQUE constraint failed: v.id (19)");
    }
    EXPECT_EQ(Count(*other), 3);

    // Inside a transaction the caller rolls the whole batch back.
    conn_->BeginTrans();
    EXPECT_THROW(insert.ExecuteBatch({{10, "x"}, {1, "again"}}), com::ComError);
    conn_->RollbackTrans();
    EXPECT_EQ(Count(*other), 3);
}

TEST_F(SqliteDirectTest, QueriesAndMismatchedValuesGoThroughTheDriver) {
    Command select(conn_, "SELECT t FROM v WHERE id = ?");
    EXPECT_FALSE(select.IsDirect());
    Command missing(conn_, "INSERT INTO nosuch VALUES (?)");
    EXPECT_FALSE(missing.IsDirect());
    try {
        missing.Execute({1});
        ADD_FAILURE() << "no error for a missing table";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, adErr::kNoSuchTable);
    }
    // Too few values for the markers: the driver's refusal, not a row of nulls.
    Command insert(conn_, "INSERT INTO v (id, t) VALUES (?, ?)");
    EXPECT_THROW(insert.Execute({1}), com::ComError);
    EXPECT_EQ(Count(*conn_), 0);
    // Closing with live commands, reopening, and using them again.
    insert.Execute({1, "a"});
    conn_->Close();
    conn_->Open();
    EXPECT_TRUE(insert.IsDirect());
    insert.Execute({2, "b"});
    EXPECT_EQ(Count(*conn_), 2);
}

TEST_F(SqliteDirectTest, KeyReadsAndOneOffChangesRunDirectly) {
    conn_->Execute("INSERT INTO v (id, t, r) VALUES (1, 'a', 1.5), (2, NULL, NULL), (3, '', 2)");
    Command keys(conn_, "SELECT id, t FROM v WHERE id IN (?, ?, ?) ORDER BY id");
    using Texts = std::vector<std::vector<std::optional<std::string>>>;
    EXPECT_EQ(keys.ReadTexts({1, 2, 3}), (Texts{{"1", "a"}, {"2", std::nullopt}, {"3", ""}}));
    EXPECT_EQ(keys.ReadTexts({7, 8, 9}), Texts{});
    // The same query opened as a recordset still goes through the driver.
    auto rs = keys.OpenRecordset({1, 2, 3});
    EXPECT_EQ(rs->RecordCount(), 3);
    EXPECT_EQ(rs->Fields("t").Value().ToString(), "a");

    // One-off changes share the transaction and fail as the driver fails.
    conn_->BeginTrans();
    EXPECT_EQ(conn_->Execute("INSERT INTO v (id, t) VALUES (?, ?)", {5, "x"}), 1);
    EXPECT_EQ(conn_->Execute("UPDATE v SET t = ? WHERE id > ?", {"y", 0}), 4);
    conn_->RollbackTrans();
    EXPECT_EQ(Count(*conn_), 3);
    try {
        conn_->Execute("INSERT INTO v (id, t) VALUES (?, ?)", {1, "again"});
        ADD_FAILURE() << "a duplicate key was stored";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, adErr::kIntegrity);
        EXPECT_EQ(e.source, "Connection.Execute");
        EXPECT_EQ(e.description, "[SQLite]UNIQUE constraint failed: v.id (19)");
    }
    EXPECT_EQ(conn_->Execute("DELETE FROM v WHERE id = ?", {99}), 0);
}

// A query a connection has run once reads its rows on the handle, compiled once: every value,
// of every kind SQLite may hold in a column of each declared type, must read as the driver
// reads it (a fresh connection's first run), also once the table has changed.
TEST_F(SqliteDirectTest, RepeatedQueriesReadWhatTheDriverReads) {
    const char* const stored[] = {"NULL",
                                  "''",
                                  "'abc'",
                                  "' 12 '",
                                  "'007'",
                                  "42",
                                  "-7",
                                  "5000000000",
                                  "0",
                                  "1",
                                  "0.1 + 0.2",
                                  "12.5",
                                  "1e20",
                                  "-0.000125",
                                  "'12.50'",
                                  "'true'",
                                  "'2024-03-05'",
                                  "'2024-03-05 14:07:09'",
                                  "'14:07:09'",
                                  "'0000-00-00'",
                                  "2460000.5",
                                  "'a' || char(0) || 'b'",
                                  "X'00FF41'",
                                  "'Caf\xC3\xA9'"};
    // Every type the mirrors declare (a column without one the driver describes by its values,
    // and such a query goes to the driver every time).
    conn_->Execute(
        "CREATE TABLE k (id INTEGER PRIMARY KEY, t VARCHAR(40), m TEXT, l LONGTEXT, i INTEGER, "
        "r DOUBLE, f FLOAT, re REAL, n NUMERIC, dec DECIMAL(19,4), c CURRENCY, b BOOLEAN, "
        "d DATETIME, ts TIMESTAMP, dt DATE)");
    const int columns = 14;
    int id = 0;
    for (const char* value : stored) {
        std::string row = "INSERT INTO k VALUES (" + std::to_string(++id);
        for (int c = 0; c < columns; ++c) row += std::string(", ") + value;
        conn_->Execute(row + ")");
    }
    const std::string all = "SELECT * FROM k ORDER BY id";
    const std::string one = "SELECT * FROM k WHERE id = ?";
    auto expectDriversRows = [&](const std::string& sql, const std::vector<com::Variant>& params) {
        auto fresh = std::make_shared<Connection>();
        fresh->Open(path_.string());
        auto driver = fresh->OpenRecordset(sql, params);
        auto again = conn_->OpenRecordset(sql, params);
        ASSERT_EQ(again->FieldCount(), driver->FieldCount());
        ASSERT_EQ(again->RecordCount(), driver->RecordCount());
        for (; !driver->Eof(); driver->MoveNext(), again->MoveNext()) {
            for (long c = 0; c < driver->FieldCount(); ++c) {
                const Field& want = driver->Fields(c);
                const Field& got = again->Fields(c);
                SCOPED_TRACE(want.Name() + " of row " + driver->Fields("id").Value().ToString());
                EXPECT_EQ(got.Name(), want.Name());
                EXPECT_EQ(got.Type(), want.Type());
                EXPECT_EQ(got.Value().type(), want.Value().type());
                if (!want.Value().IsNull()) {
                    EXPECT_EQ(got.Value().ToString(), want.Value().ToString());
                }
                EXPECT_EQ(got.HoldsBytes(), want.HoldsBytes());
            }
        }
        driver.reset();
        fresh->Close();
    };
    conn_->OpenRecordset(all);
    expectDriversRows(all, {});
    conn_->OpenRecordset(one, {1});
    for (int row = 1; row <= id + 1; ++row) expectDriversRows(one, {row});

    // Another session adds a row, and this one a column: the query's columns are others now.
    {
        auto other = std::make_shared<Connection>();
        other->Open(path_.string());
        other->Execute("INSERT INTO k (id, t) VALUES (100, 'new')");
        other->Close();
    }
    conn_->Execute("ALTER TABLE k ADD COLUMN later VARCHAR(20)");
    conn_->Execute("UPDATE k SET later = 'x' WHERE id = 100");
    expectDriversRows(all, {});
    expectDriversRows(one, {100});
    EXPECT_EQ(conn_->OpenRecordset(one, {100})->Fields("later").Value().ToString(), "x");
    // Inside a transaction the query reads the transaction's rows.
    conn_->BeginTrans();
    conn_->Execute("UPDATE k SET t = 'changed' WHERE id = 100");
    EXPECT_EQ(conn_->OpenRecordset(one, {100})->Fields("t").Value().ToString(), "changed");
    conn_->RollbackTrans();
    EXPECT_EQ(conn_->OpenRecordset(one, {100})->Fields("t").Value().ToString(), "new");
}

// The text every date is stored as, against the printf form it has always had.
// Columns answers from the declared columns once the driver has described their shapes: the
// answer must be the driver's, also after the schema changes under the connection.
TEST_F(SqliteDirectTest, ColumnsAnswerAsTheCatalogue) {
    auto expectSame = [&](const std::string& table) {
        SCOPED_TRACE(table);
        const auto fast = conn_->Columns(table);
        const auto catalogue = conn_->CatalogColumns(table);
        ASSERT_EQ(fast.size(), catalogue.size());
        for (std::size_t i = 0; i < fast.size(); ++i) {
            SCOPED_TRACE(catalogue[i].name);
            EXPECT_EQ(fast[i].name, catalogue[i].name);
            EXPECT_EQ(fast[i].typeName, catalogue[i].typeName);
            EXPECT_EQ(fast[i].type, catalogue[i].type);
            EXPECT_EQ(fast[i].definedSize, catalogue[i].definedSize);
            EXPECT_EQ(fast[i].numericScale, catalogue[i].numericScale);
            EXPECT_EQ(fast[i].nullable, catalogue[i].nullable);
            EXPECT_EQ(fast[i].ordinal, catalogue[i].ordinal);
            EXPECT_EQ(fast[i].baseTable, catalogue[i].baseTable);
            EXPECT_EQ(fast[i].baseColumn, catalogue[i].baseColumn);
            EXPECT_EQ(fast[i].sqlType, catalogue[i].sqlType);
            EXPECT_EQ(fast[i].kind, catalogue[i].kind);
        }
    };
    expectSame("v");
    // The same shapes in another order and under other names, then shapes the driver has not
    // described yet: NOT NULL, defaults, other sizes.
    conn_->Execute(
        "CREATE TABLE w (x, \"when\" DATETIME, flag BOOLEAN, amount CURRENCY, q DECIMAL(19,4), "
        "n NUMERIC, r DOUBLE, i INTEGER, memo TEXT, name VARCHAR(40), id INTEGER PRIMARY KEY)");
    expectSame("w");
    conn_->Execute(
        "CREATE TABLE z (a VARCHAR(40) NOT NULL, b VARCHAR(7) DEFAULT 'x', c INTEGER DEFAULT 0, "
        "d DECIMAL(10,2), e VARCHAR(40))");
    expectSame("z");
    expectSame("z");
    // Schema changes: a column added, a table rebuilt with other types, a name in another case.
    conn_->Execute("ALTER TABLE w ADD COLUMN extra VARCHAR(40)");
    expectSame("w");
    EXPECT_EQ(conn_->Columns("w").back().name, "extra");
    conn_->Execute("DROP TABLE z");
    conn_->Execute("CREATE TABLE z (a TEXT, e INTEGER)");
    expectSame("z");
    EXPECT_EQ(conn_->Columns("z")[0].typeName, conn_->CatalogColumns("v")[2].typeName);
    expectSame("Z");
    expectSame("missing");
    EXPECT_TRUE(conn_->Columns("missing").empty());
    // Inside a transaction, a table made in it.
    conn_->BeginTrans();
    conn_->Execute("CREATE TABLE y (name VARCHAR(40), amount CURRENCY)");
    expectSame("y");
    conn_->RollbackTrans();
    EXPECT_TRUE(conn_->Columns("y").empty());
}

TEST(DateTextTest, MatchesThePrintfForm) {
    const int dates[][6] = {{2024, 3, 5, 14, 7, 9},  {1899, 12, 30, 0, 0, 0},
                            {100, 1, 1, 0, 0, 0},    {9999, 12, 31, 23, 59, 59},
                            {2000, 2, 29, 12, 0, 1}, {1970, 1, 1, 0, 0, 0}};
    for (const auto& d : dates) {
        const com::OleDate date = com::OleDate::FromCivil(d[0], d[1], d[2], d[3], d[4], d[5]);
        int y, mo, day, h, mi, s;
        date.ToCivil(y, mo, day, h, mi, s);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, day, h, mi,
                      s);
        EXPECT_EQ(DateText(date), expected);
    }
}

}  // namespace
}  // namespace corvalin::db
