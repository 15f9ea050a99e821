#include "updater/common/intent_table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <set>

#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/db/transaction_scope.h"
#include "updater/common/pending_rows.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"

namespace corvalin::updater {

namespace {

// An owner's session lock: the name a lock of its owner id goes by.
constexpr const char* kOwnerLockPrefix = "cvowner-";

std::string RandomHex() {
    static thread_local std::mt19937_64 random{std::random_device()() ^
                                               (uint64_t(std::random_device()()) << 32)};
    return text::Hex64(random());
}

// An id no other intent or owner has: 96 random bits.
std::string RandomId() {
    return RandomHex() + RandomHex().substr(0, 8);
}

std::shared_ptr<db::Connection> Mirror() {
    return UpdaterState().DbConnection();
}

std::string Table() {
    return FormatTableName(kIntentTable);
}

// When an intent was written, as text that sorts in that order: the time, then a count of
// this process.
std::string WrittenNow() {
    static std::atomic<uint64_t> count{0};
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
        1000000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[48];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d.%06lld-%08llx", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long long>(micros),
                  static_cast<unsigned long long>(++count & 0xffffffffu));
    return text;
}

std::string Text(db::Recordset& rows, const char* column) {
    const com::Variant value = rows.Fields(column).Value();
    return value.IsNull() ? std::string() : value.ToString();
}

// The stage of the intent holding a row, when one does; its owner in `owner`.
std::optional<Intent::Stage> RowHeld(const std::string& table, const std::string& key,
                                     std::string* owner = nullptr) {
    auto rows = Mirror()->OpenRecordset(
        "SELECT Stage, OwnerID FROM " + Table() + " WHERE TableName = ? AND RowKey = ?",
        {com::Variant(table), com::Variant(key)});
    if (rows->Eof()) return std::nullopt;
    if (owner) *owner = Text(*rows, "OwnerID");
    const std::string stage = Text(*rows, "Stage");
    return stage == std::string(1, static_cast<char>(Intent::kReadBack)) ? Intent::kReadBack
                                                                         : Intent::kSending;
}

bool Fits(const Intent& intent) {
    return !intent.table.empty() && intent.table.size() <= 64 && !intent.key.empty() &&
           intent.key.size() <= 200 && intent.sentKey.size() <= 200 &&
           intent.keptKey.size() <= 200 && intent.appName.size() <= 128 &&
           intent.messageSet.size() <= 40;
}

void Insert(const Intent& intent) {
    Mirror()->Execute(
        "INSERT INTO " + Table() +
            " (MessageSetID, TableName, RowKey, SentKey, KeptKey, KeyKind, Kind, Stage, "
            "RowIdentity, AppName, OwnerID, Written) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {com::Variant(intent.messageSet), com::Variant(intent.table), com::Variant(intent.key),
         com::Variant(intent.sentKey), com::Variant(intent.keptKey),
         com::Variant(static_cast<int32_t>(intent.keyKind)),
         com::Variant(std::string(1, static_cast<char>(intent.kind))),
         com::Variant(std::string(1, static_cast<char>(intent.stage))),
         com::Variant(intent.identity), com::Variant(intent.appName), com::Variant(intent.owner),
         com::Variant(WrittenNow())});
}

}  // namespace

bool IntentTableExists() {
    return Mirror()->TableExists(kIntentTable);
}

namespace {

// The columns an intent is written and read by. Further columns (a later version's) are no
// reason to refuse the table.
constexpr const char* kIntentColumns[] = {"MessageSetID", "TableName", "RowKey",  "SentKey",
                                          "KeptKey",      "KeyKind",   "Kind",    "Stage",
                                          "RowIdentity",  "AppName",   "OwnerID", "Written"};

// The mark in the mirror's history table that this program's intent table was here: a row
// under the table's name and no company file, which the loads' history passes over.
bool NotedAsMade() {
    try {
        auto rows = Mirror()->OpenRecordset("SELECT TableName FROM " + FormatTableName("history") +
                                                " WHERE TableName = ? AND QBWFile IS NULL",
                                            {com::Variant(std::string(kIntentTable))});
        return !rows->Eof();
    } catch (const com::ComError&) {
        // No history to keep a mark in: nothing can be told.
        return false;
    }
}

void NoteAsMade() {
    if (NotedAsMade()) return;
    try {
        Mirror()->Execute(
            "INSERT INTO " + FormatTableName("history") +
                " (TableName, ModifiedDate, QBWFile) VALUES (?, ?, NULL)",
            {com::Variant(std::string(kIntentTable)), com::Variant(com::DefaultClock().Now())});
    } catch (const com::ComError&) {
        // The table serves as it is; only its removal could not be told later.
    }
}

// What the table lacks to be this program's intent table with its keys, said first, so that
// the error row (its text cut to 200 characters) holds it; empty when whole.
// `lacking`, when given, receives what it lacks in a few words.
std::string ShapeFault(IntentTableCheck::State& state, std::string* lacking = nullptr) {
    const std::shared_ptr<db::Connection> connection = Mirror();
    const std::string table = kIntentTable;
    std::set<std::string> columns;
    for (const db::ColumnInfo& column : connection->Columns(kIntentTable)) {
        columns.insert(LowerText(column.name));
    }
    std::string absent;
    for (const char* column : kIntentColumns) {
        if (columns.contains(LowerText(column))) continue;
        absent += (absent.empty() ? "" : ", ") + std::string(column);
    }
    if (!absent.empty()) {
        state = IntentTableCheck::kForeign;
        if (lacking) *lacking = "it lacks the columns " + absent;
        // The next update makes the table in which it keeps what it sends until the mirror
        // has the company's answer.
        return "The mirror's table " + table +
               " is not this program's, so no update uses the mirror. Rename it if it is your "
               "own table (an update then makes this program's), or give it the columns it "
               "lacks: " +
               absent + ". Nothing was sent.";
    }
    // The keys: one intent per message set, and one open intent per row, which is the row's
    // claim.
    std::vector<std::set<std::string>> keys;
    for (const std::vector<std::string>& key : connection->UniqueKeys(kIntentTable)) {
        std::set<std::string> names;
        for (const std::string& column : key) names.insert(LowerText(column));
        keys.push_back(std::move(names));
    }
    auto keyed = [&](const std::set<std::string>& wanted) {
        return std::find(keys.begin(), keys.end(), wanted) != keys.end();
    };
    std::string missing;
    std::string making;
    if (!keyed({"tablename", "rowkey"})) {
        missing = "(TableName, RowKey)";
        // A table in a row format that cannot index the key (MySQL's COMPACT) takes DYNAMIC
        // first; on one that has it already the statement changes nothing.
        const std::string format = mirror::IntentTableRowFormatStatement(connection->dialect());
        // The statements first, so the error row's 200 characters hold them whole.
        making = " Make it: " + (format.empty() ? std::string() : format + "; ") +
                 mirror::IntentTableStatements(connection->dialect())[1] + ".";
    }
    if (!keyed({"messagesetid"})) {
        missing += (missing.empty() ? "" : " and ") + std::string("(MessageSetID)");
        making += " Make MessageSetID the table's primary key.";
    }
    if (missing.empty()) return {};
    state = IntentTableCheck::kKeyless;
    // How to make the key within the error row's 200 characters; why after it.
    return "The mirror's table " + table + " has no unique key on " + missing + "." + making +
           " Until then no update uses the mirror: an update claims a row by its key before "
           "it sends it, so that two runs never both send a row. Nothing was sent.";
}

// With the table went the changes an update had sent whose answers the mirror did not have
// yet: a record the company took may be sent again.
std::string LostFault(const std::string& replaced) {
    const std::string table = kIntentTable;
    if (replaced.empty()) {
        return "The table " + table +
               " this program made in the mirror was removed: rows still marked to be sent may "
               "be in the company already; compare them with its records before an update runs.";
    }
    return "The table " + table +
           " this program made in the mirror was replaced by another: rename or remove it, and "
           "compare the rows still marked to be sent with the company's records, which may hold "
           "them. The next update then makes this program's again (" +
           replaced + ").";
}

}  // namespace

IntentTableCheck CheckIntentTable() {
    IntentTableCheck check;
    if (!IntentTableExists()) {
        if (NotedAsMade()) {
            check.state = IntentTableCheck::kLost;
            check.fault = LostFault({});
        }
        return check;
    }
    check.state = IntentTableCheck::kWhole;
    std::string lacking;
    check.fault = ShapeFault(check.state, &lacking);
    if (check.state == IntentTableCheck::kWhole) {
        NoteAsMade();
    } else if (check.state == IntentTableCheck::kForeign && NotedAsMade()) {
        check.fault = LostFault(lacking);
        check.state = IntentTableCheck::kLost;
    }
    return check;
}

void MakeIntentTable(bool again) {
    if (!again && NotedAsMade()) {
        com::RaiseError(UpdaterErrorNumber(code::kGeneral), kIntentTableSource,
                        LostFault({}) + " Nothing was sent.");
    }
    const std::shared_ptr<db::Connection> connection = Mirror();
    const std::vector<std::string> statements =
        mirror::IntentTableStatements(connection->dialect());
    try {
        connection->Execute(statements[0]);
    } catch (const com::ComError& error) {
        // Made meanwhile by another process: it stands as made, once it has its keys.
        if (!IntentTableExists()) {
            // The table in which an update keeps what it sends until the mirror has the
            // company's answer.
            com::RaiseError(UpdaterErrorNumber(code::kGeneral), kIntentTableSource,
                            std::string("The mirror has no table ") + kIntentTable +
                                " and this database's account may not make it (no CREATE "
                                "privilege): run one update with an account that may make "
                                "tables, or make the mirror again. Nothing was sent. (" +
                                error.description + ")");
        }
    }
    std::string refused;
    try {
        connection->Execute(statements[1]);
    } catch (const com::ComError& error) {
        // Made by another process meanwhile, or refused: the table's shape tells.
        refused = error.description;
    }
    IntentTableCheck::State state = IntentTableCheck::kWhole;
    const std::string fault = ShapeFault(state);
    if (state == IntentTableCheck::kWhole) {
        NoteAsMade();
        return;
    }
    const std::string remedy = mirror::IsKeyLengthRefusal(refused)
                                   ? " " + mirror::IntentKeyRemedy(connection->dialect())
                                   : std::string();
    com::RaiseError(
        UpdaterErrorNumber(code::kGeneral), kIntentTableSource,
        refused.empty() ? fault : fault + " The database refused the key: " + refused + remedy);
}

bool AddIntentSentValues() {
    const std::shared_ptr<db::Connection> connection = Mirror();
    for (const db::ColumnInfo& column : connection->Columns(kIntentTable)) {
        if (text::EqualsNoCase(column.name, mirror::kIntentSentValuesColumn)) return false;
    }
    try {
        connection->Execute(mirror::IntentSentValuesStatement(connection->dialect()));
    } catch (const com::ComError& error) {
        // Added meanwhile by another process.
        for (const db::ColumnInfo& column : connection->Columns(kIntentTable)) {
            if (text::EqualsNoCase(column.name, mirror::kIntentSentValuesColumn)) return false;
        }
        // The column in which an update keeps what it sent until the record is read back.
        com::RaiseError(UpdaterErrorNumber(code::kGeneral), kIntentTableSource,
                        std::string("The mirror's table ") + kIntentTable +
                            ", of an earlier version, lacks the column " +
                            mirror::kIntentSentValuesColumn +
                            ", and this account may not add it (no ALTER privilege): run one "
                            "update with an account that may alter tables. Nothing was sent. (" +
                            error.description + ")");
    }
    return true;
}

std::string CurrentOwner() {
    UpdaterThreadState& state = UpdaterState();
    const std::shared_ptr<db::Connection> connection = state.DbConnection();
    if (state.intentOwner.empty() || state.intentOwnerOf.lock() != connection) {
        state.intentOwner = "o" + RandomId();
        state.intentOwnerOf = connection;
    }
    // Taken again when the session was opened anew since.
    connection->HoldSessionLock(kOwnerLockPrefix + state.intentOwner);
    return state.intentOwner;
}

bool OwnerEnded(const std::string& owner) {
    if (owner.empty()) return true;
    UpdaterThreadState& state = UpdaterState();
    if (owner == state.intentOwner && state.intentOwnerOf.lock() == state.DbConnection()) {
        return false;
    }
    return !Mirror()->SessionLockHeld(kOwnerLockPrefix + owner);
}

Claim ClaimRow(Intent& intent) {
    if (intent.messageSet.empty()) intent.messageSet = RandomId();
    intent.stage = Intent::kSending;
    if (intent.sentKey.empty()) intent.sentKey = intent.key;
    intent.owner = CurrentOwner();
    if (!Fits(intent)) {
        RaiseUpdaterError("The key " + intent.key + " of " + intent.table +
                          " is too long to be kept while the record is sent (at most 200 "
                          "characters); the row was not sent");
    }
    // Inside a transaction the intent would be on disk only once that commits, perhaps never
    // (one a failure left open): the request would leave before its intent is kept.
    if (Mirror()->InTransaction()) {
        RaiseUpdaterError("The mirror's session is inside a transaction, so the intent of " +
                          intent.table + " " + intent.key +
                          " cannot be kept on its own before it is sent; the row was not sent");
    }
    for (int attempt = 1;; ++attempt) {
        try {
            // Committed on its own, synced as every commit of the updater's sessions: on disk
            // before the request leaves.
            Insert(intent);
            return Claim::Claimed;
        } catch (const com::ComError&) {
            // A mirror made before the table (an update not run as a task, which makes it
            // first).
            if (!IntentTableExists()) {
                MakeIntentTable();
                continue;
            }
            // The unique key of table and row key: another intent holds the row. One that
            // was closed between the refusal and the look is tried again: the row may wait
            // still.
            std::string owner;
            if (const auto stage = RowHeld(intent.table, intent.key, &owner)) {
                if (*stage == Intent::kReadBack) return Claim::AwaitsReadBack;
                // No other run is sending it: the recovery of this task left it unsettled
                // (or its owner ended since, for the next task to settle).
                return owner == intent.owner || OwnerEnded(owner) ? Claim::Unsettled : Claim::Held;
            }
            if (attempt == 3) throw;
        }
    }
}

void AdvanceIntent(const std::string& messageSet, const std::string& key,
                   const std::string& sentValues) {
    Mirror()->Execute(
        "UPDATE " + Table() + " SET Stage = ?, RowKey = ?, " + mirror::kIntentSentValuesColumn +
            " = ? WHERE MessageSetID = ?",
        {com::Variant(std::string(1, static_cast<char>(Intent::kReadBack))), com::Variant(key),
         sentValues.empty() ? com::Variant::Null() : com::Variant(sentValues),
         com::Variant(messageSet)});
}

bool RowHeldByIntent(const std::string& table, const std::string& key) {
    return IntentTableExists() && RowHeld(table, key).has_value();
}

std::optional<std::string> IntentSentValues(const std::string& messageSet) {
    std::shared_ptr<db::Recordset> rows;
    try {
        rows = Mirror()->OpenRecordset("SELECT * FROM " + Table() + " WHERE MessageSetID = ?",
                                       {com::Variant(messageSet)});
    } catch (const com::ComError&) {
        return std::nullopt;
    }
    if (rows->Eof() || !rows->HasField(mirror::kIntentSentValuesColumn)) return std::nullopt;
    const com::Variant value = rows->Fields(mirror::kIntentSentValuesColumn).Value();
    if (value.IsNull() || value.IsEmpty()) return std::nullopt;
    return value.ToString();
}

RecordValues IntentKeptValues(const std::string& messageSet) {
    std::optional<RecordValues> kept;
    if (const std::optional<std::string> text = IntentSentValues(messageSet)) {
        kept = DecodeRecordValues(*text);
    }
    return kept ? std::move(*kept) : RecordValues{};
}

void KeepIntentSentValues(const std::string& messageSet, const std::string& sentValues) {
    Mirror()->Execute("UPDATE " + Table() + " SET " + mirror::kIntentSentValuesColumn +
                          " = ? WHERE MessageSetID = ?",
                      {com::Variant(sentValues), com::Variant(messageSet)});
}

void CloseIntents(const std::vector<std::string>& messageSets) {
    if (messageSets.empty()) return;
    const std::shared_ptr<db::Connection> connection = Mirror();
    // In chunks, each one statement.
    constexpr size_t kChunk = 200;
    for (size_t start = 0; start < messageSets.size(); start += kChunk) {
        const size_t end = std::min(messageSets.size(), start + kChunk);
        std::string sql = "DELETE FROM " + Table() + " WHERE MessageSetID IN (";
        std::vector<com::Variant> params;
        for (size_t i = start; i < end; ++i) {
            sql += i == start ? "?" : ", ?";
            params.emplace_back(messageSets[i]);
        }
        connection->Execute(sql + ")", params);
    }
}

std::vector<Intent> OpenIntents() {
    std::vector<Intent> intents;
    auto rows = Mirror()->OpenRecordset("SELECT * FROM " + Table() + " ORDER BY Written");
    while (!rows->Eof()) {
        Intent intent;
        intent.messageSet = Text(*rows, "MessageSetID");
        const std::string kind = Text(*rows, "Kind");
        const std::string stage = Text(*rows, "Stage");
        intent.kind = static_cast<Intent::Kind>(kind.empty() ? 'A' : kind[0]);
        intent.stage = static_cast<Intent::Stage>(stage.empty() ? 'S' : stage[0]);
        intent.table = Text(*rows, "TableName");
        intent.keyKind = static_cast<int32_t>(rows->Fields("KeyKind").Value().ToLong());
        intent.key = Text(*rows, "RowKey");
        intent.sentKey = Text(*rows, "SentKey");
        intent.keptKey = Text(*rows, "KeptKey");
        intent.identity = Text(*rows, "RowIdentity");
        intent.appName = Text(*rows, "AppName");
        intent.owner = Text(*rows, "OwnerID");
        intents.push_back(std::move(intent));
        rows->MoveNext();
    }
    return intents;
}

bool TakeOver(Intent& intent) {
    const std::string owner = CurrentOwner();
    if (intent.owner == owner) return true;
    std::string sql = "UPDATE " + Table() + " SET OwnerID = ? WHERE MessageSetID = ? AND ";
    std::vector<com::Variant> params = {com::Variant(owner), com::Variant(intent.messageSet)};
    if (intent.owner.empty()) {
        sql += "(OwnerID IS NULL OR OwnerID = '')";
    } else {
        sql += "OwnerID = ?";
        params.emplace_back(intent.owner);
    }
    if (Mirror()->Execute(sql, params) != 1) return false;
    intent.owner = owner;
    return true;
}

bool AdoptIntent(const Intent& intent) {
    Intent adopted = intent;
    adopted.owner.clear();
    if (adopted.sentKey.empty()) adopted.sentKey = adopted.key;
    if (!Fits(adopted) || adopted.messageSet.empty()) {
        com::RaiseError(UpdaterErrorNumber(code::kGeneral), kIntentSource,
                        "An intent of an earlier build (" + adopted.table + " " + adopted.key +
                            ") does not fit the mirror's intent table");
    }
    try {
        Insert(adopted);
    } catch (const com::ComError&) {
        // Taken before (the file outlived its taking): the mirror holds it, or its row's.
        auto rows = Mirror()->OpenRecordset(
            "SELECT MessageSetID FROM " + Table() + " WHERE MessageSetID = ?",
            {com::Variant(adopted.messageSet)});
        if (!rows->Eof() || RowHeld(adopted.table, adopted.key).has_value()) return false;
        throw;
    }
    return true;
}

std::vector<OwnReadBack> OwnReadBacks() {
    UpdaterThreadState& state = UpdaterState();
    std::vector<OwnReadBack> waiting;
    if (state.intentOwner.empty() || state.intentOwnerOf.lock() != state.DbConnection()) {
        return waiting;
    }
    for (Intent& intent : OpenIntents()) {
        if (intent.owner != state.intentOwner || intent.stage != Intent::kReadBack) continue;
        OwnReadBack entry{std::move(intent), std::nullopt};
        auto rows = KeyedRows(entry.intent.table, entry.intent.keyKind, entry.intent.key, {});
        if (!rows->Eof()) {
            const com::Variant status = rows->Fields("Status").Value();
            if (!status.IsNull()) entry.status = status.ToString();
        }
        waiting.push_back(std::move(entry));
    }
    return waiting;
}

size_t CloseReadBacks(const std::vector<OwnReadBack>& waiting, const std::set<ReadRecord>& read,
                      const ReadOthersOfIntent& readOthers) {
    size_t closed = 0;
    for (const OwnReadBack& entry : waiting) {
        const Intent& intent = entry.intent;
        if (intent.kind != Intent::kDelete && !read.count({LowerText(intent.table), intent.key})) {
            continue;
        }
        // A row the user marked again was left as it stands: its record waits for the next
        // task's read-back, which puts the user's change on top.
        if (HasKeyedRow(intent.table, intent.keyKind, intent.key,
                        {kStatusAdd, kStatusUpdate, kStatusUpdateHeaderOnly, kStatusDelete})) {
            continue;
        }
        // Closed alone, the intent would take with it the records its write changed besides
        // its own that no table of this load held: they go into the mirror with its close.
        db::TransactionScope scope(*Mirror(), "cv_close_read_back");
        if (readOthers) readOthers(intent, read);
        // The load stored the company's record without the mark this run gave the row.
        if (entry.status && !entry.status->empty()) {
            Mirror()->Execute("UPDATE " + FormatTableName(intent.table) + " SET Status = ? WHERE " +
                                  (intent.keyKind == KeyListID ? "ListID" : "TxnID") + " = ?",
                              {com::Variant(*entry.status), com::Variant(intent.key)});
        }
        CloseIntents({intent.messageSet});
        scope.Commit();
        ++closed;
    }
    return waiting.size() - closed;
}

std::string RowIdentity(db::Recordset& rows) {
    uint64_t hash = text::Fnv1a("row");
    for (long i = 0; i < rows.FieldCount(); ++i) {
        db::Field& field = rows.Fields(i);
        const std::string name = LowerText(field.Name());
        if (name == "status" || name.ends_with("_listid")) continue;
        hash = text::Fnv1a(name, hash);
        hash = text::Fnv1a(std::string_view("\0", 1), hash);
        const com::Variant value = field.Value();
        hash = text::Fnv1a(value.IsNull() ? std::string_view("\1null", 5) : FieldText(field), hash);
        hash = text::Fnv1a(std::string_view("\0", 1), hash);
    }
    return text::Hex64(hash);
}

}  // namespace corvalin::updater
