#include "controls/accounting/widgets/library_help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace corvalin::controls {

void OpenLibraryHelp(Prompter& prompter) {
    const QString file = QDir(QCoreApplication::applicationDirPath()).filePath("Help/feltmoor.chm");
    if (QFileInfo::exists(file) && QDesktopServices::openUrl(QUrl::fromLocalFile(file))) return;
    prompter.ShowMessage("The help file " + file.toStdString() + " cannot be opened.", "",
                         MessageIcon::Critical, MessageButtons::Ok);
}

}  // namespace corvalin::controls
