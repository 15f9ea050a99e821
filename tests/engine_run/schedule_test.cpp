// Schedule arithmetic: when a task is due and when it is due next.
#include <gtest/gtest.h>

#include "engine/run/schedule.h"

namespace corvalin::engine {
namespace {

using com::OleDate;

// Checks two pure calculations against tables of cases, with fixed dates in place of a clock.
// IsTaskDue decides from a task, its status entry if it has one, and the present time; NextRunTime
// gives the time that such an entry would hold after a run. Task builds the input for both, and
// each loop names its case in the trace so that a failure can be told apart.
CVTask Task(int32_t units, int32_t interval, OleDate start, bool disabled = false) {
    CVTask task;
    task.Name = "T";
    task.RepeatUnits = units;
    task.RepeatInterval = interval;
    task.StartTime = start;
    task.Disabled = disabled;
    return task;
}

// The comparison is strict: with now at 14:00:00, a time of 13:59:59 is due, while 14:00:00 and
// 14:00:01 are not. An entry's next run time replaces the start time altogether, and a null status
// stands for a task without an entry. A disabled task or one without a repeat unit is not due even
// with a passed entry.
TEST(ScheduleTest, DueTaskTable) {
    const OleDate now = OleDate::FromCivil(2025, 3, 5, 14, 0, 0);
    const OleDate before = now.AddSeconds(-1);
    const OleDate after = now.AddSeconds(1);
    CVTaskStatus pastEntry;
    pastEntry.NextRunTime = before;
    CVTaskStatus futureEntry;
    futureEntry.NextRunTime = after;
    CVTaskStatus zeroEntry;  // written by an outcome without times
    CVTaskStatus nowEntry;
    nowEntry.NextRunTime = now;
    struct Case {
        const char* what;
        CVTask task;
        const CVTaskStatus* status;
        bool due;
    };
    const Case cases[] = {
        {"no entry, start passed", Task(cvRptHours, 1, before), nullptr, true},
        {"no entry, start ahead", Task(cvRptHours, 1, after), nullptr, false},
        {"no entry, start now (not later)", Task(cvRptMins, 1, now), nullptr, false},
        {"entry decides over start", Task(cvRptDaily, 1, before), &futureEntry, false},
        {"entry passed, start ahead", Task(cvRptDaily, 1, after), &pastEntry, true},
        {"entry at the zero date is always past", Task(cvRptMins, 5, after), &zeroEntry, true},
        {"entry exactly now", Task(cvRptMins, 5, before), &nowEntry, false},
        {"no repeat unit", Task(cvRptNone, 1, before), &pastEntry, false},
        {"disabled", Task(cvRptHours, 1, before, true), &pastEntry, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsTaskDue(c.task, c.status, now), c.due);
    }
}

TEST(ScheduleTest, NextRunTimeTable) {
    const OleDate start = OleDate::FromCivil(2024, 1, 10, 2, 30, 15);
    // Differs from the other expected results, so only the case without a repeat unit can return
    // it.
    const OleDate current = OleDate::FromCivil(2020, 1, 1);
    struct Case {
        const char* what;
        int32_t units;
        int32_t interval;
        OleDate now;
        OleDate next;
    };
    // Daily adds the interval to the date of now and takes hour and minute from the start,
    // dropping its 15 seconds. Hours and minutes add to now itself and ignore the start: 23:15:10
    // plus 2 hours is 01:15:10 the next day. Counting from now means that missed periods are not
    // caught up. With interval 0, daily gives 02:30 on the same day, already past at 23:00.
    const Case cases[] = {
        {"daily: next day at the start's hour and minute", cvRptDaily, 1,
         OleDate::FromCivil(2025, 3, 5, 2, 30, 40), OleDate::FromCivil(2025, 3, 6, 2, 30, 0)},
        {"daily interval 0: the same day", cvRptDaily, 0, OleDate::FromCivil(2025, 3, 5, 23, 0, 0),
         OleDate::FromCivil(2025, 3, 5, 2, 30, 0)},
        {"daily across a month and year end", cvRptDaily, 3,
         OleDate::FromCivil(2024, 12, 30, 9, 0, 0), OleDate::FromCivil(2025, 1, 2, 2, 30, 0)},
        {"daily over a leap day", cvRptDaily, 1, OleDate::FromCivil(2024, 2, 28, 9, 0, 0),
         OleDate::FromCivil(2024, 2, 29, 2, 30, 0)},
        {"hours", cvRptHours, 2, OleDate::FromCivil(2025, 3, 5, 23, 15, 10),
         OleDate::FromCivil(2025, 3, 6, 1, 15, 10)},
        {"hours interval 0: due again at once", cvRptHours, 0,
         OleDate::FromCivil(2025, 3, 5, 23, 15, 10), OleDate::FromCivil(2025, 3, 5, 23, 15, 10)},
        {"minutes", cvRptMins, 45, OleDate::FromCivil(2025, 3, 5, 23, 30, 0),
         OleDate::FromCivil(2025, 3, 6, 0, 15, 0)},
        {"none keeps the current value", cvRptNone, 5, OleDate::FromCivil(2025, 3, 5), current},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OleDate next = NextRunTime(Task(c.units, c.interval, start), c.now, current);
        // Compares the formatted dates, so a difference too small to show in the text does not
        // fail a case.
        EXPECT_EQ(next.ToGeneralDate(), c.next.ToGeneralDate());
    }
}

}  // namespace
}  // namespace corvalin::engine
