#pragma once
// What the task engine tests share: a private data folder for the engine, a manual clock, a
// generated company file and a desktop mirror built from the US definitions, a scripted
// request processor in place of the SDK's (failures on open and close, an open that hangs,
// the requests it answered), and readers of the engine log and the status file.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task_status.h"
#include "platform/com/clock.h"
#include "tests/support/processor_script.h"
#include "tests/support/temp_dir.h"

namespace corvalin::engine::testing {

// The scripted processor of tests/support (failures on open and close, an open that hangs,
// the requests it answered) under the SDK's ProgID.
using corvalin::testing::ProcessorScript;

// Makes a ManualClock the process clock while it lives.
class ClockScope {
  public:
    explicit ClockScope(com::OleDate now = com::OleDate::FromCivil(2025, 3, 5, 14, 0, 0));
    ~ClockScope();
    com::ManualClock& clock() { return *clock_; }

  private:
    std::shared_ptr<com::ManualClock> clock_;
};

// Moves a manual clock in blocking mode forward by `step` every `tick` of real time from a
// thread of its own, so threads that wait on it make progress at a known speed.
class ClockDriver {
  public:
    ClockDriver(com::ManualClock& clock, std::chrono::milliseconds step,
                std::chrono::milliseconds tick = std::chrono::milliseconds(1));
    ~ClockDriver();

  private:
    com::ManualClock& clock_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The writer registry is one per process. ClearWriterRegistry removes every writer class the
// updater knows; UpdaterWriters registers the updater's own writers for as long as it lives
// and clears them again, so no test finds writers that another registered.
void ClearWriterRegistry();
class UpdaterWriters {
  public:
    UpdaterWriters();
    ~UpdaterWriters();
    UpdaterWriters(const UpdaterWriters&) = delete;
    UpdaterWriters& operator=(const UpdaterWriters&) = delete;
};

struct LogLine {
    int32_t level = 0;
    std::string source;
    std::string text;
};
std::vector<LogLine> ReadLog(const std::filesystem::path& path);
// The texts of the lines of one source.
std::vector<std::string> LogTexts(const std::filesystem::path& path, const std::string& source);
bool Contains(const std::vector<std::string>& texts, const std::string& text);

// The engine's data folder, log and status file in a private folder; the engine state of
// the calling thread is dropped before and after. Also: a manual clock, a plug-in folder.
class RunEnv {
  public:
    RunEnv();
    ~RunEnv();

    const std::filesystem::path& Root() const { return dir_.path(); }
    std::filesystem::path DataFolder() const;
    std::filesystem::path LogPath() const;     // <data>/Logs/Corvalin.Log
    std::filesystem::path StatusPath() const;  // <data>/CVStatus.xml
    std::filesystem::path CommonData() const;
    std::filesystem::path PluginFolder() const;
    com::ManualClock& clock() { return clock_.clock(); }

    // A generated company of about `size` records (made once per RunEnv; US unless
    // `canadian`, which also makes the mirror Canadian).
    const std::string& Company(int64_t size = 120, bool canadian = false);
    // A desktop mirror with the tables of the company's edition (made once per RunEnv).
    const std::string& Mirror();
    // Rows of a mirror table.
    long MirrorRows(const std::string& table);

    // The status entry of a task as the status file holds it (an empty entry when none).
    CVTaskStatus Status(const std::string& task);
    std::vector<LogLine> Log() const { return ReadLog(LogPath()); }

  private:
    corvalin::testing::TempDir dir_;
    ClockScope clock_;
    std::filesystem::path savedPluginFolder_;
    std::string company_;
    bool canadian_ = false;
    std::string mirror_;
};

// Builds a desktop mirror with the US (or Canadian) tables at `path`.
void MakeMirror(const std::filesystem::path& path, bool canadian = false);
long RowsOf(const std::string& mirrorPath, const std::string& table);

// A configuration with the database "Mirror" (the env's mirror) and nothing else; tasks are
// added by the caller and the whole saved with Save.
std::unique_ptr<CVConfig> NewConfig(RunEnv& env);

// The task worker's test plug-in (tests/engine_run/plugins), installed in the env's plug-in
// folder with the ProgIDs "TestExt.Run", "TestExt.Throws", "TestExt.Other" and "TestExt.Wait".
void InstallTestExtension(RunEnv& env);

}  // namespace corvalin::engine::testing
