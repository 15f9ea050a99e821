#pragma once
// The Qt face of the task type chooser ("New Task Wizzard").
#include <memory>

#include <QDialog>
#include <QListWidget>

#include "config_app/extension_editors/task_type_chooser.h"

class QLabel;

namespace corvalin::config_app {

class TaskTypeChooserWindow : public QDialog {
    Q_OBJECT
  public:
    TaskTypeChooserWindow(TaskTypeChooser& chooser, QWidget* owner);
    // AddTask(owner): shows the dialog modally; the new task or none.
    std::shared_ptr<engine::CVTask> AddTask();
    // Starts a use as AddTask does, without showing the dialog.
    void Prepare();
    void SelectRow(int row) { list_->setCurrentRow(row); }

  private:
    TaskTypeChooser& chooser_;
    QListWidget* list_;
    QLabel* description_;
};

}  // namespace corvalin::config_app
