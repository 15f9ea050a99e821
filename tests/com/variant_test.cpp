/*
 * Pins down how Variant chooses its type, converts to text, numbers, booleans and dates, compares
 * with other variants, and which error number an impossible conversion raises. The Currency tests
 * cover the fixed-point amount behind one of those types, a 64-bit integer counting
 * ten-thousandths, so 15000 means 1.5. Rounding to even and the split between Empty, Null and an
 * empty string run through several tests, so a change to either shows up in more than one place.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "platform/com/com_error.h"
#include "tests/support/com_errors.h"

namespace corvalin::com {
namespace {

TEST(VariantTest, ConstructorsPickTheType) {
    EXPECT_EQ(Variant().type(), VarType::Empty);
    EXPECT_EQ(Variant::Null().type(), VarType::Null);
    EXPECT_EQ(Variant(int16_t{3}).type(), VarType::Integer);
    EXPECT_EQ(Variant(3).type(), VarType::Long);
    // A 64-bit value becomes a Long when it fits in 32 bits and a Double otherwise. 2^40 is
    // 1099511627776, far above the limit of 2147483647.
    EXPECT_EQ(Variant(int64_t{3}).type(), VarType::Long);
    EXPECT_EQ(Variant(int64_t{1} << 40).type(), VarType::Double);
    // This is -2147483649, one below the smallest Long, so it tests the exact edge.
    EXPECT_EQ(Variant(std::numeric_limits<int32_t>::min() - int64_t{1}).type(), VarType::Double);
    EXPECT_EQ(Variant(1.5).type(), VarType::Double);
    EXPECT_EQ(Variant(Currency{15000}).type(), VarType::Currency);
    EXPECT_EQ(Variant("x").type(), VarType::String);
    EXPECT_EQ(Variant(std::string("x")).type(), VarType::String);
    EXPECT_EQ(Variant(OleDate(1)).type(), VarType::Date);
    EXPECT_EQ(Variant(true).type(), VarType::Boolean);
    EXPECT_EQ(Variant(size_t{7}).type(), VarType::Long);
    EXPECT_EQ(Variant(uint64_t{1} << 40).type(), VarType::Double);
    EXPECT_EQ(Variant(1.5f).type(), VarType::Double);
}

// Doubles print with 15 significant digits, so 0.30000000000000004 becomes 0.3. Plain notation
// holds up to 15 whole digits and down to 0.0001. Beyond that comes an exponent of at least two
// digits, as in 1E-05. Negative zero loses its sign.
TEST(VariantTest, ToStringForms) {
    const struct {
        Variant v;
        const char* text;
    } cases[] = {
        {Variant(), ""},
        {Variant(int16_t{-7}), "-7"},
        {Variant(123456), "123456"},
        {Variant(1.5), "1.5"},
        {Variant(0.1 + 0.2), "0.3"},  // 15 significant digits
        {Variant(-0.0), "0"},
        {Variant(123456789012345.0), "123456789012345"},
        {Variant(1e15), "1E+15"},
        {Variant(1.25e20), "1.25E+20"},
        {Variant(0.0001), "0.0001"},
        {Variant(0.00001), "1E-05"},
        {Variant(1.5e-7), "1.5E-07"},
        {Variant(Currency{12345000}), "1234.5"},
        {Variant(Currency{-1}), "-0.0001"},
        {Variant(Currency{20000}), "2"},
        {Variant(true), "True"},
        {Variant(false), "False"},
        {Variant(OleDate::FromCivil(2024, 12, 31, 15, 4, 5)), "12/31/2024 3:04:05 PM"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.ToString(), c.text);
}

TEST(VariantTest, NumericConversions) {
    EXPECT_EQ(Variant().ToLong(), 0);
    // True converts to -1, not 1.
    EXPECT_EQ(Variant(true).ToLong(), -1);
    EXPECT_EQ(Variant(" 42 ").ToLong(), 42);
    // Exact halves go to the even neighbour, for text as well: 2.5 gives 2, while 3.5 gives 4.
    EXPECT_EQ(Variant("2.5").ToLong(), 2);
    EXPECT_EQ(Variant("3.5").ToInteger(), 4);
    EXPECT_EQ(Variant(Currency{25000}).ToLong(), 2);  // exact half of a currency: to even
    EXPECT_EQ(Variant(Currency{35000}).ToLong(), 4);
    EXPECT_EQ(Variant(Currency{-25000}).ToLong(), -2);
    // -2.5001 is past the half, so it rounds to the nearer -3, while the exact -2.5 above goes to
    // -2.
    EXPECT_EQ(Variant(Currency{-25001}).ToLong(), -3);
    EXPECT_DOUBLE_EQ(Variant("1,234.5").ToDouble(), 1234.5);
    EXPECT_DOUBLE_EQ(Variant(OleDate(45000.25)).ToDouble(), 45000.25);
    // 1.23456 is 12345.6 ten-thousandths, which rounds to 12346.
    EXPECT_EQ(Variant(1.23456).ToCurrency().scaled, 12346);
    EXPECT_EQ(Variant("0.00005").ToCurrency().scaled, 0);  // half to even
    // 1.5 ten-thousandths is a tie and goes to the even 2, just as 0.5 above goes to 0.
    EXPECT_EQ(Variant("0.00015").ToCurrency().scaled, 2);
    EXPECT_EQ(Variant(int16_t{12}).ToCurrency().scaled, 120000);
}

TEST(VariantTest, ErrorsOfImpossibleConversions) {
    EXPECT_EQ(testing::ErrorNumberOf([] { Variant::Null().ToString(); }), err::kInvalidUseOfNull);
    EXPECT_EQ(testing::ErrorNumberOf([] { Variant::Null().ToLong(); }), err::kInvalidUseOfNull);
    EXPECT_EQ(testing::ErrorNumberOf([] { Variant("abc").ToDouble(); }), err::kTypeMismatch);
    // The whole text has to be a number; a leading numeric part is not enough.
    EXPECT_EQ(testing::ErrorNumberOf([] { Variant("12abc").ToLong(); }), err::kTypeMismatch);
    // An empty string is an error, although an Empty variant converts to 0.
    EXPECT_EQ(testing::ErrorNumberOf([] { Variant("").ToLong(); }), err::kTypeMismatch);
    EXPECT_EQ(testing::ErrorNumberOf([] { Variant("maybe").ToBool(); }), err::kTypeMismatch);
    // The text has the form of a date, but February has no 30th day.
    EXPECT_EQ(testing::ErrorNumberOf([] { Variant("2/30/2024").ToDate(); }), err::kTypeMismatch);
    // A 16-bit Integer ends at 32767.
    EXPECT_EQ(testing::ErrorNumberOf([] { Variant(40000).ToInteger(); }), err::kOverflow);
    EXPECT_EQ(testing::ErrorNumberOf([] { Variant(3e9).ToLong(); }), err::kOverflow);
    // NaN compares false with every bound, so a range test written as "too small or too large"
    // would let it through.
    EXPECT_EQ(
        testing::ErrorNumberOf([] { Variant(std::numeric_limits<double>::quiet_NaN()).ToLong(); }),
        err::kOverflow);
    EXPECT_EQ(testing::ErrorNumberOf([] { Variant(1e300).ToCurrency(); }), err::kOverflow);
    EXPECT_EQ(testing::ErrorNumberOf([] { Variant(1e10).ToDate(); }), err::kOverflow);
    // Counted in days from the end of 1899, this falls after the year 9999.
    EXPECT_EQ(testing::ErrorNumberOf([] { Variant(3000000).ToDate(); }), err::kOverflow);
}

TEST(VariantTest, BooleanAndDateConversions) {
    EXPECT_TRUE(Variant("True").ToBool());
    EXPECT_TRUE(Variant(" true ").ToBool());
    EXPECT_FALSE(Variant("FALSE").ToBool());
    // Text other than true and false is read as a number, and a nonzero number is true.
    EXPECT_TRUE(Variant("-1").ToBool());
    EXPECT_FALSE(Variant("0").ToBool());
    // The value is compared with zero before any rounding; rounded to even first, 0.5 would become
    // 0 and so false.
    EXPECT_TRUE(Variant(0.5).ToBool());
    EXPECT_FALSE(Variant().ToBool());
    EXPECT_EQ(Variant("12/31/2024").ToDate(), OleDate::FromCivil(2024, 12, 31));
    EXPECT_EQ(Variant(45657).ToDate(), OleDate::FromCivil(2024, 12, 31));
    EXPECT_EQ(Variant().ToDate(), OleDate());
}

TEST(VariantTest, EqualityIsStructuralWithNumbersByValue) {
    EXPECT_EQ(Variant(2), Variant(2.0));
    // Currency 20000 is 2.0000, so numbers match by value across their types.
    EXPECT_EQ(Variant(int16_t{2}), Variant(Currency{20000}));
    EXPECT_NE(Variant("2"), Variant(2));
    // Null equals Null here, unlike in SQL, so the operator can be used to compare stored values.
    EXPECT_EQ(Variant::Null(), Variant::Null());
    EXPECT_NE(Variant::Null(), Variant());
    EXPECT_NE(Variant(), Variant(""));
    EXPECT_EQ(Variant("a"), Variant(std::string("a")));
    EXPECT_NE(Variant("a"), Variant("A"));
    // True converts to -1 but is not a number for equality.
    EXPECT_NE(Variant(true), Variant(-1));
}

TEST(CurrencyTest, FromDoubleKeepsFourDecimals) {
    EXPECT_EQ(Currency::FromDouble(1234.56789).scaled, 12345679);
    EXPECT_EQ(Currency::FromDouble(-0.00005).scaled, 0);
    EXPECT_EQ(Currency::FromDouble(2.00025).scaled, 20002);  // half to even on the decimal text
    EXPECT_EQ(Currency::FromDouble(922337203685477.0).ToString(), "922337203685477");
    // The largest amount is 922337203685477.5807, so this value would fit as it stands. Rounded to
    // 15 digits it becomes 922337203685478, which does not.
    EXPECT_THROW(Currency::FromDouble(922337203685477.5), ComError);  // 15 digits round it up
    EXPECT_THROW(Currency::FromDouble(-1e15), ComError);
    EXPECT_EQ(Currency{-12345}.ToString(), "-1.2345");
}

// Zeros are dropped only after the decimal point: 12000000 is 1200.0000 and prints as 1200.
// INT64_MIN is included because its positive counterpart does not fit in 64 bits, so the sign
// cannot simply be flipped.
TEST(CurrencyTest, TextDropsTrailingZerosOnly) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {5000, "0.5"},
        {-5000, "-0.5"},
        {10, "0.001"},
        {12000000, "1200"},
        {12003400, "1200.34"},
        {-1, "-0.0001"},
        {INT64_MAX, "922337203685477.5807"},
        {INT64_MIN, "-922337203685477.5808"},
    };
    for (const auto& [scaled, text] : cases) {
        EXPECT_EQ(Currency{scaled}.ToString(), text) << scaled;
    }
}

}  // namespace
}  // namespace corvalin::com
