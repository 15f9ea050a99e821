#include "engine/run/poller.h"

#include <chrono>
#include <exception>

#include "engine/config/engine_state.h"
#include "engine/run/process_killer.h"
#include "engine/run/work_tracker.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/apartment.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"

namespace corvalin::engine {

namespace {

constexpr std::chrono::milliseconds kPassSleep{500};
constexpr std::chrono::milliseconds kWatchStep{1000};
constexpr std::chrono::seconds kConnectionTimeout{90};
constexpr int kWaitAfterKillSeconds = 120;
constexpr int32_t kWatchdogLevel = int32_t(0x80040000);

}  // namespace

Poller::Poller() = default;

Poller::~Poller() {
    for (auto& link : links_) link.Disconnect();
}

void Poller::PollerLog(int32_t level, const std::string& text) {
    EngineThreadState& state = EngineState();
    if (!state.gLogWriter) {
        state.gLogWriter = std::make_shared<accounting::LogWriter>();
        state.gLogWriter->SetFilePath(state.gLogPath.string());
    }
    state.gLogWriter->SetSource(kPollerSource);
    state.gLogWriter->Write(level, text);
}

void Poller::ExecuteBackground() {
    try {
        PollerLog(0, "Startup");
        Worker = std::make_unique<WorkTracker>();
        links_.clear();
        links_.emplace_back(
            Worker->QBConnectionOpened.Connect([this](bool&) { mTaskReported = true; }));
        links_.emplace_back(
            Worker->TaskError.Connect([this](std::string&) { mTaskReported = true; }));
        links_.emplace_back(Worker->TaskComplete.Connect([this] { mTaskReported = true; }));
        Worker->Init();
        stopRequested_ = false;
        bool readConfig = false;
        while (!stopRequested_) Pass(readConfig);
        PollerLog(0, "Shutdown");
    } catch (...) {
        std::string message;
        try {
            throw;
        } catch (const com::ComError& e) {
            message = e.description;
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
            message = "Unknown error";
        }
        try {
            ErrorExit.Raise(message);
        } catch (...) {
        }
        return;
    }
    ShutDownEvent.Raise();
}

void Poller::Pass(bool& readConfig) {
    com::sleepAndPump(kPassSleep);

    const bool wasPaused = paused_;
    const bool stopBefore = stopRequested_;
    bool stop = stopBefore;
    bool pause = paused_;
    KeepAlive.Raise(stop, pause, readConfig);
    // A ShutDown() from another thread while the handlers ran must not be lost.
    stopRequested_ = stop || (stopRequested_ && !stopBefore);
    paused_ = pause;

    if (readConfig) Worker->LoadConfig();
    if (pause != wasPaused) {
        if (pause)
            PausedEvent.Raise();
        else
            Resumed.Raise();
    }
    // A task started now would be cut off by the end of the loop's host.
    if (pause || stop) return;

    mTaskReported = false;
    if (Worker->CheckForWork() && Worker->CurrentTaskUsesCompanyFile()) WatchConnection();
}

void Poller::WatchConnection() {
    com::Clock& clock = com::DefaultClock();
    const auto start = clock.Steady();
    while (!mTaskReported && clock.Steady() - start < kConnectionTimeout) {
        com::sleepAndPump(kWatchStep);
    }
    if (mTaskReported) return;
    PollerLog(kWatchdogLevel, "Timeout connecting to QuickBooks, killing QBW32.EXE");
    KillProcess(kQuickBooksProgram);
    for (int i = 0; i < kWaitAfterKillSeconds; ++i) com::sleepAndPump(kWatchStep);
    PollerLog(kWatchdogLevel, "QBW32.EXE Terminated");
}

}  // namespace corvalin::engine
