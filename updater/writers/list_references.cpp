#include "updater/writers/list_references.h"

#include <cctype>
#include <map>

#include "platform/com/text.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace {

using text::Lower;

bool EndsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

const std::vector<ListReferences::Column>& ListReferences::Columns() {
    if (loaded_) return columns_;
    loaded_ = true;
    auto connection = UpdaterState().DbConnection();
    for (const std::string& table : connection->TableNames()) {
        std::map<std::string, std::string> byLower;
        for (const auto& column : connection->Columns(table)) {
            byLower[Lower(column.name)] = column.name;
        }
        for (const auto& [lower, name] : byLower) {
            // "ref_listid", and "rf_listid" where long names were shortened.
            if (!EndsWith(lower, "ref_listid") && !EndsWith(lower, "rf_listid")) continue;
            const std::string partner = lower.substr(0, lower.size() - 7) + "_fullname";
            const auto found = byLower.find(partner);
            columns_.push_back({table, name, found == byLower.end() ? "" : found->second});
        }
    }
    return columns_;
}

void ListReferences::ReplaceKey(std::string_view oldKey, std::string_view newKey) {
    if (oldKey.empty() || oldKey == newKey) return;
    auto connection = UpdaterState().DbConnection();
    const std::vector<com::Variant> params = {com::Variant(std::string(newKey)),
                                              com::Variant(std::string(oldKey))};
    for (const Column& column : Columns()) {
        connection->Execute("UPDATE " + FormatTableName(column.table) + " SET " + column.listId +
                                " = ? WHERE " + column.listId + " = ?",
                            params);
    }
}

void ListReferences::Rename(std::string_view listId, std::string_view oldFullName,
                            std::string_view newFullName) {
    if (listId.empty() || oldFullName.empty() || oldFullName == newFullName) return;
    auto connection = UpdaterState().DbConnection();
    const std::vector<com::Variant> params = {com::Variant(std::string(newFullName)),
                                              com::Variant(std::string(listId)),
                                              com::Variant(std::string(oldFullName))};
    for (const Column& column : Columns()) {
        if (column.fullName.empty()) continue;
        connection->Execute("UPDATE " + FormatTableName(column.table) + " SET " + column.fullName +
                                " = ? WHERE " + column.listId + " = ? AND " + column.fullName +
                                " = ?",
                            params);
    }
}

}  // namespace corvalin::updater
