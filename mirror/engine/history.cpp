// The bookkeeping rows of RkDatabase: the history row of each loaded table and, while
// LogOperations is on, one cv_log row per table operation.

#include <unordered_map>

#include "mirror/engine/list_renames.h"
#include "mirror/engine/rk_database.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/db_error.h"
#include "platform/db/recordset.h"

namespace corvalin::mirror {

using text::Lower;

std::vector<RkDatabase::HistoryRow> RkDatabase::ReadHistory(
    const std::string& where, const std::vector<com::Variant>& params) {
    std::string history = "history";
    auto rs = connection_->OpenRecordset(
        "SELECT TableName, ModifiedDate, QBWFile FROM " + QuoteTableName(history) + where, params,
        db::adOpenKeyset, db::adLockReadOnly);
    std::vector<HistoryRow> rows;
    for (; !rs->Eof(); rs->MoveNext()) {
        const com::Variant file = rs->Fields("QBWFile").Value();
        const com::Variant name = rs->Fields("TableName").Value();
        if (file.IsNull() || name.IsNull()) continue;
        rows.push_back({name.ToString(), rs->Fields("ModifiedDate").Value(), file.ToString()});
    }
    return rows;
}

namespace {

// Statements of fixed text, which the connection keeps prepared: a load or refresh writes
// these rows for each of its ~150 tables.
std::string HistoryUpdate(const std::string& table) {
    return "UPDATE " + table + " SET ModifiedDate = ?, QBWFile = ? WHERE TableName = ?";
}

std::string LogInsert(const std::string& table) {
    return "INSERT INTO " + table +
           " (TableName, QBWFile, Operation, Result, StartTime, EndTime, RecordsProcessed) "
           "VALUES (?, ?, ?, ?, ?, ?, ?)";
}

}  // namespace

void RkDatabase::PopulateHistory(const std::string& sTable, com::OleDate startTime) {
    // A public member: a session without an open database answers as the other operations.
    CheckState(false, true);
    const std::string name = Lower(sTable);
    const std::string file = mQBConn->CompanyPath();
    WriteHistoryRow(name, startTime, file);
    KeepInHistorySnapshot(name, startTime, file);
}

void RkDatabase::WriteHistoryRow(const std::string& name, com::OleDate startTime,
                                 const std::string& file) {
    std::string history = "history";
    const std::string table = QuoteTableName(history);
    const long updated = connection_->Execute(
        HistoryUpdate(table), {com::Variant(startTime), com::Variant(file), com::Variant(name)});
    if (updated <= 0) {
        connection_->Execute(
            "INSERT INTO " + table + " (TableName, ModifiedDate, QBWFile) VALUES (?, ?, ?)",
            {com::Variant(name), com::Variant(startTime), com::Variant(file)});
    }
}

void RkDatabase::KeepInHistorySnapshot(const std::string& name, com::OleDate startTime,
                                       const std::string& file) {
    if (!historySnapshot_) return;
    bool found = false;
    for (HistoryRow& row : *historySnapshot_) {
        if (Lower(row.name) != name) continue;
        row.modified = startTime;
        row.file = file;
        found = true;
    }
    if (!found) historySnapshot_->push_back({name, com::Variant(startTime), file});
}

void RkDatabase::NoteRefreshHistory(const std::string& sTable, com::OleDate startTime) {
    if (!refreshRows_) {
        PopulateHistory(sTable, startTime);
        return;
    }
    const std::string name = Lower(sTable);
    const std::string file = mQBConn->CompanyPath();
    refreshRows_->history.push_back({name, com::Variant(startTime), file});
    KeepInHistorySnapshot(name, startTime, file);
}

void RkDatabase::NoteRefreshLogRow(const std::string& tableName, const std::string& result,
                                   com::OleDate startTime, com::OleDate endTime,
                                   int32_t recordsProcessed) {
    if (!refreshRows_) {
        WriteLogRow(tableName, companyPath_, "Refresh", result, startTime, endTime,
                    recordsProcessed, connection_);
        return;
    }
    if (!logOperations_) return;
    refreshRows_->log.push_back({com::Variant(tableName), com::Variant(companyPath_),
                                 com::Variant("Refresh"), com::Variant(result),
                                 com::Variant(startTime), com::Variant(endTime),
                                 com::Variant(recordsProcessed)});
}

void RkDatabase::WriteRefreshRows() {
    if (!refreshRows_) return;
    const RefreshRows& rows = *refreshRows_;

    // Each table's last time, in the order the tables were first written. The tables that
    // had history rows at the start go as one array of updates, which must move exactly
    // those rows; any other count (a row gone meanwhile, a row the read passed over, a name
    // in another letter case) and every other table go row by row, adding a missing row, as
    // PopulateHistory does.
    std::vector<std::string> order;
    std::unordered_map<std::string, const HistoryRow*> last;
    for (const HistoryRow& row : rows.history) {
        if (last.insert_or_assign(row.name, &row).second) order.push_back(row.name);
    }
    std::vector<std::vector<com::Variant>> known, single;
    long expected = 0;
    for (const std::string& name : order) {
        const HistoryRow& row = *last[name];
        std::vector<com::Variant> update{row.modified, com::Variant(row.file),
                                         com::Variant(row.name)};
        if (auto count = rows.rowsAtStart.find(name); count != rows.rowsAtStart.end()) {
            expected += count->second;
            known.push_back(std::move(update));
        } else {
            single.push_back(std::move(update));
        }
    }
    std::string history = "history";
    if (!known.empty() &&
        db::Command(connection_, HistoryUpdate(QuoteTableName(history))).ExecuteBatch(known) !=
            expected) {
        single.insert(single.end(), known.begin(), known.end());
    }
    for (const auto& update : single) {
        WriteHistoryRow(update[2].ToString(), update[0].ToDate(), update[1].ToString());
    }

    if (rows.log.empty()) return;
    try {
        if (!LogTableReady(connection_)) return;
        std::string log = kOperationLogTable;
        db::Command(connection_, LogInsert(QuoteTableName(log))).ExecuteBatch(rows.log);
    } catch (...) {
        // The operation log never changes the outcome of the operation it records.
    }
}

bool RkDatabase::LogTableExists(const std::shared_ptr<db::Connection>& connection) {
    try {
        std::string log = kOperationLogTable;
        auto rs = connection->OpenRecordset("SELECT * FROM " + QuoteTableName(log) + " WHERE 1=0");
        rs->Close();
        return true;
    } catch (const com::ComError&) {
        return false;
    }
}

bool RkDatabase::CreateLogTable(const std::shared_ptr<db::Connection>& connection) {
    if (LogTableExists(connection)) return true;
    std::string log = kOperationLogTable;
    const bool oracle = DatabaseDialect() == db::Dialect::Oracle;
    const char* dateType = oracle ? "TIMESTAMP(0)" : "DATETIME";
    const char* intType = oracle ? "NUMBER(9,0)" : "INTEGER";
    const std::string statement =
        "CREATE TABLE " + QuoteTableName(log) +
        " (TableName VARCHAR(255), QBWFile VARCHAR(255), Operation VARCHAR(255), Result "
        "VARCHAR(255)" +
        ", StartTime " + dateType + ", EndTime " + dateType + ", RecordsProcessed " + intType +
        " )";
    try {
        connection->Execute(statement);
        clusteredIndex_ = db::UsesClusteredIndexes(connection->ConnectionString());
        if (clusteredIndex_) {
            connection->Execute("CREATE CLUSTERED INDEX IX_cv_log ON cv_log (StartTime)");
        }
        return true;
    } catch (const com::ComError& e) {
        // A table that exists already (made meanwhile by another session) serves as well.
        return e.number == db::adErr::kSyntax;
    }
}

void RkDatabase::PrepareOwnTables() {
    if (!connection_ || connection_->InTransaction()) return;
    // The log's table first: making it changes the catalogue, which the indexes' look and the
    // run's loads then read once.
    if (logOperations_) {
        try {
            LogTableReady(connection_);
        } catch (...) {
            // The operation log never changes the outcome of the operation it records.
        }
    }
    try {
        // A mirror an earlier build made gains the look-up indexes of its references before
        // its first load: a load's carry of names finds its rows by them.
        EnsureReferenceIndexes(*connection_);
    } catch (const com::ComError&) {
        // Without them the carry reads more, and does the same.
    }
}

bool RkDatabase::LogTableReady(const std::shared_ptr<db::Connection>& connection) {
    if (!logTableChecked_) {
        logTableChecked_ = true;
        logTableReady_ = CreateLogTable(connection);
    }
    return logTableReady_;
}

void RkDatabase::WriteLogRow(const std::string& tableName, const std::string& qbwFile,
                             const std::string& operation, const std::string& result,
                             com::OleDate startTime, com::OleDate endTime, int32_t recordsProcessed,
                             const std::shared_ptr<db::Connection>& connection) {
    if (!logOperations_) return;
    try {
        if (!LogTableReady(connection)) return;
        std::string log = kOperationLogTable;
        connection->Execute(LogInsert(QuoteTableName(log)),
                            {com::Variant(tableName), com::Variant(qbwFile),
                             com::Variant(operation), com::Variant(result), com::Variant(startTime),
                             com::Variant(endTime), com::Variant(recordsProcessed)});
    } catch (...) {
        // The operation log never changes the outcome of the operation it records.
    }
}

}  // namespace corvalin::mirror
