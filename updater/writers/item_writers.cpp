/*
 * Sends pending mirror rows for seven kinds of item to the company, as additions or modifications.
 * ItemWriter holds the shared cycle: Update renews the reference lookup, Prepare screens a
 * modified row's ListID, ValidateDependancies resolves references, and AssignValues fills the
 * record. AssignValues also keeps the record and its former full name, which ReplaceKey later uses
 * to repoint other pending rows, so the two share state across one row. The derived writers are
 * mostly tables of columns, with overrides where a kind needs a choice or a default.
 * ItemAndOrWriter picks its detail table in Prepare and relies on that choice in BuildLines.
 */
#include "updater/writers/item_writers.h"

#include <optional>

#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/company_lists.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_filling.h"
#include "updater/common/record_keys.h"
#include "updater/common/record_response.h"
#include "updater/common/row_fields.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/list_references.h"
#include "updater/writers/row_change.h"

namespace corvalin::updater {

namespace {

// Shared by two cases in ItemWriter::Prepare: a blank key in a table set to BlankKey::NotFound,
// and a key the company does not know. The second appends kClearRowText to it.
constexpr const char* kItemNotFoundText =
    "The item selected to update was not found in QuickBooks.";
constexpr const char* kWrongItemTypeText =
    "The item you are trying to update is not of the type specified by table it resides in.";
// Every item kind below passes this owner in its settings. A zero there would make
// ItemWriter::AssignValues skip the custom fields.
constexpr int32_t kItemCustomFieldOwner = 45;

using field_maps::Amount;
using field_maps::Price;
using field_maps::Quantity;
using field_maps::Under;

// The item's bar code: the requests carry it inside BarCode (from 12.0), the company answers
// it as the item's own BarCodeValue.
constexpr const char* kBarCodeValue = "BarCode/BarCodeValue";
// The element this rule fills has to stay the same path as kBarCodeValue, because
// ItemWriter::AssignValues looks there once the fields are applied.
FieldRule BarCode() {
    return Under("BarCode", field_maps::Text("BarCodeValue", Gate::From12HasColumn));
}

// A modification sends a changed account; a row whose account columns are blank keeps the
// company's.
RefRule RequiredAccount(const char* prefix, const char* element) {
    return {prefix, "", RefKind::Account, 0, true, element, RefSet::Always, false, true};
}
// The prefix names the row's columns and the list names where they are looked up. The two differ
// for PrefVendor, whose columns are looked up in Vendor.
RefRule OptionalList(const char* prefix, const char* list, const char* element) {
    return {prefix, list, RefKind::List, 0, false, element, RefSet::Always};
}
RefRule SalesTaxCode() {
    return OptionalList("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef");
}
RefRule PrefVendor() {
    return OptionalList("PrefVendor", "Vendor", "PrefVendorRef");
}
// The item above this one, of any kind: an addition makes the item under it, a modification
// moves it there, and a modification whose columns are both blank makes it a top-level item.
RefRule Parent() {
    return {"Parent", "", RefKind::Item, 0, false, "ParentRef", RefSet::Always};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// ItemWriter

ItemWriter::ItemWriter(WriterSettings settings, ItemSettings items)
    : WriterBase(std::move(settings)), items_(std::move(items)) {}

// Defined in this file because destroying references_ needs the full ListReferences type, which
// list_references.h supplies here.
ItemWriter::~ItemWriter() = default;

int32_t ItemWriter::Update() {
    // The mirror's reference columns are looked up again in every run.
    references_ = std::make_unique<ListReferences>();
    return WriterBase::Update();
}

// The part of ReplaceKey that differs between kinds; ItemAndOrWriter overrides it. The base is
// called by its qualified name, since a virtual call to ReplaceKey would come straight back here
// without end.
void ItemWriter::ReplaceOwnKeys(const std::string& oldKey, const std::string& newKey) {
    WriterBase::ReplaceKey(oldKey, newKey);
}

// Works in three steps: the item's own rows, then references to its key, then references to its
// former name. Commit is reached only after all three have returned, so an exception in a later
// step leaves the earlier ones uncommitted by this method.
void ItemWriter::ReplaceKey(const std::string& oldKey, const std::string& newKey) {
    auto connection = UpdaterState().DbConnection();
    std::unique_ptr<db::Transaction> transaction;
    // A transaction the caller already has open is joined, and its commit stays with the caller.
    // Only one opened here is committed below.
    if (!connection->InTransaction()) transaction = std::make_unique<db::Transaction>(connection);
    ReplaceOwnKeys(oldKey, newKey);
    // Pending rows that name the item by its temporary key or by its old name follow it,
    // so documents sent after the items find it.
    if (!references_) references_ = std::make_unique<ListReferences>();
    // The lookup is normally the one Update made for this run; the line above makes one when
    // ReplaceKey is reached without it.
    references_->ReplaceKey(oldKey, newKey, Settings().entity);
    // AssignValues sets both members. A new item has an empty nameBefore_, so its addition
    // replaces the key alone. For an item renamed from "Bolt" to "Screw", rows naming "Bolt" are
    // given the full name the record holds now.
    if (current_ && !nameBefore_.empty()) {
        references_->Rename(Settings().entity, newKey, nameBefore_, current_->Value("FullName"));
    }
    if (transaction) transaction->Commit();
}

// An addition goes straight to the base step. A modification first passes the version check, the
// blank key check and the item look-up, in that order, and the first that fails ends the row with
// false, so the base step is not reached for it.
bool ItemWriter::Prepare(RowContext& row) {
    if (row.modify) {
        const WriterSettings& s = Settings();
        // An edition too old to modify is told before the company is asked for the item.
        if (s.modVersion != nullptr &&
            !CheckQBVersion(s.modVersion, s.table, IsUpdating, row.txnId)) {
            return false;
        }
        // How a blank ListID is reported depends on the table's setting: DoItemFixedAsset reports
        // the item as not found, while ItemAndOrWriter uses Empty and lets the row go on to the
        // base step.
        if (IsBlankField(row.rows->Fields(KeyColumn(KeyListID)))) {
            switch (items_.blankKey) {
                case ItemSettings::BlankKey::NullKey:
                    LogError(s.table, UpdaterErrorText(code::kListNotFound), "ListID",
                             "The ListID field cannot be null.", row.txnId);
                    return false;
                case ItemSettings::BlankKey::NotFound:
                    LogError(s.table, UpdaterErrorText(code::kTxnNotFound), "ListID",
                             kItemNotFoundText, row.txnId);
                    return false;
                case ItemSettings::BlankKey::Empty:
                    break;  // the cycle's 1315
            }
        } else {
            // The generic item look-up knows every kind, so an item of another kind is told
            // apart from one the company does not hold.
            const auto entry = CompanyLists().Items().FindByListID(row.txnId);
            // For these writers row.txnId carries the item's ListID, as the look-up above shows,
            // so the same value serves as the key in the error rows.
            if (!entry) {
                LogError(s.table, UpdaterErrorText(code::kTxnNotFound), "ListID",
                         std::string(kItemNotFoundText) + " " + kClearRowText, row.txnId);
                return false;
            }
            // The look-up covers all items, so a ListID can be valid and still sit in the wrong
            // table. A service item's ListID in itemdiscount finds an entry, but its kind is not
            // ItemDiscount and the row is refused.
            if (entry->kind != s.entity) {
                LogError(s.table, UpdaterErrorText(code::kWrongItemType), "FullName",
                         kWrongItemTypeText, row.txnId);
                return false;
            }
        }
    }
    return WriterBase::Prepare(row);
}

// A reference that cannot be resolved leaves ApplyRefs as a com::ComError, which is not caught
// here. The result is therefore true whenever the method returns at all.
bool ItemWriter::ValidateDependancies(RowContext& row) {
    ApplyRefs(*row.rows, *row.record, Settings().headerRefs, &currentPrefix_);
    return true;
}

// The order matters: the former name is saved, the new name applied, the bar code checked against
// the company's version, the fields applied, and only then is the bar code in the record adjusted.
// Overrides that add their own steps still have to end up here, because ReplaceKey depends on
// current_ and nameBefore_.
bool ItemWriter::AssignValues(RowContext& row) {
    db::Recordset& rs = *row.rows;
    // Kept beyond this call so that ReplaceKey can read the item's full name from the same record
    // later.
    current_ = row.record;
    // Has to be read before ApplyName, which may put a new name into the record. Clearing it for
    // an addition keeps the previous row's name from being used for this one.
    nameBefore_ = row.modify ? row.record->Value("FullName") : std::string();
    // The row's Name names a new item and renames one on a modification.
    ApplyName(row);
    // A company whose version takes no bar code: one the row gives, other than the item's,
    // fails the row; it is never dropped in silence.
    if (CompanyVersion() < 12.0 - 1e-6 && HasField(rs, "BarCodeValue") &&
        !HoldsCompanyValue(rs.Fields("BarCodeValue"), row.record->ReadValue("BarCodeValue"),
                           ValueForm::Text)) {
        // Raised rather than returned, so the message reaches the row's error. The small margin in
        // the test above keeps a version stored as 11.9999999 from counting as older than 12.0. A
        // column that repeats the bar code the item already holds does not get here.
        com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), "BarCodeValue",
                        "BarCodeValue cannot be sent: the company file's version takes no bar "
                        "code. Empty the column. Nothing was sent.");
    }
    ApplyFields(rs, *row.record, Settings().headerFields);
    // A new item without a bar code sends no BarCode; a changed bar code may replace the one
    // the item holds (never another item's: a bar code in use is the company's refusal).
    AccountingRecord& record = *row.record;
    if (record.IsNew()) {
        // HasValue tells an empty bar code that was put into the record from one that was not set
        // at all; only the former has to be removed.
        if (record.HasValue(kBarCodeValue) && record.Value(kBarCodeValue).empty()) {
            record.RemoveValue(kBarCodeValue);
        }
    } else if (record.IsChanged(kBarCodeValue)) {
        // Set only beside a changed bar code, so a modification that leaves the bar code alone
        // gets no override flag from this step.
        record.SetValue("BarCode/AllowOverride", "true");
    }
    // sendCustomFields_ is a second switch beside the owner. DoItemFixedAsset sets it for each row
    // before calling this method.
    if (Settings().customFieldOwner != 0 && sendCustomFields_) {
        SetListCustomFields(rs, *row.record, Settings().customFieldOwner);
    }
    return true;
}

// Returns exactly two tables, the percentage first and the amount second, each with one field and
// a test of whether it applies. Callers rely on that order and on the single field. With a
// percentage of 10 and an amount of 5.00 in the row, the percentage applies and the amount does
// not.
std::vector<FieldTable> ItemWriter::AmountOrPercent(const char* table, const char* amount,
                                                    const char* percent, const char* aggregate) {
    FieldRule amountField = Price(amount, Gate::Always);
    FieldRule percentField = field_maps::Percent(percent);
    // The aggregate changes the element and not the column: PricePercent is still read from the
    // column of that name but is put at SalesOrPurchase/PricePercent.
    if (aggregate != nullptr) {
        amountField = Under(aggregate, amountField);
        percentField = Under(aggregate, percentField);
    }
    // The mirror keeps the company's percentage in its own column: sending it in the
    // amount's place would turn 10 % into 10.00.
    const std::string column = percent;
    // The column name is captured by value as a string, because the returned tables keep this test
    // long after the call has ended.
    auto percentGiven = [column](db::Recordset& rs) {
        // A table without the percentage column counts as giving none, so the amount applies.
        if (!HasField(rs, column)) return false;
        try {
            const std::optional<std::string> value =
                ExactDecimal(rs.Fields(column), NumberKind::Percent);
            // A blank or zero percentage counts as not given: 0 beside an amount of 5.00 sends
            // 5.00.
            return value && !DecimalIsZero(*value);
        } catch (const com::ComError&) {
            return false;  // refused when the fields are read
        }
    };
    return {{table, "", {}, {percentField}, percentGiven},
            {table, "", {}, {amountField}, [percentGiven](db::Recordset& rs) {
                 // The exact opposite of the percentage's test, so for a given row one of the two
                 // tables applies and never both.
                 return !percentGiven(rs);
             }}};
}

// Takes the pair from AmountOrPercent and leaves at most one of its two elements in the record. It
// works in two passes, so both columns are checked and both old values removed before a new one is
// set.
void ItemWriter::ApplyAmountOrPercent(db::Recordset& rs, AccountingRecord& record,
                                      const std::vector<FieldTable>& pair) {
    for (const FieldTable& table : pair) {
        // The field that will not be sent is checked too. An unreadable percentage makes
        // percentGiven answer false, and without this check the amount would quietly go in its
        // place.
        CheckFields(rs, table.fields);
        // A modified item's record may already hold the other form. For an item held at an amount
        // of 5.00 whose row now gives 10 percent, leaving the amount in would put both in one
        // request.
        record.RemoveValue(table.fields.front().element);
    }
    for (const FieldTable& table : pair) {
        if (table.AppliesTo(rs)) ApplyFields(rs, record, table.fields);
    }
}

// ---------------------------------------------------------------------------------------
// Inventory items

DoItemInventory::DoItemInventory()
    : ItemWriter(
          {.table = "iteminventory",
           .entity = "ItemInventory",
           .keyKind = KeyListID,
           .nameRequired = true,
           .schemaId = 15,
           .traceFile = "UpdateItemInventory.xml",
           .refreshKind = RefreshList,
           .customFieldOwner = kItemCustomFieldOwner,
           .headerRefs = {Parent(), RequiredAccount("AssetAccount", "AssetAccountRef"),
                          RequiredAccount("COGSAccount", "COGSAccountRef"), PrefVendor()},
           .headerFields = {Price("PurchaseCost", Gate::Always), field_maps::Text("PurchaseDesc"),
                            Quantity("ReorderPoint"), field_maps::Text("SalesDesc"),
                            Price("SalesPrice", Gate::Always), field_maps::Bool("IsActive"),
                            field_maps::AddOnly(Quantity("QuantityOnHand", Gate::Always)),
                            // Where the table has the column (the mirror's tables
                            // lack it).
                            field_maps::AddOnly(Amount("TotalValue", Gate::HasColumn)),
                            // Where the table has the column (older mirrors lack it).
                            field_maps::Text("ManufacturerPartNumber", Gate::HasColumn),
                            BarCode()}},
          {}) {}

// Kept out of the constructor's settings because the income account depends on the company's
// version, which is asked at each call.
std::vector<RefRule> DoItemInventory::LaterRefs() {
    // Editions below 7.0 take no income account for inventory items.
    std::vector<RefRule> refs;
    // Version 7.0 itself takes the account: at 6.0 the result is the sales tax code alone, at 7.0
    // the income account followed by the sales tax code.
    if (!(CompanyVersion() < 7.0)) {
        refs.push_back(RequiredAccount("IncomeAccount", "IncomeAccountRef"));
    }
    refs.push_back(SalesTaxCode());
    return refs;
}

// The first table is the item's own, so the later references join its header references. This has
// to list the same references that ValidateDependancies applies, which is why both call LaterRefs.
std::vector<FieldTable> DoItemInventory::FieldTables() const {
    std::vector<FieldTable> tables = ItemWriter::FieldTables();
    for (const RefRule& ref : LaterRefs()) tables[0].refs.push_back(ref);
    return tables;
}

// The shared step's result can be ignored because it returns only true and reports failures by
// throwing.
bool DoItemInventory::ValidateDependancies(RowContext& row) {
    ItemWriter::ValidateDependancies(row);
    ApplyRefs(*row.rows, *row.record, LaterRefs(), &currentPrefix_);
    return true;
}

// ---------------------------------------------------------------------------------------
// Discount items

DoItemDiscount::DoItemDiscount()
    : ItemWriter(
          {.table = "itemdiscount",
           .entity = "ItemDiscount",
           .keyKind = KeyListID,
           .modVersion = "3.0",
           .schemaId = 14,
           .traceFile = "UpdateItemDiscount.xml",
           .refreshKind = RefreshList,
           .customFieldOwner = kItemCustomFieldOwner,
           .headerRefs = {Parent(), RequiredAccount("Account", "AccountRef"), SalesTaxCode()},
           .headerFields = {field_maps::Text("ItemDesc"), field_maps::Bool("IsActive"), BarCode()}},
          {}) {}

// Built on the first call and shared by all writers of this kind from then on. That works because
// the tables hold nothing of a row or a company; their tests are given the recordset each time.
const std::vector<FieldTable>& DoItemDiscount::RateTables() {
    static const std::vector<FieldTable> tables =
        AmountOrPercent("itemdiscount", "DiscountRate", "DiscountRatePercent", nullptr);
    return tables;
}

// The rate is not among the header fields, since only one of its two forms may be sent, so its
// tables are added here.
std::vector<FieldTable> DoItemDiscount::FieldTables() const {
    std::vector<FieldTable> tables = ItemWriter::FieldTables();
    for (const FieldTable& table : RateTables()) tables.push_back(table);
    return tables;
}

// The rate is put in the record first, and the shared step then adds the name, the other fields
// and the state ReplaceKey needs.
bool DoItemDiscount::AssignValues(RowContext& row) {
    db::Recordset& rs = *row.rows;
    // At least one of the two columns has to be filled, on a modification as well as an addition.
    // A zero passes, because only blanks are tested here.
    if (IsBlankField(rs.Fields("DiscountRate")) && IsBlankField(rs.Fields("DiscountRatePercent"))) {
        com::RaiseError(com::err::kInvalidUseOfNull, "AssignValues");
    }
    ApplyAmountOrPercent(rs, *row.record, RateTables());
    return ItemWriter::AssignValues(row);
}

// ---------------------------------------------------------------------------------------
// Non-inventory, service and other-charge items

ItemAndOrWriter::ItemAndOrWriter(const char* table, const char* entity, int32_t schemaId,
                                 const char* traceFile, bool sendsPartNumber)
    : ItemWriter(
          {.table = table,
           .entity = entity,
           .keyKind = KeyListID,
           .schemaId = schemaId,
           .traceFile = traceFile,
           .refreshKind = RefreshList,
           .customFieldOwner = kItemCustomFieldOwner,
           .headerRefs = {Parent(), SalesTaxCode()},
           .headerFields =
               sendsPartNumber
                   ? std::vector<FieldRule>{field_maps::Bool("IsActive"),
                                            field_maps::Text("ManufacturerPartNumber"), BarCode()}
                   : std::vector<FieldRule>{field_maps::Bool("IsActive"), BarCode()}},
          {.blankKey = ItemSettings::BlankKey::Empty}) {}

// After the shared checks, requires the item to have detail rows in exactly one of the two detail
// tables, looked up by the item's key. Several rows in that one table are accepted; BuildLines
// uses the first.
bool ItemAndOrWriter::Prepare(RowContext& row) {
    if (!ItemWriter::Prepare(row)) return false;
    const WriterSettings& s = Settings();
    const int32_t orCount = CountPendingRows("salesorpurchasedetail", 0, row.txnId);
    const int32_t andCount = CountPendingRows("salesandpurchasedetail", 0, row.txnId);
    const char* field = "SalesOrPurchaseDetail or SalesAndPurchaseDetail";
    if (orCount < 1 && andCount < 1) {
        LogError(s.table, UpdaterErrorText(code::kNoItemDetail), field,
                 "No detail record was found for this item.", row.txnId);
        return false;
    }
    if (orCount > 0 && andCount > 0) {
        LogError(s.table, UpdaterErrorText(code::kBothItemDetails), field,
                 "Item detail records were found in the SalesOrPurchase and SalesAndPurchase "
                 "tables.An item must be declared one or the other.",
                 row.txnId);
        return false;
    }
    // Set anew for each row that gets this far, and read by BuildLines for the same row.
    // BuildLines must not run for a row whose Prepare failed, or it would use an earlier row's
    // choice.
    salesAndPurchase_ = andCount > 0;
    db::Recordset& rs = *row.rows;
    // Concerns only a new service item with a SalesOrPurchase detail, and only when the parent's
    // full name is blank as well. A row with a parent but no name passes this test.
    if (!row.modify && !salesAndPurchase_ && std::string(s.entity) == "ItemService" &&
        IsBlankField(rs.Fields("ParentRef_FullName")) && IsBlankField(rs.Fields("Name"))) {
        LogError(s.table, UpdaterErrorText(code::kNameBlank), "Name",
                 "The name field cannot be left blank.", row.txnId);
        return false;
    }
    return true;
}

// The detail is an aggregate of the item: its values go under it ("SalesOrPurchase/Desc"),
// so that a modification sends what the row changed or emptied in it.
const std::vector<FieldTable>& ItemAndOrWriter::DetailTables(bool salesAndPurchase) {
    using field_maps::Text;
    // The order is fixed: the account and description come first, then the percentage, then the
    // amount. BuildLines picks the tables by these positions.
    static const std::vector<FieldTable> orDetail = [] {
        std::vector<FieldTable> tables = {
            {"salesorpurchasedetail",
             "",
             {RequiredAccount("Account", "SalesOrPurchase/AccountRef")},
             {field_maps::Description("SalesOrPurchase/Desc")}}};
        // The loop keeps the returned vector alive until it ends, so its elements can be moved out
        // instead of copied.
        for (FieldTable& table :
             AmountOrPercent("salesorpurchasedetail", "Price", "PricePercent", "SalesOrPurchase")) {
            tables.push_back(std::move(table));
        }
        return tables;
    }();
    // A single table is enough here, since these prices have no percentage form. Positions 1 and 2
    // therefore exist only in the other detail.
    static const std::vector<FieldTable> andDetail = {
        {"salesandpurchasedetail",
         "",
         {RequiredAccount("ExpenseAccount", "SalesAndPurchase/ExpenseAccountRef"),
          RequiredAccount("IncomeAccount", "SalesAndPurchase/IncomeAccountRef"),
          {"PrefVendor", "Vendor", RefKind::List, 0, false, "SalesAndPurchase/PrefVendorRef",
           RefSet::Always}},
         {Under("SalesAndPurchase", Price("PurchaseCost", Gate::Always)),
          Under("SalesAndPurchase", Text("PurchaseDesc")),
          Under("SalesAndPurchase", Text("SalesDesc")),
          Under("SalesAndPurchase", Price("SalesPrice", Gate::Always))}}};
    return salesAndPurchase ? andDetail : orDetail;
}

// Lists the tables of both details, four in addition to the item's own, because the answer is not
// tied to a row and so does not depend on salesAndPurchase_.
std::vector<FieldTable> ItemAndOrWriter::FieldTables() const {
    std::vector<FieldTable> tables = ItemWriter::FieldTables();
    for (const bool kind : {false, true}) {
        for (const FieldTable& table : DetailTables(kind)) tables.push_back(table);
    }
    return tables;
}

// Fills the item's aggregate from its detail row in place of adding lines. The references and the
// values run as separate steps, so a failure in either is reported under its own step name.
bool ItemAndOrWriter::BuildLines(RowContext& row) {
    const std::string table = Settings().table;
    const std::vector<FieldTable>& detail = DetailTables(salesAndPurchase_);
    auto details = GetRecordSet(detail.front().table, 0, row.txnId, "");
    if (!details || details->Eof()) return false;
    db::Recordset& rs = *details;
    // Of several detail rows the first is the item's.
    const std::string label =
        table + (salesAndPurchase_ ? ":SalesAndPurchaseDetail" : ":SalesOrPurchaseDetail");
    // Identifies the detail row in errors about its references, under a label such as
    // itemservice:SalesOrPurchaseDetail. Errors about values go under the item's table and key
    // instead.
    const std::string detailKey = FieldTextByName(rs, "IDKEY");
    const bool resolved = RunStep("ValidateItemChildDependencies", label, detailKey, [&] {
        ApplyRefs(rs, *row.record, detail.front().refs, &currentPrefix_);
        return true;
    });
    if (!resolved) return false;
    // A value that cannot be sent as the row holds it fails the item: it is never sent
    // without it.
    return RunStep(salesAndPurchase_ ? "AssignAndChildValues" : "AssignOrChildValues", table,
                   row.txnId, [&] {
                       ApplyFields(rs, *row.record, detail.front().fields);
                       if (!salesAndPurchase_) {
                           // Only the price pair is passed. ApplyAmountOrPercent removes the first
                           // field's element of every table it is given, and in table 0 that is
                           // the description.
                           ApplyAmountOrPercent(rs, *row.record, {detail[1], detail[2]});
                       }
                       return true;
                   });
}

// Runs inside the transaction ReplaceKey has open, so this replacement and the references in other
// rows are committed together.
void ItemAndOrWriter::ReplaceOwnKeys(const std::string& oldKey, const std::string& newKey) {
    ReplaceListKeySalesPurchase(oldKey, newKey, Settings().table);
}

// The only one of the three kinds built on ItemAndOrWriter that sends ManufacturerPartNumber; the
// last argument adds it to the header fields.
DoItemNonInventory::DoItemNonInventory()
    : ItemAndOrWriter("itemnoninventory", "ItemNonInventory", 16, "Updateitemnoninventory.xml",
                      true) {}
DoItemService::DoItemService()
    : ItemAndOrWriter("itemservice", "ItemService", 18, "Updateitemservice.xml", false) {}
DoItemOtherCharge::DoItemOtherCharge()
    : ItemAndOrWriter("itemothercharge", "ItemOtherCharge", 17, "Updateitemothercharge.xml",
                      false) {}

// ---------------------------------------------------------------------------------------
// Inventory assembly items

DoItemAssembly::DoItemAssembly()
    : ItemWriter(
          {.table = "iteminventoryassembly",
           .entity = "ItemInventoryAssembly",
           .keyKind = KeyListID,
           .nameRequired = true,
           .lineTable = "iteminventoryassemblylinedetail",
           .lineKind = "ItemInventoryAssemblyLine",
           .lineLabel = "ItemInventoryAssemblyLineDetail",
           .lineRefStep = "ValidateChildDependencies",
           .traceFile = "ItemInventoryAssembly.xml",
           .refreshKind = RefreshList,
           .customFieldOwner = kItemCustomFieldOwner,
           .headerRefs = {Parent(), RequiredAccount("AssetAccount", "AssetAccountRef"),
                          RequiredAccount("COGSAccount", "COGSAccountRef"),
                          RequiredAccount("IncomeAccount", "IncomeAccountRef"), PrefVendor(),
                          SalesTaxCode()},
           .headerFields = {Quantity("BuildPoint", Gate::Always), field_maps::Bool("IsActive"),
                            Price("PurchaseCost", Gate::Always), field_maps::Text("PurchaseDesc"),
                            field_maps::Text("SalesDesc"), Price("SalesPrice", Gate::Always),
                            // Where the table has the column (older mirrors lack it).
                            field_maps::Text("ManufacturerPartNumber", Gate::HasColumn), BarCode()},
           .lineRefs = {{"ItemInventoryRef", "Item", RefKind::List, 0, true, "ItemInventoryRef",
                         RefSet::Always}},
           .lineFields = {Quantity("Quantity", Gate::Always)}},
          {}) {}

// The error names ListID because an assembly is identified by that column.
void DoItemAssembly::LogNoLines(const RowContext& row) {
    LogError(Settings().table, UpdaterErrorText(code::kTxnNotFound), "ListID",
             "No child records found", row.txnId);
}

// ---------------------------------------------------------------------------------------
// Fixed-asset items

DoItemFixedAsset::DoItemFixedAsset()
    : ItemWriter(
          {.table = "itemfixedasset",
           .entity = "ItemFixedAsset",
           .keyKind = KeyListID,
           .nameRequired = true,
           .selection = QueryUpdatesAddsAndDeletes,
           .deletesAllowed = true,
           .traceFile = "UpdateItemFixedAsset.xml",
           .refreshKind = RefreshList,
           .customFieldOwner = kItemCustomFieldOwner,
           .headerRefs = {RequiredAccount("AssetAccount", "AssetAccountRef")},
           .headerFields = {field_maps::Text("AssetDesc"), field_maps::Text("AssetNumber"),
                            Amount("CostBasis", Gate::Always), field_maps::Bool("IsActive"),
                            field_maps::Text("Location"), field_maps::Text("Notes"),
                            field_maps::Text("PONumber"), Price("PurchaseCost", Gate::Always),
                            field_maps::Date("PurchaseDate"), field_maps::Text("PurchaseDesc"),
                            field_maps::Text("SerialNumber"), field_maps::Text("VendorOrPayeeName"),
                            field_maps::Date("WarrantyExpDate"), field_maps::Enum("AcquiredAs"),
                            Amount("YearEndAccumulatedDepreciation", Gate::Always),
                            Amount("YearEndBookValue", Gate::Always), BarCode()}},
          {.blankKey = ItemSettings::BlankKey::NotFound}) {}

bool DoItemFixedAsset::AssignValues(RowContext& row) {
    // A new asset whose row says nothing was bought new; a given value is read from the
    // field map like every other.
    if (!row.modify && IsBlankField(row.rows->Fields("AcquiredAs"))) {
        // Done for additions only: on a modification a blank column would otherwise turn an asset
        // the company holds as used into a new one.
        row.record->SetValue("AcquiredAs", "New");
    }
    // Has to be set before the shared step, which reads it when it decides whether to send custom
    // fields.
    sendCustomFields_ = updateCustomFields_;
    return ItemWriter::AssignValues(row);
}

// Puts a factory for each concrete item writer into the registry under its name. ItemWriter and
// ItemAndOrWriter are bases and are not registered. Each call of a factory makes a new writer, so
// state kept between steps, such as current_ or salesAndPurchase_, is not shared between two
// writers.
void RegisterItemWriters() {
    WriterRegistry& registry = WriterRegistry::Instance();
    registry.Register("DoItemInventory", [] { return std::make_shared<DoItemInventory>(); });
    registry.Register("DoItemDiscount", [] { return std::make_shared<DoItemDiscount>(); });
    registry.Register("DoItemNonInventory", [] { return std::make_shared<DoItemNonInventory>(); });
    registry.Register("DoItemService", [] { return std::make_shared<DoItemService>(); });
    registry.Register("DoItemOtherCharge", [] { return std::make_shared<DoItemOtherCharge>(); });
    registry.Register("DoItemAssembly", [] { return std::make_shared<DoItemAssembly>(); });
    registry.Register("DoItemFixedAsset", [] { return std::make_shared<DoItemFixedAsset>(); });
}

}  // namespace corvalin::updater
