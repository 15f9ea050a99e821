/*
 * Holds the state and the commands of the explorer window apart from its widgets, which it reaches
 * through Hooks; a callback there may be unset and is tested before use. Start() loads the
 * configuration, registers the logs, builds the tree and then connects the manager's events.
 * Commands act on current_, while shown_ is the item in the right pane. Adding or deleting an item
 * changes the configuration first, then the tree, then saves. RunTask() raises taskRunning_, and
 * the manager's completion or error event lowers it again.
 */
#include "config_app/shell/main_presenter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "config_app/common/globals.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"
#include "engine/run/cv_log.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/os/paths.h"
#include "service/shared_data.h"
#include "updater/common/database_master.h"

namespace corvalin::config_app {
namespace {

using controls::MessageIcon;

constexpr int kMaxLogRows = 32767;
// The longest text a message box shows as it stands; longer ones go behind a short text.
constexpr size_t kShortMessage = 400;

using text::Upper;

bool IsFolder(ExplorerItemKind kind) {
    return kind == ekDatabaseFolder || kind == ekCompanyFolder || kind == ekTaskFolder ||
           kind == ekLogFolder;
}

}  // namespace

int OperationIcon(int32_t operation) {
    switch (operation) {
        case 1:
            return 19;
        case 2:
            return 20;
        case 3:
            return 21;
        case 4:
            return 22;
        case 5:
            return 9;
        case 6:
            return 23;
        default:
            return 0;
    }
}

int DatabaseTypeIcon(const std::string& dbType) {
    const std::string upper = Upper(dbType);
    if (upper == "ACCESS") return 10;
    if (upper == "SQL SERVER") return 11;
    if (upper == "MYSQL") return 12;
    if (upper == "ORACLE") return 11;
    return 0;
}

// Unlike the other icon functions this one gives -1 when there is no match, so a log entry without
// a priority is told apart from image 0.
int PriorityIcon(int32_t priority) {
    switch (priority) {
        case kPriorityInfo:
            return 17;
        case kPriorityError:
            return 16;
        case kPriorityWarning:
            return 18;
        default:
            return -1;
    }
}

std::string StartupFailureText(const std::exception& failure) {
    // The pointer is null for an exception that is not a ComError; the text then comes from
    // what(). A file access error gets its own text because the user can cure it by granting
    // rights on the data folder.
    const auto* com = dynamic_cast<const com::ComError*>(&failure);
    if (com && com->number == com::err::kPathFileAccessError) {
        return "Critical file access error. Please make sure that All Users are granted Full "
               "Control on the folder: \n" +
               accounting::LibraryRoot::ForThread()->CommonDataFolder() +
               "/Dravenhollow/Corvalin  and all sub-folders.";
    }
    return "Critical error: " + (com ? com->description : std::string(failure.what()));
}

MainPresenter::MainPresenter(std::shared_ptr<TaskManager> manager,
                             std::shared_ptr<controls::Prompter> prompter,
                             const EditorRegistry& registry)
    : manager_(std::move(manager)), prompter_(std::move(prompter)), registry_(registry) {
    // Start() fills these two objects later. The panes below are given the same objects, so they
    // work on what is loaded then without being handed it again.
    config_ = std::make_shared<engine::CVConfig>();
    statuses_ = std::make_shared<engine::CVTaskStatuses>();
    scheduler_ = std::make_unique<SchedulerPanePresenter>(*manager_, taskRunning_, prompter_);
    taskPane_ = std::make_unique<TaskPanePresenter>(config_, statuses_);
    companyPane_ = std::make_unique<CompanyPanePresenter>(config_);
    // The fixed layout: the root and its four folders.
    AddNode(0, "Corvalin", ekRoot, 13);
    // The root has to exist before its folders: FolderId() finds a folder by its kind and by
    // having the root as parent, and the items added later hang below the folder it returns.
    AddNode(RootId(), "Databases", ekDatabaseFolder, 2);
    AddNode(RootId(), "Company Files", ekCompanyFolder, 4);
    AddNode(RootId(), "Tasks", ekTaskFolder, 3);
    AddNode(RootId(), "Logs", ekLogFolder, 15);
}

MainPresenter::~MainPresenter() {
    // Takes this object out of the manager's events, which would otherwise still be sent to a
    // presenter that is gone.
    if (Hooks.connectManager) Hooks.connectManager(nullptr);
}

EditorContext MainPresenter::MakeContext(const std::string& name) const {
    EditorContext context;
    context.config = config_;
    context.taskStatuses = statuses_;
    context.manager = ServiceManager;
    context.prompter = prompter_;
    context.parent = Hooks.dialogParent;
    context.name = name;
    // The engine is made at the first call, so an editor that does not ask for it costs nothing.
    // The lambda holds a copy of mirrorEngine_, not of this, and what it makes is stored behind
    // that pointer: contexts made later get the same engine. The updater below works alike.
    context.mirrorEngine = [engine = mirrorEngine_] {
        if (!*engine) *engine = std::make_shared<mirror::RkDatabase>();
        return *engine;
    };
    context.updater = [master = updater_] {
        if (!*master) *master = updater::DatabaseMaster::Create();
        return *master;
    };
    return context;
}

// --- Start-up -------------------------------------------------------------------------

bool MainPresenter::Start() {
    // A second call does nothing; running the steps again would add the configured items to the
    // tree twice.
    if (started_) return true;
    started_ = true;
    try {
        if (Hooks.sendUsageReport) {
            try {
                Hooks.sendUsageReport();
            } catch (...) {
                // The usage report never stops the start.
            }
        }
        // Comes before the notice and the save: the notice depends on a loaded setting, and a load
        // that fails raises, which skips the Save() calls below and leaves the file as it is.
        LoadConfiguration();
        if (!config_->StartupScreenDisabled && Hooks.showStartupNotice) {
            switch (Hooks.showStartupNotice()) {
                case StartupNoticeChoice::DismissAndDisable:
                    config_->StartupScreenDisabled = true;
                    config_->Save();
                    break;
                case StartupNoticeChoice::OpenHelp:
                    ShowHelp(101);
                    break;
                case StartupNoticeChoice::Dismiss:
                    break;
            }
        }
        config_->Save();
        BuildTree();
        UpdateToolbar();
        // Connected after the tree is built, so events find the presenter complete. SetState()
        // follows so that the scheduler pane also reflects what happened before the connection.
        if (Hooks.connectManager) Hooks.connectManager(this);
        scheduler_->SetState();
        return true;
    } catch (const std::exception& e) {
        prompter_->ShowMessage(StartupFailureText(e), kProgramTitle, MessageIcon::Critical);
    }
    return false;
}

void MainPresenter::LoadConfiguration() {
    if (config_->Load() != 0) {
        // A file that did not load whole is never saved over: the program ends here.
        com::RaiseError(com::ObjectError(1), "CVConfig",
                        "The configuration file " + config_->ConfigPath() +
                            " could not be read: " + config_->LoadError());
    }
    // Entries left out of a file that was otherwise read (a hand-edited duplicate name, a name
    // holding a character no name may hold) stop only themselves; the user is told which. One
    // short entry is the message; more go behind a short one, which fits any screen however
    // many there are.
    if (const std::vector<std::string> leftOut = config_->LeftOutEntries(); !leftOut.empty()) {
        std::string details;
        for (const std::string& problem : leftOut)
            details += (details.empty() ? "" : "\n\n") + problem;
        if (leftOut.size() == 1 && details.size() <= kShortMessage) {
            prompter_->ShowMessage(details, kProgramTitle, MessageIcon::Exclamation);
        } else {
            const std::string count = leftOut.size() == 1
                                          ? std::string("an entry")
                                          : std::to_string(leftOut.size()) + " entries";
            prompter_->ShowDetailedMessage(
                "The settings file " + config_->ConfigPath() + " holds " + count +
                    " that the settings leave out. Each stays in the file as it is written and "
                    "is used once it is mended there; the details name each and how to mend it.",
                details, kProgramTitle, MessageIcon::Exclamation);
        }
    }
    statuses_->Load();
    // Init() raises on a name that is already listed, so the list is emptied first.
    logs_.Clear();
    logs_.Init(*config_);
    // Extension logs come after the standard ones, so in a clash of names the extension's log is
    // the one left out. Global usage gives one log named after the extension; per-task usage gives
    // one for each task of that extension, named after the task.
    for (const auto& extension : *config_->Extensions()) {
        if (extension->LogFileUsage == engine::cvLogFileUsageGlobal) {
            RegisterExtensionLog(extension->Name, extension->Name, false);
        } else if (extension->LogFileUsage == engine::cvLogFileUsagePerTask) {
            for (const auto& task : *config_->Tasks()) {
                if (!text::EqualsNoCase(task->ExtensionName, extension->Name)) continue;
                RegisterExtensionLog(task->Name, extension->Name, true);
            }
        }
    }
}

bool MainPresenter::RegisterExtensionLog(const std::string& name, const std::string& extension,
                                         bool forTask) {
    // Built before the checks because both refusals begin with it, for example: The log of the
    // task "Nightly" (extension "Export") is not shown.
    const std::string what = (forTask ? "The log of the task \"" : "The log of the extension \"") +
                             name + "\"" +
                             (forTask ? " (extension \"" + extension + "\")" : std::string());
    // The editors refuse such names; a configuration written by hand or by an earlier
    // version may still hold one, and its file could never be made.
    if (!engine::cvLog::NameFits(name)) {
        prompter_->ShowMessage(what + " is not shown. " + kMsgNameTooLongForLog, kProgramTitle,
                               MessageIcon::Exclamation);
        return false;
    }
    // Asked beforehand because Logs::Add() would raise on a duplicate, and while the configuration
    // loads that would end the whole start over one log.
    if (logs_.ItemExists(name)) {
        prompter_->ShowMessage(what + " is not shown: a log of that name is already listed.",
                               kProgramTitle, MessageIcon::Exclamation);
        return false;
    }
    // Serves to get the path that cvLog itself derives from the name, so the explorer reads the
    // same file. The empty old path means that no previous copy is known.
    engine::cvLog log;
    log.SetName(name);
    logs_.Add(name, log.Path(), "");
    return true;
}

// --- The tree -------------------------------------------------------------------------

int MainPresenter::AddNode(int parent, const std::string& text, ExplorerItemKind kind, int image) {
    // Does not tell the face. Callers raise treeChanged once after their last node, so building
    // the whole tree gives a single notice.
    ExplorerNode node;
    // Ids keep rising and a removed node's id is not handed out again, so an id held too long
    // finds nothing instead of another item.
    node.Id = nextId_++;
    node.ParentId = parent;
    node.Text = text;
    node.Kind = kind;
    node.Image = image;
    nodes_.push_back(node);
    return node.Id;
}

// Takes the node and its direct children, which is deep enough for the items: nothing is added
// below a database, company file, task or log.
void MainPresenter::RemoveNode(int id) {
    std::erase_if(nodes_,
                  [id](const ExplorerNode& node) { return node.Id == id || node.ParentId == id; });
    if (Hooks.treeChanged) Hooks.treeChanged();
}

// Null for an unknown id, which callers have to expect because current_ and shown_ can name a node
// that was removed. Use the pointer before nodes are added or removed, and copy what is needed
// beyond that, as Delete() does.
const ExplorerNode* MainPresenter::Node(int id) const {
    for (const auto& node : nodes_) {
        if (node.Id == id) return &node;
    }
    return nullptr;
}

// The parent is checked as well as the kind. 0 means that there is no such folder, which is why
// FolderShown() tests shown_ against 0 first.
int MainPresenter::FolderId(ExplorerItemKind folder) const {
    for (const auto& node : nodes_) {
        if (node.Kind == folder && node.ParentId == RootId()) return node.Id;
    }
    return 0;
}

std::vector<const ExplorerNode*> MainPresenter::Children(int id) const {
    std::vector<const ExplorerNode*> children;
    for (const auto& node : nodes_) {
        if (node.ParentId == id) children.push_back(&node);
    }
    return children;
}

int MainPresenter::AddDatabaseNode(const engine::CVDatabase& database) {
    return AddNode(FolderId(ekDatabaseFolder), database.Name, ekDatabase,
                   DatabaseTypeIcon(database.DBType()));
}

int MainPresenter::AddCompanyNode(const engine::CVQBFile& company) {
    return AddNode(FolderId(ekCompanyFolder), company.CompanyName, ekCompanyFile, 4);
}

int MainPresenter::AddTaskNode(const engine::CVTask& task) {
    return AddNode(FolderId(ekTaskFolder), task.Name, ekTask, OperationIcon(task.Operation));
}

// Adds to the fixed nodes without looking for items already there. SyncTaskNodes() is the one to
// use when the tasks have changed later.
void MainPresenter::BuildTree() {
    for (const auto& task : *config_->Tasks()) AddTaskNode(*task);
    for (const auto& database : *config_->Databases()) AddDatabaseNode(*database);
    for (const auto& company : *config_->QBFiles()) AddCompanyNode(*company);
    for (const auto& log : logs_) AddNode(FolderId(ekLogFolder), log->Name, ekLog, 14);
    if (Hooks.treeChanged) Hooks.treeChanged();
}

// One table serves the toolbar and the context menu so that they cannot drift apart. They differ
// in two commands: Refresh is offered on the toolbar and Clear, for logs, in the context menu. The
// root and an unknown item get nothing.
CommandStates MainPresenter::StatesFor(const ExplorerNode* node, bool contextMenu) {
    CommandStates s;
    if (!node) return s;
    switch (node->Kind) {
        case ekDatabaseFolder:
        case ekCompanyFolder:
        case ekTaskFolder:
            s.New = true;
            break;
        case ekDatabase:
            s.Delete = true;
            s.Refresh = !contextMenu;
            break;
        case ekCompanyFile:
            s.Delete = true;
            break;
        case ekTask:
            s.Edit = s.Delete = s.Run = true;
            s.Refresh = !contextMenu;
            break;
        case ekLog:
            s.Refresh = !contextMenu;
            s.Clear = contextMenu;
            break;
        default:
            break;
    }
    return s;
}

void MainPresenter::UpdateToolbar() {
    toolbar_ = StatesFor(Node(current_), false);
}

void MainPresenter::Select(int id) {
    current_ = id;
    UpdateToolbar();
}

CommandStates MainPresenter::RightClick(int id) {
    // The clicked item becomes the one commands act on, though the right pane may go on showing
    // another. The toolbar states are left as they were.
    current_ = id;
    contextMenu_ = StatesFor(Node(id), true);
    return contextMenu_;
}

RightPane MainPresenter::ShowItem(int id) {
    const ExplorerNode* node = Node(id);
    if (!node) return RightPane::List;
    // Set once the id is known to exist, so an unknown one leaves the previous item as the shown
    // one. FolderShown() uses it to decide whether a change needs the list redrawn.
    shown_ = id;
    if (IsFolder(node->Kind) && node->ParentId == RootId()) return RightPane::List;
    switch (node->Kind) {
        case ekLog:
            // The file is read here, each time the log is shown. FillList() lists Entries as they
            // stand, so calling it without this step gives what was loaded last.
            logs_.Item(node->Text)->Load();
            return RightPane::List;
        case ekRoot:
            return RightPane::Scheduler;
        case ekCompanyFile:
            companyPane_->SetQBW(node->Text);
            return RightPane::CompanyFile;
        case ekTask:
            taskPane_->SetTask(node->Text);
            return RightPane::Task;
        case ekDatabase:
            if (Hooks.showRegisteredPane) Hooks.showRegisteredPane(ekDatabase, node->Text);
            return RightPane::Database;
        default:
            return RightPane::List;
    }
}

// The columns have to match the rows of FillList(): the first takes the row's text and the others
// its cells in order. A task row has three cells and so needs four columns. An unknown id is
// treated like the root.
std::vector<ListColumn> MainPresenter::Columns(int id) const {
    const ExplorerNode* node = Node(id);
    const ExplorerItemKind kind = node ? node->Kind : ekRoot;
    switch (kind) {
        case ekDatabaseFolder:
            return {{"Name", 100}, {"Type", 100}, {"Connection", 500}};
        case ekCompanyFolder:
            return {{"Name", 100}, {"Path", 500}};
        case ekTaskFolder:
            return {{"Name", 100}, {"Action", 100}, {"Company File", 100}, {"Database", 100}};
        case ekLogFolder:
            return {{"Name", 100}, {"Path", 500}};
        case ekLog:
            return {{"Date/Time", 125}, {"Source", 80}, {"Description", 500}};
        default:
            return {{"Name", 200}};
    }
}

// Turns the file order round, so the entry written last comes first. Order keeps the place in the
// file: with three entries the rows carry 2, 1 and 0. At kMaxLogRows the message is shown once and
// the rows gathered so far, the newest ones, are still returned.
std::vector<ListRow> MainPresenter::LogEntryRows(Log& log) {
    std::vector<ListRow> rows;
    int line = static_cast<int>(log.Entries.size());
    for (auto it = log.Entries.rbegin(); it != log.Entries.rend(); ++it) {
        if (static_cast<int>(rows.size()) >= kMaxLogRows) {
            prompter_->ShowMessage("Error reading log file " + log.Path +
                                       "\nPlease delete this file to remedy this problem.",
                                   kProgramTitle, MessageIcon::Information);
            break;
        }
        rows.push_back({FormatDateTime(it->DateTime),
                        PriorityIcon(it->Priority),
                        {it->Source, it->Desc},
                        --line});
    }
    return rows;
}

std::vector<ListRow> MainPresenter::FillList(int id) {
    std::vector<ListRow> rows;
    const ExplorerNode* node = Node(id);
    if (!node) return rows;
    if (id == FolderId(ekDatabaseFolder)) {
        for (const auto& d : *config_->Databases())
            rows.push_back({d->Name,
                            DatabaseTypeIcon(d->DBType()),
                            {d->DBType(), d->ConnectionStringForDisplay()}});
    } else if (id == FolderId(ekCompanyFolder)) {
        for (const auto& c : *config_->QBFiles())
            rows.push_back({c->CompanyName, 4, {c->CompanyPath}});
    } else if (id == FolderId(ekTaskFolder)) {
        for (const auto& t : *config_->Tasks())
            rows.push_back({t->Name,
                            OperationIcon(t->Operation),
                            {OperationCaption(t->Operation), t->QBFile, t->DatabaseName}});
    } else if (id == FolderId(ekLogFolder)) {
        for (const auto& log : logs_) rows.push_back({log->Name, 14, {log->Path}});
    } else if (node->Kind == ekLog) {
        // Returned directly because these rows already carry their Order; the loop below would
        // number them from the top instead.
        return LogEntryRows(*logs_.Item(node->Text));
    }
    for (size_t i = 0; i < rows.size(); ++i) rows[i].Order = static_cast<int>(i);
    return rows;
}

void MainPresenter::ActivateRow(int shownId, int row) {
    const ExplorerNode* node = Node(shownId);
    if (!node || row < 0) return;
    if (node->Kind == ekLog) {
        auto log = logs_.Item(node->Text);
        const int n = static_cast<int>(log->Entries.size());
        // Undoes the reversed order of LogEntryRows(). With five entries row 0 is index 4 and row
        // 4 is index 0; row 5 gives -1 and is refused. The row therefore has to be counted in
        // FillList() order.
        const int index = n - (row + 1);
        if (index >= 0 && index < n && Hooks.showLogEntry) Hooks.showLogEntry(log, index);
        return;
    }
    if (!IsFolder(node->Kind)) return;
    std::vector<ListRow> rows = FillList(shownId);
    if (row >= static_cast<int>(rows.size())) return;
    for (const ExplorerNode* child : Children(shownId)) {
        // Matched by name and not by position, because the nodes stand in the order they were
        // added and the rows in the order of the configuration or log list.
        if (child->Text == rows[static_cast<size_t>(row)].Text) {
            if (Hooks.selectItem) Hooks.selectItem(child->Id);
            return;
        }
    }
}

// --- Commands -------------------------------------------------------------------------

void MainPresenter::ShowHelp(int32_t contextId) {
    const std::string page = HelpPage(contextId);
    std::error_code error;
    // The form with an error code does not throw, so a page that cannot be examined counts as
    // missing.
    if (!std::filesystem::is_regular_file(page, error)) {
        prompter_->ShowMessage("The help file " + page + " was not found.", kProgramTitle,
                               MessageIcon::Exclamation);
        return;
    }
    if (!Hooks.openDocument) return;
    // The answer comes after this returns: the message keeps its own prompter and path.
    Hooks.openDocument(page, [prompter = prompter_, page](const std::string& reason) {
        prompter->ShowMessage("The help could not be opened: " + reason + ". The help file is " +
                                  page + "; open it with a web browser.",
                              kProgramTitle, MessageIcon::Exclamation);
    });
}

// Keeps exceptions from leaving a command and passing through the toolkit's event handling. What a
// command changed before it failed is not undone, so the order of steps inside the commands
// matters.
void MainPresenter::Guard(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        prompter_->ShowMessage(e.what(), kProgramTitle, MessageIcon::Critical);
    } catch (...) {
        prompter_->ShowMessage("Unexpected error.", kProgramTitle, MessageIcon::Critical);
    }
}

// False means that nothing was done here and the command is left to the caller. Unknown ids count
// as handled, and so does a command that failed, since Guard() has already shown its message.
bool MainPresenter::Command(int32_t id) {
    switch (id) {
        case kCmdBack:
        case kCmdForward:
        case kCmdUp:
            return false;
        case kCmdHome:
            Guard([&] { Home(); });
            return true;
        case kCmdNew:
            Guard([&] { New(); });
            return true;
        case kCmdEdit:
            Guard([&] { Edit(); });
            return true;
        case kCmdDelete:
            Guard([&] { Delete(); });
            return true;
        case kCmdRefresh:
            Guard([&] { Refresh(); });
            return true;
        case kCmdRun:
            Guard([&] { Run(); });
            return true;
        case kCmdExit:
            return true;  // the face ends the program when Exit() allows it
        default:
            return true;
    }
}

void MainPresenter::Save() {
    config_->Save();
}

bool MainPresenter::FolderShown(ExplorerItemKind folder) const {
    return shown_ != 0 && shown_ == FolderId(folder);
}

void MainPresenter::ShowNotRegistered(EditorItem item, EditorVerb verb) {
    prompter_->ShowMessage(NotRegisteredMessage(item, verb), kProgramTitle, MessageIcon::Critical);
}

void MainPresenter::New() {
    const ExplorerNode* node = Node(current_);
    if (!node) return;
    switch (node->Kind) {
        case ekDatabaseFolder:
            NewDatabase();
            break;
        case ekCompanyFolder:
            NewCompanyFile();
            break;
        case ekTaskFolder:
            NewTask();
            break;
        default:
            break;
    }
}

void MainPresenter::NewDatabase() {
    if (!registry_.HasEditor(EditorItem::Database, EditorVerb::New))
        return ShowNotRegistered(EditorItem::Database, EditorVerb::New);
    EditorContext context = MakeContext();
    EditorOutcome outcome = registry_.Open(EditorItem::Database, EditorVerb::New, context);
    // An editor that ended without a database leaves the configuration, the tree and the file
    // alone.
    if (!outcome.database) return;
    // Into the configuration first: a refused name leaves no item without an object.
    config_->Databases()->AddExisting(outcome.database);
    AddDatabaseNode(*outcome.database);
    if (Hooks.treeChanged) Hooks.treeChanged();
    // The tree notice covers the tree; the list needs its own, and just when it is this folder
    // that the right pane shows.
    if (FolderShown(ekDatabaseFolder) && Hooks.listChanged) Hooks.listChanged();
    Save();
}

void MainPresenter::NewCompanyFile() {
    if (!registry_.HasEditor(EditorItem::CompanyFile, EditorVerb::New))
        return ShowNotRegistered(EditorItem::CompanyFile, EditorVerb::New);
    EditorContext context = MakeContext();
    EditorOutcome outcome = registry_.Open(EditorItem::CompanyFile, EditorVerb::New, context);
    if (!outcome.company) return;
    // As with databases, the configuration comes first: if it raises, no node has been added and
    // nothing is saved.
    config_->QBFiles()->AddExisting(outcome.company);
    AddCompanyNode(*outcome.company);
    if (Hooks.treeChanged) Hooks.treeChanged();
    if (FolderShown(ekCompanyFolder) && Hooks.listChanged) Hooks.listChanged();
    Save();
}

void MainPresenter::NewTask() {
    EditorItem item = EditorItem::Task;
    // The chooser is worth showing when there is an extension to choose besides the built-in
    // tasks. Without one, or without a registered chooser, the plain task editor opens at once.
    if (config_->Extensions()->Count() > 0 &&
        registry_.HasEditor(EditorItem::TaskType, EditorVerb::New))
        item = EditorItem::TaskType;
    if (!registry_.HasEditor(item, EditorVerb::New))
        return ShowNotRegistered(item, EditorVerb::New);
    EditorContext context = MakeContext();
    EditorOutcome outcome = registry_.Open(item, EditorVerb::New, context);
    if (!outcome.task) return;
    const auto task = outcome.task;
    config_->Tasks()->AddExisting(task);
    AddTaskNode(*task);
    if (FolderShown(ekTaskFolder) && Hooks.listChanged) Hooks.listChanged();
    // Saved before the log is looked at, so a log name that is refused costs the user the log's
    // entry in the tree but not the new task.
    Save();
    if (task->Operation == engine::cvOperExtension &&
        config_->Extensions()->ItemExists(task->ExtensionName) &&
        config_->Extensions()->Item(task->ExtensionName)->LogFileUsage ==
            engine::cvLogFileUsagePerTask) {
        // The node is added just when the log was registered. Selecting a log node asks logs_ for
        // that name, and Item() raises when there is none.
        if (RegisterExtensionLog(task->Name, task->ExtensionName, true))
            AddNode(FolderId(ekLogFolder), task->Name, ekLog, 14);
    }
    // Raised last, so one notice covers both the task and its log.
    if (Hooks.treeChanged) Hooks.treeChanged();
}

void MainPresenter::Edit() {
    const ExplorerNode* node = Node(current_);
    // Only task items have an editor here.
    if (!node || node->Kind != ekTask) return;
    ShowEditTask(node->Text);
    // Empties the task pane, which may still show the task as it was before the edit.
    // EditShownTask() sets the task again instead.
    if (taskPane_->HasTask()) taskPane_->SetTask("");
}

void MainPresenter::ShowEditTask(const std::string& name) {
    // The stored operation decides which editor opens: extension tasks have one of their own,
    // which is registered separately.
    auto task = config_->Tasks()->Item(name);
    const EditorItem item =
        task->Operation == engine::cvOperExtension ? EditorItem::ExtensionTask : EditorItem::Task;
    if (!registry_.HasEditor(item, EditorVerb::Edit))
        return ShowNotRegistered(item, EditorVerb::Edit);
    EditorContext context = MakeContext(task->Name);
    registry_.Open(item, EditorVerb::Edit, context);
    // Written after every edit, saved or cancelled.
    Save();
}

void MainPresenter::EditShownTask() {
    // Called for the task in the pane, whatever current_ is, and not by way of Command(), so it
    // brings its own Guard().
    Guard([&] {
        if (!taskPane_->HasTask()) return;
        // A copy, because the name is needed again after the editor has worked on the task.
        const std::string name = taskPane_->Task()->Name;
        ShowEditTask(name);
        taskPane_->SetTask(name);
    });
}

void MainPresenter::Delete() {
    const ExplorerNode* node = Node(current_);
    if (!node) return;
    // Copied because RemoveNode() destroys the node, while its parent is still needed after that.
    const std::string name = node->Text;
    const int id = node->Id;
    const int parent = node->ParentId;
    switch (node->Kind) {
        case ekDatabase:
            // The helper refuses a database that is in use. Returning here leaves node, file and
            // selection as they were; the company files below follow the same rule, while a task
            // is removed without such a check.
            if (!RemoveDatabase(*config_, name)) {
                prompter_->ShowMessage("Database in use, it cannot be removed.", kProgramTitle,
                                       MessageIcon::Information);
                return;
            }
            break;
        case ekCompanyFile:
            if (!RemoveCompanyFile(*config_, name)) {
                prompter_->ShowMessage("Company in use, it cannot be removed.", kProgramTitle,
                                       MessageIcon::Information);
                return;
            }
            break;
        case ekTask:
            RemoveTask(*config_, name);
            break;
        default:
            return;
    }
    RemoveNode(id);
    Save();
    // The removed item must not stay current: its folder takes its place.
    current_ = parent;
    UpdateToolbar();
    if (Hooks.selectItem) Hooks.selectItem(parent);
}

void MainPresenter::DeleteKey() {
    const ExplorerNode* node = Node(current_);
    // Uses the toolbar's table, so the key does nothing on the root, the folders and the logs, and
    // no question appears there. Delete() itself asks nothing.
    if (!node || !StatesFor(node, false).Delete) return;
    // A key pressed by mistake must not remove anything: the question comes first.
    if (prompter_->ShowMessage("Delete " + node->Text + "?", kProgramTitle, MessageIcon::Question,
                               controls::MessageButtons::YesNoDefaultNo) !=
        controls::MessageResult::Yes)
        return;
    Delete();
}

void MainPresenter::Refresh() {
    const ExplorerNode* node = Node(current_);
    if (!node) return;
    switch (node->Kind) {
        case ekDatabase:
            if (Hooks.showRegisteredPane) Hooks.showRegisteredPane(ekDatabase, node->Text);
            break;
        case ekTask:
            taskPane_->UpdateStatus();
            break;
        case ekLog:
            // Reads the file again before the list is redrawn, since the list is filled from
            // Entries and not from the file.
            logs_.Item(node->Text)->Load();
            if (Hooks.listChanged) Hooks.listChanged();
            break;
        default:
            break;
    }
}

void MainPresenter::Clear() {
    const ExplorerNode* node = Node(current_);
    if (!node || node->Kind != ekLog) return;
    auto log = logs_.Item(node->Text);
    try {
        // This log is cut to nothing directly, while the others are cleared through the LogWriter
        // class. The name is compared in upper case, as the log list does.
        if (Upper(log->Name) == "QUICKBOOKS") {
            os::MakeFileIfMissing(log->Path);
            std::ofstream empty(log->Path, std::ios::trunc);
        } else {
            accounting::LogWriter writer;
            writer.SetFilePath(log->Path);
            writer.Clear();
        }
    } catch (const std::exception&) {
        // The list then shows what the file still holds.
    }
    // Loaded whether or not the clearing worked, so the list matches the file and not what was
    // hoped for.
    log->Load();
    if (Hooks.listChanged) Hooks.listChanged();
}

void MainPresenter::Run() {
    const ExplorerNode* node = Node(current_);
    if (!node || node->Kind != ekTask) return;
    RunTask(node->Text);
}

void MainPresenter::Home() {
    if (Hooks.selectItem) Hooks.selectItem(RootId());
}

bool MainPresenter::Exit() {
    // False keeps the program open. The flag is the presenter's own record of a run it started, so
    // a task that the service runs by itself does not hold up the exit.
    if (taskRunning_) {
        prompter_->ShowMessage("Please wait for task to complete before exiting.", kProgramTitle,
                               MessageIcon::Information);
        return false;
    }
    ShutDownProgram();
    return true;
}

void MainPresenter::Options() {
    if (!registry_.HasEditor(EditorItem::Options, EditorVerb::Edit))
        return ShowNotRegistered(EditorItem::Options, EditorVerb::Edit);
    EditorContext context = MakeContext();
    const bool saved = registry_.Open(EditorItem::Options, EditorVerb::Edit, context).saved;
    // Manage... may have removed an extension and its tasks, whatever Options ended with.
    SyncTaskNodes();
    if (saved) Save();
}

// Brings the task nodes in line with the configuration in both directions. With A and B in the
// tree and B and C configured, A goes, B keeps its node and id, and C is added at the end.
void MainPresenter::SyncTaskNodes() {
    const int folder = FolderId(ekTaskFolder);
    std::vector<int> gone;
    std::vector<std::string> shown;
    for (const ExplorerNode* node : Children(folder)) {
        if (config_->Tasks()->ItemExists(node->Text))
            shown.push_back(node->Text);
        else
            gone.push_back(node->Id);
    }
    const bool currentGone = std::find(gone.begin(), gone.end(), current_) != gone.end();
    // Erased in one pass rather than through RemoveNode(), which would raise a tree notice for
    // each node.
    std::erase_if(nodes_, [&gone](const ExplorerNode& node) {
        return std::find(gone.begin(), gone.end(), node.Id) != gone.end();
    });
    bool added = false;
    for (const auto& task : *config_->Tasks()) {
        if (std::any_of(shown.begin(), shown.end(), [&](const std::string& name) {
                return text::EqualsNoCase(name, task->Name);
            }))
            continue;
        AddTaskNode(*task);
        added = true;
    }
    // Nothing changed, so the face is not made to redraw and the user's selection is not
    // disturbed.
    if (gone.empty() && !added) return;
    if (Hooks.treeChanged) Hooks.treeChanged();
    // A current item that was removed hands over to its folder, as in Delete(). Selecting the
    // folder takes the place of the list notice, which is needed just when the selection stays.
    if (currentGone) {
        current_ = folder;
        UpdateToolbar();
        if (Hooks.selectItem) Hooks.selectItem(folder);
    } else if (FolderShown(ekTaskFolder) && Hooks.listChanged) {
        Hooks.listChanged();
    }
}

void MainPresenter::ShutDownProgram() {
    if (Hooks.connectManager) Hooks.connectManager(nullptr);
}

void MainPresenter::SetRunStatus(const std::string& text) {
    runStatus_ = text;
    if (Hooks.setRunStatus) Hooks.setRunStatus(text);
}

// --- Task runs ------------------------------------------------------------------------

void MainPresenter::RunTask(const std::string& name) {
    // Asked anew at each run. Both a service that is running and one that is busy with a task
    // refuse the run; in other states, such as paused, it goes ahead.
    const int32_t state = manager_->State();
    if (state == service::cvStateRunning || state == service::cvStateExecutingTask) {
        prompter_->ShowMessage(
            "Service is busy, please wait for task to complete or pause service.", kProgramTitle,
            MessageIcon::Exclamation);
        return;
    }
    auto task = config_->Tasks()->Item(name);
    SetRunStatus("Running task " + task->Name);
    // Raised before the call, so Exit() already refuses while Run() is under way. The failure
    // branch below has to lower it again, because no completion event follows a run that did not
    // start.
    taskRunning_ = true;
    std::string failure;
    try {
        // A refusal and an exception both end as text in failure, so one branch below cleans up
        // after either. An empty text means that the task was started.
        if (!manager_->Run(task->Name, true)) failure = "The task could not be started.";
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        // Nothing runs: the program must not go on thinking it does.
        taskRunning_ = false;
        SetRunStatus("Error: " + failure);
        scheduler_->SetState();
        prompter_->ShowMessage(failure, kProgramTitle, MessageIcon::Critical);
        return;
    }
    scheduler_->SetState();
    scheduler_->TaskStart(task->Name);
    // ShowItem() answers the root with the scheduler pane, which is where the progress of the run
    // appears.
    if (Hooks.selectItem) Hooks.selectItem(RootId());
}

void MainPresenter::OnTaskComplete() {
    // The state is read again first, then the pane's run is closed with its result. Lowering
    // taskRunning_ is what lets Exit() succeed again; OnTaskError() follows the same steps with
    // the error text.
    scheduler_->SetState();
    scheduler_->TaskEnd("Completed at " + FormatDateTime(com::DefaultClock().Now()));
    SetRunStatus("Complete");
    taskRunning_ = false;
}

void MainPresenter::OnTaskError(const std::string& message) {
    scheduler_->SetState();
    scheduler_->TaskEnd("Error: " + message);
    SetRunStatus("Error: " + message);
    taskRunning_ = false;
}

// This and the next three events concern the service and not a single run: they refresh the
// scheduler pane and the status text but leave taskRunning_ and the run status alone.
void MainPresenter::OnShutDown(const std::string& message) {
    scheduler_->SetState();
    SetStatusText("Stopped: " + message);
}

void MainPresenter::OnStartup() {
    scheduler_->SetState();
    SetStatusText("Running");
}

void MainPresenter::OnPaused() {
    scheduler_->SetState();
    SetStatusText("Paused");
}

void MainPresenter::OnResumed() {
    scheduler_->SetState();
    SetStatusText("Running");
}

void MainPresenter::OnRecordProcessed(int32_t& current, int32_t& total, bool& cancel) {
    // The event brings numbers but no table, so the text of the last OnTablePopulate() is shown
    // with them. After "Customer", a record event with 5 and 20 is passed on as "Customer", 5, 20.
    scheduler_->TaskStatus(lastTable_, current, total, cancel);
}

void MainPresenter::OnTablePopulate(const std::string& message, bool& cancel) {
    // Zero counts, because no record of the new table has been reported yet. The text is kept for
    // the record events that follow, and cancel is handed to the pane as in the other progress
    // events.
    scheduler_->TaskStatus(message, 0, 0, cancel);
    lastTable_ = message;
}

void MainPresenter::OnStatusUpdate(const std::string& message, int32_t& count, int32_t& total,
                                   bool& cancel) {
    scheduler_->StatusUpdate(message, count, total, cancel);
}

}  // namespace corvalin::config_app
