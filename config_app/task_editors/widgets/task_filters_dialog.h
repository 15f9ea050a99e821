#pragma once
// The face of the filters dialog ("Populate Filters"): the date range list, the two date
// boxes, Append/Overwrite, blocks of days, Save and Cancel.
#include <QDialog>

#include "config_app/task_editors/task_filters.h"

class QCheckBox;
class QComboBox;
class QRadioButton;

namespace corvalin::controls {
class ValidatingLineEdit;
class plDateWidget;
}  // namespace corvalin::controls

namespace corvalin::config_app {

class TaskFiltersDialog : public QDialog {
    Q_OBJECT
  public:
    TaskFiltersDialog(std::shared_ptr<controls::Prompter> prompter, com::OleDate today,
                      QWidget* parent = nullptr);

    // Loads the task (the dialog writes into it only on Save).
    void Load(std::shared_ptr<engine::CVTask> task);
    TaskFilters& Presenter() { return presenter_; }
    void Refresh();
    void SaveClicked();

  private:
    TaskFilters presenter_;
    QComboBox* dates_ = nullptr;
    controls::plDateWidget* boxes_[2] = {};
    QRadioButton* append_ = nullptr;
    QRadioButton* overwrite_ = nullptr;
    QCheckBox* chunk_ = nullptr;
    controls::ValidatingLineEdit* days_ = nullptr;
    bool refreshing_ = false;
};

// Shows the filters dialog over `task` modally (today from the process clock).
void ShowFilters(engine::CVTask& task, QWidget* owner);

}  // namespace corvalin::config_app
