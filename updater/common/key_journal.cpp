#include "updater/common/key_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/accounting/library_root.h"
#include "platform/db/connection.h"
#include "platform/os/paths.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecoveryFolder = "Dravenhollow\\QRP\\Recovery";
constexpr const char* kExtension = ".keys";
constexpr size_t kSlot = 512;
// Slots allocated at a time.
constexpr size_t kChunk = 64;
// Room kept in a slot for the company's key, which is known only after the send.
constexpr size_t kNewKeyRoom = 100;
constexpr char kPending = 'K';
constexpr char kDone = 'D';

[[noreturn]] void RaiseJournal(const std::string& what, int error) {
    RaiseUpdaterError("The company's new keys cannot be recorded (" + what + ": " +
                      std::strerror(error) + "); nothing more is sent");
}

bool Clean(std::string_view text) {
    return text.find_first_of(std::string_view("\t\n\0", 3)) == std::string_view::npos;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string Trim(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

uint64_t Fnv1a(std::string_view text) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

bool WriteAt(int fd, const char* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A slot's entry; false when the slot holds none (free, done or torn).
bool ParseSlot(const char* slot, KeyJournal::Entry& entry) {
    if (slot[0] != kPending) return false;
    const std::string_view text(slot, ::strnlen(slot, kSlot));
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t tab = text.find('\t', start);
        if (tab == std::string_view::npos || tab > end) {
            parts.emplace_back(text.substr(start, end - start));
            break;
        }
        parts.emplace_back(text.substr(start, tab - start));
        start = tab + 1;
    }
    if (parts.size() != 5 || parts[4].empty()) return false;
    entry.keyKind = std::atoi(parts[1].c_str());
    entry.table = parts[2];
    entry.oldKey = parts[3];
    entry.newKey = parts[4];
    return true;
}

}  // namespace

std::string MirrorJournalId(std::string_view connectionString) {
    // A desktop file is named by its full path, however the string names it (a bare path,
    // a Jet string, the driver's own); a server database by the string's settings, less
    // those that change without making another mirror (password, time-outs).
    auto fileName = [](std::string_view path) -> std::string {
        std::error_code error;
        const fs::path file(std::string{path});
        if (path.empty() || !fs::is_regular_file(file, error)) return {};
        const fs::path full = fs::weakly_canonical(file, error);
        return "file:" + (error ? file.string() : full.string());
    };
    std::string normal;
    if (connectionString.find('=') == std::string_view::npos) normal = fileName(connectionString);
    if (normal.empty()) {
        std::string settings;
        size_t start = 0;
        while (start <= connectionString.size()) {
            size_t end = connectionString.find(';', start);
            if (end == std::string_view::npos) end = connectionString.size();
            const std::string_view part = connectionString.substr(start, end - start);
            const size_t equals = part.find('=');
            const std::string key = Lower(Trim(part.substr(0, equals)));
            const std::string value =
                equals == std::string_view::npos ? std::string() : Trim(part.substr(equals + 1));
            if (key == "database" || key == "data source" || key == "dbq") {
                const std::string file = fileName(value);
                if (!file.empty()) {
                    normal = file;
                    break;
                }
            }
            if (!key.empty() && key != "pwd" && key != "password" && key != "timeout" &&
                key != "connect timeout") {
                settings += key + "=" + value + ";";
            }
            start = end + 1;
        }
        if (normal.empty()) normal = settings;
    }
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(Fnv1a(normal)));
    return id;
}

fs::path KeyJournalFolder() {
    UpdaterThreadState& state = UpdaterState();
    const fs::path root =
        os::JoinWindowsPath(state.libraryRoot->CommonDataFolder(), kRecoveryFolder);
    return root / MirrorJournalId(state.DbConnection()->ConnectionString());
}

KeyJournal::KeyJournal(fs::path folder) : folder_(std::move(folder)) {}

KeyJournal::~KeyJournal() {
    Close();
}

bool KeyJournal::Fits(std::string_view table, std::string_view oldKey) {
    return Clean(table) && Clean(oldKey) && table.size() + oldKey.size() + 16 + kNewKeyRoom < kSlot;
}

void KeyJournal::Open() {
    if (!os::MakeFolders(folder_)) RaiseJournal(folder_.string(), errno ? errno : EACCES);
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
    const std::string name =
        std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" + std::to_string(++counter);
    // Made and locked under a name recovery does not look at, then put in place: a
    // recovery never meets a run's file unlocked.
    const fs::path temp = folder_ / ("." + name);
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) RaiseJournal(temp.string(), errno);
    if (::flock(fd, LOCK_EX) != 0 ||
        ::rename(temp.c_str(), (folder_ / (name + kExtension)).c_str()) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        RaiseJournal(temp.string(), error);
    }
    fd_ = fd;
    path_ = folder_ / (name + kExtension);
    used_ = capacity_ = pending_ = 0;
    SyncFolder(folder_);
}

void KeyJournal::Reserve() {
    if (fd_ < 0) Open();
    if (used_ < capacity_) return;
    const int error = ::posix_fallocate(fd_, static_cast<off_t>(capacity_ * kSlot),
                                        static_cast<off_t>(kChunk * kSlot));
    if (error != 0) RaiseJournal(path_.string(), error);
    if (::fsync(fd_) != 0) RaiseJournal(path_.string(), errno);
    capacity_ += kChunk;
}

size_t KeyJournal::Record(std::string_view table, int32_t keyKind, std::string_view oldKey,
                          std::string_view newKey) {
    Reserve();
    std::string text = std::string(1, kPending) + "\t" + std::to_string(keyKind) + "\t" +
                       std::string(table) + "\t" + std::string(oldKey) + "\t" +
                       std::string(newKey) + "\n";
    if (!Clean(table) || !Clean(oldKey) || !Clean(newKey) || newKey.empty() ||
        text.size() > kSlot) {
        RaiseUpdaterError("The company's new key " + std::string(newKey) +
                          " cannot be recorded for " + std::string(oldKey));
    }
    text.resize(kSlot, '\0');
    const size_t entry = used_;
    // The room was allocated before the send: this write needs no new space.
    if (!WriteAt(fd_, text.data(), kSlot, static_cast<off_t>(entry * kSlot)) ||
        ::fdatasync(fd_) != 0) {
        RaiseJournal(path_.string(), errno);
    }
    ++used_;
    ++pending_;
    return entry;
}

void KeyJournal::Done(size_t entry) {
    if (fd_ < 0 || entry >= used_) return;
    // Not flushed: an entry found pending again is applied again, which finds nothing to do.
    if (WriteAt(fd_, &kDone, 1, static_cast<off_t>(entry * kSlot)) && pending_ > 0) --pending_;
}

void KeyJournal::Close() {
    if (fd_ < 0) return;
    if (pending_ == 0) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

void KeyJournal::Recover(const fs::path& folder, std::string_view table,
                         const std::function<void(const Entry&)>& apply) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return;
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(folder, error)) {
        if (item.path().extension() == kExtension) files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        // A run that still holds its file records and applies its keys itself.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        std::vector<char> slot(kSlot);
        bool pending = false;
        for (off_t offset = 0;; offset += kSlot) {
            const ssize_t n = ::pread(fd, slot.data(), kSlot, offset);
            if (n < static_cast<ssize_t>(kSlot)) break;
            Entry entry;
            if (!ParseSlot(slot.data(), entry)) continue;
            if (LowerText(entry.table) != LowerText(table)) {
                pending = true;
                continue;
            }
            apply(entry);  // an error leaves this entry and the file as they are
            WriteAt(fd, &kDone, 1, offset);
        }
        if (!pending) ::unlink(file.c_str());
    }
}

}  // namespace corvalin::updater
