// The scheduler's shared state belongs to the user who runs it: another account on the
// machine (here `nobody`, through setpriv) can neither read nor change it, has a scheduler
// state of its own, and can keep neither the user's runner from starting nor the user's
// programs from reading the site's files. Needs root to switch accounts; skipped otherwise.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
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
#include "tests/service/second_user_world.h"
#include "tests/service/service_test_env.h"

extern char** environ;

namespace corvalin::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Process = testing::ChildProcess;
using testing::ProbeResult;
using testing::SecondUserWorld;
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
    // Nor can it reach this user's objects by their files.
    const std::string stateFile =
        os::NamedSemaphore::FilePathFor(kStateSemaphore, os::SemaphoreScope::Global);
    const ProbeResult opened = world.Probe({"open", stateFile});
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

// Whatever names of this user's objects another account can learn while the runner runs
// (everything in the machine's shared memory folder, and every file of the user's lock folder
// should it guess them), it cannot make them first once the runner has stopped; nor does a
// folder it made where older versions fell back without a session's runtime folder matter.
TEST_F(SecondUserTest, AnotherAccountCannotKeepTheRunnerFromStarting) {
    SecondUserWorld world(env.IpcNamespace());
    const fs::path fallback = "/tmp/corvalin-" + std::to_string(::getuid());
    const bool madeFallback = fs::create_directory(fallback);
    if (madeFallback && ::chown(fallback.c_str(), testing::kNobody, testing::kNobody) != 0)
        ADD_FAILURE() << "chown " << fallback;
    const std::vector<std::string> withoutRuntime = {
        "/usr/bin/env", "-u", "XDG_RUNTIME_DIR", "CORVALIN_IPC_NAMESPACE=" + env.IpcNamespace(),
        CVRUNNER_PATH,  "1"};

    std::vector<std::string> names;
    {
        Process runner(withoutRuntime);
        ASSERT_TRUE(runner.Spawned());
        CVManager controller;
        ASSERT_TRUE(WaitFor([&] { return controller.State() == cvStateRunning; })) << env.LogText();
        for (const auto& entry : fs::directory_iterator("/dev/shm")) {
            if (entry.path().filename().string().find(env.IpcNamespace()) != std::string::npos)
                names.push_back(entry.path().string());
        }
        for (const auto& entry : fs::directory_iterator(env.LockFolder()))
            names.push_back(entry.path().string());
        EXPECT_TRUE(controller.ShutDown());
        EXPECT_EQ(runner.WaitExit(), 0) << env.LogText();
    }
    std::vector<std::string> squat = {"squat"};
    squat.insert(squat.end(), names.begin(), names.end());
    const ProbeResult squatted = world.Probe(squat);
    EXPECT_EQ(squatted.exitCode, 3) << "made by the other account first:\n" << squatted.output;

    Process again(withoutRuntime);
    ASSERT_TRUE(again.Spawned());
    CVManager controller;
    EXPECT_TRUE(WaitFor([&] { return controller.State() == cvStateRunning; }, 30s))
        << env.LogText();
    if (controller.State() == cvStateRunning) {
        EXPECT_TRUE(controller.ShutDown());
    }
    EXPECT_EQ(again.WaitExit(30s), 0) << env.LogText();
    std::error_code ignored;
    for (const std::string& name : names) {
        if (name.rfind("/dev/shm/", 0) == 0) fs::remove(name, ignored);
    }
    if (madeFallback) fs::remove_all(fallback, ignored);
}

// A file the programs only read (the site's "Corvalin.ini" beside them, owned by root), held
// locked by another account, keeps no program from starting or reading it; nor does a lock
// another account holds on any file the reader may not write.
TEST_F(SecondUserTest, ALockAnotherAccountHoldsOnAFileTheProgramsOnlyReadStopsNothing) {
    SecondUserWorld world(env.IpcNamespace());
    const fs::path marker = world.Data() / "held";
    Process holder(world.AsNobody("second_user_probe", {"hold", world.SiteIni(), marker}));
    ASSERT_TRUE(holder.Spawned());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(marker); }, 30s)) << "the lock was not taken";

    // This user's runner, from the folder of the locked file, and its engine here.
    Process runner({"/usr/bin/env", "CORVALIN_IPC_NAMESPACE=" + env.IpcNamespace(),
                    (world.Bin() / "cvrunner").string(), "1"});
    ASSERT_TRUE(runner.Spawned());
    CVManager controller;
    EXPECT_TRUE(WaitFor([&] { return controller.State() == cvStateRunning; }, 30s))
        << env.LogText();
    if (controller.State() == cvStateRunning) {
        EXPECT_TRUE(controller.ShutDown());
    }
    EXPECT_EQ(runner.WaitExit(30s), 0) << env.LogText();
    holder.Kill();
    EXPECT_EQ(holder.WaitExit(), -2);

    // The other way round: this account holds the site's file (and a data file of its own that
    // the other may only read); the other account's runner starts and reads both.
    const fs::path shared = env.Root() / "readable.xml";
    std::ofstream(shared) << "<Shared/>";
    fs::permissions(env.Root(), fs::perms(0755));
    fs::permissions(shared, fs::perms(0644));
    std::vector<int> held;
    for (const fs::path& file : {world.SiteIni(), shared}) {
        held.push_back(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(held.back(), 0);
        ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
    }
    const ProbeResult read = world.Probe({"readshared", shared});
    EXPECT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(read.output, "<Shared/>");
    Process theirs(world.AsNobody("cvrunner", {"1"}));
    ASSERT_TRUE(theirs.Spawned());
    EXPECT_TRUE(WaitFor([&] { return world.Probe({"state"}).output == "1\n"; }, 30s))
        << "the other account's runner reaches running";
    EXPECT_EQ(world.Probe({"stop"}).exitCode, 0);
    EXPECT_EQ(theirs.WaitExit(30s), 0);
    for (const int fd : held) ::close(fd);
}

}  // namespace
}  // namespace corvalin::service
