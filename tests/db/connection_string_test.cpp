/*
 * Pins down how connection strings are translated for ODBC and how SQL and driver errors are
 * adapted to each database. Most tests send a string through Translate, which fixes the driver
 * list and busy time-out, then compare the resulting OdbcTarget or the ComError it raises with
 * literal values. Others exercise the parsing and quoting helpers directly, including the round
 * trip in which a quoted value must parse back unchanged. The last tests cover the dialect layer:
 * rewriting SELECT TOP, choosing an error number from a driver message, and rewording its text.
 * Expected strings are compared whole, so the order of settings and the added defaults are part of
 * what is checked.
 */
#include "platform/db/connection_string.h"

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "platform/db/db_error.h"

namespace corvalin::db {
namespace {

// Stands in for the drivers registered on a machine, so results do not depend on the host. Both
// the contents and the order matter: the missing-driver message lists these names in this order, a
// MySQL 5.1 driver name resolves to the MariaDB entry, and the absence of an Oracle driver is what
// makes the Oracle string fail.
const std::vector<std::string> kDrivers = {"FreeTDS", "MariaDB Unicode", "SQLite3",
                                           "MySQL ODBC 8.0 Unicode Driver"};

// Takes the options by value and overwrites two of them, so the caller's copy stays as it was, but
// a driver list set by the caller has no effect here. Tests that need another list call
// TranslateConnectionString themselves.
OdbcTarget Translate(std::string_view text, TranslateOptions options = {}) {
    // Only a pointer is stored, so the list must outlive the call; kDrivers lives as long as the
    // program.
    options.installedDrivers = &kDrivers;
    // Appears in the SQLite rows as Timeout=30000, in milliseconds and unconverted.
    options.busyTimeoutMs = 30000;
    return TranslateConnectionString(text, options);
}

// One row of the translation table: a string as configured and the target expected from it.
struct Case {
    const char* input;
    Dialect dialect;
    // The canonical provider name, which both the translated target and ProviderFor must give, so
    // the two cannot drift apart.
    const char* provider;
    // The exact ODBC string, or null when the input must be refused.
    const char* odbc;
};

// Every form the configuration model writes, the bare desktop paths, and ODBC strings.
const Case kCases[] = {
    {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/mirror.mdb;Persist Security Info=False",
     Dialect::SQLite, "Microsoft.Jet.OLEDB.4.0",
     "DRIVER={SQLite3};Database=/data/mirror.mdb;Timeout=30000;NoCreat=1"},
    {"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/data/Mirror.ACCDB", Dialect::SQLite,
     "Microsoft.ACE.OLEDB.12.0",
     "DRIVER={SQLite3};Database=/data/Mirror.ACCDB;Timeout=30000;NoCreat=1"},
    {"/data/mirror.MDB", Dialect::SQLite, "Microsoft.Jet.OLEDB.4.0",
     "DRIVER={SQLite3};Database=/data/mirror.MDB;Timeout=30000;NoCreat=1"},
    {"/data/mirror.accdb", Dialect::SQLite, "Microsoft.ACE.OLEDB.12.0",
     "DRIVER={SQLite3};Database=/data/mirror.accdb;Timeout=30000;NoCreat=1"},
    {"  /data/my mirror.db ", Dialect::SQLite, "Microsoft.ACE.OLEDB.12.0",
     "DRIVER={SQLite3};Database=/data/my mirror.db;Timeout=30000;NoCreat=1"},
    {"/data/mirror.sqlite3", Dialect::SQLite, "Microsoft.ACE.OLEDB.12.0",
     "DRIVER={SQLite3};Database=/data/mirror.sqlite3;Timeout=30000;NoCreat=1"},
    // MySQL as the configuration writes it, with a port and an existing database.
    {"DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=db.example; DATABASE=books; "
     "UID=qb;PWD=s3cret; "
     "PORT=3307; OPTION=3;",
     Dialect::MySQL, "MSDASQL.1",
     "DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=db.example;DATABASE=books;UID=qb;PWD=s3cret;"
     "PORT=3307;OPTION=3;CHARSET=utf8mb4"},
    // A database still to be created, no port: the empty settings are left out.
    {"DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=localhost; DATABASE=; UID=qb;PWD=; PORT=; "
     "OPTION=3;",
     Dialect::MySQL, "MSDASQL.1",
     "DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=localhost;UID=qb;OPTION=3;CHARSET=utf8mb4"},
    // localhost with a port goes over TCP, as the port says.
    {"DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=localhost; DATABASE=b; UID=u;PWD=p; "
     "PORT=3306;",
     Dialect::MySQL, "MSDASQL.1",
     "DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=127.0.0.1;DATABASE=b;UID=u;PWD=p;PORT=3306;"
     "OPTION=2;CHARSET=utf8mb4"},
    // A driver name of another machine: the installed MariaDB driver takes it.
    {"DRIVER={MySQL ODBC 5.1 Driver};SERVER=h;UID=u;PWD=p", Dialect::MySQL, "MSDASQL.1",
     "DRIVER={MariaDB Unicode};SERVER=h;UID=u;PWD=p;OPTION=2;CHARSET=utf8mb4"},
    // A password holding ';' and '}' stays one value.
    {"DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=h;UID=u;PWD={a;b}}c};DATABASE=d",
     Dialect::MySQL, "MSDASQL.1",
     "DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=h;UID=u;PWD={a;b}}c};DATABASE=d;OPTION=2;"
     "CHARSET=utf8mb4"},
    // Braced values are taken as written, blanks at either end included.
    {"DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=h; UID={ u }; PWD={ pw }; DATABASE= d ",
     Dialect::MySQL, "MSDASQL.1",
     "DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=h;UID={ u };PWD={ pw };DATABASE=d;OPTION=2;"
     "CHARSET=utf8mb4"},
    // A port written after the server name (as typed under "Server name"): the driver takes
    // it only as PORT.
    {"DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=localhost:3307; DATABASE=b; UID=u;PWD=p; "
     "PORT=; OPTION=3;",
     Dialect::MySQL, "MSDASQL.1",
     "DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=127.0.0.1;DATABASE=b;UID=u;PWD=p;PORT=3307;"
     "OPTION=3;CHARSET=utf8mb4"},
    {"DRIVER={MariaDB Unicode};SERVER=db.example:3310;UID=u", Dialect::MySQL, "MSDASQL.1",
     "DRIVER={MariaDB Unicode};SERVER=db.example;UID=u;PORT=3310;OPTION=2;CHARSET=utf8mb4"},
    {"DRIVER={MariaDB Unicode};SERVER=[::1]:3307;PORT=3307", Dialect::MySQL, "MSDASQL.1",
     "DRIVER={MariaDB Unicode};SERVER=::1;PORT=3307;OPTION=2;CHARSET=utf8mb4"},
    {"DRIVER={MariaDB Unicode};SERVER=::1", Dialect::MySQL, "MSDASQL.1",
     "DRIVER={MariaDB Unicode};SERVER=::1;OPTION=2;CHARSET=utf8mb4"},
    {"Provider=sqloledb;Data Source=sql01;Initial Catalog=Books;User Id=sa;Password=pw",
     Dialect::SQLServer, "SQLOLEDB.1",
     "DRIVER={FreeTDS};SERVER=sql01;DATABASE=Books;UID=sa;PWD=pw;TDS_Version=7.4;"
     "ClientCharset=UTF-8"},
    {"Provider=sqloledb;Data Source=sql01,1533;Initial Catalog=;Integrated Security=SSPI",
     Dialect::SQLServer, "SQLOLEDB.1",
     "DRIVER={FreeTDS};SERVER=sql01;PORT=1533;Trusted_Connection=Yes;TDS_Version=7.4;"
     "ClientCharset=UTF-8"},
    {"Provider=SQLNCLI11;Data Source=(local);Initial Catalog=B;User Id=u;Password=p;x",
     Dialect::SQLServer, "SQLNCLI11.1", nullptr},
    {"Driver={SQL Server Native Client 11.0};Server=sql01;Database=B;Uid=u;Pwd=p",
     Dialect::SQLServer, "MSDASQL.1",
     "DRIVER={FreeTDS};SERVER=sql01;DATABASE=B;UID=u;PWD=p;TDS_Version=7.4;ClientCharset=UTF-8"},
    {"DSN=Mirror;UID=u;PWD=p", Dialect::SQLServer, "MSDASQL.1", "DSN=Mirror;UID=u;PWD=p"},
};

// Runs each row through Translate. For example, "Data Source=sql01,1533" splits at the comma into
// SERVER=sql01 and PORT=1533, an empty Initial Catalog is dropped, and Integrated Security=SSPI
// becomes Trusted_Connection=Yes. For the MySQL rows OPTION=2 is added only when the string has no
// OPTION of its own, and CHARSET=utf8mb4 follows at the end.
TEST(ConnectionStringTest, TranslatesEveryConfiguredForm) {
    for (const auto& c : kCases) {
        // Names the input in a failure message, since the rows share the same checks.
        SCOPED_TRACE(c.input);
        if (c.odbc == nullptr) {
            // A setting without '=' is malformed.
            EXPECT_THROW(Translate(c.input), com::ComError);
            // There is no target to inspect, and the null odbc must not reach the string
            // comparison below. The dialect and provider of such a row are therefore not checked.
            continue;
        }
        OdbcTarget t = Translate(c.input);
        EXPECT_EQ(t.dialect, c.dialect);
        EXPECT_EQ(t.provider, c.provider);
        EXPECT_EQ(ProviderFor(c.input), c.provider);  // what an unopened connection reports
        EXPECT_EQ(t.connectionString, c.odbc);
    }
}

// Checks the same string twice, first with no Oracle driver in the list and then with one, so the
// driver list alone decides between the error and the translation.
TEST(ConnectionStringTest, OracleFailsClearlyWithoutAnOracleDriver) {
    const char* oracle =
        "Provider=OraOLEDB.Oracle;dbq=orcl;Database=QuickBooks;User Id=u;Password=p;";
    try {
        Translate(oracle);
        // FAIL returns from the test function, so the second half does not run if no error is
        // raised here.
        FAIL() << "expected an error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, adErr::kProviderNotFound);
        EXPECT_NE(e.description.find("no Oracle driver on this system"), std::string::npos);
        // The message must not echo the connection string, which carries the login.
        EXPECT_EQ(e.description.find("Password"), std::string::npos);
    }
    // A driver is recognised by a name that need not match the provider's; the name found is then
    // written into DRIVER. This vector has to stay alive until the call below returns.
    std::vector<std::string> withOracle = {"Oracle 21 ODBC driver"};
    TranslateOptions options;
    options.installedDrivers = &withOracle;
    // Calls the function directly because Translate would put kDrivers back in place of this list.
    OdbcTarget t = TranslateConnectionString(oracle, options);
    EXPECT_EQ(t.dialect, Dialect::Oracle);
    EXPECT_EQ(t.provider, "OraOLEDB.Oracle.1");
    // dbq becomes DBQ and the login keys become UID and PWD, while the Database setting is left
    // out of the Oracle string.
    EXPECT_EQ(t.connectionString, "DRIVER={Oracle 21 ODBC driver};DBQ=orcl;UID=u;PWD=p");
}

TEST(ConnectionStringTest, CallerProviderMakesABarePathADesktopFile) {
    TranslateOptions options;
    // Written in capitals to show that the provider is matched without regard to case and reported
    // in its canonical spelling, whereas the path keeps the case it was given.
    options.provider = "MICROSOFT.JET.OLEDB.4.0";
    OdbcTarget t = Translate("/data/MIRROR.Mdb", options);
    EXPECT_EQ(t.dialect, Dialect::SQLite);
    EXPECT_EQ(t.provider, "Microsoft.Jet.OLEDB.4.0");
    EXPECT_EQ(t.desktopFile, "/data/MIRROR.Mdb");
}

TEST(ConnectionStringTest, OpenArgumentsReplaceTheLoginOfTheString) {
    TranslateOptions options;
    options.user = "other";
    // Holds a ';' on purpose: written without braces, the part after it would be read as a second
    // DATABASE setting.
    options.password = "x;DATABASE=mysql";
    // UID=u and PWD=p are removed from their place, and the new login is written after the
    // string's remaining settings, hence DATABASE=d coming before UID=other.
    OdbcTarget t = Translate("DRIVER={MariaDB Unicode};SERVER=h;UID=u;PWD=p;DATABASE=d", options);
    EXPECT_EQ(t.connectionString,
              "DRIVER={MariaDB Unicode};SERVER=h;DATABASE=d;UID=other;PWD={x;DATABASE=mysql};"
              "OPTION=2;CHARSET=utf8mb4");
}

// A stalled server must end a statement: the command time-out bounds the socket's waits,
// unless the string sets them itself.
TEST(ConnectionStringTest, MySqlSocketWaitsFollowTheCommandTimeout) {
    TranslateOptions options;
    options.commandTimeoutSeconds = 30;
    // The seconds are passed on unchanged: 30 gives READ_TIMEOUT=30 and WRITE_TIMEOUT=30, after
    // the other defaults.
    EXPECT_EQ(Translate("DRIVER={MariaDB Unicode};SERVER=h;UID=u", options).connectionString,
              "DRIVER={MariaDB Unicode};SERVER=h;UID=u;OPTION=2;CHARSET=utf8mb4;READ_TIMEOUT=30;"
              "WRITE_TIMEOUT=30");
    // The two waits are filled in separately: the string's own READ_TIMEOUT=5 keeps its value and
    // place, and only the missing WRITE_TIMEOUT is added.
    EXPECT_EQ(
        Translate("DRIVER={MariaDB Unicode};SERVER=h;READ_TIMEOUT=5", options).connectionString,
        "DRIVER={MariaDB Unicode};SERVER=h;READ_TIMEOUT=5;OPTION=2;CHARSET=utf8mb4;"
        "WRITE_TIMEOUT=30");
    options.commandTimeoutSeconds = 0;  // no limit
    // Zero leaves both settings out instead of writing them as 0.
    EXPECT_EQ(Translate("DRIVER={MariaDB Unicode};SERVER=h", options).connectionString,
              "DRIVER={MariaDB Unicode};SERVER=h;OPTION=2;CHARSET=utf8mb4");
}

// Separates two kinds of refusal by number: a provider name that is not known gives
// kProviderNotFound, while text that is malformed, names no driver or is a path without a known
// desktop extension gives kGeneral.
TEST(ConnectionStringTest, RefusesWhatCannotBeTranslated) {
    struct Bad {
        const char* input;
        int32_t number;
    };
    for (auto [input, number] : std::initializer_list<Bad>{
             {"", adErr::kGeneral},
             {"just words", adErr::kGeneral},
             {"/data/report.txt", adErr::kGeneral},
             {"Provider=Unknown.Provider;Data Source=x", adErr::kProviderNotFound},
             {"UID=u;PWD=p", adErr::kGeneral},
             {"DRIVER={MariaDB Unicode};PWD={unclosed", adErr::kGeneral},
             // The SQLite driver cannot take a ';' in a path: refused, never cut short.
             {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/data/a;b.mdb\"", adErr::kGeneral},
         }) {
        SCOPED_TRACE(input);
        try {
            Translate(input);
            // Ends the whole test at the first input that is accepted, so later inputs are not
            // tried in that run.
            FAIL() << "expected an error";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, number);
        }
    }
}

// What the user has to mend is said: how to give a port, and which driver names this
// install registered when the string names none.
TEST(ConnectionStringTest, ABadPortOrAMissingDriverSaysWhatToWrite) {
    // Each row must fail with kGeneral, and "says" is a part of the message, not all of it. The
    // port rows cover text that is not a number, a value above 65535, a missing host, a bracketed
    // address without the colon, and two ports that disagree.
    const struct {
        const char* input;
        const char* says;
    } cases[] = {
        {"DRIVER={MariaDB Unicode};SERVER=127.0.0.1:abc", "(such as 127.0.0.1:3307)"},
        {"DRIVER={MariaDB Unicode};SERVER=127.0.0.1:70000", "from 1 to 65535"},
        {"DRIVER={MariaDB Unicode};SERVER=:3307", "does not end in a port"},
        {"DRIVER={MariaDB Unicode};SERVER=[::1]3307", "does not end in a port"},
        {"DRIVER={MariaDB Unicode};SERVER=h:3307;PORT=3306",
         "The server name gives the port 3307 and PORT gives 3306: give the port once."},
        {"SERVER=127.0.0.1;PORT=3307;DATABASE=d;UID=u;PWD=secret",
         "Data source name not found and no default driver specified. Name the ODBC driver in "
         "the connection string, such as DRIVER={MariaDB Unicode}; the drivers installed here "
         "are: FreeTDS, MariaDB Unicode, SQLite3, MySQL ODBC 8.0 Unicode Driver."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            Translate(c.input);
            // Unlike FAIL, this records the failure and goes on to the next row.
            ADD_FAILURE() << "expected an error";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, adErr::kGeneral);
            EXPECT_NE(e.description.find(c.says), std::string::npos) << e.description;
            // Applied to each row, though only the one without a driver carries this password; it
            // shows that the long advice on drivers does not quote the string.
            EXPECT_EQ(e.description.find("secret"), std::string::npos);
        }
    }
    // An empty list leaves no driver to suggest, so the message has to say that none is installed
    // instead of offering an example.
    const std::vector<std::string> none;
    TranslateOptions options;
    options.installedDrivers = &none;
    try {
        TranslateConnectionString("SERVER=h", options);
        ADD_FAILURE() << "expected an error";
    } catch (const com::ComError& e) {
        EXPECT_NE(e.description.find("No ODBC driver is installed"), std::string::npos);
    }
}

TEST(ConnectionStringTest, ParsesQuotedValuesAndBlanks) {
    // Covers the three ways to quote a value in one string. Blanks around keys and unquoted values
    // are trimmed, a doubled quote or closing brace stands for one, and a ';' inside quotes or
    // braces does not end the value. The empty pieces at the end add no settings.
    auto s = ParseConnectionString(
        " Provider = x ;Data Source=\"a;b\"; Password='it''s';Extended={p;q}}r} ;;");
    // Stops the test here on a wrong count, because the lines below index the result.
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].key, "Provider");
    EXPECT_EQ(s[0].value, "x");
    EXPECT_EQ(s[1].value, "a;b");
    EXPECT_EQ(s[2].value, "it's");
    EXPECT_EQ(s[3].value, "p;q}r");
    // The key was written "Data Source", so this also shows that lookup ignores case.
    EXPECT_EQ(*FindSetting(s, "data source"), "a;b");
}

// Braces only where a value could end early, be read as quoted, or lose blanks; every value
// reads back as it was.
TEST(ConnectionStringTest, QuotesValuesThatCouldEndThemselves) {
    // Pairs a raw value with the form it must take inside a connection string.
    struct Quote {
        const char* value;
        const char* written;
    };
    // An opening brace inside a value needs no quoting, but one at the start does, since it would
    // begin a braced value. Tracing "a}b": the closing brace is doubled and the whole is wrapped,
    // giving {a}}b}.
    for (auto [value, written] : std::initializer_list<Quote>{
             {"plain", "plain"},
             {"", ""},
             {"x=y", "x=y"},
             {"=", "="},
             {"a{b", "a{b"},
             {"a;b", "{a;b}"},
             {"a}b", "{a}}b}"},
             {"{braced}", "{{braced}}}"},
             {"\"quoted\"", "{\"quoted\"}"},
             {"it's", "{it's}"},
             {" pad", "{ pad}"},
             {"pad\t", "{pad\t}"},
             {"  ", "{  }"},
             {"x;DATABASE=evil", "{x;DATABASE=evil}"},
             {";", "{;}"},
         }) {
        SCOPED_TRACE(value);
        EXPECT_EQ(QuoteConnectionValue(value), written);
        // Puts the quoted value between its key and another setting, so a value that ended early
        // would show up. Left bare, "x;DATABASE=evil" would give three settings instead of two.
        const auto settings = ParseConnectionString(std::string("PWD=") + written + ";UID=u");
        ASSERT_EQ(settings.size(), 2u);
        EXPECT_EQ(settings[0].value, value);
        EXPECT_EQ(settings[1].value, "u");
    }
    // Only closing braces are doubled; the opening brace inside stays single, because it has no
    // meaning once the value has begun.
    EXPECT_EQ(BraceConnectionValue("MySQL {x} Driver"), "{MySQL {x}} Driver}");
}

// Each setting as read, and where its value stands in the text; the lenient reading takes
// what a user may have typed without failing.
TEST(ConnectionStringTest, ReadsSettingsAndWhereTheirValuesStand) {
    // One text with what both parsing modes make of it. Settings and written run in parallel, one
    // entry for each setting the lenient mode returns.
    struct Read {
        const char* text;
        // True when the default mode must throw; the lenient result is checked either way.
        bool strictFails;
        std::vector<std::pair<std::string, std::string>> settings;  // key, value
        // The raw slice of the text, with its quotes or braces still on. It starts after any
        // leading blanks but keeps blanks that follow the value, so "a = 1 ;" has the value "1"
        // and the slice "1 ".
        std::vector<std::string> written;                           // text of each value
    };
    const Read cases[] = {
        {"a=1;b=2", false, {{"a", "1"}, {"b", "2"}}, {"1", "2"}},
        {" a = 1 ;b= {x;y=}}z} ; c=\"q\"\"r\";",
         false,
         {{"a", "1"}, {"b", "x;y=}z"}, {"c", "q\"r"}},
         {"1 ", "{x;y=}}z} ", "\"q\"\"r\""}},
        {"a=;b= ;c={}", false, {{"a", ""}, {"b", ""}, {"c", ""}}, {"", "", "{}"}},
        {";;a=1;;", false, {{"a", "1"}}, {"1"}},
        {"\r\n\ta='x;y'", false, {{"a", "x;y"}}, {"'x;y'"}},
        {"", false, {}, {}},
        // Malformed: the lenient reading passes over what it cannot use.
        {"words;a=1", true, {{"a", "1"}}, {"1"}},
        {"a={x;y", true, {{"a", "x;y"}}, {"{x;y"}},
        {"a={x}tail;b=2", true, {{"a", "x"}, {"b", "2"}}, {"{x}tail", "2"}},
        {"=v;b=2", true, {{"", "v"}, {"b", "2"}}, {"v", "2"}},
    };
    for (const Read& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.strictFails) {
            EXPECT_THROW(ParseConnectionString(c.text), com::ComError);
        } else {
            // Only the number of settings is compared for the strict mode; keys, values and
            // positions are checked on the lenient result below.
            EXPECT_EQ(ParseConnectionString(c.text).size(), c.settings.size());
        }
        // valueBegin and valueEnd are offsets into this text, so the slices must be taken from the
        // same text that was parsed.
        const std::string_view text = c.text;
        const auto settings = ParseConnectionString(text, ParseMode::Lenient);
        // Guards the indexing in the loop, which reads the expected vectors at the same positions.
        ASSERT_EQ(settings.size(), c.settings.size());
        for (size_t i = 0; i < settings.size(); ++i) {
            EXPECT_EQ(settings[i].key, c.settings[i].first);
            EXPECT_EQ(settings[i].value, c.settings[i].second);
            // The range is half open, so its length is the end minus the beginning. For "a={x;y"
            // the brace is never closed and the slice runs to the end of the text.
            EXPECT_EQ(
                text.substr(settings[i].valueBegin, settings[i].valueEnd - settings[i].valueBegin),
                c.written[i]);
        }
    }
}

// Path checks go by the last extension, in either case, and need a name before it: ".mdb" alone is
// not a database path, and neither is "a.mdb.bak".
TEST(ConnectionStringTest, KnowsDesktopPathsAndProviderNames) {
    EXPECT_TRUE(IsDesktopDatabasePath("a.MDB"));
    EXPECT_TRUE(IsDesktopDatabasePath("a.sqlite"));
    EXPECT_FALSE(IsDesktopDatabasePath(".mdb"));
    EXPECT_FALSE(IsDesktopDatabasePath("a.mdb.bak"));
    EXPECT_EQ(CanonicalProviderName("sqloledb"), "SQLOLEDB.1");
    EXPECT_EQ(CanonicalProviderName("OraOLEDB.Oracle"), "OraOLEDB.Oracle.1");
    EXPECT_EQ(CanonicalProviderName(""), "MSDASQL.1");
    EXPECT_EQ(CanonicalProviderName("microsoft.jet.oledb.4.0"), "Microsoft.Jet.OLEDB.4.0");
    // Only the Native Client driver name counts here, in whatever case; the SQLOLEDB provider and
    // the plain "SQL Server" driver must both give false.
    EXPECT_TRUE(UsesClusteredIndexes("Driver={sql server NATIVE client 10.0};Server=s;"));
    EXPECT_FALSE(UsesClusteredIndexes("Provider=SQLOLEDB;Data Source=s;"));
    EXPECT_FALSE(UsesClusteredIndexes("Driver={SQL Server};Server=s;"));
}

// TOP n moves to the end as LIMIT n: "select top 10 a, b from t order by a;" loses its semicolon
// so that LIMIT 10 can follow the ORDER BY, and its keyword comes back as SELECT. Other spacing is
// kept. TOP with PERCENT has no plain LIMIT equivalent and passes through unchanged, and "topic"
// must not be taken for the keyword.
TEST(DialectTest, RewritesSelectTopForSQLite) {
    struct Rewrite {
        const char* in;
        const char* out;
    };
    for (auto [in, out] : std::initializer_list<Rewrite>{
             {"SELECT TOP 1 * FROM  history", "SELECT * FROM  history LIMIT 1"},
             {"select top 10 a, b from t order by a;", "SELECT a, b from t order by a LIMIT 10"},
             {"SELECT DISTINCT TOP (5) name FROM t", "SELECT DISTINCT name FROM t LIMIT 5"},
             {"  SELECT TOP 2 *FROM t", "  SELECT *FROM t LIMIT 2"},
             {"SELECT TOP 5 PERCENT * FROM t", "SELECT TOP 5 PERCENT * FROM t"},
             {"SELECT topic FROM t", "SELECT topic FROM t"},
             {"SELECT * FROM top", "SELECT * FROM top"},
             {"UPDATE t SET a = 1", "UPDATE t SET a = 1"},
         }) {
        EXPECT_EQ(RewriteSelectTop(in), out) << in;
    }
    // The rewrite belongs to the SQLite dialect; the MySQL one returns the statement as it came.
    EXPECT_EQ(DialectFor(Dialect::MySQL).Rewrite("SELECT TOP 1 * FROM t"), "SELECT TOP 1 * FROM t");
}

TEST(DialectTest, MapsDriverFailuresToTheNumbersCallersTest) {
    const SqlDialect& sqlite = DialectFor(Dialect::SQLite);
    const SqlDialect& mysql = DialectFor(Dialect::MySQL);
    // A driver message, given as SQLSTATE, native code and text, with the dialect that reads it
    // and the number expected.
    struct Map {
        const SqlDialect* d;
        DriverMessage m;
        int32_t number;
    };
    // SQLite reports native code 1 for several different failures, so the text has to tell a
    // missing table from a syntax error, and unknown text falls back to kGeneral. Codes 5 and 19
    // map to the time-out and integrity numbers. For MySQL, an existing table (1050) gives kSyntax
    // but an existing database (1007) gives kGeneral, so the two must not be merged.
    for (const auto& [d, m, number] : std::initializer_list<Map>{
             {&sqlite, {"HY000", 1, "[SQLite]no such table: nosuch (1)"}, adErr::kNoSuchTable},
             {&sqlite, {"HY000", 1, "[SQLite]table t already exists (1)"}, adErr::kSyntax},
             {&sqlite, {"HY000", 1, "[SQLite]near \"selec\": syntax error (1)"}, adErr::kSyntax},
             {&sqlite, {"HY000", 5, "[SQLite]database is locked (5)"}, adErr::kTimeout},
             {&sqlite, {"HY000", 19, "UNIQUE constraint failed: t.a (19)"}, adErr::kIntegrity},
             {&sqlite, {"HY000", 1, "something else"}, adErr::kGeneral},
             {&mysql, {"42S02", 1146, "Table 'd.x' doesn't exist"}, adErr::kNoSuchTable},
             {&mysql, {"42S01", 1050, "Table 't' already exists"}, adErr::kSyntax},
             {&mysql, {"42000", 1064, "You have an error in your SQL syntax"}, adErr::kSyntax},
             {&mysql, {"HY000", 1205, "Lock wait timeout exceeded"}, adErr::kTimeout},
             {&mysql, {"HYT00", 0, "Timeout expired"}, adErr::kTimeout},
             {&mysql,
              {"HY000", 1007, "Can't create database 'd'; database exists"},
              adErr::kGeneral},
         }) {
        EXPECT_EQ(d->ErrorNumber(m), number) << m.message;
    }
    // The MariaDB driver says "connect to server" where callers expect "connect to MySQL server".
    // Only that phrase changes; the driver's prefix, the address and the system error in brackets
    // stay.
    EXPECT_EQ(mysql.Description(
                  {"HY000", 2002, "[ma-3.1.15]Can't connect to server on '127.0.0.1' (115)"}),
              "[ma-3.1.15]Can't connect to MySQL server on '127.0.0.1' (115)");
}

}  // namespace
}  // namespace corvalin::db
