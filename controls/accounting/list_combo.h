#pragma once
// The list picker's logic (plListCombo): one list of the open company (customers and jobs,
// items, classes, terms, ...) as combo rows, completion of typed text from the rows, the
// entry check on leaving with the offer to add an unlisted name, and the picking of rows.
// The face shows Rows(), EditText() with its selection, and passes keys and picks on.
// Offsets of the edit text's selection count UTF-16 code units, as the face's text does.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/accounting/list_combo_model.h"
#include "controls/input/prompter.h"
#include "controls/input/user_control.h"

namespace corvalin::controls {

inline constexpr const char* kAddNewRow = "< Add New >";

// A list kind the company has no list of.
inline constexpr int32_t kErrUnableToSetListId = 1023;
// A list handed over by the host that is of another kind than the picker's.
inline constexpr int32_t kErrListTypeMismatch = int32_t(0x80040000 + 9002);

class ListComboPresenter {
  public:
    explicit ListComboPresenter(std::shared_ptr<Prompter> prompter = {});
    void SetPrompter(std::shared_ptr<Prompter> prompter) { prompter_ = std::move(prompter); }

    // Persisted settings.
    int32_t ListId = 5;
    // Set here before the rows are built; SetAllowAdd shows a change at once.
    bool AllowAdd = false;
    int32_t ListFilter = plListFilterNone;
    int32_t ListWidth = 4000;
    bool AutoConnect = true;
    // Customers (5) and items (4) from the thread's shared raw list instead of a list of
    // their own; any other kind then loads nothing.
    bool UseRawXMLInterface = false;
    // The look, persisted with the host's form and shown by the face: Enabled, BorderStyle
    // (0 no frame, 1 a frame), BackColor and ForeColor (system colours from the desktop's
    // palette), Font (the host's ambient font by default). Appearance (0 flat, 1 3-D, 2)
    // has no counterpart in the desktop's style beyond the height it gives the picker
    // (Height()).
    int16_t Appearance = 1;
    bool Enabled = true;
    int16_t BorderStyle = 1;
    OleColor BackColor = ole_color::kWindowBackground;
    OleColor ForeColor = ole_color::kWindowText;
    StdFont Font;
    // The host's ambient settings: the default font.
    AmbientProperties Ambient;

    // The host's saved settings; a value equal to its default is not stored. Reading them
    // with AutoConnect while a company file is open loads the list.
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

    // Stores AllowAdd; a changed value rebuilds the rows, so the "< Add New >" rows appear
    // or go at once.
    void SetAllowAdd(bool allowAdd);
    // Chooses the list kind (0 is ignored) and binds its list, empty until loaded;
    // ComError 1023 for a kind the company has no list of (no list is then bound).
    void SetListId(int32_t listId);
    // Binds a list the host supplies; ComError 0x8004232A when it is of another kind.
    void SetList(int32_t listId, std::vector<ListEntry> entries);

    // Events to the host. addNew: the name asked for ("" for the "< Add New >" row); the host
    // returns the added entry's full name in it, or sets cancel. checkData returns Cancel.
    std::function<void(std::string& name, bool& cancel)> addNew;
    std::function<bool()> checkData;
    std::function<void()> click;
    // KeyDown(KeyCode, Shift) as the host may change it; TabPressed(Shift held at the last
    // key-down).
    std::function<void(int16_t& keyCode, int16_t& shift)> keyDown;
    std::function<void(bool shift)> tabPressed;
    // KeyPress: the character's code point before the picker handles it (0 drops the key);
    // KeyUp: every key-up, as it came.
    std::function<void(int32_t& keyAscii)> keyPress;
    std::function<void(int16_t& keyCode, int16_t& shift)> keyUp;
    // FilterObject: once for every entry while the rows are built (not in the raw-XML mode);
    // `include` false leaves the entry out.
    std::function<void(const ListEntry& current, bool& include)> filterObject;

    // The entries of the list from the open company, unless rows are shown and not forced.
    void LoadListData(bool force);
    // Rebuilds the rows from the bound entries ("< Add New >" and a separator first when
    // AllowAdd).
    void FillRows();
    void Init() {
        LoadListData(false);
        FillRows();
    }
    void Refresh() { FillRows(); }
    // Binds entries the host supplies.
    void SetEntries(std::vector<ListEntry> entries);
    bool Bound() const { return bound_; }
    // The connection closed: no rows but the add-new ones, an empty field, no entries.
    void ConnectionClosed();
    // Points the picker at the thread's raw list of its kind; ComError 999 for another kind.
    void PrepareRawFilter();

    const std::vector<ListRow>& Rows() const { return rows_; }
    ListColumnLayout Layout() const { return ColumnLayoutFor(ListId, ListWidth); }
    // The picker's height in twips, fixed by Appearance; the face applies it at each resize,
    // so a changed Appearance shows at the next one.
    int32_t Height() const { return PickerHeight(Appearance); }
    int CurrentIndex() const { return current_; }
    const std::string& EditText() const { return editText_; }
    int SelStart() const { return selStart_; }
    int SelLength() const { return selLength_; }
    // Selects the whole text of the edit field.
    void SetSelection();

    // The first row whose name column begins with `s` (letter case ignored); -1 when none
    // or `s` is empty. A found row becomes the current index.
    int Search(const std::string& s);
    // A character typed with the field's selection; false when the field handles it itself.
    bool KeyPress(char32_t character, int selStart, int selLength);
    // Ctrl+Up / Ctrl+Down move the current row.
    void CtrlArrow(bool down);
    // A key-down of the field (key codes and shift bits of the controls: Up 38, Down 40;
    // Shift 1, Ctrl 2, Alt 4). False when the key is consumed (keyCode set to 0).
    bool KeyDown(int16_t& keyCode, int16_t shift, bool listOpen);
    void KeyUp(int16_t keyCode, int16_t shift);
    // The list is about to open: rows are built when there are none. True when it built.
    bool ListAboutToOpen();
    // The user edited the field's text by other means (paste).
    void EditTextChanged(std::string text) { editText_ = std::move(text); }
    // A character that reaches the picker itself rather than its field: Ctrl+R (18)
    // rebuilds the rows (FillRows), Ctrl+S (19) is swallowed. True when it was consumed.
    bool UserControlKeyPress(int32_t keyAscii);
    // A row picked with the mouse in the closed list. True when the rows were rebuilt (an
    // entry added through the "< Add New >" row).
    bool RowPicked(int row);

    // The entry check: true when the text may stand. With `force`, an unlisted text is
    // reported (or offered for adding).
    bool ValidateData(bool force);
    // The check on leaving the field: the entry check, then the host's CheckData.
    bool LeaveField();

    std::string FullName() const { return editText_; }
    void SetFullName(const std::string& name);
    void SetText(const std::string& text);
    // The bound entry of the field's text, or null.
    const ListEntry* ListObject() const;
    // The list's name in messages ("Customer:Job").
    std::string ListName() const;

  private:
    void BindList(int32_t listId);
    // After the host added an entry: the list asked of the company again and the rows
    // rebuilt, so the new entry has a row and passes the entry check.
    void ReloadAfterAdd();
    bool CompleteTyping(const std::string& typed);
    const ListEntry* Find(const std::string& fullName) const;
    // The row whose full name is the field's text and has an entry behind it, or -1.
    int RowOfText() const;

    std::shared_ptr<Prompter> prompter_;
    void FillRawRows();

    std::vector<ListEntry> entries_;
    std::shared_ptr<QBListFilter> rawFilter_;
    bool bound_ = false;
    std::vector<ListRow> rows_;
    int current_ = 0;
    std::string editText_;
    int selStart_ = 0, selLength_ = 0;
    std::string typedText_;
    int completionStart_ = 0, completionLength_ = 0;
    bool shiftAtKeyDown_ = false;
};

}  // namespace corvalin::controls
