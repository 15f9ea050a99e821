/*
 * Puts two modal Qt dialogs in front of presenter objects that hold the real state. One dialog
 * embeds a settings face that an extension supplies and returns the parameter text the host
 * collected. The other mirrors an ExtensionTaskEditor: a Begin call loads the editor, Push copies
 * it into the controls, and exec runs until Save or Cancel. Typed text goes back to the editor
 * only in the button handlers, while a combo choice is forwarded at once. The outcome is read from
 * the presenter and not from the dialog's return code.
 */
#include "config_app/extension_editors/widgets/extension_task_window.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "config_app/task_editors/widgets/task_sections_view.h"
#include "engine/config/cv_extension.h"
#include "engine/config/cv_task.h"
#include "platform/com/com_error.h"
#include "platform/com/object_registry.h"

namespace corvalin::config_app {

namespace {
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
}  // namespace

SettingsHostWindow::SettingsHostWindow(QWidget* owner) : QDialog(owner) {
    setWindowTitle(tr("Extension Task Parameters"));
    setModal(true);
    // The layout installs itself on the dialog, so layout() finds it on the next line and again in
    // Prepare, where the face's widget is added.
    new QVBoxLayout(this);
    layout()->setContentsMargins(1, 1, 1, 1);
}

// Raises an error when the extension names no face; because this happens before exec, EditParams
// then never shows an empty dialog.
void SettingsHostWindow::Prepare(engine::CVTask& task, engine::CVExtension& extension) {
    // The old widget is reached through face_, so it has to go before face_ is reset. Without this
    // step a second Prepare would stack two faces in the layout.
    if (face_) delete face_->Widget();
    face_.reset();
    // The callback hides the dialog, and hiding a dialog that runs in exec ends its event loop.
    // That is how a face finishes EditParams without a button of this window.
    auto settings = host_.Begin(extension, [this] { hide(); });
    const std::string faceProgId = host_.FaceProgId();
    if (faceProgId.empty())
        com::RaiseError(429, "Extension Task Parameters",
                        "The extension " + extension.Name + " offers no settings face");
    auto maker = com::CreateObjectAs<com::SettingsFaceMaker>(faceProgId);
    face_ = maker->MakeFace(settings, this);
    layout()->addWidget(face_->Widget());
    // Edit is handed local copies, so nothing it does to these strings reaches the task. The
    // edited text comes back through host_.Result().
    std::string name = task.Name, parameters = task.Parameters;
    face_->Edit(name, parameters);
    adjustSize();
}

std::string SettingsHostWindow::EditParams(engine::CVTask& task, engine::CVExtension& extension) {
    Prepare(task, extension);
    exec();
    // Copied before Release, so the returned text does not depend on what the host keeps
    // afterwards.
    const std::string result = host_.Result();
    host_.Release();
    return result;
}

// Builds the controls empty; Push fills them once the editor has begun a task. The editor is held
// by reference and must outlive the window.
ExtensionTaskWindow::ExtensionTaskWindow(ExtensionTaskEditor& editor, QWidget* owner)
    : QDialog(owner), editor_(editor) {
    setWindowTitle(tr("Edit Task Extension"));
    setModal(true);
    name_ = new QLineEdit;
    companyFrame_ = new QGroupBox(tr("Select Company File"));
    company_ = new QComboBox;
    (new QVBoxLayout(companyFrame_))->addWidget(company_);
    databaseFrame_ = new QGroupBox(tr("Select Database"));
    database_ = new QComboBox;
    (new QVBoxLayout(databaseFrame_))->addWidget(database_);
    // The activated signal comes only from a user's choice, so the clear and setCurrentIndex calls
    // in Push do not report back to the editor as selections.
    connect(company_, &QComboBox::activated, this,
            [this](int index) { editor_.SelectCompany(index); });
    connect(database_, &QComboBox::activated, this,
            [this](int index) { editor_.SelectDatabase(index); });
    parameters_ = new QListWidget;
    status_ = new QLabel;
    auto* scheduleFrame = new QGroupBox(tr("Scheduling"));
    // The sections view gets a function instead of a reference, so it asks the editor for its
    // schedule whenever it needs it.
    schedule_ =
        new TaskSectionsView([this]() -> TaskSections& { return editor_.Schedule(); }, true, this);
    (new QVBoxLayout(scheduleFrame))->addWidget(schedule_->ScheduleWidget());

    auto* buttons = new QDialogButtonBox;
    auto* edit = buttons->addButton(tr("Edit"), QDialogButtonBox::ActionRole);
    auto* save = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    // The typed name exists only in the box until it is copied here, so the editor gets it before
    // the parameters are edited. Afterwards just the status and the parameter list are shown
    // again, which leaves the other controls as the user set them.
    connect(edit, &QPushButton::clicked, this, [this] {
        editor_.Name = name_->text().toStdString();
        editor_.EditParameters();
        status_->setText(Q(editor_.Status()));
        PushParameters();
    });
    // The button's own click decides whether to close: accept runs only after the editor has
    // saved. On a refusal the dialog stays open with the name as typed.
    connect(save, &QPushButton::clicked, this, [this] {
        editor_.Name = name_->text().toStdString();
        if (editor_.Save()) {
            accept();
            return;
        }
        schedule_->Refresh();  // a refused schedule is taken back
        if (editor_.Focus() == ExtensionTaskEditor::Field::Name) name_->setFocus();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Cancel, Escape and the close button all end in reject, so this single connection tells the
    // editor about each of them.
    connect(this, &QDialog::rejected, this, [this] { editor_.Cancel(); });

    auto* form = new QFormLayout;
    form->addRow(tr("Task Name"), name_);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(companyFrame_);
    main->addWidget(databaseFrame_);
    main->addWidget(new QLabel(tr("Task Parameters")));
    main->addWidget(parameters_);
    main->addWidget(scheduleFrame);
    main->addWidget(status_);
    main->addWidget(buttons);
    resize(460, 560);
}

void ExtensionTaskWindow::PushParameters() {
    parameters_->clear();
    for (const auto& line : editor_.ParameterLines()) parameters_->addItem(Q(line));
}

// Must follow a successful BeginAdd or BeginEdit, since it shows whatever the editor holds at that
// moment.
void ExtensionTaskWindow::Push() {
    name_->setText(Q(editor_.Name));
    name_->setEnabled(editor_.NameEnabled());
    companyFrame_->setVisible(editor_.CompanyVisible());
    databaseFrame_->setVisible(editor_.DatabaseVisible());
    company_->clear();
    for (const auto& name : editor_.Companies()) company_->addItem(Q(name));
    // Adding the first item to an empty combo makes row 0 current, so the editor's index is
    // applied after filling. An index of -1 leaves nothing selected.
    company_->setCurrentIndex(editor_.SelectedCompany());
    database_->clear();
    for (const auto& name : editor_.Databases()) database_->addItem(Q(name));
    database_->setCurrentIndex(editor_.SelectedDatabase());
    status_->setText(Q(editor_.Status()));
    PushParameters();
    schedule_->Refresh();
}

std::shared_ptr<engine::CVTask> ExtensionTaskWindow::AddTask(const std::string& extensionName) {
    // Offsets the dialog from the owner's top-level window, even if the owner is a child widget: a
    // window at (200, 100) puts the dialog at (307, 207).
    if (parentWidget()) move(parentWidget()->window()->pos() + QPoint(107, 107));
    // When the editor refuses to begin, no dialog appears and the caller gets no task.
    if (!editor_.BeginAdd(extensionName)) return nullptr;
    Push();
    exec();
    return editor_.Result();
}

bool ExtensionTaskWindow::EditTask(const std::string& taskName) {
    if (parentWidget()) move(parentWidget()->window()->pos() + QPoint(107, 107));
    if (!editor_.BeginEdit(taskName)) return false;
    Push();
    exec();
    // Saved() is asked because exec only tells how the dialog closed, while the editor knows
    // whether the task was stored.
    return editor_.Saved();
}

}  // namespace corvalin::config_app
