// Date windows and iterator blocks through the background worker, with the worker in the
// loading thread (Inproc) and on a thread of its own: the windows and blocks asked for, the
// pinned texts, the worker's errors, its request log, and the record count that decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "mirror/engine/back_worker.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "tests/mirror_loads/loads_test_support.h"

namespace corvalin::mirror {
namespace {

using testing::ErrorOf;
using testing::Fixture;
using testing::LoadsTest;
using testing::RequestOutline;
using testing::WithoutIteratorId;

constexpr int32_t kInvoice = 36;
constexpr int32_t kCustomer = 14;
constexpr int32_t kAccount = 1;

// "from..to" of each window request's TxnDateRangeFilter.
std::vector<std::string> Windows(const std::vector<testing::SentRequest>& sent) {
    static const std::regex range(
        R"(<FromTxnDate>([0-9-]+)</FromTxnDate>\s*<ToTxnDate>([0-9-]+)</ToTxnDate>)");
    std::vector<std::string> windows;
    for (const auto& r : sent) {
        std::smatch m;
        if (std::regex_search(r.text, m, range)) windows.push_back(m[1].str() + ".." + m[2].str());
    }
    return windows;
}

class DividedLoadTest : public LoadsTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        LoadsTest::SetUp();
        db_->SetInproc(GetParam());
    }
    // Whether the worker's requests ran on another thread than the loading one.
    void ExpectWorkerThread(const std::vector<testing::SentRequest>& sent) {
        for (const auto& r : sent) {
            EXPECT_EQ(r.thread == std::this_thread::get_id(), GetParam()) << r.name;
        }
    }
};

TEST_P(DividedLoadTest, DateWindowsCoverTheRangeInBlockSizePlusOneDays) {
    struct Case {
        com::OleDate start, end;
        int16_t blockSize;
        std::vector<std::string> windows;
        int16_t blockSizeAfter;
    };
    const std::vector<Case> cases = {
        {com::OleDate::FromCivil(2024, 1, 1),
         com::OleDate::FromCivil(2024, 1, 31),
         10,
         {"2024-01-01..2024-01-11", "2024-01-12..2024-01-22", "2024-01-23..2024-01-31"},
         10},
        {com::OleDate::FromCivil(2014, 1, 1),
         com::OleDate::FromCivil(2014, 12, 31),
         90,
         {"2014-01-01..2014-04-01", "2014-04-02..2014-07-01", "2014-07-02..2014-09-30",
          "2014-10-01..2014-12-30", "2014-12-31..2014-12-31"},
         90},
        // 0 means 90 days and stays 90; a negative size is taken as 0 rather than running
        // backwards for ever.
        {com::OleDate::FromCivil(2023, 1, 1),
         com::OleDate::FromCivil(2023, 6, 1),
         0,
         {"2023-01-01..2023-04-01", "2023-04-02..2023-06-01"},
         90},
        {com::OleDate::FromCivil(2023, 1, 1),
         com::OleDate::FromCivil(2023, 6, 1),
         -5,
         {"2023-01-01..2023-04-01", "2023-04-02..2023-06-01"},
         90},
        // A start after the end: one request, whose answer is not written.
        {com::OleDate::FromCivil(2023, 3, 1),
         com::OleDate::FromCivil(2023, 2, 1),
         10,
         {"2023-03-01..2023-02-01"},
         10},
    };
    db_->SetChunkByDate(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows.front());
        recorder_->ClearRequests();
        db_->SetStartTxnDate(c.start);
        db_->SetEndTxnDate(c.end);
        db_->SetBlockSize(c.blockSize);
        EXPECT_FALSE(db_->PopulateTable(kInvoice));
        const auto sent = TableQueries(*recorder_);
        EXPECT_EQ(Windows(sent), c.windows);
        EXPECT_EQ(db_->BlockSize(), c.blockSizeAfter);
        ExpectWorkerThread(sent);
    }
}

TEST_P(DividedLoadTest, WindowAndIteratorTextsArePinned) {
    db_->SetChunkByDate(true);
    db_->SetBlockSize(10);
    db_->SetStartTxnDate(com::OleDate::FromCivil(2024, 1, 1));
    db_->SetEndTxnDate(com::OleDate::FromCivil(2024, 1, 31));
    db_->PopulateTable(kInvoice);
    auto sent = TableQueries(*recorder_);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].text, Fixture("requests/invoice_window.xml"));

    // Customers are always iterated: a start and continues of five each.
    recorder_->ClearRequests();
    db_->SetBlockSize(5);
    db_->PopulateTable(kCustomer);
    sent = TableQueries(*recorder_);
    const long customers = CompanyCount("Customer");
    ASSERT_EQ(long(sent.size()), (customers + 4) / 5);
    EXPECT_EQ(sent[0].text, Fixture("requests/customer_iterator_start.xml"));
    std::set<std::string> iterators;
    for (size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(WithoutIteratorId(sent[i].text),
                  Fixture("requests/customer_iterator_continue.xml"));
        std::smatch m;
        std::regex_search(sent[i].text, m, std::regex(R"(iteratorID="([^"]*)\")"));
        iterators.insert(m[1].str());
    }
    // Every continue names the iterator the start opened.
    EXPECT_EQ(iterators.size(), 1u);
    ExpectWorkerThread(sent);
}

TEST_P(DividedLoadTest, CountDecidesAndFailsToOneRequest) {
    // Accounts are counted through the shared connection (on the loading thread).
    db_->PopulateTable(kAccount);
    auto sent = TableQueries(*recorder_);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(RequestOutline(sent[0].text).find("@metaData=MetaDataOnly") != std::string::npos);

    // A count that fails gives 0: one request. Customers are not counted at all.
    recorder_->ClearRequests();
    recorder_->FailRequests("MetaDataOnly", 0, com::ObjectError(5), "count refused");
    db_->PopulateTable(kAccount);
    sent = TableQueries(*recorder_);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[1].text.find("iterator=") == std::string::npos);
    recorder_->ClearRequests();
    db_->PopulateTable(kCustomer);
    for (const auto& r : TableQueries(*recorder_)) {
        EXPECT_TRUE(r.text.find("MetaDataOnly") == std::string::npos);
    }
}

TEST_P(DividedLoadTest, WorkerErrorsEndTheLoad) {
    // The first block: the worker's description with the loader's own source. PopulateAll
    // passes errors on unchanged; Bill is the first iterated table of the catalogue.
    recorder_->FailRequests("<BillQueryRq metaData", 0, int32_t(0x80040408), "session lost");
    com::ComError first = ErrorOf([&] { db_->PopulateAll(); });
    EXPECT_EQ(first.number, com::ObjectError(0));
    EXPECT_EQ(first.source, "RkDatabase:DoBlockPopulate");
    EXPECT_EQ(first.description, "session lost");

    // A continue: the source "QuickBooks".
    recorder_->ClearRequests();
    db_->SetBlockSize(3);
    recorder_->FailRequests("iterator=\"Continue\"", 1, int32_t(0x80040408), "iterator lost");
    com::ComError later = ErrorOf([&] { db_->PopulateTable(kCustomer); });
    EXPECT_EQ(later.number, com::ObjectError(0));
    EXPECT_EQ(later.description, "iterator lost");
    com::ComError unchanged = ErrorOf([&] { db_->PopulateAll(); });
    EXPECT_EQ(unchanged.source, "QuickBooks");

    // A date window.
    recorder_->FailRequests("TxnDateRangeFilter", 1, int32_t(0x80040408), "window lost");
    db_->SetChunkByDate(true);
    db_->SetBlockSize(10);
    db_->SetStartTxnDate(com::OleDate::FromCivil(2024, 1, 1));
    db_->SetEndTxnDate(com::OleDate::FromCivil(2024, 1, 31));
    com::ComError window = ErrorOf([&] { db_->PopulateTable(kInvoice); });
    EXPECT_EQ(window.number, com::ObjectError(0));
    EXPECT_EQ(window.description, "window lost");

    // The next load makes a new worker and runs normally.
    recorder_->StopFailingRequests();
    EXPECT_FALSE(db_->PopulateTable(kInvoice));
}

TEST_P(DividedLoadTest, RequestLogIsWrittenForXmlFilesOfAnyCase) {
    db_->SetBlockSize(5);
    for (const char* name : {"Populate.xml", "POPULATE.XML"}) {
        SCOPED_TRACE(name);
        recorder_->ClearRequests();
        const auto path = dir_.file(name);
        db_->SetTracePath(path.string());
        db_->PopulateTable(kCustomer);
        const auto sent = TableQueries(*recorder_);
        ASSERT_FALSE(sent.empty());
        // Each request replaces the file: the last one is left.
        const std::string log = testing::ReadFile(path);
        EXPECT_EQ(log.rfind("<DBLog>\r\n" + sent.back().text + "\r\n", 0), 0u)
            << log.substr(0, 200);
        EXPECT_TRUE(log.ends_with("</QBXML>\n\r\n</DBLog>\r\n")) << log.substr(log.size() - 100);
        EXPECT_NE(log.find("<CustomerQueryRs"), std::string::npos);
        std::filesystem::remove(path);
    }
    // A folder, or a file of another kind: nothing.
    db_->SetTracePath(dir_.path().string());
    db_->PopulateTable(kCustomer);
    db_->SetTracePath(dir_.file("populate.log").string());
    db_->PopulateTable(kCustomer);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("populate.log")));
}

INSTANTIATE_TEST_SUITE_P(Inproc, DividedLoadTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SameThread" : "OwnThread"; });

TEST(BackWorker, RequestLogSuffixIgnoresCase) {
    EXPECT_TRUE(WantsRequestLog("/logs/Populate.xml"));
    EXPECT_TRUE(WantsRequestLog("/logs/Populate.XML"));
    EXPECT_FALSE(WantsRequestLog("/logs/"));
    EXPECT_FALSE(WantsRequestLog("xml"));
    EXPECT_FALSE(WantsRequestLog("/logs/populate.xml.bak"));
}

TEST(BackWorker, ErrorsBecomeWorkErrorAndTheSessionStaysClosed) {
    // A company file that does not exist: the session cannot begin.
    BackWorker worker;
    worker.SetAppName("Tests");
    worker.SetQBWFile("/no/such/company.qbc");
    worker.SetRequest("<?xml version=\"1.0\"?><QBXML/>");
    std::vector<std::pair<int32_t, std::string>> errors;
    int responses = 0;
    auto e = worker.WorkError.Connect(
        [&](int32_t& number, std::string& text) { errors.emplace_back(number, text); });
    auto r = worker.GotResponse.Connect([&](std::string&) { ++responses; });
    worker.ExecuteBackground();
    worker.ExecuteBackground();
    EXPECT_EQ(responses, 0);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].first, 0);
    EXPECT_FALSE(errors[0].second.empty());

    // Shutting down a worker that never opened a session raises nothing.
    BackWorker idle;
    auto idleError = idle.WorkError.Connect([&](int32_t&, std::string&) { ++responses; });
    idle.SetShutDown(true);
    idle.ExecuteBackground();
    EXPECT_EQ(responses, 0);

    QBRequester requester;
    requester.ExecuteBackground();
    EXPECT_TRUE(requester.Response.empty());
}

}  // namespace
}  // namespace corvalin::mirror
