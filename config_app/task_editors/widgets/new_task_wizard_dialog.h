#pragma once
// The face of the new-task wizard: a QWizard of four pages ("Targets", "Operation",
// "Scheduling", "Name") over a NewTaskWizard, with the "Selections" frame beside the pages.
// Next, Save and Prev go through the presenter, which decides whether the page changes.
#include <QWizard>

#include <memory>

#include "config_app/task_editors/new_task_wizard.h"

class QLabel;
class QLineEdit;

namespace corvalin::config_app {

class TaskSectionsView;

class NewTaskWizardDialog : public QWizard {
    Q_OBJECT
  public:
    NewTaskWizardDialog(engine::CVConfig& config, std::vector<std::string> tableNames,
                        SectionServices services, QWidget* parent = nullptr);

    // Runs the wizard modally; the new task, or null when the user did not finish it.
    std::shared_ptr<engine::CVTask> AddTask();

    NewTaskWizard& Presenter() { return presenter_; }
    TaskSectionsView& Sections() { return *view_; }
    QLineEdit* NameBox() const { return name_; }
    // Shows the presenter's state (page, buttons, summary lines, sections).
    void Refresh();

    bool validateCurrentPage() override;
    void cleanupPage(int id) override;
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ApplyFocus();

    NewTaskWizard presenter_;
    TaskSectionsView* view_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLabel* summary_[4] = {};
    bool activated_ = false;
};

}  // namespace corvalin::config_app
