// Ending the user's processes by program name.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/run/process_killer.h"
#include "tests/support/temp_dir.h"

// Handed to posix_spawn so that the child gets this process's environment.
extern char** environ;

namespace corvalin::engine {
namespace {

namespace fs = std::filesystem;

// A long sleep run from a copy of the sleep program under `name`.
class Sleeper {
  public:
    Sleeper(const fs::path& folder, const std::string& name) {
        const fs::path program = folder / name;
        // The copy gives the process an executable called `name`, which is what the search by
        // program name looks at.
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        std::string path = program.string();
        char arg[] = "30";
        char* argv[] = {path.data(), arg, nullptr};
        // A failed start leaves pid_ at 0, which skips the wait below. That wait is 500 tries of 2
        // ms, about a second, and then goes on regardless.
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
        // Wait until the new process shows its own program, not the parent's copy.
        for (int i = 0; i < 500 && pid_ > 0; ++i) {
            std::error_code ec;
            if (fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec) == program) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~Sleeper() {
        // Ended() comes first because a reaped pid may already belong to another process. The
        // check for a positive pid matters too: kill with pid 0 would signal the whole process
        // group of the test.
        if (pid_ > 0 && !Ended()) ::kill(pid_, SIGKILL);
        Ended();
    }
    // True once the process has ended (reaped here); waits up to 5 s for it.
    bool Ended(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
        // A child can be reaped only once; a later waitpid would fail, so the outcome is
        // remembered.
        if (reaped_) return true;
        const auto limit = std::chrono::steady_clock::now() + wait;
        // The loop body runs before the limit is checked, so even a wait of 0 looks once.
        do {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < limit);
        return false;
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = 0;
    bool reaped_ = false;
};

// Two sleepers match by the end of their name whatever the case, "QBW32.EXE" and "oldqbw32.exe";
// the other two, with a further ending or another number, must survive.
TEST(ProcessKillerTest, EndsOwnProcessesWhoseNameEndsWithTheProgram) {
    corvalin::testing::TempDir dir;
    Sleeper exact(dir.path(), "QBW32.EXE");
    Sleeper suffix(dir.path(), "oldqbw32.exe");
    Sleeper longer(dir.path(), "QBW32.EXE.bak");
    Sleeper other(dir.path(), "qbw64.exe");
    ASSERT_GT(exact.pid(), 0);

    bool listed = false;
    for (const ProcessEntry& p : ListOwnProcesses()) {
        EXPECT_NE(p.pid, ::getpid());
        if (p.pid == exact.pid()) {
            listed = true;
            ASSERT_FALSE(p.names.empty());
            EXPECT_EQ(p.names.front(), "QBW32.EXE");
        }
    }
    EXPECT_TRUE(listed);

    // An empty name is the end of every name, so it has to be turned away before matching.
    EXPECT_EQ(KillProcess(""), 0);
    // At least 2, since matching processes started outside this test would be counted as well.
    EXPECT_GE(KillProcess("Qbw32.Exe"), 2);
    EXPECT_TRUE(exact.Ended(std::chrono::seconds(5)));
    EXPECT_TRUE(suffix.Ended(std::chrono::seconds(5)));
    // The short wait gives a wrongly sent signal time to show.
    EXPECT_FALSE(longer.Ended(std::chrono::milliseconds(100)));
    EXPECT_FALSE(other.Ended());
}

}  // namespace
}  // namespace corvalin::engine
