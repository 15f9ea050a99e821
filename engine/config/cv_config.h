#pragma once
// CVConfig: the root of the engine's configuration: the global options, the collections of
// company files, databases, tasks and extensions, the mail settings, the paths of the
// thread's data files, and Load and Save of the configuration file "CVConfig.xml":
//
//   <CorvalinConfig Version = "2.0.136">
//   <TraceRefresh>False</TraceRefresh> <TraceUpdate> <TraceReports> <TracePopulate>
//   <MultiThread>True</MultiThread> <BlockSize>0</BlockSize> <OverrideQBXMLVersion>..
//   <LogOperationsToDatabase> <SetStatusResult> <StartupScreenDisabled> <RefreshByDateOnly>
//   <QBFiles>..</QBFiles> <Databases>..</Databases> <Extensions>..</Extensions>
//   <Tasks>..</Tasks> <MailConfig>..</MailConfig>
//   </CorvalinConfig>
//
// one element per line (CR LF), values escaped to plain ASCII (cv_xml_bldr.h), secrets
// protected (stored_secret.h). The file is shared with the other process (the runner or the
// configuration program): every read and write takes its exclusive lock, and a write
// replaces it atomically, so a reader never sees half a file.
//
// Nothing is lost: a Load that fails reports it (a non-zero result and LoadError) and keeps
// what it read up to the failure, and this object then refuses to Save until a Load
// succeeds, so a damaged file is never written over with part of its content.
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
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "engine/config/cv_databases.h"
#include "engine/config/cv_extensions.h"
#include "engine/config/cv_mail_config.h"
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
    std::shared_ptr<CVDatabases> Databases();
    void SetDatabases(std::shared_ptr<CVDatabases> d) { databases_ = std::move(d); }
    std::shared_ptr<CVTasks> Tasks();
    void SetTasks(std::shared_ptr<CVTasks> tasks) { tasks_ = std::move(tasks); }
    std::shared_ptr<CVExtensions> Extensions();
    void SetExtensions(std::shared_ptr<CVExtensions> e) { extensions_ = std::move(e); }
    std::shared_ptr<CVMailConfig> MailConfig();
    void SetMailConfig(std::shared_ptr<CVMailConfig> m) { mailConfig_ = std::move(m); }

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

    // Reads the configuration file (ConfigPath; `dataPath` is accepted and not used). Sets
    // the thread's MultiThread to True first, so a file without it gives True. Each setting
    // or section the file holds replaces the current one (sections are cleared and refilled,
    // the collection objects stay); what the file lacks keeps its value. An empty or
    // missing file gives the defaults. Returns 0; on a failure (the file held by another
    // process past the retries, text that is not XML, a value that does not convert, an
    // error of a section) returns the error's number (never 0), keeps what was read before
    // it, logs it, and keeps its description in LoadError.
    int32_t Load(std::string_view dataPath = {});
    // The description of the last Load's failure; empty after a successful Load.
    const std::string& LoadError() const { return loadError_; }
    // Why each entry the last Load left out was left out (a task, database, extension or
    // company file whose name is blank, holds a character no name may hold, or is the name of
    // an entry read before it). Such an entry stops only itself: the rest is read and runs,
    // and a save writes the entry back as the file held it. Said in the log by Load.
    std::vector<std::string> LeftOutEntries();

    // Writes the whole configuration; returns 0 and clears Dirty. The text is built in full
    // before the file is touched, so an error while building it (text placed as it is that
    // is not one element, a secret that cannot be protected) leaves the file as it was. A
    // file held by another process past the retries raises 70. Refused (ComError
    // 0x80040000) after a failed Load.
    int32_t Save();
    // The file text Save would write.
    std::string ToFileText();

    // The thread's data files.
    std::string ConfigPath() const;
    std::string StatusPath() const;
    std::string LogPath() const;

  private:
    void ApplyElement(pugi::xml_node element);
    // Marks the load as failed (so Save refuses), says so once (file_problems.h), and returns
    // `number`.
    int32_t LoadFailed(int32_t number, std::string description);
    // A load that worked: a failure said before has gone away. Returns 0.
    int32_t LoadSucceeded();
    // Says the entries the load left out, once until they are gone (file_problems.h).
    void ReportLeftOutEntries();

    std::shared_ptr<CVQBFiles> qbFiles_;
    std::shared_ptr<CVDatabases> databases_;
    std::shared_ptr<CVMailConfig> mailConfig_;
    std::string loadError_;
    bool loadFailed_ = false;
    std::shared_ptr<CVTasks> tasks_;
    std::shared_ptr<CVExtensions> extensions_;
};

}  // namespace corvalin::engine
