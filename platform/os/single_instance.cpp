#include "platform/os/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/com/com_error.h"
#include "platform/os/file_error.h"
#include "platform/os/ipc_namespace.h"

namespace corvalin::os {

namespace {

constexpr size_t kMaxMessage = 4096;
constexpr const char* kSource = "Corvalin";

void CheckProgramName(std::string_view program) {
    bool ok = !program.empty() && program.size() <= 64;
    for (char c : program) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.'))
            ok = false;
    }
    if (!ok)
        com::RaiseError(com::err::kInvalidProcedureCall, kSource,
                        "Invalid program name: " + std::string(program));
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

void SetTimeouts(int fd, int milliseconds) {
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

std::filesystem::path SingleInstance::RuntimeFolder() {
    std::filesystem::path folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    // Without the variable (a program started outside the login session), the session's
    // folder all the same when there is one, so every program of the user meets there.
    const std::string session = "/run/user/" + std::to_string(::getuid());
    struct stat sessionStat {};
    if (runtime && *runtime && std::filesystem::is_directory(runtime, ec))
        folder = std::filesystem::path(runtime) / "corvalin";
    else if (::lstat(session.c_str(), &sessionStat) == 0 && S_ISDIR(sessionStat.st_mode) &&
             sessionStat.st_uid == ::getuid() && (sessionStat.st_mode & 077) == 0)
        folder = std::filesystem::path(session) / "corvalin";
    else
        folder = "/tmp/corvalin-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        RaiseFileError(errno, folder, kSource);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) RaiseFileError(errno, folder, kSource);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        com::RaiseError(
            70, kSource,
            "Permission denied: " + folder.string() + " is not a private folder of this user");
    return folder;
}

SingleInstance::SingleInstance(std::string_view program) {
    CheckProgramName(program);
    const std::filesystem::path folder = RuntimeFolder();
    const std::string base = IpcNamePrefix() + std::string(program);
    lockPath_ = folder / (base + ".lock");
    socketPath_ = folder / (base + ".sock");

    const int fd = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) RaiseFileError(errno, lockPath_, kSource);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return;  // another instance runs
        RaiseFileError(error, lockPath_, kSource);
    }
    lockFd_ = fd;

    // The socket is a convenience for later instances; the lock alone decides who is first.
    sockaddr_un address{};
    if (!FillAddress(socketPath_, address)) return;
    ::unlink(socketPath_.c_str());  // left by an instance that crashed
    const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0) return;
    if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 8) != 0) {
        ::close(listenFd);
        return;
    }
    listenFd_ = listenFd;
}

SingleInstance::~SingleInstance() {
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::SendToFirst(std::string_view message) const {
    if (message.size() > kMaxMessage) return false;
    sockaddr_un address{};
    if (!FillAddress(socketPath_, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    SetTimeouts(fd, 1000);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    size_t sent = 0;
    while (ok && sent < message.size()) {
        const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            sent += size_t(n);
    }
    ::close(fd);
    return ok;
}

std::vector<std::string> SingleInstance::ReceiveMessages() {
    std::vector<std::string> messages;
    if (listenFd_ < 0) return messages;
    for (;;) {
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR) continue;
            break;  // nobody else waiting
        }
        // Only this user's processes can reach the socket (its folder is private), and the
        // sender closes after writing, so a short read timeout bounds a stalled sender.
        SetTimeouts(client, 200);
        std::string text;
        char buffer[512];
        while (text.size() < kMaxMessage) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buffer, size_t(n));
        }
        ::close(client);
        if (text.size() > kMaxMessage) text.resize(kMaxMessage);
        messages.push_back(std::move(text));
    }
    return messages;
}

}  // namespace corvalin::os
