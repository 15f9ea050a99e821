/*
 * Works out the name prefix and the folder used for the user's inter-process objects. IpcNamespace
 * takes the process-wide override, guarded by a mutex, before the environment variable, and
 * IpcNamePrefix builds on its result. IpcFolder makes the folder if needed and returns its path
 * only after checking type, owner and write rights.
 */
#include "platform/os/ipc_namespace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/com/com_error.h"
#include "platform/os/file_error.h"
#include "platform/os/paths.h"

namespace corvalin::os {

namespace {

constexpr size_t kMaxNamespace = 64;
constexpr const char* kIpcSubfolder = "Dravenhollow\\Corvalin\\Locks";

std::mutex& OverrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& Override() {
    static std::optional<std::string> value;
    return value;
}

void Validate(std::string_view ns) {
    bool ok = ns.size() <= kMaxNamespace;
    for (char c : ns) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!allowed) ok = false;
    }
    if (!ok)
        com::RaiseError(com::err::kInvalidProcedureCall, "Corvalin",
                        "Invalid inter-process namespace: " + std::string(ns));
}

}  // namespace

std::string IpcNamespace() {
    std::string ns;
    {
        std::lock_guard lock(OverrideMutex());
        // The override was validated when it was set, so only the environment's text is checked
        // below, on each call that reaches it. The copy is taken while the mutex is held.
        if (Override()) return *Override();
    }
    if (const char* env = std::getenv(kIpcNamespaceVariable)) ns = env;
    Validate(ns);
    return ns;
}

void SetIpcNamespace(std::string_view ns) {
    Validate(ns);
    std::lock_guard lock(OverrideMutex());
    if (ns.empty())
        Override().reset();
    else
        Override() = std::string(ns);
}

std::string IpcNamePrefix() {
    std::string ns = IpcNamespace();
    return ns.empty() ? std::string("corvalin.") : "corvalin." + ns + ".";
}

std::filesystem::path IpcFolder() {
    const std::filesystem::path folder = JoinWindowsPath(IdentityDataFolder(), kIpcSubfolder);
    int error = 0;
    if (!MakeFolders(folder, &error)) RaiseAccessError(error, folder);
    struct stat st {};
    // lstat does not follow a link, so a symbolic link standing at this name fails the directory
    // test below.
    if (::lstat(folder.c_str(), &st) != 0) RaiseFileError(errno, folder);
    // Whoever may write here could take a lock or pose as a semaphore of this user's.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        com::RaiseError(
            com::err::kPermissionDenied, kDefaultSource,
            "Permission denied: " + folder.string() + " is not a private folder of this user");
    // Write bits for group and others were refused above, so only read and search bits can remain:
    // 0755 becomes 0700, while 0775 has already raised 70.
    if (st.st_mode & 077) ::chmod(folder.c_str(), 0700);
    return folder;
}

}  // namespace corvalin::os
