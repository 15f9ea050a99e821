/*
 * Creates and edits tasks that belong to an extension, holding the form's state apart from any
 * window. BeginAdd or BeginEdit sets the mode, the extension and the task, and Prepare then fills
 * the lists, parameter lines and schedule section from them. Company choices and parameter edits
 * go into the task as they are made; Save checks the rest and writes it. A new task is handed out
 * through Result for the caller to add, while an edited one is saved with the configuration here.
 * The cancelled flag starts true in each use and is cleared only near the end of Save.
 */
#include "config_app/extension_editors/extension_task_editor.h"

#include <pugixml.hpp>

#include "config_app/common/globals.h"
#include "config_app/task_editors/task_sections.h"
#include "controls/input/prompter.h"
#include "engine/config/config_names.h"
#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"
#include "engine/run/cv_log.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_enums.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"

namespace corvalin::config_app {

namespace {
using controls::MessageIcon;
}

ExtensionTaskEditor::ExtensionTaskEditor(engine::CVConfig& config, ExtensionTaskServices services)
    : config_(config), services_(std::move(services)) {
    // The thread's shared company-file connection of the accounting library, unless the
    // caller brings its own.
    if (!services_.connectCompany) {
        // The default function captures the prompter itself and not the editor, so it stays valid
        // when the editor is moved.
        auto prompter = services_.prompter;
        services_.connectCompany = [prompter](const std::string& companyPath) {
            try {
                accounting::LibraryRoot::ForThread()->SharedConnection()->Open(
                    std::string(), kProgramTitle, accounting::qbConnectDoNotCare, companyPath);
                return true;
            } catch (const std::exception& error) {
                // A COM error carries its own description, which is shown in place of the general
                // what() text.
                const auto* comError = dynamic_cast<const com::ComError*>(&error);
                prompter->ShowMessage(
                    "Error connecting to company file:  \n" +
                        (comError ? comError->description : std::string(error.what())),
                    kProgramTitle, MessageIcon::Critical);
                return false;
            }
        };
    }
    if (!services_.closeCompany) {
        services_.closeCompany = [] {
            auto connection = accounting::LibraryRoot::ForThread()->SharedConnection();
            // An empty company path is taken to mean that no company is open, so closing then does
            // nothing.
            if (!connection->CompanyPath().empty()) connection->Close();
        };
    }
    // Gives Schedule() an object to return even before the first Begin call.
    NewSchedule();
}

// The destructor and move constructor are defined here because the header only declares
// TaskSections, and unique_ptr needs the complete type to delete it.
ExtensionTaskEditor::~ExtensionTaskEditor() = default;
ExtensionTaskEditor::ExtensionTaskEditor(ExtensionTaskEditor&&) noexcept = default;

void ExtensionTaskEditor::NewSchedule() {
    // A new task starts as the new-task wizard's does, an edited one as the task editor's.
    SectionServices services;
    services.prompter = services_.prompter;
    // The window kind follows editing_, so the Begin methods set that flag before Prepare calls
    // this.
    schedule_ = std::make_unique<TaskSections>(
        editing_ ? TaskSections::Window::Editor : TaskSections::Window::Wizard, config_,
        std::vector<std::string>{}, services);
    schedule_->SelectUnit(0);
}

// Both visibility tests give false until a Begin method has set an extension.
bool ExtensionTaskEditor::CompanyVisible() const {
    return extension_ && extension_->UsesQB;
}
bool ExtensionTaskEditor::DatabaseVisible() const {
    return extension_ && extension_->UsesDB;
}

// Needs extension_, task_ and editing_ already set. Lists and selections are reset first, so
// nothing carries over from an earlier use.
void ExtensionTaskEditor::Prepare() {
    cancelled_ = true;
    focus_ = Field::None;
    status_.clear();
    companies_.clear();
    databases_.clear();
    if (extension_->UsesQB)
        for (const auto& company : *config_.QBFiles()) companies_.push_back(company->CompanyName);
    if (extension_->UsesDB)
        for (const auto& database : *config_.Databases()) databases_.push_back(database->Name);
    Name = task_->Name;
    company_ = -1;
    // The task stores a company path while the list shows names, so the path is turned into a name
    // to find its row. When the extension uses no company file the list is empty, nothing matches,
    // and the task's path is left alone.
    const std::string companyName = CompanyNameFromPath(config_, task_->QBFile);
    for (size_t i = 0; i < companies_.size(); ++i)
        if (companies_[i] == companyName) {
            SelectCompany(static_cast<int>(i));
            break;
        }
    database_ = -1;
    // Database names match without regard to case, unlike the company names above. A name that is
    // not listed leaves the selection at -1.
    if (!task_->DatabaseName.empty())
        for (size_t i = 0; i < databases_.size(); ++i)
            if (text::EqualsNoCase(databases_[i], task_->DatabaseName)) {
                database_ = static_cast<int>(i);
                break;
            }
    FillParameters();
    // The section is made anew so that no setting from the last task remains; only then is it
    // given this task and told to show its schedule.
    NewSchedule();
    schedule_->SetTask(task_);
    schedule_->ShowSchedule(*task_);
}

void ExtensionTaskEditor::FillParameters() {
    parameterLines_.clear();
    if (task_->Parameters.empty()) return;
    pugi::xml_document document;
    // Text that is not XML shows as one line as it stands.
    if (!document.load_string(task_->Parameters.c_str()) || !document.first_child()) {
        parameterLines_.push_back(task_->Parameters);
        return;
    }
    // Shows each direct child of the root as a line, with the name cut after its first colon to
    // drop a namespace prefix. For example, <p:Path>abc</p:Path> becomes "Path:  abc". An element
    // without text keeps its name with nothing after it.
    for (pugi::xml_node child : document.first_child().children()) {
        std::string name = child.name();
        if (const size_t colon = name.find(':'); colon != std::string::npos)
            name = name.substr(colon + 1);
        parameterLines_.push_back(name + ":  " + child.text().get());
    }
}

bool ExtensionTaskEditor::BeginAdd(const std::string& extensionName) {
    editing_ = false;
    cancelled_ = true;
    // Dropped before the checks, so after a refused start EditParameters and Save find no task and
    // do nothing.
    task_.reset();
    if (!config_.Extensions()->ItemExists(extensionName)) {
        services_.prompter->ShowMessage(extensionName + " is not a valid task type", kProgramTitle,
                                        MessageIcon::None);
        return false;
    }
    extension_ = config_.Extensions()->Item(extensionName);
    task_ = std::make_shared<engine::CVTask>();
    Prepare();
    return true;
}

bool ExtensionTaskEditor::BeginEdit(const std::string& taskName) {
    editing_ = true;
    cancelled_ = true;
    task_.reset();
    auto say = [&](const std::string& text) {
        services_.prompter->ShowMessage(text, kProgramTitle, MessageIcon::None);
        return false;
    };
    // The checks go from the task to its extension name to the registered extension, each relying
    // on the one before. task_ is set only after all three pass.
    if (!config_.Tasks()->ItemExists(taskName)) return say(taskName + " is not a valid task");
    auto task = config_.Tasks()->Item(taskName);
    if (task->ExtensionName.empty()) return say("Not exxtension defined for task " + taskName);
    if (!config_.Extensions()->ItemExists(task->ExtensionName))
        return say("Invalid extension name " + task->ExtensionName);
    extension_ = config_.Extensions()->Item(task->ExtensionName);
    task_ = task;
    Prepare();
    return true;
}

void ExtensionTaskEditor::SelectCompany(int index) {
    // An index outside the list is ignored, and Save relies on this when company_ is -1. A task
    // must have been started, because the path is written straight into it.
    if (index < 0 || index >= static_cast<int>(companies_.size())) return;
    company_ = index;
    if (auto company = config_.QBFiles()->ItemFromName(companies_[index]))
        task_->QBFile = company->CompanyPath;
}

// When the extension uses a company file, the connection is opened before the settings face is
// shown and closed after it. Without a chosen file, or when connecting fails, the face is not
// shown and the parameters stay unchanged.
void ExtensionTaskEditor::EditParameters() {
    if (!task_) return;
    const bool usesQB = extension_->UsesQB;
    if (usesQB) {
        if (task_->QBFile.empty()) {
            services_.prompter->ShowMessage(
                "Please select company file before configuring parameters.", kProgramTitle,
                MessageIcon::Information);
            return;
        }
        status_ = "Connecting to QuickBooks ...";
        if (!services_.connectCompany || !services_.connectCompany(task_->QBFile)) {
            status_ = "Cannot connect to QuickBooks";
            return;
        }
        status_.clear();
    }
    // The settings face shows the task's name: a new task's is the one typed so far (Save
    // stores the checked name in its place).
    if (!editing_) task_->Name = Name;
    std::string text;
    try {
        // With no settings host the text is empty, which counts as a cancel.
        text = services_.editParams ? services_.editParams(*task_, *extension_) : std::string();
    } catch (...) {
        // An exception from the settings face must not leave the company file open, so it is
        // closed before the exception goes on to the caller.
        if (usesQB && services_.closeCompany) services_.closeCompany();
        throw;
    }
    // An empty text (a cancel) leaves the parameters as they were.
    if (!text.empty()) task_->Parameters = text;
    FillParameters();
    if (usesQB && services_.closeCompany) services_.closeCompany();
}

// Checks come in the order parameters, name, then schedule, and each refusal returns false with
// the use still counted as cancelled. The focus is set only for a name problem.
bool ExtensionTaskEditor::Save() {
    if (!task_) return false;
    focus_ = Field::None;
    if (task_->Parameters.empty()) {
        services_.prompter->ShowMessage("You have not set parameters", kProgramTitle,
                                        MessageIcon::None);
        return false;
    }
    if (!editing_) {
        auto refuse = [&](const std::string& text) {
            services_.prompter->ShowMessage(text, kProgramTitle, MessageIcon::Exclamation);
            focus_ = Field::Name;
            return false;
        };
        const engine::CheckedName checked = config_.Tasks()->CheckNewName(Name);
        switch (checked.fault) {
            case engine::NameFault::Blank:
                return refuse("Task name cannot be blank");
            case engine::NameFault::ControlCharacter:
                return refuse(engine::NameControlCharacterProblem("The task name", checked.name));
            case engine::NameFault::Duplicate:
                return refuse("Task name must be unique");
            case engine::NameFault::None:
                break;
        }
        // The name must also serve as a log file name when the extension keeps a log per task. The
        // checked form is tested, since that is the one stored.
        if (extension_->LogFileUsage == engine::cvLogFileUsagePerTask &&
            !engine::cvLog::NameFits(checked.name))
            return refuse(kMsgNameTooLongForLog);
        Name = checked.name;
    }
    // Writes the path of the chosen company again; with no selection this does nothing and the
    // task keeps the path it had.
    if (extension_->UsesQB) SelectCompany(company_);
    if (schedule_->Scheduled() && task_->QBFile == engine::kOnlineCompanyPath) {
        services_.prompter->ShowMessage(kMsgScheduleOnline, kProgramTitle, MessageIcon::Critical);
        // A task on the online company cannot be scheduled, so the schedule is switched off and
        // the save stops. The user can look at the change and save again without a schedule.
        schedule_->ChooseSchedule(false);
        return false;
    }
    if (extension_->UsesDB)
        task_->DatabaseName = database_ >= 0 && database_ < static_cast<int>(databases_.size())
                                  ? databases_[database_]
                                  : std::string();
    task_->ExtensionName = extension_->Name;
    task_->Operation = engine::cvOperExtension;
    // The old values are copied first because WriteSchedule overwrites them in the task, and the
    // comparison below needs both.
    const auto units = task_->RepeatUnits;
    const auto interval = task_->RepeatInterval;
    const auto start = task_->StartTime;
    schedule_->WriteSchedule(*task_);
    // The interval shown is kept scheduled or not, so the task reopens showing it.
    if (task_->RepeatUnits == engine::cvRptNone) task_->RepeatInterval = schedule_->Interval();
    // A change of unit always counts, but interval and start time count only while a schedule is
    // set. Going from 5 to 10 with the same unit is a new schedule; the same change on an
    // unscheduled task is not, as its interval is kept just for display.
    const bool rescheduled = task_->RepeatUnits != units ||
                             (task_->RepeatUnits != engine::cvRptNone &&
                              (task_->RepeatInterval != interval || task_->StartTime != start));
    // An edited task keeps its name (the box is locked); a new one takes the typed name.
    if (!editing_) task_->Name = Name;
    cancelled_ = false;
    // Only an edited task is written to the file here, since it already belongs to the
    // configuration. A new one is not in it yet.
    if (editing_) {
        config_.Dirty = true;
        config_.Save();
    }
    // The scheduler keeps a task's next run in its status entry: a new schedule takes effect
    // only without it. Read and written under one lock, so the runner's entries stay.
    if (editing_ && rescheduled && services_.statuses) {
        // The entry is removed only after the configuration has been saved, and a task that has no
        // entry is skipped. Without a status file this step is left out.
        const std::string name = task_->Name;
        services_.statuses->Update([&](engine::CVTaskStatuses& statuses) {
            if (statuses.ItemExists(name)) statuses.Remove(name);
        });
    }
    return true;
}

// Gives the task only after a successful Save in a use started by BeginAdd; an edit gives null
// because its task is already in the configuration.
std::shared_ptr<engine::CVTask> ExtensionTaskEditor::Result() const {
    return !editing_ && !cancelled_ ? task_ : nullptr;
}

}  // namespace corvalin::config_app
