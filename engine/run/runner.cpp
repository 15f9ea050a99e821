/*
 * Runs one named task to its end in the calling thread and turns the result into a single Complete
 * or Error event. ExecuteBackground wires a fresh WorkTracker's events to this object, starts the
 * task through it, and reads the outcome from mErrorText, which the handlers fill or clear during
 * the run. Progress events pass straight through.
 */
#include "engine/run/runner.h"

#include <exception>

#include "engine/config/engine_state.h"
#include "engine/run/work_tracker.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/com_error.h"

namespace corvalin::engine {

Runner::Runner() = default;

Runner::~Runner() {
    // The handlers capture this object, so they are cut off before its members are destroyed.
    for (auto& link : links_) link.Disconnect();
}

void Runner::LogEntry(int32_t level, const std::string& msg) {
    // The writer is kept in the thread's engine state and shared, so the source is set again
    // before each entry.
    auto writer = EngineState().gLogWriter;
    if (!writer) {
        writer = std::make_shared<accounting::LogWriter>();
        writer->SetFilePath(EngineState().gLogPath.string());
        EngineState().gLogWriter = writer;
    }
    writer->SetSource(kRunnerSource);
    writer->Write(level, msg);
}

void Runner::ExecuteBackground() {
    bool failed = false;
    std::string outcome;
    try {
        LogEntry(0, "Runner: Start task " + TaskName);
        Worker = std::make_unique<WorkTracker>();
        links_.clear();
        // Also drops a message left by an earlier run of the same object, which would otherwise
        // turn this success into a failure.
        links_.emplace_back(Worker->TaskComplete.Connect([this] { mErrorText.clear(); }));
        links_.emplace_back(
            Worker->TaskError.Connect([this](std::string& message) { mErrorText = message; }));
        links_.emplace_back(Worker->TablePopulate.Connect(
            [this](std::string& message, bool& cancel) { TablePopulate.Raise(message, cancel); }));
        links_.emplace_back(
            Worker->RecordProcessed.Connect([this](int32_t& current, int32_t& total, bool& cancel) {
                // The arguments are passed on by reference, so a cancel set by the host's handler
                // travels back to the tracker.
                RecordProcessed.Raise(current, total, cancel);
            }));
        links_.emplace_back(Worker->StatusUpdate.Connect(
            [this](std::string& message, int32_t& count, int32_t& total, bool& cancel) {
                StatusUpdate.Raise(message, count, total, cancel);
            }));
        Worker->Init();
        Worker->PassedConnectionString = PassedConnectionString;
        Worker->AppName = AppName;
        Worker->RunNamedTask(TaskName);
        // RunNamedTask returns only after the worker has run here, so mErrorText is already
        // settled; a refused start raises neither outcome event and has to be asked for.
        if (!Worker->RefusedReason().empty()) {
            // The task never ran: that is no completion.
            mErrorText = "Task " + TaskName + " not started: " + Worker->RefusedReason();
        }
        if (!mErrorText.empty()) {
            LogEntry(0, "ErrorExit: " + mErrorText);
            failed = true;
            outcome = mErrorText;
        } else {
            LogEntry(0, "Complete");
        }
    } catch (const com::ComError& e) {
        failed = true;
        outcome = e.description;
    } catch (const std::exception& e) {
        failed = true;
        outcome = e.what();
    } catch (...) {
        failed = true;
        outcome = "Unknown error";
    }
    // Outside the error handling, so a handler's own failure is not reported as the run's.
    try {
        if (failed)
            Error.Raise(outcome);
        else
            Complete.Raise();
    } catch (...) {
    }
}

}  // namespace corvalin::engine
