/*
 * Holds the text, look and data type of a single-line box and checks the text when the box is left
 * or the host asks. BoxValidate and ValidateData both end in CheckText, which picks the rule by
 * dataType_ and writes an accepted entry back in its normal form. Text set from code goes through
 * SetBoxText, which updates the view and raises Change only on a real difference; typing arrives
 * through BoxTextEdited instead. Most property setters store the value, mark the property as
 * changed and refresh the view.
 */
#include "controls/input/pl_text.h"

#include <algorithm>
#include <cmath>

#include "controls/input/pelor_format.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"

namespace corvalin::controls {

namespace {
constexpr const char* kInvalidCharacter = "This field contains an invalid character.";

int32_t ColorToLong(OleColor c) {
    return static_cast<int32_t>(c);
}
// Converting by way of a double and a 64-bit integer leaves room for a colour stored either as a
// negative number or as one above the signed 32-bit range.
OleColor LongToColor(const com::Variant& v) {
    return static_cast<OleColor>(static_cast<int64_t>(v.ToDouble()));
}
bool IsNumericText(std::string_view text) {
    return com::ParseNumber(text).has_value();
}
}  // namespace

// Commas and a percent sign must be gone before the call. Empty text gives zero, while nullopt
// means refused, so callers have to test the optional itself and not the amount.
std::optional<com::Currency> ReadCurrencyAmount(std::string_view text) {
    if (text.empty()) return com::Currency{};
    auto number = com::ParseNumber(text);
    // The fixed-point range, checked here because an infinite reading would not overflow.
    if (!number || !std::isfinite(*number) || std::fabs(*number) >= 922337203685477.5808)
        return std::nullopt;
    try {
        return com::Currency::FromDouble(*number);
    } catch (const com::ComError&) {
        return std::nullopt;  // overflow: beyond the currency range
    }
}

plText::plText(AmbientProperties ambient) : UserControl(std::move(ambient)) {}

// The range is recorded even when no view is attached, so SelStart and SelLength answer either
// way.
void plText::SetSelection() {
    selStart_ = 0;
    selLength_ = CharCount(boxText_);
    if (view()) view()->SelectBoxText(selStart_, selLength_);
}

void plText::SetBackColor(OleColor color) {
    backColor_ = color;
    MarkPropertyChanged("BackColor");
    RefreshView();
}

void plText::SetForeColor(OleColor color) {
    foreColor_ = color;
    MarkPropertyChanged("ForeColor");
    RefreshView();
}

void plText::SetEnabled(bool enabled) {
    boxEnabled_ = enabled;
    controlEnabled_ = enabled;
    MarkPropertyChanged("Enabled");
    RefreshView();
}

void plText::SetFont(const StdFont& font) {
    font_ = font;
    MarkPropertyChanged("Font");
    RefreshView();
}

void plText::SetBackStyle(int16_t style) {
    backStyle_ = style;
    MarkPropertyChanged("BackStyle");
}

void plText::SetBorderStyle(int16_t style) {
    borderStyle_ = style;
    MarkPropertyChanged("BorderStyle");
    RefreshView();
}

// Change, if the text differs, is raised before the property is marked; the mark is set even when
// the text stays the same.
void plText::SetText(const std::string& text) {
    SetBoxText(text);
    MarkPropertyChanged("Text");
}

void plText::SetFontSize(float size) {
    font_.size = size;
    MarkPropertyChanged("FontSize");
    RefreshView();
}

void plText::SetFontName(const std::string& name) {
    font_.name = name;
    MarkPropertyChanged("FontName");
    RefreshView();
}

void plText::SetFontItalic(bool italic) {
    font_.italic = italic;
    MarkPropertyChanged("FontItalic");
    RefreshView();
}

void plText::SetFontBold(bool bold) {
    font_.bold = bold;
    MarkPropertyChanged("FontBold");
    RefreshView();
}

void plText::SetAppearance(int16_t appearance) {
    appearance_ = appearance;
    MarkPropertyChanged("Appearance");
    RefreshView();
}

void plText::SetAlignment(int16_t alignment) {
    alignment_ = alignment;
    MarkPropertyChanged("Alignment");
    RefreshView();
}

// The text already in the box is not checked against the new type; that waits for the next
// CheckText.
void plText::SetDataType(int32_t type) {
    dataType_ = type;
    MarkPropertyChanged("DataType");
}

// CheckText takes the flag by value, so the caller's variable comes back unchanged.
bool plText::ValidateData(bool& forceCorrection) {
    return CheckText(forceCorrection);
}

void plText::InitProperties() {
    dataType_ = kydtString;
    backStyle_ = 0;
}

// Fields are set directly instead of through the setters, so loading marks no property as changed
// and the view is refreshed once, at the end.
void plText::ReadProperties(const PropertyBag& bag) {
    backColor_ =
        LongToColor(bag.ReadProperty("BackColor", ColorToLong(ole_color::kWindowBackground)));
    foreColor_ = LongToColor(bag.ReadProperty("ForeColor", ColorToLong(ole_color::kWindowText)));
    boxEnabled_ = bag.ReadProperty("Enabled", true).ToBool();
    font_ = bag.ReadFont("Font", Ambient().font);
    backStyle_ = bag.ReadProperty("BackStyle", int16_t(0)).ToInteger();
    borderStyle_ = bag.ReadProperty("BorderStyle", int16_t(1)).ToInteger();
    // This can raise Change while the settings are still loading: a new box starts with "Text1",
    // so any other stored text counts as a change. A handler then sees the font attributes,
    // alignment and data type from before the load.
    SetBoxText(bag.ReadProperty("Text", "Text1").ToString());
    // The single font attributes come after Font and override it.
    font_.size = static_cast<float>(bag.ReadProperty("FontSize", 8.0).ToDouble());
    // Without a FontName entry the name becomes "MS Sans Serif", even if Font supplied another.
    font_.name = bag.ReadProperty("FontName", "MS Sans Serif").ToString();
    font_.italic = bag.ReadProperty("FontItalic", false).ToBool();
    font_.bold = bag.ReadProperty("FontBold", false).ToBool();
    appearance_ = bag.ReadProperty("Appearance", int16_t(1)).ToInteger();
    alignment_ = bag.ReadProperty("Alignment", int16_t(0)).ToInteger();
    dataType_ = bag.ReadProperty("DataType", int32_t(kydtString)).ToLong();
    RefreshView();
}

void plText::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("BackColor", ColorToLong(backColor_),
                      ColorToLong(ole_color::kWindowBackground));
    bag.WriteProperty("ForeColor", ColorToLong(foreColor_), ColorToLong(ole_color::kWindowText));
    bag.WriteProperty("Enabled", boxEnabled_, true);
    bag.WriteFont("Font", font_, Ambient().font);
    bag.WriteProperty("BackStyle", backStyle_, int16_t(0));
    bag.WriteProperty("BorderStyle", borderStyle_, int16_t(1));
    bag.WriteProperty("Text", boxText_, "Text1");
    // The defaults given for size and name are 0.0 and "", not the 8.0 and "MS Sans Serif" that
    // ReadProperties falls back on, so a font with exactly those values does not count as default
    // here.
    bag.WriteProperty("FontSize", static_cast<double>(static_cast<float>(font_.size)), 0.0);
    bag.WriteProperty("FontName", font_.name, "");
    bag.WriteProperty("FontItalic", font_.italic, false);
    bag.WriteProperty("FontBold", font_.bold, false);
    bag.WriteProperty("Appearance", appearance_, int16_t(1));
    bag.WriteProperty("Alignment", alignment_, int16_t(0));
    bag.WriteProperty("DataType", dataType_, int32_t(kydtString));
}

// The text comes from the view, so it is not sent back there, and Change is raised without
// comparing old and new.
void plText::BoxTextEdited(const std::string& text) {
    boxText_ = text;
    Change.Raise();
}

void plText::BoxValidate(bool& cancel) {
    // cancel is only ever set to true, so a refusal already made by the caller is kept.
    if (!CheckText(true)) cancel = true;
}

void plText::Resize(int width, int height) {
    boxWidth_ = width;
    boxHeight_ = height;
    RefreshView();
}

bool plText::CheckText(bool forceCorrection) {
    // All work is done on this trimmed copy; boxText_ changes only once the entry has passed.
    std::string s = TrimBlanks(boxText_);
    bool valid = true;
    switch (dataType_) {
        case kydtInteger:
        case kydtQuantity:
            if (s.empty() || IsNumericText(s))
                SetBoxText(s);
            else
                valid = false;
            break;
        case kydtCurrency: {
            // The sign is taken off before the commas and put back after formatting: "1,234.5%"
            // becomes "1234.5", is read as an amount and shows as "1,234.50%". A lone "%" leaves
            // empty text, which reads as zero and shows as "0.00%".
            const bool percent = !s.empty() && s.back() == '%';
            if (percent) s.pop_back();
            std::erase(s, ',');
            if (auto amount = ReadCurrencyAmount(s))
                SetBoxText(FormatCurrencyText(*amount) + (percent ? "%" : ""));
            else
                valid = false;
            break;
        }
        // The trimmed copy is dropped, so other types keep even their outer blanks.
        default:
            break;
    }
    // Without forceCorrection the caller gets just the false result, with no message and no move
    // of focus or selection. Otherwise the whole entry ends up selected, ready to be overtyped.
    if (!valid && forceCorrection) {
        prompter().ShowMessage(kInvalidCharacter, kWarningTitle, MessageIcon::Exclamation);
        if (view()) view()->FocusBox();
        SetSelection();
    }
    return valid;
}

void plText::SetBoxText(const std::string& text) {
    // Has to be worked out before the assignment below, after which the two texts are equal.
    // Change comes last, so a handler reading Text() gets the new value, and one that sets the
    // same text again causes no further event.
    const bool changed = text != boxText_;
    boxText_ = text;
    if (view()) view()->ShowBoxText(boxText_);
    // The box raises its change event whenever its text changes, also from code.
    if (changed) Change.Raise();
}

}  // namespace corvalin::controls
