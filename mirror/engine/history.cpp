// The bookkeeping rows of RkDatabase: the history row of each loaded table and, while
// LogOperations is on, one cv_log row per table operation.
#include <cctype>

#include "mirror/engine/rk_database.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/db_error.h"
#include "platform/db/recordset.h"

namespace corvalin::mirror {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void RkDatabase::PopulateHistory(const std::string& sTable, com::OleDate startTime) {
    const std::string name = Lower(sTable);
    std::string history = "history";
    auto rs =
        connection_->OpenRecordset("SELECT TableName, ModifiedDate, QBWFile FROM " +
                                       QuoteTableName(history) + " WHERE TableName = ?",
                                   {com::Variant(name)}, db::adOpenDynamic, db::adLockOptimistic);
    if (rs->Eof() || rs->Bof()) rs->AddNew();
    rs->Fields("TableName").SetValue(com::Variant(name));
    rs->Fields("ModifiedDate").SetValue(com::Variant(startTime));
    rs->Fields("QBWFile").SetValue(com::Variant(mQBConn->CompanyPath()));
    rs->Update();
    rs->Close();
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
        auto rs = connection->OpenRecordset("SELECT * FROM  " + QuoteTableName(log) + " WHERE 1=0",
                                            {}, db::adOpenDynamic, db::adLockOptimistic);
        rs->AddNew();
        rs->Fields("TableName").SetValue(com::Variant(tableName));
        rs->Fields("QBWFile").SetValue(com::Variant(qbwFile));
        rs->Fields("Operation").SetValue(com::Variant(operation));
        rs->Fields("Result").SetValue(com::Variant(result));
        rs->Fields("StartTime").SetValue(com::Variant(startTime));
        rs->Fields("EndTime").SetValue(com::Variant(endTime));
        rs->Fields("RecordsProcessed").SetValue(com::Variant(recordsProcessed));
        rs->Update();
    } catch (...) {
        // The operation log never changes the outcome of the operation it records.
    }
}

}  // namespace corvalin::mirror
