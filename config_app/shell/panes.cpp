/*
 * Builds the text shown by the task pane and the company-file pane, held in public strings that a
 * face reads after the Changed callback. SetTask picks a task, fills its fixed lines, rebuilds the
 * details and ends in UpdateStatus, which reloads the run statuses and notifies. UpdateStatus can
 * also be called alone to refresh the run times of the task already picked. The company pane finds
 * a file by name, then lists the tasks whose file path matches.
 */
#include "config_app/shell/panes.h"

#include <cstdio>

#include <pugixml.hpp>

#include "config_app/common/globals.h"
#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_report.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"

namespace corvalin::config_app {
namespace {

std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Walks the tree depth first and joins text and CDATA in document order: x, then a nested element
// holding y, then z gives "xyz".
std::string AllText(pugi::xml_node node) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return node.value();
    std::string text;
    for (pugi::xml_node child : node.children()) text += AllText(child);
    return text;
}

bool ContainsPassword(std::string_view name) {
    return text::Lower(name).find("password") != std::string::npos;
}

}  // namespace

std::string FormatDate(com::OleDate when) {
    int y, mo, d, h, mi, s;
    when.ToCivil(y, mo, d, h, mi, s);
    return TwoDigits(mo) + "/" + TwoDigits(d) + "/" + std::to_string(y);
}

std::string FormatTime(com::OleDate when) {
    int y, mo, d, h, mi, s;
    when.ToCivil(y, mo, d, h, mi, s);
    return TwoDigits(h) + ":" + TwoDigits(mi) + ":" + TwoDigits(s);
}

std::string FormatDateTime(com::OleDate when) {
    return FormatDate(when) + " " + FormatTime(when);
}

std::string FormatLongTime(com::OleDate when) {
    int y, mo, d, h, mi, s;
    when.ToCivil(y, mo, d, h, mi, s);
    // Hours 0 and 12 both leave remainder 0 and must read 12: 0:05:00 becomes "12:05:00 AM" and
    // 13:05:00 becomes "1:05:00 PM".
    const int hour12 = h % 12 == 0 ? 12 : h % 12;
    return std::to_string(hour12) + ":" + TwoDigits(mi) + ":" + TwoDigits(s) +
           (h < 12 ? " AM" : " PM");
}

std::string ScheduleText(const engine::CVTask& task) {
    const char* unit = nullptr;
    switch (task.RepeatUnits) {
        case engine::cvRptNone:
            return "Not scheduled";
        case engine::cvRptDaily:
            unit = "day";
            break;
        case engine::cvRptHours:
            unit = "hour";
            break;
        case engine::cvRptMins:
            unit = "minute";
            break;
        default:
            unit = "";
            break;
    }
    std::string text = "Repeat every " + std::to_string(task.RepeatInterval) + " " + unit;
    // The plural goes on before the start time, so every 2 days from 08:00 reads "Repeat every 2
    // days at 8:00:00 AM".
    if (task.RepeatInterval > 1) text += "s";
    if (task.RepeatUnits == engine::cvRptDaily) text += " at " + FormatLongTime(task.StartTime);
    return text;
}

std::vector<std::string> ParameterLines(const std::string& parameters) {
    std::vector<std::string> lines;
    if (parameters.empty()) return lines;
    pugi::xml_document document;
    if (!document.load_string(parameters.c_str())) return lines;
    // pugixml's default parse drops the XML declaration, comments and doctype, so the first child
    // is the root element.
    pugi::xml_node root = document.first_child();
    for (pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element) continue;
        std::string name = child.name();
        // The namespace prefix is cut before the password test and the output, so "x:Path" is
        // listed as "Path". The mask has a fixed length and does not show how long the hidden
        // value is.
        if (auto colon = name.find(':'); colon != std::string::npos) name = name.substr(colon + 1);
        lines.push_back(name + ":  " + (ContainsPassword(name) ? "**********" : AllText(child)));
    }
    return lines;
}

TaskPanePresenter::TaskPanePresenter(std::shared_ptr<engine::CVConfig> config,
                                     std::shared_ptr<engine::CVTaskStatuses> statuses)
    : config_(std::move(config)), statuses_(std::move(statuses)) {}

// The name is looked up before anything changes: if Item raises, the earlier task and its texts
// stay in place. An empty name shows the held task object again without a new lookup.
void TaskPanePresenter::SetTask(const std::string& name) {
    if (!name.empty()) {
        task_ = config_->Tasks()->Item(name);
    } else if (!task_) {
        com::RaiseError(com::err::kObjectNotSet, "frmtaskStatus", "No task is shown.");
    }
    const engine::CVTask& task = *task_;
    NameText = task.Name;
    CompanyText = task.QBFile.empty() ? "None" : CompanyNameFromPath(*config_, task.QBFile);
    DatabaseText = task.DatabaseName.empty() ? "None" : task.DatabaseName;
    OperationText = task.Operation == engine::cvOperExtension ? task.ExtensionName
                                                              : OperationCaption(task.Operation);
    ScheduleLine = ScheduleText(task);
    ShowDetails();
    // Runs last because it sends the change notice, and by then the other texts must be set.
    UpdateStatus();
}

// Expects task_ to be set. Extension and report tasks return early with their own lines; other
// operations list their tables, and a populate task may add its date filter.
void TaskPanePresenter::ShowDetails() {
    Details.clear();
    const engine::CVTask& task = *task_;
    if (task.Operation == engine::cvOperExtension) {
        Details = ParameterLines(task.Parameters);
        return;
    }
    if (task.Operation == engine::cvOperReport) {
        // A memorized name wins over the report definition. Without one the type is read from the
        // XML, and a failed load still pushes an empty line, so the output table stays on the
        // second line.
        if (!task.ReportMemorizedName.empty()) {
            Details.push_back(task.ReportMemorizedName);
        } else {
            std::string text;
            try {
                accounting::QBReport report;
                report.LoadXML(task.ReportXML);
                text = accounting::LibraryRoot::ForThread()->GetEnumText(
                    report.ReportType(), accounting::qbEnumIdReportType);
            } catch (const com::ComError&) {
                // A definition that does not load names no report type.
            }
            Details.push_back(text);
        }
        Details.push_back("Output table: " + task.ReportTable);
        return;
    }
    if (task.TableCount() < 1) {
        Details.push_back("All tables");
    } else {
        Details.push_back("Selected Tables:");
        for (const std::string& table : task.Tables()) Details.push_back("    " + table);
    }
    // Macros 0 and 9 show no filter section, which also leaves out the append or overwrite line,
    // since it sits in the same block.
    if (task.Operation == engine::cvOperPopulate && task.DateMacro != 0 && task.DateMacro != 9) {
        Details.push_back("Filter Parameters");
        Details.push_back("    " + accounting::LibraryRoot::ForThread()->GetEnumText(
                                       task.DateMacro, accounting::qbEnumIdDateMacro));
        if (task.DateMacro == 999) {
            Details.push_back("        Start Date: " + FormatDate(task.StartDate));
            Details.push_back("        End Date: " + FormatDate(task.EndDate));
        }
        Details.push_back(task.Append ? "    Append data" : "    Overwrite data");
    }
}

// Does nothing until a task is set, so a timer may call it early. Load comes before Item so that
// the lookup follows the reload.
void TaskPanePresenter::UpdateStatus() {
    if (!task_) return;
    statuses_->Load();
    auto status = statuses_->Item(task_->Name);
    if (!status) {
        LastRunText = "Never";
        LastStatusText.clear();
        NextRunText = "None";
    } else {
        LastRunText = FormatDateTime(status->LastRunTime);
        LastStatusText = status->LastRunStatus;
        // A task that does not repeat shows "None" whatever next run time its status holds.
        NextRunText =
            task_->RepeatUnits != engine::cvRptNone ? FormatDateTime(status->NextRunTime) : "None";
    }
    Notify();
}

CompanyPanePresenter::CompanyPanePresenter(std::shared_ptr<engine::CVConfig> config)
    : config_(std::move(config)) {}

void CompanyPanePresenter::SetQBW(const std::string& companyName) {
    for (const auto& file : *config_->QBFiles()) {
        if (file->CompanyName != companyName) continue;
        CompanyName = file->CompanyName;
        CompanyPath = file->CompanyPath;
        Tasks.clear();
        for (const auto& task : *config_->Tasks()) {
            if (text::EqualsNoCase(task->QBFile, file->CompanyPath)) Tasks.push_back(task->Name);
        }
        if (Changed) Changed();
        return;
    }
}

}  // namespace corvalin::config_app
