// The main window's face (offscreen) and the program itself: tree, lists, panes and actions
// follow the presenter, the program's icon is drawn; a second start of cvconfig hands over
// to the first and ends.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>

#include "config_app/shell/send_logs.h"
#include "config_app/shell/widgets/dialogs.h"
#include "config_app/shell/widgets/icons.h"
#include "config_app/shell/widgets/main_window.h"
#include "config_app/shell/widgets/panes.h"
#include "platform/os/ipc_namespace.h"
#include "platform/os/single_instance.h"
#include "tests/config_app_shell/shell_test_env.h"
#include "tests/support/qt_environment.h"

extern char** environ;

const auto* const gQt = ::testing::AddGlobalTestEnvironment(
    new corvalin::testing::QtEnvironment("config_app_widget_tests"));

namespace corvalin::config_app {
namespace {

using namespace std::chrono_literals;

// The window icon and the about box's picture: the program's own SVG, which needs the
// picture linked in and Qt's SVG plug-in present.
TEST(MainWindow, TheProgramIconIsDrawn) {
    EXPECT_FALSE(ProgramIcon().pixmap(64, 64).isNull());
}

TEST(MainWindow, ShowsTheTreeTheListsAndThePanesOfTheFixture) {
    testing::ShellEnv env;
    env.WriteFixture();
    testing::Program program;
    MainWindow window(*program.presenter);
    ASSERT_TRUE(window.Start());
    QTreeWidget* tree = window.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    // The tree is drawn anew when items come and go: look the items up each time.
    auto root = [tree] { return tree->topLevelItem(0); };
    EXPECT_EQ(root()->text(0), "Corvalin");
    ASSERT_EQ(root()->childCount(), 4);
    EXPECT_EQ(root()->child(2)->text(0), "Tasks");
    EXPECT_EQ(root()->child(2)->childCount(), 3);
    EXPECT_EQ(root()->child(3)->childCount(), 4);

    tree->setCurrentItem(root()->child(2));
    EXPECT_EQ(window.List()->topLevelItemCount(), 3);
    EXPECT_EQ(window.List()->headerItem()->text(1), "Action");
    EXPECT_TRUE(window.Action(kCmdNew)->isEnabled());
    EXPECT_FALSE(window.Action(kCmdRun)->isEnabled());

    tree->setCurrentItem(root()->child(2)->child(0));
    EXPECT_TRUE(window.Action(kCmdRun)->isEnabled());
    // The Delete key belongs to the tree and asks first; the toolbar's Delete has no key.
    EXPECT_TRUE(window.Action(kCmdDelete)->shortcut().isEmpty());
    auto* deleteKey = tree->findChild<QShortcut*>();
    ASSERT_NE(deleteKey, nullptr);
    EXPECT_EQ(deleteKey->key(), QKeySequence(QKeySequence::Delete));
    Q_EMIT deleteKey->activated();  // answered No
    EXPECT_EQ(root()->child(2)->childCount(), 3);
    EXPECT_EQ(program.LastMessage(), "Delete Nightly Populate?");
    window.Action(kCmdDelete)->trigger();
    EXPECT_EQ(root()->child(2)->childCount(), 2);
    EXPECT_EQ(tree->currentItem(), root()->child(2));
    EXPECT_FALSE(window.Action(kCmdDelete)->isEnabled());

    // A run from the program: Exit is refused until it ends.
    tree->setCurrentItem(root()->child(2)->child(0));
    window.Action(kCmdRun)->trigger();
    EXPECT_EQ(window.StatusPanel(1), "Running task Hourly Refresh");
    EXPECT_EQ(tree->currentItem(), root());
    EXPECT_FALSE(window.close());
    EXPECT_EQ(program.LastMessage(), "Please wait for task to complete before exiting.");
    program.manager->state = 0;
    program.presenter->OnTaskComplete();
    EXPECT_EQ(window.StatusPanel(1), "Complete");
    EXPECT_TRUE(window.close());
}

TEST(SendLogsDialog, EveryAttachmentPathIsShownWhole) {
    testing::ShellEnv env;
    env.WriteFixture();
    testing::Program program;
    ASSERT_TRUE(program.presenter->Start());
    SendLogsPresenter sender(program.presenter->AllLogs(), *program.presenter->Config(),
                             program.prompter, nullptr);
    SendLogsDialog dialog(sender);
    dialog.show();
    QApplication::processEvents();
    QPlainTextEdit* attachments = nullptr;
    for (auto* box : dialog.findChildren<QPlainTextEdit*>())
        if (box->isReadOnly()) attachments = box;
    ASSERT_NE(attachments, nullptr);
    ASSERT_FALSE(sender.AttachmentList().empty());
    // Nothing runs out of the box sideways: the paths wrap, whole.
    EXPECT_EQ(attachments->horizontalScrollBar()->maximum(), 0);
    const std::string shown = attachments->toPlainText().toStdString();
    for (const std::string& path : sender.AttachmentList())
        EXPECT_NE(shown.find(path), std::string::npos) << path;
}

TEST(Cvconfig, ASecondStartHandsOverToTheFirstAndEnds) {
    testing::ShellEnv env;
    env.WriteFixture();
    auto spawn = [&](pid_t& pid) {
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "CORVALIN_IPC_NAMESPACE=", 23) != 0) variables.emplace_back(*e);
        }
        variables.push_back("CORVALIN_IPC_NAMESPACE=" + env.IpcNamespace());
        variables.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp;
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string program = CVCONFIG_PATH;
        char* argv[] = {program.data(), nullptr};
        return ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
    };
    auto waitExit = [](pid_t pid, std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(20ms);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    };
    pid_t first = -1, second = -1;
    ASSERT_TRUE(spawn(first));
    // The first instance holds the lock once it listens.
    const auto socket = os::IpcFolder() / (os::IpcNamePrefix() + "cvconfig.sock");
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(socket));
    ASSERT_TRUE(spawn(second));
    EXPECT_EQ(waitExit(second, 30s), 0);
    EXPECT_EQ(waitExit(first, 0s), -1);  // the first goes on
    ::kill(first, SIGKILL);
    waitExit(first, 30s);
}

}  // namespace
}  // namespace corvalin::config_app
