#pragma once
// The reference columns of the mirror that name list entries by key (<prefix>Ref_ListID,
// and their <prefix>Ref_FullName partners), and the carrying of an entry's new name into
// every one of them that names it by its old name.
//
// A load or refresh of a list brings the company's renames: other tables' rows (documents
// are not read again when an entry they name is renamed) still hold the old name beside
// the entry's ListID, and would take a newcomer under that name for the user's choice.
//
//   ListNames before(*connection, {"customer"});  // the names as the mirror holds them
//   ... load the list ...
//   before.CarryRenames(*connection);             // the renamed entries' new names, carried
//
// Statements run in the caller's transaction when it holds one.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin::db {
class Connection;
}

namespace corvalin::mirror {

struct ReferenceColumn {
    std::string table;     // as the database lists it
    std::string listId;    // "CustomerRef_ListID"
    std::string fullName;  // its partner, or empty
};

// Every reference column of the database, found from its own column lists.
std::vector<ReferenceColumn> ReferenceColumns(db::Connection& connection);

// Every reference column holding `oldKey` gets `newKey`.
void ReplaceReferenceKey(db::Connection& connection, const std::vector<ReferenceColumn>& columns,
                         std::string_view oldKey, std::string_view newKey);

// Every full-name column whose key column holds `listId` and whose text is `oldFullName`
// gets `newFullName`: a row that names the entry otherwise (the user's change) is left.
void RenameReferences(db::Connection& connection, const std::vector<ReferenceColumn>& columns,
                      std::string_view listId, std::string_view oldFullName,
                      std::string_view newFullName);

// The names of list entries as the mirror's list tables hold them (FullName, else Name,
// else a sales rep's Initial, by ListID), taken before a load.
class ListNames {
  public:
    ListNames(db::Connection& connection, const std::vector<std::string>& tables);
    // Carries every entry whose name the tables hold differently now into the references
    // of the whole mirror. Returns the number of entries carried.
    int CarryRenames(db::Connection& connection);

  private:
    struct Table {
        std::string sql;  // quoted
        std::string nameColumn;
        std::map<std::string, std::string> names;  // ListID -> name
    };
    std::vector<Table> tables_;
};

}  // namespace corvalin::mirror
