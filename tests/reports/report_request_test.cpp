// Report queries sent through the company's own request processor, so they pass the check
// against the published definitions before the report is made: the date choices of a report
// query are optional alternatives, not required elements.
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/com/com_error.h"
#include "platform/company/request_processor.h"
#include "platform/company/sdk_errors.h"
#include "tests/reports/report_test_support.h"

namespace corvalin::reports::testing {
namespace {

// Sends one request element to the company through a fresh processor session and returns
// the whole response document.
std::string Send(const std::string& request) {
    // The processor is local to the call, so no session state carries over from one request to the
    // next.
    company::RequestProcessor rp;
    rp.OpenConnection("", "report request tests");
    const std::string ticket = rp.BeginSession(SharedCompany(), company::kFileOpenDoNotCare);
    // Ends the session when Send leaves, by return or by exception. The refusal test needs this,
    // because ProcessRequest throws there. The guard is declared after rp and so is destroyed
    // before it, which keeps its reference valid; the session ends before the connection closes.
    struct Close {
        company::RequestProcessor& rp;
        std::string ticket;
        ~Close() {
            rp.EndSession(ticket);
            rp.CloseConnection();
        }
    } close{rp, ticket};
    // The request text is spliced in unescaped, so callers must pass well-formed XML. The returned
    // string is built before the guard closes the session.
    return rp.ProcessRequest(
        ticket,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<?qbxml version=\"13.0\"?>\n"
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\">" +
            request + "</QBXMLMsgsRq></QBXML>");
}

// The returned node is only a handle into doc, so the caller must keep doc alive while using it.
// The answer itself may be a temporary, since load_string parses its own copy. If the expected
// elements are absent the result is a null node, whose name and attributes read as empty, so the
// callers' checks fail instead of crashing.
pugi::xml_node FirstResponse(const std::string& answer, pugi::xml_document& doc) {
    doc.load_string(answer.c_str());
    return doc.child("QBXML").child("QBXMLMsgsRs").first_child();
}

// Places inner directly after the report type; an empty inner gives a query with no date elements
// at all. The requestID of 5 is what the first test expects back in the response.
std::string ProfitAndLoss(const std::string& inner) {
    return "<GeneralSummaryReportQueryRq requestID=\"5\"><GeneralSummaryReportType>"
           "ProfitAndLossStandard</GeneralSummaryReportType>" +
           inner + "</GeneralSummaryReportQueryRq>";
}

// This is a plain char pointer, so it must be wrapped in std::string before another literal can be
// appended with +.
const char* kPeriod =
    "<ReportPeriod><FromReportDate>2024-01-01</FromReportDate>"
    "<ToReportDate>2024-12-31</ToReportDate></ReportPeriod>";

TEST(ReportRequestTest, ProfitAndLossPassesTheDefinitionCheckWithEitherDateChoice) {
    const std::string cases[] = {
        kPeriod,
        "<ReportDateMacro>LastYear</ReportDateMacro>",
        // Both date choices of the request, each with one alternative.
        std::string(kPeriod) + "<ReportModifiedDateRangeMacro>All</ReportModifiedDateRangeMacro>",
        "<ReportDateMacro>All</ReportDateMacro><ReportModifiedDateRangeFilter>"
        "<FromReportModifiedDate>2020-01-01</FromReportModifiedDate>"
        "</ReportModifiedDateRangeFilter><ReportBasis>Accrual</ReportBasis>",
    };
    for (const std::string& inner : cases) {
        SCOPED_TRACE(inner);
        pugi::xml_document doc;
        pugi::xml_node rs = FirstResponse(Send(ProfitAndLoss(inner)), doc);
        ASSERT_STREQ(rs.name(), "GeneralSummaryReportQueryRs");
        EXPECT_STREQ(rs.attribute("requestID").value(), "5");
        // Compared as text so that a missing attribute, which reads as "", fails; as_int() would
        // turn it into 0 and pass. The assertion is fatal, so later cases are not run after a
        // failure.
        ASSERT_STREQ(rs.attribute("statusCode").value(), "0")
            << rs.attribute("statusMessage").value();
        pugi::xml_node ret = rs.child("ReportRet");
        EXPECT_STREQ(ret.child_value("ReportTitle"), "Profit & Loss");
        // Checking the final row shows that the report body runs through to its net income total,
        // not merely that a title came back.
        pugi::xml_node last = ret.child("ReportData").last_child();
        EXPECT_STREQ(last.name(), "TotalRow");
        EXPECT_STREQ(
            last.find_child_by_attribute("ColData", "colID", "1").attribute("value").value(),
            "Net Income");
    }
}

// Every report query with only what its definition requires gets past the check: it is
// answered, or refused as a report the company cannot make (3250), never as incomplete.
TEST(ReportRequestTest, EveryReportQueryNeedsNoDateElement) {
    const std::string requests[] = {
        ProfitAndLoss(""),
        "<GeneralDetailReportQueryRq><GeneralDetailReportType>TxnListByDate"
        "</GeneralDetailReportType></GeneralDetailReportQueryRq>",
        "<AgingReportQueryRq><AgingReportType>ARAgingSummary</AgingReportType>"
        "</AgingReportQueryRq>",
        "<BudgetSummaryReportQueryRq><BudgetSummaryReportType>ProfitAndLossBudgetOverview"
        "</BudgetSummaryReportType><FiscalYear>2024</FiscalYear></BudgetSummaryReportQueryRq>",
        "<CustomDetailReportQueryRq><CustomDetailReportType>CustomTxnDetail"
        "</CustomDetailReportType><SummarizeRowsBy>Account</SummarizeRowsBy>"
        "<IncludeColumn>Amount</IncludeColumn></CustomDetailReportQueryRq>",
        "<CustomSummaryReportQueryRq><CustomSummaryReportType>CustomSummary"
        "</CustomSummaryReportType><SummarizeColumnsBy>TotalOnly</SummarizeColumnsBy>"
        "<SummarizeRowsBy>Account</SummarizeRowsBy></CustomSummaryReportQueryRq>",
        "<JobReportQueryRq><JobReportType>JobProfitabilitySummary</JobReportType>"
        "</JobReportQueryRq>",
        "<PayrollDetailReportQueryRq><PayrollDetailReportType>PayrollItemDetail"
        "</PayrollDetailReportType></PayrollDetailReportQueryRq>",
        "<PayrollSummaryReportQueryRq><PayrollSummaryReportType>PayrollSummary"
        "</PayrollSummaryReportType></PayrollSummaryReportQueryRq>",
        "<TimeReportQueryRq><TimeReportType>TimeByName</TimeReportType></TimeReportQueryRq>",
    };
    for (const std::string& request : requests) {
        SCOPED_TRACE(request);
        pugi::xml_document doc;
        pugi::xml_node rs = FirstResponse(Send(request), doc);
        // The default of -1 makes a response without a status code fail the check below instead of
        // counting as success.
        const int status = rs.attribute("statusCode").as_int(-1);
        EXPECT_TRUE(status == 0 || status == 3250)
            << status << " " << rs.attribute("statusMessage").value();
        // Report data must be present exactly when the status is 0: for 3250 both sides are false,
        // and a success without ReportRet fails.
        EXPECT_EQ(status == 0, bool(rs.child("ReportRet")));
    }
}

// The alternatives of one choice cannot be given together.
TEST(ReportRequestTest, BothAlternativesOfADateChoiceAreRefused) {
    // One pair for each date choice: period with macro, then modified-date filter with
    // modified-date macro.
    const std::string together[] = {
        std::string(kPeriod) + "<ReportDateMacro>ThisYear</ReportDateMacro>",
        "<ReportModifiedDateRangeFilter><FromReportModifiedDate>2020-01-01"
        "</FromReportModifiedDate></ReportModifiedDateRangeFilter>"
        "<ReportModifiedDateRangeMacro>All</ReportModifiedDateRangeMacro>"};
    for (const std::string& inner : together) {
        SCOPED_TRACE(inner);
        try {
            Send(ProfitAndLoss(inner));
            // Reached only if Send did not throw. The failure is non-fatal, so the other pair is
            // still tried.
            ADD_FAILURE() << "accepted";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, company::sdk::kParseError);
            // The wording is checked besides the number, so a parse error on other grounds does
            // not pass for this refusal.
            EXPECT_NE(e.description.find("cannot be used together"), std::string::npos)
                << e.description;
        }
    }
}

}  // namespace
}  // namespace corvalin::reports::testing
