#pragma once
// Folders and paths: the common data folder, Windows-style relative paths
// ("Dravenhollow\Corvalin") joined as subfolders, making folders level by level, and
// creating a file that must exist without ever emptying one that does.
//
// What the programs make under the user's data (folders, logs, traces, configuration and
// status files) holds company data: folders are made 0700 and files 0600, so no other account
// on the machine can read them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/file_error.h"

namespace corvalin::os {

struct LockOptions;

// The programs' settings file: "Corvalin.ini" beside the programs (the site's, only read) and
// the user's own in "Corvalin" under UserConfigFolder().
inline constexpr const char* kSettingsFileName = "Corvalin.ini";
inline constexpr const char* kUserSettingsSubfolder = "Corvalin";

// The folder that holds the site's settings file: the one SetSiteSettingsFolder named, else
// ProgramFolder(). Tests and hosts that keep the programs elsewhere name it.
std::filesystem::path SiteSettingsFolder();
// Sets that folder for the whole process; an empty path returns to ProgramFolder().
void SetSiteSettingsFolder(const std::filesystem::path& folder);

// The data folder the settings name: [Default] DataPath (section and key without case) of the
// site's settings file, then of the user's own, which wins when it holds the key; a relative
// value is taken from the folder of the file that held it. Nothing when neither names one or
// the value that wins is empty. Only reads: a missing file is no error; one that cannot be
// read raises ComError.
std::optional<std::filesystem::path> ConfiguredDataFolder(const LockOptions& options);

// $CORVALIN_COMMON_DATA when set and not empty, else $XDG_DATA_HOME, else ~/.local/share:
// the outside library's common data (templates, memorized reports, extension and updater
// logs). Never ends in a separator.
std::filesystem::path CommonDataFolder();

// What makes two sessions one user's: the data folder the settings name when they name one,
// else CommonDataFolder(). The locks and the semaphores live under it, so sessions whose
// environments differ but whose settings name one data folder meet there.
// Never ends in a separator.
std::filesystem::path IdentityDataFolder();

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

// Creates every missing folder of `folder`, outermost first, each with mode 0700. A level that
// cannot be made is passed over (a later level may still exist). True when `folder` exists as
// a folder at the end; otherwise `error`, when given, receives the reason (an errno value).
bool MakeFolders(const std::filesystem::path& folder, int* error = nullptr);

// Makes the missing folders of `path`, then the file itself, empty and mode 0600, when it does
// not exist. An existing file is never emptied, rewritten or even opened, so one the user may
// only read (or not even that) is no error here. A file that cannot be created raises ComError
// (75 when refused, and also when its folder is missing and cannot be made).
void EnsureFileExists(const std::filesystem::path& path,
                      const std::string& source = kDefaultSource);

// Creates `path`, empty and mode 0600, when it does not exist (its folder must exist); never
// empties or opens an existing file. False when it neither existed nor could be made. For
// files written through streams, which would otherwise be made readable by everyone.
bool MakeFileIfMissing(const std::filesystem::path& path);

// Takes group and other access away from `path` when it is this user's own folder or file
// (a symbolic link, or anything another account owns, is left alone): for what older versions
// made with wider modes. Failures are passed over.
void KeepPrivate(const std::filesystem::path& path);

}  // namespace corvalin::os
