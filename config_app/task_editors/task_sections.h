#pragma once
// The sections that the new-task wizard and the task editor share: the two target lists
// (company file, database), the operation list with its tables frame or report frame, and
// the schedule. Each window holds its own TaskSections; this class keeps what the controls
// show, switches them on and off, refuses the two choices the online company cannot have
// (reports, schedules), and turns each section into CVTask fields.
//
//   TaskSections sections(TaskSections::Window::Wizard, config, tableNames, services);
//   sections.SetTask(task);
//   sections.FillTargets();
//   sections.SelectOperation(4);          // "Refresh Report": the report frame shows
//   sections.WriteReport(*task);
//
// Every message goes through the prompter of `services`; the report selection dialog and
// the filters dialog are reached through its two callbacks, so the sections never open a
// window themselves. Belongs to the window thread of its configuration.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config_app/common/globals.h"  // kProgramTitle, OperationCaption, CompanyNameFromPath
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "platform/com/ole_date.h"

namespace corvalin::accounting {
class QBReport;
}
namespace corvalin::mirror {
class QBTables;
}
namespace corvalin::db {
class SqlDialect;
}

namespace corvalin::config_app {

inline constexpr const char* kMsgReportOnline =
    "Report functionality is not available in QuickBooks Online.";
inline constexpr const char* kMsgScheduleOnline = "QuickBooks Online tasks cannot be scheduled.";
inline constexpr const char* kMsgNoTables = "You have not selected any tables.";
inline constexpr const char* kMsgSelectReport = "Please select a report.";
inline constexpr const char* kMsgNumericOnly = "This field accepts numeric values only.";

inline constexpr const char* kAllTables = "All Tables";
inline constexpr const char* kSelectedTables = "Selected Tables";
inline constexpr const char* kScheduleOption = "Schedule for automatic execution";
inline constexpr const char* kNoScheduleOption = "Do not schedule this task";

// The operation of a caption (exact comparison); 0 when none matches.
int32_t OperationFromCaption(const std::string& caption);
// The repeat units in list order: "Days", "Hours", "Minutes".
const std::vector<std::string>& RepeatUnitTexts();
// The names of the catalogue's tables that can be loaded by themselves (SelectableVersion
// above 0), sorted by name: what the table list offers.
std::vector<std::string> SelectableTableNames(const mirror::QBTables& catalogue);
// The same for the calling thread's catalogue.
std::vector<std::string> SelectableTableNames();
// The display text of a report: its memorized name, else the text of its report type.
std::string ReportDisplayText(const accounting::QBReport& report);
// The start time both windows show until a task sets one: 1:51:07 PM.
com::OleDate InitialStartTime();

// What the sections reach outside themselves.
struct SectionServices {
    std::shared_ptr<controls::Prompter> prompter;
    // The report selection dialog: the configured report, or null when the user cancelled
    // or the company file could not be opened.
    std::function<std::shared_ptr<accounting::QBReport>(const std::string& companyPath,
                                                        const std::string& reportXML,
                                                        const std::string& memorizedName)>
        selectReport;
    // The filters dialog over the task being edited; it writes into the task itself.
    std::function<void(engine::CVTask& task)> showFilters;
};

class TaskSections {
  public:
    enum class Window { Wizard, Editor };

    TaskSections(Window window, engine::CVConfig& config, std::vector<std::string> tableNames,
                 SectionServices services);

    Window Kind() const { return window_; }
    engine::CVConfig& Config() { return config_; }
    controls::Prompter& Prompter() { return *services_.prompter; }
    const SectionServices& Services() const { return services_; }

    // The task object the window edits (the one the online tests look at).
    void SetTask(std::shared_ptr<engine::CVTask> task) { task_ = std::move(task); }
    const std::shared_ptr<engine::CVTask>& Task() const { return task_; }

    // --- Targets ---
    // Refills both lists from the configuration; the wizard then selects the first entry of
    // each, the editor none.
    void FillTargets();
    const std::vector<std::string>& Companies() const { return companies_; }
    const std::vector<std::string>& Databases() const { return databases_; }
    int CompanyIndex() const { return companyIndex_; }
    int DatabaseIndex() const { return databaseIndex_; }
    void SelectCompany(int index) { companyIndex_ = ValidIndex(index, companies_); }
    void SelectDatabase(int index) { databaseIndex_ = ValidIndex(index, databases_); }
    // The shown texts; empty without a selection.
    std::string CompanyText() const;
    std::string DatabaseText() const;
    // The company file chosen in the list (the first of that name); null when none.
    std::shared_ptr<engine::CVQBFile> ResolveCompany() const;

    // --- Operation ---
    static const std::vector<std::string>& Operations();
    int OperationIndex() const { return operationIndex_; }
    // Selects an entry and runs the operation rule (the online refusal of a report).
    void SelectOperation(int index);
    std::string OperationText() const;
    int32_t Operation() const { return OperationFromCaption(OperationText()); }
    bool TablesVisible() const { return tablesVisible_; }
    bool ReportsVisible() const { return reportsVisible_; }
    bool FiltersVisible() const { return filtersVisible_; }

    // --- Tables ---
    bool AllTables() const { return allTables_; }
    void ChooseAllTables(bool all);
    bool TableListEnabled() const { return !allTables_; }
    const std::vector<std::string>& TableList() const { return tableList_; }
    bool TableSelected(int index) const;
    void SetTableSelected(int index, bool selected);
    void SelectAllTables();
    void ClearTables();
    std::vector<std::string> SelectedTables() const;
    // Shows a task's tables: "Selected Tables" with the names the list offers (compared
    // without letter case, as the engine takes them), or "All Tables" for an empty list.
    void ShowTables(const std::vector<std::string>& tables);
    // For an update of selected tables, the refusal of those it writes back nothing of
    // ("Terms": the list offers every table a load can load), naming them; else empty.
    std::string UnservedUpdateTablesProblem() const;

    // --- Report ---
    std::string ReportTable;  // the text of the table name box
    const std::string& ReportLabel() const { return reportLabel_; }
    const std::shared_ptr<accounting::QBReport>& Report() const { return report_; }
    // Keeps a report and shows its text (a null report clears both).
    void SetReport(std::shared_ptr<accounting::QBReport> report);
    // Shows a label without changing the report object (the editor's loading).
    void SetReportLabel(std::string label) { reportLabel_ = std::move(label); }
    // "Select ...": asks the report dialog; a cancelled dialog changes nothing.
    void ChooseReport();
    // Nothing but blanks in the table name box.
    bool ReportTableBlank() const;
    // A report table name that leaves no name (or only blanks, tabs and control characters)
    // once the characters a table name cannot hold are dropped, that is one of the mirror's
    // own tables (in any letter case), or that the task's database refuses as a table name
    // (longer than its limit, ...) would fail or replace that table at every run: says so
    // (information icon) and answers false.
    bool CheckReportTable();
    // The dialect of the database the report goes to: the one chosen in the list, else the
    // task's; null when no configured database has that name.
    const db::SqlDialect* ReportDatabaseDialect() const;

    // --- Schedule ---
    bool Scheduled() const { return scheduled_; }
    // Runs the schedule rule (the online refusal of a schedule).
    void ChooseSchedule(bool scheduled);
    int UnitIndex() const { return unitIndex_; }
    void SelectUnit(int index);
    std::string UnitText() const;
    int32_t Interval() const { return interval_; }
    // The interval field takes whole numbers from 1 to 59; others are brought into range.
    void SetInterval(int32_t interval);
    // Shows a stored interval as it is, in range or not (loading a task changes nothing).
    void ShowInterval(int32_t interval) { interval_ = interval; }
    com::OleDate StartTime() const { return startTime_; }
    void SetStartTime(com::OleDate time) { startTime_ = time.TimePart(); }
    bool UnitEnabled() const { return unitEnabled_; }
    bool IntervalEnabled() const { return unitEnabled_; }
    bool StartTimeEnabled() const { return startTimeEnabled_; }
    // "Not scheduled" or "Repeat every N Unit".
    std::string ScheduleSummary() const;
    // Shows a task's RepeatUnits, RepeatInterval and StartTime.
    void ShowSchedule(const engine::CVTask& task);

    // "Filters ...": the filters dialog over the task.
    void ShowFilters();

    // --- Encodings ---
    void WriteTables(engine::CVTask& task) const;
    void WriteReport(engine::CVTask& task) const;
    // RepeatUnits, and for a schedule RepeatInterval and (in days) StartTime.
    void WriteSchedule(engine::CVTask& task) const;

  private:
    static int ValidIndex(int index, const std::vector<std::string>& list) {
        return index >= 0 && index < static_cast<int>(list.size()) ? index : -1;
    }
    bool TaskIsOnline() const;
    void ApplyScheduleEnabling();

    Window window_;
    engine::CVConfig& config_;
    SectionServices services_;
    std::shared_ptr<engine::CVTask> task_;

    std::vector<std::string> companies_;
    std::vector<std::string> databases_;
    int companyIndex_ = -1;
    int databaseIndex_ = -1;

    int operationIndex_ = 0;
    bool tablesVisible_ = true;
    bool reportsVisible_ = false;
    bool filtersVisible_ = true;

    bool allTables_ = true;
    std::vector<std::string> tableList_;
    std::vector<bool> selected_;

    std::string reportLabel_;
    std::shared_ptr<accounting::QBReport> report_;

    bool scheduled_ = false;
    int unitIndex_ = 0;
    int32_t interval_ = 1;
    com::OleDate startTime_;
    bool unitEnabled_ = false;
    bool startTimeEnabled_ = false;
};

}  // namespace corvalin::config_app
