#pragma once
// The report picker's display-free logic: the catalogue of report groups with their report
// types, the group list with the memorized reports as its last entry, typing completion in
// the group box, the date range of a date macro, the fiscal-year list, memorizing and
// deleting memorized reports in the shared collection and its file, and the messages of a
// failed report run. The widget shows what this holds and passes the user's actions on.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/accounting/memorized_reports.h"
#include "controls/accounting/pl_connection.h"
#include "controls/accounting/report_filter_lists.h"
#include "controls/accounting/report_layout.h"
#include "controls/accounting/report_selections.h"
#include "controls/input/prompter.h"
#include "platform/com/com_error.h"
#include "platform/com/ole_date.h"

namespace corvalin::accounting {
class QBReport;
}

namespace corvalin::controls {

inline constexpr const char* kMemorizedReportsGroup = "Memorized Reports";
// The date macro of a range typed by hand, and the one a new report starts with.
inline constexpr int32_t kDateMacroCustom = 25;
inline constexpr int32_t kDateMacroThisMonthToDate = 6;

struct ReportGroup {
    std::string Name;
    int16_t Code = 0;
    std::vector<std::string> Reports;
};

// The report groups in enumeration order, each with the names of its report types in
// catalogue order; a type goes to the first group of its code, a type of no group nowhere.
std::vector<ReportGroup> BuildReportGroups();

// Y+1, Y, Y-1, ..., Y-9 as text (next year's budget can be prepared).
std::vector<std::string> FiscalYearList(int year);

// The message shown for a failed report run.
std::string RunReportErrorMessage(const com::ComError& error);

// What the picker asks of its face. `message` and `confirm` left empty go to the picker's
// Prompter (SetPrompter; the default prompter otherwise).
struct ReportSelectUi {
    // A message; `title` empty for the messages shown without a title of their own.
    std::function<void(const std::string& text, const std::string& title)> message;
    // An OK/Cancel question titled "Warning"; true for OK.
    std::function<bool(const std::string& text)> confirm;
    // The name for a memorized report (the dialog starts from the report type's text);
    // empty when the user cancels.
    std::function<std::string(const std::string& suggestion)> askName;
    // The configured (or run) report handed to the host; the host may replace the object.
    std::function<void(std::shared_ptr<accounting::QBReport>& report)> haveReport;
    // Switches the tab control to a tab (a filter check that stops OK).
    std::function<void(int tab)> showTab;
};

class ReportSelectPresenter {
  public:
    explicit ReportSelectPresenter(ReportSelectUi ui);

    void SetPrompter(std::shared_ptr<Prompter> prompter) { prompter_ = std::move(prompter); }
    Prompter& GetPrompter() const;
    // Replaces the callbacks a face installs after making the presenter.
    ReportSelectUi& Ui() { return ui_; }

    // Builds the catalogue and the initial selections; loads the memorized reports.
    void Init(int currentYear);
    // Loads an existing report for editing: the group and report lists are then fixed.
    void ModifyReport(std::shared_ptr<accounting::QBReport> report,
                      const std::string& memorizedName);

    const std::vector<ReportGroup>& ReportGroups() const { return groups_; }
    // The entries of the group box: the groups' names, then "Memorized Reports".
    const std::vector<std::string>& GroupEntries() const { return groupEntries_; }
    int MemorizedGroupIndex() const { return memorizedGroupIndex_; }
    const std::vector<std::string>& FiscalYears() const { return fiscalYears_; }
    // The entry chosen at start: the current year.
    int DefaultFiscalYearIndex() const { return fiscalYears_.size() > 1 ? 1 : 0; }
    // The entry of a stored fiscal year, added in its place (newest first) when the list
    // lacks it, so a loaded report keeps its year.
    int FiscalYearIndex(const std::string& year);
    // The "Posting Status Filter" frame: the connection's qbXML version is 3.0 or more, read
    // at Init and again when a company file is opened after it (hosts open the company
    // after Init).
    bool PostingStatusVisible() const { return postingStatusVisible_; }
    // A company file was opened on the shared connection: the version-dependent frames are
    // read again and the company lists of tabs already loaded are read. True when a list
    // was read.
    bool CompanyOpened();
    // The lists of the filter tabs, each loaded once (on the tab's first showing or when a
    // loaded report needs it).
    ReportFilterLists& FilterLists() { return filterLists_; }
    // "Rows to Include" starts at "All" (the host's DefaultAllRows).
    bool DefaultAllRows() const { return defaultAllRows_; }
    void SetDefaultAllRows(bool value) { defaultAllRows_ = value; }
    // True when a company file is open; otherwise says so (a name filter needs one).
    bool CompanyFileIsOpen();

    // The group box's choice (0-based; -1 none): fills the report list and the flags below.
    void SelectGroup(int index);
    int GroupIndex() const { return groupIndex_; }
    const std::vector<std::string>& ReportList() const { return reportList_; }
    bool OkEnabled() const { return okEnabled_; }
    bool MemorizeEnabled() const { return memorizeEnabled_; }
    bool DeleteVisible() const { return deleteVisible_; }
    bool BudgetVisible() const { return budgetVisible_; }
    bool ListsEnabled() const { return !modifying_locked_; }

    // Completion of typed text in the group box: the first entry beginning with it (letter
    // case ignored), its index, and the rest of the entry to show selected.
    struct Completion {
        int index = -1;
        std::string rest;
    };
    Completion Complete(const std::string& typed);

    // The range the report object computes for a date macro, from the current range.
    std::pair<com::OleDate, com::OleDate> DateRangeFor(int32_t dateMacro) const;
    // A macro chosen in the date-macro box: its range, which the date boxes then show.
    std::pair<com::OleDate, com::OleDate> DateMacroChosen(int32_t dateMacro);
    // The range the date boxes show (the macro's, a loaded report's, or typed by hand).
    std::pair<com::OleDate, com::OleDate> ShownRange() const { return {shownFrom_, shownTo_}; }
    // A date box left by the user: the macro to show (custom when the boxes differ from the
    // range last shown for the chosen macro).
    std::optional<int32_t> DateEdited(com::OleDate from, com::OleDate to);

    // A click in the report list: a catalogue report applies its layout; a memorized one
    // loads its definition into the report object and shows its selections.
    void ChooseReport(const std::string& listText);
    const ReportLayout& Layout() const { return layout_; }
    const std::string& ReportName() const { return reportName_; }
    // The entry of the report list that is chosen ("" none).
    const std::string& SelectedReport() const { return selectedReport_; }
    // The selections the face shows (after a memorized report or a stored one was loaded).
    const ReportSelections& Selections() const { return selections_; }

    // "" unless a memorized report is chosen.
    std::string MemorizedReportName() const { return isMemorized_ ? memorizedName_ : ""; }
    void ChooseMemorized(const std::string& name);

    // OK: checks the choice and the filters, writes the selections into the report object,
    // runs it when `getReportOnOK`, and hands it to the host. False when it stopped.
    bool Ok(const std::string& selectedText, ReportSelections selections, bool getReportOnOK);
    // Cancel: the dialog ends without a report.
    void Cancel() { modifying_ = false; }
    // Runs the report with the exchanges traced into "Report.xml" of the data folder; a
    // failure is shown as a message and hands nothing back.
    bool RunReport();

    // Writes the selections into the report object, as OK and Memorize do before they hand
    // the report on or store it.
    void BuildReportFrom(ReportSelections selections);
    // Stores the report (already built from the selections) under a name the user gives;
    // false when nothing was stored.
    bool Memorize(const std::string& groupText, const std::string& reportText);
    // Removes the chosen memorized report and saves the file.
    void DeleteMemorized(const std::string& selected);

    accounting::QBReport& Report();
    std::shared_ptr<accounting::QBReport> ReportObject();
    // The memorized-report file of the library's data folder.
    std::string MemorizedReportsPath() const;

    static std::string IncludeSubsMessage(int checkBox, int selectedCount);

    // A stored report's filters matched against the company's lists: `dropped` holds, by
    // name list (0 accounts, 1 names, 2 items, 3 classes), the names the company file no
    // longer has, which the filters lose; `emptied` tells which lists kept none of their
    // names. The message that says so ("" when nothing was dropped), and the telling: with
    // no name left a filter becomes "All" at OK, which the user must know before storing it.
    std::string DroppedNamesMessage(const std::array<std::vector<std::string>, 4>& dropped,
                                    const std::array<bool, 4>& emptied) const;
    void TellDroppedNames(const std::array<std::vector<std::string>, 4>& dropped,
                          const std::array<bool, 4>& emptied);

  private:
    void FillMemorizedList();
    // Chooses the group and the entry of the report being edited, as loading its
    // selections does.
    void SelectReportBeingEdited();
    void ShowRangeOf(const accounting::QBReport& report);
    void SaveMemorizedReports();

    ReportSelectUi ui_;
    std::shared_ptr<Prompter> prompter_;
    ReportFilterLists filterLists_;
    bool defaultAllRows_ = false;
    bool postingStatusVisible_ = false;
    ReportLayout layout_;
    ReportSelections selections_;
    std::string reportName_;
    std::string selectedReport_;
    com::OleDate shownFrom_, shownTo_;
    std::shared_ptr<accounting::QBReport> report_;
    std::vector<ReportGroup> groups_;
    std::vector<std::string> groupEntries_;
    std::vector<std::string> fiscalYears_;
    std::vector<std::string> reportList_;
    int memorizedGroupIndex_ = -1;
    int groupIndex_ = -1;
    bool okEnabled_ = true;
    bool memorizeEnabled_ = false;
    bool deleteVisible_ = false;
    bool budgetVisible_ = false;
    bool modifying_ = false;
    bool modifying_locked_ = false;
    bool isMemorized_ = false;
    std::string memorizedName_;
};

}  // namespace corvalin::controls
