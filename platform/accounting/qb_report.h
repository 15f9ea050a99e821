#pragma once
// The report object: one report definition (which report, its period, basis, filters,
// rows and columns), its definition as XML text, and running it against the open company.
//
//   auto report = std::make_shared<QBReport>();
//   report->SetReportType(ReportTypes().FindTag("ProfitAndLossStandard")->ReportType());
//   report->SetDateMacro(qbReportDateMacroCustom);          // dates entered by hand
//   report->SetFromDate(OleDate::FromCivil(2024, 1, 1));
//   report->SetToDate(OleDate::FromCivil(2024, 12, 31));
//   report->Filter().AccountFilter().SetType(...);
//   std::string xml = report->XML();                        // stored with a task
//   auto doc = report->Run();                               // the qbXML report response
//
// Members and their values (enumeration ids from qb_enums.h):
//  - ReportType: a value of the report-type enumeration (30); 0 until set. It decides the
//    report query that Run sends (report_catalogue.h).
//  - DateMacro: a value of the report date-macro enumeration (32). Setting any value other
//    than qbReportDateMacroCustom (25) recomputes FromDate and ToDate for today (the com
//    clock's day; years and quarters are calendar ones); "All" (1) and 0 leave both unset.
//    With 25 the dates are kept as set. Run sends the macro itself for a named macro (the
//    company computes it on its own clock) and the dates for 25 and 0.
//  - FromDate / ToDate: OLE dates, 0 when not set.
//  - FiscalYear, BudgetCriterion (45), BudgetColumnsSummary (46), BudgetRowsSummary (47):
//    budget reports.
//  - Calendar: 0 default, else a value of the calendar enumeration (37).
//  - RowsToInclude / ColumnsToInclude: 0 default, 1 active only, 2 non zero, 3 all.
//  - ColumnsSummary / RowsSummary: 0 default, else a value of the summarize-by enumeration
//    (36) (the picker's index: "Default" first, then that enumeration in order).
//  - IncludeSubColumns, OpenBalanceAsOfEndDate, InUseAccountsOnly: Booleans.
//  - Basis: "Cash", "Accrual" or empty (the report's default).
//  - DetailLevel (48), PostingStatus (49): 0 when not set.
//  - Filter(): account, name, item, class and transaction-type sub-filters.
//  - Columns(): the columns to include, each a value of the report-column enumeration (31).
//
// XML: one element without a declaration, the report's query element
// ("<GeneralSummaryReportQueryRq>") holding the members as qbXML elements and words, the
// memorized name as an attribute. Members a report does not take are kept as well, so a
// definition survives LoadXML(XML()) with every member intact; Run sends only what the
// query takes. LoadXML refuses text that is not such a definition (ComError 5, or the
// parser's number) and then leaves the object unchanged.
//
// Running: Run() builds the report query, sends it through the thread's shared connection
// (which traces it when its trace file is set) and returns the response document, whose
// first node is the declaration and second the QBXML element. A response that reports an
// error raises ComError with the qbXML status code as its number and the status message as
// its description; a filter the query cannot express (more than one of type, ids and names
// in one sub-filter, or sub-entries included for more than one name) raises
// kErrInvalidFilterCombination before anything is sent. ResultDocument() runs the report
// every time it is read, with the settings of that moment. ResultColumns()/ResultRows()
// read the last result, running the report first when it has not run yet.
//
// Thread: an object belongs to the thread that uses it; Run uses that thread's connection.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "platform/com/ole_date.h"
#include "platform/xml/streamed_document.h"

namespace corvalin::accounting {

class QBConnection;

inline constexpr const char* kReportSource = "QBReport";
// A filter the report query cannot express.
inline constexpr int32_t kErrInvalidFilterCombination = int32_t(0x80040000 + 1024);

// Report date macros by number (enumeration 32).
enum qbReportDateMacro : int32_t {
    qbReportDateMacroNone = 0,
    qbReportDateMacroAll = 1,
    qbReportDateMacroToday = 2,
    qbReportDateMacroThisMonthToDate = 6,
    qbReportDateMacroCustom = 25,
};

// A counted list of names (or ids) of a sub-filter.
class QBReportFilterSelection {
  public:
    void Clear() { items_.clear(); }
    void Add(std::string name) { items_.push_back(std::move(name)); }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // By position from 1; ComError 9 outside 1..Count.
    const std::string& Item(int32_t index) const;
    const std::vector<std::string>& Items() const { return items_; }
    bool operator==(const QBReportFilterSelection&) const = default;

  private:
    std::vector<std::string> items_;
};

// The account, name or item sub-filter: a type (an enumeration value, 0 for none), ids,
// names, and whether sub-entries (sub-accounts, jobs, sub-items) of the ids and names count.
class QBReportListFilter {
  public:
    int32_t Type() const { return type_; }
    void SetType(int32_t type) { type_ = type; }
    QBReportFilterSelection& IDs() { return ids_; }
    const QBReportFilterSelection& IDs() const { return ids_; }
    QBReportFilterSelection& Names() { return names_; }
    const QBReportFilterSelection& Names() const { return names_; }
    bool IncludeSubs() const { return includeSubs_; }
    void SetIncludeSubs(bool include) { includeSubs_ = include; }
    bool Empty() const { return type_ == 0 && ids_.Count() == 0 && names_.Count() == 0; }
    void Reset() { *this = QBReportListFilter(); }
    bool operator==(const QBReportListFilter&) const = default;

  private:
    int32_t type_ = 0;
    QBReportFilterSelection ids_;
    QBReportFilterSelection names_;
    bool includeSubs_ = false;
};

// The transaction-type sub-filter: values of the transaction-type enumeration (33).
class QBReportTxnTypeFilter {
  public:
    void Clear() { types_.clear(); }
    void Add(int32_t txnType) { types_.push_back(txnType); }
    int32_t Count() const { return static_cast<int32_t>(types_.size()); }
    // By position from 1; ComError 9 outside 1..Count.
    int32_t Item(int32_t index) const;
    const std::vector<int32_t>& Items() const { return types_; }
    bool operator==(const QBReportTxnTypeFilter&) const = default;

  private:
    std::vector<int32_t> types_;
};

class QBReportFilter {
  public:
    // Account types: enumeration 44. Name types: 34 (1-4). Item types: 6.
    QBReportListFilter& AccountFilter() { return account_; }
    QBReportListFilter& EntityFilter() { return entity_; }
    QBReportListFilter& ItemFilter() { return item_; }
    // Classes have no type; IDs() is their first selection.
    QBReportListFilter& ClassFilter() { return class_; }
    QBReportTxnTypeFilter& TxnTypeFilter() { return txnTypes_; }
    const QBReportListFilter& AccountFilter() const { return account_; }
    const QBReportListFilter& EntityFilter() const { return entity_; }
    const QBReportListFilter& ItemFilter() const { return item_; }
    const QBReportListFilter& ClassFilter() const { return class_; }
    const QBReportTxnTypeFilter& TxnTypeFilter() const { return txnTypes_; }
    // Empties every sub-filter.
    void Reset() { *this = QBReportFilter(); }
    bool operator==(const QBReportFilter&) const = default;

  private:
    QBReportListFilter account_, entity_, item_, class_;
    QBReportTxnTypeFilter txnTypes_;
};

// A column to include: a value of the report-column enumeration (31).
class QBReportColumn {
  public:
    explicit QBReportColumn(int32_t columnType = 0) : columnType_(columnType) {}
    int32_t ColumnType() const { return columnType_; }
    void SetColumnType(int32_t columnType) { columnType_ = columnType; }
    bool operator==(const QBReportColumn&) const = default;

  private:
    int32_t columnType_;
};

class QBReportColumns {
  public:
    void Clear() { columns_.clear(); }
    // Appends a column of that type and returns it.
    QBReportColumn& Add(int32_t columnType);
    int32_t Count() const { return static_cast<int32_t>(columns_.size()); }
    // By position from 1; ComError 9 outside 1..Count.
    QBReportColumn& Item(int32_t index);
    const QBReportColumn& Item(int32_t index) const;
    auto begin() const { return columns_.begin(); }
    auto end() const { return columns_.end(); }
    bool operator==(const QBReportColumns&) const = default;

  private:
    std::vector<QBReportColumn> columns_;
};

// The result of a run, read through collections: its columns and its rows.
class QBReportResultColumn {
  public:
    // The titles of title rows 1 to 3 joined: the text that names the column.
    std::string Name() const;
    int32_t TitleCount() const { return static_cast<int32_t>(titles_.size()); }
    // Title part k, from 1; ComError 9 outside 1..TitleCount.
    const std::string& Title(int32_t k) const;
    const std::string& ColumnType() const { return columnType_; }

  private:
    friend class QBReportResult;
    std::vector<std::string> titles_;  // by title row, empty texts kept
    std::string columnType_;
};

// Row kinds of a result row.
enum qbReportRowKind : int32_t {
    qbRowText = 1,
    qbRowData = 2,
    qbRowTotal = 3,
    qbRowSubtotal = 4,
};

class QBReportCell {
  public:
    int32_t ColumnNumber() const { return column_; }  // from 1
    const std::string& Value() const { return value_; }

  private:
    friend class QBReportResult;
    int32_t column_ = 0;
    std::string value_;
};

class QBReportRow {
  public:
    int32_t RowKind() const { return kind_; }
    // The text of a text row.
    const std::string& Text() const { return text_; }
    // RowData of data, subtotal and total rows: its type and value texts.
    const std::string& RowDataType() const { return rowDataType_; }
    const std::string& RowDataValue() const { return rowDataValue_; }
    int32_t CellCount() const { return static_cast<int32_t>(cells_.size()); }
    // By position from 1; ComError 9 outside 1..CellCount.
    const QBReportCell& Cell(int32_t index) const;

  private:
    friend class QBReportResult;
    int32_t kind_ = 0;
    std::string text_;
    std::string rowDataType_;
    std::string rowDataValue_;
    std::vector<QBReportCell> cells_;
};

class QBReportResult {
  public:
    // Reads the ReportRet of a report response; an empty result when there is none.
    static QBReportResult FromResponse(const pugi::xml_document& response);

    int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
    // By position from 1; ComError 9 outside the range.
    const QBReportResultColumn& Column(int32_t index) const;
    int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
    const QBReportRow& Row(int32_t index) const;

  private:
    std::vector<QBReportResultColumn> columns_;
    std::vector<QBReportRow> rows_;
};

class QBReport {
  public:
    QBReport();

    int32_t ReportType() const { return reportType_; }
    void SetReportType(int32_t reportType) { reportType_ = reportType; }
    const std::string& MemorizedName() const { return memorizedName_; }
    void SetMemorizedName(std::string name) { memorizedName_ = std::move(name); }

    int32_t DateMacro() const { return dateMacro_; }
    // See the header comment: recomputes the dates except for 25.
    void SetDateMacro(int32_t macro);
    com::OleDate FromDate() const { return fromDate_; }
    void SetFromDate(com::OleDate date) { fromDate_ = date; }
    com::OleDate ToDate() const { return toDate_; }
    void SetToDate(com::OleDate date) { toDate_ = date; }

    int16_t FiscalYear() const { return fiscalYear_; }
    void SetFiscalYear(int16_t year) { fiscalYear_ = year; }
    int32_t BudgetCriterion() const { return budgetCriterion_; }
    void SetBudgetCriterion(int32_t v) { budgetCriterion_ = v; }
    int32_t BudgetColumnsSummary() const { return budgetColumns_; }
    void SetBudgetColumnsSummary(int32_t v) { budgetColumns_ = v; }
    int32_t BudgetRowsSummary() const { return budgetRows_; }
    void SetBudgetRowsSummary(int32_t v) { budgetRows_ = v; }

    int16_t Calendar() const { return calendar_; }
    void SetCalendar(int16_t v) { calendar_ = v; }
    int16_t RowsToInclude() const { return rowsToInclude_; }
    void SetRowsToInclude(int16_t v) { rowsToInclude_ = v; }
    int16_t ColumnsToInclude() const { return columnsToInclude_; }
    void SetColumnsToInclude(int16_t v) { columnsToInclude_ = v; }
    int16_t ColumnsSummary() const { return columnsSummary_; }
    void SetColumnsSummary(int16_t v) { columnsSummary_ = v; }
    int16_t RowsSummary() const { return rowsSummary_; }
    void SetRowsSummary(int16_t v) { rowsSummary_ = v; }
    bool IncludeSubColumns() const { return includeSubColumns_; }
    void SetIncludeSubColumns(bool v) { includeSubColumns_ = v; }
    bool OpenBalanceAsOfEndDate() const { return openBalanceAsOfEndDate_; }
    void SetOpenBalanceAsOfEndDate(bool v) { openBalanceAsOfEndDate_ = v; }
    bool InUseAccountsOnly() const { return inUseAccountsOnly_; }
    void SetInUseAccountsOnly(bool v) { inUseAccountsOnly_ = v; }

    const std::string& Basis() const { return basis_; }
    void SetBasis(std::string basis) { basis_ = std::move(basis); }
    int32_t DetailLevel() const { return detailLevel_; }
    void SetDetailLevel(int32_t v) { detailLevel_ = v; }
    int32_t PostingStatus() const { return postingStatus_; }
    void SetPostingStatus(int32_t v) { postingStatus_ = v; }

    QBReportFilter& Filter() { return filter_; }
    const QBReportFilter& Filter() const { return filter_; }
    QBReportColumns& Columns() { return columns_; }
    const QBReportColumns& Columns() const { return columns_; }

    // The definition as XML text, and back (see the header comment).
    std::string XML() const;
    void LoadXML(std::string_view xml);

    // The report query this definition sends, as a qbXML message (for traces and tests).
    // ComError 5 without a report type; kErrInvalidFilterCombination as Run.
    std::string RequestXML() const;

    // Runs the report through the thread's shared connection (see the header comment).
    std::shared_ptr<pugi::xml_document> Run();
    // Runs it through another connection.
    std::shared_ptr<pugi::xml_document> Run(const std::shared_ptr<QBConnection>& connection);
    // Runs the report and returns the response: every read runs it again.
    std::shared_ptr<pugi::xml_document> ResultDocument();
    // As ResultDocument, with the report's rows (the children of ReportData) read through
    // the document's ChildrenOf a chunk at a time rather than held in its tree, so that a
    // report of any size is read in the memory of a few hundred rows. Errors as Run; the last
    // result (LastResult, Result) stays as it was.
    std::shared_ptr<xml::StreamedDocument> StreamedResult();
    // The response of the last run, or null before the first.
    std::shared_ptr<pugi::xml_document> LastResult() const { return lastResult_; }
    // The last result as collections, running the report first when it has not run.
    const QBReportResult& Result();

    // True when every member equals the other report's.
    bool SameDefinition(const QBReport& other) const;

  private:
    struct Member;
    void Build(class XMLBuilder& builder) const;

    int32_t reportType_ = 0;
    std::string memorizedName_;
    int32_t dateMacro_ = 0;
    com::OleDate fromDate_;
    com::OleDate toDate_;
    int16_t fiscalYear_ = 0;
    int32_t budgetCriterion_ = 0;
    int32_t budgetColumns_ = 0;
    int32_t budgetRows_ = 0;
    int16_t calendar_ = 0;
    int16_t rowsToInclude_ = 0;
    int16_t columnsToInclude_ = 0;
    int16_t columnsSummary_ = 0;
    int16_t rowsSummary_ = 0;
    bool includeSubColumns_ = false;
    bool openBalanceAsOfEndDate_ = false;
    bool inUseAccountsOnly_ = false;
    std::string basis_;
    int32_t detailLevel_ = 0;
    int32_t postingStatus_ = 0;
    QBReportFilter filter_;
    QBReportColumns columns_;

    std::shared_ptr<pugi::xml_document> lastResult_;
    std::unique_ptr<QBReportResult> result_;
};

// The from and to dates of a report date macro (enumeration 32) for the day `today`:
// both unset for "All" and for values the enumeration does not hold.
void ReportMacroDates(int32_t macro, com::OleDate today, com::OleDate& from, com::OleDate& to);

}  // namespace corvalin::accounting
