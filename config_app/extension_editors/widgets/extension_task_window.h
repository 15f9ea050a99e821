#pragma once
// The Qt faces of the extension task editor ("Edit Task Extension") and of the settings
// host ("Extension Task Parameters").
#include <memory>
#include <string>

#include <QDialog>

#include "config_app/extension_editors/extension_task_editor.h"
#include "config_app/extension_editors/settings_host.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace corvalin::config_app {

class TaskSectionsView;

class SettingsHostWindow : public QDialog {
    Q_OBJECT
  public:
    explicit SettingsHostWindow(QWidget* owner);
    // EditParams: shows the extension's settings face for the task; the parameter text it
    // saved, or empty. A face that cannot be made raises ComError (nothing is shown).
    std::string EditParams(engine::CVTask& task, engine::CVExtension& extension);
    // Makes the face and fills it, without showing the dialog.
    void Prepare(engine::CVTask& task, engine::CVExtension& extension);
    SettingsHost& Host() { return host_; }

  private:
    SettingsHost host_;
    std::unique_ptr<com::SettingsFace> face_;
};

class ExtensionTaskWindow : public QDialog {
    Q_OBJECT
  public:
    ExtensionTaskWindow(ExtensionTaskEditor& editor, QWidget* owner);
    // AddTask(owner, extension name): the new task, or none.
    std::shared_ptr<engine::CVTask> AddTask(const std::string& extensionName);
    // EditTask(owner, task name): true when saved.
    bool EditTask(const std::string& taskName);
    // The controls from the editor (after Begin...).
    void Push();

  private:
    void PushParameters();

    ExtensionTaskEditor& editor_;
    QLineEdit* name_;
    QGroupBox *companyFrame_, *databaseFrame_;
    QComboBox *company_, *database_;
    QListWidget* parameters_;
    QLabel* status_;
    TaskSectionsView* schedule_;  // the "Scheduling" frame's controls
};

}  // namespace corvalin::config_app
