#pragma once
// CVRunTime: what an extension's run object sees of the task it runs: the task's name, its
// database's connection string, a status event that reaches the task's listener (with a
// cancel flag that comes back), and the extension's own log (cv_log.h), chosen by the
// extension's LogFileUsage: one log named after the extension (1), one per task named after
// the task (2), or none (0 and anything else).
//
// The members are virtual so a plug-in needs none of the engine's symbols to call them.
// Belongs to the task worker's thread; the plug-in calls it from inside Run.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/config/cv_database.h"
#include "engine/config/cv_extension.h"
#include "engine/config/cv_task.h"
#include "engine/run/cv_log.h"
#include "platform/com/com_object.h"
#include "platform/com/signal.h"

namespace corvalin::engine {

inline constexpr const char* kRunTimeSource = "Corvalin:CVRunTime";

class CVRunTime : public com::ComObject {
  public:
    ~CVRunTime() override;

    // The Name of the task being run.
    virtual std::string TaskName() const;
    // The connection string of the task's database; raises (vbObjectError, source
    // "Corvalin:CVRunTime") when the task names no database.
    virtual std::string DBConnectionString() const;
    // Raises StatusEvent with the message, copies of the counts and the cancel flag; the
    // value a handler leaves in the flag comes back in `CancelRet`.
    virtual void RaiseStatusEvent(const std::string& Message, int32_t RecordCount,
                                  int32_t TotalRecords, bool& CancelRet);
    // One entry in the extension's log, with the task's name as source (priority a
    // cvLogEntryType); nothing without a log.
    virtual void LogEntry(int32_t Priority, int32_t StatusCode, const std::string& Message);
    // Empties the log; nothing without a log.
    virtual void LogClear();
    // Copies the log to `NewPath`: the new path, or the empty text when copying failed or
    // there is no log.
    virtual std::string LogSaveAs(const std::string& NewPath);

    // Message, RecordCount, TotalRecords, CancelRet.
    com::Signal<std::string, int32_t, int32_t, bool> StatusEvent;

    // Library-internal: the task, its extension and its database (or null), and the log
    // they choose. Setting up the log may raise the file system's error.
    void Attach(std::shared_ptr<CVTask> task, std::shared_ptr<CVExtension> extension,
                std::shared_ptr<CVDatabase> database);
    // The log, or null.
    std::shared_ptr<cvLog> Log() const { return log_; }

  private:
    std::shared_ptr<CVTask> task_;
    std::shared_ptr<CVExtension> extension_;
    std::shared_ptr<CVDatabase> database_;
    std::shared_ptr<cvLog> log_;
};

}  // namespace corvalin::engine
