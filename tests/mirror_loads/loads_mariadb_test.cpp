// The loads into a mirror on the private MariaDB server: each path ends with exactly the
// company's records, a refresh brings changes in and writes history and cv_log there.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/log_writer.h"
#include "platform/accounting/qb_connection.h"
#include "platform/company/testing/company_generator.h"
#include "platform/company/testing/store_test_changer.h"
#include "platform/db/connection.h"
#include "tests/mirror_loads/loads_test_support.h"
#include "tests/support/database_fixtures.h"

namespace corvalin::mirror {

namespace {

using testing::CompareWithCompany;

// Folds the differences into one string, each ended by a newline: {"a", "b"} gives "a\nb\n", an
// empty list gives "". Comparing the result with "" therefore passes only without differences, and
// a failure prints all of them at once.
std::string Join(const std::vector<std::string>& lines) {
    return std::accumulate(lines.begin(), lines.end(), std::string(),
                           [](std::string a, const std::string& b) { return a + b + "\n"; });
}

// Each test gets its own company file, scratch database and schema. The tests check results
// through mirror_, a connection apart from the one a Session opens, so what they read has reached
// the server and not just the session.
class MariaDbLoadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        companyPath_ = dir_.file("company.qbc").string();
        company::GeneratorOptions options;
        options.size = 300;
        company::GenerateCompany(companyPath_, options);
        mirror_ = std::make_shared<db::Connection>();
        mirror_->Open(database_.ConnectionString());
        testing::BuildUSMirror(mirror_, true, database_.name());
        // Made last and dropped first in TearDown, so the script covers every session a test opens
        // and none of the setup.
        recorder_ = std::make_unique<testing::ProcessorScript>();
    }
    // Runs before the members are destroyed, so the connection closes while database_ still
    // exists.
    void TearDown() override {
        recorder_.reset();
        mirror_->Close();
    }

    // A session on the server mirror, as the task engine opens one.
    std::unique_ptr<RkDatabase> Session(bool inproc) {
        auto db = std::make_unique<RkDatabase>();
        db->Connect("Corvalin Tests", companyPath_);
        db->OpenDatabase(database_.ConnectionString());
        db->SetInproc(inproc);
        // The tests that read cv_log rely on this: without it a load writes no rows there.
        db->SetLogOperations(true);
        return db;
    }

    // Takes the names from the mirror's history rather than a fixed list, so it covers whatever
    // has been loaded so far, by earlier sessions too. Duplicates are not removed: if history
    // already holds rows for the two kinds of Bill Payment, their names come twice.
    std::vector<std::string> LoadedTables() {
        std::vector<std::string> tables;
        for (const auto& row : testing::HistoryRows(*mirror_)) {
            tables.push_back(row.table);
            // Bill Payment's row stands for its two kinds, which hold the records.
            if (row.table == "billpayment") {
                tables.push_back("billpaymentcheck");
                tables.push_back("billpaymentcreditcard");
            }
        }
        return tables;
    }

    // Members are destroyed in reverse order, so the folder and the database, declared first,
    // outlast the path and the connection that point into them.
    corvalin::testing::TempDir dir_;
    corvalin::testing::ScratchMariaDb database_;
    std::string companyPath_;
    std::shared_ptr<db::Connection> mirror_;
    std::unique_ptr<testing::ProcessorScript> recorder_;
};

// The cases share one mirror that is not emptied between them, so each later load must replace
// what the earlier one left. Rows doubled or left over would show up in the comparison.
TEST_F(MariaDbLoadsTest, EachPathEndsWithTheCompanysRecords) {
    struct Case {
        const char* name;
        bool inproc;
        // A plain function pointer: the setups below convert to it only because they capture
        // nothing.
        void (*setup)(RkDatabase&);
    };
    const Case cases[] = {
        {"one request", true, [](RkDatabase& db) { db.QBConn()->SetOverrideQBXMLVersion("4.0"); }},
        {"iterator blocks", false, [](RkDatabase& db) { db.SetBlockSize(9); }},
        {"date windows", false,
         [](RkDatabase& db) {
             db.SetChunkByDate(true);
             // A window spans the block size plus one day: 45 gives 2019-01-01..2019-02-15, and
             // the next starts on 2019-02-16.
             db.SetBlockSize(45);
             // The result is compared with the whole company, so the range has to span every
             // transaction date the generator produces. Narrowing it would make the comparison
             // report missing records.
             db.SetStartTxnDate(com::OleDate::FromCivil(2019, 1, 1));
             db.SetEndTxnDate(com::OleDate::FromCivil(2025, 12, 31));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = Session(c.inproc);
        c.setup(*db);
        EXPECT_EQ(db->PopulateAll(), 0);
        const auto tables = LoadedTables();
        // Comparing an empty list of tables would find no differences, so the number of tables is
        // checked as well.
        EXPECT_GT(tables.size(), 60u);
        EXPECT_EQ(Join(CompareWithCompany(*mirror_, companyPath_, tables)), "");
        db->QBConn()->SetOverrideQBXMLVersion("");
    }
    // The server's engine is the MySQL dialect: the operation log table was made there.
    EXPECT_GT(testing::LogRows(*mirror_).size(), 60u);
}

TEST_F(MariaDbLoadsTest, HeldRowsSurviveEveryLoad) {
    const std::string logPath = dir_.file("engine.log").string();
    testing::ExpectHeldRowsSurviveEveryLoad(
        [&] {
            auto db = Session(true);
            auto writer = db->QBConn()->GetLogWriter();
            writer->SetFilePath(logPath);
            // The log writer is state of the thread and comes from this session's connection, so
            // each new session sets it again. The worker runs in the loading thread here, and all
            // sessions write to the one file that is read back below.
            mirror::CurrentThreadState().logWriter = writer;
            return db;
        },
        *mirror_, companyPath_, [&] { return testing::LogFileLines(logPath); });
}

// The last argument is the pause the shared check uses; 1100 ms is enough for the clock to reach a
// later whole second.
TEST_F(MariaDbLoadsTest, ARowToAddUnderARecordsKeyNeverTakesTheRecordOut) {
    testing::ExpectARecordSharingItsKeyWithARowToAddStays(
        [&] { return Session(false); }, *mirror_, companyPath_,
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); });
}

TEST_F(MariaDbLoadsTest, EveryNestedRecordIsStoredUnderItsParent) {
    testing::ExpectEveryNestedRecordUnderItsParent(
        [&] { return Session(false); }, *mirror_, companyPath_,
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); });
}

TEST_F(MariaDbLoadsTest, AListLoadedAfterItsDocumentsCarriesANameTheCompanyChangedBetween) {
    testing::ExpectAListLoadedAfterItsDocumentsCarriesANameChangedBetween(
        [&] { return Session(false); }, *mirror_, companyPath_);
}

TEST_F(MariaDbLoadsTest, RefreshBringsChangesIn) {
    auto db = Session(false);
    db->PopulateAll();
    const auto customers = testing::CompanyIds(companyPath_, "Customer");
    // More than a second passes, so the changes below fall in a later whole second than the load.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    {
        company::StoreTestChanger changer(companyPath_);
        changer.ModifyRecord("Customer", customers[0], "CompanyName", "Server Side Ltd");
    }
    // Copies a different customer from the one modified above, so the refresh meets one changed
    // and one new record. That is the 2 expected in the log.
    const std::string added =
        testing::AddCopyOfListEntry(companyPath_, "Customer", customers[2], "Added On Server");
    EXPECT_EQ(db->RefreshAll(), 0);
    EXPECT_EQ(testing::MirrorValue(*mirror_, "customer", "ListID", customers[0], "CompanyName")
                  .ToString(),
              "Server Side Ltd");
    EXPECT_EQ(testing::MirrorValue(*mirror_, "customer", "ListID", added, "Name").ToString(),
              "Added On Server");
    // Without this flag the loop would pass when no refresh row for customers exists at all.
    bool refreshed = false;
    for (const auto& row : testing::LogRows(*mirror_)) {
        if (row.operation == "Refresh" && row.table == "customer") {
            refreshed = true;
            EXPECT_EQ(row.records, 2);
        }
    }
    EXPECT_TRUE(refreshed);
}

// Names outside any single-byte character set are stored exactly; the tables that need
// wide text columns take them too.
TEST_F(MariaDbLoadsTest, AnyTextOfTheCompanyIsStoredExactly) {
    // The emoji takes four bytes in UTF-8, more than MariaDB's three-byte utf8 can hold, while
    // each Chinese character below takes three. The space after each escape sequence also ends it,
    // as a hex escape runs on through any hex digits that follow.
    const std::string emoji = "Caf\xC3\xA9 \xF0\x9F\x98\x80 Ltd";
    const std::string chinese = "\xE5\x8C\x97\xE4\xBA\xAC\xE8\xB4\xB8\xE6\x98\x93";
    const auto customers = testing::CompanyIds(companyPath_, "Customer");
    const auto vendors = testing::CompanyIds(companyPath_, "Vendor");
    const std::string c1 =
        testing::AddCopyOfListEntry(companyPath_, "Customer", customers[0], emoji);
    const std::string c2 =
        testing::AddCopyOfListEntry(companyPath_, "Customer", customers[1], chinese);
    const std::string v1 = testing::AddCopyOfListEntry(companyPath_, "Vendor", vendors[0], emoji);
    const std::string v2 = testing::AddCopyOfListEntry(companyPath_, "Vendor", vendors[1], chinese);
    auto db = Session(true);
    EXPECT_EQ(db->PopulateAll(), 0);
    EXPECT_EQ(testing::MirrorValue(*mirror_, "customer", "ListID", c1, "Name").ToString(), emoji);
    EXPECT_EQ(testing::MirrorValue(*mirror_, "customer", "ListID", c2, "Name").ToString(), chinese);
    EXPECT_EQ(testing::MirrorValue(*mirror_, "vendor", "ListID", v1, "Name").ToString(), emoji);
    EXPECT_EQ(testing::MirrorValue(*mirror_, "vendor", "ListID", v2, "Name").ToString(), chinese);
    // Every table after them was loaded too.
    EXPECT_EQ(Join(CompareWithCompany(*mirror_, companyPath_, LoadedTables())), "");
    EXPECT_GT(LoadedTables().size(), 60u);
}

// A reload stopped part-way, by a cancel or a killed process, leaves the earlier complete
// load and its history row in place.
TEST_F(MariaDbLoadsTest, InterruptedReloadKeepsTheEarlierLoadWhole) {
    constexpr int32_t kCustomer = 14;
    auto db = Session(true);
    db->SetBlockSize(5);
    EXPECT_FALSE(db->PopulateTable(kCustomer));
    ASSERT_EQ(Join(CompareWithCompany(*mirror_, companyPath_, {"customer"})), "");
    const long customers = testing::RowCount(*mirror_, "customer");
    const auto history = testing::HistoryRows(*mirror_);
    // The later checks index row 0 and compare its time with this copy, so exactly one row must
    // exist.
    ASSERT_EQ(history.size(), 1u);

    {
        auto link = db->RecordProcessed.Connect([](int32_t& current, int32_t&, bool& cancel) {
            // With blocks of five, the first count above 7 falls in the second block, records 6 to
            // 10, so the load stops with work already done. The log then shows 10, two whole
            // blocks.
            if (current > 7) cancel = true;
        });
        // True means the load was cancelled; a load that completes returns false.
        EXPECT_TRUE(db->PopulateTable(kCustomer));
    }
    EXPECT_EQ(testing::RowCount(*mirror_, "customer"), customers);
    ASSERT_EQ(testing::HistoryRows(*mirror_).size(), 1u);
    EXPECT_EQ(testing::HistoryRows(*mirror_)[0].modified.value(), history[0].modified.value());
    const auto log = testing::LogRows(*mirror_);
    EXPECT_EQ(log.back().result, "Cancelled");
    EXPECT_EQ(log.back().records, 10);

    const std::string connection = database_.ConnectionString();
    const bool killed = testing::KilledInChild([&] {
        // The child opens its own session, as db and its server connection belong to the parent
        // process.
        RkDatabase session;
        session.Connect("Corvalin Tests", companyPath_);
        session.OpenDatabase(connection);
        session.SetBlockSize(5);
        auto link = session.RecordProcessed.Connect([](int32_t& current, int32_t&, bool&) {
            // SIGKILL cannot be caught: no destructor, rollback or close runs, and the server
            // itself has to discard the open transaction once the connection drops.
            if (current > 7) ::kill(::getpid(), SIGKILL);
        });
        session.PopulateTable(kCustomer);
    });
    ASSERT_TRUE(killed);
    EXPECT_EQ(testing::RowCount(*mirror_, "customer"), customers);
    EXPECT_EQ(testing::HistoryRows(*mirror_)[0].modified.value(), history[0].modified.value());
    EXPECT_EQ(Join(CompareWithCompany(*mirror_, companyPath_, {"customer"})), "");
}

// The operation log's table is made before any load's transaction opens: made inside a
// refresh it would commit (on the server) what the refresh had written so far, and a later
// cancel would take back only the rest.
TEST_F(MariaDbLoadsTest, ACancelledRefreshTakesBackEverythingItWrote) {
    // If the table already existed, nothing would have to create it during the refresh and the
    // test would prove nothing.
    ASSERT_FALSE(mirror_->TableExists("cv_log"));
    auto db = Session(true);
    // No table has a history row, so the refresh loads each table whole.
    int tables = 0;
    // The first three calls leave cancel false and the fourth sets it, so three tables are written
    // before the stop. They are the ones checked for zero rows below.
    auto link =
        db->TablePopulate.Connect([&](std::string&, bool& cancel) { cancel = ++tables == 4; });
    // A cancelled refresh also returns 0, so only the table count and the mirror's contents show
    // that it stopped.
    EXPECT_EQ(db->RefreshAll(), 0);
    EXPECT_EQ(tables, 4);
    EXPECT_TRUE(testing::HistoryRows(*mirror_).empty());
    for (const char* table : {"account", "billingrate", "class"}) {
        EXPECT_EQ(testing::RowCount(*mirror_, table), 0) << table;
    }
    EXPECT_TRUE(mirror_->TableExists("cv_log"));
}

}  // namespace
}  // namespace corvalin::mirror

namespace corvalin::mirror {
namespace {

// A server whose tables take the COMPACT row format unless told otherwise, its memory tables
// too small for a batch's keys: every load works there, the keys of a batch and the names a
// refresh carries in tables of the load's own, and a rename reaches the documents.
TEST(MariaDbCompactLoadsTest, ListsAndTheirRenamesLoadOnAServerOfTheCompactRowFormat) {
    // COMPACT limits an index key column to 767 bytes, and 255 utf8mb4 characters can need 1020,
    // so a table with such a key must name another row format. A memory table that outgrows 16384
    // bytes fails as full.
    corvalin::testing::PrivateMariaDbServer server(
        "--innodb-default-row-format=compact --max-heap-table-size=16384");
    corvalin::testing::TempDir dir;
    const std::string companyPath = dir.file("company.qbc").string();
    company::GeneratorOptions options;
    options.size = 300;
    company::GenerateCompany(companyPath, options);
    auto admin = std::make_shared<db::Connection>();
    // Connects without naming a database, because the one the mirror uses is only created by the
    // next statement.
    admin->Open(server.ConnectionString());
    admin->Execute("CREATE DATABASE cvcompact_loads CHARACTER SET utf8mb4");
    auto mirror = std::make_shared<db::Connection>();
    mirror->Open(server.ConnectionString("cvcompact_loads"));
    testing::BuildUSMirror(mirror, true, "cvcompact_loads");

    auto session = [&] {
        auto db = std::make_unique<RkDatabase>();
        db->Connect("Corvalin Tests", companyPath);
        db->OpenDatabase(server.ConnectionString("cvcompact_loads"));
        db->SetInproc(true);
        return db;
    };
    constexpr int32_t kCustomer = 14;
    constexpr int32_t kVendor = 20;
    {
        auto db = session();
        // The lists after their documents: every entry is new to the mirror's lists.
        EXPECT_EQ(db->PopulateAll(), 0);
        EXPECT_FALSE(db->PopulateTable(kCustomer));
        EXPECT_FALSE(db->PopulateTable(kVendor));
    }
    EXPECT_EQ(Join(CompareWithCompany(*mirror, companyPath, {"customer", "vendor", "invoice"})),
              "");
    // Two empty tables would also compare as equal, so the customers must really be there.
    EXPECT_GT(testing::RowCount(*mirror, "customer"), 0);

    const auto customers = testing::CompanyIds(companyPath, "Customer");
    // Gives the TxnID of one invoice of the customer, whichever the server returns first, or an
    // empty string when there is none. Eof is tested first because an empty result has no row to
    // read.
    auto invoiceOf = [&](const std::string& customer) {
        auto rs = mirror->OpenRecordset("SELECT TxnID FROM invoice WHERE CustomerRef_ListID = ?",
                                        {com::Variant(customer)});
        return rs->Eof() ? std::string() : rs->Fields(0L).Value().ToString();
    };
    std::string renamed, invoice;
    // Stops at the first customer with an invoice: renaming one without any could not show that
    // the name reaches documents. If none has one, renamed stays empty and the assertion below
    // ends the test.
    for (const std::string& customer : customers) {
        invoice = invoiceOf(customer);
        if (!invoice.empty()) {
            renamed = customer;
            break;
        }
    }
    ASSERT_FALSE(renamed.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    {
        company::StoreTestChanger changer(companyPath);
        changer.ModifyRecord("Customer", renamed, "Name", "Compact Renamed");
    }
    // The temporary session is destroyed at the end of this statement, before the mirror is read.
    // Only customers are refreshed, so the new name on the invoice can only come from that
    // refresh.
    EXPECT_EQ(session()->RefreshTable(kCustomer), 0);
    EXPECT_EQ(testing::MirrorValue(*mirror, "invoice", "TxnID", invoice, "CustomerRef_FullName")
                  .ToString(),
              "Compact Renamed");
    mirror->Close();
}

}  // namespace
}  // namespace corvalin::mirror
