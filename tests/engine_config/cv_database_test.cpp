/*
 * Checks how CVDatabase turns its settings into connection strings, masks them for display, adapts
 * field and table names to the database type, and validates a schema. The string tests start from
 * Make, which fills an object with fixed settings, while SetUp puts a fixture list of driver names
 * into EngineState() so that the MySQL text does not hang on the machine. The validation tests
 * build a mirror, drop tables or an index from it, and compare the returned flag and the status
 * text. The last test sends the schema builder's Oracle statements to a sink that keeps table
 * names and compares them with what FixTableName gives.
 */
#include "engine/config/cv_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/config/engine_state.h"
#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/schema/schema_builder.h"
#include "mirror/schema/statement_sink.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/os/odbc_drivers.h"
#include "tests/engine_config/engine_test_env.h"
#include "tests/support/backend.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/mirror_fixtures.h"

namespace corvalin::engine {
namespace {

using testing::EngineEnv;

// Driver lists as the driver manager gives them, one name a line.
std::vector<std::string> DriverList(const std::string& fixture) {
    std::vector<std::string> names;
    std::string text = testing::Fixture(fixture), line;
    for (char c : text) {
        // Empty lines are dropped and carriage returns skipped, so a fixture saved with CRLF line
        // ends gives the same names as one saved with LF.
        if (c == '\n') {
            if (!line.empty()) names.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    // A last line without a line end would otherwise be lost.
    if (!line.empty()) names.push_back(line);
    return names;
}

class CVDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hook is read when a driver is looked up, so a test can put another list in its place
        // later, as MySqlDriverLookup does.
        EngineState().odbcDriverNames = [] { return DriverList("odbc_drivers.txt"); };
    }
    // Callers change single fields afterwards. The port shows up only in the MySQL text; the
    // strings expected of the other types leave it out.
    std::shared_ptr<CVDatabase> Make(int32_t type) {
        auto d = std::make_shared<CVDatabase>();
        d->SetDBTypeNumber(type);
        d->DBServer = "db.example.com";
        d->SetDBName("corvalin");
        d->DBUser = "sa";
        d->DBPassword = "secret";
        d->DBPort = "3306";
        return d;
    }
    // A member of the fixture, so it is built before SetUp changes EngineState() and outlives the
    // test body.
    EngineEnv env_;
};

TEST_F(CVDatabaseTest, ConnectionStringOfEveryType) {
    // With isNew the MySQL and SQL Server texts leave the database name empty, as the database is
    // still to be made, while Access keeps its file name. An empty user on SQL Server swaps user
    // and password for Integrated Security. The display text is not just the connection text with
    // a mask: for MySQL it names the 5.1 driver although the connection takes 8.0 from the driver
    // list, and for Oracle it leaves out the Database setting and has a longer mask.
    struct Case {
        int32_t type;
        bool isNew;
        std::string user;
        std::string connection;
        std::string display;
    } cases[] = {
        {cvDBTypeAccess, false, "sa",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=corvalin;Persist Security Info=False",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=corvalin;Persist Security Info=False"},
        {cvDBTypeAccess, true, "sa",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=corvalin;Persist Security Info=False",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=corvalin;Persist Security Info=False"},
        {cvDBTypeMySQL, false, "sa",
         "DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=db.example.com; DATABASE=corvalin; "
         "UID=sa;PWD=secret; PORT=3306; OPTION=3;",
         "DRIVER={MySQL ODBC 5.1 Driver}; SERVER=db.example.com; DATABASE=corvalin; "
         "UID=sa;PWD=********; PORT=3306; OPTION=3;"},
        {cvDBTypeMySQL, true, "sa",
         "DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=db.example.com; DATABASE=; "
         "UID=sa;PWD=secret; PORT=3306; OPTION=3;",
         "DRIVER={MySQL ODBC 5.1 Driver}; SERVER=db.example.com; DATABASE=; "
         "UID=sa;PWD=********; PORT=3306; OPTION=3;"},
        {cvDBTypeSQLServer, false, "sa",
         "Provider=sqloledb;Data Source=db.example.com;Initial Catalog=corvalin;User Id=sa;"
         "Password=secret",
         "Provider=sqloledb;Data Source=db.example.com;Initial Catalog=corvalin;User Id=sa;"
         "Password=********"},
        {cvDBTypeSQLServer, true, "",
         "Provider=sqloledb;Data Source=db.example.com;Initial Catalog=;Integrated Security=SSPI",
         "Provider=sqloledb;Data Source=db.example.com;Initial Catalog=;Integrated Security=SSPI"},
        {cvDBTypeOracle, false, "sa",
         "Provider=OraOLEDB.Oracle;dbq=db.example.com;Database=QuickBooks;User Id=sa;"
         "Password=secret;",
         "Provider=OraOLEDB.Oracle;dbq=db.example.com;User Id=sa;Password=**********"},
    };
    for (const auto& c : cases) {
        auto d = Make(c.type);
        d->IsNew = c.isNew;
        d->DBUser = c.user;
        EXPECT_EQ(d->ConnectionString(), c.connection) << d->DBType() << " " << c.isNew;
        EXPECT_EQ(d->ConnectionStringForDisplay(), c.display) << d->DBType() << " " << c.isNew;

        // An override is used as it stands whatever the type; its passwords are masked.
        d->OverrideConnectionString = "Provider=x;database=Books;User ID=u;pwd=p1;Password={a;b}";
        EXPECT_EQ(d->ConnectionString(), d->OverrideConnectionString);
        // The braces make "a;b" one value, so the mask has to cover it up to the closing brace;
        // stopping at the first ";" would leave "b}" on show.
        EXPECT_EQ(d->ConnectionStringForDisplay(),
                  "Provider=x;database=Books;User ID=u;pwd=********;Password=********");
        // The name comes from the override, not from the "corvalin" that Make set.
        EXPECT_EQ(d->DBName(), "Books");
    }
}

TEST_F(CVDatabaseTest, TypesAndNames) {
    CVDatabase d;
    EXPECT_EQ(d.DBTypeNumber(), 0);
    EXPECT_EQ(d.DBType(), "");
    // An object without a type cannot build a string and throws instead of returning an empty one.
    // FAIL() is reached only if nothing was thrown.
    try {
        d.ConnectionString();
        FAIL();
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::vbObjectError);
        EXPECT_EQ(e.source, "Corvalin:CVDatabase");
        EXPECT_EQ(e.description, "Invalid DBType");
    }
    EXPECT_THROW(d.ConnectionStringForDisplay(), com::ComError);
    d.SetDBTypeNumber(cvDBTypeSQLServer);
    EXPECT_EQ(d.DBType(), "SQL Server");
    // 0 is what a new object reports, yet it cannot be set. A refused number leaves the earlier
    // type in force, which the two checks after the catch show.
    for (int32_t bad : {0, 5, -1}) {
        try {
            d.SetDBTypeNumber(bad);
            ADD_FAILURE() << bad;
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.description, "Invalid database type");
        }
        EXPECT_EQ(d.DBTypeNumber(), cvDBTypeSQLServer);
        EXPECT_EQ(d.DBType(), "SQL Server");
    }

    // The name is the text between "database=", in upper or lower case, and the next ";". Without
    // that ";" the result is empty, and Initial Catalog is not read as a database name.
    const std::pair<std::string, std::string> overrides[] = {
        {"Provider=x;DATABASE=Books;", "Books"},
        {"Provider=x;Database=Books", ""},  // no ";" after the name
        {"Provider=x;Initial Catalog=Books;", ""},
        {"DRIVER={x}; SERVER=s; DATABASE=Ledger 2024; UID=u;", "Ledger 2024"},
    };
    for (const auto& [text, name] : overrides) {
        d.OverrideConnectionString = text;
        EXPECT_EQ(d.DBName(), name) << text;
    }
}

// Values are quoted so that none can add a setting of its own; the database layer reads
// each back as the one value it was.
TEST_F(CVDatabaseTest, ValuesCannotAddSettings) {
    // Each value holds something the connection string syntax gives a meaning to: a separator, a
    // brace, a quote, or blanks at the ends that a parser would trim from a bare value.
    const std::string hostile[] = {"a;b",        "x;DATABASE=evil", "p}w", "{braced}",
                                   "\"quoted\"", " padded ",        "it's"};
    for (const std::string& value : hostile) {
        for (int32_t type : {cvDBTypeMySQL, cvDBTypeSQLServer, cvDBTypeOracle}) {
            auto d = Make(type);
            d->DBPassword = value;
            d->DBUser = value;
            const auto settings = db::ParseConnectionString(d->ConnectionString());
            const auto password =
                db::FindSetting(settings, type == cvDBTypeMySQL ? "PWD" : "Password");
            ASSERT_TRUE(password.has_value()) << d->ConnectionString();
            EXPECT_EQ(*password, value) << d->ConnectionString();
            const auto user = db::FindSetting(settings, type == cvDBTypeMySQL ? "UID" : "User Id");
            EXPECT_EQ(user.value_or(""), value) << d->ConnectionString();
            // MySQL has seven settings: DRIVER, SERVER, DATABASE, UID, PWD, PORT and OPTION. SQL
            // Server has five: Provider, Data Source, Initial Catalog, User Id and Password;
            // Oracle has five too, with dbq and Database in the middle. A value that broke out of
            // its quotes would raise the count.
            const size_t expected = type == cvDBTypeMySQL ? 7 : 5;
            EXPECT_EQ(settings.size(), expected) << d->ConnectionString();
            const std::string shown = d->ConnectionStringForDisplay();
            if (value.size() > 2) {
                // User and password hold the same text here, and only the user may show. One
                // occurrence gives equal positions, and so does none, when quoting has changed the
                // text, since both searches then return npos. A second one, from an unmasked
                // password, would make them differ.
                EXPECT_EQ(shown.find(value), shown.rfind(value)) << shown;
            }
        }
    }
}

TEST_F(CVDatabaseTest, MaskingKeepsEverythingButPasswords) {
    // The mask has eight stars whatever the length of the value, and an empty password gets it
    // too, so the text does not tell them apart. Blanks round the key and the "=" stay. A longer
    // key that ends in Password counts as one. In "{x;y}};z}" the doubled brace stands for a brace
    // inside the value, so the value runs on to the last "}". A brace that is not closed takes the
    // rest of the text with it, and letters after a closing quote are masked up to the next ";".
    const std::pair<std::string, std::string> cases[] = {
        {"Provider=x;User ID=u", "Provider=x;User ID=u"},
        {"PWD=abc", "PWD=********"},
        {"a=1; Password = s;b=2", "a=1; Password = ********;b=2"},
        {"Jet OLEDB:Database Password=db;Data Source=f.mdb",
         "Jet OLEDB:Database Password=********;Data Source=f.mdb"},
        {"pwd={x;y}};z};UID=u", "pwd=********;UID=u"},
        {"Password=", "Password=********"},
        // What a user may have typed: still masked, whatever follows is kept.
        {"PWD={a;b", "PWD=********"},
        {"words;pwd='a'b ;UID=u", "words;pwd=********;UID=u"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(MaskConnectionPasswords(text), shown) << text;
    EXPECT_TRUE(ConnectionStringHasPassword("a=1;PWD=x"));
    // An empty password does not count as one here, although the masking above would still cover
    // it.
    EXPECT_FALSE(ConnectionStringHasPassword("a=1;PWD="));
    EXPECT_FALSE(ConnectionStringHasPassword("Provider=x;User ID=u"));
}

// The first installed driver whose name holds "MySQL" in any case, in the driver manager's
// order: here the MariaDB driver's alias comes before an older MySQL driver.
TEST_F(CVDatabaseTest, MySqlDriverLookup) {
    EXPECT_EQ(FindMySqlOdbcDriver(), "MySQL ODBC 8.0 Unicode Driver");
    // The older driver wins because it is listed first, and its name comes back in the spelling of
    // the list, not in a normal form.
    EngineState().odbcDriverNames = [] {
        return std::vector<std::string>{"SQLite3", "mysql odbc 5.1 driver", "MySQL ODBC 8.0"};
    };
    EXPECT_EQ(FindMySqlOdbcDriver(), "mysql odbc 5.1 driver");
    EngineState().odbcDriverNames = [] { return std::vector<std::string>{"SQLite3", "FreeTDS"}; };
    EXPECT_EQ(FindMySqlOdbcDriver(), "");
    // With no driver found the string is still built, with empty braces, and no error is raised at
    // this point. The search from position 0 compared with 0 tests that the text starts this way.
    EXPECT_EQ(Make(cvDBTypeMySQL)->ConnectionString().rfind("DRIVER={}; SERVER=", 0), 0u);

    // The drivers installed on this machine: scripts/setup registers the alias.
    EngineState().odbcDriverNames = nullptr;
    const auto installed = os::OdbcDriverNames();
    // The skip stands after the checks on made-up lists, so those run on a machine without the
    // driver as well.
    if (os::FindMySqlDriver(installed).empty()) GTEST_SKIP() << "no MySQL ODBC alias registered";
    EXPECT_NE(FindMySqlOdbcDriver().find("MySQL ODBC"), std::string::npos);
}

TEST_F(CVDatabaseTest, FixFieldNameShortensOnlyOnOracle) {
    auto oracle = Make(cvDBTypeOracle);
    // The limit is passed in and written back through max, so it has to be set again before each
    // call.
    int16_t max = 10;
    // CustomerRef has 11 characters and the limit is 10, so its lower-case vowels u, o, e and e
    // go, which leaves the seven of CstmrRf.
    EXPECT_EQ(oracle->FixFieldName("CustomerRef", max), "CstmrRf");
    // For this name the limit comes back 9 lower, whether the name was shortened (10 to 1) or not
    // (30 to 21).
    EXPECT_EQ(max, 1);
    max = 30;
    EXPECT_EQ(oracle->FixFieldName("CustomerRef", max), "CustomerRef");
    EXPECT_EQ(max, 21);
    max = 30;
    EXPECT_EQ(oracle->FixFieldName("AccountNumber", max), "AccountNumber");
    max = 5;
    // Five characters in a limit of five still fit, so nothing is removed.
    EXPECT_EQ(oracle->FixFieldName("Aeiou", max), "Aeiou");
    max = 3;
    // Only lower-case vowels are removed, here the final "o". The result has six characters
    // against a limit of three, so a caller cannot count on the name fitting.
    EXPECT_EQ(oracle->FixFieldName("AbEcIdo", max), "AbEcId");

    // Other types hand back both the name and the limit unchanged, even for a name that ends in
    // Ref.
    auto other = Make(cvDBTypeSQLServer);
    max = 3;
    EXPECT_EQ(other->FixFieldName("AVeryLongNameRef", max), "AVeryLongNameRef");
    EXPECT_EQ(max, 3);
}

TEST_F(CVDatabaseTest, FixTableNamePerType) {
    // On Oracle the two names of 33 letters lose their vowels except in the closing "detail":
    // receivepaymenttodepositline becomes rcvpymnttdpstln. The name of 30 letters is only put in
    // lower case. Oracle names are quoted in each case, while other types quote just certain words
    // and leave a name such as Invoice as it came. Which words these are depends on the type:
    // currency is bracketed for SQL Server but left bare for MySQL.
    struct Case {
        int32_t type;
        std::string table;
        std::string sql;
    } cases[] = {
        {cvDBTypeOracle, "receivepaymenttodepositlinedetail", "\"rcvpymnttdpstlndetail\""},
        {cvDBTypeOracle, "creditcardchargeexpenselinedetail", "\"crdtcrdchrgxpnslndetail\""},
        {cvDBTypeOracle, "invoicelinedetail", "\"invoicelinedetail\""},
        {cvDBTypeOracle, "ReceivePaymentToDepositDetails", "\"receivepaymenttodepositdetails\""},
        {cvDBTypeOracle, "Check", "\"check\""},
        {cvDBTypeMySQL, "Check", "`check`"},
        {cvDBTypeMySQL, "TRANSACTION", "`transaction`"},
        {cvDBTypeMySQL, "currency", "currency"},
        {cvDBTypeAccess, "TRANSACTION", "[transaction]"},
        {cvDBTypeSQLServer, "Currency", "[currency]"},
        {cvDBTypeSQLServer, "Invoice", "Invoice"},
        {0, "check", "[check]"},
    };
    for (const auto& c : cases) {
        CVDatabase d;
        // SetDBTypeNumber refuses 0, so the case without a type uses a new object as it is; its
        // names get brackets.
        if (c.type != 0) d.SetDBTypeNumber(c.type);
        EXPECT_EQ(d.FixTableName(c.table), c.sql) << c.type << " " << c.table;
    }
}

// A desktop mirror made by the schema builder from the US template.
std::filesystem::path BuildDesktopMirror(const corvalin::testing::TempDir& dir) {
    const std::filesystem::path file = corvalin::testing::NewDesktopDatabase(dir);
    auto connection = std::make_shared<db::Connection>();
    connection->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file.string());
    mirror::ConnectionSink sink(connection);
    // The file is opened with a Jet string, but the statements are written in the SQLite dialect.
    mirror::SchemaBuilder builder(sink, mirror::SchemaBuildOptions(db::Dialect::SQLite));
    builder.BuildServerTables(qbxml::Edition::US, *mirror::ThreadCatalogue());
    // Closed before the file is handed on, as the tests open it again through connections of their
    // own.
    connection->Close();
    return file;
}

TEST_F(CVDatabaseTest, ValidateDBOnADesktopMirror) {
    corvalin::testing::TempDir dir;
    const std::filesystem::path file = BuildDesktopMirror(dir);
    CVDatabase d;
    d.SetDBTypeNumber(cvDBTypeAccess);
    d.SetDBName(file.string());
    // The marker text shows that a successful validation does not write to status.
    std::string status = "untouched";
    EXPECT_TRUE(d.ValidateDB(status));
    EXPECT_EQ(status, "untouched");

    // Tables the check passes over may be missing: check, currency, and tables that have
    // detail tables (invoice).
    auto connection = std::make_shared<db::Connection>();
    connection->Open(d.ConnectionString());
    connection->Execute("DROP TABLE [check]");
    connection->Execute("DROP TABLE [currency]");
    connection->Execute("DROP TABLE invoice");
    // The connection is closed before the validation, so the dropped tables are settled when
    // ValidateDB makes its own connection.
    connection->Close();
    EXPECT_TRUE(d.ValidateDB(status)) << status;

    connection->Open(d.ConnectionString());
    // Unlike the three tables above, class is not passed over, so losing it alone makes the
    // validation fail, and the status names it.
    connection->Execute("DROP TABLE class");
    connection->Close();
    EXPECT_FALSE(d.ValidateDB(status));
    EXPECT_EQ(status,
              "Database does not contain the complete Corvalin schema, missing table: class");
}

TEST_F(CVDatabaseTest, ValidateDBThatCannotConnect) {
    corvalin::testing::TempDir dir;
    CVDatabase d;
    d.SetDBTypeNumber(cvDBTypeAccess);
    // The file is not there. ValidateDB reports that by returning false with a reason, not by
    // throwing.
    d.SetDBName(dir.file("missing.mdb").string());
    std::string status;
    EXPECT_FALSE(d.ValidateDB(status));
    EXPECT_EQ(status.rfind("Cannot connect to database: ", 0), 0u) << status;
    // Something has to follow the prefix, but its wording comes from the database layer and is not
    // pinned down.
    EXPECT_GT(status.size(), std::string("Cannot connect to database: ").size());

    CVDatabase untyped;
    EXPECT_FALSE(untyped.ValidateDB(status));
    // The error that ConnectionString throws for an object without a type arrives here as status
    // text.
    EXPECT_EQ(status, "Cannot connect to database: Invalid DBType");
}

// A table of the user's own beside the mirror's (a copy of a detail table, made without the
// mirror's look-up index) is not the mirror's: the validation judges the mirror's tables only,
// and still names a look-up index the mirror's own detail table lacks.
class CVDatabaseMirrorTest : public ::testing::TestWithParam<corvalin::testing::Backend> {
  protected:
    // No driver list is set in this fixture. The MariaDB run uses an override string as it stands
    // and the SQLite run has the Access type, so neither needs a driver name.
    EngineEnv env_;
};

TEST_P(CVDatabaseMirrorTest, ATableOfTheUsersOwnIsNotJudged) {
    corvalin::testing::TestMirror mirror(GetParam());
    const bool server = GetParam() == corvalin::testing::Backend::MariaDB;
    CVDatabase d;
    if (server) {
        // The override settles the connection, but the type still decides how names are quoted:
        // without one FixTableName writes brackets, which MariaDB does not take.
        d.SetDBTypeNumber(cvDBTypeMySQL);
        d.OverrideConnectionString = mirror.ConnectionString();
    } else {
        d.SetDBTypeNumber(cvDBTypeAccess);
        d.SetDBName(mirror.path());
    }
    mirror.Exec("INSERT INTO invoicelinedetail (IDKEY, Quantity) VALUES ('T-1', '1')");
    // CREATE TABLE AS copies columns and rows but no indexes, so the new table looks like a detail
    // table that lacks its look-up index.
    mirror.Exec("CREATE TABLE my_lines_archive AS SELECT * FROM invoicelinedetail");
    std::string status = "untouched";
    EXPECT_TRUE(d.ValidateDB(status)) << status;
    EXPECT_EQ(status, "untouched");
    if (server) {
        // DROP INDEX with ON is the MariaDB form; SQLite does not accept it, hence the branch.
        mirror.Exec("DROP INDEX invoicelinedetailID ON invoicelinedetail");
        EXPECT_FALSE(d.ValidateDB(status));
        EXPECT_NE(status.find("the look-up index of table invoicelinedetail on IDKEY"),
                  std::string::npos)
            << status;
        EXPECT_EQ(status.find("my_lines_archive"), std::string::npos) << status;
        // Puts the index back. The checks above are EXPECTs, which carry on after a failure, so
        // this line and the drop below are reached then too.
        mirror.Exec("CREATE INDEX invoicelinedetailID ON invoicelinedetail (IDKEY)");
    }
    mirror.Exec("DROP TABLE my_lines_archive");
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CVDatabaseMirrorTest,
                         ::testing::Values(corvalin::testing::Backend::SQLite,
                                           corvalin::testing::Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::engine

namespace corvalin::engine {
namespace {

// Keeps the name of every table a build creates.
class TableNameSink : public mirror::StatementSink {
  public:
    void Execute(const std::string& sql) override {
        const std::string prefix = "CREATE TABLE ";
        if (sql.rfind(prefix, 0) != 0) return;
        // The name ends at the next space. In CREATE TABLE "check" (... the prefix takes 13
        // characters and the next space is at 20, so 7 characters are kept. The quotes stay in,
        // which is what lets the name equal the quoted one from FixTableName.
        std::string name = sql.substr(prefix.size(), sql.find(' ', prefix.size()) - prefix.size());
        tables.insert(name);
    }
    std::set<std::string> tables;
};

// Every table the check looks for on Oracle, the schema builder makes under that name.
TEST_F(CVDatabaseTest, OracleTableNamesMatchTheSchemaBuilder) {
    TableNameSink sink;
    // The builder only hands its statements to the sink, so Oracle names can be compared without
    // an Oracle database.
    mirror::SchemaBuilder builder(sink, mirror::SchemaBuildOptions(db::Dialect::Oracle));
    builder.BuildServerTables(qbxml::Edition::US, *mirror::ThreadCatalogue());
    // Guards the lookups below: if the statements stopped starting with the expected words, the
    // set would be empty, and this says so once.
    ASSERT_GT(sink.tables.size(), 100u);

    CVDatabase oracle;
    oracle.SetDBTypeNumber(cvDBTypeOracle);
    int checked = 0;
    for (const auto& table : *mirror::ThreadCatalogue()) {
        const int32_t kind = table->EnumValue();
        // Leaves out the tables that the validation does not look for. The rule is written out by
        // hand here, so a change to what ValidateDB passes over has to be made here as well.
        if (table->ChildTables()->Count() > 0 || kind == 27 || kind == 42 || kind == 65 ||
            kind == 69) {
            continue;
        }
        const std::string name = oracle.FixTableName(table->TableName());
        EXPECT_EQ(sink.tables.count(name), 1u) << table->TableName() << " as " << name;
        ++checked;
    }
    // Without this, a skip rule that let nothing through would make the test pass with no name
    // compared.
    EXPECT_GT(checked, 30);
}

}  // namespace
}  // namespace corvalin::engine
