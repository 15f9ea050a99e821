#pragma once
// What the Qt faces of the input controls share: conversions of colours, fonts, texts and
// keys between the presenters' terms and Qt's, and the line edit that validates when the
// focus leaves it.
#include <QLineEdit>
#include <QString>

#include <functional>
#include <string>

#include "controls/input/property_bag.h"

class QColor;
class QFont;
class QKeyEvent;
class QPalette;

namespace corvalin::controls {

inline QString ToQString(const std::string& text) {
    return QString::fromStdString(text);
}
inline std::string ToStdString(const QString& text) {
    return text.toStdString();
}
// What a box that was given `held` holds now: `held` itself, byte for byte, while the box
// still shows it unchanged. A text that is not UTF-8 (a reference to no character kept as
// the settings file wrote it) shows otherwise and would come back as other characters.
inline std::string EditedText(const QString& shown, const std::string& held) {
    return shown == ToQString(held) ? held : ToStdString(shown);
}

// An OLE colour; system colours map to the palette's roles.
QColor ToQColor(OleColor color, const QPalette& palette);
QFont ToQFont(const StdFont& font);
StdFont FromQFont(const QFont& font);

// Shows a control's colours, font and enabled state in its line edit; system colours come
// from `host`, the palette of the control around the box.
void ShowBoxLook(QLineEdit& box, const QPalette& host, OleColor backColor, OleColor foreColor,
                 const StdFont& font, bool enabled);

// The controls' key code of a Qt key (0 when it has none) and the shift argument of the
// key's modifiers.
int16_t KeyCodeOf(const QKeyEvent& event);
int16_t ShiftOf(const QKeyEvent& event);
// The character code a key types (0 for keys that type none or more than one character).
int16_t KeyAsciiOf(const QKeyEvent& event);

// Whether moving the focus to `widget` checks the entry being left (true unless set off).
// A host's Cancel button sets it off, so cancelling never warns about the entry.
void SetCausesValidation(QWidget* widget, bool causes);
bool CausesValidation(const QWidget* widget);

// A line edit whose entry is checked when the focus leaves it for another control of the
// window that causes validation. The check runs after the focus has moved (never inside
// the focus change), and a refused entry takes the focus back. Leaving the window, opening
// a popup or a window that closed meanwhile checks nothing.
class ValidatingLineEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit ValidatingLineEdit(QWidget* parent = nullptr);
    // Returns True when the entry may be left.
    void SetValidator(std::function<bool()> validator) { validator_ = std::move(validator); }
    // Runs the check now, as leaving the box does; True when the box may be left.
    bool LeaveBox();
    // Runs at once the check that leaving the box has scheduled, if any; true when none
    // was due or the entry passed (a refused entry takes the focus back).
    bool RunPendingCheck();

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  Q_SIGNALS:
    void gotFocus();

  private:
    std::function<bool()> validator_;
    bool checking_ = false;
    bool pending_ = false;
};

}  // namespace corvalin::controls
