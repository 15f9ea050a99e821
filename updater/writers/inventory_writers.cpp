#include <optional>

#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/company_lists.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_keys.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/writers/banking_support.h"
#include "updater/writers/banking_writers.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/purchase_lines.h"
#include "updater/writers/reference_fields.h"
#include "updater/writers/sales_writers.h"

namespace corvalin::updater {

namespace {

using namespace banking;
using namespace field_maps;

constexpr const char* kAdjustment = "inventoryadjustment";
constexpr const char* kTransfer = "TransferInventory";
constexpr const char* kBuild = "BuildAssembly";
// Item types of the library that hold stock: inventory and inventory assembly.
constexpr int32_t kInventoryItem = 2;
constexpr int32_t kAssemblyItem = 11;

// Memo, RefNumber and the transaction date, shared by adjustments and transfers.
std::vector<FieldRule> InventoryHeaderFields() {
    return {Text("Memo"), Text("RefNumber"), Date("TxnDate")};
}

WriterSettings AdjustmentSettings() {
    return {
        .table = kAdjustment,
        .entity = "InventoryAdjustment",
        .lineTable = "InventoryAdjustmentLineDetail",
        .lineKind = "InventoryAdjustmentLine",
        .selection = QueryAdds,
        .updateAllowed = false,
        .schemaId = 12,
        .traceFile = "UpdateInventoryAdjustment.xml",
        .headerRefs = {ref_maps::Found("Customer", "Customer", "CustomerRef"),
                       ref_maps::Found("Class", "Class", "ClassRef"),
                       {"Account", "", RefKind::Account, 0, true, "AccountRef", RefSet::Always}},
        .headerFields = InventoryHeaderFields(),
        // The site location, serial and lot number go inside a quantity adjustment
        // (AssignLineQuantities).
        .lineRefs = {ref_maps::Item(),
                     {"InventorySiteLocation", "InventorySiteLocation", RefKind::List, 0, false,
                      "QuantityAdjustment/InventorySiteLocationRef", RefSet::WhenFound}},
        // Sent as a quantity adjustment, or a value adjustment when a value is given
        // (AssignLineQuantities).
        .lineFields = {Quantity("QuantityDifference", Gate::Always),
                       Amount("ValueDifference", Gate::Always),
                       Under("QuantityAdjustment", Text("SerialNumber", Gate::HasColumn)),
                       Under("QuantityAdjustment", Text("LotNumber", Gate::HasColumn))},
    };
}

WriterSettings TransferSettings() {
    return {
        .table = kTransfer,
        .entity = "TransferInventory",
        .lineTable = "transferinventorylinedetail",
        .lineKind = "TransferInventoryLine",
        .selection = QueryAdds,
        .updateAllowed = false,
        // No column check for this table.
        .schemaId = 0,
        .traceFile = "UpdateInventoryTransfer.xml",
        .headerRefs = {{"FromInventorySite", "InventorySite", RefKind::List, 0, true,
                        "FromInventorySiteRef", RefSet::Always},
                       {"ToInventorySite", "InventorySite", RefKind::List, 0, true,
                        "ToInventorySiteRef", RefSet::Always}},
        .headerFields = InventoryHeaderFields(),
        .lineRefs = {ref_maps::Item()},
        .lineFields = {{"QuantityTransferred", "QuantityToTransfer", Conv::Quantity, Gate::Always},
                       Group(Conv::SerialOrLot)},
    };
}

WriterSettings BuildSettings() {
    return {
        .table = kBuild,
        .entity = "BuildAssembly",
        .traceFile = "UpdateBuildAssembly.xml",
        .headerFields = {Text("RefNumber"), Text("Memo"), Quantity("QuantityToBuild", Gate::Always),
                         Date("TxnDate"), Bool("MarkPendingIfRequired", Gate::HasColumn)},
    };
}

double Version() {
    const auto& connection = UpdaterState().qbConnection;
    return connection ? connection->QBXMLVersion() : 0.0;
}

// A reference of a line, sent as a new line: its ListID and full name must name one entry,
// unless the company's line of that id (`held`, when the record has it) named the entry by
// that ListID (a full name beside it may be stale).
std::string ListRef(db::Recordset& rs, const char* prefix, const char* list, bool required,
                    const AccountingRecord* held) {
    std::string listName = list;
    const HeldRef heldRef =
        held ? WriterBase::HeldReference(*held, std::string(prefix) + "Ref") : HeldRef{};
    // The company's own name for the entry passes as it holds it; only a changed one is checked.
    CheckChangedRefText(rs, prefix, RefList{RefList::Kind::Named, listName}, heldRef);
    return FetchListRef(rs, prefix, listName, required, heldRef);
}

}  // namespace

// --- Adjustments and transfers ---

InventoryWriter::InventoryWriter(WriterSettings settings) : WriterBase(std::move(settings)) {}

bool InventoryWriter::ValidateDependancies(RowContext& row) {
    if (!RequireTxnId(row)) return false;
    try {
        ApplyRefs(*row.rows, *row.record, HeaderRefs(), &currentPrefix_);
    } catch (const com::ComError& error) {
        // A reference that names no entry fails this row alone; the rows after it are
        // still sent.
        LogError(Settings().table, ErrorNumberText(error.number), "Critical", error.description,
                 row.txnId);
        return false;
    }
    return true;
}

std::vector<RefRule> InventoryWriter::HeaderRefs() const {
    return Settings().headerRefs;
}

std::vector<FieldTable> InventoryWriter::FieldTables() const {
    std::vector<FieldTable> tables = WriterBase::FieldTables();
    tables[0].refs = HeaderRefs();
    return tables;
}

bool InventoryWriter::BuildLines(RowContext& row) {
    const char* table = Settings().lineTable;
    const int32_t count = CountPendingRows(table, 0, row.txnId);
    if (count < 1) {
        LogNoLines(row);
        return false;
    }
    auto lines = GetRecordSet(table, 0, row.txnId, "");
    for (int32_t i = 0; i < count && !lines->Eof(); ++i) {
        std::shared_ptr<AccountingRecord> line;
        bool wrongType = false;
        const bool found =
            RunStep("ValidateItemChildDependencies", LineErrorLabel(), LineKey(*lines), [&] {
                const AccountingRecord* held =
                    row.modify
                        ? row.record->ReadLine(Settings().lineKind,
                                               text::Trim(FieldTextByName(*lines, "TxnLineID")))
                        : nullptr;
                const std::string item = ListRef(*lines, "Item", "Item", true, held);
                QBList items = CompanyLists(UpdaterState().qbConnection).Items();
                const std::optional<ListEntry> entry = items.FindByFullName(item);
                if (!entry ||
                    (entry->typeCode != kInventoryItem && entry->typeCode != kAssemblyItem)) {
                    wrongType = true;
                    return false;
                }
                line = row.record->AddLine(Settings().lineKind);
                line->SetValue("ItemRef/FullName", item);
                return true;
            });
        if (wrongType) {
            LogError(WrongTypeLabel(), UpdaterErrorText(code::kWrongItemType), "ItemRef",
                     "Item must be of type Inventory or Inventory Assmebly",
                     row.txnId + ":" + FieldTextByName(*lines, "TxnLineID"));
        }
        if (!found) return false;
        if (!RunStep("AssignValues", Settings().table, row.txnId,
                     [&] { return AssignLineQuantities(row, *lines, *line); })) {
            return false;
        }
        lines->MoveNext();
    }
    return true;
}

DoInventoryAdjustment::DoInventoryAdjustment() : InventoryWriter(AdjustmentSettings()) {}

bool DoInventoryAdjustment::BeforePrepare(RowContext& row) {
    db::Recordset& rs = *row.rows;
    // Hostile bytes fail the row as such, not as an invalid account; a name the company gives
    // an account is none.
    const auto checked = [&] {
        CheckChangedRefText(rs, "Account", RefList{RefList::Kind::Account, ""}, HeldRef{});
        return true;
    };
    if (!RunStep("BeforePrepare", kAdjustment, row.txnId, checked)) return false;
    std::string account;
    try {
        account = FetchAccountRef(rs, "Account", 0, false);
    } catch (const com::ComError&) {
        // Reported below as an invalid account.
    }
    if (!account.empty()) return true;
    const bool named = !IsBlankField(rs.Fields("AccountRef_ListID")) ||
                       !IsBlankField(rs.Fields("AccountRef_FullName"));
    LogError(kAdjustment, UpdaterErrorText(code::kAccountTypeBlank /* 1301 */), "Account",
             named ? "Invalid account" : "Account must be specified", row.txnId);
    return false;
}

std::vector<RefRule> DoInventoryAdjustment::HeaderRefs() const {
    std::vector<RefRule> refs = InventoryWriter::HeaderRefs();
    if (Version() > 10.0)
        refs.push_back(ref_maps::Found("InventorySite", "InventorySite", "InventorySiteRef"));
    return refs;
}

bool DoInventoryAdjustment::AssignLineQuantities(const RowContext& row, db::Recordset& lines,
                                                 AccountingRecord& line) {
    const std::vector<FieldRule>& fields = Settings().lineFields;
    const std::string quantity = ConvertField(lines, fields[0]).value_or("0");
    const std::string value = ConvertField(lines, fields[1]).value_or("0");
    if (DecimalIsZero(value) && DecimalIsZero(quantity)) {
        LogError(LineErrorLabel(), UpdaterErrorText(code::kCorruptTable /* 300 */),
                 "ValueDifference, QuantityDifference",
                 "You must specify either a value or quantity difference", row.txnId);
        return false;
    }
    // What the line gives besides its differences: its serial or lot number and its
    // location, each only where the table has the column.
    const std::string serial =
        HasField(lines, fields[2].column) ? ExactText(lines.Fields(fields[2].column)) : "";
    const std::string lot =
        HasField(lines, fields[3].column) ? ExactText(lines.Fields(fields[3].column)) : "";
    const RefRule& locationRef = Settings().lineRefs[1];
    const auto [locationId, locationName] = RefColumns(locationRef);
    const bool location = !text::Trim(FieldTextByName(lines, locationId)).empty() ||
                          !text::Trim(FieldTextByName(lines, locationName)).empty();
    // Only a quantity adjustment takes them, and an edition from 11.0 (12.0 for a location):
    // a line that cannot carry what it gives fails, and nothing is sent.
    auto refuse = [&](const std::string& column, const std::string& why) {
        com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), column,
                        column + " cannot be sent: " + why + " Nothing was sent.");
    };
    if (!DecimalIsZero(value)) {
        const char* why =
            "a line that adjusts the value takes none. Give it on a line with no value "
            "difference, or empty the column.";
        if (!serial.empty()) refuse(fields[2].column, why);
        if (!lot.empty()) refuse(fields[3].column, why);
        if (location) refuse(locationId, why);
        line.SetValue("ValueAdjustment/QuantityDifference", quantity);
        line.SetValue("ValueAdjustment/ValueDifference", value);
        return true;
    }
    line.SetValue("QuantityAdjustment/QuantityDifference", quantity);
    const char* oldVersion =
        "the company file's version takes none on an inventory adjustment. Empty the column.";
    if ((!serial.empty() || !lot.empty()) && Version() < 11.0) {
        refuse(fields[serial.empty() ? 3 : 2].column, oldVersion);
    }
    if (!serial.empty() && !lot.empty()) {
        refuse(fields[3].column,
               "a line takes a serial number or a lot number, not both. Empty one of the "
               "columns.");
    }
    if (!serial.empty()) line.SetValue(fields[2].element, serial);
    if (!lot.empty()) line.SetValue(fields[3].element, lot);
    if (location) {
        if (Version() < 12.0) refuse(locationId, oldVersion);
        // A location's name without its site is taken under the adjustment's site.
        const std::string site = row.record->Value("InventorySiteRef/FullName");
        // Only the user's text is checked: a location named as the company holds it passes.
        CheckChangedRefText(lines, locationRef.prefix, RefList{RefList::Kind::SiteLocation, site},
                            HeldRef{});
        const std::string found = FetchListRefOptional(lines, site, locationRef.prefix);
        if (found.empty()) {
            refuse(locationId,
                   "it names no location of the adjustment's inventory site. Name a location "
                   "of that site, or empty the columns.");
        }
        line.SetValue(std::string(locationRef.element) + "/FullName", found);
    }
    return true;
}

std::string DoInventoryAdjustment::WrongTypeLabel() const {
    return LineErrorLabel();
}

std::string DoInventoryAdjustment::LineErrorLabel() const {
    return std::string(kAdjustment) + ":InventoryAdjustmentLineDetail";
}

DoInventoryTransfer::DoInventoryTransfer() : InventoryWriter(TransferSettings()) {}

bool DoInventoryTransfer::AssignLineQuantities(const RowContext&, db::Recordset& lines,
                                               AccountingRecord& line) {
    ApplyFields(lines, line, Settings().lineFields);
    return true;
}

std::string DoInventoryTransfer::WrongTypeLabel() const {
    return std::string(kTransfer) + ":InventoryTransferLineDetail";
}

std::string DoInventoryTransfer::LineErrorLabel() const {
    return std::string(kTransfer) + ":TransferInventoryLineDetail";
}

// --- Assembly builds ---

DoBuildAssembly::DoBuildAssembly() : WriterBase(BuildSettings()) {}

bool DoBuildAssembly::BeforePrepare(RowContext& row) {
    if (IsBlankField(row.rows->Fields("TxnID"))) {
        LogError(kBuild, UpdaterErrorText(code::kTxnIdRequired), "TxnID",
                 TxnIdRequiredText(row.modify), "");
        return false;
    }
    // Builds exist from the version that published them (5.0) on.
    return CheckPublishedVersion("BuildAssembly", row.modify, kBuild, nullptr, row.txnId);
}

bool DoBuildAssembly::ValidateDependancies(RowContext& row) {
    db::Recordset& rs = *row.rows;
    currentPrefix_ = "ItemInventoryAssembly";
    if (!row.modify) {
        row.record->SetValue("ItemInventoryAssemblyRef/FullName",
                             ListRef(rs, "ItemInventoryAssembly", "Item", true, nullptr));
    } else {
        // The company's modification of a build takes no assembly item: another item named
        // fails the row rather than be put back by the read-back. A blank pair is no answer.
        const std::string wanted =
            ListRef(rs, "ItemInventoryAssembly", "Item", false, row.record.get());
        const std::string held = row.record->Value("ItemInventoryAssemblyRef/FullName");
        if (!wanted.empty() && LowerText(wanted) != LowerText(held)) {
            const std::string column = IsBlankField(rs.Fields("ItemInventoryAssemblyRef_ListID"))
                                           ? "ItemInventoryAssemblyRef_FullName"
                                           : "ItemInventoryAssemblyRef_ListID";
            // An update deletes no build: the way out is the build's own item back, or a
            // new build beside it.
            com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), column,
                            column +
                                " cannot be changed: an update neither gives a build another "
                                "item nor deletes one. Put it back to send the rest, or add "
                                "a row with Status ADD. Nothing was sent.");
        }
    }
    currentPrefix_ = "InventorySite";
    SetInventorySite(rs, *row.record, 10.0, true, true);
    return true;
}

void DoBuildAssembly::ReplaceKey(const std::string& oldKey, const std::string& newKey) {
    ReplaceRecordKey(oldKey, newKey, kBuild, KeyTxnID);
}

}  // namespace corvalin::updater
