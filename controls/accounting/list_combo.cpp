/*
 * Keeps the state behind a drop-down picker for an accounting list: the rows shown, the edit text,
 * the selection and the current row. Data comes from the host, from the company connection or from
 * a raw filter shared through Globals, and FillRows turns it into rows_. The first column of a row
 * is a full name that Find resolves in entries_, so a row with no entry behind it cannot be
 * completed or picked as a value. KeyDown has to run before KeyPress, which uses the shift state
 * it stored. Validation goes by the edit text rather than the current row, and may offer to add an
 * unlisted name.
 */
#include "controls/accounting/list_combo.h"

#include <algorithm>

#include "controls/accounting/pl_globals.h"
#include "controls/accounting/utf8_text.h"
#include "controls/input/property_bag.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_enums.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"

namespace corvalin::controls {

namespace {

// Colours travel in the property bag as Longs.
int32_t ColorValue(OleColor color) {
    return static_cast<int32_t>(color);
}
// System colours have the top bit set and are stored as negative Longs. Going through int64_t lets
// the sign wrap: -2147483643 becomes 0x80000005, whereas converting a negative double straight to
// an unsigned type is undefined.
OleColor ColorOf(const com::Variant& value) {
    return static_cast<OleColor>(static_cast<int64_t>(value.ToDouble()));
}

std::string TrimLeft(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

}  // namespace

ListComboPresenter::ListComboPresenter(std::shared_ptr<Prompter> prompter)
    : prompter_(prompter ? std::move(prompter) : DefaultPrompter()) {
    Globals();
}

// The defaults must stay equal to those in WriteProperties. A property bag leaves out a value that
// equals its default, so a difference would change the setting on the next load.
void ListComboPresenter::ReadProperties(const PropertyBag& bag) {
    ListId = bag.ReadProperty("ListId", int32_t(5)).ToLong();
    ListWidth = bag.ReadProperty("ListWidth", int32_t(4000)).ToLong();
    AllowAdd = bag.ReadProperty("AllowAdd", false).ToBool();
    ListFilter = bag.ReadProperty("ListFilter", int32_t(0)).ToLong();
    Appearance = bag.ReadProperty("Appearance", int16_t(1)).ToInteger();
    Enabled = bag.ReadProperty("Enabled", true).ToBool();
    AutoConnect = bag.ReadProperty("AutoConnect", true).ToBool();
    BorderStyle = bag.ReadProperty("BorderStyle", int16_t(1)).ToInteger();
    BackColor = ColorOf(bag.ReadProperty("BackColor", ColorValue(ole_color::kWindowBackground)));
    ForeColor = ColorOf(bag.ReadProperty("ForeColor", ColorValue(ole_color::kWindowText)));
    Font = bag.ReadFont("Font", Ambient.font);
    UseRawXMLInterface = bag.ReadProperty("UseRawXMLInterface", false).ToBool();
    // Comes last because loading depends on ListId, ListFilter, AllowAdd and UseRawXMLInterface
    // being read already.
    if (AutoConnect && !Globals().gConn->CompanyPath().empty()) LoadListData(false);
}

void ListComboPresenter::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("ListId", ListId, int32_t(5));
    bag.WriteProperty("ListWidth", ListWidth, int32_t(4000));
    bag.WriteProperty("AllowAdd", AllowAdd, false);
    bag.WriteProperty("ListFilter", ListFilter, int32_t(0));
    bag.WriteProperty("Appearance", Appearance, int16_t(1));
    bag.WriteProperty("Enabled", Enabled, true);
    bag.WriteProperty("AutoConnect", AutoConnect, true);
    bag.WriteProperty("BorderStyle", BorderStyle, int16_t(1));
    bag.WriteProperty("BackColor", ColorValue(BackColor), ColorValue(ole_color::kWindowBackground));
    bag.WriteProperty("ForeColor", ColorValue(ForeColor), ColorValue(ole_color::kWindowText));
    bag.WriteFont("Font", Font, Ambient.font);
    bag.WriteProperty("UseRawXMLInterface", UseRawXMLInterface, false);
}

// The old binding and entries go before the check, so a kind without a tag leaves the picker
// unbound and without entries. rows_ is not touched; it changes at the next FillRows.
void ListComboPresenter::BindList(int32_t listId) {
    bound_ = false;
    entries_.clear();
    if (Globals().gLibraryRoot->GetEnumTag(listId, accounting::qbEnumIdListId).empty())
        com::RaiseError(kErrUnableToSetListId, "pelorOCX:plListCombo",
                        "pelorOCX:plListCombo Unable to to set list Id");
    bound_ = true;
}

void ListComboPresenter::SetAllowAdd(bool allowAdd) {
    if (allowAdd == AllowAdd) return;
    AllowAdd = allowAdd;
    FillRows();
}

// An id of 0 is ignored. ListId is stored before binding, so it keeps the new value even when
// BindList raises.
void ListComboPresenter::SetListId(int32_t listId) {
    if (listId == 0) return;
    ListId = listId;
    BindList(listId);
}

void ListComboPresenter::SetList(int32_t listId, std::vector<ListEntry> entries) {
    if (listId != ListId)
        com::RaiseError(kErrListTypeMismatch, "plListCombo",
                        "List type does not match control setting.");
    SetEntries(std::move(entries));
}

void ListComboPresenter::LoadListData(bool force) {
    // Rows, not entries, decide whether the list counts as loaded.
    if (!rows_.empty() && !force) return;
    auto connection = Globals().gConn;
    if (UseRawXMLInterface) {
        // Nothing leaves here: another kind, no company or a failed request loads nothing.
        try {
            PrepareRawFilter();
            bound_ = true;
            // The filter is shared, so another picker may have filled it already; the request is
            // then skipped unless a reload is forced.
            if ((rawFilter_->RowCount() == 0 || force) && !connection->CompanyPath().empty()) {
                int32_t what = 1, options = 0;
                rawFilter_->Run(*connection, what, options);
            }
        } catch (const com::ComError&) {
        }
        return;  // the rows come at Init, Refresh or when the list opens
    }
    if (connection->CompanyPath().empty()) return;
    try {
        BindList(ListId);
    } catch (const com::ComError&) {
        return;  // a kind the company has no list of: nothing bound, nothing loaded
    }
    try {
        entries_ = FetchListEntries(*connection, ListId);
    } catch (const com::ComError&) {
        // a list the company cannot give leaves the picker without entries
    }
    // A forced load with rows on show replaces entries_ alone. The caller must then rebuild the
    // rows, as ReloadAfterAdd does.
    if (rows_.empty()) FillRows();
}

// Entries handed in count as bound without the check BindList makes.
void ListComboPresenter::SetEntries(std::vector<ListEntry> entries) {
    entries_ = std::move(entries);
    bound_ = true;
    FillRows();
}

void ListComboPresenter::FillRows() {
    rows_.clear();
    // These rows must stay on top: RowPicked takes row 0 for the add-new row whenever AllowAdd is
    // set.
    if (AllowAdd) {
        rows_.push_back({kAddNewRow, kAddNewRow, kAddNewRow});
        // The empty first column makes Find return null, which keeps the separator from being
        // picked or completed.
        rows_.push_back({"", std::string(150, '-'), std::string(150, '-')});
    }
    if (!bound_) return;
    if (UseRawXMLInterface) {
        FillRawRows();
        return;
    }
    std::vector<ListEntry> included;
    for (const auto& entry : entries_) {
        bool include = true;
        // The host may clear `include`. An entry left out stays in entries_, so Find still
        // resolves it, but RowOfText, which needs a row, does not.
        if (filterObject) filterObject(entry, include);
        if (include) included.push_back(entry);
    }
    for (auto& row : BuildListRows(included, ListFilter)) rows_.push_back(std::move(row));
}

void ListComboPresenter::ConnectionClosed() {
    rows_.clear();
    editText_.clear();
    entries_.clear();
    if (UseRawXMLInterface) {
        auto& globals = Globals();
        // Both shared filters are replaced, whichever list this picker shows, so data of the
        // closed company is not picked up from Globals again. PrepareRawFilter then points this
        // picker at the new one.
        globals.gCustomerListFilter = std::make_shared<QBListFilter>();
        globals.gItemListFilter = std::make_shared<QBListFilter>();
        try {
            PrepareRawFilter();
        } catch (const com::ComError&) {
            rawFilter_.reset();
        }
        // rows_ stays empty here, so ListAboutToOpen fills it when the list next opens.
        return;
    }
    FillRows();
}

void ListComboPresenter::PrepareRawFilter() {
    auto& globals = Globals();
    // Points at the shared pointer inside Globals, so a filter created below is stored there and
    // the other pickers of the same list find it. An unsupported kind raises before rawFilter_
    // changes.
    std::shared_ptr<QBListFilter>* shared = nullptr;
    if (ListId == 5) shared = &globals.gCustomerListFilter;
    if (ListId == 4) shared = &globals.gItemListFilter;
    if (!shared)
        com::RaiseError(999, "plListCombo", "Raw XML interface does not support specified list.");
    if (!*shared) *shared = std::make_shared<QBListFilter>();
    rawFilter_ = *shared;
    rawFilter_->ListId = ListId;
    if (ListId == 4) rawFilter_->Fields = {1, 3, 4};
}

// Appends to rows_, which FillRows has already cleared and perhaps started with the add-new rows.
void ListComboPresenter::FillRawRows() {
    entries_.clear();
    if (!rawFilter_) return;  // no kind of the mode prepared: no rows
    auto rows = BuildRawRows(*rawFilter_, ListId, ListFilter);
    // The entries behind the rows, so that picking, the entry check and ListObject find them.
    for (const auto& row : rows) {
        ListEntry e;
        e.fullName = row[0];
        e.name = row[1];
        // Full names join their levels with colons, so "A:B:C" has sublevel 2.
        e.sublevel = static_cast<int16_t>(std::count(e.fullName.begin(), e.fullName.end(), ':'));
        e.typeText = row[3];
        e.objectType = ListId == 5 ? 14 : 0;
        entries_.push_back(std::move(e));
        rows_.push_back(row);
    }
}

// Matches the start of the second column, ignoring case and leading blanks, and the first hit from
// the top wins. A hit moves current_; a miss leaves it alone, so callers reset it where needed.
int ListComboPresenter::Search(const std::string& s) {
    if (s.empty()) return -1;
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        if (rows_[r].size() < 2) continue;
        if (StartsWithFolded(TrimLeft(rows_[r][1]), s)) {
            current_ = r;
            return r;
        }
    }
    return -1;
}

// The pointer refers into entries_ and is good until the entries are next replaced or cleared.
const ListEntry* ListComboPresenter::Find(const std::string& fullName) const {
    if (fullName.empty()) return nullptr;
    for (const auto& e : entries_)
        if (EqualsFolded(e.fullName, fullName)) return &e;
    return nullptr;
}

bool ListComboPresenter::CompleteTyping(const std::string& typed) {
    const int previous = current_;
    const int row = typed.empty() ? -1 : Search(typed);
    // A row with no entry behind it (the add-new rows) completes nothing.
    const ListEntry* entry = row >= 0 ? Find(rows_[row][0]) : nullptr;
    // Without an entry the text stays as typed, with the caret at its end and no row chosen; this
    // also undoes the move Search may have made.
    if (!entry) {
        (void)previous;
        completionLength_ = 0;
        editText_ = typed;
        selStart_ = completionStart_ = xml::Utf16Length(typed);
        selLength_ = 0;
        current_ = -1;
        return false;
    }
    current_ = row;
    // The match was on the short name, but the edit box gets the full name. The part from
    // completionStart_ to the end is selected so that the next key replaces it: a start of 2 in a
    // text of 4 selects 2. Lengths count UTF-16 units, like the positions the host passes to
    // KeyPress.
    editText_ = entry->fullName;
    completionStart_ = CompletionStart(editText_, typed);
    const int length = xml::Utf16Length(editText_);
    completionLength_ = length - completionStart_;
    selStart_ = completionStart_;
    selLength_ = completionLength_;
    return true;
}

// True means the key is used up and the host should show the text and selection held here; false
// leaves the key to the edit control.
bool ListComboPresenter::KeyPress(char32_t key, int selStart, int selLength) {
    int32_t keyAscii = static_cast<int32_t>(key);
    // Passed by reference: the host may swap the character or set it to 0 to drop it.
    if (keyPress) keyPress(keyAscii);
    if (keyAscii == 0) {  // the host dropped the key
        selStart_ = selStart;
        selLength_ = selLength;
        return true;
    }
    const char32_t c = static_cast<char32_t>(keyAscii);
    switch (c) {
        // Copy, Enter, paste, cut and Escape arrive as control characters and go on to the edit
        // control.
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
    // Tells a selection made by completion from one the user made. After "ac" is completed to
    // "Acme" with a start of 2 and a length of 2, a selection at 2 of length 2 is the completion,
    // while one at 0 of length 4 is the user's.
    const bool completion =
        selLength != 0 && selLength == completionLength_ && selStart == completionStart_;
    if (!ContinueTyping(c, editText_, selLength, completion, typedText_)) {
        // The edit control changes the text itself now, so the remembered completion no longer
        // fits it.
        completionStart_ = completionLength_ = 0;
        return false;
    }
    // The result is not needed: text and selection are set whether or not an entry matched.
    CompleteTyping(typedText_);
    return true;
}

// Stops at both ends without wrapping; from -1, down goes to row 0. The edit text does not follow.
void ListComboPresenter::CtrlArrow(bool down) {
    if (down) {
        if (current_ < static_cast<int>(rows_.size()) - 1) ++current_;
    } else if (current_ >= 1) {
        --current_;
    }
}

// True lets the combo process the key; setting keyCode to 0 swallows it. In `shift`, 1 is Shift, 2
// is Ctrl and 4 is Alt.
bool ListComboPresenter::KeyDown(int16_t& keyCode, int16_t shift, bool listOpen) {
    constexpr int16_t kUp = 38, kDown = 40;
    const bool arrow = keyCode == kUp || keyCode == kDown;
    // Alt with an arrow, or a plain arrow in an open list, returns before keyDown, so the host is
    // not told of it.
    if (arrow && (shift == 4 || (shift == 0 && listOpen))) return true;  // the combo's own
    if (arrow && shift == 2) {
        CtrlArrow(keyCode == kDown);
        keyCode = 0;
        return false;
    }
    // Kept for KeyPress, since a Tab character does not say whether Shift was down.
    shiftAtKeyDown_ = (shift & 1) != 0;
    int16_t s = shift;
    if (keyDown) keyDown(keyCode, s);
    // `arrow` was worked out before the callback, so a plain arrow is swallowed even if the host
    // changed keyCode.
    if (arrow && shift == 0) {  // the list is closed: the selection does not move
        keyCode = 0;
        return false;
    }
    return keyCode != 0;
}

void ListComboPresenter::KeyUp(int16_t keyCode, int16_t shift) {
    if (keyUp) keyUp(keyCode, shift);
}

// True tells the caller that the rows were just built. In raw mode this is one of the places where
// they first appear.
bool ListComboPresenter::ListAboutToOpen() {
    if (!rows_.empty()) return false;
    FillRows();
    return true;
}

void ListComboPresenter::SetSelection() {
    selStart_ = 0;
    selLength_ = xml::Utf16Length(editText_);
}

// Code 18 (Ctrl+R) rebuilds the rows without calling LoadListData; 19 (Ctrl+S) is reported as
// handled and does nothing.
bool ListComboPresenter::UserControlKeyPress(int32_t keyAscii) {
    if (keyAscii == 18) {
        FillRows();
        return true;
    }
    return keyAscii == 19;
}

void ListComboPresenter::ReloadAfterAdd() {
    // The entries are what the list held when it was read: the host's new entry is only in
    // the company until the list is read again.
    LoadListData(true);
    // Needed because a forced load does not rebuild rows that are already there.
    FillRows();
}

// Returns true when the add-new row led to an addition, and false for an ordinary pick, a
// cancelled addition or a row without an entry.
bool ListComboPresenter::RowPicked(int row) {
    if (row == 0 && AllowAdd) {
        std::string name;
        bool cancel = false;
        if (addNew) addNew(name, cancel);
        if (cancel) return false;
        ReloadAfterAdd();
        // SetText puts the host's name in the box even if the reloaded list lacks it; SetFullName
        // then switches to the entry's own spelling if it is listed.
        SetText(name);
        SetFullName(name);
        return true;
    }
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    const ListEntry* entry = Find(rows_[row][0]);
    if (!entry) return false;  // the separator row names nothing
    editText_ = entry->fullName;
    selStart_ = selLength_ = 0;
    current_ = row;
    // Raised after the text and current_ are set, so the host sees the new choice from inside the
    // callback.
    if (click) click();
    return false;
}

std::string ListComboPresenter::ListName() const {
    return Globals().gLibraryRoot->GetEnumText(ListId, accounting::qbEnumIdListId);
}

// Find rejects a row with no entry behind it, so typing the add-new caption does not count as
// naming an entry.
int ListComboPresenter::RowOfText() const {
    const int row = RowNamed(rows_, editText_);
    return row >= 0 && Find(rows_[row][0]) ? row : -1;
}

// Empty text or an unbound list passes, as there is nothing to compare with. Without `force` the
// answer comes with no message; with it the user may be asked to add the name.
bool ListComboPresenter::ValidateData(bool force) {
    if (editText_.empty() || !bound_) return true;
    // The text decides, not the row last chosen: pasted text, or text typed over a chosen
    // entry, may name no row.
    current_ = RowOfText();
    // checkData returning true means the host refuses the value.
    if (current_ >= 0) return !(checkData && checkData());
    if (!force) return false;
    const std::string text = editText_;
    if (AllowAdd) {
        const MessageResult answer = prompter_->ShowMessage(
            text + " is not in the " + ListName() + " list.  Would you like to add this item?", "",
            MessageIcon::Question, MessageButtons::YesNo);
        if (answer != MessageResult::Yes) return false;
        // For list 5 addNew is not called, and the text as typed is what is looked up after the
        // reload.
        if (ListId != 5) {
            std::string name = text;
            bool cancel = false;
            if (addNew) addNew(name, cancel);
            if (cancel) return false;
            SetText(name);
        }
        // The reload replaces the entries and rows, so the name is resolved and its row number
        // worked out afterwards.
        ReloadAfterAdd();
        SetFullName(editText_);
        current_ = RowOfText();
        // Nothing added the name: it is as unlisted as before.
        if (current_ >= 0) return true;
    }
    // Reached when adding is not allowed, or when the name is still unlisted after the reload.
    prompter_->ShowMessage(editText_ + " is not in the " + ListName() + " list.", kWarningTitle,
                           MessageIcon::Exclamation);
    return false;
}

bool ListComboPresenter::LeaveField() {
    if (!ValidateData(true)) return false;
    // Covers the cases where ValidateData passes without asking the host: empty text, an unbound
    // list or a name just added. For a text that was already listed, checkData is asked in both
    // places.
    return !(checkData && checkData());
}

void ListComboPresenter::SetFullName(const std::string& name) {
    if (name.empty()) {
        editText_.clear();
        current_ = -1;
        return;
    }
    const ListEntry* entry = Find(name);
    // An unknown name clears the current row but leaves the edit text as it was.
    if (!entry) {
        current_ = -1;
        return;
    }
    editText_ = entry->fullName;
    current_ = RowNamed(rows_, name);
}

// Looks the name up to set the current row, then puts the caller's own spelling back, so unlisted
// text is shown too.
void ListComboPresenter::SetText(const std::string& text) {
    SetFullName(text);
    editText_ = text;
}

// Goes by the edit text, not by current_; null when the text names no entry.
const ListEntry* ListComboPresenter::ListObject() const {
    return Find(editText_);
}

}  // namespace corvalin::controls
