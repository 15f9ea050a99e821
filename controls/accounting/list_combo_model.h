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
    std::string typeTag;               // the record's element ("ItemSalesTax", "Customer", ...)
    std::array<std::string, 3> texts;  // object type 28: its three texts
};

// The entries of list kind `listId` (qbEnumListId) in the company's order. ComError 5 for a
// list kind the library does not know.
std::vector<ListEntry> FetchListEntries(accounting::QBConnection& connection, int32_t listId);
// The same for the list of a query's tag ("Customer", "Vendor", "Item", "Class", ...).
std::vector<ListEntry> FetchListEntriesOf(accounting::QBConnection& connection,
                                          const std::string& tag);

using ListRow = std::vector<std::string>;

// A list asked of the company as plain texts (customers and items): row r holds the fields
// the filter was told to return, in that order. Field numbers: 1 full name, 2 name, 3 the
// entry's type text, 4 its record tag. Nothing set returns the full name alone.
class QBListFilter {
  public:
    int32_t ListId = 0;
    std::vector<int32_t> Fields;

    // Asks the open company for the list; the two arguments are the library's and unused here.
    void Run(accounting::QBConnection& connection, int32_t what, int32_t options);
    int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
    // Field position `field` of row `row`, both counted from 1; "" outside the rows.
    std::string Row(int32_t field, int32_t row) const;

  private:
    std::vector<std::vector<std::string>> rows_;
};

// The combo rows of a raw filter of list kind 4 or 5 (other kinds give none). Items with
// plListFilterItemSalesTax keep only the sales tax tags; the inventory filter does not apply.
std::vector<ListRow> BuildRawRows(const QBListFilter& filter, int32_t listId, int32_t listFilter);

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

// The height in twips of a picker (list or account) for the appearance style of its combo:
// 315 for style 2, 285 for style 1, 260 for any other. Whatever height the host gives, the
// picker takes this one at its next resize.
constexpr int32_t PickerHeight(int32_t appearance) {
    return appearance == 2 ? 315 : appearance == 1 ? 285 : 260;
}

}  // namespace corvalin::controls
