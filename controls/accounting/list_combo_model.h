#pragma once
// The list picker's display-free data: the entries of one list of the open company (customers
// and jobs, items, classes, terms, ship methods, sales tax codes, ...), the combo rows they
// make for the list's kind (sub-entries indented under their parents), the item filter, and
// the column layout per list kind.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace corvalin::accounting {
class QBConnection;
}

namespace corvalin::controls {

enum plEnumListFilters : int32_t {
    plListFilterNone = 0,
    plListFilterItemSalesTax = 1,
    plListFilterInventory = 2,
};

struct ListEntry {
    int32_t objectType = 0;  // qbEnumObjectType
    std::string name;
    std::string fullName;
    int16_t sublevel = 0;
    std::string typeText;              // account type / item kind / the entity's text
    std::array<std::string, 3> texts;  // object type 28: its three texts
};

// The entries of list kind `listId` (qbEnumListId) in the company's order. ComError 5 for a
// list kind the library does not know.
std::vector<ListEntry> FetchListEntries(accounting::QBConnection& connection, int32_t listId);
// The same for the list of a query's tag ("Customer", "Vendor", "Item", "Class", ...).
std::vector<ListEntry> FetchListEntriesOf(accounting::QBConnection& connection,
                                          const std::string& tag);

using ListRow = std::vector<std::string>;

// The combo rows of the entries; the item filter applies to item kinds only.
std::vector<ListRow> BuildListRows(const std::vector<ListEntry>& entries, int32_t listFilter);

struct ListColumnLayout {
    int columns = 4;
    std::array<float, 4> widths{};
    int searchColumn = -1;  // -1: unchanged
};
ListColumnLayout ColumnLayoutFor(int32_t listId, int32_t listWidth);

// Tab-separated text of a row, as the combo takes it.
std::string JoinRow(const ListRow& row);

}  // namespace corvalin::controls
