/*
 * Turns a company's accounts into list rows and matches typed text against them. FetchAccounts()
 * reads the records, FillAccountList() makes rows from those the filter admits, and the searches
 * return indexes into these rows. A row's first cell is the full name, through which Account()
 * finds the record again. The edit text and the current row are separate state that can drift
 * apart while the user types; CheckEntry() brings them together when the field is left.
 */
#include "controls/accounting/account_combo_model.h"

#include <algorithm>
#include <string_view>

#include "controls/accounting/pl_globals.h"
#include "controls/accounting/utf8_text.h"
#include "controls/input/key_codes.h"
#include "controls/input/property_bag.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/xml/dom.h"

namespace corvalin::controls {

namespace {

// The middle dot between an account's number and its name, in UTF-8.
constexpr const char* kMiddleDot = "\xC2\xB7";

// Selects the enumeration used both to turn a type's name into a number when fetching and to turn
// it back into text for the list, so the two lookups must share it.
constexpr int32_t kAccountTypeEnumeration = 7;

}  // namespace

std::vector<AccountRecord> FetchAccounts(accounting::QBConnection& connection) {
    // shared_from_this() requires that a shared_ptr already owns the connection.
    accounting::XMLBuilder builder(connection.shared_from_this());
    builder.BeginRequest("AccountQueryRq", "", "", "");
    builder.EndRequest("AccountQueryRq");
    auto response = builder.Send();
    auto root = Globals().gLibraryRoot;
    std::vector<AccountRecord> accounts;
    const pugi::xml_node rs = xml::SelectSingleNode(*response, "QBXML/QBXMLMsgsRs/AccountQueryRs");
    for (pugi::xml_node ret : xml::ChildElements(rs)) {
        if (xml::LocalName(ret) != "AccountRet") continue;
        AccountRecord a;
        std::string name, number;
        // The child elements may come in any order. The "0" put before the sublevel's text makes
        // an empty element read as 0, while "2" becomes "02" and still reads as 2.
        for (pugi::xml_node child : xml::ChildElements(ret)) {
            const std::string tag = xml::LocalName(child);
            if (tag == "Name")
                name = xml::Text(child);
            else if (tag == "FullName")
                a.FullName = xml::Text(child);
            else if (tag == "Sublevel")
                a.Sublevel = static_cast<int16_t>(std::stoi("0" + xml::Text(child)));
            else if (tag == "AccountType")
                a.AccountType = root->GetEnumValue(xml::Text(child), kAccountTypeEnumeration);
            else if (tag == "AccountNumber")
                number = xml::Text(child);
        }
        // The shown text holds the full name, the text the type-ahead searches, so what the
        // user typed always stands inside what is shown ("Utilities:Tel" on a sub-account).
        a.DisplayText = number.empty() ? a.FullName : number + " " + kMiddleDot + " " + a.FullName;
        a.SearchText1 = a.FullName;
        a.SearchText2 = number;
        accounts.push_back(std::move(a));
    }
    return accounts;
}

// Filter values and account types are separate numberings: filter 1 admits type 3, and filter 3
// admits types 2, 3 and 12. Filter 0 and unknown values admit each type.
bool AccountFilterAdmits(int32_t listFilter, int32_t t) {
    switch (listFilter) {
        case plAccountBank:
            return t == 3;
        case plAccountAR:
            return t == 2;
        case plAccountDepositTo:
            return t == 2 || t == 3 || t == 12;
        case plAccountCreditCard:
            return t == 5;
        case plAccountAP:
            return t == 1;
        case plAccountOtherCurrentAsset:
            return t == 12;
        case plAccountIncome:
            return t == 9;
        default:
            return true;
    }
}

// The defaults here must equal those in WriteProperties(): a value equal to its default is not
// stored and comes back only through this default.
void AccountComboModel::ReadProperties(const PropertyBag& bag) {
    ListId = bag.ReadProperty("ListId", int32_t(5)).ToLong();
    ListWidth = bag.ReadProperty("ListWidth", int32_t(4000)).ToLong();
    AllowAdd = bag.ReadProperty("AllowAdd", false).ToBool();
    ListFilter = bag.ReadProperty("ListFilter", int32_t(0)).ToLong();
    Appearance = bag.ReadProperty("Appearance", int16_t(1)).ToInteger();
    Enabled = bag.ReadProperty("Enabled", true).ToBool();
    AutoConnect = bag.ReadProperty("AutoConnect", true).ToBool();
    StartingType = bag.ReadProperty("StartingType", int32_t(0)).ToLong();
    editText_ = bag.ReadProperty("Text", std::string()).ToString();
    BorderStyle = bag.ReadProperty("BorderStyle", int16_t(1)).ToInteger();
}

void AccountComboModel::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("ListId", ListId, int32_t(5));
    bag.WriteProperty("ListWidth", ListWidth, int32_t(4000));
    bag.WriteProperty("AllowAdd", AllowAdd, false);
    bag.WriteProperty("ListFilter", ListFilter, int32_t(0));
    bag.WriteProperty("Appearance", Appearance, int16_t(1));
    bag.WriteProperty("Enabled", Enabled, true);
    bag.WriteProperty("AutoConnect", AutoConnect, true);
    bag.WriteProperty("StartingType", StartingType, int32_t(0));
    bag.WriteProperty("Text", editText_, std::string());
    bag.WriteProperty("BorderStyle", BorderStyle, int16_t(1));
}

// For a list width of 4000 this gives 0, 2400, 0, 0 and 1600.
std::array<float, 5> AccountComboModel::ColumnWidths() const {
    const float w = static_cast<float>(ListWidth);
    return {0.f, w * 0.6f, 0.f, 0.f, w * 0.4f};
}

void AccountComboModel::SetAccounts(std::vector<AccountRecord> accounts) {
    accounts_ = std::move(accounts);
    bound_ = true;
    if (rows_.empty()) FillAccountList();
}

void AccountComboModel::SetListFilter(int32_t filter) {
    ListFilter = filter;
    FillAccountList();
}

void AccountComboModel::FillAccountList() {
    rows_.clear();
    // Row indexes lose their meaning when the rows are rebuilt, so a caller that needs a current
    // row must look it up again afterwards.
    currentRow_ = -1;
    if (AllowAdd) {
        rows_.push_back({kAddNew, kAddNew, "", "", ""});
        const std::string dashes(100, '-');
        rows_.push_back({"", dashes, dashes, "", ""});
    }
    if (!bound_) return;
    auto root = Globals().gLibraryRoot;
    for (const auto& a : accounts_) {
        if (!AccountFilterAdmits(ListFilter, a.AccountType)) continue;
        if (a.AccountType == StartingType && startRow_ == -1)
            startRow_ = static_cast<int>(rows_.size());
        // The indent is three spaces a level plus one, so level 0 gets 1 space and level 2 gets 7.
        // Since this cell is indented, searches use the plain texts in the next two cells.
        rows_.push_back({a.FullName, std::string(3 * a.Sublevel + 1, ' ') + a.DisplayText,
                         a.SearchText1, a.SearchText2,
                         root->GetEnumText(a.AccountType, kAccountTypeEnumeration)});
    }
}

// The first pass runs from the starting type's row to the end, the second from the top. With 50
// rows and a start of 10, rows 10 to 49 are tried first, then the list from row 0, so an earlier
// row wins only if no later one matches.
int AccountComboModel::SearchColumn(size_t column, const std::string& s) const {
    const int start = std::max(startRow_, 0);
    for (int pass = 0; pass < 2; ++pass) {
        const int from = pass == 0 ? start : 0;
        for (int r = from; r < static_cast<int>(rows_.size()); ++r)
            if (!rows_[r][column].empty() && StartsWithFolded(rows_[r][column], s)) return r;
    }
    return -1;
}

// Names are searched through the whole list before numbers are tried. A hit moves the current row;
// a miss leaves it alone, unlike in TypeAhead().
int AccountComboModel::Search(const std::string& s) {
    if (s.empty()) return -1;
    int row = SearchColumn(2, s);
    if (row < 0) row = SearchColumn(3, s);
    if (row >= 0) currentRow_ = row;
    return row;
}

bool AccountComboModel::KeyPress(char32_t key, int selStart, int selLength, Selection& apply) {
    int32_t keyAscii = static_cast<int32_t>(key);
    if (keyPress) keyPress(keyAscii);
    if (keyAscii == 0) {  // the host dropped the key
        apply = {selStart, selLength};
        return true;
    }
    const char32_t c = static_cast<char32_t>(keyAscii);
    switch (c) {
        case 3:
        case 13:
        case 22:
        case 24:
        case 27:
            return false;
        case 9:
            if (tabPressed) tabPressed(shiftAtKeyDown_);
            return false;
        default:
            break;
    }
    // Tells the completion the picker selected itself from a selection the user made. If "Ut" was
    // completed to "Utilities" with (2, 7) selected and that is still the selection, the next key
    // continues "Ut"; any other selection is the user's own.
    const bool ownSelection =
        selLength != 0 && selStart == typedSelection_.start && selLength == typedSelection_.length;
    if (!ContinueTyping(c, editText_, selLength, ownSelection, typedText_)) {
        typedSelection_ = {};
        return false;
    }
    const std::string typed = typedText_;
    TypeAhead(typed, apply);
    typedSelection_ = apply;
    return true;
}

// Stops at both ends of the list. With no current row, down goes to row 0 and up changes nothing.
bool AccountComboModel::CtrlArrow(bool down) {
    if (down) {
        if (currentRow_ < static_cast<int>(rows_.size()) - 1) ++currentRow_;
    } else if (currentRow_ > 0) {
        --currentRow_;
    }
    return true;
}

bool AccountComboModel::KeyDown(int16_t& keyCode, int16_t shift, bool listOpen) {
    const bool arrow = keyCode == key::kUp || keyCode == key::kDown;
    // This return comes before shiftAtKeyDown_ is updated and before the host is told, so arrows
    // meant for the list leave no trace here.
    if (arrow && (shift == kAltMask || (shift == 0 && listOpen))) return true;  // the list's
    shiftAtKeyDown_ = (shift & kShiftMask) != 0;
    if (arrow && shift == kCtrlMask) {
        CtrlArrow(keyCode == key::kDown);
        keyCode = 0;
        return false;
    }
    int16_t s = shift;
    // The host may change the key code, and setting it to 0 consumes the key. Its change to the
    // shift bits goes into a copy and is dropped.
    if (keyDown) keyDown(keyCode, s);
    if (keyCode == key::kPageUp) keyCode = 0;  // told, then swallowed
    return keyCode != 0;
}

void AccountComboModel::KeyUp(int16_t keyCode, int16_t shift) {
    if (keyUp) keyUp(keyCode, shift);
}

void AccountComboModel::RowPicked(int row) {
    currentRow_ = row;
    // A row that stands for no account leaves the text as it was, but the host still hears the
    // click.
    if (row >= 0 && row < static_cast<int>(rows_.size()))
        if (const AccountRecord* a = Account(rows_[row][0])) editText_ = a->DisplayText;
    if (click) click();
}

const AccountRecord* AccountComboModel::ListObject(int listIndex) const {
    const int row = listIndex < 0 ? currentRow_ : listIndex;
    if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
    return Account(rows_[row][0]);
}

// The typed text follows the edit, so the next key continues from what the field holds. The
// current row is left for CheckEntry() to compare.
void AccountComboModel::EditTextChanged(std::string text) {
    editText_ = text;
    typedText_ = std::move(text);
}

bool AccountComboModel::TypeAhead(const std::string& typed, Selection& selection) {
    int row = -1;
    if (!typed.empty()) {
        row = SearchColumn(2, typed);
        if (row < 0) row = SearchColumn(3, typed);
    }
    if (row < 0) {
        editText_ = typed;
        selection = {xml::Utf16Length(typed), 0};
        currentRow_ = -1;
        return false;
    }
    currentRow_ = row;
    const AccountRecord* account = Account(rows_[row][0]);
    editText_ = account ? account->DisplayText : rows_[row][1];
    // Offsets count UTF-16 code units, as the face's text does (the middle dot is one).
    selection.start = CompletionStart(editText_, typed);
    // Selects from the start to the end of the text, so the next key replaces the completion: 16
    // units with a start of 9 give a length of 7.
    selection.length = xml::Utf16Length(editText_) - selection.start;
    return true;
}

// The pointer refers into accounts_, so it is valid only until the accounts are replaced.
const AccountRecord* AccountComboModel::Account(const std::string& fullName) const {
    for (const auto& a : accounts_)
        if (EqualsFolded(a.FullName, fullName)) return &a;
    return nullptr;
}

std::string AccountComboModel::FullNameFromText(const std::string& text) {
    const int row = SearchNameWithNumber(text);
    return row >= 0 ? rows_[row][0] : std::string();
}

int AccountComboModel::SearchNameWithNumber(const std::string& text) {
    // In "1000 · Checking" the dot is at byte 5, and cutting at 4 also drops the space before it,
    // leaving "1000". A text that begins with the dot gives an empty search, which finds nothing.
    const size_t dot = text.find(kMiddleDot);
    if (dot == std::string::npos) return Search(text);
    // "number · name": the number is what is searched for.
    return Search(dot >= 1 ? text.substr(0, dot - 1) : std::string());
}

std::string AccountComboModel::FullName() const {
    return currentRow_ >= 0 && currentRow_ < static_cast<int>(rows_.size()) ? rows_[currentRow_][0]
                                                                            : std::string();
}

void AccountComboModel::SetFullName(const std::string& fullName) {
    if (fullName.empty()) {
        editText_.clear();
        currentRow_ = -1;
        return;
    }
    // Looks in the whole chart, not the filtered rows, and fails before the text or the current
    // row has changed.
    const AccountRecord* account = Account(fullName);
    if (!account)
        com::RaiseError(com::err::kInvalidProcedureCall, "plAccountCombo",
                        "No account named \"" + fullName + "\"");
    editText_ = account->DisplayText;
    currentRow_ = RowNamed(rows_, fullName);
}

void AccountComboModel::SetText(const std::string& text) {
    const std::string full = FullNameFromText(text);
    SetFullName(full);
    if (full.empty()) currentRow_ = -1;
    // Must come last, since SetFullName() puts its own text in the field: for "1000" it may show
    // "1000 · Checking", and this restores "1000".
    editText_ = text;
}

// The search accepts a beginning, so "Util" can find "Utilities"; the comparison then demands the
// entire name. The search may also move currentRow_, which is why callers assign the result to it.
int AccountComboModel::RowOfText() {
    const int row = SearchNameWithNumber(editText_);
    const AccountRecord* found = row >= 0 ? Account(rows_[row][0]) : nullptr;
    const bool names = found && (EqualsFolded(found->DisplayText, editText_) ||
                                 EqualsFolded(found->FullName, editText_));
    return names ? row : -1;
}

void AccountComboModel::ReloadAfterAdd() {
    auto connection = Globals().gConn;
    if (connection->CompanyPath().empty()) return;
    // The chart is what the company had when it was read: the host's new account is only
    // in the company until it is read again.
    const std::string text = editText_;
    try {
        accounts_ = FetchAccounts(*connection);
    } catch (const com::ComError&) {
        return;  // the add stands; the chart stays as it was read
    }
    bound_ = true;
    FillAccountList();
    editText_ = text;
    // Comes after the refill, which resets the current row and may place the account elsewhere.
    currentRow_ = RowOfText();
}

bool AccountComboModel::CheckEntry(bool forceCorrection, const CheckCallbacks& cb) {
    if (editText_.empty() || !bound_) return true;
    // A text edited after a row was chosen must still name that row; otherwise it is
    // looked up again rather than passing as the old choice.
    if (currentRow_ >= 0) {
        const AccountRecord* account = Account(rows_[currentRow_][0]);
        if (!account || !EqualsFolded(account->DisplayText, editText_)) currentRow_ = RowOfText();
    }
    // checkData returns Cancel, so its answer is negated; without the callback the entry stands.
    if (currentRow_ >= 0) return !(cb.checkData && cb.checkData());
    if (!forceCorrection) return false;
    if (AllowAdd) {
        const bool yes =
            cb.askYesNo &&
            cb.askYesNo(editText_ +
                        " is not in the Account list.  Would you like to add this item?");
        if (!yes) return false;
        // Here true means the host cancelled. Otherwise the entry passes even if the reload cannot
        // read the chart.
        if (cb.addNew && cb.addNew(editText_)) return false;
        ReloadAfterAdd();
        return true;
    }
    if (cb.message) cb.message(editText_ + " is not in the Account list.");
    return false;
}

}  // namespace corvalin::controls
