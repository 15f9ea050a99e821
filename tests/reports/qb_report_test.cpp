// The report object: its definition as XML (a lossless round trip), the date macros, the
// report query it sends, and running it against a generated company.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_enums.h"
#include "platform/accounting/qb_report.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "tests/reports/report_test_support.h"

namespace corvalin::accounting {
namespace {

using com::OleDate;

// Takes a report object from its XML definition to its run against a generated company. The two
// lookup helpers turn tags and words into the codes the setters take, and FillEverything supplies
// the full definition that the round-trip and refusal cases share. Date macros are worked out from
// the default clock, so the fixture fixes that clock before each case and restores it afterwards.
// Cases that run a report go through the thread's shared connection, which has to be opened first
// and is closed in the teardown.
int32_t TypeOf(const char* tag) {
    return ReportTypes().FindTag(tag)->ReportType();
}

// A zero result counts as a failed lookup and is reported with the word that caused it. The case
// goes on after that, so a later mismatch on the same member usually has its cause here.
int32_t Value(const char* text, int32_t enumerationId) {
    int32_t v = LibraryRoot::ForThread()->GetEnumValue(text, enumerationId);
    EXPECT_NE(v, 0) << text;
    return v;
}

// A report with every member away from its default.
void FillEverything(QBReport& r) {
    // This tag selects a general detail report, which fixes the root element of the written
    // definition; the round-trip case checks that name.
    r.SetReportType(TypeOf("SalesByCustomerDetail"));
    // Ampersand, angle brackets and quotes have to be escaped in the XML and come back unchanged;
    // the entity names below put the same strain on the filter lists.
    r.SetMemorizedName("Q1 <sales> & \"more\"");
    // Custom leaves the two dates to the caller. A named macro would compute both itself when set.
    r.SetDateMacro(qbReportDateMacroCustom);
    r.SetFromDate(OleDate::FromCivil(2024, 1, 1));
    r.SetToDate(OleDate::FromCivil(2024, 3, 31));
    r.SetFiscalYear(2024);
    // The three budget members get different codes, 2, 3 and 1, so a load that mixed them up would
    // fail the comparison. The rows and columns to include differ in the same way.
    r.SetBudgetCriterion(2);
    r.SetBudgetColumnsSummary(3);
    r.SetBudgetRowsSummary(1);
    r.SetCalendar(2);
    r.SetRowsToInclude(2);
    r.SetColumnsToInclude(3);
    r.SetColumnsSummary(Value("Month", qbEnumIdSummarizeBy));
    r.SetRowsSummary(Value("Customer", qbEnumIdSummarizeBy));
    r.SetIncludeSubColumns(true);
    r.SetOpenBalanceAsOfEndDate(true);
    r.SetInUseAccountsOnly(true);
    r.SetBasis("Cash");
    r.SetDetailLevel(Value("Summary Only", qbEnumIdDetailLevel));
    r.SetPostingStatus(Value("Posting", qbEnumIdPostingStatus));
    r.Filter().AccountFilter().SetType(Value("Income And Expense", qbEnumIdReportAccountType));
    r.Filter().AccountFilter().Names().Add("Sales:Retail");
    r.Filter().EntityFilter().Names().Add("Acme & Sons");
    r.Filter().EntityFilter().Names().Add("Bolt <Ltd>");
    // The item filter selects by ID where the others select by name, so both kinds of list pass
    // through the XML.
    r.Filter().ItemFilter().IDs().Add("80000012-1234567890");
    r.Filter().ItemFilter().SetIncludeSubs(true);
    r.Filter().ClassFilter().Names().Add("East");
    r.Filter().ClassFilter().SetIncludeSubs(true);
    r.Filter().TxnTypeFilter().Add(Value("Invoice", qbEnumIdTxnType));
    r.Filter().TxnTypeFilter().Add(Value("Sales Receipt", qbEnumIdTxnType));
    // Column order is part of the definition. The round-trip case later overwrites Item(1), which
    // is this Date column.
    r.Columns().Add(Value("Date", qbEnumIdReportColumn));
    r.Columns().Add(Value("Amount", qbEnumIdReportColumn));
}

// Runs each case at 10:30 on 20 May 2024. The clock and the shared connection live outside the
// report objects, so they are put back here to keep one case from affecting the next.
class QBReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_ = std::make_shared<com::ManualClock>(OleDate::FromCivil(2024, 5, 20, 10, 30));
        // The old clock has to be fetched before the new one is installed; the other way round,
        // the teardown would restore the manual clock.
        saved_ = com::DefaultClockPtr();
        com::SetDefaultClock(clock_);
    }
    void TearDown() override {
        com::SetDefaultClock(saved_);
        reports::testing::SetCannedReportResponse("");
        // The connection belongs to the thread's library root and stays open after a run. Several
        // cases never open it, hence the check before closing.
        auto c = LibraryRoot::ForThread()->SharedConnection();
        if (c->IsOpen()) c->Close();
    }
    // Held as the concrete type so that a case can move the day with SetNow after the clock has
    // been installed as the default.
    std::shared_ptr<com::ManualClock> clock_;
    std::shared_ptr<com::Clock> saved_;
};

// Compares a loaded report with its source twice. SameDefinition notices a member that was never
// written, and the text comparison notices a member that SameDefinition itself might pass over.
TEST_F(QBReportTest, DefinitionSurvivesLoadChangeAndLoadAgain) {
    QBReport a;
    FillEverything(a);
    std::string xml = a.XML();
    // The definition is a bare element, unlike the document Run returns, which starts with a
    // declaration.
    EXPECT_EQ(xml.find("<?xml"), std::string::npos);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    EXPECT_STREQ(doc.document_element().name(), "GeneralDetailReportQueryRq");
    // pugixml also parses text with several top-level elements, so successful parsing alone does
    // not prove that there is a single root.
    EXPECT_EQ(std::distance(doc.children().begin(), doc.children().end()), 1);

    QBReport b;
    b.LoadXML(xml);
    EXPECT_TRUE(b.SameDefinition(a));
    EXPECT_EQ(b.XML(), xml);

    // Change, write, load again: the change and everything else survive.
    b.Filter().EntityFilter().Names().Add("Third");
    b.SetBasis("Accrual");
    // Changes an existing entry in place, Date to Memo, while the name above is appended, so both
    // kinds of edit go through the XML.
    b.Columns().Item(1).SetColumnType(Value("Memo", qbEnumIdReportColumn));
    QBReport c;
    c.LoadXML(b.XML());
    EXPECT_TRUE(c.SameDefinition(b));
    // Shows that the comparison can say no: c differs from a in its basis, its first column and
    // its third entity name.
    EXPECT_FALSE(c.SameDefinition(a));
    // Items count from one, so the appended name follows the two that FillEverything added.
    EXPECT_EQ(c.Filter().EntityFilter().Names().Item(3), "Third");
    EXPECT_EQ(c.MemorizedName(), "Q1 <sales> & \"more\"");

    // A fresh report writes a definition that loads as a fresh report.
    QBReport empty, back;
    back.LoadXML(empty.XML());
    EXPECT_TRUE(back.SameDefinition(empty));
}

// Setting a named macro computes both dates at once from the clock, while Custom changes the macro
// alone and keeps whatever dates are there.
TEST_F(QBReportTest, NamedDateMacrosComputeTheirDatesAndCustomKeepsThem) {
    QBReport r;
    r.SetDateMacro(qbReportDateMacroThisMonthToDate);
    EXPECT_EQ(r.FromDate(), OleDate::FromCivil(2024, 5, 1));
    EXPECT_EQ(r.ToDate(), OleDate::FromCivil(2024, 5, 20));
    // On 20 May the running quarter is April to June, so the last quarter is 1 January to 31
    // March.
    r.SetDateMacro(Value("Last Quarter", qbEnumIdReportDateMacro));
    EXPECT_EQ(r.FromDate(), OleDate::FromCivil(2024, 1, 1));
    EXPECT_EQ(r.ToDate(), OleDate::FromCivil(2024, 3, 31));

    // Moves only the start. After the switch to Custom the report holds this edited start together
    // with the end that Last Quarter had computed.
    r.SetFromDate(OleDate::FromCivil(2023, 7, 4));
    r.SetDateMacro(qbReportDateMacroCustom);
    EXPECT_EQ(r.FromDate(), OleDate::FromCivil(2023, 7, 4));
    EXPECT_EQ(r.ToDate(), OleDate::FromCivil(2024, 3, 31));

    // All has no bounds, so both dates become unset instead of holding some very early and very
    // late day.
    r.SetDateMacro(qbReportDateMacroAll);
    EXPECT_FALSE(r.FromDate().IsSet());
    EXPECT_FALSE(r.ToDate().IsSet());

    // A stored named period means that period of the day it is loaded.
    r.SetDateMacro(qbReportDateMacroThisMonthToDate);
    std::string xml = r.XML();
    // The clock moves to 9 August after the text was written. Loading works the macro out again,
    // so the new report covers 1 to 9 August although the first one held dates in May.
    clock_->SetNow(OleDate::FromCivil(2024, 8, 9));
    QBReport later;
    later.LoadXML(xml);
    EXPECT_EQ(later.DateMacro(), qbReportDateMacroThisMonthToDate);
    EXPECT_EQ(later.FromDate(), OleDate::FromCivil(2024, 8, 1));
    EXPECT_EQ(later.ToDate(), OleDate::FromCivil(2024, 8, 9));
}

// Loading is all or nothing. The bad texts go one after another into the same filled report, and
// its written form must be unchanged after each refusal; a loader that assigned members while
// still reading would leave traces.
TEST_F(QBReportTest, RefusedDefinitionsLeaveTheReportAsItWas) {
    QBReport r;
    FillEverything(r);
    const std::string before = r.XML();
    // The texts fail at different depths: unparsable text, a foreign root, an unknown type, a
    // detail type inside the summary query, an unknown choice of rows, a word in place of a date,
    // and an unknown element.
    const char* bad[] = {
        "not xml at all",
        "<Report/>",
        "<GeneralSummaryReportQueryRq><GeneralSummaryReportType>NoSuchReport</"
        "GeneralSummaryReportType>"
        "</GeneralSummaryReportQueryRq>",
        "<GeneralSummaryReportQueryRq><GeneralSummaryReportType>TxnListByDate</"
        "GeneralSummaryReportType>"
        "</GeneralSummaryReportQueryRq>",
        "<GeneralSummaryReportQueryRq><ReportBasis>Cash</ReportBasis><ReturnRows>Some</ReturnRows>"
        "</GeneralSummaryReportQueryRq>",
        "<GeneralSummaryReportQueryRq><ReportPeriod><FromReportDate>yesterday</FromReportDate></"
        "ReportPeriod>"
        "</GeneralSummaryReportQueryRq>",
        "<GeneralSummaryReportQueryRq><Surprise/></GeneralSummaryReportQueryRq>",
    };
    for (const char* text : bad) {
        EXPECT_THROW(r.LoadXML(text), com::ComError) << text;
        EXPECT_EQ(r.XML(), before) << text;
    }
}

// The request is narrower than the definition: members the chosen query has no element for are
// left out without an error. The case searches the text for what must be there, what must not, and
// the order of the elements.
TEST_F(QBReportTest, RequestCarriesOnlyWhatTheQueryTakes) {
    QBReport pl;
    pl.SetReportType(TypeOf("ProfitAndLossStandard"));
    pl.SetDateMacro(qbReportDateMacroThisMonthToDate);
    pl.SetFiscalYear(2024);  // a budget member: kept, never sent
    pl.SetColumnsSummary(Value("Quarter", qbEnumIdSummarizeBy));
    pl.Columns().Add(Value("Amount", qbEnumIdReportColumn));  // detail reports only
    pl.SetBasis("Cash");
    std::string rq = pl.RequestXML();
    // A named macro is sent as its word, and no period with computed dates goes along with it.
    EXPECT_NE(rq.find("<ReportDateMacro>ThisMonthToDate</ReportDateMacro>"), std::string::npos)
        << rq;
    EXPECT_EQ(rq.find("ReportPeriod"), std::string::npos);
    EXPECT_EQ(rq.find("FiscalYear"), std::string::npos);
    EXPECT_EQ(rq.find("IncludeColumn"), std::string::npos);
    // Published order: the basis comes last although it was set early.
    EXPECT_LT(rq.find("SummarizeColumnsBy"), rq.find("ReportBasis"));
    EXPECT_LT(rq.find("<GeneralSummaryReportType>"), rq.find("ReportDateMacro"));

    QBReport aging;
    aging.SetReportType(TypeOf("ARAgingSummary"));
    // Under Custom the period carries only the dates that are set. Here that is the end alone, so
    // no start element may appear.
    aging.SetDateMacro(qbReportDateMacroCustom);
    aging.SetToDate(OleDate::FromCivil(2024, 6, 30));
    // In an aging request this flag turns into the word ReportEndDate, which ages the balances as
    // of the end of the period.
    aging.SetOpenBalanceAsOfEndDate(true);
    rq = aging.RequestXML();
    EXPECT_NE(rq.find("<ReportAgingAsOf>ReportEndDate</ReportAgingAsOf>"), std::string::npos) << rq;
    EXPECT_NE(rq.find("<ToReportDate>2024-06-30</ToReportDate>"), std::string::npos);
    EXPECT_EQ(rq.find("FromReportDate"), std::string::npos);

    QBReport none;
    // Without a type there is no query to name, so building a request fails, although the
    // definition of such a report can still be written and loaded.
    EXPECT_THROW(none.RequestXML(), com::ComError);
}

// The entity filter cannot send a type together with names, nor several names once their children
// are included. RequestXML itself refuses these, so no company has to be open.
TEST_F(QBReportTest, FilterTheQueryCannotExpressIsRefusedBeforeSending) {
    QBReport r;
    r.SetReportType(TypeOf("SalesByCustomerSummary"));
    r.Filter().EntityFilter().SetType(Value("Customer", qbEnumIdNameType));
    r.Filter().EntityFilter().Names().Add("Someone");
    try {
        r.RequestXML();
        // A call that returned normally would skip the handler and let the case pass, so reaching
        // this line has to count as a failure.
        FAIL() << "type and names together were sent";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, kErrInvalidFilterCombination);
    }
    // Zero takes the type away again, which removes the first conflict and leaves the names as the
    // only choice.
    r.Filter().EntityFilter().SetType(0);
    // The list still holds the first name, so this is the second one, and together with the
    // children flag it is refused.
    r.Filter().EntityFilter().Names().Add("Someone else");
    r.Filter().EntityFilter().SetIncludeSubs(true);
    EXPECT_THROW(r.RequestXML(), com::ComError);
    // Clearing the names leaves the children flag on, so the single name added next is sent as
    // FullNameWithChildren.
    r.Filter().EntityFilter().Names().Clear();
    r.Filter().EntityFilter().Names().Add("Only one");
    EXPECT_NE(r.RequestXML().find("<FullNameWithChildren>Only one</FullNameWithChildren>"),
              std::string::npos);
}

// Puts the same question twice, once through the report object and once directly to the company,
// so the expected figure needs no fixed number that would depend on the generated data.
TEST_F(QBReportTest, RunAnswersFromTheOpenCompany) {
    auto connection = reports::testing::OpenShared(reports::testing::SharedCompany());
    QBReport r;
    r.SetReportType(TypeOf("SalesByCustomerSummary"));
    r.SetDateMacro(qbReportDateMacroCustom);
    r.SetFromDate(OleDate::FromCivil(2024, 1, 1));
    r.SetToDate(OleDate::FromCivil(2024, 12, 31));
    auto doc = r.Run();
    ASSERT_TRUE(doc);
    // Declaration first, then the QBXML element: the form report storage reads by position.
    EXPECT_EQ(doc->first_child().type(), pugi::node_declaration);
    pugi::xml_node rs = doc->child("QBXML").child("QBXMLMsgsRs").first_child();
    EXPECT_STREQ(rs.name(), "GeneralSummaryReportQueryRs");

    // Must stay alive as long as the expected node is used: a pugixml node is only a handle into
    // the document that owns it.
    pugi::xml_document direct;
    pugi::xml_node expected =
        reports::testing::AskReport(reports::testing::SharedCompany(),
                                    "<GeneralSummaryReportQueryRq><GeneralSummaryReportType>"
                                    "SalesByCustomerSummary</GeneralSummaryReportType>"
                                    "<ReportPeriod><FromReportDate>2024-01-01</"
                                    "FromReportDate><ToReportDate>2024-12-31</ToReportDate>"
                                    "</ReportPeriod></GeneralSummaryReportQueryRq>",
                                    direct);
    // The last cell of the last row is the grand total. One side is wrapped in std::string so that
    // the texts are compared and not their addresses.
    EXPECT_EQ(rs.child("ReportRet")
                  .child("ReportData")
                  .last_child()
                  .last_child()
                  .attribute("value")
                  .as_string(),
              std::string(expected.child("ReportRet")
                              .child("ReportData")
                              .last_child()
                              .last_child()
                              .attribute("value")
                              .as_string()));

    const QBReportResult& result = r.Result();
    EXPECT_EQ(result.ColumnCount(), rs.child("ReportRet").child("NumColumns").text().as_int());
    EXPECT_EQ(result.RowCount(), rs.child("ReportRet").child("NumRows").text().as_int());
    // Result rows and cells count from one, so RowCount() is itself the index of the last row.
    EXPECT_EQ(result.Row(result.RowCount()).RowKind(), qbRowTotal);
    EXPECT_EQ(result.Row(result.RowCount()).Cell(1).Value(), "TOTAL");

    // Reading the result document runs the report again, with the settings of that moment.
    r.SetToDate(OleDate::FromCivil(2024, 1, 31));
    auto january = r.ResultDocument();
    // The first document is still held here, so its address cannot have been reused and different
    // pointers prove a new document.
    EXPECT_NE(january.get(), doc.get());
    EXPECT_STREQ(january->child("QBXML")
                     .child("QBXMLMsgsRs")
                     .first_child()
                     .child("ReportRet")
                     .child_value("ReportSubtitle"),
                 "January 1, 2024 through January 31, 2024");
}

// A nonzero status in the company's answer reaches the caller as a ComError whose number is that
// status. This differs from the filter refusals above, which arise before anything is sent.
TEST_F(QBReportTest, ErrorStatusesBecomeErrorsWithTheStatusCode) {
    reports::testing::OpenShared(reports::testing::SharedCompany());
    QBReport budget;
    budget.SetReportType(TypeOf("ProfitAndLossBudgetOverview"));
    budget.SetFiscalYear(2024);
    try {
        budget.Run();
        FAIL() << "a budget report was computed";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, 3250);
    }

    QBReport list;
    list.SetReportType(TypeOf("TxnListByDate"));
    list.Columns().Add(Value("Wage Base", qbEnumIdReportColumn));
    try {
        list.Run();
        FAIL() << "an unknown column was accepted";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, 3110);
        // The picker cuts the column's name from the 23rd character to the next quote.
        std::string d = e.description;
        // The message opens with the words Invalid column value, a space and a quote, 22
        // characters in all, so the name starts at index 22 and ends before the next quote. It
        // reads WageBase without the space because the request carries the XML word, not the
        // display text.
        EXPECT_EQ(d.substr(22, d.find('"', 22) - 22), "WageBase");
    }
}

}  // namespace
}  // namespace corvalin::accounting
