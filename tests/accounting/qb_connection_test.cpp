/*
 * Tests a company connection from opening to closing, the requests sent through it and the
 * settings it carries. The fixture gives each test a temporary common data folder, a freshly
 * written company file and a closed connection. A test then opens the connection, mostly through
 * the Open helper, builds a request with XMLBuilder and checks the response, the raised ComError
 * or the events. Scripted processors stand in where a failure is needed, and some tests use a
 * second thread because the library keeps its root and shared connection per thread.
 */
#include "platform/accounting/qb_connection.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/accounting/library_root.h"
#include "platform/accounting/log_writer.h"
#include "platform/accounting/processor_registry.h"
#include "platform/accounting/qb_company.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/apartment.h"
#include "platform/com/com_error.h"
#include "platform/company/request_processor.h"
#include "platform/company/sdk_errors.h"
#include "platform/xml/dom.h"
#include "tests/support/processor_script.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_company.h"

namespace corvalin::accounting {
namespace {

// Reads the bytes unchanged; a file that cannot be opened gives an empty text, so a search in it
// finds nothing.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The query response element of a one-request response.
pugi::xml_node QueryResponse(const pugi::xml_document& doc) {
    // Indexes count from 0: the document's second node is the root element, its first child holds
    // the responses, and the first of those is returned.
    return xml::ChildAt(xml::ChildAt(xml::ChildAt(doc, 1), 0), 0);
}

class QBConnectionTest : public ::testing::Test {
  protected:
    // The variable is set before the connection is created, so nothing the connection does can
    // reach the machine's real common data folder.
    void SetUp() override {
        if (const char* old = getenv("CORVALIN_COMMON_DATA")) oldCommon_ = old;
        setenv("CORVALIN_COMMON_DATA", dir_.path().c_str(), 1);
        companyPath_ =
            corvalin::testing::TestCompany().Customers(12, 3).Write(dir_.file("test.qbc"));
        connection_ = std::make_shared<QBConnection>();
    }
    void TearDown() override {
        // The connection goes first, while the variable still names the temporary folder; anything
        // it does on its way out stays in there.
        connection_.reset();
        // An old value that was set but empty is not told apart from an unset one: both end with
        // the variable removed.
        if (oldCommon_.empty()) {
            unsetenv("CORVALIN_COMMON_DATA");
        } else {
            setenv("CORVALIN_COMMON_DATA", oldCommon_.c_str(), 1);
        }
    }

    void Open(const std::string& path) {
        connection_->Open("", "Corvalin", qbConnectDoNotCare, path);
    }

    corvalin::testing::TempDir dir_;
    std::string oldCommon_;
    std::string companyPath_;
    std::shared_ptr<QBConnection> connection_;
};

TEST_F(QBConnectionTest, RootAndSharedConnectionAreOnePerThread) {
    auto root = LibraryRoot::ForThread();
    EXPECT_EQ(root, LibraryRoot::ForThread());
    EXPECT_EQ(root->SharedConnection(), LibraryRoot::ForThread()->SharedConnection());
    EXPECT_EQ(root->Company(), root->SharedConnection()->Company());

    std::shared_ptr<LibraryRoot> otherRoot;
    std::shared_ptr<QBConnection> otherConnection;
    // The other thread's objects are carried out in shared pointers and compared after the join,
    // when nothing else touches them.
    std::thread([&] {
        otherRoot = LibraryRoot::ForThread();
        otherConnection = otherRoot->SharedConnection();
        EXPECT_EQ(otherConnection, LibraryRoot::ForThread()->SharedConnection());
    }).join();
    EXPECT_NE(otherRoot, root);
    EXPECT_NE(otherConnection, root->SharedConnection());
}

// Follows one connection through open, repeated open, close and repeated close. The counters show
// that only real changes of state raise events, and the path and version read as empty or zero
// whenever the connection is closed.
TEST_F(QBConnectionTest, OpenAndCloseWithEvents) {
    int opened = 0, closed = 0;
    auto a = connection_->ConnectionOpened.Connect([&] { ++opened; });
    auto b = connection_->ConnectionClosed.Connect([&] { ++closed; });

    EXPECT_EQ(connection_->CompanyPath(), "");
    EXPECT_EQ(connection_->QBXMLVersion(), 0.0f);
    Open(companyPath_);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(connection_->CompanyPath(), companyPath_);
    EXPECT_EQ(connection_->QBXMLVersionText(), "13.0");
    // An exact comparison is fine here, since 13 has an exact float representation.
    EXPECT_EQ(connection_->QBXMLVersion(), 13.0f);
    EXPECT_TRUE(connection_->IsUSVersion());
    EXPECT_EQ(connection_->CountryCode(), "US");

    Open(companyPath_);  // already open on that file: nothing happens
    EXPECT_EQ(opened, 1);

    connection_->Close();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(connection_->CompanyPath(), "");
    EXPECT_EQ(connection_->QBXMLVersionText(), "");
    connection_->Close();  // closing a closed connection: no event, no error
    EXPECT_EQ(closed, 1);
}

TEST_F(QBConnectionTest, EmptyPathOpensTheCompanyLastOpened) {
    // This open and close only leave a last company behind for the empty path to find.
    Open(companyPath_);
    connection_->Close();
    Open("");
    EXPECT_EQ(connection_->CompanyPath(), companyPath_);

    // Another thread's fresh connection with an empty path gets the company that this
    // process has open (the background worker's case).
    std::string seen;
    // The fixture's connection stays open on the main thread meanwhile, so the company is still
    // open in this process when the worker asks for it.
    std::thread([&] {
        auto other = std::make_shared<QBConnection>();
        other->Open("", "Worker", qbConnectDoNotCare, "");
        seen = other->CompanyPath();
        other->Close();
    }).join();
    EXPECT_EQ(seen, companyPath_);

    // Once the accounting program has closed it, an empty path opens none.
    connection_->Close();
    // An empty path could still be answered from the company open in the process, from the
    // connection's memory of its last one, or from the environment setting. All of them are
    // cleared, so that nothing is left to fall back on.
    company::CloseOpenCompany();
    connection_->ForgetLastCompany();
    corvalin::testing::ScopedEnv env;
    env.Set(company::kOpenCompanySetting, nullptr);
    try {
        Open("");
        // Unlike FAIL, ADD_FAILURE does not leave the test, so the check after the handler still
        // runs.
        ADD_FAILURE() << "opened " << connection_->CompanyPath();
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, company::sdk::kNoCompanyOpen) << e.description;
    }
    EXPECT_FALSE(connection_->IsOpen());
}

TEST_F(QBConnectionTest, BadCompanyPathFailsWithADescriptionAndStaysClosed) {
    int opened = 0;
    auto c = connection_->ConnectionOpened.Connect([&] { ++opened; });
    try {
        Open(dir_.file("missing.qbc").string());
        FAIL() << "opened a missing company";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, company::sdk::kCouldNotOpenCompany);
        EXPECT_FALSE(e.description.empty());
    }
    // The failed open must leave no trace: no event, no open state and no remembered path that
    // looks like a current one.
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(connection_->IsOpen());
    EXPECT_EQ(connection_->CompanyPath(), "");
}

TEST_F(QBConnectionTest, OpenOnAnotherFileClosesTheFirst) {
    const std::string second = corvalin::testing::TestCompany(qbxml::Edition::Canada)
                                   .Named("Maple Ltd")
                                   .Customers(12, 3)
                                   .Write(dir_.file("canada.qbc"));
    int closed = 0;
    auto c = connection_->ConnectionClosed.Connect([&] { ++closed; });
    Open(companyPath_);
    // No Close comes before this. The connection closes the first file itself, which raises the
    // closed event once, and country, version and company name must then come from the second
    // file.
    Open(second);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(connection_->CompanyPath(), second);
    EXPECT_FALSE(connection_->IsUSVersion());
    EXPECT_EQ(connection_->CountryCode(), "CA");
    EXPECT_EQ(connection_->QBXMLVersionText(), "3.0");
    EXPECT_EQ(connection_->Company()->CompanyName(), "Maple Ltd");
}

TEST_F(QBConnectionTest, RequestProcessorByProgID) {
    connection_->SetRequestProcessorProgID("QbXMLRP2e.RequestProcessor");
    Open(companyPath_);
    EXPECT_TRUE(connection_->IsOpen());
    // Needed before the next open: opening the file that is already open does nothing, so the
    // unknown processor would never be tried.
    connection_->Close();

    connection_->SetRequestProcessorProgID("No.Such.Processor");
    try {
        Open(companyPath_);
        FAIL() << "opened through an unknown processor";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kCannotCreateObject);
    }
    EXPECT_FALSE(connection_->IsOpen());
}

TEST_F(QBConnectionTest, CompanyNameAndPreferences) {
    // Without an open company there is nobody to ask for the name, and the call raises an error
    // instead of returning an empty text.
    EXPECT_THROW(connection_->Company()->CompanyName(), com::ComError);
    Open(companyPath_);
    // The thread's root serves the company of its shared connection, while the fixture made a
    // connection of its own, so these must be two objects.
    auto company = LibraryRoot::ForThread()->Company();  // another connection's company
    EXPECT_NE(company, connection_->Company());
    EXPECT_EQ(connection_->Company()->CompanyName(), "Test Company");
    EXPECT_TRUE(connection_->Company()->Preferences()->IsMultiCurrencyOn());
    EXPECT_FALSE(connection_->Company()->Preferences()->IsMultiLocationInventoryEnabled());
}

// The request builder's requests are answered by the company.
TEST_F(QBConnectionTest, BuilderRequestsAreAnswered) {
    Open(companyPath_);
    XMLBuilder builder(connection_);
    builder.Reset();
    builder.BeginRequest("CustomerQueryRq", "", "", "");
    // IncludeRetElement is added on both sides of ActiveStatus; the request must be answered
    // whatever order the caller used.
    builder.AddElement("IncludeRetElement", "ListID");
    builder.AddElement("ActiveStatus", "All");
    builder.AddElement("IncludeRetElement", "FullName");
    builder.EndRequest("CustomerQueryRq");
    auto response = builder.Send();
    pugi::xml_node rs = QueryResponse(*response);
    EXPECT_STREQ(rs.name(), "CustomerQueryRs");
    // "All" brings in the inactive customers too: 9 active and 3 inactive make 12.
    EXPECT_EQ(xml::ChildCount(rs), 12u);
    EXPECT_TRUE(rs.first_child().child("FullName"));
    EXPECT_FALSE(rs.first_child().child("IsActive"));  // only the elements asked for

    // Active ones only by default; a meta-data count names the total in its 4th attribute.
    builder.Reset();
    builder.BeginRequest("CustomerQueryRq", "MetaDataOnly", "Start", "");
    // The largest 32-bit signed number, so the cap cannot lower the count.
    builder.AddElement("MaxReturned", "2147483647");
    builder.EndRequest("CustomerQueryRq");
    auto meta = builder.Send();
    rs = QueryResponse(*meta);
    // Stops the test before the fourth attribute is read from a response that has fewer.
    ASSERT_GE(xml::AttributeCount(rs), 4u);
    // Index 3 is the fourth attribute. 12 customers less the 3 inactive ones leave 9.
    EXPECT_STREQ(xml::AttributeAt(rs, 3).value(), "9");
}

TEST_F(QBConnectionTest, VersionOverrideReachesTheCompany) {
    Open(companyPath_);
    // Set after the open, so the override has to work on a connection that is already established.
    connection_->SetOverrideQBXMLVersion("6.0");
    XMLBuilder builder(connection_);
    builder.BeginRequest("CustomerQueryRq", "", "", "");
    builder.EndRequest("CustomerQueryRq");
    EXPECT_NE(builder.RequestText().find("version=\"6.0\""), std::string::npos);
    EXPECT_NO_THROW(builder.Send());

    // A version above what the company supports is refused by the company, which shows
    // the override is what the request names.
    connection_->SetOverrideQBXMLVersion("14.0");
    try {
        // The request is not built again: the same builder sends it with the new version, so the
        // version is not fixed when the request is begun.
        builder.Send();
        FAIL() << "the company accepted a version it does not support";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, company::sdk::kUnsupportedVersion);
    }
    // An empty override hands the choice back to the version of the open company.
    connection_->SetOverrideQBXMLVersion("");
    EXPECT_EQ(connection_->RequestVersionText(), "13.0");
}

TEST_F(QBConnectionTest, ErrorStatusOfTheCompanyIsRaised) {
    Open(companyPath_);
    XMLBuilder builder(connection_);
    builder.BeginRequest("CustomerQueryRq", "", "", "");
    // Month 13, day 45 and hour 99 do not exist, so the text has the shape of a date and time but
    // no valid value.
    builder.AddElement("FromModifiedDate", "2024-13-45T99:00:00");
    builder.EndRequest("CustomerQueryRq");
    try {
        builder.Send();
        FAIL() << "an error status went unnoticed";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.source, "QuickBooks");
        EXPECT_FALSE(e.description.empty());
    }
    // The unchecked send hands the response over for callers that read errors themselves.
    auto response = builder.SendUnchecked();
    EXPECT_TRUE(FirstErrorResponse(*response));
}

TEST_F(QBConnectionTest, TraceIsWrittenOnlyWithAPathAndHoldsNoSecrets) {
    // Gives the connection a password that the trace can be searched for at the end.
    connection_->SetDBConnectionString(
        "Driver={MariaDB Unicode};Server=127.0.0.1;UID=sync;PWD=hunter2");
    Open(companyPath_);
    XMLBuilder builder(connection_);
    builder.BeginRequest("CustomerQueryRq", "", "", "");
    builder.AddElement("MaxReturned", "1");
    builder.EndRequest("CustomerQueryRq");
    builder.Send();
    // Counted after an open and an untraced send, so files those create are already included and
    // the later difference is down to tracing.
    const auto files = std::distance(std::filesystem::directory_iterator(dir_.path()),
                                     std::filesystem::directory_iterator());

    const std::filesystem::path trace = dir_.file("trace.xml");
    builder.SetTraceFile(trace.string());
    EXPECT_EQ(connection_->TraceFilePath(), trace.string());
    builder.Send();
    builder.SetTraceFile("");
    builder.Send();

    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                            std::filesystem::directory_iterator()),
              files + 1);  // only the trace file is new
    const std::string text = ReadFile(trace);
    EXPECT_NE(text.find("<CustomerQueryRq>"), std::string::npos);
    // Searched without the closing bracket, because the response element carries attributes after
    // its name, while the request element has none.
    EXPECT_NE(text.find("<CustomerQueryRs"), std::string::npos);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    // One request and one response: the send after clearing the path was not traced.
    EXPECT_EQ(text.find("<CustomerQueryRq>", text.find("<CustomerQueryRq>") + 1),
              std::string::npos);
}

TEST(MaskSecrets, HidesSecretValuesOnly) {
    // The last four characters stay and each one before them becomes a star: the 11 characters of
    // the number give 7 stars and "6789". The name beside it is untouched.
    EXPECT_EQ(MaskSecrets("<EmployeeAdd><Name>Ann</Name><SSN>123-45-6789</SSN></EmployeeAdd>"),
              "<EmployeeAdd><Name>Ann</Name><SSN>*******6789</SSN></EmployeeAdd>");
    // The 16 digits give 12 stars and "1111". The shorter values "123" and "x" both become exactly
    // four stars, so their length does not show either.
    EXPECT_EQ(MaskSecrets("<CreditCardNumber>4111111111111111</CreditCardNumber>"
                          "<CardSecurityCode>123</CardSecurityCode><DbPassword>x</DbPassword>"),
              "<CreditCardNumber>************1111</CreditCardNumber>"
              "<CardSecurityCode>****</CardSecurityCode>"
              "<DbPassword>****</DbPassword>");
    // The Canadian social insurance number and a vendor's tax id (often a person's
    // social security number) are as secret as the US number.
    EXPECT_EQ(MaskSecrets("<EmployeeRet><SIN>046 454 286</SIN><Name>Luc</Name></EmployeeRet>"
                          "<VendorRet><VendorTaxIdent>123-45-6789</VendorTaxIdent></VendorRet>"),
              "<EmployeeRet><SIN>******* 286</SIN><Name>Luc</Name></EmployeeRet>"
              "<VendorRet><VendorTaxIdent>*******6789</VendorTaxIdent></VendorRet>");
    // A value of four characters or fewer would be shown whole: it is hidden whole.
    EXPECT_EQ(MaskSecrets("<SSN>6789</SSN><CreditCardNumber>11</CreditCardNumber><SIN></SIN>"),
              "<SSN>****</SSN><CreditCardNumber>****</CreditCardNumber><SIN>****</SIN>");
    // Look-alike names are left alone.
    EXPECT_EQ(MaskSecrets("<CardSecurityCodeMatch>Pass</CardSecurityCodeMatch><Single>1</Single>"),
              "<CardSecurityCodeMatch>Pass</CardSecurityCodeMatch><Single>1</Single>");
}

TEST_F(QBConnectionTest, ProcessorFailuresReachTheCaller) {
    // The open asks for the host record; the request after it fails.
    corvalin::testing::ProcessorScript script("Test.Failing");
    // The second argument is how many requests succeed before the failure. With 1 the open gets
    // its host record and the query after it fails; with 0, further down, the open itself fails.
    script.FailRequests("", 1, company::sdk::kUnexpectedError, "disk on fire");
    connection_->SetRequestProcessorProgID("Test.Failing");
    Open(companyPath_);
    XMLBuilder builder(connection_);
    builder.BeginRequest("CustomerQueryRq", "", "", "");
    builder.EndRequest("CustomerQueryRq");
    try {
        builder.Send();
        FAIL() << "failure swallowed";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, company::sdk::kUnexpectedError);
        EXPECT_EQ(e.description, "disk on fire");
    }
    // A failed request does not end the connection; the caller can go on using it or close it.
    EXPECT_TRUE(connection_->IsOpen());
    // Without this the next Open would find the same file open and return without asking the
    // processor anything.
    connection_->Close();

    // A failure during the open leaves the connection closed.
    script.FailRequests("", 0, company::sdk::kUnexpectedError, "disk on fire");
    EXPECT_THROW(Open(companyPath_), com::ComError);
    EXPECT_FALSE(connection_->IsOpen());
}

TEST_F(QBConnectionTest, WriteModeAndDatabaseSettings) {
    EXPECT_EQ(connection_->WriteMode(), qbWriteReplace);
    for (int mode : {1, 2, 3, 4}) {
        connection_->SetWriteMode(mode);
        EXPECT_EQ(connection_->WriteMode(), mode);
    }
    // The values just outside the range 1 to 4, and a negative one, must be refused.
    for (int mode : {0, 5, -1}) {
        try {
            connection_->SetWriteMode(mode);
            ADD_FAILURE() << mode;
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, com::err::kInvalidProcedureCall);
        }
    }
    // 4 was the last accepted mode, so the refused values changed nothing.
    EXPECT_EQ(connection_->WriteMode(), 4);
    connection_->SetDBConnectionString("Data Source=/tmp/x.mdb");
    EXPECT_EQ(connection_->DBConnectionString(), "Data Source=/tmp/x.mdb");
    // Storing the connection string opens no database: there is still no connection object.
    EXPECT_EQ(connection_->DBConnection(), nullptr);
    EXPECT_NE(connection_->GetLogWriter(), nullptr);
}

// A cancel set by a handler on another thread comes back to the raiser.
TEST_F(QBConnectionTest, RecordProcessed2CancelComesBackAcrossThreads) {
    std::vector<std::pair<int32_t, int32_t>> seen;
    auto c =
        connection_->RecordProcessed2.Connect([&](int32_t& current, int32_t& total, bool& cancel) {
            seen.emplace_back(current, total);
            if (current >= 10) cancel = true;
        });
    // Raised on the handler's own thread; 1 is below 10, so cancel stays false.
    EXPECT_FALSE(connection_->RaiseRecordProcessed2(1, 250));

    // Atomic because the worker sets it while this thread polls it. The plain cancelled flag is
    // read only after the join.
    std::atomic<bool> done{false};
    bool cancelled = false;
    auto mainApartment = com::Apartment::Current();
    std::thread worker([&] {
        cancelled = connection_->RaiseRecordProcessed2(10, 250);
        done = true;
        // Comes after done is set: the woken pump checks its condition again and must find it
        // true, or it could go back to waiting.
        mainApartment->Wake();
    });
    // The handler runs on this thread, so it has to pump calls while the worker waits for the
    // answer. Joining straight away would leave each thread waiting for the other.
    mainApartment->PumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(cancelled);
    ASSERT_EQ(seen.size(), 2u);
    // The first entry is the call made on this thread, the second the worker's, with its numbers
    // intact.
    EXPECT_EQ(seen[1], std::make_pair(10, 250));
}

TEST_F(QBConnectionTest, LibraryLogGoesToTheCommonDataFolderWhenItExists) {
    // The fixture does not create this subfolder, and the log is written only where it exists. A
    // new connection is made afterwards, because the fixture's own was created before the folder
    // was there.
    std::filesystem::create_directories(dir_.path() / "Dravenhollow");
    auto connection = std::make_shared<QBConnection>();
    connection->Open("", "Corvalin", qbConnectDoNotCare, companyPath_);
    connection->Close();
    const std::string log = ReadFile(dir_.path() / "Dravenhollow" / "PelorObjxDB.Log");
    EXPECT_NE(log.find("Connection opened"), std::string::npos);
    EXPECT_NE(log.find("Connection closed"), std::string::npos);
}

}  // namespace
}  // namespace corvalin::accounting
