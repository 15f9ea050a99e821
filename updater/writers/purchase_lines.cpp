#include "updater/writers/purchase_lines.h"

#include <cctype>
#include <cstdio>

#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_enums.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/qbxml_data.h"
#include "updater/common/accounting_record.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_filling.h"
#include "updater/common/record_keys.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"

namespace corvalin::updater {

namespace {

constexpr const char* kItemLineTable = "txnitemlinedetail";
constexpr const char* kExpenseLineTable = "txnexpenselinedetail";

using text::Upper;

std::string Number(double value, const char* format) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The number a column holds (0 for a blank column).
double LeadingNumber(db::Recordset& rs, const char* column) {
    return ExactNumberOrZero(rs.Fields(column));
}

// A reference resolved by FetchListRef; set whatever it gives, except nothing for a blank
// optional reference (an empty name would be refused by the company).
void SetListRef(db::Recordset& rs, AccountingRecord& record, const char* prefix, const char* list,
                bool required, const char* element, std::string* currentPrefix) {
    if (currentPrefix) *currentPrefix = prefix;
    std::string listName = list;
    const std::string fullName = FetchListRef(rs, prefix, listName, required);
    if (!fullName.empty()) record.SetValue(std::string(element) + "/FullName", fullName);
}

// Outside the US the lines name their sales tax code.
void SetSalesTaxCode(db::Recordset& rs, AccountingRecord& line, std::string* currentPrefix) {
    const auto& connection = UpdaterState().qbConnection;
    if (!connection || connection->CountryCode() == "US") return;
    SetListRef(rs, line, "SalesTaxCode", "SalesTaxCode", false, "SalesTaxCodeRef", currentPrefix);
}

void SetBillableStatus(db::Recordset& rs, AccountingRecord& line) {
    const int32_t status =
        GetEnumValue(rs.Fields("BillableStatus"), accounting::qbEnumIdBillableStatus);
    if (status == 0) return;
    line.SetValue("BillableStatus", accounting::LibraryRoot::ForThread()->GetEnumTag(
                                        status, accounting::qbEnumIdBillableStatus));
}

void LogLinkColumn(const std::string& table, const char* column, db::Recordset& lines) {
    LogError(table, "-1", column, "Field cannot be empty", FieldTextByName(lines, "IDKEY"));
}

}  // namespace

void SetItemLineReferences(db::Recordset& lines, AccountingRecord& line,
                           const PurchaseLineRules& rules, bool adding,
                           std::string* currentPrefix) {
    SetListRef(lines, line, "Class", "Class", false, "ClassRef", currentPrefix);
    SetListRef(lines, line, "Customer", "Customer", false, "CustomerRef", currentPrefix);
    SetListRef(lines, line, "Item", "Item", true, "ItemRef", currentPrefix);
    if (rules.salesTaxCode) SetSalesTaxCode(lines, line, currentPrefix);
    if (rules.inventorySite) {
        const auto& connection = UpdaterState().qbConnection;
        if (connection && connection->QBXMLVersion() >= 10.0f) {
            SetListRef(lines, line, "InventorySite", "InventorySite", false, "InventorySiteRef",
                       currentPrefix);
        }
    }
    if (rules.linkCheck) {
        const std::string txn = FieldTextByName(lines, "LinkedTxnID");
        if (!txn.empty()) {
            const std::string txnLine = FieldTextByName(lines, "LinkedTxnLineID");
            if (txnLine.empty()) {
                com::RaiseError(UpdaterErrorNumber(code::kBase), "ValidateLinedTxn",
                                "You must specify a LinkedTxnLineID");
            }
            // A modification's lines have no link element: the link is checked, not sent.
            if (adding) {
                line.SetValue("LinkToTxn/TxnID", txn);
                line.SetValue("LinkToTxn/TxnLineID", txnLine);
            }
        }
    }
}

bool SetItemLineValues(db::Recordset& lines, AccountingRecord& line, const PurchaseLineRules& rules,
                       bool linksAllowed, const std::string& table) {
    const double amount = LeadingNumber(lines, "Amount");
    if (amount != 0.0 && !(rules.fullValues && IsItemType5(line.Value("ItemRef/FullName")))) {
        line.SetValue("Amount", Number(amount, "%.2f"));
    }
    SetBillableStatus(lines, line);
    const double cost = LeadingNumber(lines, "Cost");
    if (cost != 0.0) line.SetValue("Cost", Number(cost, "%.10g"));
    std::string description = GetLineDescription(lines, UpdaterState().usesBackticks);
    if (!description.empty()) line.SetValue("Desc", std::move(description));
    const float quantity = static_cast<float>(LeadingNumber(lines, "Quantity"));
    if (quantity != 0.0f) line.SetValue("Quantity", Number(quantity, "%.7g"));
    if (rules.fullValues) {
        std::string unit = FieldTextByName(lines, "UnitOfMeasure");
        if (!unit.empty()) line.SetValue("UnitOfMeasure", std::move(unit));
    }
    if (linksAllowed && HasField(lines, "LinkedTxnID") && HasField(lines, "LinkedTxnLineID")) {
        const std::string txn = FieldTextByName(lines, "LinkedTxnID");
        const std::string txnLine = FieldTextByName(lines, "LinkedTxnLineID");
        if (txn.empty() && !txnLine.empty()) {
            LogLinkColumn(table, "LinkedTxnID", lines);
            return false;
        }
        if (!txn.empty() && txnLine.empty()) {
            LogLinkColumn(table, "LinkedTxnLineID", lines);
            return false;
        }
        if (!txn.empty()) {
            line.SetValue("LinkToTxn/TxnID", txn);
            line.SetValue("LinkToTxn/TxnLineID", txnLine);
        }
    }
    return true;
}

void SetExpenseLineReferences(db::Recordset& lines, AccountingRecord& line,
                              const PurchaseLineRules& rules, std::string* currentPrefix) {
    if (currentPrefix) *currentPrefix = "Account";
    const std::string account = FetchAccountRef(lines, "Account", 0, true);
    if (!account.empty()) line.SetValue("AccountRef/FullName", account);
    SetListRef(lines, line, "Class", "Class", false, "ClassRef", currentPrefix);
    SetListRef(lines, line, "Customer", rules.expenseCustomerList, false, "CustomerRef",
               currentPrefix);
    if (rules.salesTaxCode) SetSalesTaxCode(lines, line, currentPrefix);
}

void SetExpenseLineValues(db::Recordset& lines, AccountingRecord& line) {
    // A Null amount sends none; a blank or non-numeric one sends 0.
    if (!lines.Fields("Amount").Value().IsNull()) {
        line.SetValue("Amount", Number(LeadingNumber(lines, "Amount"), "%.2f"));
    }
    SetBillableStatus(lines, line);
    const db::Field& memo = lines.Fields("Memo");
    if (!memo.Value().IsNull()) line.SetValue("Memo", memo.Value().ToString());
}

PurchaseWriter::PurchaseWriter(WriterSettings settings, PurchaseLineRules rules)
    : WriterBase(std::move(settings)), rules_(rules) {}

bool CheckPublishedVersion(const std::string& entity, bool modify, const std::string& table,
                           const char* ownVersion, const std::string& key) {
    const auto& connection = UpdaterState().qbConnection;
    if (!connection) return true;
    const qbxml::Element* request =
        qbxml::Request(connection->IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada,
                       entity + (modify ? "ModRq" : "AddRq"));
    if (!request) {
        // A kind the company cannot modify is told by the preparation that follows.
        if (modify) return true;
        // The edition cannot add such a record at all.
        LogError(table, UpdaterErrorText(code::kVersionAdd), "QuickBooks Version", kVersionAddText,
                 key);
        return false;
    }
    if (request->since.empty()) return true;
    if (ownVersion != nullptr && !(com::Val(request->since) > com::Val(ownVersion))) return true;
    return CheckQBVersion(request->since, table, modify ? IsUpdating : IsAdding, key);
}

bool PurchaseWriter::Prepare(RowContext& row) {
    const WriterSettings& settings = Settings();
    if (!CheckPublishedVersion(settings.entity, row.modify, settings.table,
                               row.modify ? settings.modVersion : nullptr, row.txnId)) {
        return false;
    }
    // Without a key there is nothing to look up; the row fails alone.
    if (row.modify && !RequireTxnId(row)) return false;
    if (!WriterBase::Prepare(row)) return false;
    if (row.modify) {
        row.record->ClearLines(kItemLineKind);
        row.record->ClearLines(kExpenseLineKind);
    }
    return true;
}

void SetMemoUnlessNull(db::Recordset& rs, AccountingRecord& record) {
    const db::Field& memo = rs.Fields("Memo");
    if (!memo.Value().IsNull()) record.SetValue("Memo", memo.Value().ToString());
}

bool PurchaseWriter::AssignValues(RowContext& row) {
    if (!WriterBase::AssignValues(row)) return false;
    hasHeaderPOLinks_ = false;
    if (!rules_.purchaseOrderLinks || row.modify) return true;
    auto links = UpdaterState().DbConnection()->OpenRecordset(
        "SELECT TxnType, TxnID FROM " + FormatTableName("linkedtxndetail") + " WHERE IDKEY = ?",
        {com::Variant(row.txnId)});
    for (; links && !links->Eof(); links->MoveNext()) {
        if (Upper(FieldText(links->Fields("TxnType"))) != "PURCHASEORDER") continue;
        row.record->AddValue("LinkToTxnID", FieldText(links->Fields("TxnID")));
        hasHeaderPOLinks_ = true;
    }
    return true;
}

bool PurchaseWriter::BuildLines(RowContext& row) {
    const int32_t itemCount = CountPendingRows(kItemLineTable, 0, row.txnId);
    const int32_t expenseCount = CountPendingRows(kExpenseLineTable, 0, row.txnId);
    if (itemCount + expenseCount < 1) {
        LogNoLines(row);
        return false;
    }
    const std::string table = Settings().table;
    const bool linksAllowed = rules_.lineLinks && !row.modify && !hasHeaderPOLinks_;
    struct Kind {
        const char* lineTable;
        int32_t count;
        const char* lineKind;
        const char* label;
        const char* referenceStep;
        const char* valueStep;
        bool item;
    };
    const Kind kinds[] = {
        {kItemLineTable, itemCount, kItemLineKind, ":TxnItemLine", "ValidateItemChildDependencies",
         "AssignItemChildValues", true},
        {kExpenseLineTable, expenseCount, kExpenseLineKind, ":TxnExpenseLine",
         "ValidateExpenseChildDependencies", "AssignExpenseChildValues", false},
    };
    for (const Kind& kind : kinds) {
        if (kind.count < 1) continue;
        auto lines = GetRecordSet(kind.lineTable, 0, row.txnId, "");
        const std::string label = table + kind.label;
        for (int32_t i = 0; i < kind.count && lines && !lines->Eof(); ++i) {
            auto line = row.record->AddLine(kind.lineKind);
            const std::string key =
                FieldText(lines->Fields("IDKEY")) + ":" + FieldTextByName(*lines, "TxnLineID");
            const bool ok =
                RunStep(kind.referenceStep, label, key,
                        [&] {
                            if (kind.item) {
                                SetItemLineReferences(*lines, *line, rules_, !row.modify,
                                                      &currentPrefix_);
                            } else {
                                SetExpenseLineReferences(*lines, *line, rules_, &currentPrefix_);
                            }
                            return true;
                        }) &&
                RunStep(kind.valueStep, label, key, [&] {
                    if (!kind.item) {
                        SetExpenseLineValues(*lines, *line);
                        return true;
                    }
                    return SetItemLineValues(*lines, *line, rules_, linksAllowed, table);
                });
            if (!ok) return false;
            lines->MoveNext();
        }
    }
    return true;
}

void PurchaseWriter::ReplaceKey(const std::string& oldKey, const std::string& newKey) {
    ReplaceTxnKeyItemExpense(oldKey, newKey, Settings().table);
}

void PurchaseWriter::LogNoLines(const RowContext& row) {
    LogError(Settings().table, UpdaterErrorText(code::kNoLineItems),
             "TxnItemLineDetail, TxnExpenseLineDetail", "No line items found for provided TxnID.",
             row.txnId);
}

}  // namespace corvalin::updater
