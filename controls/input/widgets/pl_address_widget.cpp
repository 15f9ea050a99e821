/*
 * Joins a plain text box to the plAddress presenter. User edits go to the presenter through
 * textChanged, and keys and focus changes through the event filter; the presenter answers through
 * the TextBoxView methods. The flag showing_ keeps the two directions apart. Leaving the box
 * starts the presenter's validation a moment later, from the event loop.
 */
#include "controls/input/widgets/pl_address_widget.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>

#include "controls/input/widgets/frm_address_details_dialog.h"
#include "controls/input/widgets/qt_prompter.h"
#include "controls/input/widgets/widget_support.h"
#include "platform/com/com_error.h"

namespace corvalin::controls {

namespace {
// Turns the presenter's CR LF line ends into the single LF the text box works with.
QString ToDisplay(const std::string& crlfText) {
    return ToQString(crlfText).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
}  // namespace

plAddressWidget::plAddressWidget(QWidget* parent, AmbientProperties ambient)
    : QWidget(parent), model_(std::move(ambient)), box_(new QPlainTextEdit(this)) {
    model_.SetPrompter(std::make_shared<QtPrompter>(this));
    model_.SetView(this);
    UseQtDialog(model_.Details());
    box_->setFont(ToQFont(TahomaFont()));
    box_->setTabChangesFocus(true);
    box_->installEventFilter(this);
    connect(box_, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also fires for setPlainText, so without this test text shown by the
        // presenter would come back as a user edit.
        if (!showing_) model_.BoxTextEdited(ToStdString(box_->toPlainText()));
    });
    setFocusProxy(box_);
    setFixedSize(TwipsToPixels(plAddress::kWidth), TwipsToPixels(plAddress::kHeight));
    // The widget has a fixed size, so placing the box once is enough.
    box_->setGeometry(0, 0, width(), height());
    RefreshLook();
}

plAddressWidget::~plAddressWidget() {
    // Detached first, because model_ is destroyed after this body and must not call a
    // half-destroyed view.
    model_.SetView(nullptr);
}

void plAddressWidget::ShowDetails(QWidget* owner) {
    model_.ShowDetails(owner ? owner : window());
}

void plAddressWidget::LeaveBox() {
    // Runs from a timer callback, and an exception must not pass through Qt's event loop; a
    // ComError becomes a warning instead.
    try {
        model_.BoxValidate();
    } catch (const com::ComError& e) {
        model_.prompter().ShowMessage(e.what(), kWarningTitle, MessageIcon::Exclamation);
    }
}

bool plAddressWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != box_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching windows or opening a context menu does not count as leaving.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            QPointer<plAddressWidget> self(this);
            // A zero timer lets Qt finish the focus change first, since LeaveBox may open a
            // message box. If the widget is gone by then, nothing runs.
            QTimer::singleShot(0, this, [self] {
                if (self) self->LeaveBox();
            });
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Passed by reference: the presenter sets it to 0 to take the key, and true then keeps
        // Enter from the box.
        int16_t ascii = 13;
        model_.BoxKeyPress(ascii);
        return ascii == 0;
    }
    if (key->key() == Qt::Key_Right || key->key() == Qt::Key_Down) {
        // The presenter counts a line break as two characters.
        const int caret = box_->textCursor().position();
        // In a box showing AB, a break and C, the caret before C is at 3; one break makes it 4,
        // its place in the CR LF text.
        const int breaks = box_->toPlainText().left(caret).count(QLatin1Char('\n'));
        int16_t code = KeyCodeOf(*key);
        int16_t shift = ShiftOf(*key);
        model_.BoxKeyDown(code, shift, caret + breaks);
        return code == 0;
    }
    return false;
}

void plAddressWidget::ShowBoxText(const std::string& text) {
    showing_ = true;
    box_->setPlainText(ToDisplay(text));
    showing_ = false;
}

void plAddressWidget::SelectBoxText(int start, int length) {
    QTextCursor cursor = box_->textCursor();
    // The first call sets the anchor and the second moves the caret, so the selection ends with
    // the caret at its end. The cursor is a copy and has to be set back.
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    box_->setTextCursor(cursor);
}

void plAddressWidget::FocusBox() {
    box_->setFocus(Qt::OtherFocusReason);
}

void plAddressWidget::RefreshLook() {
    box_->setFrameStyle(
        model_.BorderStyle() != 0
            ? (QFrame::StyledPanel | (model_.Appearance() != 0 ? QFrame::Sunken : QFrame::Plain))
            : QFrame::NoFrame);
    setEnabled(model_.Enabled());
}

}  // namespace corvalin::controls
