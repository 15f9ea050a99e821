/*
 * Gives each thread one root object, through which callers reach a connection, its company and the
 * enumeration tables. Company goes through SharedConnection, so asking for either one creates the
 * connection if there is none yet. The enum lookups pick a table by enumeration id, then an entry
 * by code or text.
 */
#include "platform/accounting/library_root.h"

#include "platform/accounting/qb_company.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/module_state.h"
#include "platform/os/paths.h"

namespace corvalin::accounting {

namespace {

// The thread's root, kept in the library's per-thread module state.
struct AccountingThreadState {
    std::shared_ptr<LibraryRoot> root = std::make_shared<LibraryRoot>();
};

}  // namespace

std::shared_ptr<LibraryRoot> LibraryRoot::ForThread() {
    // Returns a shared_ptr copy, so a caller holding it keeps the root alive beyond the thread
    // state.
    return com::ModuleState<AccountingThreadState>::Get().root;
}

LibraryRoot::LibraryRoot() = default;
LibraryRoot::~LibraryRoot() = default;

std::string LibraryRoot::CommonDataFolder() const {
    return os::CommonDataFolder().string();
}

std::shared_ptr<QBConnection> LibraryRoot::SharedConnection() {
    if (!connection_) connection_ = std::make_shared<QBConnection>();
    return connection_;
}

std::shared_ptr<QBCompany> LibraryRoot::Company() {
    return SharedConnection()->Company();
}

std::string LibraryRoot::GetEnumText(int32_t value, int32_t enumerationId) const {
    auto entry = enums_.Item(enumerationId)->FindCode(value);
    return entry ? entry->DescriptionRef() : std::string();
}

int32_t LibraryRoot::GetEnumValue(std::string_view text, int32_t enumerationId) const {
    auto entry = enums_.Item(enumerationId)->FindText(text);
    // Unknown text gives 0, the same result as an entry whose code is 0.
    return entry ? entry->LongCode() : 0;
}

std::string LibraryRoot::GetEnumTag(int32_t value, int32_t enumerationId) const {
    auto entry = enums_.Item(enumerationId)->FindCode(value);
    return entry ? entry->XMLTagRef() : std::string();
}

}  // namespace corvalin::accounting
