#pragma once
// The task pane (the form "frmtaskStatus") and the company-file pane ("frmQBW") of the
// explorer: display-free presenters over the program's configuration and task statuses.
//
// Thread: the window thread.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ole_date.h"

namespace corvalin::engine {
class CVConfig;
class CVTask;
class CVTaskStatuses;
}  // namespace corvalin::engine

namespace corvalin::config_app {

// "mm/dd/yyyy hh:mm:ss" (the zero date is 12/30/1899 00:00:00).
std::string FormatDateTime(com::OleDate when);
// "mm/dd/yyyy".
std::string FormatDate(com::OleDate when);
// "hh:mm:ss".
std::string FormatTime(com::OleDate when);
// The long time form of the pane's schedule text: "10:30:00 PM".
std::string FormatLongTime(com::OleDate when);

// "Not scheduled", "Repeat every 1 day at 10:30:00 PM", "Repeat every 15 minutes", ...
std::string ScheduleText(const engine::CVTask& task);
// One line per child of the parameter document's root: "Name:  text"; a parameter whose
// name contains "Password" shows "**********". Text that is not XML gives no lines.
std::vector<std::string> ParameterLines(const std::string& parameters);

class TaskPanePresenter {
  public:
    static constexpr std::chrono::milliseconds kRefreshInterval{1000};

    TaskPanePresenter(std::shared_ptr<engine::CVConfig> config,
                      std::shared_ptr<engine::CVTaskStatuses> statuses);

    // Shows the named task; an empty name shows the shown task again (ComError 91 when
    // none was shown yet). An unknown name raises the collection's error.
    void SetTask(const std::string& name);
    // Reloads the task status file and shows the shown task's last run and next run.
    void UpdateStatus();
    bool HasTask() const { return task_ != nullptr; }
    const std::shared_ptr<engine::CVTask>& Task() const { return task_; }

    std::string NameText, CompanyText, DatabaseText, OperationText, ScheduleLine;
    std::vector<std::string> Details;
    std::string LastRunText, LastStatusText, NextRunText;
    std::function<void()> Changed;

  private:
    void ShowDetails();
    void Notify() {
        if (Changed) Changed();
    }

    std::shared_ptr<engine::CVConfig> config_;
    std::shared_ptr<engine::CVTaskStatuses> statuses_;
    std::shared_ptr<engine::CVTask> task_;
};

class CompanyPanePresenter {
  public:
    explicit CompanyPanePresenter(std::shared_ptr<engine::CVConfig> config);
    // Shows the first company file of that name (letter case counts) and the tasks that use
    // its path; nothing changes when no entry has the name.
    void SetQBW(const std::string& companyName);

    std::string CompanyName, CompanyPath;
    std::vector<std::string> Tasks;
    std::function<void()> Changed;

  private:
    std::shared_ptr<engine::CVConfig> config_;
};

}  // namespace corvalin::config_app
