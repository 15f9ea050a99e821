#pragma once
// Config ("cvFTP.Config"): the settings editor of an FTP task, without its face. The host
// calls Edit with the task name and its parameter text; the face shows the fields below,
// lets the user change them and calls cmdSave_Click / cmdCancel_Click / cmdBrowse_Click.
// Save hands the new parameter text (instance.h) to the host after the checks; Cancel
// drops the edit. Messages carry the title "FTP Extension" and go through the prompter
// (controls/input/prompter.h) the host installs; after a failed check `focus` names the box
// that should take the focus.
//
// TimeOut has no entry: it keeps what Edit read and is written back unchanged.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/input/prompter.h"
#include "extensions/ftp/instance.h"
#include "platform/com/com_object.h"
#include "platform/com/settings_control.h"

namespace corvalin::ftp {

inline constexpr const char* kConfigProgID = "cvFTP.Config";
inline constexpr const char* kConfigTitle = "FTP Extension";
// The class of the face plug-in (libcvftp_face.so) that makes the editor's Qt face.
inline constexpr const char* kConfigFaceProgID = "cvFTP.ConfigFace";

class Config : public com::ComObject, public com::SettingsControl {
  public:
    // The boxes of the form.
    std::string Label3;  // the task name
    std::string txtHost;
    std::string txtuser;
    std::string txtPassword;
    std::string txtPath;
    std::string txtFolder;
    bool uploadSelected = false;  // "Upload files" (true) or "Download Files" (false)
    bool chkDelete = false;
    std::string focus;  // the box named by the last failed check

    // Events (SettingsControl): Save with the new parameter text; Cancel drops the edit.
    std::string FaceProgId() const override { return kConfigFaceProgID; }
    // The stored password cannot be read on this machine (it is kept unless replaced).
    bool PasswordUnreadable() { return Parameters().PasswordUnreadable(); }
    // The folder picker: the chosen folder, or nothing when the user closed it.
    std::function<std::optional<std::string>(const std::string& title)> BrowseForFolder;

    // Shows the task and its parameters; returns the empty text. A TimeOut beyond the
    // 16-bit range raises the overflow error to the host.
    std::string Edit(std::string& TaskName, std::string& xml);
    void cmdSave_Click();
    void cmdCancel_Click();
    void cmdBrowse_Click();

    void SetPrompter(std::shared_ptr<controls::Prompter> prompter) {
        prompter_ = std::move(prompter);
    }
    // The parameters object (made by the first Edit or Save).
    Instance& Parameters();

  private:
    void Refuse(const std::string& message, const char* box);

    std::unique_ptr<Instance> parameters_;
    std::shared_ptr<controls::Prompter> prompter_;
};

}  // namespace corvalin::ftp
