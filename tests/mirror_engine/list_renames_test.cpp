// A load of a list carries the names it brings into the mirror's own references: every row
// holding an entry's ListID beside another name takes the entry's name where the user has not
// marked the row (or a line's document), or the name is one the mirror has known the entry by;
// a name the user wrote that the entry never had stays. A user's own tables and columns beside
// the mirror's are never touched.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "mirror/engine/list_renames.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/db/connection.h"
#include "tests/support/mirror_fixtures.h"

namespace corvalin::mirror {
namespace {

using corvalin::testing::Backend;
using corvalin::testing::TestMirror;

pugi::xml_document Response(const std::string& records) {
    pugi::xml_document document;
    const std::string text = "<QBXML><QBXMLMsgsRs><Rs>" + records + "</Rs></QBXMLMsgsRs></QBXML>";
    EXPECT_TRUE(document.load_string(text.c_str()));
    return document;
}

TEST(ListRenamesTest, AWholeLoadsNamesReachEveryUnmarkedReferenceOfTheMirrorsOwnTablesOnly) {
    TestMirror mirror(Backend::SQLite);
    mirror.Exec(
        "INSERT INTO invoice (TxnID, CustomerRef_ListID, CustomerRef_FullName, "
        "SalesRepRef_ListID, SalesRepRef_FullName, Status) VALUES "
        "('T1', 'L1', 'Acme', 'S1', 'CL', NULL), "
        // A name an earlier load order left behind.
        "('T2', 'L1', 'Redwood', NULL, NULL, ''), "
        // The user's change, waiting to be written back.
        "('T3', 'L1', 'Mine', NULL, NULL, 'UPDATE')");
    mirror.Exec(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_ListID, ItemRef_FullName) VALUES "
        "('T1', 'I1', 'Labor'), ('T3', 'I1', 'Labor')");
    // The user's own tables beside the mirror's, with reference-like columns.
    mirror.Exec("CREATE TABLE me_archive_invoice AS SELECT * FROM invoice");
    mirror.Exec(
        "CREATE TABLE me_odd (\"Old CustomerRef_ListID\" TEXT, "
        "\"Old CustomerRef_FullName\" TEXT, \"Memo=?||?||? /*yRef_ListID\" TEXT, "
        "\"Memo=?||?||? /*y_FullName\" TEXT)");
    mirror.Exec("INSERT INTO me_odd VALUES ('L1', 'Acme', 'L1', 'Acme')");

    RenameCarry carry(/*wholeLoad=*/true);
    carry.Note(
        *mirror.connection(),
        Response("<CustomerRet><ListID>L1</ListID><FullName>Acme Ltd</FullName></CustomerRet>"),
        "customer");
    carry.Note(*mirror.connection(),
               Response("<SalesRepRet><ListID>S1</ListID><Initial>CLX</Initial></SalesRepRet>"),
               "salesrep");
    carry.Note(*mirror.connection(),
               Response("<ItemServiceRet><ListID>I1</ListID><FullName>Labour</FullName>"
                        "</ItemServiceRet>"),
               "itemservice");
    const std::vector<ReferenceColumn> columns = ReferenceColumns(*mirror.connection());
    for (const ReferenceColumn& column : columns) {
        EXPECT_NE(column.table, "me_archive_invoice");
        EXPECT_NE(column.table, "me_odd");
    }
    EXPECT_EQ(carry.Carry(*mirror.connection(), columns, false), 3);

    EXPECT_EQ(mirror.Rows("SELECT TxnID, CustomerRef_FullName, SalesRepRef_FullName FROM invoice "
                          "ORDER BY TxnID"),
              (std::vector<std::vector<std::string>>{
                  {"T1", "Acme Ltd", "CLX"}, {"T2", "Acme Ltd", "NULL"}, {"T3", "Mine", "NULL"}}));
    // A line is marked through its document; its name is the one the item was loaded with
    // beside the line not marked, so the mirror has known the item by it.
    EXPECT_EQ(mirror.Rows("SELECT IDKEY, ItemRef_FullName FROM invoicelinedetail ORDER BY IDKEY"),
              (std::vector<std::vector<std::string>>{{"T1", "Labour"}, {"T3", "Labour"}}));
    EXPECT_TRUE(IsKnownName(*mirror.connection(), "L1", " redwood "));
    EXPECT_FALSE(IsKnownName(*mirror.connection(), "L1", "Mine"));
    EXPECT_EQ(mirror.Rows("SELECT CustomerRef_FullName FROM me_archive_invoice ORDER BY TxnID"),
              (std::vector<std::vector<std::string>>{{"Acme"}, {"Redwood"}, {"Mine"}}));
    EXPECT_EQ(mirror.Rows("SELECT * FROM me_odd"),
              (std::vector<std::vector<std::string>>{{"L1", "Acme", "L1", "Acme"}}));
}

TEST(ListRenamesTest, ARefreshCarriesWhatItRenamedOrAddedAndPassesOverAListRowTheUserMarked) {
    TestMirror mirror(Backend::SQLite);
    mirror.Exec(
        "INSERT INTO customer (ListID, FullName, Status) VALUES ('L1', 'Same', NULL), "
        "('L2', 'Mine', 'UPDATE'), ('L3', 'Old', NULL)");
    mirror.Exec(
        "INSERT INTO invoice (TxnID, CustomerRef_ListID, CustomerRef_FullName, Status) VALUES "
        "('T2', 'L2', 'Before', NULL), ('T3', 'L3', 'Old', NULL), ('T4', 'L4', 'Before', NULL), "
        // Marked: beside the name it was loaded with, and beside one the user wrote.
        "('T5', 'L3', 'Old', 'UPDATE'), ('T6', 'L3', 'Typed', 'error')");
    RenameCarry carry(/*wholeLoad=*/false);
    carry.Note(*mirror.connection(),
               Response("<CustomerRet><ListID>L1</ListID><FullName>Same</FullName></CustomerRet>"
                        "<CustomerRet><ListID>L2</ListID><FullName>Theirs</FullName></CustomerRet>"
                        "<CustomerRet><ListID>L3</ListID><FullName>New</FullName></CustomerRet>"
                        "<CustomerRet><ListID>L4</ListID><FullName>Added</FullName></CustomerRet>"),
               "customer");
    // The renamed entry and the one new to the mirror; the marked list row is not stored.
    EXPECT_EQ(carry.Carry(*mirror.connection(), ReferenceColumns(*mirror.connection()), false), 2);
    EXPECT_EQ(mirror.Rows("SELECT CustomerRef_FullName FROM invoice ORDER BY TxnID"),
              (std::vector<std::vector<std::string>>{
                  {"Before"}, {"New"}, {"Added"}, {"New"}, {"Typed"}}));
    // Both names of the renamed entry are known; of the added one, its name and the one a
    // document not marked was loaded with.
    EXPECT_EQ(mirror.Rows("SELECT ListID, FullName FROM cv_known_names WHERE ListKind <> "
                          "'#seeded' ORDER BY ListID, FullName"),
              (std::vector<std::vector<std::string>>{
                  {"L3", "New"}, {"L3", "Old"}, {"L4", "Added"}, {"L4", "Before"}}));
    // Nothing left to carry, by a refresh or a whole load: nothing run.
    for (bool wholeLoad : {false, true}) {
        RenameCarry none(wholeLoad);
        none.Note(*mirror.connection(),
                  Response("<CustomerRet><ListID>L1</ListID><FullName>Same</FullName>"
                           "</CustomerRet>"),
                  "customer");
        EXPECT_TRUE(none.Empty()) << wholeLoad;
    }
}

TEST(ListRenamesTest, TheNamesADocumentLoadStoresAreKnownSoItsMarkedRowsFollowALaterRename) {
    TestMirror mirror(Backend::SQLite);
    db::Connection& connection = *mirror.connection();
    RenameCarry documents(/*wholeLoad=*/true);
    documents.Note(connection,
                   Response("<InvoiceRet><TxnID>T1</TxnID><CustomerRef><ListID>L1</ListID>"
                            "<FullName>Acme</FullName></CustomerRef><InvoiceLineRet><ItemRef>"
                            "<ListID>I1</ListID><FullName>Labor</FullName></ItemRef>"
                            "</InvoiceLineRet></InvoiceRet>"),
                   "invoice");
    EXPECT_TRUE(documents.Empty());
    documents.KeepReferenceNames(connection);
    EXPECT_TRUE(IsKnownName(connection, "L1", "Acme"));
    EXPECT_TRUE(IsKnownName(connection, "I1", "labor"));
    // Both marked: a memo beside the loaded name, and a name the user typed.
    mirror.Exec(
        "INSERT INTO invoice (TxnID, CustomerRef_ListID, CustomerRef_FullName, Status) VALUES "
        "('T1', 'L1', 'Acme', 'UPDATE'), ('T2', 'L1', 'Other', 'UPDATE')");
    mirror.Exec(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_ListID, ItemRef_FullName) VALUES "
        "('T1', 'I1', 'Labor')");
    // The lists' first load: both entries renamed, a newcomer under the customer's old name.
    RenameCarry lists(/*wholeLoad=*/true);
    lists.Note(connection,
               Response("<CustomerRet><ListID>L1</ListID><FullName>Acme Ren</FullName>"
                        "</CustomerRet><CustomerRet><ListID>L9</ListID><FullName>Acme</FullName>"
                        "</CustomerRet>"),
               "customer");
    lists.Note(connection,
               Response("<ItemServiceRet><ListID>I1</ListID><FullName>Labour</FullName>"
                        "</ItemServiceRet>"),
               "itemservice");
    lists.Carry(connection, ReferenceColumns(connection), false);
    EXPECT_EQ(mirror.Rows("SELECT TxnID, CustomerRef_FullName FROM invoice ORDER BY TxnID"),
              (std::vector<std::vector<std::string>>{{"T1", "Acme Ren"}, {"T2", "Other"}}));
    EXPECT_EQ(mirror.Value("SELECT ItemRef_FullName FROM invoicelinedetail"), "Labour");
    EXPECT_FALSE(IsKnownName(connection, "L1", "Other"));
    // Both entries are known by the name, as the company compares names.
    EXPECT_TRUE(IsKnownName(connection, "L1", " ACME "));
    EXPECT_EQ(mirror.Rows("SELECT DISTINCT ListID FROM cv_known_names WHERE LOWER(TRIM(FullName)) "
                          "= 'acme' ORDER BY ListID"),
              (std::vector<std::vector<std::string>>{{"L1"}, {"L9"}}));
}

// A mirror without the table (an earlier build made it), one whose table a killed run made
// but did not seed, and one an earlier build seeded from every row: each ends with the names
// its lists and its rows not waiting to be written back hold, and none that only a waiting row
// holds beside an entry whose list row gives it another name. A name of an entry the lists do
// not hold is kept: the company may have given it.
TEST(ListRenamesTest, AnOlderMirrorKnowsOnlyTheNamesItsListsAndItsUnmarkedRowsHold) {
    TestMirror mirror(Backend::SQLite);
    db::Connection& connection = *mirror.connection();
    mirror.Exec(
        "INSERT INTO customer (ListID, FullName, Status) VALUES ('L1', 'Listed', NULL), "
        "('L2', 'Mine', 'UPDATE')");
    mirror.Exec("INSERT INTO itemservice (ListID, FullName) VALUES ('I1', 'Labor')");
    mirror.Exec(
        "INSERT INTO invoice (TxnID, CustomerRef_ListID, CustomerRef_FullName, Status) VALUES "
        "('T1', 'L1', 'Loaded', NULL), ('T2', 'L3', 'Unlisted', 'UPDATE'), "
        "('T3', 'L1', 'Typed', 'error'), ('T4', 'L1', 'Loaded', 'UPDATE')");
    mirror.Exec(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_ListID, ItemRef_FullName) VALUES "
        "('T1', 'I1', 'Labor'), ('T2', 'I1', 'Typed item')");
    const std::vector<std::vector<std::string>> sound = {
        {"item", "I1", "Labor"}, {"entity", "L1", "Listed"}, {"entity", "L1", "Loaded"}};
    const auto names = [&] {
        return mirror.Rows(
            "SELECT ListKind, ListID, FullName FROM cv_known_names WHERE ListKind <> '#seeded' "
            "AND ListKind <> '#unsure' ORDER BY ListID, FullName");
    };
    // What only waiting rows hold is kept apart: neither known nor a move.
    const auto unsureRows = [&] {
        return mirror.Rows(
            "SELECT ListID, FullName FROM cv_known_names WHERE ListKind = "
            "'#unsure' ORDER BY ListID, FullName");
    };
    const auto unsure = [&] {
        EXPECT_EQ(unsureRows(),
                  (std::vector<std::vector<std::string>>{{"#unsure:I1", "Typed item"},
                                                         {"#unsure:L1", "Typed"},
                                                         {"#unsure:L3", "Unlisted"}}));
        EXPECT_TRUE(IsUnsureName(connection, "L3", " unlisted"));
        EXPECT_TRUE(IsUnsureName(connection, "L1", "Typed"));
        EXPECT_FALSE(IsUnsureName(connection, "L1", "Loaded"));
        EXPECT_FALSE(IsKnownName(connection, "L3", "Unlisted"));
        // No entry is known by it: the only row holding it is the one kept apart.
        EXPECT_EQ(mirror.Count("cv_known_names", "FullName = 'Unlisted' AND ListKind <> '#unsure'"),
                  0);
    };
    const auto seeded = [&] {
        return mirror.Count("cv_known_names", "ListKind = '#seeded' AND ListID = '#seeded'");
    };
    const auto remake = [&] {
        mirror.Exec("DROP TABLE cv_known_names");
        for (const std::string& statement : KnownNamesStatements(connection.dialect())) {
            mirror.Exec(statement);
        }
    };

    mirror.Exec("DROP TABLE cv_known_names");
    ASSERT_TRUE(EnsureKnownNames(connection));
    EXPECT_EQ(names(), sound);
    EXPECT_EQ(seeded(), 1);
    unsure();

    // Made, and killed before its seeding was committed: the next look seeds it.
    remake();
    ASSERT_TRUE(EnsureKnownNames(connection));
    EXPECT_EQ(names(), sound);
    EXPECT_EQ(seeded(), 1);
    ASSERT_TRUE(EnsureKnownNames(connection));
    EXPECT_EQ(seeded(), 1);
    unsure();
    // A row no longer waiting holds nothing apart; one still waiting keeps its name apart.
    mirror.Exec("UPDATE invoice SET Status = NULL WHERE TxnID = 'T3'");
    ForgetSettledUnsureNames(connection);
    EXPECT_EQ(unsureRows(), (std::vector<std::vector<std::string>>{{"#unsure:I1", "Typed item"},
                                                                   {"#unsure:L3", "Unlisted"}}));
    mirror.Exec("UPDATE invoice SET Status = 'error' WHERE TxnID = 'T3'");

    // Seeded by an earlier build from every row, the waiting ones included.
    remake();
    mirror.Exec(
        "INSERT INTO cv_known_names (ListKind, ListID, FullName) VALUES ('entity', 'L1', "
        "'Listed'), ('entity', 'L1', 'Loaded'), ('entity', 'L1', 'Typed'), ('entity', 'L3', "
        "'Unlisted'), ('item', 'I1', 'Labor'), ('item', 'I1', 'Typed item')");
    ASSERT_TRUE(EnsureKnownNames(connection));
    std::vector<std::vector<std::string>> kept = sound;
    kept.push_back({"entity", "L3", "Unlisted"});
    EXPECT_EQ(names(), kept);
    EXPECT_EQ(seeded(), 1);
}

}  // namespace
}  // namespace corvalin::mirror
