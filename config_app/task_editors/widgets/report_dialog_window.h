#pragma once
// The face of the report selection dialog ("Report Parameters"): the report picker
// (plReportSelectWidget) over a status bar whose first panel shows the connection. The
// picker's OK hands the configured report back without running it; its Cancel and the
// window's close box end the dialog without a report.
#include <QDialog>

#include <memory>

#include "config_app/task_editors/report_dialog.h"

class QStatusBar;

namespace corvalin::controls {
class plReportSelectWidget;
}

namespace corvalin::config_app {

class ReportDialogWindow : public QDialog, public ReportPickerHost {
    Q_OBJECT
  public:
    explicit ReportDialogWindow(std::shared_ptr<controls::Prompter> prompter,
                                QWidget* parent = nullptr);
    ~ReportDialogWindow() override;

    // Runs the dialog modally: the configured report, or null. The company file is closed
    // on every way out.
    std::shared_ptr<accounting::QBReport> SelectReport(const std::string& companyPath,
                                                       const std::string& reportXML);

    // The steps of a run, for a window that is not shown modally (screens, tests).
    void Begin(const std::string& companyPath, const std::string& reportXML);
    bool Activate();
    std::shared_ptr<accounting::QBReport> End();

    // ReportPickerHost
    void ModifyReport(std::shared_ptr<accounting::QBReport> report,
                      const std::string& memorizedName) override;
    void SetGetReportOnOK(bool value) override;
    std::string MemorizedReportName() const override;

    ReportDialog& Presenter() { return dialog_; }
    controls::plReportSelectWidget& Picker() { return *picker_; }
    QStatusBar* StatusBar() const { return status_; }

    void reject() override;

    // Connect when the window is first shown (off only where a window is rendered without
    // a company file).
    bool ConnectOnShow = true;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::shared_ptr<controls::Prompter> prompter_;
    ReportDialog dialog_;
    controls::plReportSelectWidget* picker_ = nullptr;
    QStatusBar* status_ = nullptr;
    bool activated_ = false;
};

// Shows the report selection dialog over `owner`: the configured report or null.
std::shared_ptr<accounting::QBReport> SelectReport(QWidget* owner, const std::string& companyPath,
                                                   const std::string& reportXML,
                                                   const std::string& memorizedName);

}  // namespace corvalin::config_app
