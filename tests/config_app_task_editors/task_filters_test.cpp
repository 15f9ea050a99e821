// The filters dialog: the presets over fixed "today" dates, Custom on edit, and Save.
#include "config_app/task_editors/task_filters.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace corvalin::config_app {
namespace {

using com::OleDate;

OleDate D(int y, int m, int d) {
    return OleDate::FromCivil(y, m, d);
}

// Both ends of a range belong to it: a month ends on its last day, not on the first of the next.
// The value is the number a task stores in DateMacro.
struct PresetCase {
    OleDate today;
    int32_t value;
    OleDate start, end;
};

// The date is passed in, so the results do not depend on the clock. Weeks start on Sunday: on
// Wednesday 5 March 2025 value 1 runs from 2 March to that day, and on Sunday 9 March it is the
// one day. Fiscal quarters and years follow the calendar here, so 20 November falls into 1 October
// to 31 December.
TEST(DateMacroRangeTest, PresetsOverFixedTodays) {
    const OleDate wed = D(2025, 3, 5);   // a Wednesday
    const OleDate sun = D(2025, 3, 9);   // a Sunday
    const OleDate jan = D(2025, 1, 15);  // a Wednesday in January
    const OleDate leap = D(2024, 3, 1);  // a Friday after a leap February
    const PresetCase cases[] = {
        {wed, 1, D(2025, 3, 2), wed},
        {sun, 1, sun, sun},
        {wed, 5, D(2025, 2, 23), D(2025, 3, 1)},
        {sun, 5, D(2025, 3, 2), D(2025, 3, 8)},
        {wed, 6, D(2025, 2, 1), D(2025, 2, 28)},
        {jan, 6, D(2024, 12, 1), D(2024, 12, 31)},
        {leap, 6, D(2024, 2, 1), D(2024, 2, 29)},
        {wed, 9, D(1998, 1, 1), wed},
        {wed, 10, wed, wed},
        {leap, 12, D(2024, 3, 1), D(2024, 3, 31)},
        {jan, 13, D(2025, 1, 1), D(2025, 3, 31)},
        {wed, 13, D(2025, 1, 1), D(2025, 3, 31)},
        {D(2025, 11, 20), 13, D(2025, 10, 1), D(2025, 12, 31)},
        {wed, 14, D(2025, 1, 1), wed},
        {wed, 16, D(2025, 1, 1), D(2025, 12, 31)},
        {wed, 17, D(2025, 1, 1), wed},
        {jan, 19, D(2025, 1, 14), D(2025, 1, 14)},
        {D(2025, 1, 1), 19, D(2024, 12, 31), D(2024, 12, 31)},
        {leap, 19, D(2024, 2, 29), D(2024, 2, 29)},
        {wed, 20, D(2025, 2, 23), wed},
        {jan, 21, D(2024, 12, 1), jan},
        {wed, 25, D(2024, 1, 1), D(2024, 12, 31)},
        {jan, 26, D(2024, 1, 1), jan},
    };
    for (const PresetCase& c : cases) {
        const auto range = DateMacroRange(c.value, c.today);
        ASSERT_TRUE(range) << c.value;
        // Compared as ISO text, so a failure prints readable dates, followed by the value and the
        // day it was worked out for.
        EXPECT_EQ(range->first.ToIsoDate(), c.start.ToIsoDate())
            << c.value << " on " << c.today.ToIsoDate();
        EXPECT_EQ(range->second.ToIsoDate(), c.end.ToIsoDate())
            << c.value << " on " << c.today.ToIsoDate();
    }
    // Neither value has a computed range: 2 is not offered in the list, and 999 is Custom, whose
    // dates come from the boxes.
    EXPECT_FALSE(DateMacroRange(2, wed));
    EXPECT_FALSE(DateMacroRange(999, wed));
}

class TaskFiltersTest : public ::testing::Test {
  protected:
    // The dialog's day is fixed at Wednesday 5 March 2025. prompter_ is declared before filters_,
    // as members are made in order of declaration and filters_ is built from it.
    TaskFiltersTest()
        : prompter_(std::make_shared<controls::RecordingPrompter>()),
          filters_(prompter_, D(2025, 3, 5)),
          task_(std::make_shared<engine::CVTask>()) {}

    std::shared_ptr<controls::RecordingPrompter> prompter_;
    TaskFilters filters_;
    std::shared_ptr<engine::CVTask> task_;
};

// The order is that of the stored numbers, from 0 for "(None)" through 1, 5, 6 and 9 for "All" up
// to 999 for "Custom". The gaps are values that are not offered, such as 2.
TEST_F(TaskFiltersTest, TheListOffersTheNamedRangesInEnumerationOrder) {
    const std::vector<std::string> expected = {"(None)",
                                               "This Week-to-date",
                                               "Last Week",
                                               "Last Month",
                                               "All",
                                               "Today",
                                               "This Month",
                                               "This Fiscal Quarter",
                                               "This Fiscal Quarter-to-date",
                                               "This Fiscal Year",
                                               "This Fiscal Year-to-date",
                                               "Yesterday",
                                               "Last Week-to-date",
                                               "Last Month-to-date",
                                               "Last Fiscal Year",
                                               "Last Fiscal Year-to-date",
                                               "Custom"};
    EXPECT_EQ(filters_.DateEntries(), expected);
}

TEST_F(TaskFiltersTest, NoneSavesNoFilterWhateverTheChunkBoxShows) {
    task_->ChunkByDate = true;
    task_->DaysInChunk = 12;
    filters_.Load(task_);
    EXPECT_EQ(filters_.DateText(), "(None)");
    EXPECT_FALSE(filters_.Box(0).IsSet());
    EXPECT_TRUE(filters_.Chunk());
    EXPECT_EQ(filters_.ChunkDaysText, "12");
    ASSERT_TRUE(filters_.Save());
    EXPECT_EQ(task_->DateMacro, 0);
    // Without a date range there is nothing to split, so the flag is cleared although the box is
    // still ticked; the number of days is kept.
    EXPECT_FALSE(task_->ChunkByDate);
    EXPECT_EQ(task_->DaysInChunk, 12);
}

TEST_F(TaskFiltersTest, APresetEditedByHandBecomesCustom) {
    filters_.Load(task_);
    filters_.SetDateCombo("All");
    EXPECT_EQ(filters_.Box(0).ToIsoDate(), "1998-01-01");
    EXPECT_EQ(filters_.Box(1).ToIsoDate(), "2025-03-05");
    // Leaving a box that still holds the date of the preset is no edit, so the name stays "All".
    filters_.LeaveBox(0);
    filters_.LeaveBox(1);
    EXPECT_EQ(filters_.DateText(), "All");
    filters_.SetDateCombo("Last Week");
    EXPECT_EQ(filters_.Box(0).ToIsoDate(), "2025-02-23");
    // One day later than the preset's end, 1 March. The switch to "Custom" is checked after
    // leaving the box.
    filters_.SetBox(1, D(2025, 3, 2));
    filters_.LeaveBox(1);
    EXPECT_EQ(filters_.DateText(), "Custom");
    EXPECT_EQ(filters_.Box(0).ToIsoDate(), "2025-02-23");  // Custom keeps the boxes
    filters_.SetBox(0, OleDate());
    ASSERT_TRUE(filters_.Save());
    EXPECT_EQ(task_->DateMacro, 999);
    // An empty box is a valid custom end: the range is stored without a start.
    EXPECT_FALSE(task_->StartDate.IsSet());
    EXPECT_EQ(task_->EndDate.ToIsoDate(), "2025-03-02");

    // Reopened, the custom dates show; a named range stores its value alone.
    TaskFilters again(prompter_, D(2025, 3, 5));
    again.Load(task_);
    EXPECT_EQ(again.DateText(), "Custom");
    EXPECT_EQ(again.Box(1).ToIsoDate(), "2025-03-02");
    again.SetDateCombo("All");
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(task_->DateMacro, 9);
    // Choosing a named range clears the custom dates stored before, so the number 9 alone decides
    // the range at a later load.
    EXPECT_FALSE(task_->EndDate.IsSet());
}

// Under "(None)" the boxes start empty, so a typed date differs from them and must not be lost by
// a save without a filter.
TEST_F(TaskFiltersTest, ADateTypedUnderNoneMakesTheRangeCustom) {
    filters_.Load(task_);
    filters_.SetBox(0, D(2025, 1, 1));
    filters_.LeaveBox(0);
    EXPECT_EQ(filters_.DateText(), "Custom");
}

TEST_F(TaskFiltersTest, ChunkDaysOutsideTheFieldAreRefusedWithTheNumericMessage) {
    filters_.Load(task_);
    filters_.SetDateCombo("Last Month");
    filters_.CheckChunk(true);
    // Digits only, as every numeric box of the program reads them.
    const std::vector<std::string> refused = {"-5", "32768", "abc", "1e9", "1,5", "90.5"};
    for (const std::string& text : refused) {
        filters_.ChunkDaysText = text;
        EXPECT_FALSE(filters_.LeaveChunkDays()) << text;
        EXPECT_FALSE(filters_.Save()) << text;
        EXPECT_EQ(task_->DateMacro, 0) << text;  // nothing written
    }
    // Each text is told twice, once on leaving the box and once by Save: six texts give twelve
    // messages.
    EXPECT_EQ(prompter_->messages.size(), 2 * refused.size());
    EXPECT_EQ(prompter_->messages[0].text, "This field accepts numeric values only.");
    EXPECT_EQ(prompter_->messages[0].icon, controls::MessageIcon::Information);
    // An empty box is accepted and stored as 0, unlike text that is no number; blanks around a
    // number, as in " 90 ", are ignored.
    filters_.ChunkDaysText = "";
    EXPECT_TRUE(filters_.LeaveChunkDays());
    ASSERT_TRUE(filters_.Save());
    EXPECT_EQ(task_->DaysInChunk, 0);
    filters_.ChunkDaysText = " 90 ";
    ASSERT_TRUE(filters_.Save());
    EXPECT_EQ(task_->DateMacro, 6);
    EXPECT_TRUE(task_->ChunkByDate);
    EXPECT_EQ(task_->DaysInChunk, 90);
}

TEST_F(TaskFiltersTest, AppendAndOverwriteAndAnUnofferedMacro) {
    task_->Append = true;
    task_->DateMacro = 2;  // "This Week" is not offered
    filters_.Load(task_);
    EXPECT_TRUE(filters_.Append);
    EXPECT_EQ(filters_.DateText(), "(None)");
    filters_.Append = false;
    ASSERT_TRUE(filters_.Save());
    EXPECT_FALSE(task_->Append);
    // A number that is not offered shows as "(None)", and saving writes what is shown: the stored
    // 2 becomes 0 even though only Append was changed.
    EXPECT_EQ(task_->DateMacro, 0);
}

}  // namespace
}  // namespace corvalin::config_app
