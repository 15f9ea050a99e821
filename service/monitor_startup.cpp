/*
 * Builds the calling thread's log state on first use and writes the library's entries through it.
 */
#include "service/monitor_startup.h"

#include "engine/config/cv_config.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/module_state.h"

namespace corvalin::service {

MonitorThreadState::MonitorThreadState() : log(std::make_shared<accounting::LogWriter>()) {
    // Comes first because its LogPath names the file that the "Loading" entry goes to.
    engine::CVConfig config;
    log->SetFilePath(config.LogPath());
    log->SetSource(kMonitorLogSource);
    log->Write(0, "Loading");
}

MonitorThreadState& MonitorState() {
    return com::ModuleState<MonitorThreadState>::Get();
}

void WriteLog(int32_t level, const std::string& text) {
    auto& log = *MonitorState().log;
    log.SetSource(kMonitorLogSource);
    log.Write(level, text);
}

}  // namespace corvalin::service
