/*
 * Sets up the writers for bills, item receipts, vendor credits, checks, card charges and card
 * credits as data: a WriterSettings naming tables, header references and header fields, plus a
 * PurchaseLineRules saying what the lines carry. PurchaseWriter and WriterBase do the work from
 * these, resolving the header references first and copying the header fields afterwards. Bills add
 * a step of their own around that order, comparing the company's terms and due date as read with
 * those set from the row. The registration at the end hands the registry a factory for each
 * writer, bill payments included.
 */
#include "updater/writers/purchase_writers.h"

#include "platform/com/text.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/error_log.h"
#include "updater/common/record_response.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_types.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/do_bill_payment.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/reference_fields.h"

namespace corvalin::updater {

namespace {

// Account types of the library's enumeration.
constexpr int32_t kAccountsPayable = 1;
constexpr int32_t kBank = 3;
constexpr int32_t kCreditCard = 5;

using ref_maps::Always;
using namespace field_maps;

// Not required, so ApplyRefs sets nothing for blank columns on an add; on a modification, blank
// columns empty an account the company's record holds.
RefRule APAccount() {
    return {"APAccount",      "", RefKind::Account, kAccountsPayable, false, "APAccountRef",
            RefSet::WhenFound};
}
// The required account of a check or a card transaction, of its type.
RefRule TypedAccount(int32_t type) {
    // The type goes into the account look-up, so a check resolves its account as kBank and a card
    // transaction as kCreditCard. The true marks the reference as required.
    return {"Account", "", RefKind::Account, type, true, "AccountRef", RefSet::Always};
}
RefRule Vendor() {
    return Always("Vendor", "Vendor", "VendorRef");
}
// The mirror's columns start with PayeeEntity while the look-up list is Entity, so the payee is
// not limited to the Vendor list that Vendor() uses.
RefRule Payee() {
    return Always("PayeeEntity", "Entity", "PayeeEntityRef");
}

// The line settings every writer of the family shares (the lines are PurchaseWriter's).
constexpr const char* kItemLineTable = "txnitemlinedetail";
const FieldRule kRefNumber = Group(Conv::RefNumber);

// DueDate is copied from the row like the other dates, and a blank one sets nothing.
// DoBill::AssignValues relies on this entry, because it decides afterwards whether the copied date
// stays in the record.
WriterSettings BillSettings() {
    return {.table = "bill",
            .entity = "Bill",
            .lineTable = kItemLineTable,
            .lineKind = kItemLineKind,
            .modVersion = "3.0",
            .schemaId = 2,
            .traceFile = "UpdateBill.xml",
            .headerRefs = {Vendor(), APAccount(), Always("Terms", "Terms", "TermsRef")},
            // DueDate is the writer's own.
            .headerFields = {Text("Memo"), kRefNumber, Date("TxnDate"), Date("DueDate")}};
}

WriterSettings ItemReceiptSettings() {
    // The item receipt has no column check.
    return {.table = "itemreceipt",
            .entity = "ItemReceipt",
            .lineTable = kItemLineTable,
            .lineKind = kItemLineKind,
            .modVersion = "3.0",
            .traceFile = "UpdateItemReceipt.xml",
            .headerRefs = {Vendor(), APAccount()},
            .headerFields = {Text("Memo"), kRefNumber, Date("TxnDate")}};
}

WriterSettings VendorCreditSettings() {
    return {.table = "vendorcredit",
            .entity = "VendorCredit",
            .lineTable = kItemLineTable,
            .lineKind = kItemLineKind,
            .schemaId = 28,
            .traceFile = "UpdateVendorCredit.xml",
            .headerRefs = {Vendor(), APAccount()},
            .headerFields = {Text("Memo"), kRefNumber, Date("TxnDate")}};
}

WriterSettings CheckSettings() {
    std::vector<FieldRule> address;
    // Each part maps a column to a path, so Address_City goes to Address/City. The parts are
    // listed singly because a Conv::Address rule also stands for Country and Note, and for
    // Province in place of State on some mirrors (see PlainFields).
    for (const char* part : {"Addr1", "Addr2", "Addr3", "Addr4", "City", "State", "PostalCode"}) {
        address.push_back({std::string("Address_") + part, std::string("Address/") + part,
                           Conv::Text, Gate::NotBlank});
    }
    // The check's amount is the sum of its lines: the request has no amount of its own.
    return {.table = "check",
            .entity = "Check",
            .lineTable = kItemLineTable,
            .lineKind = kItemLineKind,
            .modVersion = "6.0",
            .schemaId = 4,
            .traceFile = "UpdateCheck.xml",
            .headerRefs = {Payee(), TypedAccount(kBank)},
            .headerFields = Join(
                {address, {Text("Memo"), kRefNumber, Date("TxnDate"), Bool("IsToBePrinted")}})};
}

// Charges and credits share the payee, the required card account and the schema id; what differs
// comes in as arguments. The selection, updateAllowed and modVersion have to agree with each other
// and with the writer's IsModification.
WriterSettings CardSettings(const char* table, const char* entity, int32_t selection,
                            bool updateAllowed, const char* modVersion, const char* traceFile,
                            std::vector<FieldRule> fields) {
    return {.table = table,
            .entity = entity,
            .lineTable = kItemLineTable,
            .lineKind = kItemLineKind,
            .selection = selection,
            .updateAllowed = updateAllowed,
            .modVersion = modVersion,
            .schemaId = 5,
            .traceFile = traceFile,
            .headerRefs = {Payee(), TypedAccount(kCreditCard)},
            .headerFields = std::move(fields)};
}

// With every rule at its default, card lines carry no sales tax code, site or link, and
// ReadsLinkRows() is false. WriterBase::RefuseUnreadLinkRows then refuses a new record that has
// linkedtxndetail rows instead of dropping the links silently.
constexpr PurchaseLineRules kPlainLines{};

void LogNotFoundWithKey(const char* table, const std::string& description,
                        const std::string& txnId) {
    LogError(table, UpdaterErrorText(code::kBillNotFound), "TxnID",
             description + " " + kClearRowText, txnId);
}

}  // namespace

// Of the writers here, only the bill turns on linkCheck and looks up the expense lines' customers
// in Entity instead of Customer.
DoBill::DoBill()
    : PurchaseWriter(BillSettings(), {.salesTaxCode = true,
                                      .linkCheck = true,
                                      .fullValues = true,
                                      .lineLinks = true,
                                      .expenseCustomerList = "Entity",
                                      .purchaseOrderLinks = true}) {}

bool DoBill::ValidateDependancies(RowContext& row) {
    // Both values must be taken before the base call, whose ApplyRefs writes the row's terms over
    // the company's. An add clears them, so nothing of an earlier record stays in the writer.
    termsBefore_ = row.modify ? row.record->Value("TermsRef/FullName") : std::string();
    dueBefore_ = row.modify ? row.record->Value("DueDate") : std::string();
    return PurchaseWriter::ValidateDependancies(row);
}

bool DoBill::AssignValues(RowContext& row) {
    // The base call has to come first: it puts the row's DueDate into the record, and the
    // comparison below needs that value.
    if (!PurchaseWriter::AssignValues(row)) return false;
    if (!row.modify) return true;
    // Every downloaded bill holds the due date the company worked out from its terms: sent
    // with new terms, it would override them. A due date the user changed goes all the same.
    const std::string terms = row.record->Value("TermsRef/FullName");
    // Case is ignored, so terms that differ only in capitals do not count as new. Terms the row
    // empties do count, since ApplyRefs then sets an empty name.
    const bool termsChanged = !text::EqualsNoCase(terms, termsBefore_);
    // Going from Net 30 to Net 60 with the due date untouched removes the date; with a date the
    // user also changed, both go. A blank DueDate in the row leaves the company's old date in the
    // record, so it equals dueBefore_ and is removed as well.
    if (termsChanged && row.record->Value("DueDate") == dueBefore_) {
        row.record->RemoveValue("DueDate");
    }
    return true;
}

void DoBill::LogNotFound(const RowContext& row) {
    LogNotFoundWithKey("bill", "The bill selected to update was not found in QuickBooks.",
                       row.txnId);
}

// Differs from the bill in three rules: lines may carry an inventory site, the reference step
// makes no link check, and expense customers come from the Customer list.
DoItemReceipt::DoItemReceipt()
    : PurchaseWriter(ItemReceiptSettings(), {.salesTaxCode = true,
                                             .inventorySite = true,
                                             .fullValues = true,
                                             .lineLinks = true,
                                             .purchaseOrderLinks = true}) {}

void DoItemReceipt::LogNotFound(const RowContext& row) {
    LogNotFoundWithKey("itemreceipt",
                       "The transaction selected to update was not found in QuickBooks.",
                       row.txnId);
}

DoVendorCredit::DoVendorCredit()
    : PurchaseWriter(VendorCreditSettings(), {.salesTaxCode = true, .fullValues = true}) {}

void DoVendorCredit::LogNotFound(const RowContext& row) {
    LogNotFoundNamingKey(row);
}

DoCheck::DoCheck() : PurchaseWriter(CheckSettings(), {.salesTaxCode = true}) {}

void DoCheck::LogNotFound(const RowContext& row) {
    LogNotFoundNamingKey(row);
}

DoCreditCardCharge::DoCreditCardCharge()
    : PurchaseWriter(
          CardSettings("creditcardcharge", "CreditCardCharge", QueryUpdatesAndAdds, true, "6.0",
                       "UpdateCreditCardCharge.xml", {Text("Memo"), kRefNumber, Date("TxnDate")}),
          kPlainLines) {
    CountErrorsBeforeRefresh();
}

void DoCreditCardCharge::LogNotFound(const RowContext& row) {
    LogNotFoundNamingKey(row);
}

// QueryAdds, false and the null modVersion together make this writer add-only, matching
// IsModification below.
DoCreditCardCredit::DoCreditCardCredit()
    : PurchaseWriter(
          CardSettings("creditcardcredit", "CreditCardCredit", QueryAdds, false, nullptr,
                       "UpdateCreditCardCredit.xml", {Text("Memo"), kRefNumber, Date("TxnDate")}),
          kPlainLines) {}

// The status is ignored, so this holds only while the constructor selects QueryAdds. With a wider
// selection, a row marked as an update would be taken for a new record.
bool DoCreditCardCredit::IsModification(const std::string&) const {
    return false;  // the selection holds adds only
}

// The names are the keys callers pass to DatabaseMaster::Writer, so renaming one breaks its
// look-up. The factories build a new object on each call, which matters because writers hold state
// for the record in hand, such as DoBill's termsBefore_.
void RegisterPurchaseWriters() {
    WriterRegistry& registry = WriterRegistry::Instance();
    registry.Register("DoBill", [] { return std::make_shared<DoBill>(); });
    registry.Register("DoItemReceipt", [] { return std::make_shared<DoItemReceipt>(); });
    registry.Register("DoVendorCredit", [] { return std::make_shared<DoVendorCredit>(); });
    registry.Register("DoCheck", [] { return std::make_shared<DoCheck>(); });
    registry.Register("DoCreditCardCharge", [] { return std::make_shared<DoCreditCardCharge>(); });
    registry.Register("DoCreditCardCredit", [] { return std::make_shared<DoCreditCardCredit>(); });
    registry.Register("DoBillPayment", [] { return std::make_shared<DoBillPayment>(); });
    // The same class as the entry above under a second name; the constructor argument alone tells
    // the two apart.
    registry.Register("DoBillPaymentCreditCard", [] {
        return std::make_shared<DoBillPayment>(DoBillPayment::Tables::CardsOnly);
    });
}

}  // namespace corvalin::updater
