#include "platform/company/request_processor.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/com/com_error.h"
#include "platform/company/sdk_errors.h"
#include "tests/company/company_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvalin::company {
namespace {

using corvalin::testing::TempDir;
using testing::Envelope;
using testing::SharedCompany;

int ErrorOf(const std::function<void()>& f, std::string* description = nullptr) {
    try {
        f();
    } catch (const com::ComError& e) {
        if (description) *description = e.description;
        EXPECT_EQ(e.source, "RequestProcessor");
        return e.number;
    }
    return 0;
}

const char* kCustomerQuery = "<CustomerQueryRq><MaxReturned>1</MaxReturned></CustomerQueryRq>";

TEST(RequestProcessor, CallsOutOfOrderAndBadTicketsFailWithTheirNumbers) {
    RequestProcessor rp;
    EXPECT_EQ(ErrorOf([&] { rp.BeginSession(SharedCompany(), kFileOpenDoNotCare); }),
              sdk::kNoConnection);
    EXPECT_EQ(ErrorOf([&] { rp.OpenConnection("", ""); }), sdk::kInvalidArgument);
    rp.OpenConnection("", "tests");
    EXPECT_EQ(ErrorOf([&] { rp.OpenConnection("", "tests"); }), sdk::kConnectionAlreadyOpen);
    EXPECT_EQ(ErrorOf([&] { rp.BeginSession(SharedCompany(), 7); }), sdk::kInvalidArgument);
    EXPECT_EQ(ErrorOf([&] { rp.ProcessRequest("{nope}", Envelope(kCustomerQuery)); }),
              sdk::kInvalidTicket);
    std::string ticket = rp.BeginSession(SharedCompany(), kFileOpenDoNotCare);
    EXPECT_EQ(rp.GetCurrentCompanyFileName(ticket), SharedCompany());
    rp.EndSession(ticket);
    EXPECT_EQ(ErrorOf([&] { rp.EndSession(ticket); }), sdk::kInvalidTicket);
    EXPECT_EQ(ErrorOf([&] { rp.ProcessRequest(ticket, Envelope(kCustomerQuery)); }),
              sdk::kInvalidTicket);
    rp.CloseConnection();
    rp.CloseConnection();  // twice is harmless
}

TEST(RequestProcessor, AMissingCompanyIsAnErrorAndCreatesNothing) {
    TempDir dir;
    RequestProcessor rp;
    rp.OpenConnection("", "tests");
    std::string description;
    std::string path = dir.file("nowhere.qbc").string();
    EXPECT_EQ(ErrorOf([&] { rp.BeginSession(path, kFileOpenDoNotCare); }, &description),
              sdk::kCouldNotOpenCompany);
    EXPECT_NE(description.find("nowhere.qbc"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(RequestProcessor, AnEmptyPathOpensTheCompanyThatIsOpen) {
    // The shared connection opens the company by path; a background worker then asks for
    // "the open company" with an empty path.
    RequestProcessor first;
    first.OpenConnection("", "tests");
    std::string t1 = first.BeginSession(SharedCompany(), kFileOpenDoNotCare);
    RequestProcessor worker;
    worker.OpenConnection("", "worker");
    std::string t2 = worker.BeginSession("", kFileOpenDoNotCare);
    EXPECT_EQ(worker.GetCurrentCompanyFileName(t2), SharedCompany());
    EXPECT_EQ(OpenCompanyPath(), SharedCompany());
    worker.CloseConnection();
    first.CloseConnection();
}

TEST(RequestProcessor, SingleUserExcludesEveryOtherSession) {
    TempDir dir;
    std::string path = testing::CopyCompany(dir.path());
    RequestProcessor a, b;
    a.OpenConnection("", "a");
    b.OpenConnection("", "b");
    std::string shared = a.BeginSession(path, kFileOpenMultiUser);
    EXPECT_EQ(ErrorOf([&] { b.BeginSession(path, kFileOpenSingleUser); }), sdk::kModeMismatch);
    std::string other = b.BeginSession(path, kFileOpenDoNotCare);
    a.EndSession(shared);
    b.EndSession(other);
    std::string single = a.BeginSession(path, kFileOpenSingleUser);
    EXPECT_EQ(ErrorOf([&] { b.BeginSession(path, kFileOpenDoNotCare); }), sdk::kModeMismatch);
    a.EndSession(single);
    b.EndSession(b.BeginSession(path, kFileOpenDoNotCare));
}

TEST(RequestProcessor, VersionsFollowTheEdition) {
    testing::Session us(SharedCompany());
    auto v = us.processor().QBXMLVersionsForSession(us.ticket());
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.front(), "1.0");
    EXPECT_EQ(v.back(), "13.0");
    testing::Session ca(SharedCompany(qbxml::Edition::Canada));
    EXPECT_EQ(ca.processor().QBXMLVersionsForSession(ca.ticket()).back(), "3.0");
    // A request for a newer version than the company speaks is refused whole.
    EXPECT_EQ(ErrorOf([&] { ca.Send(Envelope(kCustomerQuery, "stopOnError", "13.0")); }),
              sdk::kUnsupportedVersion);
    EXPECT_NO_THROW(ca.Send(Envelope(kCustomerQuery, "stopOnError", "CA3.0")));
}

TEST(RequestProcessor, MalformedDocumentsAreParseErrorsNotCrashes) {
    testing::Session s(SharedCompany());
    const char* bad[] = {
        "",
        "<QBXML>",
        "not xml at all",
        "<QBXML><QBXMLMsgsRq><CustomerQueryRq/></QBXMLMsgsRq></QBXML>",  // no onError
        "<QBXML><QBXMLMsgsRq onError=\"sometimes\"/></QBXML>",
        "<Other><QBXMLMsgsRq onError=\"stopOnError\"/></Other>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><NoSuchQueryRq/></QBXMLMsgsRq></QBXML>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq><Bogus/>"
        "</CustomerQueryRq></QBXMLMsgsRq></QBXML>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq><ActiveStatus>Maybe"
        "</ActiveStatus></CustomerQueryRq></QBXMLMsgsRq></QBXML>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq><MaxReturned>0"
        "</MaxReturned></CustomerQueryRq></QBXMLMsgsRq></QBXML>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq><MaxReturned>ten"
        "</MaxReturned></CustomerQueryRq></QBXMLMsgsRq></QBXML>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq><MaxReturned>1"
        "</MaxReturned><MaxReturned>2</MaxReturned></CustomerQueryRq></QBXMLMsgsRq></QBXML>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq><ListID>1-1</ListID>"
        "<FullName>x</FullName></CustomerQueryRq></QBXMLMsgsRq></QBXML>",
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\"><CustomerQueryRq iterator=\"Sideways\"/>"
        "</QBXMLMsgsRq></QBXML>",
    };
    for (const char* doc : bad) {
        std::string description;
        EXPECT_EQ(ErrorOf([&] { s.Send(doc); }, &description), sdk::kParseError) << doc;
        EXPECT_FALSE(description.empty());
    }
    // The session still works afterwards.
    EXPECT_EQ(s.Ask(kCustomerQuery).attribute("statusCode").as_int(), 0);
}

TEST(RequestProcessor, AcceptsWhatRealClientsSend) {
    testing::Session s(SharedCompany());
    // Declaration with a single-byte encoding, the qbxml instruction, comments, requestIDs
    // and a name with a non-ASCII character in that encoding.
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
        "<?qbxml version=\"13.0\"?>\n<!-- sent by a client -->\n"
        "<QBXML>\n  <QBXMLMsgsRq onError=\"continueOnError\">\n"
        "    <!-- first -->\n"
        "    <CustomerQueryRq requestID=\"42\"><FullName>Caf\xE9</FullName></CustomerQueryRq>\n"
        "  </QBXMLMsgsRq>\n</QBXML>\n";
    std::string response = s.Send(doc);
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(response.c_str()));
    pugi::xml_node rs = parsed.child("QBXML").child("QBXMLMsgsRs").child("CustomerQueryRs");
    EXPECT_STREQ(rs.attribute("requestID").value(), "42");
    EXPECT_EQ(rs.attribute("statusCode").as_int(), 500);
    EXPECT_NE(std::string(rs.attribute("statusMessage").value()).find("Caf\xC3\xA9"),
              std::string::npos);
    // UTF-8 with a byte-order mark.
    std::string bom = "\xEF\xBB\xBF" + Envelope(
                                           "<CustomerQueryRq requestID=\"7\">"
                                           "<MaxReturned>1</MaxReturned></CustomerQueryRq>");
    parsed.load_string(s.Send(bom).c_str());
    EXPECT_EQ(parsed.child("QBXML")
                  .child("QBXMLMsgsRs")
                  .child("CustomerQueryRs")
                  .attribute("statusCode")
                  .as_int(),
              0);
}

TEST(RequestProcessor, StopOnErrorEndsTheMessageSetContinueOnErrorDoesNot) {
    testing::Session s(SharedCompany());
    std::string requests =
        "<CustomerQueryRq requestID=\"1\"><MaxReturned>1</MaxReturned></CustomerQueryRq>"
        "<InvoiceQueryRq requestID=\"2\"><TxnID>bad id</TxnID></InvoiceQueryRq>"
        "<VendorQueryRq requestID=\"3\"><MaxReturned>1</MaxReturned></VendorQueryRq>";
    for (const char* mode : {"stopOnError", "continueOnError", "rollbackOnError"}) {
        pugi::xml_document d;
        std::string response = s.Send(Envelope(requests, mode));
        ASSERT_TRUE(d.load_string(response.c_str()));
        std::vector<std::string> ids;
        for (pugi::xml_node r : d.child("QBXML").child("QBXMLMsgsRs").children()) {
            ids.push_back(r.attribute("requestID").value());
        }
        if (std::string(mode) == "continueOnError") {
            EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
        } else {
            EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"})) << mode;
        }
    }
}

TEST(RequestProcessor, ResponsesReadByPositionFindTheQueryElement) {
    // The loads count records as the children of the first child of the second top node
    // (the first is the declaration), with whitespace dropped.
    testing::Session s(SharedCompany());
    std::string response =
        s.Send(Envelope("<VendorQueryRq><MaxReturned>3</MaxReturned>"
                        "</VendorQueryRq>"));
    EXPECT_EQ(response.rfind("<?xml version=\"1.0\" ?>", 0), 0u);
    pugi::xml_document d;
    ASSERT_TRUE(d.load_string(response.c_str(), pugi::parse_default | pugi::parse_declaration));
    pugi::xml_node second = d.first_child().next_sibling();
    EXPECT_STREQ(second.name(), "QBXML");
    pugi::xml_node query = second.first_child().first_child();
    EXPECT_STREQ(query.name(), "VendorQueryRs");
    EXPECT_EQ(std::distance(query.children().begin(), query.children().end()), 3);
}

TEST(RequestProcessor, RequestsTheStandInDoesNotAnswerGet3250) {
    testing::Session s(SharedCompany());
    pugi::xml_node r = s.Ask(
        "<TxnVoidRq requestID=\"9\"><TxnVoidType>Invoice</TxnVoidType><TxnID>1-1</TxnID>"
        "</TxnVoidRq>");
    EXPECT_STREQ(r.name(), "TxnVoidRs");
    EXPECT_EQ(r.attribute("statusCode").as_int(), 3250);
    EXPECT_STREQ(r.attribute("statusSeverity").value(), "Error");
    // A US-only query to a Canadian company.
    testing::Session ca(SharedCompany(qbxml::Edition::Canada));
    pugi::xml_document d;
    d.load_string(ca.Send(Envelope("<PriceLevelQueryRq/>", "stopOnError", "3.0")).c_str());
    EXPECT_EQ(d.child("QBXML").child("QBXMLMsgsRs").first_child().attribute("statusCode").as_int(),
              3250);
}

}  // namespace
}  // namespace corvalin::company
