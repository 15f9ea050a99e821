/*
 * Keeps the state behind the target, operation, table, report and schedule controls, and converts
 * it to and from the fields of a task. The Show methods bring task values into the members, the
 * Select and Choose methods apply the rules that show, enable or refuse something, and the Write
 * methods copy the result into a task. The online refusals and the report dialog read the task
 * given to SetTask, so it has to be set before those choices are made. A list index of -1 means no
 * selection throughout.
 */
#include "config_app/task_editors/task_sections.h"

#include <algorithm>

#include "engine/config/config_names.h"
#include "engine/run/back_worker.h"
#include "mirror/engine/qb_table.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/engine/report_storage.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_report.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "platform/db/connection_string.h"
#include "platform/db/dialect.h"

namespace corvalin::config_app {

using controls::MessageIcon;

namespace {

// The operation list: the program's captions of operations 1 to 5, in that order.
const std::vector<std::string>& OperationList() {
    // Built once, on the first call, and shared by all instances afterwards. Position i holds the
    // caption of operation i + 1, which OperationFromCaption relies on.
    static const std::vector<std::string> captions = [] {
        std::vector<std::string> list;
        for (int32_t operation = engine::cvOperPopulate; operation <= engine::cvOperReport;
             ++operation)
            list.push_back(OperationCaption(operation));
        return list;
    }();
    return captions;
}

// The order matters: ShowSchedule uses the stored RepeatUnits minus 1 as a position in this list,
// and SelectUnit and WriteSchedule address the entries by position.
const std::vector<std::string> kUnits = {"Days", "Hours", "Minutes"};

}  // namespace

int32_t OperationFromCaption(const std::string& caption) {
    for (size_t i = 0; i < OperationList().size(); ++i)
        if (OperationList()[i] == caption) return static_cast<int32_t>(i + 1);
    return 0;
}

const std::vector<std::string>& RepeatUnitTexts() {
    return kUnits;
}

std::vector<std::string> SelectableTableNames(const mirror::QBTables& catalogue) {
    std::vector<std::string> names;
    for (const auto& table : catalogue)
        if (table->SelectableVersion() > com::Currency{}) names.push_back(table->Name());
    // std::unique removes only neighbouring duplicates, so the names have to be sorted first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> SelectableTableNames() {
    // The program keeps one mirror engine for its whole run; so does each window thread
    // here (releasing it would close the thread's shared company connection).
    thread_local std::unique_ptr<mirror::RkDatabase> engine;
    // Created on the thread's first call, so a thread that never asks for the names opens no
    // engine.
    if (!engine) engine = std::make_unique<mirror::RkDatabase>();
    return SelectableTableNames(*engine->QBTables());
}

std::string ReportDisplayText(const accounting::QBReport& report) {
    if (!report.MemorizedName().empty()) return report.MemorizedName();
    return accounting::LibraryRoot::ForThread()->GetEnumText(report.ReportType(),
                                                             accounting::qbEnumIdReportType);
}

// 30 December 1899 is day 0 of an OLE date, so the value carries a time of day and no date.
com::OleDate InitialStartTime() {
    return com::OleDate::FromCivil(1899, 12, 30, 13, 51, 7);
}

// The configuration is held by reference and has to outlive this object. The prompter is filled in
// before any rule runs, because Prompter() dereferences it without a test. No task is set yet, so
// the two calls at the end only establish the starting state and cannot raise an online refusal.
TaskSections::TaskSections(Window window, engine::CVConfig& config,
                           std::vector<std::string> tableNames, SectionServices services)
    : window_(window),
      config_(config),
      services_(std::move(services)),
      tableList_(std::move(tableNames)),
      startTime_(InitialStartTime()) {
    if (!services_.prompter) services_.prompter = controls::DefaultPrompter();
    std::sort(tableList_.begin(), tableList_.end());
    // selected_ runs parallel to tableList_: same length, same positions. The list is sorted
    // before this and not changed later, which keeps the marks on the right names.
    selected_.assign(tableList_.size(), false);
    interval_ = window_ == Window::Wizard ? 1 : 5;
    SelectOperation(0);
    ChooseSchedule(false);
}

// Both indexes are set again because the old positions mean nothing in the refilled lists. An
// empty list leaves -1 in the wizard too.
void TaskSections::FillTargets() {
    companies_.clear();
    databases_.clear();
    for (const auto& file : *config_.QBFiles()) companies_.push_back(file->CompanyName);
    for (const auto& database : *config_.Databases()) databases_.push_back(database->Name);
    const bool selectFirst = window_ == Window::Wizard;
    companyIndex_ = selectFirst && !companies_.empty() ? 0 : -1;
    databaseIndex_ = selectFirst && !databases_.empty() ? 0 : -1;
}

std::string TaskSections::CompanyText() const {
    return companyIndex_ >= 0 ? companies_[static_cast<size_t>(companyIndex_)] : std::string();
}

std::string TaskSections::DatabaseText() const {
    return databaseIndex_ >= 0 ? databases_[static_cast<size_t>(databaseIndex_)] : std::string();
}

// The lookup goes by the shown name, not by position in the list, so the configuration decides
// which file a repeated name stands for.
std::shared_ptr<engine::CVQBFile> TaskSections::ResolveCompany() const {
    if (companyIndex_ < 0) return nullptr;
    return config_.QBFiles()->ItemFromName(CompanyText());
}

const std::vector<std::string>& TaskSections::Operations() {
    return OperationList();
}

std::string TaskSections::OperationText() const {
    return operationIndex_ >= 0 ? OperationList()[static_cast<size_t>(operationIndex_)]
                                : std::string();
}

// Looks at the task's own company path, not at the company picked in the list. Without a task the
// answer is false, so nothing is refused.
bool TaskSections::TaskIsOnline() const {
    return task_ && task_->QBFile == engine::kOnlineCompanyPath;
}

// An index outside the list becomes -1 with an empty caption, which matches no operation: the
// tables frame shows and the filters are hidden.
void TaskSections::SelectOperation(int index) {
    operationIndex_ = ValidIndex(index, OperationList());
    const std::string caption = OperationText();
    // Position 4 is the fifth operation, the report, and position 0 below is populate, the one
    // operation that offers filters.
    if (caption == OperationList()[4]) {
        if (TaskIsOnline()) {
            Prompter().ShowMessage(kMsgReportOnline, kProgramTitle, MessageIcon::Critical);
            // Falls back to the first operation. The nested call goes no deeper, because entry 0
            // is not the report, and it sets the frames for that entry.
            SelectOperation(0);
            return;
        }
        tablesVisible_ = false;
        reportsVisible_ = true;
        return;
    }
    filtersVisible_ = caption == OperationList()[0];
    tablesVisible_ = true;
    reportsVisible_ = false;
}

void TaskSections::ChooseAllTables(bool all) {
    allTables_ = all;
}

// An index outside the list counts as not selected, and SetTableSelected ignores one, so callers
// can pass a control's "nothing selected" value of -1.
bool TaskSections::TableSelected(int index) const {
    return index >= 0 && index < static_cast<int>(selected_.size()) &&
           selected_[static_cast<size_t>(index)];
}

void TaskSections::SetTableSelected(int index, bool selected) {
    if (index >= 0 && index < static_cast<int>(selected_.size()))
        selected_[static_cast<size_t>(index)] = selected;
}

void TaskSections::SelectAllTables() {
    selected_.assign(tableList_.size(), true);
}

void TaskSections::ClearTables() {
    selected_.assign(tableList_.size(), false);
}

std::vector<std::string> TaskSections::SelectedTables() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < tableList_.size(); ++i)
        if (selected_[i]) names.push_back(tableList_[i]);
    return names;
}

// An empty list stands for all tables and leaves the individual marks as they were. Otherwise the
// old marks are cleared first, so that only the task's tables end up selected; a name the list
// does not hold marks nothing.
void TaskSections::ShowTables(const std::vector<std::string>& tables) {
    if (tables.empty()) {
        ChooseAllTables(true);
        return;
    }
    ChooseAllTables(false);
    ClearTables();
    for (const std::string& name : tables)
        for (size_t i = 0; i < tableList_.size(); ++i)
            if (text::EqualsNoCase(tableList_[i], name)) selected_[i] = true;
}

void TaskSections::SetReport(std::shared_ptr<accounting::QBReport> report) {
    report_ = std::move(report);
    reportLabel_ = report_ ? ReportDisplayText(*report_) : std::string();
}

// The wizard takes the company path from the task and starts with no earlier report. The editor
// takes it from the company list, with an empty path when none is selected, and hands over the
// report stored in the task. A null answer keeps the current report and label.
void TaskSections::ChooseReport() {
    if (!services_.selectReport || !task_) return;
    std::string companyPath, xml, memorized;
    if (window_ == Window::Wizard) {
        companyPath = task_->QBFile;
    } else {
        if (auto file = ResolveCompany()) companyPath = file->CompanyPath;
        xml = task_->ReportXML;
        memorized = task_->ReportMemorizedName;
    }
    if (auto report = services_.selectReport(companyPath, xml, memorized))
        SetReport(std::move(report));
}

bool TaskSections::ReportTableBlank() const {
    return text::TrimSpaces(ReportTable).empty();
}

// A database picked in the list wins over the one named in the task. An override connection string
// is tried before the configured type; if translating it raises a ComError, the type decides after
// all.
const db::SqlDialect* TaskSections::ReportDatabaseDialect() const {
    const std::string name = databaseIndex_ >= 0 ? DatabaseText()
                             : task_             ? task_->DatabaseName
                                                 : std::string();
    // The name may be empty or belong to a database that is no longer configured, so its presence
    // is tested before Item is called.
    if (!config_.Databases()->ItemExists(name)) return nullptr;
    const engine::CVDatabase& database = *config_.Databases()->Item(name);
    if (!database.OverrideConnectionString.empty()) {
        // The string the runs will open, whatever type the database was given.
        try {
            return &db::DialectFor(
                db::TranslateConnectionString(database.OverrideConnectionString).dialect);
        } catch (const com::ComError&) {
            // No driver for it here: the type is the best word on it.
        }
    }
    switch (database.DBTypeNumber()) {
        // The Access type is checked by the SQLite rules.
        case engine::cvDBTypeAccess:
            return &db::DialectFor(db::Dialect::SQLite);
        case engine::cvDBTypeMySQL:
            return &db::DialectFor(db::Dialect::MySQL);
        case engine::cvDBTypeSQLServer:
            return &db::DialectFor(db::Dialect::SQLServer);
        case engine::cvDBTypeOracle:
            return &db::DialectFor(db::Dialect::Oracle);
        default:
            return nullptr;
    }
}

// The second check runs only when the first finds nothing, so the user gets one message at a time.
bool TaskSections::CheckReportTable() {
    std::string problem = mirror::ReportTableNameProblem(ReportTable, ReportDatabaseDialect());
    // The name checked must be the name the configuration stores.
    if (problem.empty())
        problem = engine::NameControlCharacterProblem("The report table name", ReportTable);
    if (problem.empty()) return true;
    Prompter().ShowMessage(problem, kProgramTitle, MessageIcon::Information);
    return false;
}

// Applies only to an update with "Selected Tables"; other operations and "All Tables" give an
// empty text. The refused names are joined with commas, so two of them read "A, B".
std::string TaskSections::UnservedUpdateTablesProblem() const {
    if (Operation() != engine::cvOperUpdateQB || AllTables()) return {};
    std::string names;
    for (const std::string& name : SelectedTables())
        if (!engine::UpdateServesTable(name)) names += (names.empty() ? "" : ", ") + name;
    if (names.empty()) return {};
    return "An update writes back no change of " + names +
           ": take it out of the selected tables (a populate or refresh task loads it).";
}

// A refused request is carried on as "not scheduled", so the controls below are set to match what
// the user is left with.
void TaskSections::ChooseSchedule(bool scheduled) {
    if (scheduled && TaskIsOnline()) {
        Prompter().ShowMessage(kMsgScheduleOnline, kProgramTitle, MessageIcon::Critical);
        scheduled = false;
    }
    scheduled_ = scheduled;
    unitEnabled_ = scheduled;
    // Choosing the schedule enables the start time whatever the unit; the unit rule
    // corrects it on the next change of unit.
    startTimeEnabled_ = scheduled;
}

// Only "Days" uses a start time, so the other units, and no unit, disable it. While unscheduled
// the start time keeps its disabled state, whatever unit is picked.
void TaskSections::SelectUnit(int index) {
    unitIndex_ = index >= 0 && index < static_cast<int>(kUnits.size()) ? index : -1;
    if (scheduled_) startTimeEnabled_ = UnitText() == kUnits[0];
}

std::string TaskSections::UnitText() const {
    return unitIndex_ >= 0 ? kUnits[static_cast<size_t>(unitIndex_)] : std::string();
}

// Values are moved to the nearest limit: 0 becomes 1 and 75 becomes 59.
void TaskSections::SetInterval(int32_t interval) {
    interval_ = std::clamp(interval, 1, 59);
}

std::string TaskSections::ScheduleSummary() const {
    if (!scheduled_) return "Not scheduled";
    return "Repeat every " + std::to_string(interval_) + " " + UnitText();
}

void TaskSections::ShowSchedule(const engine::CVTask& task) {
    if (task.RepeatUnits != engine::cvRptNone) {
        // ChooseSchedule has to come before SelectUnit: it enables the start time for any unit,
        // and SelectUnit then disables it again for hours and minutes.
        ChooseSchedule(true);
        SetStartTime(task.StartTime);
        ShowInterval(task.RepeatInterval);  // as stored, in the field's range or not
        // Stored units count from 1 and list positions from 0. A number beyond the list leaves no
        // unit selected.
        SelectUnit(task.RepeatUnits - 1);
    } else {
        ChooseSchedule(false);
        // An unscheduled task that keeps an interval shows it (greyed), not the default.
        if (task.RepeatInterval > 0) ShowInterval(task.RepeatInterval);
    }
}

void TaskSections::ShowFilters() {
    if (services_.showFilters && task_) services_.showFilters(*task_);
}

// "All Tables" is written as an empty list, the same form ShowTables reads back. A selection with
// nothing marked produces that empty list as well.
void TaskSections::WriteTables(engine::CVTask& task) const {
    task.SetTables(allTables_ ? std::vector<std::string>{} : SelectedTables());
}

// A memorized report is stored by name with the XML left empty; one without a name is stored as
// XML. At most one of the two fields is filled, and without a report both are cleared, so nothing
// remains of an earlier choice.
void TaskSections::WriteReport(engine::CVTask& task) const {
    task.ReportTable = ReportTable;
    const std::string memorized = report_ ? report_->MemorizedName() : std::string();
    task.ReportMemorizedName = memorized;
    task.ReportXML = memorized.empty() && report_ ? report_->XML() : std::string();
}

void TaskSections::WriteSchedule(engine::CVTask& task) const {
    // Only the units are reset. The task keeps its interval, which ShowSchedule still displays for
    // an unscheduled task, and its start time.
    if (!scheduled_) {
        task.RepeatUnits = engine::cvRptNone;
        return;
    }
    task.RepeatInterval = interval_;
    const std::string unit = UnitText();
    if (unit == kUnits[0]) {
        task.RepeatUnits = engine::cvRptDaily;
        // The start time is written for days alone; with hours or minutes the task keeps the one
        // it had.
        task.StartTime = startTime_.TimePart();
    } else if (unit == kUnits[1]) {
        task.RepeatUnits = engine::cvRptHours;
    } else if (unit == kUnits[2]) {
        task.RepeatUnits = engine::cvRptMins;
    }
}

}  // namespace corvalin::config_app
