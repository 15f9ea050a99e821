#include "service/shared_data.h"

#include <string>

#include "platform/com/com_error.h"
#include "service/monitor_startup.h"

namespace corvalin::service {

namespace {

constexpr int32_t kMaxCount = 10;

[[noreturn]] void Raise(const std::string& description) {
    com::RaiseError(kManagerError, kManagerSource, description);
}

}  // namespace

void RaiseCantInitialize(const clsIPC& ipc, const std::string& name) {
    // The error's text is the system's own; why it failed goes into the log beside it.
    try {
        WriteLog(kManagerError, "Semaphore " + name + ": " + ipc.LastError());
    } catch (...) {
    }
    Raise("Can't initialize semaphore: " + name);
}

SharedData::SharedData() = default;
SharedData::~SharedData() = default;

clsIPC& SharedData::EnsureSemaphore(std::unique_ptr<clsIPC>& slot, const char* name) {
    if (!slot) slot = std::make_unique<clsIPC>();
    // Opened once and held for this object's life: every access sees the live semaphore.
    if (!slot->IsOpen()) {
        std::string semName = name;
        if (!slot->Initialize(semName, 0, kMaxCount, true, true)) RaiseCantInitialize(*slot, name);
    }
    return *slot;
}

int32_t SharedData::ReadCount(clsIPC& ipc) {
    const int32_t count = ipc.QueryCurrentValue();
    if (count < 0) Raise("Can't read semaphore: " + ipc.SemaphoreName());
    return count;
}

CVMgrStateEnum SharedData::State() {
    clsIPC& ipc = EnsureSemaphore(state_, kStateSemaphore);
    const int32_t count = ReadCount(ipc);
    if (count > cvStateExecutingTask) Raise("Invalid semaphor state");
    return static_cast<CVMgrStateEnum>(count);
}

void SharedData::SetState(CVMgrStateEnum state) {
    clsIPC& ipc = EnsureSemaphore(state_, kStateSemaphore);
    const bool known = state >= cvStateRunning && state <= cvStateExecutingTask;
    // One step: a reader never sees a state nobody set (idle on the way from running to
    // paused would make a waiting Pause fail).
    if (!ipc.SetCount(known ? state : cvStateIdle))
        Raise("Can't set semaphore: " + ipc.SemaphoreName());
}

bool SharedData::GetFlag(std::unique_ptr<clsIPC>& slot, const char* name) {
    return ReadCount(EnsureSemaphore(slot, name)) != 0;
}

void SharedData::SetFlag(std::unique_ptr<clsIPC>& slot, const char* name, bool on) {
    clsIPC& ipc = EnsureSemaphore(slot, name);
    if (!on) {
        if (!ipc.SetCount(0)) Raise("Can't set semaphore: " + ipc.SemaphoreName());
        return;
    }
    int32_t previous = 0;
    if (ReadCount(ipc) == 0) ipc.Increment(1, previous);
}

bool SharedData::Paused() {
    return GetFlag(paused_, kPausedSemaphore);
}
void SharedData::SetPaused(bool on) {
    SetFlag(paused_, kPausedSemaphore, on);
}
bool SharedData::ShutDown() {
    return GetFlag(shutDown_, kShutDownSemaphore);
}
void SharedData::SetShutDown(bool on) {
    SetFlag(shutDown_, kShutDownSemaphore, on);
}
bool SharedData::ReadConfig() {
    return GetFlag(readConfig_, kReadConfigSemaphore);
}
void SharedData::SetReadConfig(bool on) {
    SetFlag(readConfig_, kReadConfigSemaphore, on);
}

}  // namespace corvalin::service
