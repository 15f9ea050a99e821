// The same suite against the desktop database (SQLite) and the private MariaDB server.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/db_error.h"
#include "platform/db/recordset.h"
#include "platform/db/transaction_scope.h"
#include "tests/support/backend.h"
#include "tests/support/com_errors.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvalin::db {
namespace {

using com::Variant;

using corvalin::testing::Backend;

// Drives connections, recordsets, commands and transactions against a real database and checks
// what ends up stored. SetUp opens one connection per test, and the test then makes its own
// tables, often with CreateInvoices. Changes go in by one route, such as a command, a recordset or
// plain Execute, and are mostly checked by a separate query, so a wrong cached state shows. Where
// the two backends differ in types, provider name or grammar, the expectation branches on
// IsSQLite().
class LayerTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::SQLite) {
            auto path = testing::NewDesktopDatabase(dir_);
            connectionString_ = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path.string();
        } else {
            maria_ = std::make_unique<testing::ScratchMariaDb>();
            connectionString_ = maria_->ConnectionString();
        }
        // The connection is shared because commands and Transaction objects are built from the
        // pointer itself, while TransactionScope takes only a reference.
        conn_ = std::make_shared<Connection>();
        conn_->Open(connectionString_);
    }

    bool IsSQLite() const { return GetParam() == Backend::SQLite; }
    // An amount column as each mirror declares it.
    std::string AmountType() const { return IsSQLite() ? "CURRENCY" : "DECIMAL(15,5)"; }

    // Leaves four rows that the tests count on: T1 and T3 are ADD, T2 is DELETE, T4 is DOWNLOADED.
    // TxnID is deliberately not a key here in the schema, so tests can rewrite it and store the
    // same value twice.
    void CreateInvoices() {
        conn_->Execute(
            "CREATE TABLE invoice (TxnID VARCHAR(40) NULL, RefNumber VARCHAR(20) NULL, "
            "Amount " +
            AmountType() + " NULL, TxnDate DATETIME NULL, Status VARCHAR(10) NULL)");
        Command insert(conn_,
                       "INSERT INTO invoice (TxnID, RefNumber, Amount, TxnDate, Status) "
                       "VALUES (?, ?, ?, ?, ?)");
        // Currency counts ten-thousandths, so 105000 is 10.5.
        insert.Execute(
            {"T1", "1001", com::Currency{105000}, com::OleDate::FromCivil(2024, 3, 5), "ADD"});
        insert.Execute(
            {"T2", "1002", com::Currency{20000}, com::OleDate::FromCivil(2024, 3, 6), "DELETE"});
        insert.Execute(
            {"T3", "1003", com::Currency{30000}, com::OleDate::FromCivil(2024, 3, 7), "ADD"});
        // The one row without a date. It sorts last by TxnID, which the null check after MoveLast
        // relies on.
        insert.Execute({"T4", "1004", com::Currency{40000}, Variant::Null(), "DOWNLOADED"});
    }

    // The condition is pasted into the SQL as it stands, so the caller must quote and escape it
    // for the backend in use. Without an argument, 1=1 counts the whole table.
    long Count(const std::string& where = "1=1") {
        auto rs = conn_->OpenRecordset("SELECT COUNT(*) AS n FROM invoice WHERE " + where);
        return rs->Fields(0L).Value().ToLong();
    }

    // Members are destroyed in reverse order: the connection goes first, then the server object,
    // then the directory. Keep conn_ declared last, so that it does not outlive the database it is
    // open on.
    testing::TempDir dir_;
    // Stays null on SQLite runs, where the database is a file under dir_.
    std::unique_ptr<testing::ScratchMariaDb> maria_;
    std::string connectionString_;
    std::shared_ptr<Connection> conn_;
};

TEST_P(LayerTest, OpensWithTheStringAsGivenAndNamesItsProvider) {
    EXPECT_EQ(conn_->State(), adStateOpen);
    EXPECT_EQ(conn_->ConnectionString(), connectionString_);
    EXPECT_EQ(conn_->Provider(), IsSQLite() ? "Microsoft.Jet.OLEDB.4.0" : "MSDASQL.1");
    EXPECT_EQ(conn_->dialect(), IsSQLite() ? Dialect::SQLite : Dialect::MySQL);
    // Opening an open connection is an error even with the same string; it has to be closed first.
    EXPECT_EQ(testing::ErrorNumberOf([&] { conn_->Open(connectionString_); }), adErr::kObjectOpen);
    conn_->Close();
    EXPECT_EQ(conn_->State(), adStateClosed);
    // The provider name is still answered once the connection is closed.
    EXPECT_EQ(conn_->Provider(), IsSQLite() ? "Microsoft.Jet.OLEDB.4.0" : "MSDASQL.1");
    EXPECT_EQ(testing::ErrorNumberOf([&] { conn_->Execute("SELECT 1"); }),
              adErr::kConnectionClosed);
    conn_->Close();  // a second close does nothing
}

TEST_P(LayerTest, ScopesNestAsSavepointsOfAnOpenTransaction) {
    CreateInvoices();
    {
        // No transaction is open yet, so this scope begins one and its Commit is the one that
        // makes the work permanent.
        TransactionScope own(*conn_, "sp_outer");  // its own transaction
        conn_->Execute("DELETE FROM invoice WHERE TxnID = 'T1'");
        {
            // A transaction is open by now, so this scope becomes a savepoint within it.
            TransactionScope undone(*conn_, "sp_inner");
            conn_->Execute("DELETE FROM invoice WHERE TxnID = 'T2'");
        }  // not committed: only the savepoint's work is undone
        // The same savepoint name can be used again because the scope that held it has ended.
        TransactionScope kept(*conn_, "sp_inner");
        conn_->Execute("DELETE FROM invoice WHERE TxnID = 'T3'");
        // Committing an inner scope keeps its work but leaves the outer transaction open, as the
        // next check shows.
        kept.Commit();
        EXPECT_TRUE(conn_->InTransaction());
        // The block ends by destroying kept before own, both already committed, so neither may
        // undo anything then.
        own.Commit();
    }
    EXPECT_FALSE(conn_->InTransaction());
    // Of the four rows, T1 went in the outer scope and T3 in the committed inner one. T2 came back
    // with its savepoint, which leaves T2 and T4.
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Count("TxnID IN ('T2', 'T4')"), 2);
    {
        // With nothing open, this scope owns a transaction again, and leaving it uncommitted
        // brings back both rows.
        TransactionScope dropped(*conn_, "sp_outer");
        conn_->Execute("DELETE FROM invoice");
    }
    EXPECT_EQ(Count(), 2);
}

// A commit the database refuses (a full disk; here a deferred key check) leaves no transaction
// open behind the scope: its work is undone, and the next statement commits on its own.
TEST_P(LayerTest, AScopeWhoseCommitFailsIsUndone) {
    if (!IsSQLite()) GTEST_SKIP() << "deferred key checks that fail a commit are SQLite's";
    conn_->Execute("PRAGMA foreign_keys = ON");
    conn_->Execute("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    conn_->Execute(
        "CREATE TABLE child (id INTEGER, parent INTEGER REFERENCES parent (id) DEFERRABLE "
        "INITIALLY DEFERRED)");
    {
        TransactionScope scope(*conn_, "sp_commit");
        // No parent 9 exists, but the deferred key lets the insert pass; the violation only comes
        // up at the commit.
        conn_->Execute("INSERT INTO child (id, parent) VALUES (1, 9)");
        EXPECT_THROW(scope.Commit(), com::ComError);
    }
    // SQLite keeps a transaction open when a deferred check refuses its commit, so this holds only
    // if the scope rolled back.
    EXPECT_FALSE(conn_->InTransaction());
    EXPECT_EQ(conn_->Execute("INSERT INTO parent (id) VALUES (1)"), 1);
    // The child row must be gone. Had the transaction lingered, this connection would still see
    // it.
    auto rs = conn_->OpenRecordset("SELECT COUNT(*) AS n FROM child");
    EXPECT_EQ(rs->Fields("n").Value().ToLong(), 0);
}

// A statement after which SQLite rolls the whole transaction back itself (a full disk; here a
// trigger's ROLLBACK): the scope's rollback still ends it, so the session is out of the
// transaction and the next one undoes its own work again, rather than each statement
// committing alone.
TEST_P(LayerTest, AScopeTheDatabaseRolledBackItselfIsLeft) {
    if (!IsSQLite()) GTEST_SKIP() << "a trigger that ends the whole transaction is SQLite's";
    CreateInvoices();
    // RAISE(ROLLBACK) ends the whole transaction, not just the statement. The WHEN clause limits
    // it to T2, so that T1 can be deleted first and there is earlier work to lose.
    conn_->Execute(
        "CREATE TRIGGER full_disk BEFORE DELETE ON invoice WHEN OLD.TxnID = 'T2' "
        "BEGIN SELECT RAISE(ROLLBACK, 'database or disk is full'); END");
    {
        TransactionScope scope(*conn_, "sp_full");
        conn_->Execute("DELETE FROM invoice WHERE TxnID = 'T1'");
        EXPECT_THROW(conn_->Execute("DELETE FROM invoice WHERE TxnID = 'T2'"), com::ComError);
    }
    EXPECT_FALSE(conn_->InTransaction());
    // All four are back, T1 included, although its own delete had succeeded.
    EXPECT_EQ(Count(), 4);
    {
        // Left without Commit on purpose: the row returns only if a real transaction was begun
        // here.
        Transaction tx(conn_);
        conn_->Execute("DELETE FROM invoice WHERE TxnID = 'T1'");
    }
    EXPECT_EQ(Count(), 4) << "a later transaction is undone as a whole";
}

TEST_P(LayerTest, BoundValuesArriveUnchanged) {
    conn_->Execute("CREATE TABLE t (id INTEGER NULL, name VARCHAR(100) NULL)");
    // Texts that would break or change if they were pasted into SQL instead of bound: quotes,
    // backslashes (an escape character in MySQL), non-ASCII characters and the empty string.
    const std::vector<std::string> texts = {"O'Brien", "back\\slash",         "a\\'b",
                                            "\\",      "'; DROP TABLE t; --", "déjà vu – ✓",
                                            "",        "\"quoted\""};
    Command insert(conn_, "INSERT INTO t (id, name) VALUES (?, ?)");
    for (size_t i = 0; i < texts.size(); ++i) {
        // The row's id is the text's index, so ordering by id later gives the texts back in the
        // same order.
        EXPECT_EQ(insert.Execute({int(i), texts[i]}), 1);
    }
    // Id 99 sorts after the eight texts, so the recordset stands on this null row when the reading
    // loop ends.
    insert.Execute({99, Variant::Null()});
    auto rs = conn_->OpenRecordset("SELECT id, name FROM t ORDER BY id");
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_FALSE(rs->Eof());
        EXPECT_EQ(rs->Fields("name").Value().type(), com::VarType::String);
        EXPECT_EQ(rs->Fields("name").Value().ToString(), texts[i]);
        rs->MoveNext();
    }
    EXPECT_TRUE(rs->Fields("NAME").Value().IsNull());  // null stays apart from empty text
    // A value selects exactly its own row.
    auto one = conn_->OpenRecordset("SELECT id FROM t WHERE name = ?", {"a\\'b"});
    // The text searched for has index 2 in the list, hence the id expected next.
    ASSERT_EQ(one->RecordCount(), 1);
    EXPECT_EQ(one->Fields(0L).Value().ToLong(), 2);
}

// The SQLite driver hands texts over as C strings: a NUL must not cut what is read.
TEST_P(LayerTest, ATextHoldingANulReadsBackWhole) {
    using std::string_literals::operator""s;
    conn_->Execute("CREATE TABLE t (id INTEGER NULL, name VARCHAR(100) NULL, memo TEXT NULL)");
    Command insert(conn_, "INSERT INTO t (id, name, memo) VALUES (?, ?, ?)");
    // The s suffix keeps the full length, seven characters for the first text. A plain literal
    // would end at the NUL and store only "mid".
    insert.Execute({1, "mid\0dle"s, "trail\0"s});
    insert.Execute({2, "\0lead"s, "plain"});
    // This row's NULs are made by the database itself, so reading is checked apart from the
    // binding of values.
    conn_->Execute(IsSQLite() ? "INSERT INTO t VALUES (3, 'a' || char(0) || 'b', char(0))"
                              : "INSERT INTO t VALUES (3, CONCAT('a', CHAR(0), 'b'), CHAR(0))");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"mid\0dle"s, "trail\0"s}, {"\0lead"s, "plain"}, {"a\0b"s, "\0"s}};
    auto all = conn_->OpenRecordset("SELECT name, memo FROM t ORDER BY id");
    // The same rows are read twice over, once in a single ordered result and once by key through a
    // reused command, and both must agree.
    Command one(conn_, "SELECT name, memo FROM t WHERE id = ?");
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_FALSE(all->Eof());
        auto byKey = one.OpenRecordset({int(i + 1)});
        for (Recordset* rs : {all.get(), byKey.get()}) {
            EXPECT_EQ(rs->Fields("name").Value().ToString(), expected[i].first);
            EXPECT_EQ(rs->Fields("memo").Value().ToString(), expected[i].second);
        }
        all->MoveNext();
    }
}

// Queries a run repeats row by row stay compiled: each run reads its own values whole, and a
// table changed between runs is read as it is now.
TEST_P(LayerTest, ARepeatedQueryReadsEachRunsRowsAndFollowsATableChange) {
    using std::string_literals::operator""s;
    conn_->Execute("CREATE TABLE t (id INTEGER NULL, name VARCHAR(100) NULL)");
    Command insert(conn_, "INSERT INTO t (id, name) VALUES (?, ?)");
    insert.Execute({1, "one\0a"s});
    insert.Execute({2, "two\0b"s});
    insert.Execute({3, Variant::Null()});
    // Two rounds over two ids run one query text four times with alternating values, so a row or
    // parameter left from the run before would show.
    for (int round = 0; round < 2; ++round) {
        for (int id : {1, 2}) {
            auto rs = conn_->OpenRecordset("SELECT * FROM t WHERE id = ?", {id});
            ASSERT_EQ(rs->RecordCount(), 1);
            EXPECT_EQ(rs->Fields("name").Value().ToString(), (id == 1 ? "one\0a"s : "two\0b"s));
        }
    }
    using Texts = std::vector<std::vector<std::optional<std::string>>>;
    const std::string read = "SELECT id, name FROM t WHERE id >= ? ORDER BY id";
    // ReadTexts gives each value as text, numbers too, and a null as an empty optional rather than
    // an empty string.
    EXPECT_EQ(conn_->ReadTexts(read, {2}), (Texts{{"2", "two\0b"s}, {"3", std::nullopt}}));
    EXPECT_EQ(conn_->ReadTexts(read, {3}), (Texts{{"3", std::nullopt}}));
    EXPECT_EQ(conn_->ReadTexts(read, {4}), Texts{});

    conn_->Execute("ALTER TABLE t ADD memo VARCHAR(20) NULL");
    conn_->Execute("UPDATE t SET memo = 'm' WHERE id = 1");
    // The same text as in the loop above, but its star now stands for three columns; a column list
    // kept from the earlier runs would miss memo.
    auto rs = conn_->OpenRecordset("SELECT * FROM t WHERE id = ?", {1});
    ASSERT_EQ(rs->FieldCount(), 3);
    EXPECT_EQ(rs->Fields("name").Value().ToString(), "one\0a"s);
    EXPECT_EQ(rs->Fields("memo").Value().ToString(), "m");
    conn_->Execute("DROP TABLE t");
    // With the table gone, the kept query has to fail and not answer from what it read before.
    EXPECT_THROW(conn_->ReadTexts(read, {1}), com::ComError);
    // The columns are declared in the other order this time. The query names id first, so the row
    // must read as 5, then "again".
    conn_->Execute("CREATE TABLE t (name VARCHAR(100) NULL, id INTEGER NULL)");
    conn_->Execute("INSERT INTO t (name, id) VALUES ('again', 5)");
    EXPECT_EQ(conn_->ReadTexts(read, {1}), (Texts{{"5", "again"}}));
}

TEST_P(LayerTest, FieldsCarryTypesAndValues) {
    CreateInvoices();
    auto rs = conn_->OpenRecordset("SELECT * FROM invoice ORDER BY TxnID");
    ASSERT_EQ(rs->FieldCount(), 5);
    EXPECT_EQ(rs->Fields(0L).Name(), "TxnID");
    // Columns are found whatever the case of the name. The two backends report different type
    // codes for the same DATETIME declaration.
    EXPECT_EQ(rs->Fields("txndate").Type(), IsSQLite() ? adType::adDate : adType::adDBTimeStamp);
    EXPECT_EQ(rs->Fields("TxnDate").Value().ToDate(), com::OleDate::FromCivil(2024, 3, 5));
    EXPECT_EQ(rs->Fields("Amount").Value().ToCurrency(), com::Currency{105000});
    EXPECT_EQ(rs->Fields("Status").Value().ToString(), "ADD");
    EXPECT_EQ(testing::ErrorNumberOf([&] { rs->Fields("NoSuchColumn"); }), adErr::kItemNotFound);
    // Positions start at 0, so 4 is the last of the five; one past it gives the same error as an
    // unknown name.
    EXPECT_EQ(testing::ErrorNumberOf([&] { rs->Fields(5L); }), adErr::kItemNotFound);
    rs->MoveLast();
    EXPECT_TRUE(rs->Fields("TxnDate").Value().IsNull());
    EXPECT_EQ(rs->RecordCount(), 4);
}

TEST_P(LayerTest, EmptyResultIsAtBothEnds) {
    CreateInvoices();
    auto rs = conn_->OpenRecordset("SELECT * FROM invoice WHERE 1=0");
    EXPECT_TRUE(rs->Eof());
    EXPECT_TRUE(rs->Bof());
    EXPECT_EQ(rs->RecordCount(), 0);
    EXPECT_EQ(testing::ErrorNumberOf([&] { rs->MoveFirst(); }), adErr::kNoCurrentRecord);
    // The column exists and only the row is lacking, so the error must be about the record and not
    // the item.
    EXPECT_EQ(testing::ErrorNumberOf([&] { rs->Fields("TxnID").Value(); }),
              adErr::kNoCurrentRecord);
    EXPECT_EQ(testing::ErrorNumberOf([&] { rs->MoveNext(); }), adErr::kNoCurrentRecord);
    EXPECT_EQ(rs->FieldCount(), 5);  // the columns are known without rows
}

// The updater's walk: rewrite keys of rows in the same table through the connection and
// delete the current row through the recordset, all while the snapshot is open.
TEST_P(LayerTest, SnapshotSurvivesKeyRewritesAndCurrentRowDeletes) {
    CreateInvoices();
    // Picks T1, T2 and T3. The updates below make rows stop matching this condition, and the walk
    // must still reach each one.
    auto rs = conn_->OpenRecordset(
        "SELECT * FROM invoice WHERE Status = 'ADD' OR Status = 'DELETE' ORDER BY TxnID", {},
        adOpenStatic, adLockOptimistic);
    ASSERT_EQ(rs->RecordCount(), 3);
    int visited = 0;
    while (!rs->Eof()) {
        ++visited;
        // The key is copied out before the row changes, since both the new key and the WHERE value
        // are built from it.
        std::string key = rs->Fields("TxnID").Value().ToString();
        if (rs->Fields("Status").Value().ToString() == "DELETE") {
            rs->Delete();
        } else {
            EXPECT_EQ(conn_->Execute("UPDATE invoice SET TxnID = ?, Status = ? WHERE TxnID = ?",
                                     {"NEW-" + key, "DOWNLOADED", key}),
                      1);
        }
        // Needed after a delete as well: Delete does not step on to the next row, so leaving this
        // out or moving twice would upset the visit count.
        rs->MoveNext();
    }
    EXPECT_EQ(visited, 3);
    // The deleted row leaves the recordset's count, while the rewritten ones stay in it.
    EXPECT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(Count("TxnID = 'T2'"), 0);
    EXPECT_EQ(Count("TxnID LIKE 'NEW-%' AND Status = 'DOWNLOADED'"), 2);
    EXPECT_EQ(Count("TxnID = 'T4'"), 1);
}

TEST_P(LayerTest, AddNewAndEditsBecomeStatements) {
    CreateInvoices();
    // The condition matches nothing: the recordset is opened only for its columns, so that rows
    // can be added.
    auto rs = conn_->OpenRecordset("SELECT * FROM invoice WHERE 1=0", {}, adOpenDynamic,
                                   adLockOptimistic);
    rs->AddNew();
    rs->Fields("TxnID").SetValue("N1");
    // The column converts what it is given: the double 12.5 is read back as Currency 125000, and
    // the text below as a date.
    rs->Fields("Amount").SetValue(12.5);
    rs->Fields("TxnDate").SetValue("2024-12-31");
    rs->AddNew();  // saves the row added before
    rs->Fields("TxnID").SetValue("N2");
    rs->Fields("RefNumber").SetValue("O'Neil\\");
    // Nothing follows the second row to save it, so it needs an explicit Update.
    rs->Update();
    EXPECT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->Fields("TxnID").Value().ToString(), "N2");

    auto check = conn_->OpenRecordset("SELECT * FROM invoice WHERE TxnID = ?", {"N1"});
    ASSERT_EQ(check->RecordCount(), 1);
    EXPECT_EQ(check->Fields("Amount").Value().ToCurrency(), com::Currency{125000});
    EXPECT_EQ(check->Fields("TxnDate").Value().ToDate(), com::OleDate::FromCivil(2024, 12, 31));
    // A column never set on the new row is stored as null.
    EXPECT_TRUE(check->Fields("Status").Value().IsNull());
    // The stored text is O'Neil and one backslash. MariaDB reads a backslash in a literal as an
    // escape and needs two, SQLite takes it as it is.
    EXPECT_EQ(Count("RefNumber = 'O''Neil\\" + std::string(IsSQLite() ? "" : "\\") + "'"), 1);

    // Editing a row and moving on saves the edit; of two equal rows only the current one
    // changes or goes.
    conn_->Execute("INSERT INTO invoice (TxnID, Status) VALUES ('DUP', 'ADD'), ('DUP', 'ADD')");
    auto edit = conn_->OpenRecordset("SELECT * FROM invoice WHERE TxnID = 'DUP'", {}, adOpenKeyset,
                                     adLockOptimistic);
    edit->Fields("Status").SetValue("UPDATE");
    EXPECT_EQ(edit->EditMode(), adEditInProgress);
    // There was no call to Update: moving off the row is what writes the pending edit.
    edit->MoveNext();
    EXPECT_EQ(edit->EditMode(), adEditNone);
    EXPECT_EQ(Count("Status = 'UPDATE'"), 1);
    // The cursor is on the second DUP row, so the edited one must be the one that survives.
    edit->Delete();
    EXPECT_EQ(Count("TxnID = 'DUP'"), 1);
    EXPECT_EQ(Count("TxnID = 'DUP' AND Status = 'UPDATE'"), 1);
}

TEST_P(LayerTest, AnUpdateOfAChangedRowFailsAndChangesNothing) {
    CreateInvoices();
    auto rs = conn_->OpenRecordset("SELECT * FROM invoice WHERE TxnID = 'T1'", {}, adOpenStatic,
                                   adLockOptimistic);
    // Changes a column the recordset does not edit. The update below fails all the same, so a row
    // is matched on more than its key and the columns being set.
    conn_->Execute("UPDATE invoice SET RefNumber = 'changed' WHERE TxnID = 'T1'");
    rs->Fields("Status").SetValue("ERROR");
    EXPECT_EQ(testing::ErrorNumberOf([&] { rs->Update(); }), adErr::kRowNotFound);
    EXPECT_EQ(Count("Status = 'ERROR'"), 0);
    // Drops the pending Status edit, so that the delete is tried on its own; it is refused for the
    // same changed row.
    rs->CancelUpdate();
    EXPECT_EQ(testing::ErrorNumberOf([&] { rs->Delete(); }), adErr::kRowNotFound);
    EXPECT_EQ(Count(), 4);
    // A read-only snapshot refuses changes.
    auto ro = conn_->OpenRecordset("SELECT * FROM invoice");
    // Opened without a lock type, a recordset is read-only.
    EXPECT_EQ(testing::ErrorNumberOf([&] { ro->Fields("Status").SetValue("X"); }),
              adErr::kNotUpdatable);
    EXPECT_EQ(testing::ErrorNumberOf([&] { ro->AddNew(); }), adErr::kNotUpdatable);
}

TEST_P(LayerTest, FailuresMapToTheNumbersCallersTestAndChangeNothing) {
    CreateInvoices();
    struct Failure {
        const char* sql;
        int32_t number;
        const char* text;  // part of the driver's message
    };
    // Unknown columns and a table that already exists count as kSyntax here; only a missing table
    // has a number of its own.
    for (auto [sql, number, text] : std::initializer_list<Failure>{
             {"SELEC * FROM invoice", adErr::kSyntax, "SELEC"},
             {"SELECT * FROM nosuchtable", adErr::kNoSuchTable, "nosuchtable"},
             {"CREATE TABLE invoice (x INTEGER)", adErr::kSyntax, "invoice"},
             {"SELECT nosuchcolumn FROM invoice", adErr::kSyntax, "nosuchcolumn"},
             {"DELETE FROM invoice WHERE TxnID = 'T1' AND nosuchcolumn = 1", adErr::kSyntax,
              "nosuchcolumn"},
         }) {
        SCOPED_TRACE(sql);
        try {
            conn_->Execute(sql);
            ADD_FAILURE() << "no error";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, number);
            // The two drivers word their messages differently, so only the offending name is
            // looked for.
            EXPECT_NE(e.description.find(text), std::string::npos) << e.description;
        }
    }
    EXPECT_EQ(Count(), 4);
    EXPECT_EQ(testing::ErrorNumberOf([&] { conn_->OpenRecordset("SELECT * FROM nosuchtable"); }),
              adErr::kNoSuchTable);
    // Fewer values than markers.
    EXPECT_NE(testing::ErrorNumberOf(
                  [&] { conn_->Execute("UPDATE invoice SET Status = ? WHERE TxnID = ?", {"X"}); }),
              0);
    EXPECT_EQ(Count("Status = 'X'"), 0);
}

TEST_P(LayerTest, TransactionsCommitOrRollBack) {
    CreateInvoices();
    EXPECT_EQ(conn_->BeginTrans(), 1);
    // A second BeginTrans is refused, not nested; nesting is what TransactionScope is for.
    EXPECT_EQ(testing::ErrorNumberOf([&] { conn_->BeginTrans(); }), adErr::kTransactionExists);
    conn_->Execute("DELETE FROM invoice");
    // The refused Close leaves both connection and transaction usable, so the rollback that
    // follows still works.
    EXPECT_EQ(testing::ErrorNumberOf([&] { conn_->Close(); }), adErr::kInTransaction);
    conn_->RollbackTrans();
    EXPECT_EQ(Count(), 4);
    EXPECT_EQ(testing::ErrorNumberOf([&] { conn_->CommitTrans(); }), adErr::kNoTransaction);
    {
        Transaction tx(conn_);
        conn_->Execute("DELETE FROM invoice WHERE TxnID = 'T1'");
        // Leaving without Commit rolls back.
    }
    EXPECT_EQ(Count(), 4);
    {
        Transaction tx(conn_);
        conn_->Execute("DELETE FROM invoice WHERE TxnID = 'T1'");
        tx.Commit();
    }
    EXPECT_EQ(Count(), 3);
}

TEST_P(LayerTest, CommandBatchesWriteEveryRow) {
    conn_->Execute("CREATE TABLE line (IDKEY VARCHAR(20) NULL, Seq INTEGER NULL, Amount " +
                   AmountType() +
                   " NULL, Descr VARCHAR(200) NULL, Price DOUBLE NULL, Stamp DATETIME NULL)");
    // Makes Seq unique, which the clashing batch at the end depends on.
    conn_->Execute("CREATE UNIQUE INDEX lineSeq ON line (Seq)");
    // Days stay within 1 to 28, so every month is valid. For 2501 this gives 2024-06-10 05:41:59.
    auto stamp = [](int i) {
        return com::OleDate::FromCivil(2024, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 59);
    };
    std::vector<std::vector<Variant>> rows;
    for (int i = 0; i < 2503; ++i) {
        // Nulls and texts, and whole numbers and fractions, are mixed within a column, so a batch
        // cannot take a column's kind from its first row alone. Amounts grow by 0.0125 a row.
        rows.push_back({"K" + std::to_string(i % 7), i, com::Currency{int64_t(i) * 125},
                        i % 5 == 0 ? Variant::Null() : Variant("it's \\ line " + std::to_string(i)),
                        i % 3 == 0 ? Variant(i) : Variant(i + 0.25),
                        i % 4 == 0 ? Variant::Null() : Variant(stamp(i))});
    }
    Command insert(conn_,
                   "INSERT INTO line (IDKEY, Seq, Amount, Descr, Price, Stamp) VALUES (?, ?, ?, ?, "
                   "?, ?)");
    if (!IsSQLite()) {
        EXPECT_TRUE(insert.UsesParameterArrays());
    }
    {
        Transaction tx(conn_);  // as the database writer runs its batches
        // The count returned is for the whole batch, however it is split up on the way.
        EXPECT_EQ(insert.ExecuteBatch(rows), 2503);
        tx.Commit();
    }
    // 2501 is not divisible by 3, 4 or 5, so this row has a fractional price, a stamp and a
    // description to compare.
    auto rs = conn_->OpenRecordset("SELECT * FROM line WHERE Seq = ?", {2501});
    ASSERT_EQ(rs->RecordCount(), 1);
    EXPECT_EQ(rs->Fields("Amount").Value().ToCurrency(), com::Currency{2501 * 125});
    EXPECT_EQ(rs->Fields("Descr").Value().ToString(), "it's \\ line 2501");
    EXPECT_DOUBLE_EQ(rs->Fields("Price").Value().ToDouble(), 2501.25);
    EXPECT_EQ(rs->Fields("Stamp").Value().ToDate(), stamp(2501));
    auto nulls = conn_->OpenRecordset("SELECT COUNT(*) FROM line WHERE Descr IS NULL");
    // Descr is null for multiples of 5 from 0 to 2500, which makes 501; Stamp for multiples of 4
    // over the same range, which makes 626.
    EXPECT_EQ(nulls->Fields(0L).Value().ToLong(), 501);
    EXPECT_EQ(conn_->OpenRecordset("SELECT COUNT(*) FROM line WHERE Stamp IS NULL")
                  ->Fields(0L)
                  .Value()
                  .ToLong(),
              626);

    // A failing row inside a transaction leaves nothing of the batch behind.
    std::vector<std::vector<Variant>> clash = {{"A", 5000, 1, "a", 1.0, Variant::Null()},
                                               {"B", 7, 1, "dup", 1.0, Variant::Null()}};
    {
        Transaction tx(conn_);
        // Seq 7 is taken, so the second row fails. The first, with Seq 5000, may already be in,
        // and it is the transaction's rollback that removes it.
        EXPECT_EQ(testing::ErrorNumberOf([&] { insert.ExecuteBatch(clash); }), adErr::kIntegrity);
    }
    auto after = conn_->OpenRecordset("SELECT COUNT(*) FROM line");
    EXPECT_EQ(after->Fields(0L).Value().ToLong(), 2503);
}

TEST_P(LayerTest, PreparedCommandsSurviveReopening) {
    CreateInvoices();
    Command select(conn_, "SELECT RefNumber FROM invoice WHERE TxnID = ?");
    EXPECT_EQ(select.OpenRecordset({"T3"})->Fields(0L).Value().ToString(), "1003");
    conn_->Close();
    EXPECT_EQ(testing::ErrorNumberOf([&] { select.OpenRecordset({"T3"}); }),
              adErr::kConnectionClosed);
    // Open without an argument uses the string from before. The command made earlier must then run
    // on the new session without being rebuilt.
    conn_->Open();
    EXPECT_EQ(select.OpenRecordset({"T4"})->Fields(0L).Value().ToString(), "1004");
}

// One-off changes are kept prepared by their text: repeated, after a schema change, after a
// failure and after reopening they behave as a fresh statement would.
TEST_P(LayerTest, RepeatedOneOffChangesBehaveAsFreshOnes) {
    conn_->Execute("CREATE TABLE kept (k VARCHAR(10) NOT NULL PRIMARY KEY, v VARCHAR(10) NULL)");
    const std::string insert = "INSERT INTO kept (k, v) VALUES (?, ?)";
    EXPECT_EQ(conn_->Execute(insert, {"a", "1"}), 1);
    EXPECT_EQ(conn_->Execute(insert, {"b", Variant::Null()}), 1);
    // The refused duplicate must leave the kept insert usable, since the same text runs again
    // below.
    EXPECT_EQ(testing::ErrorNumberOf([&] {
                  conn_->Execute(insert, {"a", "again"});
              }),
              adErr::kIntegrity);
    EXPECT_EQ(conn_->Execute("UPDATE kept SET v = ? WHERE k = ?", {"2", "a"}), 1);
    // A change that matches no row is not an error; it returns 0.
    EXPECT_EQ(conn_->Execute("UPDATE kept SET v = ? WHERE k = ?", {"2", "zz"}), 0);
    conn_->Execute("ALTER TABLE kept ADD w VARCHAR(10) NULL");
    EXPECT_EQ(conn_->Execute(insert, {"c", "3"}), 1);
    conn_->Close();
    conn_->Open();
    EXPECT_EQ(conn_->Execute(insert, {"d", "4"}), 1);
    auto rs = conn_->OpenRecordset("SELECT k, v, w FROM kept ORDER BY k");
    std::string seen;
    for (; !rs->Eof(); rs->MoveNext()) {
        seen += rs->Fields(0L).Value().ToString() + "=" +
                (rs->Fields(1L).Value().IsNull() ? "null" : rs->Fields(1L).Value().ToString()) +
                ";";
    }
    // a holds its updated value and no trace of the refused "again", b kept its null, and c and d
    // came in after the schema change and the reopening.
    EXPECT_EQ(seen, "a=2;b=null;c=3;d=4;");
    conn_->Execute("DROP TABLE kept");
    // Even a statement already kept prepared must report the missing table, not some
    // stale-statement error.
    EXPECT_EQ(testing::ErrorNumberOf([&] {
                  conn_->Execute(insert, {"e", "5"});
              }),
              adErr::kNoSuchTable);
}

TEST_P(LayerTest, SchemaListsNameTablesAndColumns) {
    CreateInvoices();
    conn_->Execute(
        "CREATE TABLE history (TableName VARCHAR(255) NULL, ModifiedDate DATETIME NULL)");
    auto names = conn_->TableNames();
    // The names are sorted because their order is not part of what is promised.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"history", "invoice"}));  // this database's only
    EXPECT_TRUE(conn_->TableExists("history"));
    EXPECT_FALSE(conn_->TableExists("nosuch"));
    if (IsSQLite()) {
        // Checked on SQLite only, as whether MariaDB tells table names apart by case depends on
        // the server's settings.
        EXPECT_TRUE(conn_->TableExists("HISTORY"));
    }

    auto schema = conn_->OpenSchema(adSchemaTables);
    bool found = false;
    for (; !schema->Eof(); schema->MoveNext()) {
        if (schema->Fields("Table_Name").Value().ToString() == "history") found = true;
    }
    EXPECT_TRUE(found);

    auto columns = conn_->Columns("invoice");
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_EQ(columns[0].name, "TxnID");
    EXPECT_EQ(columns[0].definedSize, 40);
    EXPECT_EQ(columns[3].name, "TxnDate");
    EXPECT_EQ(columns[3].kind, ValueKind::Date);
    // Amount, the third column, is the one AmountType declares differently for each backend.
    EXPECT_EQ(columns[2].kind, IsSQLite() ? ValueKind::Currency : ValueKind::Decimal);
}

// The updater tells the dialects apart by this probe: MySQL refuses TOP.
TEST_P(LayerTest, SelectTopIsTheSQLiteDialectsOnly) {
    conn_->Execute("CREATE TABLE history (TableName VARCHAR(255) NULL)");
    conn_->Execute("INSERT INTO history (TableName) VALUES ('a'), ('b')");
    if (IsSQLite()) {
        // SQLite's own grammar has no TOP either, so it has to be handled before the statement
        // reaches the engine. The table holds two rows, so a count of 1 shows that the limit took
        // effect.
        auto rs =
            conn_->OpenRecordset("SELECT TOP 1 * FROM  history", {}, adOpenStatic, adLockReadOnly);
        EXPECT_EQ(rs->RecordCount(), 1);
    } else {
        EXPECT_EQ(
            testing::ErrorNumberOf([&] { conn_->OpenRecordset("SELECT TOP 1 * FROM  history"); }),
            adErr::kSyntax);
        EXPECT_EQ(conn_->OpenRecordset("SELECT * FROM `history` LIMIT 1")->RecordCount(), 1);
    }
}

// Without this line none of the tests above would run. Each runs once per value, and the last
// argument supplies the backend's part of the test name.
INSTANTIATE_TEST_SUITE_P(Backends, LayerTest, ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::db
