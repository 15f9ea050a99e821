#include "mirror/engine/list_renames.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>

#include <pugixml.hpp>

#include "mirror/schema/mirror_tables.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/mirror_names.h"

namespace corvalin::mirror {

namespace {

using text::Lower;

// Keys and rows per statement: well inside every database's limit of bound values.
constexpr std::size_t kChunk = 400;

// The temporary table of a carry's entries (key, name), the connection's own.
constexpr const char* kRenameTable = "cv_renames";

std::string Quoted(db::Connection& connection, std::string_view name) {
    return connection.sqlDialect().QuoteIdentifier(name);
}

// A row with one of these in Status waits to be written back (or failed): loads leave it.
std::string Held(const std::string& status) {
    return "UPPER(LTRIM(RTRIM(" + status +
           "))) IN ('ADD', 'UPDATE', 'UPDATEHO', 'DELETE', 'ERROR')";
}

std::string Unheld(const std::string& status) {
    return "(" + status + " IS NULL OR NOT " + Held(status) + ")";
}

std::string Markers(std::size_t count, const char* one) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i ? ", " : "") + std::string(one);
    return out;
}

using ColumnNames = std::map<std::string, std::string>;  // lower case -> as listed

ColumnNames ColumnsOf(db::Connection& connection, const std::string& table) {
    ColumnNames names;
    for (const auto& column : connection.Columns(table)) names[Lower(column.name)] = column.name;
    return names;
}

// What was read of a mirror's catalogue, kept while the connection's tables version holds: a
// run reads it once, and again only after one of its statements changed a table.
struct Catalogue {
    std::optional<std::map<std::string, std::string>> tables;  // lower case -> as listed
    std::map<std::string, ColumnNames> columns;                // by lower-case table
    std::optional<std::vector<ReferenceColumn>> references;
    bool indexesChecked = false;
    bool allColumns = false;  // every listed table's columns read in one statement
};

Catalogue& CatalogueOf(db::Connection& connection) {
    // Connections belong to one thread; a few are open at once (an engine's, an update's).
    thread_local std::map<uint64_t, Catalogue> kept;
    const uint64_t version = connection.TablesVersion();
    auto found = kept.find(version);
    if (found != kept.end()) return found->second;
    constexpr std::size_t kKept = 4;
    // Versions only grow: the oldest goes first.
    while (kept.size() >= kKept) kept.erase(kept.begin());
    return kept[version];
}

const std::map<std::string, std::string>& ListedTables(db::Connection& connection) {
    Catalogue& catalogue = CatalogueOf(connection);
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
    if (catalogue.allColumns || connection.dialect() != db::Dialect::MySQL) return;
    std::set<std::string> fresh;
    for (const auto& entry : listed) {
        if (catalogue.columns.emplace(entry.first, ColumnNames()).second) fresh.insert(entry.first);
    }
    try {
        auto rs = connection.OpenRecordset(
            "SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS WHERE "
            "TABLE_SCHEMA = DATABASE()",
            {}, db::adOpenForwardOnly, db::adLockReadOnly);
        for (; !rs->Eof(); rs->MoveNext()) {
            const std::string table = Lower(rs->Fields(0L).Value().ToString());
            if (!fresh.count(table)) continue;
            const std::string column = rs->Fields(1L).Value().ToString();
            catalogue.columns[table][Lower(column)] = column;
        }
    } catch (const com::ComError&) {
        // Nothing half read is kept: each table is asked for on its own.
        for (const std::string& table : fresh) catalogue.columns.erase(table);
    }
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
    if (found == catalogue.columns.end()) {
        found = catalogue.columns.emplace(lower, ColumnsOf(connection, table->second)).first;
    }
    return &found->second;
}

std::string Found(const ColumnNames& columns, std::string_view lower) {
    const auto found = columns.find(std::string(lower));
    return found == columns.end() ? std::string() : found->second;
}

// The condition that keeps a reference row the user marked: its own Status, or its owner's.
std::string Unmarked(db::Connection& connection, const ReferenceColumn& column,
                     const std::string& table) {
    if (!column.status.empty()) {
        return " AND " + Unheld(table + "." + Quoted(connection, column.status));
    }
    std::string out;
    if (column.idKey.empty()) return out;
    for (const ReferenceColumn::Owner& owner : column.owners) {
        const std::string o = Quoted(connection, owner.table);
        out += " AND NOT EXISTS (SELECT 1 FROM " + o + " WHERE " + o + "." +
               Quoted(connection, owner.key) + " = " + table + "." +
               Quoted(connection, column.idKey) + " AND " +
               Held(o + "." + Quoted(connection, owner.status)) + ")";
    }
    return out;
}

// Which of `froms` (each "<tables> WHERE <condition>", with its bound values) holds a row:
// one statement per hundred, where a statement of each one's own costs a preparation and, on
// a server, a round trip.
std::vector<bool> HoldRows(db::Connection& connection, const std::vector<std::string>& froms,
                           const std::vector<std::vector<com::Variant>>& params) {
    std::vector<bool> holding(froms.size());
    const char* dual = connection.dialect() == db::Dialect::MySQL ? " FROM DUAL" : "";
    constexpr std::size_t kPerStatement = 100;
    for (std::size_t at = 0; at < froms.size(); at += kPerStatement) {
        std::string select;
        std::vector<com::Variant> values;
        const std::size_t end = std::min(froms.size(), at + kPerStatement);
        for (std::size_t i = at; i < end; ++i) {
            if (i > at) select += " UNION ALL ";
            select += "SELECT " + std::to_string(i) + dual + " WHERE EXISTS (SELECT 1 FROM " +
                      froms[i] + ")";
            values.insert(values.end(), params[i].begin(), params[i].end());
        }
        auto rs =
            connection.OpenRecordset(select, values, db::adOpenForwardOnly, db::adLockReadOnly);
        for (; !rs->Eof(); rs->MoveNext()) {
            const std::size_t i = std::size_t(rs->Fields(0L).Value().ToLong());
            if (i < holding.size()) holding[i] = true;
        }
    }
    return holding;
}

}  // namespace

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
    if (element.starts_with("Item")) return "item";
    // Customers and jobs, vendors, employees and other names share one list of names.
    for (std::string_view ending : {"CustomerRef", "VendorRef", "EmployeeRef", "EntityRef"}) {
        if (element.ends_with(ending)) return "entity";
    }
    for (const auto& [ending, kind] : kEndings) {
        if (element.ends_with(ending)) return std::string(kind);
    }
    return {};
}

std::string RecordKind(std::string_view recordName) {
    if (!recordName.ends_with("Ret")) return {};
    const std::string_view stem = recordName.substr(0, recordName.size() - 3);
    if (stem == "Customer" || stem == "Vendor" || stem == "Employee" || stem == "OtherName") {
        return "entity";
    }
    // An item's sites are no item.
    if (stem.starts_with("Item") && stem != "ItemSites") return "item";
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

std::vector<ReferenceColumn> ReferenceColumns(db::Connection& connection) {
    if (const auto& kept = CatalogueOf(connection).references) return *kept;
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
        const ColumnNames* own = columns(reference.table);
        if (!own) continue;
        ReferenceColumn column;
        column.table = listed[reference.table];
        column.listId = Found(*own, Lower(reference.listId));
        if (column.listId.empty()) continue;
        const std::string_view element =
            std::string_view(column.listId).substr(0, column.listId.size() - 7);
        column.kind = ReferenceKind(element);
        // A list entry's parent is an entry of the same list: a load of another list passes
        // over the column.
        if (column.kind.empty() && text::EqualsNoCase(element, "ParentRef")) {
            column.kind = TableKind(column.table);
        }
        if (!reference.fullName.empty()) column.fullName = Found(*own, Lower(reference.fullName));
        if (reference.owners.empty()) {
            column.status = Found(*own, "status");
        } else {
            column.idKey = Found(*own, "idkey");
            for (const std::string& owner : reference.owners) {
                const ColumnNames* of = columns(owner);
                if (!of) continue;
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
    CatalogueOf(connection).references = out;
    return out;
}

void ReplaceReferenceKey(db::Connection& connection, const std::vector<ReferenceColumn>& columns,
                         std::string_view oldKey, std::string_view newKey, std::string_view kind) {
    if (oldKey.empty() || oldKey == newKey) return;
    const std::vector<com::Variant> params = {com::Variant(std::string(newKey)),
                                              com::Variant(std::string(oldKey))};
    // Each statement finds its rows by the column's index.
    for (const ReferenceColumn& column : columns) {
        if (!kind.empty() && !column.kind.empty() && column.kind != kind) continue;
        const std::string key = Quoted(connection, column.listId);
        connection.Execute("UPDATE " + Quoted(connection, column.table) + " SET " + key +
                               " = ? WHERE " + key + " = ?",
                           params);
    }
}

bool HasTable(db::Connection& connection, std::string_view table) {
    return ListedTables(connection).count(Lower(table)) > 0;
}

bool MakeMissingIndexes(db::Connection& connection,
                        const std::vector<std::pair<std::string, std::string>>& columns) {
    const db::Dialect dialect = connection.dialect();
    // Indexes an account may not make are not asked for again in this process.
    static std::mutex mutex;
    static std::set<std::string> refused;
    std::set<std::string> present;
    auto rs = connection.OpenRecordset(
        dialect == db::Dialect::MySQL
            ? "SELECT DISTINCT INDEX_NAME FROM information_schema.STATISTICS WHERE "
              "TABLE_SCHEMA = DATABASE()"
            : "SELECT name FROM sqlite_master WHERE type = 'index'",
        {}, db::adOpenForwardOnly, db::adLockReadOnly);
    for (; !rs->Eof(); rs->MoveNext()) {
        const com::Variant name = rs->Fields(0L).Value();
        if (!name.IsNull()) present.insert(Lower(name.ToString()));
    }
    rs.reset();
    bool made = false;
    for (const auto& [table, column] : columns) {
        const std::string name = ReferenceIndexName(table, column);
        if (present.count(Lower(name))) continue;
        const std::string key = connection.ConnectionString() + "\n" + name;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (refused.count(key)) continue;
        }
        try {
            connection.Execute(ReferenceIndexStatement(dialect, Quoted(connection, table),
                                                       Quoted(connection, column)));
            made = true;
        } catch (const com::ComError&) {
            const std::lock_guard<std::mutex> lock(mutex);
            refused.insert(key);
        }
    }
    return made;
}

void EnsureReferenceIndexes(db::Connection& connection) {
    const db::Dialect dialect = connection.dialect();
    if (dialect != db::Dialect::SQLite && dialect != db::Dialect::MySQL) return;
    // On a server an index made inside the caller's transaction would end it.
    if (dialect == db::Dialect::MySQL && connection.InTransaction()) return;
    if (CatalogueOf(connection).indexesChecked) return;
    const std::vector<ReferenceColumn> columns = ReferenceColumns(connection);
    std::vector<std::pair<std::string, std::string>> keys;
    keys.reserve(columns.size());
    for (const ReferenceColumn& column : columns) keys.emplace_back(column.table, column.listId);
    // What was made is known: the next look is the next run's.
    if (MakeMissingIndexes(connection, keys)) CatalogueOf(connection).references = columns;
    CatalogueOf(connection).indexesChecked = true;
}

bool EnsureKnownNames(db::Connection& connection) {
    // Asked before every load and carry: one look at the table itself, not the list of every
    // table (on a server a round trip that reads the whole catalogue). A failed statement
    // leaves the caller's transaction as it was on both databases.
    const db::Dialect dialect = connection.dialect();
    if (dialect == db::Dialect::SQLite || dialect == db::Dialect::MySQL) {
        try {
            connection.OpenRecordset(
                "SELECT 1 FROM " + Quoted(connection, kKnownNamesTable) + " WHERE 1 = 0", {},
                db::adOpenForwardOnly, db::adLockReadOnly);
            return true;
        } catch (const com::ComError&) {
        }
    }
    if (connection.TableExists(kKnownNamesTable)) return true;
    if (connection.dialect() != db::Dialect::SQLite && connection.InTransaction()) return false;
    try {
        for (const std::string& statement : KnownNamesStatements(connection.dialect())) {
            connection.Execute(statement);
        }
    } catch (const com::ComError&) {
        // An account that may not create tables: the names are not kept, as before the table.
        return connection.TableExists(kKnownNamesTable);
    }
    // A mirror an earlier build made: the names its lists hold now, but for the rows that
    // wait to be written back (those may be the user's), and the names its references hold
    // beside each ListID (a list may never have been loaded, or loaded after its documents).
    const std::string known = Quoted(connection, kKnownNamesTable);
    for (const std::string& table : connection.TableNames()) {
        const std::string kind = TableKind(table);
        if (kind.empty() || !IsBuiltMirrorTable(table)) continue;
        const ColumnNames columns = ColumnsOf(connection, table);
        std::string name = Found(columns, "fullname");
        if (name.empty()) name = Found(columns, "name");
        if (name.empty()) name = Found(columns, "initial");
        const std::string key = Found(columns, "listid");
        if (name.empty() || key.empty() || !Found(columns, "txnid").empty()) continue;
        const std::string status = Found(columns, "status");
        connection.Execute(
            "INSERT INTO " + known + " (ListKind, ListID, FullName) SELECT ?, " +
                Quoted(connection, key) + ", " + Quoted(connection, name) + " FROM " +
                Quoted(connection, table) + " WHERE " + Quoted(connection, key) +
                " IS NOT NULL AND " + Quoted(connection, name) + " IS NOT NULL" +
                (status.empty() ? std::string() : " AND " + Unheld(Quoted(connection, status))),
            {com::Variant(kind)});
    }
    for (const ReferenceColumn& column : ReferenceColumns(connection)) {
        if (column.fullName.empty()) continue;
        const std::string table = Quoted(connection, column.table);
        const std::string key = table + "." + Quoted(connection, column.listId);
        const std::string name = table + "." + Quoted(connection, column.fullName);
        try {
            connection.Execute(
                "INSERT INTO " + known + " (ListKind, ListID, FullName) SELECT DISTINCT ?, " + key +
                    ", " + name + " FROM " + table + " WHERE " + key + " IS NOT NULL AND " + key +
                    " <> '' AND " + name + " IS NOT NULL AND " + name +
                    " <> '' AND NOT EXISTS (SELECT 1 FROM " + known + " f WHERE f.ListID = " + key +
                    " AND f.FullName = " + name + ")",
                {com::Variant(column.kind)});
        } catch (const com::ComError&) {
            // A column the table cannot take (a user's wider one): the others still seed it.
        }
    }
    return true;
}

bool KeepKnownNames(db::Connection& connection, const std::vector<EntryName>& names,
                    KnownNamesRoad* road) {
    if (names.empty()) return true;
    if (!road || !road->known) {
        if (!EnsureKnownNames(connection)) return false;
        if (road) road->known = true;
    }
    const std::string known = Quoted(connection, kKnownNamesTable);
    const db::Dialect dialect = connection.dialect();
    const auto oneByOne = [&] {
        for (const EntryName& entry : names) {
            connection.Execute(
                "INSERT INTO " + known + " (ListKind, ListID, FullName) SELECT ?, ?, ?" +
                    (dialect == db::Dialect::MySQL ? " FROM DUAL" : "") +
                    " WHERE NOT EXISTS (SELECT 1 FROM " + known +
                    " WHERE ListID = ? AND FullName = ?)",
                {com::Variant(entry.kind), com::Variant(entry.key), com::Variant(entry.name),
                 com::Variant(entry.key), com::Variant(entry.name)});
        }
    };
    if (dialect != db::Dialect::SQLite && dialect != db::Dialect::MySQL) {
        oneByOne();
        return true;
    }
    // One statement for them all, from a table of the session's own.
    constexpr const char* kLearned = "cv_learned_names";
    if (!road || !road->learned) {
        try {
            connection.Execute(
                dialect == db::Dialect::MySQL
                    ? std::string("CREATE TEMPORARY TABLE IF NOT EXISTS ") + kLearned +
                          " (k VARCHAR(255) NOT NULL, n VARCHAR(255) NOT NULL, t VARCHAR(40) NOT "
                          "NULL) DEFAULT CHARSET=utf8mb4"
                    : std::string("CREATE TEMP TABLE IF NOT EXISTS ") + kLearned +
                          " (k TEXT NOT NULL, n TEXT NOT NULL, t TEXT NOT NULL)");
        } catch (const com::ComError&) {
            // An account that may only read and write rows may not make a table of its own.
            oneByOne();
            return true;
        }
        if (road) road->learned = true;
    }
    // Emptied before it is filled, not after: what a call leaves there is no name of the next.
    connection.Execute(std::string("DELETE FROM ") + kLearned);
    for (std::size_t at = 0; at < names.size(); at += kChunk) {
        const std::size_t count = std::min(kChunk, names.size() - at);
        std::vector<com::Variant> params;
        for (std::size_t i = 0; i < count; ++i) {
            params.emplace_back(names[at + i].key);
            params.emplace_back(names[at + i].name);
            params.emplace_back(names[at + i].kind);
        }
        connection.Execute(std::string("INSERT INTO ") + kLearned + " (k, n, t) VALUES " +
                               Markers(count, "(?, ?, ?)"),
                           params);
    }
    // An outer join rather than NOT EXISTS, as for a carry's names: a server runs a dependent
    // subquery per name.
    connection.Execute("INSERT INTO " + known +
                       " (ListKind, ListID, FullName) SELECT DISTINCT c.t, c.k, c.n FROM " +
                       kLearned + " c LEFT JOIN " + known +
                       " f ON f.ListID = c.k AND f.FullName = c.n WHERE f.ListID IS NULL");
    return true;
}

bool IsKnownName(db::Connection& connection, std::string_view listId, std::string_view name) {
    const std::string wanted(text::Trim(name));
    if (listId.empty() || wanted.empty() || !connection.TableExists(kKnownNamesTable)) {
        return false;
    }
    auto rs = connection.OpenRecordset(
        "SELECT FullName FROM " + Quoted(connection, kKnownNamesTable) + " WHERE ListID = ?",
        {com::Variant(std::string(listId))}, db::adOpenForwardOnly, db::adLockReadOnly);
    for (; !rs->Eof(); rs->MoveNext()) {
        const com::Variant known = rs->Fields(0L).Value();
        if (!known.IsNull() && text::EqualsNoCase(text::Trim(known.ToString()), wanted)) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> EntriesKnownBy(db::Connection& connection, std::string_view name) {
    const std::string wanted(text::Trim(name));
    std::vector<std::string> out;
    if (wanted.empty() || !connection.TableExists(kKnownNamesTable)) return out;
    auto rs = connection.OpenRecordset(
        "SELECT ListID, FullName FROM " + Quoted(connection, kKnownNamesTable) +
            " WHERE LOWER(LTRIM(RTRIM(FullName))) = LOWER(?)",
        {com::Variant(wanted)}, db::adOpenForwardOnly, db::adLockReadOnly);
    for (; !rs->Eof(); rs->MoveNext()) {
        const com::Variant key = rs->Fields(0L).Value();
        const com::Variant known = rs->Fields(1L).Value();
        if (key.IsNull() || known.IsNull() ||
            !text::EqualsNoCase(text::Trim(known.ToString()), wanted)) {
            continue;
        }
        std::string listId = key.ToString();
        if (std::find(out.begin(), out.end(), listId) == out.end()) out.push_back(listId);
    }
    return out;
}

std::string TableKind(std::string_view table) {
    const std::string lower = Lower(table);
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
    if (lower.starts_with("item") && lower != "itemsites") return "item";
    return {};
}

namespace {

// Which reference columns a carry of `entries` writes: those with a name, of a kind one of the
// entries may be (a reference of one list's kind is passed over when no entry may be of that
// list), and not `settled`.
class ColumnReach {
  public:
    ColumnReach(const std::vector<EntryName>& entries,
                const std::function<bool(const ReferenceColumn&)>& settled)
        : settled_(settled) {
        for (const EntryName& entry : entries) kinds_.insert(entry.kind);
    }
    bool operator()(const ReferenceColumn& column) const {
        return !column.fullName.empty() &&
               (column.kind.empty() || kinds_.count("") || kinds_.count(column.kind)) &&
               !(settled_ && settled_(column));
    }

  private:
    std::set<std::string> kinds_;
    const std::function<bool(const ReferenceColumn&)>& settled_;
};

}  // namespace

int CarryEntryNames(db::Connection& connection, const std::vector<ReferenceColumn>& columns,
                    const std::vector<EntryName>& entries, bool fromUnmarked,
                    const std::function<bool(const ReferenceColumn&)>& settled) {
    if (entries.empty()) return 0;
    const int carried = int(entries.size());
    const bool formers = EnsureKnownNames(connection);
    const std::string formerTable = Quoted(connection, kKnownNamesTable);
    const ColumnReach reaches(entries, settled);
    // Whether a reference row is carried: not marked, or naming the entry by a name the mirror
    // has known it by. `table` qualifies the row's columns.
    auto carriedRow = [&](const ReferenceColumn& column, const std::string& table,
                          std::vector<com::Variant>& params) {
        const std::string unmarked = Unmarked(connection, column, table);
        if (unmarked.empty()) return std::string();
        std::string known;
        if (formers) {
            known = " OR EXISTS (SELECT 1 FROM " + formerTable + " f WHERE f.ListID = " + table +
                    "." + Quoted(connection, column.listId) + " AND f.FullName = " + table + "." +
                    Quoted(connection, column.fullName);
            if (!column.kind.empty()) {
                known += " AND f.ListKind = ?";
                params.emplace_back(column.kind);
            }
            known += ")";
        }
        return " AND ((1 = 1" + unmarked + ")" + known + ")";
    };
    const db::Dialect dialect = connection.dialect();
    if (dialect != db::Dialect::SQLite && dialect != db::Dialect::MySQL) {
        // No temporary table of this form: each entry on its own.
        for (const EntryName& entry : entries) {
            if (!formers) break;
            for (const std::string& name : {entry.former, entry.name}) {
                if (name.empty()) continue;
                connection.Execute(
                    "INSERT INTO " + formerTable + " (ListKind, ListID, FullName) SELECT ?, ?, ? " +
                        "WHERE NOT EXISTS (SELECT 1 FROM " + formerTable +
                        " WHERE ListID = ? AND FullName = ?)",
                    {com::Variant(entry.kind), com::Variant(entry.key), com::Variant(name),
                     com::Variant(entry.key), com::Variant(name)});
            }
        }
        for (const ReferenceColumn& column : columns) {
            if (!reaches(column)) continue;
            const std::string table = Quoted(connection, column.table);
            const std::string name = table + "." + Quoted(connection, column.fullName);
            for (const EntryName& entry : entries) {
                if (!column.kind.empty() && !entry.kind.empty() && entry.kind != column.kind) {
                    continue;
                }
                std::vector<com::Variant> params = {
                    com::Variant(entry.name), com::Variant(entry.key), com::Variant(entry.name)};
                const std::string text =
                    "UPDATE " + table + " SET " + Quoted(connection, column.fullName) +
                    " = ? WHERE " + table + "." + Quoted(connection, column.listId) + " = ? AND (" +
                    name + " IS NULL OR " + name + " <> ?)" + carriedRow(column, table, params);
                connection.Execute(text, params);
            }
        }
        return carried;
    }
    // All the entries at once, from a keyed table of the session's own (on disk on a server:
    // a whole load's entries may not fit a memory table). Its key takes a ListID whole: on a
    // server that asks for the DYNAMIC row format, whatever the server's default.
    connection.Execute(
        dialect == db::Dialect::MySQL
            ? std::string("CREATE TEMPORARY TABLE IF NOT EXISTS ") + kRenameTable +
                  " (k VARCHAR(255) NOT NULL PRIMARY KEY, n VARCHAR(255) NULL, "
                  "t VARCHAR(40) NOT NULL, o VARCHAR(255) NULL) DEFAULT CHARSET=utf8mb4 "
                  "ROW_FORMAT=DYNAMIC"
            : std::string("CREATE TEMP TABLE IF NOT EXISTS ") + kRenameTable +
                  " (k TEXT NOT NULL PRIMARY KEY, n TEXT, t TEXT NOT NULL, o TEXT) WITHOUT ROWID");
    connection.Execute(std::string("DELETE FROM ") + kRenameTable);
    bool anyFormer = false;
    for (std::size_t at = 0; at < entries.size(); at += kChunk) {
        const std::size_t count = std::min(kChunk, entries.size() - at);
        std::vector<com::Variant> params;
        for (std::size_t i = 0; i < count; ++i) {
            const EntryName& entry = entries[at + i];
            params.emplace_back(entry.key);
            params.emplace_back(entry.name);
            params.emplace_back(entry.kind);
            if (entry.former.empty() || entry.former == entry.name) {
                params.emplace_back();
            } else {
                params.emplace_back(entry.former);
                anyFormer = true;
            }
        }
        connection.Execute(std::string("INSERT INTO ") + kRenameTable + " (k, n, t, o) VALUES " +
                               Markers(count, "(?, ?, ?, ?)"),
                           params);
    }
    if (formers) {
        // The names the entries had and have now, each once. An outer join rather than NOT
        // EXISTS: a server runs a dependent subquery per entry, at several times the cost of
        // the same index look-up made as a join.
        for (const char* column : {"o", "n"}) {
            if (std::string_view(column) == "o" && !anyFormer) continue;
            const std::string c = std::string("c.") + column;
            connection.Execute("INSERT INTO " + formerTable +
                               " (ListKind, ListID, FullName) SELECT c.t, c.k, " + c + " FROM " +
                               kRenameTable + " c LEFT JOIN " + formerTable +
                               " f ON f.ListID = c.k AND f.FullName = " + c + " WHERE " + c +
                               " IS NOT NULL AND f.ListID IS NULL");
        }
    }
    // What each reached column's statements join and compare.
    struct Reached {
        const ReferenceColumn* column;
        std::string table, key, name, joined, differs, ofKind;
        std::vector<com::Variant> kindParams;
    };
    std::vector<Reached> reached;
    for (const ReferenceColumn& column : columns) {
        if (!reaches(column)) continue;
        Reached& r = reached.emplace_back();
        r.column = &column;
        if (!column.kind.empty()) {
            r.ofKind = " AND (c.t = ? OR c.t = '')";
            r.kindParams.emplace_back(column.kind);
        }
        r.table = Quoted(connection, column.table);
        r.key = r.table + "." + Quoted(connection, column.listId);
        r.name = r.table + "." + Quoted(connection, column.fullName);
        // Rows naming an entry otherwise than the company, the only ones the statements below
        // touch. The carry's entries lead, each finding its rows by the column's index: the
        // cost follows the rows naming them, not the table's size.
        r.joined = std::string(kRenameTable) +
                   (dialect == db::Dialect::MySQL ? " c STRAIGHT_JOIN " : " c CROSS JOIN ") +
                   r.table + " ON c.k = " + r.key;
        r.differs = dialect == db::Dialect::MySQL
                        ? "(" + r.name + " IS NULL OR BINARY " + r.name + " <> BINARY c.n)"
                        : "(" + r.name + " IS NULL OR " + r.name + " <> c.n)";
    }
    // Most reached columns hold no row to carry (empty tables, references that may name several
    // lists, documents of other entries): one look finds those that do, a statement per
    // hundred columns, where a statement of each column's own cost a preparation and, on a
    // server, a round trip. A whole load of a list whose names the documents already hold
    // (a fresh populate) writes nothing.
    std::vector<bool> toCarry;
    try {
        std::vector<std::string> froms;
        std::vector<std::vector<com::Variant>> params;
        for (const Reached& r : reached) {
            froms.push_back(r.joined + " WHERE " + r.differs + r.ofKind);
            params.push_back(r.kindParams);
        }
        toCarry = HoldRows(connection, froms, params);
    } catch (const com::ComError&) {
        // A server that opens a temporary table only once in a statement (MySQL; MariaDB
        // takes it) refuses the look above, leaving the transaction as it was: one look per
        // column instead.
        toCarry.assign(reached.size(), false);
        for (std::size_t i = 0; i < reached.size(); ++i) {
            const Reached& r = reached[i];
            auto rs = connection.OpenRecordset(
                "SELECT 1 FROM " + r.joined + " WHERE " + r.differs + r.ofKind + " LIMIT 1",
                r.kindParams, db::adOpenForwardOnly, db::adLockReadOnly);
            toCarry[i] = !rs->Eof();
        }
    }
    for (std::size_t i = 0; i < reached.size(); ++i) {
        if (!toCarry[i]) continue;
        const ReferenceColumn* column = reached[i].column;
        const std::string& table = reached[i].table;
        const std::string& key = reached[i].key;
        const std::string& name = reached[i].name;
        const std::string& joined = reached[i].joined;
        const std::string& differs = reached[i].differs;
        const std::string& ofKind = reached[i].ofKind;
        const std::vector<com::Variant>& kindParams = reached[i].kindParams;
        if (formers && fromUnmarked) {
            // The names the company gave an entry the mirror's list did not hold, as the rows
            // not marked were loaded with them: names the mirror has known it by.
            std::vector<com::Variant> params = kindParams;
            const std::string unmarked = Unmarked(connection, *column, table);
            connection.Execute("INSERT INTO " + formerTable +
                                   " (ListKind, ListID, FullName) SELECT DISTINCT c.t, c.k, " +
                                   name + " FROM " + joined + " WHERE c.o IS NULL AND " + name +
                                   " IS NOT NULL AND " + name + " <> c.n" + ofKind + unmarked +
                                   " AND NOT EXISTS (SELECT 1 FROM " + formerTable +
                                   " f WHERE f.ListID = c.k AND f.FullName = " + name + ")",
                               params);
        }
        // The marks (a row's Status, a line's owners) and the names known are read only for
        // the rows whose name differs: read for every row, they cost many times the scan.
        if (dialect == db::Dialect::MySQL) {
            // Names compared byte for byte: a rename may change only letter case or spaces.
            // A row that is not carried is not joined: the server writes the rows it joins in
            // a second pass, looking each up again, so a row set to itself still cost that.
            std::vector<com::Variant> params = kindParams;
            const std::string carry = carriedRow(*column, table, params);
            connection.Execute(
                "UPDATE " + joined + " SET " + name + " = c.n WHERE " + differs + ofKind + carry,
                params);
        } else {
            const std::string x = "x." + Quoted(connection, column->listId);
            const std::string xName = "x." + Quoted(connection, column->fullName);
            std::vector<com::Variant> params = kindParams;
            const std::string carry = carriedRow(*column, table, params);
            connection.Execute(
                "UPDATE " + table + " SET " + Quoted(connection, column->fullName) +
                    " = (SELECT c.n FROM " + kRenameTable + " AS c WHERE c.k = " + key +
                    ") WHERE " + table + ".rowid IN (SELECT x.rowid FROM " + kRenameTable +
                    " AS c CROSS JOIN " + table + " AS x ON c.k = " + x + " WHERE (" + xName +
                    " IS NULL OR " + xName + " <> c.n)" + ofKind + ")" + carry,
                params);
        }
    }
    return carried;
}

const RenameCarry::ListTable& RenameCarry::Table(db::Connection& connection,
                                                 std::string_view table) {
    const std::string lower = Lower(table);
    auto found = tables_.find(lower);
    if (found != tables_.end()) return found->second;
    const auto& tables = ListedTables(connection);
    ListTable entry;
    const auto listed = tables.find(lower);
    // Only the mirror's own list tables: a name the load was given is never a user's table.
    if (listed != tables.end() && IsBuiltMirrorTable(lower)) {
        const ColumnNames columns = *CachedColumns(connection, lower);
        entry.name = Found(columns, "fullname");
        if (entry.name.empty()) entry.name = Found(columns, "name");
        // A sales rep is named by its initials.
        if (entry.name.empty()) entry.name = Found(columns, "initial");
        entry.status = Found(columns, "status");
        // A document's table has no name of its own to carry.
        if (!Found(columns, "listid").empty() && Found(columns, "txnid").empty() &&
            !entry.name.empty()) {
            entry.listed = listed->second;
        }
    }
    return tables_.emplace(lower, std::move(entry)).first->second;
}

void RenameCarry::ReadRows(db::Connection& connection, const ListTable& list,
                           const std::vector<std::string>& keys,
                           std::map<std::string, ListRow>& read) {
    std::string select =
        "SELECT " + Quoted(connection, "ListID") + ", " + Quoted(connection, list.name) +
        (list.status.empty() ? std::string(", NULL") : ", " + Quoted(connection, list.status)) +
        " FROM " + Quoted(connection, list.listed);
    std::vector<com::Variant> params;
    if (!keys.empty()) {
        select +=
            " WHERE " + Quoted(connection, "ListID") + " IN (" + Markers(keys.size(), "?") + ")";
        for (const std::string& key : keys) params.emplace_back(key);
    }
    auto rs = connection.OpenRecordset(select, params, db::adOpenForwardOnly, db::adLockReadOnly);
    for (; !rs->Eof(); rs->MoveNext()) {
        const com::Variant key = rs->Fields(0L).Value();
        if (key.IsNull()) continue;
        const com::Variant name = rs->Fields(1L).Value();
        const com::Variant status = rs->Fields(2L).Value();
        ListRow& row = read[key.ToString()];
        row.name = name.IsNull() ? std::string() : name.ToString();
        if (!status.IsNull()) {
            const std::string s = text::Upper(text::TrimSpaces(status.ToString()));
            row.held =
                s == "ADD" || s == "UPDATE" || s == "UPDATEHO" || s == "DELETE" || s == "ERROR";
        }
    }
}

void RenameCarry::Note(db::Connection& connection, const pugi::xml_document& response,
                       std::string_view table) {
    struct Brought {
        std::string key, name, own, kind;
    };
    std::vector<Brought> brought;
    for (pugi::xml_node answer : response.child("QBXML").child("QBXMLMsgsRs").children()) {
        for (pugi::xml_node record : answer.children()) {
            if (record.type() != pugi::node_element ||
                !std::string_view(record.name()).ends_with("Ret")) {
                continue;
            }
            NoteReferences(record, RecordKind(record.name()));
            if (record.child("TxnID")) continue;
            std::string key = record.child_value("ListID");
            std::string name = record.child_value("FullName");
            if (name.empty()) name = record.child_value("Name");
            if (name.empty()) name = record.child_value("Initial");
            if (key.empty() || name.empty()) continue;
            brought.push_back({std::move(key), std::move(name),
                               Lower(qbxml::MainTable(record.name(), connection.dialect()).name),
                               RecordKind(record.name())});
        }
    }
    if (brought.empty()) return;
    const std::string target = Lower(table);
    if (std::find(noted_.begin(), noted_.end(), target) == noted_.end()) noted_.push_back(target);
    // Only what is new to the mirror or named otherwise there. A whole load reads the list
    // it replaces once, before its first write; a refresh reads the rows of the keys it
    // brings. Also read by key: for an aggregate list, the entry's own list, whose load
    // carried the name already when it holds it.
    std::map<std::string, std::map<std::string, ListRow>> rows;  // table -> key -> row
    std::map<std::string, std::vector<std::string>> keys;        // table -> keys to read
    for (const Brought& entry : brought) {
        if (!wholeLoad_) keys[target].push_back(entry.key);
        if (entry.own != target) keys[entry.own].push_back(entry.key);
    }
    if (wholeLoad_ && !before_.count(target)) {
        std::map<std::string, ListRow>& read = before_[target];
        const ListTable& list = Table(connection, target);
        if (!list.listed.empty()) ReadRows(connection, list, {}, read);
    }
    for (const auto& [lower, wanted] : keys) {
        const ListTable& list = Table(connection, lower);
        if (list.listed.empty()) continue;
        std::map<std::string, ListRow>& read = rows[lower];
        for (std::size_t at = 0; at < wanted.size(); at += kChunk) {
            const std::size_t count = std::min(kChunk, wanted.size() - at);
            ReadRows(connection, list,
                     std::vector<std::string>(wanted.begin() + at, wanted.begin() + at + count),
                     read);
        }
    }
    auto row = [&](const std::string& lower, const std::string& key) -> const ListRow* {
        const std::map<std::string, ListRow>* read = nullptr;
        if (wholeLoad_ && lower == target) {
            read = &before_[target];
        } else if (const auto list = rows.find(lower); list != rows.end()) {
            read = &list->second;
        }
        if (!read) return nullptr;
        const auto found = read->find(key);
        return found == read->end() ? nullptr : &found->second;
    };
    for (Brought& entry : brought) {
        // A row that waits to be written back keeps the user's name; the record is not stored.
        const ListRow* stored = row(target, entry.key);
        if (stored && (stored->held || stored->name == entry.name)) continue;
        const ListRow* own = entry.own != target ? row(entry.own, entry.key) : nullptr;
        if (own && (own->held || own->name == entry.name)) continue;
        Entry& noted = entries_[entry.key];
        const ListRow* before = stored ? stored : own;
        // The first name a load found (an earlier response of the same load may have
        // replaced the row already).
        if (!noted.listed && before) {
            noted.former = before->name;
            noted.listed = true;
        }
        noted.name = std::move(entry.name);
        noted.kind = std::move(entry.kind);
    }
}

void RenameCarry::NoteReferences(pugi::xml_node record, const std::string& ownKind) {
    // Every element of every record passes here: a value (a text alone, or nothing) is told
    // from its first child before its name is read.
    for (pugi::xml_node node = record.first_child(); node; node = node.next_sibling()) {
        const pugi::xml_node first = node.first_child();
        if (!first || (first.type() == pugi::node_pcdata && !first.next_sibling())) continue;
        if (node.type() != pugi::node_element) continue;
        const std::string_view element = node.name();
        if (!element.ends_with("Ref")) {
            NoteReferences(node, ownKind);  // a line, a group's lines
            continue;
        }
        // The first ListID and the first FullName, in one pass over the reference's parts.
        std::string_view key, name;
        bool keyFound = false, nameFound = false;
        for (pugi::xml_node part = first; part && !(keyFound && nameFound);
             part = part.next_sibling()) {
            const char* partName = part.name();
            if (!keyFound && std::strcmp(partName, "ListID") == 0) {
                key = part.child_value();
                keyFound = true;
            } else if (!nameFound && std::strcmp(partName, "FullName") == 0) {
                name = part.child_value();
                nameFound = true;
            }
        }
        if (key.empty()) continue;
        if (name.empty()) {
            // Stored with no name: a name other than the entry's.
            if (run_) loaded_.NoteName(key, name);
            continue;
        }
        // A list entry's parent is an entry of its own list.
        const std::string* kind = &ownKind;
        if (element != "ParentRef") {
            auto found = kindOf_.find(element);
            if (found == kindOf_.end()) {
                found = kindOf_.emplace(std::string(element), ReferenceKind(element)).first;
            }
            kind = &found->second;
        }
        NameText(reference_, *kind, key, name);
        references_.insert(reference_);
    }
}

void RenameCarry::KeepReferenceNames(db::Connection& connection) {
    if (references_.empty()) return;
    // Names the company gives the entries the stored records name, learned as they are
    // stored: a row marked later names its entry by one of them; a name the user types there
    // that the entry never had is none of them.
    std::vector<EntryName> names;
    // Each text taken whole out of the set: what this load keeps is moved on, not copied.
    std::vector<decltype(references_)::node_type> kept;
    names.reserve(references_.size());
    while (!references_.empty()) {
        auto reference = references_.extract(references_.begin());
        const std::string_view text = reference.value();
        const std::size_t afterKind = text.find(kSeparator);
        const std::size_t afterKey = text.find(kSeparator, afterKind + 1);
        const std::string_view key = text.substr(afterKind + 1, afterKey - afterKind - 1);
        const std::string_view name = text.substr(afterKey + 1, text.size() - afterKey - 2);
        if (run_) loaded_.NoteName(key, name);
        // Kept by an earlier load of the run, and still there.
        if (learned_ && learned_->count(reference.value())) continue;
        names.push_back(
            {std::string(key), std::string(name), std::string(text.substr(0, afterKind)), ""});
        if (learned_) kept.push_back(std::move(reference));
    }
    // In the order of the names: the table is written the same way at every run.
    std::sort(names.begin(), names.end(), [](const EntryName& a, const EntryName& b) {
        return std::tie(a.kind, a.key, a.name) < std::tie(b.kind, b.key, b.name);
    });
    if (KeepKnownNames(connection, names, &road_)) {
        for (auto& text : kept) kept_.insert(std::move(text));
    }
}

int RenameCarry::Carry(db::Connection& connection, const std::vector<ReferenceColumn>& columns,
                       bool listRowsKept) {
    KeepReferenceNames(connection);
    if (listRowsKept) {
        // The entries of rows a whole load left in place keep the user's names.
        for (const std::string& lower : noted_) {
            const ListTable& list = Table(connection, lower);
            if (list.listed.empty() || list.status.empty()) continue;
            auto rs = connection.OpenRecordset("SELECT " + Quoted(connection, "ListID") + " FROM " +
                                                   Quoted(connection, list.listed) + " WHERE " +
                                                   Held(Quoted(connection, list.status)),
                                               {}, db::adOpenForwardOnly, db::adLockReadOnly);
            for (; !rs->Eof(); rs->MoveNext()) {
                const com::Variant key = rs->Fields(0L).Value();
                if (!key.IsNull()) entries_.erase(key.ToString());
            }
        }
    }
    if (entries_.empty()) return 0;
    std::vector<EntryName> entries;
    bool unlisted = false;
    for (auto& [key, entry] : entries_) {
        unlisted = unlisted || !entry.listed;
        entries.push_back(
            {key, std::move(entry.name), std::move(entry.kind), std::move(entry.former)});
    }
    entries_.clear();
    // Within a Populate All, a column whose rows the run stored under the very names it
    // brings now holds nothing to carry: its look is passed over (a list loaded after the
    // documents naming its entries reads none of them again). Any other name the run stored
    // or carried for one of the entries, and every column is looked at as before.
    std::function<bool(const ReferenceColumn&)> settled;
    const db::Dialect dialect = connection.dialect();
    if (run_ && (dialect == db::Dialect::SQLite || dialect == db::Dialect::MySQL)) {
        const auto asStored = [](const LoadedRun& run, const EntryName& entry) {
            const auto found = run.names.find(entry.key);
            return found == run.names.end() ||
                   (found->second.one && found->second.name == entry.name);
        };
        const bool allAsStored = std::all_of(entries.begin(), entries.end(), [&](const auto& e) {
            return asStored(*run_, e) && asStored(loaded_, e);
        });
        if (allAsStored) {
            settled = [&](const ReferenceColumn& column) {
                return StoredByRun(connection, column);
            };
        }
    }
    int carried = int(entries.size());
    if ((dialect == db::Dialect::SQLite || dialect == db::Dialect::MySQL) &&
        std::none_of(columns.begin(), columns.end(), ColumnReach(entries, settled))) {
        // No row to look at: the entries' names (and the names they had) only become names
        // the mirror has known them by, as the carry's own statements would keep them.
        KeepEntryNames(connection, entries);
    } else {
        carried = CarryEntryNames(connection, columns, entries, unlisted, settled);
    }
    // The rows naming them hold these names now.
    if (run_) {
        for (const EntryName& entry : entries) loaded_.NoteName(entry.key, entry.name);
    }
    return carried;
}

void RenameCarry::KeepEntryNames(db::Connection& connection,
                                 const std::vector<EntryName>& entries) {
    // A name this run kept for the entry already (an earlier load's references, or this
    // one's) is in the table, which never loses one.
    std::string text;
    const auto keptByRun = [&](const std::string& kind, const std::string& key,
                               const std::string& name) {
        if (!learned_) return false;
        NameText(text, kind, key, name);
        return learned_->count(text) > 0 || kept_.count(text) > 0;
    };
    // The former names first, then the names now, each in the order of the keys: the rows the
    // carry's statements add, in their order.
    std::vector<EntryName> formers, names;
    for (const EntryName& entry : entries) {
        if (!entry.former.empty() && entry.former != entry.name &&
            !keptByRun(entry.kind, entry.key, entry.former)) {
            formers.push_back({entry.key, entry.former, entry.kind, ""});
        }
        if (!keptByRun(entry.kind, entry.key, entry.name)) {
            names.push_back({entry.key, entry.name, entry.kind, ""});
        }
    }
    // Two statements: a former name may differ from the name now only in letter case, which a
    // server's comparison may take as the same name.
    if (!KeepKnownNames(connection, formers, &road_) ||
        !KeepKnownNames(connection, names, &road_)) {
        return;
    }
    if (!learned_) return;
    for (const std::vector<EntryName>* kept : {&formers, &names}) {
        for (const EntryName& entry : *kept) {
            NameText(text, entry.kind, entry.key, entry.name);
            kept_.insert(text);
        }
    }
}

bool RenameCarry::StoredByRun(db::Connection& connection, const ReferenceColumn& column) {
    const auto whole = [&](const std::string& lower) {
        return run_->whole.count(lower) > 0 || loaded_.whole.count(lower) > 0;
    };
    const std::string table = Lower(column.table);
    if (column.idKey.empty() || whole(table)) return whole(table);
    // A detail table: its owners' rows replaced whole, their lines with them.
    if (column.owners.empty()) return false;
    for (const ReferenceColumn::Owner& owner : column.owners) {
        const std::string lower = Lower(owner.table);
        if (!whole(lower)) return false;
        bool with = false;
        for (const LoadedRun* run : {run_, static_cast<const LoadedRun*>(&loaded_)}) {
            const auto found = run->detailOwners.find(table);
            with = with || (found != run->detailOwners.end() && found->second.count(lower));
        }
        if (!with) return false;
    }
    // A line whose owner row no table holds is replaced by no load; no later load of the run
    // makes one, so the answer stands for the run.
    for (const LoadedRun* run : {run_, static_cast<const LoadedRun*>(&loaded_)}) {
        if (const auto found = run->ownedOnly.find(table); found != run->ownedOnly.end()) {
            return found->second;
        }
    }
    const std::string d = Quoted(connection, column.table);
    std::string select = "SELECT 1 FROM " + d + " d WHERE ";
    for (std::size_t i = 0; i < column.owners.size(); ++i) {
        const ReferenceColumn::Owner& owner = column.owners[i];
        select += (i ? " AND " : "") + std::string("NOT EXISTS (SELECT 1 FROM ") +
                  Quoted(connection, owner.table) + " o WHERE o." + Quoted(connection, owner.key) +
                  " = d." + Quoted(connection, column.idKey) + ")";
    }
    auto rs = connection.OpenRecordset(select + " LIMIT 1", {}, db::adOpenForwardOnly,
                                       db::adLockReadOnly);
    const bool ownedOnly = rs->Eof();
    loaded_.ownedOnly[table] = ownedOnly;
    return ownedOnly;
}

void LoadedRun::NoteEmptyTables(db::Connection& connection,
                                const std::vector<ReferenceColumn>& columns) {
    const db::Dialect dialect = connection.dialect();
    if (dialect != db::Dialect::SQLite && dialect != db::Dialect::MySQL) return;
    std::vector<std::string> tables;
    for (const ReferenceColumn& column : columns) {
        if (std::find(tables.begin(), tables.end(), column.table) == tables.end()) {
            tables.push_back(column.table);
        }
    }
    std::vector<std::string> froms;
    for (const std::string& table : tables) froms.push_back(Quoted(connection, table));
    const std::vector<bool> filled =
        HoldRows(connection, froms, std::vector<std::vector<com::Variant>>(froms.size()));
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (!filled[i]) whole.insert(Lower(tables[i]));
    }
}

void LoadedRun::NoteName(std::string_view key, std::string_view name) {
    // The reference name columns the schema builder makes hold 255 characters: a longer
    // name may be stored cut.
    constexpr std::size_t kWidest = 255;
    if (key.empty()) return;
    if (const auto found = names.find(key); found != names.end()) {
        if (found->second.one && found->second.name != name) found->second.one = false;
        return;
    }
    names.emplace(std::string(key),
                  Stored{std::string(name), !name.empty() && name.size() <= kWidest});
}

void LoadedRun::NoteReplaced(std::string table, const std::vector<std::string>& details) {
    table = Lower(table);
    for (const std::string& detail : details) detailOwners[Lower(detail)].insert(table);
    whole.insert(std::move(table));
}

void LoadedRun::Merge(LoadedRun&& load) {
    whole.merge(load.whole);
    for (auto& [detail, owners] : load.detailOwners) detailOwners[detail].merge(owners);
    ownedOnly.merge(load.ownedOnly);
    // Each key new to the run is moved over whole; `one` holds only for a name NoteName took.
    for (auto stored = load.names.begin(); stored != load.names.end();) {
        const auto next = std::next(stored);
        if (const auto found = names.find(stored->first); found == names.end()) {
            names.insert(load.names.extract(stored));
        } else if (!stored->second.one || found->second.name != stored->second.name) {
            found->second.one = false;
        }
        stored = next;
    }
}

}  // namespace corvalin::mirror
