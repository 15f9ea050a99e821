/*
 * Drives a date box the way a host form would, by calling its text, key, validate, drop-down and
 * resize entry points directly, with no window. Three states are checked against each other: the
 * text shown, the value the control reports, and the date held by its component, which outlives an
 * emptied or refused box. Typed text becomes the value only once validation accepts it, whereas
 * short-cut keys and SetValue change it at once. Warnings go to a recording prompter, so the tests
 * count them. Stored properties and the layout arithmetic are covered at the end.
 */
#include "controls/input/pl_date.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/com/clock.h"
#include "platform/com/com_error.h"

namespace corvalin::controls {
namespace {

using com::OleDate;

// Gives each test a fresh control wired to its own recording prompter, so messages from one test
// can't reach another.
class PlDateTest : public ::testing::Test {
  protected:
    // Both members have been constructed by the time this body runs, so the prompter handed over
    // is the one the tests read.
    PlDateTest() { date.SetPrompter(prompter); }

    // Types a text into the box and leaves it.
    bool TypeAndLeave(const std::string& text) {
        // The edit has to come before the validate call, because validation judges the text the
        // control was last told about. Cancel starts false and turns true when the entry is
        // refused, hence the negated result.
        date.BoxTextEdited(text);
        bool cancel = false;
        date.BoxValidate(cancel);
        return !cancel;
    }
    // Presses one key; true when the key reached the text.
    bool Press(char c) {
        // The key goes in by reference, and the control sets it to 0 to swallow it. Reading the
        // variable after the call is what tells a short cut from ordinary typing.
        int16_t key = c;
        date.BoxKeyPress(key);
        return key != 0;
    }

    // Shared with the control, so both see the same message list.
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    plDate date;
};

TEST_F(PlDateTest, TypedDatesAreNormalisedAndBecomeTheValue) {
    struct Case {
        const char* typed;
        const char* shown;
        OleDate value;
    };
    // The two-digit year 03 is read as 2003, and a leading zero is dropped, so 02/29/2024 shows as
    // 2/29/2024. The 1776 row covers a date before the OLE day zero of 30 December 1899, where day
    // numbers are negative.
    const Case cases[] = {
        {"12/15/03", "12/15/2003", OleDate::FromCivil(2003, 12, 15)},
        {"Dec 15 2003", "12/15/2003", OleDate::FromCivil(2003, 12, 15)},
        {"2003-12-15", "12/15/2003", OleDate::FromCivil(2003, 12, 15)},
        {"02/29/2024", "2/29/2024", OleDate::FromCivil(2024, 2, 29)},
        {"7/4/1776", "7/4/1776", OleDate::FromCivil(1776, 7, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_TRUE(TypeAndLeave(c.typed));
        EXPECT_EQ(date.Text(), c.shown);
        EXPECT_EQ(date.Value(), c.value);
        EXPECT_EQ(date.Component().Text(), c.shown);
    }
    // Nothing clears the prompter inside the loop, so this one check covers every row.
    EXPECT_TRUE(prompter->messages.empty());
}

TEST_F(PlDateTest, OneDigitSetsTheMonthOfTheCurrentDate) {
    // Before any date is set the keeper holds 9 February 2004.
    EXPECT_TRUE(TypeAndLeave("3"));
    // Only the month is replaced: 2/9/2004 with "3" typed gives 3/9/2004, day and year unchanged.
    EXPECT_EQ(date.Text(), "3/9/2004");
    EXPECT_EQ(date.Value(), OleDate::FromCivil(2004, 3, 9));

    // A day the new month lacks becomes its last day.
    date.SetValue(OleDate::FromCivil(2024, 1, 31));
    // The current date is 31 January 2024. Month 2 has no day 31, so the day falls back to 29, the
    // last one in a leap year.
    EXPECT_TRUE(TypeAndLeave("2"));
    EXPECT_EQ(date.Text(), "2/29/2024");
}

TEST_F(PlDateTest, RefusedEntriesWarnKeepTheTextAndSelectIt) {
    date.SetValue(OleDate::FromCivil(2020, 5, 6));
    // The month short cut takes a single digit from a real month, so "12" and "0" both fail. The
    // texts 13/45/2003 and 2/30/2024 have the shape of a date but name no day in the calendar.
    for (const char* typed : {"12", "0", "a", "13/45/2003", "tomorrow", "2/30/2024"}) {
        SCOPED_TRACE(typed);
        prompter->messages.clear();
        EXPECT_FALSE(TypeAndLeave(typed));
        EXPECT_EQ(date.Text(), typed);
        // An ASSERT, because the lines below index the first message and must not run on an empty
        // list.
        ASSERT_EQ(prompter->messages.size(), 1u);
        EXPECT_EQ(prompter->messages[0].text, "Invalid date format.");
        EXPECT_EQ(prompter->messages[0].title, "Warning");
        EXPECT_EQ(prompter->messages[0].icon, MessageIcon::Exclamation);
        EXPECT_EQ(prompter->messages[0].buttons, MessageButtons::Ok);
        // The selection starts at 0 and spans the whole refused text, so the next key typed
        // replaces it.
        EXPECT_EQ(date.SelStart(), 0);
        EXPECT_EQ(date.SelLength(), static_cast<int>(std::string(typed).size()));
        // The value stays the last date the control set.
        EXPECT_EQ(date.Value(), OleDate::FromCivil(2020, 5, 6));
    }
    // Without ForceCorrection the check only answers.
    prompter->messages.clear();
    date.BoxTextEdited("99");
    // With the flag false the bad text is still reported as invalid, but no message is raised.
    bool force = false;
    EXPECT_FALSE(date.ValidateData(force));
    EXPECT_TRUE(prompter->messages.empty());
}

TEST_F(PlDateTest, EmptyBoxFollowsAllowNull) {
    date.SetValue(OleDate::FromCivil(2021, 8, 1));
    EXPECT_TRUE(TypeAndLeave(""));
    EXPECT_EQ(date.Text(), "");
    // A default OleDate is what the control reports for an empty box.
    EXPECT_EQ(date.Value(), OleDate());

    // Without null the box shows the last date again, and Value agrees with it.
    date.SetAllowNull(false);
    EXPECT_TRUE(TypeAndLeave(""));
    // Emptying the box above did not erase the date underneath, which is why 8/1/2021 can come
    // back here. The empty entry is replaced without a warning.
    EXPECT_EQ(date.Text(), "8/1/2021");
    EXPECT_EQ(date.Value(), OleDate::FromCivil(2021, 8, 1));
    EXPECT_TRUE(prompter->messages.empty());
}

TEST_F(PlDateTest, ValueIsTheLastSetDateNotUncheckedTyping) {
    date.SetValue(OleDate::FromCivil(2020, 1, 5));
    EXPECT_EQ(date.Text(), "1/5/2020");
    date.BoxTextEdited("3/3/2021");
    // The typed 3/3/2021 has not been validated, so the value is still the one set before.
    EXPECT_EQ(date.Value(), OleDate::FromCivil(2020, 1, 5));

    // 0 empties the box; the date underneath stays and short cuts move from it.
    date.SetValue(OleDate());
    EXPECT_EQ(date.Text(), "");
    EXPECT_EQ(date.Value(), OleDate());
    EXPECT_FALSE(Press('+'));
    EXPECT_EQ(date.Text(), "1/6/2020");

    // A time of day is dropped.
    date.SetValue(OleDate::FromCivil(2022, 3, 4, 15, 30));
    EXPECT_EQ(date.Value(), OleDate::FromCivil(2022, 3, 4));
}

TEST_F(PlDateTest, ShortCutKeysMoveTheDateAndNeverReachTheText) {
    auto clock = std::make_shared<com::ManualClock>(OleDate::FromCivil(2025, 6, 18, 9, 15));
    // The default clock is shared by the whole process, so it has to be put back once the loop is
    // done. Fixing it makes the result of "t" predictable, and its time of 9:15 shows that only
    // the day is taken.
    com::SetDefaultClock(clock);
    struct Case {
        OleDate from;
        char key;
        OleDate to;
    };
    const OleDate wed = OleDate::FromCivil(2024, 2, 14);  // a Wednesday
    // Weeks run from Sunday to Saturday, so from Wednesday 14 February 2024 "w" gives the 11th and
    // "k" the 17th. The other rows aim at the edges: steps across a month or year end, 29
    // February, and starts already on the first or last day, which must stay where they are.
    const Case cases[] = {
        {wed, '+', OleDate::FromCivil(2024, 2, 15)},
        {wed, '=', OleDate::FromCivil(2024, 2, 15)},
        {wed, '-', OleDate::FromCivil(2024, 2, 13)},
        {wed, '_', OleDate::FromCivil(2024, 2, 13)},
        {OleDate::FromCivil(2024, 3, 1), '-', OleDate::FromCivil(2024, 2, 29)},
        {OleDate::FromCivil(2023, 12, 31), '+', OleDate::FromCivil(2024, 1, 1)},
        {wed, 't', OleDate::FromCivil(2025, 6, 18)},
        {wed, 'T', OleDate::FromCivil(2025, 6, 18)},
        {wed, 'y', OleDate::FromCivil(2024, 1, 1)},
        {wed, 'Y', OleDate::FromCivil(2024, 1, 1)},
        {wed, 'r', OleDate::FromCivil(2024, 12, 31)},
        {OleDate::FromCivil(2024, 2, 29), 'R', OleDate::FromCivil(2024, 12, 31)},
        {OleDate::FromCivil(2024, 4, 30), 'r', OleDate::FromCivil(2024, 12, 31)},
        {wed, 'm', OleDate::FromCivil(2024, 2, 1)},
        {wed, 'M', OleDate::FromCivil(2024, 2, 1)},
        {OleDate::FromCivil(2024, 2, 1), 'h', OleDate::FromCivil(2024, 2, 29)},
        {OleDate::FromCivil(2024, 2, 29), 'H', OleDate::FromCivil(2024, 2, 29)},
        {OleDate::FromCivil(2023, 1, 31), 'h', OleDate::FromCivil(2023, 1, 31)},
        {OleDate::FromCivil(2023, 12, 5), 'h', OleDate::FromCivil(2023, 12, 31)},
        {wed, 'w', OleDate::FromCivil(2024, 2, 11)},
        {wed, 'k', OleDate::FromCivil(2024, 2, 17)},
        {OleDate::FromCivil(2024, 2, 11), 'W', OleDate::FromCivil(2024, 2, 11)},  // Sunday
        {OleDate::FromCivil(2024, 2, 17), 'K', OleDate::FromCivil(2024, 2, 17)},  // Saturday
        {OleDate::FromCivil(2024, 1, 2), 'w', OleDate::FromCivil(2023, 12, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.key) + " from " + c.from.ToIsoDate());
        date.SetValue(c.from);
        EXPECT_FALSE(Press(c.key));
        EXPECT_EQ(date.Value(), c.to);
        // The box and the component must show the same text after a move, and the whole of it is
        // selected.
        EXPECT_EQ(date.Text(), date.Component().Text());
        EXPECT_EQ(date.SelLength(), static_cast<int>(date.Text().size()));
    }
    // Later tests in this process would otherwise keep reading the fixed 2025 time.
    com::SetDefaultClock(std::make_shared<com::RealClock>());

    // Other keys pass unchanged.
    for (char c : {'1', '/', 'a', 'x', ' '}) EXPECT_TRUE(Press(c)) << c;
}

TEST_F(PlDateTest, ShortCutBeforeAnyDateStartsFromTheInitialDate) {
    EXPECT_FALSE(Press('+'));
    EXPECT_EQ(date.Text(), "2/10/2004");
}

TEST_F(PlDateTest, DatesOutsideTheCalendarAreRefused) {
    date.SetValue(OleDate::FromCivil(9999, 12, 31));
    EXPECT_FALSE(Press('+'));  // consumed, nothing moves past the last day
    EXPECT_EQ(date.Value(), OleDate::FromCivil(9999, 12, 31));
    // Caught by hand, not with EXPECT_THROW, so that the error number can be checked too. FAIL
    // ends the test if nothing is thrown.
    try {
        date.SetValue(OleDate::FromCivil(10000, 1, 1));
        FAIL() << "a date beyond 9999 was accepted";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, kErrInvalidPropertyValue);
    }
    // The refused assignment must leave the earlier date in place.
    EXPECT_EQ(date.Value(), OleDate::FromCivil(9999, 12, 31));
}

TEST_F(PlDateTest, KeyDownIsPassedOnByReference) {
    int16_t seenCode = 0, seenShift = 0;
    // The handler writes 0 into its argument, and the caller's own variable must show it. That is
    // how a host swallows a key.
    auto connection = date.KeyDown.Connect([&](int16_t& code, int16_t& shift) {
        seenCode = code;
        seenShift = shift;
        code = 0;
    });
    int16_t code = 40, shift = 1;
    date.BoxKeyDown(code, shift);
    EXPECT_EQ(seenCode, 40);
    EXPECT_EQ(seenShift, 1);
    EXPECT_EQ(code, 0);
    // The handler refers to local variables, so it is detached before they go out of scope.
    connection.Disconnect();
}

TEST_F(PlDateTest, DropDownShowsTheChosenDate) {
    date.SetValue(OleDate::FromCivil(2024, 5, 5));
    OleDate offered;
    // Captured by reference, so the reset further down changes what the same handler answers on
    // the second click.
    std::optional<OleDate> answer = OleDate::FromCivil(2024, 5, 20);
    date.Component().SetCalendarHandler([&](OleDate current) {
        offered = current;
        return answer;
    });
    date.SetEnabled(false);  // the button still works on a disabled box
    date.DropDownClicked();
    EXPECT_EQ(offered, OleDate::FromCivil(2024, 5, 5));
    EXPECT_EQ(date.Text(), "5/20/2024");
    // An empty answer stands for a calendar closed without a choice, and the text must stay as it
    // was.
    answer.reset();
    date.DropDownClicked();
    EXPECT_EQ(date.Text(), "5/20/2024");
}

TEST_F(PlDateTest, TextSetsBoxAndKeeper) {
    date.SetText("6/7/2008");
    EXPECT_EQ(date.Text(), "6/7/2008");
    // The component gives its date as year, month and day digits: 6/7/2008 becomes 20080607.
    EXPECT_EQ(date.Component().DateValue(), "20080607");
    date.SetText("Text1");  // no date: the keeper keeps its date
    EXPECT_EQ(date.Text(), "Text1");
    EXPECT_EQ(date.Component().DateValue(), "20080607");
}

TEST_F(PlDateTest, PersistedPropertiesStoreOnlyWhatDiffers) {
    PropertyBag bag;
    date.SetText("Text1");
    date.WriteProperties(bag);
    // The box's own Tahoma differs from the host's font; "Text1" is the default.
    EXPECT_EQ(bag.Names(), std::vector<std::string>{"Font"});

    date.SetText("");
    date.SetAllowNull(false);
    date.SetBackColor(0x00FF0000);
    date.SetBorderStyle(1);
    date.SetAppearance(1);
    // The names come in the order the properties were changed, and Text appears once although it
    // was set twice.
    EXPECT_EQ(date.ChangedProperties(), (std::vector<std::string>{"Text", "AllowNull", "BackColor",
                                                                  "BorderStyle", "Appearance"}));
    date.WriteProperties(bag);
    // The bag is reused, so Font keeps its place from the first write. The new names follow in the
    // order WriteProperties stores them, which differs from the order they were set in above.
    EXPECT_EQ(bag.Names(), (std::vector<std::string>{"Font", "BackColor", "BorderStyle",
                                                     "AllowNull", "Text", "Appearance"}));

    plDate loaded;
    loaded.ReadProperties(bag);
    EXPECT_EQ(loaded.Text(), "");
    EXPECT_FALSE(loaded.AllowNull());
    EXPECT_EQ(loaded.BackColor(), 0x00FF0000u);
    EXPECT_EQ(loaded.ForeColor(), ole_color::kWindowText);
    EXPECT_EQ(loaded.layout().boxLeft, 15);  // border with a 3-D look

    plDate fromEmpty;
    // With nothing stored, each property takes its read default, so the text becomes "Text1".
    fromEmpty.ReadProperties(PropertyBag());
    EXPECT_EQ(fromEmpty.Text(), "Text1");
    EXPECT_TRUE(fromEmpty.AllowNull());
}

TEST(PlDateLayout, ResizeKeepsTheSmallestHeightAndPlacesTheButton) {
    plDate date;
    int width = 2000, height = 100;
    // Height is passed by reference and raised from 100 to the minimum of 255. The width of 2000
    // leaves 2000 - 255 = 1745 for the box, and the button starts 5 further on, at 1750.
    date.Resize(width, height);
    EXPECT_EQ(height, 255);
    EXPECT_EQ(date.layout().boxWidth, 1745);
    EXPECT_EQ(date.layout().buttonLeft, 1750);
    EXPECT_EQ(date.layout().buttonHeight, 230);

    date.SetAppearance(1);
    height = 100;
    date.Resize(width, height);
    // The 3-D look needs a taller minimum, 285 instead of 255. The 400 tried next is above it and
    // is kept.
    EXPECT_EQ(height, 285);
    height = 400;
    date.Resize(width, height);
    EXPECT_EQ(height, 400);
    EXPECT_EQ(date.layout().boxHeight, 400);

    date.SetBorderStyle(1);
    EXPECT_EQ(date.layout().boxLeft, 15);
    date.SetAppearance(0);  // appearance alone does not re-place the box
    EXPECT_EQ(date.layout().boxLeft, 15);
    // Setting the same border style again is not a no-op: it places the box anew using the current
    // appearance, which moves it from 15 to 10.
    date.SetBorderStyle(1);
    EXPECT_EQ(date.layout().boxLeft, 10);
    date.SetBorderStyle(0);
    EXPECT_EQ(date.layout().boxLeft, 0);
}

}  // namespace
}  // namespace corvalin::controls
