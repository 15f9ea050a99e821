/*
 * Carries the picker's choices into a report object and back again. BuildReport turns texts into
 * enumeration codes and writes them to the report; LoadReportSelections reads a report and turns
 * the codes back into texts, so a field handled in one needs its counterpart in the other. Both
 * take a separate path for the budget group. The text conversions go through the library root held
 * in Globals(), which has to be set before either is called.
 */
#include "controls/accounting/report_selections.h"

#include "controls/accounting/pl_globals.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_report.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/variant.h"

namespace corvalin::controls {

namespace {

// Equal to the constant of the same name in the presenter's header; the two have to change
// together.
constexpr int32_t kDateMacroCustom = 25;

// Zero from the lookup counts as "not found" and raises an error that quotes the text, so a code
// of 0 can never be written through here.
int32_t ValueOf(const std::string& text, int32_t enumerationId) {
    const int32_t value = Globals().gLibraryRoot->GetEnumValue(text, enumerationId);
    if (value == 0)
        com::RaiseError(
            com::err::kInvalidProcedureCall, "plReportSelect",
            "\"" + text + "\" is not a value of enumeration " + std::to_string(enumerationId));
    return value;
}

// The reverse of ValueOf. A text read here is looked up again when the report is built, so both
// directions must pass the same enumeration.
std::string TextOf(int32_t value, int32_t enumerationId) {
    return Globals().gLibraryRoot->GetEnumText(value, enumerationId);
}

void WriteNames(const ListFilterSelection& s, accounting::QBReportListFilter& filter) {
    // Cleared first so that the chosen names replace those already in the filter instead of
    // joining them.
    filter.Names().Clear();
    for (const auto& name : s.names) filter.Names().Add(name);
    filter.SetIncludeSubs(s.includeSubs);
}

// Writes nothing for All, None or a type choice with empty text, so it relies on the caller having
// reset the filter beforehand.
void WriteListFilter(const ListFilterSelection& s, int32_t typeEnumeration,
                     accounting::QBReportListFilter& filter) {
    if (s.choice == FilterChoice::ByType) {
        if (!s.typeText.empty()) filter.SetType(ValueOf(s.typeText, typeEnumeration));
    } else if (s.choice == FilterChoice::ByName) {
        WriteNames(s, filter);
    }
}

// The order of the tests decides which choice wins: a filter with both a type and names is shown
// by type, and its names are not copied. A typeEnumeration of 0 marks a list without types; there
// a filter with two names is read as ByName whatever its type holds.
ListFilterSelection ReadListFilter(const accounting::QBReportListFilter& filter,
                                   int32_t typeEnumeration) {
    ListFilterSelection s;
    if (filter.Names().Count() == 0 && filter.IDs().Count() == 0 && filter.Type() == 0) {
        s.choice = FilterChoice::All;
    } else if (filter.Type() != 0 && typeEnumeration != 0) {
        s.choice = FilterChoice::ByType;
        s.typeText = TextOf(filter.Type(), typeEnumeration);
    } else if (filter.Names().Count() != 0) {
        s.choice = FilterChoice::ByName;
        s.names = filter.Names().Items();
        s.includeSubs = filter.IncludeSubs();
    } else {
        s.choice = FilterChoice::None;  // identifiers only: no option shows it
    }
    return s;
}

}  // namespace

// A type the catalogue lacks gives 0.
int16_t ReportGroupOf(int32_t reportType) {
    auto type = accounting::ReportTypes().FindCode(reportType);
    return type ? type->GroupCode() : 0;
}

void BuildReport(const ReportSelections& s, const ReportLayoutVisibility& layout,
                 bool postingStatusSupported, accounting::QBReport& report) {
    // Converted before anything is written, so an unknown report name raises while the report is
    // still unchanged.
    const int32_t type = ValueOf(s.reportName, accounting::qbEnumIdReportType);
    report.SetReportType(type);
    auto& filter = report.Filter();

    // A budget report takes only the year, the three budget settings and the class names. The
    // early return leaves its date macro, columns, basis, detail level and posting status as they
    // were.
    if (ReportGroupOf(type) == kBudgetGroupCode) {
        filter.Reset();
        report.SetFiscalYear(com::CInt(com::Variant(s.fiscalYear)));
        report.SetBudgetCriterion(s.budgetCriterion);
        report.SetBudgetColumnsSummary(s.budgetColumnsSummary);
        report.SetBudgetRowsSummary(s.budgetRowsSummary);
        if (s.classes.choice == FilterChoice::ByName) WriteNames(s.classes, filter.ClassFilter());
        return;
    }

    filter.Reset();
    WriteListFilter(s.accounts, accounting::qbEnumIdReportAccountType, filter.AccountFilter());
    WriteListFilter(s.names, accounting::qbEnumIdNameType, filter.EntityFilter());
    WriteListFilter(s.items, accounting::qbEnumIdItemType, filter.ItemFilter());
    if (s.classes.choice == FilterChoice::ByName) WriteNames(s.classes, filter.ClassFilter());
    // ByType with an empty list leaves the filter empty, which LoadReportSelections reads back as
    // All.
    if (s.txnChoice == FilterChoice::ByType) {
        filter.TxnTypeFilter().Clear();
        for (const auto& text : s.txnTypes)
            filter.TxnTypeFilter().Add(ValueOf(text, accounting::qbEnumIdTxnType));
    }
    // "Default" empties the column list, so a stored report edited back to it loses the
    // columns it had.
    if (s.columnsSelected || layout.selectColumns) report.Columns().Clear();
    // With columnsSelected false and the column choice not in the layout, the list was not cleared
    // either, and the stored columns stay.
    if (s.columnsSelected)
        for (const auto& text : s.columns)
            report.Columns().Add(ValueOf(text, accounting::qbEnumIdReportColumn));

    report.SetDateMacro(s.dateMacro);
    // Dates are written for the custom macro alone: 25 stores both ends, while 6 stores just the
    // macro and ignores the dates in the selections.
    if (report.DateMacro() == kDateMacroCustom) {
        report.SetFromDate(s.fromDate);
        report.SetToDate(s.toDate);
    }
    // Every value a shown frame holds is written, so an edit back to "Today", to all
    // accounts or to the "Default" calendar reaches a stored report.
    if (layout.openBalance) report.SetOpenBalanceAsOfEndDate(s.openBalanceAsOfEndDate);
    if (layout.inUseAccounts) report.SetInUseAccountsOnly(s.inUseAccountsOnly);
    // A negative index means no entry is chosen and keeps the stored value; 0 is a real entry and
    // is written. The index itself is the stored value, here and for the rows and columns below,
    // so the order of the entries must match the report's codes.
    if (layout.calendar && s.calendarIndex >= 0) report.SetCalendar(s.calendarIndex);
    if (layout.rowsToInclude && s.rowsToIncludeIndex >= 0)
        report.SetRowsToInclude(s.rowsToIncludeIndex);
    if (layout.columns) {
        if (s.columnsToIncludeIndex >= 0) report.SetColumnsToInclude(s.columnsToIncludeIndex);
        if (s.columnsSummaryIndex >= 0) report.SetColumnsSummary(s.columnsSummaryIndex);
        report.SetIncludeSubColumns(s.includeSubColumns);
    }
    if (layout.rowsSummary && s.rowsSummaryIndex >= 0) report.SetRowsSummary(s.rowsSummaryIndex);
    // Any other text, "Default" included, is stored as an empty basis, which loading turns back
    // into "Default".
    report.SetBasis(s.basisText == "Cash" || s.basisText == "Accrual" ? s.basisText : "");
    report.SetDetailLevel(s.detailLevel);
    if (postingStatusSupported) report.SetPostingStatus(s.postingStatus);
}

ReportSelections LoadReportSelections(const accounting::QBReport& report) {
    ReportSelections s;
    s.reportName = TextOf(report.ReportType(), accounting::qbEnumIdReportType);
    s.dateMacro = report.DateMacro();
    s.fromDate = report.FromDate();
    s.toDate = report.ToDate();
    s.basisText = report.Basis().empty() ? "Default" : report.Basis();
    // For other groups these four fields keep the defaults of ReportSelections.
    if (ReportGroupOf(report.ReportType()) == kBudgetGroupCode) {
        s.fiscalYear = std::to_string(report.FiscalYear());
        s.budgetCriterion = report.BudgetCriterion();
        s.budgetColumnsSummary = report.BudgetColumnsSummary();
        s.budgetRowsSummary = report.BudgetRowsSummary();
    }
    s.openBalanceAsOfEndDate = report.OpenBalanceAsOfEndDate();
    // No calendar is the "Default" entry, which writes the same back.
    s.calendarIndex = report.Calendar();
    s.inUseAccountsOnly = report.InUseAccountsOnly();
    const auto& filter = report.Filter();
    s.accounts = ReadListFilter(filter.AccountFilter(), accounting::qbEnumIdReportAccountType);
    s.names = ReadListFilter(filter.EntityFilter(), accounting::qbEnumIdNameType);
    s.items = ReadListFilter(filter.ItemFilter(), accounting::qbEnumIdItemType);
    // Classes have no type list, hence the 0: they can be read as All, ByName or None, but not
    // ByType.
    s.classes = ReadListFilter(filter.ClassFilter(), 0);
    if (filter.TxnTypeFilter().Count() == 0) {
        s.txnChoice = FilterChoice::All;
    } else {
        s.txnChoice = FilterChoice::ByType;
        for (int32_t t : filter.TxnTypeFilter().Items())
            s.txnTypes.push_back(TextOf(t, accounting::qbEnumIdTxnType));
    }
    s.postingStatus = report.PostingStatus();
    // Derived from the list itself: a report without columns counts as the "Default" choice.
    s.columnsSelected = report.Columns().Count() != 0;
    for (const auto& column : report.Columns())
        s.columns.push_back(TextOf(column.ColumnType(), accounting::qbEnumIdReportColumn));
    s.rowsSummaryIndex = report.RowsSummary();
    s.rowsToIncludeIndex = report.RowsToInclude();
    s.columnsToIncludeIndex = report.ColumnsToInclude();
    s.columnsSummaryIndex = report.ColumnsSummary();
    s.includeSubColumns = report.IncludeSubColumns();
    // The stored detail level is shown again when a report is edited.
    s.detailLevel = report.DetailLevel();
    return s;
}

}  // namespace corvalin::controls
