/*
 * Drives the main presenter without a window, from its start through the tree, lists, commands,
 * runs and scheduler events. A test usually prepares a ShellEnv data folder, then builds a
 * Program, whose prompter records messages and whose manager plays the service, and calls Start.
 * Hooks needed during the start are set before it, and files the start must see are written before
 * the Program is built. Node ids found by folder and text are then passed to Select, ShowItem and
 * FillList, and the results are checked in the tree, the recorded messages and the settings file
 * on disk.
 */
#include "config_app/shell/main_presenter.h"

#include "config_app/common/globals.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"
#include "engine/run/cv_log.h"
#include "platform/os/single_instance.h"
#include "service/shared_data.h"
#include "tests/config_app_shell/shell_test_env.h"

namespace corvalin::config_app {
namespace {

using testing::Program;
using testing::ShellEnv;
using Strings = std::vector<std::string>;

// With no folder and no settings file, the start has to create both and still show a full tree
// with the three standard logs.
TEST(MainPresenter, StartsOnAnEmptyDataFolder) {
    ShellEnv env;
    // Removes the folder the environment may already have made, so its presence later is the
    // program's own work.
    std::filesystem::remove_all(env.DataFolder());
    Program program;
    int notices = 0;
    // Set before Start because the notice is shown during it. The answer must be saved too, which
    // the check for StartupScreenDisabled in the file confirms.
    program.presenter->Hooks.showStartupNotice = [&] {
        ++notices;
        return StartupNoticeChoice::DismissAndDisable;
    };
    ASSERT_TRUE(program.presenter->Start());
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(std::filesystem::exists(env.DataFolder() / "Logs"));
    EXPECT_NE(env.ConfigText().find("<StartupScreenDisabled>True"), std::string::npos);
    Strings folders;
    for (const ExplorerNode* node : program.presenter->Children(program.presenter->RootId()))
        folders.push_back(node->Text);
    EXPECT_EQ(folders, (Strings{"Databases", "Company Files", "Tasks", "Logs"}));
    EXPECT_EQ(program.ChildTexts(ekLogFolder), (Strings{"QuickBooks", "Corvalin", "PelorObjXDB"}));
    EXPECT_TRUE(program.ChildTexts(ekTaskFolder).empty());
    EXPECT_TRUE(program.prompter->messages.empty());
    EXPECT_EQ(program.presenter->Scheduler().StateText, "Stopped");
    // Nothing is current yet: every switchable command is off.
    CommandStates s = program.presenter->Toolbar();
    // Clear is not in this list because the toolbar states checked further down have it off for
    // the item kinds covered there.
    EXPECT_FALSE(s.New || s.Edit || s.Delete || s.Refresh || s.Run);
}

// A settings file holding one task name twice (an earlier version wrote "PopAll" + U+FFFE as a
// second "PopAll") opens: the second is named in a message and left out, the rest is shown,
// and the start's save keeps the second in the file.
TEST(MainPresenter, ADuplicateTaskInTheFileIsNamedAndTheRestOpens) {
    ShellEnv env;
    std::filesystem::create_directories(env.DataFolder());
    {
        std::ofstream out(env.DataFolder() / "CVConfig.xml", std::ios::binary);
        // The notice is disabled in the file, so this test needs no hook for it. The two "PopAll"
        // tasks have different operations, which lets the checks tell which one was kept where.
        out << "<CorvalinConfig><StartupScreenDisabled>True</StartupScreenDisabled><Tasks>"
               "<Task Name = \"PopAll\"><Operation>Populate</Operation></Task>"
               "<Task Name = \"PopAll\"><Operation>Refresh</Operation></Task>"
               "<Task Name = \"Nightly\"><Operation>Refresh</Operation></Task>"
               "</Tasks></CorvalinConfig>";
    }
    Program program;
    ASSERT_TRUE(program.presenter->Start());
    EXPECT_EQ(program.ChildTexts(ekTaskFolder), (Strings{"PopAll", "Nightly"}));
    ASSERT_EQ(program.prompter->messages.size(), 1u);
    EXPECT_EQ(program.prompter->messages[0].icon, controls::MessageIcon::Exclamation);
    EXPECT_EQ(program.prompter->messages[0].text,
              "The settings file holds a second task named \"PopAll\"; the first is used and the "
              "second left out. Rename or remove one of them in the file.");
    // The saved form has no spaces around the equals sign, while the text written above has them.
    // A match therefore shows that the file was really rewritten with the second task in it, not
    // just left alone.
    EXPECT_NE(env.ConfigText().find("<Task Name=\"PopAll\"><Operation>Refresh</Operation>"),
              std::string::npos)
        << env.ConfigText();
}

// The start-up notice's link to the help: a page the desktop cannot show (no browser) and a
// page that is missing are each a message naming the help file, never a silent close.
TEST(MainPresenter, AHelpPageThatCannotBeShownIsAMessageWithItsPath) {
    ShellEnv env;
    const std::filesystem::path help = env.Root() / "help";
    std::filesystem::create_directories(help);
    ::setenv("CORVALIN_HELP_DIR", help.c_str(), 1);
    // Only this page is created. The contents page, index.html, is left out on purpose for the
    // second half of the test.
    std::ofstream(help / "topic-101.html") << "<html>Getting Started</html>";
    Program program;
    program.presenter->Hooks.showStartupNotice = [] { return StartupNoticeChoice::OpenHelp; };
    std::vector<std::string> opened;
    // Keeps the presenter's failure callback so that the test can call it after Start has
    // returned, as an opener that answers late would.
    std::function<void(const std::string&)> failed;
    program.presenter->Hooks.openDocument = [&](const std::string& path, auto onFailure) {
        opened.push_back(path);
        failed = std::move(onFailure);
    };
    ASSERT_TRUE(program.presenter->Start());
    const std::string page = (help / "topic-101.html").string();
    ASSERT_EQ(opened, Strings{page});
    // Handing the page to the opener is not yet a failure, so nothing may be shown until the
    // callback is called.
    EXPECT_TRUE(program.prompter->messages.empty());
    failed("the desktop has no program to show it");  // the opener's answer comes later
    ASSERT_EQ(program.prompter->messages.size(), 1u);
    EXPECT_NE(program.LastMessage().find("the desktop has no program to show it"),
              std::string::npos);
    EXPECT_NE(program.LastMessage().find(page), std::string::npos) << program.LastMessage();
    EXPECT_EQ(program.prompter->messages.back().title, "Corvalin");

    program.presenter->ShowHelp(0);  // no contents page in the folder
    // The count stays at 1: a missing page is noticed before the opener is called, and the message
    // comes from that check alone.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(program.LastMessage(),
              "The help file " + (help / "index.html").string() + " was not found.");
    ::unsetenv("CORVALIN_HELP_DIR");
}

TEST(MainPresenter, AnUnwritableDataFolderGivesTheFileAccessMessage) {
    ShellEnv env;
    std::filesystem::remove_all(env.DataFolder());
    std::filesystem::create_directories(env.DataFolder() / "Logs");
    // A data folder the program cannot write: read-only, or (for an account that may write
    // anything) one whose log file cannot be opened.
    if (::geteuid() == 0)
        std::filesystem::create_directories(env.DataFolder() / "Logs" / "Corvalin.Log");
    else
        std::filesystem::permissions(
            env.DataFolder() / "Logs",
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The program's first use of its data folder, and the start that follows.
    std::string text;
    // The failure may surface in two places: as an exception while the Program is built, or as a
    // message from Start, which then returns false. Both paths leave their text in the same
    // variable, so the checks below hold for either.
    try {
        Program program;
        program.presenter->Hooks.showStartupNotice = [] { return StartupNoticeChoice::Dismiss; };
        EXPECT_FALSE(program.presenter->Start());
        ASSERT_EQ(program.prompter->messages.size(), 1u);
        text = program.LastMessage();
        EXPECT_EQ(program.prompter->messages[0].icon, controls::MessageIcon::Critical);
        EXPECT_EQ(program.prompter->messages[0].title, "Corvalin");
    } catch (const std::exception& e) {
        text = StartupFailureText(e);  // what cvconfig shows when the presenter cannot be made
    }
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with this prefix.
    EXPECT_EQ(text.rfind("Critical file access error. Please make sure that All Users are "
                         "granted Full Control on the folder: \n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("/Dravenhollow/Corvalin  and all sub-folders."), std::string::npos);
    // Gives the owner full access again, adding to the existing permissions, so the folder can be
    // changed and removed after the test.
    std::filesystem::permissions(env.DataFolder() / "Logs", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
}

// A data folder that cannot be made (a file stands where a folder should be) gets the same
// message: from the program's single-instance lock, which it meets first, and from its start.
TEST(MainPresenter, ADataFolderThatCannotBeMadeGivesTheFileAccessMessage) {
    ShellEnv env;
    // A regular file cannot have children, so a data folder below it cannot be created, whatever
    // account runs the test.
    std::ofstream(env.Root() / "plain") << "x";
    ::setenv("CORVALIN_COMMON_DATA", (env.Root() / "plain" / "share").c_str(), 1);
    // Comes after the variable is changed and before the lock and the presenter look for the data
    // folder.
    engine::ResetEngineState();
    std::vector<std::string> texts;
    try {
        os::SingleInstance instance("cvconfig");
        // Reached only if the lock's constructor does not throw, which would mean the bad folder
        // went unnoticed.
        ADD_FAILURE() << "the lock was taken";
    } catch (const std::exception& e) {
        texts.push_back(StartupFailureText(e));
    }
    try {
        Program program;
        program.presenter->Hooks.showStartupNotice = [] { return StartupNoticeChoice::Dismiss; };
        EXPECT_FALSE(program.presenter->Start());
        texts.push_back(program.LastMessage());
    } catch (const std::exception& e) {
        texts.push_back(StartupFailureText(e));
    }
    // The lock and the presenter each add one text, and both must begin with the same message, so
    // the user is told the same thing wherever the problem is met first.
    for (const std::string& text : texts)
        EXPECT_EQ(text.rfind("Critical file access error. Please make sure that All Users are "
                             "granted Full Control on the folder: \n",
                             0),
                  0u)
            << text;
}

// The fixture has one database, one company file and three tasks. The third is an extension task,
// which has a log of its own listed after the standard three.
TEST(MainPresenter, FixtureConfigurationGivesTheTreeAndTheLists) {
    ShellEnv env;
    env.WriteFixture();
    Program program;
    ASSERT_TRUE(program.presenter->Start());
    auto& p = *program.presenter;
    EXPECT_EQ(program.ChildTexts(ekTaskFolder),
              (Strings{fixture::kPopulateTask, fixture::kRefreshTask, fixture::kExtensionTask}));
    EXPECT_EQ(program.ChildTexts(ekDatabaseFolder), Strings{fixture::kDatabaseName});
    EXPECT_EQ(program.ChildTexts(ekCompanyFolder), Strings{fixture::kCompanyName});
    EXPECT_EQ(program.ChildTexts(ekLogFolder),
              (Strings{"QuickBooks", "Corvalin", "PelorObjXDB", fixture::kExtensionTask}));
    EXPECT_EQ(p.Node(program.Child(ekTaskFolder, fixture::kExtensionTask))->Image, 23);
    // The picture depends on the kind of database: the fixture's Access database has 10, while a
    // database of type number 2 gets 12 in the editor test below.
    EXPECT_EQ(p.Node(program.Child(ekDatabaseFolder, fixture::kDatabaseName))->Image, 10);

    auto tasks = p.FillList(p.FolderId(ekTaskFolder));
    ASSERT_EQ(tasks.size(), 3u);
    // A task row shows the operation, the company file's path and the database name. For the
    // extension task the operation cell is blank.
    EXPECT_EQ(tasks[0].Cells,
              (Strings{"Populate from Quickbooks", (env.Root() / "harbour.qbc").string(),
                       fixture::kDatabaseName}));
    EXPECT_EQ(tasks[2].Cells[0], "");
    auto databases = p.FillList(p.FolderId(ekDatabaseFolder));
    ASSERT_EQ(databases.size(), 1u);
    EXPECT_EQ(databases[0].Cells[0], "Access");

    // A log's list: newest first, re-read each time it is shown.
    const int engineLog = program.Child(ekLogFolder, "Corvalin");
    // ShowItem comes before FillList because showing a log is what reads its file again.
    EXPECT_EQ(p.ShowItem(engineLog), RightPane::List);
    auto rows = p.FillList(engineLog);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Cells, (Strings{"BackWorker", "Could not open the company file"}));
    EXPECT_EQ(rows[0].Image, 16);
    EXPECT_EQ(rows[0].Text, "03/15/2024 14:26:35");
    // The top row opens the newest entry.
    int opened = -1;
    p.Hooks.showLogEntry = [&](std::shared_ptr<Log>, int index) { opened = index; };
    p.ActivateRow(engineLog, 0);
    // The hook gets an index into the log's entries, which run oldest first, while rows run newest
    // first. With three entries, row 0 is entry 3 - 1 - 0 = 2.
    EXPECT_EQ(opened, 2);
    // A task row selects the task's item.
    int selected = 0;
    p.Hooks.selectItem = [&](int id) { selected = id; };
    // Row 1 is the second task. On a folder's list, activating a row asks for the item to be
    // selected and does not open an entry.
    p.ActivateRow(p.FolderId(ekTaskFolder), 1);
    EXPECT_EQ(selected, program.Child(ekTaskFolder, fixture::kRefreshTask));
}

TEST(MainPresenter, ALogListHoldsTheNewest32767Entries) {
    ShellEnv env;
    Program program;
    ASSERT_TRUE(program.presenter->Start());
    auto& p = *program.presenter;
    {
        // Replaces the log after the start, so the rows can only come from reading it again in
        // ShowItem. The enclosing block closes the stream first, so the whole text is on disk by
        // then.
        std::ofstream out(p.AllLogs().Item("Corvalin")->Path, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 32800; ++i) out << "2024-03-15 14:25:30\t0\tTest\tline " << i << "\r\n";
    }
    const int id = program.Child(ekLogFolder, "Corvalin");
    p.ShowItem(id);
    auto rows = p.FillList(id);
    ASSERT_EQ(rows.size(), 32767u);
    EXPECT_EQ(rows.front().Cells[1], "line 32799");
    // Going over the limit is also reported, so the user learns that the list is not the whole
    // file.
    EXPECT_EQ(program.LastMessage().rfind("Error reading log file ", 0), 0u);
}

// A file that cannot be parsed must survive the failed start. Saving at that point would replace
// the user's settings with an empty configuration.
TEST(MainPresenter, ADamagedConfigurationIsNeverSavedOver) {
    ShellEnv env;
    // Cut off inside a tag, so no reading of it as XML can succeed.
    const std::string damaged = "<CorvalinConfig Version = \"2.0.136\">\r\n<QBFiles>\r\n<QBFile";
    env.WriteConfig(damaged);
    Program program;
    EXPECT_FALSE(program.presenter->Start());
    ASSERT_EQ(program.prompter->messages.size(), 1u);
    EXPECT_EQ(program.LastMessage().rfind("Critical error: ", 0), 0u);
    EXPECT_EQ(program.prompter->messages[0].title, "Corvalin");
    EXPECT_EQ(program.prompter->messages[0].icon, controls::MessageIcon::Critical);
    // Compares the whole text, so even a change of layout by a save would fail here.
    EXPECT_EQ(env.ConfigText(), damaged);
}

TEST(MainPresenter, AnExtensionLogNamedLikeARegisteredLogIsSkippedWithAWarning) {
    ShellEnv env;
    env.WriteFixture();
    {
        // Adds the task through the engine's own configuration and saves it before the Program
        // exists, so the presenter meets the clash while loading.
        engine::CVConfig config;
        config.Load();
        auto task = std::make_shared<engine::CVTask>();
        // Differs from the standard log "QuickBooks" only in case, which is enough for the two log
        // names to collide.
        task->Name = "QUICKBOOKS";
        task->Operation = engine::cvOperExtension;
        task->ExtensionName = fixture::kExtensionName;
        config.Tasks()->AddExisting(task);
        config.Save();
    }
    Program program;
    ASSERT_TRUE(program.presenter->Start());
    // The list of logs is the same as with the plain fixture. The clash costs only the new task's
    // log and one warning, and the start still succeeds.
    EXPECT_EQ(program.ChildTexts(ekLogFolder),
              (Strings{"QuickBooks", "Corvalin", "PelorObjXDB", fixture::kExtensionTask}));
    ASSERT_EQ(program.prompter->messages.size(), 1u);
    EXPECT_EQ(program.prompter->messages[0].icon, controls::MessageIcon::Exclamation);
    EXPECT_NE(program.LastMessage().find("QUICKBOOKS"), std::string::npos);
}

// A task whose name is too long to name its log file (written by hand, or by an earlier
// version): the program starts, lists the task, and skips only its log, saying so.
TEST(MainPresenter, ATaskNameTooLongForItsLogFileSkipsOnlyThatLog) {
    ShellEnv env;
    env.WriteFixture();
    // 15 characters and 250 more make 265.
    const std::string longName = "Nightly upload " + std::string(250, 'x');
    // Checks the precondition: if such a name did fit, the test would pass through the ordinary
    // path and prove nothing.
    ASSERT_FALSE(engine::cvLog::NameFits(longName));
    env.AddExtensionTask(longName);
    Program program;
    ASSERT_TRUE(program.presenter->Start()) << program.LastMessage();
    EXPECT_NE(program.Child(ekTaskFolder, longName), 0);
    EXPECT_EQ(program.ChildTexts(ekLogFolder),
              (Strings{"QuickBooks", "Corvalin", "PelorObjXDB", fixture::kExtensionTask}));
    ASSERT_EQ(program.prompter->messages.size(), 1u);
    EXPECT_EQ(program.prompter->messages[0].icon, controls::MessageIcon::Exclamation);
    // The message names both the task and its extension, then gives the shared reason text, so the
    // user can find the task to rename.
    EXPECT_EQ(program.LastMessage(), "The log of the task \"" + longName + "\" (extension \"" +
                                         fixture::kExtensionName + "\") is not shown. " +
                                         kMsgNameTooLongForLog);
    // The task's own pane and the other logs work as ever.
    EXPECT_EQ(program.presenter->ShowItem(program.Child(ekTaskFolder, longName)), RightPane::Task);
    // The log was not registered at all, so code that looks up a task's log has to allow for there
    // being none.
    EXPECT_FALSE(program.presenter->AllLogs().ItemExists(longName));
}

// The flags in each row stand in the order checked below: New, Edit, Delete, Refresh, Run, Clear.
// Toolbar and context menu differ on purpose: a task can be refreshed from the toolbar but not
// from the menu, and a log offers Refresh on the toolbar and Clear in the menu.
TEST(MainPresenter, CommandStatesFollowTheItemKind) {
    const struct {
        ExplorerItemKind kind;
        CommandStates toolbar, menu;
    } cases[] = {
        {ekRoot, {}, {}},
        {ekLogFolder, {}, {}},
        {ekTaskFolder,
         {true, false, false, false, false, false},
         {true, false, false, false, false, false}},
        {ekDatabase,
         {false, false, true, true, false, false},
         {false, false, true, false, false, false}},
        {ekCompanyFile,
         {false, false, true, false, false, false},
         {false, false, true, false, false, false}},
        {ekTask, {false, true, true, true, true, false}, {false, true, true, false, true, false}},
        {ekLog,
         {false, false, false, true, false, false},
         {false, false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        ExplorerNode node;
        // StatesFor decides by the node's kind alone in these cases, so a bare node is enough and
        // no presenter has to be started.
        node.Kind = c.kind;
        auto check = [&](CommandStates got, CommandStates want) {
            // The kind is printed with each check because all rows share these lines, and a
            // failure would not otherwise show which row it came from.
            EXPECT_EQ(got.New, want.New) << c.kind;
            EXPECT_EQ(got.Edit, want.Edit) << c.kind;
            EXPECT_EQ(got.Delete, want.Delete) << c.kind;
            EXPECT_EQ(got.Refresh, want.Refresh) << c.kind;
            EXPECT_EQ(got.Run, want.Run) << c.kind;
            EXPECT_EQ(got.Clear, want.Clear) << c.kind;
        };
        check(MainPresenter::StatesFor(&node, false), c.toolbar);
        check(MainPresenter::StatesFor(&node, true), c.menu);
    }
}

// Deleting goes through the current item, which both Select and RightClick set. The test uses each
// of them, and both the command id and the direct call.
TEST(MainPresenter, DeleteKeepsWhatIsInUseAndSelectsTheFolderAfterARemoval) {
    ShellEnv env;
    env.WriteFixture();
    Program program;
    ASSERT_TRUE(program.presenter->Start());
    auto& p = *program.presenter;
    int selected = 0;
    p.Hooks.selectItem = [&](int id) { selected = id; };

    p.Select(program.Child(ekDatabaseFolder, fixture::kDatabaseName));
    EXPECT_TRUE(p.Command(kCmdDelete));
    // The fixture's tasks refer to this database and company file, so removing either would leave
    // a task pointing at nothing.
    EXPECT_EQ(program.LastMessage(), "Database in use, it cannot be removed.");
    p.RightClick(program.Child(ekCompanyFolder, fixture::kCompanyName));
    p.Delete();
    EXPECT_EQ(program.LastMessage(), "Company in use, it cannot be removed.");
    EXPECT_EQ(program.ChildTexts(ekCompanyFolder).size(), 1u);

    p.Select(program.Child(ekTaskFolder, fixture::kPopulateTask));
    p.Delete();
    EXPECT_EQ(program.ChildTexts(ekTaskFolder),
              (Strings{fixture::kRefreshTask, fixture::kExtensionTask}));
    // The deleted node's id is no longer valid, so the presenter makes the parent folder current
    // and tells the window through selectItem. The toolbar then follows the folder, which offers
    // New.
    EXPECT_EQ(p.CurrentId(), p.FolderId(ekTaskFolder));
    EXPECT_EQ(selected, p.FolderId(ekTaskFolder));
    EXPECT_TRUE(p.Toolbar().New);
    // The removal is already in the file, with no separate save by the caller.
    EXPECT_EQ(env.ConfigText().find(fixture::kPopulateTask), std::string::npos);
}

TEST(MainPresenter, TheDeleteKeyAsksFirstWithNoTheDefault) {
    ShellEnv env;
    env.WriteFixture();
    Program program;
    ASSERT_TRUE(program.presenter->Start());
    auto& p = *program.presenter;
    p.Select(program.Child(ekTaskFolder, fixture::kPopulateTask));
    // No answer has been queued, so the prompter falls back to No. The task must still be in the
    // tree and in the file.
    p.DeleteKey();  // the cautious answer: No
    ASSERT_EQ(program.prompter->messages.size(), 1u);
    const auto& question = program.prompter->messages[0];
    EXPECT_EQ(question.text, std::string("Delete ") + fixture::kPopulateTask + "?");
    EXPECT_EQ(question.title, "Corvalin");
    EXPECT_EQ(question.buttons, controls::MessageButtons::YesNoDefaultNo);
    EXPECT_EQ(program.ChildTexts(ekTaskFolder).size(), 3u);
    EXPECT_NE(env.ConfigText().find(fixture::kPopulateTask), std::string::npos);
    // Queues a single Yes, which the next question uses up.
    program.prompter->answers = {controls::MessageResult::Yes};
    p.DeleteKey();
    EXPECT_EQ(program.ChildTexts(ekTaskFolder).size(), 2u);
    EXPECT_EQ(env.ConfigText().find(fixture::kPopulateTask), std::string::npos);
    // Nothing to delete on a folder: no question.
    p.DeleteKey();
    // After the deletion the task folder is current. The count stays at the two questions already
    // asked, so the third key press asked nothing.
    EXPECT_EQ(program.prompter->messages.size(), 2u);
}

// An editor only returns an outcome. Adding the item to the configuration and the tree, and
// saving, is the presenter's part, and that is what these checks cover.
TEST(MainPresenter, NewAndEditGoThroughTheRegisteredEditors) {
    ShellEnv env;
    env.WriteFixture();
    // Filled before it is handed to the Program, with no editor for company files so that the
    // refusal can be tested.
    EditorRegistry editors;
    int edits = 0;
    editors.RegisterEditor(EditorItem::Database, EditorVerb::New, [](EditorContext& context) {
        EditorOutcome outcome;
        outcome.database = std::make_shared<engine::CVDatabase>();
        outcome.database->Name = "Second";
        outcome.database->SetDBTypeNumber(2);
        // Marks the item as accepted. An outcome left at its defaults, as the edit editor below
        // returns, carries no new item.
        outcome.saved = true;
        return outcome;
    });
    // A new task is asked for under TaskType, since its kind is not known yet. Editing an existing
    // extension task uses the separate ExtensionTask entry.
    editors.RegisterEditor(EditorItem::TaskType, EditorVerb::New, [](EditorContext&) {
        EditorOutcome outcome;
        outcome.task = std::make_shared<engine::CVTask>();
        outcome.task->Name = "Second Upload";
        outcome.task->Operation = engine::cvOperExtension;
        outcome.task->ExtensionName = fixture::kExtensionName;
        outcome.saved = true;
        return outcome;
    });
    editors.RegisterEditor(EditorItem::ExtensionTask, EditorVerb::Edit,
                           [&](EditorContext& context) {
                               ++edits;
                               EXPECT_EQ(context.name, fixture::kExtensionTask);
                               return EditorOutcome();
                           });
    Program program(editors);
    ASSERT_TRUE(program.presenter->Start());
    auto& p = *program.presenter;
    int listFills = 0;
    // Set after Start, so the count covers only what the commands below cause.
    p.Hooks.listChanged = [&] { ++listFills; };

    p.Select(p.FolderId(ekDatabaseFolder));
    // Puts the folder's list on show. Adding an item to the folder on show must refill its list,
    // and exactly once.
    p.ShowItem(p.FolderId(ekDatabaseFolder));
    p.New();
    EXPECT_EQ(program.ChildTexts(ekDatabaseFolder), (Strings{fixture::kDatabaseName, "Second"}));
    EXPECT_EQ(p.Node(program.Child(ekDatabaseFolder, "Second"))->Image, 12);
    EXPECT_EQ(listFills, 1);
    EXPECT_NE(env.ConfigText().find("Second"), std::string::npos);

    // A new task of an extension with a log per task: its log is made and listed.
    p.Select(p.FolderId(ekTaskFolder));
    p.New();
    EXPECT_EQ(program.ChildTexts(ekTaskFolder).back(), "Second Upload");
    EXPECT_EQ(program.ChildTexts(ekLogFolder).back(), "Second Upload");
    // The log file is there as soon as the task is added, before the task has ever run.
    EXPECT_TRUE(std::filesystem::exists(p.AllLogs().Item("Second Upload")->Path));

    // No company file editor: a clear message, nothing else.
    p.Select(p.FolderId(ekCompanyFolder));
    p.New();
    EXPECT_EQ(program.LastMessage(),
              "This version of Corvalin has no editor to add a new company file.");

    // Edit acts on task items only, and writes the file afterwards.
    p.Select(program.Child(ekDatabaseFolder, fixture::kDatabaseName));
    p.Edit();
    EXPECT_EQ(edits, 0);
    // With the file gone, finding it again afterwards proves that Edit saved, even though the
    // editor's outcome reported no change.
    std::filesystem::remove(env.DataFolder() / "CVConfig.xml");
    p.Select(program.Child(ekTaskFolder, fixture::kExtensionTask));
    p.ShowItem(program.Child(ekTaskFolder, fixture::kExtensionTask));
    p.Command(kCmdEdit);
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(std::filesystem::exists(env.DataFolder() / "CVConfig.xml"));
}

// The options editor changes the configuration directly, so the presenter is not told which tasks
// went. It has to compare its tree with the configuration afterwards and drop the nodes that no
// longer have a task.
TEST(MainPresenter, TasksRemovedWithTheirExtensionLeaveTheTree) {
    testing::ShellEnv env;
    env.WriteFixture();
    EditorRegistry editors;
    // Options > Manage... removing the extension and its tasks, as the registry does.
    editors.RegisterEditor(EditorItem::Options, EditorVerb::Edit, [](EditorContext& context) {
        auto tasks = context.config->Tasks();
        // Positions start at 1. Removing an item moves the next one into its place, so the
        // position advances only when nothing was removed, or a neighbour would be skipped.
        for (long position = 1; position <= tasks->Count();) {
            if (tasks->Item(position)->ExtensionName == fixture::kExtensionName)
                tasks->Remove(position);
            else
                ++position;
        }
        context.config->Extensions()->Remove(fixture::kExtensionName);
        EditorOutcome outcome;
        outcome.saved = true;
        return outcome;
    });
    Program program(editors);
    ASSERT_TRUE(program.presenter->Start());
    auto& p = *program.presenter;
    int selected = 0;
    p.Hooks.selectItem = [&](int id) { selected = id; };
    const int upload = program.Child(ekTaskFolder, fixture::kExtensionTask);
    ASSERT_NE(upload, 0);
    // Makes the task that is about to vanish the current one, the hardest case: the presenter must
    // not keep pointing at a removed node.
    p.Select(upload);
    p.ShowItem(upload);
    p.Options();
    EXPECT_EQ(program.ChildTexts(ekTaskFolder),
              (std::vector<std::string>{fixture::kPopulateTask, fixture::kRefreshTask}));
    EXPECT_EQ(p.CurrentId(), p.FolderId(ekTaskFolder));
    EXPECT_EQ(selected, p.FolderId(ekTaskFolder));
    EXPECT_FALSE(p.Toolbar().Run);
    p.Run();  // nothing to run: the folder is current
    // Run on a folder does nothing and shows nothing. A stale current task would have led to a
    // message or a run here.
    EXPECT_TRUE(program.prompter->messages.empty()) << program.LastMessage();
    EXPECT_EQ(env.ConfigText().find(fixture::kExtensionTask), std::string::npos);
}

// Clear works on the current log, set here by the right click, and affects both the file and the
// list on show.
TEST(MainPresenter, ClearEmptiesTheLogAndItsList) {
    ShellEnv env;
    env.WriteFixture();
    Program program;
    ASSERT_TRUE(program.presenter->Start());
    auto& p = *program.presenter;
    for (const char* name : {"QuickBooks", "Corvalin", fixture::kExtensionTask}) {
        const int id = program.Child(ekLogFolder, name);
        p.ShowItem(id);
        // Confirms there is something to clear, since an already empty log would make the checks
        // after it meaningless.
        EXPECT_FALSE(p.FillList(id).empty()) << name;
        EXPECT_TRUE(p.RightClick(id).Clear);
        p.Clear();
        EXPECT_TRUE(p.FillList(id).empty()) << name;
        // file_size would throw for a missing file, so this also shows that clearing empties the
        // file and keeps it in place.
        EXPECT_EQ(std::filesystem::file_size(p.AllLogs().Item(name)->Path), 0u) << name;
    }
}

// The test plays the service: Run only starts the task, and the On... calls below deliver progress
// and the end as the service would. Progress calls return the user's wish to cancel through their
// last argument.
TEST(MainPresenter, ARunFromTheProgramShowsItsProgressAndItsEnd) {
    ShellEnv env;
    env.WriteFixture();
    Program program;
    ASSERT_TRUE(program.presenter->Start());
    auto& p = *program.presenter;
    auto& pane = p.Scheduler();
    int selected = 0;
    p.Hooks.selectItem = [&](int id) { selected = id; };

    p.Select(program.Child(ekTaskFolder, fixture::kPopulateTask));
    p.Command(kCmdRun);
    EXPECT_TRUE(p.TaskRunning());
    EXPECT_EQ(p.RunStatusText(), std::string("Running task ") + fixture::kPopulateTask);
    EXPECT_EQ(pane.StateText, "Busy");
    EXPECT_FALSE(pane.StartEnabled);
    EXPECT_EQ(pane.StatusText, "Running");
    // Starting a run moves the selection from the task to the root item.
    EXPECT_EQ(selected, p.RootId());

    // A second run while one goes on is refused.
    p.RunTask(fixture::kRefreshTask);
    EXPECT_EQ(program.LastMessage(),
              "Service is busy, please wait for task to complete or pause service.");
    // The refused request never reached the manager, so its count still shows only the first run.
    EXPECT_EQ(program.manager->runs, 1);

    // Starts as true so that the check for false below shows that the presenter writes the flag
    // and does not merely leave it.
    bool cancel = true;
    int32_t current = 0, total = 0;
    p.OnRecordProcessed(current, total, cancel);  // before any table: the empty table text
    EXPECT_EQ(pane.TableText, "");
    // With a total of 0 there is nothing to count yet, so the text says that the query is under
    // way instead of "Record 0 of 0".
    EXPECT_EQ(pane.RecordText, "Querying QuickBooks");
    EXPECT_FALSE(cancel);
    p.OnTablePopulate("Customer", cancel);
    current = 1234;
    total = 10000;
    p.OnRecordProcessed(current, total, cancel);
    EXPECT_EQ(pane.TableText, "Customer");
    // Numbers are grouped by thousands: 1234 and 10000 appear as 1,234 and 10,000.
    EXPECT_EQ(pane.RecordText, "Record 1,234 of 10,000");
    int32_t count = 12, all = 40;
    p.OnStatusUpdate("Uploading", count, all, cancel);
    EXPECT_EQ(pane.RecordText, "Record 12 of 40");

    EXPECT_FALSE(p.Exit());
    EXPECT_EQ(program.LastMessage(), "Please wait for task to complete before exiting.");

    // Cancelling only records the wish. The service learns of it when its next progress call
    // returns with the flag set, so until then the run is still going.
    pane.Cancel();
    p.OnTablePopulate("Invoice", cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(pane.StatusText, "Cancelling");
    // Set before the end event because the pane takes its state from the manager, which has to be
    // idle by then. The same order is used for the run that completes.
    program.manager->state = service::cvStateIdle;
    p.OnTaskError("Cancelled by user");
    EXPECT_FALSE(p.TaskRunning());
    // An error that ends a run after Cancel shows as "Cancelled" in the pane, while the run status
    // still gives the error text.
    EXPECT_EQ(pane.StatusText, "Cancelled");
    EXPECT_EQ(p.RunStatusText(), "Error: Cancelled by user");
    EXPECT_FALSE(pane.ProgressEnabled);

    // A run that completes.
    p.RunTask(fixture::kPopulateTask);
    program.manager->state = service::cvStateIdle;
    p.OnTaskComplete();
    EXPECT_EQ(p.RunStatusText(), "Complete");
    EXPECT_EQ(pane.StatusText.rfind("Completed at ", 0), 0u);
    EXPECT_EQ(pane.StateText, "Stopped");
    // The buttons stay off until the next poll.
    EXPECT_FALSE(pane.StartEnabled);
    // The poll reads the manager's state again, and only this turns Start back on.
    pane.SetState();
    EXPECT_TRUE(pane.StartEnabled);
    EXPECT_TRUE(p.Exit());
}

// A run can fail to start in two ways: the manager returns false, or it throws. Either must give
// one critical message and leave the program free to run again or to exit.
TEST(MainPresenter, ARunThatDoesNotStartLeavesNothingRunning) {
    ShellEnv env;
    env.WriteFixture();
    Program program;
    ASSERT_TRUE(program.presenter->Start());
    auto& p = *program.presenter;
    for (bool throws : {false, true}) {
        // In the throwing pass the result is set to true, so only the exception can account for
        // the failure.
        program.manager->runResult = throws;
        program.manager->runThrows = throws ? "Invalid state" : "";
        // Cleared in each pass, so the count of one message applies to that pass alone.
        program.prompter->messages.clear();
        p.RunTask(fixture::kPopulateTask);
        EXPECT_FALSE(p.TaskRunning());
        EXPECT_EQ(p.RunStatusText().rfind("Error: ", 0), 0u);
        ASSERT_EQ(program.prompter->messages.size(), 1u);
        EXPECT_EQ(program.prompter->messages[0].icon, controls::MessageIcon::Critical);
        EXPECT_TRUE(p.Scheduler().StartEnabled);
        EXPECT_TRUE(p.Exit());
    }
}

// Button states follow the manager's state, not the button last pressed. The presenter's events
// and the pane's own commands both lead to that state being shown again.
TEST(MainPresenter, SchedulerEventsAndButtons) {
    ShellEnv env;
    Program program;
    ASSERT_TRUE(program.presenter->Start());
    auto& p = *program.presenter;
    auto& pane = p.Scheduler();
    std::string panel2;
    // The writer is shared by the whole program, not owned by this presenter, and it refers to a
    // local string. It is removed at the end so that later tests do not write to a variable that
    // is gone.
    SetStatusTextWriter([&](const std::string& text) { panel2 = text; });

    // The state is set before the event, since OnStartup makes the pane show what the manager
    // reports.
    program.manager->state = service::cvStateRunning;
    p.OnStartup();
    EXPECT_EQ(panel2, "Running");
    EXPECT_TRUE(pane.PauseEnabled && pane.StopEnabled && !pane.StartEnabled && !pane.ResumeEnabled);
    // A run is refused while the scheduler runs.
    p.RunTask(fixture::kPopulateTask);
    // A running scheduler blocks a manual run before the manager is asked, so the count stays at
    // 0.
    EXPECT_EQ(program.manager->runs, 0);

    pane.Pause();
    EXPECT_EQ(pane.StateText, "Paused");
    EXPECT_TRUE(pane.ResumeEnabled && pane.StopEnabled && !pane.PauseEnabled);
    pane.Resume();
    EXPECT_EQ(pane.StateText, "Running");
    // Resume when the state changed elsewhere: the refusal is shown, the state shown again.
    pane.Resume();
    EXPECT_EQ(program.LastMessage(), "Invalid state");
    EXPECT_EQ(pane.StateText, "Running");
    pane.Stop();
    // Stopping takes two steps: Stop announces it at once, and only the shutdown event reports
    // "Stopped".
    EXPECT_EQ(panel2, "Stopping ...");
    p.OnShutDown("");
    // The event's text is put after the colon. Here it is empty, so the text ends with the colon
    // and a space.
    EXPECT_EQ(panel2, "Stopped: ");
    EXPECT_EQ(pane.StateText, "Stopped");
    SetStatusTextWriter(nullptr);
}

}  // namespace
}  // namespace corvalin::config_app
