/*
 * Translates colours, fonts and key events between the presenters' values and Qt's, and runs the
 * deferred entry check of the line edit. When the focus leaves the box, pending_ is set and a
 * zero-delay timer queued; the timer, or a caller that cannot wait for it, goes through
 * RunPendingCheck to LeaveBox, which asks the validator. A refusal sets the focus back on the box.
 * pending_ lets a scheduled check run once, while checking_ keeps a second check from starting
 * inside a running one.
 */
#include "controls/input/widgets/widget_support.h"

#include <QApplication>
#include <QColor>
#include <QFocusEvent>
#include <QFont>
#include <QKeyEvent>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include "controls/input/key_codes.h"

namespace corvalin::controls {

// The top bit marks a system colour, whose low byte picks a palette role. Otherwise red is the
// lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
QColor ToQColor(OleColor color, const QPalette& palette) {
    if (color & 0x80000000u) {
        switch (color & 0xFFu) {
            case 0x05:
                return palette.color(QPalette::Base);
            case 0x08:
                return palette.color(QPalette::Text);
            case 0x0F:
                return palette.color(QPalette::Button);
            case 0x12:
                return palette.color(QPalette::ButtonText);
            default:
                return palette.color(QPalette::Window);
        }
    }
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

QFont ToQFont(const StdFont& font) {
    QFont q(ToQString(font.name));
    // Qt refuses a point size of zero or less, so such a size becomes 8.25.
    q.setPointSizeF(font.size > 0 ? font.size : 8.25);
    q.setBold(font.bold);
    q.setItalic(font.italic);
    q.setUnderline(font.underline);
    q.setStrikeOut(font.strikethrough);
    return q;
}

void ShowBoxLook(QLineEdit& box, const QPalette& host, OleColor backColor, OleColor foreColor,
                 const StdFont& font, bool enabled) {
    // Starts from the box's own palette to keep its other roles. System colours are looked up in
    // `host`, because an earlier call may have overwritten Base and Text here.
    QPalette pal = box.palette();
    pal.setColor(QPalette::Base, ToQColor(backColor, host));
    pal.setColor(QPalette::Text, ToQColor(foreColor, host));
    box.setPalette(pal);
    box.setFont(ToQFont(font));
    box.setEnabled(enabled);
}

StdFont FromQFont(const QFont& font) {
    StdFont f;
    f.name = ToStdString(font.family());
    // This is -1 for a font sized in pixels; ToQFont turns that into 8.25 on the way back.
    f.size = font.pointSizeF();
    f.bold = font.bold();
    f.italic = font.italic();
    f.underline = font.underline();
    f.strikethrough = font.strikeOut();
    return f;
}

int16_t KeyCodeOf(const QKeyEvent& event) {
    const int k = event.key();
    switch (k) {
        case Qt::Key_Backspace:
            return key::kBack;
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as Backtab; ShiftOf still tells the two apart.
        case Qt::Key_Backtab:
            return key::kTab;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return key::kReturn;
        case Qt::Key_Escape:
            return key::kEscape;
        case Qt::Key_Space:
            return key::kSpace;
        case Qt::Key_PageUp:
            return key::kPageUp;
        case Qt::Key_PageDown:
            return key::kPageDown;
        case Qt::Key_End:
            return key::kEnd;
        case Qt::Key_Home:
            return key::kHome;
        case Qt::Key_Left:
            return key::kLeft;
        case Qt::Key_Up:
            return key::kUp;
        case Qt::Key_Right:
            return key::kRight;
        case Qt::Key_Down:
            return key::kDown;
        case Qt::Key_Delete:
            return key::kDelete;
        default:
            break;
    }
    // Qt gives one key for both letter cases, so "a" and "A" both yield 65. F5 yields 112 + 4 =
    // 116, and punctuation or F13 falls through to 0.
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return static_cast<int16_t>('A' + (k - Qt::Key_A));
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<int16_t>('0' + (k - Qt::Key_0));
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return static_cast<int16_t>(112 + (k - Qt::Key_F1));
    return 0;
}

int16_t ShiftOf(const QKeyEvent& event) {
    int16_t shift = 0;
    const auto mods = event.modifiers();
    if (mods & Qt::ShiftModifier) shift |= kShiftMask;
    if (mods & Qt::ControlModifier) shift |= kCtrlMask;
    if (mods & Qt::AltModifier) shift |= kAltMask;
    return shift;
}

int16_t KeyAsciiOf(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.size() != 1) return 0;
    const char16_t c = text.at(0).unicode();
    // A larger unit would turn negative in int16_t. A character outside the basic plane has two
    // units and is already refused by the size test.
    return c < 0x8000 ? static_cast<int16_t>(c) : 0;
}

namespace {
constexpr const char* kCausesValidationProperty = "causesValidation";
}  // namespace

ValidatingLineEdit::ValidatingLineEdit(QWidget* parent) : QLineEdit(parent) {}

bool ValidatingLineEdit::LeaveBox() {
    // A validator that opens a dialog can lead back here; that inner call passes instead of
    // running the validator again.
    if (!validator_ || checking_) return true;
    checking_ = true;
    bool ok = false;
    try {
        ok = validator_();
    } catch (...) {
        ok = true;  // a failing check never traps the user in the box
    }
    checking_ = false;
    return ok;
}

void ValidatingLineEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    Q_EMIT gotFocus();
}

void ValidatingLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    const auto reason = event->reason();
    // checking_ is tested too, so focus moved by the validator's own dialog schedules nothing.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || checking_)
        return;
    // The focus has already moved: a control that causes no validation (Cancel) checks
    // nothing.
    const QWidget* next = QApplication::focusWidget();
    // When no widget has the focus, the check is still scheduled.
    if (next && !CausesValidation(next)) return;
    pending_ = true;
    QPointer<ValidatingLineEdit> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->RunPendingCheck();
    });
}

bool ValidatingLineEdit::RunPendingCheck() {
    if (!pending_) return true;
    // Cleared before the validator runs, so a timer firing meanwhile, or after a direct call,
    // finds nothing due.
    pending_ = false;
    if (!window()->isVisible()) return true;  // the window closed meanwhile
    if (LeaveBox()) return true;
    setFocus(Qt::OtherFocusReason);
    return false;
}

void SetCausesValidation(QWidget* widget, bool causes) {
    widget->setProperty(kCausesValidationProperty, causes);
}

bool CausesValidation(const QWidget* widget) {
    const QVariant value = widget->property(kCausesValidationProperty);
    // A widget never marked has no such property and yields an invalid variant, which counts as
    // true.
    return !value.isValid() || value.toBool();
}

}  // namespace corvalin::controls
