// Sessions on a desktop mirror: however the file is named, a session opens it the same way
// (write-ahead log, the engine's settings), other programs read it while a load writes, a
// short write of another program does not fail a load or a refresh, and a session that
// ends leaves its work in the file itself.
#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace corvalin::mirror
