/*
 * Turns a DateMacro name and a day into the inclusive first and last day it stands for.
 * ExpandDateMacro first works out the starts of the current week, month, quarters and years, then
 * each name picks its range from these anchors by shifting them by whole days or months. Month
 * arithmetic runs on a single count of months, year * 12 + month - 1, so that steps across a year
 * end carry by themselves. Nothing is kept between calls.
 */
#include "platform/company/query/date_macro.h"

#include <algorithm>
#include <cmath>

namespace corvalin::company {

namespace {

using com::OleDate;

struct Civil {
    int y, m, d;
};

Civil ToCivil(OleDate date) {
    int y, mo, d, h, mi, s;
    date.ToCivil(y, mo, d, h, mi, s);
    return {y, mo, d};
}

OleDate Day(int y, int m, int d) {
    return OleDate::FromCivil(y, m, d);
}

// The same day of the month `months` months away, clamped to that month's last day.
OleDate ShiftMonths(Civil c, int months) {
    // 31 March 2024 shifted by -1 gives 2024 * 12 + 2 - 1 = 24289, which is year 2024 with
    // remainder 1, so February, and the day is clamped from 31 to 29.
    int total = c.y * 12 + (c.m - 1) + months;
    int y = total / 12;
    int m = total % 12 + 1;
    return Day(y, m, std::min(c.d, com::DaysInMonth(y, m)));
}

// Day of week, 0 = Sunday.
int Weekday(OleDate date) {
    // 30 December 1899 was a Saturday.
    long days = long(std::floor(date.Linear()));
    // Day 0 is a Saturday, hence the 6: (0 + 7 + 6) % 7 = 6. The extra 7 keeps the sum from going
    // negative for days before day 0, where % yields a negative remainder.
    return int(((days % 7) + 7 + 6) % 7);
}

// First day of the quarter (of a year that starts in month `start`) holding the civil date.
Civil QuarterStart(Civil c, int start) {
    // With a year that starts in October, February is 4 months in, so back is 1 and the quarter
    // starts in January. Adding 12 before the second % covers months that lie before the start
    // month.
    int offset = ((c.m - start) % 12 + 12) % 12;  // months since the year started
    int back = offset % 3;
    int total = c.y * 12 + (c.m - 1) - back;
    return {total / 12, total % 12 + 1, 1};
}

Civil YearStart(Civil c, int start) {
    // A month before the start month belongs to the fiscal year that began in the previous
    // calendar year: with start 7, March 2024 gives 1 July 2023.
    int y = c.m >= start ? c.y : c.y - 1;
    return {y, start, 1};
}

OleDate At(Civil c) {
    return Day(c.y, c.m, c.d);
}

DayRange Range(OleDate from, OleDate to) {
    return DayRange{from, to};
}

}  // namespace

std::optional<DayRange> ExpandDateMacro(std::string_view macro, OleDate now, int fiscalStart) {
    // A month outside 1 to 12 falls back to January, which makes fiscal and calendar periods the
    // same.
    if (fiscalStart < 1 || fiscalStart > 12) fiscalStart = 1;
    Civil t = ToCivil(now);
    // Rebuilt from the civil date, so the time of day in now is gone and every bound below falls
    // on midnight.
    OleDate today = At(t);
    int wd = Weekday(today);
    OleDate weekStart = today.AddDays(-wd);
    Civil monthStart{t.y, t.m, 1};
    Civil calQuarter = QuarterStart(t, 1);
    Civil fisQuarter = QuarterStart(t, fiscalStart);
    Civil calYear{t.y, 1, 1};
    Civil fisYear = YearStart(t, fiscalStart);

    auto monthsAfter = [](Civil c, int months) {  // first day `months` after c's month
        int total = c.y * 12 + (c.m - 1) + months;
        return Civil{total / 12, total % 12 + 1, 1};
    };
    // Last day of a period, taken as the day before the next one starts, so no month length is
    // needed.
    auto endBefore = [](Civil c) { return At(c).AddDays(-1); };

    // Both bounds stay unset, which callers read as no limit on either side.
    if (macro == "All") return Range(OleDate(), OleDate());
    if (macro == "Today") return Range(today, today);
    if (macro == "Yesterday") return Range(today.AddDays(-1), today.AddDays(-1));
    if (macro == "ThisWeek") return Range(weekStart, weekStart.AddDays(6));
    if (macro == "ThisWeekToDate") return Range(weekStart, today);
    if (macro == "ThisMonth") return Range(At(monthStart), endBefore(monthsAfter(monthStart, 1)));
    if (macro == "ThisMonthToDate") return Range(At(monthStart), today);
    if (macro == "ThisCalendarQuarter")
        return Range(At(calQuarter), endBefore(monthsAfter(calQuarter, 3)));
    if (macro == "ThisCalendarQuarterToDate") return Range(At(calQuarter), today);
    if (macro == "ThisFiscalQuarter")
        return Range(At(fisQuarter), endBefore(monthsAfter(fisQuarter, 3)));
    if (macro == "ThisFiscalQuarterToDate") return Range(At(fisQuarter), today);
    if (macro == "ThisCalendarYear") return Range(At(calYear), endBefore(monthsAfter(calYear, 12)));
    if (macro == "ThisCalendarYearToDate") return Range(At(calYear), today);
    if (macro == "ThisFiscalYear") return Range(At(fisYear), endBefore(monthsAfter(fisYear, 12)));
    if (macro == "ThisFiscalYearToDate") return Range(At(fisYear), today);
    if (macro == "LastWeek") return Range(weekStart.AddDays(-7), weekStart.AddDays(-1));
    // Ends on the same weekday one week ago.
    if (macro == "LastWeekToDate") return Range(weekStart.AddDays(-7), today.AddDays(-7));
    if (macro == "LastMonth") return Range(At(monthsAfter(monthStart, -1)), endBefore(monthStart));
    if (macro == "LastMonthToDate")
        return Range(At(monthsAfter(monthStart, -1)), ShiftMonths(t, -1));
    if (macro == "LastCalendarQuarter")
        return Range(At(monthsAfter(calQuarter, -3)), endBefore(calQuarter));
    if (macro == "LastCalendarQuarterToDate")
        return Range(At(monthsAfter(calQuarter, -3)), ShiftMonths(t, -3));
    if (macro == "LastFiscalQuarter")
        return Range(At(monthsAfter(fisQuarter, -3)), endBefore(fisQuarter));
    if (macro == "LastFiscalQuarterToDate")
        return Range(At(monthsAfter(fisQuarter, -3)), ShiftMonths(t, -3));
    if (macro == "LastCalendarYear")
        return Range(At(monthsAfter(calYear, -12)), endBefore(calYear));
    if (macro == "LastCalendarYearToDate")
        return Range(At(monthsAfter(calYear, -12)), ShiftMonths(t, -12));
    if (macro == "LastFiscalYear") return Range(At(monthsAfter(fisYear, -12)), endBefore(fisYear));
    if (macro == "LastFiscalYearToDate")
        return Range(At(monthsAfter(fisYear, -12)), ShiftMonths(t, -12));
    if (macro == "NextWeek") return Range(weekStart.AddDays(7), weekStart.AddDays(13));
    // Starts next Sunday and spans 28 days: offsets 7 to 34, both included.
    if (macro == "NextFourWeeks") return Range(weekStart.AddDays(7), weekStart.AddDays(34));
    if (macro == "NextMonth")
        return Range(At(monthsAfter(monthStart, 1)), endBefore(monthsAfter(monthStart, 2)));
    if (macro == "NextCalendarQuarter")
        return Range(At(monthsAfter(calQuarter, 3)), endBefore(monthsAfter(calQuarter, 6)));
    if (macro == "NextCalendarYear")
        return Range(At(monthsAfter(calYear, 12)), endBefore(monthsAfter(calYear, 24)));
    if (macro == "NextFiscalQuarter")
        return Range(At(monthsAfter(fisQuarter, 3)), endBefore(monthsAfter(fisQuarter, 6)));
    if (macro == "NextFiscalYear")
        return Range(At(monthsAfter(fisYear, 12)), endBefore(monthsAfter(fisYear, 24)));
    return std::nullopt;
}

}  // namespace corvalin::company
