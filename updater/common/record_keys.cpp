#include "updater/common/record_keys.h"

#include <algorithm>
#include <cstdlib>

#include "mirror/engine/list_renames.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/accounting/database_writer_layout.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_collection.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"

namespace corvalin::updater {

namespace {

struct KeyStatement {
    std::string table;
    const char* column;
};

// Runs the replacements in order, all or none.
void Replace(std::string_view oldKey, std::string_view newKey,
             const std::vector<KeyStatement>& statements) {
    // A modification passes its own key twice: nothing to change.
    if (oldKey == newKey) return;
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    const std::vector<com::Variant> params = {com::Variant(std::string(newKey)),
                                              com::Variant(std::string(oldKey))};
    std::unique_ptr<db::Transaction> transaction;
    if (!connection->InTransaction()) transaction = std::make_unique<db::Transaction>(connection);
    for (const KeyStatement& statement : statements) {
        connection->Execute("UPDATE " + FormatTableName(statement.table) + " SET " +
                                statement.column + " = ? WHERE " + statement.column + " = ?",
                            params);
    }
    if (transaction) transaction->Commit();
}

// The rows of other tables that name a transaction by its key: payments' applied-to rows,
// link rows (and, by IDKEY, the added document's own link rows) and deposit lines naming
// payments. A document added in the run is named by its temporary key until it is written;
// its re-key follows it there, so the documents written after it find it.
void AddTxnReferences(std::vector<KeyStatement>& statements) {
    statements.insert(statements.end() - 1, {{"appliedtotxndetail", "TxnID"},
                                             {"linkedtxndetail", "TxnID"},
                                             {"linkedtxndetail", "IDKEY"},
                                             {"depositlinedetail", "TxnID"}});
}

// A transaction's own statements (the header's last) and those of the rows naming it.
void ReplaceTxn(std::string_view oldKey, std::string_view newKey,
                std::vector<KeyStatement> statements) {
    AddTxnReferences(statements);
    Replace(oldKey, newKey, statements);
}

bool CurrentSetStatusError() {
    const std::shared_ptr<DatabaseMaster>& master = UpdaterState().currentMaster;
    return master && master->SetStatusError();
}

}  // namespace

ConnectionSettings::ConnectionSettings(std::shared_ptr<accounting::QBConnection> connection)
    : connection_(std::move(connection)),
      mode_(connection_->WriteMode()),
      database_(connection_->DBConnection()) {}

ConnectionSettings::~ConnectionSettings() {
    try {
        connection_->SetWriteMode(mode_);
        connection_->SetDBConnection(database_);
    } catch (...) {
    }
}

void ReplaceTxnKeyItemExpense(std::string_view oldKey, std::string_view newKey,
                              std::string_view table) {
    ReplaceTxn(oldKey, newKey,
               {{"txnitemlinedetail", "IDKEY"},
                {"txnexpenselinedetail", "IDKEY"},
                {std::string(table), "TxnID"}});
}

void ReplaceTxnKey(std::string_view oldKey, std::string_view newKey, std::string_view table) {
    ReplaceTxn(oldKey, newKey,
               {{std::string(table) + "linedetail", "IDKEY"}, {std::string(table), "TxnID"}});
}

void ReplaceTxnKeyApplied(std::string_view oldKey, std::string_view newKey,
                          std::string_view table) {
    ReplaceTxn(oldKey, newKey, {{"appliedtotxndetail", "IDKEY"}, {std::string(table), "TxnID"}});
}

void ReplaceListKeySalesPurchase(std::string_view oldKey, std::string_view newKey,
                                 std::string_view table) {
    Replace(oldKey, newKey,
            {{"salesandpurchasedetail", "IDKEY"},
             {"salesorpurchasedetail", "IDKEY"},
             {std::string(table), "ListID"}});
}

void ReplaceRecordKey(std::string_view oldKey, std::string_view newKey, std::string_view table,
                      int32_t keyKind) {
    if (keyKind == KeyListID) {
        Replace(oldKey, newKey, {{std::string(table), KeyColumn(keyKind)}});
    } else {
        ReplaceTxn(oldKey, newKey, {{std::string(table), KeyColumn(keyKind)}});
    }
}

void ReplaceIdKey(std::string_view oldKey, std::string_view newKey, std::string_view lineTable) {
    Replace(oldKey, newKey, {{std::string(lineTable), "IDKEY"}});
}

int32_t CountKeyRows(std::string_view table, int32_t keyKind, std::string_view key) {
    try {
        const auto rows = UpdaterState().DbConnection()->ReadTexts(
            "select count(*) from " + FormatTableName(table) + " where " + KeyColumn(keyKind) +
                " = ?",
            {com::Variant(std::string(key))});
        if (rows.empty() || rows[0].empty() || !rows[0][0]) return 0;
        return static_cast<int32_t>(std::strtol(rows[0][0]->c_str(), nullptr, 10));
    } catch (...) {
        return 0;
    }
}

bool KeyIsShared(std::string_view table, int32_t keyKind, std::string_view key) {
    // Header tables whose line rows share a line table: the key replacement of one
    // rewrites the IDKEY of the other's lines when both hold the same temporary key.
    static const std::vector<std::vector<std::string_view>> kSharingLines = {
        {"receivepayment", "billpaymentcheck", "billpaymentcreditcard"},
        {"bill", "check", "creditcardcharge", "creditcardcredit", "itemreceipt", "vendorcredit"},
        {"itemnoninventory", "itemservice", "itemothercharge"},
    };
    const std::string own = LowerText(table);
    if (CountKeyRows(table, keyKind, key) > 1) return true;
    for (const auto& group : kSharingLines) {
        if (std::find(group.begin(), group.end(), own) == group.end()) continue;
        for (std::string_view other : group) {
            if (other != own && CountKeyRows(other, keyKind, key) > 0) return true;
        }
    }
    return false;
}

namespace {

// The rows of a table that wait to be added, or failed to be (a failed row keeps its key
// until the user mends it).
std::string WaitingCondition() {
    return std::string(MarkExpression()) + " IN ('" + kStatusAdd + "', '" + kStatusError + "')";
}

}  // namespace

void KeyHolders::Load() {
    loaded_ = true;
    auto connection = UpdaterState().DbConnection();
    for (const std::string& table : connection->TableNames()) {
        // The mirror's own tables only: a table of the user's own (a copy of a mirror table,
        // say) holds no record of the company, and the key replacement never touches it.
        if (!mirror::IsBuiltMirrorTable(table)) continue;
        bool status = false, listId = false, txnId = false, idKey = false;
        for (const auto& column : connection->Columns(table)) {
            const std::string name = LowerText(column.name);
            status = status || name == "status";
            listId = listId || name == "listid";
            txnId = txnId || name == "txnid";
            idKey = idKey || name == "idkey";
        }
        if (idKey || (!listId && !txnId)) continue;
        (listId ? lists_ : transactions_).push_back({LowerText(table), status});
    }
}

std::optional<KeyHolders::Holder> KeyHolders::Find(std::string_view table, int32_t keyKind,
                                                   std::string_view key) {
    if (!loaded_) Load();
    const std::string own = LowerText(table);
    // One statement over every other table of the kind, each found by its key's index; kept
    // prepared for the rows of the table that follow.
    const std::string which = own + (keyKind == KeyListID ? "\nL" : "\nT");
    auto kept = finders_.find(which);
    if (kept == finders_.end()) {
        std::string sql;
        size_t markers = 0;
        for (const Table& other : keyKind == KeyListID ? lists_ : transactions_) {
            if (other.name == own) continue;
            if (!sql.empty()) sql += " UNION ALL ";
            sql += "SELECT '" + other.name + "' AS holder, " +
                   (other.status ? "CASE WHEN " + WaitingCondition() + " THEN 1 ELSE 0 END"
                                 : std::string("-1")) +
                   " AS waiting FROM " + FormatTableName(other.name) + " WHERE " +
                   KeyColumn(keyKind) + " = ?";
            ++markers;
        }
        Finder finder;
        finder.markers = markers;
        if (!sql.empty()) {
            finder.command =
                std::make_shared<db::Command>(UpdaterState().DbConnection(), std::move(sql));
        }
        kept = finders_.emplace(which, std::move(finder)).first;
    }
    const Finder& finder = kept->second;
    if (!finder.command) return std::nullopt;
    const std::vector<com::Variant> params(finder.markers, com::Variant(std::string(key)));
    // The holder named: a row to add first, then a record of a table of its own kind (with
    // marks) before a table that lists records of several (entity, items, transaction).
    std::optional<Holder> found;
    int foundRank = -1;
    for (const auto& row : finder.command->ReadTexts(params)) {
        if (row.size() < 2 || !row[0]) continue;
        // 1 waiting, 0 not, -1 no marks
        const long mark = row[1] ? std::strtol(row[1]->c_str(), nullptr, 10) : 0;
        Holder holder{*row[0], mark == 1};
        const bool ownKind = mark == 0 && !accounting::MirrorLayout::IsAggregateTable(holder.table);
        const int rank = holder.waiting ? 2 : ownKind ? 1 : 0;
        if (rank > foundRank) {
            found = std::move(holder);
            foundRank = rank;
        }
    }
    return found;
}

void EnsureTxnReferenceIndexes() {
    const std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    if (!connection || connection->State() != db::adStateOpen) return;
    const db::Dialect dialect = connection->dialect();
    if (dialect != db::Dialect::SQLite && dialect != db::Dialect::MySQL) return;
    // On a server an index made inside a transaction would end it.
    if (connection->InTransaction()) return;
    // Once per state of the mirror's tables: every writer of a run asks.
    thread_local uint64_t checked = 0;
    if (checked == connection->TablesVersion()) return;
    try {
        std::vector<std::pair<std::string, std::string>> columns;
        for (const mirror::TxnReferenceColumn& column : mirror::TxnReferenceColumns()) {
            if (connection->TableExists(column.table)) {
                columns.emplace_back(column.table, column.column);
            }
        }
        mirror::MakeMissingIndexes(*connection, columns);
    } catch (const com::ComError&) {
        // Without them a new transaction's key is replaced all the same, reading more.
    }
    checked = connection->TablesVersion();
}

void AddProcessedId(ProcessedKeys& keys, std::string_view key) {
    keys.emplace_back(key);
}

RefreshOutcome RefreshUpdatedRecords(EntityCollection& collection, const ProcessedKeys& keys,
                                     std::string_view table, int32_t refreshKind,
                                     const ReadBackStep& step) {
    UpdaterThreadState& state = UpdaterState();
    RefreshOutcome outcome;
    if (!state.refreshAfterUpdate || keys.empty()) return outcome;
    try {
        collection.Clear();
        ConnectionSettings restore(collection.Connection());
        collection.Connection()->SetWriteMode(accounting::qbWriteReread);
        collection.Connection()->SetDBConnection(state.DbConnection());
        for (const std::string& key : keys) {
            int32_t keyKind = KeyTxnID;
            bool list = false;
            switch (refreshKind) {
                case RefreshTxn:
                // The kind named for reading without custom fields reads them all the same:
                // the mirror keeps them, and a read without them would clear the record's
                // custom fields there.
                case RefreshTxnWithoutCustomFields:
                    break;
                case RefreshList:
                case RefreshListAgain:
                    keyKind = KeyListID;
                    list = true;
                    break;
                default:
                    continue;
            }
            auto read = [&] {
                collection.SetIncludeDataExtensions(true);
                switch (collection.ReadIntoDatabase(key, !list)) {
                    case EntityCollection::ReadOutcome::Cancelled:
                        return ReadBackResult::Cancelled;
                    case EntityCollection::ReadOutcome::NoRecord:
                        return ReadBackResult::Gone;
                    case EntityCollection::ReadOutcome::Stored:
                        break;
                }
                // The row read again replaced the one that held the mark.
                if (CurrentSetStatusError()) SetRecordStatus(key, table, keyKind, false);
                return ReadBackResult::Read;
            };
            ReadBackResult result = ReadBackResult::Left;
            try {
                result = step ? step(key, read) : read();
            } catch (const com::ComError& e) {
                // One list entry that cannot be read again is logged and passed over; a stop
                // ends the read-back.
                if (!list || e.number == com::err::kUserInterrupt) throw;
                LogError(table, "", "RefreshDatabaseFields", kRefreshFailedText + e.description,
                         key);
                continue;
            }
            if (result == ReadBackResult::Cancelled) {
                outcome.cancelled = true;
                break;
            }
            if (result != ReadBackResult::Left) outcome.read.push_back(key);
        }
    } catch (const com::ComError& e) {
        if (e.number == com::err::kUserInterrupt) throw;  // the run's end
        LogError(table, "", "RefreshDatabaseFields", kRefreshFailedText + e.description, "");
    } catch (const std::exception& e) {
        LogError(table, "", "RefreshDatabaseFields", kRefreshFailedText + std::string(e.what()),
                 "");
    }
    return outcome;
}

bool CheckQBVersion(std::string_view minimumVersion, std::string_view table, int32_t functionType,
                    std::string_view key) {
    const float minimum = static_cast<float>(com::Val(minimumVersion));
    const std::shared_ptr<accounting::QBConnection>& connection = UpdaterState().qbConnection;
    const float supported = connection ? connection->QBXMLVersion() : 0.0f;
    if (!(minimum > supported)) return true;
    if (functionType == IsAdding) {
        LogError(table, UpdaterErrorText(code::kVersionAdd), "QuickBooks Version", kVersionAddText,
                 key);
    } else {
        LogError(table, UpdaterErrorText(code::kVersionUpdate), "QuickBooks Version",
                 kVersionUpdateText, key);
    }
    return false;
}

bool CheckEditSequence(std::string_view companySequence, std::string_view rowSequence,
                       std::string_view table, std::string_view key) {
    if (UpperText(TrimText(companySequence)) == UpperText(TrimText(rowSequence))) return true;
    LogError(table, UpdaterErrorText(code::kEditSequence), "Edit Sequence",
             std::string(kEditSequenceText) + " ES#(" + std::string(rowSequence) + ")", key);
    return false;
}

}  // namespace corvalin::updater
