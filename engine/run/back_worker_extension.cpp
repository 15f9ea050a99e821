// The extension operation of the task worker: the extension's run object, made by its
// RunProgId, runs the task through the extension contract.
#include <memory>
#include <string>

#include "engine/config/cv_config.h"
#include "engine/run/back_worker.h"
#include "engine/run/cv_run_time.h"
#include "engine/run/cv_task_interface.h"
#include "platform/com/object_registry.h"

namespace corvalin::engine {

std::string BackWorker::RunExtension() {
    CVConfig config;
    config.Load();
    auto task = config.Tasks()->Item(TaskName);
    auto extension = config.Extensions()->Item(task->ExtensionName);
    std::shared_ptr<CVDatabase> database;
    if (!task->DatabaseName.empty()) database = config.Databases()->Item(task->DatabaseName);

    runTimeLink_.Disconnect();
    mRunTime = std::make_shared<CVRunTime>();
    runTimeLink_ = mRunTime->StatusEvent.Connect(
        [this](std::string& message, int32_t& count, int32_t& total, bool& cancel) {
            StatusUpdate.Raise(message, count, total, cancel);
        });
    mRunTime->Attach(task, extension, database);

    const std::string progId = extension->RunProgId;
    std::shared_ptr<CVTaskInterface> runObject;
    try {
        runObject = std::dynamic_pointer_cast<CVTaskInterface>(com::CreateObject(progId));
    } catch (...) {
        runObject.reset();
    }
    if (!runObject) return "Could not create object: " + progId;

    std::string statusRet;
    int32_t result = 0;
    try {
        result = runObject->Run(mRunTime, task->Parameters, Interactive, statusRet);
    } catch (...) {
        return "Error running object: " + progId;
    }
    if (result == 0) return {};
    // A failure must not count as a success for want of a message.
    std::string failure = CleanMessage(statusRet);
    if (failure.empty())
        failure = "Extension failed: " + progId + " returned " + std::to_string(result);
    return failure;
}

}  // namespace corvalin::engine
