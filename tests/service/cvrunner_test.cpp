// The real runner program, started as a process of its own with a private data folder and
// inter-process namespace, and controlled from here through the shared state only.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/apartment.h"
#include "service/cv_manager.h"
#include "service/cvrunner/runner_host.h"
#include "service/shared_data.h"
#include "tests/service/service_test_env.h"

extern char** environ;

namespace corvalin::service {
namespace {

using namespace std::chrono_literals;

using testing::RunnerProcess;
using testing::WaitFor;

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class CvRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterServiceClasses(); }
    testing::ServiceEnv env;
};

TEST_F(CvRunnerTest, HostsTheSchedulerAsOneInstanceUntilStoppedFromAnotherProcess) {
    RunnerProcess runner(env, "1");
    ASSERT_TRUE(runner.Spawned());
    CVManager controller;
    ASSERT_TRUE(WaitFor([&] { return controller.State() == cvStateRunning; })) << env.LogText();

    RunnerProcess second(env, "1");
    EXPECT_EQ(second.WaitExit(), 0);
    EXPECT_EQ(controller.State(), cvStateRunning) << "the first instance is not disturbed";

    EXPECT_TRUE(controller.ShutDown());
    EXPECT_EQ(runner.WaitExit(), 0);
    EXPECT_EQ(controller.State(), cvStateIdle);

    const std::string log = env.LogText();
    EXPECT_EQ(Count(log, "\t-1\tCVRunner\tPrevious instance found, terminating"), 1u) << log;
    size_t at = 0;
    for (const char* line :
         {"\tCVRunner\tStartup", "\tCVRunner\tCorvalin - Version: ", "\tCVMonitor\tLoading",
          "\tCVRunner\tStarting manager", "\tCVMonitor\tStart\r", "\tCVMonitor\tPoller launched",
          "\tCVRunner\tManager Started", "\tCorvalin:Poller\tShutdown", "\tCVRunner\tTerminating",
          "\tCVRunner\tCVRunner Terminating"}) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        at = found;
    }
}

TEST_F(CvRunnerTest, AStopSignalDuringTheStartupDelayEndsTheProgramPromptly) {
    RunnerProcess runner(env, "600");
    ASSERT_TRUE(runner.Spawned());
    ASSERT_TRUE(WaitFor([&] { return env.LogText().find("Service loading") != std::string::npos; }))
        << env.LogText();
    runner.Signal(SIGTERM);
    // Well before the delay would have ended: nothing of the manager started.
    EXPECT_EQ(runner.WaitExit(), 0) << env.LogText();
    const std::string log = env.LogText();
    EXPECT_NE(log.find("\tCVRunner\tStop requested by signal"), std::string::npos) << log;
    EXPECT_EQ(log.find("Starting manager"), std::string::npos) << log;
}

// The program's own command line: --help shows the usage and ends well; an argument it does
// not take, or a delay that is not a number, shows the reason and the usage and ends with
// an error. None of them starts a runner, takes the one-runner lock or writes the log.
TEST_F(CvRunnerTest, HelpUnknownArgumentsAndABadDelayStartNothing) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string reason;  // on standard error, before the usage
    } cases[] = {
        {{"--help"}, 0, ""},
        {{"--foreground"}, 2, "cvrunner: unknown option '--foreground'\n"},
        {{"soon"}, 2, "cvrunner: the delay must be a number of seconds, not 'soon'\n"},
        {{"1", "2"}, 2, "cvrunner: one argument at most (the delay), not 2\n"},
        // Too large for any number, of either sign, or not a number at all: said, never an
        // abort.
        {{std::string(400, '9')},
         2,
         "cvrunner: the delay cannot be longer than a day (86400 seconds), not '" +
             std::string(40, '9') + "...' (400 characters)\n"},
        {{"-" + std::string(400, '9')},
         2,
         "cvrunner: the delay cannot be negative ('-" + std::string(39, '9') +
             "...' (401 characters))\n"},
        {{std::string(400, '9') + "x"},
         2,
         "cvrunner: the delay must be a number of seconds, not '" + std::string(40, '9') +
             "...' (401 characters)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto out = env.Root() / "out.txt", err = env.Root() / "err.txt";
        std::filesystem::remove(out);
        std::filesystem::remove(err);
        {
            RunnerProcess runner(env, c.arguments, out.string(), err.string());
            ASSERT_TRUE(runner.Spawned());
            EXPECT_EQ(runner.WaitExit(), c.status);
        }
        const std::string output = ReadText(out), error = ReadText(err);
        if (c.status == 0) {
            EXPECT_EQ(output, RunnerUsage());
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(output, "");
            EXPECT_EQ(error, c.reason + RunnerUsage());
        }
        EXPECT_EQ(env.LogText(), "") << "nothing was started";
    }
    // The lock of the one runner was never taken: a runner starts and is stopped as usual.
    RunnerProcess runner(env, "1");
    CVManager controller;
    ASSERT_TRUE(WaitFor([&] { return controller.State() == cvStateRunning; })) << env.LogText();
    EXPECT_TRUE(controller.ShutDown());
    EXPECT_EQ(runner.WaitExit(), 0) << env.LogText();
}

TEST_F(CvRunnerTest, ARunnerThatDiedLeavesAStateThatReadsIdleAndCanBeStartedAgain) {
    CVManager controller;  // holds the shared semaphores throughout
    {
        RunnerProcess runner(env, "1");
        ASSERT_TRUE(WaitFor([&] { return controller.State() == cvStateRunning; })) << env.LogText();
        runner.Kill();
        EXPECT_EQ(runner.WaitExit(), -2);
    }
    EXPECT_EQ(SharedData().State(), cvStateRunning) << "the value the dead runner left";
    EXPECT_EQ(controller.State(), cvStateIdle);

    RunnerProcess again(env, "1");
    ASSERT_TRUE(WaitFor([&] { return controller.State() == cvStateRunning; })) << env.LogText();
    EXPECT_TRUE(controller.ShutDown());
    EXPECT_EQ(again.WaitExit(), 0) << env.LogText();
}

}  // namespace
}  // namespace corvalin::service
