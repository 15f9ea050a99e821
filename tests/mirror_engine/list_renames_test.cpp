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
    EXPECT_EQ(mirror.Rows("SELECT ListID, FullName FROM cv_known_names ORDER BY ListID, FullName"),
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
    std::vector<std::string> knownBy = EntriesKnownBy(connection, " ACME ");
    std::sort(knownBy.begin(), knownBy.end());
    EXPECT_EQ(knownBy, (std::vector<std::string>{"L1", "L9"}));
}

TEST(ListRenamesTest, AMirrorWithoutTheTableGainsItFromItsListsAndItsReferences) {
    TestMirror mirror(Backend::SQLite);
    db::Connection& connection = *mirror.connection();
    mirror.Exec("DROP TABLE cv_known_names");
    mirror.Exec(
        "INSERT INTO customer (ListID, FullName, Status) VALUES ('L1', 'Listed', NULL), "
        "('L2', 'Mine', 'UPDATE')");
    mirror.Exec(
        "INSERT INTO invoice (TxnID, CustomerRef_ListID, CustomerRef_FullName, Status) VALUES "
        "('T1', 'L1', 'Loaded', NULL), ('T2', 'L3', 'Unlisted', 'UPDATE')");
    ASSERT_TRUE(EnsureKnownNames(connection));
    EXPECT_EQ(
        mirror.Rows("SELECT ListKind, ListID, FullName FROM cv_known_names "
                    "ORDER BY ListID, FullName"),
        (std::vector<std::vector<std::string>>{
            {"entity", "L1", "Listed"}, {"entity", "L1", "Loaded"}, {"entity", "L3", "Unlisted"}}));
}

}  // namespace
}  // namespace corvalin::mirror
