#pragma once
// Report storage: a report's result stored as a table of a database (SaveRawReport, and
// the older SaveReportData), with the naming and cleaning rules both share.
//
// A report table has one VARCHAR(255) column per report column, named from the column's
// titles, then RowType, RowDataType and RowDataValue; one table row per text, data,
// subtotal and total row of the report.
//
// Naming: FixReportColumnName drops "/ .;:',*&#$-()?" and blanks, turns "%" ">" "<" into
// "PER_" "GT_" "LT_", puts "F" before a leading digit ("f" before every column name while
// the fix-field-names flag is on), upper-cases and renames the reserved words MEMO, DATE,
// TIME, LIKE, DIFF, CHANGE. Later columns are made unique ("BLANK0", "BLANK1", ...;
// "CURRENT" becomes "FCURRENT"). Every name that still holds anything but letters, digits
// and underscores, or that SQL reserves, is quoted for the database's dialect wherever it
// enters SQL text, so no report title can change what a statement does.
//
// A new report is built in a work table of its own ("<table>$cvnew"; MariaDB swaps the
// stored one out through "<table>$cvold") and takes the stored report's place once whole.
// Where the database cannot take a name that long, a work table's name is the start of the
// report's name, "$cv" and a digest of the whole work name, within the database's limit. The
// rows are read from the report's answer a few hundred at a time, in one walk, and written in
// batches of bound rows inside one transaction: time and memory grow with the rows, not
// faster.
//
// The engine session (RkDatabase) hands its state in a ReportSession; these functions keep
// nothing of their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ole_date.h"

namespace corvalin::accounting {
class LogWriter;
class QBReport;
}  // namespace corvalin::accounting

namespace corvalin::db {
class Connection;
class SqlDialect;
}  // namespace corvalin::db

namespace corvalin::mirror {

inline constexpr const char* kReportStorageSource = "SaveRawReport";
// A blank report table name (vbObjectError + 3021).
inline constexpr int32_t kErrBlankReportTableName = int32_t(0x80040BCD);
// A report table name that names a table of the mirror itself (vbObjectError + 3022): storing
// the report there would drop or fill a catalogue, history or system table.
inline constexpr int32_t kErrMirrorReportTableName = int32_t(0x80040BCE);
// A report table name the database cannot make a table under (vbObjectError + 3023): too long
// for it (on MariaDB also as the server's file name), and the like; also one holding a
// character the task's settings cannot keep (a control character written there by hand).
inline constexpr int32_t kErrRefusedReportTableName = int32_t(0x80040BCF);
// An appended report whose columns the table lacks (vbObjectError).
inline constexpr int32_t kErrReportColumnsMismatch = int32_t(0x80040000);

// What report storage reads and keeps of the engine session.
struct ReportSession {
    bool genericColNames = false;
    // The session's clustered-index flag: set by SaveRawReport from the connection string.
    bool* clusteredIndex = nullptr;
    // The stored fix-field-names flag: set by SaveReportData, read by the column naming.
    bool* fixFieldNames = nullptr;
    // The company path given to Connect, for the operation-log row.
    std::string companyPath;
    // The shared connection's log writer (null: no log lines).
    std::shared_ptr<accounting::LogWriter> log;
    // The session's events: TablePopulate(Message, bCancelRet) and
    // RecordProcessed(CurrentRecord, TotalRecord, bCancel). Either may be empty.
    std::function<void(std::string& message, bool& cancel)> tablePopulate;
    std::function<void(int32_t current, int32_t total, bool& cancel)> recordProcessed;
    // Writes the operation-log row (it decides itself whether logging is on).
    std::function<void(const std::string& tableName, const std::string& result, com::OleDate start,
                       com::OleDate end, int32_t records,
                       const std::shared_ptr<db::Connection>& connection)>
        writeLogRow;
};

// Stores the report's result document (read once: reading runs the report; its rows a chunk
// at a time, QBReport::StreamedResult) as the table `reportTableName` after the naming rule.
// `append` keeps the table (its columns must hold the report's columns; `deleteRows` empties it
// first), otherwise it is dropped and made again. `cancelRet` is the caller's cancel flag, handed
// to the events and checked before every row. Answers 0. Failures: kErrBlankReportTableName and
// kErrMirrorReportTableName (source "PelorObjXDB", nothing logged, nothing touched); everything
// later, a name the database refuses (kErrRefusedReportTableName, saying why) and an existing
// table that is not a stored report among it (kErrMirrorReportTableName, the table left as it
// is), is logged, written as a "Cancelled" operation-log row and raised again with its number
// and description and the source "SaveRawReport".
int32_t SaveRawReport(ReportSession& session, const std::string& reportTableName,
                      accounting::QBReport& report,
                      const std::shared_ptr<db::Connection>& connection, bool fixFieldNames,
                      bool append, bool& cancelRet, int16_t eventInterval, bool deleteRows);

// The older form: reads the report through its result collections, always makes the table
// afresh, raises no events, writes no log, and closes the connection at the end. Sets the
// stored fix-field-names flag. Answers 0; failures are raised with " (Module Name:
// SaveReportData - Report Name:<table>)" added to the description.
int32_t SaveReportData(ReportSession& session, const std::string& reportTableName,
                       accounting::QBReport& report,
                       const std::shared_ptr<db::Connection>& connection, bool fixFieldNames);

// --- the rules, for both forms and their tests ---

// Whether a report stored under `reportTableName` would land in a table of the mirror: any
// table the schema builder makes for an edition and database kind (MirrorTableNames: main,
// detail, history and system tables, the operation log) or a table of the calling thread's
// catalogue. Compared without letter case, both as typed (trimmed) and as the naming rule
// stores it. The editors refuse such a name; the storage refuses it too, for older
// configurations.
bool IsMirrorTableName(std::string_view reportTableName);
// The refusal's text: "<name> is a table of the mirror database; ...".
std::string MirrorTableNameMessage(std::string_view reportTableName);
// Why a report cannot be stored under `reportTableName`, as every run would fail: a blank
// name, a name that leaves nothing once the naming rule has dropped what a table name cannot
// hold ("???") or nothing but blanks, tabs and control characters, a mirror table
// (IsMirrorTableName), or, given the database's dialect, a table name that database refuses
// (too long for it, and the like: SqlDialect::TableNameProblem). Empty when the name will do.
// The storage's own work tables fit every name the database takes.
std::string ReportTableNameProblem(std::string_view reportTableName,
                                   const db::SqlDialect* dialect = nullptr);

// Whether the existing table `tableName` (after the naming rule) is a stored report: its last
// columns are RowType, RowDataType and RowDataValue, as both storing forms make them (names
// compared without case). Any other table is never dropped, replaced or emptied by the
// storage: it refuses with kErrMirrorReportTableName and ForeignTableMessage. Failures of the
// query (no such table) are raised.
bool IsStoredReportTable(const std::string& tableName,
                         const std::shared_ptr<db::Connection>& connection);
std::string ForeignTableMessage(std::string_view table);

// The work table a run of the report table `table` (after the naming rule) builds the new
// report in, or with `swap` moves the stored one to on MariaDB, as `dialect` names it: a
// name the database takes whenever it takes `table`.
std::string ReportWorkTableName(const std::string& table, bool swap, const db::SqlDialect& dialect);

// The column-name rule for a table name (`isTableName`) or a column name.
std::string FixReportColumnName(std::string_view name, bool isTableName, bool fixFieldNames);
// Upper-cases and renames MEMO, DATE, TIME, LIKE, DIFF, CHANGE.
std::string RenameReservedWord(std::string_view name);
// A name not among `names` (compared without case): the upper-cased name ("CURRENT" as
// "FCURRENT"), else it followed by 0, 1, 2, ...
std::string UniqueReportColumnName(const std::vector<std::string>& names, std::string_view name);
// Characters 144, 145 and 180 of Windows-1252 become "'"; "?" and characters Windows-1252
// cannot hold become blanks.
std::string CleanReportValue(std::string_view text);

// A name as SQL text: bare when it is letters, digits and underscores and not reserved,
// otherwise quoted for `dialect`.
std::string ReportSqlName(std::string_view name, const db::SqlDialect& dialect);
// The table name as the statements write it: lower-cased; on Oracle in double quotes;
// otherwise quoted for the dialect only when it needs it.
std::string QuoteReportTableName(std::string_view name, const db::SqlDialect& dialect);
// "SELECT * FROM  " + the table name (on MySQL "check" becomes "`check`") + " WHERE 1=0".
std::string EmptyRecordsetText(std::string_view name, const db::SqlDialect& dialect);
// True when the table has a column of each name (exact, with case).
bool ReportColumnsMatch(const std::string& tableName, const std::vector<std::string>& columns,
                        const std::shared_ptr<db::Connection>& connection);

}  // namespace corvalin::mirror
