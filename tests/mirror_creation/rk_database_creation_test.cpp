// Database creation through the engine session: what the calls keep on the object, the
// connect check of CreateDataBase2, and the two operations that make no such check.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "mirror/engine/rk_database.h"
#include "mirror/resources/template_databases.h"
#include "platform/com/com_error.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/qbxml/response_template.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvalin::mirror {
namespace {

constexpr int32_t kNotConnected = int32_t(0x80047534);

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tables of a database, names in lower case.
std::set<std::string> TablesOf(const std::string& source) {
    db::Connection connection;
    connection.Open(source);
    std::set<std::string> names;
    for (std::string name : connection.TableNames()) {
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.insert(name);
    }
    connection.Close();
    return names;
}

// The connected mark is never cleared in a thread, so a check of an unconnected session
// runs on a thread of its own. Failures inside are reported, not thrown.
void InFreshThread(const std::function<void()>& body) {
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

TEST(RkDatabaseCreation, DesktopMirrorIsCopiedAndUsable) {
    corvalin::testing::TempDir dir;
    const auto us = dir.file("us.mdb");
    const auto ca = dir.file("ca.db");
    RkDatabase db;
    db.Connect("Creation test", "company.qbw");

    ASSERT_EQ(db.CreateDataBase2(us.string(), "", Access2000, false), 0);
    EXPECT_EQ(ReadAll(us), TemplateDatabase(qbxml::Edition::US));
    EXPECT_EQ(db.DBType(), Access2000);
    EXPECT_EQ(db.DatabaseSource(), us.string());
    EXPECT_FALSE(db.OverwriteFlag());

    db.SetDBVersion(CanadianVersion);
    ASSERT_EQ(db.CreateDataBase2(ca.string(), "", Access2000, true), 0);
    EXPECT_EQ(ReadAll(ca), TemplateDatabase(qbxml::Edition::Canada));
    EXPECT_TRUE(db.OverwriteFlag());

    // An existing file without Overwrite is kept as it is; the flag follows the call.
    { std::ofstream(us, std::ios::binary) << "mine"; }
    EXPECT_EQ(db.CreateDataBase2(us.string(), "", Access2000, false), 1);
    EXPECT_EQ(ReadAll(us), "mine");
    EXPECT_FALSE(db.OverwriteFlag());

    // The created file opens as this session's mirror.
    db.OpenDatabase(ca.string());
    EXPECT_TRUE(db.DatabaseOpened());
    db.DatabaseConnection()->Execute("INSERT INTO class (ListID, Name, Status) VALUES (?, ?, ?)",
                                     {"80000001-1", "Overhead", "ADD"});
    db.CloseDatabase();
}

TEST(RkDatabaseCreation, ArgumentErrorsReachTheCaller) {
    RkDatabase db;
    db.Connect("Creation test", "");
    try {
        db.CreateDataBase2("mirror", "", MySQL, true);
        ADD_FAILURE() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, int32_t(0x800403E9));
        EXPECT_EQ(e.source, "PelorObjXDB");
    }
    try {
        db.AddTablesToDatabase("", "DSN=x");
        ADD_FAILURE() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, int32_t(0x800403E8));
    }
}

// CreateDataBase2 needs a connected thread and refuses before it touches anything;
// AddTablesToDatabase and the desktop build make no such check.
TEST(RkDatabaseCreation, OnlyCreateDataBase2NeedsConnect) {
    corvalin::testing::TempDir dir;
    InFreshThread([&] {
        RkDatabase db;
        const auto copy = dir.file("copy.mdb");
        try {
            db.CreateDataBase2(copy.string(), "", Access2000, true);
            ADD_FAILURE() << "no error";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, kNotConnected);
            EXPECT_EQ(e.source, "pelorObjXDB");
            EXPECT_EQ(e.description,
                      "You must invoke the Connect method before calling this method");
        }
        EXPECT_FALSE(std::filesystem::exists(copy));
        EXPECT_FALSE(db.OverwriteFlag());

        // The desktop build, then an empty path reuses the file it made.
        const auto built = dir.file("built.mdb");
        ASSERT_EQ(db.CreateDataBase(built.string(), false), 0);
        EXPECT_EQ(db.DatabaseSource(), built.string());
        EXPECT_EQ(db.CreateDataBase("", false), 1);
        const auto tables = TablesOf(built.string());
        for (const char* table : {"invoice", "txnitemlinedetail", "history", "entity"}) {
            EXPECT_EQ(tables.count(table), 1u) << table;
        }

        // Tables added to a desktop file that has its own: the result is a 16-bit variant.
        const auto own = corvalin::testing::NewDesktopDatabase(dir, "own.db");
        {
            db::Connection connection;
            connection.Open(own.string());
            connection.Execute("CREATE TABLE notes (Note VARCHAR(20))");
            connection.Execute("INSERT INTO notes VALUES ('keep me')");
            connection.Close();
        }
        const com::Variant added =
            db.AddTablesToDatabase("mirror", RkDatabase::AccessConnectionString(own.string()));
        EXPECT_EQ(added.type(), com::VarType::Integer);
        EXPECT_EQ(added.ToLong(), 0);
        EXPECT_EQ(db.DBType(), Access2000);
        const auto withMirror = TablesOf(own.string());
        EXPECT_EQ(withMirror.count("invoice"), 1u);
        EXPECT_EQ(withMirror.count("notes"), 1u);
    });
}

}  // namespace
}  // namespace corvalin::mirror
