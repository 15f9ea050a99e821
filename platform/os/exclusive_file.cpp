#include "platform/os/exclusive_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/com/clock.h"
#include "platform/com/com_error.h"

namespace corvalin::os {
namespace {

namespace fs = std::filesystem;

// A holder that renames a new file into place between our open and our lock leaves us
// locking a file that is no longer at the path; we then simply open again. This bounds
// that loop in case something keeps replacing the file without taking the lock.
constexpr int kMaxStaleReopens = 1000;
// Writers replace the file whole, so a new file at the path means the holders are taking
// turns, not keeping it: the wait starts again, up to this many times the allowed attempts.
constexpr int kMaxWaitsWhileOthersWrite = 10;

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId& other) const { return dev == other.dev && ino == other.ino; }
};

FileId IdOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

bool SameFileAtPath(int fd, const fs::path& path) {
    struct stat held {
    }, current{};
    if (::fstat(fd, &held) != 0) return false;
    if (::stat(path.c_str(), &current) != 0) return false;
    return held.st_dev == current.st_dev && held.st_ino == current.st_ino;
}

bool WritableHere(const fs::path& path) {
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string ReadWhole(int fd, const fs::path& path, const std::string& source) {
    std::string content;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseFileError(errno, path, source);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    return content;
}

void WriteWhole(int fd, std::string_view content, const fs::path& path, const std::string& source) {
    const char* p = content.data();
    size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseFileError(errno, path, source);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void SyncFolder(const fs::path& folder) {
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;  // the rename is done; a folder we cannot open to sync is no error
    ::fsync(dfd);
    ::close(dfd);
}

// Writes `content` to a new file beside `path` and renames it over `path`. Returns the
// descriptor of the new file, locked, when `keepLocked`; else closes it and returns -1.
// `modeFrom` (may be -1) gives the permission bits to keep; a file that was not there gets
// those `access` says.
int ReplaceFile(const fs::path& path, std::string_view content, int modeFrom, bool keepLocked,
                NewFileAccess access, const std::string& source) {
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    std::string name = path.filename().string();
    name.insert(0, 1, '.');
    name.append(".XXXXXX");
    std::string temp = (folder / name).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) RaiseFileError(errno, path, source);
    try {
        // Nobody else knows this file yet, so the lock is immediate; it makes the new file
        // locked the moment it appears at the path.
        if (keepLocked && ::flock(fd, LOCK_EX) != 0) RaiseFileError(errno, path, source);
        struct stat st {};
        if (modeFrom >= 0 && ::fstat(modeFrom, &st) == 0) {
            ::fchmod(fd, st.st_mode & 07777);
        } else if (::stat(path.c_str(), &st) == 0) {
            ::fchmod(fd, st.st_mode & 07777);
        } else if (access == NewFileAccess::ByUmask) {
            mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
        }  // else the temporary file's own 0600 stands
        WriteWhole(fd, content, path, source);
        if (::fsync(fd) != 0) RaiseFileError(errno, path, source);
        if (::rename(temp.c_str(), path.c_str()) != 0) RaiseFileError(errno, path, source);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    SyncFolder(folder);
    if (keepLocked) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

ExclusiveFile ExclusiveFile::Open(const fs::path& path, AccessMode mode,
                                  const LockOptions& options) {
    com::Clock& clock = options.clock ? *options.clock : com::DefaultClock();
    const int flags = O_CLOEXEC | (mode == AccessMode::Read ? O_RDONLY : (O_RDWR | O_CREAT));
    int failures = 0;
    int allFailures = 0;
    int reopens = 0;
    FileId lastHeld;
    for (;;) {
        int fd = ::open(path.c_str(), flags, 0600);
        if (fd < 0) RaiseFileError(errno, path, options.source);
        // A file this process may only read is never written by it, so its reader needs no
        // place among the writers (who replace the file whole): reading it without the lock
        // means no other account that can open it can keep the program from reading it.
        if (mode == AccessMode::Read && !WritableHere(path))
            return ExclusiveFile(path, fd, mode, options.source);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            const FileId held = IdOf(fd);
            ::close(fd);
            if (error != EWOULDBLOCK) RaiseFileError(error, path, options.source);
            // A poller only gets in between two turns of a busy writer by chance; as long as
            // the writers keep replacing the file the wait is not given up on.
            if (failures > 0 && !(held == lastHeld)) failures = 0;
            lastHeld = held;
            if (++failures >= options.attempts ||
                ++allFailures >= options.attempts * kMaxWaitsWhileOthersWrite)
                RaiseFileError(EWOULDBLOCK, path, options.source);
            clock.SleepFor(options.delay);
            continue;
        }
        if (!SameFileAtPath(fd, path)) {
            ::close(fd);
            if (++reopens > kMaxStaleReopens) RaiseFileError(EWOULDBLOCK, path, options.source);
            continue;
        }
        return ExclusiveFile(path, fd, mode, options.source);
    }
}

ExclusiveFile::ExclusiveFile(fs::path path, int fd, AccessMode mode, std::string source)
    : path_(std::move(path)), fd_(fd), mode_(mode), source_(std::move(source)) {}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_),
      source_(std::move(other.source_)) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    if (this != &other) {
        Close();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        mode_ = other.mode_;
        source_ = std::move(other.source_);
    }
    return *this;
}

ExclusiveFile::~ExclusiveFile() {
    Close();
}

void ExclusiveFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the last descriptor releases the flock
        fd_ = -1;
    }
}

std::string ExclusiveFile::ReadAll() const {
    if (fd_ < 0) com::RaiseError(err::kBadFileMode, source_, "File is not open: " + path_.string());
    return ReadWhole(fd_, path_, source_);
}

void ExclusiveFile::WriteAll(std::string_view content) {
    if (fd_ < 0 || mode_ != AccessMode::Write)
        com::RaiseError(err::kBadFileMode, source_,
                        "Bad file mode: " + path_.string() + " is not open for writing");
    int replacement = ReplaceFile(path_, content, fd_, true, NewFileAccess::UserOnly, source_);
    // The old file is gone from the path; openers waiting on it will find it stale and
    // reopen, meeting the lock we already hold on the new one.
    ::close(fd_);
    fd_ = replacement;
}

std::string ReadFileExclusive(const fs::path& path, const LockOptions& options) {
    return ExclusiveFile::Open(path, AccessMode::Read, options).ReadAll();
}

std::string ReadFileUnlocked(const fs::path& path, const std::string& source) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) RaiseFileError(errno, path, source);
    try {
        std::string content = ReadWhole(fd, path, source);
        ::close(fd);
        return content;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

void WriteFileExclusive(const fs::path& path, std::string_view content,
                        const LockOptions& options) {
    ExclusiveFile::Open(path, AccessMode::Write, options).WriteAll(content);
}

void UpdateFileExclusive(
    const fs::path& path,
    const std::function<std::optional<std::string>(const std::string& current)>& change,
    const LockOptions& options) {
    ExclusiveFile file = ExclusiveFile::Open(path, AccessMode::Write, options);
    std::optional<std::string> updated = change(file.ReadAll());
    if (updated) file.WriteAll(*updated);
}

void WriteFileAtomic(const fs::path& path, std::string_view content, const std::string& source,
                     NewFileAccess access) {
    ReplaceFile(path, content, -1, false, access, source);
}

}  // namespace corvalin::os
