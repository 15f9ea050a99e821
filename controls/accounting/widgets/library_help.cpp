/*
 * Opens the help file that lies beside the program, after checking that it exists.
 */
#include "controls/accounting/widgets/library_help.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "controls/input/widgets/view_support.h"

namespace corvalin::controls {

void OpenLibraryHelp(QObject* owner, std::shared_ptr<Prompter> prompter) {
    const QString file = QDir(QCoreApplication::applicationDirPath()).filePath("Help/feltmoor.chm");
    // Prompter and path are captured by value, because the callback is handed to the opener and
    // may be needed after this function has returned.
    auto refuse = [prompter, path = file.toStdString()](const std::string& reason) {
        if (prompter) {
            prompter->ShowMessage("The help file " + path + " cannot be opened: " + reason + ".",
                                  "", MessageIcon::Critical, MessageButtons::Ok);
        }
    };
    if (!QFileInfo::exists(file)) {
        refuse("it is missing");
        return;
    }
    OpenWithDesktop(owner, file, refuse);
}

}  // namespace corvalin::controls
