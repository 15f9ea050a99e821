#include "platform/db/desktop_file.h"

#include <sqlite3.h>

#include <string>

#include "platform/com/com_error.h"

namespace corvalin::db {

namespace {

// The files SQLite keeps beside a database while a session works on it.
constexpr const char* kSiblings[] = {"-journal", "-wal", "-shm"};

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

}  // namespace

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
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc == SQLITE_OK) {
            // No waiting: a session that holds the file now will not let go of it for us.
            sqlite3_busy_timeout(db, 0);
            // The exclusive lock plays back a rollback journal left behind and fails while
            // any other session holds a lock; leaving write-ahead-log mode fails while any
            // other session has the file open in it, and moves the log into the file.
            rc = sqlite3_exec(db, "BEGIN EXCLUSIVE; ROLLBACK", nullptr, nullptr, nullptr);
            bool busy = IsBusy(rc);
            if (rc == SQLITE_OK) {
                // The mode that holds afterwards: a log another session still uses stays.
                std::string mode;
                rc = sqlite3_exec(
                    db, "PRAGMA journal_mode=DELETE",
                    [](void* out, int columns, char** values, char**) {
                        if (columns > 0 && values[0]) *static_cast<std::string*>(out) = values[0];
                        return 0;
                    },
                    &mode, nullptr);
                busy = IsBusy(rc) || (rc == SQLITE_OK && mode == "wal");
            }
            sqlite3_close_v2(db);
            if (busy) RaiseInUse(path, source);
            // Any other failure (not a SQLite file, a damaged one, no rights to write it):
            // the file is replaced all the same, and its leftovers removed below.
        } else {
            sqlite3_close_v2(db);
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

}  // namespace corvalin::db
