/*
 * Holds the texts and button flags of the scheduler pane and keeps them in step with the manager's
 * state. SetState turns the state number into a table row, then lets a running task switch every
 * button off. Start, Stop, Pause and Resume work inside Guarded, which shows a failure and reads
 * the state again. A task run reports through TaskStart, two progress methods and TaskEnd; Cancel
 * sets a flag that the next progress call hands back to the run.
 */
#include "config_app/shell/scheduler_pane.h"

#include <exception>

#include "config_app/common/globals.h"
#include "config_app/shell/task_manager.h"
#include "controls/input/prompter.h"
#include "platform/com/com_error.h"

namespace corvalin::config_app {

// The manager and the flag are kept as references, so both must outlive this object; a change of
// the flag takes effect at the next SetState.
SchedulerPanePresenter::SchedulerPanePresenter(TaskManager& manager, const bool& taskRunning,
                                               std::shared_ptr<controls::Prompter> prompter)
    : manager_(manager), taskRunning_(taskRunning), prompter_(std::move(prompter)) {}

void SchedulerPanePresenter::SetState() {
    const int32_t state = manager_.State();
    struct Row {
        const char* text;
        bool start, stop, pause, resume;
    };
    static const Row rows[] = {
        {"Stopped", true, false, false, false},
        {"Running", false, true, true, false},
        {"Paused", false, true, false, true},
        {"Busy", false, false, false, false},
    };
    // The state is the row index, so the row order must not change. A number outside the table
    // keeps the last text.
    if (state >= 0 && state <= 3) {
        const Row& row = rows[state];
        StateText = row.text;
        SetStatusText(StateText);
        StartEnabled = row.start;
        StopEnabled = row.stop;
        PauseEnabled = row.pause;
        ResumeEnabled = row.resume;
    }
    if (taskRunning_) StartEnabled = StopEnabled = PauseEnabled = ResumeEnabled = false;
    Notify();
}

void SchedulerPanePresenter::Guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        prompter_->ShowMessage(e.what(), kProgramTitle, controls::MessageIcon::Critical);
        // Reading the state may be what failed, so a second failure is swallowed and the user sees
        // one message.
        try {
            SetState();
        } catch (const std::exception&) {
        }
    }
}

void SchedulerPanePresenter::Start() {
    Guarded([&] {
        std::string error;
        if (!launcher_)
            com::RaiseError(com::ObjectError(1), "CVConfig",
                            "The runner program cannot be started.");
        // A launcher that returns false gives a milder message and still reaches SetState; a
        // missing one raises and goes through Guarded.
        if (!launcher_(error)) {
            prompter_->ShowMessage(error, kProgramTitle, controls::MessageIcon::Exclamation);
        }
        SetState();
    });
}

void SchedulerPanePresenter::Stop() {
    // Shown before ShutDown is called; if that raises, Guarded's SetState can replace the interim
    // text and buttons.
    StopEnabled = false;
    SetStatusText("Stopping ...");
    Notify();
    // The manager's ShutDown event brings the pane and the status bar up to date.
    Guarded([&] { manager_.ShutDown(); });
}

void SchedulerPanePresenter::Pause() {
    Guarded([&] {
        manager_.Pause();
        SetState();
    });
}

void SchedulerPanePresenter::Resume() {
    Guarded([&] {
        manager_.Continue();
        SetState();
    });
}

void SchedulerPanePresenter::TaskStart(const std::string& task) {
    // Cleared so that a cancel left from the last run does not stop this one.
    CancelRequested = false;
    ProgressEnabled = true;
    TaskName = task;
    TableText.clear();
    RecordText.clear();
    StatusText = "Running";
    Notify();
}

void SchedulerPanePresenter::StatusUpdate(const std::string& message, int32_t count, int32_t total,
                                          bool& cancel) {
    TableText = message;
    if (count != 0 || total != 0) {
        RecordText = "Record " + std::to_string(count) + " of " + std::to_string(total);
    } else {
        RecordText.clear();
    }
    cancel = CancelRequested;
    if (CancelRequested) StatusText = "Cancelling";
    Notify();
}

void SchedulerPanePresenter::TaskStatus(const std::string& table, int32_t record, int32_t total,
                                        bool& cancel) {
    TableText = table;
    // Unlike StatusUpdate, this groups the digits, so 1200 of 15000 reads "Record 1,200 of
    // 15,000", and two zero counts show the query phase.
    if (record != 0 || total != 0) {
        RecordText = "Record " + GroupedNumber(record) + " of " + GroupedNumber(total);
    } else {
        RecordText = "Querying QuickBooks";
    }
    cancel = CancelRequested;
    if (CancelRequested) StatusText = "Cancelling";
    Notify();
}

void SchedulerPanePresenter::TaskEnd(const std::string& result) {
    ProgressEnabled = false;
    StatusText = CancelRequested ? "Cancelled" : result;
    TableText.clear();
    RecordText.clear();
    Notify();
}

std::string GroupedNumber(int64_t value) {
    if (value == 0) return "";
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    std::string out;
    int count = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        // Digits are added from the right, with a comma before the fourth, the seventh and so on:
        // 1234567 gives "1,234,567". The sign goes on last so that it is not counted.
        if (count > 0 && count % 3 == 0) out.insert(out.begin(), ',');
        out.insert(out.begin(), *it);
        ++count;
    }
    return negative ? "-" + out : out;
}

}  // namespace corvalin::config_app
