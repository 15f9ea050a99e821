/*
 * Follows a changed key or name of a list entry through the mirror's reference columns. The
 * constructor prepares the table of former names and the indexes, the column list is read on first
 * use and kept as long as the object lives, and both kinds of change then go to the mirror engine
 * with that list.
 */
#include "updater/writers/list_references.h"

#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

ListReferences::ListReferences() {
    try {
        const auto connection = UpdaterState().DbConnection();
        if (connection && connection->State() == db::adStateOpen) {
            mirror::EnsureKnownNames(*connection);
            mirror::EnsureReferenceIndexes(*connection);
        }
    } catch (const com::ComError&) {
        // Without it the names are carried into the rows not marked only.
    }
}

const std::vector<mirror::ReferenceColumn>& ListReferences::Columns() {
    if (loaded_) return columns_;
    // The flag, not an empty vector, shows that the look-up ran, so a mirror without reference
    // columns is not searched again.
    loaded_ = true;
    columns_ = mirror::ReferenceColumns(*UpdaterState().DbConnection());
    return columns_;
}

void ListReferences::ReplaceKey(std::string_view oldKey, std::string_view newKey,
                                std::string_view entity) {
    if (oldKey.empty() || oldKey == newKey) return;
    mirror::ReplaceReferenceKey(*UpdaterState().DbConnection(), Columns(), oldKey, newKey,
                                entity.empty() ? std::string() : EntityListKind(entity));
}

void ListReferences::Rename(std::string_view entity, std::string_view listId,
                            std::string_view oldFullName, std::string_view newFullName) {
    // Names are compared with case, so "acme" to "Acme" is carried as a rename.
    if (listId.empty() || newFullName.empty() || oldFullName == newFullName) return;
    Rename({{std::string(listId), std::string(newFullName), EntityListKind(entity),
             std::string(oldFullName)}});
}

void ListReferences::Rename(const std::vector<mirror::EntryName>& entries) {
    if (entries.empty()) return;
    mirror::CarryEntryNames(*UpdaterState().DbConnection(), Columns(), entries);
}

// The kind is looked up by response record name: "Customer" is asked for as "CustomerRet".
std::string EntityListKind(std::string_view entity) {
    return mirror::RecordKind(std::string(entity) + "Ret");
}

}  // namespace corvalin::updater
