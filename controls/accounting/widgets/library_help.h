#pragma once
// The library's help file ("Help/feltmoor.chm" beside the program), opened with the desktop's
// viewer; a file that is missing or that the desktop cannot show is said through the
// prompter, naming the file. `owner` keeps the viewer's opener while it starts.
#include <memory>

#include "controls/input/prompter.h"

class QObject;

namespace corvalin::controls {

void OpenLibraryHelp(QObject* owner, std::shared_ptr<Prompter> prompter);

}  // namespace corvalin::controls
