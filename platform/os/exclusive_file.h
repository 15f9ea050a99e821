#pragma once
// Exclusive access to a file shared between processes (the configuration file, the task
// status file, INI files). Every opener, reader or writer, takes an exclusive flock on the
// file; an opener that finds it held waits and tries again, and gives up with error 70
// ("Permission denied") after a fixed number of attempts. A missing file opened for reading
// is error 53 at once, without retries. A file this process may not write is read without
// the lock (it never writes it, and writers replace files whole), so another account that
// holds a lock on a file it can read never keeps the program from reading it.
//
// Writes replace the whole file atomically: the text goes to a temporary file in the same
// folder, is flushed to disk, and is renamed over the old file, so a reader never sees a
// half-written file and a crash leaves the old content. The lock is held from Open to
// Close, so a read-change-write made through one ExclusiveFile cannot interleave with
// another holder's.
//
// Where to start: ReadFileExclusive / WriteFileExclusive / UpdateFileExclusive for one-shot
// use; ExclusiveFile for a lock held across several steps.
//
// Thread safety: an ExclusiveFile belongs to one thread at a time. Two ExclusiveFile objects
// on the same path exclude each other whether they live in one process or two.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/file_error.h"

namespace corvalin::com {
class Clock;
}

namespace corvalin::os {

enum class AccessMode {
    Read,   // the file must exist (error 53 when missing)
    Write,  // the file is created, empty, when missing; WriteAll replaces it
};

struct LockOptions {
    // Attempts made while another holder keeps the file; the last failure raises 70.
    int attempts = 20;
    // Wait between two attempts.
    std::chrono::milliseconds delay{100};
    // Clock used for the waits; nullptr means com::DefaultClock().
    com::Clock* clock = nullptr;
    // Source of the errors raised.
    std::string source = kDefaultSource;
};

class ExclusiveFile {
  public:
    // Opens `path` and locks it against every other opener, retrying as LockOptions says.
    // Raises ComError 70 when the file stays held, 53/76 when it (or its folder) is missing,
    // 75 for other refusals. Nothing is left open after a failed open.
    static ExclusiveFile Open(const std::filesystem::path& path, AccessMode mode,
                              const LockOptions& options = {});

    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;
    ~ExclusiveFile();

    // The whole content of the file as bytes.
    std::string ReadAll() const;

    // Replaces the whole content (temporary file, fsync, rename; the file's permission bits
    // are kept, and a file made by this open gets 0600). The lock stays held on the new file.
    // Write mode only (else error 54).
    void WriteAll(std::string_view content);

    // Releases the lock. Also done by the destructor.
    void Close();

    bool IsOpen() const { return fd_ >= 0; }
    const std::filesystem::path& Path() const { return path_; }

  private:
    ExclusiveFile(std::filesystem::path path, int fd, AccessMode mode, std::string source);

    std::filesystem::path path_;
    int fd_ = -1;
    AccessMode mode_ = AccessMode::Read;
    std::string source_;
};

// Reads the whole file under the lock (53 when missing).
std::string ReadFileExclusive(const std::filesystem::path& path, const LockOptions& options = {});

// Reads the whole file without any lock (53 when missing): for files the program only reads
// and that are only ever replaced whole, where a reader sees the old or the new file.
std::string ReadFileUnlocked(const std::filesystem::path& path,
                             const std::string& source = kDefaultSource);

// Replaces the whole file under the lock, creating it (0600) when missing.
void WriteFileExclusive(const std::filesystem::path& path, std::string_view content,
                        const LockOptions& options = {});

// Read-change-write under one lock: `change` receives the current content (empty for a
// new file) and returns the new content, or nothing to leave the file as it is. When
// `change` throws, the file is left untouched and the error passes to the caller, so a
// file whose content cannot be understood is never saved over.
void UpdateFileExclusive(
    const std::filesystem::path& path,
    const std::function<std::optional<std::string>(const std::string& current)>& change,
    const LockOptions& options = {});

// The permission bits of a file that WriteFileAtomic makes where none was (a file that was
// there keeps its own).
enum class NewFileAccess {
    UserOnly,  // 0600: the programs' own files under the user's data
    ByUmask,   // 0666 less the process's umask: files the user places and shares as they like
};

// Atomic whole-file replace without the shared-file lock (temporary file in the same
// folder, fsync, rename), for files no other process writes.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view content,
                     const std::string& source = kDefaultSource,
                     NewFileAccess access = NewFileAccess::UserOnly);

}  // namespace corvalin::os
