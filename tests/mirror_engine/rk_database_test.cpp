// The mirror engine session: defaults, Connect and the thread's marks, OpenDatabase on real
// desktop files and the classification of server strings, the state check, quoting, the
// record progress relay and the release rule.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/log_writer.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_company.h"

namespace corvalin::mirror {
namespace {

// The connected mark is never cleared in a thread, so tests of an unconnected thread run on
// a thread of their own. Failures inside are reported, not thrown.
void InFreshThread(const std::function<void()>& body) {
    // A new thread starts with its own thread state, and join keeps the body's captured references
    // valid until it ends. An exception that left the thread function would end the whole process,
    // so the handlers turn it into a test failure. An ASSERT inside the body leaves just the body.
    std::thread([&] {
        try {
            body();
        } catch (const com::ComError& e) {
            ADD_FAILURE() << "ComError " << e.number << " " << e.source << ": " << e.description;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }).join();
}

// Runs `call` and returns the error it raised; fails the test when it raised none.
com::ComError ErrorOf(const std::function<void()>& call) {
    // Errors of another type are not caught here and go on to the caller of ErrorOf.
    try {
        call();
    } catch (const com::ComError& e) {
        return e;
    }
    // Reached when the call returned normally. The error numbered 0 lets the caller's own
    // comparisons run and fail instead of stopping here.
    ADD_FAILURE() << "no error raised";
    return com::ComError(0, "", "");
}

// A file that cannot be opened gives an empty string, so callers that search the text should print
// it on failure.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Leaves a file of zero bytes, which SQLite takes as a valid database without tables. An existing
// file at the path is truncated.
void MakeEmptyFile(const std::filesystem::path& path) {
    std::ofstream(path).close();
}

// The hexadecimal value is above the int32_t maximum, so the cast turns it into the negative
// number that ComError carries: 0x80047534 becomes -2147191500. The state check raises this one
// before Connect, and the next one when the database has not been opened.
constexpr int32_t kNotConnected = int32_t(0x80047534);
constexpr int32_t kNotOpened = int32_t(0x80047535);

TEST(RkDatabase, NewObjectShowsItsDefaults) {
    RkDatabase db;
    EXPECT_EQ(db.RefreshOverlapSeconds(), 15);
    EXPECT_TRUE(db.Inproc());
    EXPECT_EQ(db.DBVersion(), USVersion);
    EXPECT_EQ(db.DateMacro(), 0);
    EXPECT_EQ(db.BlockSize(), 0);
    EXPECT_FALSE(db.StartTxnDate().IsSet());
    EXPECT_FALSE(db.EndTxnDate().IsSet());
    EXPECT_EQ(db.TracePath(), "");
    // One expectation covers six flags, so a failure does not say which of them was set.
    EXPECT_FALSE(db.Append() || db.LogOperations() || db.ChunkByDate() ||
                 db.EnableTransactionTable() || db.GenericColNames() || db.IgnoreTimeOnRefresh());
    EXPECT_FALSE(db.ClusteredIndex() || db.OverwriteFlag() || db.DataExtDetailCreated() ||
                 db.CancelFlag() || db.DatabaseOpened() || db.LogTableChecked());
    EXPECT_EQ(db.Version(), "7.0.0");
}

// The setter must reject a bad value before it stores anything. The 40 set first differs from the
// default of 15, so a refusal that fell back to the default would also be noticed.
TEST(RkDatabase, RefreshOverlapSecondsRefusesValuesBelowOne) {
    RkDatabase db;
    db.SetRefreshOverlapSeconds(40);
    for (int16_t bad : {int16_t(0), int16_t(-1), int16_t(-32768)}) {
        const com::ComError e = ErrorOf([&] { db.SetRefreshOverlapSeconds(bad); });
        EXPECT_EQ(e.number, int32_t(0x80040000));
        // The source begins with a capital P here, unlike the errors of the state check and
        // RaiseTableError, and the comparison is case-sensitive.
        EXPECT_EQ(e.source, "PelorObjXDB");
        EXPECT_EQ(e.description, "RefreshOverlapSeconds must be at least 1");
        EXPECT_EQ(db.RefreshOverlapSeconds(), 40);
    }
    // The lowest accepted value, directly above the refused 0.
    db.SetRefreshOverlapSeconds(1);
    EXPECT_EQ(db.RefreshOverlapSeconds(), 1);
}

TEST(RkDatabase, FormatsDateTimesForRequests) {
    RkDatabase db;
    EXPECT_EQ(db.qbFormatDateTime(com::OleDate::FromCivil(2024, 3, 5, 14, 7, 9)),
              "2024-03-05T14:07:09");
    // A date without a time is written as midnight; the time part is not left out.
    EXPECT_EQ(db.qbFormatDateTime(com::OleDate::FromCivil(1999, 12, 31)), "1999-12-31T00:00:00");
    // A default OleDate holds zero, which on the OLE date scale is 30 December 1899, so an unset
    // date is formatted like an ordinary one and callers must test IsSet themselves.
    EXPECT_EQ(db.qbFormatDateTime(com::OleDate()), "1899-12-30T00:00:00");
}

TEST(RkDatabase, ObjectsOfAThreadShareTheCatalogueAndTheConnection) {
    RkDatabase a;
    RkDatabase b;
    // These compare pointers: both sessions use one catalogue object, so a change made through one
    // would be seen through the other.
    EXPECT_EQ(a.QBTables(), b.QBTables());
    EXPECT_EQ(a.QBTables(), ThreadCatalogue());
    EXPECT_EQ(a.QBTables()->Count(), 80);
    EXPECT_EQ(a.QBConn(), accounting::LibraryRoot::ForThread()->SharedConnection());
    EXPECT_EQ(a.QBConn(), b.QBConn());
}

TEST(RkDatabase, CatalogueNumbersAgreeWithTheAccountingEnumeration) {
    RkDatabase db;
    const auto root = accounting::LibraryRoot::ForThread();
    int checked = 0;
    for (const auto& table : *db.QBTables()) {
        // Entries numbered 0 have nothing to compare in the enumeration. With 80 entries in the
        // catalogue and 73 checked, seven are skipped here.
        if (table->EnumValue() == 0) continue;
        EXPECT_EQ(root->GetEnumText(table->EnumValue(), accounting::qbEnumIdTable),
                  QBTables::KeyOf(table->Name()))
            << table->Name();
        ++checked;
    }
    // Without this count the loop would also pass if the catalogue were empty or if more entries
    // lost their number.
    EXPECT_EQ(checked, 73);
}

TEST(RkDatabase, UnconnectedThreadFailsTheStateCheckEvenWithADatabase) {
    InFreshThread([] {
        testing::TempDir dir;
        const auto file = dir.file("mirror.db");
        MakeEmptyFile(file);
        RkDatabase db;
        // The database is really opened first, so the missing Connect is the one reason left for
        // the calls below to fail.
        db.OpenDatabase(file.string());
        for (auto call : std::initializer_list<std::function<void()>>{
                 [&] { db.PopulateTable(36); }, [&] { db.RefreshAll(); },
                 [&] { db.CreateDataBase2("x", "", Access2000, false); },
                 [&] { db.CheckState(false, false); }}) {
            // The same number, source and text are expected from three public operations and from
            // CheckState called directly, so the connect check has to come before any other work
            // in them.
            const com::ComError e = ErrorOf(call);
            EXPECT_EQ(e.number, kNotConnected);
            EXPECT_EQ(e.source, "pelorObjXDB");
            EXPECT_EQ(e.description,
                      "You must invoke the Connect method before calling this method");
        }
    });
}

TEST(RkDatabase, ConnectSetsTheThreadMarksWithoutOpening) {
    InFreshThread([] {
        RkDatabase first;
        EXPECT_EQ(first.Connect("Tester", "QBOE"), 0);
        // This is a reference to the thread's state, so the marks changed by the second Connect
        // below are seen through it without asking again.
        ThreadState& state = CurrentThreadState();
        EXPECT_TRUE(state.connected);
        EXPECT_TRUE(state.online);
        EXPECT_EQ(state.applicationName, "Tester");
        EXPECT_EQ(first.CompanyPath(), "QBOE");
        // Connect keeps the company path in the session; the shared connection still has none
        // because nothing has been opened yet.
        EXPECT_TRUE(first.QBConn()->CompanyPath().empty());

        first.Connect("Tester", "qboe");
        // The online mark is set for "QBOE" exactly. The lower-case spelling counts as an ordinary
        // company path, and the second Connect takes the mark away again.
        EXPECT_FALSE(state.online);
        ThreadSelectionFacts facts;
        EXPECT_FALSE(facts.IsOnline());

        // A second object of a connected thread passes the connect check on its own.
        RkDatabase second;
        EXPECT_NO_THROW(second.CheckState(false, false));
        // The second argument of CheckState adds the demand for an open database. With false the
        // same session passed one line earlier.
        EXPECT_EQ(ErrorOf([&] { second.CheckState(false, true); }).number, kNotOpened);
        // The connected mark belongs to the thread, but the company path belongs to the session,
        // so the second object does not inherit "qboe".
        EXPECT_EQ(second.CompanyPath(), "");
    });
}

TEST(RkDatabase, ConnectWritesItsLogLineWhenTheLogHasAFile) {
    InFreshThread([] {
        testing::TempDir dir;
        RkDatabase db;
        const auto writer = db.QBConn()->GetLogWriter();
        // With an empty file path the first Connect has nowhere to write and must still succeed.
        // Its name is looked for later to show that the line was not kept back and written once a
        // file was set.
        writer->SetFilePath("");
        EXPECT_NO_THROW(db.Connect("Quiet", "/company.qbw"));

        const auto log = dir.file("engine.log");
        writer->SetFilePath(log.string());
        db.Connect("Corvalin Runner", "/company.qbw");
        const std::string text = ReadFile(log);
        EXPECT_NE(text.find("\t0\t"), std::string::npos) << text;
        // The application name given to Connect appears in the log line, so the text is matched
        // with its prefix rather than by the name alone.
        EXPECT_NE(text.find("Connect from: Corvalin Runner"), std::string::npos) << text;
        EXPECT_EQ(text.find("Quiet"), std::string::npos) << text;
    });
}

TEST(RkDatabase, AccessConnectionStringNamesTheProviderByExtension) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // The .mdb extension in either letter case selects the Jet provider; the other extensions
    // listed get the ACE provider. In a quoted path an inner quote is doubled, so say "hi".db is
    // written with two quotes on each side of hi.
    const Case cases[] = {
        {"/data/mirror.mdb", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/mirror.mdb"},
        {"/data/MIRROR.MDB", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/MIRROR.MDB"},
        {"/data/mirror.accdb", "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/data/mirror.accdb"},
        {"/data/mirror.db", "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/data/mirror.db"},
        {"/data/mirror.sqlite3",
         "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/data/mirror.sqlite3"},
        // A path that could end the setting is quoted, so it cannot add settings of its own.
        {"/data/a;Provider=x.mdb",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/data/a;Provider=x.mdb\""},
        {"/data/say \"hi\".db",
         "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=\"/data/say \"\"hi\"\".db\""},
    };
    // The function is static and works from the path text alone, so it needs no session and these
    // files need not exist.
    for (const Case& c : cases) EXPECT_EQ(RkDatabase::AccessConnectionString(c.path), c.expected);
}

TEST(RkDatabase, OpensDesktopFilesOfEveryKind) {
    testing::TempDir dir;
    for (const char* name : {"a.mdb", "b.MDB", "c.accdb", "d.db", "e.sqlite", "f.SQLite3"}) {
        const auto file = dir.file(name);
        // The file starts without content for each of the names, so the extension is the one thing
        // that differs between the rounds.
        MakeEmptyFile(file);
        RkDatabase db;
        EXPECT_TRUE(db.OpenDatabase(file.string()).IsEmpty());
        EXPECT_TRUE(db.DatabaseOpened()) << name;
        EXPECT_EQ(db.DBType(), Access2000) << name;
        // The type says Access2000 while the SQL dialect is SQLite. Code that builds SQL text has
        // to follow the dialect, not the type.
        EXPECT_EQ(db.DatabaseDialect(), db::Dialect::SQLite) << name;
        EXPECT_EQ(db.DatabaseSource(), file.string()) << name;
        EXPECT_EQ(db.QBConn()->DBConnectionString(),
                  RkDatabase::AccessConnectionString(file.string()));
        const auto conn = db.DatabaseConnection();
        ASSERT_NE(conn, nullptr);
        EXPECT_EQ(db.QBConn()->DBConnection(), conn);
        EXPECT_EQ(conn->State(), db::adStateOpen) << name;
        // Running real statements shows that the connection is usable, which the reported open
        // state alone would not prove. Execute returns the number of affected rows, here 1.
        conn->Execute("CREATE TABLE probe (n INTEGER)");
        EXPECT_EQ(conn->Execute("INSERT INTO probe (n) VALUES (?)", {com::Variant(7)}), 1);

        EXPECT_EQ(db.CloseDatabase(), 0);
        EXPECT_EQ(conn->State(), db::adStateClosed);
        // The session drops its pointer on closing. The local pointer taken earlier is what allows
        // the closed state to be read above.
        EXPECT_EQ(db.DatabaseConnection(), nullptr);
        // A later operation asks for OpenDatabase rather than using the missing connection.
        EXPECT_FALSE(db.DatabaseOpened());
    }
}

TEST(RkDatabase, FailedOpeningRaisesTheDatabaseErrorAndLeavesTheObjectUnopened) {
    testing::TempDir dir;
    RkDatabase db;
    // A missing file must be reported as an error and not be created silently as a new, empty
    // mirror.
    const com::ComError e = ErrorOf([&] { db.OpenDatabase(dir.file("missing.mdb").string()); });
    EXPECT_NE(e.number, 0);
    EXPECT_FALSE(db.DatabaseOpened());

    // A file that is not a database.
    const auto text = dir.file("notes.db");
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // OpenDatabase reads the file.
    std::ofstream(text) << "plain text, not a database file at all, long enough to check";
    // The same session is used again after a failed opening, so a failure must leave it able to
    // try another file.
    EXPECT_THROW(db.OpenDatabase(text.string()), com::ComError);
    EXPECT_FALSE(db.DatabaseOpened());

    // A path that would add a setting to the connection text is refused, not half-read.
    const auto odd = dir.file("a;Data Source=other.db");
    // Both files exist, so the refusal cannot come from a missing file. If the path were split at
    // its semicolon, other.db would be found and opened as the mirror by mistake.
    MakeEmptyFile(odd);
    MakeEmptyFile(dir.file("other.db"));
    EXPECT_THROW(db.OpenDatabase(odd.string()), com::ComError);
    EXPECT_FALSE(db.DatabaseOpened());
}

TEST(RkDatabase, ServerStringsAreClassifiedAsTheConnectionReportsThem) {
    struct Case {
        const char* connectionString;
        DatabaseType type;
        db::Dialect dialect;
    };
    // Nothing listens on port 1, so every opening fails after the classification.
    const Case cases[] = {
        {"Driver={MySQL ODBC 8.0 Unicode Driver};Server=127.0.0.1;Port=1;Database=m;User=u;"
         "Password=p",
         MySQL, db::Dialect::MySQL},
        // The database type reads the driver's name with its case; the SQL text follows the
        // server the connection reaches.
        {"Driver={mysql odbc 8.0 unicode driver};Server=127.0.0.1;Port=1;Database=m;User=u;"
         "Password=p",
         SQLServer, db::Dialect::MySQL},
        {"Provider=OraOLEDB.Oracle;Data Source=127.0.0.1:1/orcl;User Id=u;Password=p", Oracle,
         db::Dialect::Oracle},
        {"Provider=SQLOLEDB;Data Source=127.0.0.1,1;Initial Catalog=m;User ID=u;Password=p",
         SQLServer, db::Dialect::SQLServer},
    };
    // A fresh session for each string keeps the result of one case from passing for the next.
    for (const Case& c : cases) {
        RkDatabase db;
        EXPECT_THROW(db.OpenDatabase(c.connectionString), com::ComError) << c.connectionString;
        // The type, dialect, source and connection string are set before the opening is tried and
        // stay set when it throws. DatabaseOpened is what tells a caller whether there is a usable
        // connection.
        EXPECT_EQ(db.DBType(), c.type) << c.connectionString;
        EXPECT_EQ(db.DatabaseDialect(), c.dialect) << c.connectionString;
        EXPECT_EQ(db.DatabaseSource(), "ADOCON");
        EXPECT_EQ(db.QBConn()->DBConnectionString(), c.connectionString);
        EXPECT_FALSE(db.DatabaseOpened());
    }
}

TEST(RkDatabase, DesktopFileAfterAServerSpeaksSQLite) {
    testing::TempDir dir;
    const auto file = dir.file("mirror.mdb");
    MakeEmptyFile(file);
    RkDatabase db;
    // The failed opening is wanted here: it leaves the Oracle dialect behind in the session, which
    // the next assertion confirms before the desktop file is opened.
    EXPECT_THROW(db.OpenDatabase("Provider=OraOLEDB.Oracle;Data Source=x;User Id=u;Password=p"),
                 com::ComError);
    ASSERT_EQ(db.DatabaseDialect(), db::Dialect::Oracle);
    db.OpenDatabase(file.string());
    EXPECT_EQ(db.DBType(), Access2000);
    EXPECT_EQ(db.DatabaseDialect(), db::Dialect::SQLite);
    std::string name = "Check";
    // With the Oracle dialect still in force the name would come back in double quotes, so the
    // bare word shows that quoting follows the new database.
    EXPECT_EQ(db.QuoteTableName(name), "check");
}

TEST(RkDatabase, QuoteTableNameFollowsTheDialect) {
    testing::TempDir dir;
    const auto file = dir.file("mirror.db");
    MakeEmptyFile(file);
    RkDatabase access;
    access.OpenDatabase(file.string());
    RkDatabase mysql;
    // No server is needed for the MySQL, Oracle and SQL Server sessions: the dialect is fixed
    // before the connection is tried, and quoting depends on nothing else that these cases use.
    EXPECT_THROW(mysql.OpenDatabase("Driver={MySQL ODBC 8.0 Unicode Driver};Server=127.0.0.1;"
                                    "Port=1;Database=m;User=u;Password=p"),
                 com::ComError);
    RkDatabase oracle;
    EXPECT_THROW(oracle.OpenDatabase("Provider=OraOLEDB.Oracle;Data Source=x;User Id=u"),
                 com::ComError);
    RkDatabase server;
    EXPECT_THROW(server.OpenDatabase("Provider=SQLOLEDB;Data Source=127.0.0.1,1;User ID=u"),
                 com::ComError);

    struct Case {
        const RkDatabase* db;
        const char* name;
        // The value the caller's string holds after the call, because QuoteTableName also writes
        // the lowered name back.
        const char* lowered;
        const char* quoted;
    };
    // Oracle gets quotes even for a plain name, since it folds unquoted names to upper case and
    // would miss a lower-case table. MySQL quotes the reserved word but not "invoice". In a quoted
    // name the closing mark is doubled, so a]b becomes [a]]b] on SQL Server and the text after it
    // stays part of the name.
    const Case cases[] = {
        {&access, "History", "history", "history"},
        {&access, "Check", "check", "check"},
        {&mysql, "Check", "check", "`check`"},
        {&mysql, "Invoice", "invoice", "invoice"},
        {&oracle, "History", "history", "\"history\""},
        {&oracle, "check", "check", "\"check\""},
        {&server, "CHECK", "check", "check"},
        // Names that are not plain identifiers stay one quoted name.
        {&access, "Sales By Rep", "sales by rep", "[sales by rep]"},
        {&server, "a]b; drop table x", "a]b; drop table x", "[a]]b; drop table x]"},
        {&mysql, "x`y", "x`y", "`x``y`"},
        {&oracle, "x\"y", "x\"y", "\"x\"\"y\""},
    };
    for (const Case& c : cases) {
        // A new copy is made for each case because the call changes the string it is given.
        std::string name = c.name;
        EXPECT_EQ(c.db->QuoteTableName(name), c.quoted) << c.name;
        EXPECT_EQ(name, c.lowered) << c.name;
    }
    std::string bad = "a]b";
    // SQLite has no way to write a closing bracket inside a bracketed name, so the name is refused
    // here, while SQL Server accepts it by doubling the bracket.
    EXPECT_THROW(access.QuoteTableName(bad), com::ComError);
}

TEST(RkDatabase, CloseDatabaseWithoutADatabaseIsHarmless) {
    RkDatabase db;
    // Neither a session that never opened a database nor a second close is an error; both return
    // 0, so cleanup code may call this without checking first.
    EXPECT_EQ(db.CloseDatabase(), 0);
    EXPECT_EQ(db.CloseDatabase(), 0);
    EXPECT_FALSE(db.DatabaseOpened());
}

TEST(RkDatabase, RaiseTableErrorCarriesTheText) {
    RkDatabase db;
    // The caller's text becomes the description unchanged; the number and the source are fixed by
    // the method.
    const com::ComError e = ErrorOf([&] { db.RaiseTableError("Table not selectable"); });
    EXPECT_EQ(e.number, int32_t(0x80040BB8));
    EXPECT_EQ(e.source, "pelorObjXDB");
    EXPECT_EQ(e.description, "Table not selectable");
}

TEST(RkDatabase, RecordProgressReachesHandlersAndTheirCancelGoesBack) {
    // The session is held by pointer so that it can be released in the middle of the test while
    // the shared connection stays alive.
    auto db = std::make_unique<RkDatabase>();
    const auto connection = db->QBConn();
    // Without a handler nothing sets the cancel flag, so the answer is false and the work would go
    // on.
    EXPECT_FALSE(connection->RaiseRecordProcessed2(1, 2));

    int32_t seenCurrent = 0, seenTotal = 0;
    // The handler receives references. The flag it sets travels back through the session and
    // becomes the return value of RaiseRecordProcessed2.
    auto link = db->RecordProcessed.Connect([&](int32_t& current, int32_t& total, bool& cancel) {
        seenCurrent = current;
        seenTotal = total;
        cancel = true;
    });
    EXPECT_TRUE(connection->RaiseRecordProcessed2(10, 250));
    EXPECT_EQ(seenCurrent, 10);
    EXPECT_EQ(seenTotal, 250);

    // A released object no longer listens.
    db.reset();
    // Clearing the value first makes a late call visible: if the released session still listened,
    // it would become 11 again.
    seenCurrent = 0;
    EXPECT_FALSE(connection->RaiseRecordProcessed2(11, 250));
    EXPECT_EQ(seenCurrent, 0);
}

TEST(RkDatabase, ReleaseClearsTheApplicationName) {
    InFreshThread([] {
        // This second session stays alive throughout, so the name is cleared by the release of any
        // one session and not just by that of the thread's last.
        auto keeper = std::make_unique<RkDatabase>();
        {
            RkDatabase other;
            other.Connect("Corvalin", "/company.qbw");
            EXPECT_EQ(CurrentThreadState().applicationName, "Corvalin");
        }
        EXPECT_EQ(CurrentThreadState().applicationName, "");
        // The connected mark stays with the thread.
        EXPECT_TRUE(CurrentThreadState().connected);
    });
}

TEST(RkDatabase, StateCheckOpensTheClosedSharedConnectionBeforeAskingForTheDatabase) {
    InFreshThread([] {
        testing::TempDir dir;
        const std::string company = testing::TestCompany().Write(dir.file("acme.qbc"));
        RkDatabase db;
        db.Connect("Corvalin Tests", company);
        // Connect has not opened the company yet, so the path found on the shared connection
        // further down must have been set by the state check.
        ASSERT_TRUE(db.QBConn()->CompanyPath().empty());

        const com::ComError e = ErrorOf([&] { db.PopulateTable(36); });
        EXPECT_EQ(e.number, kNotOpened);
        EXPECT_EQ(e.source, "pelorObjXDB");
        EXPECT_EQ(e.description, "You must call OpenDatabase before calling this method");
        // The call failed for want of a database, yet the company is open by now. The check
        // therefore opens the company first and asks for the database second, and the company
        // stays open after the error.
        EXPECT_EQ(db.QBConn()->CompanyPath(), company);

        // Once the database is open the check passes and the operation itself runs.
        db.OpenDatabase(testing::NewDesktopDatabase(dir).string());
        // With both arguments true the check demands the company and the database together.
        EXPECT_NO_THROW(db.CheckState(true, true));

        // Closed again: every operation fails with the same error, never on a null connection.
        db.CloseDatabase();
        // CloseDatabase removes the opened mark along with the connection. Each operation has to
        // run the state check before it touches the connection, or it would use a null pointer
        // here.
        for (const auto& operation : std::vector<std::function<void()>>{
                 [&] { db.PopulateTable(36); }, [&] { db.PopulateAll(); },
                 [&] { db.RefreshTable(36); }, [&] { db.RefreshAll(); }}) {
            EXPECT_EQ(ErrorOf(operation).number, kNotOpened);
        }
    });
}

TEST(RkDatabase, StateCheckRaisesTheFailureOfOpeningTheCompany) {
    InFreshThread([] {
        testing::TempDir dir;
        RkDatabase db;
        db.Connect("Corvalin Tests", dir.file("missing.qbc").string());
        const com::ComError e = ErrorOf([&] { db.CheckState(true, false); });
        // The error of opening the company must come through as it is, and must not be replaced by
        // the complaint about the database.
        EXPECT_NE(e.number, kNotOpened);
        EXPECT_NE(e.number, 0);
        // A failed opening leaves no company path on the shared connection, so a later check does
        // not take the company for open.
        EXPECT_TRUE(db.QBConn()->CompanyPath().empty());
    });
}

TEST(RkDatabase, ReleaseClosesTheSharedConnectionWhoeverOpenedIt) {
    InFreshThread([] {
        testing::TempDir dir;
        const std::string company = testing::TestCompany().Write(dir.file("acme.qbc"));
        // Held outside the inner block so that the connection can be examined after the session is
        // gone.
        const auto shared = accounting::LibraryRoot::ForThread()->SharedConnection();
        {
            RkDatabase db;
            db.Connect("Corvalin Tests", company);
            // The company is opened here by the state check; Connect alone just records the path.
            db.CheckState(true, false);
            ASSERT_EQ(shared->CompanyPath(), company);
        }
        EXPECT_TRUE(shared->CompanyPath().empty());
        EXPECT_EQ(CurrentThreadState().applicationName, "");

        // Opened by the caller, closed by the release of an object that never connected.
        shared->Open("", "Corvalin", accounting::qbConnectDoNotCare, company);
        { RkDatabase bystander; }
        // The session in between never called Connect, and its release still closed the company.
        // Code that opens the shared connection itself must therefore expect to lose it when any
        // session on the thread is released.
        EXPECT_TRUE(shared->CompanyPath().empty());
    });
}

TEST(RkDatabase, ReleaseLeavesNoDatabaseConnectionBehind) {
    testing::TempDir dir;
    // A weak pointer watches the connection without keeping it alive, so expired shows whether
    // another owner was left behind.
    std::weak_ptr<db::Connection> mine;
    const auto shared = accounting::LibraryRoot::ForThread()->SharedConnection();
    // Created before the inner session but opened after it, so that the shared connection holds
    // this session's database when the inner one is released.
    auto later = std::make_unique<RkDatabase>();
    {
        RkDatabase db;
        db.OpenDatabase(testing::NewDesktopDatabase(dir, "first.mdb").string());
        mine = db.DatabaseConnection();
        later->OpenDatabase(testing::NewDesktopDatabase(dir, "second.mdb").string());
    }
    // The released session's connection is gone; the one another session handed over stays.
    EXPECT_TRUE(mine.expired());
    // A release may take back just the connection its own session handed over. Clearing the shared
    // pointer without comparing would cut off the session that is still open.
    EXPECT_EQ(shared->DBConnection(), later->DatabaseConnection());
    later.reset();
    EXPECT_EQ(shared->DBConnection(), nullptr);
}

}  // namespace
}  // namespace corvalin::mirror
