/*
 * Runs SchemaBuilder against a scripted statement sink and checks the exact SQL it sends, the
 * report it returns, the lines it logs and the errors it lets out, across SQLite, MySQL, SQL
 * Server and Oracle. The fixture holds a table catalogue and a small XML template, and its Build
 * helper runs a new builder over both. Failures are scripted into the sink before a build, and the
 * statements are read back afterwards by prefix, by position or as one text. Sink, log and
 * catalogue outlive a build within a test, so tests that build repeatedly clear or replace the
 * sink to tell the builds apart. Long outputs are compared with golden files.
 */
#include "mirror/schema/schema_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_tables.h"
#include "platform/com/com_error.h"
#include "tests/mirror_schema/recording_sink.h"
#include "tests/support/temp_dir.h"

namespace corvalin::mirror {
namespace {

using ::testing::HasSubstr;
using testing::RecordingSink;
using ::testing::StartsWith;

// The number the recording sink also answers with for a second CREATE once it tracks objects. It
// does not by itself mean "exists": the MySQL tests pair it with syntax, row size and key length
// texts that the builder must treat differently. The cast is needed because the literal is above
// the int32_t maximum.
constexpr int32_t kRefused = int32_t(0x80040E14);
// On a CREATE TABLE this stands for a lost server and is never read as "exists". The index tests
// pair it with MySQL's column size message, where the text makes the builder go on.
constexpr int32_t kGeneral = int32_t(0x80004005);

// Resolved from the source directory, not the working directory, so the tests run from anywhere
// and an updated golden file lands in the source tree.
std::filesystem::path FixtureDir() {
    return corvalin::testing::SourceDir() / "tests" / "fixtures" / "mirror_schema";
}

std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are, since golden files are compared byte for byte. A
    // file that cannot be opened gives an empty string here; the mistake shows up later, as a
    // golden mismatch or as a template that fails to parse.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// ASSERT_TRUE returns from this helper only, so a caller's next line still runs after a parse
// error. Called from the fixture's constructor, the fatal failure makes the framework skip the
// test body.
void LoadTemplate(pugi::xml_document& doc, const std::string& text) {
    // parse_default drops XML comments; the extra flag keeps them in the tree as nodes, so the
    // builder meets a template with its comments in place.
    pugi::xml_parse_result result =
        doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_comments);
    ASSERT_TRUE(result) << result.description();
}

// These labels become part of golden file names, so changing one means renaming its file: MySQL
// gives small_mysql.sql. They also tell the dialects apart in failure messages.
const char* DialectLabel(db::Dialect d) {
    switch (d) {
        case db::Dialect::SQLite:
            return "sqlite";
        case db::Dialect::MySQL:
            return "mysql";
        case db::Dialect::SQLServer:
            return "sqlserver";
        case db::Dialect::Oracle:
            return "oracle";
    }
    // Reached only for a value outside the four enumerators; the switch has no default, which lets
    // the compiler warn when a dialect is added.
    return "";
}

// Compares with a golden file; CORVALIN_UPDATE_GOLDEN=1 writes the file instead.
void ExpectGolden(const std::string& actual, const std::string& fileName) {
    const std::filesystem::path path = FixtureDir() / fileName;
    // Only the presence of the variable counts, so setting it to 0 also switches to writing. In
    // that mode nothing is compared and the calling test passes whatever the builder sent; run
    // again without it to check.
    if (std::getenv("CORVALIN_UPDATE_GOLDEN")) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the return.
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    EXPECT_EQ(actual, ReadFile(path)) << "golden file " << path;
}

// The framework makes a new object of this class for every test, so marks set on the catalogue,
// sink rules and log lines never pass from one test to another. Within one test they stay until
// replaced.
class SchemaBuilderTest : public ::testing::Test {
  protected:
    SchemaBuilderTest() {
        BuildCatalogue(catalogue_);
        LoadTemplate(small_, ReadFile(FixtureDir() / "small_template.xml"));
    }

    // Makes a fresh builder per call but shares sink_, log_ and catalogue_ between calls, so a
    // second Build adds to the same statements and log. The options are given by position:
    // dialect, database name, clustered, overwrite; tests that make their own builder rely on the
    // same order and leave off the tail.
    SchemaBuildReport Build(db::Dialect dialect, bool clustered = false, bool overwrite = false,
                            const std::string& database = "mirror") {
        SchemaBuilder builder(sink_, {dialect, database, clustered, overwrite},
                              [this](const std::string& line) { log_.push_back(line); });
        return builder.BuildServerTables(small_, catalogue_);
    }

    QBTables catalogue_;
    pugi::xml_document small_;
    RecordingSink sink_;
    std::vector<std::string> log_;
};

TEST_F(SchemaBuilderTest, StatementSequencePerDialect) {
    for (db::Dialect dialect :
         {db::Dialect::SQLServer, db::Dialect::MySQL, db::Dialect::Oracle, db::Dialect::SQLite}) {
        // Empties the statements only; failure rules and remembered objects would stay. That is
        // enough here, as this test scripts neither, and it keeps one dialect's SQL out of the
        // next golden file.
        sink_.Clear();
        Build(dialect);
        ExpectGolden(sink_.Joined(), std::string("small_") + DialectLabel(dialect) + ".sql");
    }
    sink_.Clear();
    Build(db::Dialect::SQLServer, /*clustered=*/true);
    ExpectGolden(sink_.Joined(), "small_sqlserver_clustered.sql");
}

TEST_F(SchemaBuilderTest, ClassTableCharacterForCharacter) {
    Build(db::Dialect::SQLServer);
    // The whole statement is compared, so the uneven spacing counts: "NULL,ParentRef_ListID
    // VARCHAR" has no space after the comma and two after the name. The trailing space in the
    // prefix stops a longer table name that starts with class from matching.
    EXPECT_EQ(
        sink_.First("CREATE TABLE class "),
        "CREATE TABLE class (ListID VARCHAR(255)      NULL, TimeCreated VARCHAR(255)    NULL, "
        "TimeModified VARCHAR(255)    NULL, EditSequence VARCHAR(255)    NULL, Name "
        "VARCHAR(255)    NULL, FullName VARCHAR(255)    NULL, IsActive [bit]     "
        "NULL,ParentRef_ListID  VARCHAR(255)      NULL,ParentRef_FullName  VARCHAR(255)      "
        "NULL, Sublevel INTEGER    NULL, Status VARCHAR(10) NULL)");
    EXPECT_EQ(sink_.Count("CREATE INDEX classIdIndex ON class (ListID)"), 1);

    sink_.Clear();
    Build(db::Dialect::Oracle);
    // Same columns in the same order as above, with the dialect's differences: the table name is
    // quoted, IsActive is VARCHAR(5) in place of [bit], and Sublevel is NUMBER(9,0) in place of
    // INTEGER.
    EXPECT_EQ(sink_.First("CREATE TABLE \"class\""),
              "CREATE TABLE \"class\" (ListID VARCHAR(255)      NULL, TimeCreated VARCHAR(255)    "
              "NULL, TimeModified VARCHAR(255)    NULL, EditSequence VARCHAR(255)    NULL, Name "
              "VARCHAR(255)    NULL, FullName VARCHAR(255)    NULL, IsActive VARCHAR(5)    "
              "NULL,ParentRef_ListID  VARCHAR(255)      NULL,ParentRef_FullName  VARCHAR(255)      "
              "NULL, Sublevel NUMBER(9,0)    NULL, Status VARCHAR(10) NULL)");
    EXPECT_EQ(sink_.Count("CREATE INDEX classIdIndex ON \"class\" (ListID)"), 1);
}

TEST_F(SchemaBuilderTest, WhichResponsesBuildTables) {
    SchemaBuildReport report = Build(db::Dialect::SQLServer);
    // ElementsAre fixes order as well as content. Detail tables come before the record that holds
    // them, and sub-details before their detail: earningsdetail and sickhoursdetail, then
    // employeepayrollinfodetail, then employee. A table shared by several records appears once, at
    // its first use. History and the system tables close the list.
    EXPECT_THAT(report.created,
                ::testing::ElementsAre(
                    "class", "additionalnotesdetail", "dataextdetail", "vendor", "earningsdetail",
                    "sickhoursdetail", "employeepayrollinfodetail", "employee", "linkedtxndetail",
                    "txnexpenselinedetail", "txnitemlinedetail", "txnitemgrouplinedetail", "bill",
                    "check", "itemgrouplinedetail", "itemgroup", "journaldebitlinedetail",
                    "journalentry", "iteminventoryassemblylinedetail", "iteminventoryassembly",
                    "itemfixedasset", "transaction", "currency", "history", "entity", "items",
                    "terms", "error_table", "userconfig", "cv_intent", "cv_known_names"));
    EXPECT_TRUE(report.kept.empty());
    EXPECT_TRUE(report.problems.empty());
    // The first of two occurrences of a record wins.
    EXPECT_THAT(sink_.Joined(), ::testing::Not(HasSubstr("SecondOccurrenceOnly")));
    // Marks on the catalogue tables that were made.
    EXPECT_TRUE(catalogue_.Item(std::string_view("Class"))->CreatedFlag());
    // Neither of these two has a table in the list above, so their marks must stay off; the build
    // marks what it made, not the whole catalogue.
    EXPECT_FALSE(catalogue_.Item(std::string_view("Account"))->CreatedFlag());
    EXPECT_FALSE(catalogue_.Item(std::string_view("AR Refund Credit Card"))->CreatedFlag());
}

TEST_F(SchemaBuilderTest, ColumnsOfMainAndDetailTables) {
    Build(db::Dialect::SQLServer);
    const std::string vendor = sink_.First("CREATE TABLE vendor ");
    EXPECT_THAT(vendor, HasSubstr(", Notes VARCHAR(2000)    NULL"));
    // A nested address becomes flat columns named parent_child, with no column for VendorAddress
    // itself. The expected text runs on into CreditCardAddress to pin the order and to show that
    // the two spacing styles, six spaces and four, meet there.
    EXPECT_THAT(vendor, HasSubstr(", VendorAddress_Addr1 VARCHAR(255)      NULL, "
                                  "VendorAddress_City VARCHAR(255)      NULL, "
                                  "VendorAddress_PostalCode VARCHAR(255)      NULL, "
                                  "CreditCardAddress VARCHAR(255)    NULL"));
    EXPECT_THAT(vendor, HasSubstr(", CreditLimit FLOAT    NULL"));
    EXPECT_THAT(vendor, HasSubstr(", CustomField1 VARCHAR(50)    NULL"));
    // The closing bracket in the expected text proves that the custom fields end at 15 and that
    // Status is the last column. Class, checked next, gets no custom fields at all.
    EXPECT_THAT(vendor, HasSubstr(", CustomField15 VARCHAR(50)    NULL, Status VARCHAR(10) NULL)"));
    EXPECT_THAT(sink_.First("CREATE TABLE class "), ::testing::Not(HasSubstr("CustomField")));
    // Name and TxnType follow Status here, so this table does not end in Status as vendor and
    // class do.
    EXPECT_THAT(sink_.First("CREATE TABLE journalentry "),
                ::testing::EndsWith(", Status VARCHAR(10) NULL, Name VARCHAR(200) NULL, TxnType "
                                    "VARCHAR(200) NULL)"));

    // The shared line table is built from the first record that holds it (the bill's, with
    // Desc), and the item group's own lines get a table of their own.
    const std::string itemLines = sink_.First("CREATE TABLE txnitemlinedetail ");
    EXPECT_THAT(itemLines, HasSubstr("[Desc] VARCHAR(255)    NULL"));
    EXPECT_THAT(itemLines, ::testing::Not(HasSubstr("Cost")));
    EXPECT_EQ(sink_.Count("CREATE TABLE txnitemlinedetail "), 1);
    EXPECT_THAT(
        sink_.First("CREATE TABLE itemgrouplinedetail "),
        StartsWith("CREATE TABLE itemgrouplinedetail (ItemRef_ListID  VARCHAR(255)      "
                   "NULL, ItemRef_FullName  VARCHAR(255)      NULL, Quantity VARCHAR(255)"));
    // Nested records inside a detail give no table.
    EXPECT_EQ(sink_.Count("CREATE TABLE txnlinedetaildetail"), 0);
    EXPECT_EQ(sink_.Count("CREATE TABLE itemlinedetail"), 0);

    const std::string dataExt = sink_.First("CREATE TABLE dataextdetail ");
    EXPECT_THAT(dataExt, StartsWith("CREATE TABLE dataextdetail (OwnerID VARCHAR(255)    NULL, "
                                    "DataExtName VARCHAR(255)    NULL"));
    // The data extension table has one column more than the other detail tables: OwnerType, placed
    // after both key columns.
    EXPECT_THAT(dataExt,
                ::testing::EndsWith(
                    ", GroupIDKEY VARCHAR(255)      NULL, OwnerType VARCHAR(255)      NULL)"));
    EXPECT_EQ(sink_.Count("CREATE INDEX dataextdetailID ON dataextdetail (IDKEY)"), 1);
    for (const std::string& s : sink_.statements()) {
        // Picks the CREATE TABLE statements of detail tables. The first test is needed because
        // "CREATE INDEX dataextdetailID ON dataextdetail (IDKEY)" also contains "detail (". The
        // two payroll sub-details are left out since they have neither custom fields nor
        // GroupIDKEY. The unquoted name before the bracket fits SQL Server's spelling; Oracle's
        // closing quote would come between.
        if (s.rfind("CREATE TABLE", 0) != 0 || s.find("detail (") == std::string::npos ||
            s.find("earnings") != std::string::npos || s.find("sickhours") != std::string::npos) {
            continue;
        }
        // No closing bracket is expected after GroupIDKEY, so that dataextdetail with its added
        // OwnerType passes the same check.
        EXPECT_THAT(s, HasSubstr(", CustomField15  VARCHAR(50)      NULL, IDKEY VARCHAR(255)      "
                                 "NULL, GroupIDKEY VARCHAR(255)      NULL"));
    }
    // Payroll sub-detail tables come before their parent and carry IDKEY only.
    EXPECT_EQ(sink_.First("CREATE TABLE earningsdetail "),
              "CREATE TABLE earningsdetail ( PayrollItemWageRef_ListID VARCHAR(255)    "
              "NULL,PayrollItemWageRef_FullName VARCHAR(255)    NULL,Rate VARCHAR(255)    NULL, "
              "IDKEY VARCHAR(255)      NULL)");
}

TEST_F(SchemaBuilderTest, OracleNames) {
    Build(db::Dialect::Oracle);
    const std::string vendor = sink_.First("CREATE TABLE \"vendor\" ");
    // Initial and Memo are quoted as column names here, while Notes and most others stay bare.
    EXPECT_THAT(vendor, HasSubstr(", \"Initial\" VARCHAR(255)    NULL"));
    // Oracle gets 4000 characters for this column; the SQL Server test expects 2000 for the same
    // one.
    EXPECT_THAT(vendor, HasSubstr(", Notes VarChar(4000)    NULL"));
    EXPECT_THAT(vendor, HasSubstr(", QnttyRqrdByPndngBldTxns NUMBER(9,0)    NULL"));
    EXPECT_THAT(vendor, HasSubstr(",PrfllAccntLngrNmRf_ListID  VARCHAR(255)      NULL"));
    EXPECT_THAT(sink_.First("CREATE TABLE \"additionalnotesdetail\" "),
                HasSubstr(", CDATE TIMESTAMP(0)    NULL"));
    EXPECT_THAT(sink_.First("CREATE TABLE \"bill\" "),
                HasSubstr(", \"Memo\" VARCHAR(255)    NULL"));
    // A name too long for Oracle's classic limit of 30 characters is shortened:
    // iteminventoryassemblylinedetail has 31, and dropping the vowels after its first letter, up
    // to the ending "detail", leaves itmnvntryssmblylndetail with 23. Names such as
    // additionalnotesdetail, with 21, stay whole.
    EXPECT_EQ(sink_.Count("CREATE TABLE \"itmnvntryssmblylndetail\" "), 1);
    EXPECT_EQ(sink_.Count("CREATE TABLE \"check\" (TxnID"), 1);
    // Oracle has no such statement, so its build must begin straight with the tables; the other
    // server dialects tested here select the database first.
    EXPECT_EQ(sink_.Count("Use "), 0);
}

TEST_F(SchemaBuilderTest, MySqlCheckAndTransactionTables) {
    // MySQL takes no square brackets by default, so the sink refuses them as a real server would.
    // The builder is expected to try the bracketed name once and then send the table again in back
    // quotes; the counts below pin one try of each.
    sink_.FailWhen("CREATE TABLE [check] ", kRefused, "You have an error in your SQL syntax");
    Build(db::Dialect::MySQL);
    EXPECT_EQ(sink_.statements().front(), "Use mirror");
    EXPECT_EQ(sink_.Count("CREATE TABLE [check] "), 1);
    EXPECT_THAT(sink_.First("CREATE TABLE `check` "),
                StartsWith("CREATE TABLE `check` (TxnID VARCHAR(255)      NULL, RefNumber"));
    EXPECT_EQ(sink_.Count("CREATE TABLE `check` "), 1);
    // This table goes out in back quotes, with no refusal scripted for it. TxnType comes before
    // TxnID, unlike in the check table.
    EXPECT_THAT(sink_.First("CREATE TABLE `transaction` "),
                StartsWith("CREATE TABLE `transaction` (TxnType VARCHAR(255)      NULL, TxnID"));
    EXPECT_EQ(sink_.Count("CREATE INDEX transactionIdIndex ON `transaction` (TxnID)"), 1);
    EXPECT_EQ(sink_.Count("CREATE INDEX checkIdIndex ON `check` (TxnID)"), 1);

    // Refused in back quotes too, the table exists: it is kept and the build goes on.
    RecordingSink existing;
    existing.FailWhen("CREATE TABLE [check] ", kRefused, "syntax");
    // Both refusals carry the same number. The one for brackets leads to the second spelling, and
    // only the answer to that second spelling decides whether the table is kept.
    existing.FailWhen("CREATE TABLE `check` ", kRefused, "Table 'check' already exists");
    SchemaBuilder builder(existing, {db::Dialect::MySQL, "mirror"});
    SchemaBuildReport report = builder.BuildServerTables(small_, catalogue_);
    EXPECT_EQ(existing.Count("CREATE TABLE [check] "), 1);
    EXPECT_EQ(existing.Count("CREATE TABLE `check` "), 1);
    // One entry, not two: the refused bracketed try is not reported as a kept table. The size is
    // asserted first because the next line reads element 0.
    ASSERT_EQ(report.kept.size(), 1u);
    EXPECT_EQ(report.kept[0].table, "check");
    EXPECT_EQ(existing.Count("CREATE TABLE `transaction` "), 1);
}

TEST_F(SchemaBuilderTest, ClusteredIndexes) {
    Build(db::Dialect::SQLServer, /*clustered=*/true);
    for (const char* index : {"CREATE CLUSTERED INDEX IX_class ON class (ListID)",
                              "CREATE CLUSTERED INDEX IX_CHECK ON [check] (TxnID)",
                              "CREATE CLUSTERED INDEX IX_TXN ON [transaction] (TxnID)",
                              "CREATE CLUSTERED INDEX dataextdetailID ON dataextdetail (IDKEY)",
                              "CREATE CLUSTERED INDEX IX_earningsdetail ON earningsdetail (IDKEY)",
                              "CREATE CLUSTERED INDEX IX_HISTORY ON HISTORY (TableName)",
                              "CREATE CLUSTERED INDEX IX_ERROR ON error_table (TIME_DATE)",
                              "CREATE CLUSTERED INDEX IX_entity ON entity (ListID)"}) {
        // The strings are complete statements, so the prefix count of 1 means that exactly this
        // index was sent and sent once. Index names follow no single pattern: dataextdetailID
        // keeps its plain name while class gets IX_class.
        EXPECT_EQ(sink_.Count(index), 1) << index;
    }
    // The clustered index takes the place of the plain classIdIndex; it is not sent in addition to
    // it.
    EXPECT_EQ(sink_.Count("CREATE INDEX class"), 0);

    sink_.Clear();
    Build(db::Dialect::SQLServer);
    // With the option off, the class table falls back to its plain index, and the error and
    // history tables get no clustered one. IX_entity is not listed because the system tables send
    // it clustered either way, as the SystemTables test shows.
    EXPECT_EQ(sink_.Count("CREATE CLUSTERED INDEX IX_class"), 0);
    EXPECT_EQ(sink_.Count("CREATE CLUSTERED INDEX IX_ERROR"), 0);
    EXPECT_EQ(sink_.Count("CREATE CLUSTERED INDEX IX_HISTORY"), 0);
    EXPECT_EQ(sink_.Count("CREATE INDEX ItemsListIdIndex on items  (ListID)"), 1);
}

TEST_F(SchemaBuilderTest, SecondBuildKeepsEverything) {
    // Oracle is not in this list: it does not keep an existing table but raises an error or, with
    // overwrite, drops and remakes it, which the next test covers.
    for (db::Dialect dialect : {db::Dialect::SQLServer, db::Dialect::MySQL, db::Dialect::SQLite}) {
        // Clear would not do here. It leaves the remembered objects in place, and the first build
        // of the next dialect would then find its tables already made.
        sink_ = RecordingSink();
        sink_.TrackObjects();
        // The tracking sink by itself would accept the bracketed name, which MySQL does not. With
        // this rule the check table is made, and refused the second time, under its back-quoted
        // name.
        if (dialect == db::Dialect::MySQL)
            sink_.FailWhen("CREATE TABLE [check] ", kRefused, "syntax");
        SchemaBuildReport first = Build(dialect);
        // An empty first build would make the size comparison below true for the wrong reason.
        ASSERT_FALSE(first.created.empty());
        SchemaBuildReport second = Build(dialect);
        EXPECT_TRUE(second.created.empty()) << DialectLabel(dialect);
        EXPECT_EQ(second.kept.size(), first.created.size()) << DialectLabel(dialect);
        // The tracking sink refuses the repeated indexes as well as the tables, so this also shows
        // that an existing index is not reported as a problem.
        EXPECT_TRUE(second.problems.empty());
    }
}

TEST_F(SchemaBuilderTest, OracleTableThatExists) {
    // The last argument, 1, refuses the first try only. Without overwrite the builder gives up on
    // that refusal: the error keeps its number, but its text is replaced by "Table already
    // exists".
    sink_.FailWhen("CREATE TABLE \"class\" ", kRefused, "ORA-00955: name is already used", 1);
    try {
        Build(db::Dialect::Oracle);
        FAIL() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, kRefused);
        EXPECT_EQ(e.description, "Table already exists");
    }

    sink_ = RecordingSink();
    sink_.FailWhen("CREATE TABLE \"class\" ", kRefused, "ORA-00955: name is already used", 1);
    sink_.FailWhen("CREATE TABLE \"history\" ", kRefused, "ORA-00955: name is already used", 1);
    SchemaBuildReport report = Build(db::Dialect::Oracle, false, /*overwrite=*/true);
    const auto& s = sink_.statements();
    // The expected order is three statements in a row: the refused CREATE, the DROP, then the same
    // CREATE again, letter for letter. The second CREATE succeeds because the rule was used up by
    // the first.
    auto drop = std::find(s.begin(), s.end(), "DROP Table \"class\"");
    ASSERT_NE(drop, s.end());
    EXPECT_THAT(*(drop - 1), StartsWith("CREATE TABLE \"class\" "));
    EXPECT_EQ(*(drop + 1), *(drop - 1));
    // The emptied tables lose their history rows too, so a refresh loads them whole: the
    // history table is dropped and made anew.
    auto dropHistory = std::find(s.begin(), s.end(), "DROP Table \"history\"");
    ASSERT_NE(dropHistory, s.end());
    EXPECT_THAT(*(dropHistory - 1), StartsWith("CREATE TABLE \"history\" "));
    EXPECT_EQ(*(dropHistory + 1), *(dropHistory - 1));
    EXPECT_TRUE(report.kept.empty());
    // History was sent twice, before and after the drop, yet it is reported once. A table that was
    // dropped and remade counts as created, so the kept list stays empty.
    EXPECT_EQ(std::count(report.created.begin(), report.created.end(), "history"), 1);
}

TEST_F(SchemaBuilderTest, ErrorRulesOfMainTables) {
    // One scripted answer to CREATE TABLE vendor and whether the build must let it out as an
    // exception. The last two rows share a number and differ only in text, so on MySQL the
    // description decides: the one naming LONGTEXT is raised, the one saying "already exists" is
    // passed over.
    struct Case {
        db::Dialect dialect;
        int32_t number;
        const char* description;
        bool raised;
    } cases[] = {
        {db::Dialect::SQLServer, 3010, "exists", false},
        {db::Dialect::SQLServer, 5, "invalid call", false},
        {db::Dialect::SQLServer, kRefused, "There is already an object named 'vendor'", false},
        {db::Dialect::SQLServer, kGeneral, "[DBNETLIB]General network error", true},
        {db::Dialect::SQLServer, int32_t(0x80040E37), "Invalid object", true},
        {db::Dialect::MySQL, kRefused, "BLOB/TEXT column 'Notes' used in key; LONGTEXT", true},
        {db::Dialect::MySQL, kRefused, "Table 'vendor' already exists", false},
    };
    for (const Case& c : cases) {
        sink_ = RecordingSink();
        sink_.FailWhen("CREATE TABLE vendor ", c.number, c.description);
        bool raised = false;
        SchemaBuildReport report;
        try {
            report = Build(c.dialect);
        } catch (const com::ComError& e) {
            raised = true;
            // A raised error comes through with the server's own number and text, unlike Oracle's
            // existing table, whose text is replaced.
            EXPECT_EQ(e.number, c.number);
            EXPECT_EQ(e.description, c.description);
        }
        EXPECT_EQ(raised, c.raised) << c.number << " " << c.description;
        // Tables before the failure stay; the build goes on after a passed-over one.
        EXPECT_EQ(sink_.Count("CREATE TABLE class "), 1);
        // Employee follows vendor in the build order, so its count shows whether the build went
        // past the failure: 0 when the error was raised, 1 when it was passed over.
        EXPECT_EQ(sink_.Count("CREATE TABLE employee "), c.raised ? 0 : 1) << c.description;
    }
}

TEST_F(SchemaBuilderTest, MySqlWideTableKeepsEveryCharacterInTextColumns) {
    const std::string tooLarge =
        "Row size too large. The maximum row size for the used table type, not counting BLOBs, "
        "is 65535.";
    // Refused once, so the builder's second form of the statement is accepted. The number is the
    // same as for an existing table, so the row size text must be what triggers the retry.
    sink_.FailWhen("CREATE TABLE vendor (", kRefused, tooLarge, 1);
    Build(db::Dialect::MySQL);
    const auto& s = sink_.statements();
    // The search skips the first CREATE because that one names no character set. What it finds is
    // therefore the second try, and the statement just before it must be the refused one.
    auto retry = std::find_if(s.begin(), s.end(), [](const std::string& text) {
        return text.rfind("CREATE TABLE vendor (", 0) == 0 &&
               text.find("DEFAULT CHARSET=utf8mb4") != std::string::npos;
    });
    ASSERT_NE(retry, s.end());
    // The refused statement right before it (which asked for the DYNAMIC row format too), with
    // its text columns widened; the key column stays indexable and no single-byte character
    // set is named.
    const std::string& refused = *(retry - 1);
    EXPECT_EQ(refused.rfind("CREATE TABLE vendor (", 0), 0u);
    EXPECT_NE(refused.find(") ROW_FORMAT=DYNAMIC"), std::string::npos) << refused;
    EXPECT_NE(retry->find("ROW_FORMAT=DYNAMIC"), std::string::npos) << *retry;
    // ListID is indexed and MySQL cannot index a TEXT column without a prefix length, so it stays
    // VARCHAR(255). Name has no such need and becomes TEXT, whose content hardly counts towards
    // the 65535 byte row limit.
    EXPECT_NE(retry->find("ListID VARCHAR(255)"), std::string::npos) << *retry;
    EXPECT_NE(retry->find("Name TEXT"), std::string::npos) << *retry;
    EXPECT_EQ(retry->find("latin1"), std::string::npos);
    EXPECT_NE(retry->find("DEFAULT CHARSET=utf8mb4"), std::string::npos);

    // A table that fits no row format is a failure, never passed over as existing.
    sink_ = RecordingSink();
    // With no count given the rule never runs out, so the widened form is refused too and the
    // error must leave the build.
    sink_.FailWhen("CREATE TABLE vendor (", kRefused, tooLarge);
    EXPECT_THROW(Build(db::Dialect::MySQL), com::ComError);
}

TEST_F(SchemaBuilderTest, DetailTableFailuresGoToTheLog) {
    // For a main table this number is raised, as ErrorRulesOfMainTables shows; for a detail table
    // it becomes a log line and the build carries on. The second rule scripts a table that exists,
    // which is passed over without a line, hence the single entry expected in the log.
    sink_.FailWhen("CREATE TABLE dataextdetail ", int32_t(0x80040E37), "disk full");
    sink_.FailWhen("CREATE TABLE linkedtxndetail ", kRefused, "exists");
    SchemaBuildReport report = Build(db::Dialect::SQLServer);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_THAT(log_[0], HasSubstr("dataextdetail"));
    EXPECT_THAT(log_[0], HasSubstr("disk full"));
    // The report carries the same lines that went to the callback, so a caller without a callback
    // can still read them.
    EXPECT_EQ(report.problems, log_);
    // The main tables are made all the same.
    EXPECT_EQ(sink_.Count("CREATE TABLE vendor "), 1);
    EXPECT_EQ(sink_.Count("CREATE TABLE bill "), 1);
    // Tried once per build.
    EXPECT_EQ(sink_.Count("CREATE TABLE dataextdetail "), 1);

    // A sub-detail table that exists does not keep its parent from being made.
    sink_ = RecordingSink();
    sink_.FailWhen("CREATE TABLE earningsdetail ", kRefused, "exists");
    Build(db::Dialect::SQLServer);
    EXPECT_EQ(sink_.Count("CREATE TABLE employeepayrollinfodetail "), 1);
}

TEST_F(SchemaBuilderTest, EveryBuildMakesItsOwnDetailTables) {
    // This sink does not track objects, so it accepts the repeated CREATE statements. A count of 2
    // then shows that the builder's note of detail tables already made, which stops a shared one
    // from being sent twice, starts empty with every build even on the same builder.
    RecordingSink sink;
    SchemaBuilder builder(sink, {db::Dialect::SQLServer, "first"});
    builder.BuildServerTables(small_, catalogue_);
    builder.BuildServerTables(small_, catalogue_);
    EXPECT_EQ(sink.Count("CREATE TABLE dataextdetail "), 2);
    EXPECT_EQ(sink.Count("CREATE TABLE class "), 2);
}

TEST_F(SchemaBuilderTest, DatabaseNameOfUse) {
    // The literal holds a single backslash. The part before it is dropped, so "SERVER\Corvalin"
    // selects Corvalin.
    Build(db::Dialect::SQLServer, false, false, "SERVER\\Corvalin");
    EXPECT_EQ(sink_.statements().front(), "Use Corvalin");
    sink_.Clear();
    // A name that is not a plain identifier is put in brackets with its own ] doubled: "my
    // mirror]" becomes "[my mirror]]" and the text after it stays inside the name, so no second
    // statement arises. MySQL does the same with back quotes below, a`b giving `a``b`.
    Build(db::Dialect::SQLServer, false, false, "my mirror]; DROP TABLE x");
    EXPECT_EQ(sink_.statements().front(), "Use [my mirror]]; DROP TABLE x]");
    sink_.Clear();
    Build(db::Dialect::MySQL, false, false, "a`b");
    EXPECT_EQ(sink_.statements().front(), "Use `a``b`");

    // Tables never go into another database than the one asked for.
    sink_ = RecordingSink();
    sink_.FailWhen("Use ", kRefused, "Unknown database 'mirror'");
    EXPECT_THROW(Build(db::Dialect::MySQL), com::ComError);
    // The refused Use is the only statement; the build stops before any CREATE reaches the sink.
    EXPECT_EQ(sink_.statements().size(), 1u);
    EXPECT_THROW(Build(db::Dialect::SQLServer, false, false, ""), com::ComError);
}

TEST_F(SchemaBuilderTest, SystemTables) {
    RecordingSink sink;
    // Only the dialect is given, and no Use statement appears in the result: calling this step
    // directly works on whatever database the sink is connected to. The clustered option is off,
    // which is why error_table has no index in the expected text while entity, items and terms
    // still have clustered ones.
    SchemaBuilder(sink, {db::Dialect::SQLServer}).CreateSystemTables();
    EXPECT_EQ(
        sink.Joined(),
        "CREATE TABLE entity (ListID Varchar(200) NULL, FullName Varchar(200) NULL, TableName "
        "Varchar(200) NULL )\n"
        "CREATE CLUSTERED INDEX IX_entity ON entity (ListID)\n"
        "CREATE TABLE items (ListID Varchar(200) NULL, FullName Varchar(200) NULL, TableName "
        "Varchar(200) NULL )\n"
        "CREATE CLUSTERED INDEX IX_items ON items (ListID)\n"
        "CREATE TABLE terms (ListID Varchar(200) NULL, FullName Varchar(200) NULL, TableName "
        "Varchar(200) NULL )\n"
        "CREATE CLUSTERED INDEX IX_terms ON terms (ListID)\n"
        "CREATE TABLE error_table (Error_Num Varchar(200) NULL, Error_Table Varchar(200) "
        "NULL, Error_Field Varchar(200) NULL, IDKEY Varchar(40) NULL, Error_Desc "
        "Varchar(500) NULL, TIME_DATE DATETIME NULL )\n"
        "CREATE TABLE userconfig (Name Varchar(200) NULL, Password Varchar(200) NULL, Email "
        "Varchar(200) NULL, Type Varchar(100) NULL, LastLogin DATETIME NULL )\n"
        "CREATE TABLE cv_intent (MessageSetID VARCHAR(40) NOT NULL PRIMARY KEY, TableName "
        "VARCHAR(64) NOT NULL, RowKey VARCHAR(200) NOT NULL, SentKey VARCHAR(200) NOT NULL, "
        "KeptKey VARCHAR(200) NULL, KeyKind INTEGER NOT NULL, Kind VARCHAR(1) NOT NULL, Stage "
        "VARCHAR(1) NOT NULL, RowIdentity VARCHAR(40) NULL, AppName VARCHAR(128) NULL, OwnerID "
        "VARCHAR(40) NULL, Written VARCHAR(40) NOT NULL, SentValues VARCHAR(MAX) NULL )\n"
        "CREATE UNIQUE INDEX UX_cv_intent_row ON cv_intent (TableName, RowKey)\n"
        "CREATE TABLE cv_known_names (ListKind VARCHAR(40) NOT NULL, ListID VARCHAR(200) NOT "
        "NULL, FullName VARCHAR(255) NOT NULL)\n"
        "CREATE INDEX IX_cv_known_names ON cv_known_names (ListID)\n"
        "INSERT INTO cv_known_names (ListKind, ListID, FullName) VALUES ('#seeded', '#seeded', "
        "' ')\n"
        "CREATE INDEX ItemsListIdIndex on items  (ListID)\n"
        "CREATE INDEX EntityListIdIndex on entity (ListID)\n");

    RecordingSink mysql;
    SchemaBuilder(mysql, {db::Dialect::MySQL}).CreateSystemTables();
    // MySQL gets 255 characters for the error text where SQL Server and Oracle get 500.
    EXPECT_THAT(mysql.First("CREATE TABLE error_table"),
                HasSubstr("Error_Desc Varchar(255) NULL, TIME_DATE DATETIME NULL )"));
    RecordingSink oracle;
    SchemaBuilder(oracle, {db::Dialect::Oracle}).CreateSystemTables();
    EXPECT_THAT(oracle.First("CREATE TABLE \"error_table\""),
                HasSubstr("Error_Desc Varchar(500) NULL, TIME_DATE TIMESTAMP(0) NULL )"));
    EXPECT_THAT(oracle.First("CREATE TABLE \"userconfig\""), HasSubstr("LastLogin TIMESTAMP(0)"));
    EXPECT_EQ(oracle.Count("CREATE CLUSTERED INDEX IX_\"entity\" ON \"entity\" (ListID)"), 1);

    // A table or index that exists is passed over; anything else ends the step list.
    RecordingSink existing;
    existing.FailWhen("CREATE", kRefused, "exists");
    SchemaBuilder again(existing, {db::Dialect::SQLServer});
    EXPECT_NO_THROW(again.CreateSystemTables());
    // Fifteen statements are sent when all are accepted, as listed above, and fourteen when every
    // CREATE is refused. Refusals therefore do not cut the list short, and indexes are still tried
    // on tables that exist.
    EXPECT_EQ(existing.statements().size(), 14u);
    EXPECT_TRUE(again.report().problems.empty());
    // The intent table's key refused on the table made just now: no key that exists, but a
    // table two updates could claim one row in, which the build says.
    RecordingSink keyless;
    // Only the key is refused here; the CREATE TABLE before it succeeds. That is what separates
    // this case from an existing key, since the number is the same as for an object that exists.
    keyless.FailWhen("CREATE UNIQUE INDEX UX_cv_intent_row", kRefused,
                     "Specified key was too long; max key length is 1000 bytes");
    std::vector<std::string> lines;
    // The builder is a temporary that lives until this statement ends, so the callback runs while
    // the captured vector is alive.
    SchemaBuilder(keyless, {db::Dialect::MySQL}, [&](const std::string& line) {
        lines.push_back(line);
    }).CreateSystemTables();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("cv_intent was made without its unique key"));
    EXPECT_THAT(lines[0], HasSubstr("max key length is 1000 bytes"));
    EXPECT_THAT(lines[0], HasSubstr("ALTER TABLE cv_intent ROW_FORMAT=DYNAMIC"));
    // An intent table an earlier build made in a row format that cannot index the key (the
    // server's COMPACT) takes the DYNAMIC format, then its key; where the server refuses that
    // too, the log names the table and the statement that mends it, and the build goes on.
    for (const bool alterRefused : {false, true}) {
        SCOPED_TRACE(alterRefused ? "the row format refused" : "the row format changed");
        RecordingSink earlier;
        earlier.FailWhen("CREATE TABLE cv_intent", kRefused, "Table 'cv_intent' already exists");
        // Refused once. If the ALTER succeeds, the second try of the key is accepted.
        earlier.FailWhen("CREATE UNIQUE INDEX UX_cv_intent_row", kGeneral,
                         "Index column size too large. The maximum column size is 767 bytes.", 1);
        if (alterRefused) earlier.FailWhen("ALTER TABLE cv_intent", kRefused, "ALTER denied");
        std::vector<std::string> told;
        SchemaBuilder(earlier, {db::Dialect::MySQL}, [&](const std::string& line) {
            told.push_back(line);
        }).CreateSystemTables();
        EXPECT_EQ(earlier.Count("ALTER TABLE cv_intent ROW_FORMAT=DYNAMIC"), 1);
        // Accepted ALTER: key refused, ALTER, key again, which makes 2. Refused ALTER: the key is
        // not tried a second time, which leaves 1.
        EXPECT_EQ(earlier.Count("CREATE UNIQUE INDEX UX_cv_intent_row"), alterRefused ? 1 : 2);
        // This index is the last statement of the step list, so finding it proves that the builder
        // reached the end in both runs.
        EXPECT_EQ(earlier.Count("CREATE INDEX EntityListIdIndex"), 1);
        // A repaired table is not mentioned to the user; only the run that could not be repaired
        // writes a line.
        if (!alterRefused) {
            EXPECT_TRUE(told.empty());
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_THAT(told[0], HasSubstr("The table cv_intent has no unique key"));
        EXPECT_THAT(told[0], HasSubstr("ALTER denied"));
        EXPECT_THAT(told[0], HasSubstr("ALTER TABLE cv_intent ROW_FORMAT=DYNAMIC"));
    }
    // Made new, the tables with indexes ask for that format themselves.
    RecordingSink made;
    SchemaBuilder(made, {db::Dialect::MySQL}).CreateSystemTables();
    EXPECT_THAT(made.First("CREATE TABLE cv_intent"), HasSubstr(" NULL ) ROW_FORMAT=DYNAMIC"));
    EXPECT_THAT(made.First("CREATE TABLE items"), HasSubstr(" NULL ) ROW_FORMAT=DYNAMIC"));
    // A look-up index refused for its length leaves its table usable: told, and the build
    // goes on.
    RecordingSink lookup;
    // The general error number would end the build if it came from a CREATE TABLE, as the last
    // case of this test shows. On an index, with a text about its length, it is only reported.
    lookup.FailWhen("CREATE INDEX ItemsListIdIndex", kGeneral,
                    "Index column size too large. The maximum column size is 767 bytes.");
    std::vector<std::string> said;
    EXPECT_NO_THROW(SchemaBuilder(lookup, {db::Dialect::MySQL}, [&](const std::string& line) {
                        said.push_back(line);
                    }).CreateSystemTables());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_THAT(said[0], HasSubstr("The table items has no index on ListID"));
    EXPECT_THAT(said[0], HasSubstr("ALTER TABLE items ROW_FORMAT=DYNAMIC"));
    EXPECT_EQ(lookup.Count("CREATE INDEX EntityListIdIndex"), 1);
    RecordingSink broken;
    broken.FailWhen("CREATE TABLE items", kGeneral, "lost");
    EXPECT_THROW(SchemaBuilder(broken, {db::Dialect::SQLServer}).CreateSystemTables(),
                 com::ComError);
    // The three are the entity table, its index and the refused items table; nothing is sent after
    // the failure.
    EXPECT_EQ(broken.statements().size(), 3u);
}

TEST_F(SchemaBuilderTest, HistoryTable) {
    struct Case {
        db::Dialect dialect;
        bool clustered;
        // All that the step sends, as joined lines, so an index sent without the clustered option
        // would fail the comparison.
        const char* statements;
    } cases[] = {
        {db::Dialect::SQLServer, true,
         "CREATE TABLE history (TableName VARCHAR(200) NULL, ModifiedDate  DATETIME NULL, QBWFile "
         "VARCHAR(200) NULL )\nCREATE CLUSTERED INDEX IX_HISTORY ON HISTORY (TableName)\n"},
        {db::Dialect::SQLServer, false,
         "CREATE TABLE history (TableName VARCHAR(200) NULL, ModifiedDate  DATETIME NULL, QBWFile "
         "VARCHAR(200) NULL )\n"},
        {db::Dialect::Oracle, false,
         "CREATE TABLE \"history\" (TableName VARCHAR(200) NULL, ModifiedDate  TIMESTAMP(0) NULL, "
         "QBWFile VARCHAR(200) NULL )\n"},
    };
    for (const Case& c : cases) {
        RecordingSink sink;
        SchemaBuilder(sink, {c.dialect, "", c.clustered}).CreateHistoryTable();
        EXPECT_EQ(sink.Joined(), c.statements);
    }
    // An existing table keeps its rows, and its index is not sent again; other failures end
    // the step quietly.
    for (db::Dialect dialect : {db::Dialect::SQLServer, db::Dialect::MySQL}) {
        RecordingSink sink;
        // The prefix covers the table only; "CREATE CLUSTERED INDEX" does not match it and would
        // be accepted. The count of 1 below thus means that the builder did not send the index,
        // although clustered is on.
        sink.FailWhen("CREATE TABLE", kRefused, "exists");
        SchemaBuilder builder(sink, {dialect, "", true});
        EXPECT_NO_THROW(builder.CreateHistoryTable());
        EXPECT_EQ(sink.statements().size(), 1u);
        EXPECT_EQ(builder.report().kept.size(), 1u);
    }
    // Oracle drops it and makes it anew, empty, as it does the tables it empties.
    {
        RecordingSink sink;
        sink.FailWhen("CREATE TABLE", kRefused, "ORA-00955: name is already used", 1);
        SchemaBuilder builder(sink, {db::Dialect::Oracle});
        EXPECT_NO_THROW(builder.CreateHistoryTable());
        // Refused CREATE, DROP, then the same CREATE. The size is asserted because the next lines
        // index into the list.
        ASSERT_EQ(sink.statements().size(), 3u);
        EXPECT_EQ(sink.statements()[1], "DROP Table \"history\"");
        EXPECT_EQ(sink.statements()[2], sink.statements()[0]);
        EXPECT_TRUE(builder.report().kept.empty());
    }
    RecordingSink lost;
    lost.FailWhen("CREATE TABLE", kGeneral, "lost");
    // The same failure on a system table is thrown by CreateSystemTables; the history step
    // swallows it.
    EXPECT_NO_THROW(SchemaBuilder(lost, {db::Dialect::SQLServer}).CreateHistoryTable());
}

TEST_F(SchemaBuilderTest, FirstFieldOfAnyKindLosesNoColumn) {
    pugi::xml_document doc;
    // The record starts with a nested reference instead of a plain ListID. The first field is
    // written as a column whatever its kind, so ParentRef gets a column of its own, followed by
    // ParentRef_ListID and ParentRef_FullName. Further down a record, as in the small template's
    // class, only the two child columns appear.
    LoadTemplate(doc,
                 "<QBXML><QBXMLMsgsRs><ClassQueryRs><ClassRet>"
                 "<ParentRef><ListID>IDTYPE</ListID><FullName>STRTYPE</FullName></ParentRef>"
                 "<Name>STRTYPE</Name><Sublevel>INTTYPE</Sublevel>"
                 "</ClassRet></ClassQueryRs></QBXMLMsgsRs></QBXML>");
    RecordingSink sink;
    SchemaBuilder(sink, {db::Dialect::SQLServer, "m"}).BuildServerTables(doc, catalogue_);
    EXPECT_EQ(
        sink.First("CREATE TABLE class"),
        "CREATE TABLE class (ParentRef VARCHAR(255)      NULL,ParentRef_ListID  VARCHAR(255)  "
        "    NULL,ParentRef_FullName  VARCHAR(255)      NULL, Name VARCHAR(255)    NULL, "
        "Sublevel INTEGER    NULL, Status VARCHAR(10) NULL)");
}

TEST_F(SchemaBuilderTest, TemplateNamesThatCannotBeIdentifiersAreRefused) {
    pugi::xml_document doc;
    // XML allows a dot in an element name, but in SQL it would split Name.x into a qualified name.
    // The builder throws and the class table is not sent at all, not even without that column.
    LoadTemplate(doc,
                 "<QBXML><QBXMLMsgsRs><ClassQueryRs><ClassRet><ListID>IDTYPE</ListID>"
                 "<Name.x>STRTYPE</Name.x></ClassRet></ClassQueryRs></QBXMLMsgsRs></QBXML>");
    RecordingSink sink;
    SchemaBuilder builder(sink, {db::Dialect::SQLite});
    EXPECT_THROW(builder.BuildServerTables(doc, catalogue_), com::ComError);
    EXPECT_EQ(sink.Count("CREATE TABLE class"), 0);
}

TEST_F(SchemaBuilderTest, BuiltInTemplates) {
    RecordingSink sink;
    SchemaBuilder builder(sink, {db::Dialect::SQLServer, "mirror"});
    // This overload takes an edition and uses a template built into the library, so the class and
    // data extension checks below repeat those of the small template on full-size data.
    SchemaBuildReport us = builder.BuildServerTables(qbxml::Edition::US, catalogue_);
    EXPECT_EQ(
        sink.First("CREATE TABLE class "),
        "CREATE TABLE class (ListID VARCHAR(255)      NULL, TimeCreated VARCHAR(255)    NULL, "
        "TimeModified VARCHAR(255)    NULL, EditSequence VARCHAR(255)    NULL, Name "
        "VARCHAR(255)    NULL, FullName VARCHAR(255)    NULL, IsActive [bit]     "
        "NULL,ParentRef_ListID  VARCHAR(255)      NULL,ParentRef_FullName  VARCHAR(255)      "
        "NULL, Sublevel INTEGER    NULL, Status VARCHAR(10) NULL)");
    EXPECT_THAT(sink.First("CREATE TABLE dataextdetail "),
                StartsWith("CREATE TABLE dataextdetail (OwnerID VARCHAR(255)    NULL, DataExtName "
                           "VARCHAR(255)    NULL"));
    EXPECT_THAT(sink.First("CREATE TABLE dataextdetail "),
                ::testing::EndsWith(", OwnerType VARCHAR(255)      NULL)"));
    EXPECT_EQ(sink.Count("CREATE INDEX dataextdetailID ON dataextdetail (IDKEY)"), 1);
    std::string tables;
    // One name a line in build order, so a golden mismatch points to the table that was added,
    // lost or moved.
    for (const std::string& t : us.created) tables += t + "\n";
    ExpectGolden(tables, "us_tables.txt");

    RecordingSink caSink;
    // The builder is a temporary, so the report is held by value in ca. The catalogue still
    // carries the marks from the US build before it, and the Canadian list must come out complete
    // all the same.
    SchemaBuildReport ca = SchemaBuilder(caSink, {db::Dialect::SQLServer, "mirror"})
                               .BuildServerTables(qbxml::Edition::Canada, catalogue_);
    tables.clear();
    for (const std::string& t : ca.created) tables += t + "\n";
    ExpectGolden(tables, "ca_tables.txt");
}

}  // namespace
}  // namespace corvalin::mirror
