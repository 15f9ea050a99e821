/*
 * Builds a payment from its row and from the rows that say what it is applied to. AssignValues
 * reads the apply word and keeps it in applyAll_ and autoApply_; BuildLines acts on these two
 * flags, so AssignValues must have run for the same row before it. With an apply word the payment
 * carries a single flag and no lines. Without one, the applied amounts are added up and compared
 * with the total, and then each row is checked and becomes a line. A failed check is logged and
 * ends the payment with false.
 */
#include "updater/writers/do_receive_payment.h"

#include <cctype>

#include "platform/com/com_error.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/entity_collection.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_keys.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/reference_fields.h"

namespace corvalin::updater {

namespace {

constexpr const char* kTable = "receivepayment";
// Marks errors that concern the applied rows, while kTable marks those of the payment row itself.
constexpr const char* kAppliedLabel = "receivepayment:appliedtotxndetail";
constexpr const char* kLineKind = "AppliedToTxn";

WriterSettings PaymentSettings() {
    using namespace field_maps;
    // On a line, the column Amount fills the element PaymentAmount. The line's TxnID and discount
    // account are absent from these lists because AssignAppliedTo and ValidateAppliedTo set them
    // directly.
    return {
        .table = kTable,
        .entity = "ReceivePayment",
        .lineTable = "appliedtotxndetail",
        .lineKind = kLineKind,
        .lineLabel = "AppliedToTxnDetail",
        .selection = QueryAddAndDeletes,
        .updateAllowed = false,
        .deletesAllowed = true,
        .checkEditSequence = false,
        .schemaId = 22,
        .traceFile = "UpdateReceivePayment.xml",
        .headerRefs =
            {
                ref_maps::Customer(),
                ref_maps::Account("DepositToAccount", "DepositToAccountRef"),
                ref_maps::Found("PaymentMethod", "PaymentMethod", "PaymentMethodRef"),
                ref_maps::Account("ARAccount", "ARAccountRef"),
            },
        .headerFields =
            {
                Text("Memo"),
                Text("RefNumber", Gate::NotBlank),
                Amount("TotalAmount", Gate::Always),
                Date("TxnDate"),
            },
        // A discount goes only when given: a zero discount names no discount account.
        .lineFields = {{"Amount", "PaymentAmount", Conv::Amount, Gate::Always},
                       Amount("DiscountAmount")},
    };
}

}  // namespace

DoReceivePayment::DoReceivePayment() : WriterBase(PaymentSettings()) {}

bool DoReceivePayment::IsModification(const std::string&) const {
    return false;  // payments are added or deleted, never modified
}

bool DoReceivePayment::ValidateDependancies(RowContext& row) {
    // BuildLines finds the applied rows by this TxnID, so a payment without one is refused before
    // its references are looked up. The error is logged with an empty key, as there is none to
    // give.
    if (row.txnId.empty()) {
        LogError(kTable, UpdaterErrorText(code::kNoTxnIdApplied), "TxnID",
                 "You must provide a TxnID.  Note: This links to the IDKEY field in the "
                 "AppliedToTxn table.  Even if you wish to apply to all you must provide a TxnID.",
                 "");
        return false;
    }
    ApplyRefs(*row.rows, *row.record, Settings().headerRefs, &currentPrefix_);
    return true;
}

bool DoReceivePayment::AssignValues(RowContext& row) {
    WriterBase::AssignValues(row);
    // The EditSequence column holds the apply word here. It is compared in upper case, so
    // "ApplyAll" works like "APPLYALL"; other text, or none, clears both flags, and the payment
    // then needs applied rows.
    std::string word = FieldTextByName(*row.rows, "EditSequence");
    // toupper is undefined for negative values other than EOF, so a character above 127 has to
    // pass through unsigned char first.
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "APPLYNONE" is taken as the natural spelling of "APPLNONE".
    applyAll_ = word == "APPLYALL" || word == "APPLNONE" || word == "APPLYNONE";
    // Both flags are set anew for each row, so nothing carries over from the last one. "APPLYALL"
    // sets both; "APPLNONE" sets applyAll_ alone, which BuildLines turns into an IsAutoApply of
    // false.
    autoApply_ = word == "APPLYALL";
    // The total is read from the record and not from the row, so the base class call above must
    // come first. A total of 0.00 is refused and 0.01 passes; without an apply word the total is
    // not tested here.
    if (applyAll_ && DecimalCents(row.record->Value("TotalAmount")) <= 0) {
        LogError(kTable, "-1", "Total", "Total must be greater than zero.", row.txnId);
        return false;
    }
    return true;
}

bool DoReceivePayment::BuildLines(RowContext& row) {
    if (applyAll_) {
        // The flag takes the place of the lines: applied rows that exist for this payment are
        // neither counted nor read.
        row.record->SetValue("IsAutoApply", autoApply_ ? "true" : "false");
        return true;
    }
    const int32_t count = CountPendingRows("appliedtotxndetail", 0, row.txnId);
    if (count < 1) {
        LogError(kTable, UpdaterErrorText(code::kNothingToApply), "TxnID",
                 "No transactions found in the appliedtotxndetail table to apply the payment to.",
                 row.txnId);
        return false;
    }
    auto lines = GetRecordSet("appliedtotxndetail", 0, row.txnId, "");
    // In cents: 0.10 + 0.20 is 0.30 exactly, as the company counts it.
    int64_t applied = 0;
    try {
        for (; !lines->Eof(); lines->MoveNext()) {
            // An amount without a value counts as 0 in this sum; ValidateAppliedTo refuses a null
            // one later, when its line is built.
            applied += DecimalCents(
                ExactDecimal(lines->Fields("Amount"), NumberKind::Amount).value_or("0"));
        }
    } catch (const com::ComError& error) {
        LogError(kAppliedLabel, ErrorNumberText(error.number), error.source, error.description,
                 row.txnId);
        return false;
    }
    // The sum has moved the set to its end. Without this step back the loop below would stop at
    // once and the payment would get no lines.
    lines->MoveFirst();
    // Equal sums pass: against a total of 100.00, rows of 60.00 and 40.00 give 10000 cents on both
    // sides, while 60.00 and 40.01 give 10001 and are refused. A sum below the total is accepted
    // as well.
    if (applied > DecimalCents(row.record->Value("TotalAmount"))) {
        LogError(kAppliedLabel, UpdaterErrorText(code::kNothingToApply), "Amount",
                 "The applied to amounts exceed the payment total.  Please correct and retry.",
                 row.txnId);
        return false;
    }
    const std::string label = std::string(kTable) + ":AppliedToTxnDetail";
    for (int32_t i = 0; i < count && !lines->Eof(); ++i) {
        auto line = row.record->AddLine(kLineKind);
        const std::string key =
            FieldText(lines->Fields("IDKEY")) + ":" + FieldTextByName(*lines, "TxnLineID");
        if (!RunStep("ValidateItemChildDependencies", label, key,
                     [&] { return ValidateAppliedTo(row, *lines, *line); })) {
            return false;
        }
        // A line whose values cannot be read fails the payment: it is never sent without them.
        if (!RunStep("AssignItemChildValues", label, key, [&] {
                AssignAppliedTo(*lines, *line);
                return true;
            })) {
            return false;
        }
        lines->MoveNext();
    }
    return true;
}

// Checks the target of one applied row against the company file and fills the line's discount
// account on the way. The TxnID and the amounts are left to AssignAppliedTo, which runs in the
// step after this one.
bool DoReceivePayment::ValidateAppliedTo(RowContext& row, db::Recordset& lines,
                                         AccountingRecord& line) {
    const std::string target = FieldText(lines.Fields("TxnID"));
    if (target.empty()) {
        LogError(kAppliedLabel, UpdaterErrorText(code::kInvoicePaid), "TxnID",
                 "No TxnID specified in AppliedToTxnDetail", row.txnId);
        return false;
    }
    const auto& connection = UpdaterState().qbConnection;
    // Charges are searched only when no invoice has this key. An invoice that is found but already
    // paid ends the check and is not tried as a charge.
    if (auto invoice = EntityCollection("Invoice", connection).GetByKey(target)) {
        if (invoice->Value("IsPaid") == "true") {
            LogError(kAppliedLabel, UpdaterErrorText(code::kInvoicePaid), "TxnID",
                     "The invoice you have selected to apply a payment to has already been "
                     "fully paid on.",
                     row.txnId);
            return false;
        }
    } else if (auto charge = EntityCollection("Charge", connection).GetByKey(target)) {
        if (charge->Value("IsPaid") == "true") {
            LogError(kAppliedLabel, UpdaterErrorText(code::kChargePaid), "TxnID",
                     "The charge you have selected to apply a payment to has already been fully "
                     "paid on.",
                     row.txnId);
            return false;
        }
    } else {
        LogError(kAppliedLabel, UpdaterErrorText(code::kApplyTargetNotFound), "TxnID",
                 "Unable to locate the transaction you are trying to apply the payment to.  You "
                 "may want to refresh the table to make sure all TxnID's are current.  Reminder: "
                 "You may only apply a payment to an invoice or statement charge.",
                 row.txnId);
        return false;
    }
    // Set by hand because the discount account does not go through ApplyRefs, which is handed this
    // field for the header references.
    currentPrefix_ = "DiscountAccount";
    CheckChangedRefText(lines, "DiscountAccount", RefList{RefList::Kind::Account, ""},
                        HeldReference(line, "DiscountAccountRef"));
    const std::string account = FetchAccountRef(lines, "DiscountAccount", 0, false,
                                                HeldReference(line, "DiscountAccountRef"));
    // With no account found the element is left out altogether, not sent empty.
    if (!account.empty()) line.SetValue("DiscountAccountRef/FullName", account);
    // The test is for null, not for zero, so an amount of 0.00 passes.
    if (lines.Fields("Amount").Value().IsNull()) {
        LogError(kAppliedLabel, UpdaterErrorText(code::kAmountRequired), "Amount",
                 "You must provide an amount.", row.txnId);
        return false;
    }
    return true;
}

void DoReceivePayment::AssignAppliedTo(db::Recordset& lines, AccountingRecord& line) {
    line.SetValue("TxnID", FieldText(lines.Fields("TxnID")));
    ApplyFields(lines, line, Settings().lineFields);
}

// Puts the invoices and charges first and then merges in what the base class reports. The records
// can be moved because the base class result is a temporary that lives until the loop ends.
std::vector<OtherRecord> DoReceivePayment::ChangedBesides(const std::string& key) const {
    std::vector<OtherRecord> changed = AppliedTo(key, {"Invoice", "Charge"});
    for (OtherRecord& linked : WriterBase::ChangedBesides(key))
        AddOther(changed, std::move(linked));
    return changed;
}

void DoReceivePayment::ReplaceKey(const std::string& oldKey, const std::string& newKey) {
    ReplaceTxnKeyApplied(oldKey, newKey, kTable);
}

}  // namespace corvalin::updater
