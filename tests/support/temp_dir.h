#pragma once
// A private temporary folder for one test, removed with everything in it when the
// object goes away. Tests that need files make them here, never in shared places.
#include <filesystem>
#include <string>

namespace corvalin::testing {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path inside the folder (the file is not created).
    std::filesystem::path file(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The source tree's root, for reading fixtures (tests/fixtures/...).
std::filesystem::path SourceDir();

}  // namespace corvalin::testing
