#pragma once
// The filters dialog ("Populate Filters") of a populate task: the transaction date range
// (none, a named range of the date-macro enumeration, or a custom range), append or
// overwrite, and blocks of days. The dialog writes into the task only on Save.
//
//   TaskFilters filters(prompter, today);
//   filters.Load(task);
//   filters.SelectDate("Last Week");     // fills the two date boxes from `today`
//   if (filters.Save()) close the dialog;
//
// "Today" is given, so the presets can be checked against any date.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config_app/task_editors/task_sections.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_task.h"
#include "platform/com/ole_date.h"

namespace corvalin::config_app {

inline constexpr const char* kFiltersTitle = "Populate Filters";
inline constexpr const char* kDateNone = "(None)";

// The range a date macro fills in, computed from `today` (whole days, weeks from Sunday);
// nullopt for a value that has none.
std::optional<std::pair<com::OleDate, com::OleDate>> DateMacroRange(int32_t value,
                                                                    com::OleDate today);

class TaskFilters {
  public:
    TaskFilters(std::shared_ptr<controls::Prompter> prompter, com::OleDate today);

    // "(None)" and then the offered named ranges, in the enumeration's order.
    const std::vector<std::string>& DateEntries() const { return entries_; }

    // Shows the task's filter.
    void Load(std::shared_ptr<engine::CVTask> task);

    // Selects the first entry equal to `text` (and applies its preset); no change when
    // none is equal.
    void SetDateCombo(const std::string& text);
    void SelectDate(int index);
    int DateIndex() const { return dateIndex_; }
    std::string DateText() const { return entries_[static_cast<size_t>(dateIndex_)]; }

    // The date boxes (index 0 the start, 1 the end); a 0 date is an empty box.
    com::OleDate Box(int index) const { return boxes_[index & 1]; }
    void SetBox(int index, com::OleDate date) { boxes_[index & 1] = date.DatePart(); }
    // Leaving a box: a date other than the preset's turns the range into "Custom".
    void LeaveBox(int index);

    bool Append = false;

    bool Chunk() const { return chunk_; }
    void CheckChunk(bool checked) { chunk_ = checked; }
    bool ChunkDaysEnabled() const { return chunk_; }
    std::string ChunkDaysText = "90";
    // Leaving the days box: false (and the numeric-only message) when the text is refused.
    bool LeaveChunkDays();

    // Writes into the task; false when the days text was refused (nothing written).
    bool Save();

  private:
    std::pair<com::OleDate, com::OleDate> PresetOf(const std::string& text) const;
    // The days text as a count: empty is 0; nullopt for anything but 0..32767.
    std::optional<int16_t> ChunkDays() const;
    bool RefuseChunkDays();

    std::shared_ptr<controls::Prompter> prompter_;
    com::OleDate today_;
    std::vector<std::string> entries_;
    int dateIndex_ = 0;
    com::OleDate boxes_[2];
    bool chunk_ = false;
    std::shared_ptr<engine::CVTask> task_;
};

}  // namespace corvalin::config_app
