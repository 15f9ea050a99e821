/*
 * Covers a date stored as a double: whole days from 1899-12-30, with the time of day as the
 * fraction. Below zero the fraction still counts forward from midnight, so raw values do not
 * follow the time line, and arithmetic, ordering and conversion all have to allow for that. The
 * tests go from civil parts to the double and back, then through the text forms, using ISO text as
 * the readable check of a result.
 */
#include "platform/com/ole_date.h"

#include <gtest/gtest.h>

#include <clocale>

namespace corvalin::com {
namespace {

struct CivilCase {
    double value;
    int y, mo, d, h, mi, s;
};

TEST(OleDateTest, CivilConversionBothWays) {
    const CivilCase cases[] = {
        {0.0, 1899, 12, 30, 0, 0, 0},
        {1.0, 1899, 12, 31, 0, 0, 0},
        {2.0, 1900, 1, 1, 0, 0, 0},
        {60.0, 1900, 2, 28, 0, 0, 0},  // 1900 is not a leap year
        {61.0, 1900, 3, 1, 0, 0, 0},
        {36526.0, 2000, 1, 1, 0, 0, 0},
        {36585.0, 2000, 2, 29, 0, 0, 0},  // 2000 is
        {45657.5, 2024, 12, 31, 12, 0, 0},
        {45351.75, 2024, 2, 29, 18, 0, 0},
        {-1.0, 1899, 12, 29, 0, 0, 0},
        {-1.25, 1899, 12, 29, 6, 0, 0},  // before the epoch the fraction still runs forward
        {-36522.0, 1800, 1, 1, 0, 0, 0},
        {2958465.0, 9999, 12, 31, 0, 0, 0},
        {-657434.0, 100, 1, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        int y, mo, d, h, mi, s;
        OleDate(c.value).ToCivil(y, mo, d, h, mi, s);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(mo, c.mo);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(mi, c.mi);
        EXPECT_EQ(s, c.s);
        // The way back is compared with a tolerance because most seconds have no exact binary
        // fraction of a day; 1e-9 of a day is under a tenth of a millisecond.
        EXPECT_NEAR(OleDate::FromCivil(c.y, c.mo, c.d, c.h, c.mi, c.s).value(), c.value, 1e-9);
    }
}

// Parts out of range carry into the next larger one: month 13 is January of the next year, month 0
// is December of the year before, and day 0 is the last day of the previous month, here 29
// February.
TEST(OleDateTest, FromCivilCarriesOverflowingParts) {
    EXPECT_EQ(OleDate::FromCivil(2024, 13, 1), OleDate::FromCivil(2025, 1, 1));
    EXPECT_EQ(OleDate::FromCivil(2024, 3, 0), OleDate::FromCivil(2024, 2, 29));
    EXPECT_EQ(OleDate::FromCivil(2024, 0, 15), OleDate::FromCivil(2023, 12, 15));
    EXPECT_NEAR(OleDate::FromCivil(2024, 1, 1, 23, 59, 60).value(),
                OleDate::FromCivil(2024, 1, 2).value(), 1e-9);
}

TEST(OleDateTest, TimeRoundsToTheNearestSecond) {
    // 23:59:59.6 rounds into the next day.
    const OleDate d = OleDate::FromCivil(2024, 12, 31).AddSeconds(86399.6);
    EXPECT_EQ(d.ToIsoDateTime(), "2025-01-01T00:00:00");
    EXPECT_EQ(OleDate::FromCivil(2024, 1, 1, 10, 0, 0).AddSeconds(0.4).ToIsoDateTime(),
              "2024-01-01T10:00:00");
}

TEST(OleDateTest, ArithmeticCrossesTheEpoch) {
    const OleDate noon = OleDate::FromCivil(1899, 12, 30, 12, 0, 0);
    EXPECT_DOUBLE_EQ(noon.value(), 0.5);
    const OleDate earlier = noon.AddDays(-1);
    // Noon one day earlier is -1.5, not the -0.5 that plain subtraction gives.
    EXPECT_DOUBLE_EQ(earlier.value(), -1.5);
    EXPECT_EQ(earlier.ToIsoDateTime(), "1899-12-29T12:00:00");
    // Six hours after 06:00 is noon, stored as -1.5. Adding 0.25 to the raw -1.25 would give -1.0,
    // which is midnight.
    EXPECT_EQ(OleDate(-1.25).AddSeconds(6 * 3600).ToIsoDateTime(), "1899-12-29T12:00:00");
}

TEST(OleDateTest, OrderingFollowsTheTimeLine) {
    // -1.75 is 29 Dec 18:00, -1.25 is 29 Dec 06:00: the raw doubles order them the wrong way.
    EXPECT_GT(OleDate(-1.75), OleDate(-1.25));
    // -2.5 is noon on 28 December, so here the raw order and the time order agree.
    EXPECT_LT(OleDate(-2.5), OleDate(-1.25));
    EXPECT_LT(OleDate(-0.5 - 1), OleDate(0.25));
}

// A midnight time is left out, and so is the date when the value lies on day zero. With both zero
// the time is still printed, so the text is never empty. Hours 0 and 12 both print as 12.
TEST(OleDateTest, GeneralDateIsFixedEnUsText) {
    // The text never depends on the process locale.
    std::setlocale(LC_ALL, "C.UTF-8");
    const struct {
        OleDate date;
        const char* text;
    } cases[] = {
        {OleDate::FromCivil(2024, 12, 31), "12/31/2024"},
        {OleDate::FromCivil(2024, 1, 5, 13, 51, 7), "1/5/2024 1:51:07 PM"},
        {OleDate::FromCivil(2024, 1, 5, 0, 0, 1), "1/5/2024 12:00:01 AM"},
        {OleDate::FromCivil(2024, 1, 5, 12, 0, 0), "1/5/2024 12:00:00 PM"},
        {OleDate(0.75), "6:00:00 PM"},
        {OleDate(0), "12:00:00 AM"},
        {OleDate(-1.25), "12/29/1899 6:00:00 AM"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.date.ToGeneralDate(), c.text);
}

// Month and day need two digits, and anything left over after the date, time and offset is
// refused. Fractional seconds are rounded, so 09.4 becomes 09. Year 0000 and hour 24 are out of
// range.
TEST(OleDateTest, IsoTextAndParse) {
    const OleDate d = OleDate::FromCivil(2024, 2, 29, 8, 5, 9);
    EXPECT_EQ(d.ToIsoDate(), "2024-02-29");
    EXPECT_EQ(d.ToIsoDateTime(), "2024-02-29T08:05:09");

    const struct {
        const char* text;
        const char* iso;  // nullptr: rejected
    } cases[] = {
        {"2024-02-29", "2024-02-29T00:00:00"},
        {"2024-02-29T08:05:09", "2024-02-29T08:05:09"},
        {"2024-02-29 08:05:09", "2024-02-29T08:05:09"},
        {"2024-02-29T08:05:09-08:00", "2024-02-29T08:05:09"},  // offset ignored
        {"2024-02-29T08:05:09+0530", "2024-02-29T08:05:09"},
        {"2024-02-29T08:05:09Z", "2024-02-29T08:05:09"},
        {"2024-02-29T08:05", "2024-02-29T08:05:00"},
        {"2024-02-29T08:05:09.4", "2024-02-29T08:05:09"},
        {" 2024-01-01 ", "2024-01-01T00:00:00"},
        {"2023-02-29", nullptr},
        {"2024-13-01", nullptr},
        {"2024-1-01", nullptr},
        {"2024-01-01T24:00:00", nullptr},
        {"2024-01-01X", nullptr},
        {"2024-01-01T10:00:00-8", nullptr},
        {"", nullptr},
        {"0000-01-01", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = OleDate::ParseIso(c.text);
        if (c.iso == nullptr) {
            EXPECT_FALSE(parsed.has_value());
        } else {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->ToIsoDateTime(), c.iso);
        }
    }
}

// Midnight on 1899-12-30 shares the value 0 with a date that was never set, so it cannot be told
// apart from one. Negative values count as set.
TEST(OleDateTest, ZeroIsNotSet) {
    EXPECT_FALSE(OleDate().IsSet());
    EXPECT_FALSE(OleDate(0.0).IsSet());
    EXPECT_TRUE(OleDate(0.5).IsSet());
    EXPECT_TRUE(OleDate(-1).IsSet());
}

}  // namespace
}  // namespace corvalin::com
