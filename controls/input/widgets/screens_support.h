#pragma once
// What the screens programs share: their start-up, and rendering a window or dialog
// offscreen to a PNG named in words after what it shows.
//
//   int main(int argc, char** argv) {
//       controls::ScreensProgram program(argc, argv);
//       if (!program.Started()) return 2;
//       ...
//       program.Save(dialog, "report-picker");
//       return program.ExitCode();
//   }
#include <QApplication>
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

// A screens program's Qt application and output folder.
class ScreensProgram {
  public:
    ScreensProgram(int& argc, char** argv);
    // False when no output folder was given (usage is on stderr): the program returns 2.
    bool Started() const { return !folder_.isEmpty(); }
    const QString& Folder() const { return folder_; }
    // SaveScreen into the output folder; a failure is remembered for ExitCode.
    bool Save(QWidget& window, const QString& name);
    // 0 when every Save wrote its file, else 1.
    int ExitCode() const { return ok_ ? 0 : 1; }

  private:
    QApplication app_;
    QString folder_;
    bool ok_ = true;
};

}  // namespace corvalin::controls
