#pragma once
// SendLogsPresenter (the dialog "Send Log Files"): a support mail with every registered log
// file and its previous copy, the configuration file and the task status file attached,
// handed to the desktop's mail composer. Only files that exist are attached, and the
// configuration goes as a temporary copy with every password masked.
#include <filesystem>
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

class Logs;

// The support mailbox offered as the recipient: the setting "SupportAddress" of section
// [Install] of the installation settings file, else this default.
inline constexpr const char* kDefaultSupportAddress = "support@corvalin.example";
std::string SupportAddress();

struct MailMessage {
    std::string to, subject, body;
    std::vector<std::string> attachments;  // full paths, each an existing file
};
// Opens the desktop's mail composer with the message. False with a reason when it could not.
using MailLauncher = std::function<bool(const MailMessage& message, std::string& error)>;

// The arguments of `xdg-email` for the message (no shell involved).
std::vector<std::string> XdgEmailArguments(const MailMessage& message);
// Runs xdg-email with those arguments and waits for it.
bool LaunchXdgEmail(const MailMessage& message, std::string& error);

// The configuration file's text with the value of every element whose name contains
// "Password" replaced by "**********" and the values of PWD= and Password= inside any text
// (connection strings, extension parameters) masked too.
std::string MaskConfigurationText(const std::string& text);

class SendLogsPresenter {
  public:
    SendLogsPresenter(const Logs& logs, engine::CVConfig& config,
                      std::shared_ptr<controls::Prompter> prompter, MailLauncher launcher);
    ~SendLogsPresenter();

    std::string To, Subject = "Please see attached log files", Body;
    // Every path, present or not, one per line in the dialog.
    const std::vector<std::string>& AttachmentList() const { return attachments_; }
    std::string AttachmentText() const;

    // Hands the mail to the launcher. True when it went out (the dialog closes).
    bool Send();
    // The message Send would hand over (the masked configuration copy is made here).
    MailMessage BuildMessage();

  private:
    std::vector<std::string> attachments_;
    std::string configPath_;
    std::shared_ptr<controls::Prompter> prompter_;
    MailLauncher launcher_;
    std::filesystem::path maskedFolder_;
};

}  // namespace corvalin::config_app
