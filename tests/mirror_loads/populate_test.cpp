// Full loads against the company stand-in: the request texts of the one-request path, the
// choice between one request, date windows and iterator blocks, the request elements per
// table and company, the errors, the events and the log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "tests/mirror_loads/loads_test_support.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/test_company.h"

namespace corvalin::mirror {
namespace {

using testing::ErrorOf;
using testing::Fixture;
using testing::LoadsTest;
using testing::RequestOutline;

constexpr int32_t kInvoice = 36;
constexpr int32_t kEmployee = 26;
constexpr int32_t kAccount = 1;
constexpr int32_t kCustomer = 14;
constexpr int32_t kEntity = 45;
constexpr int32_t kBillPayment = 42;
constexpr int32_t kTransaction = 69;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(LoadsTest, OneRequestTextsArePinned) {
    struct Case {
        const char* what;
        std::function<void(RkDatabase&)> setup;
        int32_t table;
        std::vector<const char*> fixtures;  // the query messages sent, in order
    };
    const std::vector<Case> cases = {
        // A list never loaded in blocks: one request with every list option.
        {"employee", [](RkDatabase&) {}, kEmployee, {"employee_single.xml"}},
        // A small list: counted first, then one request.
        {"account", [](RkDatabase&) {}, kAccount, {"account_count.xml", "account_single.xml"}},
        // Below request version 5.0 nothing is counted or iterated; DateMacro 999 filters
        // by the session's range.
        {"invoice",
         [](RkDatabase& db) {
             db.QBConn()->SetOverrideQBXMLVersion("4.0");
             db.SetDateMacro(999);
             db.SetStartTxnDate(com::OleDate::FromCivil(2023, 2, 1));
             db.SetEndTxnDate(com::OleDate::FromCivil(2023, 6, 30));
         },
         kInvoice,
         {"invoice_single.xml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder_->ClearRequests();
        c.setup(*db_);
        EXPECT_FALSE(db_->PopulateTable(c.table));
        const auto sent = TableQueries(*recorder_);
        ASSERT_EQ(sent.size(), c.fixtures.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].text, Fixture(std::string("requests/") + c.fixtures[i]));
        }
        db_->QBConn()->SetOverrideQBXMLVersion("");
        db_->SetDateMacro(0);
    }
}

TEST_F(LoadsTest, DateMacroDecidesTheTransactionFilter) {
    struct Case {
        int32_t macro;
        int32_t table;
        const char* expected;  // a line of the request outline, or "" for no filter
    };
    const Case cases[] = {
        {0, kInvoice, ""},
        {9, kInvoice, ""},
        {999, kInvoice, "TxnDateRangeFilter/FromTxnDate=2023-02-01"},
        {2, kInvoice, "TxnDateRangeFilter/DateMacro="},  // a macro the builder expands
        {999, kTransaction, "TransactionDateRangeFilter/FromTxnDate=2023-02-01"},
    };
    db_->SetStartTxnDate(com::OleDate::FromCivil(2023, 2, 1));
    db_->SetEndTxnDate(com::OleDate::FromCivil(2023, 2, 28));
    db_->QBConn()->SetOverrideQBXMLVersion("4.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.macro) + " " + std::to_string(c.table));
        recorder_->ClearRequests();
        db_->SetDateMacro(c.macro);
        db_->PopulateTable(c.table);
        const auto sent = TableQueries(*recorder_);
        ASSERT_EQ(sent.size(), 1u);
        const std::string outline = RequestOutline(sent[0].text);
        if (*c.expected) {
            EXPECT_TRUE(Contains(outline, c.expected)) << outline;
        } else {
            EXPECT_FALSE(Contains(outline, "DateRangeFilter")) << outline;
        }
    }
}

TEST_F(LoadsTest, EntityAsksForItsThreeReturnElementsOnly) {
    db_->PopulateTable(kEntity);
    const auto sent = TableQueries(*recorder_);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].name, "EntityQueryRq");
    const std::string outline = RequestOutline(sent[0].text);
    EXPECT_TRUE(Contains(outline,
                         "IncludeRetElement=ListID\nIncludeRetElement=FullName\n"
                         "IncludeRetElement=Name\n"))
        << outline;
}

TEST_F(LoadsTest, BillPaymentIsRequestedAsItsTwoKinds) {
    db_->QBConn()->SetOverrideQBXMLVersion("4.0");
    db_->PopulateTable(kBillPayment);
    EXPECT_EQ(QueryNames(), (std::vector<std::string>{"BillPaymentCheckQueryRq",
                                                      "BillPaymentCreditCardQueryRq"}));
}

TEST_F(LoadsTest, ErrorsBeforeAnyRequest) {
    CaptureLog();
    bool raised = false;
    auto link = db_->TablePopulate.Connect([&](std::string&, bool&) { raised = true; });
    const com::ComError unknown = ErrorOf([&] { db_->PopulateTable(999); });
    EXPECT_EQ(unknown.number, com::ObjectError(1002));
    EXPECT_EQ(unknown.source, "pelorObjXDB");
    EXPECT_EQ(unknown.description, "Invalid table specified:");
    // The first table numbered 0 is a shared detail table, never offered on its own.
    const com::ComError child = ErrorOf([&] { db_->PopulateTable(0); });
    EXPECT_EQ(child.number, com::ObjectError(1003));
    EXPECT_EQ(child.description, "Child tables cannot be selected.");
    EXPECT_FALSE(raised);
    EXPECT_TRUE(TableQueries(*recorder_).empty());

    // Date windows need both range dates.
    db_->SetChunkByDate(true);
    db_->SetStartTxnDate(com::OleDate::FromCivil(2024, 1, 1));
    const com::ComError range = ErrorOf([&] { db_->PopulateTable(kInvoice); });
    EXPECT_EQ(range.number, com::ObjectError(0));
    EXPECT_EQ(range.source, "");  // PopulateTable raises again without the source
    EXPECT_EQ(range.description, "Date chunking requires a start and end date");
    EXPECT_EQ(LogLines().back(), "Populate Error: Date chunking requires a start and end date");
    // A list table loads normally with the same settings.
    EXPECT_FALSE(db_->PopulateTable(kEmployee));
    link.Disconnect();
}

TEST_F(LoadsTest, FailureOfTheLoadIsLoggedAndRaisedWithoutSource) {
    CaptureLog();
    db_->QBConn()->SetOverrideQBXMLVersion("4.0");
    recorder_->FailRequests("<InvoiceQueryRq", 0, com::ObjectError(0x222), "company went away");
    const com::ComError e = ErrorOf([&] { db_->PopulateTable(kInvoice); });
    EXPECT_EQ(e.number, com::ObjectError(0x222));
    EXPECT_EQ(e.source, "");
    EXPECT_EQ(e.description, "company went away");
    const auto lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Populate Table: Invoice");
    EXPECT_EQ(lines.back(), "Populate Error: company went away");
}

TEST_F(LoadsTest, TablePopulateCancelStopsBeforeTheRequest) {
    db_->SetLogOperations(true);
    std::vector<std::string> messages;
    auto link = db_->TablePopulate.Connect([&](std::string& message, bool& cancel) {
        messages.push_back(message);
        cancel = true;
    });
    EXPECT_TRUE(db_->PopulateTable(kInvoice));
    EXPECT_EQ(messages, std::vector<std::string>{"Invoice"});
    EXPECT_TRUE(TableQueries(*recorder_).empty());
    EXPECT_TRUE(testing::HistoryRows(Mirror()).empty());
    EXPECT_FALSE(Mirror().TableExists("cv_log"));
}

TEST_F(LoadsTest, WriteModeFollowsAppend) {
    db_->PopulateTable(kEmployee);
    EXPECT_EQ(db_->QBConn()->WriteMode(), accounting::qbWriteReplace);
    db_->SetAppend(true);
    db_->PopulateTable(kEmployee);
    EXPECT_EQ(db_->QBConn()->WriteMode(), accounting::qbWriteAppend);
}

TEST_F(LoadsTest, OnlineCompanyGetsNoDividedLoadAndNoOptions) {
    // The online company is the one the shared connection has open.
    db_->QBConn()->Open("", "Corvalin Tests", 2, companyPath_);
    db_->Connect("Corvalin Tests", "QBOE");
    db_->SetDateMacro(999);
    db_->SetStartTxnDate(com::OleDate::FromCivil(2023, 1, 1));
    db_->SetEndTxnDate(com::OleDate::FromCivil(2023, 12, 31));
    db_->SetChunkByDate(true);
    for (int32_t table : {kInvoice, kCustomer}) {
        recorder_->ClearRequests();
        EXPECT_FALSE(db_->PopulateTable(table));
        const auto sent = TableQueries(*recorder_);
        ASSERT_EQ(sent.size(), 1u) << table;
        const std::string outline = RequestOutline(sent[0].text);
        for (const char* option : {"IncludeLineItems", "IncludeLinkedTxns", "ActiveStatus",
                                   "OwnerID", "IncludeRetElement", "@iterator"}) {
            EXPECT_FALSE(Contains(outline, option)) << outline;
        }
        EXPECT_EQ(Contains(outline, "TxnDateRangeFilter"), table == kInvoice) << outline;
    }
}

TEST_F(LoadsTest, PopulateAllWalksTheSelectableTopLevelTables) {
    std::vector<std::string> announced;
    auto link = db_->TablePopulate.Connect(
        [&](std::string& message, bool&) { announced.push_back(message); });
    EXPECT_EQ(db_->PopulateAll(), 0);
    const auto names = QueryNames();
    auto sent = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // Aggregates load as one table; the members of Entity load one by one as well.
    for (const char* name : {"ItemQueryRq", "TermsQueryRq", "EntityQueryRq", "CustomerQueryRq",
                             "VendorQueryRq", "BillPaymentCheckQueryRq"}) {
        EXPECT_TRUE(sent(name)) << name;
    }
    for (const char* name : {"ItemServiceQueryRq", "StandardTermsQueryRq", "TransactionQueryRq",
                             "BillPaymentQueryRq"}) {
        EXPECT_FALSE(sent(name)) << name;
    }
    EXPECT_EQ(announced.front(), "Account");
    EXPECT_EQ(std::count(announced.begin(), announced.end(), "Bill Payment"), 1);
    EXPECT_EQ(std::count(announced.begin(), announced.end(), "Item Service"), 0);

    // With the transaction table on it is loaded too; a cancel stops the walk at once.
    recorder_->ClearRequests();
    announced.clear();
    db_->SetEnableTransactionTable(true);
    link.Disconnect();
    auto stopAtTransaction = db_->TablePopulate.Connect([&](std::string& message, bool& cancel) {
        announced.push_back(message);
        cancel = message == "Transaction";
    });
    EXPECT_EQ(db_->PopulateAll(), 0);
    EXPECT_EQ(announced.back(), "Transaction");
    const auto after = QueryNames();
    EXPECT_EQ(std::count(after.begin(), after.end(), "TransactionQueryRq"), 0);
    EXPECT_EQ(std::count(after.begin(), after.end(), "UnitOfMeasureSetQueryRq"), 0);

    recorder_->ClearRequests();
    auto loadTransactions =
        db_->TablePopulate.Connect([&](std::string&, bool& cancel) { cancel = false; });
    stopAtTransaction.Disconnect();
    db_->PopulateAll();
    const auto withTransactions = QueryNames();
    EXPECT_GT(std::count(withTransactions.begin(), withTransactions.end(), "TransactionQueryRq"),
              0);
}

class CountedTableTest : public LoadsTest {
  protected:
    void SetUp() override {}
};

// A counted table above 100 records is iterated, one of 100 or fewer loads in one request.
TEST_F(CountedTableTest, HundredRecordsIsTheLimitOfOneRequest) {
    for (int accounts : {100, 101}) {
        SCOPED_TRACE(accounts);
        corvalin::testing::TempDir dir;
        const std::string company = corvalin::testing::TestCompany()
                                        .Named("Accounts Company")
                                        .MultiCurrency(false)
                                        .Accounts(accounts)
                                        .Write(dir.file("accounts.qbc"));
        const std::string mirror = corvalin::testing::NewDesktopDatabase(dir).string();
        {
            auto connection = std::make_shared<db::Connection>();
            connection->Open(mirror);
            corvalin::testing::BuildUSMirror(connection, false);
        }
        corvalin::testing::ProcessorScript recorder;
        {
            RkDatabase db;
            db.Connect("Corvalin Tests", company);
            db.OpenDatabase(mirror);
            EXPECT_FALSE(db.PopulateTable(kAccount));
        }
        const auto sent = TableQueries(recorder);
        ASSERT_EQ(sent.size(), accounts == 100 ? 2u : 3u);
        EXPECT_TRUE(Contains(sent[0].text, "metaData=\"MetaDataOnly\""));
        EXPECT_EQ(Contains(sent[1].text, "iterator=\"Start\""), accounts == 101);
    }
}

// The writer stores through the session's own connection whatever the path holds: through
// a second connection to the file its writes would escape the load's transaction (and wait
// on the session's locks).
TEST_F(LoadsTest, AMirrorPathWithQuotesIsLoadedThroughOneConnection) {
    // A copy of the fixture's empty mirror under a name the connection string quotes (its
    // tables moved from the log into the file first: the fixture's sessions are open).
    Mirror().Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    const std::string path = dir_.file("say \"hi\".mdb").string();
    std::filesystem::copy_file(mirrorPath_, path);
    RkDatabase session;
    session.Connect("Corvalin Tests", companyPath_);
    session.OpenDatabase(path);
    session.SetBlockSize(5);
    EXPECT_FALSE(session.PopulateTable(kCustomer));
    auto check = std::make_shared<db::Connection>();
    check->Open(path);
    const long customers = CompanyCount("Customer");
    EXPECT_EQ(testing::RowCount(*check, "customer"), customers);

    // A reload cancelled in its second block takes back all it wrote.
    {
        auto link = session.RecordProcessed.Connect([](int32_t& current, int32_t&, bool& cancel) {
            if (current > 7) cancel = true;
        });
        EXPECT_TRUE(session.PopulateTable(kCustomer));
    }
    EXPECT_EQ(testing::RowCount(*check, "customer"), customers);

    // A refresh writes its changes inside a change batch on the session's connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    testing::AddCopyOfListEntry(companyPath_, "Customer",
                                testing::CompanyIds(companyPath_, "Customer")[0], "Quoted");
    EXPECT_EQ(session.RefreshTable(kCustomer), 0);
    EXPECT_EQ(testing::RowCount(*check, "customer"), customers + 1);
    check->Close();
}

}  // namespace
}  // namespace corvalin::mirror
