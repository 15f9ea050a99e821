#include "platform/os/named_semaphore.h"

#include <fcntl.h>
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

#include "platform/os/ipc_namespace.h"

namespace corvalin::os {

namespace {

// Where glibc keeps POSIX shared memory and named semaphores.
constexpr const char* kShmFolder = "/dev/shm/";
// Room for "sem." and ".lock" within a file name of 255 bytes.
constexpr size_t kMaxSystemName = 240;
constexpr off_t kGuardByte = 0;
constexpr off_t kHoldersByte = 1;
constexpr off_t kMaxCountOffset = 8;
// A count is raised at most this often in one call: far above any use, it only bounds the
// loop when a caller passes a huge increment.
constexpr int kMaxCountLimit = 1 << 20;

std::string LockName(const std::string& systemName) {
    return systemName + ".lock";
}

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

// True when the object behind `st` is this user's own and nobody else may touch it. An object
// of the right name that another account made first (or opened up) is never used: its owner
// could change the scheduler's state through it.
bool OwnedPrivately(const struct stat& st) {
    return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Opens the lock file without O_CREAT first: a sticky shared folder refuses O_CREAT on
// another user's file. The file is this user's alone (mode 0600).
int OpenLockFile(const std::string& lockName, bool create) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = ::shm_open(lockName.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !OwnedPrivately(st)) {
                ::close(fd);
                errno = EACCES;
                return -1;
            }
            return fd;
        }
        if (errno != ENOENT || !create) return -1;
        fd = ::shm_open(lockName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    errno = EAGAIN;
    return -1;
}

// True when `fd` is still the file at the lock file's name (a closing last holder may have
// removed it while this opener waited for the guard).
bool StillLinked(int fd, const std::string& lockName) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0) return false;
    if (::stat((std::string(kShmFolder) + lockName.substr(1)).c_str(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Opens the lock file and takes its guard byte, retrying when the file was removed meanwhile.
int OpenAndGuard(const std::string& lockName, std::string& error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = OpenLockFile(lockName, true);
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
        if (StillLinked(fd, lockName)) return fd;
        ::close(fd);
    }
    error = "the semaphore kept being removed while it was opened";
    return -1;
}

int ReadMax(int fd) {
    int32_t value = 0;
    if (::pread(fd, &value, sizeof value, kMaxCountOffset) != sizeof value) return 0;
    return value;
}

void WriteMax(int fd, int value) {
    int32_t stored = value;
    if (::pwrite(fd, &stored, sizeof stored, kMaxCountOffset) != sizeof stored) {
        // The maximum then falls back to each opener's own value; nothing else is lost.
    }
}

}  // namespace

std::string NamedSemaphore::SystemNameFor(std::string_view name, SemaphoreScope scope) {
    if (name.empty()) return {};
    // Both scopes are per user: the runner and the programs that control it run as one user,
    // and two users' schedulers must neither meet nor be able to change each other.
    // The user's token makes the name one no other account can know, so none can make
    // the objects first and keep this user's scheduler from starting.
    const std::string token = IpcUserToken();
    if (token.empty()) return {};
    std::string result = "/" + IpcNamePrefix() + token + ".";
    result += scope == SemaphoreScope::Global ? "Global." : "Local.";
    result += std::to_string(::geteuid()) + ".";
    for (char c : name) {
        if (Allowed(c)) {
            result += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            result += hex;
        }
    }
    if (result.size() > kMaxSystemName) return {};
    return result;
}

NamedSemaphore::~NamedSemaphore() {
    Close();
}

NamedSemaphore::NamedSemaphore(NamedSemaphore&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      sem_(std::exchange(other.sem_, nullptr)),
      name_(std::move(other.name_)),
      scope_(other.scope_),
      systemName_(std::move(other.systemName_)),
      max_(other.max_) {}

NamedSemaphore& NamedSemaphore::operator=(NamedSemaphore&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        sem_ = std::exchange(other.sem_, nullptr);
        name_ = std::move(other.name_);
        scope_ = other.scope_;
        systemName_ = std::move(other.systemName_);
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
    const std::string systemName = SystemNameFor(name, scope);
    if (systemName.empty()) return fail("unusable semaphore name");
    maxCount = std::clamp(maxCount, 1, kMaxCountLimit);
    initialCount = std::clamp(initialCount, 0, maxCount);

    const std::string lockName = LockName(systemName);
    const int fd = OpenAndGuard(lockName, why);
    if (fd < 0) return fail(why);

    sem_t* sem = ::sem_open(systemName.c_str(), O_CREAT, 0600, 0);
    if (sem == SEM_FAILED) {
        why = std::strerror(errno);
        ::close(fd);
        return fail(why);
    }
    // A semaphore that another account created under this name is refused like its lock file.
    struct stat semStat {};
    if (::stat((std::string(kShmFolder) + "sem." + systemName.substr(1)).c_str(), &semStat) != 0 ||
        !OwnedPrivately(semStat)) {
        ::sem_close(sem);
        ::close(fd);
        return fail("the semaphore belongs to another user");
    }

    int max = maxCount;
    if (LockByte(fd, kHoldersByte, F_WRLCK, false)) {
        // Nobody holds it: whatever count is left belongs to a holder that has gone.
        while (::sem_trywait(sem) == 0) {
        }
        for (int i = 0; i < initialCount; ++i) ::sem_post(sem);
        WriteMax(fd, maxCount);
        LockByte(fd, kHoldersByte, F_RDLCK, false);  // converted in place, never released
    } else if (LockByte(fd, kHoldersByte, F_RDLCK, false)) {
        const int stored = ReadMax(fd);
        if (stored >= 1) max = stored;
    } else {
        why = std::strerror(errno);
        ::sem_close(sem);
        ::close(fd);
        return fail(why);
    }
    UnlockByte(fd, kGuardByte);

    fd_ = fd;
    sem_ = sem;
    name_ = std::string(name);
    scope_ = scope;
    systemName_ = systemName;
    max_ = max;
    return true;
}

void NamedSemaphore::Close() {
    if (fd_ < 0) return;
    const std::string lockName = LockName(systemName_);
    if (LockByte(fd_, kGuardByte, F_WRLCK, true)) {
        UnlockByte(fd_, kHoldersByte);
        if (!OthersHold(fd_) && StillLinked(fd_, lockName)) {
            ::sem_unlink(systemName_.c_str());
            ::shm_unlink(lockName.c_str());
        }
    }
    ::sem_close(sem_);
    ::close(fd_);  // drops the guard as well
    Reset();
}

void NamedSemaphore::Reset() {
    fd_ = -1;
    sem_ = nullptr;
    max_ = 0;
}

bool NamedSemaphore::Release(int count, int* previous) {
    if (fd_ < 0 || count < 1) return false;
    if (!LockByte(fd_, kGuardByte, F_WRLCK, true)) return false;
    bool ok = false;
    int value = 0;
    if (::sem_getvalue(sem_, &value) == 0 && count <= max_ - value) {
        for (int i = 0; i < count; ++i) ::sem_post(sem_);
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
    bool ok = ::sem_getvalue(sem_, &current) == 0;
    while (ok && current > value) {
        if (::sem_trywait(sem_) != 0 && errno != EINTR && errno != EAGAIN) ok = false;
        ok = ok && ::sem_getvalue(sem_, &current) == 0;
    }
    for (; ok && current < value; ++current) ok = ::sem_post(sem_) == 0;
    UnlockByte(fd_, kGuardByte);
    return ok;
}

bool NamedSemaphore::TryAcquire() {
    if (!sem_) return false;
    for (;;) {
        if (::sem_trywait(sem_) == 0) return true;
        if (errno != EINTR) return false;
    }
}

int NamedSemaphore::Value() const {
    if (!sem_) return -1;
    // A shared hold of the guard: a count being set (SetValue) is read before or after.
    const bool guarded = fd_ >= 0 && LockByte(fd_, kGuardByte, F_RDLCK, true);
    int value = 0;
    const bool read = ::sem_getvalue(sem_, &value) == 0;
    if (guarded) UnlockByte(fd_, kGuardByte);
    if (!read) return -1;
    return std::max(value, 0);
}

int NamedSemaphore::MaxValue() const {
    return fd_ < 0 ? -1 : max_;
}

int NamedSemaphore::HolderCount() const {
    if (fd_ < 0) return -1;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    std::ifstream locks("/proc/locks");
    if (!locks) return -1;
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%lu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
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

bool NamedSemaphore::IsHeld(std::string_view name, SemaphoreScope scope) {
    const std::string systemName = SystemNameFor(name, scope);
    if (systemName.empty()) return false;
    const int fd = OpenLockFile(LockName(systemName), false);
    if (fd < 0) return false;
    const bool held = OthersHold(fd);
    ::close(fd);
    return held;
}

}  // namespace corvalin::os
