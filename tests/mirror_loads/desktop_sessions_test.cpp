// Sessions on a desktop mirror: however the file is named, a session opens it the same way
// (write-ahead log, the engine's settings), other programs read it while a load writes, a
// short write of another program does not fail a load or a refresh, and a session that
// ends leaves its work in the file itself, which an account that may only read it can read.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "mirror/engine/rk_database.h"
#include "platform/db/connection.h"
#include "tests/mirror_loads/loads_test_support.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/other_program.h"

namespace corvalin::mirror {
namespace {

using testing::LoadsTest;

constexpr int32_t kInvoice = 36;
constexpr int32_t kCustomer = 14;

std::string Pragma(db::Connection& connection, const std::string& name) {
    return connection.OpenRecordset("PRAGMA " + name)->Fields(0L).Value().ToString();
}

TEST_F(LoadsTest, EverySessionOpensTheMirrorTheSameWay) {
    db_.reset();
    for (const std::string& source :
         {mirrorPath_, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + mirrorPath_ +
                           ";Persist Security Info=False"}) {
        SCOPED_TRACE(source);
        RkDatabase session;
        session.Connect("Corvalin Tests", companyPath_);
        session.OpenDatabase(source);
        EXPECT_EQ(session.DBType(), Access2000);
        db::Connection& connection = *session.DatabaseConnection();
        EXPECT_EQ(Pragma(connection, "journal_mode"), "wal");
        EXPECT_EQ(Pragma(connection, "synchronous"), "1");
        EXPECT_EQ(Pragma(connection, "cache_size"), "-32768");

        // Another program reads the mirror while a load writes it, without waiting.
        auto reader = std::make_shared<db::Connection>();
        reader->SetCommandTimeout(1);
        reader->Open(mirrorPath_);
        int reads = 0;
        auto link = session.RecordProcessed.Connect([&](int32_t&, int32_t&, bool&) {
            if (reads > 3) return;
            try {
                testing::RowCount(*reader, "invoice");
                ++reads;
            } catch (const com::ComError& e) {
                ADD_FAILURE() << e.description;
                reads = 100;
            }
        });
        EXPECT_FALSE(session.PopulateTable(kInvoice));
        EXPECT_EQ(reads, 4);
        reader->Close();
    }
}

// Another program holds a write transaction for a second while a load or a refresh
// begins: the session waits for it (up to the command time-out) rather than failing.
TEST_F(LoadsTest, AShortWriteOfAnotherProgramDoesNotFailALoad) {
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"populate", [&] { EXPECT_FALSE(db_->PopulateTable(kInvoice)); }},
        {"refresh", [&] { EXPECT_EQ(db_->RefreshTable(kCustomer), 0); }},
        {"populate all", [&] { EXPECT_EQ(db_->PopulateAll(), 0); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        auto other = std::make_shared<db::Connection>();
        other->Open(mirrorPath_);
        other->BeginTrans();
        other->Execute("INSERT INTO userconfig (Name) VALUES ('other program')");
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            other->CommitTrans();
        });
        try {
            operation();
        } catch (const com::ComError& e) {
            ADD_FAILURE() << e.description;
        }
        release.join();
        other->Close();
    }
    EXPECT_GT(testing::RowCount(Mirror(), "invoice"), 0);
}

// Counts the rows of a mirror table as `nobody` (through setpriv), who can write neither
// the mirror nor its folder, through the database layer; fails the test when the count
// cannot be read. Needs root to switch accounts.
std::string CountAsNobody(const std::string& mirrorPath, const std::string& table) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(mirrorPath).parent_path();
    // The build folder may be private: the probe goes beside the mirror.
    const fs::path probe = folder / "mirror_reader_probe";
    fs::copy_file(MIRROR_READER_PROBE_PATH, probe, fs::copy_options::overwrite_existing);
    fs::permissions(probe, fs::perms(0755));
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(mirrorPath, fs::perms(0644));

    const std::string command =
        "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups "
        "/usr/bin/env -i PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 '" +
        probe.string() + "' '" + mirrorPath + "' " + table + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "popen failed";
        return {};
    }
    std::string output;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    return output;
}

// Once no session holds it, the mirror is one file that an account which may only read it
// can read: after a load, with the engine's session the last to close.
TEST_F(LoadsTest, AnAccountThatMayOnlyReadTheMirrorReadsItWhenNoSessionHoldsIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another account needs root";
    EXPECT_FALSE(db_->PopulateTable(kInvoice));
    const long invoices = testing::RowCount(Mirror(), "invoice");
    ASSERT_GT(invoices, 0);
    mirror_->Close();
    db_.reset();
    EXPECT_EQ(CountAsNobody(mirrorPath_, "invoice"), std::to_string(invoices) + "\n");
}

// The same when another program still had the mirror open as the engine's session closed:
// once that program has closed it too, the mirror is one file in rollback-journal mode
// again, without any session of the engine opening it.
TEST_F(LoadsTest, AnAccountThatMayOnlyReadTheMirrorReadsItOnceAnotherProgramHasClosedIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another account needs root";
    testing::OtherProgram other(mirrorPath_);
    EXPECT_FALSE(db_->PopulateTable(kInvoice));
    const long invoices = testing::RowCount(Mirror(), "invoice");
    ASSERT_GT(invoices, 0);
    EXPECT_EQ(other.Value("SELECT COUNT(*) FROM invoice"), std::to_string(invoices));
    mirror_->Close();
    db_.reset();
    EXPECT_EQ(testing::DesktopJournalMode(mirrorPath_), 2);
    ASSERT_EQ(other.Close(), 0);
    ASSERT_TRUE(testing::DesktopFileComesAlone(mirrorPath_));
    EXPECT_EQ(CountAsNobody(mirrorPath_, "invoice"), std::to_string(invoices) + "\n");
}

}  // namespace
}  // namespace corvalin::mirror
