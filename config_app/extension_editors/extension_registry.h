#pragma once
// ExtensionRegistry: the logic of the "Manage Extensions" dialog: lists the registered
// extensions, registers one from its description file (".CVX"), enters one by hand, edits
// one, and removes one together with its tasks. Changes land in the program's configuration
// at once; Ok saves the file, Cancel re-reads it.
//
// A description file is accepted only when the plug-in registry can make both of its
// classes (the run object and the settings object): a ProgID that no trusted plug-in
// registers is refused, so a registered extension always has code behind it.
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
class CVExtension;
}  // namespace corvalin::engine

namespace corvalin::config_app {

// Whether a class of that ProgID can be made (built in, or offered by a trusted plug-in);
// the reason when not.
using ProgIdCheck = std::function<bool(const std::string& progId, std::string& reason)>;
// The default check: asks the program's object registry to make the object.
bool ProgIdAvailable(const std::string& progId, std::string& reason);

class ExtensionRegistry {
  public:
    enum class Field { None, Name, ConfigProgId, RunProgId };

    ExtensionRegistry(std::shared_ptr<engine::CVConfig> config,
                      std::shared_ptr<controls::Prompter> prompter,
                      ProgIdCheck check = ProgIdAvailable);

    // The list and the details.
    const std::vector<std::string>& Names() const { return names_; }
    int Selected() const { return selected_; }  // -1 when none
    bool DetailsVisible() const { return current_ != nullptr; }
    bool NameEnabled() const { return adding_; }
    bool RevertEnabled() const { return !adding_; }
    std::string Name, Description, ConfigProgId, RunProgId;
    bool UsesQB = false, UsesDB = false;
    int LogFileUsage = 0;  // the selected "Logging" button

    // Starts a use of the dialog: nothing shown, the list from the configuration.
    void Open();
    void Select(int index);
    void Add();
    void Revert() { ShowDetails(); }
    // Stores the details; false when a check refused them (the focus says where).
    bool Save();
    // Registers the first extension of a description file (the file picker's choice).
    bool Load(const std::filesystem::path& file);
    bool Remove();
    // Ok: saves the configuration file. Returns true when saved.
    bool Ok();
    // Cancel (also the window's close button): re-reads the configuration file into a fresh
    // object and takes its content only when the read succeeded, so nothing half read is
    // ever kept; the entries that read left out come with it, for the next save to write
    // back. Returns false.
    bool Cancel();
    Field Focus() const { return focus_; }

  private:
    void FillList();
    void ShowDetails();

    std::shared_ptr<engine::CVConfig> config_;
    std::shared_ptr<controls::Prompter> prompter_;
    ProgIdCheck check_;
    std::vector<std::string> names_;
    int selected_ = -1;
    std::shared_ptr<engine::CVExtension> current_;
    bool adding_ = false;
    Field focus_ = Field::None;
};

}  // namespace corvalin::config_app
