#include "updater/writers/writer_base.h"

#include <memory>
#include <string>

#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_collection.h"
#include "updater/common/error_log.h"
#include "updater/common/intent_table.h"
#include "updater/common/pending_rows.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/table_schema.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"

namespace corvalin::updater {

WriterBase::WriterBase(WriterSettings settings) : settings_(std::move(settings)) {}

WriterBase::~WriterBase() = default;

int32_t WriterBase::QueryNewRecords(int32_t queryType) {
    if (UpdaterState().DbConnection()->ConnectionString().empty()) return -1;
    try {
        return CountPendingRows(settings_.table, queryType, "");
    } catch (const com::ComError&) {
        return 0;  // the pending counts of a table that cannot be read
    }
}

int32_t WriterBase::Update() {
    UpdaterThreadState& state = UpdaterState();
    state.errorCount = 0;
    processedKeys_.clear();
    readBackSets_.clear();
    subEntryKeys_.clear();
    othersWith_.clear();
    keyHolders_ = KeyHolders();
    // The key look-ups keep statements prepared on the mirror's connection: none outlives the
    // run.
    struct ForgetKeyHolders {
        KeyHolders& holders;
        ~ForgetKeyHolders() { holders = KeyHolders(); }
    } forgetKeyHolders{keyHolders_};
    currentKey_.clear();
    intent_.reset();
    stopped_ = true;
    collection_ = std::make_unique<EntityCollection>(settings_.entity, state.qbConnection);
    if (!CheckConnections()) return state.errorCount;
    if (settings_.keyKind != KeyListID) EnsureTxnReferenceIndexes();

    std::shared_ptr<db::Recordset> rows;
    try {
        // What earlier runs sent and could not bring into the mirror was settled before the
        // task used the mirror (intent_recovery.h); rows it refused are left alone.
        RefuseMarksNotActedOn();
        const int32_t total = CountPendingRows(settings_.table, settings_.selection, "");
        if (total > 0) {
            rows = GetRecordSet(settings_.table, settings_.selection, "", "");
            const std::string missing =
                settings_.schemaId != 0 ? CheckTableSchema(settings_.schemaId) : std::string();
            if (!missing.empty()) {
                LogError(settings_.table, UpdaterErrorText(code::kCorruptTable), "Database",
                         std::string(kCorruptTableText) + "  Missing Item: " + missing, "");
                return state.errorCount;
            }
        }
        int32_t done = 0;
        bool cancelled = false;
        while (rows && !rows->Eof() && !cancelled) {
            ProcessRow(*rows, done, total, cancelled);
            // A deleted last row leaves the recordset without rows: nothing to move to.
            if (!cancelled && !rows->Eof()) rows->MoveNext();
        }
        stopped_ = cancelled;
        // Nothing pending and nothing recovered: no read-back either.
        if (total <= 0 && processedKeys_.empty()) return state.errorCount;
    } catch (const com::ComError& error) {
        if (error.number == com::err::kUserInterrupt) {
            // Stopped while another program held the company file: no row failed. The row on
            // the way keeps its intent and mark, and what was written is read back by the
            // next task (the file is still held).
            stopped_ = true;
            intent_.reset();
            LeaveReadBack(error.description);
            return state.errorCount;
        }
        LogError(settings_.table, ErrorNumberText(error.number), "Critical", error.description,
                 currentKey_);
    } catch (const std::exception& error) {
        LogError(settings_.table, UpdaterErrorText(code::kGeneral), "Critical", error.what(),
                 currentKey_);
    }
    rows.reset();
    // A row whose send raised before the company answered keeps its intent: the next task
    // asks the company about it.
    intent_.reset();
    const int32_t countBeforeRefresh = state.errorCount;
    ReadBack();
    return countBeforeRefresh_ ? countBeforeRefresh : state.errorCount;
}

void WriterBase::ProcessRow(db::Recordset& rows, int32_t& done, int32_t total, bool& cancelled) {
    RowContext row;
    row.rows = &rows;
    row.txnId = FieldText(rows.Fields(KeyColumn(settings_.keyKind)));
    currentKey_ = row.txnId;
    const std::string status = ReadMark(FieldText(rows.Fields("Status")));

    WorkRow(row, settings_.deletesAllowed && status == kStatusDelete ? Intent::kDelete
                 : IsModification(status)                            ? Intent::kModify
                                                                     : Intent::kAdd);

    bool success = row.success;
    RecordProcessed.Raise(success);
    ++done;
    if (auto master = UpdaterState().currentMaster) {
        cancelled = master->RaiseRecordEvent(done, total);
    }
}

void WriterBase::WorkRow(RowContext& row, Intent::Kind kind) {
    // A key cut at a NUL would name another record: such a row is refused before it is claimed.
    const auto keyKept = [&] {
        CheckExactName(row.txnId, KeyColumn(settings_.keyKind));
        return true;
    };
    if (!replaying_ && kind != Intent::kAdd &&
        !RunStep("WorkRow", settings_.table, row.txnId, keyKept)) {
        OnRowFailed(row);
        return;
    }
    if (!replaying_ && !Claim(row, kind)) return;
    if (settings_.addVersion != nullptr &&
        !CheckQBVersion(settings_.addVersion, settings_.table, IsAdding, row.txnId)) {
        OnRowFailed(row);
    } else if (kind == Intent::kDelete) {
        if (!KeyHeldTwice(row)) {
            row.success = HandleDelete(row);
        } else {
            OnRowFailed(row);
        }
    } else {
        row.modify = kind == Intent::kModify;
        collection_->Reset();
        const bool ready = BeforePrepare(row) && !(row.modify && KeyHeldTwice(row)) &&
                           Prepare(row) &&
                           RunStep(
                               "ValidateDependancies", settings_.table, row.txnId,
                               [&] { return ValidateDependancies(row); }, true) &&
                           RunStep("AssignValues", settings_.table, row.txnId,
                                   [&] { return AssignValues(row); }) &&
                           RunStep("TxnID", settings_.table, row.txnId,
                                   [&] { return RefuseUnreadLinkRows(row); }) &&
                           BuildLines(row);
        if (ready) Send(row);
        if (!row.success) OnRowFailed(row);
    }
    if (intent_) {
        // An answer taken on to the read-back left no intent here. A replay whose steps
        // failed before the kept answer could be taken keeps it, and so does a set that
        // raised before the company answered (a deletion): the next task asks about it. One
        // answered, or never sent, is done.
        if (collection_->KeptAnswerWaiting() ||
            !(collection_->NextWriteWaiting() || collection_->WriteAnswered())) {
            intent_.reset();
        } else {
            CloseIntent();
        }
    }
    if (!replaying_) collection_->ClearNextMessageSet();
}

bool WriterBase::RunStep(const char* field, const std::string& table, const std::string& key,
                         const std::function<bool()>& step, bool prefixInField) {
    currentPrefix_.clear();
    try {
        return step();
    } catch (const com::ComError& error) {
        if (error.number == com::err::kUserInterrupt) throw;  // the run's, not the row's
        std::string fieldText = field;
        if (error.number == UpdaterErrorNumber(code::kInvalidValue)) {
            fieldText = error.source;
        } else if (prefixInField) {
            fieldText += ":" + currentPrefix_;
        }
        LogError(table, ErrorNumberText(error.number), fieldText, error.description, key);
    } catch (const std::exception& error) {
        LogError(table, UpdaterErrorText(code::kGeneral), field, error.what(), key);
    }
    return false;
}

bool WriterBase::IsModification(const std::string& status) const {
    return ReadMark(status) != kStatusAdd;
}

EntityWriter* WriterBase::WriterOfTable(std::string_view table) {
    return LowerText(table) == LowerText(settings_.table) ? this : nullptr;
}

}  // namespace corvalin::updater
