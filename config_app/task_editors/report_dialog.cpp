/*
 * Lets the user choose a report while the company file is open on the shared connection. Begin
 * stores the path that Activate then opens, HaveReport or Cancel settles the outcome, and End
 * closes the file and returns the report. The outcome starts as cancelled, so a run that delivers
 * no report yields null.
 */
#include "config_app/task_editors/report_dialog.h"

#include "config_app/task_editors/task_sections.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_enums.h"
#include "platform/accounting/qb_report.h"
#include "platform/com/com_error.h"

namespace corvalin::config_app {

ReportDialog::ReportDialog(std::shared_ptr<controls::Prompter> prompter)
    : prompter_(prompter ? std::move(prompter) : controls::DefaultPrompter()) {}

ReportDialog::~ReportDialog() {
    try {
        CloseCompany();
    } catch (...) {
        // A destructor raises nothing; the connection is marked closed either way.
    }
}

void ReportDialog::Begin(ReportPickerHost& picker, const std::string& companyPath,
                         const std::string& reportXML) {
    companyPath_ = companyPath;
    report_.reset();
    cancelled_ = true;
    ended_ = false;
    status_.clear();
    // Empty XML means there is no stored report, and the picker is left as it is.
    if (!reportXML.empty()) {
        auto report = std::make_shared<accounting::QBReport>();
        report->LoadXML(reportXML);
        picker.ModifyReport(report, std::string());
    }
}

bool ReportDialog::Activate(ReportPickerHost& picker) {
    status_ = kConnecting;
    busy_ = true;
    try {
        accounting::LibraryRoot::ForThread()->SharedConnection()->Open(
            std::string(), kProgramTitle, accounting::qbConnectDoNotCare, companyPath_);
    } catch (const std::exception& error) {
        busy_ = false;
        // A COM error carries its own description, which is shown in place of what().
        const auto* comError = dynamic_cast<const com::ComError*>(&error);
        const std::string description = comError ? comError->description : error.what();
        prompter_->ShowMessage("Error connecting to company file:  \n" + description, kProgramTitle,
                               controls::MessageIcon::Critical);
        cancelled_ = true;
        ended_ = true;
        // An open that failed half way leaves nothing open behind the dialog.
        CloseCompany();
        return false;
    }
    busy_ = false;
    status_ = kConnected;
    picker.SetGetReportOnOK(false);
    return true;
}

void ReportDialog::HaveReport(ReportPickerHost& picker,
                              std::shared_ptr<accounting::QBReport> report) {
    report_ = std::move(report);
    if (report_) report_->SetMemorizedName(picker.MemorizedReportName());
    // A null report from the picker ends the dialog just as Cancel does.
    cancelled_ = !report_;
    ended_ = true;
}

void ReportDialog::Cancel() {
    cancelled_ = true;
    ended_ = true;
}

void ReportDialog::CloseCompany() {
    auto connection = accounting::LibraryRoot::ForThread()->SharedConnection();
    // A non-empty path on the shared connection is taken as the sign that a file is open; without
    // one there is nothing to close.
    if (!connection->CompanyPath().empty()) connection->Close();
}

std::shared_ptr<accounting::QBReport> ReportDialog::End() {
    // The cancel flag outranks a report already held: HaveReport followed by Cancel still returns
    // null.
    auto result = cancelled_ ? nullptr : report_;
    ended_ = true;
    CloseCompany();
    return result;
}

}  // namespace corvalin::config_app
