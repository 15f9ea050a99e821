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

// Once no session holds it, the mirror is one file that an account which may only read it
// can read: after a load, with the engine's session the last to close, `nobody` (through
// setpriv), who can write neither the file nor its folder, counts the loaded rows through
// the database layer. Needs root to switch accounts.
TEST_F(LoadsTest, AnAccountThatMayOnlyReadTheMirrorReadsItWhenNoSessionHoldsIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another account needs root";
    EXPECT_FALSE(db_->PopulateTable(kInvoice));
    const long invoices = testing::RowCount(Mirror(), "invoice");
    ASSERT_GT(invoices, 0);
    mirror_->Close();
    db_.reset();

    namespace fs = std::filesystem;
    const fs::path folder = fs::path(mirrorPath_).parent_path();
    // The build folder may be private: the probe goes beside the mirror.
    const fs::path probe = folder / "mirror_reader_probe";
    fs::copy_file(MIRROR_READER_PROBE_PATH, probe);
    fs::permissions(probe, fs::perms(0755));
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(mirrorPath_, fs::perms(0644));

    const std::string command =
        "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups "
        "/usr/bin/env -i PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 '" +
        probe.string() + "' '" + mirrorPath_ + "' invoice 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output, std::to_string(invoices) + "\n");
}

}  // namespace
}  // namespace corvalin::mirror
