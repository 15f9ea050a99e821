// Report storage through the engine session: a generated company's report stored in the
// session's mirror, with the session's events, its operation log and the fix-field-names
// flag that the older form leaves on the object.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mirror/engine/report_storage.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_report.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "tests/reports/report_test_support.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvalin::mirror {
namespace {

// Each test gets its own temporary directory, desktop database and report object, while the
// company and the thread's accounting connection are shared. The report is set up only after that
// connection is open.
class RkDatabaseReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The canned answer is global to the program, so one left by an earlier test would replace
        // the real company data here.
        reports::testing::SetCannedReportResponse("");
        reports::testing::OpenShared(reports::testing::SharedCompany());
        report_->SetReportType(
            accounting::ReportTypes().FindTag("SalesByItemSummary")->ReportType());
        report_->SetDateMacro(accounting::qbReportDateMacroAll);
        path_ = corvalin::testing::NewDesktopDatabase(dir_);
    }
    // The connection belongs to the thread and outlives the fixture, so it is closed here rather
    // than left open for the next test.
    void TearDown() override {
        auto c = accounting::LibraryRoot::ForThread()->SharedConnection();
        if (c->IsOpen()) c->Close();
    }

    // Reads the first field of the first row, so the statement has to return a row, as SELECT
    // COUNT(*) does even for an empty table.
    long Count(RkDatabase& db, const std::string& sql) {
        return db.DatabaseConnection()->OpenRecordset(sql)->Fields(0).Value().ToLong();
    }

    corvalin::testing::TempDir dir_;
    std::filesystem::path path_;
    std::shared_ptr<accounting::QBReport> report_ = std::make_shared<accounting::QBReport>();
};

TEST_F(RkDatabaseReportTest, StoresACompanyReportInTheMirror) {
    RkDatabase db;
    // The file name here is a label for the session: the report's data comes from the shared
    // company, and this name turns up again in the log's QBWFile column below.
    db.Connect("Report test", "acme.qbc");
    db.OpenDatabase(path_.string());
    db.SetLogOperations(true);
    std::vector<std::string> populated;
    int32_t lastCurrent = 0, lastTotal = 0;
    auto populate = db.TablePopulate.Connect(
        [&](std::string& message, bool&) { populated.push_back(message); });
    // Each event overwrites the last, so after the save these hold the final progress pair, which
    // should have current equal to total.
    auto progress = db.RecordProcessed.Connect([&](int32_t& current, int32_t& total, bool&) {
        lastCurrent = current;
        lastTotal = total;
    });

    bool cancel = false;
    EXPECT_EQ(db.SaveRawReport("Sales by Item", report_, db.DatabaseConnection(), false, false,
                               cancel, 1, false),
              0);
    EXPECT_FALSE(cancel);
    // The event carries the table name made from the report name: "Sales by Item" arrives without
    // its spaces and in capitals.
    EXPECT_EQ(populated, (std::vector<std::string>{"SALESBYITEM"}));
    EXPECT_GT(lastTotal, 0);
    EXPECT_EQ(lastCurrent, lastTotal);

    // One table row per report row (a text row without a value has none).
    const long rows = Count(db, "SELECT COUNT(*) FROM salesbyitem");
    EXPECT_GT(rows, 1);
    EXPECT_LE(rows, lastTotal);
    EXPECT_GT(Count(db, "SELECT COUNT(*) FROM salesbyitem WHERE RowType = 'Data'"), 0);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM salesbyitem WHERE RowType = 'Total'"), 1);

    // Read before the second save below adds its own entry, so the first row is the one for the
    // successful save.
    auto log = db.DatabaseConnection()->OpenRecordset(
        "SELECT TableName, QBWFile, Operation, Result, RecordsProcessed FROM cv_log");
    ASSERT_FALSE(log->Eof());
    EXPECT_EQ(log->Fields(0).Value().ToString(), "Sales by Item");
    EXPECT_EQ(log->Fields(1).Value().ToString(), "acme.qbc");
    EXPECT_EQ(log->Fields(2).Value().ToString(), "RefreshReport");
    EXPECT_EQ(log->Fields(3).Value().ToString(), "Success");
    EXPECT_EQ(log->Fields(4).Value().ToLong(), lastTotal);

    // A cancel from the table event stores no row and is no error.
    auto cancelling = db.TablePopulate.Connect([](std::string&, bool& c) { c = true; });
    EXPECT_EQ(db.SaveRawReport("Sales by Item", report_, db.DatabaseConnection(), false, false,
                               cancel, 1, false),
              0);
    EXPECT_TRUE(cancel);
    // The first save left more than one row in this table, so a count of 0 also shows that the
    // cancelled save removed the old rows.
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM salesbyitem"), 0);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM cv_log WHERE Result = 'Cancelled'"), 1);
}

// The fix-field-names argument is true in the older call and false in the newer one, yet the newer
// table still gets the altered names. This pins down that the flag is kept on the session and not
// just used for one call.
TEST_F(RkDatabaseReportTest, OlderFormLeavesFixFieldNamesOnTheSession) {
    RkDatabase db;
    db.Connect("Report test", "acme.qbc");
    db.OpenDatabase(path_.string());
    // A second connection to the same database is needed because the older form closes the one it
    // is given, and the session's own is used again below.
    auto other = std::make_shared<db::Connection>();
    other->Open(path_.string());

    EXPECT_EQ(db.SaveReportData("Older", report_, other, true), 0);
    // The older form closes the connection it was given.
    EXPECT_EQ(other->State(), db::adStateClosed);

    bool cancel = false;
    db.SaveRawReport("Newer", report_, db.DatabaseConnection(), false, false, cancel, 10, false);
    // The condition is never true, so the recordset has no rows but still describes the columns,
    // which is all this test looks at.
    auto rs = db.DatabaseConnection()->OpenRecordset("SELECT * FROM newer WHERE 1=0");
    // With more than three fields, the index FieldCount() - 3 is at least 1, so the two checks
    // below look at different columns. With 8 fields, for example, the second one reads index 5.
    ASSERT_GT(rs->FieldCount(), 3);
    EXPECT_EQ(rs->Fields(0).Name().substr(0, 1), "F");
    EXPECT_EQ(rs->Fields(rs->FieldCount() - 3).Name(), "RowType");
}

TEST_F(RkDatabaseReportTest, MissingObjectsAndBlankNames) {
    RkDatabase db;
    db.Connect("Report test", "acme.qbc");
    db.OpenDatabase(path_.string());
    bool cancel = false;
    // Each call lacks one object: the report or the connection in the newer form, then the report
    // in the older form. A call that returns normally is recorded as a failure, and the loop goes
    // on to the next.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] {
                 db.SaveRawReport("T", nullptr, db.DatabaseConnection(), false, false, cancel, 10,
                                  false);
             },
             [&] { db.SaveRawReport("T", report_, nullptr, false, false, cancel, 10, false); },
             [&] { db.SaveReportData("T", nullptr, db.DatabaseConnection(), false); }}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, com::err::kObjectNotSet);
        }
    }
    try {
        // The name is not an empty string but two spaces, so a check on length alone would let it
        // through.
        db.SaveRawReport("  ", report_, db.DatabaseConnection(), false, false, cancel, 10, false);
        ADD_FAILURE() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, kErrBlankReportTableName);
        EXPECT_EQ(e.source, "PelorObjXDB");
    }
}

}  // namespace
}  // namespace corvalin::mirror
