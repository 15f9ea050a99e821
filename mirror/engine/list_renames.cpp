#include "mirror/engine/list_renames.h"

#include <map>

#include "platform/com/text.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"

namespace corvalin::mirror {

namespace {

using text::Lower;

std::string Quoted(db::Connection& connection, std::string_view name) {
    return connection.sqlDialect().QuoteIdentifier(name);
}

// Reads ListID -> name of one list table.
std::map<std::string, std::string> ReadNames(db::Connection& connection, const std::string& sql,
                                             const std::string& nameColumn) {
    std::map<std::string, std::string> names;
    auto rs = connection.OpenRecordset(
        "SELECT ListID, " + Quoted(connection, nameColumn) + " FROM " + sql, {},
        db::adOpenForwardOnly, db::adLockReadOnly);
    for (; !rs->Eof(); rs->MoveNext()) {
        const com::Variant key = rs->Fields(0L).Value();
        const com::Variant name = rs->Fields(1L).Value();
        if (key.IsNull() || name.IsNull()) continue;
        names.emplace(key.ToString(), name.ToString());
    }
    return names;
}

}  // namespace

std::vector<ReferenceColumn> ReferenceColumns(db::Connection& connection) {
    std::vector<ReferenceColumn> columns;
    for (const std::string& table : connection.TableNames()) {
        std::map<std::string, std::string> byLower;
        for (const auto& column : connection.Columns(table)) {
            byLower[Lower(column.name)] = column.name;
        }
        for (const auto& [lower, name] : byLower) {
            // "ref_listid", and "rf_listid" where long names were shortened.
            if (!lower.ends_with("ref_listid") && !lower.ends_with("rf_listid")) continue;
            const std::string partner = lower.substr(0, lower.size() - 7) + "_fullname";
            const auto found = byLower.find(partner);
            columns.push_back({table, name, found == byLower.end() ? "" : found->second});
        }
    }
    return columns;
}

void ReplaceReferenceKey(db::Connection& connection, const std::vector<ReferenceColumn>& columns,
                         std::string_view oldKey, std::string_view newKey) {
    if (oldKey.empty() || oldKey == newKey) return;
    const std::vector<com::Variant> params = {com::Variant(std::string(newKey)),
                                              com::Variant(std::string(oldKey))};
    for (const ReferenceColumn& column : columns) {
        connection.Execute("UPDATE " + Quoted(connection, column.table) + " SET " + column.listId +
                               " = ? WHERE " + column.listId + " = ?",
                           params);
    }
}

void RenameReferences(db::Connection& connection, const std::vector<ReferenceColumn>& columns,
                      std::string_view listId, std::string_view oldFullName,
                      std::string_view newFullName) {
    if (listId.empty() || oldFullName.empty() || oldFullName == newFullName) return;
    const std::vector<com::Variant> params = {com::Variant(std::string(newFullName)),
                                              com::Variant(std::string(listId)),
                                              com::Variant(std::string(oldFullName))};
    for (const ReferenceColumn& column : columns) {
        if (column.fullName.empty()) continue;
        connection.Execute("UPDATE " + Quoted(connection, column.table) + " SET " +
                               column.fullName + " = ? WHERE " + column.listId + " = ? AND " +
                               column.fullName + " = ?",
                           params);
    }
}

ListNames::ListNames(db::Connection& connection, const std::vector<std::string>& tables) {
    std::map<std::string, std::string> listed;  // lower case -> as listed
    for (const std::string& table : connection.TableNames()) listed[Lower(table)] = table;
    for (const std::string& wanted : tables) {
        const auto found = listed.find(Lower(wanted));
        if (found == listed.end()) continue;
        bool hasKey = false, hasTxn = false;
        std::string fullName, name, initial;
        for (const auto& column : connection.Columns(found->second)) {
            const std::string lower = Lower(column.name);
            if (lower == "listid") hasKey = true;
            if (lower == "txnid") hasTxn = true;
            if (lower == "fullname") fullName = column.name;
            if (lower == "name") name = column.name;
            if (lower == "initial") initial = column.name;
        }
        // A sales rep is named by its initials.
        const std::string& named = !fullName.empty() ? fullName : !name.empty() ? name : initial;
        // Only list tables: a document's table has no name of its own to carry.
        if (!hasKey || hasTxn || named.empty()) continue;
        Table entry{Quoted(connection, found->second), named, {}};
        entry.names = ReadNames(connection, entry.sql, entry.nameColumn);
        tables_.push_back(std::move(entry));
    }
}

int ListNames::CarryRenames(db::Connection& connection) {
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> renames;
    for (const Table& table : tables_) {
        for (const auto& [key, name] : ReadNames(connection, table.sql, table.nameColumn)) {
            const auto before = table.names.find(key);
            if (before == table.names.end() || before->second.empty() || name.empty() ||
                before->second == name) {
                continue;
            }
            renames.push_back({key, {before->second, name}});
        }
    }
    if (renames.empty()) return 0;
    const std::vector<ReferenceColumn> columns = ReferenceColumns(connection);
    for (const auto& [key, names] : renames) {
        RenameReferences(connection, columns, key, names.first, names.second);
    }
    return int(renames.size());
}

}  // namespace corvalin::mirror
