// The mirror's catalogue as the reference look-ups read it, and the kinds of list that tables,
// records and reference elements name.
#include "mirror/engine/reference_catalogue.h"

#include <set>

#include "mirror/engine/reference_sql.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"

namespace corvalin::mirror {

namespace detail {

using text::Lower;

ColumnNames ColumnsOf(db::Connection& connection, const std::string& table) {
    ColumnNames names;
    // Lower-case keys let look-ups ignore case, while the value keeps the spelling to be written
    // into statements. Should two names differ in case only, the later one stays.
    for (const auto& column : connection.Columns(table)) names[Lower(column.name)] = column.name;
    return names;
}

// Finds what is kept by the tables version alone. The connection is no part of the key, so two
// connections with different catalogues must not report the same version. A reference returned
// here survives the adding of other versions, since map nodes do not move, but ends when its own
// version is dropped.
Catalogue& CatalogueOf(db::Connection& connection) {
    // Connections belong to one thread; a few are open at once (an engine's, an update's).
    thread_local std::map<uint64_t, Catalogue> kept;
    const uint64_t version = connection.TablesVersion();
    auto found = kept.find(version);
    if (found != kept.end()) return found->second;
    // With versions 3, 5, 8 and 9 kept, a first request for 12 drops 3 and then starts an empty
    // catalogue for 12, which the functions below fill as they need it.
    constexpr std::size_t kKept = 4;
    // Versions only grow: the oldest goes first.
    while (kept.size() >= kKept) kept.erase(kept.begin());
    return kept[version];
}

const std::map<std::string, std::string>& ListedTables(db::Connection& connection) {
    Catalogue& catalogue = CatalogueOf(connection);
    // The optional tells a list not read yet from one read and found empty, so a database without
    // tables is not asked again.
    if (!catalogue.tables) {
        catalogue.tables.emplace();
        for (const std::string& table : connection.TableNames()) {
            (*catalogue.tables)[Lower(table)] = table;
        }
    }
    return *catalogue.tables;
}

// On a server, the columns of every listed table not read yet, in one statement: each table's
// own list costs a round trip, and a run asks for a few dozen.
void ReadAllColumns(db::Connection& connection) {
    const auto& listed = ListedTables(connection);
    Catalogue& catalogue = CatalogueOf(connection);
    // Other dialects leave here with allColumns still false; their columns are read table by
    // table, when one is first asked for.
    if (catalogue.allColumns || connection.dialect() != db::Dialect::MySQL) return;
    std::set<std::string> fresh;
    for (const auto& entry : listed) {
        // The insertion succeeds just for tables without an entry, so column lists read earlier
        // stay as they are and fresh names those this statement has to fill.
        if (catalogue.columns.emplace(entry.first, ColumnNames()).second) fresh.insert(entry.first);
    }
    try {
        auto rs = connection.OpenRecordset(
            "SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS WHERE "
            "TABLE_SCHEMA = DATABASE()",
            {}, db::adOpenForwardOnly, db::adLockReadOnly);
        for (; !rs->Eof(); rs->MoveNext()) {
            const std::string table = Lower(rs->Fields(0L).Value().ToString());
            // The server also returns tables that were read before or are not listed. They must be
            // passed over, because the indexing below would add an entry for an unlisted table.
            if (!fresh.count(table)) continue;
            const std::string column = rs->Fields(1L).Value().ToString();
            catalogue.columns[table][Lower(column)] = column;
        }
    } catch (const com::ComError&) {
        // Nothing half read is kept: each table is asked for on its own.
        for (const std::string& table : fresh) catalogue.columns.erase(table);
    }
    // Set after a failure too, so the large statement is tried once per catalogue and not again
    // for each table.
    catalogue.allColumns = true;
}

// The columns of a listed table (`lower`: its name in lower case); null for no such table.
const ColumnNames* CachedColumns(db::Connection& connection, const std::string& lower) {
    const auto& listed = ListedTables(connection);
    const auto table = listed.find(lower);
    if (table == listed.end()) return nullptr;
    ReadAllColumns(connection);
    Catalogue& catalogue = CatalogueOf(connection);
    auto found = catalogue.columns.find(lower);
    // Reached where the columns were not read in one statement: on a dialect other than MySQL, or
    // after that statement failed.
    if (found == catalogue.columns.end()) {
        found = catalogue.columns.emplace(lower, ColumnsOf(connection, table->second)).first;
    }
    // Points into the cached map. Adding further tables leaves it valid; it ends when the
    // catalogue of this version is dropped.
    return &found->second;
}

std::string Found(const ColumnNames& columns, std::string_view lower) {
    // The name must already be in lower case, as the map has no other keys: "TxnID" finds nothing
    // where "txnid" does. The copy is needed because the map compares std::string keys only.
    const auto found = columns.find(std::string(lower));
    return found == columns.end() ? std::string() : found->second;
}

}  // namespace detail

using namespace detail;
using text::Lower;

// Derives the kind from the element's name, the first matching rule winning: "ItemRef" gives
// "item", "PrefVendorRef" gives "entity" and "DepositToAccountRef" gives "account". An empty
// result means the name does not settle the list, and ColumnReach then treats the column as open
// to entries of any kind. The tests are case-sensitive.
std::string ReferenceKind(std::string_view element) {
    // A list's references are named after it; a parent, a payee or an entity may be of
    // several lists, and so may any name not listed here.
    static constexpr std::pair<std::string_view, std::string_view> kEndings[] = {
        {"AccountRef", "account"},
        {"ClassRef", "class"},
        {"TaxCodeRef", "salestaxcode"},
        {"CurrencyRef", "currency"},
        {"UOMSetRef", "unitofmeasureset"},
        {"UnitOfMeasureSetRef", "unitofmeasureset"},
        {"SiteRef", "inventorysite"},
        {"SiteLocationRef", "inventorysitelocation"},
        {"TermsRef", "terms"},
        {"SalesRepRef", "salesrep"},
        {"TemplateRef", "template"},
        {"PaymentMethodRef", "paymentmethod"},
        {"ShipMethodRef", "shipmethod"},
        {"CustomerMsgRef", "customermsg"},
        {"CustomerTypeRef", "customertype"},
        {"VendorTypeRef", "vendortype"},
        {"JobTypeRef", "jobtype"},
        {"PriceLevelRef", "pricelevel"},
        {"BillingRateRef", "billingrate"},
        {"PayrollItemWageRef", "payrollitemwage"},
        {"PayrollItemNonWageRef", "payrollitemnonwage"},
        {"VehicleRef", "vehicle"},
    };
    if (!element.ends_with("Ref")) return {};
    // Tests the beginning only, so "PayrollItemWageRef" is not taken for an item and goes on to
    // the endings.
    if (element.starts_with("Item")) return "item";
    // Customers and jobs, vendors, employees and other names share one list of names.
    for (std::string_view ending : {"CustomerRef", "VendorRef", "EmployeeRef", "EntityRef"}) {
        if (element.ends_with(ending)) return "entity";
    }
    // No ending in the list is the tail of another, so their order does not matter. A new one that
    // breaks this would have to stand before the shorter ending.
    for (const auto& [ending, kind] : kEndings) {
        if (element.ends_with(ending)) return std::string(kind);
    }
    return {};
}

// Takes the record's name without "Ret" and, apart from items, compares it whole: "VendorRet"
// gives "entity" and "InvoiceRet" gives nothing. The kinds must be spelled as in ReferenceKind,
// because ColumnReach matches an entry to a column by comparing the two strings.
std::string RecordKind(std::string_view recordName) {
    if (!recordName.ends_with("Ret")) return {};
    const std::string_view stem = recordName.substr(0, recordName.size() - 3);
    if (stem == "Customer" || stem == "Vendor" || stem == "Employee" || stem == "OtherName") {
        return "entity";
    }
    // An item's sites are no item.
    if (stem.starts_with("Item") && stem != "ItemSites") return "item";
    // Both sorts of terms share one kind, since a "TermsRef" does not say which of them it names.
    if (stem == "StandardTerms" || stem == "DateDrivenTerms") return "terms";
    static constexpr std::pair<std::string_view, std::string_view> kLists[] = {
        {"Account", "account"},
        {"Class", "class"},
        {"SalesTaxCode", "salestaxcode"},
        {"Currency", "currency"},
        {"UnitOfMeasureSet", "unitofmeasureset"},
        {"InventorySite", "inventorysite"},
        {"SalesRep", "salesrep"},
        {"Template", "template"},
        {"PaymentMethod", "paymentmethod"},
        {"ShipMethod", "shipmethod"},
        {"CustomerMsg", "customermsg"},
        {"CustomerType", "customertype"},
        {"VendorType", "vendortype"},
        {"JobType", "jobtype"},
        {"PriceLevel", "pricelevel"},
        {"BillingRate", "billingrate"},
        {"PayrollItemWage", "payrollitemwage"},
        {"PayrollItemNonWage", "payrollitemnonwage"},
        {"Vehicle", "vehicle"},
    };
    for (const auto& [name, kind] : kLists) {
        if (stem == name) return std::string(kind);
    }
    return {};
}

std::string TableKind(std::string_view table) {
    const std::string lower = Lower(table);
    // Built once, on the first call, by asking RecordKind for each name, so a table and its
    // records cannot end up with different kinds. "DateDrivenTerms" is entered as
    // "datedriventerms" with the kind "terms".
    static const std::map<std::string, std::string> kinds = [] {
        std::map<std::string, std::string> out;
        for (const char* record : {"Customer",           "Vendor",      "Employee",
                                   "OtherName",          "Account",     "Class",
                                   "SalesTaxCode",       "Currency",    "UnitOfMeasureSet",
                                   "InventorySite",      "SalesRep",    "Template",
                                   "PaymentMethod",      "ShipMethod",  "CustomerMsg",
                                   "CustomerType",       "VendorType",  "JobType",
                                   "PriceLevel",         "BillingRate", "PayrollItemWage",
                                   "PayrollItemNonWage", "Vehicle",     "StandardTerms",
                                   "DateDrivenTerms"}) {
            out[Lower(record)] = RecordKind(std::string(record) + "Ret");
        }
        return out;
    }();
    if (const auto found = kinds.find(lower); found != kinds.end()) return found->second;
    // Item tables are recognised by their beginning, as in RecordKind, but on the lower-case name:
    // "iteminventory" gives "item".
    if (lower.starts_with("item") && lower != "itemsites") return "item";
    return {};
}

// Checks the references the schema declares against what this database really has and returns
// those that can be used, with names spelled as listed. The first call for a tables version does
// the work; later ones get a copy of the kept result.
std::vector<ReferenceColumn> ReferenceColumns(db::Connection& connection) {
    if (const auto& kept = CatalogueOf(connection).references) return *kept;
    // A copy, because the indexing further down needs a map that is not const. Each name indexed
    // there has been found by columns() first, so no empty entry arises.
    std::map<std::string, std::string> listed = ListedTables(connection);
    std::map<std::string, ColumnNames>& columnsOf = CatalogueOf(connection).columns;
    ReadAllColumns(connection);
    auto columns = [&](const std::string& lower) -> const ColumnNames* {
        const auto table = listed.find(lower);
        if (table == listed.end()) return nullptr;
        auto found = columnsOf.find(lower);
        if (found == columnsOf.end()) {
            found = columnsOf.emplace(lower, ColumnsOf(connection, table->second)).first;
        }
        return &found->second;
    };
    std::vector<ReferenceColumn> out;
    for (const CatalogueReference& reference : CatalogueReferences(connection.dialect())) {
        // The schema's table names are looked up as given and so have to be in lower case. A table
        // this mirror lacks, or one without the ListID column, is left out rather than reported.
        const ColumnNames* own = columns(reference.table);
        if (!own) continue;
        ReferenceColumn column;
        column.table = listed[reference.table];
        column.listId = Found(*own, Lower(reference.listId));
        if (column.listId.empty()) continue;
        // The element is the column's name without its last seven characters; ReferenceKind gives
        // a kind only if what remains ends in "Ref".
        const std::string_view element =
            std::string_view(column.listId).substr(0, column.listId.size() - 7);
        column.kind = ReferenceKind(element);
        // A list entry's parent is an entry of the same list: a load of another list passes
        // over the column.
        if (column.kind.empty() && text::EqualsNoCase(element, "ParentRef")) {
            column.kind = TableKind(column.table);
        }
        if (!reference.fullName.empty()) column.fullName = Found(*own, Lower(reference.fullName));
        // A table without owners carries the user's mark in its own status column. A row of an
        // owned table is judged by its owner, found by comparing idkey with the owner's key.
        if (reference.owners.empty()) {
            column.status = Found(*own, "status");
        } else {
            column.idKey = Found(*own, "idkey");
            for (const std::string& owner : reference.owners) {
                const ColumnNames* of = columns(owner);
                if (!of) continue;
                // A TxnID column is preferred as the owner's key and ListID is used only where
                // there is none. An owner lacking a key or a status is left out, since no
                // condition on it could be written.
                std::string key = Found(*of, "txnid");
                if (key.empty()) key = Found(*of, "listid");
                const std::string status = Found(*of, "status");
                if (!key.empty() && !status.empty()) {
                    column.owners.push_back({listed[owner], key, status});
                }
            }
        }
        out.push_back(std::move(column));
    }
    // Kept even when empty, so a database without reference columns is not examined again under
    // the same version.
    CatalogueOf(connection).references = out;
    return out;
}

bool HasTable(db::Connection& connection, std::string_view table) {
    // Answers from the kept list, so a table made elsewhere is not seen until the connection's
    // tables version changes.
    return ListedTables(connection).count(Lower(table)) > 0;
}

}  // namespace corvalin::mirror
