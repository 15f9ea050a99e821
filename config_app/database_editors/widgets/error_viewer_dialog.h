#pragma once
// The Qt face of the "Error Details" viewer.
#include <QDialog>

#include "config_app/database_editors/error_viewer.h"

class QLabel;
class QPlainTextEdit;

namespace corvalin::config_app {

class ErrorViewerDialog : public QDialog {
    Q_OBJECT
  public:
    ErrorViewerDialog(ErrorViewer& viewer, QWidget* owner);
    void Refresh();

  private:
    ErrorViewer& viewer_;
    QLabel* values_[5]{};
    QPlainTextEdit* description_;
};

// ShowEntry: shows the viewer modally over `owner` on the recordset's current row.
void ShowErrorEntry(const DatabaseEditorsContext& context, QWidget* owner,
                    std::shared_ptr<db::Recordset> records);

}  // namespace corvalin::config_app
