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
#include <vector>

#include "platform/com/signal.h"

namespace corvalin::service {

class CVManager;

inline constexpr const char* kRunnerLogSource = "CVRunner";
inline constexpr std::chrono::milliseconds kDefaultStartupDelay{5000};

// The delay before the manager is created, from the command line text: the number at its
// start in seconds (leading blanks skipped, sign and decimals allowed, the rest ignored).
// Zero, no text, text without a leading number and negative values give 5 seconds; values
// above one day (however many digits they have) are cut to one day.
std::chrono::milliseconds ParseStartupDelay(std::string_view commandLine);

// What the command line asks: run after a delay, show the usage, or refuse the arguments.
// The runner takes one optional argument, the delay in seconds before the scheduler starts
// (a number such as 3 or 2.5; none or 0 gives 5 seconds); "-h" and "--help" ask for the
// usage. Anything else (a text that is not a number, a negative number, one longer than a
// day, an option it does not know, a second argument) is refused with its reason, so a
// mistyped command line never starts a runner that waits for a delay nobody meant.
struct RunnerCommandLine {
    enum class Action { Run, Help, Refuse };
    Action action = Action::Run;
    std::chrono::milliseconds delay = kDefaultStartupDelay;
    std::string error;  // why the arguments were refused
};
RunnerCommandLine ReadRunnerCommandLine(const std::vector<std::string>& arguments);

// The usage text, ending with a line break.
std::string RunnerUsage();

// Exit status of a refused command line.
inline constexpr int kUsageStatus = 2;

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

// The program, given its arguments (without the program name): returns its exit status (0,
// 1 after "CVRunner Error: ...", kUsageStatus for a refused command line). The usage goes to
// standard output when asked for, to standard error with the reason when the arguments are
// refused; neither starts anything nor writes the log.
int RunnerMain(const std::vector<std::string>& arguments);

}  // namespace corvalin::service
