#pragma once
// CVConfig: the root of the engine's configuration: the global options, the collections of
// company files, tasks and extensions (databases and mail settings join them with the
// configuration file's Load and Save), and the paths of the thread's data files.
//
// Options marked "per thread" are not fields of the object: every CVConfig of a thread
// reads and writes the same values (EngineThreadState::settings), and the last Load in the
// thread decides them for all. Before any Load they are off and OverrideQBXMLVersion is
// empty.
//
// Creating a CVConfig runs the engine start-up of the thread when it has not run yet
// (engine_state.h), so the paths are always those of the calling thread. A CVConfig
// belongs to the thread that made it.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/config/cv_extensions.h"
#include "engine/config/cv_qb_files.h"
#include "engine/config/cv_tasks.h"

namespace corvalin::engine {

// The engine library's version: major.minor.revision.
inline constexpr const char* kEngineVersion = "2.0.136";

class CVConfig {
  public:
    CVConfig();
    ~CVConfig();
    CVConfig(const CVConfig&) = delete;
    CVConfig& operator=(const CVConfig&) = delete;

    // Set by the configuration program when it changes something; Save clears it.
    bool Dirty = false;

    // The collections, made empty on first use; each can be replaced by another object.
    std::shared_ptr<CVQBFiles> QBFiles();
    void SetQBFiles(std::shared_ptr<CVQBFiles> files) { qbFiles_ = std::move(files); }
    std::shared_ptr<CVTasks> Tasks();
    void SetTasks(std::shared_ptr<CVTasks> tasks) { tasks_ = std::move(tasks); }
    std::shared_ptr<CVExtensions> Extensions();
    void SetExtensions(std::shared_ptr<CVExtensions> e) { extensions_ = std::move(e); }

    // Options of this object.
    int16_t BlockSize = 0;           // mirror engine block size; 0 = its default
    bool LogOperationsToDB = false;  // stored as "LogOperationsToDatabase"
    bool SetStatusResult = false;    // handed to the updater as SetStatusError
    bool StartupScreenDisabled = false;

    std::string Version() const { return kEngineVersion; }

    // Per-thread options.
    bool TraceRefresh() const;
    void SetTraceRefresh(bool on);
    bool TraceQRP() const;  // stored as "TraceUpdate"
    void SetTraceQRP(bool on);
    bool TraceReports() const;
    void SetTraceReports(bool on);
    bool TracePopulate() const;
    void SetTracePopulate(bool on);
    bool MultiThread() const;
    void SetMultiThread(bool on);
    std::string OverrideQBXMLVersion() const;
    void SetOverrideQBXMLVersion(const std::string& version);
    bool RefreshByDateOnly() const;
    void SetRefreshByDateOnly(bool on);

    // The thread's data files.
    std::string ConfigPath() const;
    std::string StatusPath() const;
    std::string LogPath() const;

  private:
    std::shared_ptr<CVQBFiles> qbFiles_;
    std::shared_ptr<CVTasks> tasks_;
    std::shared_ptr<CVExtensions> extensions_;
};

}  // namespace corvalin::engine
