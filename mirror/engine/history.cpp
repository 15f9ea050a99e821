// The bookkeeping rows of RkDatabase: the history row of each loaded table and, while
// LogOperations is on, one cv_log row per table operation.

#include "mirror/engine/rk_database.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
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

void RkDatabase::PopulateHistory(const std::string& sTable, com::OleDate startTime) {
    const std::string name = Lower(sTable);
    std::string history = "history";
    const std::string table = QuoteTableName(history);
    const com::Variant file(mQBConn->CompanyPath());
    // Statements of fixed text, which the connection keeps prepared: a load or refresh
    // writes this row for each of its ~150 tables.
    const long updated = connection_->Execute(
        "UPDATE " + table + " SET ModifiedDate = ?, QBWFile = ? WHERE TableName = ?",
        {com::Variant(startTime), file, com::Variant(name)});
    if (updated <= 0) {
        connection_->Execute(
            "INSERT INTO " + table + " (TableName, ModifiedDate, QBWFile) VALUES (?, ?, ?)",
            {com::Variant(name), com::Variant(startTime), file});
    }
    if (historySnapshot_) {
        bool found = false;
        for (HistoryRow& row : *historySnapshot_) {
            if (Lower(row.name) != name) continue;
            row.modified = startTime;
            row.file = file.ToString();
            found = true;
        }
        if (!found) historySnapshot_->push_back({name, com::Variant(startTime), file.ToString()});
    }
}

bool RkDatabase::LogTableExists(const std::shared_ptr<db::Connection>& connection) {
    try {
        std::string log = "cv_log";
        auto rs = connection->OpenRecordset("SELECT * FROM " + QuoteTableName(log) + " WHERE 1=0");
        rs->Close();
        return true;
    } catch (const com::ComError&) {
        return false;
    }
}

bool RkDatabase::CreateLogTable(const std::shared_ptr<db::Connection>& connection) {
    if (LogTableExists(connection)) return true;
    std::string log = "cv_log";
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

void RkDatabase::WriteLogRow(const std::string& tableName, const std::string& qbwFile,
                             const std::string& operation, const std::string& result,
                             com::OleDate startTime, com::OleDate endTime, int32_t recordsProcessed,
                             const std::shared_ptr<db::Connection>& connection) {
    if (!logOperations_) return;
    try {
        if (!logTableChecked_) {
            logTableChecked_ = true;
            logTableReady_ = CreateLogTable(connection);
        }
        if (!logTableReady_) return;
        std::string log = "cv_log";
        connection->Execute("INSERT INTO " + QuoteTableName(log) +
                                " (TableName, QBWFile, Operation, Result, StartTime, EndTime, "
                                "RecordsProcessed) VALUES (?, ?, ?, ?, ?, ?, ?)",
                            {com::Variant(tableName), com::Variant(qbwFile),
                             com::Variant(operation), com::Variant(result), com::Variant(startTime),
                             com::Variant(endTime), com::Variant(recordsProcessed)});
    } catch (...) {
        // The operation log never changes the outcome of the operation it records.
    }
}

}  // namespace corvalin::mirror
