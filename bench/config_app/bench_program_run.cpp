// A populate task run from the configuration program beside the same task run by the
// background runner: the program's run must not be paced by its window (every progress
// event of the run goes through the window thread and back, carrying the cancel).
//
// The data: a generated company of about N records (default 1000) and a desktop mirror; the
// task "Load" populates every table. First a real cvrunner (the build's) runs it as a due
// scheduled task: its time is from the engine log's "Starting task: Load" to "WorkDone", read
// as the lines appear. Then the program's main window (offscreen, the real task manager) runs
// it on demand, timed by the same two lines (the time from RunTask to the run's end is shown
// beside it). Both load the same tables into the same mirror.
//
//   bench_program_run [--size N] [google benchmark options]
//
// Target: the program's run within 1.5x of the runner's.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>

#include "config_app/shell/main_presenter.h"
#include "config_app/shell/task_manager.h"
#include "config_app/shell/widgets/main_window.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "engine/config/cv_database.h"
#include "engine/config/cv_task.h"
#include "engine/config/engine_state.h"
#include "mirror/engine/mirror_enums.h"
#include "mirror/engine/rk_database.h"
#include "platform/com/apartment.h"
#include "platform/com/clock.h"
#include "platform/company/testing/company_generator.h"
#include "service/cv_manager.h"

extern char** environ;

namespace {

using namespace corvalin;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int64_t gSize = 1000;
fs::path gFolder;
std::map<std::string, double> gSeconds;
int64_t gRecords = 0;

fs::path EngineLog() {
    return gFolder / "data" / "Dravenhollow" / "Corvalin" / "Logs" / "Corvalin.Log";
}

// Follows the engine log from where it ends now: the time its "Starting task: Load" line and
// its task's "WorkDone" line were first seen. Both runs are timed by these two lines, so each
// time is the task's own (not the start of a process or of the run's thread). Each look reads
// only what was added since the last one: the program's run is watched from its window
// thread, and reading the whole growing log there would take that thread's time from the run.
class LogWatch {
  public:
    LogWatch() : offset_(FileSize()) {}
    // Reads what the log gained; true once the task's end has been seen.
    bool Poll() {
        std::ifstream in(EngineLog(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string added((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        offset_ += added.size();
        // A line may be split between two looks: keep the unfinished end for the next one.
        pending_ += added;
        const size_t lineEnd = pending_.rfind('\n');
        if (lineEnd == std::string::npos) return ended_ != Clock::time_point{};
        const std::string_view lines = std::string_view(pending_).substr(0, lineEnd + 1);
        if (started_ == Clock::time_point{} && lines.find("Starting task: Load") != lines.npos)
            started_ = Clock::now();
        if (started_ != Clock::time_point{} && ended_ == Clock::time_point{} &&
            lines.find("\tWorkTracker\tWorkDone") != lines.npos)
            ended_ = Clock::now();
        pending_.erase(0, lineEnd + 1);
        return ended_ != Clock::time_point{};
    }
    bool Complete() const {
        return started_ != Clock::time_point{} && ended_ != Clock::time_point{};
    }
    double Seconds() const { return std::chrono::duration<double>(ended_ - started_).count(); }

  private:
    static size_t FileSize() {
        std::error_code ignored;
        const auto size = fs::file_size(EngineLog(), ignored);
        return ignored ? 0 : static_cast<size_t>(size);
    }

    size_t offset_;
    std::string pending_;
    Clock::time_point started_{}, ended_{};
};

// The company, the mirror and the configuration, in a folder of this run's own; the programs
// find them through the environment (data folder, runtime folder, IPC names).
void Prepare() {
    char pattern[] = "/tmp/bench-program-run-XXXXXX";
    gFolder = ::mkdtemp(pattern);
    fs::create_directories(gFolder / "data");
    fs::create_directories(gFolder / "run");
    fs::permissions(gFolder / "run", fs::perms(0700));
    ::setenv("CORVALIN_COMMON_DATA", (gFolder / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (gFolder / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (gFolder / "config").c_str(), 1);
    ::setenv("CORVALIN_IPC_NAMESPACE", ("bench-" + std::to_string(::getpid())).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const std::string company = (gFolder / "company.qbc").string();
    company::GeneratorOptions options;
    options.size = gSize;
    gRecords = company::GenerateCompany(company, options).records;
    const std::string mirrorPath = (gFolder / "mirror.db").string();
    {
        mirror::RkDatabase engine;
        engine.Connect("Corvalin", "");
        engine.CreateDataBase2(mirrorPath, "", mirror::Access2000, true);
    }

    engine::CVConfig config;
    config.StartupScreenDisabled = true;
    auto database = config.Databases()->Add("Mirror");
    database->SetDBTypeNumber(engine::cvDBTypeAccess);
    database->SetDBName(mirrorPath);
    auto task = config.Tasks()->Add("Load");
    task->Operation = engine::cvOperPopulate;
    task->QBFile = company;
    task->DatabaseName = "Mirror";
    // Due now for the runner's scheduler; the program runs it on demand whatever its schedule.
    task->RepeatUnits = engine::cvRptDaily;
    task->RepeatInterval = 1;
    task->StartTime = com::DefaultClock().Now().AddDays(-1);
    if (config.Save() != 0) std::fprintf(stderr, "the configuration was not saved\n");
}

void RunnerRun(benchmark::State& state) {
    for (auto _ : state) {
        LogWatch watch;
        std::vector<std::string> args = {CVRUNNER_PATH, "0.05"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, CVRUNNER_PATH, nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cvrunner did not start");
            return;
        }
        const Clock::time_point limit = Clock::now() + std::chrono::minutes(10);
        while (!watch.Poll() && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!watch.Complete()) {
            state.SkipWithError("the runner did not run the task to its end");
            return;
        }
        state.SetIterationTime(watch.Seconds());
        gSeconds["runner"] = watch.Seconds();
    }
}

void ProgramRun(benchmark::State& state) {
    for (auto _ : state) {
        auto manager = std::make_shared<service::CVManager>();
        auto port = std::make_shared<config_app::CVManagerPort>(manager);
        auto prompter = std::make_shared<controls::RecordingPrompter>();
        config_app::MainPresenter presenter(port, prompter);
        presenter.ServiceManager = manager;
        presenter.Hooks.connectManager = [port](config_app::ManagerEvents* events) {
            port->Connect(events);
        };
        config_app::MainWindow window(presenter);
        window.show();
        if (!window.Start()) {
            state.SkipWithError("the program did not start");
            return;
        }
        LogWatch watch;
        const Clock::time_point start = Clock::now();
        presenter.RunTask("Load");
        // The window's own loop, as the program runs it; the log is read between events, now
        // and then only (reading it takes the window thread's time from the run).
        Clock::time_point lastPoll{};
        while (presenter.TaskRunning()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (Clock::now() - lastPoll >= std::chrono::milliseconds(20)) {
                watch.Poll();
                lastPoll = Clock::now();
            }
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        watch.Poll();
        if (presenter.RunStatusText() != "Complete" || !watch.Complete()) {
            state.SkipWithError(("the run ended with: " + presenter.RunStatusText()).c_str());
            return;
        }
        state.SetIterationTime(watch.Seconds());
        gSeconds["program"] = watch.Seconds();
        gSeconds["program, Run to its end"] = wall;
        presenter.Exit();
        port->Connect(nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            gSize = std::atoll(argv[++i]);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    Prepare();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    service::RegisterServiceClasses();
    // The runner first: the program's run on demand leaves the task's next run for tomorrow.
    benchmark::RegisterBenchmark("TaskRun/Runner", RunnerRun)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("TaskRun/Program", ProgramRun)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gSeconds.count("runner") && gSeconds.count("program")) {
        std::printf("\nRecords in the company: %lld\n", static_cast<long long>(gRecords));
        std::printf(
            "  task in the runner   %8.2f s\n  task in the program  %8.2f s "
            "(%.2f s from Run to the end of the run)\n  program / runner %.2fx "
            "(target 1.5x)\n",
            gSeconds["runner"], gSeconds["program"], gSeconds["program, Run to its end"],
            gSeconds["program"] / gSeconds["runner"]);
    }
    std::error_code ignored;
    fs::remove_all(gFolder, ignored);
    return 0;
}
