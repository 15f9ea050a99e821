/*
 * Runs one transfer from parameter text to final log line. Run reads the text into the kept
 * settings object, builds a new FTP object, connects its three events to the handlers below, then
 * logs in and moves the files in one direction. The handlers report through runTime_, so it is set
 * before the transfer object exists. They also set canceled_, which Run reads after the walk to
 * choose its closing line.
 */
#include "extensions/ftp/run.h"

#include "engine/run/cv_log.h"
#include "engine/run/cv_run_time.h"

namespace corvalin::ftp {

Instance& FTPRun::Parameters() {
    if (!parameters_) parameters_ = std::make_unique<Instance>();
    return *parameters_;
}

int32_t FTPRun::Run(const std::shared_ptr<engine::CVRunTime>& RunTime, const std::string& Config,
                    bool /*Interactive*/, std::string& StatusRet) {
    runTime_ = RunTime;
    taskName_ = runTime_->TaskName();
    Instance& p = Parameters();
    // The settings object outlives a run, and an element missing from the text keeps its field, so
    // a second run starts from the first run's values. A TimeOut of 40000 is above 32767 and
    // raises out of Run before the start line is logged.
    p.FromDOM(Config);
    runTime_->LogEntry(engine::cvLogEntryInfo, 0, "FTP starting task: " + taskName_);

    // Cleared for each run, since the handlers set it but do not reset it.
    canceled_ = false;
    oFTP_ = std::make_unique<FTP>();
    oFTP_->FileTranferBegin = [this](std::string& f, int32_t& c, int32_t& t, bool& cancel) {
        oFTP_FileTranferBegin(f, c, t, cancel);
    };
    oFTP_->FileTransferComplete = [this](std::string& f, int32_t& c, int32_t& t, bool& cancel) {
        oFTP_FileTransferComplete(f, c, t, cancel);
    };
    oFTP_->FileTransferError = [this](std::string& f, std::string& e) {
        oFTP_FileTransferError(f, e);
    };

    std::string error;
    // A host that refuses the connection (or the login) is said as such, before any file.
    if (oFTP_->FTPInit(p.Host, p.UserId, p.Password, p.TimeOut, 0, "", error))
        oFTP_->FTPConnect(error);
    // Set-up and connection write to the same string, so one test covers both; the log names the
    // host while StatusRet carries the detailed text.
    if (!error.empty()) {
        runTime_->LogEntry(engine::cvLogEntryError, 0, "Could not connect to host: " + p.Host);
        StatusRet = error;
        return kRunFailed;
    }
    if (p.Upload) {
        oFTP_->FTPPutAll(p.LocalPath, "", p.RemoteFolder, error);
    } else {
        oFTP_->FTPGetAll(p.LocalPath, "", p.RemoteFolder, error, p.DeleteFiles);
    }
    if (!error.empty()) {
        runTime_->LogEntry(engine::cvLogEntryError, 0, "Error: " + error);
        StatusRet = error;
        return kRunFailed;
    }
    // A cancel stops the walk without an error; it is no completion. As the engine, which
    // records the status from the flag its listener returned, any cancel request counts.
    runTime_->LogEntry(engine::cvLogEntryInfo, 0,
                       (canceled_ ? "FTP Task Canceled: " : "FTP Task completed: ") + taskName_);
    return 0;
}

// CancelRet is a reference that runs from the transfer object to the engine's listener and back,
// so the answer reaches the walk without further code here.
void FTPRun::oFTP_FileTranferBegin(std::string& FileName, int32_t& CurrentFile, int32_t& TotalFiles,
                                   bool& CancelRet) {
    const std::string text = "Transfering file: " + FileName;
    runTime_->LogEntry(engine::cvLogEntryInfo, 0, text);
    runTime_->RaiseStatusEvent(text, CurrentFile, TotalFiles, CancelRet);
    if (CancelRet) canceled_ = true;
}

void FTPRun::oFTP_FileTransferComplete(std::string& FileName, int32_t& CurrentFile,
                                       int32_t& TotalFiles, bool& CancelRet) {
    const std::string text = "File: " + FileName + " complete";
    runTime_->LogEntry(engine::cvLogEntryInfo, 0, text);
    runTime_->RaiseStatusEvent(text, CurrentFile, TotalFiles, CancelRet);
    if (CancelRet) canceled_ = true;
}

// A single file's error is logged and nothing more: the run's result depends on the error text the
// whole walk hands back.
void FTPRun::oFTP_FileTransferError(std::string& FileName, std::string& ErrorMsg) {
    runTime_->LogEntry(engine::cvLogEntryError, -1,
                       "Error transfering file " + FileName + " : " + ErrorMsg);
}

}  // namespace corvalin::ftp
