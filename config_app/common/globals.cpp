/*
 * Edits the configuration's collections and answers small lookups for the window code. The
 * removals of a company file and a database scan the tasks first and change nothing when one still
 * refers to the entry, while a task is removed unconditionally. Status text travels through one
 * writer function that has to be installed before text can reach the window. Help pages are plain
 * file paths built below the help folder.
 */
#include "config_app/common/globals.h"

#include <cstdlib>
#include <filesystem>

#include "engine/config/cv_config.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "platform/os/paths.h"

namespace corvalin::config_app {
namespace {

// The function-local static is built on first use, so the writer can be set or called whatever the
// initialization order of other globals.
std::function<void(const std::string&)>& StatusWriter() {
    static std::function<void(const std::string&)> writer;
    return writer;
}

}  // namespace

void RemoveTask(engine::CVConfig& config, const std::string& name) {
    config.Tasks()->Remove(name);
}

bool RemoveCompanyFile(engine::CVConfig& config, const std::string& companyName) {
    std::string candidate;
    for (const auto& file : *config.QBFiles()) {
        if (file->CompanyName != companyName) continue;
        // The name is turned into a path here because tasks refer to a company file by path, and
        // the removal below uses that path as its key too.
        candidate = file->CompanyPath;
        for (const auto& task : *config.Tasks()) {
            // Leaving from inside the scan is harmless: nothing is removed until every entry of
            // that name has been checked against every task.
            if (task->QBFile == candidate) return false;
        }
    }
    config.QBFiles()->Remove(candidate);
    return true;
}

bool RemoveDatabase(engine::CVConfig& config, const std::string& name) {
    for (const auto& task : *config.Tasks()) {
        if (text::EqualsNoCase(task->DatabaseName, name)) return false;
    }
    config.Databases()->Remove(name);
    return true;
}

std::string OperationCaption(int32_t operation) {
    switch (operation) {
        case 1:
            return "Populate from Quickbooks";
        case 2:
            return "Refresh from Quickbooks";
        case 3:
            return "Update to QuickBooks";
        case 4:
            return "Refresh and Update";
        case 5:
            return "Refresh Report";
        default:
            return "";
    }
}

std::string CompanyNameFromPath(const engine::CVConfig& config, const std::string& path) {
    // The cast is only there to reach the collection; the loop reads it and changes nothing.
    auto& mutableConfig = const_cast<engine::CVConfig&>(config);
    for (const auto& file : *mutableConfig.QBFiles()) {
        if (text::EqualsNoCase(file->CompanyPath, path)) return file->CompanyName;
    }
    return "";
}

void SetStatusText(const std::string& text) {
    // Text set before a writer is installed, or after an empty one is installed, is dropped and
    // not kept for later.
    if (StatusWriter()) StatusWriter()(text);
}

void SetStatusTextWriter(std::function<void(const std::string&)> writer) {
    StatusWriter() = std::move(writer);
}

std::string HelpFolder() {
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("CORVALIN_HELP_DIR"); dir && *dir) return dir;
    return (os::ProgramFolder() / "help").string();
}

std::string HelpPage(int32_t contextId) {
    std::filesystem::path folder = HelpFolder();
    if (contextId == 0) return (folder / "index.html").string();
    if (contextId == -1) return (folder / "genindex.html").string();
    // Id 12 gives topic-12.html. The file's existence is not checked here.
    return (folder / ("topic-" + std::to_string(contextId) + ".html")).string();
}

}  // namespace corvalin::config_app
