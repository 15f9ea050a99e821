// A load's carry (RenameCarry): the names one load brings, noted before its records are stored
// and carried into the references after; and what a Populate All's loads stored (LoadedRun).
#include <algorithm>
#include <cstring>
#include <tuple>

#include <pugixml.hpp>

#include "mirror/engine/list_renames.h"
#include "mirror/engine/reference_catalogue.h"
#include "mirror/engine/reference_sql.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/mirror_names.h"

namespace corvalin::mirror {

using namespace detail;
using text::Lower;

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
