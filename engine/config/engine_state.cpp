#include "engine/config/engine_state.h"

#include <mutex>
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

std::mutex& FolderMutex() {
    static std::mutex m;
    return m;
}

fs::path& FolderOverride() {
    static fs::path folder;
    return folder;
}

[[noreturn]] void RaiseStartupError(int32_t number, const std::string& description,
                                    const fs::path& dataFolder) {
    com::RaiseError(number, kEngineSource,
                    "Configuration Error: " + description + " DataPath = " + dataFolder.string());
}

}  // namespace

fs::path EngineLibraryFolder() {
    {
        std::lock_guard lock(FolderMutex());
        if (!FolderOverride().empty()) return FolderOverride();
    }
    return os::ProgramFolder();
}

void SetEngineLibraryFolder(const fs::path& folder) {
    std::lock_guard lock(FolderMutex());
    FolderOverride() = folder;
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
        // is read after it and made when missing.
        const std::optional<os::IniSetting> dataPath =
            os::GetLayeredIniValue(EngineLibraryFolder() / kIniFileName,
                                   os::UserConfigFolder() / kUserConfigSubfolder / kIniFileName,
                                   "Default", "DataPath", DataFileLockOptions());
        const bool defaultFolder = !dataPath || dataPath->value.empty();
        if (defaultFolder) {
            dataFolder =
                os::JoinWindowsPath(LibraryRoot()->CommonDataFolder(), kDefaultDataSubfolder);
        } else {
            // A relative folder would otherwise depend on each process's working folder,
            // and the runner and the configuration program would see different files.
            dataFolder = fs::path(dataPath->value);
            if (dataFolder.is_relative()) dataFolder = dataPath->file.parent_path() / dataFolder;
        }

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
