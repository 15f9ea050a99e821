/*
 * Builds a context whose mirror engine and updater are made by the first call that asks for them,
 * and switches the busy pointer on and off by scope.
 */
#include "config_app/database_editors/editor_context.h"

#include "mirror/engine/rk_database.h"
#include "updater/common/database_master.h"

namespace corvalin::config_app {

DatabaseEditorsContext MakeStandaloneContext(std::shared_ptr<engine::CVConfig> config,
                                             std::shared_ptr<controls::Prompter> prompter) {
    DatabaseEditorsContext context;
    context.config = std::move(config);
    context.prompter = std::move(prompter);
    // The lambda captures a pointer to a slot that starts empty, so copies of the context share
    // one slot and get the same engine.
    auto engine = std::make_shared<std::unique_ptr<mirror::RkDatabase>>();
    context.mirrorEngine = [engine]() -> mirror::RkDatabase& {
        if (!*engine) *engine = std::make_unique<mirror::RkDatabase>();
        return **engine;
    };
    auto master = std::make_shared<std::shared_ptr<updater::DatabaseMaster>>();
    context.updater = [master]() -> updater::DatabaseMaster& {
        if (!*master) *master = updater::DatabaseMaster::Create();
        return **master;
    };
    return context;
}

// Keeps a reference to the context's function, so the context must outlive this object.
BusyPointer::BusyPointer(const DatabaseEditorsContext& context) : setBusy_(context.setBusy) {
    if (setBusy_) setBusy_(true);
}

BusyPointer::~BusyPointer() {
    if (setBusy_) setBusy_(false);
}

}  // namespace corvalin::config_app
