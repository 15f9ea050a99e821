// The look-up indexes of the mirror's reference ListID columns, made where an earlier build left
// them out.
#include <mutex>
#include <set>

#include "mirror/engine/list_renames.h"
#include "mirror/engine/reference_catalogue.h"
#include "mirror/engine/reference_sql.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"

namespace corvalin::mirror {

using namespace detail;
using text::Lower;

bool MakeMissingIndexes(db::Connection& connection,
                        const std::vector<std::pair<std::string, std::string>>& columns) {
    const db::Dialect dialect = connection.dialect();
    // Indexes an account may not make are not asked for again in this process.
    static std::mutex mutex;
    static std::set<std::string> refused;
    std::set<std::string> present;
    auto rs = connection.OpenRecordset(
        dialect == db::Dialect::MySQL
            ? "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE "
              "TABLE_SCHEMA = DATABASE()"
            : "SELECT name FROM sqlite_master WHERE type = 'index'",
        {}, db::adOpenForwardOnly, db::adLockReadOnly);
    for (; !rs->Eof(); rs->MoveNext()) {
        const com::Variant name = rs->Fields(0L).Value();
        if (!name.IsNull()) present.insert(Lower(name.ToString()));
    }
    rs.reset();
    bool made = false;
    for (const auto& [table, column] : columns) {
        const std::string name = ReferenceIndexName(table, column);
        if (present.count(Lower(name))) continue;
        const std::string key = connection.ConnectionString() + "\n" + name;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (refused.count(key)) continue;
        }
        try {
            connection.Execute(ReferenceIndexStatement(dialect, Quoted(connection, table),
                                                       Quoted(connection, column)));
            made = true;
        } catch (const com::ComError&) {
            const std::lock_guard<std::mutex> lock(mutex);
            refused.insert(key);
        }
    }
    return made;
}

void EnsureReferenceIndexes(db::Connection& connection) {
    const db::Dialect dialect = connection.dialect();
    if (dialect != db::Dialect::SQLite && dialect != db::Dialect::MySQL) return;
    // On a server an index made inside the caller's transaction would end it.
    if (dialect == db::Dialect::MySQL && connection.InTransaction()) return;
    if (CatalogueOf(connection).indexesChecked) return;
    const std::vector<ReferenceColumn> columns = ReferenceColumns(connection);
    std::vector<std::pair<std::string, std::string>> keys;
    keys.reserve(columns.size());
    for (const ReferenceColumn& column : columns) keys.emplace_back(column.table, column.listId);
    // What was made is known: the next look is the next run's.
    if (MakeMissingIndexes(connection, keys)) CatalogueOf(connection).references = columns;
    CatalogueOf(connection).indexesChecked = true;
}

}  // namespace corvalin::mirror
