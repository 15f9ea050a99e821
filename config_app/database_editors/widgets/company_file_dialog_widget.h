#pragma once
// The Qt face of the "Add Company File" dialog.
#include <QDialog>

#include "config_app/database_editors/company_file_dialog.h"

namespace corvalin::config_app {

class CompanyFileDialogWidget : public QDialog {
    Q_OBJECT
  public:
    CompanyFileDialogWidget(CompanyFileDialog& dialog, QWidget* owner);

    // AddCompany: shows the dialog modally; the new entry, or null.
    std::shared_ptr<engine::CVQBFile> AddCompany();

  private:
    CompanyFileDialog& dialog_;
};

}  // namespace corvalin::config_app
