#include "platform/db/desktop_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/com_error.h"

namespace corvalin::db {

namespace {

// The files SQLite keeps beside a database while a session works on it.
constexpr const char* kSiblings[] = {"-journal", "-wal", "-shm"};

// How often a file left in write-ahead-log mode is tried again.
constexpr auto kLeaveRetryInterval = std::chrono::seconds(1);

bool IsBusy(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

[[noreturn]] void RaiseInUse(const std::filesystem::path& path, const std::string& source) {
    com::RaiseError(com::err::kPermissionDenied, source,
                    "The database file '" + path.string() +
                        "' is in use by another program or task. Close it there (or wait for "
                        "the task to end) and try again.");
}

// A connection of its own on `path` that waits for no lock; null when the file cannot be
// opened for writing.
sqlite3* OpenWithoutWaiting(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 0);
    return db;
}

// The sessions of this process by file, and the files waiting to leave write-ahead-log
// mode. Made once and never destroyed: sessions may close while the process ends.
struct SessionFiles {
    std::mutex mutex;
    std::map<DesktopFileId, int> sessions;
    struct Waiting {
        std::filesystem::path path;
        uint64_t generation = 0;
    };
    std::map<DesktopFileId, Waiting> waiting;
    uint64_t generation = 0;
    bool keeperStarted = false;
    std::condition_variable added;
};

SessionFiles& Files() {
    static auto* files = new SessionFiles;
    return *files;
}

// One attempt, waiting for no lock: whether nothing is left to do for the file.
bool TryLeave(const std::filesystem::path& path, const DesktopFileId& id) {
    {
        SessionFiles& files = Files();
        std::lock_guard lock(files.mutex);
        if (files.sessions.count(id)) return true;
    }
    if (DesktopFileIdOf(path) != id) return true;
    sqlite3* db = OpenWithoutWaiting(path);
    if (!db) return true;
    const bool left = LeaveWriteAheadLogMode(db);
    sqlite3_close_v2(db);
    return left;
}

// Tries the waiting files every second until none is left, then sleeps until one is added.
[[noreturn]] void KeepTryingToLeave() {
    SessionFiles& files = Files();
    std::unique_lock lock(files.mutex);
    for (;;) {
        files.added.wait(lock, [&] { return !files.waiting.empty(); });
        files.added.wait_for(lock, kLeaveRetryInterval);
        const auto round = files.waiting;
        lock.unlock();
        std::vector<std::pair<DesktopFileId, uint64_t>> done;
        for (const auto& [id, entry] : round) {
            if (TryLeave(entry.path, id)) done.emplace_back(id, entry.generation);
        }
        lock.lock();
        for (const auto& [id, generation] : done) {
            auto found = files.waiting.find(id);
            if (found != files.waiting.end() && found->second.generation == generation) {
                files.waiting.erase(found);
            }
        }
    }
}

}  // namespace

std::optional<std::string> ReadDesktopFileHead(const std::filesystem::path& path, size_t size) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        return std::nullopt;
    }
    // The file as SQLite opened it; nothing is read through the database, so no lock is
    // taken and no journal or log is looked at.
    sqlite3_file* file = nullptr;
    sqlite3_int64 length = 0;
    std::optional<std::string> head;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file &&
        file->pMethods && file->pMethods->xFileSize(file, &length) == SQLITE_OK) {
        std::string bytes(std::min<sqlite3_int64>(length, sqlite3_int64(size)), '\0');
        const int rc = bytes.empty()
                           ? SQLITE_OK
                           : file->pMethods->xRead(file, bytes.data(), int(bytes.size()), 0);
        if (rc == SQLITE_OK) head = std::move(bytes);
    }
    sqlite3_close_v2(db);
    return head;
}

bool LeaveWriteAheadLogMode(sqlite3* handle) {
    std::string mode;
    const int rc = sqlite3_exec(
        handle, "PRAGMA journal_mode=DELETE",
        [](void* out, int columns, char** values, char**) {
            if (columns > 0 && values[0]) *static_cast<std::string*>(out) = values[0];
            return 0;
        },
        &mode, nullptr);
    return !(IsBusy(rc) || (rc == SQLITE_OK && mode == "wal"));
}

void ClearDesktopFileForReplacement(const std::filesystem::path& path, const std::string& source) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        com::RaiseError(com::err::kPathFileAccessError, source,
                        "'" + path.string() +
                            "' is not a regular file (a folder, pipe, socket or device): a new "
                            "desktop database cannot take its place.");
    }
    if (std::filesystem::is_regular_file(status)) {
        // No waiting: a session that holds the file now will not let go of it for us.
        if (sqlite3* db = OpenWithoutWaiting(path)) {
            // The exclusive lock plays back a rollback journal left behind and fails while
            // any other session holds a lock; leaving write-ahead-log mode fails while any
            // other session has the file open in it, and moves the log into the file.
            const int rc = sqlite3_exec(db, "BEGIN EXCLUSIVE; ROLLBACK", nullptr, nullptr, nullptr);
            const bool busy = IsBusy(rc) || (rc == SQLITE_OK && !LeaveWriteAheadLogMode(db));
            sqlite3_close_v2(db);
            if (busy) RaiseInUse(path, source);
            // Any other failure (not a SQLite file, a damaged one, no rights to write it):
            // the file is replaced all the same, and its leftovers removed below.
        }
    }
    for (const char* suffix : kSiblings) {
        std::filesystem::path sibling = path;
        sibling += suffix;
        std::filesystem::remove(sibling, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) {
            com::RaiseError(com::err::kPathFileAccessError, source,
                            "The file '" + sibling.string() +
                                "' left beside the database cannot be removed: " + ec.message());
        }
    }
}

std::optional<DesktopFileId> DesktopFileIdOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return DesktopFileId{st.st_dev, st.st_ino};
}

void DesktopSessionOpened(const DesktopFileId& id) {
    SessionFiles& files = Files();
    std::lock_guard lock(files.mutex);
    ++files.sessions[id];
}

bool DesktopSessionClosed(const DesktopFileId& id) {
    SessionFiles& files = Files();
    std::lock_guard lock(files.mutex);
    auto found = files.sessions.find(id);
    if (found == files.sessions.end()) return true;
    if (--found->second > 0) return false;
    files.sessions.erase(found);
    return true;
}

void LeaveWriteAheadLogWhenFree(const std::filesystem::path& path, const DesktopFileId& id) {
    if (TryLeave(path, id)) return;
    SessionFiles& files = Files();
    std::lock_guard lock(files.mutex);
    files.waiting[id] = {path, ++files.generation};
    if (!files.keeperStarted) {
        // Never joined: it waits on the shared state, which outlives it.
        std::thread(KeepTryingToLeave).detach();
        files.keeperStarted = true;
    }
    files.added.notify_one();
}

namespace {

// The byte-lock descriptors of this process, one per file, and the bytes its sessions hold.
// Never destroyed, and a descriptor is closed only once its file is gone from the disk.
struct ByteLocks {
    std::mutex mutex;
    struct File {
        int fd = -1;
        std::map<uint64_t, int> held;  // byte -> holders in this process
    };
    std::map<DesktopFileId, File> files;
};

ByteLocks& Locks() {
    static auto* locks = new ByteLocks;
    return *locks;
}

bool LockByte(int fd, short type, uint64_t byte, int command, struct flock* answer = nullptr) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(byte);
    lock.l_len = 1;
    const int rc = ::fcntl(fd, command, &lock);
    if (answer) *answer = lock;
    return rc == 0;
}

// The descriptor of the file at `path` (opened for reading), under the registry's lock;
// descriptors of files removed from the disk since are closed on the way: no other program
// can open those to look at their locks any more.
ByteLocks::File* FileOf(ByteLocks& locks, const std::filesystem::path& path, std::string& why) {
    const std::optional<DesktopFileId> id = DesktopFileIdOf(path);
    if (!id) {
        why = "the file cannot be looked at";
        return nullptr;
    }
    for (auto it = locks.files.begin(); it != locks.files.end();) {
        struct stat info {};
        if (!(it->first == *id) && it->second.held.empty() && ::fstat(it->second.fd, &info) == 0 &&
            info.st_nlink == 0) {
            ::close(it->second.fd);
            it = locks.files.erase(it);
        } else {
            ++it;
        }
    }
    ByteLocks::File& file = locks.files[*id];
    if (file.fd < 0) {
        file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (file.fd >= 0 && (::fstat(file.fd, &info) != 0 || info.st_dev != id->device ||
                             info.st_ino != id->inode)) {
            // Replaced between the look and the opening: a descriptor of another file must
            // not stand for this one.
            ::close(file.fd);
            file.fd = -1;
            errno = ESTALE;
        }
        if (file.fd < 0) {
            why = std::strerror(errno);
            locks.files.erase(*id);
            return nullptr;
        }
    }
    return &file;
}

}  // namespace

bool HoldDesktopByteLock(const std::filesystem::path& path, uint64_t byte, std::string& why) {
    ByteLocks& locks = Locks();
    std::lock_guard lock(locks.mutex);
    ByteLocks::File* file = FileOf(locks, path, why);
    if (!file) return false;
    if (file->held[byte]++ > 0) return true;
    if (!LockByte(file->fd, F_RDLCK, byte, F_OFD_SETLK)) {
        why = std::strerror(errno);
        file->held.erase(byte);
        return false;
    }
    return true;
}

void ReleaseDesktopByteLock(const std::filesystem::path& path, uint64_t byte) {
    ByteLocks& locks = Locks();
    std::lock_guard lock(locks.mutex);
    const std::optional<DesktopFileId> id = DesktopFileIdOf(path);
    for (auto& [fileId, file] : locks.files) {
        if (id && !(fileId == *id)) continue;
        auto found = file.held.find(byte);
        if (found == file.held.end() || --found->second > 0) continue;
        file.held.erase(found);
        LockByte(file.fd, F_UNLCK, byte, F_OFD_SETLK);
        if (id) break;
    }
}

std::optional<bool> DesktopByteLockHeld(const std::filesystem::path& path, uint64_t byte) {
    ByteLocks& locks = Locks();
    std::lock_guard lock(locks.mutex);
    std::string why;
    ByteLocks::File* file = FileOf(locks, path, why);
    if (!file) return std::nullopt;
    if (file->held.count(byte)) return true;
    struct flock answer {};
    if (!LockByte(file->fd, F_WRLCK, byte, F_OFD_GETLK, &answer)) return std::nullopt;
    return answer.l_type != F_UNLCK;
}

}  // namespace corvalin::db
