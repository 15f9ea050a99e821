#pragma once
// A private world for one service test: the engine's library folder and the common data
// folder inside a temporary folder, the thread's engine and manager state dropped before and
// after, and an inter-process namespace of its own, so tests running side by side (and a
// real runner on the machine) never share semaphores or locks.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/config/engine_state.h"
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
        ::setenv("CORVALIN_COMMON_DATA", CommonData().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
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
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    ServiceEnv(const ServiceEnv&) = delete;
    ServiceEnv& operator=(const ServiceEnv&) = delete;

    const std::string& IpcNamespace() const { return ns_; }
    std::filesystem::path Root() const { return dir_.path(); }
    std::filesystem::path LibraryFolder() const { return dir_.path() / "lib"; }
    std::filesystem::path CommonData() const { return dir_.path() / "common"; }
    std::filesystem::path DataFolder() const { return CommonData() / "Dravenhollow" / "Corvalin"; }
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

inline std::string Fixture(const std::string& name) {
    std::ifstream in(corvalin::testing::SourceDir() / "tests" / "fixtures" / "service" / name,
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace corvalin::service::testing
