#pragma once
// Points the engine's start-up at a private temporary folder: the "library folder" (where
// Corvalin.ini is looked for) and the common data folder are both inside it, and the
// thread's engine state is dropped before and after, so each test starts from nothing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/config/engine_state.h"
#include "tests/support/temp_dir.h"

namespace corvalin::engine::testing {

class EngineEnv {
  public:
    EngineEnv() {
        std::filesystem::create_directories(LibraryFolder());
        ::setenv("CORVALIN_COMMON_DATA", CommonData().c_str(), 1);
        SetEngineLibraryFolder(LibraryFolder());
        ResetEngineState();
    }
    ~EngineEnv() {
        ResetEngineState();
        SetEngineLibraryFolder({});
        ::unsetenv("CORVALIN_COMMON_DATA");
    }
    EngineEnv(const EngineEnv&) = delete;
    EngineEnv& operator=(const EngineEnv&) = delete;

    std::filesystem::path Root() const { return dir_.path(); }
    std::filesystem::path LibraryFolder() const { return dir_.path() / "lib"; }
    std::filesystem::path CommonData() const { return dir_.path() / "common"; }
    // Where the data folder goes when Corvalin.ini names none.
    std::filesystem::path DefaultDataFolder() const {
        return CommonData() / "Dravenhollow" / "Corvalin";
    }

  private:
    corvalin::testing::TempDir dir_;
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
