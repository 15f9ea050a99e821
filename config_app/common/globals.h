#pragma once
// The configuration program's shared routines: removing tasks, company files and databases
// (a company file or database still used by a task is kept), the captions of the task
// operations, the company name of a path, the scheduler-state text of the status bar and
// the help map. None of them saves the configuration: the caller saves after a change.
//
// Thread: the window thread, which alone touches the program's configuration.
#include <cstdint>
#include <functional>
#include <string>

namespace corvalin::engine {
class CVConfig;
}

namespace corvalin::config_app {

// The title of the program's message boxes.
inline constexpr const char* kProgramTitle = "Corvalin";
// A task or extension name that would name a log file the file system cannot hold.
inline constexpr const char* kMsgNameTooLongForLog =
    "This name is too long to name its log file: shorten it (at most 247 bytes, fewer for "
    "letters outside A to Z).";

// Removes the task of that name. No check and no refusal; its status entry stays.
void RemoveTask(engine::CVConfig& config, const std::string& name);
// False (nothing changed) when a task's QBFile equals the company path of an entry of that
// name (letter case counts: these are file paths); else removes the entry and returns True.
// With two entries of one name the last one is removed. A name no entry has raises the
// collection's error.
bool RemoveCompanyFile(engine::CVConfig& config, const std::string& companyName);
// False when a task names the database (without regard to letter case, like every lookup
// by name); else removes it and returns True. An unknown name raises the collection's error.
bool RemoveDatabase(engine::CVConfig& config, const std::string& name);

// "Populate from Quickbooks" ... "Refresh Report"; empty for 6 (extension) and any other value.
std::string OperationCaption(int32_t operation);
// The CompanyName of the first company file whose path equals `path` without regard to
// letter case; empty when none does.
std::string CompanyNameFromPath(const engine::CVConfig& config, const std::string& path);

// Panel 2 of the main window's status bar: the face installs the writer.
void SetStatusText(const std::string& text);
void SetStatusTextWriter(std::function<void(const std::string&)> writer);

// The help: an HTML folder beside the program ("help")
// Context 0 opens the contents, -1 the index, any other id its topic page.
std::string HelpPage(int32_t contextId);
// The help folder: $CORVALIN_HELP_DIR when set, else the folder "help" beside the program.
std::string HelpFolder();

}  // namespace corvalin::config_app
