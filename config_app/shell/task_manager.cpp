/*
 * Links the configuration program to an in-process service::CVManager. Calls go straight through
 * to the manager, and its signals are forwarded to one ManagerEvents receiver chosen with Connect.
 * The receiver is held as a plain pointer, so it must outlive the connections or be detached with
 * Connect(nullptr) first.
 */
#include "config_app/shell/task_manager.h"

#include "service/cv_manager.h"

namespace corvalin::config_app {

CVManagerPort::CVManagerPort(std::shared_ptr<service::CVManager> manager)
    : manager_(std::move(manager)) {}

CVManagerPort::~CVManagerPort() = default;

int32_t CVManagerPort::State() {
    return manager_->State();
}
bool CVManagerPort::Pause() {
    return manager_->Pause();
}
bool CVManagerPort::Continue() {
    return manager_->Continue();
}
bool CVManagerPort::ShutDown() {
    return manager_->ShutDown();
}
bool CVManagerPort::Run(const std::string& task, bool async) {
    return manager_->Run(task, async);
}

void CVManagerPort::Connect(ManagerEvents* events) {
    // Dropping the old connections first means that a second call replaces the receiver; otherwise
    // each event would arrive once per call.
    links_.clear();
    if (!events) return;
    auto& m = *manager_;
    links_.emplace_back(m.TaskComplete.Connect([events] { events->OnTaskComplete(); }));
    links_.emplace_back(
        m.TaskError.Connect([events](std::string& message) { events->OnTaskError(message); }));
    links_.emplace_back(
        m.ShutDownEvent.Connect([events](std::string& message) { events->OnShutDown(message); }));
    links_.emplace_back(m.Startup.Connect([events] { events->OnStartup(); }));
    links_.emplace_back(m.Paused.Connect([events] { events->OnPaused(); }));
    links_.emplace_back(m.Resumed.Connect([events] { events->OnResumed(); }));
    // The arguments are passed on by reference, so a handler that sets cancel changes the
    // manager's own variable. The text messages reach their handlers as const and cannot be
    // changed there.
    links_.emplace_back(
        m.RecordProcessed.Connect([events](int32_t& current, int32_t& total, bool& cancel) {
            events->OnRecordProcessed(current, total, cancel);
        }));
    links_.emplace_back(m.TablePopulate.Connect([events](std::string& message, bool& cancel) {
        events->OnTablePopulate(message, cancel);
    }));
    links_.emplace_back(m.StatusUpdate.Connect(
        [events](std::string& message, int32_t& count, int32_t& total, bool& cancel) {
            events->OnStatusUpdate(message, count, total, cancel);
        }));
}

}  // namespace corvalin::config_app
