#include "engine/run/poller.h"

#include <chrono>
#include <exception>
#include <utility>

#include "engine/config/engine_state.h"
#include "engine/run/process_killer.h"
#include "engine/run/work_tracker.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/apartment.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/com/stop_question.h"

namespace corvalin::engine {

namespace {

constexpr std::chrono::milliseconds kPassSleep{500};
constexpr std::chrono::seconds kConnectionTimeout{90};
constexpr std::chrono::seconds kWaitAfterKill{120};
constexpr int32_t kWatchdogLevel = int32_t(0x80040000);

}  // namespace

Poller::Poller() = default;

Poller::~Poller() {
    for (auto& link : links_) link.Disconnect();
}

void Poller::ShutDown() {
    stopRequested_ = true;
    std::shared_ptr<com::Apartment> loop;
    {
        std::lock_guard<std::mutex> lock(loopMutex_);
        loop = loop_.lock();
    }
    if (loop) loop->Wake();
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
    {
        std::lock_guard<std::mutex> lock(loopMutex_);
        loop_ = com::Apartment::Current();
    }
    try {
        PollerLog(0, "Startup");
        Worker = std::make_unique<WorkTracker>();
        links_.clear();
        links_.emplace_back(
            Worker->QBConnectionOpened.Connect([this](bool&) { mTaskReported = true; }));
        links_.emplace_back(
            Worker->TaskError.Connect([this](std::string&) { mTaskReported = true; }));
        links_.emplace_back(Worker->TaskComplete.Connect([this] { mTaskReported = true; }));
        // A worker waiting to connect asks four times a second: a stop reaches it then.
        links_.emplace_back(Worker->StopAsked.Connect([this](bool& stop) { stop = StopAsked(); }));
        Worker->Init();
        stopRequested_ = false;
        canceling_ = false;
        bool readConfig = false;
        // A stop ends the loop once the task it started has ended (Pass cancels it).
        while (!(stopRequested_ && !Worker->PollWorker())) Pass(readConfig);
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
    // A stop asked for meanwhile is answered at once, and so is the end of the task a stop
    // canceled: the loop then ends without waiting out the pass.
    com::sleepAndPumpUntil(kPassSleep,
                           [this] { return stopRequested_ && !(canceling_ && Worker->Busy()); });

    bool stop = stopRequested_;
    bool pause = paused_;
    KeepAlive.Raise(stop, pause, readConfig);
    // A stop, once asked for (here or by ShutDown() from another thread), stays asked for.
    stopRequested_ = stop || stopRequested_;
    stop = stopRequested_;
    paused_ = pause;

    // A re-read asked for during a connection watch is answered now.
    readConfig = readConfig || std::exchange(readConfigAsked_, false);
    if (readConfig) Worker->LoadConfig();
    // Paused means that no task of the scheduler runs: a task under way ends first.
    if (pause && !reportedPaused_ && !Worker->PollWorker()) {
        reportedPaused_ = true;
        PausedEvent.Raise();
    } else if (!pause && reportedPaused_) {
        reportedPaused_ = false;
        Resumed.Raise();
    }
    if (stop) {
        // The running task stops after the row it is on and reports "Canceled"; the loop
        // ends when it has.
        if (Worker->PollWorker()) {
            Worker->Cancel();
            canceling_ = true;
        }
        return;
    }
    if (pause) return;

    mTaskReported = false;
    if (Worker->CheckForWork() && Worker->CurrentTaskUsesCompanyFile()) WatchConnection();
}

bool Poller::StopAsked() {
    if (stopRequested_) return true;
    bool stop = false;
    bool pause = paused_;
    bool readConfig = false;
    KeepAlive.Raise(stop, pause, readConfig);
    // The other answers wait for the next pass; a re-read asked for is kept until then.
    readConfigAsked_ = readConfigAsked_ || readConfig;
    if (stop) stopRequested_ = true;
    return stopRequested_;
}

void Poller::WatchConnection() {
    com::Clock& clock = com::DefaultClock();
    const auto start = clock.Steady();
    while (!mTaskReported && clock.Steady() - start < kConnectionTimeout) {
        com::sleepAndPump(com::kStopPoll);
        // The loop is ending: nothing is left to watch.
        if (!mTaskReported && StopAsked()) return;
    }
    if (mTaskReported) return;
    PollerLog(kWatchdogLevel, "Timeout connecting to QuickBooks, killing QBW32.EXE");
    KillProcess(kQuickBooksProgram);
    const auto killed = clock.Steady();
    while (clock.Steady() - killed < kWaitAfterKill && !StopAsked())
        com::sleepAndPump(com::kStopPoll);
    PollerLog(kWatchdogLevel, "QBW32.EXE Terminated");
}

}  // namespace corvalin::engine
