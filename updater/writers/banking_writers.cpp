#include "updater/writers/banking_writers.h"

#include <map>
#include <string>
#include <vector>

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
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/banking_support.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/reference_fields.h"

namespace corvalin::updater {

namespace {

using namespace banking;
using namespace field_maps;
using namespace ref_maps;

constexpr const char* kJournal = "journalentry";
constexpr const char* kCreditTable = "JournalCreditLineDetail";
constexpr const char* kDebitTable = "JournalDebitLineDetail";
constexpr const char* kCreditKind = "JournalCreditLine";
constexpr const char* kDebitKind = "JournalDebitLine";
// The entry's memo: the desktop editions take it neither on an addition nor on a
// modification, so AssignValues sends it only where the request takes it, and tells it
// otherwise.
const FieldRule kMemo = field_maps::Text("Memo");
// A modification names its lines of both sides in one kind, each with its side.
constexpr const char* kModifiedKind = "JournalLine";

WriterSettings JournalSettings() {
    return {
        .table = kJournal,
        .entity = "JournalEntry",
        // No line table of the settings: the writer builds its lines itself, and a
        // modification keeps the entry's lines, changing those its line rows name.
        .selection = QueryUpdatesAddsAndDeletes,
        .deletesAllowed = true,
        .schemaId = 19,
        .traceFile = "UpdateJournalEntry.xml",
        // The memo of an entry can only be given when it is added (AssignValues).
        .headerFields = {Text("RefNumber", Gate::NotBlank), Date("TxnDate")},
        .lineRefs = {{"Account", "", RefKind::Account, 0, true, "AccountRef", RefSet::Always},
                     Always("Class", "Class", "ClassRef"),
                     Always("Entity", "Entity", "EntityRef")},
        // The side comes from the table alone: amounts are sent positive.
        .lineFields = {Amount("Amount", Gate::Always), Text("Memo"), Enum("BillableStatus")},
    };
}

// The line of a modified entry that carries `lineId`, or null.
std::shared_ptr<AccountingRecord> ExistingLine(const AccountingRecord& record,
                                               const std::string& lineId) {
    if (lineId.empty()) return nullptr;
    for (const auto& line : record.Lines(kModifiedKind)) {
        if (line->TxnLineID() == lineId) return line;
    }
    return nullptr;
}

// The entry's line of either side with that id, as the company holds it; null when none.
const AccountingRecord* ReadJournalLine(const AccountingRecord& record, const std::string& lineId) {
    const AccountingRecord* line = record.ReadLine(kDebitKind, lineId);
    return line ? line : record.ReadLine(kCreditKind, lineId);
}

void JournalLineValues(bool modify, bool debit, db::Recordset& lines,
                       const std::vector<FieldRule>& fields, AccountingRecord& line) {
    if (lines.Fields("Amount").Value().IsNull()) com::RaiseError(com::err::kInvalidUseOfNull);
    WriterBase::ApplyFields(lines, line, fields);
    // The side comes from the table alone: amounts are sent positive.
    line.SetValue("Amount", DecimalMagnitude(line.Value("Amount")));
    if (modify) line.SetValue("JournalLineType", debit ? "Debit" : "Credit");
}

}  // namespace

DoJournalEntry::DoJournalEntry() : WriterBase(JournalSettings()) {}

void DoJournalEntry::LogNotFound(const RowContext& row) {
    LogNotFoundNamingKey(row);
}

void DoJournalEntry::LogNoLines(const RowContext& row) {
    LogError(kJournal, UpdaterErrorText(code::kNoLineItems), "TxnID",
             "Journal entries require at least on debit line and one credit line", row.txnId);
}

bool DoJournalEntry::AssignValues(RowContext& row) {
    db::Field& memo = row.rows->Fields(kMemo.column);
    const std::string text = ConvertField(*row.rows, kMemo).value_or("");
    if (!row.modify && RequestTakes(Settings().entity, false, kMemo.element)) {
        row.record->SetValue(kMemo.element, text);
    } else if (!row.modify && !IsBlankField(memo)) {
        // Nor does the desktop editions' addition of an entry: told, not lost in silence; the
        // entry is still added.
        LogError(kJournal, "-1", "Memo",
                 "A journal entry's memo cannot be given: the company file's addition of an "
                 "entry has no memo. The entry was added without it.",
                 row.txnId);
    } else if (row.modify && !memo.Value().IsNull() && text != row.record->Value("Memo")) {
        // The company's modification of an entry takes no memo: the change is told, not
        // lost in silence, and the rest of the modification still goes.
        LogError(kJournal, "-1", "Memo",
                 "A journal entry's memo cannot be changed: the company file's modification of "
                 "an entry has no memo. The other changes were sent.",
                 row.txnId);
    }
    return WriterBase::AssignValues(row);
}

bool DoJournalEntry::HandleDelete(RowContext& row) {
    // Replayed, the company answered the deletion already: the entry is gone.
    std::shared_ptr<AccountingRecord> entry;
    if (!row.txnId.empty() && !Replaying()) entry = Collection().GetByKey(row.txnId);
    if (!entry && !Replaying()) {
        LogDeletedRecordGone(kJournal, "TxnID", row.txnId);
        OnRowFailed(row);
        return false;
    }
    try {
        Collection().Delete(entry ? entry->TxnID() : row.txnId);
    } catch (const com::ComError& error) {
        // The company keeps the entry, so the mirror keeps its rows.
        LogError(kJournal, ErrorNumberText(error.number), "TxnID", error.description, row.txnId);
        OnRowFailed(row);
        return false;
    }
    FinishDeletion(row);
    return true;
}

void DoJournalEntry::DeleteRecordLineRows(const std::string& key) {
    auto connection = UpdaterState().DbConnection();
    for (const char* table : {kCreditTable, kDebitTable}) {
        connection->Execute("DELETE FROM " + FormatTableName(table) + " WHERE IDKEY = ?",
                            {com::Variant(key)});
    }
}

bool DoJournalEntry::BuildLines(RowContext& row) {
    const int32_t credits = CountPendingRows(kCreditTable, 0, row.txnId);
    const int32_t debits = CountPendingRows(kDebitTable, 0, row.txnId);
    if (credits < 1 || debits < 1) {
        // Which side has no row, and what works: a line row of that side, or (for an entry the
        // company holds) its deletion. A refresh leaves the rows of an unchanged entry alone.
        const std::string side = credits < 1 && debits < 1 ? "debit or credit"
                                 : credits < 1             ? "credit"
                                                           : "debit";
        LogError(kJournal, UpdaterErrorText(code::kNoLineItems), "TxnID",
                 "Journal entries require at least one debit line and one credit line, and no " +
                     side + " line row names this entry. Add one" +
                     (row.modify ? ", or mark the entry DELETE" : "") + ". Nothing was sent.",
                 row.txnId);
        return false;
    }
    std::vector<std::string> removed;  // the entry's lines no row names any more
    if (row.modify) {
        // The company takes the lines sent as the entry's whole: a line no row names any
        // more (its row deleted) is left out, so the company removes it, as a bill's is; the
        // rows change the lines they name. The lines go in the entry's order, but for the
        // lines the rows of one side name: those go in the rows' order, in the places such
        // lines held.
        std::map<std::string, size_t> sideOf;  // a line's id -> the side whose rows name it
        std::vector<std::string> named[2];     // the ids each side's rows name, in their order
        for (const size_t side : {size_t{0}, size_t{1}}) {
            auto lines = GetRecordSet(side == 0 ? kDebitTable : kCreditTable, 0, row.txnId, "");
            for (; lines && !lines->Eof(); lines->MoveNext()) {
                const std::string id(text::Trim(FieldTextByName(*lines, "TxnLineID")));
                if (!ReadJournalLine(*row.record, id) || !sideOf.emplace(id, side).second) {
                    continue;
                }
                named[side].push_back(id);
            }
        }
        size_t next[2] = {0, 0};
        for (const auto& [kind, existing] :
             row.record->LinesInRecordOrder({kDebitKind, kCreditKind})) {
            const auto side = sideOf.find(existing->TxnLineID());
            if (side == sideOf.end()) {
                removed.push_back(existing->TxnLineID());
                continue;
            }
            const AccountingRecord* line =
                ReadJournalLine(*row.record, named[side->second][next[side->second]++]);
            row.record->AddLineFrom(kModifiedKind, *line);
        }
    }
    if (!SideLines(row, false, credits) || !SideLines(row, true, debits)) return false;
    if (removed.empty()) return true;
    // Lines removed so that the rest does not balance: the company would refuse the entry
    // whole, so the row fails saying which lines stay.
    int64_t balance = 0;
    for (const auto& line : row.record->Lines(kModifiedKind)) {
        const int64_t cents = DecimalCents(line->Value("Amount"));
        balance += line->Value("JournalLineType") == "Credit" ? -cents : cents;
    }
    if (balance == 0) return true;
    std::string ids;
    for (const std::string& id : removed) ids += (ids.empty() ? "" : ", ") + id;
    LogError(kJournal, UpdaterErrorText(code::kInvalidValue), "TxnLineID",
             "Lines " + ids +
                 " stay: without them the entry's debits and credits would not balance, and "
                 "the company keeps only a balanced entry. Nothing was sent.",
             row.txnId);
    return false;
}

bool DoJournalEntry::SideLines(RowContext& row, bool debit, int32_t count) {
    auto lines = GetRecordSet(debit ? kDebitTable : kCreditTable, 0, row.txnId, "");
    const std::string label =
        std::string(kJournal) + (debit ? ":JournalDebitLine" : ":JournalCreditLine");
    const char* kind = row.modify ? kModifiedKind : debit ? kDebitKind : kCreditKind;
    const char* valuesStep = debit ? "AssignDebitValues" : "AssignCreditValues";
    for (int32_t i = 0; i < count && !lines->Eof(); ++i) {
        std::shared_ptr<AccountingRecord> line;
        if (row.modify) line = ExistingLine(*row.record, FieldTextByName(*lines, "TxnLineID"));
        if (!line) line = row.record->AddLine(kind);
        if (!RunStep("ValidateItemChildDependencies", label, LineKey(*lines), [&] {
                ApplyRefs(*lines, *line, Settings().lineRefs, &currentPrefix_);
                return true;
            })) {
            return false;
        }
        // A line whose values cannot be set fails the entry: it is never sent without them.
        try {
            JournalLineValues(row.modify, debit, *lines, Settings().lineFields, *line);
        } catch (const com::ComError& error) {
            LogError(
                kJournal, ErrorNumberText(error.number),
                error.number == UpdaterErrorNumber(code::kInvalidValue) ? error.source : valuesStep,
                error.description, row.txnId);
            return false;
        }
        lines->MoveNext();
    }
    return true;
}

void DoJournalEntry::ReplaceKey(const std::string& oldKey, const std::string& newKey) {
    ReplaceIdKey(oldKey, newKey, kCreditTable);
    ReplaceIdKey(oldKey, newKey, kDebitTable);
    ReplaceRecordKey(oldKey, newKey, kJournal, KeyTxnID);
}

std::vector<FieldTable> DoJournalEntry::FieldTables() const {
    const WriterSettings& s = Settings();
    // The memo, sent by AssignValues where the company takes it, is read as the map says.
    return {{s.table, "", s.headerRefs, Join({s.headerFields, {kMemo}})},
            {kDebitTable, kDebitKind, s.lineRefs, s.lineFields},
            {kCreditTable, kCreditKind, s.lineRefs, s.lineFields}};
}

void RegisterBankingWriters() {
    WriterRegistry& registry = WriterRegistry::Instance();
    registry.Register("DoDeposit", [] { return std::make_shared<DoDeposit>(); });
    registry.Register("DoInventoryAdjustment",
                      [] { return std::make_shared<DoInventoryAdjustment>(); });
    registry.Register("DoInventoryTransfer",
                      [] { return std::make_shared<DoInventoryTransfer>(); });
    registry.Register("DoPurchaseOrder", [] { return std::make_shared<DoPurchaseOrder>(); });
    registry.Register("DoJournalEntry", [] { return std::make_shared<DoJournalEntry>(); });
    registry.Register("DoBuildAssembly", [] { return std::make_shared<DoBuildAssembly>(); });
    registry.Register("DoTimeTracking", [] { return std::make_shared<DoTimeTracking>(); });
}

}  // namespace corvalin::updater
