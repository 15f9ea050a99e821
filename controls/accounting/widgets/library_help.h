#pragma once
// The library's help file ("Help/feltmoor.chm" beside the program), opened with the desktop's
// viewer; a file that is missing or cannot be opened is said through the prompter.
#include <memory>

#include "controls/input/prompter.h"

namespace corvalin::controls {

void OpenLibraryHelp(Prompter& prompter);

}  // namespace corvalin::controls
