// The program as a user starts it: its command line without a display, and its window's
// saved size on a screen whose window manager frames the window only after it is shown.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>

#include "config_app/shell/program_support.h"
#include "config_app/shell/widgets/main_window.h"
#include "platform/os/ipc_namespace.h"
#include "tests/config_app_shell/shell_test_env.h"
#include "tests/support/qt_environment.h"

extern char** environ;

namespace corvalin::config_app {
namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program's command line, without a display and with one (the offscreen platform):
// "--help" or "-h" prints the usage and ends well; an option neither the program nor the
// toolkit takes, a toolkit option without its value, or an argument prints the reason and
// the usage on standard error and ends with status 2. None aborts, none takes the one window
// of the user.
TEST(Cvconfig, TheCommandLineEndsInTheUsageWithOrWithoutADisplay) {
    testing::ShellEnv env;
    env.WriteFixture();
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string reason;  // on standard error, before the usage
    } cases[] = {
        {{"--help"}, 0, ""},
        {{"-h"}, 0, ""},
        {{"-platform", "offscreen", "--help"}, 0, ""},
        {{"--bogus"}, 2, "cvconfig: unknown option '--bogus'\n"},
        {{"-help"}, 2, "cvconfig: unknown option '-help'\n"},
        {{"-style=Fusion", "-x"}, 2, "cvconfig: unknown option '-x'\n"},
        {{"-platform"}, 2, "cvconfig: the option '-platform' needs a value\n"},
        {{"company.qbw"}, 2, "cvconfig: it takes no argument 'company.qbw'\n"},
    };
    struct Ended {
        int status = -1;  // -1: ended by a signal
        std::string out, err;
    };
    auto run = [&](std::vector<std::string> arguments, bool display) {
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e) {
            const std::string variable = *e;
            const std::string name = variable.substr(0, variable.find('='));
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
                name == "CORVALIN_IPC_NAMESPACE")
                continue;
            variables.push_back(variable);
        }
        variables.push_back("CORVALIN_IPC_NAMESPACE=" + env.IpcNamespace());
        variables.push_back(display ? "QT_QPA_PLATFORM=offscreen" : "DISPLAY=");
        std::vector<char*> envp;
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        const auto out = env.Root() / "out.txt", err = env.Root() / "err.txt";
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::string program = CVCONFIG_PATH;
        std::vector<char*> argv = {program.data()};
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        Ended ended;
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), envp.data()) != 0) {
            ADD_FAILURE() << "cannot start " << program;
            return ended;
        }
        posix_spawn_file_actions_destroy(&files);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
        ended.out = ReadText(out);
        ended.err = ReadText(err);
        return ended;
    };
    for (const bool display : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE((display ? "offscreen " : "no display ") +
                         ::testing::PrintToString(c.arguments));
            const Ended ended = run(c.arguments, display);
            EXPECT_EQ(ended.status, c.status) << ended.err;
            if (c.status == 0) {
                EXPECT_EQ(ended.out, ProgramUsage());
                EXPECT_EQ(ended.err, "");
            } else {
                EXPECT_EQ(ended.out, "");
                EXPECT_EQ(ended.err, c.reason + ProgramUsage());
            }
            EXPECT_FALSE(
                std::filesystem::exists(os::IpcFolder() / (os::IpcNamePrefix() + "cvconfig.sock")));
        }
    }
    // A command line it takes, with no display to show the window on: the toolkit's reason
    // and a failed start, never its abort.
    const Ended ended = run({"-style=Fusion"}, false);
    EXPECT_EQ(ended.status, 1) << ended.err;
    EXPECT_NE(ended.err.find("cvconfig: cannot start: "), std::string::npos) << ended.err;
    EXPECT_EQ(ProgramUsage().rfind("Usage: cvconfig", 0), 0u);

    // A toolkit option written with "=" is taken as the toolkit reads it: the platform named
    // is the one tried, never the real display.
    for (const char* platform : {"-platform=nosuchplatform", "--platform=nosuchplatform"}) {
        SCOPED_TRACE(platform);
        const Ended named = run({platform}, false);
        EXPECT_EQ(named.status, 1) << named.err;
        EXPECT_NE(named.err.find("nosuchplatform"), std::string::npos) << named.err;
    }
    EXPECT_EQ(ToolkitArguments({"-platform=offscreen", "--style=Fusion", "-reverse", "-name", "x"}),
              (std::vector<std::string>{"-platform", "offscreen", "-style", "Fusion", "-reverse",
                                        "-name", "x"}));
}

// A size saved as large as the screen's free area is restored, and the window manager puts
// its frame around the window only after the window was shown (here the offscreen platform,
// which frames a window once it leaves full screen): the window, frame and status bar
// included, ends within the screen.
TEST(MainWindow, ARestoredSizeStaysOnTheScreenWhenTheFrameComesAfterTheWindowIsShown) {
    testing::ShellEnv env;
    env.WriteFixture();
    QWidget saved;
    const QRect screen = saved.screen()->availableGeometry();
    saved.setGeometry(screen);
    QSettings().setValue("main/geometry", saved.saveGeometry());
    testing::Program program;
    MainWindow window(*program.presenter);
    ASSERT_TRUE(window.Start());
    window.showFullScreen();
    ASSERT_TRUE(corvalin::testing::WaitForEvents(
        [&] { return window.isVisible() && window.windowState() == Qt::WindowFullScreen; }));
    QApplication::processEvents();
    ASSERT_EQ(window.frameGeometry(), window.geometry()) << "no frame yet";
    window.showNormal();
    // Until the frame has come and the window has been placed within the screen for it.
    const bool placed = corvalin::testing::WaitForEvents([&] {
        return window.frameGeometry() != window.geometry() &&
               screen.contains(window.frameGeometry());
    });
    EXPECT_TRUE(placed) << "frame " << window.frameGeometry().height() << " high at "
                        << window.frameGeometry().top() << " on a screen " << screen.height()
                        << " high";
    const QStatusBar* status = window.statusBar();
    const int statusBottom = status->mapToGlobal(QPoint(0, status->height() - 1)).y();
    EXPECT_LE(statusBottom, screen.bottom());
    window.close();
    QSettings().remove("main");
}

}  // namespace
}  // namespace corvalin::config_app
