/*
 * Checks both directions between the settings picked for a report and a QBReport: BuildReport
 * writes a ReportSelections onto a report, and LoadReportSelections reads one back. The tests
 * differ in what the target report already holds, since a fresh one shows what is carried over and
 * a filled one shows what is replaced, cleared or left alone. Types come from the catalogue by
 * group, because budget reports follow rules of their own.
 */
#include "controls/accounting/report_selections.h"

#include <gtest/gtest.h>

#include "platform/accounting/qb_report.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/com/com_error.h"

namespace corvalin::controls {
namespace {

// The first type in catalogue order inside the budget group for true, outside it for false; null
// if there is none.
std::shared_ptr<const accounting::QBReportType> TypeOfGroup(bool budget) {
    for (const auto& type : accounting::ReportTypes())
        if ((type->GroupCode() == kBudgetGroupCode) == budget) return type;
    return nullptr;
}

// Positions count from 1. Selections hold such choices as display texts, not as codes.
std::string Choice(const std::shared_ptr<const accounting::QBEnumeration>& e, int i) {
    return e->Item(i)->Description();
}

TEST(ReportSelectionsTest, SelectionsSurviveBuildXmlAndLoad) {
    auto type = TypeOfGroup(false);
    ASSERT_TRUE(type);
    ReportSelections s;
    s.reportName = type->Name();
    // With this macro the report takes the two dates below; with 6, in the next test, it does not.
    s.dateMacro = 25;
    s.fromDate = com::OleDate::FromCivil(2025, 1, 1);
    s.toDate = com::OleDate::FromCivil(2025, 3, 31);
    s.openBalanceAsOfEndDate = true;
    s.inUseAccountsOnly = true;
    s.calendarIndex = 2;
    s.rowsToIncludeIndex = 3;
    s.columnsToIncludeIndex = 1;
    s.columnsSummaryIndex = 2;
    s.includeSubColumns = true;
    s.rowsSummaryIndex = 1;
    s.basisText = "Cash";
    s.detailLevel = 2;
    s.postingStatus = 1;
    // In order: the choice, the type text, the names and the sub-entries flag.
    s.accounts = {FilterChoice::ByName, "", {"Checking", "Savings:Reserve"}, true};
    s.names = {FilterChoice::ByType, Choice(accounting::NameTypeFilterChoices(), 1), {}, false};
    s.classes = {FilterChoice::ByName, "", {"East"}, false};
    s.txnChoice = FilterChoice::ByType;
    s.txnTypes = {Choice(accounting::TxnTypeFilterChoices(), 1),
                  Choice(accounting::TxnTypeFilterChoices(), 2)};
    s.columnsSelected = true;
    s.columns = {Choice(accounting::ReportColumnChoices(), 2),
                 Choice(accounting::ReportColumnChoices(), 1)};

    accounting::QBReport report;
    BuildReport(s, {}, true, report);
    accounting::QBReport stored;
    // Loading into a second, new report means that only what the XML carries can reach the checks.
    stored.LoadXML(report.XML());
    const ReportSelections back = LoadReportSelections(stored);

    EXPECT_EQ(back.reportName, s.reportName);
    EXPECT_EQ(back.dateMacro, 25);
    EXPECT_EQ(back.fromDate, s.fromDate);
    EXPECT_EQ(back.toDate, s.toDate);
    EXPECT_TRUE(back.openBalanceAsOfEndDate);
    EXPECT_TRUE(back.inUseAccountsOnly);
    EXPECT_EQ(back.calendarIndex, 2);
    EXPECT_EQ(back.rowsToIncludeIndex, 3);
    EXPECT_EQ(back.columnsToIncludeIndex, 1);
    EXPECT_EQ(back.columnsSummaryIndex, 2);
    EXPECT_TRUE(back.includeSubColumns);
    EXPECT_EQ(back.rowsSummaryIndex, 1);
    EXPECT_EQ(back.basisText, "Cash");
    EXPECT_EQ(back.detailLevel, 2);
    EXPECT_EQ(back.postingStatus, 1);
    EXPECT_EQ(back.accounts.choice, FilterChoice::ByName);
    EXPECT_EQ(back.accounts.names, s.accounts.names);
    EXPECT_TRUE(back.accounts.includeSubs);
    EXPECT_EQ(back.names.choice, FilterChoice::ByType);
    EXPECT_EQ(back.names.typeText, s.names.typeText);
    EXPECT_EQ(back.items.choice, FilterChoice::All);
    EXPECT_EQ(back.classes.choice, FilterChoice::ByName);
    EXPECT_EQ(back.classes.names, s.classes.names);
    EXPECT_EQ(back.txnChoice, FilterChoice::ByType);
    EXPECT_EQ(back.txnTypes, s.txnTypes);
    EXPECT_TRUE(back.columnsSelected);
    EXPECT_EQ(back.columns, s.columns);
}

TEST(ReportSelectionsTest, HiddenDefaultAndNamedSettingsAreNotWritten) {
    auto type = TypeOfGroup(false);
    ReportSelections s;
    s.reportName = type->Name();
    s.dateMacro = 6;  // a named macro: the report's own range stands
    s.fromDate = com::OleDate::FromCivil(2001, 1, 1);
    s.basisText = "Default";
    s.calendarIndex = 0;
    s.openBalanceAsOfEndDate = true;
    s.accounts.choice = FilterChoice::ByType;  // no type chosen
    accounting::QBReport report;
    // Values unlike the defaults make the difference visible: the calendar goes from 3 back to 0,
    // while the posting status stays 2 because the selections leave it alone.
    report.SetCalendar(3);
    report.SetBasis("Accrual");
    report.SetPostingStatus(2);
    ReportLayoutVisibility layout;
    // Hiding the open balance choice keeps its true value in the selections from reaching the
    // report.
    layout.openBalance = false;
    BuildReport(s, layout, false, report);
    EXPECT_NE(report.FromDate(), s.fromDate);
    EXPECT_EQ(report.Calendar(), 0);  // "Default" chosen again
    EXPECT_EQ(report.Basis(), "");
    EXPECT_FALSE(report.OpenBalanceAsOfEndDate());
    EXPECT_EQ(report.PostingStatus(), 2);
    // ByType without a type text writes type 0, which reads back as All, so the incomplete choice
    // does not survive.
    EXPECT_EQ(report.Filter().AccountFilter().Type(), 0);
    EXPECT_EQ(LoadReportSelections(report).accounts.choice, FilterChoice::All);

    s.reportName = "No Such Report";
    EXPECT_THROW(BuildReport(s, {}, true, report), com::ComError);
}

// A writer that skipped values equal to the defaults would pass on a new report but fail here,
// where true, true and 2 are already stored.
TEST(ReportSelectionsTest, EditsBackToTheDefaultsReachAStoredReport) {
    auto type = TypeOfGroup(false);
    accounting::QBReport report;
    report.SetReportType(type->Code());
    report.SetOpenBalanceAsOfEndDate(true);
    report.SetInUseAccountsOnly(true);
    report.SetCalendar(2);
    ReportSelections s = LoadReportSelections(report);
    EXPECT_TRUE(s.openBalanceAsOfEndDate);
    EXPECT_TRUE(s.inUseAccountsOnly);
    s.openBalanceAsOfEndDate = false;  // "Today"
    s.inUseAccountsOnly = false;
    s.calendarIndex = 0;  // "Default"
    BuildReport(s, {}, false, report);
    EXPECT_FALSE(report.OpenBalanceAsOfEndDate());
    EXPECT_FALSE(report.InUseAccountsOnly());
    EXPECT_EQ(report.Calendar(), 0);
    accounting::QBReport reloaded;
    reloaded.LoadXML(report.XML());
    EXPECT_FALSE(reloaded.OpenBalanceAsOfEndDate());
    EXPECT_FALSE(reloaded.InUseAccountsOnly());
    EXPECT_EQ(reloaded.Calendar(), 0);
}

TEST(ReportSelectionsTest, BudgetReportsTakeOnlyBudgetSettings) {
    auto type = TypeOfGroup(true);
    ASSERT_TRUE(type);
    accounting::QBReport report;
    report.SetDateMacro(6);
    // Read after the macro is set, so a range that the macro brings is part of the baseline.
    const auto from = report.FromDate();
    report.SetBasis("Cash");
    report.Filter().AccountFilter().Names().Add("Old");

    ReportSelections s;
    s.reportName = type->Name();
    s.fiscalYear = "2024";
    s.budgetCriterion = 1;
    s.budgetColumnsSummary = 2;
    s.budgetRowsSummary = 3;
    // Dates, macro and basis do not apply to a budget type: 25 and Accrual are given here, and 6
    // and Cash remain.
    s.dateMacro = 25;
    s.basisText = "Accrual";
    s.classes = {FilterChoice::ByName, "", {"West"}, true};
    BuildReport(s, {}, true, report);
    EXPECT_EQ(report.FiscalYear(), 2024);
    EXPECT_EQ(report.BudgetRowsSummary(), 3);
    EXPECT_EQ(report.DateMacro(), 6);
    EXPECT_EQ(report.FromDate(), from);
    EXPECT_EQ(report.Basis(), "Cash");
    EXPECT_EQ(report.Filter().AccountFilter().Names().Count(), 0);  // the filter is reset
    EXPECT_EQ(report.Filter().ClassFilter().Names().Items(), std::vector<std::string>{"West"});

    const auto back = LoadReportSelections(report);
    EXPECT_EQ(back.fiscalYear, "2024");
    EXPECT_EQ(back.budgetCriterion, 1);

    // The selections keep the year as text and the report keeps it as a number, "2024" becoming
    // 2024 and back; text that is no number raises an error.
    s.fiscalYear = "next year";
    EXPECT_THROW(BuildReport(s, {}, true, report), com::ComError);
}

}  // namespace
}  // namespace corvalin::controls
