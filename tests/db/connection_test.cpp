// Opening: desktop files (missing, foreign formats, sharing one file) and the MariaDB
// server (bad logins, missing servers, quoted passwords).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/db_error.h"
#include "platform/db/dialect.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvalin::db {
namespace {

com::ComError OpenError(const std::string& connectionString) {
    auto conn = std::make_shared<Connection>();
    try {
        conn->Open(connectionString);
    } catch (const com::ComError& e) {
        EXPECT_EQ(conn->State(), adStateClosed);
        return e;
    }
    ADD_FAILURE() << "opened: " << connectionString;
    return com::ComError(0, "", "");
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

TEST(DesktopConnectionTest, AJetFileFailsWithAClearMessage) {
    testing::TempDir dir;
    auto jet = dir.file("old.mdb");
    std::string header(std::string("\x00\x01\x00\x00", 4) + "Standard Jet DB" +
                       std::string(2048, '\0'));
    WriteFile(jet, header);
    for (const std::string& cs :
         {jet.string(), "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + jet.string()}) {
        com::ComError e = OpenError(cs);
        EXPECT_EQ(e.number, adErr::kGeneral);
        EXPECT_NE(e.description.find("Access (Jet) database file"), std::string::npos)
            << e.description;
        EXPECT_NE(e.description.find(jet.string()), std::string::npos);
    }
    // Any other foreign file, and a file that is not there, are named as such; nothing is
    // created in their place.
    auto text = dir.file("notes.mdb");
    WriteFile(text, "just some text, not a database");
    EXPECT_NE(OpenError(text.string()).description.find("not a SQLite database"),
              std::string::npos);
    auto missing = dir.file("missing.accdb");
    com::ComError e = OpenError(missing.string());
    EXPECT_EQ(e.number, adErr::kGeneral);
    EXPECT_NE(e.description.find("Could not find file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// A pipe (or any other file that is not a regular one) named as the database is refused at
// once: reading it would wait for a writer that never comes.
TEST(DesktopConnectionTest, APathThatIsNoRegularFileIsRefusedAtOnce) {
    testing::TempDir dir;
    const auto pipe = dir.file("mirror.mdb");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& cs :
         {pipe.string(), "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + pipe.string()}) {
        auto opening = std::async(std::launch::async, [&] { return OpenError(cs); });
        if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the blocked reader go before failing.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << "the opening waits on the pipe: " << cs;
            if (writer >= 0) ::close(writer);
        }
        const com::ComError e = opening.get();
        EXPECT_EQ(e.number, adErr::kGeneral);
        EXPECT_NE(e.description.find("not a regular file"), std::string::npos) << e.description;
        EXPECT_NE(e.description.find(pipe.string()), std::string::npos);
    }
}

TEST(DesktopConnectionTest, BarePathsOpenAsDesktopDatabases) {
    testing::TempDir dir;
    auto mdb = testing::NewDesktopDatabase(dir, "Mirror.MDB");
    auto conn = std::make_shared<Connection>();
    conn->Open(mdb.string());
    EXPECT_EQ(conn->Provider(), "Microsoft.Jet.OLEDB.4.0");
    EXPECT_EQ(conn->dialect(), Dialect::SQLite);
    conn->Close();

    auto accdb = testing::NewDesktopDatabase(dir, "mirror.accdb");
    conn->Open(accdb.string());
    EXPECT_EQ(conn->Provider(), "Microsoft.ACE.OLEDB.12.0");
    conn->Close();

    // The updater names the provider and passes the path as the whole connection string.
    auto other = std::make_shared<Connection>();
    other->SetProvider("MICROSOFT.JET.OLEDB.4.0");
    other->Open(mdb.string());
    EXPECT_EQ(other->Provider(), "Microsoft.Jet.OLEDB.4.0");
    EXPECT_EQ(other->ConnectionString(), mdb.string());
}

// The runner and the configuration program share one file: a writer waits for the other's
// transaction for the busy time-out, then fails with the time-out number.
TEST(DesktopConnectionTest, TwoConnectionsShareOneFile) {
    testing::TempDir dir;
    auto path = testing::NewDesktopDatabase(dir);
    auto first = std::make_shared<Connection>();
    first->Open(path.string());
    first->Execute("CREATE TABLE t (a INTEGER)");
    auto second = std::make_shared<Connection>();
    second->SetCommandTimeout(1);
    second->Open(path.string());

    first->BeginTrans();
    first->Execute("INSERT INTO t (a) VALUES (1)");
    auto started = std::chrono::steady_clock::now();
    try {
        second->Execute("INSERT INTO t (a) VALUES (2)");
        ADD_FAILURE() << "the second writer was not held back";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, adErr::kTimeout) << e.description;
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    first->CommitTrans();
    EXPECT_EQ(second->Execute("INSERT INTO t (a) VALUES (2)"), 1);
    EXPECT_EQ(first->OpenRecordset("SELECT COUNT(*) FROM t")->Fields(0L).Value().ToLong(), 2);
}

long Rows(Connection& connection, const std::string& table) {
    return connection.OpenRecordset("SELECT COUNT(*) FROM " + table)->Fields(0L).Value().ToLong();
}

// However the file is named, a session works in write-ahead-log mode; the last session to
// close leaves one complete file in rollback mode, and a session that closes while another
// works on leaves its commits in the file itself.
TEST(DesktopConnectionTest, SessionsShareOneModeAndTheLastLeavesOneFile) {
    testing::TempDir dir;
    auto path = testing::NewDesktopDatabase(dir, "mirror.mdb");
    std::vector<std::shared_ptr<Connection>> sessions;
    for (const std::string& form :
         {path.string(),
          "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path.string() +
              ";Persist Security Info=False",
          "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=" + path.string(),
          "DRIVER={SQLite3};Database=" + path.string()}) {
        auto session = std::make_shared<Connection>();
        session->Open(form);
        EXPECT_EQ(session->OpenRecordset("PRAGMA journal_mode")->Fields(0L).Value().ToString(),
                  "wal")
            << form;
        sessions.push_back(session);
    }
    sessions[0]->Execute("CREATE TABLE t (a INTEGER)");
    sessions[0]->Execute("INSERT INTO t (a) VALUES (1)");
    sessions[0]->Close();
    // The others still work on it: the log stays, but the commits are in the file.
    EXPECT_EQ(testing::DesktopJournalMode(path), 2);
    const auto copy = dir.file("copy.mdb");
    std::filesystem::copy_file(path, copy);
    {
        auto reader = std::make_shared<Connection>();
        reader->Open(copy.string());
        EXPECT_EQ(Rows(*reader, "t"), 1);
    }
    for (size_t i = 1; i < sessions.size(); ++i) sessions[i]->Close();
    EXPECT_EQ(testing::DesktopJournalMode(path), 1);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        EXPECT_FALSE(std::filesystem::exists(path.string() + suffix)) << suffix;
    }
}

// Another program's short write does not fail a session's transaction that reads and then
// writes: the transaction takes the write lock when it begins, waiting as a single
// statement does.
TEST(DesktopConnectionTest, ATransactionWaitsForAnotherProgramsShortWrite) {
    testing::TempDir dir;
    auto path = testing::NewDesktopDatabase(dir);
    auto other = std::make_shared<Connection>();
    other->Open(path.string());
    other->Execute("CREATE TABLE t (a INTEGER)");
    auto session = std::make_shared<Connection>();
    session->Open(path.string());
    EXPECT_EQ(Rows(*session, "t"), 0);

    other->BeginTrans();
    other->Execute("INSERT INTO t (a) VALUES (1)");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        other->CommitTrans();
    });
    const auto started = std::chrono::steady_clock::now();
    try {
        session->BeginTrans();
        const long before = Rows(*session, "t");
        session->Execute("INSERT INTO t (a) VALUES (?)", {com::Variant(before + 2)});
        session->CommitTrans();
    } catch (const com::ComError& e) {
        ADD_FAILURE() << e.description;
    }
    release.join();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    EXPECT_EQ(Rows(*session, "t"), 2);
    EXPECT_EQ(session->OpenRecordset("SELECT MAX(a) FROM t")->Fields(0L).Value().ToLong(), 3);
}

// SQLite keeps whatever text a column was given: values read as what they are, and rows
// written in other forms are still found again for an update or delete.
TEST(DesktopConnectionTest, ValuesStoredInOtherFormsReadAndLocateRows) {
    testing::TempDir dir;
    auto conn = std::make_shared<Connection>();
    conn->Open(testing::NewDesktopDatabase(dir).string());
    conn->Execute(
        "CREATE TABLE h (TxnID VARCHAR(20), TxnDate DATETIME, IsPaid BIT, Qty INTEGER, "
        "Rate DOUBLE)");
    conn->Execute(
        "INSERT INTO h VALUES ('A', '2024-03-06', 'true', '12', 0.1 + 0.2), "
        "('B', '2024-03-07T10:11:12', 'false', 'abc', 1e-7), "
        "('C', '2024-03-08 00:00:00', -1, 5, 2.5)");
    auto rs =
        conn->OpenRecordset("SELECT * FROM h ORDER BY TxnID", {}, adOpenStatic, adLockOptimistic);
    EXPECT_EQ(rs->Fields("TxnDate").Value().ToDate(), com::OleDate::FromCivil(2024, 3, 6));
    EXPECT_EQ(rs->Fields("IsPaid").Value(), com::Variant(true));
    EXPECT_EQ(rs->Fields("Qty").Value(), com::Variant(12));
    EXPECT_NEAR(rs->Fields("Rate").Value().ToDouble(), 0.1 + 0.2, 1e-15);
    rs->Delete();
    rs->MoveNext();
    EXPECT_EQ(rs->Fields("TxnDate").Value().ToDate(),
              com::OleDate::FromCivil(2024, 3, 7, 10, 11, 12));
    EXPECT_EQ(rs->Fields("IsPaid").Value(), com::Variant(false));
    EXPECT_EQ(rs->Fields("Qty").Value(), com::Variant("abc"));
    rs->Delete();
    rs->MoveNext();
    EXPECT_EQ(rs->Fields("IsPaid").Value(), com::Variant(true));
    rs->Fields("Qty").SetValue(6);
    rs->Update();
    auto left = conn->OpenRecordset("SELECT TxnID, Qty FROM h");
    ASSERT_EQ(left->RecordCount(), 1);
    EXPECT_EQ(left->Fields("TxnID").Value().ToString(), "C");
    EXPECT_EQ(left->Fields("Qty").Value().ToLong(), 6);
}

TEST(MariaDbConnectionTest, BadLoginsAndMissingServersFailClearly) {
    auto server = testing::MariaDbFromEnvironment();
    ASSERT_TRUE(server) << "the MariaDB fixture is not running";
    auto base = [&](const std::string& password, int port, const std::string& database) {
        return "DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=" + server->host +
               "; DATABASE=" + database + "; UID=" + server->user + ";PWD=" + password +
               "; PORT=" + std::to_string(port) + "; OPTION=3;";
    };
    com::ComError wrong = OpenError(base("wrong-password", server->port, ""));
    EXPECT_EQ(wrong.number, adErr::kGeneral);
    EXPECT_NE(wrong.description.find("Access denied"), std::string::npos) << wrong.description;
    EXPECT_EQ(wrong.description.find("wrong-password"), std::string::npos);

    com::ComError unknown = OpenError(base(server->password, server->port, "no_such_database"));
    EXPECT_EQ(unknown.number, adErr::kGeneral);
    EXPECT_NE(unknown.description.find("Unknown database"), std::string::npos);

    // Port 1 on loopback: nothing listens there.
    com::ComError refused = OpenError(base(server->password, 1, ""));
    EXPECT_EQ(refused.number, adErr::kGeneral);
    EXPECT_NE(refused.description.find("Can't connect to MySQL server"), std::string::npos)
        << refused.description;
}

// The length the program gives a table's file name on the server is the server's own, for
// every character a table name can hold, and the server makes a table whose file name is at
// the limit and refuses one a byte past it.
TEST(MariaDbConnectionTest, ATablesFileNameIsMeasuredAsTheServerWritesIt) {
    testing::ScratchMariaDb db;
    auto conn = std::make_shared<Connection>();
    conn->Open(db.ConnectionString());
    conn->Execute("SET SESSION max_recursive_iterations = 100000");
    auto rs = conn->OpenRecordset(
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 65535) "
        "SELECT n, LENGTH(CONVERT(CONVERT(CHAR(n USING ucs2) USING utf8mb3) USING filename)) "
        "FROM c WHERE n NOT BETWEEN 55296 AND 57343");
    auto utf8 = [](char32_t c) {
        std::string out;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        return out;
    };
    long characters = 0, differences = 0;
    for (; !rs->Eof(); rs->MoveNext(), ++characters) {
        const auto c = static_cast<char32_t>(rs->Fields(0L).Value().ToLong());
        const auto server = static_cast<size_t>(rs->Fields(1L).Value().ToLong());
        if (MariaDbTableFileNameLength(utf8(c)) != server && ++differences <= 5)
            ADD_FAILURE() << "U+" << std::hex << uint32_t(c) << std::dec << ": the server writes "
                          << server << " bytes";
    }
    EXPECT_EQ(characters, 65535 - 2048);
    EXPECT_EQ(differences, 0);

    // 50 "+" take 250 bytes, "a" one more.
    const std::string atLimit = std::string(50, '+') + "a";
    ASSERT_EQ(MariaDbTableFileNameLength(atLimit), kMariaDbMaxTableFileName);
    const SqlDialect& dialect = conn->sqlDialect();
    EXPECT_TRUE(dialect.TableNameLengthFits(atLimit));
    EXPECT_FALSE(dialect.TableNameLengthFits(atLimit + "b"));
    conn->Execute("CREATE TABLE " + dialect.QuoteIdentifier(atLimit) + " (a INT)");
    EXPECT_TRUE(conn->TableExists(atLimit));
    try {
        conn->Execute("CREATE TABLE " + dialect.QuoteIdentifier(atLimit + "b") + " (a INT)");
        ADD_FAILURE() << "a table past the limit was made";
    } catch (const com::ComError& e) {
        EXPECT_NE(e.description.find("File name too long"), std::string::npos) << e.description;
    }
}

TEST(MariaDbConnectionTest, PasswordsWithSeparatorsStayOneValue) {
    testing::ScratchMariaDb db;
    auto admin = std::make_shared<Connection>();
    admin->Open(db.ConnectionString());
    const std::string user = "q" + db.name().substr(db.name().size() - 8);
    admin->Execute("CREATE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'a;b}c{d=e'");
    admin->Execute("GRANT SELECT ON " + db.name() + ".* TO '" + user + "'@'127.0.0.1'");
    auto server = *testing::MariaDbFromEnvironment();
    auto conn = std::make_shared<Connection>();
    conn->Open("DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=" + server.host +
                   "; DATABASE=" + db.name() + "; PORT=" + std::to_string(server.port) + ";",
               user, "a;b}c{d=e");
    EXPECT_EQ(conn->OpenRecordset("SELECT CURRENT_USER()")->Fields(0L).Value().ToString(),
              user + "@127.0.0.1");
    conn->Close();
    // The same password cut short at its ';' cannot log in (nor add a setting).
    com::ComError e =
        OpenError("DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=" + server.host +
                  "; UID=" + user + "; PWD=a;b}c{d=e; PORT=" + std::to_string(server.port));
    EXPECT_EQ(e.number, adErr::kGeneral);
    admin->Execute("DROP USER '" + user + "'@'127.0.0.1'");
}

// A server that stops answering (here frozen with SIGSTOP; a server of the test's own, never
// the shared one) ends the statement with a time-out after the command time-out.
TEST(MariaDbConnectionTest, AFrozenServerEndsAStatementWithATimeOut) {
    testing::PrivateMariaDbServer server;
    auto conn = std::make_shared<Connection>();
    conn->SetCommandTimeout(2);
    conn->Open(server.ConnectionString());
    EXPECT_EQ(conn->OpenRecordset("SELECT 1")->Fields(0L).Value().ToLong(), 1);
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    // The stop reaches each thread of the server a moment later: a statement sent before
    // would still be answered.
    auto stopped = [&] {
        const std::filesystem::path tasks = "/proc/" + std::to_string(server.pid()) + "/task";
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
            std::ifstream stat(task.path() / "stat");
            std::string text((std::istreambuf_iterator<char>(stat)),
                             std::istreambuf_iterator<char>());
            const auto close = text.rfind(')');
            if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'T') {
                return false;
            }
        }
        return !ec;
    };
    for (int i = 0; i < 200 && !stopped(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(stopped());
    const auto start = std::chrono::steady_clock::now();
    try {
        conn->Execute("CREATE TABLE t (a INT)");
        ADD_FAILURE() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, adErr::kTimeout) << e.description;
        EXPECT_NE(e.description.find("time"), std::string::npos) << e.description;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    ::kill(server.pid(), SIGCONT);
    EXPECT_LT(waited, std::chrono::seconds(15));
}

}  // namespace
}  // namespace corvalin::db
