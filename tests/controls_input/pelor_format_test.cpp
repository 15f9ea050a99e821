/*
 * Checks that a currency amount, held as an integer count of ten-thousandths, becomes text with
 * grouped thousands and two rounded decimals.
 */
#include "controls/input/pelor_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace corvalin::controls {
namespace {

TEST(FormatCurrencyText, GroupsThousandsAndShowsTwoDecimals) {
    struct Case {
        int64_t scaled;
        const char* text;
    };
    // The smallest int64_t has no positive counterpart in that type, so the last row covers an
    // amount whose sign cannot be removed by plain negation.
    const Case cases[] = {
        {0, "0.00"},
        {5000, "0.50"},
        {12345000, "1,234.50"},
        {-30000, "-3.00"},
        {9999999, "1,000.00"},  // 999.9999 rounds up into a new group
        {49, "0.00"},           // 0.0049
        {50, "0.01"},           // 0.0050: half away from zero
        {-50, "-0.01"},
        {-49, "0.00"},  // rounds to zero: no sign
        {1234567891234, "123,456,789.12"},
        {std::numeric_limits<int64_t>::max(), "922,337,203,685,477.58"},
        {std::numeric_limits<int64_t>::min(), "-922,337,203,685,477.58"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatCurrencyText(com::Currency{c.scaled}), c.text) << c.scaled;
    }
}

}  // namespace
}  // namespace corvalin::controls
