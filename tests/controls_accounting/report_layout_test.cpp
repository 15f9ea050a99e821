/*
 * Checks how a report type from the catalogue shapes the layout of the report dialog, and how the
 * filters are checked against that layout. ApplyReportTypeLayout writes tabs, frames and force
 * flags into a ReportLayout, Visibility derives from it which frames show, and CheckFilters uses
 * the force flags to stop with a tab and a message. The first test passes one layout through
 * several families, so it also catches settings left over from the family before.
 */
#include "controls/accounting/report_layout.h"

#include <gtest/gtest.h>

#include "platform/accounting/report_catalogue.h"

namespace corvalin::controls {
namespace {

// Prefers a type without the NoCalendar and NoDateRange flags, so that the checks see the rule of
// the family and not an exception of one type. If the family has only flagged types, the second
// pass takes its first one; a family absent from the catalogue gives null. The catalogue keeps
// ownership of the returned type.
const accounting::QBReportType* OfFamily(int family) {
    for (const auto& type : accounting::ReportTypes())
        if (type->ReportFamily() == family && !type->NoCalendar() && !type->NoDateRange())
            return type.get();
    for (const auto& type : accounting::ReportTypes())
        if (type->ReportFamily() == family) return type.get();
    return nullptr;
}

TEST(ReportLayoutTest, TabsAndFramesFollowTheReportFamily) {
    ReportLayout layout;
    ApplyNoReportLayout(layout);
    EXPECT_FALSE(layout.okEnabled);
    for (int t = 1; t <= 6; ++t) EXPECT_FALSE(layout.tabsOn[t]);
    // Tab 0 stays on even with no report chosen, which is why the loops start at 1.
    EXPECT_TRUE(layout.tabsOn[0]);

    const auto* budget = OfFamily(2);
    const auto* detail = OfFamily(1);
    const auto* summary = OfFamily(5);
    ASSERT_TRUE(budget && detail && summary);

    ApplyReportTypeLayout(layout, *budget);
    EXPECT_TRUE(layout.okEnabled);
    EXPECT_TRUE(layout.budgetFrame);
    for (int t = 1; t <= 6; ++t) EXPECT_EQ(layout.tabsOn[t], t == 4) << t;

    ApplyReportTypeLayout(layout, *detail);
    EXPECT_FALSE(layout.budgetFrame);
    for (int t = 1; t <= 6; ++t) EXPECT_TRUE(layout.tabsOn[t]) << t;
    EXPECT_FALSE(layout.calendarFrame);
    EXPECT_TRUE(layout.openBalanceFrame);
    // The rows frame moves with the family: 1320 here, 240 for the summary type below.
    EXPECT_EQ(layout.rowsToIncludeTop, 1320);
    const auto v1 = layout.Visibility();
    EXPECT_TRUE(v1.rowsSummary);
    EXPECT_FALSE(v1.rowsToInclude);
    EXPECT_FALSE(v1.columns);

    ApplyReportTypeLayout(layout, *summary);
    const auto v5 = layout.Visibility();
    // OfFamily may have fallen back to a type flagged NoCalendar, whose calendar is hidden; the
    // second operand lets the check hold for that type too.
    EXPECT_TRUE(v5.calendar || summary->NoCalendar());
    EXPECT_FALSE(v5.openBalance);
    EXPECT_FALSE(v5.inUseAccounts);
    EXPECT_TRUE(v5.rowsToInclude);
    EXPECT_TRUE(v5.columns);
    EXPECT_FALSE(v5.rowsSummary);
    EXPECT_EQ(layout.rowsToIncludeTop, 240);

    // The catalogue need not have family 8. Applying the detail type again afterwards shows that a
    // tab switched off by one type comes back with the next.
    if (const auto* time = OfFamily(8)) {
        ApplyReportTypeLayout(layout, *time);
        EXPECT_FALSE(layout.tabsOn[1]);
        EXPECT_TRUE(layout.tabsOn[2]);
        ApplyReportTypeLayout(layout, *detail);
        EXPECT_TRUE(layout.tabsOn[1]);
    }
}

TEST(ReportLayoutTest, CatalogueFlagsHideFramesAndForceNameFilters) {
    for (const auto& type : accounting::ReportTypes()) {
        ReportLayout layout;
        ApplyReportTypeLayout(layout, *type);
        // Tested in one direction only, because a type without the flag can still lack the
        // calendar through its family. The date frame below follows its flag both ways.
        if (type->NoCalendar()) {
            EXPECT_FALSE(layout.calendarFrame) << type->Name();
        }
        EXPECT_EQ(layout.dateFrame, !type->NoDateRange()) << type->Name();
        EXPECT_EQ(layout.forceAccountsByName, type->RequiresAccountSelection()) << type->Name();
        EXPECT_EQ(layout.forceNamesByName, type->RequiresNameSelection()) << type->Name();
    }
}

TEST(ReportLayoutTest, FilterChecksBeforeOk) {
    ReportLayout layout;
    ReportSelections s;
    // A filter with nothing filled in falls back to All: accounts by type with an empty text,
    // names and classes by name with an empty list. Items lists Widget and keeps ByName.
    // CheckFilters writes these changes into s, so the steps below start from the changed
    // selections.
    s.accounts = {FilterChoice::ByType, "", {}, false};
    s.names = {FilterChoice::ByName, "", {}, false};
    s.items = {FilterChoice::ByName, "", {"Widget"}, false};
    s.classes = {FilterChoice::ByName, "", {}, false};
    s.txnChoice = FilterChoice::ByType;
    EXPECT_FALSE(CheckFilters(s, layout).stop);
    EXPECT_EQ(s.accounts.choice, FilterChoice::All);
    EXPECT_EQ(s.names.choice, FilterChoice::All);
    EXPECT_EQ(s.items.choice, FilterChoice::ByName);
    EXPECT_EQ(s.classes.choice, FilterChoice::All);
    EXPECT_EQ(s.txnChoice, FilterChoice::All);

    layout.forceAccountsByName = true;
    // With the force flag set, an empty list stops the check instead of falling back to All.
    s.accounts = {FilterChoice::ByName, "", {}, false};
    auto check = CheckFilters(s, layout);
    EXPECT_TRUE(check.stop);
    EXPECT_EQ(check.tab, 1);
    EXPECT_EQ(check.message, "This report requires an account selection.");
    s.accounts.names = {"Checking"};
    layout.forceNamesByName = true;
    check = CheckFilters(s, layout);
    EXPECT_TRUE(check.stop);
    EXPECT_EQ(check.tab, 2);
    EXPECT_EQ(check.message, "This report requires an entity selection.");
    // The first check left the choice of this filter at All, and it is not set back here: filling
    // the list is enough to satisfy the forced filter.
    s.names.names = {"Acme"};
    EXPECT_FALSE(CheckFilters(s, layout).stop);
}

}  // namespace
}  // namespace corvalin::controls
