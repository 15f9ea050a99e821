#pragma once
// MailSettings: the logic of the mail settings dialog ("Main Configuration"). It edits the
// MailConfig of the program's configuration through a working copy that lives as long as
// this object (the program's run): Open loads it, Save writes it back, and the options
// dialog's silent check reads it. The configuration file is not written here; the options
// dialog's save writes it.
#include <memory>
#include <string>

#include "engine/config/cv_mail_config.h"

namespace corvalin::controls {
class Prompter;
}
namespace corvalin::engine {
class CVConfig;
}

namespace corvalin::config_app {

class MailSettings {
  public:
    enum class Field { None, Server, User, Password, Sender, SenderEmail, Recipients, Subject };

    MailSettings(engine::CVConfig& config, std::shared_ptr<controls::Prompter> prompter);

    // The boxes of the dialog.
    std::string Server, UserId, Password, SenderName, SenderEmail, Recipients, Subject;
    bool RequiresLogin = false;
    bool LoginEnabled() const { return RequiresLogin; }

    // Loads the working copy from the configuration (UserServer is not copied) and fills
    // the boxes; `validate` asks for a check with messages when the dialog becomes active.
    void Open(bool validate);
    // Runs the check asked for by Open (on activation of the window).
    void Activated();
    // Checks the working copy and the "Requires login" box: true when the settings are
    // complete. Hidden: no message and no focus move. A working copy never loaded in this
    // run is loaded from the configuration first, so complete stored settings pass.
    bool Validate(bool hidden);
    // Stores the boxes into the working copy and checks it; when complete, copies it into
    // the configuration and returns true (the dialog closes). False leaves the dialog open.
    bool Save();
    // The dialog closes without changing the configuration.
    void Cancel() { cancelled_ = true; }
    // The result of a showing: true unless it ended with Cancel (or the window was closed).
    bool Accepted() const { return !cancelled_; }

    // The box that should take the focus after a failed check.
    Field Focus() const { return focus_; }
    // The stored password could not be read on this machine (it is kept unless replaced).
    bool PasswordUnreadable() const;

  private:
    void LoadWorkingCopy();

    engine::CVConfig& config_;
    std::shared_ptr<controls::Prompter> prompter_;
    engine::CVMailConfig working_;
    bool loaded_ = false;
    bool validateOnActivate_ = false;
    bool cancelled_ = false;
    Field focus_ = Field::None;
};

}  // namespace corvalin::config_app
