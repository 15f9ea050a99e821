/*
 * Selects, counts and opens the mirror rows whose Status marks them for sending, and writes the
 * outcome back into Status afterwards. A run starts with CheckConnections, which refreshes the
 * dialect, then counts a selection before opening it, because opening an empty one fails. Header
 * rows are found by mark or key and their line rows through IDKEY. The SQL conditions come from a
 * few shared helpers, so a count and the rows opened after it agree on what belongs. The routines
 * work on the connection held in the thread's UpdaterState, so they must run on the thread whose
 * mirror is meant.
 */
#include "updater/common/pending_rows.h"

#include "mirror/engine/list_renames.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/text.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/database_master.h"
#include "updater/common/error_log.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace {

// "<mark> IN (?, ?)" and its values, the column read as ReadMark reads it on every
// database (a server's collation ignores letter case and trailing blanks, not leading ones).
std::string StatusCondition(const std::vector<std::string>& statuses,
                            std::vector<com::Variant>& params) {
    // Two statuses give "UPPER(LTRIM(RTRIM(Status))) IN (?, ?)". The list must not be empty, as
    // "IN ()" is no valid condition; callers working from a selection check that first.
    std::string condition = std::string(MarkExpression()) + " IN (";
    for (size_t i = 0; i < statuses.size(); ++i) {
        condition += i == 0 ? "?" : ", ?";
        // Values are appended after those already in `params`, so a caller must add the values of
        // earlier placeholders before calling this.
        params.emplace_back(statuses[i]);
    }
    return condition + ")";
}

// A null connection and a closed one count alike as not open. The counts answer that by raising,
// the routines that open rows by returning null, so their callers must test the pointer.
bool ConnectionOpen(const std::shared_ptr<db::Connection>& connection) {
    return connection && connection->State() == db::adStateOpen;
}

// With no current master the setting counts as off.
bool CurrentSetStatusError() {
    const std::shared_ptr<DatabaseMaster>& master = UpdaterState().currentMaster;
    return master && master->SetStatusError();
}

}  // namespace

// Marks compared against this or MarkExpression must already be trimmed and upper case, because
// only the column's side is normalised: "add" in a list of marks need not match a row marked
// "ADD".
std::string ReadMark(std::string_view status) {
    return text::Upper(text::TrimSpaces(status));
}

// A NULL Status stays NULL through these functions and so matches no IN list: such a row is never
// taken as pending.
const char* MarkExpression() {
    return "UPPER(LTRIM(RTRIM(Status)))";
}

// The result is spliced into SQL text, where a column name cannot be bound. Any kind other than
// KeyListID falls to TxnID without an error.
const char* KeyColumn(int32_t keyKind) {
    return keyKind == KeyListID ? "ListID" : "TxnID";
}

bool CheckConnections() {
    UpdaterThreadState& state = UpdaterState();
    // The mirror is judged by its connection string alone; whether it is open is tested later, by
    // the routines that count or open rows.
    const std::string connectionString = state.DbConnection()->ConnectionString();
    if (connectionString.empty()) {
        LogError("", UpdaterErrorText(code::kNoDatabaseConnection), "Database Connection",
                 kNoDatabaseConnectionText, "");
        return false;
    }
    // Runs as soon as a mirror is named, before the company file is looked at, so the dialect is
    // refreshed even when the answer is false.
    DetectDialect();
    // A connection that was handed over but is closed cannot carry a request either.
    if (state.qbConnection && state.qbConnection->IsOpen()) return true;
    LogError("", UpdaterErrorText(code::kNoQuickBooksConnection), "QuickBooks Connection",
             kNoQuickBooksConnectionText, "");
    return false;
}

// Header-only updates go wherever full updates go. The empty list for an unknown value is the
// callers' sign to raise.
std::vector<std::string> SelectionStatuses(int32_t queryType) {
    switch (queryType) {
        case QueryUpdatesAndAdds:
        case QueryOnlyAllowed:
            return {kStatusAdd, kStatusUpdate, kStatusUpdateHeaderOnly};
        case QueryAdds:
            return {kStatusAdd};
        case QueryUpdates:
            return {kStatusUpdate, kStatusUpdateHeaderOnly};
        case QueryUpdatesAddsAndDeletes:
            return {kStatusAdd, kStatusUpdate, kStatusUpdateHeaderOnly, kStatusDelete};
        case QueryAddAndDeletes:
            return {kStatusAdd, kStatusDelete};
        case QueryDeletes:
            return {kStatusDelete};
        default:
            return {};
    }
}

int32_t CountPendingRows(std::string_view table, int32_t queryType, std::string_view idKey) {
    std::vector<com::Variant> params;
    std::string condition;
    // A key takes precedence: `queryType` is then not looked at, so even an unknown selection
    // raises nothing.
    if (!idKey.empty()) {
        condition = "IDKEY = ?";
        params.emplace_back(std::string(idKey));
    } else {
        const std::vector<std::string> statuses = SelectionStatuses(queryType);
        if (statuses.empty()) {
            RaiseUpdaterError("CountPendingRows " + std::string(table) + " unknown operation");
        }
        condition = StatusCondition(statuses, params);
    }
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    // A count that cannot be made is no "nothing pending": the caller's run has to fail
    // and leave the rows as they are.
    if (!ConnectionOpen(connection)) {
        RaiseUpdaterError("CountPendingRows " + std::string(table) + ": " + kNotConnectedText);
    }
    auto rs = connection->OpenRecordset(
        "select count(*) from " + FormatTableName(table) + " where " + condition, params,
        db::adOpenStatic, db::adLockReadOnly);
    // A count normally yields one row, holding 0 when nothing matches; a result without rows is
    // read as 0 too.
    if (rs->Eof()) return 0;
    return rs->Fields(0L).Value().ToLong();
}

std::shared_ptr<db::Recordset> GetRecordSet(std::string_view table, int32_t queryType,
                                            std::string_view idKey, std::string_view orderBy) {
    std::vector<com::Variant> params;
    std::string condition;
    if (!idKey.empty()) {
        condition = "IDKEY = ?";
        params.emplace_back(std::string(idKey));
    } else {
        // Replaced before the check below, since 0 has no statuses of its own. CountPendingRows
        // makes no such replacement and raises on 0.
        if (queryType == 0) queryType = QueryUpdatesAndAdds;
        // QueryOnlyAllowed and QueryDeletes have to be named here because SelectionStatuses gives
        // marks for both; values out of range are caught by the empty list. A selection that can
        // be counted is therefore not always one that can be opened.
        if (queryType == QueryOnlyAllowed || queryType == QueryDeletes ||
            SelectionStatuses(queryType).empty()) {
            RaiseUpdaterError("GetRecordSet " + std::string(table) + " unknown operation");
        }
        condition = StatusCondition(SelectionStatuses(queryType), params);
    }
    std::string sql = "SELECT * FROM " + FormatTableName(table) + " WHERE " + condition;
    // A column name cannot be bound as a parameter, so it goes into the statement as it stands and
    // must come from the code, never from row data.
    if (!orderBy.empty()) sql += " ORDER BY " + std::string(orderBy);
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    if (!ConnectionOpen(connection)) return nullptr;
    auto rs = connection->OpenRecordset(sql, params, db::adOpenStatic, db::adLockOptimistic);
    // Not guarded by Eof, unlike KeyedRows, which is why a caller has to know the selection holds
    // rows.
    rs->MoveFirst();
    return rs;
}

namespace {

// The line tables a load fills with the lines inside line groups as well.
bool HoldsGroupLines(std::string_view table) {
    // Only these tables get a condition on GroupIDKEY. A new line table that also holds group
    // lines must be added here, or its group lines would be sent as the record's own on a
    // modification.
    static const char* const kTables[] = {"invoicelinedetail",      "creditmemolinedetail",
                                          "estimatelinedetail",     "salesorderlinedetail",
                                          "salesreceiptlinedetail", "purchaseorderlinedetail",
                                          "txnitemlinedetail"};
    for (const char* name : kTables) {
        if (text::EqualsNoCase(table, name)) return true;
    }
    return false;
}

// NULL and the empty text both mean outside a group. For an invoice with lines whose GroupIDKEY is
// NULL, '' and 'G1', an addition takes all three and a modification the first two; GetGroupLines
// gives the third.
std::string OwnLines(std::string_view table, bool modification) {
    return modification && HoldsGroupLines(table)
               ? "IDKEY = ? AND (GroupIDKEY IS NULL OR GroupIDKEY = '')"
               : "IDKEY = ?";
}

}  // namespace

// Pass the same `modification` here as to GetRecordLines: for a record whose lines are all inside
// groups, a count made for an addition is above zero while the rows opened for a modification are
// none.
int32_t CountRecordLines(std::string_view table, std::string_view idKey, bool modification) {
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    if (!ConnectionOpen(connection)) {
        RaiseUpdaterError("CountPendingRows " + std::string(table) + ": " + kNotConnectedText);
    }
    auto rs = connection->OpenRecordset("select count(*) from " + FormatTableName(table) +
                                            " where " + OwnLines(table, modification),
                                        {com::Variant(std::string(idKey))}, db::adOpenStatic,
                                        db::adLockReadOnly);
    if (rs->Eof()) return 0;
    return rs->Fields(0L).Value().ToLong();
}

std::shared_ptr<db::Recordset> GetRecordLines(std::string_view table, std::string_view idKey,
                                              bool modification, std::string_view orderBy) {
    std::string sql =
        "SELECT * FROM " + FormatTableName(table) + " WHERE " + OwnLines(table, modification);
    if (!orderBy.empty()) sql += " ORDER BY " + std::string(orderBy);
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    if (!ConnectionOpen(connection)) return nullptr;
    auto rs = connection->OpenRecordset(sql, {com::Variant(std::string(idKey))}, db::adOpenStatic,
                                        db::adLockOptimistic);
    // Fails on an empty result, so CountRecordLines comes first.
    rs->MoveFirst();
    return rs;
}

// Null also comes back for a table that holds no group lines. The cursor is not moved, so an empty
// result is no failure and the caller tests Eof.
std::shared_ptr<db::Recordset> GetGroupLines(std::string_view table, std::string_view idKey) {
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    if (!ConnectionOpen(connection) || !HoldsGroupLines(table)) return nullptr;
    return connection->OpenRecordset("SELECT * FROM " + FormatTableName(table) +
                                         " WHERE IDKEY = ? AND GroupIDKEY IS NOT NULL AND "
                                         "GroupIDKEY <> ''",
                                     {com::Variant(std::string(idKey))}, db::adOpenStatic,
                                     db::adLockReadOnly);
}

// Rows come in no set order and duplicates are kept.
std::vector<std::pair<std::string, std::string>> LinkRows(std::string_view idKey) {
    std::vector<std::pair<std::string, std::string>> named;
    auto links = UpdaterState().DbConnection()->OpenRecordset(
        "SELECT TxnType, TxnID FROM " + FormatTableName("linkedtxndetail") + " WHERE IDKEY = ?",
        {com::Variant(std::string(idKey))});
    for (; links && !links->Eof(); links->MoveNext()) {
        named.emplace_back(TrimText(FieldText(links->Fields("TxnType"))),
                           TrimText(FieldText(links->Fields("TxnID"))));
    }
    return named;
}

// An empty set means the group table was read and holds no groups for the record; no value means
// that cannot be told. Callers must keep the two apart.
std::optional<std::set<std::string>> HeldLineGroups(std::string_view table,
                                                    std::string_view idKey) {
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    if (!ConnectionOpen(connection) || !HoldsGroupLines(table)) return std::nullopt;
    // The load names a group's table as it names the line table: "txnitemlinedetail" holds
    // the lines of "txnitemgrouplinedetail", the others "<kind>linedetail" those of
    // "<kind>linegroupdetail".
    const std::string lines = text::Lower(table);
    // Cutting the six letters of "detail" from "invoicelinedetail" leaves "invoiceline", which
    // becomes "invoicelinegroupdetail". The item lines are named apart because the rule would give
    // "txnitemlinegroupdetail".
    const std::string groups = lines == "txnitemlinedetail"
                                   ? std::string("txnitemgrouplinedetail")
                                   : lines.substr(0, lines.size() - 6) + "groupdetail";
    if (!mirror::HasTable(*connection, groups)) return std::nullopt;
    auto rs = connection->OpenRecordset(
        "SELECT TxnLineID FROM " + FormatTableName(groups) + " WHERE IDKEY = ?",
        {com::Variant(std::string(idKey))}, db::adOpenStatic, db::adLockReadOnly);
    std::set<std::string> ids;
    for (; rs && !rs->Eof(); rs->MoveNext()) {
        const com::Variant id = rs->Fields(0L).Value();
        if (!id.IsNull() && !id.IsEmpty()) ids.insert(std::string(text::Trim(id.ToString())));
    }
    return ids;
}

// `marks` must hold at least one mark, as an empty list is not taken as any mark here, unlike in
// KeyedRows.
std::vector<std::pair<std::string, std::string>> MarkedRows(std::string_view table, int32_t keyKind,
                                                            const std::vector<std::string>& marks) {
    std::vector<com::Variant> params;
    const std::string condition = StatusCondition(marks, params);
    auto rs = UpdaterState().DbConnection()->OpenRecordset(
        std::string("SELECT ") + KeyColumn(keyKind) + ", Status FROM " + FormatTableName(table) +
            " WHERE " + condition,
        params);
    std::vector<std::pair<std::string, std::string>> rows;
    for (; !rs->Eof(); rs->MoveNext()) {
        // Columns are read by position: the key, then Status. The key is returned as stored, while
        // a Status of " add" is returned as "ADD".
        rows.emplace_back(rs->Fields(0L).Value().ToString(),
                          ReadMark(rs->Fields(1L).Value().ToString()));
    }
    return rows;
}

namespace {

// Marks a failed row: only rows of that key that wait to be sent. A row to add may carry
// the key of a record the mirror already holds (it is refused for that); the record's own
// row keeps its mark, so its refreshes go on.
void MarkFailed(std::string_view table, std::string_view key, int32_t keyKind,
                const std::string& status) {
    // The order follows the placeholders: the new status, the key, then the waiting marks that
    // StatusCondition appends.
    std::vector<com::Variant> params = {com::Variant(status), com::Variant(std::string(key))};
    const std::string waiting =
        StatusCondition(SelectionStatuses(QueryUpdatesAddsAndDeletes), params);
    UpdaterState().DbConnection()->Execute("UPDATE " + FormatTableName(table) +
                                               " SET Status = ? WHERE " + KeyColumn(keyKind) +
                                               " = ? AND " + waiting,
                                           params);
}

}  // namespace

void SetRecordStatus(std::string_view key, std::string_view table, int32_t keyKind, bool error) {
    std::string status;
    // With the setting off the text stays empty, which for an accepted row is no pending mark, so
    // the next selection passes it by.
    if (CurrentSetStatusError()) status = error ? kStatusError : kStatusDownloaded;
    if (error) {
        MarkFailed(table, TrimText(key), keyKind, status);
        return;
    }
    // An accepted record's update has no condition on the mark: every row under the key gets the
    // new Status, whatever it held before.
    UpdaterState().DbConnection()->Execute(
        "UPDATE " + FormatTableName(table) + " SET Status = ? WHERE " + KeyColumn(keyKind) + " = ?",
        {com::Variant(status), com::Variant(TrimText(key))});
}

// The key is bound as given, not trimmed as in SetRecordStatus. Status is left alone, so a pending
// row stays pending.
void SetEditSequence(std::string_view table, int32_t keyKind, const std::string& key,
                     const std::string& sequence) {
    UpdaterState().DbConnection()->Execute("UPDATE " + FormatTableName(table) +
                                               " SET EditSequence = ? WHERE " + KeyColumn(keyKind) +
                                               " = ?",
                                           {com::Variant(sequence), com::Variant(key)});
}

// Goes by the thread's own flag, whereas SetRecordStatus asks the current master.
void MarkRecordError(std::string_view table, std::string_view key, int32_t keyKind) {
    if (!UpdaterState().setStatusError) return;
    MarkFailed(table, key, keyKind, kStatusError);
}

void DeleteLineRows(std::string_view txnId, std::string_view table) {
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    const std::vector<com::Variant> params = {com::Variant(std::string(txnId))};
    // These three are cleared without asking whether the mirror has them, so a mirror lacking one
    // of them makes the call fail.
    for (const char* lines : {"txnitemlinedetail", "txnexpenselinedetail", "appliedtotxndetail"}) {
        connection->Execute("DELETE FROM " + FormatTableName(lines) + " WHERE IDKEY = ?", params);
    }
    // The record's groups and links go with it too, where the mirror keeps them; kinds without
    // a line or group table of their own are normal. A failure to remove rows of a table the
    // mirror has (a full disk) is the caller's.
    const std::string kind(table);
    // For a `table` of "invoice" the last two are "invoicelinedetail" and
    // "invoicelinegroupdetail". The statements run one by one, so a failure part way leaves the
    // later tables untouched.
    for (const std::string& rows :
         {std::string("txnitemgrouplinedetail"), std::string("linkedtxndetail"),
          kind + "linedetail", kind + "linegroupdetail"}) {
        if (!mirror::HasTable(*connection, rows)) continue;
        connection->Execute("DELETE FROM " + FormatTableName(rows) + " WHERE IDKEY = ?", params);
    }
}

namespace {

// The condition KeyedRows and HasKeyedRow select by, its values added to `params`.
std::string KeyedCondition(int32_t keyKind, const std::string& key,
                           const std::vector<std::string>& marks,
                           std::vector<com::Variant>& params) {
    // The key is bound first because its placeholder comes first in the text.
    params.emplace_back(key);
    std::string sql = std::string(" WHERE ") + KeyColumn(keyKind) + " = ?";
    // No marks means no condition on Status at all, so rows with a NULL Status match too. With
    // KeyListID and the one mark "ADD" the text is " WHERE ListID = ? AND
    // UPPER(LTRIM(RTRIM(Status))) IN (?)", its leading blank parting it from the table name.
    if (!marks.empty()) {
        sql += std::string(" AND ") + MarkExpression() + " IN (";
        for (size_t i = 0; i < marks.size(); ++i) {
            sql += i == 0 ? "?" : ", ?";
            params.emplace_back(marks[i]);
        }
        sql += ")";
    }
    return sql;
}

}  // namespace

bool HasKeyedRow(std::string_view table, int32_t keyKind, const std::string& key,
                 const std::vector<std::string>& marks) {
    std::vector<com::Variant> params;
    const std::string sql =
        "SELECT 1 FROM " + FormatTableName(table) + KeyedCondition(keyKind, key, marks, params);
    // The constant 1 is selected so that a matching row counts whatever its columns hold.
    return !UpdaterState().DbConnection()->ReadTexts(sql, params).empty();
}

std::shared_ptr<db::Recordset> KeyedRows(std::string_view table, int32_t keyKind,
                                         const std::string& key,
                                         const std::vector<std::string>& marks) {
    std::vector<com::Variant> params;
    const std::string sql =
        "SELECT * FROM " + FormatTableName(table) + KeyedCondition(keyKind, key, marks, params);
    auto rows = UpdaterState().DbConnection()->OpenRecordset(sql, params, db::adOpenStatic,
                                                             db::adLockOptimistic);
    // The guard lets an empty result through, so callers test Eof instead of counting first.
    if (!rows->Eof()) rows->MoveFirst();
    return rows;
}

}  // namespace corvalin::updater
