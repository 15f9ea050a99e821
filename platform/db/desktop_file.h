#pragma once
// Care of a desktop database file (a SQLite file) as a whole: what must happen before a new
// file is put in its place.
#include <filesystem>
#include <string>

namespace corvalin::db {

// Makes way for a new desktop database at `path`, before it is written there. Refuses with
// error 70 ("in use") while another session has the file open in write-ahead-log mode or
// holds a lock on it; otherwise brings any rollback journal or write-ahead log left by a
// session that ended without closing (a killed process) into the old file, and removes
// every "-journal", "-wal" and "-shm" file of the path that is left, so that SQLite never
// applies them to the new file. A path with no file is only cleared of such siblings; a
// file that is no SQLite database is left to be replaced; a path that is no regular file
// (a folder, a pipe, a device) is refused with error 75.
void ClearDesktopFileForReplacement(const std::filesystem::path& path, const std::string& source);

}  // namespace corvalin::db
