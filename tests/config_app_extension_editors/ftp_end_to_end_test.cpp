// Offscreen, end to end: the FTP extension is registered from its description file, an FTP
// task is created through the FTP face that the settings host gets from the face plug-in,
// edited again, and the task engine runs it against a loopback FTP server.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>

#include <gtest/gtest.h>

#include "config_app/extension_editors/extension_registry.h"
#include "config_app/extension_editors/extension_task_editor.h"
#include "config_app/extension_editors/widgets/extension_task_window.h"
#include "controls/input/widgets/qt_prompter.h"
#include "engine/config/cv_config.h"
#include "engine/run/back_worker.h"
#include "tests/engine_run/run_test_support.h"
#include "tests/extensions_ftp/ftp_test_support.h"

namespace corvalin::config_app {
namespace {

namespace fs = std::filesystem;

QPushButton* Button(QWidget& window, const QString& text) {
    for (auto* button : window.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

TEST(FtpEndToEnd, RegisterCreateEditAndRun) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QApplication app(argc, argv);
    engine::testing::RunEnv env;
    ftp::testing::FtpServer server;
    const fs::path local = env.Root() / "local";
    fs::create_directories(local);
    ftp::testing::WriteFile(server.root() / "out" / "orders.csv", "1,2,3");
    auto config = std::make_shared<engine::CVConfig>();
    ASSERT_EQ(config->Load(), 0);
    auto quiet = std::make_shared<controls::RecordingPrompter>();
    ExtensionRegistry registry(config, quiet);
    registry.Open();
    // No trusted plug-in offers its classes yet: refused, and said so.
    EXPECT_FALSE(registry.Load(CVFTP_DESCRIPTION_FILE));
    ASSERT_FALSE(quiet->messages.empty());
    EXPECT_NE(quiet->messages.back().text.find(
                  "Extension FTP cannot be loaded: no trusted plug-in offers \"cvFTP.Run\""),
              std::string::npos)
        << quiet->messages.back().text;
    EXPECT_EQ(config->Extensions()->Count(), 0);

    // The program's plug-in folder: the extension and its face.
    for (const char* file :
         {CVFTP_PLUGIN_LIBRARY, CVFTP_PLUGIN_FILE, CVFTP_FACE_LIBRARY, CVFTP_FACE_FILE})
        fs::copy_file(file, env.PluginFolder() / fs::path(file).filename());
    // The face's messages go to a Qt prompter, as in the program.
    controls::SetDefaultPrompter(std::make_shared<controls::QtPrompter>());

    ASSERT_TRUE(registry.Load(CVFTP_DESCRIPTION_FILE)) << quiet->messages.back().text;
    ASSERT_TRUE(registry.Ok());

    // The settings host fills the face as a user would and saves.
    int faceShown = 0;
    std::string password = ftp::testing::kPassword;
    ExtensionTaskServices services;
    services.prompter = quiet;
    services.editParams = [&](engine::CVTask& task, engine::CVExtension& extension) {
        SettingsHostWindow host(nullptr);
        host.Prepare(task, extension);
        ++faceShown;
        // The face names the task, a new one by the name typed so far.
        bool named = false;
        for (auto* label : host.findChildren<QLabel*>()) named = named || label->text() == "Fetch";
        EXPECT_TRUE(named) << "the face does not show the task's name";
        auto boxes = host.findChildren<QLineEdit*>();
        EXPECT_EQ(boxes.size(), 5);
        if (boxes.size() != 5) return std::string();
        if (faceShown == 1) {
            boxes[0]->setText(QString::fromStdString(server.host()));
            boxes[1]->setText(ftp::testing::kUser);
            boxes[2]->setText(QString::fromStdString(password));
            boxes[3]->setText(QString::fromStdString(local.string()));
            boxes[4]->setText("out");
        } else {
            // The second edit shows what the first saved, the password included.
            EXPECT_EQ(boxes[0]->text().toStdString(), server.host());
            EXPECT_EQ(boxes[2]->text().toStdString(), password);
        }
        for (auto* option : host.findChildren<QRadioButton*>())
            if (option->text() == "Download Files") option->setChecked(true);
        Button(host, "Save")->click();
        EXPECT_TRUE(host.Host().Ended());
        return host.Host().Result();
    };
    ExtensionTaskEditor editor(*config, services);
    ASSERT_TRUE(editor.BeginAdd("FTP"));
    editor.Name = "Fetch";
    editor.EditParameters();
    ASSERT_EQ(faceShown, 1);
    ASSERT_TRUE(editor.Save());
    auto task = editor.Result();
    ASSERT_NE(task, nullptr);
    EXPECT_NE(task->Parameters.find("<Password>cvsec1:"), std::string::npos);
    config->Tasks()->AddExisting(task);
    ASSERT_EQ(config->Save(), 0);

    ASSERT_TRUE(editor.BeginEdit("Fetch"));
    editor.EditParameters();
    ASSERT_TRUE(editor.Save());
    EXPECT_EQ(faceShown, 2);

    auto worker = std::make_shared<engine::BackWorker>();
    worker->Operation = engine::cvOperExtension;
    worker->TaskName = "Fetch";
    std::vector<std::string> errors;
    int done = 0;
    com::ScopedConnection a = worker->WorkDone.Connect([&] { ++done; });
    com::ScopedConnection b =
        worker->WorkError.Connect([&](std::string& text) { errors.push_back(text); });
    worker->ExecuteBackground();
    EXPECT_EQ(errors, std::vector<std::string>{});
    EXPECT_EQ(done, 1);
    EXPECT_EQ(ftp::testing::ReadFile(local / "orders.csv"), "1,2,3");
}

}  // namespace
}  // namespace corvalin::config_app
