#pragma once
// The face of the report selection dialog ("Report Parameters"): the report picker over a
// status bar whose first panel shows the connection. Until the report picker's own face is
// available here, the dialog hosts a small picker of its own over the picker's presenter:
// the report groups, the reports of the chosen group, OK and Cancel.
#include <QDialog>

#include <memory>

#include "config_app/task_editors/report_dialog.h"
#include "controls/accounting/report_select_presenter.h"

class QComboBox;
class QListWidget;
class QStatusBar;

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

    // Starts a run without showing the window (the screens program and tests).
    void Begin(const std::string& companyPath, const std::string& reportXML);
    bool Activate();
    std::shared_ptr<accounting::QBReport> End();

    // ReportPickerHost
    void ModifyReport(std::shared_ptr<accounting::QBReport> report,
                      const std::string& memorizedName) override;
    void SetGetReportOnOK(bool value) override { getReportOnOK_ = value; }
    std::string MemorizedReportName() const override;

    ReportDialog& Presenter() { return dialog_; }
    controls::ReportSelectPresenter& Picker() { return *picker_; }
    QComboBox* Groups() const { return groups_; }
    QListWidget* Reports() const { return reports_; }
    // The picker's OK and Cancel.
    void PickerOk();
    void PickerCancel();

    void reject() override;

    // Connect when the window is first shown (off only where a window is rendered without
    // a company file).
    bool ConnectOnShow = true;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ShowReports();

    std::shared_ptr<controls::Prompter> prompter_;
    ReportDialog dialog_;
    std::unique_ptr<controls::ReportSelectPresenter> picker_;
    QComboBox* groups_ = nullptr;
    QListWidget* reports_ = nullptr;
    QStatusBar* status_ = nullptr;
    bool getReportOnOK_ = true;
    bool activated_ = false;
};

// Shows the report selection dialog over `owner`: the configured report or null.
std::shared_ptr<accounting::QBReport> SelectReport(QWidget* owner, const std::string& companyPath,
                                                   const std::string& reportXML,
                                                   const std::string& memorizedName);

}  // namespace corvalin::config_app
