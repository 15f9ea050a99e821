/*
 * Appends timestamped entries to a log file on disk, moves the file aside once it outgrows its
 * limit, and can empty or export it. SetName comes first: it cleans the name, creates folder and
 * file, and fixes the path that the other operations depend on. Until then, entries and clearing
 * do nothing and exporting returns the empty text. No descriptor is kept between calls, so each
 * call works on whatever file is at that path at that moment.
 */
#include "engine/run/cv_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/accounting/library_root.h"
#include "platform/com/clock.h"
#include "platform/os/file_error.h"
#include "platform/os/paths.h"

namespace corvalin::engine {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogSource = "Corvalin:cvLog";

// Zero-pads to two digits, so 7 gives "07" and the timestamps have a fixed width.
std::string TwoDigits(int v) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", v);
    return buffer;
}

}  // namespace

std::string cvLog::LogFolder() {
    const std::string common = accounting::LibraryRoot::ForThread()->CommonDataFolder();
    return os::JoinWindowsPath(common, "Dravenhollow\\Corvalin\\Logs").string();
}

// Replaces one character for one, so the length is kept but different names can meet: "a/b" and
// "a:b" both become "a b" and share one file.
std::string cvLog::CleanName(const std::string& name) {
    std::string cleaned = name;
    for (char& c : cleaned) {
        switch (c) {
            case '\\':
            case '/':
            case ':':
            case '*':
            case '?':
            case '"':
            case '<':
            case '>':
            case '|':
            case '\0':
                c = ' ';
                break;
            default:
                break;
        }
    }
    return cleaned;
}

void cvLog::SetName(const std::string& name) {
    const std::string cleaned = CleanName(name);
    const fs::path folder = LogFolder();
    // The folder lies under the common data folder, which the data-folder override of the
    // engine does not create; a missing folder must not make every entry fail.
    os::MakeFolders(folder);
    const fs::path file = folder / (cleaned + ".Log");
    os::EnsureFileExists(file, kLogSource);
    // Assigned only after the folder and file steps, so an error raised there leaves the previous
    // name and path in force.
    name_ = cleaned;
    path_ = file.string();
}

std::string cvLog::FormatLine(com::OleDate when, int32_t priority, int32_t statusCode,
                              const std::string& description, const std::string& source) {
    int y, mo, d, h, mi, s;
    when.ToCivil(y, mo, d, h, mi, s);
    std::string line = std::to_string(y) + "-" + TwoDigits(mo) + "-" + TwoDigits(d) + " " +
                       TwoDigits(h) + ":" + TwoDigits(mi) + ":" + TwoDigits(s);
    line +=
        '\t' + std::to_string(priority) + '\t' + std::to_string(statusCode) + '\t' + source + '\t';
    for (char c : description) {
        // CR and LF are replaced separately, so "a\r\nb" becomes "a |  | b"; the entry stays on
        // one physical line.
        if (c == '\r' || c == '\n')
            line += " | ";
        else
            line += c;
    }
    return line;
}

com::Variant cvLog::Clear() {
    if (path_.empty()) return {};
    // Without O_CREAT a missing file stays missing; a failed open is ignored.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return {};
}

void cvLog::LogEntry(int32_t priority, int32_t statusCode, const std::string& description,
                     const std::string& source) {
    if (path_.empty()) return;
    const std::string line =
        FormatLine(com::DefaultClock().Now(), priority, statusCode, description, source) + "\r\n";
    // O_APPEND with one write keeps lines of concurrent writers whole.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t done = 0;
    // Resumes after a short write and retries when a signal interrupts; any other failure ends the
    // loop, leaving what was already written.
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    struct stat info {};
    const bool sized = ::fstat(fd, &info) == 0;
    ::close(fd);
    // The size includes the entry just written. With a limit of 200, a file of 200000 bytes stays
    // and one of 200001 is moved.
    if (sized && double(info.st_size) / 1000.0 > double(maxKB_)) {
        // rename replaces an older copy in one step; a failure leaves the log growing until a
        // later entry succeeds.
        std::error_code ignored;
        fs::rename(path_, path_ + "-old", ignored);
    }
}

std::string cvLog::SaveAs(const std::string& path) {
    try {
        std::ifstream in(path_, std::ios::binary);
        if (path_.empty() || !in) return {};
        std::ostringstream text;
        text << in.rdbuf();
        // The whole log is in memory before the target is truncated, so the target may even be the
        // log's own file.
        in.close();
        os::EnsureFileExists(path, kLogSource);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) return {};
        // Lines end at CR LF, CR or LF; each is written back with CR LF.
        const std::string all = text.str();
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find_first_of("\r\n", start);
            if (end == std::string::npos) end = all.size();
            out << all.substr(start, end - start) << "\r\n";
            // Steps over the LF of a CR LF pair so it does not count as an extra empty line:
            // "a\r\nb" is written as "a\r\nb\r\n".
            if (end < all.size() && all[end] == '\r' && end + 1 < all.size() &&
                all[end + 1] == '\n')
                ++end;
            start = end + 1;
        }
        out.close();
        // Closing flushes the buffer, so a write that fails only then is still reported as the
        // empty text.
        if (!out) return {};
        return path;
    } catch (...) {
        return {};
    }
}

}  // namespace corvalin::engine
