/*
 * Runs a dialog in which the user sets a task's date range, append or overwrite mode and day
 * blocks. A user action goes from the widget to the presenter, and Refresh() copies the
 * presenter's state back into the controls. A flag mutes the handlers that this copying would
 * otherwise set off. The task comes in through Load(), and Save closes the dialog only when the
 * presenter accepts the entries.
 */
#include "config_app/task_editors/widgets/task_filters_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "config_app/task_editors/widgets/task_sections_view.h"
#include "controls/input/widgets/pl_date_widget.h"
#include "controls/input/widgets/qt_prompter.h"
#include "controls/input/widgets/widget_support.h"
#include "platform/com/clock.h"

namespace corvalin::config_app {

TaskFiltersDialog::TaskFiltersDialog(std::shared_ptr<controls::Prompter> prompter,
                                     com::OleDate today, QWidget* parent)
    : QDialog(parent),
      presenter_(prompter ? prompter : std::make_shared<controls::QtPrompter>(this), today) {
    setWindowTitle(kFiltersTitle);
    auto* layout = new QVBoxLayout(this);
    auto* frame = new QGroupBox(tr("Transaction Date Filter"));
    auto* form = new QFormLayout(frame);
    dates_ = new QComboBox;
    for (const std::string& entry : presenter_.DateEntries())
        dates_->addItem(QString::fromStdString(entry));
    form->addRow(tr("&Dates"), dates_);
    for (int i = 0; i < 2; ++i) {
        boxes_[i] = new controls::plDateWidget;
        form->addRow(i == 0 ? tr("Start Date") : tr("End Date"), boxes_[i]);
        // The box's value goes in before LeaveBox(), so the presenter works on what is shown now;
        // Refresh() then shows what it made of both dates.
        connect(boxes_[i], &controls::plDateWidget::validate, this, [this, i](bool*) {
            presenter_.SetBox(i, boxes_[i]->Value());
            presenter_.LeaveBox(i);
            Refresh();
        });
    }
    append_ = new QRadioButton(tr("&Append"));
    overwrite_ = new QRadioButton(tr("&Overwrite"));
    form->addRow(append_);
    form->addRow(overwrite_);
    chunk_ = new QCheckBox(tr("&Block requests by days"));
    form->addRow(chunk_);
    days_ = new controls::ValidatingLineEdit;
    form->addRow(tr("Days in block (0=Default)"), days_);
    layout->addWidget(frame);

    auto* buttons = new QDialogButtonBox;
    auto* save = buttons->addButton(tr("&Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    // Save has its own handler instead of the button box's accepted signal, so that a refused save
    // leaves the dialog open.
    connect(save, &QPushButton::clicked, this, &TaskFiltersDialog::SaveClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(dates_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (refreshing_) return;
        presenter_.SelectDate(index);
        Refresh();
    });
    // One connection serves both radio buttons: they share a parent and exclude each other, so
    // choosing Overwrite toggles this one off.
    connect(append_, &QRadioButton::toggled, this, [this](bool on) {
        if (!refreshing_) presenter_.Append = on;
    });
    connect(chunk_, &QCheckBox::toggled, this, [this](bool on) {
        if (refreshing_) return;
        presenter_.CheckChunk(on);
        Refresh();
    });
    days_->SetValidator([this] {
        presenter_.ChunkDaysText = days_->text().toStdString();
        return presenter_.LeaveChunkDays();
    });
    Refresh();
}

void TaskFiltersDialog::Load(std::shared_ptr<engine::CVTask> task) {
    presenter_.Load(std::move(task));
    Refresh();
}

void TaskFiltersDialog::Refresh() {
    // The setters below emit change signals. Without the flag, setting the date index would call
    // SelectDate() and start another Refresh() halfway through this one.
    refreshing_ = true;
    dates_->setCurrentIndex(presenter_.DateIndex());
    for (int i = 0; i < 2; ++i) boxes_[i]->SetValue(presenter_.Box(i));
    append_->setChecked(presenter_.Append);
    overwrite_->setChecked(!presenter_.Append);
    chunk_->setChecked(presenter_.Chunk());
    days_->setText(QString::fromStdString(presenter_.ChunkDaysText));
    days_->setEnabled(presenter_.ChunkDaysEnabled());
    refreshing_ = false;
}

void TaskFiltersDialog::SaveClicked() {
    // The fields are read once more, so an edit that no leave signal has reported yet is saved
    // too.
    presenter_.ChunkDaysText = days_->text().toStdString();
    for (int i = 0; i < 2; ++i) presenter_.SetBox(i, boxes_[i]->Value());
    if (presenter_.Save())
        accept();
    else
        days_->setFocus();
}

void ShowFilters(engine::CVTask& task, QWidget* owner) {
    TaskFiltersDialog dialog(nullptr, com::DefaultClock().Now(), owner);
    PlaceOverOwner(&dialog, owner);
    // The dialog writes into the caller's task object itself.
    dialog.Load(std::shared_ptr<engine::CVTask>(&task, [](engine::CVTask*) {}));
    // exec() returns only after the dialog closes, so the pointer with the empty deleter does not
    // outlive the caller's task.
    dialog.exec();
}

}  // namespace corvalin::config_app
