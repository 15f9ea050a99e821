/*
 * Builds a task over pages 1 to 4: each Next hands the page's choices to the task that Begin made
 * and moves page_ on only when its checks pass. A refused step shows its message and keeps the
 * page, so the user can correct it and press again. Begin has to run before Next, because the page
 * steps write through task_. The configuration is only read here; the finished task leaves through
 * Result once Save has set saved_. The sections outlive a run and are replaced only by Reset.
 */
#include "config_app/task_editors/new_task_wizard.h"

#include "engine/config/config_names.h"

namespace corvalin::config_app {

using controls::MessageButtons;
using controls::MessageIcon;
using controls::MessageResult;

NewTaskWizard::NewTaskWizard(engine::CVConfig& config, std::vector<std::string> tableNames,
                             SectionServices services)
    : config_(config), tableNames_(std::move(tableNames)), services_(std::move(services)) {
    Reset();
}

// Replaces the whole sections object, so a reference obtained earlier from Sections() is no longer
// valid afterwards. The table names and services are passed as the members themselves, not moved,
// because a later Reset needs them again.
void NewTaskWizard::Reset() {
    sections_ = std::make_unique<TaskSections>(TaskSections::Window::Wizard, config_, tableNames_,
                                               services_);
    sections_->SelectUnit(0);
    summary_ = {};
}

const std::array<std::string, 4>& NewTaskWizard::PageCaptions() {
    static const std::array<std::string, 4> captions = {"Targets", "Operation", "Scheduling",
                                                        "Name"};
    return captions;
}

void NewTaskWizard::Begin() {
    page_ = 1;
    focus_ = Focus::None;
    ended_ = false;
    saved_ = false;
    summary_[0].clear();
    summary_[1].clear();
    summary_[2].clear();
    Name.clear();
    sections_->FillTargets();
    // Each run gets its own object, since the one from an earlier run may already belong to the
    // caller.
    task_ = std::make_shared<engine::CVTask>();
    sections_->SetTask(task_);
}

// Both lists need at least one entry: three databases and no company file still end the run.
bool NewTaskWizard::Activate() {
    if (config_.Databases()->Count() > 0 && config_.QBFiles()->Count() > 0) return true;
    // The message has to come before Reset, which destroys the sections that supply this prompter.
    sections_->Prompter().ShowMessage(kMsgNoTargets, kProgramTitle, MessageIcon::Critical);
    ended_ = true;
    saved_ = false;
    // The window is unloaded: its next run starts from the initial contents.
    Reset();
    return false;
}

void NewTaskWizard::Next() {
    // Cleared first, so a step that sets no target leaves None instead of the previous step's
    // focus.
    focus_ = Focus::None;
    switch (page_) {
        case 1:
            NextTargets();
            break;
        case 2:
            NextOperation();
            break;
        case 3:
            NextSchedule();
            break;
        case 4:
            Save();
            break;
        default:
            break;
    }
}

void NewTaskWizard::NextTargets() {
    const std::string databaseName = sections_->DatabaseText();
    const auto database = config_.Databases()->Item(databaseName);
    std::string status;
    // A failed validation is a question, not a refusal. Any answer but Yes stays on page 1 with
    // the task's targets unwritten.
    if (!database->ValidateDB(status)) {
        const MessageResult answer = sections_->Prompter().ShowMessage(
            status + "\nContinue anyway?", kProgramTitle, MessageIcon::None, MessageButtons::YesNo);
        if (answer != MessageResult::Yes) return;
    }
    task_->DatabaseName = databaseName;
    const auto company = sections_->ResolveCompany();
    // When no company resolves, an empty path is stored and the page still advances.
    task_->QBFile = company ? company->CompanyPath : std::string();
    summary_[0] = "Company: " + sections_->CompanyText();
    summary_[1] = "Database: " + databaseName;
    page_ = 2;
    focus_ = Focus::OperationList;
}

void NewTaskWizard::NextOperation() {
    TaskSections& s = *sections_;
    const int32_t operation = s.Operation();
    // Written ahead of the checks, so a refused step has already changed the task; the next press
    // writes the operation again.
    task_->Operation = operation;
    std::string summary = s.OperationText();
    if (operation == engine::cvOperReport) {
        if (s.ReportTableBlank()) {
            s.Prompter().ShowMessage("You must specify a table name.", kProgramTitle,
                                     MessageIcon::Information);
            focus_ = Focus::ReportTable;
            return;
        }
        // No message is added here when this check fails; only the focus moves back to the table
        // box.
        if (!s.CheckReportTable()) {
            focus_ = Focus::ReportTable;
            return;
        }
        task_->ReportTable = s.ReportTable;
        if (!s.Report()) {
            s.Prompter().ShowMessage(kMsgSelectReport, kProgramTitle, MessageIcon::Exclamation);
            return;
        }
        s.WriteReport(*task_);
    } else {
        // With all tables chosen, both the empty-selection check and the unserved-tables check are
        // skipped.
        if (!s.AllTables()) {
            summary += " - selected tables";
            if (s.SelectedTables().empty()) {
                s.Prompter().ShowMessage(kMsgNoTables, kProgramTitle, MessageIcon::Exclamation);
                return;
            }
            // An empty string means there is no objection.
            if (const std::string problem = s.UnservedUpdateTablesProblem(); !problem.empty()) {
                s.Prompter().ShowMessage(problem, kProgramTitle, MessageIcon::Exclamation);
                return;
            }
        } else {
            summary += " - all tables";
        }
        s.WriteTables(*task_);
    }
    // Set only after every check has passed, so a refused step leaves the earlier summary line as
    // it was.
    summary_[2] = summary;
    page_ = 3;
}

// Has no refusal of its own, so page 3 leads on to page 4 whatever the schedule.
void NewTaskWizard::NextSchedule() {
    sections_->WriteSchedule(*task_);
    summary_[3] = sections_->ScheduleSummary();
    page_ = 4;
    focus_ = Focus::Name;
}

void NewTaskWizard::Save() {
    const engine::CheckedName checked = config_.Tasks()->CheckNewName(Name);
    std::string refusal;
    switch (checked.fault) {
        case engine::NameFault::Blank:
            refusal = "Please specify a task name";
            break;
        case engine::NameFault::ControlCharacter:
            refusal = engine::NameControlCharacterProblem("The task name", checked.name);
            break;
        case engine::NameFault::Duplicate:
            refusal = "Duplicate task name";
            break;
        case engine::NameFault::None:
            break;
    }
    // An empty refusal stands for NameFault::None; any of the three faults keeps the run on page
    // 4.
    if (!refusal.empty()) {
        sections_->Prompter().ShowMessage(refusal, kProgramTitle, MessageIcon::Information);
        focus_ = Focus::Name;
        return;
    }
    // Takes the name as the check returned it, not the raw text of the box.
    task_->Name = checked.name;
    saved_ = true;
    ended_ = true;
}

void NewTaskWizard::Prev() {
    focus_ = Focus::None;
    // Only the page changes. What later pages wrote stays in the task until Next passes through
    // them again; page 1 stays at 1.
    if (page_ > 1) --page_;
}

// The task object stays in task_, but Result returns null because saved_ is false.
void NewTaskWizard::Cancel() {
    ended_ = true;
    saved_ = false;
}

}  // namespace corvalin::config_app
