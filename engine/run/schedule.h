#pragma once
// Schedule arithmetic of the task picker: when a task is due and when it is due next.
//
// A task is due when it repeats (RepeatUnits not cvRptNone), is not Disabled, and the time
// is strictly later than its next run time: the NextRunTime of its status entry when it has
// one, else its StartTime. After a run that sets the times, the next run time is
//   cvRptDaily  the calendar date of `now` + n days, at the hour and minute of StartTime;
//   cvRptHours  now + n hours;
//   cvRptMins   now + n minutes;
//   cvRptNone   unchanged;
// where n is RepeatInterval. Pure functions, safe from any thread.
#include "engine/config/cv_task.h"
#include "engine/config/cv_task_status.h"
#include "platform/com/ole_date.h"

namespace corvalin::engine {

// `status` is the task's entry in the status file, or null when it has none.
bool IsTaskDue(const CVTask& task, const CVTaskStatus* status, com::OleDate now);

// The next run time after a run that ended at `now`; `current` is returned for a task that
// does not repeat (or has an unknown unit).
com::OleDate NextRunTime(const CVTask& task, com::OleDate now, com::OleDate current);

}  // namespace corvalin::engine
