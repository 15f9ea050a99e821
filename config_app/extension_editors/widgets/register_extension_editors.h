#pragma once
// Registers the extension editors and the program's settings dialogs with the configuration
// program's editor registry: the task type chooser (TaskType, New), the options dialog
// (Options, Edit), the mail settings dialog (MailSettings, Edit) and the extension registry
// dialog (Extensions, Edit), and the extension task editor (ExtensionTask, New and Edit)
// with the extension's settings face hosted from its plug-in. Called once by cvconfig's
// main().
//
// (ExtensionTask, New) is opened by the chooser with the extension's name in context.name.
#include "config_app/common/editor_registry.h"

namespace corvalin::config_app {

void RegisterExtensionEditors(EditorRegistry& registry);

}  // namespace corvalin::config_app
