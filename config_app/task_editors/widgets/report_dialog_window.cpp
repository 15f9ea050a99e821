#include "config_app/task_editors/widgets/report_dialog_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/input/widgets/qt_prompter.h"
#include "platform/accounting/qb_report.h"

namespace corvalin::config_app {

ReportDialogWindow::ReportDialogWindow(std::shared_ptr<controls::Prompter> prompter,
                                       QWidget* parent)
    : QDialog(parent),
      prompter_(prompter ? std::move(prompter) : std::make_shared<controls::QtPrompter>(this)),
      dialog_(prompter_) {
    setWindowTitle(kReportDialogTitle);
    controls::ReportSelectUi ui;
    ui.message = [this](const std::string& text, const std::string& title) {
        prompter_->ShowMessage(text, title, controls::MessageIcon::Exclamation);
    };
    ui.confirm = [this](const std::string& text) {
        return prompter_->ShowMessage(text, "Warning", controls::MessageIcon::Question,
                                      controls::MessageButtons::OkCancel) ==
               controls::MessageResult::Ok;
    };
    ui.askName = [](const std::string&) { return std::string(); };
    ui.haveReport = [this](std::shared_ptr<accounting::QBReport>& report) {
        dialog_.HaveReport(*this, report);
    };
    picker_ = std::make_unique<controls::ReportSelectPresenter>(std::move(ui));
    // The picker's start-up: its groups, reports and memorized reports.
    picker_->Init(QDate::currentDate().year());

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    groups_ = new QComboBox;
    for (const std::string& entry : picker_->GroupEntries())
        groups_->addItem(QString::fromStdString(entry));
    groups_->setCurrentIndex(picker_->GroupIndex());
    form->addRow(tr("Report &Group"), groups_);
    reports_ = new QListWidget;
    form->addRow(tr("&Report"), reports_);
    layout->addLayout(form, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    status_ = new QStatusBar;
    status_->setSizeGripEnabled(false);
    layout->addWidget(status_);
    connect(groups_, &QComboBox::currentIndexChanged, this, [this](int index) {
        picker_->SelectGroup(index);
        ShowReports();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &ReportDialogWindow::PickerOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &ReportDialogWindow::PickerCancel);
    ShowReports();
    resize(460, 420);
}

ReportDialogWindow::~ReportDialogWindow() = default;

void ReportDialogWindow::ShowReports() {
    reports_->clear();
    for (const std::string& name : picker_->ReportList())
        reports_->addItem(QString::fromStdString(name));
    groups_->setEnabled(picker_->ListsEnabled());
    reports_->setEnabled(picker_->ListsEnabled());
    if (!picker_->ReportName().empty()) {
        const auto found = reports_->findItems(QString::fromStdString(picker_->ReportName()),
                                               Qt::MatchExactly);
        if (!found.isEmpty()) reports_->setCurrentItem(found.first());
    }
}

void ReportDialogWindow::ModifyReport(std::shared_ptr<accounting::QBReport> report,
                                      const std::string& memorizedName) {
    picker_->ModifyReport(std::move(report), memorizedName);
    groups_->blockSignals(true);
    groups_->setCurrentIndex(picker_->GroupIndex());
    groups_->blockSignals(false);
    ShowReports();
}

std::string ReportDialogWindow::MemorizedReportName() const {
    return picker_->MemorizedReportName();
}

void ReportDialogWindow::Begin(const std::string& companyPath, const std::string& reportXML) {
    dialog_.Begin(*this, companyPath, reportXML);
    activated_ = false;
}

bool ReportDialogWindow::Activate() {
    status_->showMessage(QString::fromStdString(kConnecting));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool connected = dialog_.Activate(*this);
    QApplication::restoreOverrideCursor();
    status_->showMessage(QString::fromStdString(dialog_.StatusText()));
    return connected;
}

std::shared_ptr<accounting::QBReport> ReportDialogWindow::End() { return dialog_.End(); }

void ReportDialogWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (activated_ || !ConnectOnShow) return;
    activated_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!Activate()) QDialog::reject();
    });
}

void ReportDialogWindow::PickerOk() {
    const QListWidgetItem* item = reports_->currentItem();
    const std::string selected = item ? item->text().toStdString() : std::string();
    picker_->Ok(selected, picker_->Selections(), getReportOnOK_);
    if (dialog_.Ended()) accept();
}

void ReportDialogWindow::PickerCancel() {
    picker_->Cancel();
    dialog_.Cancel();
    QDialog::reject();
}

void ReportDialogWindow::reject() {
    // The close box ends the dialog as cancelled.
    dialog_.Cancel();
    QDialog::reject();
}

std::shared_ptr<accounting::QBReport> ReportDialogWindow::SelectReport(
    const std::string& companyPath, const std::string& reportXML) {
    Begin(companyPath, reportXML);
    exec();
    return End();
}

std::shared_ptr<accounting::QBReport> SelectReport(QWidget* owner, const std::string& companyPath,
                                                   const std::string& reportXML,
                                                   const std::string& /*memorizedName*/) {
    ReportDialogWindow window(nullptr, owner);
    // The dialog's own guard closes the company file if anything below raises.
    return window.SelectReport(companyPath, reportXML);
}

}  // namespace corvalin::config_app
