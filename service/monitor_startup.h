#pragma once
// The task manager library's per-thread start-up and its log routine. The first manager
// object of a thread runs the start-up: it creates a CVConfig (which runs the engine's own
// start-up for the thread and so decides the data folder), points the thread's log writer
// at the engine log ("Logs/Corvalin.Log" in the data folder) and writes "Loading".
//
// Thread safety: the state belongs to its thread (com::ModuleState).
#include <cstdint>
#include <memory>
#include <string>

namespace corvalin::accounting {
class LogWriter;
}

namespace corvalin::service {

inline constexpr const char* kMonitorLogSource = "CVMonitor";

struct MonitorThreadState {
    MonitorThreadState();
    std::shared_ptr<accounting::LogWriter> log;
};

// The calling thread's state, built on first use; a failed start-up raises its error.
MonitorThreadState& MonitorState();

// One entry in the engine log with the source "CVMonitor".
void WriteLog(int32_t level, const std::string& text);

}  // namespace corvalin::service
