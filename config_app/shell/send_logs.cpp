/*
 * Composes the support mail and passes it to a mail launcher. The presenter collects the paths
 * when it is made; Send has BuildMessage keep those that exist at that moment and swap the
 * configuration for a masked copy, then calls the launcher. Masking parses the text as XML and
 * walks its nodes, applying patterns to the strings inside, and uses the patterns alone when
 * parsing fails. The folder of the masked copy is remembered between calls, so a second attempt
 * writes to the same place.
 */
#include "config_app/shell/send_logs.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <pugixml.hpp>

#include "config_app/common/globals.h"
#include "config_app/shell/logs.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "platform/accounting/install_info.h"
#include "platform/com/text.h"
#include "platform/os/ini_file.h"
#include "platform/os/paths.h"

// POSIX leaves this declaration to the program. It is passed on below so that the mail program
// runs in the environment of the user's desktop session.
extern char** environ;

namespace corvalin::config_app {
namespace {

// The mask has the same length for every value, so it does not tell how long the password was.
constexpr const char* kMask = "**********";

bool NameHasPassword(std::string_view name) {
    return text::Lower(name).find("password") != std::string::npos;
}

// PWD=... and Password=... (any case, any key ending in "password") up to the next ';',
// and <...Password...>value</...> written inside a text.
std::string MaskInsideText(const std::string& text) {
    // Group 1 keeps the key and the equals sign, and only the value is replaced:
    // "DSN=a;PWD=x1;UID=b" becomes "DSN=a;PWD=**********;UID=b". The braced form is tried first,
    // so that "PWD={a;b}" is masked as a whole and not just up to the semicolon.
    static const std::regex setting(
        R"(((?:^|[;\s"'])\s*(?:PWD|[A-Za-z_]*Password)\s*=\s*)(\{[^}]*\}|[^;"']*))",
        std::regex::icase);
    std::string masked = std::regex_replace(text, setting, std::string("$1") + kMask);
    // The back reference \2 requires the closing tag to carry the opening tag's name. Groups 1 and
    // 3 put both tags back around the mask.
    static const std::regex element(
        R"((<\s*([A-Za-z_:]*Password[A-Za-z_]*)[^>]*>)[^<]*(</\s*\2\s*>))", std::regex::icase);
    return std::regex_replace(masked, element, std::string("$1") + kMask + "$3");
}

// Changes the document in place, since a pugixml node is only a handle to it. Elements are handled
// recursively; one whose name contains "password" is not descended into, because all its content
// is replaced.
void MaskNode(pugi::xml_node node) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element) {
            if (NameHasPassword(child.name())) {
                while (child.first_child()) child.remove_child(child.first_child());
                // An element that was empty gets the mask as well, so the copy does not show
                // whether a password was set.
                child.append_child(pugi::node_pcdata).set_value(kMask);
                continue;
            }
            for (pugi::xml_attribute attribute : child.attributes()) {
                attribute.set_value(MaskInsideText(attribute.value()).c_str());
            }
            MaskNode(child);
        } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            child.set_value(MaskInsideText(child.value()).c_str());
        }
    }
}

// The overload with an error code does not throw: a missing path, a folder and a path that cannot
// be examined all give false.
bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// An empty setting counts as none, and an exception from reading the file leads to the default
// too. The presenter's constructor calls this, so an unreadable settings file does not keep the
// dialog from opening.
std::string SupportAddress() {
    try {
        auto value = os::IniFile::Load(accounting::InstallInfo::SettingsPath())
                         .Get("Install", "SupportAddress");
        if (value && !value->empty()) return *value;
    } catch (const std::exception&) {
    }
    return kDefaultSupportAddress;
}

std::string MaskConfigurationText(const std::string& text) {
    pugi::xml_document document;
    if (!document.load_string(
            text.c_str(), pugi::parse_default | pugi::parse_declaration | pugi::parse_comments)) {
        // Not XML: mask what can be recognised in the text itself.
        return MaskInsideText(text);
    }
    MaskNode(document);
    std::ostringstream out;
    // A declaration in the file was parsed as a node and is written back with the rest; the flag
    // only stops pugixml from adding one where there was none. Raw format adds no indentation or
    // line breaks.
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

// Each attachment needs its own --attach, and the recipient comes last as the only argument
// without an option. Two attachments give 6 + 4 + 1 = 11 arguments, counting the program name.
std::vector<std::string> XdgEmailArguments(const MailMessage& message) {
    std::vector<std::string> args{"xdg-email",     "--utf8", "--subject",
                                  message.subject, "--body", message.body};
    for (const std::string& path : message.attachments) {
        args.push_back("--attach");
        args.push_back(path);
    }
    args.push_back(message.to);
    return args;
}

bool LaunchXdgEmail(const MailMessage& message, std::string& error) {
    std::vector<std::string> args = XdgEmailArguments(message);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so args must stay unchanged until the program has
    // been started. The list ends with a null pointer, as posix_spawnp requires.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Finds the program through PATH. An error comes back as the return value, not in errno.
    int rc = posix_spawnp(&pid, "xdg-email", nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        error = "The mail program xdg-email could not be started.";
        return false;
    }
    int status = 0;
    // Blocks the caller until xdg-email ends, which yields its exit status and leaves no zombie
    // process.
    waitpid(pid, &status, 0);
    // An exit code of 3 is reported as "status 3", while a process ended by a signal has no exit
    // code and is reported as -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "The mail program xdg-email failed (status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ").";
        return false;
    }
    return true;
}

SendLogsPresenter::SendLogsPresenter(const Logs& logs, engine::CVConfig& config,
                                     std::shared_ptr<controls::Prompter> prompter,
                                     MailLauncher launcher)
    : To(SupportAddress()), prompter_(std::move(prompter)), launcher_(std::move(launcher)) {
    // Paths are taken whether or not the files exist, since the dialog lists them all;
    // BuildMessage does the check. The configuration's path is also kept apart, because that is
    // how BuildMessage recognises the one file it has to mask.
    for (const auto& log : logs) {
        attachments_.push_back(log->Path);
        if (!log->OldPath.empty()) attachments_.push_back(log->OldPath);
    }
    configPath_ = config.ConfigPath();
    attachments_.push_back(configPath_);
    attachments_.push_back(config.StatusPath());
}

SendLogsPresenter::~SendLogsPresenter() = default;

std::string SendLogsPresenter::AttachmentText() const {
    std::string text;
    for (const std::string& path : attachments_) text += path + "\r\n";
    return text;
}

MailMessage SendLogsPresenter::BuildMessage() {
    MailMessage message{To, Subject, Body, {}};
    for (const std::string& path : attachments_) {
        if (!FileExists(path)) continue;
        if (path != configPath_) {
            message.attachments.push_back(path);
            continue;
        }
        // The configuration goes as a masked copy, in a folder only this user can read.
        // The copy stays after the dialog: the mail program may read it later.
        if (maskedFolder_.empty()) {
            // mkdtemp overwrites the X characters in this string with the name it chose, so
            // pattern holds the real folder afterwards. If no folder can be made, the
            // configuration is left out and the other files are still attached.
            std::string pattern =
                (std::filesystem::temp_directory_path() / "corvalin-mail-XXXXXX").string();
            if (!mkdtemp(pattern.data())) continue;
            maskedFolder_ = pattern;
        }
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::filesystem::path copy = maskedFolder_ / std::filesystem::path(path).filename();
        os::MakeFileIfMissing(copy);
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << MaskConfigurationText(text.str());
        // Closed before the test, because buffered output may fail only when it is flushed. A copy
        // that was not written in full is not attached.
        out.close();
        if (out) message.attachments.push_back(copy.string());
    }
    return message;
}

// Both kinds of failure, a refusing launcher and an exception while the message is built, end in a
// message and false, which keeps the dialog open.
bool SendLogsPresenter::Send() {
    try {
        MailMessage message = BuildMessage();
        std::string error;
        // The launcher is tested first because calling an empty std::function throws.
        if (!launcher_ || !launcher_(message, error)) {
            prompter_->ShowMessage(
                "Unhandled exception:" + error + "\nError Report was not sent.\n\n",
                "Unexpected Error", controls::MessageIcon::Critical);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        prompter_->ShowMessage(std::string("Error sending mail:  ") + e.what(), kProgramTitle,
                               controls::MessageIcon::Critical);
        return false;
    }
}

}  // namespace corvalin::config_app
