/*
 * Presents an OptionsDialog presenter as a modal window with check boxes, radio buttons, text
 * boxes and the list of extensions. ShowOptions prepares the presenter, copies it into the
 * controls through Push and runs the dialog. Pull takes the controls back before a save and before
 * the extension manager opens. Two toggles, the qbXML override and the mail server choice, also
 * write to the presenter immediately, because the enabled state of other controls depends on them.
 * Push has to allow for these handlers running while it sets the controls.
 */
#include "config_app/extension_editors/widgets/options_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "controls/input/widgets/widget_support.h"

namespace corvalin::config_app {

// The presenter is held by reference and must outlive the window. Controls start empty and show
// real values only after Push.
OptionsWindow::OptionsWindow(OptionsDialog& dialog, QWidget* owner)
    : QDialog(owner), dialog_(dialog) {
    setWindowTitle(tr("Options"));
    setModal(true);

    auto* tracing = new QGroupBox(tr("XML Tracing"));
    auto* traceLayout = new QVBoxLayout(tracing);
    populate_ = new QCheckBox(tr("Trace Populates"));
    reports_ = new QCheckBox(tr("Trace Reports"));
    updates_ = new QCheckBox(tr("Trace Updates"));
    refresh_ = new QCheckBox(tr("Trace Refreshes"));
    for (auto* box : {populate_, reports_, updates_, refresh_}) traceLayout->addWidget(box);

    auto* populateGroup = new QGroupBox(tr("Populate Options"));
    auto* populateForm = new QFormLayout(populateGroup);
    blockSize_ = new QLineEdit;
    populateForm->addRow(tr("Block Size (0 = default)"), blockSize_);

    auto* other = new QGroupBox(tr("Other Options"));
    auto* otherLayout = new QGridLayout(other);
    multiThread_ = new QCheckBox(tr("Multi-threaded populate"));
    dbLog_ = new QCheckBox(tr("Enable database logging"));
    qbxml_ = new QCheckBox(tr("Override qbXML Version"));
    qbxmlVersion_ = new QLineEdit;
    dateOnly_ = new QCheckBox(tr("Refresh by date only"));
    otherLayout->addWidget(multiThread_, 0, 0, 1, 2);
    otherLayout->addWidget(dbLog_, 1, 0, 1, 2);
    otherLayout->addWidget(qbxml_, 2, 0);
    otherLayout->addWidget(qbxmlVersion_, 2, 1);
    otherLayout->addWidget(dateOnly_, 3, 0, 1, 2);
    // Tells the presenter first, then asks it whether the version box is usable. Switching the
    // override off also empties the box, so an unused version does not stay on screen.
    connect(qbxml_, &QCheckBox::toggled, this, [this](bool on) {
        dialog_.OverrideQBXML = on;
        dialog_.SetOverrideQBXML(on);
        qbxmlVersion_->setEnabled(dialog_.QBXMLEnabled());
        if (!on) qbxmlVersion_->clear();
    });

    auto* update = new QGroupBox(tr("Update Task Options"));
    auto* updateLayout = new QVBoxLayout(update);
    // These two radio buttons end up with the same parent, the group box, and Qt makes such
    // siblings exclusive by default; no button group is needed.
    setStatus_ = new QRadioButton(
        tr("Set STATUS column based on result of operation to either ERROR or DOWNLOADED"));
    clearStatus_ = new QRadioButton(tr("Clear STATUS column on success"));
    updateLayout->addWidget(setStatus_);
    updateLayout->addWidget(clearStatus_);

    auto* mail = new QGroupBox(tr("Mail Configuration"));
    auto* mailLayout = new QHBoxLayout(mail);
    mailServer_ = new QRadioButton(tr("Mail Server"));
    mapi_ = new QRadioButton(tr("Use MAPI based client"));
    configure_ = new QPushButton(tr("Configure..."));
    mailLayout->addWidget(mailServer_);
    mailLayout->addWidget(configure_);
    mailLayout->addWidget(mapi_);
    // A button group is exclusive by default, so checking one of the two mail choices unchecks the
    // other.
    auto* mailGroup = new QButtonGroup(this);
    mailGroup->addButton(mailServer_);
    mailGroup->addButton(mapi_);
    // Listening to one button is enough: choosing the MAPI button unchecks this one, which arrives
    // here as false and updates the Configure button as well.
    connect(mailServer_, &QRadioButton::toggled, this, [this](bool on) {
        dialog_.MailServer = on;
        configure_->setEnabled(dialog_.ConfigureEnabled());
    });
    connect(configure_, &QPushButton::clicked, this, [this] { dialog_.Configure(); });

    auto* extensionGroup = new QGroupBox(tr("Extensions"));
    auto* extensionLayout = new QHBoxLayout(extensionGroup);
    extensions_ = new QListWidget;
    extensions_->setMaximumHeight(90);
    auto* manage = new QPushButton(tr("Manage..."));
    extensionLayout->addWidget(extensions_);
    extensionLayout->addWidget(manage, 0, Qt::AlignTop);
    // Pull hands the presenter everything typed so far before the manager opens. Afterwards only
    // the extension list is rebuilt, so the remaining controls keep their contents.
    connect(manage, &QPushButton::clicked, this, [this] {
        Pull();
        dialog_.Manage();
        extensions_->clear();
        for (const auto& line : dialog_.ExtensionLines())
            extensions_->addItem(QString::fromStdString(line));
    });

    auto* buttons = new QDialogButtonBox;
    auto* save = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    // Closes only after the presenter has saved. saved_ is set before accept so that ShowOptions
    // finds it once exec returns.
    connect(save, &QPushButton::clicked, this, [this] {
        Pull();
        if (dialog_.Save()) {
            saved_ = true;
            accept();
            return;
        }
        // Only the two text boxes can be picked out as the cause of a refusal. For another focus
        // value the target is null and the focus stays put.
        QLineEdit* target = dialog_.Focus() == OptionsDialog::Field::BlockSize      ? blockSize_
                            : dialog_.Focus() == OptionsDialog::Field::QBXMLVersion ? qbxmlVersion_
                                                                                    : nullptr;
        if (target) target->setFocus();
    });
    // Cancelling does not touch saved_, which Prepare has already set to false, so ShowOptions
    // reports false.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* left = new QVBoxLayout;
    left->addWidget(tracing);
    left->addWidget(populateGroup);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(other);
    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addLayout(right);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(update);
    main->addWidget(mail);
    main->addWidget(extensionGroup);
    main->addWidget(buttons);
}

// Copies the presenter into the controls. The order matters around the qbXML override, whose
// handler runs inside setChecked.
void OptionsWindow::Push() {
    populate_->setChecked(dialog_.TracePopulate);
    reports_->setChecked(dialog_.TraceReports);
    updates_->setChecked(dialog_.TraceUpdates);
    refresh_->setChecked(dialog_.TraceRefresh);
    blockSize_->setText(QString::fromStdString(dialog_.BlockSize));
    multiThread_->setChecked(dialog_.MultiThread);
    dbLog_->setChecked(dialog_.DBLog);
    // Copied before setChecked below, because a change there runs the toggled handler at once, and
    // that calls into the presenter and may clear the box. The copy keeps the version as it was
    // when Push started.
    const std::string version = dialog_.QBXMLVersion;
    qbxml_->setChecked(dialog_.OverrideQBXML);
    // Set after the check box for the same reason: if the override goes from on to off, the
    // handler clears the box, and text written earlier would be lost.
    qbxmlVersion_->setText(QString::fromStdString(version));
    qbxmlVersion_->setEnabled(dialog_.QBXMLEnabled());
    dateOnly_->setChecked(dialog_.DateOnly);
    (dialog_.SetStatusResult ? setStatus_ : clearStatus_)->setChecked(true);
    (dialog_.MailServer ? mailServer_ : mapi_)->setChecked(true);
    // The handler cannot be relied on for this. In a new window with MailServer false, the server
    // button is unchecked before and after, so no toggled signal is sent.
    configure_->setEnabled(dialog_.ConfigureEnabled());
    // The list is emptied first because Push runs again at each showing and would otherwise append
    // the same lines once more.
    extensions_->clear();
    for (const auto& line : dialog_.ExtensionLines())
        extensions_->addItem(QString::fromStdString(line));
}

// The reverse of Push, except for the extension list, which is display only and is not read back.
void OptionsWindow::Pull() {
    dialog_.TracePopulate = populate_->isChecked();
    dialog_.TraceReports = reports_->isChecked();
    dialog_.TraceUpdates = updates_->isChecked();
    dialog_.TraceRefresh = refresh_->isChecked();
    // The presenter's present value is passed along as the text the box was filled with, so Pull
    // relies on Push having shown that same value.
    dialog_.BlockSize = controls::EditedText(blockSize_->text(), dialog_.BlockSize);
    dialog_.MultiThread = multiThread_->isChecked();
    dialog_.DBLog = dbLog_->isChecked();
    dialog_.OverrideQBXML = qbxml_->isChecked();
    // The version counts only while the override is checked; otherwise an empty one is stored,
    // whatever the box contains.
    dialog_.QBXMLVersion = qbxml_->isChecked()
                               ? controls::EditedText(qbxmlVersion_->text(), dialog_.QBXMLVersion)
                               : std::string();
    dialog_.DateOnly = dateOnly_->isChecked();
    // Derived from the opposite button: with "Clear STATUS" checked this becomes false, otherwise
    // true. Push checks one of the pair each time, so a filled window has a definite choice.
    dialog_.SetStatusResult = !clearStatus_->isChecked();
    dialog_.MailServer = mailServer_->isChecked();
}

void OptionsWindow::Prepare() {
    // The window can be shown many times, and a true left over from an earlier save would make a
    // later cancel look like a save.
    saved_ = false;
    // Show precedes Push so that the controls are filled from the presenter's state for this
    // showing.
    dialog_.Show();
    Push();
}

// Returns whether the presenter saved during this showing. With an owner, the dialog is placed 107
// pixels right of and below the owner's top-level window.
bool OptionsWindow::ShowOptions() {
    if (parentWidget()) move(parentWidget()->window()->pos() + QPoint(107, 107));
    saved_ = false;
    Prepare();
    exec();
    return saved_;
}

}  // namespace corvalin::config_app
