/*
 * Runs the report picker behind its window: it fills the groups and reports, follows the user's
 * choices, and builds, runs, memorizes or deletes reports. Init must come first, since it loads
 * the groups and the memorized definitions that the later calls look up. Choosing a group and then
 * a report sets the type and layout of one shared QBReport, which is created on first use; Ok
 * checks the filters, writes them into that report and hands it to the window's callback, after
 * running it if asked. Built-in and memorized reports share the same list, and groupIndex_
 * compared with memorizedGroupIndex_ tells which kind a name in it belongs to.
 */
#include "controls/accounting/report_select_presenter.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "controls/accounting/pl_globals.h"
#include "controls/accounting/utf8_text.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_report.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/com/text.h"
#include "platform/os/paths.h"

namespace corvalin::controls {

namespace {

using text::Lower;

constexpr const char* kWarning = "Warning";

}  // namespace

std::vector<ReportGroup> BuildReportGroups() {
    std::vector<ReportGroup> groups;
    auto enumeration = accounting::ReportGroups();
    // The library's enumeration counts from 1, so the loop includes Count() itself.
    for (int32_t i = 1; i <= enumeration->Count(); ++i) {
        auto value = enumeration->Item(i);
        groups.push_back({value->Description(), value->Code(), {}});
    }
    for (const auto& type : accounting::ReportTypes()) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const ReportGroup& g) {
            return g.Code == type->GroupCode();
        });
        // A report type whose group code matches none of the groups is left out of the picker.
        if (group != groups.end()) group->Reports.push_back(type->Name());
    }
    return groups;
}

// Gives eleven years, newest first, from the year after the given one: 2024 gives "2025" down to
// "2015".
std::vector<std::string> FiscalYearList(int year) {
    std::vector<std::string> years;
    for (int k = -1; k < 10; ++k) years.push_back(std::to_string(year - k));
    return years;
}

// Returns the position of a year and adds it first when the list lacks it, ahead of the first
// smaller year so that the order stays descending. With "2025" down to "2015" listed, "2012" goes
// to the end as index 11 and "2030" to the front as index 0. An insertion moves the entries behind
// it up by one, so indexes fetched earlier may no longer fit.
int ReportSelectPresenter::FiscalYearIndex(const std::string& year) {
    const auto found = std::find(fiscalYears_.begin(), fiscalYears_.end(), year);
    if (found != fiscalYears_.end()) return static_cast<int>(found - fiscalYears_.begin());
    const auto number = [](const std::string& text) { return std::atoi(text.c_str()); };
    const auto at = std::find_if(fiscalYears_.begin(), fiscalYears_.end(),
                                 [&](const std::string& y) { return number(y) < number(year); });
    return static_cast<int>(fiscalYears_.insert(at, year) - fiscalYears_.begin());
}

std::string RunReportErrorMessage(const com::ComError& error) {
    const std::string& d = error.description;
    switch (error.number) {
        case 3110: {
            std::string column;
            // The column name is cut from the description by position, from character 22 up to the
            // next quote or, without one, to the end. A shorter description leaves the name empty.
            if (d.size() > 22) {
                const auto end = d.find('"', 22);
                column = d.substr(22, end == std::string::npos ? std::string::npos : end - 22);
            }
            return "The column: " + column + " is not valid for this report.";
        }
        case 3261:
            return "A column you selected requires permission to access personal data which you "
                   "are not entitled for.";
        // The cast gives the negative 32-bit number that has these bits, since the literal itself
        // is too large for int32_t.
        case int32_t(0x80040400):
            return "Your filter combinations are invalid for this request.";
        case 3151: {
            // Four characters at position 30 tell which part of the request was refused. A short
            // or unmatched description is returned unchanged, so the user still sees the library's
            // own text.
            const std::string part = d.size() > 30 ? d.substr(30, 4) : std::string();
            if (part == "Acco") return "Account filters are not valid for this report.";
            if (part == "Enti") return "Entity filters are not valid for this report.";
            if (part == "Item") return "Item filters are not valid for this report.";
            if (part == "Clas") return "Class filters are not valid for this report.";
            if (part == "TxnT") return "Transaction filters are not valid for this report.";
            if (part == "Summ") return "Summarize columns by selection is invalid for this report.";
            if (part == "Rows") return "Rows to include selection is invalid for this report.";
            if (part == "izeR") return "Summarize rows by selection is invalid for this report.";
            return d;
        }
        default:
            return d + " " + std::to_string(error.number);
    }
}

ReportSelectPresenter::ReportSelectPresenter(ReportSelectUi ui) : ui_(std::move(ui)) {
    Globals();
    if (!ui_.message)
        ui_.message = [this](const std::string& text, const std::string& title) {
            GetPrompter().ShowMessage(text, title,
                                      title.empty() ? MessageIcon::None : MessageIcon::Exclamation);
        };
    if (!ui_.confirm)
        ui_.confirm = [this](const std::string& text) {
            return GetPrompter().ShowMessage(text, kWarning, MessageIcon::Question,
                                             MessageButtons::OkCancel) == MessageResult::Ok;
        };
}

Prompter& ReportSelectPresenter::GetPrompter() const {
    if (!prompter_) return *DefaultPrompter();
    return *prompter_;
}

bool ReportSelectPresenter::CompanyFileIsOpen() {
    if (!Globals().gConn->CompanyPath().empty()) return true;
    ui_.message(kCompanyFileNotOpenMessage, "");
    return false;
}

// The name kept by the presenter replaces the one in the selections, so reportName_ must be set
// before this call, as Ok does. The version test is the same 3.0 limit that decides
// postingStatusVisible_.
void ReportSelectPresenter::BuildReportFrom(ReportSelections selections) {
    selections.reportName = reportName_;
    BuildReport(selections, layout_.Visibility(), Globals().gConn->QBXMLVersion() >= 3.0f,
                Report());
}

accounting::QBReport& ReportSelectPresenter::Report() {
    return *ReportObject();
}

// Code that needs a report goes through here or Report(), because report_ is null until the first
// use; DateRangeFor tests it instead, as it is const and creates nothing.
std::shared_ptr<accounting::QBReport> ReportSelectPresenter::ReportObject() {
    if (!report_) report_ = std::make_shared<accounting::QBReport>();
    return report_;
}

// Loading, saving and the existence test in SelectGroup all take the path from here, so they agree
// on one file.
std::string ReportSelectPresenter::MemorizedReportsPath() const {
    return (os::JoinWindowsPath(Globals().gLibraryRoot->CommonDataFolder(), "Dravenhollow") /
            kMemorizedReportsFileName)
        .string();
}

void ReportSelectPresenter::Init(int currentYear) {
    filterLists_.LoadRowColumnLists(defaultAllRows_);
    groups_ = BuildReportGroups();
    groupEntries_.clear();
    for (const auto& group : groups_) groupEntries_.push_back(group.Name);
    if (!groups_.empty()) SelectGroup(0);
    // The memorized group is added to the entries only, not to groups_, so its index equals
    // groups_.size() and can never be that of a built-in group.
    groupEntries_.push_back(kMemorizedReportsGroup);
    memorizedGroupIndex_ = static_cast<int>(groupEntries_.size()) - 1;
    Globals().gMemorizedReports().LoadDefinitions(MemorizedReportsPath());
    // A report handed over for modification keeps its own dates; only a fresh one starts with this
    // month to date.
    if (!modifying_) Report().SetDateMacro(kDateMacroThisMonthToDate);
    ShowRangeOf(Report());
    fiscalYears_ = FiscalYearList(currentYear);
    postingStatusVisible_ = Globals().gConn->QBXMLVersion() >= 3.0f;
    // Comes last because it needs the groups and the memorized definitions loaded above.
    if (modifying_) SelectReportBeingEdited();
}

bool ReportSelectPresenter::CompanyOpened() {
    // The flag is only ever raised here: opening a company with a lower version does not hide the
    // posting status again.
    if (Globals().gConn->QBXMLVersion() >= 3.0f) postingStatusVisible_ = true;
    return filterLists_.LoadWaitingCompanyLists();
}

// The dates kept here are what DateEdited compares with, so this has to follow each change of the
// report behind the window.
void ReportSelectPresenter::ShowRangeOf(const accounting::QBReport& report) {
    shownFrom_ = report.FromDate();
    shownTo_ = report.ToDate();
}

// Sets the selection directly instead of calling ChooseReport, which for a memorized report would
// load the saved XML over the report being edited.
void ReportSelectPresenter::SelectReportBeingEdited() {
    if (groups_.empty()) return;  // before Init: Init selects them at its end
    if (isMemorized_) {
        const std::string name = memorizedName_;
        SelectGroup(memorizedGroupIndex_);
        if (std::find(reportList_.begin(), reportList_.end(), name) != reportList_.end()) {
            selectedReport_ = name;
            // The list shows the memorized name, while reportName_ holds the name of the report
            // type beneath it.
            reportName_ = Globals().gLibraryRoot->GetEnumText(report_->ReportType(),
                                                              accounting::qbEnumIdReportType);
            okEnabled_ = true;
        }
        memorizedName_ = name;
        isMemorized_ = true;
    } else {
        const int16_t code = ReportGroupOf(report_->ReportType());
        const auto group = std::find_if(groups_.begin(), groups_.end(),
                                        [&](const ReportGroup& g) { return g.Code == code; });
        if (group == groups_.end()) return;
        SelectGroup(static_cast<int>(group - groups_.begin()));
        const std::string name = Globals().gLibraryRoot->GetEnumText(
            report_->ReportType(), accounting::qbEnumIdReportType);
        if (std::find(reportList_.begin(), reportList_.end(), name) == reportList_.end()) return;
        selectedReport_ = name;
        reportName_ = name;
        // SelectGroup has just applied the layout for no report, so the type's layout has to be
        // put back before okEnabled_ is read from it.
        if (auto type = accounting::ReportTypes().FindCode(report_->ReportType()))
            ApplyReportTypeLayout(layout_, *type);
        okEnabled_ = layout_.okEnabled;
        memorizeEnabled_ = true;
    }
}

// The report must not be null. Called before Init, this stores the report and its selections, and
// Init makes the list selection at its end; called after it, the selection is made at once.
void ReportSelectPresenter::ModifyReport(std::shared_ptr<accounting::QBReport> report,
                                         const std::string& memorizedName) {
    modifying_ = true;
    if (!memorizedName.empty()) {
        memorizedName_ = memorizedName;
        isMemorized_ = true;
    }
    report_ = std::move(report);
    selections_ = LoadReportSelections(*report_);
    ShowRangeOf(*report_);
    if (auto type = accounting::ReportTypes().FindCode(report_->ReportType()))
        ApplyReportTypeLayout(layout_, *type);
    SelectReportBeingEdited();
    modifying_locked_ = true;
}

// Every call drops the previous list and chosen report first. An index outside both kinds of group
// therefore leaves an empty list and changes little else.
void ReportSelectPresenter::SelectGroup(int index) {
    groupIndex_ = index;
    reportList_.clear();
    selectedReport_.clear();
    budgetVisible_ = false;
    // The test for 0 or more keeps an index of -1, no group, from passing as the memorized group.
    if (index >= 0 && index == memorizedGroupIndex_) {
        if (std::filesystem::exists(MemorizedReportsPath())) {
            FillMemorizedList();
            okEnabled_ = false;  // until a memorized report is chosen
        }
        memorizeEnabled_ = true;
        deleteVisible_ = true;
        return;
    }
    if (index < 0 || index >= static_cast<int>(groups_.size())) return;
    reportList_ = groups_[index].Reports;
    // Only built-in groups reset the layout; the memorized branch above returns before this.
    ApplyNoReportLayout(layout_);
    okEnabled_ = false;
    std::sort(reportList_.begin(), reportList_.end());  // the report list is sorted
    memorizeEnabled_ = true;
    deleteVisible_ = false;
    // The budget choice hangs on the group's description, compared in lower case, so a different
    // wording in the library would hide it.
    budgetVisible_ = Lower(groups_[index].Name) == "budgets & forecasts";
}

// Takes the first group, in list order, that begins with the typed text, and returns the part
// still to be filled in: "bud" typed for "Budgets & Forecasts" gives "gets & Forecasts". Without a
// match the index is left as the Completion had it and no group counts as chosen.
ReportSelectPresenter::Completion ReportSelectPresenter::Complete(const std::string& typed) {
    Completion c;
    for (size_t i = 0; i < groupEntries_.size(); ++i) {
        // The length is measured in the entry, not in the typed text, because the two may differ
        // in bytes once folded.
        const size_t covered = FoldedPrefixLength(groupEntries_[i], typed);
        if (covered != std::string::npos) {
            c.index = static_cast<int>(i);
            c.rest = groupEntries_[i].substr(covered);
            break;
        }
    }
    // A completed group is chosen as a click on it would: its reports fill the list.
    if (c.index >= 0)
        SelectGroup(c.index);
    else
        groupIndex_ = -1;
    deleteVisible_ = c.index >= 0 && c.index == memorizedGroupIndex_;
    return c;
}

// Lets the library work out the range on a temporary report, so that asking for it does not alter
// the report being prepared. The current dates are copied first, and the macro is then applied
// over them.
std::pair<com::OleDate, com::OleDate> ReportSelectPresenter::DateRangeFor(int32_t dateMacro) const {
    accounting::QBReport temporary;
    if (report_) {
        temporary.SetFromDate(report_->FromDate());
        temporary.SetToDate(report_->ToDate());
    }
    temporary.SetDateMacro(dateMacro);
    return {temporary.FromDate(), temporary.ToDate()};
}

// Records the computed range as shown, so that DateEdited, called with these same dates, does not
// take them for a user's edit.
std::pair<com::OleDate, com::OleDate> ReportSelectPresenter::DateMacroChosen(int32_t dateMacro) {
    const auto range = DateRangeFor(dateMacro);
    shownFrom_ = range.first;
    shownTo_ = range.second;
    return range;
}

// Returns the custom macro only when a date really differs from what is shown. The new dates
// become the shown ones, so the same pair passed again gives no value.
std::optional<int32_t> ReportSelectPresenter::DateEdited(com::OleDate from, com::OleDate to) {
    if (from == shownFrom_ && to == shownTo_) return std::nullopt;
    shownFrom_ = from;
    shownTo_ = to;
    return kDateMacroCustom;
}

// A built-in report only sets the type on the shared report, while a memorized one replaces its
// contents from the stored XML and reloads the selections. An empty text disables OK in both
// cases.
void ReportSelectPresenter::ChooseReport(const std::string& listText) {
    selectedReport_ = listText;
    if (groupIndex_ != memorizedGroupIndex_) {
        memorizeEnabled_ = !listText.empty();
        if (listText.empty()) {
            ApplyNoReportLayout(layout_);
            okEnabled_ = false;
            return;
        }
        reportName_ = listText;
        isMemorized_ = false;
        auto type = accounting::ReportTypes().FindName(listText);
        if (!type)
            com::RaiseError(com::err::kInvalidProcedureCall, "plReportSelect",
                            "Unknown report: " + listText);
        Report().SetReportType(type->Code());
        ApplyReportTypeLayout(layout_, *type);
        okEnabled_ = layout_.okEnabled;
        return;
    }
    if (listText.empty()) {
        okEnabled_ = false;
        return;
    }
    auto memorized = Globals().gMemorizedReports().Item(std::string_view(listText));
    memorizedName_ = memorized->Name();
    Report().LoadXML(memorized->XML());
    // The type can be read only after LoadXML has filled the report. The base name is stored in
    // the memorized entry because Ok takes reportName_ from there.
    reportName_ =
        Globals().gLibraryRoot->GetEnumText(Report().ReportType(), accounting::qbEnumIdReportType);
    memorized->SetBaseReportName(reportName_);
    isMemorized_ = true;
    selections_ = LoadReportSelections(Report());
    ShowRangeOf(Report());
    if (auto type = accounting::ReportTypes().FindCode(Report().ReportType()))
        ApplyReportTypeLayout(layout_, *type);
    // A memorized report can be run as it stands, so OK is enabled without asking the layout.
    okEnabled_ = true;
}

// Returns true only when the report was built and, if getReportOnOK is set, also ran without a
// library error. Each false return has shown its message first.
bool ReportSelectPresenter::Ok(const std::string& selectedText, ReportSelections selections,
                               bool getReportOnOK) {
    if (selectedText.empty()) {
        ui_.message("Please select a report.", kWarning);
        return false;
    }
    if (groupIndex_ >= 0 && groupIndex_ == memorizedGroupIndex_) {
        auto memorized = Globals().gMemorizedReports().Item(std::string_view(selectedText));
        isMemorized_ = true;
        memorizedName_ = memorized->Name();
        reportName_ = memorized->BaseReportName();
    } else {
        reportName_ = selectedText;
        isMemorized_ = false;
    }
    const FilterCheck check = CheckFilters(selections, layout_);
    if (check.stop) {
        // The tab comes up before the message, so the user already sees where the choice is
        // missing.
        if (ui_.showTab) ui_.showTab(check.tab);
        ui_.message(check.message, "");
        return false;
    }
    // CheckFilters has by now turned empty filter options into "All", so these selections must be
    // the ones it was given.
    BuildReportFrom(std::move(selections));
    // RunReport hands the report over itself, so the lines below are only for a report that the
    // receiver is to run.
    if (getReportOnOK) return RunReport();
    modifying_ = false;
    auto handed = ReportObject();
    if (ui_.haveReport) ui_.haveReport(handed);
    // The test for null keeps a handler that clears the pointer from taking the presenter's own
    // report away.
    if (handed) report_ = handed;
    return true;
}

// The trace file is set for this one run only. After a library error the message is shown,
// haveReport is not called and modifying_ keeps its value, so the user can change the filters and
// try again.
bool ReportSelectPresenter::RunReport() {
    auto connection = Globals().gConn;
    const std::string trace =
        (os::JoinWindowsPath(Globals().gLibraryRoot->CommonDataFolder(), "Dravenhollow") /
         "Report.xml")
            .string();
    try {
        connection->SetTraceFilePath(trace);
        Report().Run();
        connection->SetTraceFilePath("");
    } catch (const com::ComError& e) {
        // The throw skipped the reset after Run, so the trace path is cleared here as well, before
        // the message can hold things up.
        connection->SetTraceFilePath("");
        ui_.message(RunReportErrorMessage(e), "");
        return false;
    }
    modifying_ = false;
    auto handed = ReportObject();
    if (ui_.haveReport) ui_.haveReport(handed);
    if (handed) report_ = handed;
    return true;
}

// Only notes the name and enables OK; unlike ChooseReport it does not load the memorized XML into
// the shared report.
void ReportSelectPresenter::ChooseMemorized(const std::string& name) {
    auto memorized = Globals().gMemorizedReports().Item(std::string_view(name));
    memorizedName_ = memorized->Name();
    isMemorized_ = true;
    okEnabled_ = true;
}

// Lists the definitions held in memory, not the file, so a removal shows without a reload.
void ReportSelectPresenter::FillMemorizedList() {
    reportList_.clear();
    for (const auto& report : Globals().gMemorizedReports()) reportList_.push_back(report->Name());
    std::sort(reportList_.begin(), reportList_.end());  // the report list is sorted
}

void ReportSelectPresenter::SaveMemorizedReports() {
    Globals().gMemorizedReports().SaveDefinitions(MemorizedReportsPath());
}

// Stores the shared report's present XML under a name the user gives. False means that nothing was
// stored: no selection, no name, or a refused overwrite.
bool ReportSelectPresenter::Memorize(const std::string& groupText, const std::string& reportText) {
    if (groupText.empty() || reportText.empty()) {
        ui_.message("Please select a Report Name and a Report type.", kWarning);
        return false;
    }
    auto& reports = Globals().gMemorizedReports();
    const std::string suggestion =
        Globals().gLibraryRoot->GetEnumText(Report().ReportType(), accounting::qbEnumIdReportType);
    // Without an askName callback the name is empty, which counts as cancelled.
    const std::string name = ui_.askName ? ui_.askName(suggestion) : std::string();
    if (name.empty()) return false;
    const std::string xml = Report().XML();
    std::shared_ptr<MemorizedReport> memorized;
    try {
        memorized = reports.Add(name, xml);
    } catch (const com::ComError& e) {
        // Only a taken name asks to overwrite; any other failure is the caller's.
        if (e.number != com::err::kKeyAlreadyExists) throw;
    }
    // A null pointer here means that the name was taken, as other errors have left through the
    // rethrow.
    if (!memorized) {
        if (!ui_.confirm || !ui_.confirm("Overwrite existing report named: " + name + "?"))
            return false;
        memorized = reports.Item(std::string_view(name));
    }
    // Needed for the overwrite, where the entry still holds its old XML; for a new entry it
    // repeats the same text.
    memorized->SetXML(xml);
    // The order matters: the file is written before it is read back, and it has to exist when
    // SelectGroup tests for it and fills the list.
    SaveMemorizedReports();
    reports.LoadDefinitions(MemorizedReportsPath());
    SelectGroup(memorizedGroupIndex_);
    return true;
}

// The change is written to the file at once. Only the list is refilled, so the memorized group
// stays selected.
void ReportSelectPresenter::DeleteMemorized(const std::string& selected) {
    if (selected.empty()) {
        ui_.message("Please select report to delete.", kWarning);
        return;
    }
    Globals().gMemorizedReports().Remove(selected);
    SaveMemorizedReports();
    FillMemorizedList();
}

// Both arrays use the order of the words table: accounts, names, items, classes. Each filter that
// lost names gets a line, and one that lost its last name also gets a paragraph on what follows
// from that. The result is empty when nothing was dropped.
std::string ReportSelectPresenter::DroppedNamesMessage(
    const std::array<std::vector<std::string>, 4>& dropped,
    const std::array<bool, 4>& emptied) const {
    struct Words {
        const char* tab;
        const char* one;
        const char* all;
    };
    static const std::array<Words, 4> words{{{"Accounts", "account", "all accounts"},
                                             {"Names", "name", "all names"},
                                             {"Items", "item", "all items"},
                                             {"Classes", "class", "all classes"}}};
    std::string lines, consequences;
    for (size_t i = 0; i < dropped.size(); ++i) {
        if (dropped[i].empty()) continue;
        lines += std::string("\n") + words[i].tab + ": ";
        // Two lost names appear as "A", "B": the first opens with a quote, later ones with a comma
        // and a quote.
        for (size_t n = 0; n < dropped[i].size(); ++n)
            lines += (n ? ", \"" : "\"") + dropped[i][n] + "\"";
        if (!emptied[i]) continue;
        // The wording follows CheckFilters: a required filter left empty stops OK, while any other
        // falls back to "All". Only accounts and names can be required.
        const bool required =
            (i == 0 && layout_.forceAccountsByName) || (i == 1 && layout_.forceNamesByName);
        consequences += std::string("\n\nNo ") + words[i].one + " is left in the " + words[i].tab +
                        " filter: " +
                        (required ? std::string("this report needs one chosen.")
                                  : std::string("unless you choose others, the report will "
                                                "include ") +
                                        words[i].all + ".");
    }
    if (lines.empty()) return {};
    return "The company file no longer has these names of the report's filters, so they have "
           "been taken out of them:\n" +
           lines + consequences;
}

void ReportSelectPresenter::TellDroppedNames(const std::array<std::vector<std::string>, 4>& dropped,
                                             const std::array<bool, 4>& emptied) {
    const std::string text = DroppedNamesMessage(dropped, emptied);
    if (!text.empty()) ui_.message(text, kWarning);
}

// Returns an empty text when the check box is allowed, which includes no selection as well as a
// single one. The numbers 0 to 3 stand for accounts, names, items and classes, and any other
// number is never refused.
std::string ReportSelectPresenter::IncludeSubsMessage(int checkBox, int selectedCount) {
    if (selectedCount < 2) return {};
    switch (checkBox) {
        case 0:
            return "Sub accounts can only be included for a single account selection.";
        case 1:
            return "Jobs can only be included for a single customer selection.";
        case 2:
            return "Sub items can only be included for a single item selection.";
        case 3:
            return "Sub Classes can only be included for a single Class selection.";
        default:
            return {};
    }
}

}  // namespace corvalin::controls
