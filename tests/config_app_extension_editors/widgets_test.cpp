// The Qt faces over their presenters, offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "config_app/extension_editors/mail_settings.h"
#include "config_app/extension_editors/options_dialog.h"
#include "config_app/extension_editors/widgets/extension_task_window.h"
#include "config_app/extension_editors/widgets/mail_settings_window.h"
#include "config_app/extension_editors/widgets/options_window.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"
#include "tests/engine_run/run_test_support.h"

namespace corvalin::config_app {
namespace {

// Operates the options, mail and extension task windows through their controls and checks what
// reaches the presenter and the configuration. Prepare or Push fills the controls from the
// presenter, so a test calls it after setting up the values and before touching a control.
// Controls are found by caption or by position among their kind, so a changed caption or an added
// box needs a change here; Button gives null when no caption matches exactly. The QApplication is
// declared before the windows because Qt needs it to outlive them.
QPushButton* Button(QWidget& window, const QString& text) {
    for (auto* button : window.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

TEST(ExtensionEditorsWidgets, OptionsAndMailFacesFollowTheirPresenters) {
    // QApplication keeps references to argc and argv, so both are locals that live as long as it
    // does.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QApplication app(argc, argv);
    engine::testing::RunEnv env;
    engine::CVConfig config;
    auto prompter = std::make_shared<controls::RecordingPrompter>();
    MailSettings mail(config, prompter);
    OptionsDialog options(config, mail, prompter, nullptr, nullptr);
    OptionsWindow window(options, nullptr);
    config.BlockSize = 7;
    window.Prepare();
    auto boxes = window.findChildren<QLineEdit*>();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0]->text(), "7");
    EXPECT_FALSE(boxes[1]->isEnabled());
    EXPECT_FALSE(Button(window, "Configure...")->isEnabled());
    // The box takes the bad value as typed and the presenter refuses it on Save, so the
    // configuration keeps 7.
    boxes[0]->setText("-1");
    Button(window, "Save")->click();
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(prompter->messages[0].text, "Invalid block size");
    EXPECT_EQ(config.BlockSize, 7);

    MailSettingsWindow mailWindow(mail, nullptr);
    config.MailConfig()->UserId = "me";
    mailWindow.Prepare(false);
    QCheckBox* login = mailWindow.findChild<QCheckBox*>();
    ASSERT_TRUE(login->isChecked());
    auto mailBoxes = mailWindow.findChildren<QLineEdit*>();
    EXPECT_TRUE(mailBoxes[1]->isEnabled());
    login->setChecked(false);
    EXPECT_FALSE(mailBoxes[1]->isEnabled());
    EXPECT_EQ(mailBoxes[2]->echoMode(), QLineEdit::Password);
}

// Settings the file holds with references to no character, saved from the mail window and
// the options window without a change: each comes back byte for byte, where a box alone
// would give other characters for them.
TEST(ExtensionEditorsWidgets, ValuesLeftAsTheyWereAreSavedAsTheyWereRead) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QApplication app(argc, argv);
    engine::testing::RunEnv env;
    const std::string file = engine::CVConfig().ConfigPath();
    const auto read = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    {
        // The block closes the file before Load reads it. Each reference names no character:
        // x110000 is one past the last code point, xD800 is a surrogate, and x100000041 does not
        // fit 32 bits, where cutting it off would give x41, the letter A. The two spellings 0 and
        // 00 check that the digits are kept as written.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "<CorvalinConfig><OverrideQBXMLVersion>13.0&#x110000;</OverrideQBXMLVersion>"
               "<MailConfig><UserServer>True</UserServer><Server>mail&#0;.example</Server>"
               "<Recipients>ops@example.com</Recipients><SenderName>Corvalin&#xD800;</SenderName>"
               "<Subject>Errors &#x100000041;&#00;</Subject></MailConfig></CorvalinConfig>";
    }
    engine::CVConfig config;
    ASSERT_EQ(config.Load(), 0) << config.LoadError();
    // This save puts the file into the program's own layout, so the later comparison sees only
    // what the windows changed.
    ASSERT_EQ(config.Save(), 0);
    const std::string before = read();
    // Without this check the comparison below could pass on a file that had already lost the
    // references.
    for (const char* held :
         {"<Server>mail&#0;.example</Server>", "<Subject>Errors &#x100000041;&#00;</Subject>",
          "<SenderName>Corvalin&#xD800;</SenderName>",
          "<OverrideQBXMLVersion>13.0&#x110000;</OverrideQBXMLVersion>"})
        ASSERT_NE(before.find(held), std::string::npos) << before;

    auto prompter = std::make_shared<controls::RecordingPrompter>();
    MailSettings mail(config, prompter);
    MailSettingsWindow mailWindow(mail, nullptr);
    mailWindow.Prepare(false);
    Button(mailWindow, "Save")->click();
    EXPECT_TRUE(mail.Accepted());
    OptionsDialog options(config, mail, prompter, nullptr, nullptr);
    OptionsWindow window(options, nullptr);
    // UserServer is True in the file, so saving the options also needs complete mail settings;
    // they are complete, so the null mail callback is not needed.
    window.Prepare();
    Button(window, "Save")->click();
    EXPECT_TRUE(prompter->messages.empty()) << prompter->messages.front().text;
    ASSERT_EQ(config.Save(), 0);
    EXPECT_EQ(read(), before);

    // A box the user changes gives what it shows, and is checked as typed.
    mailWindow.Prepare(false);
    auto boxes = mailWindow.findChildren<QLineEdit*>();
    boxes[0]->setText("mail.example");
    Button(mailWindow, "Save")->click();
    EXPECT_EQ(config.MailConfig()->Server, "mail.example");
    // The untouched subject keeps its in-memory form: the ampersand and semicolon of a held
    // reference are replaced by the bytes FE and FF, which never occur in valid UTF-8, so the
    // reference 00 is held as FE, #00, FF.
    EXPECT_EQ(config.MailConfig()->Subject, "Errors \xFE#x100000041\xFF\xFE#00\xFF");
}

TEST(ExtensionEditorsWidgets, TheExtensionTaskFaceSchedulesTheTask) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QApplication app(argc, argv);
    engine::testing::RunEnv env;
    engine::CVConfig config;
    config.Extensions()->Add("Copy");
    auto task = config.Tasks()->Add("Upload");
    task->ExtensionName = "Copy";
    task->Operation = engine::cvOperExtension;
    task->Parameters = "<Parameters><A>1</A></Parameters>";
    ASSERT_EQ(config.Save(), 0);
    ExtensionTaskServices services;
    services.prompter = std::make_shared<controls::RecordingPrompter>();
    services.statuses = std::make_shared<engine::CVTaskStatuses>();
    ExtensionTaskEditor editor(config, services);
    ExtensionTaskWindow window(editor, nullptr);
    // BeginEdit loads the task into the editor and Push then shows it; the other way round the
    // window would show the editor without this task.
    ASSERT_TRUE(editor.BeginEdit("Upload"));
    window.Push();

    QGroupBox* frame = nullptr;
    for (auto* box : window.findChildren<QGroupBox*>())
        if (box->title() == "Scheduling") frame = box;
    ASSERT_NE(frame, nullptr);
    QRadioButton* scheduled = nullptr;
    for (auto* option : frame->findChildren<QRadioButton*>())
        if (option->text() == "Schedule for automatic execution") scheduled = option;
    ASSERT_NE(scheduled, nullptr);
    EXPECT_FALSE(scheduled->isChecked());
    auto* unit = frame->findChild<QComboBox*>();
    auto* interval = frame->findChild<QSpinBox*>();
    auto* start = frame->findChild<QTimeEdit*>();
    ASSERT_TRUE(unit && interval && start);
    EXPECT_FALSE(unit->isEnabled());

    // Ticking the option fires its signal, which enables the unit box that was disabled for a task
    // without a schedule.
    scheduled->setChecked(true);
    EXPECT_TRUE(unit->isEnabled());
    unit->setCurrentIndex(0);  // Days
    interval->setValue(4);
    start->setTime(QTime(22, 15, 0));
    Button(window, "Save")->click();
    // The pointer from Add shows the new values, so the editor's Save writes into the
    // configuration's own task.
    EXPECT_EQ(task->RepeatUnits, engine::cvRptDaily);
    EXPECT_EQ(task->RepeatInterval, 4);
    // A time of day is stored on 30 December 1899, day zero of OLE dates, so 22:15 is the bare
    // fraction 22.25 / 24, about 0.927.
    EXPECT_EQ(task->StartTime, com::OleDate::FromCivil(1899, 12, 30, 22, 15, 0));

    // Shown again as stored.
    ASSERT_TRUE(editor.BeginEdit("Upload"));
    window.Push();
    EXPECT_TRUE(scheduled->isChecked());
    EXPECT_EQ(interval->value(), 4);
    EXPECT_EQ(start->time(), QTime(22, 15, 0));
}

}  // namespace
}  // namespace corvalin::config_app
