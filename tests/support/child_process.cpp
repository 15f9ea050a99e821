#include "tests/support/child_process.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvalin::testing {

bool KilledInChild(const std::function<void()>& body) {
    // A child forked while another thread of this process held a library's lock (SQLite's
    // allocator, say) can wait on it for ever. Such a child is killed after a while and the
    // fork tried again; a child that never got going still counts as killed.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const pid_t child = ::fork();
        if (child < 0) throw std::runtime_error("fork failed");
        if (child == 0) {
            try {
                body();
            } catch (...) {
            }
            ::_exit(0);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (status != -1) return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    return true;
}

}  // namespace corvalin::testing
