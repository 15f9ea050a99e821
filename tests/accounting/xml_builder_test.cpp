/*
 * Checks the qbXML requests that XMLBuilder writes and the parsing of the responses that come
 * back. The first fixture works on an unopened connection and examines request text alone: begin a
 * request, add elements or date filters, end it, then parse RequestText. The parser tests use
 * literal messages. The last fixture opens a generated company and sends real queries, reading
 * answers by position: child 1 of the document is QBXML, its first child the message set, and the
 * first child of that the response.
 */
#include "platform/accounting/xml_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_enums.h"
#include "platform/com/com_error.h"
#include "platform/company/testing/company_generator.h"
#include "platform/xml/dom.h"
#include "tests/support/temp_dir.h"

namespace corvalin::accounting {
namespace {

// The position of `needle` in `text`, failing the test when it is missing.
size_t At(const std::string& text, const std::string& needle) {
    const size_t pos = text.find(needle);
    // Not fatal: npos is returned and the test carries on. Since npos is the largest size_t, a
    // missing left operand also fails the EXPECT_LT comparison that uses this. Calls that drop the
    // result serve as plain presence checks.
    EXPECT_NE(pos, std::string::npos) << needle << " missing in\n" << text;
    return pos;
}

// Gives the first request in the message. If an element on the way is missing, pugixml passes an
// empty node along instead of failing, so the caller sees an empty request and not a crash.
pugi::xml_node RequestOf(const pugi::xml_document& doc) {
    return doc.document_element().child("QBXMLMsgsRq").first_child();
}

std::vector<std::string> ChildNames(pugi::xml_node node) {
    std::vector<std::string> names;
    for (pugi::xml_node child : xml::ChildElements(node)) names.push_back(child.name());
    return names;
}

class XMLBuilderTest : public ::testing::Test {
  protected:
    std::shared_ptr<QBConnection> connection_ = std::make_shared<QBConnection>();
    // Declared after connection_ because members are initialised in declaration order and the
    // builder is given that connection. Both share it, so a version override set on the connection
    // later also reaches the builder.
    XMLBuilder builder_{connection_};

    // Hands back the document itself because nodes belong to it: a caller must keep the result in
    // a variable for as long as it uses nodes from RequestOf.
    pugi::xml_document Parsed() {
        pugi::xml_document doc;
        xml::LoadXml(doc, builder_.RequestText());
        return doc;
    }
};

TEST_F(XMLBuilderTest, ElementsComeOutInPublishedOrderWhateverTheAddOrder) {
    builder_.BeginRequest("InvoiceQueryRq", "", "", "");
    builder_.AddElement("IncludeLinkedTxns", "1");
    builder_.AddElement("IncludeLineItems", "1");
    builder_.AddElement("OwnerID", "0");
    // A macro of 0 makes the filter carry the two dates. It is added fourth but must be written
    // second, right after MaxReturned.
    builder_.AddDateRangeFilter("Txn", com::OleDate::FromCivil(2014, 1, 1),
                                com::OleDate::FromCivil(2014, 3, 31), 0);
    builder_.AddElement("MaxReturned", "100");
    // A slash in the name makes a nested element, here FullName inside EntityFilter.
    builder_.AddElement("EntityFilter/FullName", "Abbott");
    builder_.EndRequest("InvoiceQueryRq");

    auto doc = Parsed();
    EXPECT_EQ(ChildNames(RequestOf(doc)),
              (std::vector<std::string>{"MaxReturned", "TxnDateRangeFilter", "EntityFilter",
                                        "IncludeLineItems", "IncludeLinkedTxns", "OwnerID"}));
    pugi::xml_node filter = RequestOf(doc).child("TxnDateRangeFilter");
    EXPECT_EQ(xml::Text(filter.child("FromTxnDate")), "2014-01-01");
    EXPECT_EQ(xml::Text(filter.child("ToTxnDate")), "2014-03-31");
}

TEST_F(XMLBuilderTest, RepeatedElementsKeepTheirOrderAndValuesAreEscaped) {
    builder_.BeginRequest("CustomerQueryRq", "", "", "");
    builder_.AddElement("IncludeRetElement", "ListID");
    builder_.AddElement("ActiveStatus", "All");
    builder_.AddElement("IncludeRetElement", "FullName");
    builder_.AddElement("NameFilter/Name", "Smith & <Sons> \"Ltd\"");
    // Goes into the same NameFilter as the line before, not into a second one, and is written
    // ahead of Name although it was added after it. The published order applies inside nested
    // elements too.
    builder_.AddElement("NameFilter/MatchCriterion", "StartsWith");
    builder_.AddElement("IncludeRetElement", "Name");
    builder_.EndRequest("CustomerQueryRq");

    const std::string text = builder_.RequestText();
    // The search stops before the quotation marks, so the test does not fix how they are written;
    // the parsed value further down shows that they survive.
    EXPECT_NE(text.find("Smith &amp; &lt;Sons&gt;"), std::string::npos) << text;
    auto doc = Parsed();
    pugi::xml_node request = RequestOf(doc);
    EXPECT_EQ(ChildNames(request),
              (std::vector<std::string>{"ActiveStatus", "NameFilter", "IncludeRetElement",
                                        "IncludeRetElement", "IncludeRetElement"}));
    EXPECT_EQ(ChildNames(request.child("NameFilter")),
              (std::vector<std::string>{"MatchCriterion", "Name"}));
    EXPECT_EQ(xml::Text(request.child("NameFilter").child("Name")), "Smith & <Sons> \"Ltd\"");
    std::vector<std::string> returned;
    // The three values were added with other elements in between, yet must come out next to each
    // other in the order they were added. Only different element names are sorted.
    for (pugi::xml_node n : request.children("IncludeRetElement")) returned.push_back(xml::Text(n));
    EXPECT_EQ(returned, (std::vector<std::string>{"ListID", "FullName", "Name"}));
}

TEST_F(XMLBuilderTest, RequestAttributesAndMessageFrame) {
    builder_.BeginRequest("CustomerQueryRq", "MetaDataAndResponseData", "Continue", "{abc-1}");
    builder_.AddElement("MaxReturned", "100");
    builder_.EndRequest("CustomerQueryRq");
    const std::string text = builder_.RequestText();
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    // With no override on the connection the version named is 13.0, and its instruction must stand
    // ahead of the root element.
    EXPECT_LT(At(text, "<?qbxml version=\"13.0\"?>"), At(text, "<QBXML>"));
    At(text, "<QBXMLMsgsRq onError=\"stopOnError\">");
    auto doc = Parsed();
    pugi::xml_node request = RequestOf(doc);
    EXPECT_STREQ(request.attribute("metaData").value(), "MetaDataAndResponseData");
    EXPECT_STREQ(request.attribute("iterator").value(), "Continue");
    EXPECT_STREQ(request.attribute("iteratorID").value(), "{abc-1}");
    EXPECT_FALSE(request.attribute("requestID"));  // readers count the response's attributes
}

TEST_F(XMLBuilderTest, VersionOverrideIsNamedAndGatesVersionedElements) {
    connection_->SetOverrideQBXMLVersion("1.1");
    builder_.BeginRequest("AccountQueryRq", "", "", "");
    // The last argument is the lowest version that knows the element. At 1.1 it is below the
    // required 2.0, so the element is dropped without an error; at 6.0 the same call writes it.
    builder_.AddElementVersioned("OwnerID", "0", 0, "2.0");
    builder_.EndRequest("AccountQueryRq");
    std::string text = builder_.RequestText();
    At(text, "<?qbxml version=\"1.1\"?>");
    EXPECT_EQ(text.find("OwnerID"), std::string::npos);

    connection_->SetOverrideQBXMLVersion("6.0");
    // Clears the finished request so that the second text holds just the new one.
    builder_.Reset();
    builder_.BeginRequest("AccountQueryRq", "", "", "");
    builder_.AddElementVersioned("OwnerID", "0", 0, "2.0");
    builder_.EndRequest("AccountQueryRq");
    text = builder_.RequestText();
    At(text, "<?qbxml version=\"6.0\"?>");
    At(text, "<OwnerID>0</OwnerID>");
}

TEST_F(XMLBuilderTest, DateRangeFilters) {
    // The seconds and the time of day are there to show which filters keep them: the Modified ones
    // write the full time, the transaction date ones just the day.
    const com::OleDate from = com::OleDate::FromCivil(2024, 3, 5, 9, 59, 45);
    const com::OleDate to = com::OleDate::FromCivil(2024, 3, 6, 10, 0, 0);
    struct Case {
        // The prefix names the filter element, but its children do not simply repeat it:
        // "Transaction" gives TransactionDateRangeFilter holding FromTxnDate and ToTxnDate.
        const char* request;
        const char* prefix;
        // 0 and 999 both write the dates. With 6 or 9 a single DateMacro is written and the dates
        // passed in are ignored.
        int32_t macro;
        std::vector<std::string> expected;  // name=value of the filter's children
    };
    const Case cases[] = {
        {"InvoiceQueryRq",
         "Modified",
         0,
         {"FromModifiedDate=2024-03-05T09:59:45", "ToModifiedDate=2024-03-06T10:00:00"}},
        {"InvoiceQueryRq", "Txn", 999, {"FromTxnDate=2024-03-05", "ToTxnDate=2024-03-06"}},
        {"InvoiceQueryRq", "Txn", 6, {"DateMacro=LastMonth"}},
        {"InvoiceQueryRq", "Txn", 9, {"DateMacro=All"}},
        {"TransactionQueryRq",
         "Transaction",
         0,
         {"FromTxnDate=2024-03-05", "ToTxnDate=2024-03-06"}},
        {"TransactionQueryRq",
         "TransactionModified",
         0,
         {"FromModifiedDate=2024-03-05T09:59:45", "ToModifiedDate=2024-03-06T10:00:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " " + c.prefix + " " + std::to_string(c.macro));
        // One builder serves all the cases, so what the previous case wrote has to be cleared
        // first.
        builder_.Reset();
        builder_.BeginRequest(c.request, "", "", "");
        builder_.AddDateRangeFilter(c.prefix, from, to, c.macro);
        builder_.EndRequest(c.request);
        auto doc = Parsed();
        pugi::xml_node filter =
            RequestOf(doc).child((std::string(c.prefix) + "DateRangeFilter").c_str());
        ASSERT_TRUE(filter);
        std::vector<std::string> got;
        for (pugi::xml_node child : xml::ChildElements(filter)) {
            got.push_back(std::string(child.name()) + "=" + xml::Text(child));
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(XMLBuilderTest, DateFilterWithoutDatesIsLeftOut) {
    builder_.BeginRequest("InvoiceQueryRq", "", "", "");
    // A default OleDate counts as no date. With neither a date nor a named range there is nothing
    // to filter by, so the whole element is left out instead of being written empty.
    builder_.AddDateRangeFilter("Txn", com::OleDate(), com::OleDate(), 999);
    builder_.AddDateRangeFilter("Txn", com::OleDate(), com::OleDate(), 0);
    builder_.EndRequest("InvoiceQueryRq");
    EXPECT_EQ(builder_.RequestText().find("DateRangeFilter"), std::string::npos);
}

TEST_F(XMLBuilderTest, MisuseIsRefusedWithInvalidProcedureCall) {
    auto expectError5 = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, com::err::kInvalidProcedureCall);
        }
    };
    // The order of these calls matters, since each one meets the state the earlier ones left:
    // first no request, then an open one, then a closed one.
    expectError5([&] { builder_.AddElement("MaxReturned", "1"); });  // no request begun
    builder_.BeginRequest("InvoiceQueryRq", "", "", "");
    expectError5([&] { builder_.AddElement("Bad Name", "x"); });
    // Names are not escaped as values are, so one that contains markup has to be refused.
    expectError5([&] { builder_.AddElement("a><b", "x"); });
    // The unknown macro is an error even though both dates are empty; the rule that leaves out a
    // filter without dates does not hide it.
    expectError5([&] { builder_.AddDateRangeFilter("Txn", {}, {}, 12345); });
    // The name must match the request that is open. The refusal leaves that request open, which is
    // why the correct EndRequest below still succeeds.
    expectError5([&] { builder_.EndRequest("CustomerQueryRq"); });
    // The connection is closed as well, but the open request is reported first; the missing
    // connection shows up only once the request has been ended.
    expectError5([&] { builder_.Send(); });  // request still open
    builder_.EndRequest("InvoiceQueryRq");
    // Sending needs an open company file.
    try {
        builder_.Send();
        ADD_FAILURE() << "sent without a connection";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, kErrNotConnected);
    }
}

TEST(ParseResponse, KeepsDeclarationThenQbxmlOnly) {
    // From a view of the text, and in place in a text it takes over.
    for (auto parse : {+[](std::string t) { return ParseResponse(t); },
                       +[](std::string t) { return ParseOwnedResponse(std::move(t)); }}) {
        auto doc = parse(
            "<?xml version=\"1.0\" ?>\n<?qbxml version=\"13.0\"?>\n<!-- note -->\n"
            "<QBXML><QBXMLMsgsRs><CustomerQueryRs statusCode=\"0\" statusSeverity=\"Info\" "
            "statusMessage=\"Status OK\"><CustomerRet/><CustomerRet/></CustomerQueryRs>"
            "</QBXMLMsgsRs></QBXML>");
        // Four top-level items go in and two stay: the qbxml instruction and the comment are
        // dropped. Readers rely on this when they take child 1 as the QBXML element.
        ASSERT_EQ(xml::ChildCount(*doc), 2u);
        EXPECT_EQ(xml::ChildAt(*doc, 0).type(), pugi::node_declaration);
        pugi::xml_node rs = xml::ChildAt(xml::ChildAt(xml::ChildAt(*doc, 1), 0), 0);
        EXPECT_STREQ(rs.name(), "CustomerQueryRs");
        EXPECT_EQ(xml::ChildCount(rs), 2u);
        EXPECT_FALSE(FirstErrorResponse(*doc));

        auto bare = parse(
            "<QBXML><QBXMLMsgsRs><HostQueryRs statusCode=\"3120\" "
            "statusSeverity=\"Error\" statusMessage=\"bad\"/></QBXMLMsgsRs></QBXML>");
        // The text has no declaration, yet child 0 is still one, so the positions are the same for
        // every response.
        EXPECT_EQ(xml::ChildAt(*bare, 0).type(), pugi::node_declaration);
        // The response whose severity is "Error" is the one returned; the "Info" response above
        // gives an empty node.
        EXPECT_STREQ(FirstErrorResponse(*bare).name(), "HostQueryRs");

        try {
            parse("<QBXML>\n<QBXMLMsgsRs a=\"&amp;\"></QBXML>");
            ADD_FAILURE() << "parsed a broken message";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, xml::kParseErrorBase + pugi::status_end_element_mismatch);
            EXPECT_EQ(e.description, "Start-end tags mismatch at line 2, column 26");
        }
    }
}

}  // namespace
}  // namespace corvalin::accounting

// ---- Against a generated company -------------------------------------------------------

namespace corvalin::accounting {
namespace {

// Generates one company for the whole suite and opens it anew for each test. GoogleTest builds a
// new fixture object per test, so the connection is not shared, but the file is; the tests here
// only query it, and one that changed it would affect those that run later.
class GeneratedCompanyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new corvalin::testing::TempDir();
        company::GeneratorOptions options;
        // Size and seed are fixed because the tests below rely on the company holding enough
        // records, such as more than ten invoices.
        options.size = 300;
        options.seed = 7;
        path_ = (dir_->path() / "generated.qbc").string();
        company::GenerateCompany(path_, options);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { connection_->Open("", "Corvalin", qbConnectDoNotCare, path_); }

    static corvalin::testing::TempDir* dir_;
    static std::string path_;
    std::shared_ptr<QBConnection> connection_ = std::make_shared<QBConnection>();
};

corvalin::testing::TempDir* GeneratedCompanyTest::dir_ = nullptr;
std::string GeneratedCompanyTest::path_;

// Every catalogued table's query request, as the request builder writes it, is answered.
TEST_F(GeneratedCompanyTest, EveryTableQueryIsAnswered) {
    auto tables = FindEnumeration(qbEnumIdTable);
    int withRecords = 0;
    for (const auto& table : *tables) {
        if (table->LongCode() == 42) continue;  // requested as its two kinds, 58 and 59
        const std::string request = table->XMLTag() + "QueryRq";
        SCOPED_TRACE(request);
        XMLBuilder builder(connection_);
        builder.BeginRequest(request, "", "", "");
        builder.EndRequest(request);
        // Declared outside the assertion because the macro runs its statement in a block of its
        // own, and the response is needed afterwards.
        std::shared_ptr<pugi::xml_document> response;
        ASSERT_NO_THROW(response = builder.Send());
        pugi::xml_node rs = xml::ChildAt(xml::ChildAt(xml::ChildAt(*response, 1), 0), 0);
        EXPECT_EQ(std::string(rs.name()), table->XMLTag() + "QueryRs");
        if (xml::ChildCount(rs) > 0) ++withRecords;
    }
    // A table without records is answered too, so answers alone would not show that data comes
    // back. This asks for more than 30 tables with at least one record.
    EXPECT_GT(withRecords, 30);
}

// A load in iterator blocks: the start reports the total, the continues hand out the rest.
TEST_F(GeneratedCompanyTest, IteratorBlocksAddUpToTheMetaDataCount) {
    XMLBuilder builder(connection_);
    builder.BeginRequest("InvoiceQueryRq", "MetaDataOnly", "Start", "");
    // The largest 32-bit signed value, so the block size does not limit the count that comes back.
    builder.AddElement("MaxReturned", "2147483647");
    builder.EndRequest("InvoiceQueryRq");
    auto meta = builder.Send();
    pugi::xml_node rs = xml::ChildAt(xml::ChildAt(xml::ChildAt(*meta, 1), 0), 0);
    // Attributes are read by position: 3 is the number of records the answer covers, 4 the number
    // still to come and 5 the iterator's id.
    const int total = xml::AttributeAt(rs, 3).as_int();
    ASSERT_GT(total, 10);

    builder.Reset();
    builder.BeginRequest("InvoiceQueryRq", "MetaDataAndResponseData", "Start", "");
    builder.AddElement("IncludeLinkedTxns", "1");
    builder.AddElement("IncludeLineItems", "1");
    builder.AddElement("MaxReturned", "10");
    builder.EndRequest("InvoiceQueryRq");
    auto first = builder.Send();
    rs = xml::ChildAt(xml::ChildAt(xml::ChildAt(*first, 1), 0), 0);
    // Fatal, because the id is read from position 5 and needs at least six attributes.
    ASSERT_GT(xml::AttributeCount(rs), 5u);
    EXPECT_EQ(xml::AttributeAt(rs, 3).as_int() + xml::AttributeAt(rs, 4).as_int(), total);
    // Copied into a string, as the id must be repeated in each continue request.
    const std::string iteratorId = xml::AttributeAt(rs, 5).value();
    int fetched = static_cast<int>(xml::ChildCount(rs));
    int remaining = xml::AttributeAt(rs, 4).as_int();
    // With 37 invoices, for example, the first block leaves 27, and three continues leave 17, 7
    // and 0, so fetched ends at 37.
    while (remaining > 0) {
        builder.Reset();
        builder.BeginRequest("InvoiceQueryRq", "MetaDataAndResponseData", "Continue", iteratorId);
        builder.AddElement("MaxReturned", "10");
        builder.EndRequest("InvoiceQueryRq");
        auto next = builder.Send();
        // From here rs points into next, which is released at the end of each pass. The counts are
        // therefore taken out as plain numbers before then.
        rs = xml::ChildAt(xml::ChildAt(xml::ChildAt(*next, 1), 0), 0);
        fetched += static_cast<int>(xml::ChildCount(rs));
        remaining = xml::AttributeAt(rs, 4).as_int();
    }
    EXPECT_EQ(fetched, total);
}

// A date range filter the builder writes selects what the company holds in that range.
TEST_F(GeneratedCompanyTest, DateMacroAndExplicitRangeAgree) {
    // Asks for metadata without records and without an iterator, and returns the number of
    // invoices that match the filter.
    auto count = [&](int32_t macro, com::OleDate from, com::OleDate to) {
        XMLBuilder builder(connection_);
        builder.BeginRequest("InvoiceQueryRq", "MetaDataOnly", "", "");
        builder.AddDateRangeFilter("Txn", from, to, macro);
        builder.EndRequest("InvoiceQueryRq");
        auto response = builder.Send();
        pugi::xml_node rs = xml::ChildAt(xml::ChildAt(xml::ChildAt(*response, 1), 0), 0);
        return xml::AttributeAt(rs, 3).as_int();
    };
    // Empty dates are fine here because the macro names the range; with the custom macro the
    // filter would be left out.
    const int all = count(qbDateMacroAll, {}, {});
    const int explicitAll = count(qbDateMacroCustom, com::OleDate::FromCivil(1990, 1, 1),
                                  com::OleDate::FromCivil(2100, 12, 31));
    EXPECT_GT(all, 0);
    EXPECT_EQ(all, explicitAll);
    const int lastYear =
        count(qbDateMacroCustom, com::OleDate::FromCivil(company::kSampleEndYear, 1, 1),
              com::OleDate::FromCivil(company::kSampleEndYear, 12, 31));
    EXPECT_GT(lastYear, 0);
    // Has to be strictly smaller: if the filter were ignored, the single year would give the same
    // count as the full range.
    EXPECT_LT(lastYear, all);
}

}  // namespace
}  // namespace corvalin::accounting
