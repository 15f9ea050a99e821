// The task picker: which task is due, refused starts, the statuses of a run and their times.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"
#include "engine/config/engine_state.h"
#include "engine/run/work_tracker.h"
#include "platform/com/stop_question.h"
#include "tests/engine_run/run_test_support.h"
#include "tests/support/test_company.h"

namespace corvalin::engine {
namespace {

using com::OleDate;
using testing::LogTexts;
using testing::ProcessorScript;
using testing::RunEnv;

class WorkTrackerTest : public ::testing::Test {
  protected:
    std::shared_ptr<CVTask> AddTask(CVConfig& config, const std::string& name, int32_t units,
                                    OleDate start) {
        auto task = config.Tasks()->Add(name);
        task->RepeatUnits = units;
        task->RepeatInterval = 1;
        task->StartTime = start;
        task->Operation = cvOperPopulate;
        return task;
    }
    OleDate Past() { return env_.clock().Now().AddDays(-1); }
    OleDate Future() { return env_.clock().Now().AddDays(1); }
    std::string Found(WorkTracker& tracker) {
        auto task = tracker.FindNextTask();
        return task ? task->Name : "-";
    }
    void SetNextRun(const std::string& task, OleDate next) {
        CVTaskStatuses statuses(env_.StatusPath());
        statuses.Update([&](CVTaskStatuses& s) {
            auto entry = s.Item(task);
            if (!entry) entry = s.Add(task);
            entry->NextRunTime = next;
        });
    }

    RunEnv env_;
};

TEST_F(WorkTrackerTest, DueTasksAreTakenInTurn) {
    WorkTracker tracker;
    tracker.Init();
    EXPECT_EQ(Found(tracker), "-");

    auto config = testing::NewConfig(env_);
    AddTask(*config, "A", cvRptMins, Past());
    ASSERT_EQ(config->Save(), 0);
    tracker.LoadConfig();
    // One task: returned whenever due.
    EXPECT_EQ(Found(tracker), "A");
    EXPECT_EQ(Found(tracker), "A");

    AddTask(*config, "B", cvRptHours, Past());
    AddTask(*config, "C", cvRptDaily, Past());
    AddTask(*config, "Off", cvRptMins, Past())->Disabled = true;
    AddTask(*config, "Never", cvRptNone, Past());
    ASSERT_EQ(config->Save(), 0);
    tracker.LoadConfig();
    EXPECT_EQ(Found(tracker), "B");
    EXPECT_EQ(Found(tracker), "C");
    EXPECT_EQ(Found(tracker), "A");
    EXPECT_EQ(Found(tracker), "B");

    // A status entry decides over the start time; the search goes on after the last choice.
    SetNextRun("C", Future());
    EXPECT_EQ(Found(tracker), "A");
    SetNextRun("A", Future());
    SetNextRun("B", Future());
    EXPECT_EQ(Found(tracker), "-");
    SetNextRun("C", OleDate());  // the zero date of an outcome without times
    EXPECT_EQ(Found(tracker), "C");
}

TEST_F(WorkTrackerTest, RefusedStartsWriteTheirStatusWithoutTimes) {
    auto config = testing::NewConfig(env_);
    AddTask(*config, "NoDb", cvRptMins, Past())->DatabaseName = "Gone";
    auto ext = AddTask(*config, "NoExt", cvRptMins, Past());
    ext->Operation = cvOperExtension;
    ext->ExtensionName = "Ftp";
    ASSERT_EQ(config->Save(), 0);

    WorkTracker tracker;
    tracker.Init();
    EXPECT_FALSE(tracker.CheckForWork());
    EXPECT_FALSE(tracker.CheckForWork());
    EXPECT_FALSE(tracker.Busy());
    EXPECT_EQ(env_.Status("NoDb").LastRunStatus, "Database not configured");
    EXPECT_EQ(env_.Status("NoExt").LastRunStatus, "Extension: Ftp not loaded");
    EXPECT_FALSE(env_.Status("NoDb").LastRunTime.IsSet());
    EXPECT_FALSE(env_.Status("NoExt").NextRunTime.IsSet());
    // Each refused once for its due time: not offered again, not logged again, until the
    // configuration is read again.
    for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(tracker.CheckForWork());
    EXPECT_EQ(LogTexts(env_.LogPath(), "WorkTracker"),
              (std::vector<std::string>{"Init", "Run Task NoExt", "Run Task NoDb"}));
    tracker.LoadConfig();
    EXPECT_FALSE(tracker.CheckForWork());
    EXPECT_EQ(LogTexts(env_.LogPath(), "WorkTracker").back(), "Run Task NoExt");
    // A due time of its own (another next run time) is offered once more.
    SetNextRun("NoExt", Past());
    SetNextRun("NoDb", Past());
    EXPECT_FALSE(tracker.CheckForWork());
    EXPECT_FALSE(tracker.CheckForWork());
    EXPECT_FALSE(tracker.CheckForWork());
    EXPECT_EQ(LogTexts(env_.LogPath(), "WorkTracker").size(), 6u);
}

TEST_F(WorkTrackerTest, StatusesOfARunAndTheirTimes) {
    ProcessorScript script;
    auto config = testing::NewConfig(env_);
    auto task = AddTask(*config, "Load", cvRptHours, Past());
    task->RepeatInterval = 2;
    task->QBFile = env_.Company();
    task->DatabaseName = "Mirror";
    task->SetTables({"Customer", "Vendor"});
    ASSERT_EQ(config->Save(), 0);

    WorkTracker tracker;
    std::vector<std::string> seen;
    int complete = 0, errors = 0;
    com::ScopedConnection a = tracker.QBConnectionOpened.Connect(
        [&](bool&) { seen.push_back("opened: " + env_.Status("Load").LastRunStatus); });
    com::ScopedConnection b = tracker.TablePopulate.Connect([&](std::string& table, bool&) {
        seen.push_back(table + ": " + env_.Status("Load").LastRunStatus);
    });
    com::ScopedConnection c = tracker.TaskComplete.Connect([&] { ++complete; });
    com::ScopedConnection d = tracker.TaskError.Connect([&](std::string&) { ++errors; });
    tracker.Init();
    tracker.RunNamedTask("load");
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(tracker.Busy());
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], "opened: Running");
    // The status of a table is written after the event that announces it.
    EXPECT_EQ(seen.back(), "Vendor: Populating table Customer");

    const CVTaskStatus status = env_.Status("Load");
    EXPECT_EQ(status.LastRunStatus, "Success");
    EXPECT_EQ(status.LastRunTime, env_.clock().Now());
    EXPECT_EQ(status.NextRunTime.ToGeneralDate(),
              env_.clock().Now().AddSeconds(7200).ToGeneralDate());
    const auto log = LogTexts(env_.LogPath(), "WorkTracker");
    EXPECT_TRUE(testing::Contains(log, "Init"));
    EXPECT_TRUE(testing::Contains(log, "Starting task: Load"));
    EXPECT_TRUE(testing::Contains(log, "WorkDone"));
}

TEST_F(WorkTrackerTest, AFailedCloseAfterTheOutcomeChangesNothing) {
    ProcessorScript script;
    script.FailClose(int32_t(0x80040402), "close failed");
    auto config = testing::NewConfig(env_);
    auto task = AddTask(*config, "Load", cvRptNone, Past());
    task->QBFile = env_.Company();
    task->DatabaseName = "Mirror";
    task->SetTables({"Account"});
    ASSERT_EQ(config->Save(), 0);

    WorkTracker tracker;
    int complete = 0, errors = 0;
    com::ScopedConnection c = tracker.TaskComplete.Connect([&] { ++complete; });
    com::ScopedConnection d = tracker.TaskError.Connect([&](std::string&) { ++errors; });
    tracker.Init();
    tracker.RunNamedTask("Load");
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(env_.Status("Load").LastRunStatus, "Success");
    // The worker logged its failed close all the same.
    bool logged = false;
    for (const auto& text : LogTexts(env_.LogPath(), "BackWorker"))
        logged |= text == "CloseQbConnection: Close Connection Error: close failed";
    EXPECT_TRUE(logged);
}

TEST_F(WorkTrackerTest, AFailedRunSetsTheTimesAndReportsTheText) {
    ProcessorScript script;
    script.FailOpen(1, int32_t(0x80040414), "no access");
    auto config = testing::NewConfig(env_);
    auto task = AddTask(*config, "Load", cvRptMins, Past());
    task->QBFile = env_.Company();
    task->DatabaseName = "Mirror";
    ASSERT_EQ(config->Save(), 0);

    WorkTracker tracker;
    std::vector<std::string> errors;
    com::ScopedConnection d =
        tracker.TaskError.Connect([&](std::string& text) { errors.push_back(text); });
    tracker.Init();
    tracker.RunNamedTask("Load");
    EXPECT_EQ(errors, std::vector<std::string>{"no access: -2147220460"});
    const CVTaskStatus status = env_.Status("Load");
    EXPECT_EQ(status.LastRunStatus, "Failed: no access: -2147220460");
    EXPECT_EQ(status.LastRunTime, env_.clock().Now());
    EXPECT_EQ(status.NextRunTime.ToGeneralDate(),
              env_.clock().Now().AddSeconds(60).ToGeneralDate());
}

// The company file is held by another program: open in single-user mode there (the task is
// refused and waits between its connection attempts) or locked whole (the task's opening
// waits in the company for the file). Whenever the owner of the task picker is asked to stop
// during that wait, the task ends "Canceled" at the worker's next question, within a quarter
// of a second of the clock: no further attempt, no failure of the held opening.
TEST_F(WorkTrackerTest, AStopWhileTheCompanyIsHeldEndsTheTaskAtTheWorkersNextQuestion) {
    using std::chrono::milliseconds;
    auto config = testing::NewConfig(env_);
    auto task = AddTask(*config, "Load", cvRptNone, Past());
    task->QBFile = env_.Company();
    task->DatabaseName = "Mirror";
    task->SetTables({"Customer"});
    ASSERT_EQ(config->Save(), 0);

    // When the stop comes, and how many attempts failed by then: the company refuses a
    // single-user file at once and the task tries again after 20 s; a locked file holds the
    // opening for the company's time-out (30 s) before it fails.
    struct Stop {
        milliseconds after;
        size_t failedAttempts;
    };
    struct Hold {
        const char* what;
        std::function<std::function<void()>()> take;  // gives the release
        std::vector<Stop> stops;
    };
    const Hold holds[] = {
        {"single-user session",
         [&] { return corvalin::testing::HoldInSingleUserMode(env_.Company()); },
         {{milliseconds(100), 1},
          {milliseconds(7000), 1},
          {milliseconds(19900), 1},
          {milliseconds(20100), 2}}},
        {"file locked",
         [&]() -> std::function<void()> {
             sqlite3* other = nullptr;
             EXPECT_EQ(sqlite3_open(env_.Company().c_str(), &other), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
             return [other] { EXPECT_EQ(sqlite3_close(other), SQLITE_OK); };
         },
         {{milliseconds(0), 0},
          {milliseconds(7000), 0},
          {milliseconds(29900), 0},
          {milliseconds(45000), 1}}},
    };
    for (const Hold& hold : holds) {
        for (const Stop& stop : hold.stops) {
            SCOPED_TRACE(std::string(hold.what) + ", stop after " +
                         std::to_string(stop.after.count()) + " ms");
            const std::function<void()> release = hold.take();
            const size_t logged = LogTexts(env_.LogPath(), "BackWorker").size();
            WorkTracker tracker;
            const auto start = env_.clock().Steady();
            com::ScopedConnection asked = tracker.StopAsked.Connect(
                [&](bool& yes) { yes = env_.clock().Steady() - start >= stop.after; });
            std::optional<std::chrono::steady_clock::time_point> ended;
            com::ScopedConnection done =
                tracker.TaskComplete.Connect([&] { ended = env_.clock().Steady(); });
            tracker.Init();
            tracker.RunNamedTask("Load");
            release();

            ASSERT_TRUE(ended);
            EXPECT_GE(*ended - start, stop.after);
            EXPECT_LE(*ended - start, stop.after + com::kStopPoll);
            EXPECT_EQ(env_.Status("Load").LastRunStatus, "Canceled");
            const auto log = LogTexts(env_.LogPath(), "BackWorker");
            size_t failed = 0;
            for (size_t i = logged; i < log.size(); ++i)
                failed += log[i].rfind("MakeQbConnection Error", 0) == 0;
            EXPECT_EQ(failed, stop.failedAttempts);
        }
    }
}

}  // namespace
}  // namespace corvalin::engine
