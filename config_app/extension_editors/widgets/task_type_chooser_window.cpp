/*
 * Puts a TaskTypeChooser on screen: the list passes the selected row to the chooser and the dialog
 * keeps no result of its own. AddTask() has Prepare() open the chooser and refill the list, runs
 * the dialog, and then asks the chooser for its Result(). The chooser must outlive the window,
 * which holds it by reference.
 */
#include "config_app/extension_editors/widgets/task_type_chooser_window.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvalin::config_app {

TaskTypeChooserWindow::TaskTypeChooserWindow(TaskTypeChooser& chooser, QWidget* owner)
    : QDialog(owner), chooser_(chooser) {
    setWindowTitle(tr("New Task Wizzard"));
    setModal(true);
    auto* typeFrame = new QGroupBox(tr("Select Task Type"));
    list_ = new QListWidget;
    (new QVBoxLayout(typeFrame))->addWidget(list_);
    auto* descriptionFrame = new QGroupBox(tr("Description"));
    description_ = new QLabel;
    description_->setWordWrap(true);
    description_->setMinimumHeight(48);
    description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    (new QVBoxLayout(descriptionFrame))->addWidget(description_);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        chooser_.Select(row);
        description_->setText(QString::fromStdString(chooser_.Description()));
    });
    auto* buttons = new QDialogButtonBox;
    auto* next = buttons->addButton(tr("Next"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    connect(next, &QPushButton::clicked, this, [this] {
        // The chooser closes after the chosen editor, whatever that editor produced.
        hide();
        chooser_.Next();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected to the dialog's own signal rather than to the button, so Escape and closing the
    // window reach Cancel() too.
    connect(this, &QDialog::rejected, this, [this] { chooser_.Cancel(); });
    auto* main = new QVBoxLayout(this);
    main->addWidget(typeFrame);
    main->addWidget(descriptionFrame);
    main->addWidget(buttons);
    resize(360, 370);
}

void TaskTypeChooserWindow::Prepare() {
    chooser_.Open();
    // Clearing and filling can move the current row, which would call Select() on the chooser with
    // rows nobody picked. Row -1 then leaves the list with nothing selected.
    list_->blockSignals(true);
    list_->clear();
    for (const auto& entry : chooser_.Entries()) list_->addItem(QString::fromStdString(entry));
    list_->setCurrentRow(-1);
    list_->blockSignals(false);
}

std::shared_ptr<engine::CVTask> TaskTypeChooserWindow::AddTask() {
    if (parentWidget()) move(parentWidget()->window()->pos() + QPoint(107, 107));
    Prepare();
    exec();
    return chooser_.Result();
}

}  // namespace corvalin::config_app
