#include "controls/input/widgets/screens_support.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

namespace corvalin::controls {

bool SaveScreen(QWidget& window, const QString& folder, const QString& name) {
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

QString ScreensFolder(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argc > 0 ? argv[0] : "screens");
        return {};
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    return folder;
}

ScreensProgram::ScreensProgram(int& argc, char** argv)
    : app_(argc, argv), folder_(ScreensFolder(argc, argv)) {}

bool ScreensProgram::Save(QWidget& window, const QString& name) {
    const bool saved = SaveScreen(window, folder_, name);
    ok_ = ok_ && saved;
    return saved;
}

}  // namespace corvalin::controls
