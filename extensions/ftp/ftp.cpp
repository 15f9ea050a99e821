#include "extensions/ftp/ftp.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/com/text.h"

namespace fs = std::filesystem;

namespace corvalin::ftp {

namespace {

constexpr const char* kErrorSource = "Quellmark FTP Class";
constexpr const char* kNoFiles = "No files found.";
constexpr const char* kCrLf = "\r\n";

using text::Upper;

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// A name that may become a local file name and a remote path component.
bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && !HasControl(name) &&
           name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

// A name as a log line may show it: control characters become "?".
std::string Printable(std::string name) {
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return name;
}

// Downloads are written to ".<name>" + kTempMark + six random characters beside the target.
constexpr std::string_view kTempMark = ".cvftp-";
constexpr size_t kTempRandom = 6;

bool IsDownloadTemp(std::string_view name) {
    return name.size() > 1 + kTempMark.size() + kTempRandom && name[0] == '.' &&
           name.substr(name.size() - kTempRandom - kTempMark.size(), kTempMark.size()) == kTempMark;
}

void EnsureCurlGlobal() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Pending error of a failed local file operation.
FTP::PendingError FileSystemError(const std::error_code& ec, const std::string& what) {
    FTP::PendingError e;
    e.number = ec == std::errc::no_such_file_or_directory ? com::err::kPathNotFound
               : ec == std::errc::permission_denied       ? com::err::kPermissionDenied
                                                          : com::err::kFileNotFound;
    e.description = what.empty() ? ec.message() : what + ": " + ec.message();
    return e;
}

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
    return std::fwrite(data, size, count, static_cast<FILE*>(user)) * size;
}

size_t WriteToString(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A local file read by a child process, through a pipe. POSIX locks belong to the process
// and the file: closing any descriptor of a file drops every lock this process holds on
// it. A file to upload may be one a session of this process has open (a desktop mirror, or
// its "-wal" and "-shm" files, on which SQLite holds locks for the session); were those
// locks dropped, another program would take the session for gone and remove its log under
// it. The child's descriptors and locks are its own.
class FileReadApart {
  public:
    explicit FileReadApart(const std::string& path) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            error_ = errno;
            return;
        }
        const char* name = path.c_str();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ends[0]);
            ReadInto(name, ends[1]);
        }
        ::close(ends[1]);
        pipe_ = ends[0];
        if (pid_ < 0) {
            error_ = errno;
            return;
        }
        Header header{};
        if (!ReadWhole(&header, sizeof header)) {
            error_ = EIO;
            return;
        }
        error_ = header.error;
        size_ = header.size;
    }
    ~FileReadApart() {
        ::close(pipe_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    FileReadApart(const FileReadApart&) = delete;
    FileReadApart& operator=(const FileReadApart&) = delete;

    // The errno of opening the file, 0 when it is open.
    int error() const { return error_; }
    int64_t size() const { return size_; }

    // The next bytes: how many were read, 0 at the end of the file, -1 when the file could
    // not be read whole.
    ssize_t Read(char* data, size_t size) {
        for (;;) {
            const ssize_t n = ::read(pipe_, data, size);
            if (n > 0) return n;
            if (n < 0 && errno == EINTR) continue;
            return n == 0 && ChildSucceeded() ? 0 : -1;
        }
    }

  private:
    struct Header {
        int32_t error;
        int64_t size;
    };

    static bool WriteWhole(int fd, const void* data, size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            size -= size_t(n);
        }
        return true;
    }

    // The child: only calls that are safe after a fork in a process with threads.
    [[noreturn]] static void ReadInto(const char* path, int out) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        struct stat st {};
        Header header{fd < 0 ? errno : ::fstat(fd, &st) != 0 ? errno : 0, 0};
        header.size = header.error == 0 ? int64_t(st.st_size) : 0;
        if (!WriteWhole(out, &header, sizeof header) || header.error != 0) ::_exit(1);
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0) ::_exit(0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || !WriteWhole(out, buffer, size_t(n))) ::_exit(1);
        }
    }

    bool ReadWhole(void* data, size_t size) {
        char* p = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t n = ::read(pipe_, p, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            size -= size_t(n);
        }
        return true;
    }

    bool ChildSucceeded() {
        int status = 0;
        pid_t ended;
        while ((ended = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
        }
        if (ended < 0) {
            // A program that has its children reaped for it cannot learn how the child
            // ended: the end of the data stands for it, as the end of a file read here would.
            const bool reapedElsewhere = errno == ECHILD;
            if (reapedElsewhere) pid_ = -1;
            return reapedElsewhere;
        }
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    pid_t pid_ = -1;
    int pipe_ = -1;
    int error_ = 0;
    int64_t size_ = 0;
};

size_t ReadFromChild(char* data, size_t size, size_t count, void* user) {
    const ssize_t n = static_cast<FileReadApart*>(user)->Read(data, size * count);
    return n < 0 ? CURL_READFUNC_ABORT : size_t(n);
}

}  // namespace

struct FTP::Curl {
    CURL* handle = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string lastReply;  // the server's last reply line

    Curl() {
        EnsureCurlGlobal();
        handle = curl_easy_init();
    }
    ~Curl() {
        if (handle) curl_easy_cleanup(handle);
    }

    static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        if (type != CURLINFO_HEADER_IN) return 0;
        std::string line(data, size);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (!line.empty()) static_cast<Curl*>(user)->lastReply = line;
        return 0;
    }
};

FTP::FTP() : curl_(std::make_unique<Curl>()) {}
FTP::~FTP() = default;

std::string FTP::BuildErrorText(const std::string& Message, const std::string& Procedure,
                                const std::optional<PendingError>& pending) {
    std::string text = "Error Msg: " + Message + kCrLf + "Procedure: " + Procedure + kCrLf;
    if (pending) text += "Error Number: " + std::to_string(pending->number);
    text += kCrLf;
    text += "Error Source: ";
    text += pending && !pending->source.empty() ? pending->source : kErrorSource;
    if (pending && !pending->description.empty())
        text += std::string(kCrLf) + "Description: " + pending->description;
    return text;
}

bool FTP::FTPInit(const std::string& sURL, const std::string& sUserName,
                  const std::string& sPassword, int16_t iTimeOut, int16_t iRemotePort,
                  const std::string& sProxy, std::string& sError) {
    std::string host = sURL;
    const std::string scheme = "ftp://";
    if (Upper(host.substr(0, scheme.size())) == Upper(scheme)) host = host.substr(scheme.size());
    while (!host.empty() && host.back() == '/') host.pop_back();
    // The host becomes part of a URL: nothing that would add a path, a login or a command.
    if (!curl_->handle || host.empty() || HasControl(host) || HasControl(sUserName) ||
        HasControl(sPassword) || HasControl(sProxy) ||
        host.find_first_of("/@?# \\") != std::string::npos || iTimeOut < 0 || iRemotePort < 0) {
        sError = BuildErrorText(
            "Error initializing FTP connection.", "FTPInitError",
            PendingError{com::err::kInvalidProcedureCall, "", "Invalid host, login or time-out."});
        return false;
    }
    baseUrl_ = scheme + host;
    if (iRemotePort != 0) baseUrl_ += ":" + std::to_string(iRemotePort);
    baseUrl_ += "/";
    userName_ = sUserName;
    password_ = sPassword;
    proxy_ = sProxy;
    requestTimeout_ = iTimeOut == 0 ? 60 : iTimeOut;
    return true;
}

bool FTP::FTPConnect(std::string& sError) {
    if (baseUrl_.empty()) {
        sError = BuildErrorText("The session is not initialized.", "FTPConnect");
        return false;
    }
    // The login folder without a transfer: connection, login, and nothing more. The handle
    // keeps the connection for the next operation.
    curl_easy_reset(curl_->handle);
    curl_easy_setopt(curl_->handle, CURLOPT_NOBODY, 1L);
    if (Perform(baseUrl_)) return true;
    sError = BuildErrorText(responseInfo_, "FTPConnect");
    return false;
}

std::string FTP::UrlFor(const std::string& remotePath, bool folder) const {
    std::string url = baseUrl_;
    size_t pos = 0;
    if (!remotePath.empty() && remotePath[0] == '/') {
        url += "%2F";  // a folder from the server's root
        pos = 1;
    }
    bool first = true;
    while (pos <= remotePath.size()) {
        size_t slash = remotePath.find('/', pos);
        if (slash == std::string::npos) slash = remotePath.size();
        const std::string segment = remotePath.substr(pos, slash - pos);
        if (!segment.empty()) {
            if (!first) url += "/";
            char* escaped =
                curl_easy_escape(curl_->handle, segment.data(), static_cast<int>(segment.size()));
            url += escaped ? escaped : "";
            curl_free(escaped);
            first = false;
        }
        pos = slash + 1;
    }
    if (folder && !first) url += "/";
    return url;
}

bool FTP::Perform(const std::string& url) {
    CURL* h = curl_->handle;
    curl_->errorBuffer[0] = '\0';
    curl_->lastReply.clear();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_USERNAME, userName_.empty() ? "anonymous" : userName_.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password_.c_str());
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curl_->errorBuffer);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &Curl::Debug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, curl_.get());
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);  // feeds the reply lines to Debug only
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The request time-out bounds each wait of an operation, not the length of a transfer
    // that keeps moving.
    const long timeout = requestTimeout_;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout);
    if (!proxy_.empty()) curl_easy_setopt(h, CURLOPT_PROXY, proxy_.c_str());

    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK) {
        responseCode_ = 0;
        responseInfo_.clear();
        return true;
    }
    long serverCode = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &serverCode);
    if (serverCode >= 400 && !curl_->lastReply.empty()) {
        responseCode_ = static_cast<int32_t>(serverCode);
        responseInfo_ = curl_->lastReply;
    } else {
        responseCode_ = static_cast<int32_t>(rc);
        responseInfo_ = curl_->errorBuffer[0] ? curl_->errorBuffer : curl_easy_strerror(rc);
    }
    return false;
}

namespace {

enum class LineKind { Entry, Skip, Unknown };

// One line of an MLSD listing ("fact=value;fact=value; name"). The facts end with ";".
LineKind ParseMlsdLine(const std::string& line, std::string& name, bool& isFolder) {
    const size_t space = line.find(' ');
    if (space == std::string::npos || space == 0 || line[space - 1] != ';' ||
        line.find('=') > space)
        return LineKind::Unknown;
    const std::string facts = Upper(line.substr(0, space));
    name = line.substr(space + 1);
    if (facts.find("TYPE=CDIR") != std::string::npos ||
        facts.find("TYPE=PDIR") != std::string::npos)
        return LineKind::Skip;
    isFolder = facts.find("TYPE=DIR") != std::string::npos ||
               facts.find("TYPE=OS.UNIX=SYMLINK") != std::string::npos;
    return LineKind::Entry;
}

// The text after `fields` blank-separated fields, or nothing when the line is shorter.
std::optional<std::string> AfterFields(const std::string& line, int fields) {
    size_t pos = 0;
    for (int i = 0; i < fields; ++i) {
        pos = line.find_first_not_of(' ', pos);
        if (pos == std::string::npos) return std::nullopt;
        pos = line.find(' ', pos);
        if (pos == std::string::npos) return std::nullopt;
    }
    pos = line.find_first_not_of(' ', pos);
    if (pos == std::string::npos) return std::nullopt;
    return line.substr(pos);
}

// A Unix listing line of a link, device, pipe or socket ("lrwxrwxrwx ...").
bool IsUnixMode(const std::string& line) {
    return line.size() > 10 && std::string_view("lcbps").find(line[0]) != std::string_view::npos &&
           line.find_first_not_of("-rwxsStT", 1) >= 10;
}

// One line of a LIST listing, in the Unix form ("-rw-r--r-- 1 o g 5 Jan 1 10:00 name") or
// the DOS form ("01-02-24  10:00AM  <DIR>  name"). Links, other kinds and the "total" line
// are skipped.
LineKind ParseListLine(const std::string& line, std::string& name, bool& isFolder) {
    if (line.empty()) return LineKind::Skip;
    std::optional<std::string> rest;
    if (line[0] == '-' || line[0] == 'd') {
        rest = AfterFields(line, 8);
        isFolder = line[0] == 'd';
    } else if (line[0] >= '0' && line[0] <= '9') {
        rest = AfterFields(line, 3);
        isFolder = line.find("<DIR>") != std::string::npos;
    } else if (IsUnixMode(line) || line.rfind("total ", 0) == 0) {
        return LineKind::Skip;
    }
    if (!rest) return LineKind::Unknown;
    if (*rest == "." || *rest == "..") return LineKind::Skip;
    name = *rest;
    return LineKind::Entry;
}

}  // namespace

bool FTP::ListRaw(const std::string& folder, const char* command, std::string& raw) {
    curl_easy_reset(curl_->handle);
    raw.clear();
    curl_easy_setopt(curl_->handle, CURLOPT_CUSTOMREQUEST, command);
    curl_easy_setopt(curl_->handle, CURLOPT_WRITEFUNCTION, &WriteToString);
    curl_easy_setopt(curl_->handle, CURLOPT_WRITEDATA, &raw);
    // The login folder is listed through the base URL; a folder URL ends with "/".
    return Perform(folder.empty() ? baseUrl_ : UrlFor(folder, true));
}

bool FTP::List(const std::string& folder, std::string& listing) {
    // MLSD tells files from folders reliably; servers that do not know it get LIST.
    std::string raw;
    bool mlsd = true;
    if (!ListRaw(folder, "MLSD", raw)) {
        if (responseCode_ != 500 && responseCode_ != 502 && responseCode_ != 504) return false;
        mlsd = false;
        if (!ListRaw(folder, "LIST", raw)) return false;
    }
    // Lines end with CR LF; a lone CR or LF belongs to a name. Servers that end lines with
    // LF alone are read by LF.
    const std::string lineEnd = raw.find(kCrLf) != std::string::npos ? kCrLf : "\n";
    // One "name\r\n" per entry; folders get a trailing "/". A line that is no entry after
    // an entry is the rest of that entry's name (a name holding CR LF), which then holds a
    // line break and is never taken as a file.
    struct Entry {
        std::string name;
        bool isFolder;
    };
    std::vector<Entry> entries;
    bool afterEntry = false;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t end = raw.find(lineEnd, pos);
        if (end == std::string::npos) end = raw.size();
        const std::string line = raw.substr(pos, end - pos);
        pos = end + lineEnd.size();
        std::string name;
        bool isFolder = false;
        const LineKind kind =
            mlsd ? ParseMlsdLine(line, name, isFolder) : ParseListLine(line, name, isFolder);
        if (kind == LineKind::Entry) {
            entries.push_back({name, isFolder});
        } else if (kind == LineKind::Unknown && afterEntry) {
            entries.back().name += kCrLf + line;
            continue;
        }
        afterEntry = kind == LineKind::Entry;
    }
    listing.clear();
    for (const Entry& entry : entries) {
        // A name holding CR LF must not be cut at the listing's own line ends: its CRs
        // become LFs, and it is still not a plain name.
        std::string name = entry.name;
        std::replace(name.begin(), name.end(), '\r', '\n');
        listing += name + (entry.isFolder ? "/" : "") + kCrLf;
    }
    return true;
}

bool FTP::Download(const std::string& remotePath, const std::string& localFile) {
    // Into a temporary file beside the target, renamed into place when complete: a failed
    // download neither leaves a partial file nor loses the one that was there.
    const fs::path target(localFile);
    std::string temp = (target.parent_path() /
                        ("." + target.filename().string() + std::string(kTempMark) + "XXXXXX"));
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        responseCode_ = com::err::kPathNotFound;
        responseInfo_ = "Cannot write " + localFile + ": " + std::generic_category().message(errno);
        return false;
    }
    fchmod(fd, 0644);  // as a file made by a plain download would be
    FILE* out = fdopen(fd, "wb");
    if (!out) {
        responseCode_ = com::err::kPermissionDenied;
        responseInfo_ = "Cannot write " + localFile + ": " + std::generic_category().message(errno);
        close(fd);
        std::error_code ignored;
        fs::remove(name.data(), ignored);
        return false;
    }
    curl_easy_reset(curl_->handle);
    curl_easy_setopt(curl_->handle, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(curl_->handle, CURLOPT_WRITEDATA, out);
    bool ok = Perform(UrlFor(remotePath, false));
    const bool closed = std::fclose(out) == 0;
    if (ok && !closed) {
        responseCode_ = com::err::kPermissionDenied;
        responseInfo_ = "Cannot write " + localFile;
        ok = false;
    }
    std::error_code ec;
    if (ok) {
        fs::rename(name.data(), target, ec);
        if (ec) {
            responseCode_ = com::err::kPermissionDenied;
            responseInfo_ = "Cannot replace " + localFile + ": " + ec.message();
            ok = false;
        }
    }
    if (!ok) fs::remove(name.data(), ec);
    return ok;
}

bool FTP::Upload(const std::string& localFile, const std::string& remotePath) {
    FileReadApart in(localFile);
    if (in.error() != 0) {
        responseCode_ = com::err::kFileNotFound;
        responseInfo_ =
            "Cannot read " + localFile + ": " + std::generic_category().message(in.error());
        return false;
    }
    curl_easy_reset(curl_->handle);
    curl_easy_setopt(curl_->handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_->handle, CURLOPT_READFUNCTION, &ReadFromChild);
    curl_easy_setopt(curl_->handle, CURLOPT_READDATA, &in);
    curl_easy_setopt(curl_->handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(in.size()));
    return Perform(UrlFor(remotePath, false));
}

bool FTP::Delete(const std::string& remotePath) {
    curl_easy_reset(curl_->handle);
    const std::string command = "DELE " + remotePath;
    curl_slist* quote = curl_slist_append(nullptr, command.c_str());
    curl_easy_setopt(curl_->handle, CURLOPT_QUOTE, quote);
    curl_easy_setopt(curl_->handle, CURLOPT_NOBODY, 1L);
    const bool ok = Perform(baseUrl_);
    curl_easy_setopt(curl_->handle, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    return ok;
}

namespace {
std::string RemotePath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}
}  // namespace

void FTP::RaiseBegin(std::string& name) {
    cancel_ = false;
    if (FileTranferBegin) FileTranferBegin(name, currentFile_, totalFiles_, cancel_);
}

bool FTP::TransferFile(const std::string& sFileName, const std::string& sFTPFolder,
                       const char* operation, const char* failure, std::string& sError,
                       const std::function<bool()>& transfer) {
    std::string name = sFileName;
    RaiseBegin(name);
    if (cancel_) return false;
    bool ok = false;
    if (baseUrl_.empty()) {
        responseCode_ = com::err::kObjectNotSet;
        responseInfo_ = "The session is not initialized.";
    } else if (!IsPlainName(sFileName) || HasControl(sFTPFolder)) {
        // Only a plain name may become a file of the local folder.
        responseCode_ = com::err::kFileNotFound;
        responseInfo_ = "Invalid file name: " + sFileName;
    } else {
        ok = transfer();
    }
    if (!ok) {
        sError = BuildErrorText(responseCode_ != 0 ? responseInfo_ : failure, operation);
        if (FileTransferError) FileTransferError(name, sError);
        return false;
    }
    if (FileTransferComplete) FileTransferComplete(name, currentFile_, totalFiles_, cancel_);
    return true;
}

bool FTP::FTPPut(const std::string& sLocalFolder, const std::string& sFileName,
                 const std::string& sFTPFolder, std::string& sError) {
    return TransferFile(sFileName, sFTPFolder, "FTPPut", "Error during FTP Put operation.", sError,
                        [&] {
                            return Upload((fs::path(sLocalFolder) / sFileName).string(),
                                          RemotePath(sFTPFolder, sFileName));
                        });
}

bool FTP::FTPGet(const std::string& sLocalFolder, const std::string& sFileName,
                 const std::string& sFTPFolder, std::string& sError, bool bSpecifyFolder) {
    return TransferFile(
        sFileName, sFTPFolder, "FTPGet", "Error during FTP Get operation.", sError, [&] {
            return Download(bSpecifyFolder ? RemotePath(sFTPFolder, sFileName) : sFileName,
                            (fs::path(sLocalFolder) / sFileName).string());
        });
}

bool FTP::FTPDelete(const std::string& sFileNameString, const std::string& sFTPFolder,
                    std::string& sError) {
    bool ok = false;
    if (!IsPlainName(sFileNameString) || HasControl(sFTPFolder) || baseUrl_.empty()) {
        responseCode_ = com::err::kFileNotFound;
        responseInfo_ = "Invalid file name: " + sFileNameString;
    } else {
        ok = Delete(RemotePath(sFTPFolder, sFileNameString));
    }
    if (!ok) {
        sError = BuildErrorText(
            responseCode_ != 0 ? responseInfo_ : "Error during FTP Delete operation.", "FTPDelete");
        return false;
    }
    return true;
}

bool FTP::FTPPutAll(const std::string& sLocalFolder, const std::string& sFileNameString,
                    const std::string& sFTPFolder, std::string& sError) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(sLocalFolder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A download's temporary file that a killed run left behind is never sent.
        const std::string name = it->path().filename().string();
        if (it->is_regular_file() && !IsDownloadTemp(name)) names.push_back(name);
    }
    if (ec) {
        sError = BuildErrorText("Error during FTP Put operation.", "FTPPutAll",
                                FileSystemError(ec, sLocalFolder));
        return false;
    }
    std::sort(names.begin(), names.end());
    const std::string pattern = Upper(sFileNameString);
    currentFile_ = 0;
    totalFiles_ = static_cast<int32_t>(names.size());
    bool matched = false;
    for (const std::string& name : names) {
        ++currentFile_;
        if (Upper(name).find(pattern) == std::string::npos) continue;
        matched = true;
        if (!FTPPut(sLocalFolder, name, sFTPFolder, sError)) return false;
    }
    if (!matched) {
        sError = kNoFiles;
        return false;
    }
    return true;
}

bool FTP::FTPGetAll(const std::string& sLocalFolder, const std::string& sFileNameString,
                    const std::string& sFTPFolder, std::string& sError, bool DeleteAfterGet) {
    std::string listing;
    if (baseUrl_.empty() || HasControl(sFTPFolder)) {
        sError = BuildErrorText("Error during FTP Get operation.", "FTPGetAll");
        return false;
    }
    if (!List(sFTPFolder, listing)) {
        sError = BuildErrorText(responseInfo_, "FTPGetAll");
        return false;
    }
    if (listing.empty()) {
        sError = kNoFiles;
        return false;
    }
    return fGetFileList(listing, sLocalFolder, Upper(sFileNameString), sFTPFolder, sError,
                        DeleteAfterGet);
}

bool FTP::fGetFileList(std::string listing, const std::string& sLocalFolder,
                       const std::string& pattern, const std::string& sFTPFolder,
                       std::string& sError, bool DeleteAfterGet) {
    // Entries "name\r\n"; a folder's name ends with "/". A last name without a line end
    // is taken as well.
    std::vector<std::string> files;
    std::vector<std::string> refused;
    size_t pos = 0;
    while (pos < listing.size()) {
        size_t end = listing.find(kCrLf, pos);
        if (end == std::string::npos) end = listing.size();
        const std::string entry = listing.substr(pos, end - pos);
        pos = end + 2;
        if (entry.empty() || entry.back() == '/') continue;
        if (Upper(entry).find(pattern) == std::string::npos) continue;
        (IsPlainName(entry) ? files : refused).push_back(entry);
    }
    // A name that may not become a local file is refused with an error of its own; the
    // other files are still fetched, and the walk then fails.
    std::string refusal;
    for (const std::string& entry : refused) {
        std::string name = Printable(entry);
        std::string text =
            BuildErrorText("Error while getting multiple files.", "fGetFileList",
                           PendingError{com::err::kFileNotFound, "",
                                        "The server listed an invalid file name: " + name});
        if (FileTransferError) FileTransferError(name, text);
        if (refusal.empty()) refusal = text;
    }
    currentFile_ = 0;
    totalFiles_ = static_cast<int32_t>(files.size());
    for (const std::string& file : files) {
        ++currentFile_;
        if (!FTPGet(sLocalFolder, file, sFTPFolder, sError, true)) return false;
        if (DeleteAfterGet && !FTPDelete(file, sFTPFolder, sError)) return false;
    }
    if (!refusal.empty()) {
        sError = refusal;
        return false;
    }
    return true;
}

}  // namespace corvalin::ftp
