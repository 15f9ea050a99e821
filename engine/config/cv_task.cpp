/*
 * Gives each new task its own Handle; other fields keep defaults.
 */
#include "engine/config/cv_task.h"

#include "engine/config/new_guid_string.h"

namespace corvalin::engine {

CVTask::CVTask() : Handle(NewGuidString()) {}

}  // namespace corvalin::engine
