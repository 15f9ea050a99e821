#include "platform/os/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/com/com_error.h"
#include "platform/os/exclusive_file.h"
#include "platform/os/ini_file.h"

namespace corvalin::os {
namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

fs::path WithoutTrailingSeparator(fs::path p) {
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return fs::path(s);
}

fs::path HomeFolder() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::mutex& SiteFolderMutex() {
    static std::mutex m;
    return m;
}

fs::path& SiteFolderOverride() {
    static fs::path folder;
    return folder;
}

}  // namespace

fs::path SiteSettingsFolder() {
    {
        std::lock_guard lock(SiteFolderMutex());
        if (!SiteFolderOverride().empty()) return SiteFolderOverride();
    }
    return ProgramFolder();
}

void SetSiteSettingsFolder(const fs::path& folder) {
    std::lock_guard lock(SiteFolderMutex());
    SiteFolderOverride() = folder;
}

std::optional<fs::path> ConfiguredDataFolder(const LockOptions& options) {
    const std::optional<IniSetting> setting =
        ReadLayeredIniValue(SiteSettingsFolder() / kSettingsFileName,
                            UserConfigFolder() / kUserSettingsSubfolder / kSettingsFileName,
                            "Default", "DataPath", options);
    if (!setting || setting->value.empty()) return std::nullopt;
    // A relative folder would otherwise depend on each process's working folder, and the
    // runner and the configuration program would see different files.
    fs::path folder(setting->value);
    if (folder.is_relative()) folder = setting->file.parent_path() / folder;
    return folder;
}

fs::path IdentityDataFolder() {
    try {
        if (auto configured = ConfiguredDataFolder(LockOptions{}))
            return WithoutTrailingSeparator(*configured);
    } catch (const std::exception&) {
        // Settings that cannot be read fail the engine's start-up, which says why; until
        // they can be, the environment decides.
    }
    return CommonDataFolder();
}

fs::path CommonDataFolder() {
    std::string folder = Env("CORVALIN_COMMON_DATA");
    if (folder.empty()) folder = Env("XDG_DATA_HOME");
    if (folder.empty()) return WithoutTrailingSeparator(HomeFolder() / ".local" / "share");
    return WithoutTrailingSeparator(folder);
}

fs::path UserConfigFolder() {
    std::string folder = Env("XDG_CONFIG_HOME");
    if (folder.empty()) return WithoutTrailingSeparator(HomeFolder() / ".config");
    return WithoutTrailingSeparator(folder);
}

fs::path ProgramFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path();
    return exe.parent_path();
}

fs::path JoinWindowsPath(const fs::path& base, std::string_view relative) {
    fs::path result = base;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view part = relative.substr(start, end - start);
        if (!part.empty()) {
            if (part == "." || part == ".." || part.find('\0') != std::string_view::npos ||
                (part.size() == 2 && part[1] == ':'))
                com::RaiseError(
                    com::err::kInvalidProcedureCall, kDefaultSource,
                    "Invalid path part '" + std::string(part) + "' in " + std::string(relative));
            result /= std::string(part);
        }
        start = end + 1;
    }
    return result;
}

bool MakeFolders(const fs::path& folder, int* error) {
    fs::path level;
    int failure = 0;
    for (const fs::path& part : folder) {
        level /= part;
        if (part == level.root_path() || part.empty()) continue;
        // A failure here is passed over: the folder may exist already, or a later level may
        // be reachable anyway; the caller learns the outcome from the final check.
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) failure = errno;
    }
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    if (error) *error = failure ? failure : (ec ? ec.value() : ENOTDIR);
    return false;
}

void EnsureFileExists(const fs::path& path, const std::string& source) {
    int folderError = 0;
    const bool folderMade =
        !path.has_parent_path() || MakeFolders(path.parent_path(), &folderError);
    // O_EXCL: an existing file is left exactly as it is, whatever its access rights.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    int error = errno;
    if (error == EEXIST) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return;
            RaiseFileError(EISDIR, path, source);
        }
        // A link to nothing: its target is made, as an open of the path would.
        const int target = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (target >= 0) {
            ::close(target);
            return;
        }
        error = errno;
    }
    // A folder that cannot be made is refused access, as an existing one that may not be
    // written is, rather than a path that is not there.
    if (!folderMade) RaiseAccessError(folderError, path.parent_path(), source);
    RaiseFileError(error, path, source);
}

bool MakeFileIfMissing(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST;
}

void KeepPrivate(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return;
    if ((st.st_mode & 077) == 0) return;
    ::chmod(path.c_str(), st.st_mode & 07700);
}

}  // namespace corvalin::os
