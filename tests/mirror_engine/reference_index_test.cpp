// Every reference key of the mirror (<prefix>Ref_ListID) has a look-up index, made with the
// tables on every engine and by the first task on a mirror an earlier build made: a rename
// or a new key reaches the rows naming the entry without reading whole tables. A new key
// reaches the references of its own list; the catalogue, read once, follows a table change.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mirror/engine/list_renames.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/com/text.h"
#include "tests/support/mirror_fixtures.h"

namespace corvalin::mirror {
namespace {

using corvalin::testing::Backend;
using corvalin::testing::BackendParamName;
using corvalin::testing::TestMirror;

class ReferenceIndexTest : public ::testing::TestWithParam<Backend> {};

// The index names of the mirror, lower case.
std::set<std::string> IndexNames(TestMirror& mirror) {
    std::set<std::string> names;
    const auto rows =
        mirror.Rows(mirror.backend() == Backend::SQLite
                        ? "SELECT name FROM sqlite_master WHERE type = 'index'"
                        : "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE "
                          "TABLE_SCHEMA = DATABASE()");
    for (const auto& row : rows) names.insert(text::Lower(row[0]));
    return names;
}

TEST_P(ReferenceIndexTest, EveryReferenceKeyIsIndexedAndAnOlderMirrorGainsTheIndexesItLacks) {
    TestMirror mirror(GetParam());
    db::Connection& connection = *mirror.connection();
    const std::vector<ReferenceColumn> columns = ReferenceColumns(connection);
    ASSERT_GT(columns.size(), 100u);
    auto missing = [&] {
        const std::set<std::string> present = IndexNames(mirror);
        std::vector<std::string> out;
        for (const ReferenceColumn& column : columns) {
            if (!present.count(text::Lower(ReferenceIndexName(column.table, column.listId)))) {
                out.push_back(column.table + "." + column.listId);
            }
        }
        return out;
    };
    EXPECT_EQ(missing(), std::vector<std::string>());

    // A mirror an earlier build made: its first task makes them.
    for (const char* dropped : {"invoice", "invoicelinedetail", "customer"}) {
        for (const ReferenceColumn& column : columns) {
            if (column.table != dropped) continue;
            const std::string index = ReferenceIndexName(column.table, column.listId);
            mirror.Exec(GetParam() == Backend::SQLite
                            ? "DROP INDEX " + index
                            : "DROP INDEX " + index + " ON " + mirror.Table(column.table));
        }
    }
    EXPECT_FALSE(missing().empty());
    EnsureReferenceIndexes(connection);
    EXPECT_EQ(missing(), std::vector<std::string>());
    // The key of a reference is found by its index, the rows naming no entry left out.
    if (GetParam() == Backend::SQLite) {
        std::string plan;
        for (const auto& row :
             mirror.Rows("EXPLAIN QUERY PLAN UPDATE invoice SET "
                         "CustomerRef_ListID = 'x' WHERE CustomerRef_ListID = 'y'")) {
            for (const std::string& value : row) plan += value + " ";
        }
        EXPECT_NE(plan.find(ReferenceIndexName("invoice", "CustomerRef_ListID")), std::string::npos)
            << plan;
    }
}

TEST_P(ReferenceIndexTest,
       ANewKeyReachesTheReferencesOfItsOwnListAndTheCatalogueFollowsTableChanges) {
    TestMirror mirror(GetParam());
    db::Connection& connection = *mirror.connection();
    mirror.Exec(
        "INSERT INTO invoice (TxnID, CustomerRef_ListID, ClassRef_ListID) VALUES "
        "('T1', 'TMP-1', 'TMP-1')");
    mirror.Exec("INSERT INTO invoicelinedetail (IDKEY, ItemRef_ListID) VALUES ('T1', 'TMP-1')");
    mirror.Exec("INSERT INTO customer (ListID, ParentRef_ListID) VALUES ('C2', 'TMP-1')");
    const std::vector<ReferenceColumn> columns = ReferenceColumns(connection);
    ReplaceReferenceKey(connection, columns, "TMP-1", "80000001-1", "entity");
    EXPECT_EQ(mirror.Rows("SELECT CustomerRef_ListID, ClassRef_ListID FROM invoice"),
              (std::vector<std::vector<std::string>>{{"80000001-1", "TMP-1"}}));
    EXPECT_EQ(mirror.Value("SELECT ItemRef_ListID FROM invoicelinedetail"), "TMP-1");
    EXPECT_EQ(mirror.Value("SELECT ParentRef_ListID FROM customer"), "80000001-1");
    // Any list: every reference column.
    ReplaceReferenceKey(connection, columns, "TMP-1", "80000002-1");
    EXPECT_EQ(mirror.Value("SELECT ItemRef_ListID FROM invoicelinedetail"), "80000002-1");
    EXPECT_EQ(mirror.Value("SELECT ClassRef_ListID FROM invoice"), "80000002-1");

    // Read once, the catalogue follows a table this connection drops or makes (on a file of
    // the test's own: the server's mirror serves the whole program).
    if (GetParam() != Backend::SQLite) return;
    auto holds = [&](const std::string& table) {
        for (const ReferenceColumn& column : ReferenceColumns(connection)) {
            if (text::Lower(column.table) == table) return true;
        }
        return false;
    };
    ASSERT_TRUE(holds("invoicelinedetail"));
    mirror.Exec("DROP TABLE invoicelinedetail");
    EXPECT_FALSE(holds("invoicelinedetail"));
    mirror.Exec(
        "CREATE TABLE invoicelinedetail (IDKEY VARCHAR(255) NULL, ItemRef_ListID VARCHAR(255) "
        "NULL, ItemRef_FullName VARCHAR(255) NULL)");
    EXPECT_TRUE(holds("invoicelinedetail"));
}

INSTANTIATE_TEST_SUITE_P(Mirrors, ReferenceIndexTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB), BackendParamName);

}  // namespace
}  // namespace corvalin::mirror
