#include "updater/common/reference_lookup.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "mirror/engine/list_renames.h"
#include "mirror/schema/mirror_tables.h"
#include "platform/accounting/library_root.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/db_error.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/mirror_names.h"
#include "platform/xml/encoding.h"
#include "updater/common/company_lists.h"
#include "updater/common/edition_names.h"
#include "updater/common/error_log.h"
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

// The mirror's own list table of entries of a kind ("Customer", "SalesRep"): its name in
// the mirror and the column that names an entry (a sales rep is named by its initials).
// Nothing when the mirror has no such table.
struct MirrorList {
    std::shared_ptr<db::Connection> connection;
    qbxml::SqlName table;
    qbxml::SqlName nameColumn;
    // The list as the company's user knows it, for messages ("Customer").
    std::string kind;
};

// The mirror names its tables as the US edition names the records.
std::string MirrorKind(const std::string& entryKind) {
    const std::string kind = UsNameOf(entryKind, ThreadCompanyIsUS());
    return kind.empty() ? entryKind : kind;
}

std::optional<MirrorList> MirrorListOf(const std::string& entryKind) {
    if (entryKind.empty()) return std::nullopt;
    const std::shared_ptr<db::Connection>& mirror = UpdaterState().dbConnection;
    if (!mirror || mirror->State() != db::adStateOpen) return std::nullopt;
    const std::string kind = MirrorKind(entryKind);
    MirrorList list{mirror, qbxml::MainTable(kind + "Ret", mirror->dialect()), {}, kind};
    try {
        std::shared_ptr<db::Recordset> rs =
            mirror->OpenRecordset("SELECT * FROM " + list.table.sql + " WHERE 1 = 0");
        if (!rs->HasField("ListID")) return std::nullopt;
        for (const char* column : {"FullName", "Name", "Initial"}) {
            if (rs->HasField(column)) {
                list.nameColumn = qbxml::MainColumn(column, mirror->dialect());
                return list;
            }
        }
    } catch (const com::ComError&) {
    }
    return std::nullopt;  // a mirror without the list's table
}

// The full name the mirror's own list holds for the entry of `listId`: the name the mirror
// took for it at its last load or read-back, which a row naming it was loaded with. Nothing
// when the list holds no such row.
std::optional<std::string> MirrorNameOf(const MirrorList& list, const std::string& listId) {
    std::shared_ptr<db::Recordset> rs = list.connection->OpenRecordset(
        "SELECT " + list.nameColumn.sql + " FROM " + list.table.sql + " WHERE ListID = ?",
        {com::Variant(listId)});
    if (rs->Eof()) return std::nullopt;
    return FieldText(rs->Fields(0L));
}

// The ListIDs of the entries the mirror's own list shows under `fullName` (compared as the
// company compares names). A deleted entry's row stays there beside a newcomer's of its name
// until the list is populated again.
std::vector<std::string> MirrorListIdsOf(const MirrorList& list, const std::string& fullName) {
    std::shared_ptr<db::Recordset> rs = list.connection->OpenRecordset(
        "SELECT ListID, " + list.nameColumn.sql + " FROM " + list.table.sql +
            " WHERE LOWER(LTRIM(RTRIM(" + list.nameColumn.sql + "))) = LOWER(?)",
        {com::Variant(fullName)});
    std::vector<std::string> ids;
    for (; !rs->Eof(); rs->MoveNext()) {
        if (SameFullName(FieldText(rs->Fields(1L)), fullName)) {
            ids.push_back(FieldText(rs->Fields(0L)));
        }
    }
    return ids;
}

// The first entry of `ids` the company still holds in `list`.
std::optional<ListEntry> FirstHeld(const QBList& list, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        if (std::optional<ListEntry> entry = list.FindByListID(id)) return entry;
    }
    return std::nullopt;
}

std::optional<std::string> MirrorFullName(const ListEntry& entry) {
    if (entry.listID.empty()) return std::nullopt;
    try {
        const std::optional<MirrorList> list = MirrorListOf(entry.kind);
        return list ? MirrorNameOf(*list, entry.listID) : std::nullopt;
    } catch (const com::ComError&) {
        return std::nullopt;
    }
}

// Whether the mirror has known the entry of `listId` by `name` before its current name (a
// load, a write or a recovery renamed it since a row was loaded with that name).
bool KnownName(const std::string& listId, const std::string& name) {
    const std::shared_ptr<db::Connection>& mirror = UpdaterState().dbConnection;
    if (!mirror || mirror->State() != db::adStateOpen) return false;
    try {
        return mirror::IsKnownName(*mirror, listId, name);
    } catch (const com::ComError&) {
        return false;
    }
}

// Whether `name` beside the entry of `listId` may be an old name of it the mirror never
// learned (see mirror::IsUnsureName).
bool UnsureName(const std::string& listId, const std::string& name) {
    const std::shared_ptr<db::Connection>& mirror = UpdaterState().dbConnection;
    if (!mirror || mirror->State() != db::adStateOpen) return false;
    try {
        return mirror::IsUnsureName(*mirror, listId, name);
    } catch (const com::ComError&) {
        return true;  // unread: not certain
    }
}

// The names the mirror has known entries by, read once per run (the DatabaseMaster made last
// on the thread) for the look-ups of a name: those given without a ListID, which every added
// row makes, and moves by name. The table has no index on its names. Names the run's own writes
// teach the mirror are not seen; they are the entries' new names, never a former one another entry
// bears now.
struct KnownNamesIndex {
    std::weak_ptr<DatabaseMaster> master;
    std::weak_ptr<db::Connection> connection;
    // Lower-case trimmed name -> the entries known by it: ListID and kind of list
    // (mirror::RecordKind's).
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> byName;
};

std::string NameKey(std::string_view name) {
    return text::Lower(text::Trim(name));
}

// The entries the mirror has known by `name` (compared as the company compares names), from
// the run's index: ListID and kind of list.
const std::vector<std::pair<std::string, std::string>>& EntriesKnownInRun(const std::string& name) {
    static const std::vector<std::pair<std::string, std::string>> kNone;
    thread_local KnownNamesIndex index;
    const std::shared_ptr<db::Connection>& mirror = UpdaterState().dbConnection;
    if (!mirror || mirror->State() != db::adStateOpen) return kNone;
    const std::shared_ptr<DatabaseMaster>& master = UpdaterState().currentMaster;
    if (index.master.expired() || index.master.lock() != master ||
        index.connection.lock() != mirror) {
        index = KnownNamesIndex{master, mirror, {}};
        try {
            if (mirror->TableExists(mirror::kKnownNamesTable)) {
                std::shared_ptr<db::Recordset> rs = mirror->OpenRecordset(
                    "SELECT ListID, FullName, ListKind FROM " +
                        qbxml::QuoteLowerName(mirror::kKnownNamesTable, mirror->dialect()) +
                        " WHERE ListKind <> ? AND ListKind <> ?",  // rows naming no entry
                    {com::Variant(std::string(mirror::kKnownNamesSeeded)),
                     com::Variant(std::string(mirror::kKnownNamesUnsure))},
                    db::adOpenForwardOnly, db::adLockReadOnly);
                for (; !rs->Eof(); rs->MoveNext()) {
                    const com::Variant key = rs->Fields(0L).Value();
                    const com::Variant known = rs->Fields(1L).Value();
                    const com::Variant kind = rs->Fields(2L).Value();
                    if (key.IsNull() || known.IsNull()) continue;
                    auto& entries = index.byName[NameKey(known.ToString())];
                    std::pair<std::string, std::string> entry{
                        key.ToString(), kind.IsNull() ? std::string() : kind.ToString()};
                    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
                        entries.push_back(std::move(entry));
                    }
                }
            }
        } catch (const com::ComError&) {
            index.byName.clear();  // a mirror the account may not read it from: none known
        }
    }
    const auto at = index.byName.find(NameKey(name));
    return at == index.byName.end() ? kNone : at->second;
}

size_t Utf8Length(std::string_view text) {
    size_t length = 0;
    for (const char c : text) length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return length;
}

using Names = std::vector<std::string>;
using Compose = std::function<std::string(const Names& shown)>;

// A refusal within an error row's description: `compose` puts the names, quoted, in their
// places. When the text is too long the names are cut, the first (the one the user gave, which
// the user knows) before the others and the one the user is to type (`typed`) last, so that
// why, what to do and "Nothing was sent." stay, and the name to type stays whole where it can.
std::string Fitted(const Compose& compose, const Names& names, size_t typed = 1) {
    std::vector<size_t> lengths;
    for (const std::string& name : names) lengths.push_back(Utf8Length(name));
    auto text = [&] {
        Names shown;
        for (size_t i = 0; i < names.size(); ++i) {
            shown.push_back(Utf8Length(names[i]) <= lengths[i]
                                ? "\"" + names[i] + "\""
                                : "\"" + Utf8Prefix(names[i], lengths[i] - 3) + "...\"");
        }
        return compose(shown);
    };
    std::string fitted = text();
    // The first down to 12 characters, the others but the one to type down to 12, the first
    // down to 6; the one to type only then.
    std::vector<std::pair<size_t, size_t>> cuts;
    if (!names.empty()) cuts.emplace_back(0, 12);
    for (size_t i = 1; i < names.size(); ++i) {
        if (i != typed) cuts.emplace_back(i, 12);
    }
    if (!names.empty()) cuts.emplace_back(0, 6);
    if (typed != 0 && typed < names.size()) cuts.emplace_back(typed, 12);
    for (const auto& [i, shortest] : cuts) {
        while (Utf8Length(fitted) > kErrorDescriptionLimit && lengths[i] > shortest) {
            const size_t over = Utf8Length(fitted) - kErrorDescriptionLimit;
            lengths[i] = std::max(shortest, lengths[i] > over + 3 ? lengths[i] - over - 3 : 0);
            fitted = text();
        }
    }
    return fitted;
}

// Fails the row at its full-name column (the error row's field): the name given, why and what
// to do (`compose`), then that nothing was sent.
[[noreturn]] void RefuseName(const std::string& nameColumn, const Names& names,
                             const Compose& compose) {
    RaiseLookup(
        nameColumn,
        Fitted([&](const Names& shown) { return compose(shown) + " Nothing was sent."; }, names));
}

// The entry a row names whose ListID column found `byId`. With the record's `held` reference,
// a full name given beside the ListID is weighed too.
// - A name the company gives the entry, or the record held, is no change.
// - A name the mirror's own list holds for the entry is the one the row was loaded with,
//   whatever the company renamed since: the ListID stands (a plain rename).
// - A name the mirror has known the entry by stands too where no other entry bears it now;
//   where another does, the row fails whole (loaded with it, or meant for the other).
// Beside the ListID the record holds, any other name is the user's: it means the entry the
// mirror's own list shows under that name (or holds, under an older one, for the company's
// entry of that name). The record moves there only where the company still holds that entry,
// gives its name to no other, the ListID's entry keeps the name the mirror knows (else the
// row's name may be the old one of an entry the company renamed since the load), and the
// mirror knows no third entry, renamed since, by that name. A name no
// entry bears is a typo. Each other case fails the row whole, saying what to do: a reference
// never moves, or stays, against what the user wrote. Where the mirror's list does not hold the
// ListID's entry, a name no entry bears cannot be told from an old one: the ListID stands.
// Where the user changed the ListID, it goes beside a name that names no entry; both changed
// (an addition holds nothing) cannot be told apart. `lookedUp` turns the name read into the
// full name looked up (a site's location); `value`, when given, takes the name read.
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
    std::optional<MirrorList> mirror;
    std::optional<std::string> mirrorName;
    try {
        mirror = MirrorListOf(byId.kind);
        if (mirror) mirrorName = MirrorNameOf(*mirror, byId.listID);
    } catch (const com::ComError&) {
        mirror.reset();
    }
    if (mirrorName && (SameFullName(*mirrorName, name) || SameFullName(*mirrorName, given))) {
        return byId;
    }
    const std::optional<ListEntry> found = list.FindByFullName(name);
    // A name the mirror has known the entry by: a plain rename where no other entry bears it
    // now. Where another does, in the company or the mirror's list, the row may have been
    // loaded with it or the user may mean that entry: neither is taken.
    if (listId == held->listId && (KnownName(listId, name) || KnownName(listId, given))) {
        std::optional<std::string> otherId;
        if (found && found->listID != byId.listID) {
            otherId = found->listID;
        } else if (mirror) {
            // An entry the company no longer holds bears nothing: the ListID could not move
            // the record there.
            try {
                for (const std::string& id : MirrorListIdsOf(*mirror, name)) {
                    if (id != byId.listID && list.FindByListID(id)) {
                        otherId = id;
                        break;
                    }
                }
            } catch (const com::ComError&) {
            }
        }
        if (!otherId) return byId;
        RefuseName(nameColumn, {given, byId.fullName}, [&](const Names& n) {
            return n[0] + " was this entry's name; another bears it now: give " + idColumn + " " +
                   *otherId + " to move, or " + n[1] + " to keep it.";
        });
    }
    if (held->listId.empty() || listId != held->listId) {
        if (!found && !held->listId.empty()) return byId;
        // The name is one the record's own entry had: only the ListID is the user's.
        if (!held->listId.empty() &&
            (KnownName(held->listId, name) || KnownName(held->listId, given))) {
            return byId;
        }
        // The name is one the ListID's entry had (a row written before the company renamed it,
        // its ListID given since): the two agree.
        if (KnownName(listId, name) || KnownName(listId, given)) return byId;
        RaiseLookup(nameColumn,
                    Fitted(
                        [&](const Names& n) {
                            return nameColumn + " names " + n[0] + " and " + idColumn +
                                   " another entry (" + n[1] +
                                   "): empty the one you did not change. Nothing was sent.";
                        },
                        {given, byId.fullName}));
    }
    const Names names{given, byId.fullName};
    if (!mirror || !mirrorName) {
        // Without the mirror's name of the entry a name no entry bears cannot be told from an
        // old one (a plain rename): the ListID stands. Another entry's cannot be told from a
        // move.
        if (!found) return byId;
        RefuseName(nameColumn, names, [&](const Names& n) {
            return n[0] + " names another entry; " +
                   (mirror ? "the mirror's " + mirror->kind +
                                 " list lacks the record's, so it may be an old name."
                           : "with no " + MirrorKind(byId.kind) +
                                 " list in the mirror it may be an old name.") +
                   " Empty " + idColumn + " to move, or give " + n[1] + " to keep it.";
        });
    }
    std::vector<std::string> mirrorIds = MirrorListIdsOf(*mirror, name);
    if (mirrorIds.empty() && found) {
        const std::optional<MirrorList> other =
            found->kind == byId.kind ? mirror : MirrorListOf(found->kind);
        if (other) mirrorIds = MirrorListIdsOf(*other, name);
        // The company's name of an entry the mirror's list holds under an older one: the user
        // names it as the company does.
        if (other && mirrorIds.empty() && MirrorNameOf(*other, found->listID)) {
            mirrorIds.push_back(found->listID);
        }
    }
    if (mirrorIds.empty()) {
        RefuseName(nameColumn, names, [&](const Names& n) {
            return found ? n[0] + " is no entry of the mirror's " + mirror->kind +
                               " list: refresh it to move the record there, or give " + n[1] +
                               " to keep the entry."
                         : n[0] + " names no entry: give " + n[1] +
                               " to keep the record's entry, or name one that exists.";
        });
    }
    if (!SameFullName(*mirrorName, byId.fullName)) {
        RefuseName(nameColumn, names, [&](const Names& n) {
            return n[0] +
                   " may be an old name: the company renamed the record's entry since the load. "
                   "Empty " +
                   idColumn + " to move, or give " + n[1] + " to keep it.";
        });
    }
    // The mirror cannot vouch for the entry's names when the row was loaded (it has no table
    // of them, or a row waiting to be written back held the name, and nothing the company gave
    // did, when the table was begun): the name may be an old one as well as the user's move.
    if (UnsureName(listId, name) || UnsureName(listId, given)) {
        RefuseName(nameColumn, names, [&](const Names& n) {
            return n[0] +
                   " may be an old name of the record's entry, which the mirror never learned. "
                   "Empty " +
                   idColumn + " to move, or give " + n[1] + " to keep it.";
        });
    }
    // The entry the mirror's list shows under the name that the company still holds: beside
    // a deleted entry's row, a newcomer's the list shows under its name is the only one a
    // record can move to.
    const std::optional<ListEntry> meant = FirstHeld(list, mirrorIds);
    if (!meant) {
        if (found) {
            RefuseName(nameColumn, names, [&](const Names& n) {
                return n[0] + " names an entry the company no longer holds; " + found->listID +
                       " bears the name now: give " + idColumn + " " + found->listID +
                       " to move there, or " + n[1] + " to keep the record's entry.";
            });
        }
        RefuseName(nameColumn, names, [&](const Names& n) {
            return n[0] + " names an entry the company no longer holds: give " + n[1] +
                   " to keep the record's entry.";
        });
    }
    if (found && found->listID != meant->listID) {
        // The company renamed the entry the mirror shows, and gave its old name to another.
        RefuseName(nameColumn, {given, meant->fullName, byId.fullName}, [&](const Names& n) {
            return n[0] + " is another entry in the company; the mirror's is named " + n[1] +
                   " there now: give that name to move the record there, or " + n[2] +
                   " to keep it.";
        });
    }
    // The mirror has known a third entry by the name, renamed since: the user may mean it.
    for (const auto& [formerId, kind] : EntriesKnownInRun(name)) {
        if (formerId == byId.listID || formerId == meant->listID) continue;
        const std::optional<ListEntry> renamed = list.FindByListID(formerId);
        if (!renamed || SameFullName(renamed->fullName, name)) continue;
        RefuseName(nameColumn, {given, byId.fullName}, [&](const Names& n) {
            return n[0] + " names " + meant->listID + " and was the name of " + formerId +
                   ", renamed since: give " + idColumn + " the one you mean, or " + n[1] +
                   " to keep it.";
        });
    }
    return *meant;
}

// The entry a name given without a ListID names (`name` as looked up, `given` as read; `found`
// the company's entry of that name). Judged as a name beside a ListID is:
// - where the mirror has known another entry by the name that the company has renamed since,
//   the row may have been written before that rename, and the company's entry of the name
//   may be a newcomer: neither is taken, the row fails whole naming both (their ListIDs are
//   the ways out). On a modification the record's own entry is no other: emptying the
//   ListID beside its old name moves the record to the entry that bears that name now;
// - where no entry bears the name, the one entry the mirror has known by it, renamed since,
//   is meant (the row was written before the rename).
// A deleted entry is none: no record can name it. Nothing when no entry answers.
std::optional<ListEntry> NamedEntry(std::optional<ListEntry> found, const std::string& name,
                                    const std::string& given, const std::string& idColumn,
                                    const std::string& nameColumn,
                                    const std::optional<HeldRef>& held, const QBList& list) {
    const std::string listKind = mirror::RecordKind(list.Name() + "Ret");
    std::vector<ListEntry> renamed;
    for (const auto& [listId, kind] : EntriesKnownInRun(name)) {
        if (found && listId == found->listID) continue;
        if (found && held && listId == held->listId) continue;
        // Another list's entry of that name (an item named as a customer) is none of this one.
        if (!listKind.empty() && !kind.empty() && !kind.starts_with(listKind)) continue;
        std::optional<ListEntry> entry = list.FindByListID(listId);
        if (!entry || SameFullName(entry->fullName, name)) continue;
        renamed.push_back(std::move(*entry));
    }
    if (renamed.empty()) return found;
    if (!found && renamed.size() == 1) return renamed.front();
    const std::string other = found ? found->listID : renamed[1].listID;
    RefuseName(nameColumn, {given}, [&](const Names& n) {
        return n[0] +
               (found ? " names " + found->listID + " now and was the name of "
                      : " was the name of " + other + " and of ") +
               renamed.front().listID + ", renamed since: give " + idColumn + " the one you mean.";
    });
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
            const std::string name = TrimText(fullName);
            found =
                NamedEntry(list.FindByFullName(name), name, name, idColumn, nameColumn, held, list);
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
                    const std::string name = TrimText(value);
                    found = NamedEntry(list.FindByFullName(name), name, name, columns.listId,
                                       column, held, list);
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
        const std::string name = lookedUp(TrimText(value));
        const std::optional<ListEntry> found = NamedEntry(
            list.FindByFullName(name), name, TrimText(value), columns.listId, column, held, list);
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

bool ReferenceAsHeld(db::Recordset& rs, std::string_view prefix, bool list, const HeldRef& held) {
    if (held.listId.empty()) return false;
    const ColumnPair columns =
        list ? ListColumns(EditionName(prefix, ThreadCompanyIsUS()))
             : ColumnPair{std::string(prefix) + "Ref_ListID", std::string(prefix) + "Ref_FullName"};
    if (!rs.HasField(columns.listId)) return false;
    const db::Field& id = rs.Fields(columns.listId);
    if (id.HoldsBytes() || IsBlankField(id) || FieldText(id) != held.listId) return false;
    if (!rs.HasField(columns.fullName)) return true;
    const db::Field& name = rs.Fields(columns.fullName);
    if (name.HoldsBytes()) return false;
    if (IsBlankField(name)) return true;
    const std::string text = FieldText(name);
    return SameFullName(text, held.fullName) || KnownName(held.listId, text);
}

namespace {

// Whether `text` (without its surrounding blanks) is a name the company gives an entry of the
// list a reference of `names` names, or one the mirror has known an entry by (a name the
// company gave before a rename): not the user's typing, whatever characters it holds.
bool CompanyGivesName(const RefList& names, std::string_view prefix, const std::string& text) {
    std::string name = TrimText(text);
    if (name.empty()) return false;
    if (names.kind == RefList::Kind::SiteLocation && name.find(':') == std::string::npos) {
        name = names.name + ":" + name;
    }
    if (!EntriesKnownInRun(name).empty()) return true;
    try {
        const CompanyLists lists = Lists();
        const QBList list = names.kind == RefList::Kind::Account ? lists.Accounts()
                            : names.kind == RefList::Kind::Item  ? lists.Items()
                            : names.kind == RefList::Kind::SiteLocation
                                ? lists.InventorySites()
                                : lists.List(names.name.empty() ? prefix : names.name);
        const std::optional<ListEntry> entry = list.FindByFullName(name);
        return entry && SameFullName(entry->fullName, name);
    } catch (const com::ComError&) {
        return false;  // the look-up that follows says what fails
    }
}

}  // namespace

void CheckChangedRefText(db::Recordset& rs, std::string_view prefix, const RefList& names,
                         const HeldRef& held) {
    const bool list = names.kind != RefList::Kind::Account && names.kind != RefList::Kind::Item;
    if (ReferenceAsHeld(rs, prefix, list, held)) return;
    const ColumnPair columns =
        list ? ListColumns(EditionName(prefix, ThreadCompanyIsUS()))
             : ColumnPair{std::string(prefix) + "Ref_ListID", std::string(prefix) + "Ref_FullName"};
    bool heldListId = false;
    if (rs.HasField(columns.listId)) {
        const db::Field& id = rs.Fields(columns.listId);
        // Bytes that are not text are refused as a text column's are.
        const std::string listId = ExactText(id);
        CheckExactName(listId, id.Name());
        heldListId = !held.listId.empty() && !IsBlankField(id) && listId == held.listId;
    }
    if (!rs.HasField(columns.fullName)) return;
    const db::Field& field = rs.Fields(columns.fullName);
    if (!field.HoldsBytes()) {
        const std::string name = FieldText(field);
        if (xml::UnkeptCharacterAt(name, true).empty()) return;
        // Beside the record's own ListID a changed name is the user's move, typed. Elsewhere
        // (an addition, a move by ListID, an emptied ListID) a name the company gives passes
        // as it holds it: the look-up sends the company's own.
        if (!heldListId && CompanyGivesName(names, prefix, name)) return;
    }
    CheckExactName(ExactText(field), field.Name());
}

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
        if (KnownName(std::string(listId), std::string(fullName))) return true;
        if (const std::optional<ListEntry> entry = list->FindByListID(listId)) {
            if (const std::optional<std::string> mirrorName = MirrorFullName(*entry)) {
                return SameFullName(*mirrorName, fullName);
            }
        }
    }
    // Without the mirror's name of the entry, a name no entry bears is taken for an old one.
    return !list->FindByFullName(TrimText(fullName)).has_value();
}

}  // namespace corvalin::updater
