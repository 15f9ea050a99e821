#pragma once
// FTPRun ("cvFTP.Run"; C++ will not name a class after its own member Run): the run
// object of an FTP task. The engine calls Run with the task's
// run-time context and its parameter text (instance.h); Run uploads every file of LocalPath
// into RemoteFolder, or downloads every file of RemoteFolder into LocalPath (deleting each
// on the server afterwards when DeleteFiles is set), relays each file's progress as a status
// event, and writes its log lines through the run-time context.
//
// Result 0 on success; on failure 0x80040000 with the error text in StatusRet. A cancel
// request from the engine stops before the next file and ends with result 0 and the log
// line "FTP Task Canceled: <task>"; the engine records it as canceled.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/run/cv_task_interface.h"
#include "extensions/ftp/ftp.h"
#include "extensions/ftp/instance.h"

namespace corvalin::ftp {

inline constexpr const char* kRunProgID = "cvFTP.Run";
inline constexpr int32_t kRunFailed = int32_t(0x80040000);

class FTPRun : public engine::CVTaskInterface {
  public:
    int32_t Run(const std::shared_ptr<engine::CVRunTime>& RunTime, const std::string& Config,
                bool Interactive, std::string& StatusRet) override;

    // The parameters object, made on first use and kept (tests and the settings editor).
    Instance& Parameters();

  private:
    void oFTP_FileTranferBegin(std::string& FileName, int32_t& CurrentFile, int32_t& TotalFiles,
                               bool& CancelRet);
    void oFTP_FileTransferComplete(std::string& FileName, int32_t& CurrentFile, int32_t& TotalFiles,
                                   bool& CancelRet);
    void oFTP_FileTransferError(std::string& FileName, std::string& ErrorMsg);

    std::shared_ptr<engine::CVRunTime> runTime_;
    std::string taskName_;
    std::unique_ptr<Instance> parameters_;
    std::unique_ptr<FTP> oFTP_;
    bool canceled_ = false;  // an event returned a cancel request
};

}  // namespace corvalin::ftp
