/*
 * Copies a Config presenter's plain fields to Qt widgets and back. Edit lets the presenter load
 * its fields first, then ShowFields puts them on the screen. Browse and Save go the other way:
 * TakeFields copies the boxes into the presenter before its click method runs, because that method
 * works on the presenter's fields and not on the widgets. Cancel skips this copy.
 */
#include "extensions/ftp/widgets/config_widget.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "controls/input/widgets/qt_prompter.h"

namespace corvalin::ftp {

namespace {
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
std::string S(const QString& text) {
    return text.toStdString();
}
}  // namespace

ConfigWidget::ConfigWidget(std::shared_ptr<Config> config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)) {
    Label2 = new QLabel("FTP Transfer Parameters", this);
    Label3 = new QLabel(this);
    txtHost = new QLineEdit(this);
    txtuser = new QLineEdit(this);
    txtPassword = new QLineEdit(this);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPath = new QLineEdit(this);
    cmdBrowse = new QPushButton("...", this);
    txtFolder = new QLineEdit(this);
    optUpload = new QRadioButton("Upload files", this);
    optDownload = new QRadioButton("Download Files", this);
    // Both radio buttons have this widget as parent, so Qt keeps them exclusive: checking one
    // clears the other. ShowFields can therefore check just one, and TakeFields needs to read just
    // optUpload.
    optDownload->setChecked(true);
    chkDelete = new QCheckBox("Delete source files after successfull transfer", this);
    lblPasswordKept = new QLabel(
        "The stored password cannot be read here; it is kept unless you type a new one.", this);
    lblPasswordKept->setWordWrap(true);
    lblPasswordKept->hide();
    cmdSave = new QPushButton("Save", this);
    cmdCancel = new QPushButton("Cancel", this);

    // The inner layouts are made without a parent; adding them to the form or the outer layout
    // passes their ownership on, and the outer one belongs to this widget.
    auto* path = new QHBoxLayout;
    path->addWidget(txtPath);
    path->addWidget(cmdBrowse);
    auto* form = new QFormLayout;
    form->addRow("Host", txtHost);
    form->addRow("User Name", txtuser);
    form->addRow("Password", txtPassword);
    form->addRow(lblPasswordKept);
    form->addRow("Local Path", path);
    form->addRow("Remote Folder", txtFolder);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label2);
    layout->addWidget(Label3);
    layout->addLayout(form);
    layout->addWidget(optUpload);
    layout->addWidget(optDownload);
    layout->addWidget(chkDelete);
    layout->addLayout(buttons);

    config_->SetPrompter(std::make_shared<controls::QtPrompter>(this));
    // A folder picker already set on the presenter is kept, so a caller can supply its own before
    // making the widget.
    if (!config_->BrowseForFolder) {
        config_->BrowseForFolder = [this](const std::string& title) -> std::optional<std::string> {
            const QString folder = QFileDialog::getExistingDirectory(this, Q(title));
            // Qt returns an empty string when the dialog is cancelled; nullopt lets the presenter
            // tell that from a chosen folder.
            if (folder.isEmpty()) return std::nullopt;
            return S(folder);
        };
    }
    connect(cmdBrowse, &QPushButton::clicked, this, [this] {
        // The other boxes are taken too, but only the path is written back, as that is what
        // browsing may change.
        TakeFields();
        config_->cmdBrowse_Click();
        txtPath->setText(Q(config_->txtPath));
    });
    connect(cmdSave, &QPushButton::clicked, this, [this] {
        TakeFields();
        // The exception is caught inside the slot because Qt does not support one passing through
        // its signal delivery.
        try {
            config_->cmdSave_Click();
        } catch (const std::exception& e) {
            // The password could not be protected: say so rather than save it in clear.
            controls::QtPrompter(this).ShowMessage(e.what(), kConfigTitle,
                                                   controls::MessageIcon::Critical,
                                                   controls::MessageButtons::Ok);
            return;
        }
        // The presenter names the box that needs attention by its field name; a name that matches
        // none of the four leaves the focus where it is.
        if (config_->focus == "txtHost") txtHost->setFocus();
        if (config_->focus == "txtPath") txtPath->setFocus();
        if (config_->focus == "txtuser") txtuser->setFocus();
        if (config_->focus == "txtFolder") txtFolder->setFocus();
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { config_->cmdCancel_Click(); });
}

// The presenter may change both arguments, which are passed on by reference. Its result is held
// while the fields are shown and is returned unchanged.
std::string ConfigWidget::Edit(std::string& TaskName, std::string& xml) {
    std::string result = config_->Edit(TaskName, xml);
    ShowFields();
    return result;
}

void ConfigWidget::ShowFields() {
    Label3->setText(Q(config_->Label3));
    txtHost->setText(Q(config_->txtHost));
    txtuser->setText(Q(config_->txtuser));
    txtPassword->setText(Q(config_->txtPassword));
    txtPath->setText(Q(config_->txtPath));
    txtFolder->setText(Q(config_->txtFolder));
    (config_->uploadSelected ? optUpload : optDownload)->setChecked(true);
    chkDelete->setChecked(config_->chkDelete);
    lblPasswordKept->setVisible(config_->PasswordUnreadable());
}

// Covers what the user can edit; Label3 goes one way, from presenter to screen.
void ConfigWidget::TakeFields() {
    config_->txtHost = S(txtHost->text());
    config_->txtuser = S(txtuser->text());
    config_->txtPassword = S(txtPassword->text());
    config_->txtPath = S(txtPath->text());
    config_->txtFolder = S(txtFolder->text());
    config_->uploadSelected = optUpload->isChecked();
    config_->chkDelete = chkDelete->isChecked();
}

}  // namespace corvalin::ftp
