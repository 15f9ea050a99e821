/*
 * Fills invoice headers and lines for additions and modifications, and logs one error for a row
 * that fails. On an addition, the link rows of the invoice become header links and set linked_.
 * The line code reads that member later to decide whether a line may carry a link of its own, so
 * Prepare has to clear it for each row and AssignValues has to run before the lines. How tax is
 * sent depends on UsesTaxableFlag: either as a tax code reference or as a true or false value on
 * the line.
 */
#include <cctype>
#include <charconv>

#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_filling.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/reference_fields.h"
#include "updater/writers/sales_writers.h"

namespace corvalin::updater {

namespace {

using namespace ref_maps;

constexpr const char* kTable = "invoice";
constexpr const char* kLineKind = "InvoiceLine";
// The column prefix of the customer's sales tax code, shortened where identifiers are.
constexpr const char* kCustomerTaxCodePrefix = "CustomerSalesTaxCodeRef";

WriterSettings InvoiceSettings() {
    return {
        .table = kTable,
        .entity = "Invoice",
        .lineTable = "InvoiceLineDetail",
        .lineKind = kLineKind,
        .selection = QueryUpdatesAddsAndDeletes,
        .deletesAllowed = true,
        .modVersion = "2.1",
        // The column check of this writer tests the check table's list.
        .schemaId = 4,
        .traceFile = "UpdateInvoice.xml",
        .headerRefs =
            {
                Customer(),
                Found("Terms", "Terms", "TermsRef"),
                Found("SalesRep", "SalesRep", "SalesRepRef"),
                Found(kCustomerTaxCodePrefix, "SalesTaxCode", "CustomerSalesTaxCodeRef"),
                Always("ItemSalesTax", "Item", "ItemSalesTaxRef"),
                Found("ShipMethod", "ShipMethod", "ShipMethodRef"),
                Always("Class", "Class", "ClassRef"),
                ARAccount(),
                Template(),
                Always("CustomerMsg", "CustomerMsg", "CustomerMsgRef"),
            },
        .headerFields = field_maps::SalesHeaderFields({}),
        .lineRefs = {Found("Item", "Item", "ItemRef"), Always("Class", "Class", "ClassRef")},
    };
}

// Amounts of a line, sent only for an item that is not of the library's type 5.
const FieldTable& AmountTable() {
    static const FieldTable table = {
        "InvoiceLineDetail",
        kLineKind,
        {},
        {field_maps::Quantity(), field_maps::Amount("Amount"), field_maps::Group(Conv::Rate)},
        [](db::Recordset& lines) {
            // A row with no item, such as one holding only a description, gets no quantity, amount
            // or rate.
            const std::string item = RowItem(lines);
            return !item.empty() && !IsItemType5(item);
        }};
    return table;
}

// These go on a line whatever its item is, unlike the fields of AmountTable.
const std::vector<FieldRule>& OtherLineFields() {
    static const std::vector<FieldRule> fields = {
        field_maps::Date("ServiceDate"),
        field_maps::Description(),
        field_maps::Text("Other1", Gate::Above5HasColumn),
        field_maps::Text("Other2", Gate::Above5HasColumn),
        field_maps::Text("UnitOfMeasure", Gate::NotBlank),
        field_maps::Group(Conv::SerialOrLot),
    };
    return fields;
}

void LogLineCheck(const std::string& field, const std::string& description,
                  const std::string& key) {
    LogError(kTable, "-1", field, description, key);
}

}  // namespace

DoInvoice::DoInvoice() : WriterBase(InvoiceSettings()) {}

// Lists the references that ValidateLineDependencies applies under the same conditions. A change
// to the tax code or inventory site test in one place must be made in the other, or the published
// field map will differ from what is sent.
std::vector<FieldTable> DoInvoice::FieldTables() const {
    std::vector<RefRule> refs;
    if (!UsesTaxableFlag())
        refs.push_back(Always("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef"));
    if (SendsInventorySite(10.0, true)) refs.push_back(InventorySite());
    std::vector<FieldTable> tables = WithLineRefs(WriterBase::FieldTables(), refs);
    // Position 1 is the line table, after the header at position 0. AmountTable is added as a
    // separate entry because its fields depend on the item.
    tables[1].fields = OtherLineFields();
    tables.push_back(AmountTable());
    return tables;
}

bool DoInvoice::Prepare(RowContext& row) {
    // The member outlives the row. If it stayed true after a linked invoice, the next invoice
    // would be handled as linked while its header was being checked.
    linked_ = false;
    return WriterBase::Prepare(row);
}

void DoInvoice::LogNotFound(const RowContext& row) {
    LogNotFoundNamingKey(row);
}

void DoInvoice::LogNoLines(const RowContext& row) {
    LogError(kTable, UpdaterErrorText(code::kNoLineItems), "TxnID",
             "No line items found for provided TxnID. - TxnID: " + row.txnId, row.txnId);
}

bool DoInvoice::ValidateDependancies(RowContext& row) {
    if (!RequireTxnId(row)) return false;
    // Where identifiers are limited the mirror holds the shortened column names.
    const std::string taxCodePrefix =
        ShortenIdentifier(kCustomerTaxCodePrefix, static_cast<int16_t>(30 - 9));
    // The settings are shared by all rows, so the prefix is changed in a copy. The full prefix has
    // 23 characters and the limit passed is 21, so it is too long where shortening applies. The
    // copied rule points into taxCodePrefix, which must therefore stay alive until ApplyRefs
    // returns.
    std::vector<RefRule> refs = Settings().headerRefs;
    for (RefRule& ref : refs) {
        if (std::string_view(ref.prefix) == kCustomerTaxCodePrefix)
            ref.prefix = taxCodePrefix.c_str();
    }
    ApplyRefs(*row.rows, *row.record, refs, &currentPrefix_);
    return true;
}

bool DoInvoice::AssignValues(RowContext& row) {
    WriterBase::AssignValues(row);
    // A modification ends here, so linked_ stays false and linesOptional is left as it was.
    if (row.modify) return RefuseNewLinkRows(row, {"SalesOrder", "Estimate"}, "invoice");
    // Sales orders and estimates this addition bills; an invoice linking one may have no
    // lines of its own. Every link row goes, or the invoice fails saying which one cannot.
    for (const auto& [type, linked] : LinkRows(row.txnId)) {
        const std::string why =
            LinkRowFault(type, linked, {"SalesOrder", "Estimate"}, "a sales order or an estimate",
                         "a new invoice links only sales orders and estimates");
        if (!why.empty()) {
            // The error names TxnID when the link row has no transaction, and TxnType when it has
            // one that cannot be linked.
            LogLineCheck(linked.empty() ? "TxnID" : "TxnType", why, row.txnId);
            return false;
        }
        // Added rather than set, so an invoice billing two sales orders carries two LinkToTxnID
        // values.
        row.record->AddValue("LinkToTxnID", linked);
        linked_ = true;
    }
    row.linesOptional = linked_;
    return true;
}

bool DoInvoice::ValidateLineDependencies(RowContext& row, db::Recordset& lines,
                                         AccountingRecord& line) {
    WriterBase::ValidateLineDependencies(row, lines, line);
    if (!UsesTaxableFlag()) {
        // Where the taxable flag is used, this reference is left out and AssignLineValues sends
        // IsTaxable from the same column group instead.
        ApplyRefs(lines, line, {Always("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef")},
                  &currentPrefix_);
    }
    // Set by hand because SetInventorySite is not given the member, which would otherwise still
    // name the previous reference.
    currentPrefix_ = "InventorySite";
    SetInventorySite(lines, line, 10.0, true, true);
    return true;
}

bool DoInvoice::AssignLineValues(RowContext& row, db::Recordset& lines, AccountingRecord& line) {
    ApplyTable(lines, line, AmountTable());
    ApplyFields(lines, line, OtherLineFields());
    if (UsesTaxableFlag()) {
        // Spaces and case are ignored: " tax " becomes TAX and gives true, while NON or an empty
        // column gives false.
        const std::string code =
            text::Upper(text::Trim(FieldTextByName(lines, "SalesTaxCodeRef_FullName")));
        if (code == "TAX" || code == "NON" || code.empty()) {
            line.SetValue("IsTaxable", code == "TAX" ? "true" : "false");
        } else {
            LogLineCheck("SalesTaxCode", "Value must be TAX, NON, or NULL", row.txnId);
        }
    }
    if (row.modify) RefuseLinkOnAddedLine(lines, line);
    if (!row.modify && linked_) RefuseLineLinkBesideHeaderLinks(lines);
    // A line may carry its own link only on a new invoice without header links, and only where the
    // table has both columns.
    if (!row.modify && !linked_ && HasField(lines, "LinkedTxnID") &&
        HasField(lines, "LinkedTxnLineID")) {
        const std::string txn = FieldTextByName(lines, "LinkedTxnID");
        const std::string txnLine = FieldTextByName(lines, "LinkedTxnLineID");
        // The two link columns go together. A transaction without its line, or a line without its
        // transaction, fails the invoice; both empty means an ordinary line.
        if (!txn.empty() && txnLine.empty()) {
            LogLineCheck("LinkedTxnLineID", "Field cannot be empty", row.txnId);
            return false;
        }
        if (txn.empty() && !txnLine.empty()) {
            LogLineCheck("LinkedTxnID", "Field cannot be empty", row.txnId);
            return false;
        }
        if (!txn.empty()) {
            line.SetValue("LinkToTxn/TxnID", txn);
            line.SetValue("LinkToTxn/TxnLineID", txnLine);
            // The order or estimate the line bills changes with it.
            if (auto linked = HeldAs(txn, {"SalesOrder", "Estimate"})) {
                // Adds the linked order or estimate to what is read back with this invoice, so the
                // local copy picks up the change.
                ReadBackWith(row.txnId, std::move(*linked));
            }
        }
    }
    SetLineCustomFields(lines, line);
    return true;
}

void DoInvoice::OnRowFailed(RowContext& row) {
    // Every failed row is marked, also one whose refusal named a line: the company's
    // answer alone leaves such a row unmarked.
    MarkRecordError(kTable, row.txnId, KeyTxnID);
    // A row can fail before it has a record, or without any error on it; the mark above is then
    // all that is done here.
    if (!row.record || row.record->Errors().empty()) return;
    const RecordError* chosen = &row.record->Errors().front();
    std::string table = kTable;
    if (chosen->number == UpdaterErrorNumber(code::kLineErrors)) {
        const auto& lines = row.record->Lines(kLineKind);
        long position = 0;
        // The field of a line error holds the line's position, counted from 1: "3" selects
        // lines[2]. Text that is no number leaves position at 0, which the range test rejects, and
        // the record's own error is logged instead.
        std::from_chars(chosen->field.data(), chosen->field.data() + chosen->field.size(),
                        position);
        if (position >= 1 && position <= static_cast<long>(lines.size()) &&
            !lines[static_cast<size_t>(position - 1)]->Errors().empty()) {
            chosen = &lines[static_cast<size_t>(position - 1)]->Errors().front();
        }
        // Line errors are logged under invoiceLineDetail, with the field named by the chosen
        // error.
        table += "LineDetail";
        LogError(table, ErrorNumberText(chosen->number), chosen->field, chosen->description,
                 row.txnId);
        return;
    }
    LogError(table, ErrorNumberText(chosen->number), "pelorObjX", chosen->description, row.txnId);
}

}  // namespace corvalin::updater
