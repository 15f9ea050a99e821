#include "updater/common/reference_lookup.h"

#include <cctype>
#include <functional>
#include <optional>

#include "platform/accounting/library_root.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/db_error.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/mirror_names.h"
#include "updater/common/company_lists.h"
#include "updater/common/edition_names.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace {

constexpr const char* kVerifySource = "VerifyListRef";
constexpr const char* kDuplicateKeyText =
    "This key is already associated with an element of the collection Error retreiving ";

[[noreturn]] void RaiseLookup(const std::string& source, const std::string& description) {
    com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), source, description);
}

CompanyLists Lists() {
    return CompanyLists(UpdaterState().qbConnection);
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

struct ColumnPair {
    std::string listId;
    std::string fullName;
};

ColumnPair ListColumns(std::string_view prefix) {
    const std::string p(prefix);
    if (EndsWith(prefix, "Ref") || EndsWith(prefix, "Rf")) return {p + "_ListID", p + "_FullName"};
    return {p + "Ref_ListID", p + "Ref_FullName"};
}

// A full-name column as the look-up takes it (without its surrounding blanks); empty when
// it is blank, holds blanks only, or the table has no such column.
std::string GivenName(db::Recordset& rs, const std::string& column) {
    if (!rs.HasField(column)) return std::string();
    const db::Field& field = rs.Fields(column);
    return IsBlankField(field) ? std::string() : TrimText(FieldText(field));
}

// The full name the mirror's own list table holds for the entry: the name the mirror took
// for it at its last load or read-back, which a row naming it was loaded with. Nothing when
// the mirror has no such table or row.
std::optional<std::string> MirrorFullName(const ListEntry& entry) {
    if (entry.kind.empty() || entry.listID.empty()) return std::nullopt;
    try {
        const std::shared_ptr<db::Connection>& mirror = UpdaterState().dbConnection;
        if (!mirror || mirror->State() != db::adStateOpen) return std::nullopt;
        // The mirror names its tables as the US edition names the records.
        std::string kind = UsNameOf(entry.kind, ThreadCompanyIsUS());
        if (kind.empty()) kind = entry.kind;
        const qbxml::SqlName table = qbxml::MainTable(kind + "Ret", mirror->dialect());
        std::shared_ptr<db::Recordset> rs = mirror->OpenRecordset(
            "SELECT * FROM " + table.sql + " WHERE ListID = ?", {com::Variant(entry.listID)});
        if (rs->Eof()) return std::nullopt;
        // A sales rep is named by its initials.
        for (const char* column : {"FullName", "Name", "Initial"}) {
            if (rs->HasField(column)) return FieldText(rs->Fields(column));
        }
        return std::nullopt;
    } catch (const com::ComError&) {
        return std::nullopt;  // a mirror without the list's table
    }
}

// The entry a row names whose ListID column found `byId`. With the record's `held` reference,
// a full name given beside the ListID is weighed too. A ListID the user left as the record
// holds it stands, unless the name beside it can only be the user's change:
// - a name the company gives the entry, or the record held, is no change;
// - a name the mirror's own list holds for the entry is the one the row was loaded with,
//   whatever the company renamed since (and gave the old name to another entry): stale;
// - a name that names no entry is stale too (the company renamed the entry, or its parent,
//   since the load; the read-back brings the new name);
// - a name that names another entry, beside a ListID whose entry keeps the name the mirror
//   knows, is the user's change: the record moves to that entry. Where the company renamed
//   the entry since the load, or the mirror does not hold it, the name may be either: the
//   row fails, saying how to move it.
// Where the user changed the ListID, it goes beside a name that names no entry; both
// changed (an addition holds nothing) cannot be told apart. `lookedUp` turns the name read
// into the full name looked up (a site's location); `value`, when given, takes the name read
// where one is.
ListEntry ChooseEntry(db::Recordset& rs, const ListEntry& byId, const std::string& listId,
                      const std::string& idColumn, const std::string& nameColumn,
                      const std::optional<HeldRef>& held, const QBList& list,
                      std::string* value = nullptr,
                      const std::function<std::string(const std::string&)>& lookedUp = nullptr) {
    const std::string given = held ? GivenName(rs, nameColumn) : std::string();
    if (given.empty()) return byId;
    if (value) *value = given;
    const std::string name = lookedUp ? lookedUp(given) : given;
    if (SameFullName(byId.fullName, name) || SameFullName(name, held->fullName)) return byId;
    const std::optional<std::string> mirrorName = MirrorFullName(byId);
    if (mirrorName && SameFullName(*mirrorName, name)) return byId;
    std::optional<ListEntry> found = list.FindByFullName(name);
    if (!found && !held->listId.empty()) return byId;
    if (found && listId == held->listId) {
        if (mirrorName && SameFullName(*mirrorName, byId.fullName)) return *found;
        RaiseLookup(nameColumn, nameColumn + " names another entry than " + idColumn +
                                    ", which the company may have renamed since the load: empty " +
                                    idColumn + " to move the record to the entry named, or give " +
                                    nameColumn + " as \"" + byId.fullName +
                                    "\" to keep it. Nothing was sent.");
    }
    RaiseLookup(nameColumn, nameColumn + " names \"" + given + "\" and " + idColumn +
                                " another entry (\"" + byId.fullName +
                                "\"): empty the one you did not change.");
}

// The account or item routine: `kindName` "Account" / "Item".
std::string FetchTypedRef(db::Recordset& rs, std::string_view prefix, int32_t wantedType,
                          bool required, const QBList& list, int32_t enumerationId,
                          const char* kindName, bool listIdInMessage,
                          const std::optional<HeldRef>& held) {
    const std::string p(prefix);
    const std::string idColumn = p + "Ref_ListID";
    const std::string nameColumn = p + "Ref_FullName";
    std::string column = idColumn;
    std::optional<ListEntry> found;
    bool none = false;
    const db::Field& idField = rs.Fields(idColumn);
    if (!IsBlankField(idField)) {
        const std::string listId = FieldText(idField);
        if (listId.empty()) {
            none = true;
        } else {
            found = list.FindByListID(listId);
            if (!found) {
                RaiseLookup(idColumn + " ", listIdInMessage ? "List entry not found: " + listId
                                                            : std::string("List entry not found"));
            }
            found = ChooseEntry(rs, *found, listId, idColumn, nameColumn, held, list);
            if (found->listID != listId) column = nameColumn;
        }
    } else {
        column = nameColumn;
        const db::Field& nameField = rs.Fields(column);
        const std::string fullName = IsBlankField(nameField) ? std::string() : FieldText(nameField);
        if (fullName.empty()) {
            none = true;
        } else {
            found = list.FindByFullName(TrimText(fullName));
            if (!found) RaiseLookup(column, "List entry not found");
        }
    }
    auto typeText = [&] {
        return accounting::LibraryRoot::ForThread()->GetEnumText(wantedType, enumerationId);
    };
    if (none) {
        if (!required) return std::string();
        if (wantedType == 0) RaiseLookup(column, std::string(kindName) + " is required");
        RaiseLookup(column, std::string(kindName) + " type " + typeText() + " is required");
    }
    if (wantedType != 0 && found->typeCode != wantedType) {
        RaiseLookup(column, std::string(kindName) + " type " + typeText() + " is required");
    }
    return found->fullName;
}

// The error handler of the list routines.
[[noreturn]] void Rewrite(const com::ComError& e, std::string_view prefix,
                          const std::string& column, const std::string& listText,
                          const std::string& value) {
    if (e.number == db::adErr::kItemNotFound) {
        com::RaiseError(com::err::kKeyAlreadyExists, kVerifySource, "Field not found:  " + column);
    }
    if (e.number == com::err::kKeyAlreadyExists) {
        com::RaiseError(com::err::kKeyAlreadyExists, kVerifySource,
                        kDuplicateKeyText + listText + " for value " + value);
    }
    // A value that cannot be resolved keeps the column it was read from.
    if (e.number == UpdaterErrorNumber(code::kInvalidValue)) throw;
    com::RaiseError(e.number, std::string(prefix), e.description);
}

}  // namespace

bool SameFullName(std::string_view a, std::string_view b) {
    return text::EqualsNoCase(text::Trim(a), text::Trim(b));
}

std::string FetchAccountRef(db::Recordset& rs, std::string_view prefix, int32_t accountType,
                            bool required, const std::optional<HeldRef>& held) {
    return FetchTypedRef(rs, prefix, accountType, required, Lists().Accounts(),
                         accounting::qbEnumIdAccountType, "Account", true, held);
}

std::string FetchItemRef(db::Recordset& rs, std::string_view prefix, int32_t itemType,
                         bool required, const std::optional<HeldRef>& held) {
    return FetchTypedRef(rs, prefix, itemType, required, Lists().Items(),
                         accounting::qbEnumIdItemType, "Item", false, held);
}

std::string FetchListRef(db::Recordset& rs, std::string_view prefix, std::string& listName,
                         bool required, const std::optional<HeldRef>& held) {
    std::string column;
    std::string value;
    try {
        if (listName.empty()) listName = std::string(prefix);
        const QBList list = Lists().List(listName);
        const ColumnPair columns = ListColumns(EditionName(prefix, ThreadCompanyIsUS()));
        std::optional<ListEntry> found;
        column = columns.listId;
        const db::Field& idField = rs.Fields(column);
        if (!IsBlankField(idField)) {
            value = FieldText(idField);
            if (!value.empty()) {
                found = list.FindByListID(value);
                if (!found) RaiseLookup(column, "List entry not found: " + value);
                const std::string listId = value;
                found =
                    ChooseEntry(rs, *found, listId, column, columns.fullName, held, list, &value);
            }
        } else {
            column = columns.fullName;
            const db::Field& nameField = rs.Fields(column);
            if (!IsBlankField(nameField)) {
                value = FieldText(nameField);
                if (!value.empty()) {
                    found = list.FindByFullName(TrimText(value));
                    if (!found) RaiseLookup(column, "List entry not found: " + value);
                }
            }
        }
        if (!found && required) RaiseLookup(column, "Entry required");
        return found ? found->fullName : std::string();
    } catch (const com::ComError& e) {
        Rewrite(e, prefix, column, listName, value);
    }
}

std::string FetchListRefOptional(db::Recordset& rs, std::string_view parentFullName,
                                 std::string_view prefix, const std::optional<HeldRef>& held) {
    std::string column;
    std::string value;
    try {
        const QBList list = Lists().InventorySites();
        const ColumnPair columns = ListColumns(prefix);
        // A location's name alone is one of the parent site.
        auto lookedUp = [&](const std::string& trimmed) {
            return trimmed.find(':') != std::string::npos
                       ? trimmed
                       : std::string(parentFullName) + ":" + trimmed;
        };
        column = columns.listId;
        const db::Field& idField = rs.Fields(column);
        if (!IsBlankField(idField)) {
            value = FieldText(idField);
            if (value.empty()) return std::string();
            std::optional<ListEntry> found = list.FindByListID(value);
            if (!found) RaiseLookup(column, "List entry not found: " + value);
            const std::string listId = value;
            return ChooseEntry(rs, *found, listId, column, columns.fullName, held, list, &value,
                               lookedUp)
                .fullName;
        }
        column = columns.fullName;
        const db::Field& nameField = rs.Fields(column);
        if (IsBlankField(nameField)) return std::string();
        value = FieldText(nameField);
        if (value.empty()) return std::string();
        std::optional<ListEntry> found = list.FindByFullName(lookedUp(TrimText(value)));
        if (!found) RaiseLookup(column, "List entry not found: " + value);
        return found->fullName;
    } catch (const com::ComError& e) {
        Rewrite(e, prefix, column, "Inventory Site", value);
    }
}

namespace {

// The company's list a reference element names entries of, or nothing.
std::optional<QBList> ListOfReference(std::string_view entity, std::string_view element) {
    const CompanyLists lists;
    if (!EndsWith(element, "Ref")) return std::nullopt;
    if (element == "ParentRef") {
        if (entity.starts_with("Item")) return lists.Items();
        if (entity == "Account") return lists.Accounts();
        element = entity;
    } else {
        element.remove_suffix(3);
    }
    if (EndsWith(element, "Account")) return lists.Accounts();
    if (element.starts_with("Item")) return lists.Items();
    if (EndsWith(element, "Entity")) return lists.List("Entity");
    if (EndsWith(element, "Class")) return lists.List("Class");
    if (EndsWith(element, "TaxCode")) return lists.List("SalesTaxCode");
    if (EndsWith(element, "Vendor")) return lists.List("Vendor");
    if (EndsWith(element, "Customer")) return lists.List("Customer");
    if (element == "Supervisor") return lists.List("Employee");
    // Otherwise the element names its list, maybe after words of its own
    // ("PreferredPaymentMethod": the payment methods).
    for (std::string_view name = element; !name.empty();) {
        try {
            return lists.List(name);
        } catch (const com::ComError& e) {
            if (e.number != com::err::kInvalidProcedureCall) throw;
        }
        size_t next = 1;
        while (next < name.size() && !std::isupper(static_cast<unsigned char>(name[next]))) ++next;
        name.remove_prefix(next);
    }
    return std::nullopt;
}

}  // namespace

std::optional<bool> NamesListEntry(std::string_view entity, std::string_view element,
                                   std::string_view fullName) {
    const std::optional<QBList> list = ListOfReference(entity, element);
    if (!list) return std::nullopt;
    return list->FindByFullName(TrimText(fullName)).has_value();
}

std::optional<bool> StaleFullName(std::string_view entity, std::string_view element,
                                  std::string_view listId, std::string_view fullName) {
    const std::optional<QBList> list = ListOfReference(entity, element);
    if (!list) return std::nullopt;
    if (!listId.empty()) {
        if (const std::optional<ListEntry> entry = list->FindByListID(listId)) {
            const std::optional<std::string> mirrorName = MirrorFullName(*entry);
            if (mirrorName && SameFullName(*mirrorName, fullName)) return true;
        }
    }
    return !list->FindByFullName(TrimText(fullName)).has_value();
}

}  // namespace corvalin::updater
