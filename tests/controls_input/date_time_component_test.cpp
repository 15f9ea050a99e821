/*
 * Checks a component that holds its date as an eight-digit year, month and day string and derives
 * weekdays and shifted dates. Each test builds its own component, so the order of calls matters
 * only within a test. Bad input must raise a COM error with one fixed number, and a refused setter
 * must leave the stored date unchanged.
 */
#include "controls/input/date_time_component.h"

#include <gtest/gtest.h>

#include "platform/com/com_error.h"

namespace corvalin::controls {
namespace {

void ExpectRefused(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "not refused";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, kErrInvalidPropertyValue);
    }
}

TEST(DateTimeComponent, StartsOnItsDesignDateAndRendersIt) {
    DateTimeComponent c;
    EXPECT_EQ(c.DateValue(), "20040209");
    EXPECT_EQ(c.Text(), "2/9/2004");
    EXPECT_EQ(c.WeekDay(), 2);  // a Monday
}

TEST(DateTimeComponent, MonthAndDayChangesStayOnRealDates) {
    DateTimeComponent c;
    c.SetDateValue("20240131");
    c.SetMonth(2);
    EXPECT_EQ(c.DateValue(), "20240229");
    c.SetDay(1);
    EXPECT_EQ(c.DateValue(), "20240201");
    ExpectRefused([&] { c.SetMonth(0); });
    ExpectRefused([&] { c.SetMonth(13); });
    // The month is February 2024 by now, which has 29 days, so 30 is refused.
    ExpectRefused([&] { c.SetDay(30); });
    // Eight digits are not enough: 20240230 is no real day and 00991231 lies before year 100.
    for (const char* bad : {"2024021", "2024-2-1", "20240230", "00991231", "2024023x"})
        ExpectRefused([&] { c.SetDateValue(bad); });
    EXPECT_EQ(c.DateValue(), "20240201");
}

TEST(DateTimeComponent, DateCalcMovesByMonthsThenDays) {
    DateTimeComponent c;
    struct Case {
        const char* from;
        int months, days;
        const char* to;
    };
    // The day is cut to the new month's length before days are added: January 31 plus one month is
    // February 29, less one day is February 28. Taking the day off first would give February 29.
    const Case cases[] = {
        {"20240131", 1, 0, "20240229"},  {"20240229", 12, 0, "20250228"},
        {"20240115", -1, 0, "20231215"}, {"20240301", 0, -1, "20240229"},
        {"20231231", 0, 1, "20240101"},  {"20240131", 1, -1, "20240228"},
        {"18991231", 0, -1, "18991230"}, {"18991229", 0, 2, "18991231"},
    };
    for (const Case& k : cases) EXPECT_EQ(c.DateCalc(k.from, k.months, k.days, 0), k.to) << k.from;
    ExpectRefused([&] { c.DateCalc("99991231", 0, 1, 0); });
    ExpectRefused([&] { c.DateCalc("01000101", -1, 0, 0); });
}

TEST(DateTimeComponent, WeekDayCountsFromSunday) {
    DateTimeComponent c;
    const char* week[] = {"20240211", "20240212", "20240213", "20240214",
                          "20240215", "20240216", "20240217"};
    for (int i = 0; i < 7; ++i) {
        c.SetDateValue(week[i]);
        EXPECT_EQ(c.WeekDay(), i + 1) << week[i];
    }
    c.SetDateValue("18991230");
    EXPECT_EQ(c.WeekDay(), 7);  // a Saturday, before the first OLE day
    c.SetDateValue("18000101");
    EXPECT_EQ(c.WeekDay(), 4);  // a Wednesday
}

}  // namespace
}  // namespace corvalin::controls
