#pragma once
// ExtensionTaskEditor: the logic of the "Edit Task Extension" form that creates and edits
// the tasks of a registered extension: the task name, the company file and the database
// when the extension asks for them, and the parameters, one line each. The parameters are
// edited by the extension's own settings face, shown by the settings host (`editParams`).
//
// The "Scheduling" frame is the schedule section of the database-sync editors (TaskSections):
// the same controls, checks and encoding of StartTime, RepeatUnits and RepeatInterval. An
// edited task whose schedule changes loses its status entry, so its next run comes from
// the new schedule, as in the database-sync task editor.
//
// A window closed by its frame counts as Cancel: every use starts cancelled, so no task or
// save comes back from an earlier use.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvalin::controls {
class Prompter;
}
namespace corvalin::engine {
class CVConfig;
class CVExtension;
class CVTask;
class CVTaskStatuses;
}  // namespace corvalin::engine

namespace corvalin::config_app {

class TaskSections;

struct ExtensionTaskServices {
    std::shared_ptr<controls::Prompter> prompter;
    // The settings host: the new parameter text, empty when the user cancelled.
    std::function<std::string(engine::CVTask&, engine::CVExtension&)> editParams;
    // Opens the company-file connection for the task's company file (false, after saying
    // why, when it cannot), and closes it after the parameter edit.
    std::function<bool(const std::string& companyPath)> connectCompany;
    std::function<void()> closeCompany;
    // The task status file (none: a status entry is left as it is).
    std::shared_ptr<engine::CVTaskStatuses> statuses;
};

class ExtensionTaskEditor {
  public:
    enum class Field { None, Name };

    ExtensionTaskEditor(engine::CVConfig& config, ExtensionTaskServices services);
    ~ExtensionTaskEditor();
    ExtensionTaskEditor(ExtensionTaskEditor&&) noexcept;

    // Starts a new task of the extension; false (after a message) when it is not registered.
    bool BeginAdd(const std::string& extensionName);
    // Starts editing the configuration's task; false (after a message) when it cannot be.
    bool BeginEdit(const std::string& taskName);

    // The form.
    std::string Name;
    bool NameEnabled() const { return !editing_; }
    bool CompanyVisible() const;
    bool DatabaseVisible() const;
    const std::vector<std::string>& Companies() const { return companies_; }
    const std::vector<std::string>& Databases() const { return databases_; }
    int SelectedCompany() const { return company_; }
    int SelectedDatabase() const { return database_; }
    const std::vector<std::string>& ParameterLines() const { return parameterLines_; }
    const std::string& Status() const { return status_; }
    // The "Scheduling" frame (made anew by each Begin...).
    TaskSections& Schedule() { return *schedule_; }

    // A company file picked: the task's QBFile changes at once.
    void SelectCompany(int index);
    void SelectDatabase(int index) { database_ = index; }
    // "Edit": the parameter edit through the settings host.
    void EditParameters();
    // "Save": true when stored (the form closes). An edited task is saved to the file.
    bool Save();
    void Cancel() { cancelled_ = true; }
    // The new task of a use started by BeginAdd and ended by Save; none otherwise.
    std::shared_ptr<engine::CVTask> Result() const;
    bool Saved() const { return !cancelled_; }
    Field Focus() const { return focus_; }

  private:
    void Prepare();
    void FillParameters();
    void NewSchedule();

    engine::CVConfig& config_;
    ExtensionTaskServices services_;
    std::shared_ptr<engine::CVExtension> extension_;
    std::shared_ptr<engine::CVTask> task_;
    std::unique_ptr<TaskSections> schedule_;
    bool editing_ = false;
    bool cancelled_ = true;
    std::vector<std::string> companies_, databases_, parameterLines_;
    int company_ = -1, database_ = -1;
    std::string status_;
    Field focus_ = Field::None;
};

}  // namespace corvalin::config_app
