#pragma once
// CVTaskStatus: one task's entry in the task status file: its last outcome and when it is
// due next. A plain object.
#include <string>

#include "platform/com/ole_date.h"

namespace corvalin::engine {

class CVTaskStatus {
  public:
    std::string Name;           // the task's name; the key in CVTaskStatuses
    com::OleDate LastRunTime;   // when the last run ended
    std::string LastRunStatus;  // "Running", "Success", "Failed: ...", ...
    com::OleDate NextRunTime;   // when the task is due next; 0 when never computed
};

}  // namespace corvalin::engine
