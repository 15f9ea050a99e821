/*
 * Creates the fixed tables that no response template describes. Most go through AppendTable as
 * lists of column names and types, while the intent tables run as SQL statements. The two public
 * functions differ in what they tolerate: the history step swallows every com::ComError, the
 * system step only chosen error numbers.
 */
#include "mirror/schema/desktop_tables.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "mirror/schema/mirror_tables.h"
#include "platform/com/com_error.h"
#include "platform/db/dao_database.h"
#include "platform/db/db_error.h"

namespace corvalin::mirror {
namespace {

using Columns = std::initializer_list<std::pair<const char*, int>>;

// The table joins the database after its last field, so a failure on a field leaves no partial
// table. The column list refers to the caller's temporary array and must not be kept beyond the
// call.
void AppendTable(db::dao::Database& database, const char* name, Columns columns) {
    auto table = database.CreateTableDef(name);
    for (const auto& [column, type] : columns) {
        auto field = table->CreateField(column, type);
        table->Fields().Append(field);
        table->Fields().Item(std::string_view(column))->SetAllowZeroLength(true);
    }
    database.TableDefs().Append(table);
}

}  // namespace

void CreateDesktopHistoryTable(db::dao::Database& database) {
    using namespace db::dao;
    try {
        AppendTable(database, "History",
                    {{"TableName", dbText}, {"ModifiedDate", dbDate}, {"QBWFile", dbText}});
    } catch (const com::ComError&) {
        // The history rows of an existing table stay as they are.
    }
}

void CreateDesktopSystemTables(db::dao::Database& database) {
    using namespace db::dao;
    auto step = [&](const char* name, Columns columns) {
        try {
            AppendTable(database, name, columns);
        } catch (const com::ComError& e) {
            // kSyntax is passed over like an existing table; other numbers end the whole step.
            if (e.number != db::daoErr::kTableExists && e.number != db::adErr::kSyntax) throw;
        }
    };
    for (const char* name : {"entity", "items", "terms"}) {
        step(name, {{"ListID", dbText}, {"FullName", dbText}, {"TableName", dbText}});
    }
    step("error_table", {{"Error_Num", dbText},
                         {"Error_Table", dbText},
                         {"Error_Field", dbText},
                         {"IDKEY", dbText},
                         {"Error_Desc", dbText},
                         {"TIME_DATE", dbDate}});
    step("userconfig", {{"Name", dbText},
                        {"Password", dbText},
                        {"Email", dbText},
                        {"Type", dbText},
                        {"LastLogin", dbDate}});
    // Its unique index has two columns and its keys must not be null: made by its own
    // statements, left alone where it stands.
    for (std::string statement : IntentTableStatements(db::Dialect::SQLite)) {
        for (const char* made : {"CREATE TABLE ", "CREATE UNIQUE INDEX "}) {
            // "CREATE TABLE x" becomes "CREATE TABLE IF NOT EXISTS x", so a repeated run changes
            // nothing. Statements with another beginning run unchanged.
            if (statement.rfind(made, 0) == 0) {
                statement.insert(std::string_view(made).size(), "IF NOT EXISTS ");
            }
        }
        // Not covered by the lambda's handler: an error here goes straight to the caller.
        database.Execute(statement);
    }
}

}  // namespace corvalin::mirror
