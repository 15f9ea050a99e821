#pragma once
// The report picker's selections as plain values, written into a report object just
// before the report is handed back or memorized, and read from one when a stored report is
// edited. The widget copies its controls into and out of this; list entries travel as
// their texts (enumeration texts for the type lists, keys for the name lists).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/ole_date.h"

namespace corvalin::accounting {
class QBReport;
}

namespace corvalin::controls {

// The report group whose reports take budget settings only.
inline constexpr int16_t kBudgetGroupCode = 11;

enum class FilterChoice { None, All, ByType, ByName };

struct ListFilterSelection {
    FilterChoice choice = FilterChoice::All;
    std::string typeText;            // the selected entry of the type list ("" none)
    std::vector<std::string> names;  // keys of the selected entries of the name list
    bool includeSubs = false;
};

struct ReportSelections {
    std::string reportName;  // report type's text ("Profit And Loss Standard")

    std::string fiscalYear;  // the fiscal-year box's text
    int32_t budgetCriterion = 0;
    int32_t budgetColumnsSummary = 0;
    int32_t budgetRowsSummary = 0;

    int32_t dateMacro = 0;
    com::OleDate fromDate;
    com::OleDate toDate;
    bool openBalanceAsOfEndDate = false;  // "Report End Date" chosen
    bool inUseAccountsOnly = false;
    int16_t calendarIndex = 0;  // 0 "Default"; -1 none
    int16_t rowsToIncludeIndex = 0;
    int16_t columnsToIncludeIndex = 0;
    int16_t columnsSummaryIndex = 0;
    bool includeSubColumns = false;
    int16_t rowsSummaryIndex = 0;
    std::string basisText = "Default";
    int32_t detailLevel = 0;
    int32_t postingStatus = 0;

    ListFilterSelection accounts;
    ListFilterSelection names;
    ListFilterSelection items;
    ListFilterSelection classes;  // All or ByName
    FilterChoice txnChoice = FilterChoice::All;
    std::vector<std::string> txnTypes;  // texts of the selected transaction types
    bool columnsSelected = false;       // "Selected" rather than "Default"
    std::vector<std::string> columns;   // texts of the ticked columns
};

// Which settings the chosen report type shows; a hidden setting is not written.
struct ReportLayoutVisibility {
    bool openBalance = true;
    bool inUseAccounts = true;
    bool calendar = true;
    bool rowsToInclude = true;
    bool columns = true;
    bool rowsSummary = true;
    bool selectColumns = true;  // "Select Columns to Include" (Selected / Default)
};

// Writes the selections into `report`. `postingStatusSupported`: the open company's qbXML
// version is 3.0 or more. ComError 5 for a report name or list text that names no value.
void BuildReport(const ReportSelections& selections, const ReportLayoutVisibility& layout,
                 bool postingStatusSupported, accounting::QBReport& report);

// The selections that show `report`.
ReportSelections LoadReportSelections(const accounting::QBReport& report);

// The report group code of a report type (0 when the catalogue has no such type).
int16_t ReportGroupOf(int32_t reportType);

}  // namespace corvalin::controls
