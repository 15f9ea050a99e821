#pragma once
// The engine library's module state, one set per thread, and its start-up.
//
// The first engine object that needs the state in a thread (a CVConfig, a CVTaskStatuses,
// CVGlobals, the task worker, the scheduler) builds it by calling EngineState(). The start-up
// decides the data folder:
//   - the value of [Default] DataPath in the user's own "Corvalin.ini" (in "Corvalin" under
//     the XDG configuration folder, os::UserConfigFolder()), else the one in "Corvalin.ini"
//     in the engine library's folder (section and key compared without case; the value used
//     as written, a relative value taken from the folder of the INI file that held it), else
//   - the common data folder followed by "Dravenhollow/Corvalin"
//   (os::ConfiguredDataFolder and os::CommonDataFolder: one resolution for every program);
// derives the paths of the log, configuration and status files from it, creates the data
// folder, its "Logs" folder, an empty "Logs/Corvalin.Log" and an empty "CVConfig.xml" when
// they are missing (the user's INI file too), and points the thread's log writer at the
// log. The status file is not created here; its first save does that. The library's folder
// is only read: an installed program's folder belongs to root, and a missing INI file there
// is normal.
//
// A start-up that fails raises ComError with the failure's number, source "Corvalin" and
// the description "Configuration Error: <what failed> DataPath = <data folder as far as it
// was decided>". Nothing is kept from a failed start-up; the next call tries again.
//
// The engine library is static, so its folder is the running program's folder
// (os::ProgramFolder()); programs that link the engine get an empty "Corvalin.ini" (for the
// site's settings) put beside them by the build (corvalin_engine_ini() in
// engine/config/engine_ini.cmake). Tests and hosts that keep the library elsewhere name the
// folder with SetEngineLibraryFolder.
//
// Thread safety: the state belongs to its thread; no other thread may touch it. Only the
// library-folder override is process-wide (set it before threads start).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/ole_date.h"
#include "platform/os/exclusive_file.h"
#include "platform/os/paths.h"

namespace corvalin::accounting {
class LibraryRoot;
class LogWriter;
}  // namespace corvalin::accounting

namespace corvalin::engine {

class CVConfig;

// The options that every CVConfig of a thread shares; the last Load in the thread decides
// them. Before any Load: all off, no version override.
struct EngineThreadSettings {
    bool TraceRefresh = false;
    bool TraceQRP = false;  // stored as "TraceUpdate"
    bool TraceReports = false;
    bool TracePopulate = false;
    bool MultiThread = false;
    std::string OverrideQBXMLVersion;
    bool RefreshByDateOnly = false;
};

struct EngineThreadState {
    // The start-up; see the top of this file.
    EngineThreadState();
    ~EngineThreadState();
    EngineThreadState(const EngineThreadState&) = delete;
    EngineThreadState& operator=(const EngineThreadState&) = delete;

    std::filesystem::path gLogPath;     // <data>/Logs/Corvalin.Log
    std::filesystem::path gLogFolder;   // <data>/Logs: the task worker's trace files go here
    std::filesystem::path gConfigPath;  // <data>/CVConfig.xml
    std::filesystem::path gStatusPath;  // <data>/CVStatus.xml
    // The thread's log writer, pointed at gLogPath. The scheduler loop and the on-demand
    // runner write through it.
    std::shared_ptr<accounting::LogWriter> gLogWriter;
    // When the task worker of this thread last closed the company-file connection; 0 until then.
    com::OleDate gLastCloseTime;

    EngineThreadSettings settings;

    // Lists the installed ODBC drivers in the driver manager's order, for the MySQL driver
    // named in connection strings; empty means os::OdbcDriverNames. Tests put a fixed list here.
    std::function<std::vector<std::string>()> odbcDriverNames;

    // The thread's shared configuration, made empty (not loaded) on first use.
    std::shared_ptr<CVConfig> SharedConfig();
    // The thread's root object of the accounting library, made on first use.
    std::shared_ptr<accounting::LibraryRoot> LibraryRoot();

  private:
    std::shared_ptr<CVConfig> gConfig_;
    std::shared_ptr<accounting::LibraryRoot> gLibraryRoot_;
};

// The calling thread's state, built by the start-up on first use (see above for errors).
EngineThreadState& EngineState();
// The state when it has been built on this thread, else null. Never runs the start-up.
EngineThreadState* EngineStateIfBuilt();
// Drops the calling thread's state so the next EngineState() runs the start-up again
// (tests that point the data folder elsewhere).
void ResetEngineState();

// The folder searched for "Corvalin.ini": the override when one is set, else the running
// program's folder.
std::filesystem::path EngineLibraryFolder();
// Sets the override; an empty path removes it.
void SetEngineLibraryFolder(const std::filesystem::path& folder);

// Name of the INI file in the library folder and in the user's folder below the XDG
// configuration folder, and where the data folder goes by default (below the common data
// folder).
inline constexpr const char* kIniFileName = os::kSettingsFileName;
inline constexpr const char* kUserConfigSubfolder = os::kUserSettingsSubfolder;
inline constexpr const char* kDefaultDataSubfolder = "Dravenhollow\\Corvalin";

// Source of the errors raised by the start-up and the data files.
inline constexpr const char* kEngineSource = "Corvalin";

// Lock options for the configuration and status files: 20 attempts 100 ms apart while
// another process holds the file, through the default clock.
os::LockOptions DataFileLockOptions();

}  // namespace corvalin::engine
