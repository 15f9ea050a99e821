// The one reading of the program's numeric boxes, by a table of texts.
#include "config_app/common/numeric_box.h"

#include <gtest/gtest.h>

#include <string>

namespace corvalin::config_app {
namespace {

TEST(NumericBox, DigitsOnlyWithinTheRange) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;  // in 0..32767
    };
    // Spaces around the digits and leading zeros are accepted, but a sign, separator, exponent,
    // hex prefix or inner space empties the result. The last text exceeds 64 bits and must also
    // come back empty, not wrapped into the range.
    const Case cases[] = {
        {"90", 90},
        {"  7 ", 7},
        {"0", 0},
        {"007", 7},
        {"32767", 32767},
        {"32768", {}},
        {"1,5", {}},
        {"2.5", {}},
        {"1e9", {}},
        {"-3", {}},
        {"+3", {}},
        {"0x10", {}},
        {"", {}},
        {"   ", {}},
        {"12 3", {}},
        {"5abc", {}},
        {"99999999999999999999999", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadNumericBox(c.text, 0, 32767), c.value);
    }
    EXPECT_EQ(ReadNumericBox("6", 7, 100), std::nullopt);
    // The largest 64-bit value is still read, and one more must be refused without overflowing.
    EXPECT_EQ(ReadNumericBox("9223372036854775807", 0, INT64_MAX), INT64_MAX);
    EXPECT_EQ(ReadNumericBox("9223372036854775808", 0, INT64_MAX), std::nullopt);
}

TEST(NumericBox, Versions) {
    for (const char* good : {"5", "5.0", "13.0", " 13.0 ", "16"})
        EXPECT_TRUE(ReadVersionBox(good, 5)) << good;
    // Both 4.0 and 4 fall below the minimum of 5, while 100 is refused although it lies above it.
    for (const char* bad : {"4.0", "4", "1e9", "13.", ".5", "13.0.1", "13,0", "v13", "", "100"})
        EXPECT_FALSE(ReadVersionBox(bad, 5)) << bad;
}

}  // namespace
}  // namespace corvalin::config_app
