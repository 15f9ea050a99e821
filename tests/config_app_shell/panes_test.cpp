/*
 * Checks the texts the shell's panes display by driving their presenters and a few formatting
 * functions directly and comparing the strings they leave behind. The task and company panes share
 * one configuration loaded from the fixture, and the task pane also reads a status collection that
 * the test changes between calls. A presenter keeps what earlier calls put into it, so the steps
 * inside a test build on each other and can't be reordered freely.
 */
#include "config_app/shell/panes.h"

#include <gtest/gtest.h>

#include "config_app/shell/log_entry_view.h"
#include "config_app/shell/program_support.h"
#include "config_app/shell/scheduler_pane.h"
#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"
#include "platform/com/com_error.h"
#include "tests/config_app_shell/shell_test_env.h"

namespace corvalin::config_app {
namespace {

using Strings = std::vector<std::string>;

TEST(TaskPane, ScheduleTexts) {
    engine::CVTask task;
    // A task as constructed counts as unscheduled. The cases below change this same object, so
    // each one inherits the fields set before it.
    EXPECT_EQ(ScheduleText(task), "Not scheduled");
    task.RepeatUnits = engine::cvRptDaily;
    task.RepeatInterval = 1;
    task.StartTime = com::OleDate::FromCivil(2024, 1, 1, 22, 30, 0);
    EXPECT_EQ(ScheduleText(task), "Repeat every 1 day at 10:30:00 PM");
    task.RepeatUnits = engine::cvRptHours;
    task.RepeatInterval = 2;
    // StartTime still holds 22:30 here, yet hour and minute schedules leave it out; the daily text
    // alone shows it.
    EXPECT_EQ(ScheduleText(task), "Repeat every 2 hours");
    task.RepeatUnits = engine::cvRptMins;
    task.RepeatInterval = 15;
    EXPECT_EQ(ScheduleText(task), "Repeat every 15 minutes");
}

// Letter case and prefix don't matter to the masking: both FtpPassword and password are hidden.
// The mask is ten asterisks even for a value of one letter, so it doesn't give away the length.
TEST(TaskPane, ParametersAreListedWithPasswordsMasked) {
    EXPECT_EQ(ParameterLines(""), Strings{});
    EXPECT_EQ(
        ParameterLines("<Parameters><Server>ftp.example.com</Server><FtpPassword>x</FtpPassword>"
                       "<password>y</password></Parameters>"),
        (Strings{"Server:  ftp.example.com", "FtpPassword:  **********", "password:  **********"}));
    // Text that is not XML lists nothing and fails nothing.
    EXPECT_EQ(ParameterLines("<Parameters><Server>"), Strings{});
}

TEST(TaskPane, ShowsTheTaskItsDetailsAndItsStatus) {
    testing::ShellEnv env;
    env.WriteFixture();
    auto config = std::make_shared<engine::CVConfig>();
    ASSERT_EQ(config->Load(), 0);
    auto statuses = std::make_shared<engine::CVTaskStatuses>();
    TaskPanePresenter pane(config, statuses);
    // With no task shown yet an empty name throws; once a task is shown, the same call leaves its
    // name in place, as checked further down.
    EXPECT_THROW(pane.SetTask(""), com::ComError);

    pane.SetTask(fixture::kPopulateTask);
    EXPECT_EQ(pane.CompanyText, fixture::kCompanyName);
    EXPECT_EQ(pane.DatabaseText, fixture::kDatabaseName);
    EXPECT_EQ(pane.OperationText, "Populate from Quickbooks");
    // Each level of detail is indented by four more spaces, so the dates under Custom start at
    // eight.
    EXPECT_EQ(pane.Details, (Strings{"All tables", "Filter Parameters", "    Custom",
                                     "        Start Date: 01/01/2024",
                                     "        End Date: 12/31/2024", "    Overwrite data"}));
    EXPECT_EQ(pane.LastRunText, "Never");
    EXPECT_EQ(pane.NextRunText, "None");

    pane.SetTask(fixture::kRefreshTask);
    EXPECT_EQ(pane.Details, (Strings{"Selected Tables:", "    Customer", "    Invoice"}));
    // The pane already shows this task when its entry is added, so UpdateStatus has to find the
    // new entry through the shared collection. Run times use a 24-hour clock, unlike the schedule
    // text.
    statuses->Update([](engine::CVTaskStatuses& s) {
        auto entry = s.Add(fixture::kRefreshTask);
        entry->LastRunTime = com::OleDate::FromCivil(2024, 3, 1, 2, 5, 9);
        entry->LastRunStatus = "Success";
        entry->NextRunTime = com::OleDate::FromCivil(2024, 3, 1, 4, 5, 9);
    });
    pane.UpdateStatus();
    EXPECT_EQ(pane.LastRunText, "03/01/2024 02:05:09");
    EXPECT_EQ(pane.LastStatusText, "Success");
    EXPECT_EQ(pane.NextRunText, "03/01/2024 04:05:09");

    // This task has no company, so the pane shows None, and its parameters appear in the masked
    // form of ParameterLines.
    pane.SetTask(fixture::kExtensionTask);
    EXPECT_EQ(pane.CompanyText, "None");
    EXPECT_EQ(pane.OperationText, fixture::kExtensionName);
    EXPECT_EQ(pane.Details, (Strings{"Server:  ftp.example.com", "UserName:  reports",
                                     "Password:  **********", "Folder:  /out"}));
    pane.SetTask("");
    EXPECT_EQ(pane.NameText, fixture::kExtensionTask);

    CompanyPanePresenter company(config);
    company.SetQBW(fixture::kCompanyName);
    EXPECT_EQ(company.Tasks, (Strings{fixture::kPopulateTask, fixture::kRefreshTask}));
    company.SetQBW("harbour supplies");  // letter case counts: nothing changes
    EXPECT_EQ(company.CompanyName, fixture::kCompanyName);
}

TEST(SchedulerPane, ProgressTexts) {
    fixture::FakeTaskManager manager;
    bool running = false;
    SchedulerPanePresenter pane(manager, running, std::make_shared<controls::RecordingPrompter>());
    pane.TaskStart("Nightly");
    // Starts as true so that the later check proves TaskStatus wrote to it.
    bool cancel = true;
    pane.TaskStatus("Customer", 0, 500, cancel);
    // A record number of zero is left blank while the spaces around it stay, hence the two spaces.
    // A total of zero, further down, clears the whole text.
    EXPECT_EQ(pane.RecordText, "Record  of 500");
    EXPECT_FALSE(cancel);
    pane.StatusUpdate("Working", 1234, 10000, cancel);
    EXPECT_EQ(pane.RecordText, "Record 1234 of 10000");
    pane.StatusUpdate("Working", 0, 0, cancel);
    EXPECT_EQ(pane.RecordText, "");
    pane.TaskEnd("Completed at 03/01/2024 02:05:09");
    EXPECT_EQ(pane.StatusText, "Completed at 03/01/2024 02:05:09");
    EXPECT_EQ(pane.TaskName, "Nightly");
    EXPECT_FALSE(pane.ProgressEnabled);
    EXPECT_EQ(GroupedNumber(1234567), "1,234,567");
    EXPECT_EQ(GroupedNumber(0), "");
}

TEST(LogEntryView, StepsThroughTheEntries) {
    auto log = std::make_shared<Log>();
    log->Name = "Corvalin";
    // The middle line has no tabs and can't be split into fields, but it still becomes an entry,
    // so the log holds three.
    log->LoadText(
        "2024-03-15 14:25:30\t0\tCVRunner\tStartup\r\nnot a line\r\n2024-03-15 "
        "14:26:00\t1\tPoller\tLate\r\n");
    // The start index counts from zero and Current from one: index 2 opens the third entry, and
    // Next then stays at 3.
    LogEntryViewPresenter view(log, 2);
    EXPECT_EQ(view.DateText, "03/15/2024");
    EXPECT_EQ(view.TimeText, "14:26:00");
    EXPECT_EQ(view.TypeText, "Warning");
    view.Next();
    EXPECT_EQ(view.Current(), 3);
    view.Previous();
    // An entry that couldn't be split has a zero OLE date, which is midnight on 12/30/1899, and
    // keeps its whole line as the description.
    EXPECT_EQ(view.DateText, "12/30/1899");
    EXPECT_EQ(view.TimeText, "00:00:00");
    EXPECT_EQ(view.TypeText, "");
    EXPECT_EQ(view.DescText, "not a line");
    view.Previous();
    // The first of these two calls reaches entry 1 and the second stays there.
    view.Previous();
    EXPECT_EQ(view.Current(), 1);
    EXPECT_EQ(view.TypeText, "Info");
}

TEST(UsageReport, TheInstallSourceIsPercentEncoded) {
    // An ampersand left as it is would start another query parameter and cut the source short.
    EXPECT_EQ(UsageReportUrl("https://stats.example/usage", "Shop & Co/2"),
              "https://stats.example/usage?source=Shop%20%26%20Co%2F2");
}

}  // namespace
}  // namespace corvalin::config_app
