/*
 * Builds or accepts logs and files each under its cleaned name.
 */
#include "engine/run/cv_logs.h"

namespace corvalin::engine {

std::shared_ptr<cvLog> CVLogs::Add(const std::string& name) {
    auto log = std::make_shared<cvLog>();
    log->SetName(name);
    return items_.Add(log, log->Name());
}

std::shared_ptr<cvLog> CVLogs::AddExisting(std::shared_ptr<cvLog> log) {
    if (!log) com::RaiseError(com::err::kObjectNotSet, "Corvalin:CVLogs");
    // Copied out first, because the next line moves the pointer away.
    std::string key = log->Name();
    return items_.Add(std::move(log), std::move(key));
}

}  // namespace corvalin::engine
