/*
 * Edits an existing task through a TaskEditor presenter. Load() fills the presenter and then the
 * widgets; handlers write user changes back, calling Refresh() where other controls depend on
 * them. Refresh() sets refreshing_ so that its own changes are not taken for clicks. Saving
 * commits the widgets, asks the presenter to save, and closes the window only when that succeeds.
 */
#include "config_app/task_editors/widgets/task_editor_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "config_app/task_editors/widgets/task_sections_view.h"
#include "controls/input/widgets/widget_support.h"

namespace corvalin::config_app {

TaskEditorDialog::TaskEditorDialog(engine::CVConfig& config, std::vector<std::string> tableNames,
                                   SectionServices services, std::function<int32_t()> managerState,
                                   std::shared_ptr<engine::CVTaskStatuses> statuses,
                                   QWidget* parent)
    : QDialog(parent),
      presenter_(config, std::move(tableNames), std::move(services), std::move(managerState),
                 std::move(statuses)) {
    setWindowTitle(kEditorTitle);
    // The view itself is not placed in a layout; its section widgets are reparented into this
    // dialog and its frames below.
    view_ = new TaskSectionsView([this]() -> TaskSections& { return presenter_.Sections(); },
                                 /*editor=*/true, this);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    name_ = new QLineEdit;
    // Display only: Refresh() fills it from the presenter, and nothing reads it back.
    name_->setEnabled(false);
    top->addRow(tr("Name"), name_);
    layout->addLayout(top);
    layout->addWidget(view_->TargetsWidget());

    auto* middle = new QHBoxLayout;
    auto* operation = new QGroupBox(tr("Operation"));
    auto* operationLayout = new QVBoxLayout(operation);
    operationLayout->addWidget(view_->OperationWidget());
    // The report's own settings sit under the report frame.
    auto* reportOptions = new QWidget;
    // Once laid out, this widget is the parent of chunk_, which is how Refresh() finds it without
    // a member of its own.
    auto* reportLayout = new QFormLayout(reportOptions);
    fullReport_ = new QRadioButton(tr("Retrieve &full report"));
    chunkedReport_ = new QRadioButton(tr("Retrieve report in &chunks"));
    chunk_ = new controls::ValidatingLineEdit;
    // Selecting is put off until the event loop runs again, because the mouse click that gives the
    // focus would otherwise clear the selection.
    connect(chunk_, &controls::ValidatingLineEdit::gotFocus, chunk_,
            [this] { QTimer::singleShot(0, chunk_, &QLineEdit::selectAll); });
    generic_ = new QCheckBox(tr("Use &generic column names"));
    reportLayout->addRow(fullReport_);
    reportLayout->addRow(chunkedReport_);
    reportLayout->addRow(tr("Number of days in chunk"), chunk_);
    reportLayout->addRow(generic_);
    operationLayout->addWidget(reportOptions);
    middle->addWidget(operation, 1);

    auto* right = new QVBoxLayout;
    auto* schedule = new QGroupBox(tr("Schedule"));
    auto* scheduleLayout = new QVBoxLayout(schedule);
    scheduleLayout->addWidget(view_->ScheduleWidget());
    right->addWidget(schedule);
    auto* menuFrame = new QGroupBox(tr("QuickBooks Menu"));
    auto* menuLayout = new QFormLayout(menuFrame);
    menu_ = new QCheckBox(tr("Add to QuickBooks &Menu"));
    caption_ = new QLineEdit;
    menuLayout->addRow(menu_);
    menuLayout->addRow(tr("Menu Caption"), caption_);
    right->addWidget(menuFrame);
    right->addStretch();
    middle->addLayout(right);
    layout->addLayout(middle, 1);

    auto* buttons = new QDialogButtonBox;
    auto* save = buttons->addButton(tr("&Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    // Save is wired to clicked, and the box's accepted signal is left unconnected, so the dialog
    // stays open when saving is refused.
    connect(save, &QPushButton::clicked, this, &TaskEditorDialog::SaveClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(menu_, &QCheckBox::toggled, this, [this](bool on) {
        if (refreshing_) return;
        presenter_.CheckMenu(on);
        // The caption box is enabled or disabled according to the presenter, so it has to be
        // brought up to date after the change.
        Refresh();
    });
    connect(caption_, &QLineEdit::textEdited, this,
            [this](const QString& text) { presenter_.Caption = text.toStdString(); });
    // The two radio buttons share a parent and exclude each other, so choosing the full report
    // arrives here as well, with on false.
    connect(chunkedReport_, &QRadioButton::toggled, this, [this](bool on) {
        if (refreshing_) return;
        // Keeps text typed but not yet handed over; the Refresh() below would otherwise overwrite
        // it with the presenter's older value.
        Commit();
        presenter_.ChooseChunked(on);
        Refresh();
    });
    chunk_->SetValidator([this] {
        // Copied first, so that LeaveChunk() works on what is in the box now.
        presenter_.ChunkText = chunk_->text().toStdString();
        return presenter_.LeaveChunk();
    });
    connect(generic_, &QCheckBox::toggled, this, [this](bool on) {
        if (!refreshing_) presenter_.GenericColumns = on;
    });
    // The report's settings show with the report frame.
    connect(view_->OperationList(), &QComboBox::currentIndexChanged, reportOptions,
            [this, reportOptions] {
                reportOptions->setVisible(presenter_.Sections().ReportsVisible());
            });
    // Hidden until Load() refreshes the dialog from a task.
    reportOptions->setVisible(false);
    resize(760, 560);
}

void TaskEditorDialog::Load(const std::string& taskName) {
    presenter_.Load(taskName);
    Refresh();
}

// Reloads the task before showing, so a window used again takes its contents from the presenter
// and not from an earlier edit. exec()'s result is not passed on.
bool TaskEditorDialog::EditTask(const std::string& taskName) {
    PlaceOverOwner(this, parentWidget());
    Load(taskName);
    exec();
    return false;
}

// Brings the presenter level with the widgets. The chunk text in particular has no handler for
// single keystrokes; apart from this it is copied only by the validator.
void TaskEditorDialog::Commit() {
    view_->Commit();
    presenter_.Caption = caption_->text().toStdString();
    presenter_.ChunkText = chunk_->text().toStdString();
}

void TaskEditorDialog::SaveClicked() {
    Commit();
    const bool saved = presenter_.Save();
    // Comes before the focus is set, because a control that is still disabled cannot take it.
    Refresh();
    switch (presenter_.FocusTarget()) {
        case TaskEditor::Focus::OperationList:
            view_->OperationList()->setFocus();
            break;
        case TaskEditor::Focus::ReportTable:
            view_->ReportTableBox()->setFocus();
            break;
        case TaskEditor::Focus::Caption:
            caption_->setFocus();
            break;
        case TaskEditor::Focus::Chunk:
            chunk_->setFocus();
            break;
        case TaskEditor::Focus::None:
            break;
    }
    if (saved) accept();
}

void TaskEditorDialog::Refresh() {
    // setChecked() emits toggled when the state changes. With the flag set those handlers return
    // at once, so they neither write to the presenter nor call Refresh() again.
    refreshing_ = true;
    view_->Refresh();
    name_->setText(QString::fromStdString(presenter_.Name()));
    menu_->setChecked(presenter_.MenuChecked());
    caption_->setText(QString::fromStdString(presenter_.Caption));
    caption_->setEnabled(presenter_.CaptionEnabled());
    // A checked exclusive button ignores setChecked(false). When going from full to chunked, this
    // line changes nothing and the next one checks the other button, which clears this one.
    fullReport_->setChecked(!presenter_.Chunked());
    chunkedReport_->setChecked(presenter_.Chunked());
    chunk_->setText(QString::fromStdString(presenter_.ChunkText));
    chunk_->setEnabled(presenter_.ChunkEnabled());
    generic_->setChecked(presenter_.GenericColumns);
    // Repeated here because currentIndexChanged is not emitted when the operation's index stays
    // the same.
    if (auto* options = chunk_->parentWidget())
        options->setVisible(presenter_.Sections().ReportsVisible());
    refreshing_ = false;
}

}  // namespace corvalin::config_app
