#pragma once
// What the screens programs share: render a window or dialog offscreen to a PNG named in
// words after what it shows.
#include <QString>

class QWidget;

namespace corvalin::controls {

// Shows `window` (sized to its hint when it has no size yet), lets it lay itself out and
// writes `<folder>/<name>.png`. False, with a line on stderr, when the file cannot be
// written.
bool SaveScreen(QWidget& window, const QString& folder, const QString& name);

// The output folder of a screens program (its one argument), made when missing; empty
// (with usage on stderr) when no argument was given.
QString ScreensFolder(int argc, char** argv);

}  // namespace corvalin::controls
