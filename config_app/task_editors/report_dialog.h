#pragma once
// The report selection dialog ("Report Parameters"): hosts the report picker, opens the
// task's company file on the thread's shared connection while it is shown, and hands the
// configured report back without running it.
//
//   ReportDialog dialog(prompter);
//   dialog.Begin(picker, companyPath, reportXML);     // the picker shows a stored report
//   if (dialog.Activate(picker)) ... the user works in the picker:
//       HaveReport(picker, report) or Cancel() end it ...
//   auto report = dialog.End();                        // closes the company file
//
// The company file is closed on every way out: End() closes it, and so does the
// destructor when End() was never reached (an error in between).
#include <memory>
#include <string>

#include "controls/input/prompter.h"

namespace corvalin::accounting {
class QBReport;
}

namespace corvalin::config_app {

inline constexpr const char* kReportDialogTitle = "Report Parameters";
inline constexpr const char* kConnecting = "Connecting to QuickBooks...";
inline constexpr const char* kConnected = "Connected";

// What the dialog asks of the report picker it hosts.
class ReportPickerHost {
  public:
    virtual ~ReportPickerHost() = default;
    // Loads a report's settings for editing (the group and report lists then stay fixed).
    virtual void ModifyReport(std::shared_ptr<accounting::QBReport> report,
                              const std::string& memorizedName) = 0;
    // False: OK hands the report back without running it.
    virtual void SetGetReportOnOK(bool value) = 0;
    // The memorized name of the chosen report; empty when it is not a memorized one.
    virtual std::string MemorizedReportName() const = 0;
};

class ReportDialog {
  public:
    explicit ReportDialog(std::shared_ptr<controls::Prompter> prompter);
    ~ReportDialog();
    ReportDialog(const ReportDialog&) = delete;
    ReportDialog& operator=(const ReportDialog&) = delete;

    // Keeps the company path and, for a stored definition, loads it into the picker.
    void Begin(ReportPickerHost& picker, const std::string& companyPath,
               const std::string& reportXML);
    // The dialog became active: opens the company file. False when it could not (the
    // message was shown and the dialog ends cancelled).
    bool Activate(ReportPickerHost& picker);
    // Picker events.
    void HaveReport(ReportPickerHost& picker, std::shared_ptr<accounting::QBReport> report);
    void Cancel();

    // The dialog has ended (a report, a cancel or a failed connection).
    bool Ended() const { return ended_; }
    // Panel 1 of the status bar.
    const std::string& StatusText() const { return status_; }
    bool Busy() const { return busy_; }

    // Closes the company file when one is open and returns the report (null when cancelled).
    std::shared_ptr<accounting::QBReport> End();

  private:
    void CloseCompany();

    std::shared_ptr<controls::Prompter> prompter_;
    std::string companyPath_;
    std::shared_ptr<accounting::QBReport> report_;
    bool cancelled_ = true;
    bool ended_ = false;
    bool busy_ = false;
    std::string status_;
};

}  // namespace corvalin::config_app
