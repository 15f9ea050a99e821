#include <algorithm>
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
        // A line that deposits a payment sends its class, memo and check number as the
        // payment line's overrides, and takes the rest from the payment.
        .lineRefs = {{"Account", "", RefKind::Account, 0, false, "AccountRef", RefSet::Always},
                     Always("Entity", "Entity", "EntityRef"),
                     Always("Class", "Class", "ClassRef"),
                     Always("PaymentMethod", "PaymentMethod", "PaymentMethodRef")},
        // A Null amount sends none.
        .lineFields = {Amount("Amount", Gate::NotNull), Text("CheckNumber"), Text("Memo")},
    };
}

// The element a payment line sends a value of the line's map under, or null when the
// payment's own value stands.
const char* PaymentLineElement(const std::string& element) {
    if (element == "ClassRef") return "OverrideClassRef";
    if (element == "CheckNumber") return "OverrideCheckNumber";
    if (element == "Memo") return "OverrideMemo";
    return nullptr;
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

void DoDeposit::LineReferences(db::Recordset& lines, AccountingRecord& line) {
    const std::string payment = FieldTextByName(lines, "TxnID");
    std::vector<RefSpec> refs = Settings().lineRefs;
    if (!payment.empty()) {
        line.SetValue("PaymentTxnID", payment);
        std::erase_if(refs, [](const RefSpec& ref) { return !PaymentLineElement(ref.element); });
        for (RefSpec& ref : refs) ref.element = PaymentLineElement(ref.element);
    } else {
        // The account is required where the line moves an amount.
        const std::optional<std::string> amount =
            ExactDecimal(lines.Fields("Amount"), NumberKind::Amount);
        for (RefSpec& ref : refs) {
            if (ref.kind == RefKind::Account) ref.required = amount && !DecimalIsZero(*amount);
        }
    }
    ApplyRefs(lines, line, refs, &currentPrefix_);
}

void DoDeposit::LineValues(db::Recordset& lines, AccountingRecord& line) {
    const bool payment = line.HasValue("PaymentTxnID");
    for (FieldSpec field : Settings().lineFields) {
        if (payment) {
            const char* element = PaymentLineElement(field.element);
            // The payment's amount stands; the column is read all the same.
            if (!element) {
                ConvertField(lines, field);
                continue;
            }
            field.element = element;
        }
        ApplyFields(lines, line, {field});
    }
}

}  // namespace corvalin::updater
