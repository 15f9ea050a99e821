/*
 * Registers the handlers that create and edit tasks. Both keep one window in a static variable,
 * build it again when it is gone or the configuration object has changed, run it modally and turn
 * the result into an EditorOutcome. Services, table names and callbacks are taken from the context
 * when a window is built and stay with it until it is replaced.
 */
#include "config_app/task_editors/widgets/task_editors_registration.h"

#include <QPointer>

#include "config_app/common/editor_registry.h"
#include "config_app/task_editors/widgets/new_task_wizard_dialog.h"
#include "config_app/task_editors/widgets/report_dialog_window.h"
#include "config_app/task_editors/widgets/task_editor_dialog.h"
#include "config_app/task_editors/widgets/task_filters_dialog.h"
#include "engine/config/cv_task_statuses.h"
#include "mirror/engine/rk_database.h"
#include "service/cv_manager.h"

namespace corvalin::config_app {

namespace {

// The callbacks hold owner as a plain pointer. Both callers also make it the window's parent, so
// the window goes when the owner does.
SectionServices ServicesFor(EditorContext& context, QWidget* owner) {
    SectionServices services;
    services.prompter = context.prompter;
    services.selectReport = [owner](const std::string& path, const std::string& xml,
                                    const std::string& memorized) {
        return SelectReport(owner, path, xml, memorized);
    };
    services.showFilters = [owner](engine::CVTask& task) { ShowFilters(task, owner); };
    return services;
}

// Both the mirrorEngine function and the engine it returns may be missing; the general list is
// used in either case.
std::vector<std::string> TableNames(EditorContext& context) {
    if (context.mirrorEngine)
        if (auto engine = context.mirrorEngine()) return SelectableTableNames(*engine->QBTables());
    return SelectableTableNames();
}

// The windows are made once and afterwards only hidden, so their controls keep their
// contents from one use to the next. Qt owns them through their parent.
template <class Window>
struct Kept {
    // Becomes null by itself when Qt deletes the window along with its parent, so the handlers can
    // test for that.
    QPointer<Window> window;
    // Used only to compare addresses, never to reach the configuration.
    engine::CVConfig* config = nullptr;
};

}  // namespace

void RegisterTaskEditors(EditorRegistry& registry) {
    registry.RegisterEditor(EditorItem::Task, EditorVerb::New, [](EditorContext& context) {
        static Kept<NewTaskWizardDialog> kept;
        // The dialog is built on a reference to the configuration, so another configuration object
        // needs a new window. Deleting a null pointer does nothing.
        if (!kept.window || kept.config != context.config.get()) {
            delete kept.window;
            kept.window =
                new NewTaskWizardDialog(*context.config, TableNames(context),
                                        ServicesFor(context, context.parent), context.parent);
            kept.config = context.config.get();
        }
        EditorOutcome outcome;
        outcome.task = kept.window->AddTask();
        // A wizard that was cancelled gives a null task, which is reported as not saved.
        outcome.saved = outcome.task != nullptr;
        return outcome;
    });
    registry.RegisterEditor(EditorItem::Task, EditorVerb::Edit, [](EditorContext& context) {
        static Kept<TaskEditorDialog> kept;
        if (!kept.window || kept.config != context.config.get()) {
            delete kept.window;
            // Copied for the callback, which outlives this call and so must not refer to context.
            // Without a manager it reports state 0.
            auto manager = context.manager;
            auto statuses = context.taskStatuses ? context.taskStatuses
                                                 : std::make_shared<engine::CVTaskStatuses>();
            kept.window = new TaskEditorDialog(
                *context.config, TableNames(context), ServicesFor(context, context.parent),
                [manager]() -> int32_t { return manager ? manager->State() : 0; }, statuses,
                context.parent);
            kept.config = context.config.get();
        }
        // The name is passed on each use, so a kept window loads the requested task afresh.
        kept.window->EditTask(context.name);
        // The configuration is saved whenever the editor closes: the filters dialog writes
        // into the task at once, even when the editor is cancelled.
        EditorOutcome outcome;
        outcome.saved = true;
        return outcome;
    });
}

}  // namespace corvalin::config_app
