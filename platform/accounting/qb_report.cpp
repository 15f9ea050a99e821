/*
 * Turns a report definition into XML text and back, sends it as a qbXML query and reads the answer
 * into columns and rows. XML is the central form: LoadXML parses it, and Build parses the same
 * text again, drops what the connection's edition does not take and feeds the rest to an
 * XMLBuilder. Run sends that request, raises an error status and keeps the response, from which
 * Result makes its typed view on first demand. Enumeration values travel as qbXML words, with
 * helpers for both directions. Values that cannot be expressed are refused with an error before
 * anything is sent.
 */
#include "platform/accounting/qb_report.h"

#include <cmath>
#include <cstdlib>

#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_enums.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/company/query/date_macro.h"
#include "platform/qbxml/qbxml_data.h"
#include "platform/xml/dom.h"

namespace corvalin::accounting {

namespace {

using com::OleDate;

// Being noreturn, it lets the callers below use a pointer or optional right after the check and
// end a function without a return.
[[noreturn]] void Refuse(const std::string& why) {
    com::RaiseError(com::err::kInvalidProcedureCall, kReportSource, why);
}

// The qbXML word of an enumeration value; empty when the value is 0 or unknown.
std::string Word(int32_t value, int32_t enumerationId) {
    // Zero means "not chosen" throughout the report definition, so it is answered before any
    // lookup, even if an enumeration holds a value coded 0.
    if (value == 0) return {};
    auto e = FindEnumeration(enumerationId);
    auto v = e ? e->FindCode(value) : nullptr;
    return v ? v->XMLTag() : std::string();
}

// The value of a qbXML word in an enumeration; refuses a word it does not hold.
int32_t ValueOf(std::string_view word, int32_t enumerationId, std::string_view element) {
    auto e = FindEnumeration(enumerationId);
    // The match is on the exact qbXML word, letter case included, so "thisyear" is refused where
    // "ThisYear" is meant.
    auto v = e ? e->FindTag(word) : nullptr;
    if (!v) Refuse("\"" + std::string(word) + "\" is not a value of " + std::string(element) + ".");
    // LongCode keeps the full 32 bits, while Code would cut the number to 16.
    return v->LongCode();
}

std::string DateText(OleDate d) {
    // A date value counts days, with the time of day as the fraction. 45292.0 has no fraction and
    // is written as a plain date, while 45292.5 is written with its time, so a time that was set
    // is not lost in the definition.
    double whole = 0;
    if (std::modf(d.value(), &whole) == 0.0) return d.ToIsoDate();
    return d.ToIsoDateTime();
}

OleDate ParseDate(std::string_view text, std::string_view element) {
    auto d = OleDate::ParseIso(text);
    if (!d) Refuse("\"" + std::string(text) + "\" is not a date (" + std::string(element) + ").");
    return *d;
}

// Report date-macro words and the day ranges the company's date filters name them by.
std::string_view RangeName(std::string_view word) {
    // The map covers the quarter and year words, whose names differ between reports and date
    // filters: "LastYear" becomes "LastCalendarYear". A word that is not listed comes back
    // unchanged, and that result is a view of the caller's own text, so the text must outlive it.
    static const std::pair<std::string_view, std::string_view> kMap[] = {
        {"ThisQuarter", "ThisCalendarQuarter"}, {"ThisQuarterToDate", "ThisCalendarQuarterToDate"},
        {"ThisYear", "ThisCalendarYear"},       {"ThisYearToDate", "ThisCalendarYearToDate"},
        {"LastQuarter", "LastCalendarQuarter"}, {"LastQuarterToDate", "LastCalendarQuarterToDate"},
        {"LastYear", "LastCalendarYear"},       {"LastYearToDate", "LastCalendarYearToDate"},
        {"NextQuarter", "NextCalendarQuarter"}, {"NextYear", "NextCalendarYear"},
    };
    for (const auto& [from, to] : kMap) {
        if (from == word) return to;
    }
    return word;
}

// Child elements of the definition's sub-filters.
struct ListFilterNames {
    // Writer, reader, LoadXML's dispatch and Build's filter check take the element name from this
    // one place, so a changed name stays in step across them.
    const char* aggregate;
    const char* typeElement;  // nullptr for classes
    int32_t typeEnumeration;
};
constexpr ListFilterNames kAccountNames{"ReportAccountFilter", "AccountTypeFilter",
                                        qbEnumIdReportAccountType};
constexpr ListFilterNames kEntityNames{"ReportEntityFilter", "EntityTypeFilter", qbEnumIdNameType};
constexpr ListFilterNames kItemNames{"ReportItemFilter", "ItemTypeFilter", qbEnumIdItemType};
// With no type element, the writer skips a class filter's type and the reader refuses a type
// element as one that does not belong. The enumeration id 0 is therefore not looked up.
constexpr ListFilterNames kClassNames{"ReportClassFilter", nullptr, 0};

void WriteListFilter(pugi::xml_node root, const QBReportListFilter& f, const ListFilterNames& n) {
    // An untouched filter leaves no element at all, so its absence reads back as the reset state.
    if (f.Empty() && !f.IncludeSubs()) return;
    pugi::xml_node agg = xml::AppendElement(root, n.aggregate);
    if (n.typeElement && f.Type() != 0) {
        std::string word = Word(f.Type(), n.typeEnumeration);
        // A type without a known word is kept as its number instead of being refused.
        // ReadListFilter accepts such a number, so the value survives a save and load.
        if (word.empty()) word = std::to_string(f.Type());
        xml::AppendElement(agg, n.typeElement, word);
    }
    // One flag covers the whole filter, so the ids and names all get the same form. The choice is
    // carried by the element names themselves, which is how ReadListFilter finds it again.
    const char* idName = f.IncludeSubs() ? "ListIDWithChildren" : "ListID";
    const char* nameName = f.IncludeSubs() ? "FullNameWithChildren" : "FullName";
    for (const auto& id : f.IDs().Items()) xml::AppendElement(agg, idName, id);
    for (const auto& name : f.Names().Items()) xml::AppendElement(agg, nameName, name);
    // Sub-entries asked for without any name yet: keep the wish.
    if (f.IncludeSubs() && f.IDs().Count() == 0 && f.Names().Count() == 0) {
        // The flag normally lives in the entry names, and here there is no entry to carry it. The
        // attribute keeps it for ReadListFilter.
        xml::SetAttribute(agg, "includeSubs", "true");
    }
}

void ReadListFilter(pugi::xml_node agg, QBReportListFilter& f, const ListFilterNames& n) {
    // Resetting first means that a second element of the same filter replaces the earlier one
    // rather than adding to it.
    f.Reset();
    if (!agg) return;
    if (std::string_view(agg.attribute("includeSubs").value()) == "true") f.SetIncludeSubs(true);
    for (pugi::xml_node c : agg.children()) {
        if (c.type() != pugi::node_element) continue;
        std::string_view name = c.name();
        std::string text = xml::Text(c);
        if (n.typeElement && name == n.typeElement) {
            char* end = nullptr;
            // The text counts as a number only if strtol consumes all of it: "12" gives 12, while
            // "12a" stops at the "a" and is looked up as a word. Empty text needs its own test,
            // because there the end pointer also rests on the terminator.
            long numeric = std::strtol(text.c_str(), &end, 10);
            f.SetType(!text.empty() && end && *end == '\0'
                          ? int32_t(numeric)
                          : ValueOf(text, n.typeEnumeration, name));
        } else if (name == "ListID") {
            f.IDs().Add(text);
        } else if (name == "FullName") {
            f.Names().Add(text);
        } else if (name == "ListIDWithChildren") {
            f.IDs().Add(text);
            // A single entry with children switches the flag on for the whole filter, including
            // entries read before it.
            f.SetIncludeSubs(true);
        } else if (name == "FullNameWithChildren") {
            f.Names().Add(text);
            f.SetIncludeSubs(true);
        } else {
            Refuse("\"" + std::string(name) + "\" does not belong in " + n.aggregate + ".");
        }
    }
}

// Indexes of the picker's "rows/columns to include" lists and their qbXML words.
constexpr const char* kReturnWords[] = {"", "ActiveOnly", "NonZero", "All"};

int16_t ReturnIndex(std::string_view word, std::string_view element) {
    // The search starts at 1 because slot 0 is the empty word for "not set"; an empty element is
    // thus refused instead of being read as 0.
    for (int16_t i = 1; i < 4; ++i) {
        if (word == kReturnWords[i]) return i;
    }
    Refuse("\"" + std::string(word) + "\" is not a value of " + std::string(element) + ".");
}

const char* ReturnWord(int16_t index) {
    // An index out of range gives an empty string, not a null pointer, so XML can test the first
    // character directly.
    return index >= 1 && index <= 3 ? kReturnWords[index] : "";
}

qbxml::Edition EditionOf(const QBConnection& connection) {
    return connection.IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada;
}

// Adds the definition's element `e` (and what it holds) to the request, under `path`.
void AddToRequest(XMLBuilder& b, const qbxml::Element& def, pugi::xml_node e,
                  const std::string& path) {
    // Builds the slash-separated path the builder is given, for example "ReportPeriod" and then
    // "ReportPeriod/FromReportDate". The path is empty for a direct child of the request.
    std::string name = path.empty() ? e.name() : path + "/" + e.name();
    bool hasElements = false;
    for (pugi::xml_node c : e.children()) {
        if (c.type() != pugi::node_element) continue;
        // Set before the child is looked up, so an aggregate whose children are all dropped is not
        // mistaken for a leaf and added as an empty element.
        hasElements = true;
        const qbxml::Element* childDef = def.Child(c.name());
        if (!childDef) continue;  // not taken by this edition's query
        AddToRequest(b, *childDef, c, name);
    }
    // Aggregates are not added themselves; they reach the builder through the paths of their
    // leaves.
    if (hasElements) return;
    // A leaf whose definition names a starting version passes that version on to the builder; the
    // others are added without condition.
    if (def.since.empty()) {
        b.AddElement(name, xml::Text(e));
    } else {
        b.AddElementVersioned(name, xml::Text(e), 0, def.since);
    }
}

// A sub-filter the query can express: at most one of type, ids and names, and at most one
// entry when sub-entries are included.
void CheckFilterCombination(pugi::xml_node agg) {
    int kinds = 0;
    int withChildren = 0;
    bool sawType = false, sawId = false, sawName = false;
    for (pugi::xml_node c : agg.children()) {
        // "ListID" and "FullName" are matched as prefixes so that their WithChildren forms count
        // as the same kind.
        std::string_view n = c.name();
        if (n.ends_with("TypeFilter")) sawType = true;
        if (n.starts_with("ListID")) sawId = true;
        if (n.starts_with("FullName")) sawName = true;
        if (n.ends_with("WithChildren")) ++withChildren;
    }
    kinds = int(sawType) + int(sawId) + int(sawName);
    // Several plain ListID entries pass, as they are one kind. Two ListIDWithChildren entries are
    // also one kind but give withChildren 2 and are refused, and an EntityTypeFilter beside a
    // FullName gives kinds 2 and is refused.
    if (kinds > 1 || withChildren > 1) {
        com::RaiseError(kErrInvalidFilterCombination, kReportSource,
                        std::string("The filter ") + agg.name() +
                            " combines choices that cannot be sent together.");
    }
}

}  // namespace

// --- small collections -----------------------------------------------------------------

const std::string& QBReportFilterSelection::Item(int32_t index) const {
    // Positions in these collections run from 1 to Count, so the check must come before the
    // subtraction that yields the zero-based index.
    if (index < 1 || index > Count())
        com::RaiseError(com::err::kSubscriptOutOfRange, kReportSource);
    return items_[size_t(index - 1)];
}

int32_t QBReportTxnTypeFilter::Item(int32_t index) const {
    if (index < 1 || index > Count())
        com::RaiseError(com::err::kSubscriptOutOfRange, kReportSource);
    return types_[size_t(index - 1)];
}

QBReportColumn& QBReportColumns::Add(int32_t columnType) {
    columns_.emplace_back(columnType);
    return columns_.back();
}

QBReportColumn& QBReportColumns::Item(int32_t index) {
    if (index < 1 || index > Count())
        com::RaiseError(com::err::kSubscriptOutOfRange, kReportSource);
    return columns_[size_t(index - 1)];
}

const QBReportColumn& QBReportColumns::Item(int32_t index) const {
    if (index < 1 || index > Count())
        com::RaiseError(com::err::kSubscriptOutOfRange, kReportSource);
    return columns_[size_t(index - 1)];
}

// --- results ---------------------------------------------------------------------------

std::string QBReportResultColumn::Name() const {
    std::string name;
    // The title rows are joined without a separator, so "Jan" over "2024" gives "Jan2024". Rows
    // left empty add nothing.
    for (const auto& t : titles_) name += t;
    return name;
}

const std::string& QBReportResultColumn::Title(int32_t k) const {
    if (k < 1 || k > TitleCount()) com::RaiseError(com::err::kSubscriptOutOfRange, kReportSource);
    return titles_[size_t(k - 1)];
}

const QBReportCell& QBReportRow::Cell(int32_t index) const {
    if (index < 1 || index > CellCount())
        com::RaiseError(com::err::kSubscriptOutOfRange, kReportSource);
    return cells_[size_t(index - 1)];
}

const QBReportResultColumn& QBReportResult::Column(int32_t index) const {
    if (index < 1 || index > ColumnCount())
        com::RaiseError(com::err::kSubscriptOutOfRange, kReportSource);
    return columns_[size_t(index - 1)];
}

const QBReportRow& QBReportResult::Row(int32_t index) const {
    if (index < 1 || index > RowCount())
        com::RaiseError(com::err::kSubscriptOutOfRange, kReportSource);
    return rows_[size_t(index - 1)];
}

QBReportResult QBReportResult::FromResponse(const pugi::xml_document& response) {
    QBReportResult r;
    // The wildcard accepts whichever report response the query produced. Without a ReportRet the
    // result is returned empty, with no columns or rows, and no error is raised.
    pugi::xml_node ret = xml::SelectSingleNode(response, "QBXML/QBXMLMsgsRs/*/ReportRet");
    if (!ret) return r;
    for (pugi::xml_node c : ret.children("ColDesc")) {
        QBReportResultColumn col;
        for (pugi::xml_node t : c.children("ColTitle")) {
            int row = std::atoi(t.attribute("titleRow").value());
            // atoi gives 0 for a missing or unreadable titleRow, so such a title is skipped along
            // with rows above 3.
            if (row < 1 || row > 3) continue;
            // Titles may arrive in any order or with gaps. A first title for row 3 grows the list
            // to three with the first two empty, and a later one for row 1 fills its slot without
            // shrinking the list.
            if (col.titles_.size() < size_t(row)) col.titles_.resize(size_t(row));
            col.titles_[size_t(row - 1)] = t.attribute("value").value();
        }
        col.columnType_ = xml::Text(c.child("ColType"));
        r.columns_.push_back(std::move(col));
    }
    // If ReportData is absent, pugixml hands back a null node with no children, so the columns are
    // kept and the row list stays empty.
    for (pugi::xml_node row : ret.child("ReportData").children()) {
        if (row.type() != pugi::node_element) continue;
        QBReportRow out;
        std::string_view name = row.name();
        if (name == "TextRow") {
            out.kind_ = qbRowText;
            out.text_ = row.attribute("value").value();
        } else if (name == "DataRow") {
            out.kind_ = qbRowData;
        } else if (name == "TotalRow") {
            out.kind_ = qbRowTotal;
        } else if (name == "SubtotalRow") {
            out.kind_ = qbRowSubtotal;
        } else {
            // An element of another name is passed over and does not take up a row position.
            continue;
        }
        if (pugi::xml_node rd = row.child("RowData")) {
            out.rowDataType_ = rd.attribute("rowType").value();
            out.rowDataValue_ = rd.attribute("value").value();
        }
        for (pugi::xml_node cd : row.children("ColData")) {
            QBReportCell cell;
            // Cells are stored in the order they arrive, without filling gaps, so a cell's
            // position is not its column number. A row with colID 1 and 3 has two cells, and the
            // second one carries column 3.
            cell.column_ = std::atoi(cd.attribute("colID").value());
            cell.value_ = cd.attribute("value").value();
            out.cells_.push_back(std::move(cell));
        }
        r.rows_.push_back(std::move(out));
    }
    return r;
}

// --- the report ------------------------------------------------------------------------

QBReport::QBReport() = default;

void ReportMacroDates(int32_t macro, OleDate today, OleDate& from, OleDate& to) {
    // Both dates are cleared first, so macro 0, a macro without a word or a range that cannot be
    // expanded leaves them unset rather than holding old values.
    from = OleDate();
    to = OleDate();
    std::string word = Word(macro, qbEnumIdReportDateMacro);
    if (word.empty()) return;
    // The number has become a word by now, and RangeName turns it into the name the date filters
    // use: "ThisQuarter" is expanded as "ThisCalendarQuarter", counted from `today`.
    auto range = company::ExpandDateMacro(RangeName(word), today, 1);
    if (!range) return;
    from = range->from;
    to = range->to;
}

void QBReport::SetDateMacro(int32_t macro) {
    dateMacro_ = macro;
    // Custom keeps the dates already set, since they are the caller's own. Any other macro
    // overwrites both with the period as of now, and 0 clears them.
    if (macro == qbReportDateMacroCustom) return;
    ReportMacroDates(macro, com::DefaultClock().Now(), fromDate_, toDate_);
}

std::string QBReport::XML() const {
    // A definition without a type can still be written: it gets the general summary root and no
    // type element. A type number the catalogue does not hold is refused, because it has no
    // request name to write.
    auto type = reportType_ ? ReportTypes().FindCode(reportType_) : nullptr;
    if (reportType_ != 0 && !type) {
        Refuse("The report type " + std::to_string(reportType_) + " is not in the catalogue.");
    }
    pugi::xml_document doc;
    pugi::xml_node root = xml::AppendElement(
        doc, type ? type->RequestName() : std::string("GeneralSummaryReportQueryRq"));
    if (!memorizedName_.empty()) xml::SetAttribute(root, "memorizedName", memorizedName_);
    if (type) xml::AppendElement(root, type->TypeElement(), type->XMLTag());

    const std::string macroWord = Word(dateMacro_, qbEnumIdReportDateMacro);
    // Dates are written for a custom period, for no macro, and for a macro number without a word.
    // Custom is tested by number, so it is not written as a macro word even if the enumeration has
    // one for it.
    if (dateMacro_ == qbReportDateMacroCustom || dateMacro_ == 0 || macroWord.empty()) {
        if (dateMacro_ != 0 && macroWord.empty() && dateMacro_ != qbReportDateMacroCustom) {
            // A number without a word is kept as an attribute beside its dates, and LoadXML reads
            // both back.
            xml::SetAttribute(root, "dateMacro", std::to_string(dateMacro_));
        }
        if (dateMacro_ == qbReportDateMacroCustom) xml::SetAttribute(root, "dateMacro", "Custom");
        if (fromDate_.IsSet() || toDate_.IsSet()) {
            pugi::xml_node p = xml::AppendElement(root, "ReportPeriod");
            if (fromDate_.IsSet()) xml::AppendElement(p, "FromReportDate", DateText(fromDate_));
            if (toDate_.IsSet()) xml::AppendElement(p, "ToReportDate", DateText(toDate_));
        }
    } else {
        // The dates behind a named macro are left out on purpose of the text, as LoadXML works
        // them out again from the day of loading.
        xml::AppendElement(root, "ReportDateMacro", macroWord);
    }

    // Build walks the children in the order they are appended here, and qbXML is strict about the
    // order of elements in a request. A new element has to go at its proper place in the query,
    // not simply at the end.
    WriteListFilter(root, filter_.AccountFilter(), kAccountNames);
    WriteListFilter(root, filter_.EntityFilter(), kEntityNames);
    WriteListFilter(root, filter_.ItemFilter(), kItemNames);
    WriteListFilter(root, filter_.ClassFilter(), kClassNames);
    if (filter_.TxnTypeFilter().Count() > 0) {
        pugi::xml_node t = xml::AppendElement(root, "ReportTxnTypeFilter");
        for (int32_t v : filter_.TxnTypeFilter().Items()) {
            std::string word = Word(v, qbEnumIdTxnType);
            xml::AppendElement(t, "TxnTypeFilter", word.empty() ? std::to_string(v) : word);
        }
    }
    // Zero writes nothing, and a number without a word is refused. The filter types above fall
    // back to the number, but LoadXML reads these elements as words only, so a number here could
    // not be loaded again.
    auto addWord = [&](const char* element, int32_t value, int32_t enumerationId) {
        if (value == 0) return;
        std::string word = Word(value, enumerationId);
        if (word.empty()) {
            Refuse(std::to_string(value) + " is not a value of " + element + ".");
        }
        xml::AppendElement(root, element, word);
    };
    addWord("ReportDetailLevelFilter", detailLevel_, qbEnumIdDetailLevel);
    addWord("ReportPostingStatusFilter", postingStatus_, qbEnumIdPostingStatus);
    addWord("SummarizeColumnsBy", columnsSummary_, qbEnumIdSummarizeBy);
    addWord("SummarizeRowsBy", rowsSummary_, qbEnumIdSummarizeBy);
    for (const QBReportColumn& c : columns_)
        addWord("IncludeColumn", c.ColumnType(), qbEnumIdReportColumn);
    if (includeSubColumns_) xml::AppendElement(root, "IncludeSubcolumns", "true");
    addWord("ReportCalendar", calendar_, qbEnumIdReportCalendar);
    if (rowsToInclude_ != 0) {
        // ReturnWord gives an empty string for an index it does not know, so 4 or -1 ends here
        // instead of producing an empty element.
        if (!*ReturnWord(rowsToInclude_)) Refuse("Rows to include takes 0 to 3.");
        xml::AppendElement(root, "ReturnRows", ReturnWord(rowsToInclude_));
    }
    if (columnsToInclude_ != 0) {
        if (!*ReturnWord(columnsToInclude_)) Refuse("Columns to include takes 0 to 3.");
        xml::AppendElement(root, "ReturnColumns", ReturnWord(columnsToInclude_));
    }
    if (inUseAccountsOnly_) xml::AppendElement(root, "IncludeAccounts", "InUse");
    if (openBalanceAsOfEndDate_) xml::AppendElement(root, "ReportOpenBalanceAsOf", "ReportEndDate");
    if (!basis_.empty()) xml::AppendElement(root, "ReportBasis", basis_);
    if (fiscalYear_ != 0) xml::AppendElement(root, "FiscalYear", std::to_string(fiscalYear_));
    addWord("BudgetCriterion", budgetCriterion_, qbEnumIdBudgetCriterion);
    addWord("SummarizeBudgetColumnsBy", budgetColumns_, qbEnumIdBudgetColumns);
    addWord("SummarizeBudgetRowsBy", budgetRows_, qbEnumIdBudgetRows);
    return xml::OuterXml(root);
}

void QBReport::LoadXML(std::string_view text) {
    pugi::xml_document doc;
    xml::ParseOptions options;
    options.keepDeclaration = false;
    options.keepComments = false;
    xml::LoadXml(doc, text, options);
    pugi::xml_node root = doc.document_element();
    std::string rootName = root ? root.name() : "";
    const ReportQueryKind* kind = nullptr;
    for (const ReportQueryKind& k : ReportQueryKinds()) {
        // The root name fixes the kind of query, and with it the name of the element that holds
        // the report type.
        if (rootName == k.request) kind = &k;
    }
    if (!kind) Refuse("\"" + rootName + "\" is not a report definition.");

    // Read into a fresh object so a refused text changes nothing.
    QBReport r;
    r.memorizedName_ = root.attribute("memorizedName").value();
    std::string macroAttr = root.attribute("dateMacro").value();
    if (macroAttr == "Custom") {
        r.dateMacro_ = qbReportDateMacroCustom;
    } else if (!macroAttr.empty()) {
        r.dateMacro_ = std::atoi(macroAttr.c_str());
    }
    bool namedMacro = false;
    for (pugi::xml_node c : root.children()) {
        if (c.type() != pugi::node_element) continue;
        std::string_view name = c.name();
        std::string text = xml::Text(c);
        if (name == kind->typeElement) {
            auto type = ReportTypes().FindTag(text);
            // Being in the catalogue is not enough: the type must belong to the request named by
            // the root, or the definition would be sent as the wrong query.
            if (!type || type->RequestName() != kind->request) {
                Refuse("\"" + text + "\" is not a report of " + rootName + ".");
            }
            r.reportType_ = type->ReportType();
        } else if (name == "ReportPeriod") {
            if (pugi::xml_node f = c.child("FromReportDate"))
                r.fromDate_ = ParseDate(xml::Text(f), "FromReportDate");
            if (pugi::xml_node t = c.child("ToReportDate"))
                r.toDate_ = ParseDate(xml::Text(t), "ToReportDate");
        } else if (name == "ReportDateMacro") {
            r.dateMacro_ = ValueOf(text, qbEnumIdReportDateMacro, name);
            // Only the ReportDateMacro element sets this. A macro number from the dateMacro
            // attribute keeps the dates stored in ReportPeriod, whereas a named macro replaces
            // them after the loop, wherever the two elements stand.
            namedMacro = true;
        } else if (name == kAccountNames.aggregate) {
            ReadListFilter(c, r.filter_.AccountFilter(), kAccountNames);
        } else if (name == kEntityNames.aggregate) {
            ReadListFilter(c, r.filter_.EntityFilter(), kEntityNames);
        } else if (name == kItemNames.aggregate) {
            ReadListFilter(c, r.filter_.ItemFilter(), kItemNames);
        } else if (name == kClassNames.aggregate) {
            ReadListFilter(c, r.filter_.ClassFilter(), kClassNames);
        } else if (name == "ReportTxnTypeFilter") {
            for (pugi::xml_node t : c.children("TxnTypeFilter")) {
                std::string w = xml::Text(t);
                char* end = nullptr;
                long numeric = std::strtol(w.c_str(), &end, 10);
                // The same rule as for list filter types: a text that is entirely a number is
                // taken as the code, anything else must be a known word.
                r.filter_.TxnTypeFilter().Add(!w.empty() && end && *end == '\0'
                                                  ? int32_t(numeric)
                                                  : ValueOf(w, qbEnumIdTxnType, "TxnTypeFilter"));
            }
        } else if (name == "ReportDetailLevelFilter") {
            r.detailLevel_ = ValueOf(text, qbEnumIdDetailLevel, name);
        } else if (name == "ReportPostingStatusFilter") {
            r.postingStatus_ = ValueOf(text, qbEnumIdPostingStatus, name);
        } else if (name == "SummarizeColumnsBy") {
            r.columnsSummary_ = int16_t(ValueOf(text, qbEnumIdSummarizeBy, name));
        } else if (name == "SummarizeRowsBy") {
            r.rowsSummary_ = int16_t(ValueOf(text, qbEnumIdSummarizeBy, name));
        } else if (name == "IncludeColumn") {
            // Repeated elements add columns in document order, whereas for single settings such as
            // ReportCalendar the last element wins.
            r.columns_.Add(ValueOf(text, qbEnumIdReportColumn, name));
        } else if (name == "IncludeSubcolumns") {
            r.includeSubColumns_ = text == "true" || text == "1";
        } else if (name == "ReportCalendar") {
            r.calendar_ = int16_t(ValueOf(text, qbEnumIdReportCalendar, name));
        } else if (name == "ReturnRows") {
            r.rowsToInclude_ = ReturnIndex(text, name);
        } else if (name == "ReturnColumns") {
            r.columnsToInclude_ = ReturnIndex(text, name);
        } else if (name == "IncludeAccounts") {
            r.inUseAccountsOnly_ = text == "InUse";
        } else if (name == "ReportOpenBalanceAsOf" || name == "ReportAgingAsOf") {
            // Both names are accepted because Build sends the aging form for the reports that need
            // it; they end in one flag.
            r.openBalanceAsOfEndDate_ = text == "ReportEndDate";
        } else if (name == "ReportBasis") {
            // "None" is held as empty text, which XML then leaves out.
            r.basis_ = text == "None" ? std::string() : text;
        } else if (name == "FiscalYear") {
            r.fiscalYear_ = int16_t(std::atoi(text.c_str()));
        } else if (name == "BudgetCriterion") {
            r.budgetCriterion_ = ValueOf(text, qbEnumIdBudgetCriterion, name);
        } else if (name == "SummarizeBudgetColumnsBy") {
            r.budgetColumns_ = ValueOf(text, qbEnumIdBudgetColumns, name);
        } else if (name == "SummarizeBudgetRowsBy") {
            r.budgetRows_ = ValueOf(text, qbEnumIdBudgetRows, name);
        } else if (name == "DisplayReport") {
            // Shown on the company's screen only; nothing to keep.
        } else {
            Refuse("\"" + std::string(name) + "\" does not belong in a report definition.");
        }
    }
    // A named period means the same period of today's date, whenever it is loaded.
    if (namedMacro)
        ReportMacroDates(r.dateMacro_, com::DefaultClock().Now(), r.fromDate_, r.toDate_);

    // Every refusal lies above this point, so a failed load leaves the report as it was. The
    // fields are copied one by one and the stored response is not touched. A new definition field
    // has to be added here as well as to XML, the loop above and SameDefinition.
    reportType_ = r.reportType_;
    memorizedName_ = std::move(r.memorizedName_);
    dateMacro_ = r.dateMacro_;
    fromDate_ = r.fromDate_;
    toDate_ = r.toDate_;
    fiscalYear_ = r.fiscalYear_;
    budgetCriterion_ = r.budgetCriterion_;
    budgetColumns_ = r.budgetColumns_;
    budgetRows_ = r.budgetRows_;
    calendar_ = r.calendar_;
    rowsToInclude_ = r.rowsToInclude_;
    columnsToInclude_ = r.columnsToInclude_;
    columnsSummary_ = r.columnsSummary_;
    rowsSummary_ = r.rowsSummary_;
    includeSubColumns_ = r.includeSubColumns_;
    openBalanceAsOfEndDate_ = r.openBalanceAsOfEndDate_;
    inUseAccountsOnly_ = r.inUseAccountsOnly_;
    basis_ = std::move(r.basis_);
    detailLevel_ = r.detailLevel_;
    postingStatus_ = r.postingStatus_;
    filter_ = std::move(r.filter_);
    columns_ = std::move(r.columns_);
}

bool QBReport::SameDefinition(const QBReport& o) const {
    // The worked-out dates are compared too, so two reports with the same named macro set on days
    // in different periods count as different. Stored results play no part.
    return reportType_ == o.reportType_ && memorizedName_ == o.memorizedName_ &&
           dateMacro_ == o.dateMacro_ && fromDate_ == o.fromDate_ && toDate_ == o.toDate_ &&
           fiscalYear_ == o.fiscalYear_ && budgetCriterion_ == o.budgetCriterion_ &&
           budgetColumns_ == o.budgetColumns_ && budgetRows_ == o.budgetRows_ &&
           calendar_ == o.calendar_ && rowsToInclude_ == o.rowsToInclude_ &&
           columnsToInclude_ == o.columnsToInclude_ && columnsSummary_ == o.columnsSummary_ &&
           rowsSummary_ == o.rowsSummary_ && includeSubColumns_ == o.includeSubColumns_ &&
           openBalanceAsOfEndDate_ == o.openBalanceAsOfEndDate_ &&
           inUseAccountsOnly_ == o.inUseAccountsOnly_ && basis_ == o.basis_ &&
           detailLevel_ == o.detailLevel_ && postingStatus_ == o.postingStatus_ &&
           filter_ == o.filter_ && columns_ == o.columns_;
}

void QBReport::Build(XMLBuilder& builder) const {
    // XML accepts a missing type, but a request cannot be made without one.
    if (reportType_ == 0) Refuse("The report has no report type.");
    auto type = ReportTypes().FindCode(reportType_);
    if (!type)
        Refuse("The report type " + std::to_string(reportType_) + " is not in the catalogue.");

    pugi::xml_document doc;
    // Going through the text means the request is made from what a saved definition would hold.
    // Refused values and filter combinations raise here or just below, before builder.Reset, so
    // the builder's earlier content survives a failure.
    xml::LoadXml(doc, XML());
    pugi::xml_node root = doc.document_element();
    for (const char* f : {kAccountNames.aggregate, kEntityNames.aggregate, kItemNames.aggregate,
                          kClassNames.aggregate}) {
        if (pugi::xml_node agg = root.child(f)) CheckFilterCombination(agg);
    }

    // The builder must hold a connection, as its edition decides which elements are taken.
    const qbxml::Edition edition = EditionOf(*builder.Connection());
    const qbxml::Element* def = qbxml::Request(edition, type->RequestName());
    // If the connection's edition has no description of this request, the US one is used in its
    // place.
    if (!def) def = qbxml::Request(qbxml::Edition::US, type->RequestName());
    builder.Reset();
    builder.BeginRequest(type->RequestName(), "", "", "");
    for (pugi::xml_node c : root.children()) {
        if (c.type() != pugi::node_element) continue;
        std::string name = c.name();
        // The aging reports name the open-balance date their own way.
        if (def && name == "ReportOpenBalanceAsOf" && !def->Child(name) &&
            def->Child("ReportAgingAsOf")) {
            // The rename touches this parsed copy only; the report and its saved text keep the
            // general name.
            c.set_name("ReportAgingAsOf");
            name = c.name();
        }
        const qbxml::Element* childDef = def ? def->Child(name) : nullptr;
        if (!childDef) continue;  // a member this report does not take
        AddToRequest(builder, *childDef, c, "");
    }
    builder.EndRequest(type->RequestName());
}

std::string QBReport::RequestXML() const {
    // Shows the request without sending it. The edition is that of the connection held by a
    // builder made without arguments.
    XMLBuilder builder;
    Build(builder);
    return builder.RequestText();
}

std::shared_ptr<pugi::xml_document> QBReport::Run() {
    return Run(LibraryRoot::ForThread()->SharedConnection());
}

namespace {

// A response that reports an error raises its status code and message.
void RaiseReportError(const pugi::xml_document& response) {
    // The status code from the response becomes the error number, so callers can tell QuickBooks
    // errors apart by code.
    if (pugi::xml_node rs = FirstErrorResponse(response)) {
        std::string message = rs.attribute("statusMessage").value();
        int32_t code = int32_t(std::atol(rs.attribute("statusCode").value()));
        com::RaiseError(code, "QuickBooks", message);
    }
}

}  // namespace

std::shared_ptr<pugi::xml_document> QBReport::Run(const std::shared_ptr<QBConnection>& connection) {
    XMLBuilder builder(connection);
    Build(builder);
    auto response = builder.SendUnchecked();
    RaiseReportError(*response);
    // Stored only after the error check, so a failed run leaves the previous response and its
    // parsed result in place.
    lastResult_ = response;
    // The parsed view belongs to the old response; without the reset, Result would go on returning
    // the old figures.
    result_.reset();
    return response;
}

std::shared_ptr<pugi::xml_document> QBReport::ResultDocument() {
    return Run();
}

std::shared_ptr<xml::StreamedDocument> QBReport::StreamedResult() {
    XMLBuilder builder(LibraryRoot::ForThread()->SharedConnection());
    Build(builder);
    // The response is handed to the caller and not stored, so a later call to Result does not draw
    // on it.
    auto response = builder.SendStreamed("ReportData");
    RaiseReportError(response->Document());
    return response;
}

const QBReportResult& QBReport::Result() {
    // A request is sent only when no response is stored yet; call Run for fresh figures. The
    // parsed result is made once and then reused, and the returned reference is valid until the
    // next successful Run discards it.
    if (!lastResult_) Run();
    if (!result_)
        result_ = std::make_unique<QBReportResult>(QBReportResult::FromResponse(*lastResult_));
    return *result_;
}

}  // namespace corvalin::accounting
