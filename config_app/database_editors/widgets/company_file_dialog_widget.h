#pragma once
// The Qt face of the "Add Company File" dialog: the hint, the company file that is open with
// the button that opens another, and Ok / Cancel.
#include <QDialog>

#include <memory>

#include "config_app/database_editors/company_file_dialog.h"

class QLabel;

namespace corvalin::config_app {

class CompanyFileDialogWidget : public QDialog {
    Q_OBJECT
  public:
    // `chooser`: the file dialog of "Open Company File..."; null gives the desktop's own.
    CompanyFileDialogWidget(CompanyFileDialog& dialog, QWidget* owner,
                            std::shared_ptr<FileChooser> chooser = nullptr);

    // AddCompany: shows the dialog modally; the new entry, or null.
    std::shared_ptr<engine::CVQBFile> AddCompany();

  private:
    CompanyFileDialog& dialog_;
    std::shared_ptr<FileChooser> chooser_;
    QLabel* openCompany_ = nullptr;
};

}  // namespace corvalin::config_app
