/*
 * Decides which parts of the report picker are shown for a report type, and whether the chosen
 * filters are complete enough to build the report. ApplyReportTypeLayout writes the frames, tabs
 * and forced filters of a type into a ReportLayout, and ApplyNoReportLayout shuts the filter tabs
 * when no report is chosen. CheckFilters later reads the forced flags and the family from that
 * layout, so the layout of the chosen type has to be applied before the check.
 */
#include "controls/accounting/report_layout.h"

#include "platform/accounting/report_catalogue.h"

namespace corvalin::controls {

ReportLayoutVisibility ReportLayout::Visibility() const {
    ReportLayoutVisibility v;
    v.openBalance = openBalanceFrame;
    v.inUseAccounts = inUseAccountsCheck;
    v.calendar = calendarFrame;
    // The slots are not in the order of the fields: 4 is rows to include, 1 columns, 5 summarize
    // rows and 3 select columns. Slots 0 and 2 are not passed on.
    v.rowsToInclude = rowCol[4];
    v.columns = rowCol[1];
    v.rowsSummary = rowCol[5];
    v.selectColumns = rowCol[3];
    return v;
}

namespace {

void EmptyOptionToAll(ListFilterSelection& filter) {
    if ((filter.choice == FilterChoice::ByType && filter.typeText.empty()) ||
        (filter.choice == FilterChoice::ByName && filter.names.empty()))
        filter.choice = FilterChoice::All;
}

}  // namespace

// Works on the caller's selections in place and stops at the first failure, with accounts checked
// before names. Filters already turned to "All" stay so even when a later check stops.
FilterCheck CheckFilters(ReportSelections& s, const ReportLayout& layout) {
    if (layout.forceAccountsByName) {
        // For a forced filter only the list of names counts, and an empty one stops OK instead of
        // falling back to "All".
        if (s.accounts.names.empty())
            return {true, 1, "This report requires an account selection."};
    } else {
        EmptyOptionToAll(s.accounts);
    }
    if (layout.forceNamesByName) {
        if (s.names.names.empty()) return {true, 2, "This report requires an entity selection."};
    } else {
        EmptyOptionToAll(s.names);
    }
    EmptyOptionToAll(s.items);
    // Classes as the other name filters: a name filter with no name is no filter.
    EmptyOptionToAll(s.classes);
    if (s.txnChoice == FilterChoice::ByType && s.txnTypes.empty()) s.txnChoice = FilterChoice::All;
    // All four of these settings are on tab 6, so only the caption in the message differs.
    const auto needs = [](const char* box) {
        return FilterCheck{true, 6,
                           std::string("This report needs a choice in \"") + box +
                               "\": it has no default for it."};
    };
    if (layout.family == accounting::qbFamilyCustomSummary) {
        // Index 0 is "Default" and -1 is no choice at all; both stop OK.
        if (s.columnsSummaryIndex <= 0) return needs("Summarize Columns By");
        if (s.rowsSummaryIndex <= 0) return needs("Summarize Rows By");
    } else if (layout.family == accounting::qbFamilyCustomDetail) {
        if (!s.columnsSelected || s.columns.empty()) return needs("Columns to Include");
        if (s.rowsSummaryIndex <= 0) return needs("Summarize Rows By");
    }
    return {};
}

// The loop starts at 1 because tab 0, the Report tab, has to stay usable for choosing another
// report.
void ApplyNoReportLayout(ReportLayout& layout) {
    for (int t = 1; t <= 6; ++t) layout.tabsOn[t] = false;
    layout.okEnabled = false;
}

// Runs in three steps whose order matters: common defaults, then the family's settings, then the
// type's own restrictions, which must come last to override the family.
void ApplyReportTypeLayout(ReportLayout& layout, const accounting::QBReportType& type) {
    layout.dateFrame = true;
    layout.okEnabled = true;
    layout.budgetFrame = false;
    layout.forceNamesByName = false;
    layout.forceAccountsByName = false;
    layout.family = type.ReportFamily();

    // Tabs from firstTabOn up to 6 are switched on and those below it off: 1 opens every filter
    // tab, 2 leaves Accounts shut.
    auto frames = [&](bool budget, bool calendar, bool openBalance, bool inUse, int firstTabOn,
                      std::array<bool, 6> rowCol) {
        layout.budgetFrame = budget;
        layout.calendarFrame = calendar;
        layout.openBalanceFrame = openBalance;
        layout.inUseAccountsCheck = inUse;
        for (int t = 1; t <= 6; ++t) layout.tabsOn[t] = t >= firstTabOn;
        layout.rowCol = rowCol;
    };
    switch (type.ReportFamily()) {
        case 1:
        case 4:
        case 6:
        case 9:
            frames(false, false, true, true, 1, {true, false, true, true, false, true});
            layout.rowsFrameHeight = 1325;
            layout.rowsToIncludeTop = 1320;
            break;
        case 2:
            frames(true, false, true, true, 1, {false, false, false, false, false, false});
            // This family filters by class only, so the tabs that the call above switched on are
            // replaced by tab 4 alone.
            for (int t = 1; t <= 6; ++t) layout.tabsOn[t] = t == 4;
            layout.rowsFrameHeight = 1325;
            layout.rowsToIncludeTop = 1320;
            break;
        case 3:
            frames(false, false, true, true, 1, {false, true, true, false, false, true});
            layout.rowsFrameHeight = 1325;
            layout.rowsToIncludeTop = 1320;
            layout.summarizeRowsAlwaysEnabled = true;
            break;
        case 5:
        case 10:
            frames(false, true, false, false, 1, {false, true, true, false, true, false});
            layout.rowsFrameHeight = 1325;
            layout.rowsToIncludeTop = 240;
            break;
        case 7:
            // No frame height or position is set here, so both keep the values of the layout
            // before.
            frames(false, false, false, false, 1, {false, true, false, false, false, false});
            break;
        case 8:
            frames(false, false, true, false, 2, {false, true, true, false, true, false});
            layout.rowsFrameHeight = 1325;
            layout.rowsToIncludeTop = 240;
            break;
        default:
            break;  // an unknown family keeps what the report before it showed
    }
    // These two can only hide a frame. A type without the flag keeps what the steps above decided.
    if (type.NoCalendar()) layout.calendarFrame = false;
    if (type.NoDateRange()) layout.dateFrame = false;
    layout.forceNamesByName = type.RequiresNameSelection();
    layout.forceAccountsByName = type.RequiresAccountSelection();
}

}  // namespace corvalin::controls
