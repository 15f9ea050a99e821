// Report storage: the naming and cleaning rules, the table and rows SaveRawReport and
// SaveReportData write on SQLite and on the MariaDB test server, appending, events,
// cancelling and the failure path.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "mirror/engine/report_storage.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/log_writer.h"
#include "platform/accounting/qb_report.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "tests/reports/report_test_support.h"
#include "tests/support/backend.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvalin::mirror {
namespace {

using reports::testing::Fixture;
using reports::testing::ReportResponse;
using reports::testing::SetCannedReportResponse;

TEST(ReportNamingTest, ColumnNameRule) {
    struct Case {
        const char* name;
        bool table;
        bool fix;
        const char* expected;
    };
    const Case cases[] = {
        {"Jan - Mar 06", false, false, "JANMAR06"},
        {"% of Income", false, false, "PER_OFINCOME"},
        {"1 - 30", false, false, "F130"},
        {"> 90", false, false, "GT_90"},
        {"< 5", false, false, "LT_5"},
        {"Date", false, false, "DATES"},
        {"Sales & Cost", false, false, "SALESCOST"},
        {"Sales by Item", true, false, "SALESBYITEM"},
        {"  memo  ", false, false, "MEMOS"},
        {"Change", false, false, "CHNG"},
        {"(#$*/.,:;?-)'", false, false, ""},
        {"Tab\there", false, false, "TAB\tHERE"},
        {"Date", false, true, "FDATE"},
        {"Sales by Item", true, true, "SALESBYITEM"},
        {"9 Lives", false, true, "FF9LIVES"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixReportColumnName(c.name, c.table, c.fix), c.expected) << c.name;
    }
    EXPECT_EQ(RenameReservedWord("diff"), "DIFFS");
    EXPECT_EQ(RenameReservedWord("Likes"), "LIKES");

    std::vector<std::string> names = {"Blank"};
    EXPECT_EQ(UniqueReportColumnName(names, "Blank"), "BLANK0");
    names.push_back("BLANK0");
    EXPECT_EQ(UniqueReportColumnName(names, "blank"), "BLANK1");
    EXPECT_EQ(UniqueReportColumnName({"CURRENT"}, "Current"), "FCURRENT");
    EXPECT_EQ(UniqueReportColumnName({"CURRENT", "FCURRENT"}, "Current"), "FCURRENT0");
    EXPECT_EQ(UniqueReportColumnName({"X"}, "Amount"), "AMOUNT");
}

TEST(ReportNamingTest, ValueCleaningAndQuoting) {
    EXPECT_EQ(CleanReportValue("it’s ‘quoted’ ´ ok? € 日本"), "it’s 'quoted’ ' ok  €   ");
    EXPECT_EQ(CleanReportValue("\xC2\x90x"), "'x");  // code 144
    EXPECT_EQ(CleanReportValue("a\xFF\xC3"
                               "b \x81"),
              "a  b  ");  // bytes that are not UTF-8
    EXPECT_EQ(CleanReportValue("\xC2\x81\xE2\x82\xAC\xC2\xA0"), "\xC2\x81\xE2\x82\xAC\xC2\xA0");
    EXPECT_EQ(CleanReportValue("plain 12.50"), "plain 12.50");

    const db::SqlDialect& sqlite = db::DialectFor(db::Dialect::SQLite);
    const db::SqlDialect& mysql = db::DialectFor(db::Dialect::MySQL);
    EXPECT_EQ(ReportSqlName("JANMAR06", sqlite), "JANMAR06");
    EXPECT_EQ(ReportSqlName("ORDER", sqlite), "\"ORDER\"");
    EXPECT_EQ(ReportSqlName("A\"B", sqlite), "\"A\"\"B\"");
    EXPECT_EQ(ReportSqlName("A`B]", mysql), "`A``B]`");
    const db::SqlDialect& oracle = db::DialectFor(db::Dialect::Oracle);
    EXPECT_EQ(QuoteReportTableName("SALESBYITEM", sqlite), "salesbyitem");
    EXPECT_EQ(QuoteReportTableName("SALESBYITEM", oracle), "\"salesbyitem\"");
    EXPECT_EQ(EmptyRecordsetText("CHECK", mysql), "SELECT * FROM  `check` WHERE 1=0");
    EXPECT_EQ(EmptyRecordsetText("TOTALS", sqlite), "SELECT * FROM  totals WHERE 1=0");
}

// A work table's name fits every report table name the database takes: at the database's
// limit it is the name's start, "$cv" and a digest, different for two names that begin alike
// and for the build and swap tables; shorter names keep their readable form.
TEST(ReportNamingTest, WorkTablesFitEveryNameTheDatabaseTakes) {
    struct Case {
        db::Dialect dialect;
        std::string table;  // after the naming rule, at the database's limit
    };
    const std::string e = "\xC3\x89";  // É: two bytes, one character
    std::string accented;
    for (int i = 0; i < 64; ++i) accented += e;
    const Case cases[] = {
        {db::Dialect::MySQL, std::string(64, 'Q')},
        {db::Dialect::MySQL, accented},
        {db::Dialect::SQLServer, std::string(128, 'Q')},
        {db::Dialect::Oracle, std::string(30, 'Q')},
        {db::Dialect::Oracle, accented.substr(0, 30)},  // 15 characters, 30 bytes
    };
    for (const Case& c : cases) {
        const db::SqlDialect& dialect = db::DialectFor(c.dialect);
        SCOPED_TRACE(std::string(db::DialectName(c.dialect)) + " " + c.table);
        ASSERT_EQ(dialect.TableNameProblem(text::Lower(c.table)), "");
        std::string other = c.table;
        other.back() = other.back() == 'Q' ? 'R' : '\x8A';  // the last character differs
        std::vector<std::string> names;
        for (const std::string& table : {c.table, other}) {
            for (bool swap : {false, true}) {
                const std::string work = ReportWorkTableName(table, swap, dialect);
                EXPECT_EQ(dialect.TableNameProblem(text::Lower(work)), "") << work;
                EXPECT_EQ(work.find(table.substr(0, 8)), 0u) << work;
                EXPECT_NE(work.find("$cv"), std::string::npos) << work;
                names.push_back(work);
            }
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    }
    const db::SqlDialect& mysql = db::DialectFor(db::Dialect::MySQL);
    EXPECT_EQ(ReportWorkTableName("SALESBYITEM", false, mysql), "SALESBYITEM$cvnew");
    EXPECT_EQ(ReportWorkTableName("SALESBYITEM", true, mysql), "SALESBYITEM$cvold");
    EXPECT_EQ(ReportWorkTableName(std::string(58, 'Q'), false, mysql),
              std::string(58, 'Q') + "$cvnew");
    const std::string long300(300, 'Q');
    EXPECT_EQ(ReportWorkTableName(long300, false, db::DialectFor(db::Dialect::SQLite)),
              long300 + "$cvnew");
}

// --- storing on a database ---------------------------------------------------------------

using corvalin::testing::Backend;

struct LogRow {
    std::string table, result;
    int32_t records;
};

class ReportStorageTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::SQLite) {
            path_ = corvalin::testing::NewDesktopDatabase(dir_);
            connectionString_ = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path_.string();
        } else {
            server_ = std::make_unique<corvalin::testing::ScratchMariaDb>();
            connectionString_ = server_->ConnectionString();
        }
        connection_ = std::make_shared<db::Connection>();
        connection_->Open(connectionString_);
        reports::testing::OpenShared(reports::testing::SharedCompany());
        report_.SetReportType(
            accounting::ReportTypes().FindTag("SalesByItemSummary")->ReportType());

        logPath_ = dir_.file("report.log");
        log_ = std::make_shared<accounting::LogWriter>();
        log_->SetFilePath(logPath_.string());
        session_.clusteredIndex = &clustered_;
        session_.fixFieldNames = &fixFieldNames_;
        session_.companyPath = "/companies/acme.qbc";
        session_.log = log_;
        session_.tablePopulate = [this](std::string& message, bool& cancel) {
            populated_.push_back(message);
            if (cancelAtPopulate_) cancel = true;
        };
        session_.recordProcessed = [this](int32_t current, int32_t total, bool& cancel) {
            events_.push_back({current, total});
            if (cancelAtRecord_ && current >= cancelAtRecord_) cancel = true;
        };
        session_.writeLogRow = [this](const std::string& table, const std::string& result,
                                      com::OleDate, com::OleDate, int32_t records,
                                      const std::shared_ptr<db::Connection>&) {
            logRows_.push_back({table, result, records});
        };
    }
    void TearDown() override {
        SetCannedReportResponse("");
        auto c = accounting::LibraryRoot::ForThread()->SharedConnection();
        if (c->IsOpen()) c->Close();
    }

    int32_t Save(const std::string& name, bool append = false, bool deleteRows = true,
                 int16_t interval = 10) {
        bool cancel = false;
        int32_t r = SaveRawReport(session_, name, report_, connection_, false, append, cancel,
                                  interval, deleteRows);
        cancelled_ = cancel;
        return r;
    }

    // Rows of a table as texts (null as "<null>"), in insertion order.
    std::vector<std::vector<std::string>> Read(const std::string& sql) {
        auto rs = connection_->OpenRecordset(sql);
        std::vector<std::vector<std::string>> out;
        while (!rs->Eof()) {
            std::vector<std::string> row;
            for (long i = 0; i < rs->FieldCount(); ++i) {
                com::Variant v = rs->Fields(i).Value();
                row.push_back(v.IsNull() ? "<null>" : v.ToString());
            }
            out.push_back(row);
            rs->MoveNext();
        }
        return out;
    }
    std::vector<std::string> ColumnNames(const std::string& table) {
        auto rs = connection_->OpenRecordset("SELECT * FROM " + table + " WHERE 1=0");
        std::vector<std::string> names;
        for (long i = 0; i < rs->FieldCount(); ++i) names.push_back(rs->Fields(i).Name());
        return names;
    }
    std::string LogText() {
        std::ifstream in(logPath_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // A report of `rows` data rows with two columns.
    static std::string Numbered(int rows) {
        std::string ret =
            "<ReportRet><ReportTitle>T</ReportTitle><ReportSubtitle>S</ReportSubtitle><NumRows>" +
            std::to_string(rows) +
            "</NumRows><NumColumns>2</NumColumns><NumColTitleRows>1</NumColTitleRows>"
            "<ColDesc colID=\"1\" dataType=\"STRTYPE\"><ColTitle titleRow=\"1\" "
            "/><ColType>Label</ColType></ColDesc>"
            "<ColDesc colID=\"2\" dataType=\"AMTTYPE\"><ColTitle titleRow=\"1\" value=\"Amount\" />"
            "<ColType>Amount</ColType></ColDesc><ReportData>";
        for (int i = 1; i <= rows; ++i) {
            ret += "<DataRow rowNumber=\"" + std::to_string(i) +
                   "\"><ColData colID=\"1\" value=\"row " + std::to_string(i) +
                   "\" /><ColData colID=\"2\" value=\"" + std::to_string(i) + ".00\" /></DataRow>";
        }
        return ReportResponse(ret + "</ReportData></ReportRet>");
    }

    corvalin::testing::TempDir dir_;
    std::filesystem::path path_;
    std::unique_ptr<corvalin::testing::ScratchMariaDb> server_;
    std::string connectionString_;
    std::shared_ptr<db::Connection> connection_;
    accounting::QBReport report_;
    std::filesystem::path logPath_;
    std::shared_ptr<accounting::LogWriter> log_;
    ReportSession session_;
    bool clustered_ = true;
    bool fixFieldNames_ = false;
    bool cancelAtPopulate_ = false;
    int32_t cancelAtRecord_ = 0;
    bool cancelled_ = false;
    std::vector<std::string> populated_;
    std::vector<std::pair<int32_t, int32_t>> events_;
    std::vector<LogRow> logRows_;
};

TEST_P(ReportStorageTest, TitlesWithQuotesBracketsAndSemicolonsStoreAndReadBack) {
    SetCannedReportResponse(Fixture("titles.xml"));
    EXPECT_EQ(Save("Sales by Item"), 0);
    EXPECT_FALSE(clustered_);
    const std::vector<std::string> expectedNames = {
        "LABEL",       "JANMAR06",    "PER_OFINCOME", "OBRIEN\"Q\"[WEST]DROPTABLEX",
        "DATES",       "FCURRENT",    "FCURRENT0",    "RowType",
        "RowDataType", "RowDataValue"};
    EXPECT_EQ(ColumnNames("salesbyitem"), expectedNames);

    if (GetParam() == Backend::SQLite) {
        // The table is made under a name of its own and renamed when complete: SQLite
        // writes the new name quoted.
        auto sql = Read("SELECT sql FROM sqlite_master WHERE name = 'salesbyitem'");
        ASSERT_EQ(sql.size(), 1u);
        EXPECT_EQ(
            sql[0][0],
            "CREATE TABLE \"salesbyitem\" (LABEL VARCHAR(255)      NULL  , JANMAR06 VARCHAR(255)   "
            "   "
            "NULL  , "
            "PER_OFINCOME VARCHAR(255)      NULL  , \"OBRIEN\"\"Q\"\"[WEST]DROPTABLEX\" "
            "VARCHAR(255)      "
            "NULL  , DATES VARCHAR(255)      NULL  , FCURRENT VARCHAR(255)      NULL  , FCURRENT0 "
            "VARCHAR(255)      NULL  , RowType VARCHAR(10) , RowDataType VARCHAR(255) , "
            "RowDataValue "
            "VARCHAR(255))");
    }
    auto rows = Read("SELECT * FROM salesbyitem");
    ASSERT_EQ(rows.size(), 4u);  // the text row without a value is not stored
    const std::string N = "<null>";
    EXPECT_EQ(rows[0], (std::vector<std::string>{N, N, N, N, N, N, N, "Text", N, "Inventory"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"Widget \"Pro\"; [x]", "1234.50", "12.5%",
                                                 "it’s 'quoted’ ' ok  €   ", "2006-01-15", "-3.25",
                                                 N, "Data", "item", "Widget \"Pro\"; [x]"}));
    EXPECT_EQ(rows[2][7], "Subtotal");
    EXPECT_EQ(rows[3][7], "Total");
    EXPECT_EQ(rows[3][6], "0.00");

    EXPECT_EQ(populated_, (std::vector<std::string>{"SALESBYITEM"}));
    ASSERT_EQ(logRows_.size(), 1u);
    EXPECT_EQ(logRows_[0].table, "Sales by Item");
    EXPECT_EQ(logRows_[0].result, "Success");
    EXPECT_EQ(logRows_[0].records, 5);
    std::string log = LogText();
    EXPECT_NE(log.find("SaveReport to table SALESBYITEM"), std::string::npos);
    EXPECT_NE(log.find("SaveReport to table complete"), std::string::npos);

    // A second store replaces the table.
    EXPECT_EQ(Save("Sales by Item"), 0);
    EXPECT_EQ(Read("SELECT * FROM salesbyitem").size(), 4u);
}

TEST_P(ReportStorageTest, GenericColumnNamesAndTheHeaderRow) {
    session_.genericColNames = true;
    SetCannedReportResponse(Fixture("titles.xml"));
    Save("Generic");
    auto names = ColumnNames("generic");
    EXPECT_EQ(names[0], "COL1");
    EXPECT_EQ(names[6], "COL7");
    auto rows = Read("SELECT * FROM generic");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][7], "Header");
    EXPECT_EQ(rows[0][0], "Label");  // no title: the column type
    EXPECT_EQ(rows[0][2], "% of Income");
    EXPECT_EQ(rows[0][5], "Current");
    EXPECT_EQ(rows[1][7], "Text");

    // Appending writes no header row.
    Save("Generic", true, false);
    rows = Read("SELECT * FROM generic");
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[5][7], "Text");
}

TEST_P(ReportStorageTest, AppendKeepsDeletesAndChecksTheColumns) {
    SetCannedReportResponse(Numbered(3));
    Save("Appended");
    SetCannedReportResponse(Numbered(2));
    Save("Appended", true, false);
    EXPECT_EQ(Read("SELECT * FROM appended").size(), 5u);
    Save("Appended", true, true);
    EXPECT_EQ(Read("SELECT * FROM appended").size(), 2u);

    // A report whose columns the table lacks.
    logRows_.clear();
    SetCannedReportResponse(Fixture("titles.xml"));
    try {
        Save("Appended", true, true);
        FAIL() << "appended to a table without the report's columns";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, kErrReportColumnsMismatch);
        EXPECT_EQ(e.source, "SaveRawReport");
        EXPECT_EQ(e.description, "Table columns do not match report columns.");
    }
    ASSERT_EQ(logRows_.size(), 1u);
    EXPECT_EQ(logRows_[0].result, "Cancelled");
    EXPECT_NE(
        LogText().find("SaveReport to table error: Table columns do not match report columns."),
        std::string::npos);
    EXPECT_EQ(Read("SELECT * FROM appended").size(), 2u);  // nothing was deleted

    // Appending to a table that is not there fails through the same path.
    logRows_.clear();
    EXPECT_THROW(Save("Nowhere", true, true), com::ComError);
    EXPECT_EQ(logRows_.size(), 1u);
}

TEST_P(ReportStorageTest, OnlyAStoredReportIsReplacedOrEmptied) {
    // A table of the database that is not a report (one of the user's own, or a mirror table
    // the names list does not know yet) is never dropped, replaced or emptied.
    connection_->Execute("CREATE TABLE keepsake (Label VARCHAR(40), Amount VARCHAR(40))");
    connection_->Execute("INSERT INTO keepsake VALUES ('first', '1.00')");
    SetCannedReportResponse(Numbered(2));
    for (bool append : {false, true}) {
        SCOPED_TRACE(append);
        logRows_.clear();
        try {
            Save("Keepsake", append, true);
            ADD_FAILURE() << "stored over a table that is no report";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, kErrMirrorReportTableName);
            EXPECT_EQ(e.source, "SaveRawReport");
            EXPECT_NE(e.description.find("keepsake"), std::string::npos) << e.description;
        }
        EXPECT_EQ(logRows_.size(), 1u);
    }
    EXPECT_THROW(SaveReportData(session_, "keepsake", report_, connection_, false), com::ComError);
    if (connection_->State() != db::adStateOpen) connection_->Open(connection_->ConnectionString());
    EXPECT_EQ(Read("SELECT * FROM keepsake"),
              (std::vector<std::vector<std::string>>{{"first", "1.00"}}));

    // A report stored by an earlier version, its fixed columns in another letter case, is
    // replaced as before.
    connection_->Execute(
        "CREATE TABLE earlier (LABEL VARCHAR(255) NULL, ROWTYPE VARCHAR(10), rowdatatype "
        "VARCHAR(255), RowDataValue VARCHAR(255))");
    connection_->Execute("INSERT INTO earlier VALUES ('old', 'Data', NULL, NULL)");
    Save("Earlier");
    EXPECT_EQ(Read("SELECT * FROM earlier").size(), 2u);
}

// The tables a run builds the new report in and swaps the stored one through are dropped
// before use: a table of the user's under any name they take, or once took, keeps its rows;
// a run that cannot go on says so and stores nothing, never "Success".
TEST_P(ReportStorageTest, TheBuildAndSwapTablesNeverTakeAUsersTable) {
    SetCannedReportResponse(Numbered(2));
    for (const char* name :
         {"auditpl$cvnew", "auditpl$cvold", "auditpl__cvnew", "auditpl__cvold"}) {
        for (bool stored : {false, true}) {
            SCOPED_TRACE(std::string(name) + (stored ? ", a report stored" : ", no report"));
            const std::string quoted = connection_->sqlDialect().QuoteIdentifier(name);
            if (stored) {
                ASSERT_EQ(Save("AuditPL"), 0);
            } else if (connection_->TableExists("auditpl")) {
                connection_->Execute("DROP TABLE auditpl");
            }
            connection_->Execute("CREATE TABLE " + quoted + " (Label VARCHAR(40))");
            connection_->Execute("INSERT INTO " + quoted + " VALUES ('mine')");
            logRows_.clear();
            bool saved = false;
            try {
                saved = Save("AuditPL") == 0;
            } catch (const com::ComError& e) {
                EXPECT_EQ(e.number, kErrMirrorReportTableName);
                EXPECT_NE(e.description.find(std::string("has a table ") + name), std::string::npos)
                    << e.description;
            }
            EXPECT_EQ(Read("SELECT * FROM " + quoted),
                      (std::vector<std::vector<std::string>>{{"mine"}}));
            ASSERT_EQ(logRows_.size(), 1u);
            EXPECT_EQ(logRows_[0].result, saved ? "Success" : "Cancelled");
            if (saved) {
                EXPECT_EQ(Read("SELECT * FROM auditpl").size(), 2u);
            }
            // The build table is always dropped first; the swap table is used on the server
            // that renames both tables in one step, when a stored report is replaced.
            const bool used =
                std::string(name) == "auditpl$cvnew" ||
                (std::string(name) == "auditpl$cvold" && stored && GetParam() == Backend::MariaDB);
            EXPECT_EQ(saved, !used);
            connection_->Execute("DROP TABLE " + quoted);
        }
    }
}

TEST_P(ReportStorageTest, EventsEveryIntervalAndCancelling) {
    SetCannedReportResponse(Numbered(25));
    Save("Events", false, true, 10);
    EXPECT_EQ(events_, (std::vector<std::pair<int32_t, int32_t>>{{1, 25}, {11, 25}, {21, 25}}));
    events_.clear();
    Save("Events", false, true, 0);
    EXPECT_TRUE(events_.empty());

    // A cancel from a progress handler keeps the rows stored before it.
    cancelAtRecord_ = 11;
    logRows_.clear();
    EXPECT_EQ(Save("Events", false, true, 10), 0);
    EXPECT_TRUE(cancelled_);
    EXPECT_EQ(Read("SELECT * FROM events").size(), 10u);
    ASSERT_EQ(logRows_.size(), 1u);
    EXPECT_EQ(logRows_[0].result, "Cancelled");

    // A cancel at TablePopulate: the table is made, no row is stored.
    cancelAtRecord_ = 0;
    cancelAtPopulate_ = true;
    logRows_.clear();
    EXPECT_EQ(Save("Events"), 0);
    EXPECT_TRUE(cancelled_);
    EXPECT_TRUE(Read("SELECT * FROM events").empty());
    EXPECT_EQ(logRows_.back().result, "Cancelled");
    EXPECT_NE(LogText().rfind("SaveReport to table complete"), std::string::npos);
}

TEST_P(ReportStorageTest, BlankNameAndFailures) {
    try {
        Save("   ");
        FAIL();
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, kErrBlankReportTableName);
        EXPECT_EQ(e.source, "PelorObjXDB");
        EXPECT_EQ(e.description, "ReportTableName cannot be blank");
    }
    EXPECT_TRUE(logRows_.empty());
    EXPECT_EQ(LogText(), "");

    // A name of one of the mirror's own tables, in any case and as the naming rule stores
    // it, is refused before anything is dropped or written, appending or not.
    connection_->Execute("CREATE TABLE customer (ListID VARCHAR(40), Status VARCHAR(10))");
    connection_->Execute("INSERT INTO customer VALUES ('80000001-1', 'ADD')");
    for (const char* name : {"Customer", "CUSTOMER", " Cust omer", "invoicelinedetail",
                             "Error_Table", "history", "cv_log", "UserConfig"}) {
        for (bool append : {false, true}) {
            SCOPED_TRACE(name);
            try {
                Save(name, append);
                ADD_FAILURE();
            } catch (const com::ComError& e) {
                EXPECT_EQ(e.number, kErrMirrorReportTableName);
                EXPECT_EQ(e.source, "PelorObjXDB");
            }
        }
    }
    EXPECT_EQ(Read("SELECT * FROM customer"),
              (std::vector<std::vector<std::string>>{{"80000001-1", "ADD"}}));
    EXPECT_TRUE(logRows_.empty());
    EXPECT_FALSE(IsMirrorTableName("Customer Sales"));
    EXPECT_FALSE(IsMirrorTableName("plreport"));
    try {
        SaveReportData(session_, "customer", report_, connection_, false);
        ADD_FAILURE();
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, kErrMirrorReportTableName);
    }
    if (connection_->State() != db::adStateOpen) connection_->Open(connection_->ConnectionString());
    EXPECT_EQ(Read("SELECT COUNT(*) FROM customer"),
              (std::vector<std::vector<std::string>>{{"1"}}));

    // A failing report query takes the failure path with its own number.
    accounting::QBReport budget;
    budget.SetReportType(
        accounting::ReportTypes().FindTag("ProfitAndLossBudgetOverview")->ReportType());
    bool cancel = false;
    try {
        SaveRawReport(session_, "Budget", budget, connection_, false, false, cancel, 10, true);
        FAIL();
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, 3250);
        EXPECT_EQ(e.source, "SaveRawReport");
    }
    ASSERT_EQ(logRows_.size(), 1u);
    EXPECT_EQ(logRows_[0].result, "Cancelled");
    EXPECT_NE(LogText().find("3250\t"), std::string::npos);

    // A cell of a column the report does not have is refused, not written into RowType.
    SetCannedReportResponse(ReportResponse(
        "<ReportRet><ReportTitle>T</ReportTitle><ReportSubtitle>S</ReportSubtitle><NumRows>1</"
        "NumRows>"
        "<NumColumns>1</NumColumns><NumColTitleRows>1</NumColTitleRows><ColDesc colID=\"1\" "
        "dataType=\"STRTYPE\">"
        "<ColTitle titleRow=\"1\" value=\"A\" /><ColType>Label</ColType></ColDesc><ReportData>"
        "<DataRow rowNumber=\"1\"><ColData colID=\"2\" value=\"sneaky\" "
        "/></DataRow></ReportData></ReportRet>"));
    EXPECT_THROW(Save("Sneaky"), com::ComError);
    EXPECT_FALSE(connection_->TableExists("sneaky"));
}

// A run that fails leaves the stored report as it was, and nothing half built beside it.
TEST_P(ReportStorageTest, AFailedRunKeepsTheStoredReport) {
    SetCannedReportResponse(Numbered(3));
    ASSERT_EQ(Save("Kept"), 0);
    // The report now names a column the row data never fills: refused after the new table
    // was made and rows were stored into it.
    std::string broken = Numbered(5);
    const std::string lastCell = "<ColData colID=\"2\" value=\"5.00\" />";
    ASSERT_NE(broken.find(lastCell), std::string::npos);
    broken.replace(broken.find(lastCell), lastCell.size(), "<ColData colID=\"9\" value=\"x\" />");
    SetCannedReportResponse(broken);
    EXPECT_THROW(Save("Kept"), com::ComError);
    auto rows = Read("SELECT * FROM kept");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2][1], "3.00");
    for (const std::string& name : connection_->TableNames()) {
        EXPECT_EQ(name.find("$cv"), std::string::npos) << name;
    }

    // The next complete run replaces it.
    SetCannedReportResponse(Numbered(4));
    ASSERT_EQ(Save("Kept"), 0);
    EXPECT_EQ(Read("SELECT * FROM kept").size(), 4u);
}

// Titles that become the names of the fixed columns get names of their own; a table name
// that the naming rule leaves empty is refused before anything happens.
TEST_P(ReportStorageTest, NamesNeverClashWithTheFixedColumnsOrVanish) {
    SetCannedReportResponse(ReportResponse(
        "<ReportRet><ReportTitle>T</ReportTitle><ReportSubtitle>S</ReportSubtitle>"
        "<NumRows>1</NumRows><NumColumns>3</NumColumns><NumColTitleRows>1</NumColTitleRows>"
        "<ColDesc colID=\"1\" dataType=\"STRTYPE\"><ColTitle titleRow=\"1\" value=\"Row Type\" />"
        "<ColType>Label</ColType></ColDesc>"
        "<ColDesc colID=\"2\" dataType=\"STRTYPE\"><ColTitle titleRow=\"1\" "
        "value=\"Row Data-Value\" /><ColType>Text</ColType></ColDesc>"
        "<ColDesc colID=\"3\" dataType=\"STRTYPE\"><ColTitle titleRow=\"1\" value=\"rowtype\" />"
        "<ColType>Text</ColType></ColDesc><ReportData>"
        "<DataRow rowNumber=\"1\"><ColData colID=\"1\" value=\"a\" /><ColData colID=\"2\" "
        "value=\"b\" /><ColData colID=\"3\" value=\"c\" /></DataRow></ReportData></ReportRet>"));
    ASSERT_EQ(Save("Clash"), 0);
    EXPECT_EQ(ColumnNames("clash"),
              (std::vector<std::string>{"ROWTYPE0", "ROWDATAVALUE0", "ROWTYPE1", "RowType",
                                        "RowDataType", "RowDataValue"}));
    EXPECT_EQ(Read("SELECT * FROM clash")[0],
              (std::vector<std::string>{"a", "b", "c", "Data", "<null>", "<null>"}));

    logRows_.clear();
    for (const char* name : {"???", " ( ) "}) {
        try {
            Save(name);
            ADD_FAILURE() << name;
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, kErrBlankReportTableName);
            EXPECT_NE(e.description.find(name), std::string::npos) << e.description;
        }
    }
    EXPECT_TRUE(logRows_.empty());
}

// A report table name written into the task's settings by hand with a character no name may
// hold (the editor refuses it where it is typed) is refused by the same rule, naming the
// character, before anything is dropped or stored: without it the naming rule would store the
// report as another one ("Sales"), replacing that one's table. Tabs, line feeds, DEL and the
// C1 controls too, which the settings file keeps but no name may hold.
TEST_P(ReportStorageTest, ANameTheSettingsCannotKeepIsRefusedBeforeAnythingIsDropped) {
    SetCannedReportResponse(Numbered(2));
    ASSERT_EQ(Save("Sales"), 0);
    const auto stored = Read("SELECT * FROM sales");
    struct Case {
        std::string name;
        std::string character;
    };
    const Case cases[] = {
        {"Sales\x01", "the control character U+0001 after \"Sales\""},
        {"Sa\x1fles", "the control character U+001F after \"Sa\""},
        {"Sales\r", "a carriage return (U+000D) after \"Sales\""},
        {"\xEF\xBF\xBFSales", "the character U+FFFF at its start"},
        {"Sales\xEF\xBF\xBE", "the character U+FFFE after \"Sales\""},
        {"Sa\nles", "a line feed (U+000A) after \"Sa\""},
        {"Sales\t", "a tab (U+0009) after \"Sales\""},
        {"Sales\x7f", "the control character U+007F after \"Sales\""},
        {"Sales\xC2\x85", "the control character U+0085 after \"Sales\""},
    };
    SetCannedReportResponse(Numbered(5));
    for (const Case& c : cases) {
        for (const bool append : {false, true}) {
            SCOPED_TRACE(c.character + (append ? ", appended" : ""));
            try {
                Save(c.name, append);
                ADD_FAILURE();
            } catch (const com::ComError& e) {
                EXPECT_EQ(e.number, kErrRefusedReportTableName);
                EXPECT_EQ(e.description, "The report table name holds " + c.character +
                                             ", which a name cannot hold, so nothing was "
                                             "stored. Remove it from the name in the task's "
                                             "settings.");
            }
        }
        EXPECT_THROW(SaveReportData(session_, c.name, report_, connection_, false), com::ComError);
        if (connection_->State() != db::adStateOpen)
            connection_->Open(connection_->ConnectionString());
        EXPECT_EQ(Read("SELECT * FROM sales"), stored);
    }
}

TEST_P(ReportStorageTest, OlderFormStoresThroughTheResultCollections) {
    SetCannedReportResponse(Fixture("titles.xml"));
    EXPECT_EQ(SaveReportData(session_, "Older Form", report_, connection_, false), 0);
    EXPECT_EQ(connection_->State(), db::adStateClosed);
    connection_->Open(connectionString_);
    EXPECT_EQ(ColumnNames("olderform"),
              (std::vector<std::string>{"HEADER", "JANMAR06", "PER_OFINCOME",
                                        "OBRIEN\"Q\"[WEST]DROPTABLEX", "DATES", "FCURRENT",
                                        "FCURRENT0", "RowType", "RowDataType", "RowDataValue"}));
    auto rows = Read("SELECT * FROM olderform");
    ASSERT_EQ(rows.size(), 5u);  // every row, the text row without a value too
    EXPECT_EQ(rows[0][0], "Inventory");
    EXPECT_EQ(rows[0][7], "TEXT");
    EXPECT_EQ(rows[1][7], "DATA");
    EXPECT_EQ(rows[1][3], "it’s 'quoted’ ' ok  €   ");
    EXPECT_EQ(rows[3][7], "SUBTOTAL");
    EXPECT_EQ(rows[4][7], "TOTAL");

    // With fix-field-names every later column name starts with F, SaveRawReport's too.
    EXPECT_EQ(SaveReportData(session_, "Older Form", report_, connection_, true), 0);
    EXPECT_TRUE(fixFieldNames_);
    connection_->Open(connectionString_);
    EXPECT_EQ(ColumnNames("olderform")[0], "FHEADER");
    Save("Newer");
    EXPECT_EQ(ColumnNames("newer")[1], "FJANMAR06");

    // A blank name is reported with the module and table.
    try {
        SaveReportData(session_, " ", report_, connection_, false);
        FAIL();
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, kErrBlankReportTableName);
        EXPECT_EQ(e.description,
                  "ReportTableName cannot be blank(Module Name: SaveReportData - Report Name:)");
    }
}

TEST_P(ReportStorageTest, OlderFormKeepsCellsWithTheirColumnsWhenOneIsLeftOut) {
    SetCannedReportResponse(ReportResponse(
        "<ReportRet><ReportTitle>T</ReportTitle><ReportSubtitle>S</ReportSubtitle><NumRows>1</"
        "NumRows>"
        "<NumColumns>3</NumColumns><NumColTitleRows>1</NumColTitleRows>"
        "<ColDesc colID=\"1\" dataType=\"STRTYPE\"><ColTitle titleRow=\"1\" value=\"Name\" "
        "/><ColType>Label</ColType></ColDesc>"
        "<ColDesc colID=\"2\" dataType=\"STRTYPE\"><ColTitle titleRow=\"1\" value=\"- ? -\" "
        "/><ColType>Blank</ColType></ColDesc>"
        "<ColDesc colID=\"3\" dataType=\"AMTTYPE\"><ColTitle titleRow=\"1\" value=\"Amount\" "
        "/><ColType>Amount</ColType></ColDesc>"
        "<ReportData><DataRow rowNumber=\"1\"><ColData colID=\"1\" value=\"a\" /><ColData "
        "colID=\"2\" value=\"dropped\" />"
        "<ColData colID=\"3\" value=\"9.99\" /></DataRow></ReportData></ReportRet>"));
    SaveReportData(session_, "LeftOut", report_, connection_, false);
    connection_->Open(connectionString_);
    EXPECT_EQ(ColumnNames("leftout"), (std::vector<std::string>{"NAME", "AMOUNT", "RowType",
                                                                "RowDataType", "RowDataValue"}));
    auto rows = Read("SELECT NAME, AMOUNT, RowType FROM leftout");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"a", "9.99", "DATA"}));
}

// A large report is stored in one walk over its rows, every row as the report has it.
TEST_P(ReportStorageTest, AReportOfTwoHundredThousandRowsIsStoredRowForRow) {
    constexpr int kRows = 200000;
    auto kind = [](int i) { return i % 1000 == 0 ? 'T' : i % 100 == 0 ? 'S' : 'D'; };
    std::string ret =
        "<ReportRet><ReportTitle>T</ReportTitle><ReportSubtitle>S</ReportSubtitle><NumRows>" +
        std::to_string(kRows) +
        "</NumRows><NumColumns>2</NumColumns><NumColTitleRows>1</NumColTitleRows>"
        "<ColDesc colID=\"1\" dataType=\"STRTYPE\"><ColTitle titleRow=\"1\" value=\"Name\" />"
        "<ColType>Text</ColType></ColDesc><ColDesc colID=\"2\" dataType=\"AMTTYPE\">"
        "<ColTitle titleRow=\"1\" value=\"Amount\" /><ColType>Amount</ColType></ColDesc>"
        "<ReportData>";
    ret.reserve(size_t(kRows) * 160);
    for (int i = 1; i <= kRows; ++i) {
        const std::string n = std::to_string(i);
        switch (kind(i)) {
            case 'T':
                ret += "<TextRow rowNumber=\"" + n + "\" value=\"Group " + n + "\" />";
                break;
            case 'S':
                ret += "<SubtotalRow rowNumber=\"" + n + "\"><RowData rowType=\"account\" " +
                       "value=\"A" + n + "\" /><ColData colID=\"2\" value=\"" + n +
                       "00.00\" /></SubtotalRow>";
                break;
            default:
                ret += "<DataRow rowNumber=\"" + n + "\"><ColData colID=\"1\" value=\"row " + n +
                       "?\" /><ColData colID=\"2\" value=\"" + n +
                       ".25\" /><RowData rowType=\"item\" value=\"I" + n + "\" /></DataRow>";
        }
    }
    SetCannedReportResponse(ReportResponse(ret + "</ReportData></ReportRet>"));
    ret.clear();
    ret.shrink_to_fit();
    ASSERT_EQ(Save("Year Detail", false, true, 1000), 0);
    SetCannedReportResponse("");
    EXPECT_EQ(events_.size(), size_t(kRows / 1000));

    auto rs = connection_->OpenRecordset("SELECT * FROM yeardetail");
    ASSERT_EQ(rs->RecordCount(), kRows);
    const std::string N = "<null>";
    auto text = [&](long field) {
        com::Variant v = rs->Fields(field).Value();
        return v.IsNull() ? N : v.ToString();
    };
    int mismatches = 0;
    for (int i = 1; i <= kRows && mismatches < 5; ++i, rs->MoveNext()) {
        const std::string n = std::to_string(i);
        std::vector<std::string> expected;
        switch (kind(i)) {
            case 'T':
                expected = {N, N, "Text", N, "Group " + n};
                break;
            case 'S':
                expected = {N, n + "00.00", "Subtotal", "account", "A" + n};
                break;
            default:
                expected = {"row " + n + " ", n + ".25", "Data", "item", "I" + n};
        }
        const std::vector<std::string> stored = {text(0), text(1), text(2), text(3), text(4)};
        if (stored != expected) {
            ++mismatches;
            ADD_FAILURE() << "row " << i << ": " << ::testing::PrintToString(stored)
                          << " instead of " << ::testing::PrintToString(expected);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Report table names at the database's limit (on SQLite, which has none, far longer ones):
// each is stored, replaced and appended to, also beside a name that begins alike, and every
// work table goes when the run ends.
TEST_P(ReportStorageTest, NamesAtTheDatabasesLimitAreStoredReplacedAndAppended) {
    const size_t limit = GetParam() == Backend::MariaDB ? 64 : 300;
    std::string accented;
    for (size_t i = 0; i < limit; ++i) accented += "\xC3\xA9";  // é
    const std::vector<std::string> names = {std::string(limit - 1, 'Q') + "1",
                                            std::string(limit - 1, 'Q') + "2", accented};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string table = text::Lower(FixReportColumnName(name, true, false));
        const std::string quoted = QuoteReportTableName(table, connection_->sqlDialect());
        SetCannedReportResponse(Numbered(3));
        ASSERT_EQ(Save(name), 0);
        SetCannedReportResponse(Numbered(4));
        ASSERT_EQ(Save(name), 0);  // a stored report replaced
        SetCannedReportResponse(Numbered(2));
        ASSERT_EQ(Save(name, true, false), 0);
        auto rows = Read("SELECT * FROM " + quoted);
        ASSERT_EQ(rows.size(), 6u);
        EXPECT_EQ(rows[3][1], "4.00");
        EXPECT_EQ(rows[5][1], "2.00");
    }
    const std::string first =
        QuoteReportTableName(text::Lower(names[0]), connection_->sqlDialect());
    EXPECT_EQ(Read("SELECT * FROM " + first).size(), 6u);
    for (const std::string& table : connection_->TableNames()) {
        EXPECT_EQ(table.find('$'), std::string::npos) << table;
    }
    ASSERT_EQ(logRows_.size(), 9u);
    for (const LogRow& row : logRows_) EXPECT_EQ(row.result, "Success");
}

// The work tables of a name at the limit are taken only when a run of the storage left them:
// a table of the user's under such a name keeps its rows and the run fails; a report an
// interrupted run left there is dropped and the run goes on.
TEST_P(ReportStorageTest, TheWorkTablesOfANameAtTheLimitNeverTakeAUsersTable) {
    const std::string name(GetParam() == Backend::MariaDB ? 64 : 300, 'W');
    const db::SqlDialect& dialect = connection_->sqlDialect();
    SetCannedReportResponse(Numbered(2));
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swap" : "build");
        // The swap table is used on the server that renames both tables in one step.
        if (swap && GetParam() != Backend::MariaDB) continue;
        ASSERT_EQ(Save(name), 0);
        const std::string work =
            QuoteReportTableName(ReportWorkTableName(name, swap, dialect), dialect);
        connection_->Execute("CREATE TABLE " + work + " (Label VARCHAR(40))");
        connection_->Execute("INSERT INTO " + work + " VALUES ('mine')");
        logRows_.clear();
        try {
            Save(name);
            ADD_FAILURE() << "stored through a table of the user's";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, kErrMirrorReportTableName);
        }
        EXPECT_EQ(Read("SELECT * FROM " + work), (std::vector<std::vector<std::string>>{{"mine"}}));
        ASSERT_EQ(logRows_.size(), 1u);
        EXPECT_EQ(logRows_[0].result, "Cancelled");

        connection_->Execute("DROP TABLE " + work);
        connection_->Execute("CREATE TABLE " + work +
                             " (LABEL VARCHAR(255), RowType VARCHAR(10), RowDataType "
                             "VARCHAR(255), RowDataValue VARCHAR(255))");
        SetCannedReportResponse(Numbered(5));
        ASSERT_EQ(Save(name), 0);
        EXPECT_FALSE(
            connection_->TableExists(text::Lower(ReportWorkTableName(name, swap, dialect))));
        EXPECT_EQ(Read("SELECT * FROM " + QuoteReportTableName(name, dialect)).size(), 5u);
        SetCannedReportResponse(Numbered(2));
    }
}

// Names against the database's own rule: MariaDB keeps a table in files named after it, at
// most 251 bytes before the extension, where every character but an ASCII letter, a digit and
// "_" takes 3 or 5 bytes. The longest names the check takes are stored, replaced and appended
// to (their work tables fitted within the rule too); a character more is refused before
// anything is touched, saying why. SQLite takes them all.
TEST_P(ReportStorageTest, NamesAtTheServersFileNameLimitStoreAndOnePastIsRefusedSayingWhy) {
    auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    const std::string han = "\xE4\xB8\xAD";   // a character of five bytes there
    const std::string omega = "\xCE\xA9";     // a letter of three
    const std::string euro = "\xE2\x82\xAC";  // five
    const struct {
        std::string name;
        bool fits;  // on MariaDB
    } cases[] = {
        {std::string(50, '+'), true},          // 250 bytes
        {std::string(50, '+') + "A", true},    // 251
        {std::string(50, '+') + "AB", false},  // 252
        {std::string(51, '+'), false},         // 255
        {repeat(han, 50), true},
        {repeat(han, 51), false},
        {repeat(euro, 50) + "1", true},
        {repeat(euro, 50) + repeat(omega, 1), false},  // 253
        {repeat(omega, 64), true},                     // 192 bytes: its 64 characters are the limit
    };
    const db::SqlDialect& dialect = connection_->sqlDialect();
    const bool maria = GetParam() == Backend::MariaDB;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = ReportTableNameProblem(c.name, &dialect);
        ASSERT_EQ(problem.empty(), !maria || c.fits) << problem;
        const std::string table = text::Lower(FixReportColumnName(c.name, true, false));
        logRows_.clear();
        if (problem.empty()) {
            SetCannedReportResponse(Numbered(3));
            ASSERT_EQ(Save(c.name), 0);
            SetCannedReportResponse(Numbered(4));
            ASSERT_EQ(Save(c.name), 0);
            SetCannedReportResponse(Numbered(2));
            ASSERT_EQ(Save(c.name, true, false), 0);
            EXPECT_EQ(Read("SELECT * FROM " + QuoteReportTableName(table, dialect)).size(), 6u);
            continue;
        }
        EXPECT_NE(problem.find("bytes as the server's file name"), std::string::npos) << problem;
        const std::vector<std::string> before = connection_->TableNames();
        for (bool append : {false, true}) {
            SetCannedReportResponse(Numbered(2));
            try {
                Save(c.name, append);
                ADD_FAILURE() << "stored";
            } catch (const com::ComError& e) {
                EXPECT_EQ(e.number, kErrRefusedReportTableName);
                EXPECT_EQ(e.description, problem);
            }
        }
        EXPECT_EQ(connection_->TableNames(), before);
        ASSERT_EQ(logRows_.size(), 2u);
        EXPECT_EQ(logRows_[1].result, "Cancelled");
    }
    for (const std::string& table : connection_->TableNames())
        EXPECT_EQ(table.find('$'), std::string::npos) << table;
}

INSTANTIATE_TEST_SUITE_P(Databases, ReportStorageTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::mirror
