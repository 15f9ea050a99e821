// On-demand runs through the runner: outcomes, log lines, relayed progress and cancel.
#include <gtest/gtest.h>

#include "engine/config/cv_config.h"
#include "engine/run/runner.h"
#include "tests/engine_run/run_test_support.h"

namespace corvalin::engine {
namespace {

using testing::Contains;
using testing::LogTexts;
using testing::ProcessorScript;
using testing::RunEnv;

// Runs a stored task by name through a Runner and checks three traces of the run: the events it
// raised, the status entry and log lines it left, and the rows in the mirror. SaveTask must come
// first, because Run passes on little more than the task's name and the rest comes from the saved
// configuration. Run gathers the events into an Outcome, while env_ holds the company, mirror, log
// and status file that the tests read afterwards. script_ answers in place of the SDK's processor
// and can be told to fail an open.
class RunnerTest : public ::testing::Test {
  protected:
    // Starts from a new configuration at each call, so a second call replaces the stored task
    // instead of adding another. The start time lies ten days ahead, so the schedule alone would
    // not run the task. A failed assertion here leaves only this helper; the calling test goes on.
    void SaveTask(const std::string& database = "Mirror") {
        auto config = testing::NewConfig(env_);
        auto task = config->Tasks()->Add("Load");
        task->Operation = cvOperPopulate;
        task->QBFile = env_.Company();
        task->DatabaseName = database;
        task->RepeatUnits = cvRptDaily;
        task->RepeatInterval = 1;
        task->StartTime = env_.clock().Now().AddDays(10);
        task->SetTables({"Customer", "Vendor"});
        ASSERT_EQ(config->Save(), 0);
    }

    struct Outcome {
        int complete = 0;
        std::vector<std::string> errors;
        std::vector<std::string> tables;
        int records = 0;
    };
    // Nothing waits after ExecuteBackground, so the counts hold only if the run has raised its
    // events by the time that call returns. The cancel flag is answered at each table event, so
    // with cancelTables the first table already asks for the stop.
    Outcome Run(const std::string& task, bool cancelTables = false,
                const std::string& passed = "") {
        Runner runner;
        runner.TaskName = task;
        runner.PassedConnectionString = passed;
        Outcome outcome;
        // The connections are declared after the outcome they write to, so they are cut before it
        // goes away.
        com::ScopedConnection a = runner.Complete.Connect([&] { ++outcome.complete; });
        com::ScopedConnection b =
            runner.Error.Connect([&](std::string& text) { outcome.errors.push_back(text); });
        com::ScopedConnection c =
            runner.TablePopulate.Connect([&](std::string& table, bool& cancel) {
                outcome.tables.push_back(table);
                cancel = cancelTables;
            });
        com::ScopedConnection d =
            runner.RecordProcessed.Connect([&](int32_t&, int32_t&, bool&) { ++outcome.records; });
        runner.ExecuteBackground();
        return outcome;
    }
    std::vector<std::string> RunnerLog() { return LogTexts(env_.LogPath(), "Corvalin:Runner"); }

    RunEnv env_;
    ProcessorScript script_;
};

TEST_F(RunnerTest, RunsATaskNowWhateverItsSchedule) {
    SaveTask();
    const Outcome outcome = Run("Load");
    EXPECT_EQ(outcome.complete, 1);
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_EQ(outcome.tables, (std::vector<std::string>{"Customer", "Vendor"}));
    EXPECT_GT(outcome.records, 0);
    EXPECT_GT(env_.MirrorRows("customer"), 0);
    EXPECT_EQ(env_.Status("Load").LastRunStatus, "Success");
    const auto log = RunnerLog();
    EXPECT_TRUE(Contains(log, "Runner: Start task Load"));
    EXPECT_TRUE(Contains(log, "Complete"));
}

TEST_F(RunnerTest, ACancelFromTheRunnersListenerEndsInCanceled) {
    SaveTask();
    const Outcome outcome = Run("Load", /*cancelTables=*/true);
    EXPECT_EQ(outcome.complete, 1);
    EXPECT_EQ(outcome.tables, std::vector<std::string>{"Customer"});
    EXPECT_EQ(env_.MirrorRows("vendor"), 0);
    const CVTaskStatus status = env_.Status("Load");
    EXPECT_EQ(status.LastRunStatus, "Canceled");
    // A cancel stores no times. The schedule takes an unset next run time as past, so a repeating
    // task canceled this way counts as due again.
    EXPECT_FALSE(status.LastRunTime.IsSet());
    EXPECT_FALSE(status.NextRunTime.IsSet());
}

TEST_F(RunnerTest, FailuresAndRefusals) {
    // The task failed: its text is logged and raised.
    SaveTask();
    // The code comes back in the error text as a signed decimal: 0x80040414 is 2147746836
    // unsigned, and less 4294967296 that gives -2147220460.
    script_.FailOpen(1, int32_t(0x80040414), "no access");
    Outcome outcome = Run("Load");
    EXPECT_EQ(outcome.errors, std::vector<std::string>{"no access: -2147220460"});
    EXPECT_EQ(outcome.complete, 0);
    EXPECT_TRUE(Contains(RunnerLog(), "ErrorExit: no access: -2147220460"));

    // Not configured: the lookup's error, and no "Complete" line.
    const size_t lines = RunnerLog().size();
    outcome = Run("Nothing");
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(outcome.errors[0], "Invalid procedure call or argument");
    auto log = RunnerLog();
    // Exactly one new line also rules out an "ErrorExit" line, which the other two failures in
    // this test do write.
    EXPECT_EQ(log.size(), lines + 1);
    EXPECT_EQ(log.back(), "Runner: Start task Nothing");

    // A refused start is a failure with its reason, never a completion.
    SaveTask("Gone");
    outcome = Run("Load");
    EXPECT_EQ(outcome.complete, 0);
    EXPECT_EQ(outcome.errors,
              std::vector<std::string>{"Task Load not started: Database not configured"});
    EXPECT_EQ(env_.Status("Load").LastRunStatus, "Database not configured");
    EXPECT_EQ(RunnerLog().back(), "ErrorExit: Task Load not started: Database not configured");
}

TEST_F(RunnerTest, APassedConnectionStringReplacesTheDatabases) {
    SaveTask();
    // Another mirror, the configured one left empty.
    const std::string other = (env_.Root() / "other.mdb").string();
    testing::MakeMirror(other);
    // The task still names the valid database "Mirror", so the empty table there shows that the
    // passed string took its place and was not filled in addition.
    const Outcome outcome = Run("Load", false, other);
    EXPECT_EQ(outcome.complete, 1);
    EXPECT_GT(testing::RowsOf(other, "customer"), 0);
    EXPECT_EQ(env_.MirrorRows("customer"), 0);
}

}  // namespace
}  // namespace corvalin::engine
