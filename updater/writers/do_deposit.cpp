/*
 * Fills a deposit's header and turns its pending detail rows into DepositLine entries. The header
 * step stops a row without a TxnID, since that key is what BuildLines uses to find the detail
 * rows. BuildLines then gives each detail row a line and fills it in two steps, references first
 * and values second. A detail row with its own TxnID deposits an existing payment and follows
 * PaymentLines; one without follows OwnLines. DepositsPayment makes that choice in both steps, so
 * a line's references and values come from the same table.
 */
#include <optional>

#include "platform/com/com_error.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_types.h"
#include "updater/writers/banking_support.h"
#include "updater/writers/banking_writers.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/reference_fields.h"

namespace corvalin::updater {

namespace {

using namespace banking;
using namespace field_maps;
using ref_maps::Always;

constexpr const char* kTable = "deposit";
constexpr const char* kLineTable = "depositlinedetail";
constexpr const char* kLineKind = "DepositLine";

WriterSettings DepositSettings() {
    return {
        .table = kTable,
        .entity = "Deposit",
        .lineTable = kLineTable,
        .lineKind = kLineKind,
        .lineLabel = "DepositLineDetail",
        .modVersion = "7.0",
        .schemaId = 8,
        .traceFile = "UpdateDeposit.xml",
        .headerRefs = {{"DepositToAccount", "", RefKind::Account, 0, true, "DepositToAccountRef",
                        RefSet::Always}},
        .headerFields = {Date("TxnDate"), Text("Memo")},
    };
}

// The TxnID column of a detail row names the payment being deposited, not the deposit the row
// belongs to; the deposit is reached through IDKEY.
bool DepositsPayment(db::Recordset& lines) {
    return !IsBlankField(lines.Fields("TxnID"));
}

// A line of its own: account, entity, amount and the rest.
const FieldTable& OwnLines() {
    // Built once and shared, so callers must not alter it. LineReferences copies the references
    // before changing which are required.
    static const FieldTable table = {
        kLineTable,
        kLineKind,
        {{"Account", "", RefKind::Account, 0, false, "AccountRef", RefSet::Always},
         Always("Entity", "Entity", "EntityRef"),
         Always("Class", "Class", "ClassRef"),
         Always("PaymentMethod", "PaymentMethod", "PaymentMethodRef")},
        // A Null amount sends none.
        {Amount("Amount", Gate::NotNull), Text("CheckNumber"), Text("Memo")},
        [](db::Recordset& lines) { return !DepositsPayment(lines); }};
    return table;
}

// A line that deposits a payment (its TxnID): class, memo and check number go as the
// payment line's overrides; account, entity, payment method and amount are the payment's.
const FieldTable& PaymentLines() {
    static const FieldTable table = {
        kLineTable,
        kLineKind,
        {Always("Class", "Class", "OverrideClassRef")},
        {{"CheckNumber", "OverrideCheckNumber", Conv::Text, Gate::Always},
         {"Memo", "OverrideMemo", Conv::Text, Gate::Always}},
        DepositsPayment};
    return table;
}

}  // namespace

DoDeposit::DoDeposit() : WriterBase(DepositSettings()) {}

void DoDeposit::LogNotFound(const RowContext& row) {
    LogNotFoundNamingKey(row);
}

void DoDeposit::LogNoLines(const RowContext& row) {
    LogError(kTable, UpdaterErrorText(code::kNoLineItems), "DepositLineDetail",
             "No line items found for provided TxnID.", row.txnId);
}

bool DoDeposit::ValidateDependancies(RowContext& row) {
    if (row.txnId.empty()) {
        LogError(kTable, UpdaterErrorText(code::kNoQuickBooksConnection /* 303 */), "TxnID",
                 "You must provide a TxnID.  Note: This links to the IDKEY field in the "
                 "DepositLineDetail table.",
                 "");
        return false;
    }
    ApplyRefs(*row.rows, *row.record, Settings().headerRefs, &currentPrefix_);
    return true;
}

// An empty deposit is refused here, before any line is made. The loop is bounded by both the count
// and the end of the recordset, so rows that come or go between the two queries cannot make it
// read past the end.
bool DoDeposit::BuildLines(RowContext& row) {
    const int32_t count = CountPendingRows(kLineTable, 0, row.txnId);
    if (count < 1) {
        LogNoLines(row);
        return false;
    }
    // The lines go in TxnLineID order, whatever their order in the table.
    auto lines = GetRecordSet(kLineTable, 0, row.txnId, "TxnLineID");
    const std::string label = std::string(kTable) + ":DepositLineDetail";
    for (int32_t i = 0; i < count && !lines->Eof(); ++i) {
        auto line = RowLine(row, *lines, kLineKind);
        if (!RunStep("ValidateItemChildDependencies", label, LineKey(*lines),
                     [&] {
                         LineReferences(*lines, *line);
                         return true;
                     }) ||
            !RunStep("AssignChildValues", label, LineKey(*lines), [&] {
                LineValues(*lines, *line);
                return true;
            })) {
            return false;
        }
        lines->MoveNext();
    }
    return true;
}

std::vector<FieldTable> DoDeposit::FieldTables() const {
    // The two line tables name the same table and line kind; their opposite conditions tell which
    // one applies to a row.
    return {
        {kTable, "", Settings().headerRefs, Settings().headerFields}, OwnLines(), PaymentLines()};
}

void DoDeposit::LineReferences(db::Recordset& lines, AccountingRecord& line) {
    if (DepositsPayment(lines)) {
        line.SetValue("PaymentTxnID", FieldTextByName(lines, "TxnID"));
        ApplyRefs(lines, line, PaymentLines().refs, &currentPrefix_);
        return;
    }
    // The account is required where the line moves an amount.
    std::vector<RefRule> refs = OwnLines().refs;
    const std::optional<std::string> amount =
        ExactDecimal(lines.Fields("Amount"), NumberKind::Amount);
    // Works on the copy, so one row's amount cannot change the rule for the next. An Amount of
    // 25.00 makes the account required; 0.00, or no decimal result, leaves it optional.
    for (RefRule& ref : refs) {
        if (ref.kind == RefKind::Account) ref.required = amount && !DecimalIsZero(*amount);
    }
    ApplyRefs(lines, line, refs, &currentPrefix_);
}

// For a payment row with CheckNumber 1042, the value goes out as OverrideCheckNumber and no Amount
// is set. Without a TxnID the same column goes out as CheckNumber, beside the row's own Amount.
void DoDeposit::LineValues(db::Recordset& lines, AccountingRecord& line) {
    const bool payment = DepositsPayment(lines);
    ApplyFields(lines, line, (payment ? PaymentLines() : OwnLines()).fields);
    // The payment's amount stands; the line's column is read all the same.
    if (payment) CheckFields(lines, OwnLines().fields);
}

}  // namespace corvalin::updater
