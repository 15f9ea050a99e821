/*
 * Runs the new-task wizard as a thin shell over a presenter that holds the current page, the name,
 * the sections and the resulting task. Edits flow from the widgets into the presenter, and
 * Refresh() copies its state back to the summary, the name box and the sections. Qt's page changes
 * are tied to it through validateCurrentPage() and cleanupPage(), so the two page counts move
 * together. A run has to start with Begin(), then restart() and Refresh(), before the window is
 * shown.
 */
#include "config_app/task_editors/widgets/new_task_wizard_dialog.h"

#include <algorithm>

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWizardPage>

#include "config_app/task_editors/widgets/task_sections_view.h"

namespace corvalin::config_app {

namespace {

// The layout reparents the content to the page, and setPage() later hands the page to the wizard,
// so Qt frees both.
QWizardPage* Page(const std::string& caption, QWidget* content) {
    auto* page = new QWizardPage;
    page->setTitle(QString::fromStdString(caption));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return page;
}

}  // namespace

NewTaskWizardDialog::NewTaskWizardDialog(engine::CVConfig& config,
                                         std::vector<std::string> tableNames,
                                         SectionServices services, QWidget* parent)
    : QWizard(parent), presenter_(config, std::move(tableNames), std::move(services)) {
    setWindowTitle(kWizardTitle);
    setWizardStyle(QWizard::ClassicStyle);
    setOptions(QWizard::NoBackButtonOnStartPage);
    setButtonText(QWizard::BackButton, tr("&Prev"));
    setButtonText(QWizard::NextButton, tr("&Next"));
    setButtonText(QWizard::FinishButton, tr("&Save"));
    setButtonText(QWizard::CancelButton, tr("Cancel"));
    // The view gets a function rather than a reference, so it reaches whatever sections the
    // presenter returns at the time of the call.
    view_ = new TaskSectionsView([this]() -> TaskSections& { return presenter_.Sections(); },
                                 /*editor=*/false, this);

    auto* nameBox = new QWidget;
    auto* nameForm = new QFormLayout(nameBox);
    name_ = new QLineEdit;
    nameForm->addRow(tr("Task &Name"), name_);
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { presenter_.Name = text.toStdString(); });

    const auto& captions = NewTaskWizard::PageCaptions();
    // The ids 1 to 4 have to match the presenter's page numbers, because cleanupPage() compares
    // the two directly.
    setPage(1, Page(captions[0], view_->TargetsWidget()));
    setPage(2, Page(captions[1], view_->OperationWidget()));
    setPage(3, Page(captions[2], view_->ScheduleWidget()));
    setPage(4, Page(captions[3], nameBox));
    setStartId(1);

    auto* selections = new QGroupBox(tr("Selections"));
    auto* lines = new QVBoxLayout(selections);
    // The loop variable is a reference to the pointer, so the new labels land in summary_, where
    // Refresh() fills them by index.
    for (QLabel*& line : summary_) {
        line = new QLabel;
        // A longer name wraps rather than being cut.
        line->setWordWrap(true);
        lines->addWidget(line);
    }
    lines->addStretch();
    // "Company: " and a name of 30 characters on one line.
    const int side = std::max(220, selections->fontMetrics().averageCharWidth() * 42);
    // An average character width of 7 pixels gives 294 here, while 5 would give 210 and is raised
    // to 220.
    selections->setMinimumWidth(side);
    setSideWidget(selections);
    resize(side + 440, 430);
}

// The result comes from the presenter, not from exec()'s return code. Clearing activated_ lets a
// window that is used again run its opening check again.
std::shared_ptr<engine::CVTask> NewTaskWizardDialog::AddTask() {
    PlaceOverOwner(this, parentWidget());
    presenter_.Begin();
    activated_ = false;
    restart();
    Refresh();
    exec();
    return presenter_.Result();
}

void NewTaskWizardDialog::showEvent(QShowEvent* event) {
    QWizard::showEvent(event);
    if (activated_) return;
    activated_ = true;
    // The check runs once the window is up, as it does when the window becomes active.
    QTimer::singleShot(0, this, [this] {
        if (!presenter_.Activate()) {
            Refresh();
            // Calling the base version skips this class's reject(), so presenter_.Cancel() is not
            // run when the opening check fails.
            QWizard::reject();
        }
    });
}

void NewTaskWizardDialog::Refresh() {
    for (int line = 0; line < 4; ++line)
        summary_[line]->setText(QString::fromStdString(presenter_.Summary(line)));
    // Setting an equal text would still move the cursor to the end and drop the undo history, so
    // it is written only when it differs.
    if (name_->text().toStdString() != presenter_.Name)
        name_->setText(QString::fromStdString(presenter_.Name));
    view_->Refresh();
}

// Called after Refresh(), so the target widget already shows the current state. None leaves the
// focus where it is.
void NewTaskWizardDialog::ApplyFocus() {
    switch (presenter_.FocusTarget()) {
        case NewTaskWizard::Focus::OperationList:
            view_->OperationList()->setFocus();
            break;
        case NewTaskWizard::Focus::ReportTable:
            view_->ReportTableBox()->setFocus();
            break;
        case NewTaskWizard::Focus::Name:
            name_->setFocus();
            break;
        case NewTaskWizard::Focus::None:
            break;
    }
}

bool NewTaskWizardDialog::validateCurrentPage() {
    view_->Commit();
    // textEdited is not emitted for text set by code, so the name is copied again before Next()
    // looks at it.
    presenter_.Name = name_->text().toStdString();
    const int before = presenter_.Page();
    presenter_.Next();
    Refresh();
    ApplyFocus();
    // On page 2, a refused Next() leaves the page at 2 with no result, so Qt stays put. The last
    // page has no successor, so there a finished task counts as success.
    return presenter_.Page() != before || presenter_.Result() != nullptr;
}

// restart() also cleans up the visited pages one after another; an id other than the presenter's
// page leaves the presenter where it is.
void NewTaskWizardDialog::cleanupPage(int id) {
    // Prev undoes nothing: the fields written stay in the task.
    if (id == presenter_.Page()) presenter_.Prev();
    Refresh();
}

// The Cancel button, Escape and the close box arrive here. The presenter is told first, so it is
// already cancelled when exec() returns in AddTask().
void NewTaskWizardDialog::reject() {
    presenter_.Cancel();
    QWizard::reject();
}

}  // namespace corvalin::config_app
