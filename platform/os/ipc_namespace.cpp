#include "platform/os/ipc_namespace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/com/com_error.h"
#include "platform/os/single_instance.h"

namespace corvalin::os {

namespace {

constexpr size_t kMaxNamespace = 64;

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

}  // namespace corvalin::os

namespace corvalin::os {

namespace {

constexpr size_t kTokenLength = 32;

bool ValidToken(const std::string& token) {
    if (token.size() != kTokenLength) return false;
    for (char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string ReadToken(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    struct stat st {};
    std::string token(kTokenLength, '\0');
    const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                     (st.st_mode & 077) == 0;
    const ssize_t n = own ? ::read(fd, token.data(), token.size()) : -1;
    ::close(fd);
    if (n != static_cast<ssize_t>(kTokenLength) || !ValidToken(token)) return {};
    return token;
}

std::string MakeToken(const std::filesystem::path& folder) {
    unsigned char bytes[kTokenLength / 2];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
    std::string token;
    for (unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        token += hex;
    }
    // Written whole under another name and linked into place: a process that finds the
    // file finds it complete, and of two that make one at once, the first one wins.
    const std::filesystem::path temp =
        folder / (".ipc-token." + std::to_string(::getpid()) + "." + token.substr(0, 8));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    const bool written =
        ::write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    if (written) ::link(temp.c_str(), (folder / "ipc-token").c_str());
    ::unlink(temp.c_str());
    return ReadToken(folder / "ipc-token");
}

}  // namespace

std::string IpcUserToken() {
    // Read every time: a runtime folder made anew (a new session) gets a new token, which
    // every process of the user then reads alike.
    std::filesystem::path folder;
    try {
        folder = SingleInstance::RuntimeFolder();
    } catch (...) {
        return {};
    }
    std::string token = ReadToken(folder / "ipc-token");
    if (token.empty()) token = MakeToken(folder);
    return token;
}

}  // namespace corvalin::os
