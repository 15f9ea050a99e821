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

namespace corvalin::updater {

namespace {

using namespace banking;
using namespace field_maps;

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
        auto line = row.record->AddLine(kLineKind);
        if (!RunStep("ValidateItemChildDependencies", label, LineKey(*lines), [&] {
                LineReferences(*lines, *line);
                return true;
            })) {
            return false;
        }
        try {
            LineValues(row, *lines, *line);
        } catch (const com::ComError& error) {
            LogError(kTable, UpdaterErrorText(code::kInvalidValue), "DepositLineDetail",
                     error.description, row.txnId);
            return false;
        } catch (const std::exception& error) {
            LogError(kTable, UpdaterErrorText(code::kInvalidValue), "DepositLineDetail",
                     error.what(), row.txnId);
            return false;
        }
        lines->MoveNext();
    }
    return true;
}

void DoDeposit::LineReferences(db::Recordset& lines, AccountingRecord& line) {
    const std::string payment = FieldTextByName(lines, "TxnID");
    std::string classList = "Class";
    const std::string className = FetchListRef(lines, "Class", classList, false);
    if (!payment.empty()) {
        // A line that deposits a payment takes its account, entity, payment method and
        // amount from that payment; its class, memo and check number go as the payment
        // line's overrides.
        line.SetValue("PaymentTxnID", payment);
        if (!className.empty()) line.SetValue("OverrideClassRef/FullName", className);
        return;
    }
    const bool amountGiven = Leading(lines, "Amount") != 0.0;
    const std::string account = FetchAccountRef(lines, "Account", 0, amountGiven);
    if (!account.empty()) line.SetValue("AccountRef/FullName", account);
    std::string entityList = "Entity";
    const std::string entity = FetchListRef(lines, "Entity", entityList, false);
    if (!entity.empty()) line.SetValue("EntityRef/FullName", entity);
    if (!className.empty()) line.SetValue("ClassRef/FullName", className);
    std::string methodList = "PaymentMethod";
    const std::string method = FetchListRef(lines, "PaymentMethod", methodList, false);
    if (!method.empty()) line.SetValue("PaymentMethodRef/FullName", method);
}

void DoDeposit::LineValues(const RowContext& row, db::Recordset& lines, AccountingRecord& line) {
    const bool payment = line.HasValue("PaymentTxnID");
    if (!payment && !lines.Fields("Amount").Value().IsNull()) {
        line.SetValue("Amount", Currency(Leading(lines, "Amount")));
    }
    const std::string checkNumber = FieldText(lines.Fields("CheckNumber"));
    const std::string memo = FieldText(lines.Fields("Memo"));
    if (!checkNumber.empty()) {
        line.SetValue(payment ? "OverrideCheckNumber" : "CheckNumber", checkNumber);
    }
    if (!memo.empty()) line.SetValue(payment ? "OverrideMemo" : "Memo", memo);
    if (row.modify) {
        const std::string lineId = FieldTextByName(lines, "TxnLineID");
        if (!lineId.empty()) line.SetValue("TxnLineID", lineId);
    }
}

}  // namespace corvalin::updater
