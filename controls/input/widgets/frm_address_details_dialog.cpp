/*
 * Builds a modal dialog over a frmAddressDetails model and passes the user's work on to it. Edits
 * reach the model as they are typed, and the event filter reports a box as validated when the
 * focus leaves it. OK and Cancel are also told to the model, which the dialog holds by reference
 * and which must outlive it.
 */
#include "controls/input/widgets/frm_address_details_dialog.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/input/address_text.h"
#include "controls/input/user_control.h"
#include "controls/input/widgets/widget_support.h"

namespace corvalin::controls {

namespace {
// The model's street text separates lines with CR LF, while the text box works with a single LF.
QString ToDisplay(const std::string& crlfText) {
    return ToQString(crlfText).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
}  // namespace

frmAddressDetailsDialog::frmAddressDetailsDialog(frmAddressDetails& model, QWidget* owner)
    : QDialog(owner), model_(model), street_(new QPlainTextEdit) {
    setWindowTitle(frmAddressDetails::kCaption);
    setFont(ToQFont(TahomaFont()));
    setModal(true);

    auto* frame = new QGroupBox;
    auto* grid = new QGridLayout(frame);
    grid->addWidget(new QLabel(frmAddressDetails::kStreetLabel), 0, 0, Qt::AlignTop);
    // Filled before textChanged is connected, so the first display is not reported to the model as
    // an edit.
    street_->setPlainText(ToDisplay(model_.StreetText()));
    // Tab moves on to the next box instead of entering a tab character.
    street_->setTabChangesFocus(true);
    street_->installEventFilter(this);
    connect(street_, &QPlainTextEdit::textChanged, this,
            [this] { model_.StreetEdited(ToStdString(street_->toPlainText())); });
    grid->addWidget(street_, 0, 1);
    // Row 0 holds the street, so box i goes to row i + 1.
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(frmAddressDetails::kLabels[i]), i + 1, 0);
        auto* box = new QLineEdit(ToQString(model_.FieldText(i)));
        accepted_[i] = box->text();
        box->installEventFilter(this);
        // Typing stops at the box's length; a longer stored value is shown whole.
        connect(box, &QLineEdit::textEdited, this, [this, i, box](const QString& text) {
            // Text over the limit is refused just when it also grows. With a limit of 10 and a
            // stored text of 12, deleting to 11 is accepted, but typing back to 12 is refused.
            // Without the second test an overlong stored value could not be shortened step by
            // step.
            if (text.size() > frmAddressDetails::kMaxLength[i] &&
                text.size() > accepted_[i].size()) {
                // setText does not emit textEdited, so restoring the old text does not run this
                // handler again.
                box->setText(accepted_[i]);
                QApplication::beep();
                return;
            }
            accepted_[i] = text;
            model_.FieldEdited(i, ToStdString(text));
        });
        grid->addWidget(box, i + 1, 1);
        fields_[i] = box;
    }

    auto* ok = new QPushButton(tr("OK"));
    auto* cancel = new QPushButton(tr("Cancel"));
    // Cancel never takes the focus, so pressing it writes no pending edit.
    cancel->setFocusPolicy(Qt::NoFocus);
    // With no default button, Enter in a line box does not press OK.
    ok->setDefault(false);
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, [this] {
        model_.Ok();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Tied to rejected rather than to the button, so Escape and closing the window cancel the
    // model as well.
    connect(this, &QDialog::rejected, this, [this] { model_.Cancel(); });

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* main = new QHBoxLayout(this);
    main->addWidget(frame);
    main->addLayout(buttons);
    // Gives 358 by 270 pixels: (5370 + 7) / 15 and (4050 + 7) / 15, rounded down.
    resize(TwipsToPixels(5370), TwipsToPixels(4050));
    ok->setFocus();
}

bool frmAddressDetailsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching to another window or opening a context menu is not leaving the box.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (watched == street_) model_.StreetValidated();
            for (int i = 0; i < 4; ++i)
                if (watched == fields_[i]) model_.FieldValidated(i);
        }
    } else if (watched == street_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The model judges the text as it stands before the key; returning true swallows Enter, so
        // no line is added.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !frmAddressDetails::StreetAcceptsEnter(ToStdString(street_->toPlainText()))) {
            QApplication::beep();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void UseQtDialog(frmAddressDetails& details) {
    details.SetModalRunner([](frmAddressDetails& model, void* owner) {
        // The dialog lives on the stack and exec blocks, so the runner returns after the user has
        // closed it.
        frmAddressDetailsDialog dialog(model, static_cast<QWidget*>(owner));
        dialog.exec();
    });
}

}  // namespace corvalin::controls
