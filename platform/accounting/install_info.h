#pragma once
// The installation-information object: where the accounting SDK keeps its log, and the
// install-source text that the configuration program's usage report carries.
//
// Folder: the common data folder (no trailing separator); the SDK log lies below it.
// InstallSource: empty by default. It is a setting: the key "Source" of section
// [Install] in "Dravenhollow/Install.ini" under the common data folder, read when first
// asked for; SetInstallSource overrides it for this object only (nothing is written).
//
// A plain object created for each use; not shared between threads.
#include <optional>
#include <string>

namespace corvalin::accounting {

class InstallInfo {
  public:
    std::string Folder() const;

    std::string InstallSource() const;
    void SetInstallSource(std::string text);

    // The settings file read by InstallSource.
    static std::string SettingsPath();

  private:
    mutable std::optional<std::string> installSource_;
};

}  // namespace corvalin::accounting
