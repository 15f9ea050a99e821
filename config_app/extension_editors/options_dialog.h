#pragma once
// OptionsDialog: the logic of the "Options" dialog: the trace switches, the populate block
// size, multi-threaded populate, database logging, the qbXML version override, refresh by
// date only, how the updater marks processed rows, mail server or mail client, and the list
// of registered extensions. Every value is read from and written to the program's one
// configuration; the dialog keeps no copy of its own. The caller saves the file.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvalin::controls {
class Prompter;
}
namespace corvalin::engine {
class CVConfig;
}

namespace corvalin::config_app {

class MailSettings;

class OptionsDialog {
  public:
    enum class Field { None, BlockSize, QBXMLVersion };

    // `showMail(validate)` shows the mail settings dialog over this one; `manage()` runs the
    // extension registry dialog and returns true when it was closed with Ok.
    OptionsDialog(engine::CVConfig& config, MailSettings& mail,
                  std::shared_ptr<controls::Prompter> prompter,
                  std::function<bool(bool validate)> showMail, std::function<bool()> manage);

    // The controls.
    bool TracePopulate = false, TraceReports = false, TraceUpdates = false, TraceRefresh = false;
    std::string BlockSize;
    bool MultiThread = false, DBLog = false, DateOnly = false;
    bool OverrideQBXML = false;
    std::string QBXMLVersion;
    bool SetStatusResult = true;  // "Set STATUS column ..." rather than "Clear STATUS column ..."
    bool MailServer = false;      // "Mail Server" rather than "Use MAPI based client"
    const std::vector<std::string>& ExtensionLines() const { return extensionLines_; }

    bool QBXMLEnabled() const { return OverrideQBXML; }
    bool ConfigureEnabled() const { return MailServer; }

    // Fills every control from the configuration (the extension list only on the first
    // showing and after Manage).
    void Show();
    // Ticking enables the version box; unticking disables and empties it.
    void SetOverrideQBXML(bool on);
    void Configure();  // "Configure...": the mail settings dialog, without a check
    void Manage();     // "Manage...": the extension registry dialog; refills the list on Ok
    // Checks and writes the options; true when written (the dialog closes). False leaves the
    // dialog open with nothing written (a refused value, or the mail settings were shown to
    // be completed first).
    bool Save();
    Field Focus() const { return focus_; }

  private:
    void FillExtensions();

    engine::CVConfig& config_;
    MailSettings& mail_;
    std::shared_ptr<controls::Prompter> prompter_;
    std::function<bool(bool)> showMail_;
    std::function<bool()> manage_;
    std::vector<std::string> extensionLines_;
    std::string storedVersion_;  // the version the configuration held when shown
    bool listFilled_ = false;
    Field focus_ = Field::None;
};

}  // namespace corvalin::config_app
