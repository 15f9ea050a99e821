#pragma once
// The task editor ("QuickBooks Menu"): changes an existing database-sync task in place.
// Offers the wizard's sections except the name, plus a menu caption, a report retrieved in
// windows of days and generic report column names. Save writes straight into the live task
// of the configuration; the caller saves the configuration file whenever the editor closes.
//
//   TaskEditor editor(config, SelectableTableNames(), services, managerState, statuses);
//   editor.Load("Nightly");
//   ... the user's changes ...
//   if (editor.Save()) hide the window;
//
// The editor object lives as long as its window, so what a load does not set (the report
// frame of a table task, the schedule fields of an unscheduled one) keeps the contents of
// the previous use.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config_app/task_editors/task_sections.h"
#include "engine/config/cv_task_statuses.h"

namespace corvalin::config_app {

inline constexpr const char* kEditorTitle = "QuickBooks Menu";
inline constexpr const char* kMsgChunkTooSmall = "Chunk size must be at least 7";
inline constexpr const char* kMsgServiceRunning =
    "Changes will not take affect until you stop and restart the service.";

class TaskEditor {
  public:
    enum class Focus { None, OperationList, ReportTable, Caption, Chunk };

    // `managerState` reads the shared scheduler state (CVMgrStateEnum) anew at each call;
    // `statuses` is the program's task status collection.
    TaskEditor(engine::CVConfig& config, std::vector<std::string> tableNames,
               SectionServices services, std::function<int32_t()> managerState,
               std::shared_ptr<engine::CVTaskStatuses> statuses);

    // Fills the targets and loads the task of that name (the live object; an unknown name
    // raises the collection's error).
    void Load(const std::string& taskName);

    // Checks and writes; false when a check refused (nothing written).
    bool Save();

    const std::string& Name() const { return name_; }
    const std::shared_ptr<engine::CVTask>& Task() const { return task_; }

    // "Add to QuickBooks Menu" and its caption.
    bool MenuChecked() const { return menuChecked_; }
    void CheckMenu(bool checked) { menuChecked_ = checked; }
    bool CaptionEnabled() const { return menuChecked_; }
    std::string Caption;

    // "Retrieve report in chunks" / "Retrieve full report".
    bool Chunked() const { return chunked_; }
    void ChooseChunked(bool chunked);
    bool ChunkEnabled() const { return chunked_; }
    std::string ChunkText = "30";
    // Leaving the chunk box: false when the text was refused (the focus stays there).
    bool LeaveChunk();

    bool GenericColumns = false;

    Focus FocusTarget() const { return focus_; }
    TaskSections& Sections() { return *sections_; }

  private:
    // What the controls show, as far as Save writes it: Save writes a field only when the
    // user changed what loading showed, so a stored value the controls cannot show as it is
    // (an interval above the field's range, a table in another letter case, a date with the
    // start time) stays as it was.
    struct Shown {
        int company = -1, database = -1, operation = -1;
        std::string reportTable;
        std::shared_ptr<accounting::QBReport> report;
        bool chunked = false;
        std::string chunkText;
        bool generic = false;
        bool allTables = true;
        std::vector<std::string> tables;
        bool scheduled = false;
        int unit = -1;
        int32_t interval = 0;
        double startTime = 0;
        bool menuChecked = false;
        std::string caption;
    };
    Shown Snapshot() const;

    // The chunk text as a count of days, when it is a whole number from 0 to 32767.
    std::optional<int16_t> ChunkDays() const;

    engine::CVConfig& config_;
    std::unique_ptr<TaskSections> sections_;
    std::function<int32_t()> managerState_;
    std::shared_ptr<engine::CVTaskStatuses> statuses_;
    std::shared_ptr<engine::CVTask> task_;
    std::string name_;
    bool menuChecked_ = false;
    bool chunked_ = false;
    Focus focus_ = Focus::None;
    Shown loaded_;
};

}  // namespace corvalin::config_app
