/*
 * Turns a pending purchase order row and its item rows into the header and lines of one accounting
 * record. The settings and field tables pair columns with elements; AssignValues fills the header
 * from them and BuildLines fills the lines. Every line goes through LineReferences first, whose
 * result decides whether LineValues may fill the rest, so the two must run in that order. The
 * country of the connected company and the province flag in the updater state are read at each
 * call and decide on the sales tax code and the state columns.
 */
#include <optional>

#include "platform/accounting/qb_connection.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_filling.h"
#include "updater/common/record_response.h"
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
// BuildLines appends "Group" to this to get the kind of the group lines, PurchaseOrderLineGroup,
// so a change here renames both kinds.
constexpr const char* kLineKind = "PurchaseOrderLine";
// Item types whose lines go empty: sales tax groups and groups.
constexpr int32_t kSalesTaxGroupItem = 9;
constexpr int32_t kGroupItem = 10;

// The address parts but the state (AssignValues sets it from the state or province column).
std::vector<FieldRule> AddressFields(const char* prefix, const char* postalCode) {
    std::vector<FieldRule> fields;
    // The first of each pair ends the column name and the second the element name: with the prefix
    // ShipAddress, addr1 gives the column ShipAddress_addr1 and the element ShipAddress/Addr1. The
    // postal code column is a parameter because the two addresses spell it differently, PostalCode
    // and postalcode.
    const std::pair<std::string, const char*> parts[] = {
        {"addr1", "Addr1"}, {"addr2", "Addr2"},     {"addr3", "Addr3"},        {"addr4", "Addr4"},
        {"city", "City"},   {"country", "Country"}, {postalCode, "PostalCode"}};
    for (const auto& [column, element] : parts) {
        fields.push_back({std::string(prefix) + "_" + column, std::string(prefix) + "/" + element,
                          Conv::Text, Gate::Always});
    }
    return fields;
}

// Built once per writer, at construction. The state fields are left out because their names depend
// on a flag that StateFields reads at the time of each call; FieldTables and AssignValues add
// them.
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
                  // Only a modification can close or reopen an order.
                  {ModifyOnly(Bool("IsManuallyClosed", Gate::NotBlank))},
                  {Text("VendorMsg"), Bool("IsToBeEmailed", Gate::Above5HasColumn),
                   Text("Other1", Gate::Above5HasColumn), Text("Other2", Gate::Above5HasColumn)}}),
    };
}

// Whether a line names a group or sales tax group, whose line goes empty (the type is looked
// up whether the line names its item by ListID or by full name).
bool IsGroupType(std::optional<int32_t> type) {
    // An empty optional is unequal to both numbers, so an item without a known type counts as an
    // ordinary one.
    return type == kSalesTaxGroupItem || type == kGroupItem;
}

// A line without an item is no group line, and the empty test comes first so that such a line
// costs no type look-up.
bool GroupLine(db::Recordset& lines) {
    const std::string item = RowItem(lines);
    return !item.empty() && IsGroupType(ItemTypeCode(item));
}

// The line of an item (its class and customer only with the item).
const FieldTable& ItemLines() {
    // Built on the first call and shared by reference from then on. LineReferences picks the
    // references by position, 0 for the item, 1 for the class and 2 for the customer, so a new
    // order here must be matched there.
    static const FieldTable table = {
        kLineTable,
        kLineKind,
        {Found("Item", "Item", "ItemRef"), Always("Class", "Class", "ClassRef"),
         Always("Customer", "Customer", "CustomerRef")},
        {Price("Rate"), Description(), Quantity(), Date("ServiceDate"),
         // Read only where the table has the column (the Canadian line table has none).
         Text("UnitOfMeasure", Gate::HasColumn), Text("Other1", Gate::Above5HasColumn),
         Text("Other2", Gate::Above5HasColumn), Group(Conv::LineCustomFields)},
        [](db::Recordset& lines) { return !GroupLine(lines); }};
    return table;
}

// The amount, but for an item of the library's type 5.
const FieldTable& LineAmounts() {
    static const FieldTable table = {
        kLineTable, kLineKind, {}, {Amount("Amount")}, [](db::Recordset& lines) {
            const std::string item = RowItem(lines);
            // A line without an item keeps its amount, since there is no type that could rule it
            // out.
            if (item.empty()) return true;
            // One look-up for both questions: each asks the company.
            const std::optional<int32_t> type = ItemTypeCode(item);
            // Types 9, 10 and 5 give false and the line gets no amount. An empty type differs from
            // all three, so the amount applies then.
            return !IsGroupType(type) && type != 5;
        }};
    return table;
}

// The state part of both addresses: a Canadian mirror and company name it a province.
std::vector<FieldRule> StateFields() {
    // Read at each call and not kept in a static, so the names follow the flag's present value.
    // With the flag set, the ship address gives ShipAddress_Province and ShipAddress/Province;
    // without it, ShipAddress_State and ShipAddress/State.
    const bool provinces = UpdaterState().hasProvinceColumns;
    std::vector<FieldRule> fields;
    for (const std::string prefix : {"ShipAddress", "VendorAddress"}) {
        fields.push_back({prefix + (provinces ? "_Province" : "_State"),
                          prefix + (provinces ? "/Province" : "/State"), Conv::Text, Gate::Always});
    }
    return fields;
}

// Without a connection this is false, so the callers then treat the company as one outside the US
// and include the sales tax code.
bool UsCompany() {
    const auto& connection = UpdaterState().qbConnection;
    return connection && connection->CountryCode() == "US";
}

// FieldTables and LineReferences both take the rule from here, so the column that is described and
// the one that is filled stay the same.
RefRule SalesTaxCode() {
    return Always("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef");
}

}  // namespace

DoPurchaseOrder::DoPurchaseOrder() : WriterBase(PurchaseOrderSettings()) {}

void DoPurchaseOrder::LogNotFound(const RowContext& row) {
    LogError(kTable, UpdaterErrorText(code::kTxnNotFound), "TxnID",
             std::string("The transaction selected to update was not found in QuickBooks. ") +
                 kClearRowText,
             row.txnId);
}

std::vector<FieldTable> DoPurchaseOrder::FieldTables() const {
    std::vector<FieldTable> tables = {
        {kTable, "", Settings().headerRefs, Join({Settings().headerFields, StateFields()})},
        ItemLines(),
        LineAmounts()};
    // Outside the US every line names its sales tax code, a group's too.
    if (!UsCompany()) tables.push_back({kLineTable, kLineKind, {SalesTaxCode()}, {}});
    return tables;
}

bool DoPurchaseOrder::AssignValues(RowContext& row) {
    db::Recordset& rs = *row.rows;
    WriterBase::AssignValues(row);
    ApplyFields(rs, *row.record, StateFields());
    SetTxnCustomFields(rs, *row.record, false);
    return true;
}

// Adds the plain lines first and the group lines after them. The first step that fails ends the
// method with false, so no group line is begun after a failed plain line.
bool DoPurchaseOrder::BuildLines(RowContext& row) {
    // "UPDATEHO" sends the header alone.
    if (row.modify && ReadMark(FieldText(row.rows->Fields("Status"))) == kStatusUpdateHeaderOnly) {
        // Leaves before the lines are counted, so a header-only modification is not refused for
        // having none.
        return true;
    }
    const int32_t count = CountRecordLines(kLineTable, row.txnId, row.modify);
    // An order is refused when it has neither plain lines nor line groups. The groups are looked
    // for only when the count is below 1; if there are some, the loop below is skipped and
    // BuildGroupLines adds all the lines.
    if (count < 1 && !HoldsLineGroups(row, std::string(kLineKind) + "Group")) {
        LogNoLines(row);
        return false;
    }
    auto lines = count > 0 ? GetRecordLines(kLineTable, row.txnId, row.modify, "") : nullptr;
    // The pointer is tested before Eof because a count of 0 leaves it null. The loop ends at the
    // count or at the last row, whichever comes first, so a row added or removed after the count
    // does no harm to it.
    for (int32_t i = 0; i < count && lines && !lines->Eof(); ++i) {
        auto line = RowLine(row, *lines, kLineKind);
        const std::string key = LineKey(*lines);
        // Carries the answer of the first step to the second. The step itself returns true either
        // way, because a line that takes no values is not a failure.
        bool takesValues = true;
        if (!RunStep("ValidateItemChildDependencies",
                     std::string(kTable) + ":PurchaseOrderLineDetail", key, [&] {
                         takesValues = LineReferences(*lines, *line);
                         return true;
                     })) {
            return false;
        }
        // A group's line keeps no value; its columns are read all the same.
        if (!RunStep("AssignItemChildValues", std::string(kTable) + ":PurchaseOrderItemLine", key,
                     [&] {
                         if (takesValues) {
                             LineValues(*lines, *line);
                         } else {
                             CheckFields(*lines, ItemLines().fields);
                             CheckFields(*lines, LineAmounts().fields);
                         }
                         return true;
                     })) {
            return false;
        }
        lines->MoveNext();
    }
    return BuildGroupLines(row, kLineTable, kLineKind, std::string(kLineKind) + "Group",
                           [&](db::Recordset& groupLines, AccountingRecord& line) {
                               const std::string key = LineKey(groupLines);
                               bool takesValues = true;
                               // The && keeps the second step from running after a failed first
                               // one, and the first must have set takesValues before the second
                               // reads it.
                               return RunStep("ValidateItemChildDependencies",
                                              std::string(kTable) + ":PurchaseOrderLineDetail", key,
                                              [&] {
                                                  takesValues = LineReferences(groupLines, line);
                                                  return true;
                                              }) &&
                                      RunStep("AssignItemChildValues",
                                              std::string(kTable) + ":PurchaseOrderItemLine", key,
                                              [&] {
                                                  if (takesValues) LineValues(groupLines, line);
                                                  return true;
                                              });
                           });
}

// Fills the references of a line and returns whether LineValues may follow. False means that the
// line stays empty, not that something failed.
bool DoPurchaseOrder::LineReferences(db::Recordset& lines, AccountingRecord& line) {
    if (!ItemLines().AppliesTo(lines)) return false;
    const std::vector<RefRule>& refs = ItemLines().refs;
    // The item goes first and alone because the next test reads its result from the record. If
    // ItemRef/FullName is still empty there, the line gets neither class nor customer.
    ApplyRefs(lines, line, {refs[0]}, &currentPrefix_);
    if (!line.Value("ItemRef/FullName").empty()) {
        ApplyRefs(lines, line, {refs[1], refs[2]}, &currentPrefix_);
    }
    // Stands outside the item test, so a line without an item has its sales tax code applied too.
    if (!UsCompany()) ApplyRefs(lines, line, {SalesTaxCode()}, &currentPrefix_);
    return true;
}

// Call this only after LineReferences returned true: the item fields are applied here without the
// condition of their table. The amount is passed as a whole table, which brings its own condition
// on the item type.
void DoPurchaseOrder::LineValues(db::Recordset& lines, AccountingRecord& line) {
    ApplyFields(lines, line, ItemLines().fields);
    ApplyTable(lines, line, LineAmounts());
}

}  // namespace corvalin::updater
