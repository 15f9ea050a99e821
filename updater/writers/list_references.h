#pragma once
// The reference columns of the mirror that name list entries by key
// (<prefix>Ref_ListID, and their <prefix>Ref_FullName partners, see list_renames.h), found
// once from the database's own column lists, so an added or renamed list entry can be followed into
// every table that names it.
//
//   ListReferences refs;                       // one per writer run
//   refs.ReplaceKey("TMP-1", "80000012-1", "Customer");  // every customer reference holding TMP-1
//   refs.Rename("Customer", "80000012-1", "Acme", "Acme Ltd");
//
// Values are bound as parameters. The statements run in the caller's transaction when it
// holds one.
#include <string>
#include <string_view>
#include <vector>

#include "mirror/engine/list_renames.h"

namespace corvalin::updater {

class ListReferences {
  public:
    // Makes the mirror's table of former names where an earlier build left none.
    ListReferences();
    // Every reference column holding `oldKey` gets `newKey`: those that may name an entry of
    // the list of `entity` records ("Customer"), or every one when it is empty.
    void ReplaceKey(std::string_view oldKey, std::string_view newKey, std::string_view entity = {});
    // The entry `listId` of the list of `entity` records ("Customer", "ItemService") is
    // named `newFullName` now and was `oldFullName`: the mirror keeps the old name as one it
    // has known the entry by, and every row naming the entry by a name it has known it by
    // takes the new one (mirror::CarryEntryNames).
    void Rename(std::string_view entity, std::string_view listId, std::string_view oldFullName,
                std::string_view newFullName);
    // The same for several entries at once.
    void Rename(const std::vector<mirror::EntryName>& entries);

  private:
    const std::vector<mirror::ReferenceColumn>& Columns();
    bool loaded_ = false;
    std::vector<mirror::ReferenceColumn> columns_;
};

// The kind of list (mirror::RecordKind's) of `entity` records ("Customer" gives "entity").
std::string EntityListKind(std::string_view entity);

}  // namespace corvalin::updater
