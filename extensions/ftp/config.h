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

namespace corvalin::ftp {

inline constexpr const char* kConfigProgID = "cvFTP.Config";
inline constexpr const char* kConfigTitle = "FTP Extension";

class Config : public com::ComObject {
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

    // Events: the new parameter text; the edit dropped.
    std::function<void(std::string& xml)> Save;
    std::function<void()> Cancel;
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
