#pragma once
// What the report picker shows for the chosen report type: which tabs can be used, which
// frames are shown, where the "Rows to Include" frame sits, and which filters the report
// forces to a name selection. A report of an unknown family keeps the layout before it.
#include <array>
#include <cstdint>
#include <string>

#include "controls/accounting/report_selections.h"

namespace corvalin::accounting {
class QBReportType;
}

namespace corvalin::controls {

// The message of a name filter chosen while no company file is open (spelled as users
// have always seen it).
inline constexpr const char* kCompanyFileNotOpenMessage =
    "You must have your comapny file open in order to use this feature.";

struct ReportLayout {
    // Tabs: 0 Report, 1 Accounts, 2 Names, 3 Items, 4 Classes, 5 Transactions, 6 Rows & Cols.
    std::array<bool, 7> tabsOn{true, false, false, false, false, false, false};
    bool okEnabled = false;
    bool dateFrame = true;
    bool budgetFrame = false;
    bool calendarFrame = true;
    bool openBalanceFrame = false;  // "Report Open Balance as of:"
    bool inUseAccountsCheck = true;
    // frameRowCol(0..5): columns to include, columns, rows, select columns, rows to
    // include, summarize rows.
    std::array<bool, 6> rowCol{true, false, false, true, true, true};
    bool summarizeRowsAlwaysEnabled = false;
    int rowsToIncludeTop = 1320;
    int rowsFrameHeight = 2400;
    // The report requires a name / an account selection: "Filter by Name" is forced and the
    // tab's other options are disabled.
    bool forceNamesByName = false;
    bool forceAccountsByName = false;
    // The chosen report's family (qbReportFamily; 0 none or unknown).
    int family = 0;

    // The settings BuildReport writes only when shown.
    ReportLayoutVisibility Visibility() const;
};

// The layout with no report chosen: only the Report tab, "Ok" disabled.
void ApplyNoReportLayout(ReportLayout& layout);
// The layout of a chosen report type, applied over the previous one.
void ApplyReportTypeLayout(ReportLayout& layout, const accounting::QBReportType& type);

// The checks OK runs before it builds the report: a filter option whose list has nothing
// selected becomes "All"; a report that requires an account or a name selection without
// one stops OK with a message (shown without a title) and the tab to show. The custom
// reports stop OK too while a setting the company requires of them, and for which it has
// no default, is left at "Default": their summaries and the detail report's columns.
struct FilterCheck {
    bool stop = false;
    int tab = 0;
    std::string message;
};
FilterCheck CheckFilters(ReportSelections& selections, const ReportLayout& layout);

}  // namespace corvalin::controls
