// End to end: a generated company loaded whole into a desktop mirror by each path (one
// request, iterator blocks, date windows), with the worker on both threads, ends with
// exactly the company's records; a refresh brings changes in; cancels stop the load.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "mirror/engine/rk_database.h"
#include "platform/accounting/qb_connection.h"
#include "platform/company/testing/store_test_changer.h"
#include "platform/db/connection.h"
#include "tests/mirror_loads/loads_test_support.h"

namespace corvalin::mirror {
namespace {

using testing::CompareWithCompany;
using testing::HistoryRows;
using testing::LoadsTest;

// Catalogue numbers as PopulateTable and RefreshTable take them.
constexpr int32_t kInvoice = 36;
constexpr int32_t kCustomer = 14;

// Puts each difference on its own line. An empty result means no differences, so comparing with ""
// prints the whole list when a test fails.
std::string Join(const std::vector<std::string>& lines) {
    return std::accumulate(lines.begin(), lines.end(), std::string(),
                           [](std::string a, const std::string& b) { return a + b + "\n"; });
}

// The list comes from the mirror's own history rows, so it covers what the load recorded as
// loaded, not what the catalogue offers.
std::vector<std::string> LoadedTables(db::Connection& mirror) {
    std::vector<std::string> tables;
    for (const auto& row : HistoryRows(mirror)) {
        tables.push_back(row.table);
        // Bill Payment's row stands for its two kinds, which hold the records.
        if (row.table == "billpayment") {
            tables.push_back("billpaymentcheck");
            tables.push_back("billpaymentcreditcard");
        }
    }
    return tables;
}

// The setup member is a plain function pointer, so the lambdas in the table below cannot capture
// anything.
struct LoadPath {
    const char* name;
    void (*setup)(RkDatabase&);
};

const LoadPath kPaths[] = {
    {"OneRequest", [](RkDatabase& db) { db.QBConn()->SetOverrideQBXMLVersion("4.0"); }},
    {"IteratorBlocks", [](RkDatabase& db) { db.SetBlockSize(7); }},
    {"DateWindows",
     [](RkDatabase& db) {
         // The dates have to span the generated company's documents, because the result is
         // compared with the whole company and a document outside the range would count as
         // missing.
         db.SetChunkByDate(true);
         db.SetBlockSize(60);
         db.SetStartTxnDate(com::OleDate::FromCivil(2019, 1, 1));
         db.SetEndTxnDate(com::OleDate::FromCivil(2025, 12, 31));
     }},
};

// The first parameter is an index into kPaths, the second the Inproc setting. Three paths with two
// settings give six runs.
class ContentsTest : public LoadsTest,
                     public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(ContentsTest, MirrorEndsWithTheCompanysRecords) {
    const LoadPath& path = kPaths[std::get<0>(GetParam())];
    db_->SetInproc(std::get<1>(GetParam()));
    // The path is set up before the first load, and the settings stay on the session, so the
    // Append reloads below run by the same path.
    path.setup(*db_);
    EXPECT_EQ(db_->PopulateAll(), 0);
    const auto tables = LoadedTables(Mirror());
    // The table list decides what is compared, so a load that recorded few tables or none would
    // otherwise pass without being checked.
    EXPECT_GT(tables.size(), 60u);
    EXPECT_EQ(Join(CompareWithCompany(Mirror(), companyPath_, tables)), "");

    // Loaded again with Append: keys already there are replaced, nothing doubles.
    db_->SetAppend(true);
    // The reload meets records that are already in the mirror, so inserting them blindly would
    // either double them or break on their keys.
    db_->PopulateTable(kInvoice);
    db_->PopulateTable(kCustomer);
    EXPECT_EQ(Join(CompareWithCompany(Mirror(), companyPath_, {"invoice", "customer"})), "");
}

INSTANTIATE_TEST_SUITE_P(Paths, ContentsTest,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Bool()),
                         [](const auto& info) {
                             // Index 1 with true gives "IteratorBlocksSameThread". GoogleTest
                             // requires unique names and accepts letters, digits and underscores,
                             // hence the joined words.
                             return std::string(kPaths[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "SameThread" : "OwnThread");
                         });

TEST_F(LoadsTest, EveryNestedRecordIsStoredUnderItsParent) {
    // The helper receives a factory instead of a session, so it decides itself when to start a new
    // one on the same company and mirror.
    testing::ExpectEveryNestedRecordUnderItsParent(
        [&] {
            auto db = std::make_unique<RkDatabase>();
            db->Connect("Corvalin Tests", companyPath_);
            db->OpenDatabase(mirrorPath_);
            return db;
        },
        Mirror(), companyPath_,
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); });
}

TEST_F(LoadsTest, AListLoadedAfterItsDocumentsCarriesANameTheCompanyChangedBetween) {
    // The name change has to fall between loading the documents and loading the list, so the
    // helper controls the order and gets a factory for its sessions.
    testing::ExpectAListLoadedAfterItsDocumentsCarriesANameChangedBetween(
        [&] {
            auto db = std::make_unique<RkDatabase>();
            db->Connect("Corvalin Tests", companyPath_);
            db->OpenDatabase(mirrorPath_);
            return db;
        },
        Mirror(), companyPath_);
}

TEST_F(LoadsTest, RefreshBringsChangedAndAddedRecordsIn) {
    db_->SetLogOperations(true);
    db_->SetInproc(false);
    EXPECT_EQ(db_->PopulateAll(), 0);
    // The ids are read before the company changes, so they keep their meaning below: the first
    // customer is modified, the second deleted and the third copied. The size checks protect these
    // indexes.
    const auto customers = testing::CompanyIds(companyPath_, "Customer");
    const auto invoices = testing::CompanyIds(companyPath_, "Invoice");
    ASSERT_GE(customers.size(), 3u);
    ASSERT_GE(invoices.size(), 1u);

    // A user changes the company a little later.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    {
        // The inner block ends the changer's life before the copy is added and the refresh reads
        // the company.
        company::StoreTestChanger changer(companyPath_);
        changer.ModifyRecord("Customer", customers[0], "CompanyName", "Renamed Company Ltd");
        changer.ModifyRecord("Invoice", invoices[0], "Memo", "Changed after the load");
        changer.DeleteRecord("Customer", customers[1]);
    }
    const std::string added =
        testing::AddCopyOfListEntry(companyPath_, "Customer", customers[2], "Added Customer");

    // Brings in the changes since the load; zero again means that it ran without being cancelled.
    EXPECT_EQ(db_->RefreshAll(), 0);
    auto value = [&](const char* table, const char* idColumn, const std::string& id,
                     const char* column) {
        return testing::MirrorValue(Mirror(), table, idColumn, id, column);
    };
    EXPECT_EQ(value("customer", "ListID", customers[0], "CompanyName").ToString(),
              "Renamed Company Ltd");
    EXPECT_EQ(value("invoice", "TxnID", invoices[0], "Memo").ToString(), "Changed after the load");
    EXPECT_EQ(value("customer", "ListID", added, "Name").ToString(), "Added Customer");
    // A refresh asks only for modified records: a deleted one stays in the mirror.
    EXPECT_FALSE(value("customer", "ListID", customers[1], "ListID").IsNull());

    long refreshRows = 0;
    for (const auto& row : testing::LogRows(Mirror())) {
        // The log also holds the rows of the first full load, which must not be counted.
        if (row.operation != "Refresh") continue;
        ++refreshRows;
        EXPECT_EQ(row.result, "Success") << row.table;
        if (row.table == "customer") {
            // One modified customer and one added make 2. The deleted customer is not among them,
            // since the refresh does not report it.
            EXPECT_EQ(row.records, 2) << "changed and added";
        }
    }
    // The loop checks nothing when there are no refresh rows, so their number is checked as well.
    EXPECT_GT(refreshRows, 40);
}

// Cancels answered to RecordProcessed while rows are stored.
class CancelTest : public LoadsTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        // The base fixture has to run first, because the lines after it already use the session.
        LoadsTest::SetUp();
        db_->SetInproc(GetParam());
        db_->SetLogOperations(true);
    }
    // Cancels at the first record past `after`.
    void CancelAfter(int32_t after) {
        // The limit is captured by value because the handler runs long after this function has
        // returned. It sets the flag but never clears it, so with 7 the cancel comes at record 8.
        link_ = db_->RecordProcessed.Connect([after](int32_t& current, int32_t&, bool& cancel) {
            if (current > after) cancel = true;
        });
    }
    std::vector<testing::LogRow> PopulateRows() {
        std::vector<testing::LogRow> rows;
        for (const auto& row : testing::LogRows(Mirror())) {
            if (row.operation == "Populate") rows.push_back(row);
        }
        return rows;
    }
    // Kept as a member so that the handler stays attached during the load and a test can detach it
    // before a later one.
    com::ScopedConnection link_;
};

TEST_P(CancelTest, IteratorLoadStopsAfterTheOutstandingRequest) {
    db_->SetBlockSize(5);
    CancelAfter(7);  // inside the second block
    // PopulateTable returns true when the load was cancelled and false when it ran to its end.
    EXPECT_TRUE(db_->PopulateTable(kCustomer));
    // Start, first continue (written, cancelled) and the second continue that was already
    // asked for when the cancel came: answered, not written.
    EXPECT_EQ(TableQueries(*recorder_).size(), 3u);
    // The blocks written before the cancel are taken back with it.
    EXPECT_EQ(testing::RowCount(Mirror(), "customer"), 0);
    const auto rows = PopulateRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].result, "Cancelled");
    // With blocks of 5, record 8 lies in the second block, records 6 to 10. The count logged is
    // that of both blocks, 10, and not the record at which the cancel came.
    EXPECT_EQ(rows[0].records, 10) << "the two blocks the load got through";
    // A load that was taken back must leave no history row, or the empty table would look like a
    // loaded one.
    EXPECT_TRUE(HistoryRows(Mirror()).empty());
}

// A reload stopped part-way (a cancel, or the process killed) leaves the earlier complete
// load and its history row as they were, so a refresh still finds every record.
TEST_P(CancelTest, InterruptedReloadKeepsTheEarlierLoadWhole) {
    db_->SetBlockSize(5);
    EXPECT_FALSE(db_->PopulateTable(kCustomer));
    // Invoices are loaded between the two customer loads, so a record count carried over from the
    // previous table would show up in the cancelled row.
    EXPECT_FALSE(db_->PopulateTable(kInvoice));
    const long customers = CompanyCount("Customer");
    ASSERT_EQ(testing::RowCount(Mirror(), "customer"), customers);
    // Returns the time stored for the table, or -1 when it has no row. The check that the first
    // value is above zero keeps two missing rows from comparing as equal.
    auto historyOf = [&](const std::string& table) {
        for (const auto& row : HistoryRows(Mirror())) {
            if (row.table == table) return row.modified.value();
        }
        return -1.0;
    };
    const double loaded = historyOf("customer");
    ASSERT_GT(loaded, 0.0);

    CancelAfter(7);  // inside the second block
    EXPECT_TRUE(db_->PopulateTable(kCustomer));
    // Without this the handler would remain attached and cancel the refresh at the end of the test
    // too.
    link_.Disconnect();
    EXPECT_EQ(testing::RowCount(Mirror(), "customer"), customers);
    EXPECT_EQ(historyOf("customer"), loaded);
    const auto rows = PopulateRows();
    EXPECT_EQ(rows.back().table, "Customer");
    EXPECT_EQ(rows.back().result, "Cancelled");
    EXPECT_EQ(rows.back().records, 10) << "its own count, not the invoices'";

    // The child process opens a session of its own and kills itself at record 8, inside the second
    // block. SIGKILL cannot be caught, so no destructor or rollback code runs, and the earlier
    // load survives only if the unfinished one was never committed.
    const bool killed = testing::KilledInChild([&] {
        RkDatabase session;
        session.Connect("Corvalin Tests", companyPath_);
        session.OpenDatabase(mirrorPath_);
        session.SetInproc(GetParam());
        session.SetBlockSize(5);
        auto link = session.RecordProcessed.Connect([](int32_t& current, int32_t&, bool&) {
            if (current > 7) ::kill(::getpid(), SIGKILL);
        });
        session.PopulateTable(kCustomer);
    });
    // If the child had ended normally, the checks after this would say nothing about an
    // interrupted load.
    ASSERT_TRUE(killed);
    EXPECT_EQ(testing::RowCount(Mirror(), "customer"), customers);
    EXPECT_EQ(historyOf("customer"), loaded);

    // Times in requests have whole seconds, so a pause of more than one second gives the added
    // customer a later time than the load.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::string added = testing::AddCopyOfListEntry(
        companyPath_, "Customer", testing::CompanyIds(companyPath_, "Customer")[1], "Added Late");
    db_->RefreshTable(kCustomer);
    // A refresh fetches just what changed, so the whole table matches only if the records of the
    // first load are still there.
    EXPECT_EQ(Join(CompareWithCompany(Mirror(), companyPath_, {"customer"})), "");
}

TEST_P(CancelTest, DateWindowLoadStopsAfterTheOutstandingRequest) {
    db_->SetChunkByDate(true);
    db_->SetBlockSize(90);
    db_->SetStartTxnDate(com::OleDate::FromCivil(2021, 1, 1));
    db_->SetEndTxnDate(com::OleDate::FromCivil(2024, 12, 31));
    // The count starts above 0, so the very first record triggers the cancel.
    CancelAfter(0);  // the first record of the first window
    EXPECT_TRUE(db_->PopulateTable(kInvoice));
    // The first window's request and the one already sent when the cancel came; later windows are
    // not asked for.
    EXPECT_EQ(TableQueries(*recorder_).size(), 2u);
    EXPECT_EQ(testing::RowCount(Mirror(), "invoice"), 0);
    EXPECT_EQ(PopulateRows().at(0).result, "Cancelled");
}

TEST_P(CancelTest, OneRequestLoadLeavesTheTableAsItWas) {
    db_->QBConn()->SetOverrideQBXMLVersion("4.0");
    EXPECT_FALSE(db_->PopulateTable(kInvoice));
    // Taken after a complete load, so an equal count later means the old rows were kept or
    // restored. A table left empty or partly filled would fail.
    const long before = testing::RowCount(Mirror(), "invoice");
    CancelAfter(3);
    EXPECT_TRUE(db_->PopulateTable(kInvoice));
    EXPECT_EQ(testing::RowCount(Mirror(), "invoice"), before);
    EXPECT_EQ(PopulateRows().back().result, "Cancelled");
}

TEST_P(CancelTest, BillPaymentCancelledInItsFirstKindSkipsTheSecond) {
    CancelAfter(0);
    // Table 42 is Bill Payment, which is loaded by two queries, one for each kind. The cancel in
    // the first must carry over to the second.
    EXPECT_TRUE(db_->PopulateTable(42));
    EXPECT_EQ(QueryNames().front(), "BillPaymentCheckQueryRq");
    for (const auto& name : QueryNames()) EXPECT_NE(name, "BillPaymentCreditCardQueryRq");
    const auto rows = PopulateRows();
    // One log row stands for both kinds, under the parent's name, and no history row is written
    // for the parent or for either kind.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].table, "BillPayment");
    EXPECT_EQ(rows[0].result, "Cancelled");
    EXPECT_TRUE(HistoryRows(Mirror()).empty());
}

// A refresh that was cancelled leaves the session's cancel mark set; the next load must
// neither stop at once nor store the worker's previous answer.
TEST_P(CancelTest, NextLoadAfterACancelledRefreshRunsWhole) {
    db_->SetBlockSize(5);
    EXPECT_FALSE(db_->PopulateTable(kCustomer));
    EXPECT_FALSE(db_->PopulateTable(kInvoice));
    // Lets more than a second pass so that the invoice change is later than the load and the
    // refresh has a record on which to cancel.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    {
        company::StoreTestChanger changer(companyPath_);
        changer.ModifyRecord("Invoice", testing::CompanyIds(companyPath_, "Invoice")[0], "Memo",
                             "changed");
    }
    CancelAfter(0);
    db_->RefreshTable(kInvoice);
    // Confirms that the refresh really was cancelled; otherwise the next load would not start from
    // the state this test is about.
    EXPECT_EQ(testing::LogRows(Mirror()).back().result, "Cancelled");
    // The handler must go before the next load, or it would cancel that load itself and hide
    // whether the old mark was reset.
    link_.Disconnect();

    // The customers of the first load are removed, so a reload that stopped at once or stored the
    // earlier invoice answer could not pass on the old rows.
    Mirror().Execute("DELETE FROM customer");
    EXPECT_FALSE(db_->PopulateTable(kCustomer));
    EXPECT_EQ(Join(CompareWithCompany(Mirror(), companyPath_, {"customer"})), "");
}

// Runs each cancel test with the worker on the caller's thread and on its own thread, since the
// cancel reaches the worker differently in the two cases.
INSTANTIATE_TEST_SUITE_P(Inproc, CancelTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SameThread" : "OwnThread"; });

}  // namespace
}  // namespace corvalin::mirror
