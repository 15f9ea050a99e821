#pragma once
// INI files: plain text, one entry per line. A section starts with a line "[Name]"; an
// entry line is "Key=Value" with nothing before the key and no space before "=". Section
// and key names compare without case; values are kept exactly as written (no trimming).
//
// Reading rules (Get):
// - a line whose first non-blank character is "[" is a section line; it opens the section
//   whose bracketed name equals the whole line (letter case aside, no surrounding spaces)
//   and closes any other;
// - in an open section, the first line that begins with the key followed by "=" gives the
//   value: the rest of the line. A later section of the same name is searched as well.
// - a trailing carriage return (files written on Windows) is not part of the value.
//
// Writing keeps every other line byte for byte (comments, blank lines, unknown entries, the
// line-ending style, a byte-order mark). Saves replace the file atomically under the
// exclusive file lock; Update holds that lock across the read, the change and the write.
// Load takes no lock: a reader sees the file before or after a save, never half of one.
//
// Thread safety: an IniFile is a plain value; concurrent processes are ordered by the lock.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/exclusive_file.h"

namespace corvalin::os {

class IniFile {
  public:
    IniFile() = default;

    static IniFile FromText(std::string_view text);

    // Reads the file (without the lock; `options` gives the errors' source). A missing file (or
    // folder) gives an empty IniFile; any other failure raises ComError (and the caller has
    // nothing it could save over the file).
    static IniFile Load(const std::filesystem::path& path, const LockOptions& options = {});

    // Read-change-write under one lock: loads the file (empty when missing), lets `change`
    // edit it, and writes it back when the text changed. When `change` throws, the file is
    // untouched.
    static void Update(const std::filesystem::path& path,
                       const std::function<void(IniFile&)>& change,
                       const LockOptions& options = {});

    // The value of `key` in `section`, or nothing.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // The value, or `fallback` when the key is missing.
    std::string GetValue(std::string_view section, std::string_view key,
                         std::string_view fallback = {}) const;

    // Sets the first entry Get would find, or adds the key at the end of the first section
    // of that name, or adds the section at the end of the file. Section names holding "]"
    // or line breaks, keys that are empty or hold "=", "[" at the start or line breaks, and
    // values with line breaks raise ComError 5.
    void Set(std::string_view section, std::string_view key, std::string_view value);

    // Removes every entry of `key` in sections named `section`; true when one was removed.
    bool Remove(std::string_view section, std::string_view key);

    std::string ToText() const;

    // Replaces the file at `path` with this text (atomic, under the lock).
    void Save(const std::filesystem::path& path, const LockOptions& options = {}) const;

  private:
    std::vector<std::string> lines_;  // without line endings
    std::string eol_ = "\n";
    bool finalEol_ = true;
    bool bom_ = false;
};

// The value of one key, or empty text. Creates the file, empty, when it does not exist
// (with its missing folders). The programs' own settings are read with GetLayeredIniValue,
// which never makes a file beside the program.
std::string GetIniValue(const std::filesystem::path& path, std::string_view section,
                        std::string_view key, const LockOptions& options = {});

// One setting read from a program's two INI files: the shared one beside the program (set by
// an administrator; only read, and it may be missing, as the program folder of an installed
// program belongs to root) and then the user's own copy, which wins when it holds the key.
// The user's copy is created, empty, with its folders, when it does not exist; the shared
// one is never created or written. Nothing when neither file holds the key.
struct IniSetting {
    std::string value;
    std::filesystem::path file;  // the file that held it
};
std::optional<IniSetting> GetLayeredIniValue(const std::filesystem::path& shared,
                                             const std::filesystem::path& own,
                                             std::string_view section, std::string_view key,
                                             const LockOptions& options = {});
// The same, only read: the user's copy is not made when missing.
std::optional<IniSetting> ReadLayeredIniValue(const std::filesystem::path& shared,
                                              const std::filesystem::path& own,
                                              std::string_view section, std::string_view key,
                                              const LockOptions& options = {});

}  // namespace corvalin::os
