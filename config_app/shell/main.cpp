// cvconfig: the configuration program. One instance per user: a second start hands over to
// the first window (which comes to the front) and ends.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "config_app/common/editor_registry.h"
#include "config_app/common/globals.h"
#include "config_app/shell/main_presenter.h"
#include "config_app/shell/program_support.h"
#include "config_app/shell/task_manager.h"
#include "config_app/shell/widgets/icons.h"
#include "config_app/shell/widgets/main_window.h"
#include "controls/input/widgets/qt_prompter.h"
#include "platform/os/single_instance.h"
#include "service/cv_manager.h"
#ifdef CORVALIN_HAVE_TASK_EDITORS
#include "config_app/task_editors/widgets/task_editors_registration.h"
#endif
#ifdef CORVALIN_HAVE_DATABASE_EDITORS
#include "config_app/database_editors/widgets/register_database_editors.h"
#endif
#ifdef CORVALIN_HAVE_EXTENSION_EDITORS
#include "config_app/extension_editors/widgets/register_extension_editors.h"
#endif

using namespace corvalin;
using namespace corvalin::config_app;

namespace {

QtMessageHandler toolkitHandler = nullptr;

// The toolkit ends a program that finds no display to show its window on with an abort: the
// program says why and ends as a failed start instead.
void NoAbortAtStart(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        toolkitHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "cvconfig: cannot start: %s\n", message.toLocal8Bit().constData());
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything that needs a display.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (AsksForUsage(arguments)) {
        std::fputs(ProgramUsage().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (const std::string fault = ArgumentFault(arguments); !fault.empty()) {
        std::fprintf(stderr, "cvconfig: %s\n%s", fault.c_str(), ProgramUsage().c_str());
        return 2;
    }
    // The toolkit reads most of its options only as two words: "-platform=offscreen" would
    // be passed over and the window opened on the real display.
    std::vector<std::string> toolkitWords = ToolkitArguments(arguments);
    toolkitWords.insert(toolkitWords.begin(), argv[0]);
    std::vector<char*> toolkitArgv;
    for (std::string& word : toolkitWords) toolkitArgv.push_back(word.data());
    toolkitArgv.push_back(nullptr);
    int toolkitArgc = static_cast<int>(toolkitWords.size());
    toolkitHandler = qInstallMessageHandler(NoAbortAtStart);
    QApplication app(toolkitArgc, toolkitArgv.data());
    qInstallMessageHandler(toolkitHandler);
    QApplication::setApplicationName(QStringLiteral("cvconfig"));
    QApplication::setOrganizationName(QStringLiteral("Corvalin"));
    QApplication::setApplicationVersion(QStringLiteral(CORVALIN_CONFIG_VERSION));
    QApplication::setWindowIcon(ProgramIcon());
    auto prompter = std::make_shared<controls::QtPrompter>();
    controls::SetDefaultPrompter(prompter);

    std::unique_ptr<os::SingleInstance> instance;
    try {
        instance = std::make_unique<os::SingleInstance>("cvconfig");
    } catch (const std::exception& e) {
        // Its lock lives in the user's data folder: a folder that cannot be used gets the
        // same message as any other file of the data folder.
        prompter->ShowMessage(StartupFailureText(e), kProgramTitle, controls::MessageIcon::Critical,
                              controls::MessageButtons::Ok);
        return 1;
    }
    if (!instance->IsFirst()) {
        // A first instance that does not take the message is stuck: end quietly, with a
        // status that says so.
        return instance->SendToFirst("activate") ? 0 : 2;
    }

    service::RegisterServiceClasses();
#ifdef CORVALIN_HAVE_TASK_EDITORS
    RegisterTaskEditors(Editors());
#endif
#ifdef CORVALIN_HAVE_DATABASE_EDITORS
    RegisterDatabaseEditors(Editors());
#endif
#ifdef CORVALIN_HAVE_EXTENSION_EDITORS
    RegisterExtensionEditors(Editors());
#endif

    std::shared_ptr<service::CVManager> manager;
    try {
        manager = std::make_shared<service::CVManager>();
    } catch (const std::exception& e) {
        prompter->ShowMessage(StartupFailureText(e), kProgramTitle, controls::MessageIcon::Critical,
                              controls::MessageButtons::Ok);
        return 1;
    }
    auto port = std::make_shared<CVManagerPort>(manager);
    int status = 0;
    {
        std::unique_ptr<MainPresenter> presenter;
        try {
            presenter = std::make_unique<MainPresenter>(port, prompter);
        } catch (const std::exception& e) {
            prompter->ShowMessage(StartupFailureText(e), kProgramTitle,
                                  controls::MessageIcon::Critical, controls::MessageButtons::Ok);
            return 1;
        }
        presenter->ServiceManager = manager;
        MainWindow window(*presenter);
        presenter->Hooks.sendUsageReport = [] { SendUsageReport(); };
        presenter->Hooks.connectManager = [port](ManagerEvents* events) { port->Connect(events); };

        QTimer messages;
        QObject::connect(&messages, &QTimer::timeout, &window, [&] {
            for (const std::string& message : instance->ReceiveMessages()) {
                if (message == "activate") window.BringToFront();
            }
        });
        messages.start(250);

        window.show();
        QTimer::singleShot(0, &window, [&] {
            if (!window.Start()) QApplication::exit(1);
        });
        status = QApplication::exec();
        port->Connect(nullptr);
    }
    FinishUsageReport();
    return status;
}
