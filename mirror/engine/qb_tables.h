#pragma once
// An ordered, keyed collection of catalogued tables. The thread's catalogue is one of these
// (see ThreadCatalogue in library_startup.h); every QBTable owns another as its ChildTables.
//
// A table's key is its display name with every space removed ("Bill Payment Check" is kept
// under "BillPaymentCheck"); keys compare without regard to case. Entries keep the order in
// which they were added. Belongs to the thread that made it; nothing is locked.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mirror/engine/qb_table.h"
#include "platform/com/keyed_collection.h"
#include "platform/com/variant.h"

namespace corvalin::mirror {

class QBTables {
  public:
    using Collection = com::KeyedCollection<QBTable>;

    // The first table of the thread's catalogue, in catalogue order, whose EnumValue equals
    // `table`; null when there is none. Searches the catalogue whatever collection it is
    // called on.
    std::shared_ptr<QBTable> ItemByEnumVal(int32_t table) const;

    // By display name (spaces are removed before the lookup) or by 1-based position. An
    // unknown key or a position out of range fails with the collection's lookup error.
    std::shared_ptr<QBTable> Item(std::string_view name) const;
    std::shared_ptr<QBTable> Item(long position) const;
    // Text is a name, any other value a position.
    std::shared_ptr<QBTable> Item(const com::Variant& v) const;

    // Whether the lookup succeeds with the key exactly as given: no spaces are removed, so a
    // display name with spaces answers false.
    bool ItemExists(std::string_view key) const;
    bool ItemExists(long position) const;
    bool ItemExists(const com::Variant& v) const;

    long Count() const;

    // Iteration in the order of addition.
    auto begin() const { return items().begin(); }
    auto end() const { return items().end(); }

    // Starts over with an empty collection; the tables live on in any other holder.
    void Clear();

    // Makes a table, adds it under the key of `name` and returns it. An empty `tableName`
    // gives the lower-cased name without spaces. `cdn` is accepted and not used: a table's
    // country restriction is set through InternationalSupport afterwards. A key already
    // present fails with the collection's duplicate-key error and changes nothing.
    std::shared_ptr<QBTable> Add(const std::string& name, const std::string& tableName,
                                 int32_t enumValue, int32_t objectType,
                                 com::Currency selectableVersion, bool isAggregate, bool isTxn,
                                 bool hasLineItems, bool hasLinkedTxns, bool hasDataExts,
                                 bool canSelectChildren = false,
                                 const std::string& parentName = std::string(),
                                 bool isShared = false, bool cdn = false);

    // Adds an existing table as a further entry, under the key of its Name.
    void AddItem(const std::shared_ptr<QBTable>& table);

    // The key of a name: every space removed, other whitespace kept.
    static std::string KeyOf(std::string_view name);
    // The mirror table name a name gives when none is stated: lower case, no spaces.
    static std::string DefaultTableName(std::string_view name);

  private:
    Collection& items() const;

    mutable std::unique_ptr<Collection> items_;
};

}  // namespace corvalin::mirror
