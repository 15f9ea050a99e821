// qbXML texts turned into column values, per column kind; and custom-field numbering.
#include <gtest/gtest.h>

#include "platform/accounting/database_writer.h"
#include "platform/accounting/row_values.h"
#include "tests/accounting_writer/writer_fixture.h"

namespace corvalin::accounting {
namespace {

// The size defaults to 0, so the Text rows of the table below run with width enforcement on and a
// width of 0, and "Tiles & grout" must still come back whole: 0 does not cut the text to nothing.
db::ColumnInfo Column(db::ValueKind kind, int64_t size = 0) {
    db::ColumnInfo c;
    c.name = "C";
    c.kind = kind;
    c.definedSize = size;
    return c;
}

struct Case {
    db::ValueKind kind;
    const char* text;
    const char* expected;  // Canon form, or nullptr when the text must be refused
};

TEST(RowValues, TextsBecomeValuesOfTheColumnKind) {
    using K = db::ValueKind;
    // Blanks around a Boolean are ignored, but a number must be used up entirely: "12abc" and
    // "4.5" are refused for Long. 9000000000 does not fit in 32 bits. The offset of a date is
    // dropped without shifting the time, so 14:07:09-08:00 stays 14:07:09.
    const Case cases[] = {
        {K::Boolean, "true", "true"},
        {K::Boolean, "FALSE", "false"},
        {K::Boolean, " 1 ", "true"},
        {K::Boolean, "0", "false"},
        {K::Boolean, "yes", nullptr},
        {K::Long, "42", "42"},
        {K::Long, "-7", "-7"},
        {K::Long, "+3", "3"},
        {K::Long, "4.5", nullptr},
        {K::Long, "12abc", nullptr},
        {K::BigInt, "9000000000", "9000000000"},
        {K::Double, "1.25", "1.25"},
        {K::Double, "-0.5", "-0.5"},
        {K::Double, "1e5", nullptr},
        {K::Decimal, "1250.50", "1250.5"},
        {K::Decimal, "-100.00", "-100"},
        {K::Decimal, "0.12345", "0.12345"},  // beyond four decimals: exact text
        {K::Decimal, "99999999999999999.99", "99999999999999999.99"},
        {K::Decimal, "12,50", nullptr},
        {K::Currency, "7.75", "7.75"},
        {K::Date, "2024-03-05", "2024-03-05"},
        {K::Date, "2024-03-05T14:07:09-08:00", "2024-03-05 14:07:09"},
        {K::Date, "03/05/2024x", nullptr},
        {K::Text, "Tiles & grout", "Tiles & grout"},
        {K::Text, "", "NULL"},
        {K::Long, "", "NULL"},
    };
    for (const Case& c : cases) {
        auto value = ColumnValue(c.text, Column(c.kind), true);
        // A refused text gives an empty optional, while an empty text gives a value that is NULL.
        // The two must stay distinct: "yes" for a Boolean yields nothing, "" for a Long yields
        // "NULL".
        if (!c.expected) {
            EXPECT_FALSE(value.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(testing::Canon(*value), c.expected) << c.text;
    }
}

TEST(RowValues, TextIsCutToTheColumnWidthOnlyWhereTheDatabaseEnforcesIt) {
    const db::ColumnInfo narrow = Column(db::ValueKind::Text, 5);
    EXPECT_EQ(ColumnValue("abcdefgh", narrow, true)->ToString(), "abcde");
    EXPECT_EQ(ColumnValue("abcdefgh", narrow, false)->ToString(), "abcdefgh");
    // Characters, not bytes: a multi-byte character is kept whole.
    EXPECT_EQ(ColumnValue("M\xC3\xBCller & Sons", narrow, true)->ToString(), "M\xC3\xBClle");
    // Long text types report huge widths and are never cut.
    const std::string notes(70000, 'n');
    // The width is 2^32 - 1, which fits the 64-bit definedSize but would turn negative in a signed
    // 32-bit integer.
    EXPECT_EQ(ColumnValue(notes, Column(db::ValueKind::Text, 4294967295LL), true)->ToString(),
              notes);
}

TEST(RowValues, SpareStorageIsTakenOnlyByTextsAndHoldsNothingOfItsOldText) {
    // The old text is longer than any result here, so leftover x characters would show in the
    // value.
    std::string spare(40, 'x');
    EXPECT_EQ(ColumnValue("abcdefgh", Column(db::ValueKind::Text, 5), true, &spare)->ToString(),
              "abcde");
    EXPECT_TRUE(spare.empty());
    // Filled again because the Text call above emptied it. A Decimal and a NULL hold no text, so
    // the next two calls must leave all 40 characters in place.
    spare.assign(40, 'x');
    EXPECT_EQ(ColumnValue("12.5", Column(db::ValueKind::Decimal), false, &spare)->ToString(),
              "12.5");
    EXPECT_TRUE(ColumnValue("", Column(db::ValueKind::Text), false, &spare)->IsNull());
    EXPECT_EQ(spare, std::string(40, 'x'));
}

TEST(CustomFields, NumberedByTheOwnerObjectsDefinitionsInOrder) {
    // The parsed document is a temporary that is gone after this statement, so the definitions
    // must not point into it.
    auto definitions = ParseCustomFieldDefinitions(*testing::Fixture("dataextdefs.xml"));
    // Stops the test here on a wrong count, because the next line indexes the list.
    ASSERT_EQ(definitions.size(), 6u);
    EXPECT_EQ(definitions[1].assignTo, (std::vector<std::string>{"Customer", "Vendor"}));
    struct {
        const char* owner;
        const char* name;
        // Counted from 1 separately for each owner: "Sales Region" is 2 for Customer but 1 for
        // Vendor. 0 means that the owner has no numbered field of that name.
        int number;
    } cases[] = {
        {"Customer", "Contract", 1},
        {"Customer", "Sales Region", 2},
        {"customer", "SALES REGION", 2},  // names and objects compare without case
        {"Vendor", "Sales Region", 1},
        {"Item", "Color", 1},
        {"Item", "Size", 2},
        {"Employee", "Birthday", 1},
        {"Customer", "Loyalty", 0},  // a private field has no numbered column
        {"Customer", "Color", 0},
        {"OtherName", "Contract", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CustomFieldNumber(definitions, c.owner, c.name), c.number)
            << c.owner << " " << c.name;
    }
}

}  // namespace
}  // namespace corvalin::accounting
