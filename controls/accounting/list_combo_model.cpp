/*
 * Asks the open company for one of its lists and turns the answer into combo rows for the picker.
 * There are two routes. FetchListEntries gives typed entries that BuildListRows lays out, while
 * QBListFilter::Run keeps chosen fields of the same entries as plain text for BuildRawRows. Both
 * routes need Globals().gLibraryRoot, which translates between list ids, record tags and type
 * numbers. On both, the first cell of a row is the entry's identifying text and the later cells
 * are for display, so a change to the cell order must be matched in ColumnLayoutFor.
 */
#include "controls/accounting/list_combo_model.h"

#include <algorithm>

#include "controls/accounting/pl_globals.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/xml/dom.h"

namespace corvalin::controls {

namespace {

constexpr int32_t kAccountTypes = 7;

bool IsItemKind(int32_t t) {
    return (t >= 3 && t <= 12) || t == 49 || t == 61;
}

// An entry that is not an item passes whatever the filter says, so a filter left set does not
// empty a customer or class list. A filter value not named here keeps every item.
bool ItemFilterKeeps(int32_t listFilter, int32_t t) {
    if (!IsItemKind(t)) return true;
    switch (listFilter) {
        case plListFilterItemSalesTax:
            return t == 11 || t == 12;
        case plListFilterInventory:
            return t == 4 || t == 49;
        default:
            return true;
    }
}

std::string ChildText(pugi::xml_node node, const char* path) {
    return xml::Text(xml::SelectSingleNode(node, path));
}

}  // namespace

std::vector<ListEntry> FetchListEntries(accounting::QBConnection& connection, int32_t listId) {
    const std::string tag = Globals().gLibraryRoot->GetEnumTag(listId, accounting::qbEnumIdListId);
    if (tag.empty())
        com::RaiseError(com::err::kInvalidProcedureCall, "plListCombo",
                        "Unknown list " + std::to_string(listId));
    // The tag drives the whole request: "Customer" gives CustomerQueryRq and is read back from
    // CustomerQueryRs.
    return FetchListEntriesOf(connection, tag);
}

std::vector<ListEntry> FetchListEntriesOf(accounting::QBConnection& connection,
                                          const std::string& tag) {
    auto root = Globals().gLibraryRoot;
    // shared_from_this needs a connection already owned by a shared_ptr; one on the stack would
    // throw here.
    accounting::XMLBuilder builder(connection.shared_from_this());
    builder.BeginRequest(tag + "QueryRq", "", "", "");
    builder.EndRequest(tag + "QueryRq");
    auto response = builder.Send();
    const pugi::xml_node rs =
        xml::SelectSingleNode(*response, "QBXML/QBXMLMsgsRs/" + tag + "QueryRs");
    std::vector<ListEntry> entries;
    for (pugi::xml_node ret : xml::ChildElements(rs)) {
        const std::string element = xml::LocalName(ret);
        // The length test comes first because size() - 3 is unsigned and would wrap for a shorter
        // name, making compare throw.
        if (element.size() <= 3 || element.compare(element.size() - 3, 3, "Ret") != 0) continue;
        ListEntry e;
        // The type comes from the record's own element, not from the query's tag, because one
        // answer can mix kinds: ItemSalesTaxRet becomes "ItemSalesTax" and is looked up by that.
        e.objectType = root->GetEnumValue(element.substr(0, element.size() - 3),
                                          accounting::qbEnumIdObjectType);
        e.typeTag = element.substr(0, element.size() - 3);
        e.name = ChildText(ret, "Name");
        e.fullName = ChildText(ret, "FullName");
        // Records without a FullName are identified by their plain name, so the key cell is still
        // filled.
        if (e.fullName.empty()) e.fullName = e.name;
        const std::string sublevel = ChildText(ret, "Sublevel");
        e.sublevel = static_cast<int16_t>(sublevel.empty() ? 0 : std::stoi(sublevel));
        if (e.objectType == 1) {
            // Two lookups in the same enumeration: the account type's tag gives its number, and
            // the number gives the text to show.
            e.typeText = root->GetEnumText(
                root->GetEnumValue(ChildText(ret, "AccountType"), kAccountTypes), kAccountTypes);
        } else if (e.objectType == 2) {
            e.typeText = ChildText(ret, "Desc");
        } else if (e.objectType == 28) {
            e.texts = {ChildText(ret, "Initial"), ChildText(ret, "SalesRepEntityRef/FullName"),
                       ChildText(ret, "IsActive")};
            // For this type the first text replaces the full name, so it equals the first cell
            // BuildListRows writes for the entry.
            e.fullName = e.texts[0];
        } else {
            e.typeText = root->GetEnumText(e.objectType, accounting::qbEnumIdObjectType);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// The number of cells follows the entry's object type, whereas the column layout follows the list
// id, so the two must be kept in step. Sub-entries are indented three spaces a level: sublevel 2
// puts six spaces before the name. The unindented name keeps a cell of its own in the wider rows,
// where typed text can be matched without the spaces.
std::vector<ListRow> BuildListRows(const std::vector<ListEntry>& entries, int32_t listFilter) {
    std::vector<ListRow> rows;
    for (const auto& e : entries) {
        if (!ItemFilterKeeps(listFilter, e.objectType)) continue;
        const std::string indented = std::string(3 * e.sublevel, ' ') + e.name;
        const int32_t t = e.objectType;
        if (t == 1 || t == 2) {
            rows.push_back({e.fullName, indented, e.typeText});
        } else if (t == 14) {
            rows.push_back(
                {e.fullName, e.name, indented, e.sublevel == 0 ? "Customer:Job" : "Job"});
        } else if (t == 16 || t == 19 || t == 24 || t == 25 || t == 30) {
            rows.push_back({e.fullName, e.name, indented});
        } else if (t == 28) {
            rows.push_back({e.texts[0], e.texts[1], e.texts[2]});
        } else {
            rows.push_back({e.fullName, e.name, indented, e.typeText});
        }
    }
    return rows;
}

void QBListFilter::Run(accounting::QBConnection& connection, int32_t, int32_t) {
    const std::vector<int32_t> fields = Fields.empty() ? std::vector<int32_t>{1} : Fields;
    std::vector<std::vector<std::string>> rows;
    for (const auto& e : FetchListEntries(connection, ListId)) {
        std::vector<std::string> row;
        for (int32_t f : fields) {
            switch (f) {
                case 1:
                    row.push_back(e.fullName);
                    break;
                case 2:
                    row.push_back(e.name);
                    break;
                case 3:
                    row.push_back(e.typeText);
                    break;
                case 4:
                    row.push_back(e.typeTag);
                    break;
                default:
                    // An unknown field number still takes up a cell, so the fields after it keep
                    // their positions.
                    row.emplace_back();
                    break;
            }
        }
        rows.push_back(std::move(row));
    }
    rows_ = std::move(rows);  // a failed request keeps what the filter held
}

// The field argument is a position in Fields, not a field number. With Fields set to 1, 3, 4,
// position 3 returns the record tag (field 4).
std::string QBListFilter::Row(int32_t field, int32_t row) const {
    if (row < 1 || row > RowCount()) return {};
    const auto& r = rows_[row - 1];
    if (field < 1 || field > static_cast<int32_t>(r.size())) return {};
    return r[field - 1];
}

// Items are read by position, so the filter must have been run with the type text second and the
// tag third. Without the tag, Row returns "" and the sales tax filter drops every item.
std::vector<ListRow> BuildRawRows(const QBListFilter& filter, int32_t listId, int32_t listFilter) {
    std::vector<ListRow> rows;
    if (listId != 4 && listId != 5) return rows;
    for (int32_t i = 1; i <= filter.RowCount(); ++i) {
        const std::string fullName = filter.Row(1, i);
        const auto colon = fullName.rfind(':');
        const std::string last = colon == std::string::npos ? fullName : fullName.substr(colon + 1);
        // The depth is counted from the colons, as the raw rows carry no sublevel. "A:B:C" has
        // two, so it shows as "C" after six spaces.
        const auto level = std::count(fullName.begin(), fullName.end(), ':');
        const std::string indented = std::string(3 * level, ' ') + last;
        if (listId == 4) {
            const std::string tag = filter.Row(3, i);
            if (listFilter == plListFilterItemSalesTax && tag != "ItemSalesTax" &&
                tag != "ItemSalesTaxGroup")
                continue;
            rows.push_back({fullName, last, indented, filter.Row(2, i)});
        } else {
            // Labelled as the bound customer list labels them: a top-level name is a
            // customer, a name under another a job.
            rows.push_back(
                {fullName, last, indented, colon == std::string::npos ? "Customer:Job" : "Job"});
        }
    }
    return rows;
}

// A column of width 0 is hidden but still holds its text, which is how the full name travels with
// a row unseen. A list width of 4000 gives the default layout two visible columns of 2400 and
// 1600.
ListColumnLayout ColumnLayoutFor(int32_t listId, int32_t listWidth) {
    const float w = static_cast<float>(listWidth);
    switch (listId) {
        case 1:
            return {3, {0, 0.6f * w, 0.4f * w, 0}, 1};
        case 2:
            return {3, {0, 0.2f * w, 0.8f * w, 0}, -1};
        case 6:
        case 9:
        case 10:
        case 15:
        case 20:
            return {3, {0, 0, w, 0}, -1};
        case 16:
            return {3, {0, 0.2f * w, 0.8f * w, 0}, 1};
        default:
            return {4, {0, 0, 0.6f * w, 0.4f * w}, -1};
    }
}

std::string JoinRow(const ListRow& row) {
    std::string out;
    for (size_t i = 0; i < row.size(); ++i) {
        if (i) out += '\t';
        out += row[i];
    }
    return out;
}

}  // namespace corvalin::controls
