#pragma once
// The history and system tables of a desktop mirror that is built table by table through
// the desktop database builder (DAO), rather than by SQL text. Text fields take the
// builder's default width; every field accepts empty text; no index is made here (the
// desktop build adds its key indexes afterwards).
namespace corvalin::db::dao {
class Database;
}  // namespace corvalin::db::dao

namespace corvalin::mirror {

// "History": TableName (text), ModifiedDate (date), QBWFile (text). A failure (a table of
// that name exists, say) ends the step quietly: an existing table keeps its rows.
void CreateDesktopHistoryTable(db::dao::Database& database);

// entity, items, terms (ListID, FullName, TableName), error_table (Error_Num, Error_Table,
// Error_Field, IDKEY, Error_Desc, TIME_DATE as date) and userconfig (Name, Password, Email,
// Type, LastLogin as date). A table that exists is passed over and the next one made;
// any other failure is raised (com::ComError with the builder's number).
void CreateDesktopSystemTables(db::dao::Database& database);

}  // namespace corvalin::mirror
