#include "updater/writers/other_records.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "mirror/engine/list_renames.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/db/transaction_scope.h"
#include "updater/common/entity_collection.h"
#include "updater/common/error_log.h"
#include "updater/common/intent_table.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_keys.h"
#include "updater/common/record_values.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"

namespace corvalin::updater {

namespace {

// A value of a row as text; Null reads as the empty text.
std::string FieldTextOf(const com::Variant& value) {
    return value.IsNull() || value.IsEmpty() ? std::string() : value.ToString();
}

// The transactions a table's rows under `key` name (their TxnID and TxnType columns), of the
// kinds `entities`, each once. A row the user wrote may give the TxnID alone, which is all an
// add request takes: its kind is then the one whose mirror table holds that TxnID. One no
// table holds has no row to keep current; the company's record, read back, gives its rows
// the kind. A mirror without the table names none.
std::vector<OtherRecord> NamedIn(const char* table, const std::string& key,
                                 const std::vector<std::string>& entities) {
    std::vector<OtherRecord> records;
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    if (key.empty() || !mirror::HasTable(*connection, table)) return records;
    std::vector<std::pair<std::string, std::string>> named;
    {
        auto rows = connection->OpenRecordset(
            "SELECT TxnID, TxnType FROM " + FormatTableName(table) + " WHERE IDKEY = ?",
            {com::Variant(key)});
        for (; !rows->Eof(); rows->MoveNext()) {
            named.emplace_back(TrimText(FieldText(rows->Fields("TxnID"))),
                               TrimText(FieldText(rows->Fields("TxnType"))));
        }
    }
    for (const auto& [target, type] : named) {
        if (target.empty()) continue;
        if (type.empty()) {
            if (std::optional<OtherRecord> held = HeldAs(target, entities)) {
                AddOther(records, std::move(*held));
            }
            continue;
        }
        const auto entity = std::find_if(entities.begin(), entities.end(), [&](const auto& kind) {
            return UpperText(kind) == UpperText(type);
        });
        if (entity == entities.end()) continue;
        AddOther(records, {*entity, target});
    }
    return records;
}

// The kinds a link row may name, as the company spells them: those the mirror holds and reads
// back.
const std::vector<std::string>& LinkedKinds() {
    static const std::vector<std::string> kinds = {"Invoice",
                                                   "SalesOrder",
                                                   "Estimate",
                                                   "CreditMemo",
                                                   "SalesReceipt",
                                                   "ReceivePayment",
                                                   "Charge",
                                                   "PurchaseOrder",
                                                   "Bill",
                                                   "ItemReceipt",
                                                   "VendorCredit",
                                                   "Check",
                                                   "CreditCardCharge",
                                                   "CreditCardCredit",
                                                   "BillPaymentCheck",
                                                   "BillPaymentCreditCard"};
    return kinds;
}

// The mirror tables holding a kind's lines or applications, which a user's change to its row
// may touch beside the header; its links are the company's alone.
std::vector<std::string> DetailTablesOf(const std::string& entity) {
    const std::string kind = UpperText(entity);
    if (kind == "BILL" || kind == "ITEMRECEIPT" || kind == "VENDORCREDIT" || kind == "CHECK" ||
        kind == "CREDITCARDCHARGE" || kind == "CREDITCARDCREDIT") {
        return {"txnitemlinedetail", "txnexpenselinedetail"};
    }
    if (kind == "RECEIVEPAYMENT" || kind == "BILLPAYMENTCHECK" || kind == "BILLPAYMENTCREDITCARD") {
        return {"appliedtotxndetail"};
    }
    if (kind == "CHARGE") return {};
    return {LowerText(entity) + "linedetail"};
}

// The mark of the one row under the key when it holds a change of the user's (waiting to be
// sent, or one that failed); nothing for an unmarked row, none or several.
std::optional<com::Variant> UserMark(const std::string& table, const std::string& key) {
    std::shared_ptr<db::Recordset> rows = KeyedRows(table, KeyTxnID, key, {});
    if (rows->Eof() || rows->RecordCount() != 1 || !rows->HasField("Status")) return std::nullopt;
    const com::Variant status = rows->Fields("Status").Value();
    const std::string mark = ReadMark(FieldTextOf(status));
    for (const char* marked :
         {kStatusAdd, kStatusUpdate, kStatusUpdateHeaderOnly, kStatusDelete, kStatusError}) {
        if (mark == marked) return status;
    }
    return std::nullopt;
}

// The company's record of `record` read into the mirror over whatever row holds its key, marked
// or not, in the caller's transaction.
EntityCollection::ReadOutcome ReadOver(const OtherRecord& record) {
    UpdaterThreadState& state = UpdaterState();
    ConnectionSettings restore(state.qbConnection);
    state.qbConnection->SetWriteMode(accounting::qbWriteReread);
    state.qbConnection->SetDBConnection(state.DbConnection());
    EntityCollection collection(record.entity, state.qbConnection);
    collection.SetIncludeDataExtensions(true);
    return collection.ReadIntoDatabase(record.key, true);
}

void RaiseStopped() {
    com::RaiseError(com::err::kUserInterrupt, kUpdaterSource, "User interrupt occurred");
}

std::string EditSequenceOf(const RecordValues& values) {
    const com::Variant* sequence = values.header.Find("EditSequence");
    return sequence ? UpperText(TrimText(FieldTextOf(*sequence))) : std::string();
}

// The error row of a marked row whose change cannot be put on the company's record: why (its
// end cut when the whole does not fit an error row), then what to do, always whole.
void LogMarkedNotMerged(const std::string& table, std::string_view writerTable,
                        const std::string& why, const std::string& key) {
    const std::string remedy = " Empty Status, refresh the table and change the row again.";
    std::string cause = "An update of " + std::string(writerTable) +
                        " changed this record in the company; the row's change cannot go on it (" +
                        why + ").";
    // Characters, as an error row counts them; the texts are plain but for the table's name.
    const size_t room = kErrorDescriptionLimit - remedy.size();
    if (Utf8Prefix(cause, room).size() < cause.size()) {
        cause = Utf8Prefix(cause, room - 5) + "...).";
    }
    LogError(table, UpdaterErrorText(code::kEditSequence), "Status", cause + remedy, key);
}

// A marked row of a record a write named: what it changed of the record in the company is
// told by the company's edit sequence against the one the record had before the write (not
// known: the one the row holds). A record the write did not change is left as the user has
// it. One it changed gets the company's record with the user's change, told from the record
// as it was before the write, back on top, and the row keeps its mark. Where the change cannot
// be told the row stays as the user left it, and an error row of its table says what to do:
// its change, made on the copy the write replaced, must never be sent over the company's
// record.
void ReadBackMarked(const OtherRecord& record, const com::Variant& mark,
                    std::string_view writerTable) {
    const std::string table = LowerText(record.entity);
    const std::vector<std::string> details = DetailTablesOf(record.entity);
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    const std::optional<RecordValues> now = ReadRecordValues(table, KeyTxnID, record.key, details);
    std::optional<RecordValues> before;
    if (!record.before.empty()) before = DecodeRecordValues(record.before);
    // A deletion sends no values: the company's record goes under the mark as it is.
    const bool deletion = ReadMark(FieldTextOf(mark)) == kStatusDelete;
    db::TransactionScope scope(*connection, "cv_other_marked");
    const EntityCollection::ReadOutcome outcome = ReadOver(record);
    if (outcome == EntityCollection::ReadOutcome::Cancelled) RaiseStopped();
    // Gone from the company: the row's own update says so, and how to clear it.
    if (outcome == EntityCollection::ReadOutcome::NoRecord) return;
    const std::optional<RecordValues> company =
        ReadRecordValues(table, KeyTxnID, record.key, details);
    // Not changed by the write (the company's edit sequence is the one the record had before
    // it), or read back already (the one the row holds): the row stays as it is.
    const std::string is = company ? EditSequenceOf(*company) : std::string();
    if (!is.empty() &&
        ((now && EditSequenceOf(*now) == is) || (before && EditSequenceOf(*before) == is))) {
        scope.Rollback();
        return;
    }
    std::string why;
    if (!now || !company) {
        why = "more than one row holds its key";
    } else if (!deletion && !before) {
        why = "the record before the update is not known";
    } else if (!deletion && EditSequenceOf(*before) != EditSequenceOf(*now)) {
        why = "the row was changed on an older copy";
    }
    if (why.empty()) {
        std::optional<UserChange> change;
        if (deletion) {
            change = UserChange{};
        } else {
            change = TellUserChange(*before, *now, *company, KeyTxnID, why);
        }
        if (change) {
            ApplyUserChange(*change, table, KeyTxnID, record.key);
            connection->Execute("UPDATE " + FormatTableName(table) + " SET Status = ? WHERE " +
                                    KeyColumn(KeyTxnID) + " = ?",
                                {mark, com::Variant(record.key)});
            scope.Commit();
            return;
        }
        if (why.empty()) why = "more than one row holds its key";
    }
    scope.Rollback();
    LogMarkedNotMerged(table, writerTable, why, record.key);
}

}  // namespace

void AddOther(std::vector<OtherRecord>& records, OtherRecord record) {
    const auto found = std::find(records.begin(), records.end(), record);
    if (found == records.end()) {
        records.push_back(std::move(record));
    } else if (found->before.empty()) {
        found->before = std::move(record.before);
    }
}

std::vector<OtherRecord> AppliedTo(const std::string& key,
                                   const std::vector<std::string>& entities) {
    return NamedIn("appliedtotxndetail", key, entities);
}

std::vector<OtherRecord> LinkedTo(const std::string& key) {
    return NamedIn("linkedtxndetail", key, LinkedKinds());
}

std::optional<OtherRecord> HeldAs(const std::string& key, const std::vector<std::string>& kinds) {
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    if (key.empty()) return std::nullopt;
    for (const std::string& kind : kinds) {
        const std::string table = LowerText(kind);
        if (!mirror::HasTable(*connection, table)) continue;
        if (HasKeyedRow(table, KeyTxnID, key, {})) return OtherRecord{kind, key};
    }
    return std::nullopt;
}

std::string LinkRowFault(const std::string& type, const std::string& txn,
                         const std::vector<std::string>& kinds, const std::string& what,
                         const std::string& linksOnly) {
    if (txn.empty()) {
        return "A linkedtxndetail row names no TxnID; fill in the TxnID of " + what +
               ", or delete the row. Nothing was sent.";
    }
    if (type.empty()) {
        if (HeldAs(txn, kinds)) return {};
        return "A linkedtxndetail row has no TxnType, and its TxnID " + txn + " is not " + what +
               " of the mirror; fill in TxnType. Nothing was sent.";
    }
    for (const std::string& kind : kinds) {
        if (UpperText(kind) == UpperText(type)) return {};
    }
    return "A linkedtxndetail row's TxnType is " + type + ", and " + linksOnly +
           ". Nothing was sent.";
}

void NoteBefore(std::vector<OtherRecord>& records) {
    UpdaterThreadState& state = UpdaterState();
    std::shared_ptr<db::Connection> connection = state.DbConnection();
    for (OtherRecord& record : records) {
        if (!record.before.empty()) continue;
        const std::string table = LowerText(record.entity);
        const std::vector<std::string> details = DetailTablesOf(record.entity);
        try {
            if (!mirror::HasTable(*connection, table)) continue;
            if (!UserMark(table, record.key)) {
                if (auto values = ReadRecordValues(table, KeyTxnID, record.key, details)) {
                    record.before = EncodeRecordValues(*values);
                }
                continue;
            }
            if (!state.qbConnection) continue;
            // The row holds the user's change: the company's record, read over it and taken,
            // is what it was changed from. Undone, whatever happens.
            db::TransactionScope scope(*connection, "cv_other_before");
            const EntityCollection::ReadOutcome outcome = ReadOver(record);
            if (outcome == EntityCollection::ReadOutcome::Stored) {
                if (auto values = ReadRecordValues(table, KeyTxnID, record.key, details)) {
                    record.before = EncodeRecordValues(*values);
                }
            }
            scope.Rollback();
            if (outcome == EntityCollection::ReadOutcome::Cancelled) RaiseStopped();
        } catch (const com::ComError& error) {
            if (error.number == com::err::kUserInterrupt) throw;
            // Not known: the marked row fails at the read-back, saying what to do.
        }
    }
}

namespace {

// The detail under which the records go with an intent; its own, beside the entries below a
// rename and what was sent.
constexpr const char* kKeptOthers = "cv_read_back_with";

}  // namespace

void PutOthers(RecordValues& values, const std::vector<OtherRecord>& records) {
    if (records.empty()) return;
    RecordValues::Detail kept{kKeptOthers, {}};
    for (const OtherRecord& record : records) {
        kept.rows.push_back({{{"Entity", com::Variant(record.entity)},
                              {"Key", com::Variant(record.key)},
                              {"Before", record.before.empty() ? com::Variant::Null()
                                                               : com::Variant(record.before)}}});
    }
    values.PutDetail(std::move(kept));
}

std::vector<OtherRecord> TakeOthers(RecordValues& values) {
    std::vector<OtherRecord> records;
    for (const RowValues& row : values.TakeDetail(kKeptOthers)) {
        const com::Variant* entity = row.Find("Entity");
        const com::Variant* key = row.Find("Key");
        const com::Variant* before = row.Find("Before");
        if (!entity || !key || entity->IsNull() || key->IsNull()) continue;
        AddOther(records, {entity->ToString(), key->ToString(),
                           before && !before->IsNull() ? before->ToString() : std::string()});
    }
    return records;
}

void KeepOthers(const std::string& messageSet, const std::vector<OtherRecord>& records) {
    if (records.empty()) return;
    RecordValues kept = IntentKeptValues(messageSet);
    PutOthers(kept, records);
    KeepIntentSentValues(messageSet, EncodeRecordValues(kept));
}

std::vector<OtherRecord> KeptOthers(const std::string& messageSet) {
    RecordValues kept = IntentKeptValues(messageSet);
    return TakeOthers(kept);
}

std::optional<std::vector<OtherRecord>> NamedByCompanysRecord(
    const OtherRecord& record, const std::function<std::vector<OtherRecord>()>& named) {
    UpdaterThreadState& state = UpdaterState();
    std::shared_ptr<db::Connection> connection = state.DbConnection();
    if (!state.qbConnection || !mirror::HasTable(*connection, LowerText(record.entity))) {
        return std::nullopt;
    }
    std::optional<std::vector<OtherRecord>> found;
    EntityCollection::ReadOutcome outcome = EntityCollection::ReadOutcome::NoRecord;
    {
        // Undone, whatever happens: the rows stay as the user left them.
        db::TransactionScope scope(*connection, "cv_company_named");
        try {
            outcome = ReadOver(record);
            if (outcome == EntityCollection::ReadOutcome::Stored) found = named();
        } catch (const com::ComError& error) {
            if (error.number == com::err::kUserInterrupt) throw;
            found.reset();  // not known: the caller goes by the rows
        }
        scope.Rollback();
    }
    if (outcome == EntityCollection::ReadOutcome::Cancelled) RaiseStopped();
    return found;
}

void ReadBackOthersNotLoaded(const Intent& intent, const std::set<ReadRecord>& read) {
    std::vector<OtherRecord> others;
    auto add = [&](OtherRecord other) {
        if (read.count({LowerText(other.entity), other.key}) == 0 &&
            std::find(others.begin(), others.end(), other) == others.end()) {
            others.push_back(std::move(other));
        }
    };
    for (OtherRecord& kept : KeptOthers(intent.messageSet)) add(std::move(kept));
    for (OtherRecord& now : AppliedTo(intent.key, {"Bill", "Invoice", "Charge"})) {
        add(std::move(now));
    }
    for (OtherRecord& now : LinkedTo(intent.key)) add(std::move(now));
    if (others.empty()) return;
    UpdaterThreadState& state = UpdaterState();
    if (!state.qbConnection) {
        com::RaiseError(UpdaterErrorNumber(code::kGeneral), kUpdaterSource,
                        "No company file is open to read back what " + intent.table + " " +
                            intent.key + " changed besides itself");
    }
    // Read whatever the task's own setting: the load that would have read them is over.
    struct ReadingBack {
        bool was = UpdaterState().refreshAfterUpdate;
        ReadingBack() { UpdaterState().refreshAfterUpdate = true; }
        ~ReadingBack() { UpdaterState().refreshAfterUpdate = was; }
    } readingBack;
    ReadBackOthers(others, LowerText(intent.table));
}

void ReadBackOthers(const std::vector<OtherRecord>& records, std::string_view table) {
    UpdaterThreadState& state = UpdaterState();
    if (records.empty() || !state.qbConnection) return;
    // A synchronisation's load reads the records afterwards, but keeps a marked row as the
    // user left it: such a row gets the company's record under its change here, as after an
    // update; the others are the load's.
    const bool markedOnly = !state.refreshAfterUpdate;
    const std::shared_ptr<accounting::QBConnection>& connection = state.qbConnection;
    // As a refresh stores records: rows that wait to be sent keep the user's values.
    ConnectionSettings restore(connection);
    connection->SetWriteMode(accounting::qbWriteRefresh);
    connection->SetDBConnection(state.DbConnection());
    for (const OtherRecord& record : records) {
        try {
            // A mirror without the kind's table holds nothing of it to bring up to date.
            if (!state.DbConnection()->TableExists(LowerText(record.entity))) continue;
            if (const std::optional<com::Variant> mark =
                    UserMark(LowerText(record.entity), record.key)) {
                // A row another write of it holds is read back by that write, with this change.
                if (!RowHeldByIntent(LowerText(record.entity), record.key)) {
                    ReadBackMarked(record, *mark, table);
                }
                continue;
            }
            if (markedOnly) continue;
            EntityCollection collection(record.entity, connection);
            collection.SetIncludeDataExtensions(true);
            KeptMarks marks;
            marks.Note(LowerText(record.entity), KeyTxnID, record.key);
            if (collection.ReadIntoDatabase(record.key, true) ==
                EntityCollection::ReadOutcome::Cancelled) {
                com::RaiseError(com::err::kUserInterrupt, kUpdaterSource,
                                "User interrupt occurred");
            }
            marks.PutBack();
        } catch (const com::ComError& error) {
            if (error.number == com::err::kUserInterrupt) throw;
            LogError(table, "", "RefreshDatabaseFields", kRefreshFailedText + error.description,
                     record.key);
        }
    }
}

void KeptMarks::Note(std::string_view table, int32_t keyKind, const std::string& key) {
    std::shared_ptr<db::Recordset> rows = KeyedRows(table, keyKind, key, {});
    // A key two rows share (one waiting beside the company's) has no one mark to keep.
    if (rows->Eof() || rows->RecordCount() != 1 || !rows->HasField("Status")) return;
    marks_.push_back({std::string(table), keyKind, key, rows->Fields("Status").Value()});
}

void KeptMarks::PutBack() const {
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    for (const Mark& mark : marks_) {
        if (mark.status.IsNull()) continue;
        connection->Execute("UPDATE " + FormatTableName(mark.table) + " SET Status = ? WHERE " +
                                KeyColumn(mark.keyKind) + " = ?",
                            {mark.status, com::Variant(mark.key)});
    }
}

}  // namespace corvalin::updater
