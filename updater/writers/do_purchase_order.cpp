#include <optional>

#include "platform/accounting/qb_connection.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/company_lists.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_filling.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/writers/banking_support.h"
#include "updater/writers/banking_writers.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/reference_fields.h"

namespace corvalin::updater {

namespace {

using namespace banking;
using namespace ref_maps;
using namespace field_maps;

constexpr const char* kTable = "purchaseorder";
constexpr const char* kLineTable = "PurchaseOrderLineDetail";
constexpr const char* kLineKind = "PurchaseOrderLine";
// Item types whose lines go empty: sales tax groups and groups.
constexpr int32_t kSalesTaxGroupItem = 9;
constexpr int32_t kGroupItem = 10;

// The address parts but the state (AssignValues sets it from the state or province column).
std::vector<FieldSpec> AddressFields(const char* prefix, const char* postalCode) {
    std::vector<FieldSpec> fields;
    const std::pair<std::string, const char*> parts[] = {
        {"addr1", "Addr1"}, {"addr2", "Addr2"},     {"addr3", "Addr3"},        {"addr4", "Addr4"},
        {"city", "City"},   {"country", "Country"}, {postalCode, "PostalCode"}};
    for (const auto& [column, element] : parts) {
        fields.push_back({std::string(prefix) + "_" + column, std::string(prefix) + "/" + element,
                          Conv::Text, Gate::Always});
    }
    return fields;
}

WriterSettings PurchaseOrderSettings() {
    return {
        .table = kTable,
        .entity = "PurchaseOrder",
        .lineTable = kLineTable,
        .lineKind = kLineKind,
        .lineLabel = "PurchaseOrderLineDetail",
        .modVersion = "2.1",
        .schemaId = 21,
        .traceFile = "UpdatePurchaseOrder.xml",
        .headerRefs = {Always("Vendor", "Vendor", "VendorRef"),
                       Always("Terms", "Terms", "TermsRef"), Always("Class", "Class", "ClassRef"),
                       Always("ShipMethod", "ShipMethod", "ShipMethodRef"),
                       Always("ShipToEntity", "Entity", "ShipToEntityRef")},
        .headerFields =
            Join({{Date("DueDate"), Date("ExpectedDate"), Text("FOB"), Bool("IsToBePrinted"),
                   Text("Memo"), Text("RefNumber", Gate::NotBlank)},
                  AddressFields("ShipAddress", "PostalCode"),
                  {Date("TxnDate")},
                  AddressFields("VendorAddress", "postalcode"),
                  {Text("VendorMsg"), Bool("IsToBeEmailed", Gate::Above5HasColumn),
                   Text("Other1", Gate::Above5HasColumn), Text("Other2", Gate::Above5HasColumn)}}),
        .lineRefs = {Always("Class", "Class", "ClassRef"),
                     Always("Customer", "Customer", "CustomerRef")},
        .lineFields = {Price("Rate"), Description(), Quantity(), Date("ServiceDate"),
                       // Read only where the table has the column (the Canadian line table
                       // has none).
                       Text("UnitOfMeasure", Gate::HasColumn)},
    };
}

// Sent only for an item that is not of the library's type 5.
const FieldSpec kLineAmount = Amount("Amount");

const std::vector<FieldSpec>& LateLineFields() {
    static const std::vector<FieldSpec> fields = {Text("Other1", Gate::Above5HasColumn),
                                                  Text("Other2", Gate::Above5HasColumn),
                                                  Group(Conv::LineCustomFields)};
    return fields;
}

// The state part of both addresses: a Canadian mirror and company name it a province.
std::vector<FieldSpec> StateFields() {
    const bool provinces = UpdaterState().hasProvinceColumns;
    std::vector<FieldSpec> fields;
    for (const std::string prefix : {"ShipAddress", "VendorAddress"}) {
        fields.push_back({prefix + (provinces ? "_Province" : "_State"),
                          prefix + (provinces ? "/Province" : "/State"), Conv::Text, Gate::Always});
    }
    return fields;
}

bool UsCompany() {
    const auto& connection = UpdaterState().qbConnection;
    return connection && connection->CountryCode() == "US";
}

RefSpec SalesTaxCode() {
    return Always("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef");
}

}  // namespace

DoPurchaseOrder::DoPurchaseOrder() : WriterBase(PurchaseOrderSettings()) {}

void DoPurchaseOrder::LogNotFound(const RowContext& row) {
    LogError(kTable, UpdaterErrorText(code::kTxnNotFound), "TxnID",
             "The transaction selected to update was not found in QuickBooks.", row.txnId);
}

std::vector<FieldTable> DoPurchaseOrder::FieldTables() const {
    std::vector<FieldTable> tables = WriterBase::FieldTables();
    tables[0].fields = Join({tables[0].fields, StateFields()});
    FieldTable& lines = tables[1];
    lines.refs.insert(lines.refs.begin(), Found("Item", "Item", "ItemRef"));
    if (!UsCompany()) lines.refs.push_back(SalesTaxCode());
    lines.fields = Join({lines.fields, {kLineAmount}, LateLineFields()});
    return tables;
}

bool DoPurchaseOrder::AssignValues(RowContext& row) {
    db::Recordset& rs = *row.rows;
    WriterBase::AssignValues(row);
    ApplyFields(rs, *row.record, StateFields());
    // Only a modification can close or reopen an order, and only a value the order does
    // not already have is sent.
    db::Field& closed = rs.Fields("IsManuallyClosed");
    if (row.modify && !closed.Value().IsNull()) {
        const bool wanted = FieldBool(closed);
        const bool current = UpperText(row.record->Value("IsManuallyClosed")) == "TRUE";
        if (wanted != current) row.record->SetValue("IsManuallyClosed", wanted ? "true" : "false");
    }
    SetTxnCustomFields(rs, *row.record, false);
    return true;
}

bool DoPurchaseOrder::BuildLines(RowContext& row) {
    // "UPDATEHO" sends the header alone.
    if (row.modify && ReadMark(FieldText(row.rows->Fields("Status"))) == kStatusUpdateHeaderOnly) {
        return true;
    }
    const int32_t count = CountPendingRows(kLineTable, 0, row.txnId);
    if (count < 1) {
        LogNoLines(row);
        return false;
    }
    auto lines = GetRecordSet(kLineTable, 0, row.txnId, "");
    for (int32_t i = 0; i < count && !lines->Eof(); ++i) {
        auto line = RowLine(row, *lines, kLineKind);
        const std::string key = LineKey(*lines);
        bool takesValues = true;
        if (!RunStep("ValidateItemChildDependencies",
                     std::string(kTable) + ":PurchaseOrderLineDetail", key, [&] {
                         takesValues = LineReferences(*lines, *line);
                         return true;
                     })) {
            return false;
        }
        if (takesValues && !RunStep("AssignItemChildValues",
                                    std::string(kTable) + ":PurchaseOrderItemLine", key, [&] {
                                        LineValues(*lines, *line);
                                        return true;
                                    })) {
            return false;
        }
        lines->MoveNext();
    }
    return true;
}

bool DoPurchaseOrder::LineReferences(db::Recordset& lines, AccountingRecord& line) {
    currentPrefix_ = "Item";
    std::string itemList = "Item";
    const std::string item = FetchListRef(lines, "Item", itemList, false);
    if (!item.empty()) {
        // The type is looked up whether the line names its item by ListID or by full name.
        const std::optional<ListEntry> entry =
            CompanyLists(UpdaterState().qbConnection).Items().FindByFullName(item);
        if (entry && (entry->typeCode == kSalesTaxGroupItem || entry->typeCode == kGroupItem)) {
            return false;
        }
        line.SetValue("ItemRef/FullName", item);
        ApplyRefs(lines, line, Settings().lineRefs, &currentPrefix_);
    }
    if (!UsCompany()) ApplyRefs(lines, line, {SalesTaxCode()}, &currentPrefix_);
    return true;
}

void DoPurchaseOrder::LineValues(db::Recordset& lines, AccountingRecord& line) {
    ApplyFields(lines, line, Settings().lineFields);
    const std::string item = line.Value("ItemRef/FullName");
    std::optional<std::string> amount = ConvertField(lines, kLineAmount);
    if (amount && (item.empty() || !IsItemType5(item))) line.SetValue("Amount", std::move(*amount));
    ApplyFields(lines, line, LateLineFields());
}

}  // namespace corvalin::updater
