#pragma once
// Care of a desktop database file (a SQLite file) as a whole: reading its header, what must
// happen before a new file is put in its place, and the mode the file is left in once the
// last session of this process on it has closed.
//
// POSIX file locks belong to the process and the file: closing any descriptor of the file
// drops every lock the process holds on it, the ones SQLite holds for the sessions of this
// process among them. Another program would then take those sessions for gone, settle the
// write-ahead log into the file and remove it under them, and their later commits would be
// lost. So nothing here opens a database file but through SQLite, which keeps a descriptor
// of a file open until its own last lock on it goes.
#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct sqlite3;

namespace corvalin::db {

// The first `size` bytes of the file at `path` (fewer when the file is shorter), read
// through SQLite's own file layer; nothing when the file cannot be opened for reading.
std::optional<std::string> ReadDesktopFileHead(const std::filesystem::path& path, size_t size);

// Makes way for a new desktop database at `path`, before it is written there. Refuses with
// error 70 ("in use") while another session has the file open in write-ahead-log mode or
// holds a lock on it; otherwise brings any rollback journal or write-ahead log left by a
// session that ended without closing (a killed process) into the old file, and removes
// every "-journal", "-wal" and "-shm" file of the path that is left, so that SQLite never
// applies them to the new file. A path with no file is only cleared of such siblings; a
// file that is no SQLite database is left to be replaced; a path that is no regular file
// (a folder, a pipe, a device) is refused with error 75.
void ClearDesktopFileForReplacement(const std::filesystem::path& path, const std::string& source);

// A file by device and inode: one file whatever path names it.
struct DesktopFileId {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const DesktopFileId&) const = default;
};

// The file `path` names now; nothing when it cannot be looked at.
std::optional<DesktopFileId> DesktopFileIdOf(const std::filesystem::path& path);

// The sessions of this process on each desktop file. Closed returns whether the session was
// the last one of this process on the file.
void DesktopSessionOpened(const DesktopFileId& id);
bool DesktopSessionClosed(const DesktopFileId& id);

// Takes the database of `handle` out of write-ahead-log mode (moving the log into the file
// and removing it) without waiting for any lock. Returns false when the file stays in that
// mode because another connection, of this process or another program, has it open; true
// when it left the mode, was not in it, or cannot be changed by this connection (a file it
// may only read, a damaged one).
bool LeaveWriteAheadLogMode(sqlite3* handle);

// For the last session of this process on the file at `path`, closed while another program
// still had the file open: the file leaves write-ahead-log mode as soon as no other program
// has it open, tried at once and then every second on a thread of this process for as long
// as the process runs. Given up when a session of this process opens the file again (its
// closing takes over), when `path` names another file or none, and when the file cannot be
// changed by this process.
void LeaveWriteAheadLogWhenFree(const std::filesystem::path& path, const DesktopFileId& id);

// Byte locks of a desktop file that live as long as their holder's process: what a session of
// this process holds there tells another process that the holder still runs, and no guess on
// time is needed, since the kernel drops the lock when the process ends however it ends. The
// bytes lie far beyond any SQLite locks or ever stores, and the locks are shared read locks
// on a descriptor of their own (open-file-description locks, not the process's POSIX locks).
// That descriptor is kept open while the file exists: closing any descriptor of the file
// would drop the POSIX locks SQLite holds for the sessions of this process.
//
// Hold: false when the file cannot be opened (its error in `why`). Held: true while a
// session of this process or a process of any user that can open the file holds the byte;
// nothing when the file cannot be looked at.
bool HoldDesktopByteLock(const std::filesystem::path& path, uint64_t byte, std::string& why);
void ReleaseDesktopByteLock(const std::filesystem::path& path, uint64_t byte);
std::optional<bool> DesktopByteLockHeld(const std::filesystem::path& path, uint64_t byte);
// The first byte of the range those locks use.
inline constexpr uint64_t kFirstOwnerByte = uint64_t(1) << 62;

}  // namespace corvalin::db
