/*
 * Carries the mail settings between the stored configuration, a working copy and the public box
 * fields. Open reads the stored values into the working copy and from there into the boxes; Save
 * goes the other way and touches the stored values only after Validate has passed. Validate judges
 * the working copy, not the boxes, so box values must be moved there before a check counts for
 * them. The one box it reads directly is RequiresLogin. A failed check that is not hidden shows
 * its message through the prompter and records the field for the focus.
 */
#include "config_app/extension_editors/mail_settings.h"

#include <tuple>

#include "controls/input/prompter.h"
#include "engine/config/config_names.h"
#include "engine/config/cv_config.h"

namespace corvalin::config_app {

namespace {
constexpr const char* kTitle = "Corvalin";
}

MailSettings::MailSettings(engine::CVConfig& config, std::shared_ptr<controls::Prompter> prompter)
    : config_(config), prompter_(std::move(prompter)) {}

void MailSettings::LoadWorkingCopy() {
    const auto& stored = *config_.MailConfig();
    working_.Server = stored.Server;
    working_.UserId = stored.UserId;
    working_.Password = stored.Password;
    working_.SenderName = stored.SenderName;
    working_.SenderEmail = stored.SenderEmail;
    working_.Recipients = stored.Recipients;
    working_.Subject = stored.Subject;
    loaded_ = true;
}

// A new showing drops what an earlier one left: the cancel mark, the focus request and any working
// copy from a refused Save.
void MailSettings::Open(bool validate) {
    cancelled_ = false;
    focus_ = Field::None;
    LoadWorkingCopy();
    Server = working_.Server;
    // There is no stored login flag here: a user id stands for one. With an empty stored user id
    // the box is unticked and the password box stays blank, even if a password is stored.
    RequiresLogin = !working_.UserId.empty();
    UserId = RequiresLogin ? working_.UserId : std::string();
    Password = RequiresLogin ? working_.Password : std::string();
    SenderName = working_.SenderName;
    SenderEmail = working_.SenderEmail;
    Recipients = working_.Recipients;
    Subject = working_.Subject;
    validateOnActivate_ = validate;
}

void MailSettings::Activated() {
    if (validateOnActivate_) Validate(false);
}

bool MailSettings::Validate(bool hidden) {
    // Without this, a check made before the first Open would see empty fields and refuse a
    // complete configuration. RequiresLogin is still false in that case, so the user id rule
    // cannot fail.
    if (!loaded_) LoadWorkingCopy();
    struct Rule {
        bool failed;
        const char* message;
        Field field;
    };
    const Rule rules[] = {
        {working_.Server.empty(), "Server name required", Field::Server},
        {working_.Recipients.empty(), "Recipients required", Field::Recipients},
        {working_.Subject.empty(), "Subject required", Field::Subject},
        {RequiresLogin && working_.UserId.empty(), "User Id required", Field::User},
    };
    // The first failed rule ends the check, so the order of the table decides which message the
    // user sees. With server and subject both empty, only the server is reported.
    for (const Rule& rule : rules) {
        if (!rule.failed) continue;
        if (!hidden) {
            prompter_->ShowMessage(rule.message, kTitle, controls::MessageIcon::Exclamation);
            focus_ = rule.field;
        }
        return false;
    }
    // What the configuration file would not keep as typed (the password is kept sealed, whole).
    // A value as the configuration holds it was not typed: it is written back as it was read,
    // a reference to no character included.
    const auto& stored = *config_.MailConfig();
    // The strings are bound by reference, not copied; both the working copy and the stored
    // settings outlive this table.
    const std::tuple<const char*, const std::string&, const std::string&, Field> typed[] = {
        {"The server name", working_.Server, stored.Server, Field::Server},
        {"The user id", working_.UserId, stored.UserId, Field::User},
        {"The sender's name", working_.SenderName, stored.SenderName, Field::Sender},
        {"The sender's address", working_.SenderEmail, stored.SenderEmail, Field::SenderEmail},
        {"The recipients", working_.Recipients, stored.Recipients, Field::Recipients},
        {"The subject", working_.Subject, stored.Subject, Field::Subject},
    };
    for (const auto& [what, text, was, field] : typed) {
        if (text == was) continue;
        const std::string problem = engine::UnkeptCharacterProblem(what, text);
        if (problem.empty()) continue;
        if (!hidden) {
            prompter_->ShowMessage(problem, kTitle, controls::MessageIcon::Exclamation);
            focus_ = field;
        }
        return false;
    }
    return true;
}

// The working copy is filled first because Validate reads it. When the check fails, the
// configuration is unchanged and the boxes keep what was typed.
bool MailSettings::Save() {
    working_.Server = Server;
    working_.UserId = RequiresLogin ? UserId : std::string();
    working_.Password = RequiresLogin ? Password : std::string();
    working_.SenderName = SenderName;
    working_.SenderEmail = SenderEmail;
    working_.Recipients = Recipients;
    working_.Subject = Subject;
    loaded_ = true;
    if (!Validate(false)) return false;
    auto& stored = *config_.MailConfig();
    // Without a login the password is cleared on purpose, also one this machine cannot read.
    if (!RequiresLogin) stored.ForgetUnreadablePassword();
    // The fields are copied one by one because the working copy never receives UserServer;
    // assigning the whole object would overwrite the choice made in the options dialog.
    stored.Server = working_.Server;
    stored.UserId = working_.UserId;
    stored.Password = working_.Password;
    stored.SenderName = working_.SenderName;
    stored.SenderEmail = working_.SenderEmail;
    stored.Recipients = working_.Recipients;
    stored.Subject = working_.Subject;
    cancelled_ = false;
    return true;
}

bool MailSettings::PasswordUnreadable() const {
    return config_.MailConfig()->PasswordUnreadable();
}

}  // namespace corvalin::config_app
