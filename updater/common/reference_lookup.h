#pragma once
// Turning a mirror row's reference columns (a ListID and a full name under one prefix,
// such as TermsRef_ListID and TermsRef_FullName) into the full name of an entry that the
// company file holds, for the writer to set on the record's reference.
//
// The ListID column wins: when it is not blank the ListID is looked up, as read (a ListID
// the company does not hold fails, whatever the full name says). Otherwise the full name
// is looked up without its surrounding blanks. Both blank: no reference (empty result),
// an error when the reference is required.
//
// Given the reference the record held before the row (`held`), both columns are read: a
// user changes a reference by either of them, and the other keeps its loaded value. Full
// names compare as the company compares them: without surrounding blanks or letter case.
// A ListID the user left as the record holds it stands beside the name the company gives its
// entry, or the record held, or the mirror's own list holds for it (the row was loaded with
// that name; the company renamed the entry since), or any name the mirror has known the entry
// by (mirror::IsKnownName: a load or a write renamed it or its parent since) that no other
// entry bears now. Such a name that another entry bears now, in the company or the mirror's
// list, fails the row whole: the row may have been loaded with it, or the user may mean that
// entry (its ListID moves the record there, the current name keeps it). Any other name is
// the user's and means the
// entry the mirror's own list shows under it: the record moves there where the company holds
// that entry and gives its name to no other, and the ListID's entry keeps the name the mirror
// knows. Otherwise the row fails naming the full-name column and saying what to do, within an
// error row's description: a name no entry bears (a typo), one the mirror's list does not
// show, one beside an entry the company renamed since the load (it may be the old name given
// to a new entry), one the company gives another entry than the mirror's, one the mirror
// also knows as the former name of a third entry renamed since, and another entry's
// beside an entry the mirror's list does not hold (a move cannot be told from an old name,
// where a name no entry bears is taken for an old one). Of the entries the mirror's list
// shows under a name, one the company no longer holds (a deleted entry's row stays) is none:
// where the company gives the name to an entry the list does not show, the row fails naming
// that entry's ListID. A ListID the user changed goes beside a name that names no entry, or
// one the mirror has known the ListID's entry by; both changed (an addition holds nothing)
// otherwise fail the row naming the full-name column, since either could be the user's.
// Without `held` the ListID wins alone.
//
// A full name given without a ListID, on an addition or a modification, is judged by the
// same rule: where the mirror has known another entry by it that the company has renamed
// since, the row fails whole naming both ListIDs (on a modification the record's own entry is
// no other: emptying the ListID beside its old name moves the record to the entry bearing it
// now); where no entry bears it, the one entry the mirror has known by it is meant.
//
// The routines change neither the database nor the record; their failures are raised for
// the writer's step to log:
//   error 10001 (vbObjectError + 10001) with the column read as source, and
//   error 457 (source "VerifyListRef") from FetchListRef and FetchListRefOptional for a
//   missing column or a failure of the company's lists.
//
// The look-ups go through the company-file connection handed to DatabaseMaster, or the
// thread's shared one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvalin::db {
class Recordset;
}

namespace corvalin::updater {

// Whether two full names name one entry, as the company compares them: without their
// surrounding blanks and without letter case.
bool SameFullName(std::string_view a, std::string_view b);

// The entry a record named under a reference before the row's change: the company's record
// being modified (its ListID and full name there). An addition, or a record that names no
// entry there, holds none (both empty).
struct HeldRef {
    std::string listId;
    std::string fullName;
};

// An account by prefix + "Ref_ListID" / "Ref_FullName". `accountType` 0 takes any type;
// another value (library enumeration 7) must match.
std::string FetchAccountRef(db::Recordset& rs, std::string_view prefix, int32_t accountType,
                            bool required, const std::optional<HeldRef>& held = std::nullopt);

// An item by prefix + "Ref_ListID" / "Ref_FullName"; `itemType` (library enumeration 6) as
// for accounts.
std::string FetchItemRef(db::Recordset& rs, std::string_view prefix, int32_t itemType,
                         bool required, const std::optional<HeldRef>& held = std::nullopt);

// An entry of the list `listName` (the prefix when empty: `listName` is then set to it).
// The columns are prefix + "_ListID" / "_FullName" when the prefix ends in "Ref" or "Rf",
// else prefix + "Ref_ListID" / "Ref_FullName".
std::string FetchListRef(db::Recordset& rs, std::string_view prefix, std::string& listName,
                         bool required, const std::optional<HeldRef>& held = std::nullopt);

// A site location of the inventory site list: a full name without ":" is taken as a
// location of `parentFullName` (the site the writer resolved before). Never required.
std::string FetchListRefOptional(db::Recordset& rs, std::string_view parentFullName,
                                 std::string_view prefix,
                                 const std::optional<HeldRef>& held = std::nullopt);

// Whether a row's reference under `prefix` (columns as the look-ups read them; `list` for
// FetchListRef's) is the user's unchanged: its ListID is the one `held` names, beside no name,
// the held one or one the mirror has known the entry by.
bool ReferenceAsHeld(db::Recordset& rs, std::string_view prefix, bool list, const HeldRef& held);

// The company's list a reference's look-up reads: FetchAccountRef's, FetchItemRef's,
// FetchListRef's of `name` (the prefix when empty), or FetchListRefOptional's locations of the
// site `name` (the site's full name).
struct RefList {
    enum class Kind { Account, Item, Named, SiteLocation };
    Kind kind = Kind::Named;
    std::string name;
};

// CheckRefText for a reference the user changed, before its look-up: only the user's text is
// checked. A reference as held passes as the company holds it; so does, beside any ListID but
// the record's own (an addition, a move by ListID, an emptied ListID), a full name that the
// company gives an entry of `names` or that the mirror has known an entry by. A changed name
// beside the record's ListID (a move by name) is checked.
void CheckChangedRefText(db::Recordset& rs, std::string_view prefix, const RefList& names,
                         const HeldRef& held);

// Whether `fullName` (without its surrounding blanks, any letter case) names an entry of the
// list that the reference element `element` of a record of kind `entity` names: the customers
// for an invoice's "CustomerRef", the items for an item's "ParentRef", the accounts for any
// "...AccountRef". Nothing when the list cannot be told. Failures of the company raise.
std::optional<bool> NamesListEntry(std::string_view entity, std::string_view element,
                                   std::string_view fullName);

// Whether `fullName`, given beside the ListID `listId` a record held under the reference
// element `element`, is stale rather than the user's change, as the look-ups take it: it is
// the name the mirror's own list holds for that entry (the row was loaded with it), or, where
// that list does not hold the entry, a name that names no entry. Nothing when the list cannot
// be told. Failures of the company raise.
std::optional<bool> StaleFullName(std::string_view entity, std::string_view element,
                                  std::string_view listId, std::string_view fullName);

}  // namespace corvalin::updater
