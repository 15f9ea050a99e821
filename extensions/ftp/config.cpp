#include "extensions/ftp/config.h"

#include <cstdio>
#include <filesystem>

#include "controls/input/typed_path.h"
#include "engine/config/config_names.h"

namespace corvalin::ftp {

Instance& Config::Parameters() {
    if (!parameters_) parameters_ = std::make_unique<Instance>();
    return *parameters_;
}

std::string Config::Edit(std::string& TaskName, std::string& xml) {
    Label3 = TaskName;
    Instance& p = Parameters();
    p.FromDOM(xml);
    txtHost = p.Host;
    txtuser = p.UserId;
    txtPassword = p.Password;
    txtPath = p.LocalPath;
    txtFolder = p.RemoteFolder;
    uploadSelected = p.Upload;
    chkDelete = p.DeleteFiles;
    return {};
}

void Config::Refuse(const std::string& message, const char* box) {
    if (prompter_) {
        prompter_->ShowMessage(message, kConfigTitle, controls::MessageIcon::Exclamation,
                               controls::MessageButtons::Ok);
    } else {
        std::fprintf(stderr, "%s: %s\n", kConfigTitle, message.c_str());
    }
    focus = box;
}

void Config::cmdSave_Click() {
    focus.clear();
    Instance& p = Parameters();
    if (txtHost.empty()) return Refuse("Host name cannot be blank", "txtHost");
    // What the task's settings would not keep as typed is refused before anything is taken:
    // the settings are XML, which holds no control character (the password is kept sealed).
    // The host, the user and the remote folder go to the server in commands of one line, where
    // a tab or a line feed only fails the run.
    const struct {
        const char* what;
        const std::string& text;
        const char* box;
        bool anyControl;
    } typed[] = {
        {"The host name", txtHost, "txtHost", true},
        {"The user name", txtuser, "txtuser", true},
        {"The local path", txtPath, "txtPath", false},
        {"The remote folder", txtFolder, "txtFolder", true},
    };
    for (const auto& field : typed) {
        const std::string problem = field.anyControl
                                        ? engine::ControlCharacterProblem(field.what, field.text)
                                        : engine::UnkeptCharacterProblem(field.what, field.text);
        if (!problem.empty()) return Refuse(problem, field.box);
    }
    p.Host = txtHost;
    p.UserId = txtuser;
    p.Password = txtPassword;
    if (txtPath.empty()) return Refuse("You must specify a local path for transfers.", "txtPath");
    // The runner reads the folder as stored: "~/" is the home folder from here on.
    const std::string localPath = controls::ExpandTypedPath(txtPath);
    std::error_code ec;
    if (!std::filesystem::is_directory(localPath, ec))
        return Refuse("path not found: " + localPath, "txtPath");
    p.LocalPath = localPath;
    p.RemoteFolder = txtFolder;
    p.Upload = uploadSelected;
    p.DeleteFiles = chkDelete;
    std::string xml = p.ToXML();
    if (Save) Save(xml);
}

void Config::cmdCancel_Click() {
    if (Cancel) Cancel();
}

void Config::cmdBrowse_Click() {
    if (!BrowseForFolder) return;
    if (auto folder = BrowseForFolder("Select a Folder")) txtPath = *folder;
}

}  // namespace corvalin::ftp
