// Extension tasks through the task worker: the run object made from a test plug-in, its
// result as the run's outcome, its status events and its logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/config/cv_config.h"
#include "engine/config/engine_state.h"
#include "engine/run/back_worker.h"
#include "engine/run/cv_log.h"
#include "engine/run/cv_run_time.h"
#include "tests/engine_run/run_test_support.h"

namespace corvalin::engine {
namespace {

namespace fs = std::filesystem;
using testing::ProcessorScript;
using testing::RunEnv;

// Configure saves the setup to the configuration and Run then starts a worker that is given just
// the operation and a task name. Extension, parameters and database therefore have to be found
// through the saved configuration, which is why Configure must come first.
class ExtensionTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::InstallTestExtension(env_); }

    // Saves a configuration with the extension "Ext" (run object `progId`) and one task
    // per (name, parameters).
    void Configure(const std::string& progId, int32_t logUsage,
                   const std::vector<std::pair<std::string, std::string>>& tasks,
                   bool withDatabase = true) {
        // Starting from a new configuration lets a test call Configure repeatedly, as the case
        // loops do, without "Ext" or "Job" being added twice to one collection.
        auto config = testing::NewConfig(env_);
        auto extension = config->Extensions()->Add("Ext");
        extension->RunProgId = progId;
        extension->LogFileUsage = logUsage;
        for (const auto& [name, parameters] : tasks) {
            auto task = config->Tasks()->Add(name);
            task->Operation = cvOperExtension;
            // The task is tied to its extension by this name alone, so it must match the one
            // passed to Extensions()->Add above.
            task->ExtensionName = "Ext";
            task->Parameters = parameters;
            if (withDatabase) task->DatabaseName = "Mirror";
        }
        // A failed assertion leaves just this function, not the calling test, and it needs the
        // void return type.
        ASSERT_EQ(config->Save(), 0);
    }

    // done counts WorkDone events instead of noting that one came, so a repeated event would show
    // up as 2.
    struct Outcome {
        int done = 0;
        std::vector<std::string> errors;
        std::vector<std::string> statuses;
    };
    // Runs one task on a fresh worker and returns the events it raised. The handlers write to a
    // local by reference, so this relies on ExecuteBackground raising its events before it
    // returns; the scoped connections are released before that local goes away.
    Outcome Run(const std::string& task, bool cancelStatus = false) {
        auto worker = std::make_shared<BackWorker>();
        worker->Operation = cvOperExtension;
        worker->TaskName = task;
        Outcome outcome;
        com::ScopedConnection a = worker->WorkDone.Connect([&] { ++outcome.done; });
        com::ScopedConnection b =
            worker->WorkError.Connect([&](std::string& text) { outcome.errors.push_back(text); });
        com::ScopedConnection c = worker->StatusUpdate.Connect(
            [&](std::string& message, int32_t& count, int32_t& total, bool& cancel) {
                // Message and progress are joined into one string for easy comparison: "Step" with
                // count 5 and total 10 becomes "Step 5/10".
                outcome.statuses.push_back(message + " " + std::to_string(count) + "/" +
                                           std::to_string(total));
                // cancel is a reference, so the value set here travels back through the event to
                // the run object.
                cancel = cancelStatus;
            });
        worker->ExecuteBackground();
        return outcome;
    }

    fs::path LogFolder() const { return env_.CommonData() / "Dravenhollow" / "Corvalin" / "Logs"; }

    RunEnv env_;
};

TEST_F(ExtensionTest, ResultOfTheRunObjectIsTheOutcome) {
    struct Case {
        const char* progId;
        const char* parameters;
        std::vector<std::string> errors;  // empty: WorkDone
    };
    // With no Result the task succeeds and its status text is reported nowhere. A nonzero Result
    // turns the status into the error, or a text with the ProgId and number if there is none.
    // TestExt.Throws gets as far as running, while the last two fail earlier, when the object is
    // created.
    const Case cases[] = {
        {"TestExt.Run", "<Parameters><Status>lost</Status></Parameters>", {}},
        {"TestExt.Run",
         "<Parameters><Result>1</Result><Status>bad host</Status><StatusCrLf/></Parameters>",
         {"bad host::"}},
        // A failure without a message still fails.
        {"TestExt.Run",
         "<Parameters><Result>3</Result></Parameters>",
         {"Extension failed: TestExt.Run returned 3"}},
        {"TestExt.Throws", "<Parameters/>", {"Error running object: TestExt.Throws"}},
        {"TestExt.Other", "<Parameters/>", {"Could not create object: TestExt.Other"}},
        {"NoSuch.Run", "<Parameters/>", {"Could not create object: NoSuch.Run"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.progId) + " " + c.parameters);
        Configure(c.progId, cvLogFileUsageNone, {{"Job", c.parameters}});
        const Outcome outcome = Run("Job");
        EXPECT_EQ(outcome.errors, c.errors);
        // Exactly one kind of event is expected: a case with an error text must not raise WorkDone
        // as well.
        EXPECT_EQ(outcome.done, c.errors.empty() ? 1 : 0);
    }
}

TEST_F(ExtensionTest, StatusEventsReachTheListenerAndItsCancelReachesThePlugIn) {
    // The log is switched on because the plug-in records there which cancel value it got back,
    // which the test can't see otherwise.
    Configure("TestExt.Run", cvLogFileUsagePerTask,
              {{"Job", "<Parameters><Events/></Parameters>"}});
    Outcome outcome = Run("Job", false);
    EXPECT_EQ(outcome.statuses, std::vector<std::string>{"Step 5/10"});
    outcome = Run("Job", true);
    // A cancel request does not by itself turn the run into an error; WorkDone is still raised
    // once.
    EXPECT_EQ(outcome.done, 1);
    std::ifstream in(LogFolder() / "Job.Log");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\tJob\tnot canceled\r\n"), std::string::npos);
    // Both runs append to the same Job.Log. The tab in front of "canceled" keeps this search from
    // matching the "not canceled" line of the first run.
    EXPECT_NE(text.find("\tJob\tcanceled\r\n"), std::string::npos);
}

TEST_F(ExtensionTest, LogsFollowTheExtensionsLogFileUsage) {
    struct Case {
        int32_t usage;
        std::vector<std::string> files;
    };
    // Per-task logs take the cleaned task name, so "Job:B" writes to "Job B.Log". With global
    // usage both tasks share one file named after the extension, and with none no file appears.
    const Case cases[] = {
        {cvLogFileUsagePerTask, {"Job A.Log", "Job B.Log"}},
        {cvLogFileUsageGlobal, {"Ext.Log"}},
        {cvLogFileUsageNone, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usage);
        // The extension logs share the folder with the engine's own log, which stays.
        if (fs::exists(LogFolder())) {
            // All cases share one environment, so logs left by the previous case would otherwise
            // be counted in this one.
            for (const auto& entry : fs::directory_iterator(LogFolder()))
                if (entry.path().filename() != "Corvalin.Log") fs::remove(entry.path());
        }
        Configure("TestExt.Run", c.usage,
                  {{"Job A", "<Parameters><Log/></Parameters>"},
                   {"Job:B", "<Parameters><Log/></Parameters>"}});
        EXPECT_EQ(Run("Job A").done, 1);
        EXPECT_EQ(Run("Job:B").done, 1);
        std::vector<std::string> files;
        if (fs::exists(LogFolder())) {
            for (const auto& entry : fs::directory_iterator(LogFolder()))
                if (entry.path().filename() != "Corvalin.Log")
                    files.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order, so the names are sorted to match the lists
        // above.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        for (const auto& file : files) {
            std::ifstream in(LogFolder() / file);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            // Looks for the plug-in's own entry, type 1 with number 7, because a log file can
            // exist and still be empty.
            EXPECT_NE(text.find("\t1\t7\t"), std::string::npos) << text;
        }
    }
}

TEST_F(ExtensionTest, RunTimeGivesTheDatabaseOrFails) {
    // Without a database name on the task, the plug-in's request for the database fails, and that
    // failure has to come out as the task's error.
    Configure("TestExt.Run", cvLogFileUsageNone, {{"Job", "<Parameters><Database/></Parameters>"}},
              /*withDatabase=*/false);
    const Outcome outcome = Run("Job");
    EXPECT_EQ(outcome.errors, std::vector<std::string>{"no database: The task names no database"});

    // A run-time context without a log does nothing for the log members.
    CVRunTime runTime;
    auto extension = std::make_shared<CVExtension>();
    extension->Name = "Ext";
    auto task = std::make_shared<CVTask>();
    task->Name = "Job";
    auto database = std::make_shared<CVDatabase>();
    database->SetDBTypeNumber(cvDBTypeAccess);
    database->SetDBName("/data/m.mdb");
    // Attach hands over the objects directly, so this part needs neither a saved configuration nor
    // a worker.
    runTime.Attach(task, extension, database);
    EXPECT_EQ(runTime.TaskName(), "Job");
    EXPECT_NE(runTime.DBConnectionString().find("Data Source=/data/m.mdb"), std::string::npos);
    runTime.LogEntry(0, 0, "nothing");
    runTime.LogClear();
    EXPECT_EQ(runTime.LogSaveAs((env_.Root() / "copy.log").string()), "");
    // The empty path returned above must also mean that no file was created at the target.
    EXPECT_FALSE(fs::exists(env_.Root() / "copy.log"));
}

TEST_F(ExtensionTest, ATaskMissingFromTheConfigurationEndsInTheErrorPath) {
    Configure("TestExt.Run", cvLogFileUsageNone, {{"Job", "<Parameters/>"}});
    const Outcome outcome = Run("Other");
    // This has to be a fatal check, since the next line indexes the first error.
    ASSERT_EQ(outcome.errors.size(), 1u);
    // Compares just the part from the last colon on, so a text such as "a:b:5" passes: the code 5
    // is pinned, the wording before it is not.
    EXPECT_EQ(outcome.errors[0].substr(outcome.errors[0].rfind(':')), ":5");
}

TEST_F(ExtensionTest, WithoutACompanyFileNothingOpensButTheNextWorkerIsSpaced) {
    ProcessorScript script;
    Configure("TestExt.Run", cvLogFileUsageNone, {{"Job", "<Parameters/>"}});
    // An extension task that names no company file completes without a single open attempt, yet it
    // still records a close time. The second worker below is held back by that time.
    EXPECT_EQ(Run("Job").done, 1);
    EXPECT_EQ(script.OpenAttempts(), 0);
    EXPECT_TRUE(EngineState().gLastCloseTime.IsSet());

    auto worker = std::make_shared<BackWorker>();
    worker->QBFile = env_.Company();
    // Taken after the first run, so the difference covers the second worker alone. Setting QBFile
    // makes that worker open the company file, and the wait of at least nine seconds is measured
    // on the test environment's clock.
    const auto start = env_.clock().Steady();
    worker->ExecuteBackground();
    EXPECT_EQ(script.OpenAttempts(), 1);
    EXPECT_GE(env_.clock().Steady() - start, std::chrono::seconds(9));
}

}  // namespace
}  // namespace corvalin::engine
