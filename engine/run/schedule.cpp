/*
 * Decides whether a task is due and works out its next run. The next time is counted from the end
 * of the run, not from the missed slot, so overdue runs are not made up one by one.
 */
#include "engine/run/schedule.h"

namespace corvalin::engine {

bool IsTaskDue(const CVTask& task, const CVTaskStatus* status, com::OleDate now) {
    if (task.RepeatUnits == cvRptNone || task.Disabled) return false;
    const com::OleDate next = status ? status->NextRunTime : task.StartTime;
    return now > next;
}

com::OleDate NextRunTime(const CVTask& task, com::OleDate now, com::OleDate current) {
    const int n = task.RepeatInterval;
    switch (task.RepeatUnits) {
        case cvRptDaily: {
            int y, mo, d, h, mi, s;
            now.ToCivil(y, mo, d, h, mi, s);
            // Daily with n = 1, StartTime 22:30 and now 31 January 23:05: day 32 becomes 1
            // February, 22:30.
            int sy, smo, sd, sh, smi, ss;
            task.StartTime.ToCivil(sy, smo, sd, sh, smi, ss);
            // FromCivil carries day overflow into the next month and year.
            return com::OleDate::FromCivil(y, mo, d + n, sh, smi, 0);
        }
        case cvRptHours:
            return now.AddSeconds(double(n) * 3600.0);
        case cvRptMins:
            return now.AddSeconds(double(n) * 60.0);
        default:
            return current;
    }
}

}  // namespace corvalin::engine
