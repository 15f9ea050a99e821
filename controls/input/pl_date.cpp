/*
 * Edits a date as text on top of a DateTimeComponent. Two states live side by side: boxText_, what
 * the user sees, and component_, the last accepted date; they may differ while the user types or
 * when the box is empty. Shortcut keys, the calendar and SetValue change the component first and
 * then copy its text to the box, whereas CheckDate goes the other way and reads the box into the
 * component. Leaving the box runs CheckDate, which either accepts the text or asks for the focus
 * to stay.
 */
#include "controls/input/pl_date.h"

#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"

namespace corvalin::controls {

namespace {
constexpr const char* kInvalidDate = "Invalid date format.";
constexpr int kMinHeightFlat = 255;
constexpr int kMinHeight3D = 285;

// A colour with the top bit set becomes a negative number: 0x80000005 is stored as -2147483643.
int32_t ColorToLong(OleColor c) {
    return static_cast<int32_t>(c);
}
OleColor LongToColor(const com::Variant& v) {
    // The int64_t step can hold a negative double; casting one straight to an unsigned type would
    // be undefined.
    return static_cast<OleColor>(static_cast<int64_t>(v.ToDouble()));
}
}  // namespace

plDate::plDate(AmbientProperties ambient) : UserControl(std::move(ambient)) {
    PlaceTextBox();
}

bool plDate::ValidateData(bool& forceCorrection) {
    return CheckDate(forceCorrection);
}

com::OleDate plDate::Value() const {
    // The component always holds some date, so an empty box is what stands for "no date".
    // Otherwise the last accepted date is returned, not text still being typed.
    if (boxText_.empty()) return com::OleDate();
    return component_.Date();
}

void plDate::SetValue(com::OleDate value) {
    if (value.IsSet()) {
        // Set before the box is touched, so a date the component refuses leaves the shown text as
        // it was.
        component_.SetDate(value);
        ShowComponentText();
    } else {
        // The component keeps its old date, which the shortcut keys and CheckDate can bring back.
        SetBoxText("");
    }
}

void plDate::SetSelection() {
    selStart_ = 0;
    selLength_ = CharCount(boxText_);
    if (view()) view()->SelectBoxText(selStart_, selLength_);
}

void plDate::SetBackColor(OleColor color) {
    backColor_ = color;
    MarkPropertyChanged("BackColor");
    RefreshView();
}

void plDate::SetForeColor(OleColor color) {
    foreColor_ = color;
    MarkPropertyChanged("ForeColor");
    RefreshView();
}

void plDate::SetEnabled(bool enabled) {
    enabled_ = enabled;
    MarkPropertyChanged("Enabled");
    RefreshView();
}

void plDate::SetFont(const StdFont& font) {
    font_ = font;
    MarkPropertyChanged("Font");
    RefreshView();
}

void plDate::SetBackStyle(int16_t style) {
    backStyle_ = style;
    MarkPropertyChanged("BackStyle");
}

void plDate::SetBorderStyle(int16_t style) {
    borderStyle_ = style;
    MarkPropertyChanged("BorderStyle");
    PlaceTextBox();
    RefreshView();
}

void plDate::SetAllowNull(bool allow) {
    allowNull_ = allow;
    MarkPropertyChanged("AllowNull");
}

// The box shows the text exactly as given, even if it is no date; in that case the component keeps
// its former date until CheckDate runs.
void plDate::SetText(const std::string& text) {
    SetBoxText(text);
    component_.SetText(text);
    MarkPropertyChanged("Text");
}

void plDate::SetAppearance(int16_t appearance) {
    appearance_ = appearance;
    MarkPropertyChanged("Appearance");
    RefreshView();
}

void plDate::InitProperties() {
    allowNull_ = true;
    backStyle_ = 0;
}

void plDate::ReadProperties(const PropertyBag& bag) {
    backColor_ =
        LongToColor(bag.ReadProperty("BackColor", ColorToLong(ole_color::kWindowBackground)));
    foreColor_ = LongToColor(bag.ReadProperty("ForeColor", ColorToLong(ole_color::kWindowText)));
    enabled_ = bag.ReadProperty("Enabled", true).ToBool();
    font_ = bag.ReadFont("Font", Ambient().font);
    backStyle_ = bag.ReadProperty("BackStyle", int16_t(0)).ToInteger();
    borderStyle_ = bag.ReadProperty("BorderStyle", int16_t(0)).ToInteger();
    allowNull_ = bag.ReadProperty("AllowNull", true).ToBool();
    // Only the box: the date underneath keeps its own value.
    SetBoxText(bag.ReadProperty("Text", "Text1").ToString());
    appearance_ = bag.ReadProperty("Appearance", int16_t(0)).ToInteger();
    // Needs both the border style and the appearance, so it must follow their reads.
    PlaceTextBox();
    RefreshView();
}

void plDate::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("BackColor", ColorToLong(backColor_),
                      ColorToLong(ole_color::kWindowBackground));
    bag.WriteProperty("ForeColor", ColorToLong(foreColor_), ColorToLong(ole_color::kWindowText));
    bag.WriteProperty("Enabled", enabled_, true);
    bag.WriteFont("Font", font_, Ambient().font);
    bag.WriteProperty("BackStyle", backStyle_, int16_t(0));
    bag.WriteProperty("BorderStyle", borderStyle_, int16_t(0));
    bag.WriteProperty("AllowNull", allowNull_, true);
    // Saves the text in the box rather than the component's date, so an empty or unvalidated box
    // is kept as it is.
    bag.WriteProperty("Text", boxText_, "Text1");
    bag.WriteProperty("Appearance", appearance_, int16_t(0));
}

// Shortcut keys work on the component's date, not on half-typed text, which the result replaces. A
// handled key becomes 0 and does not reach the text, so a date cannot be typed with hyphens;
// digits and slashes pass through.
void plDate::BoxKeyPress(int16_t& keyAscii) {
    const int16_t key = keyAscii;
    auto consume = [&](auto&& change) {
        keyAscii = 0;
        // A move beyond the calendar's range leaves the date as it was.
        try {
            change();
        } catch (const com::ComError&) {
        }
        ShowComponentText();
        SetSelection();
    };
    switch (key) {
        case '+':
        case '=':
            consume([&] { MoveDate(0, 1); });
            break;
        case '-':
        case '_':
            consume([&] { MoveDate(0, -1); });
            break;
        case 't':
        case 'T':
            consume([&] { component_.SetDate(com::DefaultClock().Now()); });
            break;
        case 'y':
        case 'Y':
            consume([&] {
                component_.SetDay(1);
                component_.SetMonth(1);
            });
            break;
        case 'r':
        case 'R':
            // Month first: on 31 December of any month-length the day is always valid.
            consume([&] {
                component_.SetMonth(12);
                component_.SetDay(31);
            });
            break;
        case 'm':
        case 'M':
            consume([&] { component_.SetDay(1); });
            break;
        case 'h':
        case 'H':
            // Goes to the last day of the month without knowing its length: 9 February 2004
            // becomes 9 March, then 1 March, then 29 February. In December 9999 the first move
            // already fails, so the date stays unchanged.
            consume([&] {
                MoveDate(1, 0);
                component_.SetDay(1);
                MoveDate(0, -1);
            });
            break;
        case 'w':
        case 'W':
            // Back to Sunday: Monday 9 February 2004 is weekday 2, so it moves by -1 to the 8th. A
            // Sunday moves by 0.
            consume([&] { MoveDate(0, 1 - component_.WeekDay()); });
            break;
        case 'k':
        case 'K':
            // Forward to Saturday: from the same Monday, 7 - 2 moves 5 days to the 14th.
            consume([&] { MoveDate(0, 7 - component_.WeekDay()); });
            break;
        default:
            break;
    }
}

void plDate::BoxKeyDown(int16_t& keyCode, int16_t& shift) {
    KeyDown.Raise(keyCode, shift);
}

void plDate::BoxValidate(bool& cancel) {
    // Sets cancel on failure and otherwise leaves the caller's value alone.
    if (!CheckDate(true)) cancel = true;
}

void plDate::DropDownClicked() {
    component_.SetAction(DateTimeComponent::kActionPopUpCalendar);
    // Runs even when nothing was chosen, so typed text that was not validated gives way to the
    // component's date.
    ShowComponentText();
}

// Raises a height that is too small and hands it back through the reference. At width 2000 the box
// is 1745 wide and the button starts at 1750. The box position comes from PlaceTextBox.
void plDate::Resize(int& width, int& height) {
    const int minHeight = appearance_ == 1 ? kMinHeight3D : kMinHeightFlat;
    if (height < minHeight) height = minHeight;
    layout_.width = width;
    layout_.height = height;
    layout_.boxHeight = height;
    layout_.boxWidth = width - 255;
    layout_.buttonLeft = width - 250;
    layout_.buttonTop = 0;
    layout_.buttonHeight = height - 25;
    RefreshView();
}

bool plDate::CheckDate(bool forceCorrection) {
    const std::string text = boxText_;
    try {
        if (auto date = com::ParseDate(text)) {
            // Throws for a date outside the component's range, which then ends as invalid input
            // below.
            component_.SetDateValue(DateTimeComponent::FormatYyyymmdd(*date));
            ShowComponentText();
            return true;
        }
        const int length = CharCount(text);
        if (length == 0) {
            // Empty input is accepted either way; when null is not allowed, the last date returns
            // to the box.
            if (!allowNull_) ShowComponentText();
            return true;
        }
        // A lone digit that did not read as a date is taken as a month: "7" typed over 9 February
        // 2004 gives 9 July 2004. "0" is refused by SetMonth and a letter by CInt.
        if (length == 1) {
            component_.SetMonth(com::CInt(com::Variant(text)));
            ShowComponentText();
            return true;
        }
    } catch (const com::ComError&) {
        // A character that is no digit, or a month the date keeper refuses.
    }
    // The wrong text stays in the box, selected, so the user can type over it. Without
    // forceCorrection the caller just gets false.
    if (forceCorrection) {
        prompter().ShowMessage(kInvalidDate, kWarningTitle, MessageIcon::Exclamation);
        SetSelection();
        if (view()) view()->FocusBox();
    }
    return false;
}

void plDate::ShowComponentText() {
    SetBoxText(component_.Text());
}

void plDate::SetBoxText(const std::string& text) {
    boxText_ = text;
    if (view()) view()->ShowBoxText(boxText_);
}

void plDate::PlaceTextBox() {
    int offset = 0;
    // Moves the box inside the border: 15 with a border and a non-zero appearance, 10 with a
    // border alone, 0 without one.
    if (borderStyle_ != 0) offset = appearance_ != 0 ? 15 : 10;
    layout_.boxLeft = offset;
    layout_.boxTop = offset;
}

// Months are applied before days. A result out of range throws and leaves the date unchanged;
// BoxKeyPress relies on that when it swallows the error.
void plDate::MoveDate(int months, int days) {
    component_.SetDateValue(component_.DateCalc(component_.DateValue(), months, days, 0));
}

}  // namespace corvalin::controls
