/*
 * Lets a line edit act as the view of the plText presenter. An event filter offers keys and clicks
 * to the presenter before the box handles them; user edits and focus arrive through signals. The
 * presenter answers through the TextBoxView overrides, which write text, selection, focus and look
 * into the box. Leaving the box runs LeaveBox, where either the presenter or a host can refuse.
 */
#include "controls/input/widgets/pl_text_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "controls/input/widgets/qt_prompter.h"
#include "controls/input/widgets/widget_support.h"

namespace corvalin::controls {

plTextWidget::plTextWidget(QWidget* parent, AmbientProperties ambient)
    : QWidget(parent), model_(std::move(ambient)), box_(new ValidatingLineEdit(this)) {
    model_.SetPrompter(std::make_shared<QtPrompter>(this));
    model_.SetView(this);
    box_->setText(ToQString(model_.Text()));
    box_->installEventFilter(this);
    box_->SetValidator([this] { return LeaveBox(); });
    // textEdited stays silent on setText, so text the presenter shows through ShowBoxText does not
    // come back as a user edit.
    connect(box_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.BoxTextEdited(ToStdString(text)); });
    connect(box_, &ValidatingLineEdit::gotFocus, this, [this] { model_.BoxGotFocus(); });
    setFocusProxy(box_);
    resize(TwipsToPixels(1215), TwipsToPixels(315));
    RefreshLook();
}

plTextWidget::~plTextWidget() {
    model_.SetView(nullptr);
}

bool plTextWidget::LeaveBox() {
    bool cancel = false;
    model_.BoxValidate(cancel);
    // Hosts are asked only once the presenter's own check has passed. The signal carries a pointer
    // to a local, so slots must be connected directly; a queued one would run after the variable
    // is gone.
    if (!cancel) Q_EMIT validate(&cancel);
    return !cancel;
}

void plTextWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    model_.Resize(PixelsToTwips(width()), PixelsToTwips(height()));
}

bool plTextWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != box_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            int16_t code = KeyCodeOf(*key);
            int16_t shift = ShiftOf(*key);
            if (code != 0) {
                // The presenter may change code, and ascii further down, in place: setting either
                // to 0 swallows the key before the box sees it.
                model_.BoxKeyDown(code, shift);
                if (code == 0) return true;
            }
            const int16_t typed = KeyAsciiOf(*key);
            if (typed == 0) return false;
            int16_t ascii = typed;
            model_.BoxKeyPress(ascii);
            if (ascii == 0) return true;
            // For example, a typed 'a' is 97; if it comes back as 65, the box gets 'A' in place of
            // the selection, and returning true keeps the 'a' out.
            if (ascii != typed) {
                // The host replaced the character: type its one instead.
                box_->insert(QString(QChar(static_cast<char16_t>(ascii))));
                model_.BoxTextEdited(ToStdString(box_->text()));
                return true;
            }
            return false;
        }
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            int16_t code = KeyCodeOf(*key);
            int16_t shift = ShiftOf(*key);
            if (code != 0) model_.BoxKeyUp(code, shift);
            return false;
        }
        case QEvent::MouseButtonRelease:
            // A double click reaches the presenter as BoxClick, BoxDblClick, BoxClick, since Qt
            // sends a release after both presses.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) model_.BoxClick();
            return false;
        case QEvent::MouseButtonDblClick:
            model_.BoxDblClick();
            return false;
        default:
            return false;
    }
}

void plTextWidget::ShowBoxText(const std::string& text) {
    box_->setText(ToQString(text));
}

void plTextWidget::SelectBoxText(int start, int length) {
    box_->setSelection(start, length);
}

void plTextWidget::FocusBox() {
    box_->setFocus(Qt::OtherFocusReason);
}

void plTextWidget::RefreshLook() {
    ShowBoxLook(*box_, palette(), model_.BackColor(), model_.ForeColor(), model_.Font(),
                model_.Enabled());
    // Disabling the whole control disables the box with it, whatever the box's own Enabled state
    // says.
    setEnabled(model_.ControlEnabled());
    box_->setFrame(model_.BorderStyle() != 0);
    switch (model_.Alignment()) {
        case 1:
            box_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            break;
        case 2:
            box_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            break;
        default:
            box_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            break;
    }
    box_->setGeometry(0, 0, TwipsToPixels(model_.BoxWidth()), TwipsToPixels(model_.BoxHeight()));
}

}  // namespace corvalin::controls
