/*
 * Joins a line edit and a calendar button to the plDate presenter. Typing, keys and focus go to
 * the presenter, which answers through the view methods and computes the layout in twips. Leaving
 * the box runs LeaveBox, where first the presenter and then the host may refuse the entry. The
 * button passes the same check before the presenter asks PickDate for a date.
 */
#include "controls/input/widgets/pl_date_widget.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/input/widgets/qt_prompter.h"
#include "controls/input/widgets/widget_support.h"

namespace corvalin::controls {

namespace {

// The button's picture: a small calendar grid, blue lines on white cells.
QPixmap CalendarPicture(const QColor& background) {
    // The outline runs from 1 to 12 across and 1 to 11 down, the edge of the white area. Grid
    // lines fall at x 4, 7 and 10 and at y 6 and 9, below the header line at 3.
    QPixmap picture(14, 13);
    picture.fill(background);
    QPainter p(&picture);
    p.fillRect(1, 1, 12, 11, Qt::white);
    p.setPen(QColor(0, 0, 160));
    p.drawRect(1, 1, 11, 10);
    p.drawLine(1, 3, 12, 3);
    for (int x = 4; x < 12; x += 3) p.drawLine(x, 3, x, 11);
    for (int y = 6; y < 11; y += 3) p.drawLine(1, y, 12, y);
    return picture;
}

}  // namespace

plDateWidget::plDateWidget(QWidget* parent, AmbientProperties ambient)
    : QFrame(parent),
      model_(std::move(ambient)),
      box_(new ValidatingLineEdit(this)),
      button_(new QToolButton(this)) {
    model_.SetPrompter(std::make_shared<QtPrompter>(this));
    model_.SetView(this);
    box_->setFrame(false);
    box_->installEventFilter(this);
    box_->SetValidator([this] { return LeaveBox(); });
    // textEdited fires for the user's typing and not for setText, so ShowBoxText needs no guard
    // against echoes.
    connect(box_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.BoxTextEdited(ToStdString(text)); });
    connect(box_, &ValidatingLineEdit::gotFocus, this, [this] { model_.BoxGotFocus(); });

    // A click gives the button the focus, so leaving a bad entry for it checks the entry
    // first; the calendar opens only over an entry that passed.
    button_->setFocusPolicy(Qt::ClickFocus);
    button_->setIcon(QIcon(CalendarPicture(palette().color(QPalette::Button))));
    connect(button_, &QToolButton::clicked, this, [this] {
        // A refused entry stops here, before the presenter hears of the click.
        if (!box_->RunPendingCheck()) return;
        model_.DropDownClicked();
    });
    model_.Component().SetCalendarHandler(
        [this](com::OleDate current) { return PickDate(current); });

    setFocusProxy(box_);
    setMinimumHeight(TwipsToPixels(255));
    // 1440 by 255 twips come to 96 by 17 pixels.
    resize(TwipsToPixels(1440), TwipsToPixels(255));
    // Applies the presenter's colours, frame and layout, which until now have not been put on the
    // child widgets.
    RefreshLook();
}

plDateWidget::~plDateWidget() {
    // Detached while this object is still whole; model_ is destroyed later and must not reach the
    // view then.
    model_.SetView(nullptr);
}

QLineEdit* plDateWidget::Box() const {
    return box_;
}

bool plDateWidget::LeaveBox() {
    bool cancel = false;
    model_.BoxValidate(cancel);
    // The host is asked just about entries the presenter accepted. The signal carries a pointer to
    // a local, so a slot must be connected directly to set it before the next line reads it.
    if (!cancel) Q_EMIT validate(&cancel);
    return !cancel;
}

void plDateWidget::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The presenter lays out in twips, so 96 pixels are handed over as 1440.
    int width = PixelsToTwips(this->width());
    int height = PixelsToTwips(this->height());
    model_.Resize(width, height);
}

bool plDateWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != box_ || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    int16_t code = KeyCodeOf(*key);
    int16_t shift = ShiftOf(*key);
    // A key goes through two steps, as key code and then as character; a key without a code skips
    // the first. In both, the presenter takes the key by setting the value to 0, and a key taken
    // as a code does not reach the character step.
    if (code != 0) {
        model_.BoxKeyDown(code, shift);
        if (code == 0) return true;  // the host took the key
    }
    int16_t ascii = KeyAsciiOf(*key);
    if (ascii != 0) {
        model_.BoxKeyPress(ascii);
        if (ascii == 0) return true;  // a short cut
    }
    // Not taken, so the line edit handles the key itself.
    return false;
}

void plDateWidget::ShowBoxText(const std::string& text) {
    box_->setText(ToQString(text));
}

void plDateWidget::SelectBoxText(int start, int length) {
    box_->setSelection(start, length);
}

void plDateWidget::FocusBox() {
    box_->setFocus(Qt::OtherFocusReason);
}

void plDateWidget::RefreshLook() {
    ShowBoxLook(*box_, palette(), model_.BackColor(), model_.ForeColor(), model_.Font(),
                model_.Enabled());
    setFrameStyle(model_.BorderStyle() != 0
                      ? (QFrame::Box | (model_.Appearance() != 0 ? QFrame::Sunken : QFrame::Plain))
                      : QFrame::NoFrame);
    // Read anew on each refresh, since the presenter owns the positions of box and button.
    const plDate::Layout& l = model_.layout();
    box_->setGeometry(TwipsToPixels(l.boxLeft), TwipsToPixels(l.boxTop),
                      std::max(0, TwipsToPixels(l.boxWidth)), TwipsToPixels(l.boxHeight));
    button_->setGeometry(TwipsToPixels(l.buttonLeft), TwipsToPixels(l.buttonTop),
                         TwipsToPixels(l.buttonWidth), std::max(1, TwipsToPixels(l.buttonHeight)));
}

// Runs the calendar as a popup and blocks until it closes.
std::optional<com::OleDate> plDateWidget::PickDate(com::OleDate current) {
    QDialog popup(this, Qt::Popup);
    auto* layout = new QVBoxLayout(&popup);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* calendar = new QCalendarWidget(&popup);
    int y, mo, d, h, mi, s;
    current.ToCivil(y, mo, d, h, mi, s);
    // The time of day is dropped, and the returned date is built from year, month and day alone.
    calendar->setSelectedDate(QDate(y, mo, d));
    layout->addWidget(calendar);
    connect(calendar, &QCalendarWidget::clicked, &popup, &QDialog::accept);
    // clicked covers the mouse and activated covers Enter, so both choose a date.
    connect(calendar, &QCalendarWidget::activated, &popup, &QDialog::accept);
    // Opens at the lower left corner of the control, in screen coordinates.
    popup.move(mapToGlobal(QPoint(0, height())));
    // Escape or a click outside closes the popup without accepting, and the empty result tells the
    // caller that no date was chosen.
    if (popup.exec() != QDialog::Accepted) return std::nullopt;
    const QDate chosen = calendar->selectedDate();
    return com::OleDate::FromCivil(chosen.year(), chosen.month(), chosen.day());
}

}  // namespace corvalin::controls
