/*
 * Checks a text box whose data type decides what happens when the user leaves it: currency is
 * parsed and reformatted, whole numbers and quantities are trimmed and must be numeric, and other
 * types are taken as typed. Setting the text or loading it from a bag skips that check; only
 * validation runs it. A refused text stays in the box, selected, with one warning in the recording
 * prompter. The rest covers events passed between box and host, and the way single font attributes
 * override a stored font.
 */
#include "controls/input/pl_text.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvalin::controls {
namespace {

// One row of the check table. In a refused row the text after the check equals the text typed.
struct CheckCase {
    int32_t type;
    const char* typed;
    bool valid;
    const char* after;  // the box's text after the check
};

class PlTextTest : public ::testing::Test {
  protected:
    // Tests read the same prompter the control writes to.
    PlTextTest() { text.SetPrompter(prompter); }
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    plText text;
};

TEST_F(PlTextTest, LeavingTheBoxChecksAndNormalisesByDataType) {
    // Commas are ignored wherever they stand, so "12,34" is 1234. Half a cent rounds up, so 0.005
    // becomes 0.01. A lone "%" counts as zero and keeps its sign, but a lone "-" is refused. The
    // integer type asks only for a number, not a whole one, which is why 4.5 and 1e3 pass
    // unchanged.
    const CheckCase cases[] = {
        // Currency: thousands separators and two decimals, a trailing "%" kept.
        {kydtCurrency, "1234.5", true, "1,234.50"},
        {kydtCurrency, "1,234", true, "1,234.00"},
        {kydtCurrency, "12,34", true, "1,234.00"},
        {kydtCurrency, "12.5%", true, "12.50%"},
        {kydtCurrency, "-3", true, "-3.00"},
        {kydtCurrency, "", true, "0.00"},
        {kydtCurrency, "   ", true, "0.00"},
        {kydtCurrency, "%", true, "0.00%"},
        {kydtCurrency, " 7 ", true, "7.00"},
        {kydtCurrency, "1e3", true, "1,000.00"},
        {kydtCurrency, "0.005", true, "0.01"},
        {kydtCurrency, "1234567.891", true, "1,234,567.89"},
        // An amount is the number the text reads as, symbols and accounting forms included.
        {kydtCurrency, "$12.50", true, "12.50"},
        {kydtCurrency, "$1,234.5", true, "1,234.50"},
        {kydtCurrency, "(5)", true, "-5.00"},
        {kydtCurrency, "5-", true, "-5.00"},
        {kydtCurrency, "12a", false, "12a"},
        {kydtCurrency, "1.2.3", false, "1.2.3"},
        {kydtCurrency, "5%%", false, "5%%"},
        {kydtCurrency, "-", false, "-"},
        // Beyond the currency range.
        {kydtCurrency, "1e20", false, "1e20"},
        // Whole numbers and quantities: trimmed, numeric or empty.
        {kydtInteger, " 42 ", true, "42"},
        {kydtInteger, "4.5", true, "4.5"},
        {kydtInteger, "1e3", true, "1e3"},
        {kydtInteger, "   ", true, ""},
        {kydtInteger, "12a", false, "12a"},
        {kydtQuantity, " 2.25 ", true, "2.25"},
        {kydtQuantity, "two", false, "two"},
        // Everything else is taken as typed.
        {kydtString, "  abc  ", true, "  abc  "},
        {kydtDate, " 12a ", true, " 12a "},
        {kydtEnum, " x", true, " x"},
        {kydtBoolean, "maybe", true, "maybe"},
        {kydtAddress, " 1 Main St ", true, " 1 Main St "},
        {0, " 12a ", true, " 12a "},
        {42, "zz ", true, "zz "},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " '" + c.typed + "'");
        // One control and one prompter serve all the rows, so earlier warnings are dropped to let
        // the count of one hold for each row.
        prompter->messages.clear();
        text.SetDataType(c.type);
        text.BoxTextEdited(c.typed);
        bool cancel = false;
        text.BoxValidate(cancel);
        // Cancel asks to keep the focus in the box, so it is the opposite of valid.
        EXPECT_EQ(!cancel, c.valid);
        EXPECT_EQ(text.Text(), c.after);
        if (c.valid) {
            EXPECT_TRUE(prompter->messages.empty());
        } else {
            // Stops here when no warning came, because the next lines read the first message.
            ASSERT_EQ(prompter->messages.size(), 1u);
            EXPECT_EQ(prompter->messages[0].text, "This field contains an invalid character.");
            EXPECT_EQ(prompter->messages[0].title, "Warning");
            EXPECT_EQ(prompter->messages[0].icon, MessageIcon::Exclamation);
            EXPECT_EQ(text.SelLength(), static_cast<int>(std::string(c.typed).size()));
        }
    }
}

TEST_F(PlTextTest, ValidateDataWithoutCorrectionOnlyAnswers) {
    text.SetDataType(kydtInteger);
    text.SetText("abc");
    bool force = false;
    EXPECT_FALSE(text.ValidateData(force));
    EXPECT_TRUE(prompter->messages.empty());
    text.SetText(" 5 ");
    EXPECT_TRUE(text.ValidateData(force));
    // An accepted text is still trimmed when the flag is false; what the flag holds back is the
    // warning for a refused one.
    EXPECT_EQ(text.Text(), "5");
}

TEST_F(PlTextTest, SettingTheTextRunsNoCheck) {
    text.SetDataType(kydtCurrency);
    // This text would fail the currency check, so finding it unchanged shows that the setter runs
    // none.
    text.SetText("12a");
    EXPECT_EQ(text.Text(), "12a");
    PropertyBag bag;
    // Stores a text that is invalid for the stored data type. Loading must keep both as they are,
    // without a warning or a correction.
    bag.WriteProperty("Text", "9x", "Text1");
    bag.WriteProperty("DataType", int32_t(kydtCurrency), int32_t(kydtString));
    plText loaded;
    loaded.ReadProperties(bag);
    EXPECT_EQ(loaded.Text(), "9x");
    EXPECT_EQ(loaded.DataType(), kydtCurrency);
}

TEST_F(PlTextTest, BoxEventsReachTheHostAndItsChangesReachTheBox) {
    int changes = 0, clicks = 0;
    auto c1 = text.Change.Connect([&] { ++changes; });
    // The key is passed by reference, so the handler's replacement reaches the caller: "a" goes in
    // and "A" comes out.
    auto c2 = text.KeyPress.Connect([](int16_t& key) {
        if (key == 'a') key = 'A';
    });
    auto c3 = text.Click.Connect([&] { ++clicks; });
    int16_t key = 'a';
    text.BoxKeyPress(key);
    EXPECT_EQ(key, 'A');
    text.BoxTextEdited("A");
    text.BoxClick();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(clicks, 1);
    // A check that rewrites the text changes it too.
    text.SetDataType(kydtCurrency);
    text.BoxTextEdited("5");
    bool force = true;
    text.ValidateData(force);
    // The edit to "A" made one change and the edit to "5" a second. The check then rewrites "5" as
    // "5.00", which is the third.
    EXPECT_EQ(changes, 3);
    // The handlers refer to local counters, so they are detached before the test ends.
    c1.Disconnect();
    c2.Disconnect();
    c3.Disconnect();
}

TEST_F(PlTextTest, FontAttributesAreReadAfterTheFontAndAlwaysWritten) {
    PropertyBag bag;
    text.WriteProperties(bag);
    // A real size and name never equal the write defaults 0 and "".
    EXPECT_EQ(bag.Names(), (std::vector<std::string>{"Font", "FontSize", "FontName"}));

    StdFont stored;
    stored.name = "Arial";
    stored.size = 12;
    stored.bold = true;
    PropertyBag other;
    // Only the font as a whole is stored, with no separate size, name or bold entry. Those three
    // then fall back to their read defaults and replace Arial 12 bold.
    other.WriteFont("Font", stored, StdFont());
    plText loaded;
    loaded.ReadProperties(other);
    // The single attributes have their read defaults and override the font's.
    EXPECT_EQ(loaded.FontName(), "MS Sans Serif");
    EXPECT_FLOAT_EQ(loaded.FontSize(), 8.0f);
    EXPECT_FALSE(loaded.FontBold());

    text.SetFontName("Verdana");
    text.SetFontSize(10.5f);
    text.SetFontItalic(true);
    text.SetAlignment(1);
    text.SetDataType(kydtQuantity);
    // This switch is stored, and after loading it disables the box while the control as a whole
    // stays enabled.
    text.SetEnabled(false);
    PropertyBag saved;
    text.WriteProperties(saved);
    plText again;
    again.ReadProperties(saved);
    EXPECT_EQ(again.FontName(), "Verdana");
    EXPECT_FLOAT_EQ(again.FontSize(), 10.5f);
    EXPECT_TRUE(again.FontItalic());
    EXPECT_EQ(again.Alignment(), 1);
    EXPECT_EQ(again.DataType(), kydtQuantity);
    EXPECT_FALSE(again.Enabled());
    EXPECT_TRUE(again.ControlEnabled());  // reading touches only the box
    EXPECT_EQ(again.BorderStyle(), 1);
    EXPECT_EQ(again.Appearance(), 1);
}

}  // namespace
}  // namespace corvalin::controls
