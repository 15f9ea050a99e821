#pragma once
// The pictures of the main window's image list, by the numbers the explorer uses: theme
// icons with the style's standard pictures as fallback.
#include <QIcon>

namespace corvalin::config_app {

// An empty icon for -1 and unknown numbers. Each number is made once and shared (copies of
// one QIcon), so a list shows any number of rows without looking a picture up again.
QIcon ImageIcon(int image);
// The program's own icon.
QIcon ProgramIcon();

}  // namespace corvalin::config_app
