// Renders the configuration program's windows to PNG files: `cvconfig_screens OUTPUT_DIR`.
// Works on a fixture configuration in a data folder of its own (below $CORVALIN_COMMON_DATA,
// which scripts/screens points at a scratch folder) and a fake task manager, so no runner
// is needed.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include "config_app/shell/fixture/fixture.h"
#include "config_app/shell/main_presenter.h"
#include "config_app/shell/widgets/dialogs.h"
#include "config_app/shell/widgets/main_window.h"
#include "config_app/shell/widgets/panes.h"
#include "controls/input/prompter.h"
#include "controls/input/widgets/qt_prompter.h"
#include "controls/input/widgets/screens_support.h"
#include "engine/config/cv_config.h"
#include "engine/config/engine_state.h"
#include "platform/accounting/log_writer.h"
#include "service/shared_data.h"

using namespace corvalin;
using namespace corvalin::config_app;

namespace {

// Handles the queued events first, so that layout and repaint work left by the caller's last
// change is done before the widget is rendered. A picture that cannot be written is reported on
// stderr and gives false.
bool Grab(QWidget& widget, const QString& folder, const char* name) {
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    if (!widget.grab().save(path)) {
        std::cerr << "could not write " << path.toStdString() << "\n";
        return false;
    }
    return true;
}

// A dialog at its natural size.
bool Save(QWidget& widget, const QString& folder, const char* name) {
    widget.adjustSize();
    return Grab(widget, folder, name);
}

// The fixed size makes every picture of the window 1000 by 640, whatever size its content would
// ask for. The window stays shown afterwards, so the caller hides it when it is done.
bool SaveWindow(QWidget& widget, const QString& folder, const char* name) {
    widget.resize(1000, 640);
    widget.show();
    return Grab(widget, folder, name);
}

}  // namespace

int main(int argc, char** argv) {
    controls::ScreensProgram program(argc, argv);
    if (!program.Started()) return 2;
    QApplication::setOrganizationName(QStringLiteral("Corvalin-screens"));
    const QString& out = program.Folder();

    // An unset variable and an empty one count the same: both fall back to a folder below the
    // system's temporary folder.
    const char* common = std::getenv("CORVALIN_COMMON_DATA");
    std::filesystem::path base = common && *common
                                     ? std::filesystem::path(common)
                                     : std::filesystem::temp_directory_path() / "cvconfig-screens";
    // Everything below this folder is deleted, also when the path comes from the environment, so
    // the variable must name a folder whose content may be lost. A fresh folder keeps files of an
    // earlier run out of the pictures.
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base / "lib");
    // Written back so that the fallback folder, too, is what the rest of the process finds in the
    // variable. This has to come before the fixture writes its files and before the configuration
    // is asked for its paths.
    setenv("CORVALIN_COMMON_DATA", base.c_str(), 1);
    engine::SetEngineLibraryFolder(base / "lib");

    fixture::WriteConfiguration((base / "Harbour Supplies.qbc").string(),
                                (base / "mirror.db").string());
    fixture::WriteLogs();

    auto manager = std::make_shared<fixture::FakeTaskManager>();
    auto prompter = std::make_shared<controls::RecordingPrompter>();
    // Collects the result of each picture. The &= operator evaluates its right side even when ok
    // is already false, so one failed picture does not stop the others, and the failure shows in
    // the exit code: 1, where 2 means the program did not start.
    bool ok = true;
    {
        MainPresenter presenter(manager, prompter);
        MainWindow window(presenter);
        if (!window.Start()) {
            // The recording prompter keeps its messages in a list, so the reason for a failed
            // start is printed from there.
            for (const auto& m : prompter->messages) std::cerr << m.text << "\n";
            return 1;
        }
        // The main window on the task folder's list.
        window.SelectItem(presenter.FolderId(ekTaskFolder));
        ok &= SaveWindow(window, out, "main-window.png");
        // Takes the first task without a check, so the fixture has to hold at least one. The same
        // goes for logs[1] below, which needs two logs.
        window.SelectItem(presenter.Children(presenter.FolderId(ekTaskFolder))[0]->Id);
        ok &= SaveWindow(window, out, "main-window-task-pane.png");
        const auto logs = presenter.Children(presenter.FolderId(ekLogFolder));
        window.SelectItem(logs[1]->Id);  // the engine log
        ok &= SaveWindow(window, out, "main-window-log-entries.png");

        // The log entry view on the newest entry of the engine log.
        auto log = presenter.AllLogs().Item("Corvalin");
        // Entries are stored oldest first, so the newest has the last index: a log of 5 entries is
        // opened at index 4.
        LogEntryDialog entry(log, static_cast<int>(log->Entries.size()) - 1);
        ok &= Save(entry, out, "log-entry-view.png");

        // The engine log at the most lines the list shows, the newest first.
        {
            // The lines go into the log's file, not into the log object. The enclosing block
            // closes the stream, which puts all of them on disk before the window shows the log
            // again.
            std::ofstream lines(engine::CVConfig().LogPath(), std::ios::binary | std::ios::app);
            const com::OleDate day = com::OleDate::FromCivil(2024, 3, 16, 8, 0, 0);
            const int levels[] = {0, 1, -1};
            // Fills the log up to the limit, counting what it already holds: with 7 entries
            // present, 32760 lines are added.
            const int room = 32767 - static_cast<int>(log->Entries.size());
            for (int i = 0; i < room; ++i) {
                // Entries are 13 seconds apart. The index picks levels[2], which is -1, for
                // multiples of 7, otherwise levels[1] for multiples of 5, otherwise levels[0]. So
                // i = 0 and i = 35 give -1, i = 5 gives 1 and i = 1 gives 0.
                lines << accounting::LogWriter::FormatLine(
                             day.AddSeconds(i * 13), levels[i % 7 == 0 ? 2 : i % 5 == 0], "Poller",
                             "Task Hourly Refresh ran, entry " + std::to_string(i + 1))
                      << "\r\n";
            }
        }
        // The selection leaves the log and returns, so that the log is selected anew after its
        // file has grown.
        window.SelectItem(presenter.RootId());
        window.SelectItem(logs[1]->Id);
        ok &= SaveWindow(window, out, "main-window-long-log.png");

        // The scheduler pane in each state.
        window.SelectItem(presenter.RootId());
        const struct {
            int32_t state;
            const char* name;
        } states[] = {{service::cvStateIdle, "scheduler-pane-stopped.png"},
                      {service::cvStateRunning, "scheduler-pane-running.png"},
                      {service::cvStatePaused, "scheduler-pane-paused.png"},
                      {service::cvStateExecutingTask, "scheduler-pane-busy.png"}};
        for (const auto& s : states) {
            // Setting the fake's field tells nobody, so the pane's presenter is asked to take over
            // the state before each picture.
            manager->state = s.state;
            presenter.Scheduler().SetState();
            // As the pane stands in the window: resizing it here would leave each state at
            // another size.
            ok &= Grab(*window.SchedulerPane(), out, s.name);
        }

        // The main window during a run started from it.
        manager->state = service::cvStateIdle;
        presenter.RunTask(fixture::kPopulateTask);
        bool cancel = false;
        // The presenter's event handlers are called directly, standing in for the events of a real
        // run. The counts are named variables because the handler takes them by reference.
        presenter.OnTablePopulate("Customer", cancel);
        int32_t current = 1234, total = 10000;
        presenter.OnRecordProcessed(current, total, cancel);
        ok &= SaveWindow(window, out, "main-window-during-run.png");
        manager->state = service::cvStateIdle;
        // Ends the run begun by RunTask, so the presenter is no longer in a run when the dialogs
        // below are made.
        presenter.OnTaskComplete();

        // The launcher can be null because the dialog is only drawn here and Send is not called.
        SendLogsPresenter sender(presenter.AllLogs(), *presenter.Config(), prompter, nullptr);
        SendLogsDialog mail(sender);
        ok &= Save(mail, out, "send-log-files.png");
        StartupNoticeDialog notice;
        ok &= Save(notice, out, "startup-notice.png");
        AboutDialog about;
        ok &= Save(about, out, "about.png");
        window.hide();
    }

    // The start's warning over a file with many entries the settings leave out: the short
    // message, then with its details shown.
    {
        const std::filesystem::path file = engine::CVConfig().ConfigPath();
        std::string text;
        {
            std::ifstream in(file, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::string entries;
        // The character reference is one past U+10FFFF, the last Unicode code point, so it is not
        // a legal XML character and makes each of the 18 entries unusable.
        for (int i = 1; i <= 18; ++i)
            entries += "<Task Name=\"Nightly " + std::to_string(i) + "&#x110000;\"/>\r\n";
        // The entries go directly before the closing tag, which makes them the last children of
        // the Tasks element. Without that tag there is nothing to show and the program ends with
        // 1.
        const size_t tasksEnd = text.find("</Tasks>");
        if (tasksEnd == std::string::npos) return 1;
        text.insert(tasksEnd, entries);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the presenter below reads it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

        MainPresenter presenter(manager, std::make_shared<controls::QtPrompter>());
        MainWindow window(presenter);
        window.resize(1000, 640);
        window.show();
        bool shown = false;
        // Start does not return while the modal warning is open, so the pictures are taken by a
        // timer callback that runs in the box's own event loop. Until a message box is the active
        // modal widget, the callback queues itself again every 20 ms.
        std::function<void()> shoot = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                QTimer::singleShot(20, shoot);
                return;
            }
            shown = true;
            ok &= Grab(*box, out, "left-out-entries-warning.png");
            // The button that unfolds the details has the action role in a QMessageBox. It is
            // clicked only after the first picture, and the click on OK comes last because it
            // closes the box and lets Start go on.
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::ActionRole) button->click();
            ok &= Grab(*box, out, "left-out-entries-warning-details.png");
            box->button(QMessageBox::Ok)->click();
        };
        QTimer::singleShot(0, shoot);
        // Start has to stand on the left: the callback sets shown while Start is running. A start
        // that succeeds without any warning therefore counts as a failure.
        ok &= window.Start() && shown;
        window.hide();
    }
    return ok ? 0 : 1;
}
