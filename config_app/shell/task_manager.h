#pragma once
// The configuration program's view of its task manager: the calls the window and the
// scheduler pane make, and the events they handle. CVManagerPort puts the program's own
// in-process service::CVManager behind it; tests use a fake that raises the events itself.
//
// Thread: the window thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/signal.h"

namespace corvalin::service {
class CVManager;
}

namespace corvalin::config_app {

class TaskManager {
  public:
    virtual ~TaskManager() = default;
    virtual int32_t State() = 0;  // service::CVMgrStateEnum
    virtual bool Pause() = 0;
    virtual bool Continue() = 0;
    virtual bool ShutDown() = 0;
    virtual bool Run(const std::string& task, bool async) = 0;
};

// The handlers of the manager's events (the main window's).
class ManagerEvents {
  public:
    virtual ~ManagerEvents() = default;
    virtual void OnTaskComplete() = 0;
    virtual void OnTaskError(const std::string& message) = 0;
    virtual void OnShutDown(const std::string& message) = 0;
    virtual void OnStartup() = 0;
    virtual void OnPaused() = 0;
    virtual void OnResumed() = 0;
    virtual void OnRecordProcessed(int32_t& current, int32_t& total, bool& cancel) = 0;
    virtual void OnTablePopulate(const std::string& message, bool& cancel) = 0;
    virtual void OnStatusUpdate(const std::string& message, int32_t& count, int32_t& total,
                                bool& cancel) = 0;
};

class CVManagerPort : public TaskManager {
  public:
    explicit CVManagerPort(std::shared_ptr<service::CVManager> manager);
    ~CVManagerPort() override;

    int32_t State() override;
    bool Pause() override;
    bool Continue() override;
    bool ShutDown() override;
    bool Run(const std::string& task, bool async) override;

    // Sends the manager's events to `events` (null disconnects).
    void Connect(ManagerEvents* events);
    const std::shared_ptr<service::CVManager>& Manager() const { return manager_; }

  private:
    std::shared_ptr<service::CVManager> manager_;
    std::vector<com::ScopedConnection> links_;
};

}  // namespace corvalin::config_app
