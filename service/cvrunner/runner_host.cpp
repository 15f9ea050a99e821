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
#include "platform/com/text.h"
#include "platform/com/thread_factory.h"
#include "platform/os/single_instance.h"
#include "service/cv_manager.h"

#ifndef CORVALIN_RUNNER_VERSION
#define CORVALIN_RUNNER_VERSION "0.0.0"
#endif

namespace corvalin::service {

namespace {

constexpr std::chrono::milliseconds kDelayStep{50};
// How often the idle loop looks at the stop signal (a signal handler cannot wake it).
constexpr std::chrono::milliseconds kSignalPoll{50};
constexpr double kMaxDelaySeconds = 24.0 * 60 * 60;
// How long the end of the program waits for worker threads (a task that is still running).
constexpr std::chrono::seconds kThreadGrace{10};

volatile std::sig_atomic_t gStopRequested = 0;

extern "C" void OnStopSignal(int) {
    gStopRequested = 1;
}

// A plain decimal number of seconds: digits with at most one decimal point, an optional sign
// before them. No exponent, no "inf" or "nan", nothing after the number.
bool IsDecimalNumber(std::string_view text) {
    size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    bool digits = false, point = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

// The argument as a refusal shows it: a very long one is cut, so that the reason stays
// readable.
std::string Shown(const std::string& argument) {
    constexpr size_t kShown = 40;
    if (argument.size() <= kShown) return "'" + argument + "'";
    size_t end = kShown;
    while (end > 0 && (static_cast<unsigned char>(argument[end]) & 0xC0) == 0x80) --end;
    return "'" + argument.substr(0, end) + "...' (" + std::to_string(argument.size()) +
           " characters)";
}

accounting::LogWriter& RunnerLog() {
    static accounting::LogWriter writer;
    return writer;
}

}  // namespace

std::chrono::milliseconds ParseStartupDelay(std::string_view commandLine) {
    double seconds = 0;
    try {
        seconds = com::Val(commandLine);
    } catch (const com::ComError&) {
        // A number too large for a double: far past the longest delay, or below the shortest.
        const std::string_view text = text::Trim(commandLine);
        seconds = !text.empty() && text[0] == '-' ? 0 : kMaxDelaySeconds;
    }
    if (!std::isfinite(seconds) || seconds <= 0) return kDefaultStartupDelay;
    seconds = std::min(seconds, kMaxDelaySeconds);
    return std::chrono::milliseconds(static_cast<int64_t>(std::nearbyint(seconds * 1000)));
}

RunnerCommandLine ReadRunnerCommandLine(const std::vector<std::string>& arguments) {
    RunnerCommandLine line;
    auto refuse = [&](std::string why) {
        line.action = RunnerCommandLine::Action::Refuse;
        line.error = std::move(why);
        return line;
    };
    for (const std::string& argument : arguments) {
        if (argument == "-h" || argument == "--help") {
            line.action = RunnerCommandLine::Action::Help;
            return line;
        }
    }
    if (arguments.empty()) return line;
    if (arguments.size() > 1)
        return refuse("one argument at most (the delay), not " + std::to_string(arguments.size()));
    const std::string_view delay = text::Trim(arguments[0]);
    if (!IsDecimalNumber(delay)) {
        if (!delay.empty() && delay[0] == '-')
            return refuse("unknown option " + Shown(arguments[0]));
        return refuse("the delay must be a number of seconds, not " + Shown(arguments[0]));
    }
    // The number is read by its digits, so that no length of them overflows a number.
    std::string_view digits = delay;
    const bool negative = digits[0] == '-';
    if (digits[0] == '-' || digits[0] == '+') digits.remove_prefix(1);
    const size_t point = digits.find('.');
    std::string_view whole = digits.substr(0, point);
    const std::string_view decimals =
        point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    while (!whole.empty() && whole[0] == '0') whole.remove_prefix(1);
    const bool zero = whole.empty() && decimals.find_first_not_of('0') == std::string_view::npos;
    if (negative && !zero)
        return refuse("the delay cannot be negative (" + Shown(arguments[0]) + ")");
    const std::string day = std::to_string(static_cast<int64_t>(kMaxDelaySeconds));
    const bool pastDay = whole.size() > day.size() ||
                         (whole.size() == day.size() &&
                          (whole > day || (whole == day && decimals.find_first_not_of('0') !=
                                                               std::string_view::npos)));
    if (pastDay)
        return refuse("the delay cannot be longer than a day (" + day + " seconds), not " +
                      Shown(arguments[0]));
    // Decimals past the ninth change no millisecond.
    line.delay = ParseStartupDelay(std::string(whole.empty() ? "0" : whole) + "." +
                                   std::string(decimals.substr(0, 9)));
    return line;
}

std::string RunnerUsage() {
    return "Usage: cvrunner [DELAY]\n"
           "Hosts the Corvalin scheduler in the background until it is stopped (from the\n"
           "configuration program, or by SIGTERM or SIGINT).\n"
           "\n"
           "  DELAY       seconds to wait before the scheduler starts, such as 3 or 2.5\n"
           "              (default 5; 0 also gives 5; at most 86400, a day)\n"
           "  -h, --help  show this text and exit\n";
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
    // The signal is looked at often, so that a stop reaches the scheduler at once and the
    // running task ends "Canceled" within a second.
    while (running_) {
        com::sleepAndPumpUntil(kSignalPoll, [this] { return !running_ || gStopRequested; });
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

int RunnerMain(const std::vector<std::string>& arguments) {
    RunnerCommandLine commandLine;
    try {
        commandLine = ReadRunnerCommandLine(arguments);
    } catch (const std::exception& e) {
        // Whatever the arguments are, they end in the usage, never in an abort.
        commandLine.action = RunnerCommandLine::Action::Refuse;
        const auto* error = dynamic_cast<const com::ComError*>(&e);
        commandLine.error =
            "the arguments cannot be read (" + (error ? error->description : e.what()) + ")";
    }
    switch (commandLine.action) {
        case RunnerCommandLine::Action::Help:
            std::fputs(RunnerUsage().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case RunnerCommandLine::Action::Refuse:
            std::fprintf(stderr, "cvrunner: %s\n%s", commandLine.error.c_str(),
                         RunnerUsage().c_str());
            return kUsageStatus;
        case RunnerCommandLine::Action::Run:
            break;
    }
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
            EventCatcher catcher(commandLine.delay);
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
