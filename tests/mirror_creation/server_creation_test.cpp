// Mirror databases on the private MariaDB server: created, refused when they exist,
// overwritten, and given the mirror tables when they hold rows of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include <unistd.h>

#include "engine/config/cv_database.h"
#include "mirror/engine/rk_database.h"
#include "mirror/schema/database_creation.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/db/db_error.h"
#include "tests/mirror_creation/creation_test_support.h"
#include "tests/support/database_fixtures.h"

namespace corvalin::mirror {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using testing::SessionFields;

std::string ServerString() {
    auto cs = corvalin::testing::MariaDbConnectionString("");
    if (!cs) throw std::runtime_error("no MariaDB server: run through ctest (fixture mariadb)");
    return *cs;
}

std::shared_ptr<db::Connection> Open(const std::string& connectionString) {
    auto connection = std::make_shared<db::Connection>();
    connection->Open(connectionString);
    return connection;
}

// A database name no other test uses, dropped when the test ends.
class DatabaseName {
  public:
    DatabaseName() {
        static std::atomic<int> counter{0};
        name_ = "cvcreate_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    }
    ~DatabaseName() {
        try {
            Open(ServerString())->Execute("DROP DATABASE IF EXISTS `" + name_ + "`");
        } catch (...) {
        }
    }
    const std::string& str() const { return name_; }

  private:
    std::string name_;
};

long Count(db::Connection& connection, const std::string& table) {
    return connection.OpenRecordset("SELECT COUNT(*) FROM " + table)->Fields(0).Value().ToLong();
}

// The tables of one database. (The driver's own table list may also name the tables of
// other databases on the server.)
std::vector<std::string> TablesOf(const std::string& database) {
    auto rs = Open(ServerString())
                  ->OpenRecordset(
                      "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?",
                      {database});
    std::vector<std::string> names;
    for (; !rs->Eof(); rs->MoveNext()) names.push_back(rs->Fields(0).Value().ToString());
    return names;
}

bool DatabaseExists(const std::string& name) {
    auto rs = Open(ServerString())
                  ->OpenRecordset(
                      "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE "
                      "SCHEMA_NAME = ?",
                      {name});
    return rs->Fields(0).Value().ToLong() == 1;
}

class ServerCreationTest : public ::testing::Test {
  protected:
    int32_t Create(const std::string& name, bool overwrite, const std::string& cs = "") {
        CreationSession session = fields_.Session();
        return CreateMirrorDatabase(session, name, cs.empty() ? ServerString() : cs, MySQL,
                                    overwrite);
    }
    int16_t AddTables(const std::string& name) {
        CreationSession session = fields_.Session();
        return AddMirrorTables(session, name, *corvalin::testing::MariaDbConnectionString(name));
    }

    SessionFields fields_;
};

TEST_F(ServerCreationTest, CreateRefuseOverwriteAndAddTables) {
    DatabaseName name;
    ASSERT_EQ(Create("server\\" + name.str(), false), 0);
    EXPECT_EQ(fields_.databaseType, MySQL);

    auto mirror = Open(*corvalin::testing::MariaDbConnectionString(name.str()));
    const auto tables = TablesOf(name.str());
    for (const char* table :
         {"invoice", "check", "transaction", "txnitemlinedetail", "dataextdetail", "earningsdetail",
          "history", "error_table", "entity", "items", "terms", "userconfig"}) {
        EXPECT_THAT(tables, Contains(table));
    }
    mirror->Execute("INSERT INTO class (ListID, Name, Status) VALUES ('80000001-1', 'A', 'ADD')");
    mirror->Execute("INSERT INTO history (TableName, QBWFile) VALUES ('class', 'a.qbw')");
    mirror->Execute("CREATE TABLE local_notes (Note VARCHAR(20))");
    mirror->Execute("INSERT INTO local_notes VALUES ('keep me')");

    // It exists: without overwrite the server's refusal is reported and nothing changes.
    try {
        Create(name.str(), false);
        ADD_FAILURE() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, db::adErr::kGeneral);
        EXPECT_THAT(e.description, HasSubstr("exists"));
    }
    EXPECT_EQ(Count(*mirror, "class"), 1);

    // Adding the tables keeps every row, even after a creation that was told to overwrite.
    fields_.overwrite = true;
    EXPECT_EQ(AddTables(name.str()), 0);
    EXPECT_EQ(TablesOf(name.str()).size(), tables.size() + 1);
    EXPECT_EQ(Count(*mirror, "class"), 1);
    EXPECT_EQ(Count(*mirror, "history"), 1);
    EXPECT_EQ(Count(*mirror, "local_notes"), 1);
    EXPECT_FALSE(fields_.clusteredIndex);

    // With overwrite the database is dropped and made anew.
    mirror->Close();
    EXPECT_EQ(Create(name.str(), true), 0);
    mirror = Open(*corvalin::testing::MariaDbConnectionString(name.str()));
    EXPECT_EQ(TablesOf(name.str()).size(), tables.size());
    EXPECT_EQ(Count(*mirror, "class"), 0);
}

TEST_F(ServerCreationTest, AddTablesToADatabaseOfOtherTables) {
    corvalin::testing::ScratchMariaDb database;
    auto connection = Open(database.ConnectionString());
    connection->Execute("CREATE TABLE orders (Id INTEGER, Customer VARCHAR(40))");
    connection->Execute("INSERT INTO orders VALUES (1, 'Keep')");
    EXPECT_EQ(AddTables(database.name()), 0);
    EXPECT_THAT(TablesOf(database.name()), Contains("invoice"));
    EXPECT_EQ(Count(*connection, "orders"), 1);
}

// A hostile name never reaches the server.
TEST_F(ServerCreationTest, HostileNameChangesNothing) {
    corvalin::testing::ScratchMariaDb victim;
    for (const std::string& name :
         {"x; DROP DATABASE " + victim.name(), "x`; DROP DATABASE `" + victim.name(),
          "server\\" + victim.name() + " CHARACTER SET latin1"}) {
        try {
            Create(name, true);
            ADD_FAILURE() << name;
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, int32_t(0x800403E8));
            EXPECT_THAT(e.description, HasSubstr("cannot be used")) << name;
        }
        CreationSession session = fields_.Session();
        EXPECT_THROW(AddMirrorTables(session, name, victim.ConnectionString()), com::ComError);
    }
    EXPECT_TRUE(DatabaseExists(victim.name()));
    auto rs =
        Open(ServerString())
            ->OpenRecordset("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?",
                            {victim.name()});
    EXPECT_EQ(rs->Fields(0).Value().ToLong(), 0);
}

// A connection string that already names the new database reaches the server without it.
TEST_F(ServerCreationTest, ConnectionStringNamingTheNewDatabase) {
    DatabaseName name;
    const std::string cs = *corvalin::testing::MariaDbConnectionString(name.str());
    EXPECT_EQ(Create(name.str(), false, cs), 0);
    EXPECT_THAT(TablesOf(name.str()), Contains("invoice"));
}

// The engine session creates a MariaDB mirror, opens it (its connection then speaks MySQL)
// and adds the tables to another database.
TEST(RkDatabaseServerCreation, CreateOpenAndAddTables) {
    DatabaseName name;
    RkDatabase db;
    db.Connect("Creation test", "company.qbw");
    ASSERT_EQ(db.CreateDataBase2(name.str(), ServerString(), MySQL, false), 0);
    EXPECT_EQ(db.DBType(), MySQL);
    EXPECT_TRUE(db.DataExtDetailCreated());
    EXPECT_THAT(TablesOf(name.str()), Contains("invoice"));

    // It exists now: without Overwrite the server's refusal reaches the caller.
    EXPECT_THROW(db.CreateDataBase2(name.str(), ServerString(), MySQL, false), com::ComError);

    db.OpenDatabase(*corvalin::testing::MariaDbConnectionString(name.str()));
    EXPECT_EQ(db.DatabaseSource(), kServerDatabaseSource);
    EXPECT_EQ(db.DatabaseDialect(), db::Dialect::MySQL);
    EXPECT_EQ(Count(*db.DatabaseConnection(), "history"), 0);
    db.CloseDatabase();

    corvalin::testing::ScratchMariaDb other;
    const com::Variant added = db.AddTablesToDatabase(other.name(), other.ConnectionString());
    EXPECT_EQ(added.type(), com::VarType::Integer);
    EXPECT_EQ(added.ToLong(), 0);
    EXPECT_EQ(db.DBType(), MySQL);
    EXPECT_FALSE(db.ClusteredIndex());
    EXPECT_THAT(TablesOf(other.name()), Contains("txnitemlinedetail"));
}

// A server whose tables take the COMPACT row format unless told otherwise (older servers'
// default, or a server set so) indexes at most 767 bytes of a column. The intent table asks
// for the row format its key needs, so a new mirror gets every table, its key included, and
// "add tables" mends an intent table an earlier build left there without its key.
TEST(RkDatabaseServerCreation, AServerWhoseRowFormatIsCompactGetsWholeMirrors) {
    corvalin::testing::PrivateMariaDbServer server("--innodb-default-row-format=compact");
    auto admin = Open(server.ConnectionString());
    ASSERT_EQ(text::Lower(admin->OpenRecordset("SELECT @@innodb_default_row_format")
                              ->Fields(0)
                              .Value()
                              .ToString()),
              "compact");
    auto tables = [&](const std::string& database) {
        auto rs = admin->OpenRecordset(
            "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?", {database});
        std::set<std::string> names;
        for (; !rs->Eof(); rs->MoveNext()) names.insert(rs->Fields(0).Value().ToString());
        return names;
    };
    auto claimKey = [&](const std::string& database) {
        auto connection = Open(server.ConnectionString(database));
        for (const std::vector<std::string>& key : connection->UniqueKeys(kIntentTable)) {
            if (key.size() == 2 && text::EqualsNoCase(key[0], "TableName") &&
                text::EqualsNoCase(key[1], "RowKey"))
                return true;
        }
        return false;
    };

    using Pairs = std::set<std::pair<std::string, std::string>>;
    auto pairs = [&](const std::string& sql, const std::string& database,
                     db::Connection* on = nullptr) {
        auto rs = (on ? on : admin.get())->OpenRecordset(sql, {database});
        Pairs found;
        for (; !rs->Eof(); rs->MoveNext())
            found.insert({rs->Fields(0).Value().ToString(), rs->Fields(1).Value().ToString()});
        return found;
    };
    auto indexes = [&](const std::string& database, db::Connection* on = nullptr) {
        return pairs(
            "SELECT TABLE_NAME, INDEX_NAME FROM information_schema.STATISTICS WHERE "
            "TABLE_SCHEMA = ?",
            database, on);
    };
    std::string status;
    auto validates = [&](const std::string& database) {
        engine::CVDatabase entry;
        entry.SetDBTypeNumber(engine::cvDBTypeMySQL);
        entry.OverrideConnectionString = server.ConnectionString(database);
        status.clear();
        return entry.ValidateDB(status);
    };

    // What the same build makes on a server of the default row format.
    DatabaseName reference;
    {
        RkDatabase db;
        db.Connect("Creation test", "company.qbw");
        ASSERT_EQ(db.CreateDataBase2(reference.str(), ServerString(), MySQL, false), 0);
    }
    const std::vector<std::string> referenceNames = TablesOf(reference.str());
    // The look-up indexes that build makes (on the shared server of the default format).
    const auto referenceIndexes = indexes(reference.str(), Open(ServerString()).get());
    ASSERT_FALSE(referenceIndexes.empty());
    const std::set<std::string> whole(referenceNames.begin(), referenceNames.end());
    ASSERT_TRUE(whole.count(kIntentTable));

    struct Case {
        const char* what;
        const char* database;
        bool earlierTable;  // an earlier build's cv_intent, made in COMPACT without its key
    };
    for (const Case& c :
         {Case{"a new mirror", "cvcompact_new", false},
          Case{"tables added over an earlier build's intent table", "cvcompact_added", true}}) {
        SCOPED_TRACE(c.what);
        RkDatabase db;
        db.Connect("Creation test", "company.qbw");
        if (!c.earlierTable) {
            ASSERT_EQ(db.CreateDataBase2(c.database, server.ConnectionString(), MySQL, false), 0);
        } else {
            admin->Execute(std::string("CREATE DATABASE ") + c.database + " CHARACTER SET utf8mb4");
            auto earlier = Open(server.ConnectionString(c.database));
            std::string statement = IntentTableStatements(db::Dialect::MySQL)[0];
            statement.erase(statement.find(" ROW_FORMAT=DYNAMIC"));
            earlier->Execute(statement);
            // The refusal the earlier build met, every time.
            EXPECT_THROW(earlier->Execute(IntentTableStatements(db::Dialect::MySQL)[1]),
                         com::ComError);
            ASSERT_FALSE(claimKey(c.database));
            ASSERT_EQ(
                db.AddTablesToDatabase(c.database, server.ConnectionString(c.database)).ToLong(),
                0);
        }
        EXPECT_EQ(tables(c.database), whole);
        EXPECT_TRUE(claimKey(c.database));
        // Every table asks for the DYNAMIC row format, so none lacks a look-up index the
        // server of the default format makes.
        EXPECT_EQ(pairs("SELECT TABLE_NAME, ROW_FORMAT FROM information_schema.TABLES WHERE "
                        "TABLE_SCHEMA = ? AND ROW_FORMAT <> 'Dynamic'",
                        c.database),
                  Pairs{});
        EXPECT_EQ(indexes(c.database), referenceIndexes);
        EXPECT_TRUE(validates(c.database)) << status;
    }

    // A mirror an earlier build made on such a server, its look-up index refused, does not
    // pass the validation: the status names the table and the statements that mend it.
    auto earlier = Open(server.ConnectionString("cvcompact_new"));
    earlier->Execute("DROP INDEX classIdIndex ON class");
    earlier->Execute("DROP INDEX invoicelinedetailID ON invoicelinedetail");
    EXPECT_FALSE(validates("cvcompact_new"));
    const std::string run = "Run ";
    ASSERT_THAT(status, HasSubstr("the look-up index of table class on ListID")) << status;
    for (int mended = 0; mended < 2 && status.find(run) != std::string::npos; ++mended) {
        std::string statements = status.substr(status.find(run) + run.size());
        for (std::size_t from = 0, end; (end = statements.find(';', from)) != std::string::npos;
             from = end + 1)
            earlier->Execute(statements.substr(from, end - from));
        validates("cvcompact_new");
    }
    EXPECT_TRUE(validates("cvcompact_new")) << status;
    EXPECT_EQ(indexes("cvcompact_new"), referenceIndexes);
}

}  // namespace
}  // namespace corvalin::mirror
