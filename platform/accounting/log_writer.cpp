#include "platform/accounting/log_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace corvalin::accounting {

namespace {

// Tabs and line breaks would split the entry into fields or lines the log view reads apart.
void AppendClean(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n' || c == '\t') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += " | ";
        } else {
            out.push_back(c);
        }
    }
}

bool WriteFully(int fd, const std::string& data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Opens `path` with `flags` and takes the exclusive lock on the file that is at the path
// once the lock is held (another writer may rotate the file away while we wait). Returns
// the descriptor, or -1.
int OpenLocked(const std::string& path, int flags) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd);
            return -1;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            return fd;
        }
        ::close(fd);  // rotated away meanwhile: open the new file
    }
    return -1;
}

}  // namespace

std::string LogWriter::Source() const {
    std::lock_guard lock(mutex_);
    return source_;
}

void LogWriter::SetSource(std::string source) {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
}

std::string LogWriter::FilePath() const {
    std::lock_guard lock(mutex_);
    return filePath_;
}

void LogWriter::SetFilePath(std::string path) {
    std::lock_guard lock(mutex_);
    filePath_ = std::move(path);
}

int32_t LogWriter::MaxKB() const {
    std::lock_guard lock(mutex_);
    return maxKB_;
}

void LogWriter::SetMaxKB(int32_t kilobytes) {
    std::lock_guard lock(mutex_);
    maxKB_ = kilobytes < 0 ? 0 : kilobytes;
}

std::string LogWriter::FormatLine(com::OleDate when, int32_t level, std::string_view source,
                                  std::string_view text) {
    int y, mo, d, h, mi, s;
    when.ToCivil(y, mo, d, h, mi, s);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    std::string line = stamp;
    line += '\t';
    line += std::to_string(level);
    line += '\t';
    AppendClean(line, source);
    line += '\t';
    AppendClean(line, text);
    return line;
}

void LogWriter::Write(int32_t level, std::string_view text) {
    std::string path, source;
    int32_t maxKB;
    {
        std::lock_guard lock(mutex_);
        path = filePath_;
        source = source_;
        maxKB = maxKB_;
    }
    if (path.empty()) return;

    std::string line = FormatLine(com::DefaultClock().Now(), level, source, text);
    line += "\r\n";

    const int fd = OpenLocked(path, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) return;
    int target = fd;
    int fresh = -1;
    struct stat st {};
    if (maxKB > 0 && ::fstat(fd, &st) == 0 && st.st_size > int64_t(maxKB) * 1024) {
        // Still holding the lock on the full file: move it aside and write to a new one.
        // Writers waiting on the old file notice the move and reopen the path.
        const std::string old = path + "-old";
        if (::rename(path.c_str(), old.c_str()) == 0) {
            fresh = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fresh >= 0) {
                ::flock(fresh, LOCK_EX);
                target = fresh;
            }
        }
    }
    WriteFully(target, line);
    if (fresh >= 0) ::close(fresh);
    ::close(fd);
}

void LogWriter::Clear() {
    const std::string path = FilePath();
    if (path.empty()) return;
    const int fd = OpenLocked(path, O_WRONLY | O_CREAT);
    if (fd < 0) return;
    if (::ftruncate(fd, 0) != 0) {
        // Nothing to do: the file keeps its content.
    }
    ::close(fd);
}

}  // namespace corvalin::accounting
