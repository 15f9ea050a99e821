#pragma once
// The Qt face of the "Add Database" wizard: the five pages stacked, the "Selections" summary
// and the Prev / Next (Save) / Cancel buttons. Every rule is the presenter's.
#include <QDialog>

#include <memory>

#include "config_app/database_editors/database_wizard.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace corvalin::config_app {

// The file dialog of the Access page as a Qt file dialog.
class QtFileChooser : public FileChooser {
  public:
    explicit QtFileChooser(QWidget* parent) : parent_(parent) {}
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;

  private:
    QWidget* parent_;
};

class DatabaseWizardDialog : public QDialog {
    Q_OBJECT
  public:
    DatabaseWizardDialog(DatabaseWizard& wizard, QWidget* owner);
    ~DatabaseWizardDialog() override;

    // AddDatabase: starts the wizard afresh, shows it modally, and returns the new database
    // or null when it was left without finishing.
    std::shared_ptr<engine::CVDatabase> AddDatabase();

    // Shows the presenter's state (after Begin and every step).
    void Refresh();

    QPushButton* PrevButton() const { return prev_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* TestButton() const { return test_; }

  private:
    void Step(void (DatabaseWizard::*action)());
    void FocusField();

    DatabaseWizard& wizard_;
    QtFileChooser chooser_;
    QStackedWidget* pages_;
    QGroupBox* pageFrames_[kWizardPageCount]{};
    QButtonGroup* kinds_;
    QButtonGroup* actions_;
    QRadioButton* addTables_;
    QLineEdit* mdb_;
    QCheckBox* useConString_;
    QWidget* fieldsFrame_;
    QWidget* conStringFrame_;
    QLabel* serverLabel_;
    QLineEdit* server_;
    QLabel* databaseLabel_;
    QLineEdit* database_;
    QLineEdit* user_;
    QLineEdit* password_;
    QCheckBox* sspi_;
    QLineEdit* conString_;
    QPushButton* test_;
    QLineEdit* name_;
    QLabel* status_;
    QLabel* kindSummary_;
    QLabel* actionSummary_;
    QPushButton* prev_;
    QPushButton* next_;
    QPushButton* cancel_;
};

}  // namespace corvalin::config_app
