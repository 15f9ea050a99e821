/*
 * Forwards to the calling thread's engine state and the identifier generator, and finds task names
 * by a linear search.
 */
#include "engine/config/cv_globals.h"

#include "engine/config/cv_config.h"
#include "engine/config/engine_state.h"
#include "engine/config/new_guid_string.h"
#include "platform/com/com_error.h"

namespace corvalin::engine {

std::shared_ptr<CVConfig> CVGlobals::Config() const {
    return EngineState().SharedConfig();
}

std::string CVGlobals::CreateGUID() const {
    return NewGuidString();
}

std::string CVGlobals::GetTaskName(std::string_view handle) const {
    for (const auto& task : *Config()->Tasks())
        if (task->Handle == handle) return task->Name;
    // Reached when no handle matched, which includes an empty task list; RaiseError does not
    // return.
    com::RaiseError(com::vbObjectError, "Corvalin:GetTaskName", "Invalid task handle");
}

}  // namespace corvalin::engine
