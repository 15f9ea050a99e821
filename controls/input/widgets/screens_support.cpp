/*
 * Gives the screens programs their start-up and saves windows as PNG files. ScreensProgram answers
 * a usage request, creates the QApplication, then reads the output folder from the arguments that
 * are left. Save grabs one window into that folder and remembers a failure for the exit code.
 */
#include "controls/input/widgets/screens_support.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvalin::controls {

bool SaveScreen(QWidget& window, const QString& folder, const QString& name) {
    // A size set by the caller is kept. Otherwise the hints apply with a floor of 360 by 90: hints
    // of 500 by 60 give 500 by 90.
    if (window.size().isEmpty() || !window.testAttribute(Qt::WA_Resized))
        window.resize(
            window.sizeHint().expandedTo(window.minimumSizeHint()).expandedTo(QSize(360, 90)));
    window.show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const QString path = QDir(folder).filePath(name + ".png");
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    window.hide();
    return true;
}

namespace {

// Asked for its usage, a screens program prints it and ends well, before it needs a display.
int& UsageAnswered(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: %s OUTPUT_DIR\n", argv[0]);
            std::exit(std::fflush(stdout) == 0 ? 0 : 1);
        }
    }
    return argc;
}

}  // namespace

QString ScreensFolder(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argc > 0 ? argv[0] : "screens");
        return {};
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    return folder;
}

// app_ is declared before folder_, so Qt has already removed its own options: after "-platform
// offscreen shots", argv[1] is "shots".
ScreensProgram::ScreensProgram(int& argc, char** argv)
    : app_(UsageAnswered(argc, argv), argv), folder_(ScreensFolder(argc, argv)) {}

bool ScreensProgram::Save(QWidget& window, const QString& name) {
    const bool saved = SaveScreen(window, folder_, name);
    ok_ = ok_ && saved;
    return saved;
}

}  // namespace corvalin::controls
