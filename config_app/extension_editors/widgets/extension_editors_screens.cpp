// Renders the extension editors and the settings dialogs to PNG files: the task type
// chooser, the extension registry dialog (an extension shown), the options dialog and the
// mail settings dialog.
#include <QWidget>

#include "config_app/extension_editors/extension_registry.h"
#include "config_app/extension_editors/extension_task_editor.h"
#include "config_app/extension_editors/mail_settings.h"
#include "config_app/extension_editors/options_dialog.h"
#include "config_app/extension_editors/task_type_chooser.h"
#include "config_app/extension_editors/widgets/extension_registry_window.h"
#include "config_app/extension_editors/widgets/extension_task_window.h"
#include "config_app/extension_editors/widgets/mail_settings_window.h"
#include "config_app/extension_editors/widgets/options_window.h"
#include "config_app/extension_editors/widgets/task_type_chooser_window.h"
#include "controls/input/prompter.h"
#include "controls/input/widgets/screens_support.h"
#include "engine/config/cv_config.h"
#include "platform/com/object_registry.h"
#ifdef CORVALIN_SCREENS_FTP_FACE
#include "extensions/ftp/config.h"
#include "extensions/ftp/widgets/config_widget.h"
#endif

using namespace corvalin;
using namespace corvalin::config_app;

namespace {

#ifdef CORVALIN_SCREENS_FTP_FACE
// The FTP face as its plug-in makes it; this program registers both classes itself so that
// it needs no plug-in folder.
class FtpFace : public com::SettingsFace {
  public:
    explicit FtpFace(ftp::ConfigWidget* widget) : widget_(widget) {}
    QWidget* Widget() override { return widget_; }
    std::string Edit(std::string& name, std::string& xml) override {
        return widget_->Edit(name, xml);
    }

  private:
    // Not owned here: the widget is made with a Qt parent, which deletes it.
    ftp::ConfigWidget* widget_;
};
class FtpFaceMaker : public com::SettingsFaceMaker {
  public:
    std::unique_ptr<com::SettingsFace> MakeFace(std::shared_ptr<com::ComObject> settings,
                                                QWidget* parent) override {
        // The cast gives a null settings pointer when the object is not an ftp::Config.
        return std::make_unique<FtpFace>(
            new ftp::ConfigWidget(std::dynamic_pointer_cast<ftp::Config>(settings), parent));
    }
};
#endif

}  // namespace

// Builds one sample configuration in memory and feeds it to each dialog in turn, filling the data
// a dialog shows before that dialog is prepared. Each window is declared after the logic object it
// refers to, so it is also destroyed before it.
int main(int argc, char** argv) {
    controls::ScreensProgram program(argc, argv);
    // Nothing can be rendered without a started program, so this ends with its own code before any
    // window is made.
    if (!program.Started()) return 2;

    auto config = std::make_shared<engine::CVConfig>();
    // This single extension supplies the second row of the chooser and the first row of the
    // registry.
    auto ftp = config->Extensions()->Add("FTP");
    ftp->Description = "Uploads or downloads the files of a folder over FTP";
    ftp->ConfigProgId = "cvFTP.Config";
    ftp->RunProgId = "cvFTP.Run";
    ftp->LogFileUsage = engine::cvLogFileUsagePerTask;
    // One prompter is shared by the dialogs that can raise messages.
    auto prompter = std::make_shared<controls::RecordingPrompter>();

    // No callbacks are needed because Next is never called; only the list and the description are
    // pictured.
    TaskTypeChooser chooser(*config, nullptr, nullptr);
    TaskTypeChooserWindow chooserWindow(chooser, nullptr);
    chooserWindow.Prepare();
    // Row 0 is the fixed "Database Sync" entry, so row 1 is the FTP extension and its description
    // is shown.
    chooserWindow.SelectRow(1);
    program.Save(chooserWindow, "task-type-chooser");

    ExtensionRegistry registry(config, prompter,
                               [](const std::string&, std::string&) { return true; });
    // The file picker returns an empty path, which the window takes as no file chosen, so no file
    // dialog can open.
    ExtensionRegistryWindow registryWindow(registry, nullptr, [] { return std::string(); });
    registryWindow.Prepare();
    registryWindow.SelectRow(0);
    program.Save(registryWindow, "extension-registry");

    auto& stored = *config->MailConfig();
    // Stored before the mail window is prepared, because MailSettings copies the configuration
    // when it opens. The user id also matters for the picture: a filled one ticks the login box.
    stored.Server = "mail.example.com";
    stored.UserId = "corvalin";
    stored.Password = "secret";
    stored.Recipients = "accounts@example.com";
    stored.Subject = "Corvalin task errors";
    MailSettings mail(*config, prompter);
    MailSettingsWindow mailWindow(mail, nullptr);
    mailWindow.Prepare(false);
    program.Save(mailWindow, "mail-settings");

    // Set before the options are shown, so that the mail server choice appears selected and its
    // Configure button can be enabled.
    config->MailConfig()->UserServer = true;
    OptionsDialog options(*config, mail, prompter, nullptr, nullptr);
    OptionsWindow optionsWindow(options, nullptr);
    optionsWindow.Prepare();
    program.Save(optionsWindow, "options");
#ifdef CORVALIN_SCREENS_FTP_FACE
    // The registry makes objects by class name, so both classes have to be registered before the
    // settings host below asks for the settings object and its face.
    com::ObjectRegistry::Instance().Register<ftp::Config>(ftp::kConfigProgID);
    com::ObjectRegistry::Instance().Register<FtpFaceMaker>(ftp::kConfigFaceProgID);
    auto task = config->Tasks()->Add("Nightly FTP");
    task->Operation = engine::cvOperExtension;
    task->ExtensionName = "FTP";
    task->Parameters =
        "<Parameters><Host>ftp.example.com</Host><UserId>corvalin</UserId><Password></Password>"
        "<LocalPath>/srv/exports</LocalPath><TimeOut>0</TimeOut><RemoteFolder>in</RemoteFolder>"
        "<Upload>True</Upload><DeleteFiles>False</DeleteFiles></Parameters>";
    task->RepeatUnits = engine::cvRptDaily;
    task->RepeatInterval = 1;
    // Day zero of an OLE date is 30 December 1899, so this value is a time of day alone: 02:30, or
    // about 0.104 of a day.
    task->StartTime = com::OleDate::FromCivil(1899, 12, 30, 2, 30, 0);
    ExtensionTaskServices services;
    services.prompter = prompter;
    ExtensionTaskEditor editor(*config, services);
    ExtensionTaskWindow taskWindow(editor, nullptr);
    // The name must match the task added above. The edit begins before Push so that the window has
    // the task's values to show.
    editor.BeginEdit("Nightly FTP");
    taskWindow.Push();
    program.Save(taskWindow, "extension-task-editor");
    SettingsHostWindow host(nullptr);
    host.Prepare(*task, *ftp);
    program.Save(host, "extension-task-parameters-ftp");
#endif
    return program.ExitCode();
}
