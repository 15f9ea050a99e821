// The scheduler's shared state belongs to the user who runs it: another account on the
// machine (here `nobody`, through setpriv) can neither read nor change it, and has a
// scheduler state of its own. Needs root to switch accounts; skipped otherwise.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/apartment.h"
#include "platform/os/named_semaphore.h"
#include "service/cv_manager.h"
#include "service/shared_data.h"
#include "tests/service/service_test_env.h"

extern char** environ;

namespace corvalin::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

struct ProbeResult {
    int exitCode = -1;
    std::string output;
};

// A folder every account can enter, holding copies of the programs (the build folder may be
// private) and a data folder, runtime folder and configuration folder owned by `nobody`.
class SecondUserWorld {
  public:
    explicit SecondUserWorld(std::string ipcNamespace) : ns_(std::move(ipcNamespace)) {
        char pattern[] = "/tmp/corvalin-second-user-XXXXXX";
        root_ = ::mkdtemp(pattern);
        fs::permissions(root_, fs::perms(0755));
        fs::create_directories(Bin());
        fs::copy_file(CVRUNNER_PATH, Bin() / "cvrunner");
        fs::copy_file(SECOND_USER_PROBE_PATH, Bin() / "second_user_probe");
        fs::permissions(Bin(), fs::perms(0755));
        for (const fs::path& own : {Data(), Runtime(), Config()}) fs::create_directories(own);
        for (const fs::path& own : {Data(), Runtime(), Config()}) {
            if (::chown(own.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown " << own;
        }
    }
    ~SecondUserWorld() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // The command line that runs `program args...` as nobody with this world's environment.
    std::vector<std::string> AsNobody(const std::string& program,
                                      const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"/usr/bin/setpriv",
                                         "--reuid=65534",
                                         "--regid=65534",
                                         "--clear-groups",
                                         "/usr/bin/env",
                                         "-i",
                                         "PATH=/usr/bin:/bin",
                                         "CORVALIN_IPC_NAMESPACE=" + ns_,
                                         "CORVALIN_COMMON_DATA=" + Data().string(),
                                         "XDG_RUNTIME_DIR=" + Runtime().string(),
                                         "XDG_CONFIG_HOME=" + Config().string(),
                                         "ASAN_OPTIONS=detect_leaks=0",
                                         (Bin() / program).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    ProbeResult Probe(const std::vector<std::string>& args) const {
        std::string command;
        for (const std::string& part : AsNobody("second_user_probe", args))
            command += "'" + part + "' ";  // our own paths and words: no quotes inside
        ProbeResult result;
        FILE* pipe = ::popen((command + "2>&1").c_str(), "r");
        if (!pipe) return result;
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) result.output += buffer.data();
        const int status = ::pclose(pipe);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

  private:
    fs::path Bin() const { return root_ / "bin"; }
    fs::path Data() const { return root_ / "nobody-data"; }
    fs::path Runtime() const { return root_ / "nobody-run"; }
    fs::path Config() const { return root_ / "nobody-config"; }

    std::string ns_;
    fs::path root_;
};

using Process = testing::ChildProcess;
using testing::WaitFor;

class SecondUserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "switching to a second account needs root";
        RegisterServiceClasses();
    }
    // This user's runner, in the test's own inter-process namespace.
    std::vector<std::string> MyRunner() const {
        return {"/usr/bin/env", "CORVALIN_IPC_NAMESPACE=" + env.IpcNamespace(), CVRUNNER_PATH, "1"};
    }
    testing::ServiceEnv env;
};

TEST_F(SecondUserTest, AnotherAccountCannotPauseResumeOrStopThisUsersScheduler) {
    SecondUserWorld world(env.IpcNamespace());
    Process runner(MyRunner());
    ASSERT_TRUE(runner.Spawned());
    CVManager controller;
    ASSERT_TRUE(WaitFor([&] { return controller.State() == cvStateRunning; })) << env.LogText();

    // Through the manager, the other account sees only its own (idle) scheduler.
    EXPECT_EQ(world.Probe({"state"}).output, "0\n");
    for (const char* request : {"pause", "resume", "stop"}) {
        const ProbeResult refused = world.Probe({request});
        EXPECT_EQ(refused.exitCode, 3) << request << ": " << refused.output;
        EXPECT_EQ(refused.output, "Invalid state\n") << request;
        EXPECT_EQ(controller.State(), cvStateRunning) << "after " << request;
    }
    // Nor can it reach this user's objects by their system names.
    const std::string stateName =
        os::NamedSemaphore::SystemNameFor(kStateSemaphore, os::SemaphoreScope::Global);
    const ProbeResult opened = world.Probe({"open", stateName});
    EXPECT_EQ(opened.exitCode, 3) << opened.output;
    EXPECT_EQ(SharedData().State(), cvStateRunning);
    EXPECT_FALSE(SharedData().Paused());
    EXPECT_FALSE(SharedData().ShutDown());

    EXPECT_TRUE(controller.ShutDown());
    EXPECT_EQ(runner.WaitExit(), 0) << env.LogText();
}

TEST_F(SecondUserTest, TwoUsersRunnersRunSideBySide) {
    SecondUserWorld world(env.IpcNamespace());
    Process mine(MyRunner());
    Process theirs(world.AsNobody("cvrunner", {"1"}));
    ASSERT_TRUE(mine.Spawned());
    ASSERT_TRUE(theirs.Spawned());
    CVManager controller;
    ASSERT_TRUE(WaitFor([&] { return controller.State() == cvStateRunning; })) << env.LogText();
    ASSERT_TRUE(WaitFor([&] { return world.Probe({"state"}).output == "1\n"; }))
        << "the other account's runner reaches running in its own state";

    const ProbeResult stopped = world.Probe({"stop"});
    EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
    EXPECT_EQ(theirs.WaitExit(), 0);
    EXPECT_EQ(controller.State(), cvStateRunning) << "stopping theirs leaves mine running";

    EXPECT_TRUE(controller.Pause());
    EXPECT_EQ(controller.State(), cvStatePaused);
    EXPECT_TRUE(controller.ShutDown());
    EXPECT_EQ(mine.WaitExit(), 0) << env.LogText();
}

}  // namespace
}  // namespace corvalin::service
