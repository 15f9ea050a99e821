#pragma once
// The pictures of the main window's image list, by the numbers the explorer uses: theme
// icons with the style's standard pictures as fallback.
#include <QIcon>

namespace corvalin::config_app {

// An empty icon for -1 and unknown numbers.
QIcon ImageIcon(int image);
// The program's own icon.
QIcon ProgramIcon();

}  // namespace corvalin::config_app
