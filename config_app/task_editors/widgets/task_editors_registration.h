#pragma once
// The task editors' entry in the configuration program: the new-task wizard (New of a
// task) and the task editor (Edit of a database-sync task), registered with the shell's
// editor registry. Called once by the program's main().
namespace corvalin::config_app {

class EditorRegistry;

void RegisterTaskEditors(EditorRegistry& registry);

}  // namespace corvalin::config_app
