#pragma once
// plText ("pelorBase7.plText"): a single-line box that knows the data type of its value
// (DataType, a kyEnumDataType) and checks it when the user leaves the box:
//   kydtInteger, kydtQuantity  the text trimmed; empty or numeric passes
//   kydtCurrency               a trailing "%" and all "," set aside; empty or numeric
//                              passes and shows as "#,##0.00" (plus the "%" again):
//                              "1234.5" -> "1,234.50", "12.5%" -> "12.50%", "" -> "0.00"
//   every other type           taken exactly as typed
// A refused entry shows "This field contains an invalid character." (title "Warning") and
// keeps the focus in the box, with the text as typed so the user can correct it.
//
// Numeric means the general number conversion reads it: sign, digits, one ".", thousands
// separators, an exponent, a leading "$", a trailing minus or an amount in parentheses.
// The amount is the number so read ("$12.50" is 12.50, "(5)" is -5.00); an amount beyond
// the currency range (about ±922 trillion) is refused like an invalid character.
//
// The box's keyboard, click and change events are passed on to the host, whose changes of
// the by-reference arguments reach the box.
//
// Threads: belongs to the thread that made it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "controls/input/data_types.h"
#include "controls/input/user_control.h"
#include "platform/com/signal.h"
#include "platform/com/variant.h"

namespace corvalin::controls {

inline constexpr const char* kProgIdPlText = "pelorBase7.plText";

class plText : public UserControl {
  public:
    explicit plText(AmbientProperties ambient = {});

    // --- the control's interface ---
    void SetSelection();
    OleColor BackColor() const { return backColor_; }
    void SetBackColor(OleColor color);
    OleColor ForeColor() const { return foreColor_; }
    void SetForeColor(OleColor color);
    // Get: the box's state. Let: the box and the control itself.
    bool Enabled() const { return boxEnabled_; }
    void SetEnabled(bool enabled);
    bool ControlEnabled() const { return controlEnabled_; }
    const StdFont& Font() const { return font_; }
    void SetFont(const StdFont& font);
    int16_t BackStyle() const { return backStyle_; }
    void SetBackStyle(int16_t style);
    int16_t BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(int16_t style);
    void Refresh() {}
    const std::string& Text() const { return boxText_; }
    // Sets the box's text; no check runs.
    void SetText(const std::string& text);
    float FontSize() const { return static_cast<float>(font_.size); }
    void SetFontSize(float size);
    const std::string& FontName() const { return font_.name; }
    void SetFontName(const std::string& name);
    bool FontItalic() const { return font_.italic; }
    void SetFontItalic(bool italic);
    bool FontBold() const { return font_.bold; }
    void SetFontBold(bool bold);
    int16_t Appearance() const { return appearance_; }
    void SetAppearance(int16_t appearance);
    int16_t Alignment() const { return alignment_; }  // 0 left, 1 right, 2 centre
    void SetAlignment(int16_t alignment);
    int32_t DataType() const { return dataType_; }
    // Any value is kept; values outside 1..9 behave as kydtString.
    void SetDataType(int32_t type);
    bool ValidateData(bool& forceCorrection);

    // Events. Click, DblClick, KeyDown, KeyPress, KeyUp and Change pass the box's events on;
    // MouseDown, MouseMove, MouseUp and CheckData are never raised.
    com::Signal<> Click, DblClick, Change, CheckData;
    com::Signal<int16_t, int16_t> KeyDown, KeyUp;  // KeyCode, Shift
    com::Signal<int16_t> KeyPress;                 // KeyAscii
    com::Signal<int16_t, int16_t, float, float> MouseDown, MouseMove, MouseUp;

    // --- design-time settings ---
    void InitProperties();
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;

    // --- what the face reports ---
    void BoxTextEdited(const std::string& text);
    void BoxClick() { Click.Raise(); }
    void BoxDblClick() { DblClick.Raise(); }
    void BoxKeyDown(int16_t& keyCode, int16_t& shift) { KeyDown.Raise(keyCode, shift); }
    void BoxKeyPress(int16_t& keyAscii) { KeyPress.Raise(keyAscii); }
    void BoxKeyUp(int16_t& keyCode, int16_t& shift) { KeyUp.Raise(keyCode, shift); }
    void BoxValidate(bool& cancel);
    void BoxGotFocus() { SetSelection(); }
    // The box fills the control.
    void Resize(int width, int height);

    int BoxWidth() const { return boxWidth_; }
    int BoxHeight() const { return boxHeight_; }
    int SelStart() const { return selStart_; }
    int SelLength() const { return selLength_; }

  private:
    bool CheckText(bool forceCorrection);
    void SetBoxText(const std::string& text);

    std::string boxText_ = "Text1";
    int selStart_ = 0, selLength_ = 0;
    int32_t dataType_ = kydtString;
    int16_t backStyle_ = 0;
    OleColor backColor_ = ole_color::kWindowBackground;
    OleColor foreColor_ = ole_color::kWindowText;
    bool boxEnabled_ = true;
    bool controlEnabled_ = true;
    StdFont font_ = TahomaFont();
    int16_t borderStyle_ = 1;
    int16_t appearance_ = 1;
    int16_t alignment_ = 0;
    int boxWidth_ = 1215, boxHeight_ = 315;
};

// The currency check's reading of an amount text (commas and a "%" already removed):
// the amount, or nothing when the text is not numeric or beyond the currency range.
// Empty text is 0.
std::optional<com::Currency> ReadCurrencyAmount(std::string_view text);

}  // namespace corvalin::controls
