/*
 * Edits a live task by comparing two snapshots of the controls. Load fills the sections and the
 * editor's own fields from the task and keeps the first snapshot in loaded_. Save runs its checks,
 * takes a second snapshot and writes the differences into the same task object, then drops the
 * task's status entry. Load must come before Save, which writes through task_ and measures every
 * change against loaded_.
 */
#include "config_app/task_editors/task_editor.h"

#include "config_app/common/numeric_box.h"
#include "engine/config/config_names.h"
#include "platform/accounting/qb_report.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "service/shared_data.h"

namespace corvalin::config_app {

using controls::MessageIcon;

// An empty managerState or a null statuses is accepted; Save then skips the step that needs it.
TaskEditor::TaskEditor(engine::CVConfig& config, std::vector<std::string> tableNames,
                       SectionServices services, std::function<int32_t()> managerState,
                       std::shared_ptr<engine::CVTaskStatuses> statuses)
    : config_(config),
      sections_(std::make_unique<TaskSections>(TaskSections::Window::Editor, config,
                                               std::move(tableNames), std::move(services))),
      managerState_(std::move(managerState)),
      statuses_(std::move(statuses)) {
    sections_->SelectUnit(0);
}

void TaskEditor::Load(const std::string& taskName) {
    TaskSections& s = *sections_;
    // The lists have to be filled before the loops below can look up the task's company and
    // database in them.
    s.FillTargets();
    task_ = config_.Tasks()->Item(taskName);
    s.SetTask(task_);
    engine::CVTask& task = *task_;

    name_ = task.Name;
    const std::string companyName = CompanyNameFromPath(config_, task.QBFile);
    // Without a match the selection stays as it was, and the snapshot records that. Save therefore
    // leaves the stored path alone unless the user picks another entry.
    for (size_t i = 0; i < s.Companies().size(); ++i)
        if (s.Companies()[i] == companyName) {
            s.SelectCompany(static_cast<int>(i));
            break;
        }
    for (size_t i = 0; i < s.Databases().size(); ++i)
        if (text::EqualsNoCase(s.Databases()[i], task.DatabaseName)) {
            s.SelectDatabase(static_cast<int>(i));
            break;
        }
    // Operation codes start at 1 and list positions at 0, so operation 1 selects entry 0.
    s.SelectOperation(task.Operation - 1);

    if (task.Operation == engine::cvOperReport) {
        auto report = std::make_shared<accounting::QBReport>();
        // A memorized name takes precedence; the XML is loaded only when there is none.
        if (!task.ReportMemorizedName.empty()) {
            report->SetMemorizedName(task.ReportMemorizedName);
        } else {
            report->LoadXML(task.ReportXML);
        }
        s.SetReport(report);
        s.ReportTable = task.ReportTable;
        // Zero days stands for a report retrieved in full.
        if (task.ReportChunkDays != 0) {
            // This has to come before the text is set. With a stored value of 5, the reverse order
            // would turn the text into 30; this way the box shows 5.
            ChooseChunked(true);
            ChunkText = std::to_string(task.ReportChunkDays);
        } else {
            ChooseChunked(false);
        }
        GenericColumns = task.ReportGenericCols;
    } else if (task.Operation >= engine::cvOperPopulate && task.Operation < engine::cvOperReport) {
        s.ShowTables(task.Tables());
    }

    s.ShowSchedule(task);

    menuChecked_ = !task.MenuCaption.empty();
    Caption = task.MenuCaption;
    focus_ = Focus::None;
    // Must stay last: a control set after the snapshot would look like an edit by the user.
    loaded_ = Snapshot();
}

TaskEditor::Shown TaskEditor::Snapshot() const {
    const TaskSections& s = *sections_;
    Shown shown;
    shown.company = s.CompanyIndex();
    shown.database = s.DatabaseIndex();
    shown.operation = s.OperationIndex();
    shown.reportTable = s.ReportTable;
    // Compared later by pointer, so a newly chosen report object counts as a change even if its
    // settings are the same.
    shown.report = s.Report();
    shown.chunked = chunked_;
    shown.chunkText = ChunkText;
    shown.generic = GenericColumns;
    shown.allTables = s.AllTables();
    shown.tables = s.SelectedTables();
    shown.scheduled = s.Scheduled();
    shown.unit = s.UnitIndex();
    shown.interval = s.Interval();
    shown.startTime = s.StartTime().value();
    shown.menuChecked = menuChecked_;
    shown.caption = Caption;
    return shown;
}

// Turning chunks on repairs an unusable size: 6 becomes 30, while 7 or 45 stays. Turning them off
// leaves the text alone.
void TaskEditor::ChooseChunked(bool chunked) {
    chunked_ = chunked;
    // A box that holds no number counts as 0.
    if (chunked && ChunkDays().value_or(0) < 7) ChunkText = "30";
}

std::optional<int16_t> TaskEditor::ChunkDays() const {
    // The upper limit is the largest int16_t, so the cast below loses nothing.
    const auto days = ReadNumericBox(ChunkText, 0, 32767);
    if (!days) return std::nullopt;
    return static_cast<int16_t>(*days);
}

// Applies the minimum of 7 while the user is still in the box. Save does not call this; it has its
// own handling for small values.
bool TaskEditor::LeaveChunk() {
    // Above the 16-bit field's range, or not a number at all: refused rather than stored
    // wrapped or cut short.
    const auto days = ChunkDays();
    if (!days) {
        sections_->Prompter().ShowMessage(kMsgNumericOnly, kProgramTitle, MessageIcon::Information);
        focus_ = Focus::Chunk;
        return false;
    }
    if (*days < 7) {
        sections_->Prompter().ShowMessage(kMsgChunkTooSmall, kProgramTitle,
                                          MessageIcon::Information);
        focus_ = Focus::Chunk;
        return false;
    }
    return true;
}

// Every check comes before the first write to the task, so each return of false leaves the task
// unchanged. The order of the checks decides which message appears when several would fail.
bool TaskEditor::Save() {
    TaskSections& s = *sections_;
    controls::Prompter& prompter = s.Prompter();
    focus_ = Focus::None;
    const int32_t operation = s.Operation();
    const auto company = s.ResolveCompany();
    // An unresolved company counts as not online.
    const bool online = company && company->CompanyPath == engine::kOnlineCompanyPath;
    const bool report = operation == engine::cvOperReport;

    if (report && online) {
        prompter.ShowMessage(kMsgReportOnline, kProgramTitle, MessageIcon::Critical);
        focus_ = Focus::OperationList;
        return false;
    }
    if (report && s.ReportTableBlank()) {
        prompter.ShowMessage("You must specify a report table name.", kProgramTitle,
                             MessageIcon::Information);
        focus_ = Focus::ReportTable;
        return false;
    }
    if (report && !s.CheckReportTable()) {
        focus_ = Focus::ReportTable;
        return false;
    }
    if (report && !s.Report()) {
        prompter.ShowMessage(kMsgSelectReport, kProgramTitle, MessageIcon::Exclamation);
        return false;
    }
    const Shown now = Snapshot();
    // A changed operation makes the report settings count as changed too, because the values shown
    // at load need not have come from this task.
    const bool operationChanged = now.operation != loaded_.operation;
    const bool chunkChanged =
        operationChanged || now.chunked != loaded_.chunked || now.chunkText != loaded_.chunkText;
    std::optional<int16_t> chunkDays;
    // The text is parsed only when it will be written. This is the same condition under which the
    // write below reads chunkDays, so it holds a value there.
    if (report && chunked_ && chunkChanged) {
        chunkDays = ChunkDays();
        if (!chunkDays) {
            prompter.ShowMessage(kMsgNumericOnly, kProgramTitle, MessageIcon::Information);
            focus_ = Focus::Chunk;
            return false;
        }
    }
    if (operation >= engine::cvOperPopulate && operation < engine::cvOperReport && !s.AllTables() &&
        s.SelectedTables().empty()) {
        prompter.ShowMessage(kMsgNoTables, kProgramTitle, MessageIcon::Exclamation);
        return false;
    }
    // Asked for every operation, reports included; an empty string means no objection.
    if (const std::string problem = s.UnservedUpdateTablesProblem(); !problem.empty()) {
        prompter.ShowMessage(problem, kProgramTitle, MessageIcon::Exclamation);
        return false;
    }
    if (online && s.Scheduled()) {
        prompter.ShowMessage(kMsgScheduleOnline, kProgramTitle, MessageIcon::Critical);
        // The schedule is switched off in the controls, but this save still fails; the user has to
        // save again to accept the change.
        s.ChooseSchedule(false);
        return false;
    }
    if (menuChecked_ && Caption.empty()) {
        prompter.ShowMessage("You must enter a menu caption", kProgramTitle, MessageIcon::Critical);
        focus_ = Focus::Caption;
        return false;
    }
    if (const std::string problem = engine::UnkeptCharacterProblem("The menu caption", Caption);
        menuChecked_ && !problem.empty()) {
        prompter.ShowMessage(problem, kProgramTitle, MessageIcon::Information);
        focus_ = Focus::Caption;
        return false;
    }

    // Only what the user changed is written (see Shown).
    engine::CVTask& task = *task_;
    if (now.company != loaded_.company && s.CompanyIndex() >= 0 && company)
        task.QBFile = company->CompanyPath;
    // A database that matched no list entry at load keeps its stored name until the selection
    // changes.
    if (now.database != loaded_.database) task.DatabaseName = s.DatabaseText();
    if (operationChanged) task.Operation = operation;
    if (report) {
        if (operationChanged || now.report != loaded_.report)
            s.WriteReport(task);
        else if (now.reportTable != loaded_.reportTable)
            task.ReportTable = s.ReportTable;
        // Unchunked stores 0, a size below 7 stores 30 and anything else is stored as typed: 3
        // gives 30, 45 gives 45. An untouched size keeps its stored value, even one below 7.
        if (chunkChanged)
            task.ReportChunkDays =
                !chunked_ ? int16_t{0} : (*chunkDays < 7 ? int16_t{30} : *chunkDays);
        if (operationChanged || now.generic != loaded_.generic)
            task.ReportGenericCols = GenericColumns;
    } else if (operation >= engine::cvOperPopulate) {
        // Positions 0 to 3 are the operations with a table list. If the task was loaded with
        // another one, equal snapshots prove nothing about its tables, so they are written
        // regardless.
        const bool tablesShown = loaded_.operation >= 0 && loaded_.operation < 4;
        if (!tablesShown || now.allTables != loaded_.allTables || now.tables != loaded_.tables)
            s.WriteTables(task);
    }
    // An unscheduled task keeps its interval: the disabled field may still hold the value
    // of the task shown before, which is no edit of this one.
    if (now.scheduled != loaded_.scheduled || now.unit != loaded_.unit) {
        // A new unit or a schedule turned on or off changes how the other fields are read, so the
        // schedule is written as a whole.
        s.WriteSchedule(task);
    } else if (now.scheduled) {
        if (now.interval != loaded_.interval) task.RepeatInterval = s.Interval();
        // The unit is unchanged in this branch, so the task's own RepeatUnits still tells whether
        // the start time applies.
        if (now.startTime != loaded_.startTime && task.RepeatUnits == engine::cvRptDaily)
            task.StartTime = s.StartTime().TimePart();
    }
    // The menu choice is stored only through the caption: unchecking writes an empty one, which
    // Load reads back as unchecked.
    if (now.menuChecked != loaded_.menuChecked || now.caption != loaded_.caption)
        task.MenuCaption = menuChecked_ ? Caption : std::string();

    // Only informs: the task is already changed, and Save goes on to return true.
    if (managerState_) {
        const int32_t state = managerState_();
        if (state == service::cvStateRunning || state == service::cvStateExecutingTask)
            prompter.ShowMessage(kMsgServiceRunning, kProgramTitle, MessageIcon::Information);
    }

    // The scheduler treats an edited task as never run: its next run comes from StartTime.
    // Read and write under one lock, so entries the runner writes meanwhile stay.
    if (statuses_) {
        const std::string name = task.Name;
        statuses_->Load();
        // A task without an entry needs no update, so the collection is not rewritten for it.
        if (statuses_->ItemExists(name))
            statuses_->Update([&](engine::CVTaskStatuses& statuses) {
                // Checked again because the entry may have gone between the load above and this
                // update.
                if (statuses.ItemExists(name)) statuses.Remove(name);
            });
    }
    return true;
}

}  // namespace corvalin::config_app
