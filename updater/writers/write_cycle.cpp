// The write cycle of a row: claimed with its intent, the record fetched or made, sent, the
// company's answer taken into the mirror with the row's new key and mark (writer_base.h).
#include "updater/writers/writer_base.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_collection.h"
#include "updater/common/error_log.h"
#include "updater/common/intent_table.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_response.h"
#include "updater/common/record_values.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/writers/answer_check.h"
#include "updater/writers/sub_entries.h"

namespace corvalin::updater {

namespace {

// Points the connection's trace file at the writer's file for one send and back to none
// afterwards, also when the send raises.
class TraceScope {
  public:
    TraceScope(std::shared_ptr<accounting::QBConnection> connection, const std::string& folder,
               const char* file)
        : connection_(std::move(connection)) {
        if (!connection_ || folder.empty()) return;
        connection_->SetTraceFilePath((std::filesystem::path(folder) / file).string());
        active_ = true;
    }
    ~TraceScope() {
        if (active_) connection_->SetTraceFilePath("");
    }
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

  private:
    std::shared_ptr<accounting::QBConnection> connection_;
    bool active_ = false;
};

}  // namespace

void WriterBase::RefuseMarksNotActedOn() {
    const std::vector<std::string> selected = SelectionStatuses(settings_.selection);
    std::vector<std::string> refused;
    for (const char* mark : {kStatusAdd, kStatusUpdate, kStatusUpdateHeaderOnly, kStatusDelete}) {
        if (std::find(selected.begin(), selected.end(), mark) == selected.end()) {
            refused.emplace_back(mark);
        }
    }
    if (refused.empty()) return;
    for (const auto& [key, mark] : MarkedRows(settings_.table, settings_.keyKind, refused)) {
        const char* change = mark == kStatusDelete ? "deleted"
                             : mark == kStatusAdd  ? "added"
                                                   : "modified";
        // What to do instead: a kind the update adds and deletes is changed by both.
        const std::string remedy =
            mark == kStatusDelete || mark == kStatusAdd || !settings_.deletesAllowed
                ? std::string(" Make the change in the company file, then empty its Status.")
                : std::string(
                      " Mark it DELETE and add the change as a new row, or empty its "
                      "Status.");
        LogError(settings_.table, UpdaterErrorText(code::kVersionUpdate), "Status",
                 "This kind of record (" + std::string(settings_.entity) + ") cannot be " + change +
                     " by an update: the row was not sent." + remedy,
                 key);
        MarkRecordError(settings_.table, key, settings_.keyKind);
    }
}

bool WriterBase::HandleDelete(RowContext& row) {
    // What a payment pays and links, as the company holds it before the deletion: the row's
    // applied rows may have been edited since the load. Replayed, the company no longer holds
    // it; the rows, and what the intent keeps, tell it then, as they do for other kinds.
    if (!row.txnId.empty()) {
        std::optional<std::vector<OtherRecord>> released;
        if (settings_.keyKind == KeyTxnID && !replaying_ && ReleasesByCompanysRecord()) {
            released = NamedByCompanysRecord({settings_.entity, row.txnId},
                                             [&] { return ChangedBesides(row.txnId); });
        }
        if (!released) released = ChangedBesides(row.txnId);
        for (OtherRecord& paid : *released) ReadBackWith(row.txnId, std::move(paid));
    }
    if (!replaying_) KeepOthersWith(row.txnId);
    const bool deleted = settings_.keyKind == KeyListID
                             ? DeleteListEntry(*collection_, row.txnId, settings_.table)
                             : DeleteInCompany(*collection_, row.txnId, settings_.table);
    if (!deleted) {
        // The company still holds the record: so does the mirror, marked.
        OnRowFailed(row);
        return false;
    }
    return FinishDeletion(row);
}

void WriterBase::DeleteRecordLineRows(const std::string& key) {
    const bool transaction = settings_.keyKind != KeyListID;
    if (transaction) DeleteLineRows(key, settings_.table);
    // A list entry's own line table, which the shared removal above does not reach; a
    // transaction's is one of those it removes.
    if (settings_.lineTable != nullptr && !transaction) {
        UpdaterState().DbConnection()->Execute(
            "DELETE FROM " + FormatTableName(settings_.lineTable) + " WHERE IDKEY = ?",
            {com::Variant(key)});
    }
}

bool WriterBase::FinishDeletion(RowContext& row) {
    // The company has deleted it. Its rows go from the mirror, and its intent moves on to the
    // read-back of what it paid or closes, in one transaction: whatever stops that (a full
    // disk, a lost server, a kill), the intent stays as it was before the send, and the next
    // task finishes the deletion from the company's kept answer.
    const auto others = othersWith_.find(row.txnId);
    const bool readBack = intent_ && others != othersWith_.end();
    try {
        std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
        std::unique_ptr<db::Transaction> transaction;
        if (!connection->InTransaction()) {
            transaction = std::make_unique<db::Transaction>(connection);
        }
        DeleteRecordLineRows(row.txnId);
        row.rows->Delete();
        if (readBack) {
            // The records it paid are still to be read: the intent goes on to the read-back,
            // with them, and closes in the transaction that reads them.
            RecordValues kept = IntentKeptValues(intent_->messageSet);
            PutOthers(kept, others->second);
            AdvanceIntent(intent_->messageSet, row.txnId, EncodeRecordValues(kept));
        } else if (intent_) {
            CloseIntents({intent_->messageSet});
        }
        if (transaction) transaction->Commit();
    } catch (const std::exception& error) {
        // The intent stays: the next task finishes the deletion.
        intent_.reset();
        const com::ComError* comError = dynamic_cast<const com::ComError*>(&error);
        com::RaiseError(comError ? comError->number : UpdaterErrorNumber(code::kGeneral),
                        comError ? comError->source : std::string(kUpdaterSource),
                        "The company deleted this record; the mirror's rows go at the next "
                        "update: " +
                            (comError ? comError->description : std::string(error.what())));
    }
    if (!readBack) {
        intent_.reset();
        return false;  // a deleted row is reported as not written
    }
    if (readBackSets_.count(row.txnId) == 0) AddProcessedId(processedKeys_, row.txnId);
    readBackSets_[row.txnId].push_back(intent_->messageSet);
    intent_.reset();
    return false;
}

bool WriterBase::BeforePrepare(RowContext&) {
    return true;
}

void WriterBase::LogNotFound(const RowContext& row) {
    if (settings_.keyKind == KeyListID) {
        LogError(settings_.table, UpdaterErrorText(code::kListNotFound), "ListID",
                 std::string("The record selected to update was not found in QuickBooks. ") +
                     kClearRowText,
                 row.txnId);
        return;
    }
    LogError(settings_.table, UpdaterErrorText(code::kTxnNotFound), "TxnID",
             std::string("The transaction selected to update was not found in QuickBooks. ") +
                 kClearRowText,
             row.txnId);
}

void WriterBase::LogNotFoundNamingKey(const RowContext& row) {
    LogError(settings_.table, UpdaterErrorText(code::kTxnNotFound), "TxnID",
             "The transaction selected to update was not found in QuickBooks. (" + row.txnId +
                 ") " + kClearRowText,
             row.txnId);
}

void WriterBase::LogCannotModify(const RowContext& row) {
    const std::string request = std::string(settings_.entity) + "ModRq";
    LogError(settings_.table, UpdaterErrorText(code::kVersionUpdate), "Status",
             "The company file cannot modify this record: it has no " + request +
                 ". The row was not sent.",
             row.txnId);
}

void WriterBase::LogNoLines(const RowContext& row) {
    LogError(settings_.table, UpdaterErrorText(code::kNoLineItems), "TxnID",
             "No line items found for provided TxnID.", row.txnId);
}

bool WriterBase::RequireTxnId(const RowContext& row) {
    if (!row.txnId.empty()) return true;
    LogError(settings_.table, UpdaterErrorText(code::kNoDatabaseConnection /* 302 */), "TxnID",
             "You must provide a TxnID.  Note: This links to the IDKEY field in the "
             "corresponding LineDetail table.",
             "");
    return false;
}

bool WriterBase::Prepare(RowContext& row) {
    if (settings_.keyKind == KeyListID && !CheckListRow(row)) return false;
    if (row.modify) {
        if (settings_.modVersion != nullptr &&
            !CheckQBVersion(settings_.modVersion, settings_.table, IsUpdating, row.txnId)) {
            return false;
        }
        if (!collection_->CanModify()) {
            LogCannotModify(row);
            return false;
        }
        if (!row.txnId.empty()) row.record = collection_->GetByKey(row.txnId);
        if (!row.record) {
            LogNotFound(row);
            return false;
        }
        db::Recordset& rs = *row.rows;
        // Replayed, the company's record already holds the change: its edit sequence is the
        // one the change gave it.
        if (settings_.checkEditSequence && !replaying_ && rs.HasField("EditSequence") &&
            !IsBlankField(rs.Fields("EditSequence")) &&
            !CheckEditSequence(row.record->EditSequence(), FieldText(rs.Fields("EditSequence")),
                               settings_.table, row.txnId)) {
            return false;
        }
        // The lines sent are exactly the row's line rows.
        if (settings_.lineKind != nullptr) row.record->ClearLines(settings_.lineKind);
        return true;
    }
    row.record = collection_->NewRecord();
    // Key replacement rewrites every row holding the temporary key, so two pending rows
    // sharing one would end up merged under the company's key.
    if (!row.txnId.empty() && KeyIsShared(settings_.table, settings_.keyKind, row.txnId)) {
        const std::string column = KeyColumn(settings_.keyKind);
        LogError(
            settings_.table, UpdaterErrorText(code::kTxnIdRequired), column,
            "The " + column + " is not unique: every row to add needs a " + column + " of its own.",
            row.txnId);
        return false;
    }
    // Nor may a row of another table hold it, a row to add or a record: the references
    // naming it would follow the new record.
    if (!row.txnId.empty()) {
        const auto holder = keyHolders_.Find(settings_.table, settings_.keyKind, row.txnId);
        if (holder) {
            const std::string column = KeyColumn(settings_.keyKind);
            LogError(settings_.table, UpdaterErrorText(code::kTxnIdRequired), column,
                     "The " + column +
                         (holder->waiting ? " is also held by a row to add of table "
                                          : " is the key of a record of table ") +
                         holder->table + ": every row to add needs a " + column + " of its own.",
                     row.txnId);
            return false;
        }
    }
    return true;
}

bool WriterBase::KeyHeldTwice(const RowContext& row) {
    if (row.txnId.empty() || !KeyIsShared(settings_.table, settings_.keyKind, row.txnId)) {
        return false;
    }
    const std::string column = KeyColumn(settings_.keyKind);
    LogError(settings_.table, UpdaterErrorText(code::kTxnIdRequired), column,
             "The " + column +
                 " is not unique: another row holds it too, so the change was not "
                 "sent.",
             row.txnId);
    return true;
}

bool WriterBase::CheckListRow(const RowContext& row) {
    db::Recordset& rs = *row.rows;
    if (IsBlankField(rs.Fields(KeyColumn(KeyListID)))) {
        LogError(settings_.table, UpdaterErrorText(code::kListIdEmpty), "ListID", kListIdEmptyText,
                 "");
        return false;
    }
    if (settings_.nameRequired && text::Trim(FieldText(rs.Fields("Name"))).empty()) {
        LogError(settings_.table, UpdaterErrorText(code::kNameBlank), "Name",
                 "The name field cannot be left blank.", row.txnId);
        return false;
    }
    return true;
}

bool WriterBase::Claim(RowContext& row, Intent::Kind kind) {
    intent_.reset();
    // A row without a key is refused by the steps before anything is sent.
    if (row.txnId.empty()) return true;
    Intent intent;
    intent.kind = kind;
    intent.table = LowerText(settings_.table);
    intent.keyKind = settings_.keyKind;
    intent.key = row.txnId;
    const std::string mark = ReadMark(FieldText(row.rows->Fields("Status")));
    // A row whose edit sequence and full name followed this run's rename of an entry above it
    // changed since it was selected, by this run: it is taken as it is now.
    if (subEntryKeys_.contains(row.txnId)) {
        std::shared_ptr<db::Recordset> now =
            KeyedRows(settings_.table, settings_.keyKind, row.txnId, {mark});
        if (!now->Eof()) {
            row.claimed = std::move(now);
            row.rows = row.claimed.get();
        }
    }
    intent.identity = RowIdentity(*row.rows);
    intent.appName = collection_->Connection()->AppName();
    auto leave = [&](const std::string& why) {
        if (const auto& master = UpdaterState().currentMaster) {
            master->LogLine.RaiseValues(
                0, std::string(settings_.table) + " " + row.txnId + " left: " + why);
        }
        return false;
    };
    // On disk before the request leaves: whatever ends the run from here on, the next task
    // asks the company about this set before the row could be sent again.
    switch (ClaimRow(intent)) {
        case Claim::Claimed:
            break;
        case Claim::Held:
            return leave("another update holds it");
        case Claim::Unsettled:
            return leave(
                "a change an earlier update sent of it is not settled; its error row says what "
                "to do");
        case Claim::AwaitsReadBack:
            // Never sent as it stands: it lacks what the company filled in.
            return leave(
                "its record, written by an update, waits to be read back; the next task reads "
                "it back and puts the change on top");
    }
    // Read afresh once claimed: another run may have sent it, or the user changed it, since
    // it was selected.
    std::shared_ptr<db::Recordset> fresh =
        KeyedRows(settings_.table, settings_.keyKind, row.txnId, {mark});
    if (fresh->Eof() || (fresh->RecordCount() == 1 && RowIdentity(*fresh) != intent.identity)) {
        CloseIntents({intent.messageSet});
        return leave(fresh->Eof() ? "it no longer waits to be sent"
                                  : "it changed since it was selected; the next update sends it");
    }
    row.claimed = std::move(fresh);
    row.rows = row.claimed.get();
    intent_ = std::move(intent);
    collection_->SetNextMessageSet(intent_->messageSet);
    return true;
}

void WriterBase::CloseIntent() {
    if (!intent_) return;
    const std::string messageSet = intent_->messageSet;
    intent_.reset();
    CloseIntents({messageSet});
}

void WriterBase::Send(RowContext& row) {
    if (!replaying_ && !intent_) {
        // Never sent unclaimed: nothing would stop a second run sending it too.
        RaiseUpdaterError("The row " + row.txnId + " of " + settings_.table +
                          " was not claimed before it was sent; it was not sent");
    }
    // What the row asks of the company, held against the company's answer once the mirror
    // has taken it.
    const std::vector<FieldTable> fields = FieldTables();
    const AnswerCheck check(settings_, fields, *row.rows, *row.record, row.txnId, row.modify);
    // A rename or a move takes the entries below the record with it; they are kept with the
    // intent, for a recovery to follow them should the run end before the answer is in the
    // mirror. Replayed, the company holds the change already: the entries are those kept.
    SubEntries below;
    if (settings_.keyKind == KeyListID && row.modify && !replaying_) {
        below = SubEntries::Before(collection_->Connection(), *row.record);
        if (intent_) below.Keep(intent_->messageSet);
    } else if (settings_.keyKind == KeyListID && row.modify && intent_) {
        below = SubEntries::Kept(collection_->Connection(), intent_->messageSet, *row.record);
    }
    // What the row and its lines hold as they go, kept with the intent until the record is
    // read back: a change the user makes before then is told from it. Beside it, and with the
    // intent before the send, the records to read back with the row's (the bills a payment
    // paid before): a run that ends first leaves them to the recovery.
    // Those it names before the change (the orders it links, the records it pays) may be
    // released by it; replayed, those kept with the intent know what each held before.
    for (OtherRecord& other : ChangedBesides(row.txnId)) ReadBackWith(row.txnId, std::move(other));
    if (replaying_ && intent_) {
        for (OtherRecord& other : KeptOthers(intent_->messageSet)) {
            ReadBackWith(row.txnId, std::move(other));
        }
    }
    if (!replaying_) KeepOthersWith(row.txnId);
    std::string sent;
    if (std::optional<RecordValues> values = ReadRecordValues(
            settings_.table, settings_.keyKind, row.txnId, SentDetailTables(fields))) {
        if (const auto others = othersWith_.find(row.txnId); others != othersWith_.end()) {
            PutOthers(*values, others->second);
        }
        sent = EncodeRecordValues(*values);
    }
    int32_t status = 0;
    {
        TraceScope trace(UpdaterState().qbConnection, DebugPath(), settings_.traceFile);
        status = collection_->Commit(*row.record);
    }
    if (status != 0) {
        ProcessResponse(*row.record, status, settings_.table, row.txnId, settings_.keyKind);
        CloseIntent();
        return;
    }
    row.success = true;
    const std::string newKey =
        settings_.keyKind == KeyListID ? row.record->ListID() : row.record->TxnID();
    const bool keepsSequence = row.rows->HasField("EditSequence");
    // The entries below a renamed or moved entry as the company holds them now. When they
    // cannot be asked for, an error row says so; the record's own answer is taken all the same.
    try {
        below.Answered(*row.record);
    } catch (const com::ComError& error) {
        LogError(settings_.table, ErrorNumberText(error.number), "RefreshDatabaseFields",
                 kRefreshFailedText + error.description, newKey);
    }
    try {
        CommitKeyAndMark(row.txnId, newKey, sent, [&] {
            ProcessResponse(*row.record, status, settings_.table, row.txnId, settings_.keyKind);
            // The company's edit sequence goes with the answer: a change the user makes
            // before the record is read back is then checked against the company's later
            // changes, never sent over them.
            const std::string sequence = row.record->EditSequence();
            if (keepsSequence && !sequence.empty()) {
                SetEditSequence(settings_.table, settings_.keyKind, newKey, sequence);
            }
            below.Follow();
        });
    } catch (const std::exception& error) {
        // The intent stays: the next task applies the answer the company kept.
        intent_.reset();
        const com::ComError* comError = dynamic_cast<const com::ComError*>(&error);
        com::RaiseError(comError ? comError->number : UpdaterErrorNumber(code::kGeneral),
                        comError ? comError->source : std::string(kUpdaterSource),
                        "The company holds this record as " + newKey +
                            "; the mirror gets it at the next update: " +
                            (comError ? comError->description : error.what()));
    }
#ifdef CORVALIN_TEST_HOOKS
    PauseForKillTests("CORVALIN_TEST_PAUSE_AFTER_REKEY");
#endif
    if (intent_) readBackSets_[newKey].push_back(intent_->messageSet);
    intent_.reset();
    AddProcessedId(processedKeys_, newKey);
    // Read back with the record under its company key.
    if (const auto others = othersWith_.find(row.txnId);
        newKey != row.txnId && others != othersWith_.end()) {
        for (OtherRecord& other : others->second) ReadBackWith(newKey, std::move(other));
        othersWith_.erase(row.txnId);
    }
    for (std::string& key : below.Keys()) subEntryKeys_.insert(std::move(key));
    // A modification replayed was read from a company that holds the change already, so what
    // the user wrote cannot be told from what the company worked out (an amount beside a new
    // quantity): the read-back brings the company's record, and no value is held against it.
    // An add's kept answer is held against everything the row wrote, as a sent one is.
    if (!replaying_ || !row.modify) check.Hold(*row.record, newKey);
}

void WriterBase::CommitKeyAndMark(const std::string& oldKey, const std::string& newKey,
                                  const std::string& sent, const std::function<void()>& mark) {
    // The new key and the row's mark go into the mirror together or not at all.
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    std::unique_ptr<db::Transaction> transaction;
    if (!connection->InTransaction()) transaction = std::make_unique<db::Transaction>(connection);
    ReplaceKey(oldKey, newKey);
    mark();
    if (intent_) AdvanceIntent(intent_->messageSet, newKey, sent);
    if (transaction) transaction->Commit();
}

void WriterBase::ReplaceKey(const std::string& oldKey, const std::string& newKey) {
    if (settings_.keyKind == KeyListID) {
        ReplaceRecordKey(oldKey, newKey, settings_.table, KeyListID);
        if (settings_.lineTable != nullptr) ReplaceIdKey(oldKey, newKey, settings_.lineTable);
        return;
    }
    ReplaceTxnKey(oldKey, newKey, settings_.table);
}

void WriterBase::OnRowFailed(RowContext& row) {
    MarkRecordError(settings_.table, row.txnId, settings_.keyKind);
}

}  // namespace corvalin::updater
