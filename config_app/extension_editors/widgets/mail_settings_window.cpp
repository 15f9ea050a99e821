/*
 * Shows a MailSettings working copy in a modal dialog and writes the user's edits back to it.
 * MailConfig opens the settings, Push fills the boxes, and exec runs until the settings accept a
 * save or the user cancels. Save first pulls the boxes into the settings; if they refuse, the
 * dialog stays open and the focus moves to the field they name. The login check box is the
 * exception, as it updates the settings as soon as it is toggled.
 */
#include "config_app/extension_editors/widgets/mail_settings_window.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/input/widgets/widget_support.h"

namespace corvalin::config_app {

namespace {
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
// A box the user left as it was filled gives back what it was filled with.
void PullBox(const QLineEdit* box, std::string& value) {
    // The current value doubles as the text the box was filled with, so it must still match what
    // Push showed or an earlier Pull stored. Changing a setting in between without a new Push
    // would upset the comparison.
    value = controls::EditedText(box->text(), value);
}
}  // namespace

MailSettingsWindow::MailSettingsWindow(MailSettings& settings, QWidget* owner)
    : QDialog(owner), settings_(settings) {
    setWindowTitle(tr("Main Configuration"));
    setModal(true);
    auto box = [this] {
        auto* edit = new QLineEdit(this);
        return edit;
    };
    server_ = box();
    user_ = box();
    password_ = box();
    // This masks only the display; text() still returns the real characters, so Pull can treat
    // this box like the others.
    password_->setEchoMode(QLineEdit::Password);
    sender_ = box();
    senderEmail_ = box();
    recipients_ = box();
    subject_ = box();
    login_ = new QCheckBox(tr("Requires login"));
    // Runs for a user's click and also when Push changes the box. In the second case it writes
    // back the value just read from the settings.
    connect(login_, &QCheckBox::toggled, this, [this](bool on) {
        settings_.RequiresLogin = on;
        user_->setEnabled(on);
        password_->setEnabled(on);
    });
    // Push decides whether this note is visible each time the dialog is filled.
    unreadable_ = new QLabel(
        tr("The stored password cannot be read here; it is kept unless you type a new one."));
    unreadable_->setWordWrap(true);

    auto* serverGroup = new QGroupBox(tr("Mail Server"));
    auto* serverForm = new QFormLayout(serverGroup);
    serverForm->addRow(tr("Host Name"), server_);
    serverForm->addRow(login_);
    auto* loginFrame = new QGroupBox;
    auto* loginForm = new QFormLayout(loginFrame);
    loginForm->addRow(tr("User Id"), user_);
    loginForm->addRow(tr("Password"), password_);
    loginForm->addRow(unreadable_);
    serverForm->addRow(loginFrame);

    auto* reporting = new QGroupBox(tr("Error reporting"));
    auto* reportForm = new QFormLayout(reporting);
    reportForm->addRow(tr("Sender Name"), sender_);
    reportForm->addRow(tr("Sender Email"), senderEmail_);
    reportForm->addRow(tr("Recipients"), recipients_);
    reportForm->addRow(tr("Subject"), subject_);

    auto* buttons = new QDialogButtonBox;
    auto* save = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    // Save works on the settings object alone, so Pull has to come first or the typed text would
    // be missed.
    connect(save, &QPushButton::clicked, this, [this] {
        Pull();
        if (settings_.Save())
            accept();
        else
            FocusField();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Cancel and the window's close button alike.
    connect(this, &QDialog::rejected, this, [this] { settings_.Cancel(); });

    auto* main = new QVBoxLayout(this);
    main->addWidget(serverGroup);
    main->addWidget(reporting);
    main->addWidget(buttons);
    setMinimumWidth(420);
}

// Copies the settings into the controls. It overwrites anything typed so far, so it belongs right
// after Open and not in the middle of an edit.
void MailSettingsWindow::Push() {
    server_->setText(Q(settings_.Server));
    login_->setChecked(settings_.RequiresLogin);
    user_->setText(Q(settings_.UserId));
    password_->setText(Q(settings_.Password));
    // The toggled signal is sent only on a change. With RequiresLogin false and the box already
    // unchecked, no handler runs, so the two login boxes are set here explicitly.
    user_->setEnabled(settings_.LoginEnabled());
    password_->setEnabled(settings_.LoginEnabled());
    sender_->setText(Q(settings_.SenderName));
    senderEmail_->setText(Q(settings_.SenderEmail));
    recipients_->setText(Q(settings_.Recipients));
    subject_->setText(Q(settings_.Subject));
    unreadable_->setVisible(settings_.PasswordUnreadable());
}

// Reads the controls back into the settings. It can run several times in one showing, once for
// each attempt to save.
void MailSettingsWindow::Pull() {
    PullBox(server_, settings_.Server);
    settings_.RequiresLogin = login_->isChecked();
    PullBox(user_, settings_.UserId);
    PullBox(password_, settings_.Password);
    PullBox(sender_, settings_.SenderName);
    PullBox(senderEmail_, settings_.SenderEmail);
    PullBox(recipients_, settings_.Recipients);
    PullBox(subject_, settings_.Subject);
}

// Moves the focus to the box the settings point at and selects its text, so that typing replaces
// the rejected value. A field without a case here leaves the focus where it is.
void MailSettingsWindow::FocusField() {
    using F = MailSettings::Field;
    QLineEdit* target = nullptr;
    switch (settings_.Focus()) {
        case F::Server:
            target = server_;
            break;
        case F::User:
            target = user_;
            break;
        case F::Recipients:
            target = recipients_;
            break;
        case F::Subject:
            target = subject_;
            break;
        default:
            break;
    }
    if (target) {
        target->setFocus();
        target->selectAll();
    }
}

void MailSettingsWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The zero timer postpones this until the show event has been handled and the event loop runs
    // again, so that the window is up first. Passing this as context drops the call if the window
    // is destroyed before then. Activated runs before FocusField, which reads the field to focus
    // from the settings.
    QTimer::singleShot(0, this, [this] {
        settings_.Activated();
        FocusField();
    });
}

// Open comes first because Push copies whatever the settings hold at that point.
void MailSettingsWindow::Prepare(bool validate) {
    settings_.Open(validate);
    Push();
}

bool MailSettingsWindow::MailConfig(bool validate) {
    // Repeated at each showing, so a window that is kept and reused follows its owner: an owner at
    // (50, 80) gives (157, 187). Without an owner the position is left alone.
    if (parentWidget()) move(parentWidget()->window()->pos() + QPoint(107, 107));
    Prepare(validate);
    exec();
    // The settings decide the result; exec's own return code is ignored.
    return settings_.Accepted();
}

}  // namespace corvalin::config_app
