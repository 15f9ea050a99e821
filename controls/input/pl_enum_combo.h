#pragma once
// plEnumCombo ("pelorBase7.plEnumCombo"): a drop-down list of the values of one enumeration
// of the accounting library (Enumeration, a qbEnumEnumerationId such as 14 for date
// ranges). The list shows each value's description in the enumeration's own order; the
// host reads and writes the choice as the value's code through EnumValue, or as its
// description through Text, and hears of a choice made with the mouse through SelChange.
// A choice made with the keyboard raises no SelChange: the host reads it through
// EnumValue, for example when the control is validated.
//
// The list is filled once, when the host's stored settings are read in run mode; setting
// Enumeration later keeps the rows while EnumValue converts with the new id.
//
// The conversions go through the thread's LibraryRoot (one per thread, shared by every
// control of the thread). Errors of the library (an enumeration id it does not have)
// reach the caller of EnumValue as ComError; a mouse choice it cannot convert raises no
// SelChange.
//
// Threads: belongs to the thread that made it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/input/user_control.h"
#include "platform/com/signal.h"

namespace corvalin::accounting {
class LibraryRoot;
class QBConnection;
class QBEnumeration;
}  // namespace corvalin::accounting

namespace corvalin::controls {

inline constexpr const char* kProgIdPlEnumCombo = "pelorBase7.plEnumCombo";

// The face of the combo as the presenter drives it.
class ComboView {
  public:
    virtual ~ComboView() = default;
    virtual void RowsChanged() = 0;       // rows cleared or added
    virtual void SelectionChanged() = 0;  // Text or ListIndex set by the presenter
    virtual void RefreshLook() {}         // layout, appearance, font, enabled
};

class plEnumCombo : public UserControl {
  public:
    // One list row: the description (visible) and the code as decimal text (hidden).
    struct Row {
        std::string description;
        std::string code;
    };
    // The list settings applied by the layout routine.
    struct ListLayout {
        bool applied = false;
        int style = 0;       // 2: a drop-down list, no free typing
        int scrollBarH = 0;  // 3: as needed
        bool autoSearchFill = false;
        int columnWidthScale = 0;  // 0: twips
        int columns = 1;
        std::vector<int> columnWidths;
        int columnEdit = 0;    // the column the edit text shows
        int columnSearch = 0;  // the column incremental search uses
        int listWidth = 0;     // the dropped-down list's width
    };

    // `width` is the control's width in twips when the host creates it.
    explicit plEnumCombo(AmbientProperties ambient = {}, int width = 2235);
    ~plEnumCombo() override;

    // --- the control's interface ---
    const std::string& Text() const { return text_; }
    void SetText(const std::string& text);
    int32_t EnumValue() const;
    void SetEnumValue(int32_t value);
    int32_t ListWidth() const { return listWidth_; }
    // Only stores the width (no relayout, no property-changed mark).
    void SetListWidth(int32_t width) { listWidth_ = width; }
    intptr_t hwnd() const { return windowHandle_; }
    int32_t Appearance() const { return appearance_; }
    void SetAppearance(int32_t appearance);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    int32_t Enumeration() const { return enumeration_; }
    // 0 is ignored.
    void SetEnumeration(int32_t enumerationId);
    const StdFont& Font() const { return font_; }
    void SetFont(const StdFont& font);
    bool CausesValidation() const { return causesValidation_; }
    void SetCausesValidation(bool causes);

    // Events: SelChange(Value, Description) for a mouse choice; Validate(Cancel) when the
    // combo is validated (the host's Cancel keeps the focus); Click is never raised.
    com::Signal<int32_t, std::string> SelChange;
    com::Signal<bool> Validate;
    com::Signal<> Click;

    // --- design-time settings ---
    void InitProperties();
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

    // --- what the face reports ---
    void SetComboView(ComboView* view) { comboView_ = view; }
    void SetWindowHandle(intptr_t handle) { windowHandle_ = handle; }
    // The user selected a row (by mouse or keyboard).
    void ComboSelected(int row);
    // A mouse button went down / up on the combo or its list.
    void ComboMouseDown() { selecting_ = true; }
    void ComboMouseUp() { selecting_ = false; }
    void ComboValidate(bool& cancel) { Validate.Raise(cancel); }
    // The host resized the control (twips); the height follows the appearance.
    void Resize(int width, int& height);
    void Shown() { comboWidth_ = width_ - 10; }

    const std::vector<Row>& Rows() const { return rows_; }
    int ListIndex() const { return listIndex_; }
    const ListLayout& layout() const { return layout_; }
    int ComboWidth() const { return comboWidth_; }
    bool Selecting() const { return selecting_; }
    // The enumeration last loaded into the list (nullptr before any).
    const std::shared_ptr<const accounting::QBEnumeration>& EnumItems() const { return enumItems_; }

  private:
    void ApplyListLayout();
    void FillList();
    void ReloadList() { FillList(); }
    void NotifyRows();
    void NotifySelection();

    std::shared_ptr<accounting::LibraryRoot> root_;
    std::shared_ptr<accounting::QBConnection> connection_;  // held only
    std::shared_ptr<const accounting::QBEnumeration> enumItems_;
    int32_t enumeration_ = 1;
    int32_t listWidth_;
    bool selecting_ = false;
    std::vector<Row> rows_;
    int listIndex_ = -1;
    std::string text_;
    int32_t appearance_ = 1;
    bool enabled_ = true;
    StdFont font_;
    bool causesValidation_ = true;
    ListLayout layout_;
    int width_;
    int comboWidth_;
    intptr_t windowHandle_ = 0;
    ComboView* comboView_ = nullptr;
};

}  // namespace corvalin::controls
