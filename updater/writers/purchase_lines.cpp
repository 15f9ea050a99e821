/*
 * Turns the mirror's item and expense rows into the lines of a purchase document for the company.
 * The free functions choose reference and value rules from PurchaseLineRules and the thread's
 * company connection and apply them to one line; PurchaseWriter runs them over a whole document.
 * Prepare checks version and key and empties a modified record's lines, AssignValues adds the
 * header's purchase order links, and BuildLines then builds items, expenses and item groups.
 * AssignValues has to run before BuildLines, because hasHeaderPOLinks_ decides there whether a new
 * document's lines may carry links of their own.
 */
#include "updater/writers/purchase_lines.h"

#include <cctype>
#include <charconv>
#include <optional>

#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/qbxml_data.h"
#include "updater/common/accounting_record.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_filling.h"
#include "updater/common/record_keys.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/reference_fields.h"

namespace corvalin::updater {

namespace {

constexpr const char* kItemLineTable = "txnitemlinedetail";
constexpr const char* kExpenseLineTable = "txnexpenselinedetail";

using text::Upper;

// A version text of the definitions ("8.0") as a number.
double VersionNumber(std::string_view version) {
    // Stays 0 when the text does not begin with a number, so an unreadable version compares as the
    // lowest. from_chars ignores the locale, so "8.0" reads as 8 even where the decimal sign is a
    // comma.
    double number = 0;
    std::from_chars(version.data(), version.data() + version.size(), number);
    return number;
}

// False also when there is no connection, so the rule lists then leave the sales tax code out.
bool NotUsCompany() {
    const auto& connection = UpdaterState().qbConnection;
    return connection && connection->CountryCode() != "US";
}

// The error is filed under the row's IDKEY alone, without the line's own id.
void LogLinkColumn(const std::string& table, const char* column, db::Recordset& lines) {
    LogError(table, "-1", column, "Field cannot be empty", FieldTextByName(lines, "IDKEY"));
}

}  // namespace

// Built anew on each call, because the list depends on the connection's country and qbXML version
// as well as on the writer's rules.
std::vector<RefRule> ItemLineRefs(const PurchaseLineRules& rules) {
    using namespace ref_maps;
    std::vector<RefRule> refs = {Always("Class", "Class", "ClassRef"),
                                 Always("Customer", "Customer", "CustomerRef"), Item()};
    // Outside the US the lines name their sales tax code.
    if (rules.salesTaxCode && NotUsCompany()) {
        refs.push_back(Always("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef"));
    }
    const auto& connection = UpdaterState().qbConnection;
    // The site is left out without a connection or below qbXML 10.0: a connection at 8.0 gets no
    // InventorySite rule even when the writer's rules ask for one.
    if (rules.inventorySite && connection && connection->QBXMLVersion() >= 10.0) {
        refs.push_back(Found("InventorySite", "InventorySite", "InventorySiteRef"));
    }
    return refs;
}

std::vector<RefRule> ExpenseLineRefs(const PurchaseLineRules& rules) {
    using namespace ref_maps;
    std::vector<RefRule> refs = {
        {"Account", "", RefKind::Account, 0, true, "AccountRef", RefSet::Always},
        Always("Class", "Class", "ClassRef"),
        Always("Customer", rules.expenseCustomerList, "CustomerRef")};
    if (rules.salesTaxCode && NotUsCompany()) {
        refs.push_back(Always("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef"));
    }
    return refs;
}

// Applies the reference rules and, under linkCheck, the line's link. A LinkedTxnID without a
// LinkedTxnLineID raises instead of returning false; a line id without a transaction id passes
// here unnoticed. `adding` decides only whether a complete link is also put on the line.
void SetItemLineReferences(db::Recordset& lines, AccountingRecord& line,
                           const PurchaseLineRules& rules, bool adding,
                           std::string* currentPrefix) {
    WriterBase::ApplyRefs(lines, line, ItemLineRefs(rules), currentPrefix);
    if (rules.linkCheck) {
        const std::string txn = FieldTextByName(lines, "LinkedTxnID");
        if (!txn.empty()) {
            const std::string txnLine = FieldTextByName(lines, "LinkedTxnLineID");
            if (txnLine.empty()) {
                com::RaiseError(UpdaterErrorNumber(code::kBase), "ValidateLinedTxn",
                                "You must specify a LinkedTxnLineID");
            }
            // A modification's lines have no link element: the link is checked, not sent.
            if (adding) {
                line.SetValue("LinkToTxn/TxnID", txn);
                line.SetValue("LinkToTxn/TxnLineID", txnLine);
            }
        }
    }
}

std::vector<FieldRule> ItemLineValueFields(const PurchaseLineRules& rules) {
    using namespace field_maps;
    std::vector<FieldRule> fields = {Price("Cost", Gate::NotZero), Description(),
                                     Quantity("Quantity", Gate::NotZero)};
    if (rules.fullValues) fields.push_back(Text("UnitOfMeasure"));
    fields.push_back(Enum("BillableStatus"));
    return fields;
}

// Kept apart from ItemLineValueFields because `applies` is asked row by row and covers its whole
// table: only the amount may depend on the row's item, while cost, quantity and the rest go for
// every item.
FieldTable ItemLineAmounts(const PurchaseLineRules& rules) {
    FieldTable table = {
        kItemLineTable, kItemLineKind, {}, {field_maps::Amount("Amount", Gate::NotZero)}};
    // With full values the amount of an item of the library's type 5 is the company's.
    if (rules.fullValues) {
        table.applies = [](db::Recordset& lines) { return !IsItemType5(RowItem(lines)); };
    }
    return table;
}

const std::vector<FieldRule>& ExpenseLineValueFields() {
    using namespace field_maps;
    // A Null amount sends none; an empty one a 0.
    static const std::vector<FieldRule> fields = {Amount("Amount", Gate::NotNull), Text("Memo"),
                                                  Enum("BillableStatus")};
    return fields;
}

// Puts the amount, the other values and, where allowed, the link on one item line. False means
// half a link was found and logged, and the caller must not go on with the document. With
// linksAllowed false the link columns are not looked at here at all.
bool SetItemLineValues(db::Recordset& lines, AccountingRecord& line, const PurchaseLineRules& rules,
                       bool linksAllowed, const std::string& table) {
    // An amount not sent is read all the same, so that no value of the row goes unchecked.
    const FieldTable amounts = ItemLineAmounts(rules);
    WriterBase::ApplyTable(lines, line, amounts);
    WriterBase::ApplyFields(lines, line, ItemLineValueFields(rules));
    // A table without both columns simply has no links. With them, both empty is no link and both
    // filled is sent; a line id of "5" with no transaction id is logged against LinkedTxnID, the
    // reverse against LinkedTxnLineID.
    if (linksAllowed && HasField(lines, "LinkedTxnID") && HasField(lines, "LinkedTxnLineID")) {
        const std::string txn = FieldTextByName(lines, "LinkedTxnID");
        const std::string txnLine = FieldTextByName(lines, "LinkedTxnLineID");
        if (txn.empty() && !txnLine.empty()) {
            LogLinkColumn(table, "LinkedTxnID", lines);
            return false;
        }
        if (!txn.empty() && txnLine.empty()) {
            LogLinkColumn(table, "LinkedTxnLineID", lines);
            return false;
        }
        if (!txn.empty()) {
            line.SetValue("LinkToTxn/TxnID", txn);
            line.SetValue("LinkToTxn/TxnLineID", txnLine);
        }
    }
    return true;
}

void SetExpenseLineReferences(db::Recordset& lines, AccountingRecord& line,
                              const PurchaseLineRules& rules, std::string* currentPrefix) {
    WriterBase::ApplyRefs(lines, line, ExpenseLineRefs(rules), currentPrefix);
}

void SetExpenseLineValues(db::Recordset& lines, AccountingRecord& line) {
    WriterBase::ApplyFields(lines, line, ExpenseLineValueFields());
}

PurchaseWriter::PurchaseWriter(WriterSettings settings, PurchaseLineRules rules)
    : WriterBase(std::move(settings)), rules_(rules) {}

// Looks up the add or modify request in the qbXML definitions of the connection's edition and
// checks the version it exists since. True lets the row go on, which includes having no connection
// to check against. `ownVersion` may be null, and then no version is exempt from the check.
bool CheckPublishedVersion(const std::string& entity, bool modify, const std::string& table,
                           const char* ownVersion, const std::string& key) {
    const auto& connection = UpdaterState().qbConnection;
    if (!connection) return true;
    const qbxml::Element* request =
        qbxml::Request(connection->IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada,
                       entity + (modify ? "ModRq" : "AddRq"));
    if (!request) {
        // A kind the company cannot modify is told by the preparation that follows.
        if (modify) return true;
        // The edition cannot add such a record at all.
        LogError(table, UpdaterErrorText(code::kVersionAdd), "QuickBooks Version", kVersionAddText,
                 key);
        return false;
    }
    if (request->since.empty()) return true;
    // A request no newer than ownVersion is not checked here. With ownVersion "6.0", a request
    // since "6.0" passes at once, while one since "8.0" goes on to CheckQBVersion.
    if (ownVersion != nullptr && !(VersionNumber(request->since) > VersionNumber(ownVersion))) {
        return true;
    }
    return CheckQBVersion(request->since, table, modify ? IsUpdating : IsAdding, key);
}

bool PurchaseWriter::Prepare(RowContext& row) {
    const WriterSettings& settings = Settings();
    if (!CheckPublishedVersion(settings.entity, row.modify, settings.table,
                               row.modify ? settings.modVersion : nullptr, row.txnId)) {
        return false;
    }
    // Without a key there is nothing to look up; the row fails alone.
    if (row.modify && !RequireTxnId(row)) return false;
    if (!WriterBase::Prepare(row)) return false;
    // BuildLines adds the lines again from the mirror's rows, so those already on the record are
    // cleared first or they would stand there twice. BuildLines still asks LinesAsRead for the
    // item lines the company held.
    if (row.modify) {
        row.record->ClearLines(kItemLineKind);
        row.record->ClearLines(kExpenseLineKind);
    }
    return true;
}

bool PurchaseWriter::AssignValues(RowContext& row) {
    if (!WriterBase::AssignValues(row)) return false;
    // The flag outlives the row: without this reset, a document with header links would switch off
    // line links for the next document this writer handles.
    hasHeaderPOLinks_ = false;
    if (!rules_.purchaseOrderLinks) return true;
    if (row.modify) return RefuseNewLinkRows(row, {"PurchaseOrder"}, "document");
    // Every link row goes, or the document fails saying which one cannot: a purchase order
    // named by its TxnType, or by its TxnID alone as the mirror holds it.
    for (const auto& [type, linked] : LinkRows(row.txnId)) {
        const std::string why =
            LinkRowFault(type, linked, {"PurchaseOrder"}, "a purchase order",
                         "a new bill or item receipt links only purchase orders");
        if (!why.empty()) {
            // The error names the column at fault: TxnID when the link row gives no transaction,
            // otherwise TxnType.
            LogError(Settings().table, "-1", linked.empty() ? "TxnID" : "TxnType", why, row.txnId);
            return false;
        }
        row.record->AddValue("LinkToTxnID", linked);
        hasHeaderPOLinks_ = true;
    }
    return true;
}

bool PurchaseWriter::BuildLines(RowContext& row) {
    const int32_t itemCount = CountRecordLines(kItemLineTable, row.txnId, row.modify);
    const int32_t expenseCount = CountRecordLines(kExpenseLineTable, row.txnId, row.modify);
    // A document whose only lines are in item groups is let through. With 0 item rows, 0 expense
    // rows and no group, it is logged as having no lines.
    if (itemCount + expenseCount < 1 && !HoldsLineGroups(row, "ItemGroupLine")) {
        LogNoLines(row);
        return false;
    }
    // The company removes every item line outside the groups only together with the groups,
    // so such a change cannot be carried; said, not left undone in silence.
    if (itemCount < 1 && HoldsLineGroups(row, "ItemGroupLine") &&
        !row.record->LinesAsRead(kItemLineKind).empty()) {
        LogError(Settings().table, UpdaterErrorText(code::kNoLineItems), "TxnID",
                 "Every item line outside the item groups was removed, and the company removes "
                 "those only with the groups. Keep one, or remove them in the company. Nothing "
                 "was sent.",
                 row.txnId);
        return false;
    }
    const std::string table = Settings().table;
    // Lines may carry links only in a new document whose header has none, so one document never
    // links purchase orders both ways.
    const bool linksAllowed = rules_.lineLinks && !row.modify && !hasHeaderPOLinks_;
    struct Kind {
        const char* lineTable;
        int32_t count;
        const char* lineKind;
        const char* label;
        const char* referenceStep;
        const char* valueStep;
        bool item;
    };
    // Both kinds go through the same loop, items first; the step names and label tell in the error
    // log which kind failed.
    const Kind kinds[] = {
        {kItemLineTable, itemCount, kItemLineKind, ":TxnItemLine", "ValidateItemChildDependencies",
         "AssignItemChildValues", true},
        {kExpenseLineTable, expenseCount, kExpenseLineKind, ":TxnExpenseLine",
         "ValidateExpenseChildDependencies", "AssignExpenseChildValues", false},
    };
    for (const Kind& kind : kinds) {
        if (kind.count < 1) continue;
        auto lines = GetRecordLines(kind.lineTable, row.txnId, row.modify, "");
        const std::string label = table + kind.label;
        // Stops at the count taken above or at the end of the rows, whichever comes first; a null
        // recordset gives no lines.
        for (int32_t i = 0; i < kind.count && lines && !lines->Eof(); ++i) {
            auto line = RowLine(row, *lines, kind.lineKind);
            const std::string key =
                FieldText(lines->Fields("IDKEY")) + ":" + FieldTextByName(*lines, "TxnLineID");
            // The values step runs only when the references step succeeded, so a line with a bad
            // reference is reported once and its values are not tried.
            const bool ok =
                RunStep(kind.referenceStep, label, key,
                        [&] {
                            if (kind.item) {
                                SetItemLineReferences(*lines, *line, rules_, !row.modify,
                                                      &currentPrefix_);
                            } else {
                                SetExpenseLineReferences(*lines, *line, rules_, &currentPrefix_);
                            }
                            return true;
                        }) &&
                RunStep(kind.valueStep, label, key, [&] {
                    if (!kind.item) {
                        SetExpenseLineValues(*lines, *line);
                        return true;
                    }
                    // Has to be asked separately: in a modification linksAllowed is false, so
                    // SetItemLineValues would pass over a link on an added line without a word.
                    if (row.modify) RefuseLinkOnAddedLine(*lines, *line);
                    return SetItemLineValues(*lines, *line, rules_, linksAllowed, table);
                });
            // One failing line fails the whole document; the lines after it are not tried.
            if (!ok) return false;
            // The purchase order a line receives changes with it.
            if (const std::string linked = line->Value("LinkToTxn/TxnID"); !linked.empty()) {
                if (auto order = HeldAs(linked, {"PurchaseOrder"})) {
                    ReadBackWith(row.txnId, std::move(*order));
                }
            }
            lines->MoveNext();
        }
    }
    const std::string label = table + ":TxnItemLine";
    // Lines inside item groups go through the same two steps, but with `adding` and linksAllowed
    // both false: a link on them is checked or refused, never sent. The outcome of the groups is
    // the outcome of BuildLines.
    return BuildGroupLines(
        row, kItemLineTable, kItemLineKind, "ItemGroupLine",
        [&](db::Recordset& lines, AccountingRecord& line) {
            const std::string key =
                FieldText(lines.Fields("IDKEY")) + ":" + FieldTextByName(lines, "TxnLineID");
            return RunStep("ValidateItemChildDependencies", label, key,
                           [&] {
                               SetItemLineReferences(lines, line, rules_, false, &currentPrefix_);
                               return true;
                           }) &&
                   RunStep("AssignItemChildValues", label, key, [&] {
                       RefuseLinkOnAddedLine(lines, line);
                       return SetItemLineValues(lines, line, rules_, false, table);
                   });
        });
}

std::vector<FieldTable> PurchaseWriter::FieldTables() const {
    // The header's table has an empty line kind, which sets it apart from the two line tables. The
    // line rules are worked out at the call, so they follow the connection open at that time.
    return {
        {Settings().table, "", Settings().headerRefs, Settings().headerFields},
        {kItemLineTable, kItemLineKind, ItemLineRefs(rules_), ItemLineValueFields(rules_)},
        {kExpenseLineTable, kExpenseLineKind, ExpenseLineRefs(rules_), ExpenseLineValueFields()}};
}

void PurchaseWriter::ReplaceKey(const std::string& oldKey, const std::string& newKey) {
    ReplaceTxnKeyItemExpense(oldKey, newKey, Settings().table);
}

void PurchaseWriter::LogNoLines(const RowContext& row) {
    // Both detail tables are named as the column, since a row in either one would have been
    // enough.
    LogError(Settings().table, UpdaterErrorText(code::kNoLineItems),
             "TxnItemLineDetail, TxnExpenseLineDetail", "No line items found for provided TxnID.",
             row.txnId);
}

}  // namespace corvalin::updater
