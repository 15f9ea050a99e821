#pragma once
// A computed report as the company answers it: title, columns and rows, written as the
// ReportRet element of a report query response (elements in published order, values
// escaped, row numbers counted from 1).
#include <cstdint>
#include <string>
#include <vector>

namespace corvalin::company {

struct ReportColumn {
    std::string title;     // title row 1; empty: the ColTitle has no value
    std::string colType;   // ColType word ("Label", "Amount", "Date", ...)
    std::string dataType;  // ColDesc dataType ("STRTYPE", "AMTTYPE", ...)
};

enum class ReportRowKind { Text, Data, Subtotal, Total };

struct ReportRow {
    ReportRowKind kind = ReportRowKind::Data;
    std::string text;      // a text row's value
    std::string rowType;   // RowData rowType ("account", "customer", "label"); empty: none
    std::string rowValue;  // RowData value
    // Cell texts by column, from column 1; a cell whose text is empty is left out.
    std::vector<std::string> cells;
};

struct ReportOut {
    std::string title;
    std::string subtitle;
    std::string basis;  // "Accrual", "Cash" or "None"; empty: not written
    std::vector<ReportColumn> columns;
    std::vector<ReportRow> rows;

    ReportRow& Text(std::string text);
    ReportRow& Data(std::string rowType, std::string rowValue, std::vector<std::string> cells);
    ReportRow& Subtotal(std::string label, std::vector<std::string> cells);
    ReportRow& Total(std::string label, std::vector<std::string> cells);
};

// Keeps only the rows a detail level asks for: "AllExceptSummary" drops subtotal and total
// rows, "SummaryOnly" drops data rows; anything else keeps all.
void ApplyDetailLevel(ReportOut& report, const std::string& detailLevel);

// The ReportRet element.
std::string RenderReportRet(const ReportOut& report);

}  // namespace corvalin::company
