// The settings editor's face over its presenter, offscreen.
#include "extensions/ftp/widgets/config_widget.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/qt_environment.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace corvalin::ftp {
namespace {

// Registered while the program's globals are initialised, before any test runs, since Qt widgets
// need an application object first. GoogleTest takes ownership of the environment.
const auto* const gQt = ::testing::AddGlobalTestEnvironment(
    new corvalin::testing::QtEnvironment("extensions_ftp_widget_tests"));

TEST(ConfigWidget, EditShowsTheFieldsAndSaveTakesThemBack) {
    corvalin::testing::TempDir dir;
    // The widget and the test share one presenter: the test sets its callbacks and prompter
    // directly, while input goes in through the widget's controls.
    auto config = std::make_shared<Config>();
    config->Parameters().SetKeyFile(dir.file("Corvalin.key"));
    ConfigWidget widget(config);
    auto prompter = std::make_shared<controls::RecordingPrompter>();
    config->SetPrompter(prompter);
    std::vector<std::string> saved;
    int cancels = 0;
    config->Save = [&](std::string& xml) { saved.push_back(xml); };
    config->Cancel = [&] { ++cancels; };

    std::string task = "Nightly FTP";
    // Password, RemoteFolder and DeleteFiles are left out on purpose; Edit accepts parameters that
    // lack them.
    std::string xml = "<Parameters><Host>h</Host><UserId>u</UserId><LocalPath>" +
                      dir.path().string() +
                      "</LocalPath><TimeOut>30</TimeOut><Upload>False</Upload></Parameters>";
    EXPECT_EQ(widget.Edit(task, xml), "");
    EXPECT_EQ(widget.Label3->text().toStdString(), "Nightly FTP");
    EXPECT_EQ(widget.txtHost->text().toStdString(), "h");
    EXPECT_EQ(widget.txtuser->text().toStdString(), "u");
    // Upload is False in the XML, and the form shows that as the download option being checked.
    EXPECT_TRUE(widget.optDownload->isChecked());
    EXPECT_EQ(widget.txtPassword->echoMode(), QLineEdit::Password);

    // The refusal leaves the form usable, so the same widget is corrected and saved further down.
    widget.txtHost->clear();
    widget.cmdSave->click();
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(prompter->messages[0].text, "Host name cannot be blank");
    EXPECT_TRUE(saved.empty());

    widget.txtHost->setText("ftp.example.com");
    widget.txtFolder->setText("in");
    // Upload was loaded as False and DeleteFiles was absent, so the true values read back below
    // can come only from these two controls.
    widget.optUpload->setChecked(true);
    widget.chkDelete->setChecked(true);
    widget.cmdSave->click();
    ASSERT_EQ(saved.size(), 1u);
    // A separate Instance with the same key file reads the XML, so the check does not depend on
    // the presenter's state.
    Instance read;
    read.SetKeyFile(dir.file("Corvalin.key"));
    read.FromDOM(saved[0]);
    EXPECT_EQ(read.Host, "ftp.example.com");
    EXPECT_EQ(read.RemoteFolder, "in");
    // No control was touched for the time-out; 30 is carried from the loaded XML through the save.
    EXPECT_EQ(read.TimeOut, 30);
    EXPECT_TRUE(read.Upload);
    EXPECT_TRUE(read.DeleteFiles);

    // The chosen folder has to travel back as well: the click goes to the presenter, and its new
    // path must appear in the line edit.
    config->BrowseForFolder = [](const std::string&) -> std::optional<std::string> {
        return std::string("/picked");
    };
    widget.cmdBrowse->click();
    EXPECT_EQ(widget.txtPath->text().toStdString(), "/picked");

    widget.cmdCancel->click();
    EXPECT_EQ(cancels, 1);
}

// "~/" at the start of the typed local path is the home folder: the folder is checked and
// stored under its full path, which the runner reads as it stands.
TEST(ConfigWidget, ALocalPathTypedFromTheHomeFolderIsTaken) {
    corvalin::testing::TempDir dir;
    corvalin::testing::ScopedEnv env;
    // HOME points into the temporary folder, so "~/outbox" means the folder created on the next
    // line and the real home is left alone.
    env.Set("HOME", dir.path().c_str());
    std::filesystem::create_directories(dir.path() / "outbox");
    auto config = std::make_shared<Config>();
    config->Parameters().SetKeyFile(dir.file("Corvalin.key"));
    ConfigWidget widget(config);
    auto prompter = std::make_shared<controls::RecordingPrompter>();
    config->SetPrompter(prompter);
    std::vector<std::string> saved;
    config->Save = [&](std::string& xml) { saved.push_back(xml); };
    std::string task = "Nightly FTP";
    std::string xml = "<Parameters><Host>h</Host></Parameters>";
    widget.Edit(task, xml);

    widget.txtPath->setText("~/missing");
    widget.cmdSave->click();
    ASSERT_EQ(prompter->messages.size(), 1u);
    // The message names the expanded path: "~/missing" is reported as the temporary folder
    // followed by "/missing", which shows that the expansion comes before the check.
    EXPECT_EQ(prompter->messages[0].text, "path not found: " + (dir.path() / "missing").string());
    EXPECT_TRUE(saved.empty());

    widget.txtPath->setText("~/outbox");
    widget.cmdSave->click();
    ASSERT_EQ(saved.size(), 1u);
    Instance read;
    read.SetKeyFile(dir.file("Corvalin.key"));
    read.FromDOM(saved[0]);
    // The stored path is the full one, with no "~" left for the reader to resolve.
    EXPECT_EQ(read.LocalPath, (dir.path() / "outbox").string());
}

}  // namespace
}  // namespace corvalin::ftp
