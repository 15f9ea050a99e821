/*
 * Checks how a date macro becomes a from/to pair, given the current date and the first month of
 * the fiscal year. A table covers the macros for one fixed day, and a second test covers days on
 * which month lengths or period starts matter. Both bounds are inclusive, and an unset bound means
 * the range is open on that side.
 */
#include "platform/company/query/date_macro.h"

#include <gtest/gtest.h>

namespace corvalin::company {
namespace {

using com::OleDate;

struct Case {
    const char* macro;
    const char* from;  // "" for an open bound
    const char* to;
};

// Wednesday 14 August 2024; fiscal year from October.
TEST(DateMacro, ExpandsEveryMacroRelativeToToday) {
    // The time of day is set on purpose: the expected bounds are the same whole days whatever the
    // hour.
    OleDate now = OleDate::FromCivil(2024, 8, 14, 15, 30, 0);
    // Weeks run from Sunday to Saturday. With an October start, August 2024 belongs to the fiscal
    // year that began on 2023-10-01, and fiscal quarters coincide with calendar ones. The "to
    // date" forms of past periods move today back by one period: a week gives 7 August, a quarter
    // 14 May, a year 14 August 2023. NextFourWeeks starts next Sunday and covers 28 days, 18
    // August to 14 September.
    const Case cases[] = {
        {"All", "", ""},
        {"Today", "2024-08-14", "2024-08-14"},
        {"Yesterday", "2024-08-13", "2024-08-13"},
        {"ThisWeek", "2024-08-11", "2024-08-17"},
        {"ThisWeekToDate", "2024-08-11", "2024-08-14"},
        {"ThisMonth", "2024-08-01", "2024-08-31"},
        {"ThisMonthToDate", "2024-08-01", "2024-08-14"},
        {"ThisCalendarQuarter", "2024-07-01", "2024-09-30"},
        {"ThisCalendarQuarterToDate", "2024-07-01", "2024-08-14"},
        {"ThisFiscalQuarter", "2024-07-01", "2024-09-30"},
        {"ThisFiscalQuarterToDate", "2024-07-01", "2024-08-14"},
        {"ThisCalendarYear", "2024-01-01", "2024-12-31"},
        {"ThisCalendarYearToDate", "2024-01-01", "2024-08-14"},
        {"ThisFiscalYear", "2023-10-01", "2024-09-30"},
        {"ThisFiscalYearToDate", "2023-10-01", "2024-08-14"},
        {"LastWeek", "2024-08-04", "2024-08-10"},
        {"LastWeekToDate", "2024-08-04", "2024-08-07"},
        {"LastMonth", "2024-07-01", "2024-07-31"},
        {"LastMonthToDate", "2024-07-01", "2024-07-14"},
        {"LastCalendarQuarter", "2024-04-01", "2024-06-30"},
        {"LastCalendarQuarterToDate", "2024-04-01", "2024-05-14"},
        {"LastFiscalQuarter", "2024-04-01", "2024-06-30"},
        {"LastFiscalQuarterToDate", "2024-04-01", "2024-05-14"},
        {"LastCalendarYear", "2023-01-01", "2023-12-31"},
        {"LastCalendarYearToDate", "2023-01-01", "2023-08-14"},
        {"LastFiscalYear", "2022-10-01", "2023-09-30"},
        {"LastFiscalYearToDate", "2022-10-01", "2023-08-14"},
        {"NextWeek", "2024-08-18", "2024-08-24"},
        {"NextFourWeeks", "2024-08-18", "2024-09-14"},
        {"NextMonth", "2024-09-01", "2024-09-30"},
        {"NextCalendarQuarter", "2024-10-01", "2024-12-31"},
        {"NextCalendarYear", "2025-01-01", "2025-12-31"},
        {"NextFiscalQuarter", "2024-10-01", "2024-12-31"},
        {"NextFiscalYear", "2024-10-01", "2025-09-30"},
    };
    for (const Case& c : cases) {
        auto r = ExpandDateMacro(c.macro, now, 10);
        // Stops at the first macro that is not recognised, since the result is dereferenced next.
        ASSERT_TRUE(r) << c.macro;
        EXPECT_EQ(r->from.IsSet() ? r->from.ToIsoDate() : "", c.from) << c.macro;
        EXPECT_EQ(r->to.IsSet() ? r->to.ToIsoDate() : "", c.to) << c.macro;
    }
    // An unknown name gives an empty result, not an open range as "All" does.
    EXPECT_FALSE(ExpandDateMacro("NextDecade", now, 1));
}

TEST(DateMacro, ClampsToDateRangesAtMonthEnds) {
    // 31 March: last month to date ends on the last day of February (leap year).
    auto r = ExpandDateMacro("LastMonthToDate", OleDate::FromCivil(2024, 3, 31), 1);
    // February 2024 has no day 31, so the end is pulled back to day 29 instead of running over
    // into March.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->from.ToIsoDate(), "2024-02-01");
    EXPECT_EQ(r->to.ToIsoDate(), "2024-02-29");
    // A Sunday starts its own week.
    r = ExpandDateMacro("ThisWeek", OleDate::FromCivil(2024, 8, 11), 1);
    EXPECT_EQ(r->from.ToIsoDate(), "2024-08-11");
    // Fiscal year starting in January behaves as the calendar year.
    r = ExpandDateMacro("ThisFiscalYear", OleDate::FromCivil(2024, 1, 1), 1);
    // The first day of the fiscal year already belongs to the new year, not to the one before.
    EXPECT_EQ(r->from.ToIsoDate(), "2024-01-01");
    EXPECT_EQ(r->to.ToIsoDate(), "2024-12-31");
}

}  // namespace
}  // namespace corvalin::company
