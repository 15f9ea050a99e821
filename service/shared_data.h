#pragma once
// SharedData: the scheduler's state and the three requests to it, shared by every process of
// the machine as the counts of four named semaphores in the global namespace:
//
//   "CVMon2State"      State       0 idle, 1 running, 2 paused, 3 executing a task
//   "CVMon2Paused"     Paused      pause requested (count 1 or more)
//   "CVMon2ShutDown"   ShutDown    shut-down requested
//   "CVMon2ReadConfig" ReadConfig  re-read of the configuration requested
//
// Each semaphore is created with count 0 and maximum 10 and exists while some process holds
// it: when every holder has gone, the next access finds idle and False again. This object
// holds each semaphore from its first access to its end.
//
// A write sets the count in one step under the semaphore's own lock, which readers take
// too: a reader elsewhere sees the value before or after, never one on the way (idle on
// the way from running to paused).
//
// Errors (ComError 0x80040000, source "CVManager"): "Can't initialize semaphore: <name>"
// when the semaphore cannot be opened or created, "Invalid semaphor state" for a state count
// above 3, "Can't read semaphore: <name>" when a count cannot be read and "Can't set
// semaphore: <name>" when a count cannot be set.
//
// Thread safety: an object belongs to one thread; objects in several threads or processes
// share the values.
#include <cstdint>
#include <memory>
#include <string>

#include "service/cls_ipc.h"

namespace corvalin::service {

enum CVMgrStateEnum : int32_t {
    cvStateIdle = 0,
    cvStateRunning = 1,
    cvStatePaused = 2,
    cvStateExecutingTask = 3,
};

inline constexpr const char* kStateSemaphore = "CVMon2State";
inline constexpr const char* kPausedSemaphore = "CVMon2Paused";
inline constexpr const char* kShutDownSemaphore = "CVMon2ShutDown";
inline constexpr const char* kReadConfigSemaphore = "CVMon2ReadConfig";

inline constexpr int32_t kManagerError = int32_t(0x80040000);
inline constexpr const char* kManagerSource = "CVManager";

// Raises "Can't initialize semaphore: " and `name` (kManagerError) for a semaphore whose
// Initialize failed, after logging why.
[[noreturn]] void RaiseCantInitialize(const clsIPC& ipc, const std::string& name);

class SharedData {
  public:
    SharedData();
    ~SharedData();
    SharedData(const SharedData&) = delete;
    SharedData& operator=(const SharedData&) = delete;

    CVMgrStateEnum State();
    // A value outside 1-3 leaves the count at 0 (idle).
    void SetState(CVMgrStateEnum state);
    bool Paused();
    void SetPaused(bool on);
    bool ShutDown();
    void SetShutDown(bool on);
    bool ReadConfig();
    void SetReadConfig(bool on);

  private:
    clsIPC& EnsureSemaphore(std::unique_ptr<clsIPC>& slot, const char* name);
    int32_t ReadCount(clsIPC& ipc);
    bool GetFlag(std::unique_ptr<clsIPC>& slot, const char* name);
    void SetFlag(std::unique_ptr<clsIPC>& slot, const char* name, bool on);

    std::unique_ptr<clsIPC> state_;
    std::unique_ptr<clsIPC> paused_;
    std::unique_ptr<clsIPC> shutDown_;
    std::unique_ptr<clsIPC> readConfig_;
};

}  // namespace corvalin::service
