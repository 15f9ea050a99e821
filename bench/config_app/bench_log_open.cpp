// Opening a long log in the program's main window: the time from the click on the log in the
// explorer tree until its list is drawn, through the real window with the platform's own
// theme (run it on a display, or under xvfb-run; without one it falls back to offscreen and
// says so, and the figure then misses the desktop's theme lookups).
//
// The data: the engine log of a private data folder, written with N entries (default 32,767,
// the most the list shows) of each priority in turn, as the runner writes them.
//
//   xvfb-run -a bench_log_open [--lines N] [--runs K]
//
// Prints "opened N lines in S s" for each of K opens (default 3; the first is the program's
// first open of a log, the later ones open it again after showing another item).
// Target: within a second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <QTreeWidget>

#include "config_app/shell/fixture/fixture.h"
#include "config_app/shell/main_presenter.h"
#include "config_app/shell/widgets/main_window.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "platform/accounting/log_writer.h"
#include "platform/com/clock.h"

namespace {

using namespace corvalin;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path Prepare(long lines) {
    char pattern[] = "/tmp/bench-log-open-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    fs::create_directories(folder / "data");
    fs::create_directories(folder / "run");
    fs::permissions(folder / "run", fs::perms(0700));
    ::setenv("CORVALIN_COMMON_DATA", (folder / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("CORVALIN_IPC_NAMESPACE", ("bench-" + std::to_string(::getpid())).c_str(), 1);

    engine::CVConfig config;
    config.StartupScreenDisabled = true;
    if (config.Save() != 0) std::fprintf(stderr, "the configuration was not saved\n");
    const fs::path log = config.LogPath();
    fs::create_directories(log.parent_path());
    std::ofstream out(log, std::ios::binary | std::ios::trunc);
    const com::OleDate start = com::DefaultClock().Now().AddDays(-10);
    const int levels[] = {0, 1, -1};
    for (long i = 0; i < lines; ++i) {
        out << accounting::LogWriter::FormatLine(
                   start.AddSeconds(static_cast<double>(i)), levels[i % 3], "Poller",
                   "Task Hourly Refresh of the customers and invoices ran; entry " +
                       std::to_string(i))
            << "\r\n";
    }
    return folder;
}

QTreeWidgetItem* Find(QTreeWidget& tree, const QString& parent, const QString& text) {
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        if ((*it)->text(0) == text && (*it)->parent() && (*it)->parent()->text(0) == parent)
            return *it;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    long lines = 32767;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lines") == 0 && i + 1 < argc) {
            lines = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--lines N] [--runs K]\n", argv[0]);
            return 2;
        }
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!std::getenv("QT_QPA_PLATFORM") && (!display || !*display) && (!wayland || !*wayland)) {
        std::fprintf(stderr,
                     "No display: running offscreen, without the desktop's theme (use "
                     "xvfb-run -a for the figure the target is about).\n");
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    const fs::path folder = Prepare(lines);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    std::printf("platform %s, style %s\n", QApplication::platformName().toUtf8().constData(),
                QApplication::style()->name().toUtf8().constData());

    int result = 0;
    {
        auto manager = std::make_shared<config_app::fixture::FakeTaskManager>();
        auto prompter = std::make_shared<controls::RecordingPrompter>();
        config_app::MainPresenter presenter(manager, prompter);
        config_app::MainWindow window(presenter);
        window.show();
        if (!window.Start()) {
            std::fprintf(stderr, "the program did not start\n");
            return 1;
        }
        QApplication::processEvents();
        QTreeWidget& tree = *window.Tree();
        for (int run = 0; run < runs && result == 0; ++run) {
            QTreeWidgetItem* log = Find(tree, QStringLiteral("Logs"), QStringLiteral("Corvalin"));
            if (!log) {
                std::fprintf(stderr, "the tree has no log Corvalin\n");
                result = 1;
                break;
            }
            // Another item first, so that each open fills the list anew.
            tree.setCurrentItem(tree.topLevelItem(0));
            QApplication::processEvents();
            const Clock::time_point start = Clock::now();
            tree.setCurrentItem(log);
            window.repaint();  // drawn, not only filled
            QApplication::processEvents();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("opened %d lines in %.3f s\n", window.List()->topLevelItemCount(), seconds);
            std::fflush(stdout);
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return result;
}
