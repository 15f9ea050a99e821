/*
 * Pins down how text, numbers and dates are converted and formatted, mostly through tables of
 * input and expected result. Lenient reading (Val) stops at the first character it cannot use,
 * while the strict conversions and ParseNumber need the whole text to fit. Two rounding rules live
 * side by side: CInt, CLng, CCur and Round send halves to the even neighbour, Format sends them
 * away from zero. Failures are compared by error number through ErrorNumberOf, and SCOPED_TRACE
 * names the failing row.
 */
#include "platform/com/convert.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>

#include "platform/com/com_error.h"
#include "tests/support/com_errors.h"

namespace corvalin::com {
namespace {

// Blanks, tabs and newlines are skipped even between digits, so "1 2 3" reads as 123, but a comma
// ends the number and "1,234" gives 1. Hex digits that fit 16 bits are read as a signed 16-bit
// value: &HFFFF is -1 while &H10000 is 65536. The same happens at 32 bits, and the nine digits of
// &H1FFFFFFFF overflow. An exponent without digits is dropped, so "2e" gives 2.
TEST(ConvertTest, ValReadsTheLeadingNumber) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"12abc", 12},      {"  -12.5xyz", -12.5}, {"abc", 0},     {"", 0},
        {"1 2 3", 123},     {"1,234", 1},          {".5", 0.5},    {"-", 0},
        {"1e3", 1000},      {"1.5E-2x", 0.015},    {"2e", 2},      {"+7", 7},
        {"&H1F", 31},       {"&h1f zz", 31},       {"&HFFFF", -1}, {"&H10000", 65536},
        {"&HFFFFFFFF", -1}, {"&O17", 15},          {"&O19", 1},    {"&Hxyz", 0},
        {"13.0", 13},       {"6.0 beta", 6},       {"\t4\n2", 42}, {"1.2.3", 1.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(Val(c.text), c.value);
    }
    EXPECT_EQ(testing::ErrorNumberOf([] { Val("&H1FFFFFFFF"); }), err::kOverflow);
    // Out of range of a double: overflow is an error, underflow reads as 0.
    EXPECT_EQ(testing::ErrorNumberOf([] { Val("1e400"); }), err::kOverflow);
    EXPECT_EQ(Val("1e-400"), 0.0);
}

// Rounding comes before the range check. -32768.5 lies outside the CInt range but rounds to the
// even -32768 and is accepted. The table stays within 16 bits because each row runs through both
// functions.
TEST(ConvertTest, CIntAndCLngRoundHalfToEven) {
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        {2.5, 2},    {3.5, 4},    {-2.5, -2}, {-3.5, -4},       {0.5, 0},           {1.5, 2},
        {2.4999, 2}, {2.5001, 3}, {-0.4, 0},  {32767.4, 32767}, {-32768.5, -32768},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CLng(c.in), c.out);
        EXPECT_EQ(CInt(c.in), c.out);
    }
    EXPECT_EQ(CLng(2147483647.4), 2147483647);
    EXPECT_EQ(CLng("  -17 "), -17);
    EXPECT_EQ(CInt("&HFFFF"), -1);
    // True converts to -1, not 1, so code that compares a converted flag with 1 would fail.
    EXPECT_EQ(CLng(Variant(true)), -1);
}

TEST(ConvertTest, OverflowAndMismatchErrors) {
    // 32767.5 rounds to the even 32768, one past the 16-bit limit, whereas 32767.4 still fits.
    EXPECT_EQ(testing::ErrorNumberOf([] { CInt(32767.5); }), err::kOverflow);
    EXPECT_EQ(testing::ErrorNumberOf([] { CInt(-32769); }), err::kOverflow);
    EXPECT_EQ(testing::ErrorNumberOf([] { CLng(2147483647.5); }), err::kOverflow);
    EXPECT_EQ(testing::ErrorNumberOf([] { CLng(-2147483649.0); }), err::kOverflow);
    // Val accepts this same text and returns 12; here trailing characters are a type mismatch.
    EXPECT_EQ(testing::ErrorNumberOf([] { CLng("12abc"); }), err::kTypeMismatch);
    EXPECT_EQ(testing::ErrorNumberOf([] { CDbl("1.2.3"); }), err::kTypeMismatch);
    EXPECT_EQ(testing::ErrorNumberOf([] { CLng(Variant::Null()); }), err::kInvalidUseOfNull);
}

// A minus may stand before or after the dollar sign or behind the number, and parentheses also
// negate, so "(5)" and "5-" both give -5. Only one sign is allowed. Commas between digits are
// dropped, a leading one is refused, and D works as an exponent letter: "1.5D2" is 150.
TEST(ConvertTest, StrictNumberText) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"12", true, 12},
        {" 12.50 ", true, 12.5},
        {"-3", true, -3},
        {"+3", true, 3},
        {"1,234,567.25", true, 1234567.25},
        {"$1,234.50", true, 1234.5},
        {"-$5", true, -5},
        {"$-5", true, -5},
        {"(5)", true, -5},
        {"5-", true, -5},
        {"1e3", true, 1000},
        {"1.5D2", true, 150},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"&H1F", true, 31},
        {"", false, 0},
        {"abc", false, 0},
        {"12abc", false, 0},
        {",5", false, 0},
        {"1e", false, 0},
        {"--5", false, 0},
        {".", false, 0},
        {"1 2", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto n = ParseNumber(c.text);
        // This has to be an ASSERT, since the next step dereferences the optional and would do so
        // while it is empty.
        ASSERT_EQ(n.has_value(), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(*n, c.value);
        }
    }
}

// Text is matched against True and False without regard to case, then read as a number where
// nonzero means true. An empty Variant is false, but an empty string is a type mismatch, so the
// two are not interchangeable.
TEST(ConvertTest, CBoolFromTextAndNumbers) {
    const struct {
        Variant in;
        bool out;
    } cases[] = {
        {"True", true}, {"False", false}, {"true", true},     {"FALSE", false}, {"1", true},
        {"0", false},   {"-1", true},     {"0.0", false},     {" 2.5 ", true},  {0, false},
        {7, true},      {-0.0, false},    {Variant(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.ToString());
        EXPECT_EQ(CBool(c.in), c.out);
    }
    EXPECT_EQ(testing::ErrorNumberOf([] { CBool("yes"); }), err::kTypeMismatch);
    EXPECT_EQ(testing::ErrorNumberOf([] { CBool(""); }), err::kTypeMismatch);
}

// The month comes first in slashed and dashed forms unless a four-digit year leads. Two-digit
// years pick their century: 24 becomes 2024 and 99 becomes 1999. A time alone falls on day zero,
// 1899-12-30, and a UTC offset is dropped without shifting the clock time. Plain number text such
// as "45000" is not taken as a date serial.
TEST(ConvertTest, CDateReadsUsAndIsoForms) {
    const struct {
        const char* text;
        const char* iso;  // nullptr: type mismatch
    } cases[] = {
        {"12/31/2024", "2024-12-31T00:00:00"},
        {"1/2/2024", "2024-01-02T00:00:00"},
        {"01-02-2024", "2024-01-02T00:00:00"},
        {"12/31/24", "2024-12-31T00:00:00"},
        {"12/31/99", "1999-12-31T00:00:00"},
        {"2/29/2024 1:51:07 PM", "2024-02-29T13:51:07"},
        {"2/29/2024 12:00 AM", "2024-02-29T00:00:00"},
        {"2/29/2024 13:05", "2024-02-29T13:05:00"},
        {"2024/12/31", "2024-12-31T00:00:00"},
        {"2024-12-31", "2024-12-31T00:00:00"},
        {"2024-12-31T10:11:12", "2024-12-31T10:11:12"},
        {"2024-12-31T10:11:12-08:00", "2024-12-31T10:11:12"},
        {"Dec 31, 2024", "2024-12-31T00:00:00"},
        {"December 31, 2024 3 PM", "2024-12-31T15:00:00"},
        {"31-Dec-2024", "2024-12-31T00:00:00"},
        {"Tuesday, December 31, 2024", "2024-12-31T00:00:00"},
        {"1:51:07 PM", "1899-12-30T13:51:07"},
        {"2/30/2024", nullptr},
        {"2/29/2023", nullptr},
        {"31/12/2024", nullptr},  // not silently swapped into December
        {"12/31", nullptr},
        {"13:00 PM", nullptr},
        {"25:00", nullptr},
        {"hello", nullptr},
        {"", nullptr},
        {"45000", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.iso == nullptr) {
            EXPECT_EQ(testing::ErrorNumberOf([&] { CDate(c.text); }), err::kTypeMismatch);
            // IsDate has to agree with CDate on each row, so that a caller can test first and
            // convert afterwards.
            EXPECT_FALSE(IsDate(c.text));
        } else {
            EXPECT_EQ(CDate(c.text).ToIsoDateTime(), c.iso);
            EXPECT_TRUE(IsDate(c.text));
        }
    }
}

TEST(ConvertTest, RoundKeepsDecimalHalvesEven) {
    EXPECT_DOUBLE_EQ(Round(2.5), 2);
    EXPECT_DOUBLE_EQ(Round(1.005, 2), 1.0);  // 1.005 reads as 1.00500000000000: half, to even
    // The half is judged on the decimal digits: 1.015 lies between 1.01 and 1.02 and goes to the
    // even last digit 2, just as -1.2345 goes to -1.234.
    EXPECT_DOUBLE_EQ(Round(1.015, 2), 1.02);
    EXPECT_DOUBLE_EQ(Round(-1.2345, 3), -1.234);
    EXPECT_DOUBLE_EQ(Round(123.456, 1), 123.5);
    EXPECT_DOUBLE_EQ(CCur("1.23456").ToDouble(), 1.2346);
    // The scaled field counts ten-thousandths, so 19.99 is stored as 199900. For -0.00015 the
    // scaled value is -1.5, which rounds to the even -2.
    EXPECT_EQ(CCur(19.99).scaled, 199900);
    EXPECT_EQ(CCur("-0.00015").scaled, -2);
}

// Sections split by semicolons serve positive, negative, zero and Null values in that order. A #
// prints nothing for a missing digit, so 0 can yield an empty text or a bare point, while 0 pads.
// A comma after the last digit place divides by 1000: 1234567 under "#,##0," becomes 1234.567 and
// prints 1,235. A percent sign multiplies by 100 before rounding. Text that is no number passes
// through unchanged, and an empty Variant formats as zero.
TEST(ConvertTest, FormatNumberPatterns) {
    std::setlocale(LC_ALL, "C.UTF-8");
    const struct {
        Variant value;
        const char* pattern;
        const char* text;
    } cases[] = {
        {5, "0", "5"},
        {2.5, "0", "3"},  // Format rounds halves away from zero
        {-2.5, "0", "-3"},
        {5, "00", "05"},
        {123, "00", "123"},
        {3.14159, "0.00", "3.14"},
        {2.675, "0.00", "2.68"},
        {0.125, "0.00", "0.13"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {-1234.5, "#,##0.00", "-1,234.50"},
        {0, "#,##0.00", "0.00"},
        {0.004, "0.00", "0.00"},
        {-0.004, "0.00", "0.00"},  // no "-0.00"
        {999.999, "#,##0.00", "1,000.00"},
        {6, "##.0", "6.0"},
        {13, "##.0", "13.0"},
        {1234, "###,###,###,###", "1,234"},
        {10000, "###,###,###,###", "10,000"},
        {0, "###,###,###,###", ""},
        {1234.5, "#,###,###.#####", "1,234.5"},
        {12, "#,###,###.#####", "12."},
        {0, "#,###,###.#####", "."},
        {0.25, "#,###,###.#####", ".25"},
        {-3, "#,###,###.#####", "-3."},
        {0.256, "0%", "26%"},
        {0.5, "0.0%", "50.0%"},
        {1234567, "#,##0,", "1,235"},
        {5551234567.0, "(###) ###-####", "(555) 123-4567"},
        {5, "0;(0)", "5"},
        {-5, "0;(0)", "(5)"},
        {0, "0;(0);\"zero\"", "zero"},
        {12345.678, "0.00E+00", "1.23E+04"},
        {0.000123, "0.0E-00", "1.2E-04"},
        {"12.5", "0.00", "12.50"},
        {"n/a", "0.00", "n/a"},
        {Currency{12345}, "0.0000", "1.2345"},
        {7, "\"No. \"0", "No. 7"},
        {1234.5, "Fixed", "1234.50"},
        {1234.5, "Standard", "1,234.50"},
        {0.1234, "Percent", "12.34%"},
        {-1234.5, "Currency", "($1,234.50)"},
        {1234.5, "General Number", "1234.5"},
        {1, "Yes/No", "Yes"},
        {0, "True/False", "False"},
        {Variant::Null(), "0.00", ""},
        {Variant::Null(), "0;-0;\"zero\";\"none\"", "none"},
        {Variant(), "0.00", "0.00"},
        {1.5, "", "1.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " <- " +
                     (c.value.IsNull() ? std::string("Null") : c.value.ToString()));
        EXPECT_EQ(Format(c.value, c.pattern), c.text);
    }
}

// The meaning of mm depends on its place: after an hour it prints minutes (07), elsewhere the
// month (03). An AM/PM or a/p marker anywhere in the pattern switches h to the 12-hour clock, so
// 13 prints as 1. The y field is the day of the year, 31 + 29 + 5 = 65 for 5 March 2024, and w
// counts from Sunday as 1, so Tuesday is 3.
TEST(ConvertTest, FormatDatePatterns) {
    const OleDate d = OleDate::FromCivil(2024, 3, 5, 13, 7, 9);
    const struct {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"mm/dd/yyyy", "03/05/2024"},
        {"m/d/yy", "3/5/24"},
        {"yyyymmdd", "20240305"},
        {"hh:mm:ss", "13:07:09"},
        {"mm/dd/yyyy hh:mm:ss", "03/05/2024 13:07:09"},
        {"yyyy-mm-dd Hh:Nn:Ss", "2024-03-05 13:07:09"},
        {"h:nn AM/PM", "1:07 PM"},
        {"h:nn am/pm", "1:07 pm"},
        {"h a/p", "1 p"},
        {"mmm d, yyyy", "Mar 5, 2024"},
        {"dddd, mmmm d", "Tuesday, March 5"},
        {"ddd", "Tue"},
        {"q", "1"},
        {"y", "65"},
        {"w", "3"},
        {"\"Day\" d", "Day 5"},
        {"\\d\\a\\y d", "day 5"},
        {"General Date", "3/5/2024 1:07:09 PM"},
        {"Long Date", "Tuesday, March 5, 2024"},
        {"Short Date", "3/5/2024"},
        {"Medium Date", "05-Mar-24"},
        {"Long Time", "1:07:09 PM"},
        {"Short Time", "13:07"},
        {"Medium Time", "01:07 PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Format(d, c.pattern), c.text);
    }
    // A date pattern makes Format read text as a date first; text that cannot be read that way is
    // returned as it came.
    EXPECT_EQ(Format("12/31/2024", "yyyy-mm-dd"), "2024-12-31");
    EXPECT_EQ(Format(OleDate::FromCivil(2024, 1, 1, 0, 5, 0), "hh:mm AM/PM"), "12:05 AM");
    EXPECT_EQ(Format("not a date", "yyyy"), "not a date");
}

}  // namespace
}  // namespace corvalin::com
