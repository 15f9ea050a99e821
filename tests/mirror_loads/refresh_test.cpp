// Refresh against the company stand-in: the history lookup, the window with its overlap or
// in whole days, the full-load fallback, the tables refreshed apart, and RefreshAll's walk.
#include <gtest/gtest.h>

#include <algorithm>

#include "mirror/engine/rk_database.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "tests/mirror_loads/loads_test_support.h"

namespace corvalin::mirror {
namespace {

using testing::Fixture;
using testing::HistoryRows;
using testing::LoadsTest;
using testing::RequestOutline;

constexpr int32_t kInvoice = 36;
constexpr int32_t kEmployee = 26;
constexpr int32_t kEntity = 45;
constexpr int32_t kItems = 44;
constexpr int32_t kBillPayment = 42;
constexpr int32_t kTemplate = 56;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class RefreshTest : public LoadsTest {
  protected:
    void SetUp() override {
        LoadsTest::SetUp();
        CaptureLog();
    }
    // The history time of a table to the second, or "" when it has none.
    std::string HistoryTime(const std::string& table) {
        for (const auto& row : HistoryRows(Mirror())) {
            if (row.table == table) return row.modified.ToIsoDateTime();
        }
        return "";
    }
    std::string Now() { return clock_.clock().Now().ToIsoDateTime(); }

    testing::ManualClockScope clock_{com::OleDate::FromCivil(2025, 3, 5, 10, 0, 0)};
};

TEST_F(RefreshTest, TableWithoutHistoryIsLoadedWhole) {
    db_->SetLogOperations(true);
    db_->SetTracePath(dir_.path().string());
    EXPECT_EQ(db_->RefreshTable(kInvoice), 0);
    const auto lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "No history entry found for table: invoice performing a full populate."),
              lines.end());
    EXPECT_EQ(db_->TracePath(), "");
    EXPECT_EQ(QueryNames().front(), "InvoiceQueryRq");
    // The full load writes its own row; the refresh writes none.
    const auto log = testing::LogRows(Mirror());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].operation, "Populate");
    EXPECT_EQ(HistoryTime("invoice"), Now());
}

// A row to add under a company record's key: the record stays in the mirror through
// refreshes and loads.
TEST_F(RefreshTest, ARowToAddUnderARecordsKeyNeverTakesTheRecordOut) {
    db_.reset();
    testing::ExpectARecordSharingItsKeyWithARowToAddStays(
        [&] {
            auto db = std::make_unique<RkDatabase>();
            db->Connect("Corvalin Tests", companyPath_);
            db->OpenDatabase(mirrorPath_);
            return db;
        },
        Mirror(), companyPath_, [&] { clock_.clock().Advance(std::chrono::minutes(1)); });
}

TEST_F(RefreshTest, RequestAsksForChangesSinceHistoryLessOverlap) {
    db_->PopulateTable(kEmployee);
    db_->PopulateTable(kInvoice);
    clock_.clock().Advance(std::chrono::minutes(30));
    recorder_->ClearRequests();
    db_->SetLogOperations(true);
    db_->RefreshTable(kEmployee);
    db_->RefreshTable(kInvoice);
    const auto sent = TableQueries(*recorder_);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].text, Fixture("requests/employee_refresh.xml"));
    EXPECT_EQ(sent[1].text, Fixture("requests/invoice_refresh.xml"));
    EXPECT_EQ(db_->QBConn()->WriteMode(), accounting::qbWriteRefresh);
    // The next refresh starts from this one's start.
    EXPECT_EQ(HistoryTime("employee"), Now());
    const auto log = testing::LogRows(Mirror());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].table, "employee");
    EXPECT_EQ(log[0].operation, "Refresh");
    EXPECT_EQ(log[0].result, "Success");
    EXPECT_EQ(log[0].file, companyPath_);
}

TEST_F(RefreshTest, WindowStartsAndEndsAsConfigured) {
    db_->PopulateTable(kEmployee);
    struct Case {
        bool wholeDays;
        int16_t overlap;
        com::OleDate history, now;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        {false, 15, com::OleDate::FromCivil(2025, 3, 5, 10, 0, 0),
         com::OleDate::FromCivil(2025, 3, 5, 11, 0, 0), "2025-03-05T09:59:45",
         "2025-03-05T11:00:00"},
        {false, 600, com::OleDate::FromCivil(2025, 3, 5, 10, 0, 0),
         com::OleDate::FromCivil(2025, 3, 5, 11, 0, 0), "2025-03-05T09:50:00",
         "2025-03-05T11:00:00"},
        {true, 15, com::OleDate::FromCivil(2025, 3, 5, 14, 20, 0),
         com::OleDate::FromCivil(2025, 3, 7, 9, 30, 0), "2025-03-04T00:00:00",
         "2025-03-07T00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Mirror().Execute("UPDATE history SET ModifiedDate = ? WHERE TableName = 'employee'",
                         {com::Variant(c.history)});
        clock_.clock().SetNow(c.now);
        db_->SetIgnoreTimeOnRefresh(c.wholeDays);
        db_->SetRefreshOverlapSeconds(c.overlap);
        recorder_->ClearRequests();
        db_->RefreshTable(kEmployee);
        const auto sent = TableQueries(*recorder_);
        ASSERT_EQ(sent.size(), 1u);
        const std::string outline = RequestOutline(sent[0].text);
        EXPECT_TRUE(Contains(outline, std::string("FromModifiedDate=") + c.from)) << outline;
        EXPECT_TRUE(Contains(outline, std::string("ToModifiedDate=") + c.to)) << outline;
    }

    // A history time ahead of the clock: nothing is asked or written.
    db_->SetIgnoreTimeOnRefresh(false);
    db_->SetLogOperations(true);
    clock_.clock().SetNow(com::OleDate::FromCivil(2025, 3, 1));
    recorder_->ClearRequests();
    EXPECT_EQ(db_->RefreshTable(kEmployee), 0);
    EXPECT_TRUE(TableQueries(*recorder_).empty());
    EXPECT_EQ(LogLines().back(), "Refresh Table: employee");
    EXPECT_FALSE(Mirror().TableExists("cv_log"));
}

TEST_F(RefreshTest, HistoryOfAnotherCompanyFileIsNotUsed) {
    db_->PopulateTable(kEmployee);
    // Paths compare without case.
    Mirror().Execute("UPDATE history SET QBWFile = UPPER(QBWFile)");
    recorder_->ClearRequests();
    db_->RefreshTable(kEmployee);
    EXPECT_TRUE(Contains(TableQueries(*recorder_).at(0).text, "FromModifiedDate"));

    Mirror().Execute("UPDATE history SET QBWFile = 'C:\\other\\company.qbw'");
    recorder_->ClearRequests();
    db_->RefreshTable(kEmployee);
    EXPECT_FALSE(Contains(TableQueries(*recorder_).at(0).text, "FromModifiedDate"));
    EXPECT_EQ(LogLines().back(),
              "No history entry found for table: employee performing a full populate.");
}

TEST_F(RefreshTest, BillPaymentAndItemsKeepTheHistoryOfTheirParts) {
    db_->PopulateTable(kBillPayment);
    db_->PopulateTable(kItems);
    EXPECT_EQ(HistoryRows(Mirror()).size(), 1u + 13u);  // billpayment; items and its 12 kinds
    clock_.clock().Advance(std::chrono::minutes(5));
    recorder_->ClearRequests();
    db_->RefreshTable(kBillPayment);
    EXPECT_EQ(QueryNames(), (std::vector<std::string>{"BillPaymentCheckQueryRq",
                                                      "BillPaymentCreditCardQueryRq"}));
    for (const char* table : {"billpayment", "billpaymentcheck", "billpaymentcreditcard"}) {
        EXPECT_EQ(HistoryTime(table), Now()) << table;
    }

    clock_.clock().Advance(std::chrono::minutes(5));
    db_->RefreshTable(kItems);
    for (const char* table : {"items", "itemservice", "itemsubtotal", "itemdiscount"}) {
        EXPECT_EQ(HistoryTime(table), Now()) << table;
    }
}

TEST_F(RefreshTest, TablesWithoutChangeFiltersAndEntity) {
    db_->PopulateTable(kTemplate);
    db_->PopulateTable(kEntity);
    clock_.clock().Advance(std::chrono::minutes(5));
    recorder_->ClearRequests();
    db_->RefreshTable(kTemplate);
    // Loaded whole first, then asked again without filters.
    const auto templates = TableQueries(*recorder_);
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_EQ(RequestOutline(templates[1].text), "TemplateQueryRq\n");

    recorder_->ClearRequests();
    db_->RefreshTable(kEntity);
    const std::string outline = RequestOutline(TableQueries(*recorder_).at(0).text);
    // The same return elements as the full load, so refreshed rows keep their Name.
    EXPECT_TRUE(Contains(outline,
                         "IncludeRetElement=ListID\nIncludeRetElement=FullName\n"
                         "IncludeRetElement=Name\n"))
        << outline;
    EXPECT_TRUE(Contains(outline, "FromModifiedDate=2025-03-05T09:59:45")) << outline;
}

TEST_F(RefreshTest, RefreshAllLeavesEachHistoryRowAtTheRefreshTime) {
    EXPECT_EQ(db_->RefreshAll(), 0);  // no history yet: every table is loaded whole
    clock_.clock().Advance(std::chrono::minutes(10));
    EXPECT_EQ(db_->RefreshAll(), 0);  // adds the rows of Bill Payment's two kinds
    const size_t rows = HistoryRows(Mirror()).size();
    ASSERT_GT(rows, 40u);
    // The rows are written together at the end of the walk; a table with two rows (as an
    // older version could leave) has both moved, and no table gets another row.
    for (const bool twoRows : {false, true}) {
        SCOPED_TRACE(twoRows ? "a table with two rows" : "one row a table");
        if (twoRows) {
            Mirror().Execute(
                "INSERT INTO history (TableName, ModifiedDate, QBWFile) SELECT TableName, "
                "ModifiedDate, QBWFile FROM history WHERE TableName = 'employee'");
        }
        clock_.clock().Advance(std::chrono::minutes(10));
        EXPECT_EQ(db_->RefreshAll(), 0);
        const auto after = HistoryRows(Mirror());
        EXPECT_EQ(after.size(), rows + (twoRows ? 1 : 0));
        for (const auto& row : after) EXPECT_EQ(row.modified.ToIsoDateTime(), Now()) << row.table;
    }
}

TEST_F(RefreshTest, RefreshAllWalksTheSelectableTopLevelTables) {
    std::vector<std::string> announced;
    std::string stopAt;
    auto link = db_->TablePopulate.Connect([&](std::string& message, bool& cancel) {
        announced.push_back(message);
        cancel = message == stopAt;
    });
    // No history yet: every table is loaded whole.
    EXPECT_EQ(db_->RefreshAll(), 0);
    auto has = [&](const char* name) {
        return std::find(announced.begin(), announced.end(), name) != announced.end();
    };
    EXPECT_TRUE(has("Customer"));
    EXPECT_TRUE(has("Entity"));
    EXPECT_TRUE(has("Items"));
    EXPECT_FALSE(has("Item Service"));
    EXPECT_FALSE(has("Bill Payment Check"));
    EXPECT_FALSE(has("Transaction"));
    EXPECT_FALSE(has("Applied To Txn Detail"));
    const std::string loaded = HistoryTime("check");
    EXPECT_EQ(loaded, Now());

    // Now the changes are asked for; a cancel stops before the table and takes back what
    // the walk's batch wrote, history rows included.
    clock_.clock().Advance(std::chrono::minutes(10));
    announced.clear();
    recorder_->ClearRequests();
    stopAt = "Class";
    EXPECT_EQ(db_->RefreshAll(), 0);
    EXPECT_EQ(announced.back(), "Class");
    const auto sent = TableQueries(*recorder_);
    auto check = std::find_if(sent.begin(), sent.end(),
                              [](const auto& r) { return r.name == "CheckQueryRq"; });
    ASSERT_NE(check, sent.end());
    EXPECT_TRUE(Contains(check->text, "ModifiedDateRangeFilter"));
    const auto names = QueryNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "ClassQueryRq"), 0);
    EXPECT_EQ(HistoryTime("check"), loaded);

    // The session goes on outside any batch: a later load stays.
    db_->PopulateTable(kEmployee);
    EXPECT_EQ(HistoryTime("employee"), Now());
}

}  // namespace
}  // namespace corvalin::mirror
