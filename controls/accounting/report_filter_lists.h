#pragma once
// The lists of the report picker's filter tabs, each filled at most once per picker. The
// type, column and summarize-by lists need no company file; accounts, names, items and
// classes come from the open one, each row with the full name it stands for as its key. A
// loader that runs while no company file is open fills its type list only; its company list
// is read by the first run once a company is there (LoadWaitingCompanyLists after an open).
#include <array>
#include <string>
#include <vector>

namespace corvalin::controls {

// Rows of a company list and, beside them, the full names they stand for.
struct KeyedRows {
    std::vector<std::string> rows;
    std::vector<std::string> keys;
};

class ReportFilterLists {
  public:
    enum Loader { Accounts, Names, Items, Classes, TransactionTypes, RowsAndColumns };

    // Each list is read once; its flag is set before anything is read, so a failed load is
    // not retried. A company list is read only while a company file is open.
    void LoadAccountFilterLists();
    void LoadNameFilterLists();
    void LoadItemFilterLists();
    void LoadClassFilterList();
    void LoadTransactionTypeList();
    // `defaultAllRows`: the rows-to-include choice starts at "All" rather than "Default".
    void LoadRowColumnLists(bool defaultAllRows);
    // The loader of a filter tab (1 Accounts .. 6 Rows & Cols); other tabs load nothing.
    void LoadTab(int tab, bool defaultAllRows);
    bool Loaded(Loader loader) const { return loaded_[loader]; }
    // The company list of a loader (Accounts .. Classes) has been read.
    bool CompanyListLoaded(Loader loader) const { return companyLoaded_[loader]; }
    // Reads the company lists of the loaders that ran before a company file was open;
    // true when any was read.
    bool LoadWaitingCompanyLists();

    std::vector<std::string> accountTypes;
    KeyedRows accounts;  // indented 4 spaces per level, then the account's name
    std::vector<std::string> nameTypes;
    KeyedRows names;  // indent, name, tab, the name's type ("Job" below the top)
    std::vector<std::string> itemTypes;
    KeyedRows items;  // indent, name, tab, the item's type
    KeyedRows classes;
    std::vector<std::string> transactionTypes;  // sorted
    std::vector<std::string> columns;           // sorted
    std::vector<std::string> summarizeBy;       // "Default", then the choices
    // The choices the rows-and-columns loader makes: rows to include, columns to include,
    // summarize columns by (indexes).
    int rowsToIncludeIndex = -1;
    int columnsToIncludeIndex = -1;
    int columnsSummaryIndex = -1;

  private:
    bool Start(Loader loader);
    // True once for a company list, and only while a company file is open.
    bool StartCompanyList(Loader loader);
    std::array<bool, 6> loaded_{};
    std::array<bool, 4> companyLoaded_{};
};

// The names of a stored report filter matched against the keys of a company list: a key
// matches a name that is the key itself or, for a "number · name" account, the part after
// the last " · ". `rows` are the matching rows in list order; `missing` the names that no
// row has (the company file no longer has them), in the filter's order.
struct StoredNameMatch {
    std::vector<int> rows;
    std::vector<std::string> missing;
};
StoredNameMatch MatchStoredNames(const KeyedRows& list, const std::vector<std::string>& names);

// The "Rows to Include" / "Columns to Include" choices.
const std::vector<std::string>& IncludeChoices();

// A row of a company list: four spaces per level below the top.
std::string IndentedRow(int level, const std::string& text);

}  // namespace corvalin::controls
