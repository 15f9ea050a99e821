/*
 * Holds at most one named semaphore for its owner and adds name cleaning, count limits and a flag
 * that blocks an ordinary close. Initialize puts the semaphore in place, and the counting and
 * query calls then pass straight to it. Failure text is recorded by Initialize alone; the other
 * calls report through their return values.
 */
#include "service/cls_ipc.h"

#include <algorithm>
#include <utility>

namespace corvalin::service {

namespace {

constexpr size_t kMaxNameLength = 260;

os::SemaphoreScope ScopeOf(bool global) {
    return global ? os::SemaphoreScope::Global : os::SemaphoreScope::Local;
}

// Backslashes go before the cut, so only bytes that stay count: 262 bytes with two backslashes
// keep the other 260.
void CleanSemaphoreName(std::string& name) {
    std::erase(name, '\\');
    if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
}

// True for an empty string as well, so a name made only of backslashes is blank once cleaned.
bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

}  // namespace

clsIPC::~clsIPC() {
    CloseSemaphore(true);
}

int32_t clsIPC::SemaphoreHandle() const {
    return semaphore_.IsOpen() ? semaphore_.NativeHandle() : 0;
}

void clsIPC::SetSemaphoreSecurityEnabled(bool on) {
    if (semaphore_.IsOpen()) protected_ = on;
}

std::string clsIPC::SemaphoreFullName() const {
    return (global_ ? "Global\\" : "Local\\") + name_;
}

// The caller's SemName is cleaned in place, even on failure. A blank name leaves the current
// semaphore open.
bool clsIPC::Initialize(std::string& SemName, int32_t SemInitialCount, int32_t SemMaxCount,
                        bool SemGlobal, bool EnableHandleSecurity) {
    CleanSemaphoreName(SemName);
    if (IsBlank(SemName)) {
        lastError_ = "blank semaphore name";
        return false;
    }
    name_ = SemName;
    global_ = SemGlobal;
    initialCount_ = std::max<int32_t>(SemInitialCount, 0);
    maxCount_ = std::max<int32_t>(SemMaxCount, 1);

    // The new holding first: letting go of the old one first would remove a semaphore
    // that only this process holds, and its value with it.
    os::NamedSemaphore fresh;
    lastError_.clear();
    if (!fresh.Open(name_, ScopeOf(global_), initialCount_, maxCount_, &lastError_)) {
        // name_ and global_ already describe the new semaphore, so the old one is closed even if
        // protected.
        CloseSemaphore(true);
        return false;
    }
    semaphore_ = std::move(fresh);
    maxCount_ = semaphore_.MaxValue();
    protected_ = EnableHandleSecurity;
    return true;
}

bool clsIPC::IsSemaphore(std::string SemName, bool SemGlobal) const {
    CleanSemaphoreName(SemName);
    if (IsBlank(SemName)) return false;
    return os::NamedSemaphore::IsHeld(SemName, ScopeOf(SemGlobal));
}

// RetPreviousVal is written only on success.
bool clsIPC::Increment(int32_t IncrementSize, int32_t& RetPreviousVal) {
    int previous = 0;
    if (!semaphore_.Release(IncrementSize, &previous)) return false;
    RetPreviousVal = previous;
    return true;
}

bool clsIPC::SetCount(int32_t count) {
    return semaphore_.SetValue(count);
}

bool clsIPC::Decrement() {
    return semaphore_.TryAcquire();
}

int32_t clsIPC::QueryCurrentValue() const {
    return semaphore_.Value();
}

int32_t clsIPC::QueryMaxValue() const {
    return semaphore_.MaxValue();
}

int32_t clsIPC::QueryHandleCount() const {
    return semaphore_.HolderCount();
}

std::string clsIPC::QueryName() const {
    return semaphore_.IsOpen() ? semaphore_.FullName() : std::string();
}

// A forced close also clears the flag, so protection never carries over to a later semaphore.
void clsIPC::CloseSemaphore(bool removeProtection) {
    if (protected_ && !removeProtection) return;
    protected_ = false;
    semaphore_.Close();
}

}  // namespace corvalin::service
