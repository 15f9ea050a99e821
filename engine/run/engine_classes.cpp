/*
 * Makes the engine's run classes creatable by ProgID, once per process; a concurrent caller waits
 * until the first has finished.
 */
#include "engine/run/engine_classes.h"

#include <mutex>

#include "engine/run/back_worker.h"
#include "engine/run/cv_task_interface.h"
#include "engine/run/poller.h"
#include "engine/run/runner.h"
#include "platform/com/object_registry.h"

namespace corvalin::engine {

void RegisterEngineClasses() {
    static std::once_flag once;
    // If a registration throws, the flag stays unset and the next call tries again.
    std::call_once(once, [] {
        auto& registry = com::ObjectRegistry::Instance();
        registry.Register<BackWorker>(kBackWorkerProgID);
        registry.Register<Poller>(kPollerProgID);
        registry.Register<Runner>(kRunnerProgID);
        registry.Register<CVTaskInterface>(kCVTaskInterfaceProgID);
    });
}

}  // namespace corvalin::engine
