// The main window's face (offscreen) and the program itself: tree, lists, panes and actions
// follow the presenter, the program's icon is drawn; a second start of cvconfig hands over
// to the first and ends.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>

#include "config_app/shell/send_logs.h"
#include "config_app/shell/widgets/dialogs.h"
#include "config_app/shell/widgets/icons.h"
#include "config_app/shell/widgets/main_window.h"
#include "config_app/shell/widgets/panes.h"
#include "engine/config/cv_config.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/apartment.h"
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
    EXPECT_EQ(program.LastMessage(), std::string("Delete ") + fixture::kPopulateTask + "?");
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

// Every list of the window (the explorer tree, each folder's list, a log's entries, the
// panes' lists) shows the fixture's names of 30 characters whole at the default size, on a
// desktop's screen at its real scale, in the usual font and in a larger one.
TEST(MainWindow, EveryListShowsThirtyCharacterNamesWholeAtTheDefaultSize) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
    struct UsualFontAgain {
        const QFont usual = QApplication::font();
        ~UsualFontAgain() { QApplication::setFont(usual); }
    } again;
    const QFont& usual = again.usual;
    for (const int points : {0, 11}) {
        SCOPED_TRACE(points == 0 ? std::string("usual font")
                                 : std::to_string(points) + "-point font");
        QFont font = usual;
        if (points != 0) font.setPointSize(points);
        QApplication::setFont(font);
        testing::ShellEnv env;
        env.WriteFixture();
        QSettings().remove("main");  // the default size, not one an earlier window saved
        testing::Program program;
        MainWindow window(*program.presenter);
        ASSERT_TRUE(window.Start());
        window.show();
        QTreeWidget* tree = window.Tree();
        std::vector<QTreeWidgetItem*> items;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) items.push_back(*it);
        for (QTreeWidgetItem* item : items) {
            tree->setCurrentItem(item);
            QApplication::processEvents();
            EXPECT_EQ(corvalin::testing::CutTexts(window), std::vector<std::string>{})
                << item->text(0).toStdString();
        }
    }
}

// A long log's rows share one icon per picture: nothing is looked up once a row (on a desktop
// whose icon theme lacks a name each lookup searched the theme folders again, and a log of a
// day's lines froze the window for minutes), and opening it again makes no new icon.
TEST(MainWindow, ALongLogsRowsShareOneIconPerPicture) {
    testing::ShellEnv env;
    env.WriteFixture();
    constexpr int kAdded = 3000;
    {
        engine::CVConfig config;
        std::ofstream out(config.LogPath(), std::ios::binary | std::ios::app);
        const com::OleDate day = com::OleDate::FromCivil(2024, 3, 16, 8, 0, 0);
        const int levels[] = {0, 1, -1};
        for (int i = 0; i < kAdded; ++i) {
            out << accounting::LogWriter::FormatLine(day.AddSeconds(i), levels[i % 3], "Poller",
                                                     "entry " + std::to_string(i))
                << "\r\n";
        }
    }
    testing::Program program;
    MainWindow window(*program.presenter);
    ASSERT_TRUE(window.Start());
    window.show();
    const int log = program.Child(ekLogFolder, "Corvalin");
    ASSERT_NE(log, 0);
    const std::set<qint64> pictures = {ImageIcon(16).cacheKey(), ImageIcon(17).cacheKey(),
                                       ImageIcon(18).cacheKey()};
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        window.SelectItem(program.presenter->RootId());
        window.SelectItem(log);
        QApplication::processEvents();
        QTreeWidget* list = window.List();
        ASSERT_EQ(list->topLevelItemCount(), kAdded + 3);  // and the fixture's three
        std::set<qint64> shown;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            shown.insert(list->topLevelItem(row)->icon(0).cacheKey());
        EXPECT_EQ(shown, pictures);
        EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(),
                  "entry " + std::to_string(kAdded - 1));  // the newest first
    }
}

// A log sorted by its Date/Time column keeps the lines of one second in the order of the
// file, in both directions and whatever order the list had before; so does a sort by
// another column for rows alike in it.
TEST(MainWindow, ALogSortedByTimeKeepsTheLinesOfOneSecondInFileOrder) {
    testing::ShellEnv env;
    env.WriteFixture();
    {
        engine::CVConfig config;
        std::ofstream out(config.LogPath(), std::ios::binary | std::ios::app);
        const com::OleDate second = com::OleDate::FromCivil(2024, 3, 16, 8, 0, 0);
        const std::pair<int, const char*> lines[] = {{0, "tie 1"}, {0, "tie 2"}, {-1, "tie 0"},
                                                     {0, "tie 3"}, {1, "tie 4"}, {1, "tie 5"}};
        for (const auto& [offset, text] : lines)
            out << accounting::LogWriter::FormatLine(second.AddSeconds(offset), 0, "Sorter", text)
                << "\r\n";
    }
    testing::Program program;
    MainWindow window(*program.presenter);
    ASSERT_TRUE(window.Start());
    window.SelectItem(program.Child(ekLogFolder, "Corvalin"));
    QTreeWidget* list = window.List();
    auto ours = [list] {
        std::vector<std::string> texts;
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const std::string text = list->topLevelItem(row)->text(2).toStdString();
            if (text.rfind("tie ", 0) == 0) texts.push_back(text.substr(4));
        }
        return texts;
    };
    using Texts = std::vector<std::string>;
    ASSERT_EQ(ours(), (Texts{"5", "4", "3", "0", "2", "1"}));  // as shown: the newest line first
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        list->sortByColumn(0, Qt::AscendingOrder);
        EXPECT_EQ(ours(), (Texts{"0", "1", "2", "3", "4", "5"}));
        list->sortByColumn(0, Qt::DescendingOrder);
        EXPECT_EQ(ours(), (Texts{"4", "5", "1", "2", "3", "0"}));
        list->sortByColumn(1, Qt::DescendingOrder);  // one source: the file's order
        EXPECT_EQ(ours(), (Texts{"1", "2", "0", "3", "4", "5"}));
    }
}

// A task's name of any length neither widens the window past the screen (its pane, its log,
// the status bar's run line) nor stays in the saved size: a size saved wider than the
// screen is brought within it.
TEST(MainWindow, AVeryLongTaskNameNeverWidensTheWindowPastTheScreen) {
    testing::ShellEnv env;
    env.WriteFixture();
    const std::string longName = "Nightly upload of " + std::string(220, 'w');
    env.AddExtensionTask(longName);
    QSettings().remove("main");
    testing::Program program;
    auto window = std::make_unique<MainWindow>(*program.presenter);
    ASSERT_TRUE(window->Start());
    window->show();
    const QRect screen = window->screen()->availableGeometry();
    auto within = [&](const std::string& where) {
        QApplication::processEvents();
        EXPECT_LE(window->minimumSizeHint().width(), screen.width()) << where;
        EXPECT_LE(window->frameGeometry().width(), screen.width()) << where;
        EXPECT_TRUE(screen.contains(window->frameGeometry())) << where;
    };
    within("at the start");
    QTreeWidget* tree = window->Tree();
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        tree->setCurrentItem(*it);
        within((*it)->text(0).left(40).toStdString());
    }
    ASSERT_NE(program.Child(ekLogFolder, longName), 0);
    window->SelectItem(program.Child(ekTaskFolder, longName));
    window->Action(kCmdRun)->trigger();
    EXPECT_EQ(window->StatusPanel(1).toStdString(), "Running task " + longName);
    within("while it runs");
    program.manager->state = 0;
    program.presenter->OnTaskComplete();
    EXPECT_TRUE(window->close());
    window.reset();

    // A size saved by a window wider and higher than the screen.
    QWidget wide;
    wide.setGeometry(screen.left(), screen.top(), screen.width() * 3, screen.height() * 2);
    QSettings().setValue("main/geometry", wide.saveGeometry());
    window = std::make_unique<MainWindow>(*program.presenter);
    window->show();
    within("restored from a wider size");
    window->close();
    QSettings().remove("main");
}

// A call another thread posts to the window thread's apartment (a run's progress event) is
// queued with the window's events at once, not left for a timer to find.
TEST(MainWindow, ACallPostedToTheWindowThreadRunsWithItsNextEvents) {
    testing::ShellEnv env;
    env.WriteFixture();
    testing::Program program;
    MainWindow window(*program.presenter);
    ASSERT_TRUE(window.Start());
    QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
    std::atomic<bool> ran{false};
    auto apartment = com::Apartment::Current();
    std::thread([&] { apartment->Post([&] { ran = true; }); }).join();
    // Only the queued calls of the window, no timer: the post itself woke the event loop.
    QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
    EXPECT_TRUE(ran);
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
