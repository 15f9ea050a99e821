#include "platform/com/text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace corvalin::text {
namespace {

// One table for every function; run under a locale whose case rules differ from ASCII's
// where the machine has one, since the results must not depend on it.
TEST(TextTest, AsciiCaseAndBlanksWhateverTheLocale) {
    const char* saved = std::setlocale(LC_ALL, nullptr);
    const std::string restore = saved ? saved : "C";
    std::setlocale(LC_ALL, "tr_TR.UTF-8");  // dotted and dotless i, when installed
    struct Case {
        std::string_view a, b;
        const char* upper;
        const char* lower;
        const char* trimmed;
        const char* spacesTrimmed;  // spaces only
        int compare;
        bool startsWith;  // a starts with b, ignoring case
        bool endsWith;    // a ends with b, ignoring case
    };
    const Case cases[] = {
        {"invoice", "VOICE", "INVOICE", "invoice", "invoice", "invoice", -1, false, true},
        {"Status", "status", "STATUS", "status", "Status", "Status", 0, true, true},
        {" \t add \r\n", "ADD", " \t ADD \r\n", " \t add \r\n", "add", "\t add \r\n", -1, false,
         false},
        {"", "", "", "", "", "", 0, true, true},
        {"\v\f", "x", "\v\f", "\v\f", "", "\v\f", -1, false, false},
        {"abc", "AB", "ABC", "abc", "abc", "abc", 1, true, false},
        {"Zeta", "alpha", "ZETA", "zeta", "Zeta", "Zeta", 1, false, false},
        // Bytes above 127 are left alone (UTF-8 "é").
        {"caf\xc3\xa9", "\xc3\xa9", "CAF\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9", -1,
         false, true},
        {"  item ", "  ITEM", "  ITEM ", "  item ", "item", "item", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(Upper(c.a), c.upper);
        EXPECT_EQ(Lower(c.a), c.lower);
        EXPECT_EQ(Trim(c.a), c.trimmed);
        const int compare = CompareNoCase(c.a, c.b);
        EXPECT_EQ((compare > 0) - (compare < 0), c.compare);
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.compare == 0);
        EXPECT_EQ(TrimSpaces(c.a), c.spacesTrimmed);
        EXPECT_EQ(StartsWithNoCase(c.a, c.b), c.startsWith);
        EXPECT_EQ(EndsWithNoCase(c.a, c.b), c.endsWith);
    }
    std::setlocale(LC_ALL, restore.c_str());
}

}  // namespace
}  // namespace corvalin::text
