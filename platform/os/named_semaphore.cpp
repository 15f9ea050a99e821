#include "platform/os/named_semaphore.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/com/com_error.h"
#include "platform/os/ipc_namespace.h"

namespace corvalin::os {

// The file's content, mapped by every holder. Bytes 0 and 1 carry only the locks.
struct SemaphoreBlock {
    char lockBytes[8];
    int32_t max;
    int32_t reserved;
    sem_t sem;
};

namespace {

// Room for the folder's own name within a file name of 255 bytes.
constexpr size_t kMaxFileName = 240;
constexpr off_t kGuardByte = 0;
constexpr off_t kHoldersByte = 1;
// A count is raised at most this often in one call: far above any use, it only bounds the
// loop when a caller passes a huge increment.
constexpr int kMaxCountLimit = 1 << 20;

bool Allowed(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// Sets an open-file-description lock on one byte; `wait` blocks until it is granted.
bool LockByte(int fd, off_t byte, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void UnlockByte(int fd, off_t byte) {
    LockByte(fd, byte, F_UNLCK, false);
}

// True when another open file description holds a lock on the holders byte.
bool OthersHold(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kHoldersByte;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;  // unknown: assume held
    return lock.l_type != F_UNLCK;
}

// True when the file behind `st` is this user's own and nobody else may touch it. The folder
// is private, so anything else was put there by hand; it is never used.
bool OwnedPrivately(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

int OpenFile(const std::string& path, bool create) {
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !OwnedPrivately(st)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// True when `fd` is still the file at `path` (a closing last holder may have removed it
// while this opener waited for the guard).
bool StillLinked(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0) return false;
    if (::lstat(path.c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Opens the file and takes its guard byte, retrying when the file was removed meanwhile.
int OpenAndGuard(const std::string& path, std::string& error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = OpenFile(path, true);
        if (fd < 0) {
            error =
                errno == EACCES ? "the semaphore belongs to another user" : std::strerror(errno);
            return -1;
        }
        if (!LockByte(fd, kGuardByte, F_WRLCK, true)) {
            error = std::strerror(errno);
            ::close(fd);
            return -1;
        }
        if (StillLinked(fd, path)) return fd;
        ::close(fd);
    }
    error = "the semaphore kept being removed while it was opened";
    return -1;
}

// Maps the shared block of a file whose guard is held, making the file large enough first.
SemaphoreBlock* MapBlock(int fd, std::string& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_size < static_cast<off_t>(sizeof(SemaphoreBlock)) &&
                                  ::ftruncate(fd, sizeof(SemaphoreBlock)) != 0)) {
        error = std::strerror(errno);
        return nullptr;
    }
    void* block =
        ::mmap(nullptr, sizeof(SemaphoreBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (block == MAP_FAILED) {
        error = std::strerror(errno);
        return nullptr;
    }
    return static_cast<SemaphoreBlock*>(block);
}

std::string FileName(std::string_view name, SemaphoreScope scope) {
    std::string result = IpcNamePrefix();
    result += scope == SemaphoreScope::Global ? "Global." : "Local.";
    for (char c : name) {
        if (Allowed(c)) {
            result += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            result += hex;
        }
    }
    result += ".sem";
    return result;
}

}  // namespace

std::string NamedSemaphore::FilePathFor(std::string_view name, SemaphoreScope scope,
                                        std::string* error) {
    if (name.empty()) {
        if (error) *error = "unusable semaphore name";
        return {};
    }
    const std::string file = FileName(name, scope);
    if (file.size() > kMaxFileName) {
        if (error) *error = "unusable semaphore name";
        return {};
    }
    // Both scopes are per user: the runner and the programs that control it run as one user,
    // and two users' schedulers must neither meet nor be able to change each other. The
    // user's private folder holds the files, so no other account can make them first.
    try {
        return (IpcFolder() / file).string();
    } catch (const com::ComError& e) {
        if (error) *error = e.description;
        return {};
    }
}

NamedSemaphore::~NamedSemaphore() {
    Close();
}

NamedSemaphore::NamedSemaphore(NamedSemaphore&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      block_(std::exchange(other.block_, nullptr)),
      name_(std::move(other.name_)),
      scope_(other.scope_),
      path_(std::move(other.path_)),
      max_(other.max_) {}

NamedSemaphore& NamedSemaphore::operator=(NamedSemaphore&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        block_ = std::exchange(other.block_, nullptr);
        name_ = std::move(other.name_);
        scope_ = other.scope_;
        path_ = std::move(other.path_);
        max_ = other.max_;
    }
    return *this;
}

std::string NamedSemaphore::FullName() const {
    return (scope_ == SemaphoreScope::Global ? "Global\\" : "Local\\") + name_;
}

bool NamedSemaphore::Open(std::string_view name, SemaphoreScope scope, int initialCount,
                          int maxCount, std::string* error) {
    Close();
    std::string why;
    auto fail = [&](std::string reason) {
        if (error) *error = std::move(reason);
        return false;
    };
    const std::string path = FilePathFor(name, scope, &why);
    if (path.empty()) return fail(why);
    maxCount = std::clamp(maxCount, 1, kMaxCountLimit);
    initialCount = std::clamp(initialCount, 0, maxCount);

    const int fd = OpenAndGuard(path, why);
    if (fd < 0) return fail(why);
    SemaphoreBlock* block = MapBlock(fd, why);
    if (!block) {
        ::close(fd);
        return fail(why);
    }

    int max = maxCount;
    if (LockByte(fd, kHoldersByte, F_WRLCK, false)) {
        // Nobody holds it: whatever count is left belongs to a holder that has gone.
        if (::sem_init(&block->sem, 1, static_cast<unsigned>(initialCount)) != 0) {
            why = std::strerror(errno);
            ::munmap(block, sizeof(SemaphoreBlock));
            ::close(fd);
            return fail(why);
        }
        block->max = maxCount;
        LockByte(fd, kHoldersByte, F_RDLCK, false);  // converted in place, never released
    } else if (LockByte(fd, kHoldersByte, F_RDLCK, false)) {
        if (block->max >= 1) max = block->max;
    } else {
        why = std::strerror(errno);
        ::munmap(block, sizeof(SemaphoreBlock));
        ::close(fd);
        return fail(why);
    }
    UnlockByte(fd, kGuardByte);

    fd_ = fd;
    block_ = block;
    name_ = std::string(name);
    scope_ = scope;
    path_ = path;
    max_ = max;
    return true;
}

void NamedSemaphore::Close() {
    if (fd_ < 0) return;
    if (LockByte(fd_, kGuardByte, F_WRLCK, true)) {
        UnlockByte(fd_, kHoldersByte);
        if (!OthersHold(fd_) && StillLinked(fd_, path_)) ::unlink(path_.c_str());
    }
    ::munmap(block_, sizeof(SemaphoreBlock));
    ::close(fd_);  // drops the guard as well
    Reset();
}

void NamedSemaphore::Reset() {
    fd_ = -1;
    block_ = nullptr;
    max_ = 0;
}

bool NamedSemaphore::Release(int count, int* previous) {
    if (fd_ < 0 || count < 1) return false;
    if (!LockByte(fd_, kGuardByte, F_WRLCK, true)) return false;
    bool ok = false;
    int value = 0;
    if (::sem_getvalue(&block_->sem, &value) == 0 && count <= max_ - value) {
        for (int i = 0; i < count; ++i) ::sem_post(&block_->sem);
        if (previous) *previous = value;
        ok = true;
    }
    UnlockByte(fd_, kGuardByte);
    return ok;
}

bool NamedSemaphore::SetValue(int value) {
    if (fd_ < 0) return false;
    value = std::clamp(value, 0, max_);
    if (!LockByte(fd_, kGuardByte, F_WRLCK, true)) return false;
    // Under the guard, which readers take too: nobody sees the counts on the way.
    int current = 0;
    bool ok = ::sem_getvalue(&block_->sem, &current) == 0;
    while (ok && current > value) {
        if (::sem_trywait(&block_->sem) != 0 && errno != EINTR && errno != EAGAIN) ok = false;
        ok = ok && ::sem_getvalue(&block_->sem, &current) == 0;
    }
    for (; ok && current < value; ++current) ok = ::sem_post(&block_->sem) == 0;
    UnlockByte(fd_, kGuardByte);
    return ok;
}

bool NamedSemaphore::TryAcquire() {
    if (!block_) return false;
    for (;;) {
        if (::sem_trywait(&block_->sem) == 0) return true;
        if (errno != EINTR) return false;
    }
}

int NamedSemaphore::Value() const {
    if (!block_) return -1;
    // A shared hold of the guard: a count being set (SetValue) is read before or after.
    const bool guarded = fd_ >= 0 && LockByte(fd_, kGuardByte, F_RDLCK, true);
    int value = 0;
    const bool read = ::sem_getvalue(&block_->sem, &value) == 0;
    if (guarded) UnlockByte(fd_, kGuardByte);
    if (!read) return -1;
    return std::max(value, 0);
}

int NamedSemaphore::MaxValue() const {
    return fd_ < 0 ? -1 : max_;
}

namespace {

// The holders of the file `device` ("major:minor:inode") in one pass over /proc/locks.
int CountHolders(const char* device) {
    std::ifstream locks("/proc/locks");
    if (!locks) return -1;
    // "1: OFDLCK ADVISORY  READ  -1 00:19:1234 1 1"
    int count = 0;
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string id, kind, advisory, mode, pid, file, start, end;
        fields >> id >> kind;
        if (kind == "->") continue;  // a waiter, not a holder
        fields >> advisory >> mode >> pid >> file >> start >> end;
        if (kind == "OFDLCK" && mode == "READ" && file == device && start == "1" && end == "1")
            ++count;
    }
    return count;
}

}  // namespace

int NamedSemaphore::HolderCount() const {
    if (fd_ < 0) return -1;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%lu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    // The kernel hands the lock table out a page at a time, and between pages other processes
    // take and drop locks: a line can be skipped or shown twice. Two passes that agree are a
    // count that held.
    int count = CountHolders(device);
    for (int pass = 0; pass < 20 && count >= 0; ++pass) {
        const int again = CountHolders(device);
        if (again == count) break;
        count = again;
    }
    return count;
}

bool NamedSemaphore::IsHeld(std::string_view name, SemaphoreScope scope) {
    const std::string path = FilePathFor(name, scope);
    if (path.empty()) return false;
    const int fd = OpenFile(path, false);
    if (fd < 0) return false;
    const bool held = OthersHold(fd);
    ::close(fd);
    return held;
}

}  // namespace corvalin::os
