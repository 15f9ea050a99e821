/*
 * Connects the extension-related dialogs to the editor registry, so that the program opens them by
 * item and verb. The options, mail and extension dialogs share one static set of presenters and
 * windows that is rebuilt when a different configuration arrives. The extension task editors are
 * made on the stack for each use. The task type chooser goes back through the registry to open the
 * editor for the chosen kind. Each handler turns its dialog's result into an EditorOutcome.
 */
#include "config_app/extension_editors/widgets/register_extension_editors.h"

#include <memory>

#include <QPointer>

#include "config_app/extension_editors/extension_registry.h"
#include "config_app/extension_editors/extension_task_editor.h"
#include "config_app/extension_editors/mail_settings.h"
#include "config_app/extension_editors/options_dialog.h"
#include "config_app/extension_editors/task_type_chooser.h"
#include "config_app/extension_editors/widgets/extension_registry_window.h"
#include "config_app/extension_editors/widgets/extension_task_window.h"
#include "config_app/extension_editors/widgets/mail_settings_window.h"
#include "config_app/extension_editors/widgets/options_window.h"
#include "config_app/extension_editors/widgets/task_type_chooser_window.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"

namespace corvalin::config_app {

namespace {

// The settings dialogs of one configuration, made on first use and kept (hidden) for the
// program's run: the mail dialog's working copy outlives its showings.
struct Settings {
    // Sharing ownership keeps this configuration alive while it is cached. Its address therefore
    // cannot be reused by a new one, which makes the pointer comparison in SettingsFor reliable.
    std::shared_ptr<engine::CVConfig> config;
    std::unique_ptr<MailSettings> mail;
    std::unique_ptr<ExtensionRegistry> registry;
    std::unique_ptr<OptionsDialog> options;
    // The windows belong to their Qt parents, which may delete them at any time. A QPointer then
    // turns null, and the tests before each use lead to a new window instead of a dangling
    // pointer.
    QPointer<MailSettingsWindow> mailWindow;
    QPointer<ExtensionRegistryWindow> registryWindow;
    QPointer<OptionsWindow> optionsWindow;
};

// Returns the one static set, so the reference stays valid after the call. Its contents are
// replaced when the configuration changes, so the presenters inside should not be held across such
// a change.
Settings& SettingsFor(EditorContext& context) {
    static Settings settings;
    if (settings.config != context.config) {
        // Windows go before the presenters they refer to. The options window is first because it
        // may be the parent of the other two; deleting it then deletes them, their pointers become
        // null, and the next two deletes do nothing.
        delete settings.optionsWindow;
        delete settings.mailWindow;
        delete settings.registryWindow;
        settings = Settings{};
        settings.config = context.config;
        settings.mail = std::make_unique<MailSettings>(*context.config, context.prompter);
        settings.registry = std::make_unique<ExtensionRegistry>(context.config, context.prompter);
    }
    return settings;
}

// Runs the mail dialog over the shared presenter. The window is rebuilt when its owner differs,
// for example when it was last opened from the options window and is now opened directly. The
// MailSettings object is kept, so its working copy survives the rebuild.
bool ShowMail(Settings& settings, QWidget* owner, bool validate) {
    if (!settings.mailWindow || settings.mailWindow->parentWidget() != owner) {
        delete settings.mailWindow;
        settings.mailWindow = new MailSettingsWindow(*settings.mail, owner);
    }
    return settings.mailWindow->MailConfig(validate);
}

// Follows the same pattern as ShowMail: a new window for a new owner, with the registry presenter
// kept.
bool ShowRegistry(Settings& settings, QWidget* owner) {
    if (!settings.registryWindow || settings.registryWindow->parentWidget() != owner) {
        delete settings.registryWindow;
        settings.registryWindow = new ExtensionRegistryWindow(*settings.registry, owner);
    }
    return settings.registryWindow->Manage();
}

// The extension task editor over the program's context; the settings host shows the
// extension's face, and a face that cannot be made is reported, not thrown through.
ExtensionTaskServices TaskServicesFor(EditorContext& context) {
    ExtensionTaskServices services;
    services.prompter = context.prompter;
    // Without statuses from the context a new object is made, so the editor is not handed a null
    // pointer.
    services.statuses =
        context.taskStatuses ? context.taskStatuses : std::make_shared<engine::CVTaskStatuses>();
    // The prompter and owner are copied out so that the callback below does not hold a reference
    // to the context.
    auto prompter = context.prompter;
    QWidget* owner = context.parent;
    services.editParams = [prompter, owner](engine::CVTask& task, engine::CVExtension& extension) {
        // A new host window is made for each edit, so no face is carried over from one extension
        // to the next.
        SettingsHostWindow host(owner);
        try {
            return host.EditParams(task, extension);
        } catch (const std::exception& e) {
            prompter->ShowMessage(
                "The settings of the extension " + extension.Name + " cannot be shown: " + e.what(),
                "Corvalin", controls::MessageIcon::Critical);
            // The same result as when the face saved nothing, so the caller needs no separate path
            // for a failure.
            return std::string();
        }
    };
    return services;
}

}  // namespace

// The handlers do their work when an editor is opened; registering creates no window and needs no
// configuration.
void RegisterExtensionEditors(EditorRegistry& registry) {
    registry.RegisterEditor(EditorItem::Options, EditorVerb::Edit, [](EditorContext& context) {
        Settings& settings = SettingsFor(context);
        // Also true after the Qt parent has destroyed the window. The old presenter can then be
        // replaced, since no window refers to it any more.
        if (!settings.optionsWindow) {
            // Points at the static set in SettingsFor, so the callbacks can still use it after
            // this handler has returned.
            Settings* kept = &settings;
            auto* window = new OptionsWindow(
                *(settings.options = std::make_unique<OptionsDialog>(
                      *context.config, *settings.mail, context.prompter,
                      [kept](bool validate) {
                          // The options window is looked up when the callback runs, because it
                          // does not exist yet while the presenter is being built. Using it as
                          // owner places the mail dialog relative to the options window.
                          return ShowMail(*kept, kept->optionsWindow, validate);
                      },
                      [kept] { return ShowRegistry(*kept, kept->optionsWindow); })),
                context.parent);
            settings.optionsWindow = window;
        }
        EditorOutcome outcome;
        outcome.saved = settings.optionsWindow->ShowOptions();
        return outcome;
    });
    registry.RegisterEditor(EditorItem::MailSettings, EditorVerb::Edit, [](EditorContext& context) {
        EditorOutcome outcome;
        // Opened directly, the mail dialog is asked not to validate; from the options dialog the
        // flag comes from that presenter.
        outcome.saved = ShowMail(SettingsFor(context), context.parent, false);
        return outcome;
    });
    registry.RegisterEditor(EditorItem::Extensions, EditorVerb::Edit, [](EditorContext& context) {
        EditorOutcome outcome;
        outcome.saved = ShowRegistry(SettingsFor(context), context.parent);
        return outcome;
    });
    registry.RegisterEditor(EditorItem::ExtensionTask, EditorVerb::New, [](EditorContext& context) {
        // Declared before the window, which keeps a reference to it, so the window is destroyed
        // first.
        ExtensionTaskEditor editor(*context.config, TaskServicesFor(context));
        ExtensionTaskWindow window(editor, context.parent);
        EditorOutcome outcome;
        outcome.task = window.AddTask(context.name);
        // A null task stands for both a refused start and a dialog that produced nothing; either
        // way the outcome is not saved.
        outcome.saved = outcome.task != nullptr;
        return outcome;
    });
    registry.RegisterEditor(
        EditorItem::ExtensionTask, EditorVerb::Edit, [](EditorContext& context) {
            ExtensionTaskEditor editor(*context.config, TaskServicesFor(context));
            ExtensionTaskWindow window(editor, context.parent);
            EditorOutcome outcome;
            // EditTask gives only a yes or no, so this outcome carries no task of its own.
            outcome.saved = window.EditTask(context.name);
            return outcome;
        });
    // The chosen editor is opened through the registry this chooser is registered with.
    registry.RegisterEditor(
        EditorItem::TaskType, EditorVerb::New, [&registry](EditorContext& context) {
            // A copy, so that setting the name below leaves the caller's context unchanged. The
            // registry itself is captured by reference and must stay in place for as long as this
            // handler can be called.
            EditorContext inner = context;
            auto open = [inner, &registry](
                            EditorItem item,
                            const std::string& name) mutable -> std::shared_ptr<engine::CVTask> {
                inner.name = name;
                // A kind without a registered editor gives the user a message and the chooser a
                // null task, and Open is not attempted.
                if (!registry.HasEditor(item, EditorVerb::New)) {
                    inner.prompter->ShowMessage(NotRegisteredMessage(item, EditorVerb::New),
                                                "Corvalin", controls::MessageIcon::Critical);
                    return nullptr;
                }
                return registry.Open(item, EditorVerb::New, inner).task;
            };
            // Each callback holds its own copy of open, and with it its own context. A chosen
            // extension name travels as inner.name to the ExtensionTask handler above, which
            // passes it to AddTask.
            TaskTypeChooser chooser(
                *context.config, [open]() mutable { return open(EditorItem::Task, ""); },
                [open](const std::string& name) mutable {
                    return open(EditorItem::ExtensionTask, name);
                });
            TaskTypeChooserWindow window(chooser, context.parent);
            EditorOutcome outcome;
            // The task comes from the nested editor by way of the chooser. If it is null, the
            // outcome is reported as not saved.
            outcome.task = window.AddTask();
            outcome.saved = outcome.task != nullptr;
            return outcome;
        });
}

}  // namespace corvalin::config_app
