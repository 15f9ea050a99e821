#pragma once
// FTP: one FTP session of a task run, over libcurl. It sends one operation at a time and
// keeps the connection open between them; on top of that it uploads every matching file of
// a local folder, or downloads (and optionally deletes on the server) every matching file of
// a remote folder, reporting each file through the event callbacks.
//
// The routines raise nothing: each returns true or false and, on failure, fills sError with
// a text of the form
//   "Error Msg: <message>\r\nProcedure: <routine>\r\n[Error Number: <n>]\r\nError Source: <src>"
//   ["\r\nDescription: <description>"]
// where the message of a refused operation is the server's reply.
//
// Remote folders are relative to the login folder unless they begin with "/". Names match
// the pattern without regard to letter case and keep their own case on both sides. Names
// from a server listing that are not plain file names (folders, "..", anything with a
// slash, a CR or a line feed) are never used as local paths: each such file is refused
// with a FileTransferError, the other files are still fetched, and the download fails.
//
// A download is written to ".<name>.cvftp-XXXXXX" beside the local file and renamed into
// place when complete; an upload never sends such a file (one a killed run left behind).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvalin::ftp {

class FTP {
  public:
    FTP();
    ~FTP();
    FTP(const FTP&) = delete;
    FTP& operator=(const FTP&) = delete;

    // Events. FileName, CurrentFile, TotalFiles, CancelRet (the handler may set it).
    std::function<void(std::string&, int32_t&, int32_t&, bool&)> FileTranferBegin;
    std::function<void(std::string&, int32_t&, int32_t&, bool&)> FileTransferComplete;
    // FileName, ErrorMsg.
    std::function<void(std::string&, std::string&)> FileTransferError;

    // Sets up the session for host sURL ("host", "host:port" or "ftp://host[:port]").
    // No connection is made here. iTimeOut 0 means 60 seconds; iRemotePort 0 the default.
    bool FTPInit(const std::string& sURL, const std::string& sUserName,
                 const std::string& sPassword, int16_t iTimeOut, int16_t iRemotePort,
                 const std::string& sProxy, std::string& sError);
    // Opens the session FTPInit set up: connects and logs in, and keeps the connection for
    // the operations that follow. A host that cannot be reached, or refuses the login, fails
    // here rather than at the first file: sError then holds the reason (procedure
    // "FTPConnect").
    bool FTPConnect(std::string& sError);
    bool FTPPutAll(const std::string& sLocalFolder, const std::string& sFileNameString,
                   const std::string& sFTPFolder, std::string& sError);
    bool FTPGetAll(const std::string& sLocalFolder, const std::string& sFileNameString,
                   const std::string& sFTPFolder, std::string& sError, bool DeleteAfterGet);
    bool FTPPut(const std::string& sLocalFolder, const std::string& sFileName,
                const std::string& sFTPFolder, std::string& sError);
    // bSpecifyFolder false: the file is taken from the login folder.
    bool FTPGet(const std::string& sLocalFolder, const std::string& sFileName,
                const std::string& sFTPFolder, std::string& sError, bool bSpecifyFolder);
    bool FTPDelete(const std::string& sFileNameString, const std::string& sFTPFolder,
                   std::string& sError);

    // The last operation's outcome: 0 for success, else a failure code with its text.
    int32_t ResponseCode() const { return responseCode_; }
    const std::string& ResponseInfo() const { return responseInfo_; }
    // The request time-out in seconds that FTPInit set.
    int RequestTimeout() const { return requestTimeout_; }

    // The error text of a message and a routine, with the details of a pending error.
    struct PendingError {
        int32_t number = 0;
        std::string source;
        std::string description;
    };
    static std::string BuildErrorText(const std::string& Message, const std::string& Procedure,
                                      const std::optional<PendingError>& pending = {});

  private:
    struct Curl;
    bool fGetFileList(std::string listing, const std::string& sLocalFolder,
                      const std::string& pattern, const std::string& sFTPFolder,
                      std::string& sError, bool DeleteAfterGet);
    // Operations; each sets ResponseCode/ResponseInfo and returns true on success.
    bool List(const std::string& folder, std::string& listing);
    bool ListRaw(const std::string& folder, const char* command, std::string& raw);
    bool Download(const std::string& remotePath, const std::string& localFile);
    bool Upload(const std::string& localFile, const std::string& remotePath);
    bool Delete(const std::string& remotePath);
    std::string UrlFor(const std::string& remotePath, bool folder) const;
    bool Perform(const std::string& url);
    void RaiseBegin(std::string& name);
    // One file's put or get: the begin, error and complete events around `transfer`, which
    // runs only in an open session for a plain file name; `failure` is the error text when
    // the server gave none.
    bool TransferFile(const std::string& sFileName, const std::string& sFTPFolder,
                      const char* operation, const char* failure, std::string& sError,
                      const std::function<bool()>& transfer);

    std::unique_ptr<Curl> curl_;
    std::string baseUrl_;
    std::string userName_;
    std::string password_;
    std::string proxy_;
    int requestTimeout_ = 60;
    int32_t responseCode_ = 0;
    std::string responseInfo_;
    int32_t currentFile_ = 0;
    int32_t totalFiles_ = 0;
    bool cancel_ = false;
};

}  // namespace corvalin::ftp
