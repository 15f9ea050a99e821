#pragma once
// plDate ("pelorBase7.plDate"): entry of one date in a single-line box with a drop-down
// calendar button at its right edge. The user types a date in any form the general date
// conversion reads (12/15/03, Dec 15 2003, 2003-12-15), picks one from the calendar, or
// moves it with one-key short cuts:
//   + or =  next day        - or _  previous day     t  today
//   y  1 January            r  31 December            (of the date's year)
//   m  first of the month   h  last of the month
//   w  first of the week    k  last of the week       (weeks start on Sunday)
// Letters work in either case; the short-cut keys never reach the text, so a date cannot be
// typed with "-" separators. A single digit sets the month of the current date.
//
// On leaving the box (and on ValidateData) the typed text is checked and shown again in the
// control's own form ("M/D/YYYY"); an entry that is no date shows "Invalid date format."
// (title "Warning") and keeps the focus in the box. Value reads the last date the control
// set, never unchecked typing; 0 (not set) while the box is empty.
//
// An empty box with AllowNull False is refilled with the last date on validation, so Value
// and the box agree.
//
// Threads: belongs to the thread that made it.
#include <cstdint>
#include <string>

#include "controls/input/date_time_component.h"
#include "controls/input/user_control.h"
#include "platform/com/ole_date.h"
#include "platform/com/signal.h"

namespace corvalin::controls {

inline constexpr const char* kProgIdPlDate = "pelorBase7.plDate";

class plDate : public UserControl {
  public:
    // Where the text box and the drop-down button sit, in twips.
    struct Layout {
        int width = 1440, height = 255;  // the control
        int boxLeft = 0, boxTop = 0, boxWidth = 1215, boxHeight = 255;
        int buttonLeft = 1200, buttonTop = 0, buttonWidth = 225, buttonHeight = 240;
    };

    explicit plDate(AmbientProperties ambient = {});

    // --- the control's interface ---
    // Runs the date check; with ForceCorrection a refused entry is reported to the user.
    bool ValidateData(bool& forceCorrection);
    com::OleDate Value() const;
    // A set date is shown in the box; 0 empties the box and keeps the date underneath.
    void SetValue(com::OleDate value);
    void SetSelection();
    OleColor BackColor() const { return backColor_; }
    void SetBackColor(OleColor color);
    OleColor ForeColor() const { return foreColor_; }
    void SetForeColor(OleColor color);
    // The text box's state; the drop-down button stays usable.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    const StdFont& Font() const { return font_; }
    void SetFont(const StdFont& font);
    int16_t BackStyle() const { return backStyle_; }
    void SetBackStyle(int16_t style);
    int16_t BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(int16_t style);
    void Refresh() {}
    bool AllowNull() const { return allowNull_; }
    void SetAllowNull(bool allow);
    const std::string& Text() const { return boxText_; }
    // Writes the box and the date keeper (a date text sets the date); no check runs.
    void SetText(const std::string& text);
    int16_t Appearance() const { return appearance_; }
    void SetAppearance(int16_t appearance);

    // Events. Only KeyDown is raised (every key-down of the box); the others are part of
    // the published interface and never raised.
    com::Signal<> Click, DblClick;
    com::Signal<int16_t, int16_t> KeyDown, KeyUp;  // KeyCode, Shift
    com::Signal<int16_t> KeyPress;                 // KeyAscii
    com::Signal<int16_t, int16_t, float, float> MouseDown, MouseMove, MouseUp;

    // --- design-time settings ---
    void InitProperties();
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

    // --- what the face reports ---
    void BoxTextEdited(const std::string& text) { boxText_ = text; }
    // A key typed into the box; a short cut is carried out and keyAscii set to 0.
    void BoxKeyPress(int16_t& keyAscii);
    void BoxKeyDown(int16_t& keyCode, int16_t& shift);
    // The box loses the focus to a control that validates: cancel keeps the focus.
    void BoxValidate(bool& cancel);
    void BoxGotFocus() { SetSelection(); }
    // Focus entering and leaving the control as a whole.
    void EnterFocus() { buttonCausesValidation_ = false; }
    void ExitFocus() { buttonCausesValidation_ = true; }
    bool ButtonCausesValidation() const { return buttonCausesValidation_; }
    // The drop-down button: opens the calendar and shows what was chosen.
    void DropDownClicked();
    // The host resized the control to width × height twips; the height is raised to the
    // smallest the appearance allows and written back.
    void Resize(int& width, int& height);

    const Layout& layout() const { return layout_; }
    int SelStart() const { return selStart_; }
    int SelLength() const { return selLength_; }
    DateTimeComponent& Component() { return component_; }
    const DateTimeComponent& Component() const { return component_; }

  private:
    bool CheckDate(bool forceCorrection);
    void ShowComponentText();
    void SetBoxText(const std::string& text);
    void PlaceTextBox();
    void MoveDate(int months, int days);

    DateTimeComponent component_;
    std::string boxText_;
    int selStart_ = 0, selLength_ = 0;
    bool allowNull_ = true;
    int16_t backStyle_ = 0;
    OleColor backColor_ = ole_color::kWindowBackground;
    OleColor foreColor_ = ole_color::kWindowText;
    bool enabled_ = true;
    StdFont font_ = TahomaFont();
    int16_t borderStyle_ = 0;
    int16_t appearance_ = 0;
    bool buttonCausesValidation_ = true;
    Layout layout_;
};

}  // namespace corvalin::controls
