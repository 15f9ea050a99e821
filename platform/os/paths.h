#pragma once
// Folders and paths: the common data folder, Windows-style relative paths
// ("Dravenhollow\Corvalin") joined as subfolders, making folders level by level, and
// creating a file that must exist without ever emptying one that does.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os/file_error.h"

namespace corvalin::os {

// $CORVALIN_COMMON_DATA when set and not empty, else $XDG_DATA_HOME, else ~/.local/share.
// Never ends in a separator.
std::filesystem::path CommonDataFolder();

// $XDG_CONFIG_HOME when set and not empty, else ~/.config: where a user's own settings go.
// Never ends in a separator.
std::filesystem::path UserConfigFolder();

// The folder of the running program (from /proc/self/exe).
std::filesystem::path ProgramFolder();

// Joins a relative path written with backslashes (or slashes) onto `base`, one subfolder per
// part: JoinWindowsPath(base, "Dravenhollow\\Corvalin") is base/Dravenhollow/Corvalin. Empty
// parts (leading, doubled or trailing separators) are skipped. A part "." or "..", a drive
// ("C:") or a NUL raises ComError 5, so joined text can never leave `base`.
std::filesystem::path JoinWindowsPath(const std::filesystem::path& base, std::string_view relative);

// Creates every missing folder of `folder`, outermost first. A level that cannot be made is
// passed over (a later level may still exist). True when `folder` exists as a folder at the end.
bool MakeFolders(const std::filesystem::path& folder);

// Makes the missing folders of `path`, then the file itself, empty, when it does not exist.
// An existing file is never emptied or rewritten. A file that cannot be created raises
// ComError (76 when its folder is missing, 75 when refused).
void EnsureFileExists(const std::filesystem::path& path,
                      const std::string& source = kDefaultSource);

}  // namespace corvalin::os
