#pragma once
// The reference columns of the mirror that name list entries by key
// (<prefix>Ref_ListID, and their <prefix>Ref_FullName partners, see list_renames.h), found
// once from the database's own column lists, so an added or renamed list entry can be followed into
// every table that names it.
//
//   ListReferences refs;                       // one per writer run
//   refs.ReplaceKey("TMP-1", "80000012-1");    // every Ref_ListID holding TMP-1
//   refs.Rename("80000012-1", "Acme", "Acme Ltd");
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
    // Every reference column holding `oldKey` gets `newKey`.
    void ReplaceKey(std::string_view oldKey, std::string_view newKey);
    // Every full-name column whose key column holds `listId` and whose text is
    // `oldFullName` gets `newFullName`.
    void Rename(std::string_view listId, std::string_view oldFullName,
                std::string_view newFullName);

  private:
    const std::vector<mirror::ReferenceColumn>& Columns();
    bool loaded_ = false;
    std::vector<mirror::ReferenceColumn> columns_;
};

}  // namespace corvalin::updater
