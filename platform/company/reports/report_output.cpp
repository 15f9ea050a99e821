/*
 * Builds a report as a list of text, data, subtotal and total rows, then writes it out as a
 * ReportRet XML element. Rows are appended in display order, ApplyDetailLevel may then remove some
 * kinds, and RenderReportRet comes last because it takes its counts and row numbers from what is
 * left. Cells are matched to columns by position alone, so a row's cells must follow the order of
 * the report's columns.
 */
#include "platform/company/reports/report_output.h"

#include <algorithm>

#include "platform/company/store/record_xml.h"

namespace corvalin::company {

namespace {

// Writes its own leading space, so callers append it straight after the tag name or a previous
// attribute. Only the value is escaped; the name goes out as given.
void Attr(std::string& out, const char* name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendEscaped(out, value);
    out += '"';
}

void Leaf(std::string& out, const char* name, std::string_view value) {
    out += '<';
    out += name;
    out += '>';
    AppendEscaped(out, value);
    out += "</";
    out += name;
    out += ">\n";
}

}  // namespace

ReportRow& ReportOut::Text(std::string text) {
    ReportRow r;
    r.kind = ReportRowKind::Text;
    r.text = std::move(text);
    rows.push_back(std::move(r));
    return rows.back();
}

ReportRow& ReportOut::Data(std::string rowType, std::string rowValue,
                           std::vector<std::string> cells) {
    ReportRow r;
    r.kind = ReportRowKind::Data;
    r.rowType = std::move(rowType);
    r.rowValue = std::move(rowValue);
    r.cells = std::move(cells);
    rows.push_back(std::move(r));
    return rows.back();
}

ReportRow& ReportOut::Subtotal(std::string label, std::vector<std::string> cells) {
    ReportRow r;
    r.kind = ReportRowKind::Subtotal;
    r.rowType = "label";
    // Copied, not moved, because the label may be needed again as the first cell.
    r.rowValue = label;
    // A row without cells still shows its label, in column 1. When cells are passed, the label
    // goes only into rowValue, so the caller must supply any visible caption.
    if (cells.empty()) cells.push_back(label);
    r.cells = std::move(cells);
    rows.push_back(std::move(r));
    return rows.back();
}

ReportRow& ReportOut::Total(std::string label, std::vector<std::string> cells) {
    // The reference is to the row already stored, so changing its kind here is enough, and totals
    // share the label rule of subtotals.
    ReportRow& r = Subtotal(std::move(label), std::move(cells));
    r.kind = ReportRowKind::Total;
    return r;
}

// Text rows survive both levels, and any other level keeps every row. Rows that stay keep their
// order but shift position, so references returned by the row builders must not be used
// afterwards.
void ApplyDetailLevel(ReportOut& report, const std::string& detailLevel) {
    auto drop = [&](auto pred) {
        report.rows.erase(std::remove_if(report.rows.begin(), report.rows.end(), pred),
                          report.rows.end());
    };
    if (detailLevel == "AllExceptSummary") {
        drop([](const ReportRow& r) {
            return r.kind == ReportRowKind::Subtotal || r.kind == ReportRowKind::Total;
        });
    } else if (detailLevel == "SummaryOnly") {
        drop([](const ReportRow& r) { return r.kind == ReportRowKind::Data; });
    }
}

std::string RenderReportRet(const ReportOut& report) {
    std::string out;
    out.reserve(256 + report.rows.size() * 160);
    out += "<ReportRet>\n";
    Leaf(out, "ReportTitle", report.title);
    Leaf(out, "ReportSubtitle", report.subtitle);
    if (!report.basis.empty()) Leaf(out, "ReportBasis", report.basis);
    // Counts the rows left after filtering: Text, Data, Data, Total under SummaryOnly gives 2,
    // numbered 1 and 2.
    Leaf(out, "NumRows", std::to_string(report.rows.size()));
    Leaf(out, "NumColumns", std::to_string(report.columns.size()));
    Leaf(out, "NumColTitleRows", "1");
    for (size_t i = 0; i < report.columns.size(); ++i) {
        const ReportColumn& c = report.columns[i];
        out += "<ColDesc";
        Attr(out, "colID", std::to_string(i + 1));
        Attr(out, "dataType", c.dataType.empty() ? "STRTYPE" : c.dataType);
        out += ">\n<ColTitle";
        Attr(out, "titleRow", "1");
        if (!c.title.empty()) Attr(out, "value", c.title);
        out += " />\n";
        Leaf(out, "ColType", c.colType);
        out += "</ColDesc>\n";
    }
    // With no rows the ReportData element is left out altogether, while the column descriptions
    // are still written.
    if (!report.rows.empty()) {
        out += "<ReportData>\n";
        for (size_t i = 0; i < report.rows.size(); ++i) {
            const ReportRow& r = report.rows[i];
            const std::string number = std::to_string(i + 1);
            if (r.kind == ReportRowKind::Text) {
                out += "<TextRow";
                Attr(out, "rowNumber", number);
                Attr(out, "value", r.text);
                out += " />\n";
                continue;
            }
            const char* name = r.kind == ReportRowKind::Data       ? "DataRow"
                               : r.kind == ReportRowKind::Subtotal ? "SubtotalRow"
                                                                   : "TotalRow";
            out += '<';
            out += name;
            Attr(out, "rowNumber", number);
            out += ">\n";
            if (!r.rowType.empty()) {
                out += "<RowData";
                Attr(out, "rowType", r.rowType);
                Attr(out, "value", r.rowValue);
                out += " />\n";
            }
            // Cells beyond the last column are dropped, so each colID written has a matching
            // ColDesc.
            for (size_t c = 0; c < r.cells.size() && c < report.columns.size(); ++c) {
                // Skipping a blank doesn't renumber the rest: "Rent", "", "12.50" gives colID 1
                // and 3.
                if (r.cells[c].empty()) continue;
                out += "<ColData";
                Attr(out, "colID", std::to_string(c + 1));
                Attr(out, "value", r.cells[c]);
                out += " />\n";
            }
            out += "</";
            out += name;
            out += ">\n";
        }
        out += "</ReportData>\n";
    }
    out += "</ReportRet>\n";
    return out;
}

}  // namespace corvalin::company
