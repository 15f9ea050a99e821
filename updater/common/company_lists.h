#pragma once
// Look-ups in the company file for the writers and the reference routines: accounts,
// items, the named lists ("Terms", "Class", "Customer", "Entity", ...), inventory sites, and
// the company's public custom-field definitions.
//
// Each look-up is one qbXML query through the company-file connection (the thread's
// shared one unless another is given). An entry that the company does not hold (no match,
// an id it does not know) is "not found", never an error; any other failure of the
// company is raised as ComError (vbObjectError + its status code, source "QuickBooks").
//
// One thread, like the connection.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accounting/database_writer.h"

namespace corvalin::accounting {
class QBConnection;
}

namespace corvalin::updater {

// What a look-up gives of an entry.
struct ListEntry {
    std::string listID;
    std::string fullName;
    // The record element's kind ("Account", "ItemService", "Customer", ...).
    std::string kind;
    // Accounts: the account type (library enumeration 7); items: the item type
    // (enumeration 6); 0 for other lists.
    int32_t typeCode = 0;
};

// A list read whole, for a query that has no filter to name one entry by.
struct WholeList {
    std::weak_ptr<accounting::QBConnection> connection;
    std::string name;
    std::vector<ListEntry> entries;
};

// One named list of the company, answered by the query of that name ("TermsQueryRq"). A
// query that cannot filter on the element looked up (TemplateQueryRq has neither a ListID
// nor a FullName filter) reads the whole list, once per connection handed to the updater
// state, and the entry is found in it (full names compared without letter case).
class QBList {
  public:
    QBList(std::string name, std::shared_ptr<accounting::QBConnection> connection);

    const std::string& Name() const { return name_; }
    std::optional<ListEntry> FindByListID(std::string_view listID) const;
    std::optional<ListEntry> FindByFullName(std::string_view fullName) const;

  private:
    std::optional<ListEntry> Find(const char* element, std::string_view value) const;
    // The answer of the list's query filtered on `element` (its first entry), or of the
    // whole list when `element` is null.
    std::vector<ListEntry> Query(const char* element, std::string_view value) const;
    // The entries of the whole list (request without filters).
    const std::vector<ListEntry>& WholeEntries() const;

    std::string name_;
    std::shared_ptr<accounting::QBConnection> connection_;
};

class CompanyLists {
  public:
    // The thread's shared connection when `connection` is null.
    explicit CompanyLists(std::shared_ptr<accounting::QBConnection> connection = nullptr);

    QBList Accounts() const;
    QBList Items() const;
    QBList InventorySites() const;
    // The list of that name: the name of a list query of the company's edition without
    // "QueryRq" ("Terms", "SalesTaxCode", "Entity"), letter case ignored. Another name
    // raises ComError 5 ("List not found: " and the name).
    QBList List(std::string_view name) const;

    // The company's custom-field definitions, in order (one DataExtDefQueryRq).
    std::vector<accounting::CustomFieldDefinition> CustomFieldDefinitions() const;
    // The names of the public custom fields assigned to an owner object ("Item",
    // "Customer", "Vendor"), in definition order: CustomField<n> holds entry n.
    std::vector<std::string> CustomFieldNames(std::string_view ownerObject) const;

    const std::shared_ptr<accounting::QBConnection>& Connection() const { return connection_; }

  private:
    std::shared_ptr<accounting::QBConnection> connection_;
};

// The names of the public definitions assigned to an owner object, in order.
std::vector<std::string> CustomFieldNamesOf(
    const std::vector<accounting::CustomFieldDefinition>& definitions,
    std::string_view ownerObject);

// The owner-type codes (library enumeration 2: 14 customers, 20 vendors, 26 employees,
// 45 items, ...) of a definition's AssignToObject words, in order.
std::vector<int32_t> OwnerTypeCodes(const accounting::CustomFieldDefinition& definition);

}  // namespace corvalin::updater
