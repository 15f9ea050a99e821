/*
 * Names pass through KeyOf both when a table is added and when Item looks it up, so a display name
 * with or without its spaces reaches the same entry of a keyed collection. Lookups by text,
 * position or Variant end in that collection's own Item and its errors, which the ItemExists
 * overloads turn into false. ItemByEnumVal alone leaves the object's own entries and scans the
 * thread's catalogue.
 */
#include "mirror/engine/qb_tables.h"

#include "mirror/engine/library_startup.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"

namespace corvalin::mirror {

std::string QBTables::KeyOf(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (char c : name) {
        if (c != ' ') key.push_back(c);
    }
    return key;
}

std::string QBTables::DefaultTableName(std::string_view name) {
    return text::Lower(KeyOf(name));
}

QBTables::Collection& QBTables::items() const {
    // Const methods may be the first to need the collection, hence the mutable member. Clear
    // replaces it, so a reference returned here must not be kept across a Clear.
    if (!items_) items_ = std::make_unique<Collection>();
    return *items_;
}

std::shared_ptr<QBTable> QBTables::ItemByEnumVal(int32_t table) const {
    for (const auto& entry : *ThreadCatalogue()) {
        if (entry->EnumValue() == table) return entry;
    }
    return nullptr;
}

std::shared_ptr<QBTable> QBTables::Item(std::string_view name) const {
    return items().Item(KeyOf(name));
}

std::shared_ptr<QBTable> QBTables::Item(long position) const {
    return items().Item(position);
}

std::shared_ptr<QBTable> QBTables::Item(const com::Variant& v) const {
    // The text has to outlive the view made of it, so conversion and lookup stay in one full
    // expression.
    if (v.type() == com::VarType::String) return Item(std::string_view(v.ToString()));
    return Item(static_cast<long>(v.ToLong()));
}

bool QBTables::ItemExists(std::string_view key) const {
    try {
        items().Item(key);
        return true;
    } catch (...) {
        return false;
    }
}

bool QBTables::ItemExists(long position) const {
    try {
        items().Item(position);
        return true;
    } catch (...) {
        return false;
    }
}

bool QBTables::ItemExists(const com::Variant& v) const {
    // The overloads called here catch their own lookup errors; this try covers the conversion of
    // the Variant, whose failure also answers false.
    try {
        if (v.type() == com::VarType::String) return ItemExists(std::string_view(v.ToString()));
        return ItemExists(static_cast<long>(v.ToLong()));
    } catch (...) {
        return false;
    }
}

long QBTables::Count() const {
    return static_cast<long>(items().Count());
}

void QBTables::Clear() {
    items_ = std::make_unique<Collection>();
}

std::shared_ptr<QBTable> QBTables::Add(const std::string& name, const std::string& tableName,
                                       int32_t enumValue, int32_t objectType,
                                       com::Currency selectableVersion, bool isAggregate,
                                       bool isTxn, bool hasLineItems, bool hasLinkedTxns,
                                       bool hasDataExts, bool canSelectChildren,
                                       const std::string& parentName, bool isShared, bool /*cdn*/) {
    auto table = std::make_shared<QBTable>();
    table->SetName(name);
    // With an empty tableName, "Bill Payment Check" is stored as "billpaymentcheck".
    table->SetTableName(tableName.empty() ? DefaultTableName(name) : tableName);
    table->SetEnumValue(enumValue);
    table->SetObjectType(objectType);
    table->SetSelectableVersion(selectableVersion);
    table->SetIsAggregate(isAggregate);
    table->SetIsTxn(isTxn);
    table->SetHasLineItems(hasLineItems);
    table->SetHasLinkedTxns(hasLinkedTxns);
    table->SetHasDataExts(hasDataExts);
    table->SetCanSelectChildren(canSelectChildren);
    table->SetParentName(parentName);
    table->SetIsShared(isShared);
    // Added last: when the key is refused, only the local table exists and it goes away with its
    // pointer.
    items().Add(table, KeyOf(name));
    return table;
}

void QBTables::AddItem(const std::shared_ptr<QBTable>& table) {
    if (!table) com::RaiseError(com::err::kObjectNotSet, "QBTables");
    // The key is taken from the name as it is now; a later SetName does not move the entry.
    items().Add(table, KeyOf(table->Name()));
}

}  // namespace corvalin::mirror
