#pragma once
// The account picker's display-free logic: the rows of the drop-down list built from the
// company's chart of accounts (indented by depth, with the account type's name, limited to
// one kind of account), searching by the typed text, type-ahead completion, the entry
// check on leaving the field, and finding an account by its full name or its number.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/accounting/list_combo_model.h"

namespace corvalin::accounting {
class QBConnection;
}

namespace corvalin::controls {

class PropertyBag;

enum plEnumAccountFilters : int32_t {
    plAccountAll = 0,
    plAccountBank = 1,
    plAccountAR = 2,
    plAccountDepositTo = 3,
    plAccountCreditCard = 4,
    plAccountAP = 5,
    plAccountOtherCurrentAsset = 6,
    plAccountIncome = 7,
};

struct AccountRecord {
    std::string FullName;
    std::string DisplayText;  // "1000 · Checking" for a numbered account, else the full name
    std::string SearchText1;  // the full name
    std::string SearchText2;  // the account number
    int32_t AccountType = 0;  // qbEnumAccountType
    int16_t Sublevel = 0;
};

// The company's accounts in list order, through the connection (open company).
std::vector<AccountRecord> FetchAccounts(accounting::QBConnection& connection);

// True when the filter admits accounts of that type.
bool AccountFilterAdmits(int32_t listFilter, int32_t accountType);

class AccountComboModel {
  public:
    using Row = std::array<std::string, 5>;
    static constexpr const char* kAddNew = "< Add New >";

    bool AllowAdd = false;
    int32_t ListFilter = plAccountAll;
    int32_t StartingType = 0;
    int32_t ListWidth = 4000;
    int32_t ListId = 5;  // kept for the host; nothing depends on it
    bool AutoConnect = true;
    int16_t Appearance = 1;
    bool Enabled = true;
    int16_t BorderStyle = 1;

    // The host's saved settings, in the order they are written; a value equal to its
    // default is not stored. Reading "Text" chooses the account it names.
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

    // Column widths in twips: full name and search texts hidden, the name 60 %, type 40 %.
    std::array<float, 5> ColumnWidths() const;

    // Makes `accounts` the source and fills the list when it has no rows yet.
    void SetAccounts(std::vector<AccountRecord> accounts);
    bool HasAccounts() const { return bound_; }
    void SetListFilter(int32_t filter);
    // Rebuilds the rows from the source.
    void FillAccountList();

    const std::vector<Row>& Rows() const { return rows_; }
    int StartRow() const { return startRow_; }
    int CurrentRow() const { return currentRow_; }
    void SetCurrentRow(int row) { currentRow_ = row; }
    const std::string& EditText() const { return editText_; }
    void SetEditText(std::string text) { editText_ = std::move(text); }

    // The row whose first or second search text begins with `s` (letter case ignored),
    // looked for from the starting type's first row, then from the top; -1 when none.
    int Search(const std::string& s);

    // Completes `typed`: shows the found account's display text with the part after what
    // was typed selected. Returns false (text left as typed) when nothing is found. The
    // selection counts UTF-16 code units, the unit of the face's text.
    struct Selection {
        int start = 0;
        int length = 0;
    };
    bool TypeAhead(const std::string& typed, Selection& selection);

    // Events to the host; every argument may be changed by it. keyPress: the character's
    // code point before the picker handles it (0 drops the key). keyDown/keyUp: the key
    // codes and shift bits of key_codes.h. tabPressed: Shift was held at the last key-down.
    // click: an entry was picked from the list.
    std::function<void(int32_t& keyAscii)> keyPress;
    std::function<void(int16_t& keyCode, int16_t& shift)> keyDown;
    std::function<void(int16_t& keyCode, int16_t& shift)> keyUp;
    std::function<void(bool shift)> tabPressed;
    std::function<void()> click;

    // A character typed into the edit field whose selection is (selStart, selLength), in
    // UTF-16 units of the shown text. True when the picker took the key (the edit text and
    // `apply` then give what to show); false when the field handles it itself (copy, Enter,
    // paste, cut, Escape, Tab, or typing over a selection of the user's own). A key the host
    // dropped is taken with nothing shown changed.
    bool KeyPress(char32_t character, int selStart, int selLength, Selection& apply);
    // Ctrl+Up / Ctrl+Down: moves the current row; true when the key is consumed.
    bool CtrlArrow(bool down);
    // A key-down of the field: false when the picker consumed it (keyCode set to 0).
    // PageUp is told to the host and then swallowed; Alt+Up/Down and Up/Down in the open
    // list are the list's own and not told; Ctrl+Up/Down move the current row untold.
    bool KeyDown(int16_t& keyCode, int16_t shift, bool listOpen);
    void KeyUp(int16_t keyCode, int16_t shift);
    // A row picked in the list: it becomes the current row, the field shows its account,
    // and the host hears Click.
    void RowPicked(int row);
    // The account of a row (listIndex < 0: of the current row), or null.
    const AccountRecord* ListObject(int listIndex) const;
    // The edit text changed by other means (the user's own editing).
    void EditTextChanged(std::string text);
    const std::string& TypedText() const { return typedText_; }

    std::string FullNameFromText(const std::string& text);
    int SearchNameWithNumber(const std::string& text);
    // Full name of the current row; "" when none.
    std::string FullName() const;
    // Chooses the account of that full name (empty: none). Fails (5) for a name the
    // account list does not hold.
    void SetFullName(const std::string& fullName);
    // The edit text set by the host: chooses the account it names, if any.
    void SetText(const std::string& text);

    // The entry check on leaving the field; true when the entry may stand.
    struct CheckCallbacks {
        std::function<bool()> checkData;  // returns Cancel
        // Yes/No question (no title); true for Yes.
        std::function<bool(const std::string& text)> askYesNo;
        std::function<void(const std::string& text)> message;
        std::function<bool(const std::string& name)> addNew;  // returns Cancel
    };
    // An account the host added (AddNew not cancelled) is read back from the open company
    // with the whole chart, so the field's text names a row from then on.
    bool CheckEntry(bool forceCorrection, const CheckCallbacks& callbacks);

    const AccountRecord* Account(const std::string& fullName) const;

    // The picker's height in twips, fixed by Appearance.
    int32_t Height() const { return PickerHeight(Appearance); }

  private:
    int SearchColumn(size_t column, const std::string& s) const;
    // The row whose account the field's text names (display text or full name), or -1.
    int RowOfText();
    void ReloadAfterAdd();

    std::vector<AccountRecord> accounts_;
    bool bound_ = false;
    std::vector<Row> rows_;
    int startRow_ = -1;
    int currentRow_ = -1;
    std::string editText_;
    std::string typedText_;
    Selection typedSelection_;
    bool shiftAtKeyDown_ = false;
};

}  // namespace corvalin::controls
