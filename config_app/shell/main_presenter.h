#pragma once
// MainPresenter: the display-free core of the configuration program's main window (the form
// "frmMain2"): start-up, the explorer's tree, lists and panes, the commands of the toolbar,
// the menus and the context menu, task runs from the program and the handlers of the
// manager's events. The Qt face (widgets/main_window.h) only maps widgets to it.
//
// The tree: the root "Corvalin" with the folders "Databases", "Company Files", "Tasks" and
// "Logs"; one item per configured database, company file and task and per registered log.
// Items are added and removed one by one after the first build. Image numbers are those of
// the window's image list (see widgets/icons.h).
//
// Every message goes through the Prompter (title "Corvalin"). Every command runs guarded:
// a failure shows its description (critical icon) and the program carries on.
//
// Thread: the window thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config_app/common/editor_registry.h"
#include "config_app/common/explorer_item_kind.h"
#include "config_app/shell/logs.h"
#include "config_app/shell/panes.h"
#include "config_app/shell/scheduler_pane.h"
#include "config_app/shell/task_manager.h"

namespace corvalin::controls {
class Prompter;
}
namespace corvalin::engine {
class CVConfig;
class CVTask;
class CVTaskStatuses;
}  // namespace corvalin::engine

namespace corvalin::config_app {

inline constexpr const char* kMainWindowCaption = "Corva Lin Configuration";

// Toolbar command ids.
enum ToolbarCommand : int32_t {
    kCmdBack = 500,
    kCmdForward = 501,
    kCmdHome = 504,
    kCmdUp = 505,
    kCmdNew = 601,
    kCmdEdit = 523,
    kCmdDelete = 510,
    kCmdRefresh = 514,
    kCmdRun = 603,
    kCmdExit = 604,
};

// Images of the window's image list, by number.
int OperationIcon(int32_t operation);
int DatabaseTypeIcon(const std::string& dbType);
int PriorityIcon(int32_t priority);  // -1: none

struct ExplorerNode {
    int Id = 0;
    int ParentId = 0;  // 0 for the root
    std::string Text;
    ExplorerItemKind Kind = ekRoot;
    int Image = 0;
};

struct ListColumn {
    std::string Caption;
    int Width = 0;
};

struct ListRow {
    std::string Text;
    int Image = -1;
    std::vector<std::string> Cells;  // the further columns
    // The row's place in what it shows (a log entry's line in its file, an object's place in
    // the configuration): rows that sort alike by a column keep this order, in both
    // directions.
    int Order = 0;
};

enum class RightPane { List, Scheduler, Database, CompanyFile, Task };

struct CommandStates {
    bool New = false, Edit = false, Delete = false, Refresh = false, Run = false, Clear = false;
};

enum class StartupNoticeChoice { Dismiss, DismissAndDisable, OpenHelp };

// The windows of start-up and the program-wide things the presenter asks the face for.
struct MainHooks {
    // The start-up notice, modal.
    std::function<StartupNoticeChoice()> showStartupNotice;
    // The usage report (sent in the background; never fails).
    std::function<void()> sendUsageReport;
    // Opens a local file with the desktop's program for it and returns at once; `failed`
    // runs later, on the window thread, with the reason when it could not be shown.
    std::function<void(const std::string& path,
                       std::function<void(const std::string& reason)> failed)>
        openDocument;
    // Connects the manager's events to the presenter (null disconnects).
    std::function<void(ManagerEvents*)> connectManager;
    // The face selects the item (which comes back through Select/ShowItem/FillList).
    std::function<void(int id)> selectItem;
    // The tree gained or lost items.
    std::function<void()> treeChanged;
    // The list of the shown item must be filled again.
    std::function<void()> listChanged;
    // The pane registered for a kind shows the object of that name (database pane).
    std::function<void(ExplorerItemKind, const std::string&)> showRegisteredPane;
    // Opens the log entry view modally.
    std::function<void(std::shared_ptr<Log>, int index)> showLogEntry;
    // Panel 1 of the status bar.
    std::function<void(const std::string&)> setRunStatus;
    // The parent of the editors' dialogs.
    QWidget* dialogParent = nullptr;
};

// The message of a start-up that failed: the file-access text for a path or file access
// error (75, the data folder cannot be written), else "Critical error: " and the
// description. Used by Start and by the program when the presenter cannot be made.
std::string StartupFailureText(const std::exception& failure);

class MainPresenter : public ManagerEvents {
  public:
    MainPresenter(std::shared_ptr<TaskManager> manager,
                  std::shared_ptr<controls::Prompter> prompter,
                  const EditorRegistry& registry = Editors());
    ~MainPresenter() override;

    MainHooks Hooks;

    // Opens the help page of a context id (0 the contents) with the desktop's browser. A page
    // that is missing, or that the desktop cannot show, is a message naming the help file.
    void ShowHelp(int32_t contextId);
    // The program's CVManager, handed to the editors (may be null).
    std::shared_ptr<service::CVManager> ServiceManager;

    // The first activation: usage report, configuration, task statuses and logs, start-up
    // notice, save, tree, toolbar, manager events, scheduler state. False when the program
    // must end (the message was shown).
    bool Start();

    // --- The program-wide objects. ---
    const std::shared_ptr<engine::CVConfig>& Config() const { return config_; }
    const std::shared_ptr<engine::CVTaskStatuses>& TaskStatuses() const { return statuses_; }
    Logs& AllLogs() { return logs_; }
    bool TaskRunning() const { return taskRunning_; }
    SchedulerPanePresenter& Scheduler() { return *scheduler_; }
    TaskPanePresenter& TaskPane() { return *taskPane_; }
    CompanyPanePresenter& CompanyPane() { return *companyPane_; }
    const std::string& RunStatusText() const { return runStatus_; }
    EditorContext MakeContext(const std::string& name = {}) const;

    // --- The explorer. ---
    const std::vector<ExplorerNode>& Nodes() const { return nodes_; }
    const ExplorerNode* Node(int id) const;
    int RootId() const { return 1; }
    int FolderId(ExplorerItemKind folder) const;
    // The children of an item, in order.
    std::vector<const ExplorerNode*> Children(int id) const;
    int CurrentId() const { return current_; }

    // The user selected an item: it becomes current and the toolbar follows.
    void Select(int id);
    // The user right-clicked an item: it becomes current; the context menu's states.
    CommandStates RightClick(int id);
    // What the right-hand area shows for the item (panes are told their object; a log is
    // read again).
    RightPane ShowItem(int id);
    std::vector<ListColumn> Columns(int id) const;
    // The list of an item (folders and logs); empty for the others.
    std::vector<ListRow> FillList(int id);
    // A list row (from 0, top first) was activated.
    void ActivateRow(int shownId, int row);

    CommandStates Toolbar() const { return toolbar_; }
    CommandStates ContextMenu() const { return contextMenu_; }
    static CommandStates StatesFor(const ExplorerNode* node, bool contextMenu);

    // --- Commands. ---
    // The explorer's command event; returns the "handled" flag handed back to the explorer.
    bool Command(int32_t id);
    void New();
    void Edit();
    void Delete();
    // The Delete key: asks "Delete <name>?" (Yes/No, No the default) and deletes on Yes.
    void DeleteKey();
    void Refresh();
    void Clear();
    void Run();
    void Home();
    // True when the program may end (no task started here is running).
    bool Exit();
    void Options();
    void ShowEditTask(const std::string& name);
    void RunTask(const std::string& name);
    // The task pane's Edit button.
    void EditShownTask();

    // Runs `action`; a failure is shown (title "Corvalin", critical icon).
    void Guard(const std::function<void()>& action);

    // --- The manager's events. ---
    void OnTaskComplete() override;
    void OnTaskError(const std::string& message) override;
    void OnShutDown(const std::string& message) override;
    void OnStartup() override;
    void OnPaused() override;
    void OnResumed() override;
    void OnRecordProcessed(int32_t& current, int32_t& total, bool& cancel) override;
    void OnTablePopulate(const std::string& message, bool& cancel) override;
    void OnStatusUpdate(const std::string& message, int32_t& count, int32_t& total,
                        bool& cancel) override;

    // Disconnects from the manager and releases it.
    void ShutDownProgram();

  private:
    void LoadConfiguration();
    // Registers the log of an extension (`forTask` false, `name` its own) or of one of its
    // tasks, making its file when missing. A log whose name cannot name a file (too long) or
    // is registered already is skipped with a warning naming it: the program starts on
    // any configuration it can read, whoever wrote it.
    bool RegisterExtensionLog(const std::string& name, const std::string& extension, bool forTask);
    void BuildTree();
    int AddNode(int parent, const std::string& text, ExplorerItemKind kind, int image);
    void RemoveNode(int id);
    int AddDatabaseNode(const engine::CVDatabase& database);
    int AddCompanyNode(const engine::CVQBFile& company);
    int AddTaskNode(const engine::CVTask& task);
    // Makes the task items those of the configuration's tasks again (a settings dialog may
    // have removed tasks with their extension); a removed current item gives way to its folder.
    void SyncTaskNodes();
    void UpdateToolbar();
    void NewDatabase();
    void NewCompanyFile();
    void NewTask();
    void Save();
    bool FolderShown(ExplorerItemKind folder) const;
    void SetRunStatus(const std::string& text);
    std::vector<ListRow> LogEntryRows(Log& log);
    void ShowNotRegistered(EditorItem item, EditorVerb verb);

    std::shared_ptr<TaskManager> manager_;
    std::shared_ptr<controls::Prompter> prompter_;
    const EditorRegistry& registry_;
    std::shared_ptr<engine::CVConfig> config_;
    std::shared_ptr<engine::CVTaskStatuses> statuses_;
    Logs logs_;
    bool taskRunning_ = false;
    std::unique_ptr<SchedulerPanePresenter> scheduler_;
    std::unique_ptr<TaskPanePresenter> taskPane_;
    std::unique_ptr<CompanyPanePresenter> companyPane_;
    std::vector<ExplorerNode> nodes_;
    int nextId_ = 1;
    int current_ = 0;  // 0: none yet
    int shown_ = 0;    // the item whose list or pane is shown
    CommandStates toolbar_, contextMenu_;
    std::string lastTable_;
    // The program-wide mirror engine and updater, made on first use.
    std::shared_ptr<std::shared_ptr<mirror::RkDatabase>> mirrorEngine_ =
        std::make_shared<std::shared_ptr<mirror::RkDatabase>>();
    std::shared_ptr<std::shared_ptr<updater::DatabaseMaster>> updater_ =
        std::make_shared<std::shared_ptr<updater::DatabaseMaster>>();
    std::string runStatus_;
    bool started_ = false;
};

}  // namespace corvalin::config_app
