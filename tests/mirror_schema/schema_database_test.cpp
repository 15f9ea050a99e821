// Builds of the built-in templates into real databases: a SQLite file (the desktop mirror)
// and a database on the private MariaDB server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/schema/desktop_tables.h"
#include "mirror/schema/schema_builder.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/dao_database.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvalin::mirror {
namespace {

// The cast matters because std::tolower is undefined for negative values, and a plain char may
// hold one for bytes above 127. The string comes in by value, so the caller's spelling stays as it
// was for messages.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Table name -> lower-cased column names, as the database lists them.
using Schema = std::map<std::string, std::set<std::string>>;

// Folds table and column names to lower case, so one set of expected names serves both databases
// whatever case they list names in. Lookups in the result must therefore use lower-case keys.
// Indexing the map before reading the columns gives a table an entry even when no column is listed
// for it.
Schema ReadSchema(db::Connection& connection) {
    Schema schema;
    for (const std::string& table : connection.TableNames()) {
        std::set<std::string>& columns = schema[Lower(table)];
        for (const db::ColumnInfo& column : connection.Columns(table)) {
            columns.insert(Lower(column.name));
        }
    }
    return schema;
}

// The table name goes into the SQL as given, so the caller must quote a reserved word in the
// database's own way: [check] for the desktop file, `check` for MariaDB.
long CountRows(db::Connection& connection, const std::string& table) {
    auto rs = connection.OpenRecordset("SELECT COUNT(*) FROM " + table);
    return rs->Fields(0).Value().ToLong();
}

// The columns the updater reads, per table, as it expects a US mirror to have them.
std::vector<std::pair<std::string, std::vector<std::string>>> ExpectedColumns() {
    // Each line of the fixture holds a table name, a tab and the column names parted by commas.
    // The path starts at the source folder, so the test does not depend on the directory it is run
    // from.
    std::ifstream in(corvalin::testing::SourceDir() / "tests" / "fixtures" / "mirror_schema" /
                     "expected_columns.tsv");
    std::vector<std::pair<std::string, std::vector<std::string>>> lists;
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        // A line without a tab names no columns and is passed over, which covers blank lines too.
        if (tab == std::string::npos) continue;
        std::vector<std::string> columns;
        std::stringstream names(line.substr(tab + 1));
        std::string name;
        while (std::getline(names, name, ',')) {
            // Only leading spaces are dropped, so "ListID, Name" gives "ListID" and "Name".
            name.erase(0, name.find_first_not_of(' '));
            columns.push_back(name);
        }
        lists.emplace_back(line.substr(0, tab), columns);
    }
    return lists;
}

// Google Test makes a new fixture object for each test, so the catalogue, the log and the
// temporary folder are not shared between tests. The expectations here take the connection as a
// parameter, which lets the desktop and the MariaDB tests run the same checks.
class SchemaDatabaseTest : public ::testing::Test {
  protected:
    SchemaDatabaseTest() { BuildCatalogue(catalogue_); }

    SchemaBuildReport Build(const std::shared_ptr<db::Connection>& connection, db::Dialect dialect,
                            qbxml::Edition edition, const std::string& database = "") {
        // The sink and the builder live only for this call, while the log lines go to the fixture
        // and add up over several builds in one test. The database name stays empty for a desktop
        // file; the MariaDB tests pass the name of their scratch database.
        ConnectionSink sink(connection);
        SchemaBuilder builder(sink, {dialect, database},
                              [this](const std::string& line) { log_.push_back(line); });
        return builder.BuildServerTables(edition, catalogue_);
    }

    // Every catalogued table that a US template gives exists, and every table holds the
    // columns the updater reads.
    void ExpectUSMirror(db::Connection& connection) {
        // The schema is read once, so the checks below all judge the same snapshot.
        const Schema schema = ReadSchema(connection);
        for (const auto& table : catalogue_) {
            const std::string name = Lower(table->TableName());
            if (name == "billpayment") continue;  // its two kinds are tables of their own
            EXPECT_TRUE(schema.count(name)) << "missing table " << name;
        }
        for (const char* system : {"history", "entity", "items", "terms", "error_table",
                                   "userconfig", "dataextdetail", "earningsdetail"}) {
            EXPECT_TRUE(schema.count(system)) << "missing table " << system;
        }
        // Fields the updater reads that the built-in US template does not hold yet (none
        // now). Listed so that the check stays strict for everything else; a gap that the
        // template closes is reported here.
        const std::set<std::string> templateGaps = {};
        for (const auto& [table, columns] : ExpectedColumns()) {
            auto found = schema.find(Lower(table));
            // This must be an ASSERT, because the iterator is dereferenced below. It leaves only
            // this helper: the calling test goes on, with the failure recorded.
            ASSERT_NE(found, schema.end()) << table;
            for (const std::string& column : columns) {
                const std::string key = Lower(table) + "." + Lower(column);
                const bool present = found->second.count(Lower(column)) > 0;
                if (templateGaps.count(key)) {
                    if (present) ADD_FAILURE() << key << " is there now: drop it from the gaps";
                    continue;
                }
                EXPECT_TRUE(present) << table << "." << column;
            }
        }
        // A missing table makes at() throw, which ends the test as a failure instead of quietly
        // adding an empty entry as operator[] would.
        const auto& check = schema.at("check");
        EXPECT_TRUE(check.count("txnid") && check.count("status"));
        EXPECT_TRUE(schema.at("dataextdetail").count("ownertype"));
        EXPECT_EQ(schema.at("vendor").count("customfield15"), 1u);
    }

    // A second build makes nothing, keeps every table, and loses no row.
    void ExpectSecondBuildKeepsRows(const std::shared_ptr<db::Connection>& connection,
                                    db::Dialect dialect, qbxml::Edition edition,
                                    const std::string& checkTable,
                                    const std::string& database = "") {
        // The rows go in before the second build, so a table that was dropped and made again would
        // show a count of 0. The counts below expect exactly 1, so these tables must be empty here
        // and the helper can run only once per database.
        connection->Execute("INSERT INTO history (TableName, QBWFile) VALUES ('Class', 'a.qbw')");
        connection->Execute(
            "INSERT INTO class (ListID, Name, Status) VALUES ('80000001-1', "
            "'Overhead', 'ADD')");
        connection->Execute("INSERT INTO " + checkTable + " (TxnID, Status) VALUES ('1-1', '')");
        const std::size_t tables = connection->TableNames().size();

        SchemaBuildReport second = Build(connection, dialect, edition, database);
        // The message after << is evaluated only when the check fails, that is when the list has
        // an entry, so front() is not called on an empty list.
        EXPECT_TRUE(second.created.empty()) << second.created.front();
        EXPECT_FALSE(second.kept.empty());
        EXPECT_TRUE(second.problems.empty());
        // Comparing the number of tables also catches one that was added or dropped without being
        // named in the report.
        EXPECT_EQ(connection->TableNames().size(), tables);
        EXPECT_EQ(CountRows(*connection, "history"), 1);
        EXPECT_EQ(CountRows(*connection, "class"), 1);
        EXPECT_EQ(CountRows(*connection, checkTable), 1);
    }

    // Both the builder and ExpectUSMirror work from this list, so a table added to the catalogue
    // is built and checked without a change to the tests.
    QBTables catalogue_;
    // Lines the builder reports while it works; the desktop US test expects none.
    std::vector<std::string> log_;
    corvalin::testing::TempDir dir_;
};

std::shared_ptr<db::Connection> OpenDesktopFile(const std::filesystem::path& file) {
    auto connection = std::make_shared<db::Connection>();
    // The connection string names the Jet provider, yet the tests build with the SQLite dialect
    // and query sqlite_master on this connection, so the connection layer has to accept such a
    // string for a SQLite file.
    connection->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string());
    return connection;
}

TEST_F(SchemaDatabaseTest, DesktopMirrorFromTheUSTemplate) {
    auto connection = OpenDesktopFile(corvalin::testing::NewDesktopDatabase(dir_));
    SchemaBuildReport report = Build(connection, db::Dialect::SQLite, qbxml::Edition::US);
    // On a new file nothing can be there already, so a kept table at this point would mean that
    // two definitions claim the same name.
    EXPECT_TRUE(report.kept.empty())
        << report.kept.front().table << ": " << report.kept.front().reason;
    EXPECT_TRUE(report.problems.empty());
    EXPECT_TRUE(log_.empty());
    ExpectUSMirror(*connection);
    // Key indexes, the reserved-word tables' among them.
    for (const char* table : {"class", "invoice", "check", "bill", "dataextdetail",
                              "earningsdetail", "entity", "items"}) {
        // The table name is bound as a value here, not written as an identifier, so "check" needs
        // no brackets.
        auto rs = connection->OpenRecordset(
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = ?", {table});
        EXPECT_GE(rs->Fields(0).Value().ToLong(), 1) << table;
    }
    ExpectSecondBuildKeepsRows(connection, db::Dialect::SQLite, qbxml::Edition::US, "[check]");
}

TEST_F(SchemaDatabaseTest, DesktopMirrorFromTheCanadianTemplate) {
    auto connection = OpenDesktopFile(corvalin::testing::NewDesktopDatabase(dir_, "mirror-ca.mdb"));
    SchemaBuildReport report = Build(connection, db::Dialect::SQLite, qbxml::Edition::Canada);
    EXPECT_TRUE(report.kept.empty()) << report.kept.front().table;
    EXPECT_TRUE(report.problems.empty());
    const Schema schema = ReadSchema(*connection);
    // The Canadian template is told apart by a column it has and a table it lacks. ExpectUSMirror
    // is not used, since its column lists describe a US mirror.
    EXPECT_TRUE(schema.at("customer").count("billaddress_province"));
    EXPECT_FALSE(schema.count("salestaxcode"));
    ExpectSecondBuildKeepsRows(connection, db::Dialect::SQLite, qbxml::Edition::Canada, "[check]");
}

TEST_F(SchemaDatabaseTest, DesktopEngineHistoryAndSystemTables) {
    const auto path = dir_.file("engine.mdb");
    {
        // The block ends the DAO database's life before the same file is opened again through the
        // connection layer below, so the second half sees what was really stored.
        auto database = db::dao::CreateDatabase(path);
        CreateDesktopHistoryTable(*database);
        CreateDesktopSystemTables(*database);
        // A second pass finds every table there and changes nothing.
        EXPECT_NO_THROW(CreateDesktopHistoryTable(*database));
        EXPECT_NO_THROW(CreateDesktopSystemTables(*database));
        auto errors = database->TableDefs().Item(std::string_view("error_table"));
        std::vector<std::string> names;
        for (const auto& field : errors->Fields()) names.push_back(field->Name());
        // ElementsAre checks the order of the fields as well as their names; the schema map used
        // further down sorts its columns and could not show the order.
        EXPECT_THAT(names, ::testing::ElementsAre("Error_Num", "Error_Table", "Error_Field",
                                                  "IDKEY", "Error_Desc", "TIME_DATE"));
        EXPECT_EQ(errors->Fields().Item(std::string_view("TIME_DATE"))->Type(), db::dao::dbDate);
        EXPECT_TRUE(errors->Fields().Item(std::string_view("IDKEY"))->AllowZeroLength());
        // The table has a field called IDKEY but must carry no index at all.
        EXPECT_EQ(errors->Indexes().Count(), 0);
        database->Close();
    }
    auto connection = OpenDesktopFile(path);
    const Schema schema = ReadSchema(*connection);
    // The match is exact, so an extra column fails as well as a missing one.
    EXPECT_THAT(schema.at("history"),
                ::testing::UnorderedElementsAre("tablename", "modifieddate", "qbwfile"));
    for (const char* table : {"entity", "items", "terms", "userconfig"}) {
        EXPECT_TRUE(schema.count(table)) << table;
    }
    EXPECT_TRUE(schema.at("userconfig").count("lastlogin"));
}

// Runs the inherited checks against a server database. Members are destroyed in reverse order, so
// the connection goes before the scratch database, and TearDown has closed it by then.
class MariaDbSchemaTest : public SchemaDatabaseTest {
  protected:
    void SetUp() override {
        connection_ = std::make_shared<db::Connection>();
        connection_->Open(database_.ConnectionString());
    }
    void TearDown() override { connection_->Close(); }

    corvalin::testing::ScratchMariaDb database_;
    std::shared_ptr<db::Connection> connection_;
};

TEST_F(MariaDbSchemaTest, USTemplate) {
    SchemaBuildReport report =
        Build(connection_, db::Dialect::MySQL, qbxml::Edition::US, database_.name());
    EXPECT_TRUE(report.kept.empty())
        << report.kept.front().table << ": " << report.kept.front().reason;
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    ExpectUSMirror(*connection_);
    // Key indexes, the reserved-word tables' among them.
    for (const char* table : {"class", "invoice", "check", "bill"}) {
        // This view has a row for each column of an index and covers every database on the server,
        // hence the filter on the schema name. Any index that includes ListID or TxnID satisfies
        // the check.
        auto rs = connection_->OpenRecordset(
            "SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = ? AND "
            "table_name = ? AND column_name IN ('ListID', 'TxnID')",
            {database_.name(), table});
        EXPECT_GE(rs->Fields(0).Value().ToLong(), 1) << table;
    }
    // Backquotes are MySQL's way to quote the reserved word, and the database name must be passed
    // again for the second build to look in the same place.
    ExpectSecondBuildKeepsRows(connection_, db::Dialect::MySQL, qbxml::Edition::US, "`check`",
                               database_.name());
}

TEST_F(MariaDbSchemaTest, CanadianTemplate) {
    SchemaBuildReport report =
        Build(connection_, db::Dialect::MySQL, qbxml::Edition::Canada, database_.name());
    EXPECT_TRUE(report.kept.empty()) << report.kept.front().table;
    EXPECT_TRUE(report.problems.empty());
    // The same marker column as in the desktop test shows that the edition, not the dialect,
    // decides which template is used.
    EXPECT_TRUE(ReadSchema(*connection_).at("customer").count("billaddress_province"));
    ExpectSecondBuildKeepsRows(connection_, db::Dialect::MySQL, qbxml::Edition::Canada, "`check`",
                               database_.name());
}

}  // namespace
}  // namespace corvalin::mirror
