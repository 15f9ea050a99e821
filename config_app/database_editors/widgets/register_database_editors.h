#pragma once
// Registers the database editors with the configuration program's editor registry: the
// "Add Database" wizard (Database, New), the company file dialog (CompanyFile, New) and the
// database pane for database items. Called once by cvconfig's main().
#include "config_app/common/editor_registry.h"
#include "config_app/database_editors/editor_context.h"

namespace corvalin::config_app {

void RegisterDatabaseEditors(EditorRegistry& registry);

// The database editors' context over the program's: its configuration, prompter, shared
// mirror engine and updater, and Qt's wait cursor as the hourglass.
DatabaseEditorsContext DatabaseEditorsContextFor(const EditorContext& context);

}  // namespace corvalin::config_app
