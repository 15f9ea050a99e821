#pragma once
// clsIPC: one named semaphore of the machine, for the task manager's shared state
// (shared_data.h): open or create it, read its count and maximum, raise and lower the count,
// close it. It is a thin layer over os::NamedSemaphore, which gives the semaphore the
// lifetime of a kernel object (it exists while some process holds it; the next opener after
// the last holder finds it at its initial count) and makes it usable by every user.
//
// Initialize on an object that already holds a semaphore opens the new holding before it
// lets go of the old one, so re-initialising never drops the value of a semaphore this
// process alone holds.
//
// "Handle security" is kept as a flag: a protected holding is not given up by a close that
// does not ask to remove the protection. The end of the object always lets go.
//
// Thread safety: an object belongs to one thread.
#include <cstdint>
#include <string>

#include "platform/os/named_semaphore.h"

namespace corvalin::service {

class clsIPC {
  public:
    clsIPC() = default;
    ~clsIPC();
    clsIPC(const clsIPC&) = delete;
    clsIPC& operator=(const clsIPC&) = delete;

    // The holding's descriptor; 0 when not open.
    int32_t SemaphoreHandle() const;
    bool IsOpen() const { return semaphore_.IsOpen(); }
    int32_t SemMaxCount() const { return maxCount_; }
    int32_t SemInitialCount() const { return initialCount_; }
    bool IsSemGlobal() const { return global_; }
    bool SemaphoreSecurityEnabled() const { return protected_; }
    void SetSemaphoreSecurityEnabled(bool on);
    // The cleaned name and its full form ("Global\" or "Local\" followed by the name).
    const std::string& SemaphoreName() const { return name_; }
    std::string SemaphoreFullName() const;

    // Opens (or creates) the semaphore. SemName loses every backslash (the caller's text
    // too) and is cut to 260 characters; a blank name returns False. Counts: a negative
    // initial count becomes 0, a maximum below 1 becomes 1; an existing semaphore keeps its
    // creator's maximum, which is read back.
    bool Initialize(std::string& SemName, int32_t SemInitialCount, int32_t SemMaxCount,
                    bool SemGlobal, bool EnableHandleSecurity);
    // True when some process holds a semaphore of that name.
    bool IsSemaphore(std::string SemName, bool SemGlobal) const;
    // Raises the count; False without a holding or beyond the maximum.
    bool Increment(int32_t IncrementSize, int32_t& RetPreviousVal);
    // Sets the count in one step (no reader sees a count on the way); False without a
    // holding.
    bool SetCount(int32_t count);
    // Lowers the count by one without waiting; False when it was 0 or nothing is held.
    bool Decrement();
    // -1 without a holding.
    int32_t QueryCurrentValue() const;
    int32_t QueryMaxValue() const;
    // The number of holders in all processes; -1 without a holding or when unknown.
    int32_t QueryHandleCount() const;
    // The full name; empty without a holding.
    std::string QueryName() const;

    // Lets go of the semaphore; a protected holding only when `removeProtection`.
    void CloseSemaphore(bool removeProtection);

    // Why the last Initialize failed (empty after one that worked).
    const std::string& LastError() const { return lastError_; }

  private:
    os::NamedSemaphore semaphore_;
    std::string name_;
    std::string lastError_;
    bool global_ = false;
    int32_t initialCount_ = 0;
    int32_t maxCount_ = 1;
    bool protected_ = false;
};

}  // namespace corvalin::service
