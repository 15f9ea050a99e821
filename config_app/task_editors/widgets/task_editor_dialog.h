#pragma once
// The face of the task editor ("QuickBooks Menu"): the task's name, the shared sections, the
// menu caption and the report's chunk and column settings, with Save and Cancel.
#include <QDialog>

#include "config_app/task_editors/task_editor.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace corvalin::controls {
class ValidatingLineEdit;
}

namespace corvalin::config_app {

class TaskSectionsView;

class TaskEditorDialog : public QDialog {
    Q_OBJECT
  public:
    TaskEditorDialog(engine::CVConfig& config, std::vector<std::string> tableNames,
                     SectionServices services, std::function<int32_t()> managerState,
                     std::shared_ptr<engine::CVTaskStatuses> statuses, QWidget* parent = nullptr);

    // Loads the task and shows it modally; false in every case (the caller then saves the
    // configuration).
    bool EditTask(const std::string& taskName);
    // Loads the task without showing the window.
    void Load(const std::string& taskName);

    TaskEditor& Presenter() { return presenter_; }
    TaskSectionsView& Sections() { return *view_; }
    void Refresh();
    // The Save button.
    void SaveClicked();

  private:
    void Commit();

    TaskEditor presenter_;
    TaskSectionsView* view_ = nullptr;
    QLineEdit* name_ = nullptr;
    QCheckBox* menu_ = nullptr;
    QLineEdit* caption_ = nullptr;
    QRadioButton* fullReport_ = nullptr;
    QRadioButton* chunkedReport_ = nullptr;
    controls::ValidatingLineEdit* chunk_ = nullptr;
    QCheckBox* generic_ = nullptr;
    bool refreshing_ = false;
};

}  // namespace corvalin::config_app
