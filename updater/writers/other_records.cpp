#include "updater/writers/other_records.h"

#include <algorithm>

#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/entity_collection.h"
#include "updater/common/error_log.h"
#include "updater/common/intent_table.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_keys.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"

namespace corvalin::updater {

std::vector<OtherRecord> AppliedTo(const std::string& key,
                                   const std::vector<std::string>& entities) {
    std::vector<OtherRecord> records;
    auto rows = UpdaterState().DbConnection()->OpenRecordset(
        "SELECT TxnID, TxnType FROM " + FormatTableName("appliedtotxndetail") + " WHERE IDKEY = ?",
        {com::Variant(key)});
    for (; !rows->Eof(); rows->MoveNext()) {
        const std::string target = TrimText(FieldText(rows->Fields("TxnID")));
        const std::string type = TrimText(FieldText(rows->Fields("TxnType")));
        const auto entity = std::find_if(entities.begin(), entities.end(), [&](const auto& kind) {
            return UpperText(kind) == UpperText(type);
        });
        if (target.empty() || entity == entities.end()) continue;
        OtherRecord record{*entity, target};
        if (std::find(records.begin(), records.end(), record) == records.end()) {
            records.push_back(std::move(record));
        }
    }
    return records;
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
        kept.rows.push_back(
            {{{"Entity", com::Variant(record.entity)}, {"Key", com::Variant(record.key)}}});
    }
    values.PutDetail(std::move(kept));
}

std::vector<OtherRecord> TakeOthers(RecordValues& values) {
    std::vector<OtherRecord> records;
    for (const RowValues& row : values.TakeDetail(kKeptOthers)) {
        const com::Variant* entity = row.Find("Entity");
        const com::Variant* key = row.Find("Key");
        if (!entity || !key || entity->IsNull() || key->IsNull()) continue;
        records.push_back({entity->ToString(), key->ToString()});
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
    if (!state.refreshAfterUpdate || records.empty() || !state.qbConnection) return;
    const std::shared_ptr<accounting::QBConnection>& connection = state.qbConnection;
    // As a refresh stores records: rows that wait to be sent keep the user's values.
    ConnectionSettings restore(connection);
    connection->SetWriteMode(accounting::qbWriteRefresh);
    connection->SetDBConnection(state.DbConnection());
    for (const OtherRecord& record : records) {
        try {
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
