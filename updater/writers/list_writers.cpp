/*
 * Turns rows of the mirror's list tables into QuickBooks list records, for accounts, customers,
 * vendors, classes, other names and price levels. Settings describe the tables, references and
 * plain fields to the base cycle, and overrides add what depends on the row, such as an account
 * type in words or a job's parent. AssignValues keeps the record and the name it had before the
 * row's values went in; ReplaceKey later uses both to carry a new key or name into the rows that
 * refer to the entry. FieldTables describes the extra columns that the overrides apply, so the two
 * have to change together.
 */
#include "updater/writers/list_writers.h"

#include <cctype>
#include <memory>
#include <optional>
#include <utility>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/entity_collection.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_filling.h"
#include "updater/common/record_keys.h"
#include "updater/common/record_response.h"
#include "updater/common/row_fields.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/list_references.h"
#include "updater/writers/list_support.h"
#include "updater/writers/reference_fields.h"

namespace corvalin::updater {

using namespace field_maps;
using namespace ref_maps;

// --- ListWriter ---

struct ListWriter::State {
    // Constructing this member already works on the database, so State is made at the start of a
    // run or on first need in ReplaceKey, not together with the writer.
    ListReferences references;
};

ListWriter::ListWriter(WriterSettings settings, int32_t notFoundCode, const char* noun)
    : WriterBase(std::move(settings)), notFoundCode_(notFoundCode), noun_(noun) {}

// Defined here because State is complete only in this source file, and destroying it needs the
// full type.
ListWriter::~ListWriter() = default;

int32_t ListWriter::Update() {
    // The mirror's reference columns are looked up again in every run.
    state_ = std::make_unique<State>();
    return WriterBase::Update();
}

// Each list brings its own error code and noun. For a vendor the text begins "The vendor selected
// to update was not found in QuickBooks."
void ListWriter::LogNotFound(const RowContext& row) {
    LogError(Settings().table, UpdaterErrorText(notFoundCode_), "ListID",
             std::string("The ") + noun_ + " selected to update was not found in QuickBooks. " +
                 kClearRowText,
             row.txnId);
}

namespace {

// The name references give an entry: its full name, or the name of a kind without one (an
// employee).
std::string ReferencedName(const AccountingRecord& record) {
    std::string name = record.Value("FullName");
    return name.empty() ? record.Value("Name") : name;
}

}  // namespace

// The old name has to be taken before the base call, which writes the row's values into the same
// record. An added entry has no earlier name, and the empty string left for it keeps ReplaceKey
// from carrying a rename.
bool ListWriter::AssignValues(RowContext& row) {
    current_ = row.record;
    nameBefore_ = row.modify ? ReferencedName(*row.record) : std::string();
    return WriterBase::AssignValues(row);
}

// Moves the entry's own row, its detail rows and the references to the new key, then carries the
// new name. These steps belong in one transaction, since stopping halfway would leave rows
// pointing at a key that no longer exists.
void ListWriter::ReplaceKey(const std::string& oldKey, const std::string& newKey) {
    auto connection = UpdaterState().DbConnection();
    std::unique_ptr<db::Transaction> transaction;
    // A transaction is opened only when the caller holds none. In a caller's transaction the
    // pointer stays empty, nothing is committed here, and the outcome is left to the caller.
    if (!connection->InTransaction()) transaction = std::make_unique<db::Transaction>(connection);
    WriterBase::ReplaceKey(oldKey, newKey);
    for (const std::string& table : DetailTables()) ReplaceIdKey(oldKey, newKey, table);
    if (!state_) state_ = std::make_unique<State>();
    state_->references.ReplaceKey(oldKey, newKey, Settings().entity);
    // The rename is given the new key, so it has to follow the key replacement. When both keys are
    // equal, the reference replacement above returns at once and only the name is carried, for
    // example "Acme" to "Acme Ltd" under an unchanged ListID.
    if (current_ && !nameBefore_.empty()) {
        state_->references.Rename(Settings().entity, newKey, nameBefore_,
                                  ReferencedName(*current_));
    }
    if (transaction) transaction->Commit();
}

// --- Accounts ---

std::string AccountTypeOf(const std::string& text) {
    // The name is the spelling that goes out, and the texts are the spellings accepted for it.
    // They must be in capitals, because the input is raised to upper case before it is compared
    // and a lower-case entry would never match.
    struct Type {
        const char* name;
        std::vector<const char*> texts;
    };
    // Tested top to bottom; the misspelt texts are accepted as users have stored them.
    static const std::vector<Type> types = {
        {"AccountsPayable",
         {"ACCOUNTSPAYABLE", "ACCOUNTS PAYABLE", "ACCOUNTPAYABLE", "ACCOUNT PAYABLE"}},
        {"AccountsReceivable", {"ACCOUNTSRECEIVABLE", "ACCOUNTS RECEIVABLE", "ACCOUNTRECEIVABLE"}},
        {"Bank", {"BANK", "BANKS"}},
        {"CostOfGoodsSold",
         {"COSTOFGOODSSOLD", "COST OF GOODS SOLD", "COSTOFGOODSOLD", "COST OF GOOD SOLD",
          "COSTSOFGOODSOLD"}},
        {"CreditCard", {"CREDITCARD", "CREDIT CARD", "CREDITS CARDS"}},
        {"Equity", {"EQUITY", "EQUITIES"}},
        {"Expense", {"EXPENSES", "EXPENSE"}},
        {"FixedAsset", {"FIXEDASSET", "FIXED ASSET", "FIXED ASSETS", "FIXEDASSETS"}},
        {"Income", {"INCOME", "INCOMES"}},
        {"LongTermLiability",
         {"LONGTERMLIABILITY", "LONG TERM LIABILTITY", "LONGTERMLIABILITIES",
          "LONG TERM LIABILITIES"}},
        {"OtherAsset", {"OTHERASSET", "OTHER ASSET", "OTHERASSETS", "OTHER ASSETS"}},
        {"OtherCurrentAsset", {"OTHERCURRENTASSET", "OTHER CURRENT ASSET", "OTHER CURRENT ASSETS"}},
        {"OtherCurrentLiability",
         {"OTHERCURRENTLIABILITY", "OTHER CURRENT LIABILITY", "OTHERCURRENTLIABILITIES",
          "OTHER CURRENT LIABILITIES"}},
        {"OtherExpense", {"OTHEREXPENSE", "OTHER EXPENSE", "OTHEREXPENSES", "OTHER EXPENSES"}},
        {"OtherIncome", {"OTHERINCOME", "OTHER INCOME", "OTHERINCOMES", "OTHER INCOMES"}},
        {"NonPosting", {"NONPOSTING", "NON POSTING", "NONPOSTINGS", "NON POSTINGS"}},
    };
    // The whole text has to match. "Cost of Goods Sold" becomes "COST OF GOODS SOLD" and yields
    // "CostOfGoodsSold", while " Bank" with a leading space matches nothing, because this function
    // trims nothing.
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Type& type : types) {
        for (const char* accepted : type.texts) {
            if (upper == accepted) return type.name;
        }
    }
    // An empty result means that no spelling matched; Prepare reports it as an invalid account
    // type.
    return std::string();
}

// Accounts are only added: the selection takes adds and updates are not allowed. AccountType is
// absent from the header fields because Prepare translates it first and sets it itself.
DoAccount::DoAccount()
    : ListWriter({.table = "account",
                  .entity = "Account",
                  .keyKind = KeyListID,
                  .selection = QueryAdds,
                  .updateAllowed = false,
                  .schemaId = 1,
                  .traceFile = "UpdateAccount.xml",
                  .refreshKind = RefreshList,
                  .headerRefs = {{"Parent", "", RefKind::Account, 0, false, "ParentRef",
                                  RefSet::WhenFound}},
                  .headerFields = {Text("BankNumber"), Text("AccountNumber"), Bool("IsActive"),
                                   Description()}},
                 code::kListNotFound, "account") {
    CountErrorsBeforeRefresh();
}

// Checks the row, then the type, then the name. The first failed check ends the row, so a row with
// a bad type and a blank name reports only the type.
bool DoAccount::Prepare(RowContext& row) {
    if (!CheckListRow(row)) return false;
    db::Recordset& rs = *row.rows;
    const std::string table = Settings().table;
    // Only a null counts as left blank here. An empty text passes this test and is refused below
    // as an invalid type, since it matches no accepted spelling.
    if (rs.Fields("AccountType").Value().IsNull()) {
        LogError(table, UpdaterErrorText(code::kAccountTypeBlank), "AccountType",
                 "The account type field cannot be left blank when adding an account.", row.txnId);
        return false;
    }
    const std::string type = AccountTypeOf(FieldText(rs.Fields("AccountType")));
    if (type.empty()) {
        LogError(table, UpdaterErrorText(code::kInvalidAccountType), "AccountType",
                 "Invalid account type.", row.txnId);
        return false;
    }
    // A name made of spaces alone is refused too, because it is trimmed before the test.
    if (text::Trim(FieldText(rs.Fields("Name"))).empty()) {
        LogError(table, UpdaterErrorText(code::kNameBlank), "Name",
                 "The name field cannot be left blank.", row.txnId);
        return false;
    }
    if (!ListWriter::Prepare(row)) return false;
    // The record is filled only after the base step has accepted the row. It receives the
    // translated spelling, so a stored "Cost of Good Sold" is sent as "CostOfGoodsSold".
    row.record->SetValue("AccountType", type);
    return true;
}

// --- Customers and jobs ---

DoCustomer::DoCustomer()
    : ListWriter(
          {.table = "customer",
           .entity = "Customer",
           .keyKind = KeyListID,
           .nameRequired = true,
           .selection = QueryUpdatesAddsAndDeletes,
           .deletesAllowed = true,
           .schemaId = 7,
           .traceFile = "UpdateCustomer.xml",
           .refreshKind = RefreshListAgain,
           .headerRefs = {Always("Terms", "Terms", "TermsRef"),
                          Always("SalesRep", "SalesRep", "SalesRepRef"),
                          Always("SalesTaxCode", "SalesTaxCode", "SalesTaxCodeRef"),
                          Always("ItemSalesTax", "Item", "ItemSalesTaxRef"),
                          Always("PreferredPaymentMethod", "PaymentMethod",
                                 "PreferredPaymentMethodRef"),
                          Always("CustomerType", "CustomerType", "CustomerTypeRef"),
                          Always("JobType", "JobType", "JobTypeRef")},
           .headerFields = {Text("AccountNumber"), Text("AltContact"), Text("AltPhone"),
                            Address("BillAddress"), Text("CompanyName"), Text("Contact"),
                            Text("Email"), Amount("CreditLimit"), Text("Fax"), Text("FirstName"),
                            Text("JobDesc"), Text("LastName"), Text("MiddleName"), Text("Notes"),
                            Text("Phone"), Text("ResaleNumber"), Text("Salutation"),
                            Address("ShipAddress")}},
          code::kListNotFound, "customer") {
    CountErrorsBeforeRefresh();
}

// The parent is treated apart from the header references, as it is looked up by full name and set
// for new jobs only. If the company renamed "Acme" to "Acme Ltd", a modified job still reading
// "Acme" beside the right parent ListID skips the look-up, which would miss the stale name. With a
// different parent ListID the name must still be found, though it is not sent.
bool DoCustomer::ValidateDependancies(RowContext& row) {
    db::Recordset& rs = *row.rows;
    const std::string parent = ExactText(rs.Fields("ParentRef_FullName"));
    // A job whose parent the company renamed since the load names its parent by a stale full
    // name beside the parent's ListID: the parent it has is kept (the read-back brings the
    // new name), as a modification never moves a job.
    const bool keptParent = row.modify && !row.record->Value("ParentRef/ListID").empty() &&
                            text::Trim(FieldTextByName(rs, "ParentRef_ListID")) ==
                                row.record->Value("ParentRef/ListID");
    if (!parent.empty() && !keptParent) {
        // A job is made under its parent; a modification never moves it.
        if (!Collection().GetByFullName(parent)) {
            LogError(Settings().table, UpdaterErrorText(code::kParentNotFound),
                     "ParentRef_FullName", "The parent was not found in QuickBooks.", row.txnId);
            return false;
        }
        if (!row.modify) row.record->SetValue("ParentRef/FullName", parent);
    }
    if (!ListWriter::ValidateDependancies(row)) return false;
    // These references are not in the settings, so the base validation does not cover them; they
    // are applied once it has passed.
    ApplyRefs(rs, *row.record, OptionalColumnRefs(rs), &currentPrefix_);
    return true;
}

std::vector<RefRule> DoCustomer::OptionalColumnRefs(db::Recordset& rs) {
    // Read only where the mirror has them.
    std::vector<RefRule> refs;
    for (const RefRule& ref : {Always("PriceLevel", "PriceLevel", "PriceLevelRef"),
                               Always("Currency", "Currency", "CurrencyRef")}) {
        // The ListID column stands for the whole reference: without PriceLevelRef_ListID the price
        // level is left out, even if a PriceLevelRef_FullName column exists.
        if (HasField(rs, std::string(ref.prefix) + "Ref_ListID")) refs.push_back(ref);
    }
    return refs;
}

const FieldTable& DoCustomer::CardTable() {
    // Expiration month and year are taken only when filled, the text columns also when blank. The
    // condition at the end governs the whole group, not just the card number.
    static const FieldTable table = {
        "customer",
        "",
        {},
        {{"CreditCardNumber", "CreditCardInfo/CreditCardNumber", Conv::Text, Gate::Always},
         {"CreditCardAddress", "CreditCardInfo/CreditCardAddress", Conv::Text, Gate::Always},
         {"NameOnCard", "CreditCardInfo/NameOnCard", Conv::Text, Gate::Always},
         {"CreditCardPostalCode", "CreditCardInfo/CreditCardPostalCode", Conv::Text, Gate::Always},
         {"ExpirationMonth", "CreditCardInfo/ExpirationMonth", Conv::Integer, Gate::NotBlank},
         {"ExpirationYear", "CreditCardInfo/ExpirationYear", Conv::Integer, Gate::NotBlank}},
        // A stored card number that begins with "X" is the company's masked copy: the card
        // is left as the company holds it.
        [](db::Recordset& rs) {
            // Only the first character is tested, in either case. A number such as "xxxx"
            // therefore holds back the name, address and expiry as well, while an empty number
            // does not count as masked and lets the group through.
            const std::string card = FieldText(rs.Fields("CreditCardNumber"));
            return card.empty() || std::toupper(static_cast<unsigned char>(card[0])) != 'X';
        }};
    return table;
}

const std::vector<FieldRule>& DoCustomer::LaterFields() {
    // AssignValues applies these after the card columns, and FieldTables joins them to the
    // header's fields. Adding a field to this list therefore serves both.
    static const std::vector<FieldRule> fields = {
        Bool("IsActive"),
        Date("JobEndDate"),
        Date("JobProjectedEndDate"),
        Date("JobStartDate"),
        // Every job status goes as written, "None" too (a job set back to none).
        Enum("JobStatus"),
        // The opening balance of a new customer.
        {"Balance", "OpenBalance", Conv::Amount, Gate::Always, true}};
    return fields;
}

// Describes the columns without a recordset at hand, so price level and currency are listed even
// where a mirror lacks them. OptionalColumnRefs makes the test when a row is read, and a reference
// added to one list belongs in the other.
std::vector<FieldTable> DoCustomer::FieldTables() const {
    std::vector<FieldTable> tables = ListWriter::FieldTables();
    // This reference into the vector is valid only until the push_back below, which may move the
    // elements. Changes to the header have to stay above that call, and the base must return the
    // header table first.
    FieldTable& header = tables[0];
    for (const RefRule& ref : {Always("PriceLevel", "PriceLevel", "PriceLevelRef"),
                               Always("Currency", "Currency", "CurrencyRef")}) {
        header.refs.push_back(ref);
    }
    header.fields = Join({header.fields, LaterFields()});
    tables.push_back(CardTable());
    return tables;
}

// Runs after the base has applied the header fields, then adds the card group and the later
// fields. If the base refuses the row, none of these are applied.
bool DoCustomer::AssignValues(RowContext& row) {
    if (!ListWriter::AssignValues(row)) return false;
    db::Recordset& rs = *row.rows;
    AccountingRecord& record = *row.record;
    ApplyTable(rs, record, CardTable());
    ApplyFields(rs, record, LaterFields());
    // The vendor's settings name a customFieldOwner; the customer instead sets its custom fields
    // here, as the last step and only while updateCustomFields is on.
    if (updateCustomFields) SetListCustomFields(rs, record, 14);
    return true;
}

// --- Vendors ---

DoVendor::DoVendor()
    : ListWriter(
          {.table = "vendor",
           .entity = "Vendor",
           .keyKind = KeyListID,
           .nameRequired = true,
           .schemaId = 27,
           .traceFile = "UpdateVendor.xml",
           .refreshKind = RefreshList,
           .customFieldOwner = 20,
           .headerRefs = {Always("Terms", "Terms", "TermsRef"),
                          Always("VendorType", "VendorType", "VendorTypeRef")},
           .headerFields = Join({{Text("AccountNumber"), Text("AltContact"), Text("AltPhone")},
                                 AddressColumns("VendorAddress", false),
                                 {Text("CompanyName"), Text("Contact"), Text("Email"), Text("Fax"),
                                  Text("FirstName"), Text("LastName"), Text("MiddleName"),
                                  Text("NameOnCheck"), Text("Phone"), Text("Salutation"),
                                  Text("VendorTaxIdent"), Bool("IsVendorEligibleFor1099"),
                                  Bool("IsActive"), Text("Notes", Gate::NotBlank)}})},
          code::kVendorNotFound, "vendor") {}

std::vector<RefRule> DoVendor::CurrencyRefs(db::Recordset* rs) {
    // Read only where the mirror has the columns (none given: every column).
    const RefRule currency = Always("Currency", "Currency", "CurrencyRef");
    // An empty list for a mirror without the column leaves ApplyRefs nothing to do, so the missing
    // column is never read.
    if (rs && !HasField(*rs, "CurrencyRef_ListID")) return {};
    return {currency};
}

std::vector<FieldTable> DoVendor::FieldTables() const {
    std::vector<FieldTable> tables = ListWriter::FieldTables();
    // The null argument asks for the reference without a column test, as there is no recordset
    // when the tables are described.
    for (const RefRule& ref : CurrencyRefs(nullptr)) tables[0].refs.push_back(ref);
    return tables;
}

bool DoVendor::ValidateDependancies(RowContext& row) {
    if (!ListWriter::ValidateDependancies(row)) return false;
    // Passing the row's recordset makes the column test apply to the columns actually read. It
    // comes after the base validation, so a refused row gets no currency.
    ApplyRefs(*row.rows, *row.record, CurrencyRefs(row.rows), &currentPrefix_);
    return true;
}

// --- Classes ---

DoClass::DoClass()
    : ListWriter({.table = "class",
                  .entity = "Class",
                  .keyKind = KeyListID,
                  .nameRequired = true,
                  .selection = QueryAdds,
                  .updateAllowed = false,
                  .traceFile = "UpdateClass.xml",
                  .refreshKind = RefreshList,
                  .headerRefs = {Found("Parent", "Class", "ParentRef")}},
                 code::kListNotFound, "class") {}

// --- Other names ---

DoOtherName::DoOtherName()
    : ListWriter({.table = "othername",
                  .entity = "OtherName",
                  .keyKind = KeyListID,
                  .nameRequired = true,
                  .schemaId = 20,
                  .traceFile = "UpdateOtherName.xml",
                  .refreshKind = RefreshList,
                  .headerFields = Join(
                      {{Text("AccountNumber")},
                       AddressColumns("OtherNameAddress", false),
                       {Text("AltContact"), Text("AltPhone"), Text("CompanyName"), Text("Contact"),
                        Text("Email"), Text("Fax"), Text("Phone"), Text("FirstName"),
                        Text("LastName"), Text("MiddleName"), Text("Notes", Gate::NotBlank)}})},
                 code::kOtherNameNotFound, "other name") {}

// --- Price levels ---

DoPriceLevel::DoPriceLevel()
    : ListWriter(
          {.table = "pricelevel",
           .entity = "PriceLevel",
           .keyKind = KeyListID,
           .nameRequired = true,
           .lineTable = "pricelevelperitemdetail",
           .lineKind = "PriceLevelPerItem",
           .lineLabel = "PriceLevelLineDetail",
           .lineRefStep = "ValidateChildDependencies",
           .modVersion = "4.0",
           .traceFile = "UpdatePriceLevel.xml",
           .refreshKind = RefreshList,
           .headerFields = {Bool("IsActive")},
           .lineRefs = {{"Item", "Item", RefKind::List, 0, true, "ItemRef", RefSet::Always}}},
          code::kListNotFound, "price level") {}

namespace {

// The comparison is exact, so "fixedpercentage" does not count. The function is also the condition
// of the percentage table, which keeps the percentage away from per-item levels.
bool FixedPercentage(db::Recordset& rs) {
    return FieldTextByName(rs, "PriceLevelType") == "FixedPercentage";
}

// The percentage of a fixed-percentage level.
const FieldTable& FixedPercentageTable() {
    static const FieldTable table = {
        "pricelevel", "", {}, {Percent("PriceLevelFixedPercentage")}, FixedPercentage};
    return table;
}

// Each entry carries a custom price, or in its place the custom percentage.
bool PriceGiven(db::Recordset& lines) {
    return !IsBlankField(lines.Fields("CustomPrice"));
}
const std::vector<FieldTable>& EntryTables() {
    static const std::vector<FieldTable> tables = {
        {"pricelevelperitemdetail", "PriceLevelPerItem", {}, {Price("CustomPrice")}, PriceGiven},
        {"pricelevelperitemdetail",
         "PriceLevelPerItem",
         {},
         {Percent("CustomPricePercent")},
         [](db::Recordset& lines) { return !PriceGiven(lines); }}};
    return tables;
}

}  // namespace

// The fixed percentage and both entry tables are added with their conditions, so the description
// also tells when each column applies.
std::vector<FieldTable> DoPriceLevel::FieldTables() const {
    std::vector<FieldTable> tables = ListWriter::FieldTables();
    tables.push_back(FixedPercentageTable());
    for (const FieldTable& table : EntryTables()) tables.push_back(table);
    return tables;
}

// Sorts the row by its type once the base values are in. Both valid types return true, but only a
// fixed-percentage level gets its percentage and the flag that changes how BuildLines treats the
// row; any other text is logged and ends the row.
bool DoPriceLevel::AssignValues(RowContext& row) {
    if (!ListWriter::AssignValues(row)) return false;
    // Compared with case, as the company spells the types.
    const std::string type = FieldTextByName(*row.rows, "PriceLevelType");
    if (type == "FixedPercentage" || type == "PerItem") {
        // The percentage goes with a fixed-percentage level only, which has no per-item
        // prices to send; it is read all the same.
        const FieldTable& fixed = FixedPercentageTable();
        // Runs for per-item levels too, ahead of the condition, so the percentage column is
        // checked even where its value is not used.
        CheckFields(*row.rows, fixed.fields);
        if (fixed.AppliesTo(*row.rows)) {
            const std::optional<std::string> percent =
                ConvertField(*row.rows, fixed.fields.front());
            // Without its percentage the level would reach the company as another kind, or
            // keep its old percentage, and the read-back would undo the row.
            if (!percent) {
                // This leaves by an exception instead of returning false, so neither the
                // percentage nor linesOptional is set for the row.
                com::RaiseError(UpdaterErrorNumber(code::kInvalidValue),
                                "PriceLevelFixedPercentage",
                                "PriceLevelFixedPercentage is blank: a fixed-percentage price "
                                "level needs its percentage. Nothing was sent.");
            }
            row.record->SetValue("PriceLevelFixedPercentage", *percent);
            // BuildLines tells the two kinds of level apart by this flag alone, so it has to be
            // set before the lines are built. A per-item level leaves it as it was.
            row.linesOptional = true;
        }
        return true;
    }
    LogError(Settings().table, UpdaterErrorText(0), "PriceLevelType",
             "Invalid price level type. Valid vaules are FixedPercentage and PerItem.", row.txnId);
    return false;
}

bool DoPriceLevel::BuildLines(RowContext& row) {
    if (!row.linesOptional) return ListWriter::BuildLines(row);
    // A fixed-percentage level holds no per-item prices: rows of them the company's level did
    // not hold are the user's, and would go unsent. (Those of a level that was per item go
    // with the change of its type.)
    const WriterSettings& s = Settings();
    // Three detail rows for a level whose company record was read without per-item lines are
    // refused. The same three rows pass when the record was read with such lines. The count is
    // taken only in the first case, as the left side is tested first.
    if (row.record->LinesAsRead(s.lineKind).empty() &&
        CountRecordLines(s.lineTable, row.txnId, row.modify) > 0) {
        LogError(s.table, UpdaterErrorText(code::kInvalidValue), "PriceLevelType",
                 std::string("A fixed-percentage price level takes no per-item prices, and its "
                             "rows in ") +
                     s.lineTable +
                     " would not be sent: remove them, or make the level PerItem. Nothing was "
                     "sent.",
                 row.txnId);
        return false;
    }
    // The base method is not called on this path, so the row succeeds without any lines being
    // built from the detail table.
    return true;
}

// Both tables are offered for every line, and their opposite conditions let one value through. The
// row itself is not needed, as the choice rests on the line's own columns.
bool DoPriceLevel::AssignLineValues(RowContext&, db::Recordset& lines, AccountingRecord& line) {
    for (const FieldTable& table : EntryTables()) {
        ApplyTable(lines, line, table);
    }
    return true;
}

// Each name is paired with a factory, so no writer is constructed here and each factory call gives
// a new one with its own row state. A further list writer needs its own entry here before the
// registry can make it by name.
void RegisterListWriters() {
    WriterRegistry& registry = WriterRegistry::Instance();
    registry.Register("DoAccount", [] { return std::make_shared<DoAccount>(); });
    registry.Register("DoCustomer", [] { return std::make_shared<DoCustomer>(); });
    registry.Register("DoVendor", [] { return std::make_shared<DoVendor>(); });
    registry.Register("DoClass", [] { return std::make_shared<DoClass>(); });
    registry.Register("DoEmployee", [] { return std::make_shared<DoEmployee>(); });
    registry.Register("DoOtherName", [] { return std::make_shared<DoOtherName>(); });
    registry.Register("DoPriceLevel", [] { return std::make_shared<DoPriceLevel>(); });
}

}  // namespace corvalin::updater
