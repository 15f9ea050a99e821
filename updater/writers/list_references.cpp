#include "updater/writers/list_references.h"

#include "platform/db/connection.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

const std::vector<mirror::ReferenceColumn>& ListReferences::Columns() {
    if (loaded_) return columns_;
    loaded_ = true;
    columns_ = mirror::ReferenceColumns(*UpdaterState().DbConnection());
    return columns_;
}

void ListReferences::ReplaceKey(std::string_view oldKey, std::string_view newKey) {
    if (oldKey.empty() || oldKey == newKey) return;
    mirror::ReplaceReferenceKey(*UpdaterState().DbConnection(), Columns(), oldKey, newKey);
}

void ListReferences::Rename(std::string_view listId, std::string_view oldFullName,
                            std::string_view newFullName) {
    if (listId.empty() || oldFullName.empty() || oldFullName == newFullName) return;
    mirror::RenameReferences(*UpdaterState().DbConnection(), Columns(), listId, oldFullName,
                             newFullName);
}

}  // namespace corvalin::updater
