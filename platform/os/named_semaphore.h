#pragma once
// Named counting semaphores shared by every process of one user, with the lifetime of the
// kernel semaphores the system was designed around: a semaphore exists while some process
// holds it open, and the next opener after the last holder has gone (closed it, ended or
// crashed) finds it fresh, at its initial count, with the maximum count it asked for.
//
// Each semaphore is one small file (mode 0600) in the user's private folder of inter-process
// objects (IpcFolder, ipc_namespace.h), mapped by every holder:
//   - a process-shared semaphore inside it carries the count;
//   - two open-file-description locks on it: byte 0 serialises opening, closing and raising
//     the count; byte 1 is held shared by every holder. An opener that can lock byte 1
//     exclusively knows nobody holds the semaphore and resets it. The kernel drops a dead
//     process's locks, so a crashed holder never keeps a stale count alive. The file also
//     keeps the maximum count set by the creator.
// The last holder to close removes the file.
//
// Names: a name is "Global" or "Local"; both are this user's only (the runner and the
// programs that control it run under one account) and are made into the file name
// "[namespace prefix]<Global|Local>.<name>.sem" (IpcNamePrefix, ipc_namespace.h);
// characters other than letters, digits, '_', '-' and '.' are written as %XX. Every session of
// the user finds the same files whatever its runtime folder, and as the folder is the user's
// alone, no other account can make them first or see their names. A name that is empty, or
// whose file name would be too long, cannot be opened, and neither can a file of the right
// name that is not this user's private one: Open fails with "the semaphore belongs to another
// user" and changes nothing.
//
// Thread safety: one NamedSemaphore object belongs to one thread at a time; any number of
// objects, in one process or many, may hold the same semaphore.
#include <string>
#include <string_view>

namespace corvalin::os {

enum class SemaphoreScope { Global, Local };

struct SemaphoreBlock;  // a semaphore's file as its holders map it

class NamedSemaphore {
  public:
    NamedSemaphore() = default;
    ~NamedSemaphore();
    NamedSemaphore(NamedSemaphore&& other) noexcept;
    NamedSemaphore& operator=(NamedSemaphore&& other) noexcept;
    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;

    // Opens the semaphore, creating it (or resetting the one a dead process left) at
    // `initialCount` with `maxCount` when no process holds it; otherwise the existing count
    // and the creator's maximum stand. Counts are clamped: initial to 0..max, max to >= 1.
    // A semaphore already open here is closed first. Returns false, with the reason in
    // `error` when given, when the name is unusable or the system refuses.
    bool Open(std::string_view name, SemaphoreScope scope, int initialCount, int maxCount,
              std::string* error = nullptr);
    // Stops holding the semaphore; the last holder removes it. Nothing when not open.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The descriptor that stands for the holding (the semaphore's file); -1 when not open.
    int NativeHandle() const { return fd_; }

    const std::string& Name() const { return name_; }
    SemaphoreScope Scope() const { return scope_; }
    // "Global\<name>" or "Local\<name>".
    std::string FullName() const;
    // The semaphore's file.
    const std::string& FilePath() const { return path_; }

    // Raises the count by `count` (>= 1). False when not open or when the count would pass
    // the maximum (the count is then unchanged). `previous` receives the count before.
    bool Release(int count = 1, int* previous = nullptr);
    // Sets the count to `value` (clamped to 0..maximum) in one step: Value in any process
    // reads the count before or after, never one on the way. False when not open.
    bool SetValue(int value);
    // Lowers the count by one when it is above zero; never waits. False when it was zero
    // or the semaphore is not open.
    bool TryAcquire();
    // The current count (never one that SetValue passes through); -1 when not open.
    int Value() const;
    // The maximum count; -1 when not open.
    int MaxValue() const;
    // The number of holders (open NamedSemaphore objects in all processes); -1 when not
    // open or when the system's lock list cannot be read.
    int HolderCount() const;

    // True when some process holds the semaphore open. Never creates a semaphore.
    static bool IsHeld(std::string_view name, SemaphoreScope scope);
    // The file a semaphore would have; empty (with the reason in `error` when given) when the
    // name is unusable or the user's private folder cannot be used.
    static std::string FilePathFor(std::string_view name, SemaphoreScope scope,
                                   std::string* error = nullptr);

  private:
    void Reset();

    int fd_ = -1;                      // the semaphore's file; -1 when not open
    SemaphoreBlock* block_ = nullptr;  // the file, mapped
    std::string name_;
    SemaphoreScope scope_ = SemaphoreScope::Global;
    std::string path_;
    int max_ = 0;
};

}  // namespace corvalin::os
