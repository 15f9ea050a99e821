// History rows and the operation log of the loads: one history row per table and company
// file, the rows of the aggregates, and cv_log made on first use, written only with
// LogOperations, never able to fail a load.
#include <gtest/gtest.h>

#include <filesystem>

#include "mirror/engine/rk_database.h"
#include "platform/accounting/qb_connection.h"
#include "tests/mirror_loads/loads_test_support.h"

namespace corvalin::mirror {
namespace {

using testing::HistoryRows;
using testing::LoadsTest;
using testing::LogRows;

constexpr int32_t kEmployee = 26;
constexpr int32_t kItems = 44;
constexpr int32_t kBillPayment = 42;
constexpr int32_t kTerms = 46;

class HistoryTest : public LoadsTest {
  protected:
    testing::ManualClockScope clock_{com::OleDate::FromCivil(2025, 6, 1, 8, 0, 0)};
};

TEST_F(HistoryTest, OneRowPerTableWithTheLastLoadAndCompanyFile) {
    db_->PopulateTable(kEmployee);
    clock_.clock().Advance(std::chrono::hours(1));
    const com::OleDate second = clock_.clock().Now();
    db_->PopulateTable(kEmployee);
    auto rows = HistoryRows(Mirror());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].table, "employee");
    EXPECT_EQ(rows[0].modified.ToIsoDateTime(), second.ToIsoDateTime());
    EXPECT_EQ(rows[0].file, companyPath_);

    // The same table loaded from another company file takes the row over.
    const std::string other = dir_.file("other.qbc").string();
    std::filesystem::copy_file(companyPath_, other);
    db_->QBConn()->Close();
    db_->Connect("Corvalin Tests", other);
    db_->PopulateTable(kEmployee);
    rows = HistoryRows(Mirror());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file, other);
}

// Written directly, as a caller may: a session without an open database answers 30005.
TEST_F(HistoryTest, PopulateHistoryNeedsAnOpenDatabase) {
    db_->PopulateHistory("Employee", clock_.clock().Now());
    ASSERT_EQ(HistoryRows(Mirror()).size(), 1u);
    EXPECT_EQ(HistoryRows(Mirror())[0].table, "employee");

    db_->CloseDatabase();
    const com::ComError closed =
        testing::ErrorOf([&] { db_->PopulateHistory("Customer", clock_.clock().Now()); });
    EXPECT_EQ(closed.number, com::ObjectError(kErrNotOpened));
    RkDatabase unopened;
    const com::ComError never =
        testing::ErrorOf([&] { unopened.PopulateHistory("Customer", clock_.clock().Now()); });
    EXPECT_EQ(never.number, com::ObjectError(kErrNotOpened));
    EXPECT_EQ(HistoryRows(Mirror()).size(), 1u);
}

TEST_F(HistoryTest, AggregatesWriteTheRowsOfTheirParts) {
    db_->QBConn()->SetOverrideQBXMLVersion("4.0");
    db_->PopulateTable(kBillPayment);
    // Bill Payment's two parts are filled by its load and carry its time.
    auto rows = HistoryRows(Mirror());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].table, "billpayment");
    EXPECT_EQ(rows[1].table, "billpaymentcheck");
    EXPECT_EQ(rows[2].table, "billpaymentcreditcard");
    for (const auto& row : rows) {
        EXPECT_EQ(row.modified.ToIsoDateTime(), rows[0].modified.ToIsoDateTime()) << row.table;
    }

    Mirror().Execute("DELETE FROM history");
    db_->PopulateTable(kItems);
    rows = HistoryRows(Mirror());
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0].table, "items");
    for (const auto& row : rows) {
        EXPECT_EQ(row.modified.ToIsoDateTime(), rows[0].modified.ToIsoDateTime()) << row.table;
    }
    EXPECT_EQ(rows[12].table, "itemsubtotal");

    Mirror().Execute("DELETE FROM history");
    db_->PopulateTable(kTerms);
    rows = HistoryRows(Mirror());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].table, "terms");
    EXPECT_EQ(rows[1].table, "datedriventerms");
    EXPECT_EQ(rows[2].table, "standardterms");
}

TEST_F(HistoryTest, OperationLogOnlyWithLogOperations) {
    db_->PopulateTable(kEmployee);
    EXPECT_FALSE(Mirror().TableExists("cv_log"));

    db_->SetLogOperations(true);
    const com::OleDate start = clock_.clock().Now();
    db_->QBConn()->SetOverrideQBXMLVersion("4.0");
    db_->PopulateTable(kBillPayment);
    db_->PopulateTable(kEmployee);
    const auto rows = LogRows(Mirror());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].table, "BillPayment");  // the library's text of the table number
    EXPECT_EQ(rows[0].operation, "Populate");
    EXPECT_EQ(rows[0].result, "Success");
    EXPECT_EQ(rows[0].file, companyPath_);
    EXPECT_EQ(rows[0].start.ToIsoDateTime(), start.ToIsoDateTime());
    EXPECT_EQ(rows[1].table, "Employee");
    EXPECT_EQ(rows[1].records, CompanyCount("Employee"));
}

TEST_F(HistoryTest, BrokenOperationLogDoesNotFailTheLoad) {
    // A cv_log that the rows do not fit: the rows are lost, the load goes on.
    Mirror().Execute("CREATE TABLE cv_log (Something INTEGER)");
    db_->SetLogOperations(true);
    EXPECT_FALSE(db_->PopulateTable(kEmployee));
    EXPECT_EQ(testing::RowCount(Mirror(), "cv_log"), 0);
    EXPECT_EQ(HistoryRows(Mirror()).size(), 1u);
}

}  // namespace
}  // namespace corvalin::mirror
