#pragma once
// The single-instance rule of a program, per user: the first instance holds a lock file
// ("<prefix><program>.lock", an exclusive flock, released by the kernel however the
// program ends) and listens on a local socket beside it ("<prefix><program>.sock"), so a
// later instance can hand the first one a short message (such as "activate") before it
// ends. <prefix> is IpcNamePrefix() (ipc_namespace.h).
//
// The files live in the user's private folder of inter-process objects (IpcFolder,
// ipc_namespace.h: under the user's data folder, mode 0700), so every session of the user
// meets the same lock whatever its runtime folder, and nobody else can take the lock or pose
// as the first instance. A folder that cannot be used raises its ComError (75, 70).
//
//   os::SingleInstance instance("cvrunner");
//   if (!instance.IsFirst()) { instance.SendToFirst("activate"); return 0; }
//   ... instance.ReceiveMessages() now and then ...
//
// Thread safety: one object belongs to one thread.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin::os {

class SingleInstance {
  public:
    // Takes the lock when no other instance holds it. `program` may hold letters, digits,
    // '_', '-' and '.' (ComError 5 otherwise). Folder and file failures raise ComError.
    explicit SingleInstance(std::string_view program);
    // Releases the lock and removes the socket when this was the first instance.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True for the instance that holds the lock.
    bool IsFirst() const { return lockFd_ >= 0; }

    // Later instances: sends `message` (up to 4096 bytes) to the first instance. False when
    // no first instance listens or it does not take the message within a second.
    bool SendToFirst(std::string_view message) const;

    // First instance: the messages that arrived since the last call, oldest first. Never
    // waits for a sender that has not connected.
    std::vector<std::string> ReceiveMessages();

    const std::filesystem::path& LockPath() const { return lockPath_; }
    const std::filesystem::path& SocketPath() const { return socketPath_; }

  private:
    std::filesystem::path lockPath_;
    std::filesystem::path socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
};

}  // namespace corvalin::os
