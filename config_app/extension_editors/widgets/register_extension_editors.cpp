#include "config_app/extension_editors/widgets/register_extension_editors.h"

#include <memory>

#include <QPointer>

#include "config_app/extension_editors/extension_registry.h"
#include "config_app/extension_editors/mail_settings.h"
#include "config_app/extension_editors/options_dialog.h"
#include "config_app/extension_editors/task_type_chooser.h"
#include "config_app/extension_editors/widgets/extension_registry_window.h"
#include "config_app/extension_editors/widgets/mail_settings_window.h"
#include "config_app/extension_editors/widgets/options_window.h"
#include "config_app/extension_editors/widgets/task_type_chooser_window.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"

namespace corvalin::config_app {

namespace {

// The settings dialogs of one configuration, made on first use and kept (hidden) for the
// program's run: the mail dialog's working copy outlives its showings.
struct Settings {
    std::shared_ptr<engine::CVConfig> config;
    std::unique_ptr<MailSettings> mail;
    std::unique_ptr<ExtensionRegistry> registry;
    std::unique_ptr<OptionsDialog> options;
    QPointer<MailSettingsWindow> mailWindow;
    QPointer<ExtensionRegistryWindow> registryWindow;
    QPointer<OptionsWindow> optionsWindow;
};

Settings& SettingsFor(EditorContext& context) {
    static Settings settings;
    if (settings.config != context.config) {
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

bool ShowMail(Settings& settings, QWidget* owner, bool validate) {
    if (!settings.mailWindow || settings.mailWindow->parentWidget() != owner) {
        delete settings.mailWindow;
        settings.mailWindow = new MailSettingsWindow(*settings.mail, owner);
    }
    return settings.mailWindow->MailConfig(validate);
}

bool ShowRegistry(Settings& settings, QWidget* owner) {
    if (!settings.registryWindow || settings.registryWindow->parentWidget() != owner) {
        delete settings.registryWindow;
        settings.registryWindow = new ExtensionRegistryWindow(*settings.registry, owner);
    }
    return settings.registryWindow->Manage();
}

}  // namespace

void RegisterExtensionEditors(EditorRegistry& registry) {
    registry.RegisterEditor(EditorItem::Options, EditorVerb::Edit, [](EditorContext& context) {
        Settings& settings = SettingsFor(context);
        if (!settings.optionsWindow) {
            Settings* kept = &settings;
            settings.optionsWindow = nullptr;
            auto* window = new OptionsWindow(
                *(settings.options = std::make_unique<OptionsDialog>(
                      *context.config, *settings.mail, context.prompter,
                      [kept](bool validate) { return ShowMail(*kept, kept->optionsWindow, validate); },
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
        outcome.saved = ShowMail(SettingsFor(context), context.parent, false);
        return outcome;
    });
    registry.RegisterEditor(EditorItem::Extensions, EditorVerb::Edit, [](EditorContext& context) {
        EditorOutcome outcome;
        outcome.saved = ShowRegistry(SettingsFor(context), context.parent);
        return outcome;
    });
    registry.RegisterEditor(EditorItem::TaskType, EditorVerb::New, [](EditorContext& context) {
        EditorContext inner = context;
        auto open = [inner](EditorItem item, const std::string& name) mutable -> std::shared_ptr<engine::CVTask> {
            inner.name = name;
            if (!Editors().HasEditor(item, EditorVerb::New)) {
                inner.prompter->ShowMessage(NotRegisteredMessage(item, EditorVerb::New), "Corvalin",
                                            controls::MessageIcon::Critical);
                return nullptr;
            }
            return Editors().Open(item, EditorVerb::New, inner).task;
        };
        TaskTypeChooser chooser(
            *context.config, [open]() mutable { return open(EditorItem::Task, ""); },
            [open](const std::string& name) mutable { return open(EditorItem::ExtensionTask, name); });
        TaskTypeChooserWindow window(chooser, context.parent);
        EditorOutcome outcome;
        outcome.task = window.AddTask();
        outcome.saved = outcome.task != nullptr;
        return outcome;
    });
}

}  // namespace corvalin::config_app
