#include "engine/config/cv_config.h"

#include "engine/config/engine_state.h"

namespace corvalin::engine {

// The start-up of the thread runs with the first engine object.
CVConfig::CVConfig() {
    EngineState();
}
CVConfig::~CVConfig() = default;

std::shared_ptr<CVQBFiles> CVConfig::QBFiles() {
    if (!qbFiles_) qbFiles_ = std::make_shared<CVQBFiles>();
    return qbFiles_;
}

std::shared_ptr<CVTasks> CVConfig::Tasks() {
    if (!tasks_) tasks_ = std::make_shared<CVTasks>();
    return tasks_;
}

std::shared_ptr<CVExtensions> CVConfig::Extensions() {
    if (!extensions_) extensions_ = std::make_shared<CVExtensions>();
    return extensions_;
}

bool CVConfig::TraceRefresh() const {
    return EngineState().settings.TraceRefresh;
}
void CVConfig::SetTraceRefresh(bool on) {
    EngineState().settings.TraceRefresh = on;
}
bool CVConfig::TraceQRP() const {
    return EngineState().settings.TraceQRP;
}
void CVConfig::SetTraceQRP(bool on) {
    EngineState().settings.TraceQRP = on;
}
bool CVConfig::TraceReports() const {
    return EngineState().settings.TraceReports;
}
void CVConfig::SetTraceReports(bool on) {
    EngineState().settings.TraceReports = on;
}
bool CVConfig::TracePopulate() const {
    return EngineState().settings.TracePopulate;
}
void CVConfig::SetTracePopulate(bool on) {
    EngineState().settings.TracePopulate = on;
}
bool CVConfig::MultiThread() const {
    return EngineState().settings.MultiThread;
}
void CVConfig::SetMultiThread(bool on) {
    EngineState().settings.MultiThread = on;
}
std::string CVConfig::OverrideQBXMLVersion() const {
    return EngineState().settings.OverrideQBXMLVersion;
}
void CVConfig::SetOverrideQBXMLVersion(const std::string& version) {
    EngineState().settings.OverrideQBXMLVersion = version;
}
bool CVConfig::RefreshByDateOnly() const {
    return EngineState().settings.RefreshByDateOnly;
}
void CVConfig::SetRefreshByDateOnly(bool on) {
    EngineState().settings.RefreshByDateOnly = on;
}

std::string CVConfig::ConfigPath() const {
    return EngineState().gConfigPath.string();
}
std::string CVConfig::StatusPath() const {
    return EngineState().gStatusPath.string();
}
std::string CVConfig::LogPath() const {
    return EngineState().gLogPath.string();
}

}  // namespace corvalin::engine
