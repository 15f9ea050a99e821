/*
 * Fills the report picker's filter lists and finds the rows that the names of a stored filter
 * stand for. LoadTab sends a tab number to its loader, and a loader passes up to two gates: Start
 * for lists built from the library's enumerations, StartCompanyList for rows read through the
 * shared connection in Globals(). The two gates keep separate flags, so a loader that ran without
 * a company can finish later through LoadWaitingCompanyLists. Rows and keys of a company list grow
 * in step, and MatchStoredNames relies on that to turn key positions into row numbers.
 */
#include "controls/accounting/report_filter_lists.h"

#include <algorithm>

#include "controls/accounting/account_combo_model.h"
#include "controls/accounting/list_combo_model.h"
#include "controls/accounting/pl_globals.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_enums.h"
#include "platform/accounting/report_catalogue.h"

namespace corvalin::controls {

namespace {

std::vector<std::string> Descriptions(const accounting::QBEnumeration& list) {
    std::vector<std::string> texts;
    for (const auto& value : list) texts.push_back(value->Description());
    return texts;
}

// An empty CompanyPath on the shared connection counts as no company open.
bool CompanyOpen() {
    return !Globals().gConn->CompanyPath().empty();
}

// The level is the number of colons in the full name: "A:B:C" is at level 2, a name without a
// colon at level 0.
int LevelOf(const std::string& fullName) {
    return static_cast<int>(std::count(fullName.begin(), fullName.end(), ':'));
}

// An entry without a name of its own gets the last part of its full name, so "Smith:Kitchen" gives
// "Kitchen".
std::string LeafName(const ListEntry& e) {
    if (!e.name.empty()) return e.name;
    const auto colon = e.fullName.rfind(':');
    return colon == std::string::npos ? e.fullName : e.fullName.substr(colon + 1);
}

}  // namespace

StoredNameMatch MatchStoredNames(const KeyedRows& list, const std::vector<std::string>& names) {
    // The two escaped bytes are the UTF-8 middle dot. With its spaces the separator is four bytes
    // long, so at + dot.size() is the first byte after it.
    static const std::string dot = " \xC2\xB7 ";
    const auto matches = [](const std::string& key, const std::string& name) {
        const auto at = key.rfind(dot);
        return key == name || (at != std::string::npos && key.substr(at + dot.size()) == name);
    };
    StoredNameMatch match;
    // One flag per row keeps the result in list order and reports a row once even when two names
    // match it.
    std::vector<bool> chosen(list.keys.size(), false);
    for (const auto& name : names) {
        bool found = false;
        // The search goes on after a hit, since several keys can share the part after the
        // separator; each such row is selected.
        for (size_t r = 0; r < list.keys.size(); ++r)
            if (matches(list.keys[r], name)) {
                chosen[r] = true;
                found = true;
            }
        if (!found) match.missing.push_back(name);
    }
    for (size_t r = 0; r < chosen.size(); ++r)
        if (chosen[r]) match.rows.push_back(static_cast<int>(r));
    return match;
}

const std::vector<std::string>& IncludeChoices() {
    static const std::vector<std::string> choices{"Default", "Active Only", "Non Zero", "All"};
    return choices;
}

// A negative level counts as 0, because as a string length it would turn into a huge number; level
// 2 gives eight spaces.
std::string IndentedRow(int level, const std::string& text) {
    return std::string(4 * std::max(level, 0), ' ') + text;
}

bool ReportFilterLists::Start(Loader loader) {
    if (loaded_[loader]) return false;
    loaded_[loader] = true;
    return true;
}

// The flag is set only once a company is open, so a call made too early does not use up the one
// read.
bool ReportFilterLists::StartCompanyList(Loader loader) {
    if (companyLoaded_[loader] || !CompanyOpen()) return false;
    companyLoaded_[loader] = true;
    return true;
}

bool ReportFilterLists::LoadWaitingCompanyLists() {
    bool any = false;
    // These are the enum values 0 to 3, which is why they can index companyLoaded_ and why the tab
    // number is the loader plus one.
    for (Loader loader : {Accounts, Names, Items, Classes}) {
        if (!loaded_[loader] || companyLoaded_[loader] || !CompanyOpen()) continue;
        LoadTab(loader + 1, false);  // the company lists take no rows choice
        any = true;
    }
    return any;
}

void ReportFilterLists::LoadAccountFilterLists() {
    if (Start(Accounts)) accountTypes = Descriptions(*accounting::AccountTypeFilterChoices());
    if (!StartCompanyList(Accounts)) return;
    for (const auto& a : FetchAccounts(*Globals().gConn)) {
        const auto colon = a.FullName.rfind(':');
        const std::string name =
            colon == std::string::npos ? a.FullName : a.FullName.substr(colon + 1);
        // The indent comes from the account's own Sublevel, whereas names and items count the
        // colons of the key.
        accounts.rows.push_back(IndentedRow(a.Sublevel, name));
        accounts.keys.push_back(a.FullName);
    }
}

void ReportFilterLists::LoadNameFilterLists() {
    if (Start(Names)) nameTypes = Descriptions(*accounting::NameTypeFilterChoices());
    if (!StartCompanyList(Names)) return;
    auto& connection = *Globals().gConn;
    for (const char* tag : {"Customer", "Vendor", "Employee", "OtherName"}) {
        for (const auto& e : FetchListEntriesOf(connection, tag)) {
            const std::string key = e.fullName.empty() ? e.name : e.fullName;
            const int level = LevelOf(key);
            // "Smith:Kitchen" is at level 1 and becomes four spaces, "Kitchen", a tab and "Job"; a
            // top-level entry shows its own type text after the tab.
            names.rows.push_back(IndentedRow(level, LeafName(e)) + "\t" +
                                 (level > 0 ? std::string("Job") : e.typeText));
            names.keys.push_back(key);
        }
    }
}

void ReportFilterLists::LoadItemFilterLists() {
    if (Start(Items)) itemTypes = Descriptions(*accounting::ItemTypeFilterChoices());
    if (!StartCompanyList(Items)) return;
    for (const auto& e : FetchListEntriesOf(*Globals().gConn, "Item")) {
        const std::string key = e.fullName.empty() ? e.name : e.fullName;
        items.rows.push_back(IndentedRow(LevelOf(key), LeafName(e)) + "\t" + e.typeText);
        items.keys.push_back(key);
    }
}

void ReportFilterLists::LoadClassFilterList() {
    // Classes have no type list, so the result is not needed, but the flag is:
    // LoadWaitingCompanyLists passes over a loader that has not run.
    Start(Classes);
    if (!StartCompanyList(Classes)) return;
    for (const auto& e : FetchListEntriesOf(*Globals().gConn, "Class")) {
        classes.rows.push_back(IndentedRow(e.sublevel, LeafName(e)));
        classes.keys.push_back(e.fullName);
    }
}

void ReportFilterLists::LoadTransactionTypeList() {
    if (!Start(TransactionTypes)) return;
    transactionTypes = Descriptions(*accounting::TxnTypeFilterChoices());
    std::sort(transactionTypes.begin(), transactionTypes.end());
}

void ReportFilterLists::LoadRowColumnLists(bool defaultAllRows) {
    if (!Start(RowsAndColumns)) return;
    columns = Descriptions(*accounting::ReportColumnChoices());
    std::sort(columns.begin(), columns.end());
    // "Default" must stay at index 0, so these choices keep the enumeration's order instead of
    // being sorted like the columns.
    summarizeBy = {"Default"};
    for (const auto& text : Descriptions(*accounting::SummarizeByChoices()))
        summarizeBy.push_back(text);
    columnsSummaryIndex = 0;
    // 3 and 0 are the positions of "All" and "Default" in IncludeChoices; a change of that order
    // must be made here too.
    rowsToIncludeIndex = defaultAllRows ? 3 : 0;
    columnsToIncludeIndex = 0;
}

void ReportFilterLists::LoadTab(int tab, bool defaultAllRows) {
    switch (tab) {
        case 1:
            LoadAccountFilterLists();
            break;
        case 2:
            LoadNameFilterLists();
            break;
        case 3:
            LoadItemFilterLists();
            break;
        case 4:
            LoadClassFilterList();
            break;
        case 5:
            LoadTransactionTypeList();
            break;
        case 6:
            LoadRowColumnLists(defaultAllRows);
            break;
        default:
            break;
    }
}

}  // namespace corvalin::controls
