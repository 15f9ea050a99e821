// Sessions of this process and other programs on one desktop file: no opening of the file
// in this process drops the locks SQLite holds for the sessions (another program would then
// remove their log under them), the last session's file leaves write-ahead-log mode once
// another program that had it open has closed it, and a session never works on in another
// mode because another program holds the file locked.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/dao_database.h"
#include "platform/db/db_error.h"
#include "platform/db/desktop_file.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/other_program.h"
#include "tests/support/temp_dir.h"

namespace corvalin::db {
namespace {

namespace fs = std::filesystem;
using testing::DesktopFileComesAlone;
using testing::DesktopJournalMode;
using testing::OtherProgram;

// Whether this process holds a POSIX lock on the file, as /proc/locks shows it.
bool HoldsLock(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const std::string pid = std::to_string(::getpid());
    const std::string inode = ":" + std::to_string(st.st_ino);
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, kind, advisory, access, owner, file;
        fields >> id >> kind >> advisory >> access >> owner >> file;
        if (kind == "POSIX" && owner == pid && file.size() > inode.size() &&
            file.compare(file.size() - inode.size(), inode.size(), inode) == 0) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<Connection> Session(const fs::path& path) {
    auto session = std::make_shared<Connection>();
    session->Open(path.string());
    return session;
}

std::vector<std::string> Rows(Connection& connection) {
    std::vector<std::string> rows;
    auto rs = connection.OpenRecordset("SELECT who || n FROM t ORDER BY who, n");
    for (; !rs->Eof(); rs->MoveNext()) rows.push_back(rs->Fields(0L).Value().ToString());
    return rows;
}

// Two sessions of this process work on a file while the file is opened and closed again in
// this process in every way the layer opens it; another program then writes a row and
// closes the file. The sessions' locks stayed, so the other program left their log alone,
// and every row written by each is in the file.
TEST(DesktopSessionsTest, NoOpeningInThisProcessDropsTheLocksOfItsSessions) {
    testing::TempDir dir;
    const fs::path path = testing::NewDesktopDatabase(dir, "mirror.mdb");
    auto first = Session(path);
    first->Execute("CREATE TABLE t (who TEXT, n INTEGER)");
    first->Execute("INSERT INTO t VALUES ('first', 1)");
    auto second = Session(path);
    ASSERT_TRUE(HoldsLock(path));

    const std::vector<std::pair<const char*, std::function<void()>>> openings = {
        {"a session by path", [&] { Session(path)->Close(); }},
        {"a session by provider string",
         [&] {
             Connection c;
             c.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path.string());
         }},
        {"the header check",
         [&] { CheckDesktopDatabaseFile(path, adErr::kGeneral, adErr::kGeneral, "test"); }},
        {"the DAO-shaped layer", [&] { dao::OpenDatabase(path, false, true)->Close(); }},
        {"a replacement, refused",
         [&] { EXPECT_THROW(ClearDesktopFileForReplacement(path, "test"), com::ComError); }},
        {"a session lock held and asked about",
         [&] {
             auto session = Session(path);
             session->HoldSessionLock("owner-a");
             EXPECT_FALSE(session->SessionLockHeld("owner-b"));
             session->Close();
         }},
    };
    for (const auto& [name, open] : openings) {
        SCOPED_TRACE(name);
        try {
            open();
        } catch (const com::ComError& e) {
            ADD_FAILURE() << e.description;
        }
        EXPECT_TRUE(HoldsLock(path));
    }

    OtherProgram other(path, 5000);
    ASSERT_TRUE(other.Run("INSERT INTO t VALUES ('other', 1)").ok);
    ASSERT_EQ(other.Close(), 0);
    for (const char* suffix : {"-wal", "-shm"}) {
        EXPECT_TRUE(fs::exists(path.string() + suffix)) << suffix << " removed under the sessions";
    }
    first->Execute("INSERT INTO t VALUES ('first', 2)");
    second->Execute("INSERT INTO t VALUES ('second', 1)");
    first->Close();
    second->Close();
    EXPECT_EQ(Rows(*Session(path)),
              (std::vector<std::string>{"first1", "first2", "other1", "second1"}));
}

// The last session of this process closes while another program has the file open: the
// file stays in write-ahead-log mode only until that program closes it. A session of this
// process that opens and closes the file meanwhile takes the change over.
TEST(DesktopSessionsTest, TheFileLeavesTheLogOnceAnotherProgramThatHadItOpenCloses) {
    testing::TempDir dir;
    const fs::path path = testing::NewDesktopDatabase(dir, "mirror.mdb");
    auto session = Session(path);
    session->Execute("CREATE TABLE t (who TEXT, n INTEGER)");
    session->Execute("INSERT INTO t VALUES ('session', 1)");
    OtherProgram other(path);
    ASSERT_EQ(other.Value("SELECT COUNT(*) FROM t"), "1");
    session->Close();
    EXPECT_EQ(DesktopJournalMode(path), 2);
    Session(path)->Close();
    EXPECT_EQ(DesktopJournalMode(path), 2);

    ASSERT_EQ(other.Close(), 0);
    EXPECT_TRUE(DesktopFileComesAlone(path)) << "journal mode " << DesktopJournalMode(path);
    EXPECT_EQ(Rows(*Session(path)), std::vector<std::string>{"session1"});
}

// Another program holds the idle file locked (a read, a write or an exclusive transaction in
// rollback-journal mode). A session waits for it up to the time-out and then works in
// write-ahead-log mode; past the time-out the opening fails, saying so and how long it waited,
// and the file stays as it was.
TEST(DesktopSessionsTest, ASessionNeverWorksInAnotherModeBecauseAnotherProgramHoldsTheFile) {
    testing::TempDir dir;
    const fs::path path = testing::NewDesktopDatabase(dir, "mirror.mdb");
    {
        auto setup = Session(path);
        setup->Execute("CREATE TABLE t (who TEXT, n INTEGER)");
    }
    ASSERT_EQ(DesktopJournalMode(path), 1);
    for (const char* hold :
         {"BEGIN; SELECT COUNT(*) FROM t", "BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
        SCOPED_TRACE(hold);
        // Its commit waits for the moments the session reads the file while it waits.
        OtherProgram other(path, 5000);
        ASSERT_TRUE(other.Run(hold).ok);
        auto session = std::make_shared<Connection>();
        session->SetCommandTimeout(1);
        try {
            session->Open(path.string());
            ADD_FAILURE()
                << "opened in journal mode "
                << session->OpenRecordset("PRAGMA journal_mode")->Fields(0L).Value().ToString();
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, adErr::kTimeout);
            EXPECT_NE(e.description.find("held locked by another program"), std::string::npos)
                << e.description;
            EXPECT_NE(e.description.find(path.string()), std::string::npos);
            // The time it names is the time it waited.
            const size_t waited = e.description.find("the opening waited ");
            ASSERT_NE(waited, std::string::npos) << e.description;
            EXPECT_GE(std::stoi(e.description.substr(waited + 19)), 1) << e.description;
        }
        EXPECT_EQ(session->State(), adStateClosed);
        EXPECT_EQ(DesktopJournalMode(path), 1);

        // A hold shorter than the time-out is waited for.
        session->SetCommandTimeout(30);
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            EXPECT_TRUE(other.Run("COMMIT").ok);
        });
        try {
            session->Open(path.string());
            EXPECT_EQ(session->OpenRecordset("PRAGMA journal_mode")->Fields(0L).Value().ToString(),
                      "wal");
        } catch (const com::ComError& e) {
            ADD_FAILURE() << e.description;
        }
        release.join();
        session->Close();
        EXPECT_EQ(other.Close(), 0);
        EXPECT_EQ(DesktopJournalMode(path), 1);
    }
}

// The time-out the failure names is the time waited: the opening waits for a file another
// program holds once, not once per layer (a second wait would take twice the time-out).
TEST(DesktopSessionsTest, AnOpeningWaitsForAHeldFileForTheTimeOutOnce) {
    testing::TempDir dir;
    const fs::path path = testing::NewDesktopDatabase(dir, "mirror.mdb");
    {
        auto setup = Session(path);
        setup->Execute("CREATE TABLE t (n INTEGER)");
    }
    constexpr int kTimeout = 5;
    for (const char* hold :
         {"BEGIN; SELECT COUNT(*) FROM t", "BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
        SCOPED_TRACE(hold);
        OtherProgram other(path);
        ASSERT_TRUE(other.Run(hold).ok);
        auto session = std::make_shared<Connection>();
        session->SetCommandTimeout(kTimeout);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_ANY_THROW(session->Open(path.string()));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(kTimeout * 1000 - 200));
        // Well short of a second time-out, with room for a busy machine.
        EXPECT_LT(waited, std::chrono::milliseconds(kTimeout * 1000 * 2 - 1000));
    }
}

}  // namespace
}  // namespace corvalin::db
