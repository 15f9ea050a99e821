#pragma once
// The Qt face of the "Options" dialog.
#include <QDialog>

#include "config_app/extension_editors/options_dialog.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace corvalin::config_app {

class OptionsWindow : public QDialog {
    Q_OBJECT
  public:
    OptionsWindow(OptionsDialog& dialog, QWidget* owner);
    // ShowOptions: fills the controls and shows the dialog modally; true when saved.
    bool ShowOptions();
    // Fills the controls as ShowOptions does, without showing the dialog.
    void Prepare();
    // The controls from the presenter (also after Manage refilled the list).
    void Push();

  private:
    void Pull();

    OptionsDialog& dialog_;
    QCheckBox *populate_, *reports_, *updates_, *refresh_, *multiThread_, *dbLog_, *qbxml_,
        *dateOnly_;
    QLineEdit *blockSize_, *qbxmlVersion_;
    QRadioButton *setStatus_, *clearStatus_, *mailServer_, *mapi_;
    QPushButton* configure_;
    QListWidget* extensions_;
    bool saved_ = false;
};

}  // namespace corvalin::config_app
