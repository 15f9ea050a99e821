#include "platform/db/desktop_file.h"

#include <sqlite3.h>
#include <sys/stat.h>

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

}  // namespace corvalin::db
