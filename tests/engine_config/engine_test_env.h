#pragma once
// Points the engine's start-up at a private temporary folder: the "library folder" (where
// the site's Corvalin.ini is looked for), the user's configuration folder (the user's own
// Corvalin.ini) and the common data folder are all inside it, and the thread's engine state
// is dropped before and after, so each test starts from nothing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "engine/config/engine_state.h"
#include "tests/support/temp_dir.h"

namespace corvalin::engine::testing {

class EngineEnv {
  public:
    EngineEnv() {
        std::filesystem::create_directories(LibraryFolder());
        ::setenv("CORVALIN_COMMON_DATA", CommonData().c_str(), 1);
        if (const char* config = std::getenv("XDG_CONFIG_HOME")) savedConfigHome_ = config;
        ::setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
        SetEngineLibraryFolder(LibraryFolder());
        ResetEngineState();
    }
    ~EngineEnv() {
        ResetEngineState();
        SetEngineLibraryFolder({});
        ::unsetenv("CORVALIN_COMMON_DATA");
        if (savedConfigHome_)
            ::setenv("XDG_CONFIG_HOME", savedConfigHome_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    EngineEnv(const EngineEnv&) = delete;
    EngineEnv& operator=(const EngineEnv&) = delete;

    std::filesystem::path Root() const { return dir_.path(); }
    std::filesystem::path LibraryFolder() const { return dir_.path() / "lib"; }
    std::filesystem::path CommonData() const { return dir_.path() / "common"; }
    std::filesystem::path ConfigHome() const { return dir_.path() / "config"; }
    // The user's own INI file.
    std::filesystem::path UserIni() const { return ConfigHome() / "Corvalin" / "Corvalin.ini"; }
    // Where the data folder goes when Corvalin.ini names none.
    std::filesystem::path DefaultDataFolder() const {
        return CommonData() / "Dravenhollow" / "Corvalin";
    }

  private:
    corvalin::testing::TempDir dir_;
    std::optional<std::string> savedConfigHome_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string Fixture(const std::string& name) {
    return ReadBytes(corvalin::testing::SourceDir() / "tests" / "fixtures" / "engine_config" /
                     name);
}

}  // namespace corvalin::engine::testing
