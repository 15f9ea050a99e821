#include "config_app/shell/widgets/icons.h"

#include <map>

#include <QApplication>
#include <QStyle>

// The picture is compiled into this static library, where no code refers to it: unless it is
// registered by name, the linker leaves it out of the program and the icon is empty.
static void InitProgramResources() {
    Q_INIT_RESOURCE(cvconfig);
}

namespace corvalin::config_app {
namespace {

QIcon Themed(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name),
                            QApplication::style()->standardIcon(fallback));
}

QIcon MakeImageIcon(int image) {
    switch (image) {
        case 2:
            return Themed("folder-database", QStyle::SP_DirIcon);  // Databases
        case 3:
            return Themed("folder-templates", QStyle::SP_DirIcon);  // Tasks
        case 4:
            return Themed("x-office-document", QStyle::SP_FileIcon);  // company file
        case 9:
            return Themed("media-playback-start", QStyle::SP_MediaPlay);  // run, report task
        case 10:
            return Themed("application-x-sqlite3", QStyle::SP_DriveHDIcon);
        case 11:
            return Themed("network-server-database", QStyle::SP_DriveNetIcon);
        case 12:
            return Themed("network-server", QStyle::SP_DriveNetIcon);
        case 13:
            return Themed("view-refresh", QStyle::SP_BrowserReload);  // root, refresh
        case 14:
            return Themed("text-x-generic", QStyle::SP_FileDialogDetailedView);  // log
        case 15:
            return Themed("folder-documents", QStyle::SP_DirIcon);  // Logs
        case 16:
            return Themed("dialog-error", QStyle::SP_MessageBoxCritical);
        case 17:
            return Themed("dialog-information", QStyle::SP_MessageBoxInformation);
        case 18:
            return Themed("dialog-warning", QStyle::SP_MessageBoxWarning);
        case 19:
            return Themed("go-down", QStyle::SP_ArrowDown);  // populate
        case 20:
            return Themed("view-refresh", QStyle::SP_BrowserReload);  // refresh
        case 21:
            return Themed("go-up", QStyle::SP_ArrowUp);  // update
        case 22:
            return Themed("system-switch-user", QStyle::SP_BrowserReload);  // full sync
        case 23:
            return Themed("application-x-addon", QStyle::SP_FileLinkIcon);  // extension
        default:
            break;
    }
    return QIcon();
}

// One icon per picture for the program's run: a theme lookup of a name the desktop's theme
// lacks searches every theme folder again, and a list of a long log asks once a row.
std::map<int, QIcon>& Made() {
    static std::map<int, QIcon> made;
    return made;
}

// The icons hold the application's pixmaps and style: they go with it, not at exit.
void ForgetMade() {
    Made().clear();
}

}  // namespace

QIcon ImageIcon(int image) {
    std::map<int, QIcon>& made = Made();
    if (auto found = made.find(image); found != made.end()) return found->second;
    if (made.empty()) qAddPostRoutine(ForgetMade);
    return made.emplace(image, MakeImageIcon(image)).first->second;
}

QIcon ProgramIcon() {
    static const bool registered = (InitProgramResources(), true);
    (void)registered;
    return QIcon::fromTheme(QStringLiteral("cvconfig"), QIcon(QStringLiteral(":/cvconfig.svg")));
}

}  // namespace corvalin::config_app
