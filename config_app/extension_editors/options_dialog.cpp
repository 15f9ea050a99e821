/*
 * Moves the program's options between the configuration and the public control fields, and decides
 * whether a set of edits may be written. Show fills the fields and remembers the version it read;
 * Save compares against that version, so Show has to run first. Save makes every check that can
 * refuse before its first write, which keeps a refused save from leaving half the options changed.
 * Choosing the mail server also depends on the shared MailSettings object, which is checked
 * silently and shown only when incomplete.
 */
#include "config_app/extension_editors/options_dialog.h"

#include <limits>

#include "config_app/common/numeric_box.h"
#include "config_app/extension_editors/mail_settings.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"

namespace corvalin::config_app {

namespace {
constexpr const char* kTitle = "Corvalin";
}

OptionsDialog::OptionsDialog(engine::CVConfig& config, MailSettings& mail,
                             std::shared_ptr<controls::Prompter> prompter,
                             std::function<bool(bool)> showMail, std::function<bool()> manage)
    : config_(config),
      mail_(mail),
      prompter_(std::move(prompter)),
      showMail_(std::move(showMail)),
      manage_(std::move(manage)) {}

// Rebuilds the lines from nothing, so a refill after Manage neither repeats entries nor keeps
// removed ones.
void OptionsDialog::FillExtensions() {
    extensionLines_.clear();
    for (const auto& extension : *config_.Extensions())
        extensionLines_.push_back(extension->Name + " - " + extension->Description);
    listFilled_ = true;
}

void OptionsDialog::Show() {
    focus_ = Field::None;
    TracePopulate = config_.TracePopulate();
    TraceReports = config_.TraceReports();
    // The control and the configuration name this switch differently: TraceUpdates here is
    // TraceQRP there, and Save uses the same pairing.
    TraceUpdates = config_.TraceQRP();
    TraceRefresh = config_.TraceRefresh();
    BlockSize = std::to_string(config_.BlockSize);
    MultiThread = config_.MultiThread();
    DBLog = config_.LogOperationsToDB;
    const std::string version = config_.OverrideQBXMLVersion();
    // Called before the version is assigned, since turning the override off clears the version
    // box.
    SetOverrideQBXML(!version.empty());
    QBXMLVersion = version;
    storedVersion_ = version;
    DateOnly = config_.RefreshByDateOnly();
    SetStatusResult = config_.SetStatusResult;
    MailServer = config_.MailConfig()->UserServer;
    if (!listFilled_) FillExtensions();
}

// Clearing the text also keeps a version left in an unticked box from failing the numeric check in
// Save.
void OptionsDialog::SetOverrideQBXML(bool on) {
    OverrideQBXML = on;
    if (!on) QBXMLVersion.clear();
}

void OptionsDialog::Configure() {
    if (showMail_) showMail_(false);
}

void OptionsDialog::Manage() {
    // The list is refilled only when the registry dialog reports Ok; a missing callback or any
    // other ending leaves the lines as they are.
    if (manage_ && manage_()) FillExtensions();
}

bool OptionsDialog::Save() {
    focus_ = Field::None;
    // BlockSize holds 0 to 32767: a larger number is refused like a negative one rather
    // than failing to convert after the other options were written.
    const auto size = ReadNumericBox(BlockSize, 0, std::numeric_limits<int16_t>::max());
    if (!size) {
        prompter_->ShowMessage("Invalid block size", kTitle, controls::MessageIcon::Critical);
        focus_ = Field::BlockSize;
        return false;
    }
    // The version as the configuration holds it was not typed: it is written back as read.
    const bool versionKept = QBXMLVersion == storedVersion_;
    // An empty box skips the check and is written as no version. With "6.0" stored, leaving "6.0"
    // skips it too, while typing "7.0" goes through ReadVersionBox.
    if (!QBXMLVersion.empty() && !versionKept && !ReadVersionBox(QBXMLVersion, 5)) {
        prompter_->ShowMessage("qbXML version must be numeric", kTitle,
                               controls::MessageIcon::Critical);
        focus_ = Field::QBXMLVersion;
        return false;
    }
    auto& mailConfig = *config_.MailConfig();
    if (MailServer) {
        // The check runs before UserServer is set, so incomplete mail settings cannot be switched
        // on.
        if (!mail_.Validate(true)) {
            // The user completes the mail settings and saves the options again.
            if (showMail_) showMail_(true);
            return false;
        }
        mailConfig.UserServer = true;
    } else {
        mailConfig.UserServer = false;
    }
    config_.SetTraceQRP(TraceUpdates);
    config_.SetTraceRefresh(TraceRefresh);
    config_.SetTraceReports(TraceReports);
    config_.SetTracePopulate(TracePopulate);
    config_.SetMultiThread(MultiThread);
    // The cast cannot lose digits: the size was limited to 32767 above, so 32768 never gets here.
    config_.BlockSize = static_cast<int16_t>(*size);
    config_.LogOperationsToDB = DBLog;
    config_.SetStatusResult = SetStatusResult;
    // Blanks around the version would reach the request header.
    config_.SetOverrideQBXMLVersion(!OverrideQBXML ? std::string()
                                    : versionKept  ? QBXMLVersion
                                                   : std::string(text::Trim(QBXMLVersion)));
    config_.SetRefreshByDateOnly(DateOnly);
    // Only marks the configuration as changed, for the caller that saves the file.
    config_.Dirty = true;
    return true;
}

}  // namespace corvalin::config_app
