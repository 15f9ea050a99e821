#pragma once
// A private world for one service test: the engine's library folder and the common data
// folder (which also holds the locks and semaphores) inside a temporary folder, the thread's
// engine and manager state dropped before and after, and an inter-process namespace of its
// own, so tests running side by side (and a real runner on the machine) never share
// semaphores or locks.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/config/engine_state.h"
#include "engine/run/runner.h"
#include "platform/com/apartment.h"
#include "platform/com/module_state.h"
#include "platform/os/ipc_namespace.h"
#include "service/monitor_startup.h"
#include "tests/support/temp_dir.h"

namespace corvalin::service::testing {

// A namespace no other process uses: the process id and a counter.
inline std::string UniqueIpcNamespace(const std::string& tag) {
    static std::atomic<int> counter{0};
    return "t-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

class ServiceEnv {
  public:
    ServiceEnv() : ns_(UniqueIpcNamespace("svc")) {
        std::filesystem::create_directories(LibraryFolder());
        // The data folder holds the locks and semaphores too.
        ::setenv("CORVALIN_COMMON_DATA", CommonData().c_str(), 1);
        engine::SetEngineLibraryFolder(LibraryFolder());
        engine::ResetEngineState();
        com::ModuleState<MonitorThreadState>::Reset();
        os::SetIpcNamespace(ns_);
    }
    ~ServiceEnv() {
        com::ModuleState<MonitorThreadState>::Reset();
        engine::ResetEngineState();
        engine::SetEngineLibraryFolder({});
        os::SetIpcNamespace("");
        ::unsetenv("CORVALIN_COMMON_DATA");
    }
    ServiceEnv(const ServiceEnv&) = delete;
    ServiceEnv& operator=(const ServiceEnv&) = delete;

    const std::string& IpcNamespace() const { return ns_; }
    std::filesystem::path Root() const { return dir_.path(); }
    std::filesystem::path LibraryFolder() const { return dir_.path() / "lib"; }
    std::filesystem::path CommonData() const { return dir_.path() / "common"; }
    std::filesystem::path DataFolder() const { return CommonData() / "Dravenhollow" / "Corvalin"; }
    std::filesystem::path LockFolder() const { return DataFolder() / "Locks"; }
    std::filesystem::path LogPath() const { return DataFolder() / "Logs" / "Corvalin.Log"; }

    void WriteConfig(const std::string& text) const {
        std::filesystem::create_directories(DataFolder());
        std::ofstream out(DataFolder() / "CVConfig.xml", std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string LogText() const {
        std::ifstream in(LogPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  private:
    corvalin::testing::TempDir dir_;
    std::string ns_;
};

// A program started from an argument list (no shell) with the given environment, this
// process's when none is given; killed if the test leaves it running. With `errorFile` and
// `outputFile`, what the program writes to standard error and standard output is appended
// to those files.
class ChildProcess {
  public:
    explicit ChildProcess(std::vector<std::string> argv,
                          std::vector<std::string> environment = CurrentEnvironment(),
                          const std::string& errorFile = {}, const std::string& outputFile = {}) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& v : environment) envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (!errorFile.empty())
            ::posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(),
                                               O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (!outputFile.empty())
            ::posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(),
                                               O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Spawned() const { return pid_ > 0; }
    void Kill() { ::kill(pid_, SIGKILL); }
    void Signal(int signal) { ::kill(pid_, signal); }

    // The exit status once the process has ended, -1 on time-out, -2 when it was killed.
    int WaitExit(std::chrono::seconds timeout = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    static std::vector<std::string> CurrentEnvironment() {
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e) variables.emplace_back(*e);
        return variables;
    }

  private:
    pid_t pid_ = -1;
};

#ifdef CVRUNNER_PATH
// One run of cvrunner in the test's namespace and data folder; killed if the test leaves it
// running.
class RunnerProcess : public ChildProcess {
  public:
    RunnerProcess(const ServiceEnv& env, const std::string& argument)
        : ChildProcess({CVRUNNER_PATH, argument}, Environment(env)) {}
    // With these arguments, its standard output and standard error into files.
    RunnerProcess(const ServiceEnv& env, const std::vector<std::string>& arguments,
                  const std::string& outputFile, const std::string& errorFile)
        : ChildProcess(WithProgram(arguments), Environment(env), errorFile, outputFile) {}

  private:
    static std::vector<std::string> WithProgram(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{CVRUNNER_PATH};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    static std::vector<std::string> Environment(const ServiceEnv& env) {
        std::vector<std::string> variables;
        for (std::string& v : CurrentEnvironment()) {
            if (v.rfind("CORVALIN_IPC_NAMESPACE=", 0) != 0) variables.push_back(std::move(v));
        }
        variables.push_back("CORVALIN_IPC_NAMESPACE=" + env.IpcNamespace());
        return variables;
    }
};
#endif

// Lets queued calls run until `done` or the time-out; whether `done` came true.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        com::sleepAndPump(std::chrono::milliseconds(50));
    }
    return true;
}

// Lets queued calls run until `done`, for as long as the programs make progress (the main
// log grows): only a log that stays still for `still` (a hang) ends the wait with false; a
// busy machine only makes it longer.
inline bool WaitOnLog(const ServiceEnv& env, const std::function<bool()>& done,
                      std::chrono::seconds still = std::chrono::seconds(300)) {
    auto size = [&] {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(env.LogPath(), error);
        return error ? std::uintmax_t(0) : bytes;
    };
    auto last = size();
    auto moved = std::chrono::steady_clock::now();
    while (!done()) {
        com::sleepAndPump(std::chrono::milliseconds(50));
        if (const auto now = size(); now != last) {
            last = now;
            moved = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - moved > still) {
            return false;
        }
    }
    return true;
}

// Runs a task here, as the configuration program runs one by hand (under `appName` when
// given); the error the run reported, empty when none.
inline std::string RunTaskByHand(const std::string& task, const std::string& appName = "") {
    engine::Runner byHand;
    byHand.TaskName = task;
    byHand.AppName = appName;
    std::string error;
    com::ScopedConnection link = byHand.Error.Connect([&](std::string& m) { error = m; });
    byHand.ExecuteBackground();
    return error;
}

inline std::string Fixture(const std::string& name) {
    std::ifstream in(corvalin::testing::SourceDir() / "tests" / "fixtures" / "service" / name,
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace corvalin::service::testing
