// Mirror database creation: desktop files copied from the built-in template databases, and
// the server rules for the servers that do not run here, through a scripted connection.
#include "mirror/schema/database_creation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mirror/resources/template_databases.h"
#include "mirror/schema/desktop_builder.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/db_error.h"
#include "platform/qbxml/response_template.h"
#include "tests/mirror_creation/creation_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace corvalin::mirror {
namespace {

using testing::ConnectionScript;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::SessionFields;

// The literal is larger than an int32_t can hold as a positive value, so the cast gives the
// negative number that the raised errors are compared with.
constexpr int32_t kNameError = int32_t(0x800403E8);
constexpr int32_t kConnectionStringError = int32_t(0x800403E9);

// Binary mode keeps the bytes unchanged for an exact comparison. A file that cannot be opened
// reads as an empty string, not as an error.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

com::ComError Refusal(int32_t number, const std::string& description) {
    return com::ComError(number, "Microsoft OLE DB Provider for SQL Server", description);
}

// Runs `call`, expecting a com::ComError, and returns it.
template <class Call>
com::ComError Raised(Call&& call) {
    // Other exception types are not caught here; they pass through and fail the test in
    // GoogleTest.
    try {
        call();
    } catch (const com::ComError& e) {
        return e;
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with an
    // error numbered 0 and its own checks usually fail as well.
    ADD_FAILURE() << "no error raised";
    return com::ComError(0, "", "");
}

// GoogleTest builds a new fixture for each test, so the fields start from their defaults every
// time and one test's overwrite flag cannot reach the next.
class DesktopCreationTest : public ::testing::Test {
  protected:
    int32_t Create(const std::filesystem::path& path, bool overwrite, int32_t dbVersion = 0) {
        // The session lives for one call, but creation writes its results through it into fields_.
        // That is why the tests can read databaseType, databaseSource and overwrite there
        // afterwards.
        CreationSession session = fields_.Session(dbVersion);
        return CreateMirrorDatabase(session, path.string(), "", Access2000, overwrite);
    }

    corvalin::testing::TempDir dir_;
    SessionFields fields_;
};

TEST_F(DesktopCreationTest, CopiesTheTemplateOfTheChosenEdition) {
    struct Case {
        int32_t dbVersion;
        qbxml::Edition edition;
    };
    // Versions 0 and 1 select the US and Canadian templates. 7 and -1 match no edition and are
    // expected to fall back to the US one.
    for (const Case& c : {Case{0, qbxml::Edition::US}, Case{1, qbxml::Edition::Canada},
                          Case{7, qbxml::Edition::US}, Case{-1, qbxml::Edition::US}}) {
        // The version is part of the name, so each case creates its own file, such as
        // "mirror-1.mdb", and none meets an existing one while overwrite is off.
        const auto path = dir_.file("mirror" + std::to_string(c.dbVersion) + ".mdb");
        ASSERT_EQ(Create(path, false, c.dbVersion), 0);
        EXPECT_EQ(ReadAll(path), TemplateDatabase(c.edition)) << c.dbVersion;
    }
    EXPECT_EQ(fields_.databaseType, Access2000);

    // The copy is a working mirror with the tables the loads and the updater use.
    auto connection = std::make_shared<db::Connection>();
    // This is the file of the first case, a copy of the US template.
    connection->Open(dir_.file("mirror0.mdb").string());
    std::set<std::string> tables;
    for (const auto& name : connection->TableNames()) tables.insert(name);
    for (const char* name : {"invoice", "check", "customer", "txnitemlinedetail", "dataextdetail",
                             "history", "error_table", "entity", "items", "terms", "userconfig"}) {
        // Contains asks just for the listed names, so a template with further tables still passes.
        EXPECT_THAT(tables, Contains(name));
    }
    // A write shows that the copy can be changed as well as read, and that class has these three
    // columns.
    connection->Execute("INSERT INTO class (ListID, Name, Status) VALUES (?, ?, ?)",
                        {"80000001-1", "Overhead", "ADD"});
    connection->Close();

    // The resources are there under their numbers for anyone who asks.
    std::string_view bytes;
    ASSERT_TRUE(qbxml::FindResource(104, "Custom", bytes));
    EXPECT_EQ(bytes, TemplateDatabase(qbxml::Edition::Canada));
}

TEST_F(DesktopCreationTest, ExistingFileWithoutOverwriteIsLeftAlone) {
    const auto path = dir_.file("existing.mdb");
    // Three times the template's size, so that an overwrite that failed to shorten the file would
    // leave a tail of x's and miss the size check below. The block that writes it closes the
    // stream at once, which puts the bytes on disk before creation looks at the file.
    const std::string earlier(3 * TemplateDatabase(qbxml::Edition::US).size(), 'x');
    { std::ofstream(path, std::ios::binary) << earlier; }

    // The result is 1 when an existing file is kept and 0 when a mirror is created. The path is
    // recorded as the database source even when the file is kept.
    EXPECT_EQ(Create(path, false), 1);
    EXPECT_EQ(ReadAll(path), earlier);
    EXPECT_EQ(fields_.databaseSource, path.string());
    EXPECT_FALSE(fields_.overwrite);

    // Replaced by exactly the template, however large the file was.
    EXPECT_EQ(Create(path, true), 0);
    EXPECT_EQ(std::filesystem::file_size(path), TemplateDatabase(qbxml::Edition::US).size());
    EXPECT_TRUE(fields_.overwrite);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

// A session killed in the middle of its work leaves its rollback journal, or its
// write-ahead log and shared memory, beside the file. The new mirror is never built on them.
// Both ways of making a desktop mirror: the template's copy and the table-by-table build.
TEST_F(DesktopCreationTest, OverwriteLeavesNoJournalOfTheOldFileBehind) {
    std::string source;
    // Both routes are wrapped in one signature, so the same kill and overwrite steps run against
    // each.
    const std::function<int32_t(const std::filesystem::path&, bool)> routes[] = {
        [&](const std::filesystem::path& path, bool overwrite) { return Create(path, overwrite); },
        [&](const std::filesystem::path& path, bool overwrite) {
            DesktopBuildSession session{USVersion, source};
            return CreateDesktopMirror(session, path.string(), overwrite);
        }};
    // Counts across both loops: 0 and 1 are the template copy in DELETE and WAL mode, 2 and 3 the
    // table-by-table build. The trace reads it before the file name increments it, giving
    // killed-DELETE0.mdb, killed-WAL1.mdb, killed-DELETE2.mdb and killed-WAL3.mdb.
    int route = 0;
    for (const auto& create : routes)
        for (const char* mode : {"DELETE", "WAL"}) {
            SCOPED_TRACE(std::string(mode) + (route < 2 ? " template copy" : " table by table"));
            const auto path =
                dir_.file(std::string("killed-") + mode + std::to_string(route++) + ".mdb");
            ASSERT_EQ(create(path, false), 0);
            // The session runs in a child process because SIGKILL must end it with no chance to
            // close the connection or tidy up its side files, while the test itself carries on.
            const bool killed = corvalin::testing::KilledInChild([&] {
                auto connection = std::make_shared<db::Connection>();
                connection->Open(path.string());
                // Set before the transaction begins, since SQLite does not switch into or out of
                // WAL mode inside one.
                connection->Execute(std::string("PRAGMA journal_mode=") + mode);
                // In WAL mode the rows are committed to the log; in rollback mode the
                // transaction is left open with its journal written.
                if (std::string(mode) == "DELETE") connection->BeginTrans();
                connection->Execute(
                    "INSERT INTO history (TableName, ModifiedDate) VALUES ('invoice', "
                    "'2024-01-01')");
                // The memos alone come to 3000 x 200 = 600,000 bytes, so the interrupted work
                // covers many database pages and not just one.
                for (int i = 0; i < 3000; ++i) {
                    connection->Execute(
                        "INSERT INTO invoice (TxnID, Memo) VALUES (?, ?)",
                        {com::Variant(std::to_string(i)), com::Variant(std::string(200, 'm'))});
                }
                ::kill(::getpid(), SIGKILL);
            });
            ASSERT_TRUE(killed);
            // Without a side file left by the killed session the checks below would pass and prove
            // nothing, so its presence is a precondition.
            ASSERT_TRUE(std::filesystem::exists(
                path.string() + (std::string(mode) == "WAL" ? "-wal" : "-journal")));

            ASSERT_EQ(create(path, true), 0);
            // Looked for before the file is opened again, because opening and using a database can
            // itself create side files.
            for (const char* suffix : {"-journal", "-wal", "-shm"}) {
                EXPECT_FALSE(std::filesystem::exists(path.string() + suffix)) << suffix;
            }
            auto connection = std::make_shared<db::Connection>();
            connection->Open(path.string());
            auto check = connection->OpenRecordset("PRAGMA integrity_check");
            // SQLite answers with the single value "ok" when it finds no damage. Pages replayed
            // from an old journal into the new file could break its structure.
            EXPECT_EQ(check->Fields(0L).Value().ToString(), "ok");
            for (const char* table : {"invoice", "history"}) {
                auto count =
                    connection->OpenRecordset(std::string("SELECT COUNT(*) FROM ") + table);
                // Both tables had rows in the killed session. A count above zero would mean that
                // old data came back through a leftover log or that the old file was kept.
                EXPECT_EQ(count->Fields(0L).Value().ToLong(), 0) << table;
            }
            connection->Close();
        }
}

// A file another session is working in is not replaced under it.
TEST_F(DesktopCreationTest, OverwriteIsRefusedWhileAnotherSessionHoldsTheFile) {
    const auto path = dir_.file("busy.mdb");
    ASSERT_EQ(Create(path, false), 0);
    auto reader = std::make_shared<db::Connection>();
    reader->Open(path.string());
    // Inserted before the transaction begins, so the rollback further down does not remove it.
    reader->Execute("INSERT INTO history (TableName) VALUES ('invoice')");
    reader->BeginTrans();
    // The query runs inside the open transaction, so the reader is in the middle of its work when
    // the overwrite is tried.
    reader->OpenRecordset("SELECT COUNT(*) FROM history");

    const auto error = Raised([&] { Create(path, true); });
    EXPECT_EQ(error.number, com::err::kPermissionDenied);
    EXPECT_THAT(error.description, HasSubstr("in use"));
    EXPECT_THAT(error.description, HasSubstr(path.string()));
    reader->RollbackTrans();
    // The row written before the refusal is still there, which shows that the file was neither
    // replaced nor emptied before the error was raised.
    auto count = reader->OpenRecordset("SELECT COUNT(*) FROM history");
    EXPECT_EQ(count->Fields(0L).Value().ToLong(), 1);
    reader->Close();

    // A session that only has the file open (in write-ahead-log mode, as every session
    // works) holds it too.
    reader->Open(path.string());
    EXPECT_EQ(Raised([&] { Create(path, true); }).number, com::err::kPermissionDenied);
    reader->Close();

    // Once it is closed, the file is replaced.
    EXPECT_EQ(Create(path, true), 0);

    // A pipe in the file's place is no database to replace.
    const auto pipe = dir_.file("pipe.mdb");
    // An ordinary open of a named pipe can wait until something opens the other end, so a creation
    // that simply opened this path could hang instead of raising an error.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto notAFile = Raised([&] { Create(pipe, true); });
    EXPECT_THAT(notAFile.description, HasSubstr("not a regular file"));
    // The refusal must also leave the pipe where it is, with no new database put in its place.
    EXPECT_FALSE(std::filesystem::is_regular_file(pipe));
}

TEST_F(DesktopCreationTest, MissingFolderIsReported) {
    // Overwrite is on, so no rule about existing files can be the cause. Creation reports the
    // missing parent folders and does not make them.
    const auto error = Raised([&] { Create(dir_.file("no/such/folder/m.mdb"), true); });
    EXPECT_EQ(error.number, com::err::kPathNotFound);
    EXPECT_EQ(error.source, "PelorObjXDB");
}

TEST(CreationArguments, AreCheckedBeforeAnythingHappens) {
    SessionFields fields;
    ConnectionScript script;
    // The factory counts the connections it makes, so the test can tell whether creation asked for
    // one at all.
    fields.connect = script.Factory();
    CreationSession session = fields.Session();
    struct Case {
        std::string name;
        std::string connectionString;
        int32_t type;
        int32_t number;
        const char* text;
    };
    const std::string cs = "Provider=SQLOLEDB;Data Source=server;";
    // A SQL Server name may carry a server before a backslash. "srv\" leaves nothing after it and
    // counts as no name, while the part after "srv\x" is still checked: its "]" would close the
    // [name] quoting early and let the rest run as a statement. Type 7 is none of the known types
    // and is refused even with a good name and connection string.
    const Case cases[] = {
        {"", cs, SQLServer, kNameError, "Database Name no specified"},
        {"", "", Access2000, kNameError, "Database Name no specified"},
        {"mirror", "", MySQL, kConnectionStringError, "Empty ConnectionString passed."},
        {"mirror", "", SQLServer, kConnectionStringError, "Empty ConnectionString passed."},
        {"mirror", "", Oracle, kConnectionStringError, "Empty ConnectionString passed."},
        {"x; DROP DATABASE y", cs, MySQL, kNameError, "cannot be used"},
        {"x; DROP DATABASE y", cs, SQLServer, kNameError, "cannot be used"},
        {"srv\\x]; DROP DATABASE y --", cs, SQLServer, kNameError, "cannot be used"},
        {"srv\\", cs, SQLServer, kNameError, "Database Name no specified"},
        {"mirror", cs, 7, com::err::kInvalidProcedureCall, "Unknown database type"},
    };
    for (const Case& c : cases) {
        // Overwrite is on for these calls, the setting under which creation may drop a database.
        const auto error = Raised(
            [&] { CreateMirrorDatabase(session, c.name, c.connectionString, c.type, true); });
        EXPECT_EQ(error.number, c.number) << c.name;
        EXPECT_THAT(error.description, HasSubstr(c.text)) << c.name;
    }
    // Zero means that the refusals came before a connection was even made, not merely before it
    // was opened. It also makes the next connection number 1 in the log below.
    EXPECT_EQ(script.connections, 0);

    // Adding tables: the name is refused once the connection shows the dialect, before any
    // statement.
    for (const char* provider : {"MSDASQL.1", "SQLOLEDB.1"}) {
        script.provider = provider;
        const auto error =
            Raised([&] { AddMirrorTables(session, "x; DROP DATABASE y", "DSN=server"); });
        EXPECT_EQ(error.number, kNameError);
    }
    // The match is exact: one open for each provider, and no statement before the name is refused.
    EXPECT_THAT(script.log, ElementsAre("1: open DSN=server", "2: open DSN=server"));
    EXPECT_EQ(Raised([&] { AddMirrorTables(session, "", cs); }).number, kNameError);
    EXPECT_EQ(Raised([&] { AddMirrorTables(session, "m", ""); }).number, kConnectionStringError);
}

// The servers that do not run here, against a connection that plays their answers.
class ScriptedServerTest : public ::testing::Test {
  protected:
    // The factory keeps the address of script_, which is declared after fields_. The constructor
    // body runs once both members exist, so taking it here is in order.
    ScriptedServerTest() { fields_.connect = script_.Factory(); }

    int32_t Create(const std::string& name, int32_t type, bool overwrite) {
        CreationSession session = fields_.Session();
        return CreateMirrorDatabase(session, name, kServer, type, overwrite);
    }

    static constexpr const char* kServer = "Provider=SQLOLEDB;Data Source=server;";
    SessionFields fields_;
    ConnectionScript script_;
};

TEST_F(ScriptedServerTest, SqlServerDatabaseThatExistsIsDroppedWithOverwrite) {
    int creates = 0;
    script_.fail = [&](const std::string& action) {
        // The counter moves only when the text matches, so the first CREATE DATABASE is refused
        // and the second, after the drop, goes through.
        if (action == "CREATE DATABASE [mirror]" && creates++ == 0) {
            throw Refusal(db::adErr::kSyntax, "Database 'mirror' already exists.");
        }
    };
    // The part before the backslash is not used as the database name: "server\mirror" gives the
    // [mirror] seen in the statements below.
    EXPECT_EQ(Create("server\\mirror", SQLServer, true), 0);
    const std::vector<std::string> head(script_.log.begin(), script_.log.begin() + 8);
    // The first connection makes the database and the second builds the tables in it. USE MASTER
    // has to come before the drop, since SQL Server does not drop a database that is in use. Just
    // the first eight lines are compared, as the table statements follow from there.
    EXPECT_THAT(head, ElementsAre(std::string("1: open ") + kServer, "1: CREATE DATABASE [mirror]",
                                  "1: USE MASTER", "1: DROP DATABASE [mirror]",
                                  "1: CREATE DATABASE [mirror]", "1: close",
                                  std::string("2: open ") + kServer, "2: Use mirror"));
    EXPECT_EQ(script_.log.back(), "2: close");
    // The space at the end of the prefix keeps out tables whose names merely begin with "class".
    EXPECT_THAT(script_.Lines("CREATE TABLE class "), Not(IsEmpty()));
    EXPECT_EQ(fields_.databaseType, SQLServer);
}

TEST_F(ScriptedServerTest, SqlServerDatabaseThatExistsWithoutOverwriteIsReported) {
    // Refuses by prefix and without a counter, so a second attempt fails too. The last part of
    // this test depends on that.
    script_.fail = [&](const std::string& action) {
        if (action.rfind("CREATE DATABASE", 0) == 0) {
            throw Refusal(db::adErr::kSyntax, "Database 'mirror' already exists.");
        }
    };
    const auto error = Raised([&] { Create("mirror", SQLServer, false); });
    EXPECT_EQ(error.number, db::adErr::kSyntax);
    EXPECT_EQ(error.description, "Database 'mirror' already exists.");
    EXPECT_THAT(script_.Lines("DROP"), IsEmpty());
    EXPECT_EQ(script_.log.back(), "1: close");  // the connection is closed on the way out

    // A database that cannot be made even after the drop is reported, not dropped again.
    script_.log.clear();
    // With overwrite the order is create, drop, create again, and the second refusal ends it. One
    // DROP line shows that the retry happens once and does not loop.
    EXPECT_EQ(Raised([&] { Create("mirror", SQLServer, true); }).number, db::adErr::kSyntax);
    EXPECT_EQ(script_.Lines("DROP DATABASE").size(), 1u);
}

TEST_F(ScriptedServerTest, ConnectionFailures) {
    // A refused MySQL connection names the server of the connection string.
    script_.fail = [](const std::string& action) {
        // The logged text is "open " followed by the whole connection string, so the hook matches
        // its beginning.
        if (action.rfind("open", 0) == 0) {
            throw com::ComError(db::adErr::kGeneral, "Connection.Open",
                                "[ma-3.1.20]Can't connect to MySQL server on 'db.example' (111)");
        }
    };
    CreationSession session = fields_.Session();
    auto error = Raised([&] {
        CreateMirrorDatabase(session, "mirror",
                             "DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=db.example; UID=u;",
                             MySQL, true);
    });
    EXPECT_EQ(error.number, db::adErr::kGeneral);
    EXPECT_EQ(error.source, "Connection.Open");
    // The driver's own prefix and closing number are replaced: "[ma-3.1.20]" becomes "[MySQL][ODBC
    // 3.52 Driver]" and (111) becomes (10061). The error number and source stay as they were
    // raised. The server name is found although a space stands before SERVER= in the connection
    // string.
    EXPECT_EQ(error.description,
              "[MySQL][ODBC 3.52 Driver]Can't connect to MySQL server on 'db.example' (10061)");

    // Any other refused connection is reported as it is, also with overwrite: there is no
    // database to drop on a connection that never opened.
    script_.fail = [](const std::string& action) {
        if (action.rfind("open", 0) == 0) {
            throw com::ComError(db::adErr::kGeneral, "Connection.Open", "Login failed.");
        }
    };
    // Cleared so that the search for DROP below covers this attempt alone.
    script_.log.clear();
    error = Raised([&] { Create("mirror", SQLServer, true); });
    EXPECT_EQ(error.description, "Login failed.");
    EXPECT_THAT(script_.Lines("DROP"), IsEmpty());
}

// The same through the real driver, to a port where no server listens.
TEST(ServerConnection, RefusedMySqlConnectionNamesTheServer) {
    // connect stays empty, so creation goes through ODBC and not through a script. The result
    // depends on nothing listening on port 1 of the local machine.
    SessionFields fields;
    CreationSession session = fields.Session();
    const auto error = Raised([&] {
        CreateMirrorDatabase(session, "mirror",
                             "DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=127.0.0.1; PORT=1; "
                             "UID=nobody; PWD=x;",
                             MySQL, true);
    });
    EXPECT_EQ(error.number, db::adErr::kGeneral);
    EXPECT_EQ(error.description,
              "[MySQL][ODBC 3.52 Driver]Can't connect to MySQL server on '127.0.0.1' (10061)");
}

// A table build that fails is an error, not a quiet "nothing done".
TEST_F(ScriptedServerTest, TableBuildFailureIsRaised) {
    script_.fail = [](const std::string& action) {
        // CREATE DATABASE is let through here, so the failure comes on the second connection, when
        // the new database is selected for the table build.
        if (action == "Use mirror") {
            throw Refusal(db::adErr::kGeneral, "Database 'mirror' is being recovered.");
        }
    };
    const auto error = Raised([&] { Create("mirror", SQLServer, true); });
    EXPECT_EQ(error.description, "Database 'mirror' is being recovered.");
}

TEST_F(ScriptedServerTest, OracleCreatesNoDatabase) {
    // The type alone decides that no database is made, so the name is not used in a CREATE
    // DATABASE or Use statement. One connection does all the work, where SQL Server takes two.
    EXPECT_EQ(Create("ignored", Oracle, false), 0);
    EXPECT_THAT(script_.Lines("CREATE DATABASE"), IsEmpty());
    EXPECT_THAT(script_.Lines("Use"), IsEmpty());
    EXPECT_EQ(script_.connections, 1);
    EXPECT_THAT(script_.Lines("CREATE TABLE \"class\""), Not(IsEmpty()));
    EXPECT_EQ(fields_.databaseType, Oracle);
}

TEST_F(ScriptedServerTest, AddTablesTakesTheDialectFromTheProvider) {
    struct Case {
        const char* connectionString;
        const char* provider;
        DatabaseType type;
        bool clustered;
        const char* firstStatement;  // after the opening
    };
    // The first two rows share the provider MSDASQL.1 but expect different dialects, so the
    // connection string has to settle it. The mixed case of the driver name shows that letter case
    // must not matter. Clustered indexes are expected for the native client driver but not for the
    // SQLNCLI10 provider.
    const Case cases[] = {
        {"Driver={sql server NATIVE client 10.0};Server=s;", "MSDASQL.1", SQLServer, true,
         "Use mirror"},
        {"DSN=mysql", "MSDASQL.1", MySQL, false, "Use mirror"},
        {"Provider=OraOLEDB.Oracle;Data Source=orcl", "OraOLEDB.Oracle.1", Oracle, false,
         "CREATE TABLE \"currency\""},
        {"Provider=SQLOLEDB;Data Source=s", "SQLOLEDB.1", SQLServer, false, "Use mirror"},
        {"Provider=SQLNCLI10;Data Source=s", "SQLNCLI10.1", SQLServer, false, "Use mirror"},
    };
    for (const Case& c : cases) {
        script_.log.clear();
        script_.provider = c.provider;
        CreationSession session = fields_.Session();
        EXPECT_EQ(AddMirrorTables(session, "mirror", c.connectionString), 0);
        EXPECT_EQ(fields_.databaseType, c.type) << c.connectionString;
        // fields_ is shared by all the rows, so the true left by the first row must be set back to
        // false by the second. A flag that was only ever switched on would fail there.
        EXPECT_EQ(fields_.clusteredIndex, c.clustered) << c.connectionString;
        ASSERT_GE(script_.log.size(), 2u);
        // Looked up by position and as a substring, because clearing the log does not reset the
        // connection count: the second row's lines begin with a higher number than the first
        // row's.
        EXPECT_THAT(script_.log[1], HasSubstr(c.firstStatement)) << c.connectionString;
        // The system tables get clustered indexes everywhere; a main table only with the flag.
        EXPECT_EQ(script_.Lines("CREATE CLUSTERED INDEX IX_class").empty(), !c.clustered);
        EXPECT_THAT(script_.Lines("CREATE DATABASE"), IsEmpty());
    }
}

// Adding tables never drops any, whatever an earlier creation was told.
TEST_F(ScriptedServerTest, AddTablesIgnoresAnEarlierOverwrite) {
    // Stands for the flag that an earlier creation with overwrite leaves in the session fields.
    fields_.overwrite = true;
    script_.provider = "OraOLEDB.Oracle.1";
    script_.fail = [](const std::string& action) {
        // For Oracle this is the first statement after the opening, as the table of cases above
        // shows, so the refusal comes before any table is made.
        if (action.rfind("CREATE TABLE \"currency\"", 0) == 0) {
            throw com::ComError(db::adErr::kSyntax, "OraOLEDB",
                                "ORA-00955: name is already used by an existing object");
        }
    };
    CreationSession session = fields_.Session();
    const auto error = Raised([&] { AddMirrorTables(session, "mirror", "Provider=OraOLEDB"); });
    EXPECT_EQ(error.number, db::adErr::kSyntax);
    EXPECT_THAT(script_.Lines("DROP"), IsEmpty());
    // The flag is disregarded but not cleared: adding tables leaves the stored value as it found
    // it.
    EXPECT_TRUE(fields_.overwrite);
}

}  // namespace
}  // namespace corvalin::mirror
