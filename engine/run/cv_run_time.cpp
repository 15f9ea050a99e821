/*
 * Gives a running extension access to its task's name, database and log, and passes its status
 * reports to listeners. Attach sets all of this up, replacing whatever an earlier call left; the
 * other methods only read that state. Without a log, the log calls quietly do nothing, whereas
 * asking for a connection string without a database raises an error.
 */
#include "engine/run/cv_run_time.h"

#include "platform/com/com_error.h"

namespace corvalin::engine {

CVRunTime::~CVRunTime() = default;

std::string CVRunTime::TaskName() const {
    return task_ ? task_->Name : std::string();
}

std::string CVRunTime::DBConnectionString() const {
    if (!database_)
        com::RaiseError(com::vbObjectError, kRunTimeSource, "The task names no database");
    return database_->ConnectionString();
}

void CVRunTime::RaiseStatusEvent(const std::string& Message, int32_t RecordCount,
                                 int32_t TotalRecords, bool& CancelRet) {
    std::string message = Message;
    StatusEvent.Raise(message, RecordCount, TotalRecords, CancelRet);
}

void CVRunTime::LogEntry(int32_t Priority, int32_t StatusCode, const std::string& Message) {
    if (log_) log_->LogEntry(Priority, StatusCode, Message, TaskName());
}

void CVRunTime::LogClear() {
    if (log_) log_->Clear();
}

std::string CVRunTime::LogSaveAs(const std::string& NewPath) {
    return log_ ? log_->SaveAs(NewPath) : std::string();
}

void CVRunTime::Attach(std::shared_ptr<CVTask> task, std::shared_ptr<CVExtension> extension,
                       std::shared_ptr<CVDatabase> database) {
    task_ = std::move(task);
    extension_ = std::move(extension);
    database_ = std::move(database);
    // Dropped before the new log is set up, so if SetName raises, entries cannot land in the
    // previous task's log.
    log_.reset();
    std::string logName;
    if (extension_ && extension_->LogFileUsage == cvLogFileUsageGlobal)
        logName = extension_->Name;
    else if (extension_ && extension_->LogFileUsage == cvLogFileUsagePerTask && task_)
        logName = task_->Name;
    if (extension_ && (extension_->LogFileUsage == cvLogFileUsageGlobal ||
                       extension_->LogFileUsage == cvLogFileUsagePerTask)) {
        auto log = std::make_shared<cvLog>();
        log->SetName(logName);
        // Stored only once SetName has succeeded, so log_ is either null or a log with its path
        // set.
        log_ = std::move(log);
    }
}

}  // namespace corvalin::engine
