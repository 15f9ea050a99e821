#pragma once
// The runner program's host: it hosts the scheduler in the background until the scheduler
// is stopped (from any process, through the shared state) or the program is told to end.
//
// Sequence: log "Startup" (source "CVRunner") into the engine log; end at once, after
// logging "Previous instance found, terminating", when another instance of the user runs;
// log the start-up text (no splash window: the runner works without a display); wait the
// delay from the command line; create the manager ("CVMonitor.CVManager", else directly);
// Start it; then sleep a quarter of a second at a time, letting queued calls and events run,
// until the manager reports ShutDown. SIGTERM and SIGINT ask the manager to stop the
// scheduler first, so the ending is the same orderly one: the task under way is cancelled
// (it stops after the row it is on, or at once while it waits to connect, status
// "Canceled") and the program ends once it has.
//
// A Start that could not launch the scheduler ends the host (no ShutDown would ever come).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/signal.h"

namespace corvalin::service {

class CVManager;

inline constexpr const char* kRunnerLogSource = "CVRunner";
inline constexpr std::chrono::milliseconds kDefaultStartupDelay{5000};

// The delay before the manager is created, from the command line text: the number at its
// start in seconds (leading blanks skipped, sign and decimals allowed, the rest ignored).
// Zero, no text, text without a leading number and negative values give 5 seconds; values
// above one day are cut to one day.
std::chrono::milliseconds ParseStartupDelay(std::string_view commandLine);

// One entry in the engine log with the source "CVRunner".
void WriteRunnerLog(int32_t level, const std::string& text);
// An error that ends the program: an error entry in the engine log, and the text on standard
// error.
void WriteFatalError(const std::string& text);

class EventCatcher {
  public:
    explicit EventCatcher(std::chrono::milliseconds delay);
    // Releases the manager.
    ~EventCatcher();
    EventCatcher(const EventCatcher&) = delete;
    EventCatcher& operator=(const EventCatcher&) = delete;

    // The host sequence from the start-up text to "Terminating". Errors are raised.
    void Run();

  private:
    void CreateManager();

    std::chrono::milliseconds delay_;
    std::shared_ptr<CVManager> manager;
    com::ScopedConnection shutDownLink_;
    bool running_ = false;
};

// The program: returns its exit status (0, or 1 after "CVRunner Error: ...").
int RunnerMain(std::string_view commandLine);

}  // namespace corvalin::service
