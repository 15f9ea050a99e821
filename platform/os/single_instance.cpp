/*
 * Lets one process per program name and IPC folder be the first, and lets later ones pass it short
 * messages. The constructor takes a file lock without waiting; only the holder of that lock goes
 * on to bind the socket beside it. A later instance calls SendToFirst, which connects, writes one
 * message and closes, and the first collects what has queued up with ReceiveMessages. The end of a
 * connection marks the end of a message, so there is no length or separator.
 */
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

// Limit in bytes for both directions: SendToFirst refuses a longer message, ReceiveMessages cuts
// one down to it.
constexpr size_t kMaxMessage = 4096;
constexpr const char* kSource = "Corvalin";

// The name becomes part of two file names, so a '/' must not get through: it would move them out
// of the IPC folder.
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

// The socket address of `path`. The user's data folder may lie deeper than a socket address
// can name: such a path is reached through a descriptor of its folder
// ("/proc/self/fd/<n>/<name>"), which stays open in `folder` while the address is used.
class SocketAddress {
  public:
    explicit SocketAddress(const std::filesystem::path& path) {
        std::string text = path.string();
        // Equal length is already too long, because the terminating NUL needs a place in sun_path
        // as well.
        if (text.size() >= sizeof address_.sun_path) {
            folder_ = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder_ < 0) return;
            text = "/proc/self/fd/" + std::to_string(folder_) + "/" + path.filename().string();
            if (text.size() >= sizeof address_.sun_path) return;
        }
        address_.sun_family = AF_UNIX;
        std::memcpy(address_.sun_path, text.c_str(), text.size() + 1);
        usable_ = true;
    }
    ~SocketAddress() {
        if (folder_ >= 0) ::close(folder_);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    bool Usable() const { return usable_; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t Size() const { return sizeof address_; }

  private:
    sockaddr_un address_{};
    int folder_ = -1;
    bool usable_ = false;
};

// Splits the time into seconds and microseconds: 1000 gives 1 s and 0 us, 200 gives 0 s and 200000
// us. Zero would mean no timeout at all.
void SetTimeouts(int fd, int milliseconds) {
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

SingleInstance::SingleInstance(std::string_view program) {
    CheckProgramName(program);
    const std::filesystem::path folder = IpcFolder();
    const std::string base = IpcNamePrefix() + std::string(program);
    lockPath_ = folder / (base + ".lock");
    socketPath_ = folder / (base + ".sock");

    // Close-on-exec matters for the lock: a program started from here would otherwise inherit the
    // descriptor and keep the lock after this process ends.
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
    const SocketAddress address(socketPath_);
    if (!address.Usable()) return;
    ::unlink(socketPath_.c_str());  // left by an instance that crashed
    // Non-blocking, so that accept4 in ReceiveMessages returns at once when no connection waits.
    const int listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0) return;
    if (::bind(listenFd, address.Get(), address.Size()) != 0 || ::listen(listenFd, 8) != 0) {
        ::close(listenFd);
        return;
    }
    listenFd_ = listenFd;
}

// The socket file goes while the lock is still held; after the lock is released, the unlink could
// remove the socket of a new first instance. The lock file itself stays, since removing it could
// let two processes lock different files under one path.
SingleInstance::~SingleInstance() {
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0) ::close(lockFd_);
}

// True means the whole message was handed to the system, not that the first instance has read it.
// An empty message only connects.
bool SingleInstance::SendToFirst(std::string_view message) const {
    if (message.size() > kMaxMessage) return false;
    const SocketAddress address(socketPath_);
    if (!address.Usable()) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    SetTimeouts(fd, 1000);
    bool ok = ::connect(fd, address.Get(), address.Size()) == 0;
    size_t sent = 0;
    while (ok && sent < message.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end this process.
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
            // End of message, timeout and error all end the reading; whatever arrived by then is
            // delivered, even an empty string.
            if (n <= 0) break;
            text.append(buffer, size_t(n));
        }
        ::close(client);
        // The last read can pass the limit: 4000 bytes held plus 512 more make 4512, cut to 4096.
        if (text.size() > kMaxMessage) text.resize(kMaxMessage);
        messages.push_back(std::move(text));
    }
    return messages;
}

}  // namespace corvalin::os
