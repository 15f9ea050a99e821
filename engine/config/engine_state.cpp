#include "engine/config/engine_state.h"

#include <optional>
#include <system_error>

#include "engine/config/cv_config.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/com_error.h"
#include "platform/com/module_state.h"
#include "platform/os/file_error.h"
#include "platform/os/ini_file.h"
#include "platform/os/paths.h"

namespace corvalin::engine {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void RaiseStartupError(int32_t number, const std::string& description,
                                    const fs::path& dataFolder) {
    com::RaiseError(number, kEngineSource,
                    "Configuration Error: " + description + " DataPath = " + dataFolder.string());
}

}  // namespace

fs::path EngineLibraryFolder() {
    return os::SiteSettingsFolder();
}

void SetEngineLibraryFolder(const fs::path& folder) {
    os::SetSiteSettingsFolder(folder);
}

os::LockOptions DataFileLockOptions() {
    os::LockOptions options;
    options.attempts = 20;
    options.delay = std::chrono::milliseconds(100);
    options.source = kEngineSource;
    return options;
}

EngineThreadState::EngineThreadState() {
    fs::path dataFolder;
    try {
        // The INI file beside the program is the site's and only read; the user's own copy
        // is read after it and made when missing. The locks find the same folder through
        // os::IdentityDataFolder(), which reads the same settings.
        os::EnsureFileExists(os::UserConfigFolder() / kUserConfigSubfolder / kIniFileName,
                             kEngineSource);
        const std::optional<fs::path> configured = os::ConfiguredDataFolder(DataFileLockOptions());
        const bool defaultFolder = !configured;
        dataFolder = configured ? *configured
                                : os::JoinWindowsPath(LibraryRoot()->CommonDataFolder(),
                                                      kDefaultDataSubfolder);

        gLogFolder = dataFolder / "Logs";
        gLogPath = gLogFolder / "Corvalin.Log";
        os::EnsureFileExists(gLogPath, kEngineSource);

        gLogWriter = std::make_shared<accounting::LogWriter>();
        gLogWriter->SetFilePath(gLogPath.string());

        gConfigPath = dataFolder / "CVConfig.xml";
        gStatusPath = dataFolder / "CVStatus.xml";
        os::EnsureFileExists(gConfigPath, kEngineSource);
        // Older versions left the default folder and its files readable by every account.
        // A folder named by the site or the user may be shared on purpose and is left as it is.
        if (defaultFolder) {
            for (const fs::path& own :
                 {dataFolder.parent_path(), dataFolder, gLogFolder, gLogPath,
                  fs::path(gLogPath.string() + "-old"), gConfigPath, gStatusPath})
                os::KeepPrivate(own);
        }
    } catch (const com::ComError& e) {
        RaiseStartupError(e.number, e.description, dataFolder);
    } catch (const fs::filesystem_error& e) {
        RaiseStartupError(os::err::kPathFileAccessError, e.code().message(), dataFolder);
    } catch (const std::exception& e) {
        RaiseStartupError(os::err::kPathFileAccessError, e.what(), dataFolder);
    }
}

EngineThreadState::~EngineThreadState() = default;

std::shared_ptr<CVConfig> EngineThreadState::SharedConfig() {
    if (!gConfig_) gConfig_ = std::make_shared<CVConfig>();
    return gConfig_;
}

std::shared_ptr<accounting::LibraryRoot> EngineThreadState::LibraryRoot() {
    if (!gLibraryRoot_) gLibraryRoot_ = accounting::LibraryRoot::ForThread();
    return gLibraryRoot_;
}

EngineThreadState& EngineState() {
    return com::ModuleState<EngineThreadState>::Get();
}

EngineThreadState* EngineStateIfBuilt() {
    return com::ModuleState<EngineThreadState>::Peek();
}

void ResetEngineState() {
    com::ModuleState<EngineThreadState>::Reset();
}

}  // namespace corvalin::engine
