#include "updater/writers/purchase_writers.h"

#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/error_log.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_types.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/do_bill_payment.h"

namespace corvalin::updater {

namespace {

// Account types of the library's enumeration.
constexpr int32_t kAccountsPayable = 1;
constexpr int32_t kBank = 3;
constexpr int32_t kCreditCard = 5;

RefSpec ListRef(const char* prefix, const char* list, const char* element) {
    return {prefix, list, RefKind::List, 0, false, element, RefSet::Always};
}
RefSpec APAccount() {
    return {"APAccount", "", RefKind::Account, kAccountsPayable, false, "APAccountRef",
            RefSet::WhenFound};
}
RefSpec Account(int32_t type) {
    return {"Account", "", RefKind::Account, type, true, "AccountRef", RefSet::Always};
}

WriterSettings Settings(const char* table, const char* entity, int32_t selection,
                        bool updateAllowed, const char* modVersion, int32_t schemaId,
                        const char* traceFile) {
    return {.table = table,
            .entity = entity,
            .lineTable = "txnitemlinedetail",
            .lineKind = kItemLineKind,
            .selection = selection,
            .updateAllowed = updateAllowed,
            .deletesAllowed = false,
            .addVersion = nullptr,
            .modVersion = modVersion,
            .checkEditSequence = true,
            .schemaId = schemaId,
            .traceFile = traceFile,
            .refreshKind = RefreshTxn,
            .lineRefStep = "ValidateItemChildDependencies",
            .lineLabel = "TxnItemLine",
            .headerRefs = {},
            .headerFields = {},
            .lineRefs = {},
            .lineFields = {}};
}

const FieldSpec kRefNumber{"", "", Conv::RefNumber, Gate::Always};
const FieldSpec kTxnDate{"TxnDate", "TxnDate", Conv::Date, Gate::Always};
const FieldSpec kMemo{"Memo", "Memo", Conv::Text, Gate::Always};

WriterSettings BillSettings() {
    WriterSettings s = Settings("bill", "Bill", QueryUpdatesAndAdds, true, "3.0", 2,
                                "UpdateBill.xml");
    s.headerRefs = {ListRef("Vendor", "Vendor", "VendorRef"), APAccount(),
                    ListRef("Terms", "Terms", "TermsRef")};
    s.headerFields = {kRefNumber, kTxnDate};
    return s;
}

WriterSettings ItemReceiptSettings() {
    // The item receipt has no column check.
    WriterSettings s = Settings("itemreceipt", "ItemReceipt", QueryUpdatesAndAdds, true, "3.0",
                                0, "UpdateItemReceipt.xml");
    s.headerRefs = {ListRef("Vendor", "Vendor", "VendorRef"), APAccount()};
    s.headerFields = {kMemo, kRefNumber, kTxnDate};
    return s;
}

WriterSettings VendorCreditSettings() {
    WriterSettings s = Settings("vendorcredit", "VendorCredit", QueryUpdatesAndAdds, true,
                                nullptr, 28, "UpdateVendorCredit.xml");
    s.headerRefs = {ListRef("Vendor", "Vendor", "VendorRef"), APAccount()};
    s.headerFields = {kMemo, kRefNumber, kTxnDate};
    return s;
}

WriterSettings CheckSettings() {
    WriterSettings s =
        Settings("check", "Check", QueryUpdatesAndAdds, true, "6.0", 4, "UpdateCheck.xml");
    s.headerRefs = {ListRef("PayeeEntity", "Entity", "PayeeEntityRef"), Account(kBank)};
    // The check's amount is the sum of its lines: the request has no amount of its own.
    for (const char* part : {"Addr1", "Addr2", "Addr3", "Addr4", "City", "State", "PostalCode"}) {
        s.headerFields.push_back({std::string("Address_") + part, std::string("Address/") + part,
                                  Conv::Text, Gate::NotBlank});
    }
    s.headerFields.insert(s.headerFields.end(),
                          {kMemo, kRefNumber, kTxnDate,
                           {"IsToBePrinted", "IsToBePrinted", Conv::Bool, Gate::Always}});
    return s;
}

WriterSettings CardSettings(const char* table, const char* entity, int32_t selection,
                            bool updateAllowed, const char* modVersion, const char* traceFile,
                            std::vector<FieldSpec> fields) {
    WriterSettings s =
        Settings(table, entity, selection, updateAllowed, modVersion, 5, traceFile);
    s.headerRefs = {ListRef("PayeeEntity", "Entity", "PayeeEntityRef"), Account(kCreditCard)};
    s.headerFields = std::move(fields);
    return s;
}

constexpr PurchaseLineRules kPlainLines{};

void LogNotFoundWithKey(const char* table, const std::string& description,
                        const std::string& txnId) {
    LogError(table, UpdaterErrorText(code::kBillNotFound), "TxnID", description, txnId);
}

// The key goes in the description, the key column stays empty.
void LogNotFoundInText(const char* table, const std::string& txnId) {
    LogError(table, UpdaterErrorText(code::kTxnNotFound), "TxnID",
             "The transaction selected to update was not found in QuickBooks. (" + txnId + ")",
             "");
}

}  // namespace

DoBill::DoBill()
    : PurchaseWriter(BillSettings(), {.salesTaxCode = true,
                                      .linkCheck = true,
                                      .fullValues = true,
                                      .lineLinks = true,
                                      .expenseCustomerList = "Entity",
                                      .purchaseOrderLinks = true}) {}

bool DoBill::AssignValues(RowContext& row) {
    db::Recordset& rs = *row.rows;
    SetMemoUnlessNull(rs, *row.record);
    if (!PurchaseWriter::AssignValues(row)) return false;
    // A due date replaces the terms.
    bool send = false;
    std::string due = ConvertField(rs, {"DueDate", "DueDate", Conv::Date, Gate::Always}, send);
    if (send) {
        row.record->RemoveValue("TermsRef/FullName");
        row.record->SetValue("DueDate", std::move(due));
    }
    return true;
}

void DoBill::LogNotFound(const RowContext& row) {
    LogNotFoundWithKey("bill", "The bill selected to update was not found in QuickBooks.",
                       row.txnId);
}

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
    LogNotFoundInText("vendorcredit", row.txnId);
}

DoCheck::DoCheck() : PurchaseWriter(CheckSettings(), {.salesTaxCode = true}) {}

void DoCheck::LogNotFound(const RowContext& row) {
    LogNotFoundInText("check", row.txnId);
}

DoCreditCardCharge::DoCreditCardCharge()
    : PurchaseWriter(CardSettings("creditcardcharge", "CreditCardCharge", QueryUpdatesAndAdds,
                                  true, "6.0", "UpdateCreditCardCharge.xml",
                                  {kRefNumber, kTxnDate}),
                     kPlainLines) {
    CountErrorsBeforeRefresh();
}

bool DoCreditCardCharge::AssignValues(RowContext& row) {
    SetMemoUnlessNull(*row.rows, *row.record);
    return PurchaseWriter::AssignValues(row);
}

void DoCreditCardCharge::LogNotFound(const RowContext& row) {
    LogNotFoundInText("creditcardcharge", row.txnId);
}

DoCreditCardCredit::DoCreditCardCredit()
    : PurchaseWriter(CardSettings("creditcardcredit", "CreditCardCredit", QueryAdds, false,
                                  nullptr, "UpdateCreditCardCredit.xml",
                                  {kMemo, kRefNumber, kTxnDate}),
                     kPlainLines) {}

bool DoCreditCardCredit::IsModification(const std::string&) const {
    return false;  // the selection holds adds only
}

void RegisterPurchaseWriters() {
    WriterRegistry& registry = WriterRegistry::Instance();
    registry.Register("DoBill", [] { return std::make_shared<DoBill>(); });
    registry.Register("DoItemReceipt", [] { return std::make_shared<DoItemReceipt>(); });
    registry.Register("DoVendorCredit", [] { return std::make_shared<DoVendorCredit>(); });
    registry.Register("DoCheck", [] { return std::make_shared<DoCheck>(); });
    registry.Register("DoCreditCardCharge", [] { return std::make_shared<DoCreditCardCharge>(); });
    registry.Register("DoCreditCardCredit", [] { return std::make_shared<DoCreditCardCredit>(); });
    registry.Register("DoBillPayment", [] { return std::make_shared<DoBillPayment>(); });
}

}  // namespace corvalin::updater
