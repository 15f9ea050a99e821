/*
 * Holds a qbXML record as flat lists of path and value, along with enough of what the company gave
 * to tell later edits from it. FromResponse fills the record through ReadElement, which writes
 * values directly so that nothing read counts as changed. SetValue, AddValue and RemoveValue first
 * save the former value through KeepAsRead, and ReadValue, Revert and LinesSameAsRead work from
 * that copy. Lines are records of this same class, held by shared pointer and grouped by kind;
 * ClearLines sets the read ones aside, where AddLine, KeepLinesAsRead and the lookups of read
 * lines still find them.
 */
#include "updater/common/accounting_record.h"

#include <algorithm>
#include <cstddef>

#include <pugixml.hpp>

#include "platform/accounting/library_root.h"
#include "platform/xml/dom.h"
#include "updater/common/sql_names.h"

namespace corvalin::updater {

namespace {

// For custom field names only; paths and line kinds are compared exactly.
bool SameName(std::string_view a, std::string_view b) {
    return LowerText(a) == LowerText(b);
}

// The size test has to come first: for a text shorter than the suffix the unsigned subtraction
// would wrap and substr would throw.
bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A line whose response element keeps its request name (JournalDebitLine,
// JournalCreditLine): an aggregate of the record itself that carries a line id.
bool IsLineElement(const std::string& prefix, pugi::xml_node child) {
    // The prefix is also empty while a line reads its own element, so an aggregate with an id
    // directly inside a line becomes a line of that line.
    return prefix.empty() && child.child("TxnLineID");
}

}  // namespace

// isNew_ stays false here, so a fresh object acts like one read from the company until SetNew or
// AddLine marks it new.
AccountingRecord::AccountingRecord(std::string entity) : entity_(std::move(entity)) {}

// Must run before values_ is touched. Only the first call for a path stores anything: with "A"
// read, then "B" and "C" set, asRead_ still holds "A". A new record has nothing to compare with
// and keeps no entry.
void AccountingRecord::KeepAsRead(std::string_view path) {
    if (isNew_) return;
    for (const auto& entry : asRead_) {
        if (entry.first == path) return;
    }
    // Left without a value when the path was absent, which differs from a path read as empty text:
    // Revert puts the empty text back but leaves an absent path absent.
    std::optional<std::string> value;
    if (HasValue(path)) value = Value(path);
    asRead_.emplace_back(std::string(path), std::move(value));
}

std::string AccountingRecord::ReadValue(std::string_view path) const {
    if (isNew_) return std::string();
    for (const auto& [name, value] : asRead_) {
        if (name == path) return value.value_or(std::string());
    }
    // No entry in asRead_ means the path was never set or removed, so its present value is still
    // the one read.
    return Value(path);
}

// The asRead_ entry stays in place, so a later SetValue is still measured against the company's
// value. A path that was never touched has no entry and keeps its value.
void AccountingRecord::Revert(std::string_view path) {
    if (isNew_) return;
    for (const auto& [name, value] : asRead_) {
        if (name != path) continue;
        // Drops every value at the path, those from AddValue included, before the read one goes
        // back; it lands at the end of values_, not in its former position.
        std::erase_if(values_, [&](const auto& entry) { return entry.first == path; });
        if (value) values_.emplace_back(std::string(path), *value);
        break;
    }
    std::erase_if(changed_, [&](const std::string& entry) { return entry == path; });
}

// Marks the path as changed even when the new value equals the old one; LinesSameAsRead is what
// compares the contents. Only the first value at the path is replaced.
void AccountingRecord::SetValue(std::string_view path, std::string value) {
    KeepAsRead(path);
    if (!IsChanged(path)) changed_.emplace_back(path);
    for (auto& [name, current] : values_) {
        if (name == path) {
            current = std::move(value);
            return;
        }
    }
    values_.emplace_back(std::string(path), std::move(value));
}

// Appends without looking for an existing value, while changed_ still names the path just once.
void AccountingRecord::AddValue(std::string_view path, std::string value) {
    KeepAsRead(path);
    if (!IsChanged(path)) changed_.emplace_back(path);
    values_.emplace_back(std::string(path), std::move(value));
}

std::vector<std::string> AccountingRecord::ValuesAt(std::string_view path) const {
    std::vector<std::string> found;
    for (const auto& [name, value] : values_) {
        if (name == path) found.push_back(value);
    }
    return found;
}

std::string AccountingRecord::Value(std::string_view path) const {
    for (const auto& [name, value] : values_) {
        if (name == path) return value;
    }
    return std::string();
}

bool AccountingRecord::HasValue(std::string_view path) const {
    for (const auto& entry : values_) {
        if (entry.first == path) return true;
    }
    return false;
}

// Afterwards the path is neither held nor listed as changed; the only trace of a value that was
// read is its asRead_ entry, which ReadValue and Revert use.
void AccountingRecord::RemoveValue(std::string_view path) {
    KeepAsRead(path);
    std::erase_if(values_, [&](const auto& entry) { return entry.first == path; });
    std::erase_if(changed_, [&](const std::string& entry) { return entry == path; });
}

bool AccountingRecord::IsChanged(std::string_view path) const {
    for (const std::string& entry : changed_) {
        if (entry == path) return true;
    }
    return false;
}

bool AccountingRecord::HasChangesUnder(std::string_view path) const {
    // The slash keeps the match to whole path steps: "BillAddress" covers "BillAddress/City" but
    // not "BillAddressBlock/Addr1".
    const std::string prefix = std::string(path) + "/";
    for (const std::string& entry : changed_) {
        if (entry == path || entry.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

// The flag follows adding and emptying only: setting a value on a line that was read leaves it
// false.
bool AccountingRecord::LinesChanged(std::string_view kind) const {
    const LineList* list = FindLines(kind);
    return list && list->changed;
}

bool AccountingRecord::HasValuesUnder(std::string_view path) const {
    const std::string prefix = std::string(path) + "/";
    for (const auto& entry : values_) {
        if (entry.first == path || entry.first.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

// The pointer leads into lines_, so it must not be kept across a call that may add another kind,
// since the vector can then move its elements.
AccountingRecord::LineList* AccountingRecord::FindLines(std::string_view kind) {
    for (LineList& list : lines_) {
        if (list.kind == kind) return &list;
    }
    return nullptr;
}

const AccountingRecord::LineList* AccountingRecord::FindLines(std::string_view kind) const {
    for (const LineList& list : lines_) {
        if (list.kind == kind) return &list;
    }
    return nullptr;
}

// Marks the kind as changed in either case. Only lines set aside by ClearLines are searched for
// the id; if none matches, a new line is made and the id is not stored on it.
std::shared_ptr<AccountingRecord> AccountingRecord::AddLine(std::string_view kind,
                                                            std::string_view txnLineId) {
    LineList* list = FindLines(kind);
    if (!list) {
        lines_.push_back(LineList{std::string(kind), {}, true, {}});
        list = &lines_.back();
    }
    list->changed = true;
    if (!txnLineId.empty()) {
        auto& former = list->former;
        for (auto it = former.begin(); it != former.end(); ++it) {
            if ((*it)->TxnLineID() != txnLineId) continue;
            // Copied before the erase, which destroys the list's own pointer. The line keeps its
            // place_ and asRead_, so it can still be compared with what was read.
            std::shared_ptr<AccountingRecord> line = *it;
            former.erase(it);
            list->lines.push_back(line);
            return line;
        }
    }
    auto line = std::make_shared<AccountingRecord>(std::string(kind));
    line->isNew_ = true;
    list->lines.push_back(line);
    return line;
}

std::shared_ptr<AccountingRecord> AccountingRecord::AddLineFrom(std::string_view kind,
                                                                const AccountingRecord& line) {
    std::shared_ptr<AccountingRecord> copy = AddLine(kind);
    *copy = line;
    // The assignment above overwrote everything AddLine had set up, the entity and the new mark
    // included, so both are set again here. The copied place_ stays, which lets LinesInRecordOrder
    // position the line, and nested lines are shared with the source rather than duplicated.
    copy->entity_ = std::string(kind);
    copy->isNew_ = false;
    copy->changed_.clear();
    copy->changedCustomFields_.clear();
    return copy;
}

// An unknown kind gives one shared empty list, so callers can loop without a test. The reference
// is into lines_ and may dangle once a line of another kind is added.
const std::vector<std::shared_ptr<AccountingRecord>>& AccountingRecord::Lines(
    std::string_view kind) const {
    static const std::vector<std::shared_ptr<AccountingRecord>> none;
    const LineList* list = FindLines(kind);
    return list ? list->lines : none;
}

void AccountingRecord::ClearLines(std::string_view kind) {
    if (LineList* list = FindLines(kind)) {
        for (auto& line : list->lines) {
            // Lines that were never in the company are simply dropped.
            if (!line->IsNew()) list->former.push_back(std::move(line));
        }
        // Needed even though the read lines were moved out: their emptied pointers are still in
        // the list.
        list->lines.clear();
        list->changed = true;
    } else {
        // The kind is recorded even though it held nothing, so LineKinds names it and LinesChanged
        // reports true.
        lines_.push_back(LineList{std::string(kind), {}, true, {}});
    }
}

const AccountingRecord* AccountingRecord::ReadLine(std::string_view kind,
                                                   std::string_view txnLineId) const {
    const LineList* list = FindLines(kind);
    if (!list || txnLineId.empty()) return nullptr;
    // Current lines are searched before those set aside. The result shows the line with any edits
    // made since; its ReadValue gives the original values.
    for (const auto* lines : {&list->lines, &list->former}) {
        for (const auto& line : *lines) {
            if (!line->IsNew() && line->TxnLineID() == txnLineId) return line.get();
        }
    }
    return nullptr;
}

// Lines still on the record come first, then those set aside, so the result need not follow the
// company's order. The pointers are borrowed from the record.
std::vector<const AccountingRecord*> AccountingRecord::LinesAsRead(std::string_view kind) const {
    std::vector<const AccountingRecord*> read;
    const LineList* list = FindLines(kind);
    if (!list) return read;
    for (const auto* lines : {&list->lines, &list->former}) {
        for (const auto& line : *lines) {
            if (!line->IsNew()) read.push_back(line.get());
        }
    }
    return read;
}

void AccountingRecord::KeepLinesAsRead(std::string_view kind) {
    LineList* list = FindLines(kind);
    if (!list) return;
    std::vector<std::shared_ptr<AccountingRecord>> read;
    for (auto& line : list->lines) {
        if (!line->IsNew()) read.push_back(std::move(line));
    }
    for (auto& line : list->former) read.push_back(std::move(line));
    // Nothing set on them since goes either.
    for (auto& line : read) {
        std::vector<std::string> paths;
        for (const auto& entry : line->asRead_) paths.push_back(entry.first);
        for (const std::string& path : paths) line->Revert(path);
    }
    list->lines = std::move(read);
    list->former.clear();
    list->changed = false;
}

bool AccountingRecord::LinesSameAsRead(std::string_view kind) const {
    const LineList* list = FindLines(kind);
    if (!list) return true;
    // A line still set aside is one missing from the kind.
    if (!list->former.empty()) return false;
    int32_t place = -1;
    for (const auto& line : list->lines) {
        // Places are numbered across all kinds, so they need only rise, not be consecutive: 0, 2,
        // 5 is the order as read, while 2, 0 is not.
        if (line->IsNew() || line->place_ <= place) return false;
        // A value set again as the company gave it (a reference named anew) changes nothing.
        for (const auto& [path, read] : line->asRead_) {
            // A path now absent and one read as absent or empty compare equal here.
            if (line->Value(path) != read.value_or(std::string())) return false;
        }
        for (const LineList& inner : line->lines_) {
            if (inner.changed) return false;
        }
        place = line->place_;
    }
    return true;
}

// Example: invoice lines read at places 0 and 2 and a group read at place 1. The list starts as 0,
// 2; the nearest place below 1 is 0, at index 0, so the group goes in at index 1 and the result is
// 0, 1, 2. A new group after it goes in at index 2.
std::vector<std::pair<std::string, std::shared_ptr<AccountingRecord>>>
AccountingRecord::LinesInRecordOrder(const std::vector<std::string>& kinds) const {
    using Entry = std::pair<std::string, std::shared_ptr<AccountingRecord>>;
    std::vector<Entry> merged;
    if (kinds.empty()) return merged;
    // The first kind's lines are the user's list: they go as it holds them, reordered or not.
    for (const auto& line : Lines(kinds.front())) merged.emplace_back(kinds.front(), line);
    for (size_t k = 1; k < kinds.size(); ++k) {
        // Starting at the size makes the test further down fail for a new line that is first of
        // its kind, which leaves it at the end.
        size_t previous = merged.size();  // where the kind's line before stands; none: the end
        for (const auto& line : Lines(kinds[k])) {
            size_t at = merged.size();
            if (line->place_ >= 0) {
                // Right after the line that stood nearest above it in the company among those
                // sent (none: first), so that a group keeps its lines around it.
                at = 0;
                // Below every real place, so that place 0 can count as a line above. New lines, at
                // -1, are never used as anchors.
                int32_t above = -1;
                for (size_t i = 0; i < merged.size(); ++i) {
                    const int32_t place = merged[i].second->place_;
                    if (place >= 0 && place < line->place_ && place > above) {
                        above = place;
                        at = i + 1;
                    }
                }
            } else if (previous < merged.size()) {
                at = previous + 1;
            }
            merged.insert(merged.begin() + static_cast<std::ptrdiff_t>(at), Entry{kinds[k], line});
            previous = at;
        }
    }
    return merged;
}

std::vector<std::string> AccountingRecord::LineKinds() const {
    std::vector<std::string> kinds;
    for (const LineList& list : lines_) kinds.push_back(list.kind);
    return kinds;
}

// A known field keeps its first spelling, and a name is listed as changed once however often it is
// set, in whatever letter case.
void AccountingRecord::SetCustomField(std::string_view name, std::string value) {
    bool found = false;
    for (auto& [fieldName, current] : customFields_) {
        if (SameName(fieldName, name)) {
            current = value;
            found = true;
            break;
        }
    }
    if (!found) customFields_.emplace_back(std::string(name), value);
    for (const std::string& changed : changedCustomFields_) {
        if (SameName(changed, name)) return;
    }
    changedCustomFields_.emplace_back(name);
}

std::string AccountingRecord::CustomField(std::string_view name) const {
    for (const auto& [fieldName, value] : customFields_) {
        if (SameName(fieldName, name)) return value;
    }
    return std::string();
}

bool AccountingRecord::HasCustomField(std::string_view name) const {
    for (const auto& entry : customFields_) {
        if (SameName(entry.first, name)) return true;
    }
    return false;
}

std::string AccountingRecord::Key() const {
    std::string key = TxnID();
    return key.empty() ? ListID() : key;
}

// Any exception from the library gives 0, so a failed lookup looks the same as an unknown entity.
int32_t AccountingRecord::TypeCode() const {
    try {
        return accounting::LibraryRoot::ForThread()->GetEnumValue(entity_,
                                                                  accounting::qbEnumIdTable);
    } catch (...) {
        return 0;
    }
}

// Sorts each child element into custom field, line, nested aggregate or leaf. The prefix is the
// path so far with its closing slash; a line starts again with an empty one, so its paths are
// relative to the line.
void AccountingRecord::ReadElement(pugi::xml_node node, const std::string& prefix) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string name = child.name();
        // Text and comments do not count, so an element without child elements is treated as a
        // leaf even when it is empty.
        const bool hasElements = child.find_child([](pugi::xml_node n) {
            return n.type() == pugi::node_element;
        }) != pugi::xml_node();
        if (name == "DataExtRet") {
            const std::string owner = child.child_value("OwnerID");
            // Only public fields are kept, those with owner "0" or no owner; an entry with another
            // owner is dropped entirely.
            if (owner == "0" || owner.empty()) {
                customFields_.emplace_back(child.child_value("DataExtName"),
                                           child.child_value("DataExtValue"));
            }
        } else if (hasElements && (EndsWith(name, "Ret") || IsLineElement(prefix, child))) {
            // "InvoiceLineRet" becomes "InvoiceLine", while "JournalDebitLine" stays as it is.
            const std::string kind = EndsWith(name, "Ret") ? name.substr(0, name.size() - 3) : name;
            auto line = AddLine(kind);
            line->isNew_ = false;
            line->place_ = nextPlace_++;
            line->ReadElement(child, "");
            // AddLine marked the kind as changed; without this reset a record just read would seem
            // to have edited lines.
            FindLines(kind)->changed = false;
        } else if (hasElements) {
            // An aggregate that repeats (an assembly's lines, an employee's earnings) is also
            // kept one by one, as lines of a kind named by its path: its values keep only
            // the first of each.
            if (node.child(name.c_str()) != child || child.next_sibling(name.c_str())) {
                auto line = AddLine(prefix + name);
                line->isNew_ = false;
                line->place_ = nextPlace_++;
                line->ReadElement(child, "");
                FindLines(prefix + name)->changed = false;
            }
            // Runs for repeated aggregates too. The first value found for a path wins, so a leaf
            // missing from the first aggregate is taken from a later one.
            ReadElement(child, prefix + name + "/");
        } else if (!HasValue(prefix + name)) {
            // Repeated leaves (several LinkedTxn ids and the like) keep the first.
            values_.emplace_back(prefix + name, xml::Text(child));
        }
    }
}

// The entity is taken as given and not checked against the element's name.
std::shared_ptr<AccountingRecord> AccountingRecord::FromResponse(std::string entity,
                                                                 pugi::xml_node ret) {
    auto record = std::make_shared<AccountingRecord>(std::move(entity));
    record->ReadElement(ret, "");
    return record;
}

}  // namespace corvalin::updater
