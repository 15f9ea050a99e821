#pragma once
// The new-task wizard ("New Task Wizard"): makes one database-sync task in four pages:
// targets, operation (tables or report), schedule, name. The wizard returns the new task
// object only when the run ended through Save; the caller adds it to the configuration and
// saves the file.
//
//   NewTaskWizard wizard(config, SelectableTableNames(), services);
//   wizard.Begin();
//   if (!wizard.Activate()) return nullptr;      // no database or no company file
//   ... Next()/Prev() as the user presses them ...
//   return wizard.Result();
//
// One wizard object lives as long as its window: between runs it keeps the operation,
// tables, report and schedule choices, so a report chosen in one run is offered again in
// the next. Every message goes through the sections' prompter.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "config_app/task_editors/task_sections.h"

namespace corvalin::config_app {

inline constexpr const char* kWizardTitle = "New Task Wizard";
inline constexpr const char* kMsgNoTargets =
    "You must add databases and company files before creating tasks.";

class NewTaskWizard {
  public:
    // Where the face puts the focus after a step.
    enum class Focus { None, OperationList, ReportTable, Name };

    NewTaskWizard(engine::CVConfig& config, std::vector<std::string> tableNames,
                  SectionServices services);

    // Starts a run: page 1, summary lines 0 to 2 and the name cleared, the targets filled
    // (first entries chosen) and a new task object.
    void Begin();
    // The check each time the window becomes active. False: the message was shown, the run
    // ended without a task and the window's contents start over next time.
    bool Activate();

    void Next();
    void Prev();
    void Cancel();

    int Page() const { return page_; }
    static const std::array<std::string, 4>& PageCaptions();
    bool PrevVisible() const { return page_ > 1; }
    std::string NextCaption() const { return page_ == 4 ? "Save" : "Next"; }
    const std::string& Summary(int line) const { return summary_.at(static_cast<size_t>(line)); }
    Focus FocusTarget() const { return focus_; }

    std::string Name;  // the text of the name box

    // The run has ended (Save, Cancel or the activation check).
    bool Ended() const { return ended_; }
    // The new task after Save; null otherwise.
    std::shared_ptr<engine::CVTask> Result() const { return saved_ ? task_ : nullptr; }

    TaskSections& Sections() { return *sections_; }

  private:
    void Reset();
    void NextTargets();
    void NextOperation();
    void NextSchedule();
    void Save();

    engine::CVConfig& config_;
    std::vector<std::string> tableNames_;
    SectionServices services_;
    std::unique_ptr<TaskSections> sections_;
    std::shared_ptr<engine::CVTask> task_;
    std::array<std::string, 4> summary_;
    int page_ = 1;
    Focus focus_ = Focus::None;
    bool ended_ = false;
    bool saved_ = false;
};

}  // namespace corvalin::config_app
