/*
 * Turns the date range, append flag and day-block settings of a populate task into dialog state
 * and back. The constructor builds the entry list, Load copies a task into the members, and Save
 * copies them back into the same task object. Picking an entry runs through SelectDate and
 * PresetOf to DateMacroRange, which gives the two box dates; leaving a box compares it with that
 * same preset and may switch the entry to "Custom". Load has to come before Save, because Save
 * writes through the task pointer that Load keeps.
 */
#include "config_app/task_editors/task_filters.h"

#include <cmath>

#include "config_app/common/numeric_box.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_enums.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"

namespace corvalin::config_app {

using com::OleDate;
using controls::MessageIcon;

namespace {

// The named ranges the dialog offers.
constexpr int32_t kOffered[] = {1, 5, 6, 9, 10, 12, 13, 14, 16, 17, 19, 20, 21, 25, 26, 999};
// Both texts are compared exactly with entry descriptions, so spelling and letter case have to
// match the enumeration's.
constexpr const char* kAll = "All";
constexpr const char* kCustom = "Custom";

struct Civil {
    int y, m, d;
};

Civil ToCivil(OleDate date) {
    int y, mo, d, h, mi, s;
    date.ToCivil(y, mo, d, h, mi, s);
    return {y, mo, d};
}

// Accepts a month outside 1..12 and carries it into the year, so callers can pass t.m - 1 or
// quarterStart + 3 without testing for a year change. Day(2024, 0, 1) gives 1 December 2023 and
// Day(2024, 13, 1) gives 1 January 2025. Only the month is carried; the day goes to FromCivil as
// it is.
OleDate Day(int y, int m, int d) {
    while (m < 1) {
        m += 12;
        --y;
    }
    while (m > 12) {
        m -= 12;
        ++y;
    }
    return OleDate::FromCivil(y, m, d);
}

// Stepping back one day from the first of the next month gives the right length for every month,
// leap years included.
OleDate LastOfMonth(int y, int m) {
    return Day(y, m + 1, 1).AddDays(-1);
}

// 0 for Sunday ... 6 for Saturday; day 0 (30 December 1899) was a Saturday.
int Weekday(OleDate date) {
    // Rounding down, not toward zero, keeps a time of day before day 0 on its own day: -1.5
    // becomes -2.
    const long days = static_cast<long>(std::floor(date.Linear()));
    // The remainder of a negative number can be negative, so 7 is added before the second modulo:
    // day -8 gives -2, then 5, a Friday.
    return static_cast<int>(((days + 6) % 7 + 7) % 7);
}

OleDate SundayOfWeek(OleDate date) {
    return date.AddDays(-Weekday(date));
}

}  // namespace

std::optional<std::pair<OleDate, OleDate>> DateMacroRange(int32_t value, OleDate today) {
    today = today.DatePart();
    const Civil t = ToCivil(today);
    // The Sunday that began the previous week: for Wednesday 15 May 2024 this week's Sunday is 12
    // May, and this is 5 May.
    const OleDate lastSunday = SundayOfWeek(today).AddDays(-7);
    // The three-month window starts with the current calendar quarter.
    const int quarterStart = (t.m - 1) / 3 * 3 + 1;
    // The integer division drops the months within the quarter: August gives (8 - 1) / 3 * 3 + 1 =
    // 7, so the window opens on 1 July.
    const OleDate windowStart = Day(t.y, quarterStart, 1);
    switch (value) {
        case 1:
            return std::pair{SundayOfWeek(today), today};
        case 5:
            return std::pair{lastSunday, lastSunday.AddDays(6)};
        case 6:
            // In January the month passed is 0, which Day turns into December of the year before,
            // for both ends of the range.
            return std::pair{Day(t.y, t.m - 1, 1), LastOfMonth(t.y, t.m - 1)};
        case 9:
            return std::pair{Day(1998, 1, 1), today};
        case 10:
            return std::pair{today, today};
        case 12:
            return std::pair{Day(t.y, t.m, 1), LastOfMonth(t.y, t.m)};
        case 13:
            // In the last quarter this asks for month 13, so the end is 1 January of the next year
            // less one day, 31 December.
            return std::pair{windowStart, Day(t.y, quarterStart + 3, 1).AddDays(-1)};
        case 14:
            return std::pair{windowStart, today};
        case 16:
            return std::pair{Day(t.y, 1, 1), Day(t.y, 12, 31)};
        case 17:
            return std::pair{Day(t.y, 1, 1), today};
        case 19:
            return std::pair{today.AddDays(-1), today.AddDays(-1)};
        case 20:
            return std::pair{lastSunday, today};
        case 21:
            return std::pair{Day(t.y, t.m - 1, 1), today};
        case 25:
            return std::pair{Day(t.y - 1, 1, 1), Day(t.y - 1, 12, 31)};
        case 26:
            return std::pair{Day(t.y - 1, 1, 1), today};
        default:
            return std::nullopt;
    }
}

TaskFilters::TaskFilters(std::shared_ptr<controls::Prompter> prompter, OleDate today)
    : prompter_(prompter ? std::move(prompter) : controls::DefaultPrompter()),
      today_(today.DatePart()) {
    // "(None)" has to stay at position 0, since SelectDate(0) serves as the reset here and in
    // Load.
    entries_.push_back(kDateNone);
    const auto enumeration =
        accounting::LibraryRoot::ForThread()->QBEnums().Item(accounting::qbEnumIdDateMacro);
    // The enumeration drives the outer loop, so it sets the order and the texts of the entries;
    // kOffered only filters them.
    for (const auto& value : *enumeration)
        for (int32_t code : kOffered)
            if (value->LongCode() == code) entries_.push_back(value->Description());
    SelectDate(0);
}

// "(None)" and "All" are answered before the enumeration is asked. A macro without a range gives
// two zero dates, which show as empty boxes.
std::pair<OleDate, OleDate> TaskFilters::PresetOf(const std::string& text) const {
    if (text == kDateNone) return {};
    if (text == kAll) return {Day(1998, 1, 1), today_};
    const int32_t value =
        accounting::LibraryRoot::ForThread()->GetEnumValue(text, accounting::qbEnumIdDateMacro);
    return DateMacroRange(value, today_).value_or(std::pair<OleDate, OleDate>{});
}

void TaskFilters::SelectDate(int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    dateIndex_ = index;
    const std::string text = DateText();
    // "Custom" has no preset, so the boxes keep their dates. LeaveBox depends on this: the date
    // just typed survives the switch to "Custom".
    if (text == kCustom) return;
    const auto [start, end] = PresetOf(text);
    boxes_[0] = start;
    boxes_[1] = end;
}

void TaskFilters::SetDateCombo(const std::string& text) {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i] == text) {
            SelectDate(static_cast<int>(i));
            return;
        }
}

void TaskFilters::Load(std::shared_ptr<engine::CVTask> task) {
    task_ = std::move(task);
    const engine::CVTask& t = *task_;
    // Start from "(None)" with empty boxes, because SetDateCombo changes nothing when the task's
    // macro is not among the entries.
    SelectDate(0);
    if (t.DateMacro != 0)
        SetDateCombo(accounting::LibraryRoot::ForThread()->GetEnumText(
            t.DateMacro, accounting::qbEnumIdDateMacro));
    if (t.DateMacro == accounting::qbDateMacroCustom) {
        boxes_[0] = t.StartDate.DatePart();
        boxes_[1] = t.EndDate.DatePart();
    }
    Append = t.Append;
    chunk_ = t.ChunkByDate;
    if (t.ChunkByDate) ChunkDaysText = std::to_string(t.DaysInChunk);
}

void TaskFilters::LeaveBox(int index) {
    const std::string text = DateText();
    if (text == kCustom) return;
    const auto preset = PresetOf(text);
    // The preset is worked out again from the entry and today_, so no copy of it has to be kept in
    // step with the boxes.
    const OleDate expected = (index & 1) == 0 ? preset.first : preset.second;
    if (boxes_[index & 1].value() != expected.value()) SetDateCombo(kCustom);
}

std::optional<int16_t> TaskFilters::ChunkDays() const {
    // An empty box stands for the engine's default block.
    if (text::Trim(ChunkDaysText).empty()) return int16_t{0};
    // A negative block would make the date-window load run backwards for ever, and the
    // field holds 16 bits: both are refused.
    const auto days = ReadNumericBox(ChunkDaysText, 0, 32767);
    if (!days) return std::nullopt;
    return static_cast<int16_t>(*days);
}

bool TaskFilters::RefuseChunkDays() {
    prompter_->ShowMessage(kMsgNumericOnly, kProgramTitle, MessageIcon::Information);
    return false;
}

bool TaskFilters::LeaveChunkDays() {
    return ChunkDays() ? true : RefuseChunkDays();
}

bool TaskFilters::Save() {
    const std::string text = DateText();
    int32_t macro = 0;
    if (text == kCustom) {
        macro = accounting::qbDateMacroCustom;
    } else if (text != kDateNone) {
        macro =
            accounting::LibraryRoot::ForThread()->GetEnumValue(text, accounting::qbEnumIdDateMacro);
    }
    // The days text is checked before the first write to the task, so a refusal leaves the task
    // untouched. Without a date range or with blocks unchecked, the text is not looked at.
    std::optional<int16_t> days;
    if (macro != 0 && chunk_) {
        days = ChunkDays();
        if (!days) return RefuseChunkDays();
    }
    engine::CVTask& t = *task_;
    t.DateMacro = macro;
    // Only a custom range stores its dates. For a named range the macro alone is saved, and Load
    // computes the boxes again from the current day.
    t.StartDate = macro == accounting::qbDateMacroCustom ? boxes_[0] : OleDate();
    t.EndDate = macro == accounting::qbDateMacroCustom ? boxes_[1] : OleDate();
    t.Append = Append;
    if (macro != 0) {
        t.ChunkByDate = chunk_;
        // days holds a value here, since the same two conditions filled it above.
        if (chunk_) t.DaysInChunk = *days;
    } else {
        t.ChunkByDate = false;
    }
    return true;
}

}  // namespace corvalin::config_app
