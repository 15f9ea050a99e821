// The read-back of what an update wrote: its own records, and those of other tables each
// write changed besides (other_records.h), each in a mirror transaction that closes its
// intents (writer_base.h).
#include "updater/writers/writer_base.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/db/transaction_scope.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_collection.h"
#include "updater/common/error_log.h"
#include "updater/common/intent_table.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_values.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/writers/sub_entries.h"

namespace corvalin::updater {

namespace {

// A value of a row as text; Null reads as the empty text.
std::string FieldTextOf(const com::Variant& value) {
    return value.IsNull() || value.IsEmpty() ? std::string() : value.ToString();
}

}  // namespace

int32_t WriterBase::ReadBack() {
    UpdaterThreadState& state = UpdaterState();
    int32_t failed = 0;
#ifdef CORVALIN_TEST_HOOKS
    if (!processedKeys_.empty()) PauseForKillTests("CORVALIN_TEST_PAUSE_BEFORE_READBACK");
#endif
    // Each record in a mirror transaction of its own, its intents closed in it: an intent
    // stays open until its record has really been read back, whatever ends the run.
    bool cancelled = false;
    try {
        EntityCollection again(settings_.entity, state.qbConnection);
        cancelled = RefreshUpdatedRecords(
                        again, processedKeys_, settings_.table, settings_.refreshKind,
                        [&](const std::string& key, const std::function<ReadBackResult()>& read) {
                            return ReadBackRecord(key, read, failed);
                        })
                        .cancelled;
    } catch (const com::ComError& error) {
        // A stop while another program holds the company file ends the read-back as a
        // cancel does: what it did not reach is the next task's.
        if (error.number == com::err::kUserInterrupt) {
            cancelled = true;
        } else {
            LogError(settings_.table, ErrorNumberText(error.number), "Critical", error.description,
                     "");
        }
    }
    if (!cancelled) {
        ReadBackSubEntries(settings_.entity, {subEntryKeys_.begin(), subEntryKeys_.end()},
                           settings_.table);
        // What rows no record is read back for (deleted ones) changed besides themselves.
        try {
            for (const auto& [key, others] : othersWith_) ReadBackOthers(others, settings_.table);
        } catch (const com::ComError& error) {
            if (error.number != com::err::kUserInterrupt) throw;
        }
    }
    subEntryKeys_.clear();
    othersWith_.clear();
    // A full synchronisation leaves the read-back to its load; otherwise what was not read
    // (a stop, a failed read) is the next task's.
    if (state.refreshAfterUpdate) {
        // Each record read back has left readBackSets_ with its intents.
        const size_t left = readBackSets_.size();
        if (left != 0) {
            if (const auto& master = state.currentMaster) {
                master->LogLine.RaiseValues(
                    1, std::string(settings_.table) + ": " + std::to_string(left) +
                           (left == 1 ? " record written by an update was"
                                      : " records written by an update were") +
                           (cancelled ? " not read back before the task was stopped"
                                      : " not read back (the read failed)") +
                           (left == 1 ? "; the next task reads it back first."
                                      : "; the next task reads them back first."));
            }
        }
    }
    readBackSets_.clear();
    processedKeys_.clear();
    return failed;
}

ReadBackResult WriterBase::ReadBackRecord(const std::string& key,
                                          const std::function<ReadBackResult()>& read,
                                          int32_t& failed) {
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    const auto found = readBackSets_.find(key);
    const std::vector<std::string> sets =
        found == readBackSets_.end() ? std::vector<std::string>() : found->second;
    db::TransactionScope scope(*connection, "cv_read_back");
    // Read back: the intents are done in the mirror transaction that holds the record.
    auto close = [&] {
        ReadBackOthersOf(key);
        CloseIntents(sets);
        scope.Commit();
        readBackSets_.erase(key);
    };
    const bool marked =
        HasKeyedRow(settings_.table, settings_.keyKind, key,
                    {kStatusAdd, kStatusUpdate, kStatusUpdateHeaderOnly, kStatusDelete});
    if (marked && sets.empty()) {
        // Not written by this update: a row the user marked is complete, and goes as it is.
        return ReadBackResult::Left;
    }
    if (!marked) {
        const ReadBackResult result = read();
        if (result == ReadBackResult::Read || result == ReadBackResult::Gone) {
            close();
        }
        return result;
    }

    // Marked again before the record was read back: the row holds what the user wrote and
    // what the update sent, not what the company filled in. The company's record goes into
    // the row and the user's change back on top of it; the row keeps its mark.
    const std::vector<std::string> details = SentDetailTables(FieldTables());
    const std::optional<RecordValues> now =
        ReadRecordValues(settings_.table, settings_.keyKind, key, details);
    std::string why;
    std::optional<RecordValues> sent;
    for (const std::string& set : sets) {
        if (const std::optional<std::string> text = IntentSentValues(set)) {
            sent = DecodeRecordValues(*text);
            if (!sent) why = "what the update sent cannot be read";
        }
        // The records read back with it are kept beside what was sent, and are no part of it.
        if (sent) {
            for (OtherRecord& other : TakeOthers(*sent)) ReadBackWith(key, std::move(other));
        }
    }
    if (!sent && why.empty()) why = "what the update sent was not kept";
    const com::Variant* status = now ? now->header.Find("Status") : nullptr;
    const com::Variant mark = status ? *status : com::Variant::Null();

    const ReadBackResult result = read();
    if (result == ReadBackResult::Cancelled || result == ReadBackResult::Left) return result;
    if (result == ReadBackResult::Gone) {
        // Nothing of the company's to put under it: the row goes as it is, and the company's
        // answer to it says the record is gone.
        close();
        return result;
    }
    const std::optional<RecordValues> company =
        ReadRecordValues(settings_.table, settings_.keyKind, key, details);
    std::optional<UserChange> change;
    if (!now || !company) {
        why = "more than one row holds its key";
    } else if (ReadMark(FieldTextOf(mark)) == kStatusDelete) {
        change = UserChange{};  // a deletion sends no values
    } else if (sent) {
        change = TellUserChange(*sent, *now, *company, settings_.keyKind, why);
    }
    // The company changed the record after the update wrote it: the user's change was made
    // on what the update sent, and is not merged into the company's change unseen.
    bool changedSince = false;
    if (change && !change->Empty()) {
        const com::Variant* was = now->header.Find("EditSequence");
        const com::Variant* is = company->header.Find("EditSequence");
        const std::string before = was ? TrimText(FieldTextOf(*was)) : std::string();
        const std::string after = is ? TrimText(FieldTextOf(*is)) : std::string();
        changedSince = !before.empty() && UpperText(before) != UpperText(after);
    }
    if (change && !changedSince) {
        ApplyUserChange(*change, settings_.table, settings_.keyKind, key);
        connection->Execute("UPDATE " + FormatTableName(settings_.table) +
                                " SET Status = ? WHERE " + KeyColumn(settings_.keyKind) + " = ?",
                            {mark, com::Variant(key)});
        close();
        return result;
    }

    // The row holds the company's record now; the user's change is not sent.
    ++failed;
    const std::string changed = change ? change->Describe() : std::string();
    if (changedSince) {
        LogError(settings_.table, UpdaterErrorText(code::kEditSequence), "Edit Sequence",
                 "The company changed this record after an update wrote it, before it was read "
                 "back: the row now holds the company's record and nothing was sent. Change the "
                 "row again.",
                 key);
    } else {
        LogError(settings_.table, UpdaterErrorText(code::kGeneral), "Status",
                 "Nothing was sent and the row holds the company's record now: make the change "
                 "again. An update wrote it and ended before reading it back; the change made "
                 "since cannot be told (" +
                     why + ").",
                 key);
    }
    if (UpdaterState().setStatusError) {
        connection->Execute("UPDATE " + FormatTableName(settings_.table) +
                                " SET Status = ? WHERE " + KeyColumn(settings_.keyKind) + " = ?",
                            {com::Variant(kStatusError), com::Variant(key)});
    }
    close();
    if (const auto& master = UpdaterState().currentMaster) {
        master->LogLine.RaiseValues(
            1, std::string(settings_.table) + " " + key +
                   ": the change made to the row before its record was read back was not kept (" +
                   (changedSince ? std::string("the company changed the record since") : why) +
                   (changed.empty() ? std::string() : "; changed: " + changed) + ").");
    }
    return result;
}

std::vector<std::string> WriterBase::SentDetailTables(const std::vector<FieldTable>& fields) const {
    std::vector<std::string> tables;
    for (const FieldTable& table : fields) {
        const std::string name = LowerText(table.table);
        if (name == LowerText(settings_.table)) continue;
        if (std::find(tables.begin(), tables.end(), name) == tables.end()) tables.push_back(name);
    }
    return tables;
}

void WriterBase::LeaveReadBack(const std::string& why) {
    if (const auto& master = UpdaterState().currentMaster) {
        master->LogLine.RaiseValues(0, std::string(settings_.table) + ": " + why +
                                           ". The records written are read back by the next task");
    }
    readBackSets_.clear();
    processedKeys_.clear();
}

std::vector<OtherRecord> WriterBase::ChangedBesides(const std::string& key) const {
    if (settings_.keyKind != KeyTxnID) return {};
    return LinkedTo(key);
}

void WriterBase::ReadBackWith(const std::string& key, OtherRecord other) {
    AddOther(othersWith_[key], std::move(other));
}

void WriterBase::KeepOthersWith(const std::string& key) {
    const auto others = othersWith_.find(key);
    if (!intent_ || others == othersWith_.end()) return;
    NoteBefore(others->second);
    KeepOthers(intent_->messageSet, others->second);
}

void WriterBase::ReadBackOthersOf(const std::string& key) {
    for (OtherRecord& other : ChangedBesides(key)) ReadBackWith(key, std::move(other));
    const auto found = othersWith_.find(key);
    if (found == othersWith_.end()) return;
    ReadBackOthers(found->second, settings_.table);
    othersWith_.erase(found);
}

}  // namespace corvalin::updater
