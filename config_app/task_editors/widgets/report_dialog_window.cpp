/*
 * Puts the report picker in a dialog and lets a ReportDialog presenter decide when the choice is
 * finished. The window passes itself to the presenter as its host, so calls for the picker come
 * back through ModifyReport(), SetGetReportOnOK() and MemorizedReportName(). A run goes Begin(),
 * Activate(), End(); SelectReport() wraps it around exec(), with showEvent() starting Activate().
 */
#include "config_app/task_editors/widgets/report_dialog_window.h"

#include <QApplication>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "config_app/task_editors/widgets/task_sections_view.h"
#include "controls/accounting/widgets/report_select_widget.h"
#include "controls/input/widgets/qt_prompter.h"
#include "platform/accounting/qb_report.h"

namespace corvalin::config_app {

// prompter_ is declared before dialog_, so the presenter receives the prompter finally chosen: the
// caller's, or a QtPrompter over this window when null is passed.
ReportDialogWindow::ReportDialogWindow(std::shared_ptr<controls::Prompter> prompter,
                                       QWidget* parent)
    : QDialog(parent),
      prompter_(prompter ? std::move(prompter) : std::make_shared<controls::QtPrompter>(this)),
      dialog_(prompter_) {
    setWindowTitle(kReportDialogTitle);
    auto* layout = new QVBoxLayout(this);
    picker_ = new controls::plReportSelectWidget(this);
    // Set before Init(), so the picker already has its prompter when it starts.
    picker_->SetPrompter(prompter_);
    // Loading the window starts the picker.
    picker_->Init();
    layout->addWidget(picker_, 1);
    status_ = new QStatusBar;
    status_->setSizeGripEnabled(false);
    layout->addWidget(status_);
    connect(picker_, &controls::plReportSelectWidget::haveReport, this,
            [this](std::shared_ptr<accounting::QBReport> report) {
                // The presenter may take the report without ending; the window then stays open for
                // another choice.
                dialog_.HaveReport(*this, std::move(report));
                if (dialog_.Ended()) accept();
            });
    // Calls the override below rather than QDialog's version, so the presenter is cancelled as
    // well.
    connect(picker_, &controls::plReportSelectWidget::cancelled, this, [this] { reject(); });
    resize(720, 480);
}

ReportDialogWindow::~ReportDialogWindow() = default;

void ReportDialogWindow::ModifyReport(std::shared_ptr<accounting::QBReport> report,
                                      const std::string& memorizedName) {
    picker_->ModifyReport(std::move(report), memorizedName);
}

void ReportDialogWindow::SetGetReportOnOK(bool value) {
    picker_->SetGetReportOnOK(value);
}

std::string ReportDialogWindow::MemorizedReportName() const {
    return picker_->MemorizedReportName();
}

void ReportDialogWindow::Begin(const std::string& companyPath, const std::string& reportXML) {
    dialog_.Begin(*this, companyPath, reportXML);
    // Lets the next show connect again, so Begin() has to come before the window is shown.
    activated_ = false;
}

// Returns whether the presenter connected. The status bar takes the presenter's text either way,
// but after an exception it keeps the connecting message.
bool ReportDialogWindow::Activate() {
    status_->showMessage(QString::fromStdString(kConnecting));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool connected = false;
    try {
        connected = dialog_.Activate(*this);
    } catch (...) {
        // Override cursors form a stack, so the one pushed above has to be popped once on this
        // path too, or the wait cursor would stay on for the whole application.
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    status_->showMessage(QString::fromStdString(dialog_.StatusText()));
    return connected;
}

std::shared_ptr<accounting::QBReport> ReportDialogWindow::End() {
    return dialog_.End();
}

void ReportDialogWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // With ConnectOnShow off, activated_ stays false, so switching it on later still lets the next
    // show connect.
    if (activated_ || !ConnectOnShow) return;
    activated_ = true;
    // The company file is opened once the window is up, as when it becomes active.
    QTimer::singleShot(0, this, [this] {
        // The base reject() closes the window without calling dialog_.Cancel(); SelectReport()
        // still goes on to End().
        if (!Activate()) QDialog::reject();
    });
}

void ReportDialogWindow::reject() {
    // The picker's Cancel and the close box end the dialog as cancelled.
    dialog_.Cancel();
    QDialog::reject();
}

// exec()'s code is ignored: End() runs after an accepted and a rejected dialog alike, and its
// return value is the answer.
std::shared_ptr<accounting::QBReport> ReportDialogWindow::SelectReport(
    const std::string& companyPath, const std::string& reportXML) {
    Begin(companyPath, reportXML);
    exec();
    return End();
}

std::shared_ptr<accounting::QBReport> SelectReport(QWidget* owner, const std::string& companyPath,
                                                   const std::string& reportXML,
                                                   const std::string& /*memorizedName*/) {
    // The null prompter makes the window ask through its own QtPrompter. Being a local, the window
    // is destroyed on return, before its owner.
    ReportDialogWindow window(nullptr, owner);
    PlaceOverOwner(&window, owner);
    // Should anything raise while the dialog is shown, its presenter closes the company
    // file as it goes.
    return window.SelectReport(companyPath, reportXML);
}

}  // namespace corvalin::config_app
