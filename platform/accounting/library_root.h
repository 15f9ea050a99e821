#pragma once
// The library's root object: one per thread, made on first use and kept for the life of
// the thread. It gives what every component of the thread shares:
//   - the common data folder (the base of the maker's data paths; no trailing separator),
//   - the thread's one shared QBConnection (the same object to every caller of the thread),
//   - the open company (QBCompany) of that connection,
//   - the enumerations: value to text, text to value, the tag form of a table, and the
//     catalogue QBEnums.
//
//   auto root = LibraryRoot::ForThread();
//   root->GetEnumText(42, qbEnumIdTable);        // "BillPayment"
//   root->GetEnumValue("Last Month", qbEnumIdDateMacro);  // 6
//
// Threads: ForThread() gives each thread its own root; a root and its connection are used
// from their own thread (events reach other threads through com::Signal).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/accounting/qb_enums.h"

namespace corvalin::accounting {

class QBCompany;
class QBConnection;

class LibraryRoot {
  public:
    // The calling thread's root, created on first use.
    static std::shared_ptr<LibraryRoot> ForThread();

    LibraryRoot();
    ~LibraryRoot();

    // os::CommonDataFolder() as text ($CORVALIN_COMMON_DATA overrides it, for tests).
    std::string CommonDataFolder() const;

    // The thread's shared connection (always the same object for this root).
    std::shared_ptr<QBConnection> SharedConnection();

    // The shared connection's company object.
    std::shared_ptr<QBCompany> Company();

    // The display text of `value` in the enumeration; empty when the enumeration has no
    // such value. ComError 5 for an enumeration id the library does not have.
    std::string GetEnumText(int32_t value, int32_t enumerationId) const;
    // The value whose text (or qbXML word) is `text`, compared without letter case and
    // without spaces; 0 when the text names none. ComError 5 for an unknown enumeration id.
    int32_t GetEnumValue(std::string_view text, int32_t enumerationId) const;
    // The qbXML word of a value ("DataExtDef" for table 64, "Item" for object type 45);
    // empty when the enumeration has no such value. ComError 5 for an unknown id.
    std::string GetEnumTag(int32_t value, int32_t enumerationId) const;

    // The enumeration catalogue.
    const accounting::QBEnums& QBEnums() const { return enums_; }

  private:
    accounting::QBEnums enums_;
    std::shared_ptr<QBConnection> connection_;
};

}  // namespace corvalin::accounting
