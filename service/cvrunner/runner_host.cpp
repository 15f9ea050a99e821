#include "service/cvrunner/runner_host.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "engine/config/cv_config.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/apartment.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/object_registry.h"
#include "platform/com/stop_question.h"
#include "platform/com/thread_factory.h"
#include "platform/os/single_instance.h"
#include "service/cv_manager.h"

#ifndef CORVALIN_RUNNER_VERSION
#define CORVALIN_RUNNER_VERSION "0.0.0"
#endif

namespace corvalin::service {

namespace {

constexpr std::chrono::milliseconds kDelayStep{50};
constexpr double kMaxDelaySeconds = 24.0 * 60 * 60;
// How long the end of the program waits for worker threads (a task that is still running).
constexpr std::chrono::seconds kThreadGrace{10};

volatile std::sig_atomic_t gStopRequested = 0;

extern "C" void OnStopSignal(int) {
    gStopRequested = 1;
}

accounting::LogWriter& RunnerLog() {
    static accounting::LogWriter writer;
    return writer;
}

}  // namespace

std::chrono::milliseconds ParseStartupDelay(std::string_view commandLine) {
    double seconds = com::Val(commandLine);
    if (!std::isfinite(seconds) || seconds <= 0) return kDefaultStartupDelay;
    seconds = std::min(seconds, kMaxDelaySeconds);
    return std::chrono::milliseconds(static_cast<int64_t>(std::nearbyint(seconds * 1000)));
}

void WriteRunnerLog(int32_t level, const std::string& text) {
    RunnerLog().SetSource(kRunnerLogSource);
    RunnerLog().Write(level, text);
}

void WriteFatalError(const std::string& text) {
    WriteRunnerLog(-1, text);
    // Also where the service manager keeps what the program says: the log may be what failed
    // (a data folder that cannot be made), or not be known yet.
    std::fprintf(stderr, "cvrunner: %s\n", text.c_str());
    std::fflush(stderr);
}

EventCatcher::EventCatcher(std::chrono::milliseconds delay) : delay_(delay) {}

EventCatcher::~EventCatcher() {
    shutDownLink_.Disconnect();
    manager.reset();
}

void EventCatcher::CreateManager() {
    try {
        manager = com::CreateObjectAs<CVManager>(kManagerProgID);
    } catch (...) {
        manager.reset();
    }
    if (manager) return;
    try {
        manager = std::make_shared<CVManager>();
    } catch (...) {
        manager.reset();
    }
}

void EventCatcher::Run() {
    // No splash window: the runner has no display. Its text goes to the log instead.
    WriteRunnerLog(0, std::string("Corvalin - Version: ") + CORVALIN_RUNNER_VERSION +
                          " - Service loading ...");
    // The delay in short steps, so that a stop asked for meanwhile ends the program at once.
    for (auto waited = std::chrono::milliseconds(0); waited < delay_ && !gStopRequested;) {
        const auto step = std::min(kDelayStep, delay_ - waited);
        com::sleepAndPump(step);
        waited += step;
    }
    if (gStopRequested) {
        WriteRunnerLog(0, "Stop requested by signal");
        WriteRunnerLog(0, "Terminating");
        return;
    }

    CreateManager();
    WriteRunnerLog(0, "Starting manager");
    if (!manager)
        com::RaiseError(com::err::kObjectNotSet, kRunnerLogSource,
                        "Object variable or With block variable not set");
    shutDownLink_ = manager->ShutDownEvent.Connect([this](std::string&) { running_ = false; });
    const bool started = manager->Start();
    WriteRunnerLog(0, "Manager Started");

    running_ = started;
    bool stopAsked = false;
    // The signal is looked at as often as the task's own waits ask whether to stop, so
    // that a stop ends the running task within a second.
    while (running_) {
        com::sleepAndPump(com::kStopPoll);
        if (gStopRequested && !stopAsked && running_) {
            stopAsked = true;
            WriteRunnerLog(0, "Stop requested by signal");
            try {
                manager->ShutDown();
            } catch (...) {
                running_ = false;  // nothing left to stop
            }
        }
    }
    WriteRunnerLog(0, "Terminating");
}

int RunnerMain(std::string_view commandLine) {
    int status = 0;
    try {
        {
            engine::CVConfig config;
            RunnerLog().SetFilePath(config.LogPath());
        }
        WriteRunnerLog(0, "Startup");
        os::SingleInstance instance("cvrunner");
        if (!instance.IsFirst()) {
            WriteRunnerLog(-1, "Previous instance found, terminating");
            return 0;
        }
        RegisterServiceClasses();
        std::signal(SIGTERM, OnStopSignal);
        std::signal(SIGINT, OnStopSignal);
        {
            EventCatcher catcher(ParseStartupDelay(commandLine));
            catcher.Run();
        }
        WriteRunnerLog(0, "CVRunner Terminating");
    } catch (const com::ComError& e) {
        WriteFatalError("CVRunner Error: " + e.description);
        status = 1;
    } catch (const std::exception& e) {
        WriteFatalError(std::string("CVRunner Error: ") + e.what());
        status = 1;
    }
    // A task still running on a worker thread gets a moment to finish; past that the
    // process ends without running static destructors under its feet.
    if (!com::ThreadFactory::WaitForAllThreads(kThreadGrace)) {
        WriteRunnerLog(1, "Worker threads still running at exit");
        std::_Exit(status);
    }
    return status;
}

}  // namespace corvalin::service
