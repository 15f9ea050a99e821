#pragma once
// The Qt face of the "Manage Extensions" dialog.
#include <functional>
#include <string>

#include <QDialog>

#include "config_app/extension_editors/extension_registry.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace corvalin::config_app {

class ExtensionRegistryWindow : public QDialog {
    Q_OBJECT
  public:
    // `pickFile()` asks for a description file: its path, or empty when cancelled. The
    // default offers the "AddIns" folder beside the program.
    ExtensionRegistryWindow(ExtensionRegistry& registry, QWidget* owner,
                            std::function<std::string()> pickFile = {});
    // Manage(owner): runs the dialog modally; true when closed with Ok (saved).
    bool Manage();
    // Starts a use as Manage does, without showing the dialog.
    void Prepare();
    // A click on a list entry.
    void SelectRow(int row);

  private:
    void Push();
    void PushDetails();
    void Pull();

    ExtensionRegistry& registry_;
    std::function<std::string()> pickFile_;
    QListWidget* list_;
    QGroupBox* details_;
    QLineEdit *name_, *description_, *config_, *run_;
    QCheckBox *usesQB_, *usesDB_;
    QRadioButton* log_[3];
    QPushButton* revert_;
    bool ok_ = false;
};

}  // namespace corvalin::config_app
