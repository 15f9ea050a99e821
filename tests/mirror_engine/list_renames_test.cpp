// A load of a list carries the renames it brings into the references of other tables: each
// list names its entries by its own name column (a customer by FullName, a sales rep by its
// initials).
#include <string>

#include <gtest/gtest.h>

#include "mirror/engine/list_renames.h"
#include "tests/support/mirror_fixtures.h"

namespace corvalin::mirror {
namespace {

using corvalin::testing::Backend;
using corvalin::testing::TestMirror;

TEST(ListRenamesTest, ARenameTheLoadBringsReachesTheRowsThatNameTheEntryByItsOldName) {
    struct Case {
        const char* table;       // the list
        const char* nameColumn;  // its name
        const char* prefix;      // the invoice's reference to it
    };
    const Case cases[] = {{"customer", "FullName", "CustomerRef"},
                          {"salesrep", "Initial", "SalesRepRef"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        TestMirror mirror(Backend::SQLite);
        const std::string id = c.prefix + std::string("_ListID");
        const std::string name = c.prefix + std::string("_FullName");
        mirror.Exec(std::string("INSERT INTO ") + c.table + " (ListID, " + c.nameColumn +
                    ") VALUES ('L1', 'AB')");
        mirror.Exec("INSERT INTO invoice (TxnID, " + id + ", " + name +
                    ") VALUES ('T1', 'L1', 'AB'), ('T2', 'L1', 'CD')");
        ListNames before(*mirror.connection(), {c.table});
        mirror.Exec(std::string("UPDATE ") + c.table + " SET " + c.nameColumn + " = 'ABO'");
        EXPECT_EQ(before.CarryRenames(*mirror.connection()), 1);
        EXPECT_EQ(mirror.Value("SELECT " + name + " FROM invoice WHERE TxnID = 'T1'"), "ABO");
        // A row whose name the user changed keeps it.
        EXPECT_EQ(mirror.Value("SELECT " + name + " FROM invoice WHERE TxnID = 'T2'"), "CD");
    }
}

}  // namespace
}  // namespace corvalin::mirror
