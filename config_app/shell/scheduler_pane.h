#pragma once
// SchedulerPanePresenter (the form "frmManager"): the pane of the explorer's root item. It
// shows the shared scheduler state (polled every 2000 ms by its face), starts the runner
// program, pauses, resumes and stops its scheduler through the program's manager, and
// shows the progress of a task run started from the program.
//
//   state             label / status bar   Start Stop Pause Resume
//   idle 0            "Stopped"              on   off   off   off
//   running 1         "Running"              off  on    on    off
//   paused 2          "Paused"               off  on    off   on
//   executing 3       "Busy"                 off  off   off   off
// and every button off while a task started from the program runs.
//
// Thread: the window thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvalin::controls {
class Prompter;
}

namespace corvalin::config_app {

class TaskManager;

// Starts the runner program detached from this one. Returns false (with the reason in
// `error`) when it could not be started.
using RunnerLauncher = std::function<bool(std::string& error)>;

class SchedulerPanePresenter {
  public:
    static constexpr std::chrono::milliseconds kPollInterval{2000};
    // After starting the runner the pane looks at the state again this much later.
    static constexpr std::chrono::milliseconds kStartWait{5000};

    SchedulerPanePresenter(TaskManager& manager, const bool& taskRunning,
                           std::shared_ptr<controls::Prompter> prompter);

    void SetLauncher(RunnerLauncher launcher) { launcher_ = std::move(launcher); }

    // Reads the manager's state and applies the table above.
    void SetState();

    // The buttons. Failures are shown (title "Corvalin") and the state shown again.
    void Start();
    void Stop();
    void Pause();
    void Resume();
    void Cancel() { CancelRequested = true; }

    // Progress of a run started from the program.
    void TaskStart(const std::string& task);
    void StatusUpdate(const std::string& message, int32_t count, int32_t total, bool& cancel);
    void TaskStatus(const std::string& table, int32_t record, int32_t total, bool& cancel);
    void TaskEnd(const std::string& result);

    // What the face shows.
    std::string StateText = "";
    bool StartEnabled = false, StopEnabled = false, PauseEnabled = false, ResumeEnabled = false;
    bool ProgressEnabled = false;  // the "Task Status" frame and Cancel
    std::string TaskName, TableText, RecordText, StatusText;
    bool CancelRequested = false;
    // Called after every change, so the face can redraw.
    std::function<void()> Changed;

  private:
    void Notify() {
        if (Changed) Changed();
    }
    void Guarded(const std::function<void()>& action);

    TaskManager& manager_;
    const bool& taskRunning_;
    std::shared_ptr<controls::Prompter> prompter_;
    RunnerLauncher launcher_;
};

// "1,234" for 1234; empty text for 0 (the "###,###,###,###" pattern).
std::string GroupedNumber(int64_t value);

}  // namespace corvalin::config_app
