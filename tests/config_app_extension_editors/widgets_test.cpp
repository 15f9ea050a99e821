// The Qt faces over their presenters, offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "config_app/extension_editors/widgets/mail_settings_window.h"
#include "config_app/extension_editors/widgets/options_window.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "tests/engine_run/run_test_support.h"

namespace corvalin::config_app {
namespace {

QPushButton* Button(QWidget& window, const QString& text) {
    for (auto* button : window.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

TEST(ExtensionEditorsWidgets, OptionsAndMailFacesFollowTheirPresenters) {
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

}  // namespace
}  // namespace corvalin::config_app
