#pragma once
// The editor registry: how the configuration program's shell opens the editors and panes of
// the other areas (task editors, database editors, extension editors) without linking them.
// Each area offers one explicit registration function, called by cvconfig's main():
//
//   void RegisterTaskEditors(EditorRegistry& registry) {
//       registry.RegisterEditor(EditorItem::Task, EditorVerb::New,
//           [](EditorContext& context) {
//               frmAddTask dialog(context);              // a QDialog over context.parent
//               EditorOutcome outcome;
//               outcome.task = dialog.AddTask();         // null when cancelled
//               outcome.saved = outcome.task != nullptr;
//               return outcome;
//           });
//   }
//
// Contract of an editor:
// - New: builds a new object and hands it back in the outcome (database, company or task)
//   WITHOUT adding it to the configuration; the shell adds it (AddExisting), appends its
//   tree item, saves the configuration and registers its log where one is due.
// - Edit: changes the live object named by context.name inside context.config and returns
//   whether it saved; the shell saves the configuration file afterwards.
// - Dialogs that change settings (options, mail settings, extensions) change context.config
//   and return saved = true when they changed something; the shell saves.
// - Messages go through context.prompter. A failure may be thrown (com::ComError or any
//   std::exception): the shell shows its description and carries on.
//
// Panes are the forms the explorer shows for a selected item (the database pane for a
// database item). A pane factory makes the pane once, as a child of context.parent; the
// shell calls ShowItem(name) whenever an item of that kind is selected or refreshed.
//
// A command whose editor or pane was never registered shows NotRegisteredMessage(...)
// through the prompter (critical icon, title "Corvalin"); it never does nothing silently.
//
// Thread: the window thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "config_app/common/explorer_item_kind.h"

class QWidget;

namespace corvalin::controls {
class Prompter;
}
namespace corvalin::engine {
class CVConfig;
class CVDatabase;
class CVQBFile;
class CVTask;
class CVTaskStatuses;
}  // namespace corvalin::engine
namespace corvalin::service {
class CVManager;
}
namespace corvalin::mirror {
class RkDatabase;
}
namespace corvalin::updater {
class DatabaseMaster;
}

namespace corvalin::config_app {

// What an editor edits.
enum class EditorItem {
    Database,       // New: the database wizard; Edit: not used by the shell
    CompanyFile,    // New: the company file dialog
    Task,           // New: the database-sync task wizard; Edit: the task editor
    ExtensionTask,  // New: a new extension task; Edit: the extension task editor
    TaskType,       // New: the chooser between a database-sync and an extension task
    Options,        // Edit: the options dialog
    MailSettings,   // Edit: the mail settings dialog
    Extensions,     // Edit: the extension registry dialog
};
enum class EditorVerb { New, Edit };

// Display name for messages: "database", "task", ...
std::string EditorItemName(EditorItem item);
std::string EditorVerbName(EditorVerb verb);

// The program's context, handed to every editor and pane. Everything is owned by the
// program and outlives the call.
struct EditorContext {
    std::shared_ptr<engine::CVConfig> config;              // the one loaded configuration
    std::shared_ptr<engine::CVTaskStatuses> taskStatuses;  // the task status file
    std::shared_ptr<service::CVManager> manager;   // the program's manager (may be null in tests)
    std::shared_ptr<controls::Prompter> prompter;  // every message box goes here
    QWidget* parent = nullptr;                     // owner of dialogs, parent of panes
    std::string name;                              // Edit: the object's name; New: empty
    // The program-wide mirror engine and updater, made on first use.
    std::function<std::shared_ptr<mirror::RkDatabase>()> mirrorEngine;
    std::function<std::shared_ptr<updater::DatabaseMaster>()> updater;
};

struct EditorOutcome {
    bool saved = false;  // the user saved (New: an object is handed back)
    // New only: the object made, not yet in the configuration.
    std::shared_ptr<engine::CVDatabase> database;
    std::shared_ptr<engine::CVQBFile> company;
    std::shared_ptr<engine::CVTask> task;
};

using EditorFactory = std::function<EditorOutcome(EditorContext&)>;

// A pane of the explorer's right-hand area.
class ItemPane {
  public:
    virtual ~ItemPane() = default;
    // The pane's widget, a child of the context's parent (Qt owns it).
    virtual QWidget* Widget() = 0;
    // Shows the object of that name (SetDB for a database, ...). Refresh calls it again.
    virtual void ShowItem(const std::string& name) = 0;
    // The shell shows another pane: let go of what the shown object holds open (a mirror's
    // connections). ShowItem comes before the pane is shown again.
    virtual void Hidden() {}
};
// Makes the pane once; the shell keeps the pointer for the program's life (the pane object
// must live as long as its widget; a pane that is its own widget satisfies this).
using PaneFactory = std::function<ItemPane*(EditorContext&)>;

class EditorRegistry {
  public:
    // A later registration of the same key replaces the earlier one.
    void RegisterEditor(EditorItem item, EditorVerb verb, EditorFactory factory);
    bool HasEditor(EditorItem item, EditorVerb verb) const;
    // Runs the editor. Throws com::ComError(NotRegistered) when none is registered.
    EditorOutcome Open(EditorItem item, EditorVerb verb, EditorContext& context) const;

    void RegisterPane(ExplorerItemKind kind, PaneFactory factory);
    bool HasPane(ExplorerItemKind kind) const;
    // Null when no pane is registered for the kind.
    const PaneFactory* Pane(ExplorerItemKind kind) const;

  private:
    std::map<std::pair<EditorItem, EditorVerb>, EditorFactory> editors_;
    std::map<ExplorerItemKind, PaneFactory> panes_;
};

// "This version of Corvalin has no editor to add a new task." and the like.
std::string NotRegisteredMessage(EditorItem item, EditorVerb verb);
std::string NoPaneMessage(ExplorerItemKind kind);

// The program's one registry (the window thread's).
EditorRegistry& Editors();

}  // namespace corvalin::config_app
