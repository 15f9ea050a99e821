// The options dialog and the mail settings dialog: checks, the order of the writes, the
// working copy and the stored password.
#include <gtest/gtest.h>

#include "config_app/extension_editors/mail_settings.h"
#include "config_app/extension_editors/options_dialog.h"
#include "controls/input/prompter.h"
#include "engine/config/cv_config.h"
#include "engine/config/stored_secret.h"
#include "platform/com/text.h"
#include "tests/engine_run/run_test_support.h"

namespace corvalin::config_app {
namespace {

// Drives the options dialog and the mail settings as plain objects, with no window: a test calls
// Show or Open to fill the public fields from the configuration, changes fields as a user would,
// calls Save, then looks at the configuration and the recorded messages. Both objects work on one
// CVConfig and report through one RecordingPrompter, and the options dialog also holds the mail
// settings. Show and Open must come before the edits, since they fill the fields again.
class SettingsTest : public ::testing::Test {
  protected:
    SettingsTest() {
        config_ = std::make_unique<engine::CVConfig>();
        config_->Load();
    }
    // Fills just the fields whose absence the mail check refuses. No user id is set, which counts
    // as a server without login, and an empty sender name does not hold a save back.
    void CompleteMail(engine::CVMailConfig& mail) {
        mail.Server = "mail.example.com";
        mail.Recipients = "accounts@example.com";
        mail.Subject = "Errors";
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& m : prompter_->messages) texts.push_back(m.text);
        return texts;
    }

    engine::testing::RunEnv env_;
    std::unique_ptr<engine::CVConfig> config_;
    std::shared_ptr<controls::RecordingPrompter> prompter_ =
        std::make_shared<controls::RecordingPrompter>();
};

TEST_F(SettingsTest, BlockSizeAndVersionChecks) {
    MailSettings mail(*config_, prompter_);
    OptionsDialog options(*config_, mail, prompter_, nullptr, nullptr);
    struct Case {
        const char* blockSize;
        const char* version;
        bool saved;
        int16_t stored;
        const char* message;
    };
    // The block size goes into an int16_t, so 32767 is the last value accepted and 32768 the first
    // one too large. A refused row expects 0, the value set before it runs: in 100 / 4.0 the block
    // size is good, yet it is not stored because the version fails.
    const Case cases[] = {
        {"0", "", true, 0, nullptr},
        {" 12 ", " 5.0 ", true, 12, nullptr},
        {"32767", "13.0", true, 32767, nullptr},
        {"100", "16", true, 100, nullptr},
        // Digits only, as every numeric box of the program reads them.
        {"2.5", "", false, 0, "Invalid block size"},
        {"1,5", "", false, 0, "Invalid block size"},
        {"-1", "", false, 0, "Invalid block size"},
        {"abc", "", false, 0, "Invalid block size"},
        {"32768", "", false, 0, "Invalid block size"},
        {"1e10", "", false, 0, "Invalid block size"},
        {"", "", false, 0, "Invalid block size"},
        {"100", "4.0", false, 0, "qbXML version must be numeric"},
        {"100", "x", false, 0, "qbXML version must be numeric"},
        {"100", "1e9", false, 0, "qbXML version must be numeric"},
        {"100", "13,0", false, 0, "qbXML version must be numeric"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.blockSize) + " / " + c.version);
        // The rows share one configuration and one dialog: without the reset, the 100 stored by
        // the fourth row would still be there when 2.5 is refused and 0 is expected.
        config_->BlockSize = 0;
        config_->SetOverrideQBXMLVersion("");
        prompter_->messages.clear();
        // Show reads the configuration into the fields, so it follows the reset and precedes the
        // edits.
        options.Show();
        options.BlockSize = c.blockSize;
        // An empty version leaves the box unticked. The tick goes first because unticking empties
        // the version field.
        options.SetOverrideQBXML(*c.version != 0);
        options.QBXMLVersion = c.version;
        // DBLog marks whether Save got as far as writing: the configuration's flag must come out
        // equal to the expected result.
        options.DBLog = true;
        EXPECT_EQ(options.Save(), c.saved);
        EXPECT_EQ(config_->BlockSize, c.stored);
        // A refused save writes nothing.
        EXPECT_EQ(config_->LogOperationsToDB, c.saved);
        config_->LogOperationsToDB = false;
        if (c.message) {
            ASSERT_EQ(prompter_->messages.size(), 1u);
            EXPECT_EQ(prompter_->messages[0].text, c.message);
            EXPECT_EQ(prompter_->messages[0].icon, controls::MessageIcon::Critical);
            EXPECT_EQ(options.Focus(), std::string(c.message) == "Invalid block size"
                                           ? OptionsDialog::Field::BlockSize
                                           : OptionsDialog::Field::QBXMLVersion);
        } else {
            EXPECT_EQ(config_->OverrideQBXMLVersion(), std::string(text::Trim(c.version)));
        }
    }
}

TEST_F(SettingsTest, OptionsWriteEveryValueAndUntickingEmptiesTheVersion) {
    MailSettings mail(*config_, prompter_);
    OptionsDialog options(*config_, mail, prompter_, nullptr, nullptr);
    config_->SetOverrideQBXMLVersion("13.0");
    options.Show();
    EXPECT_TRUE(options.OverrideQBXML);
    EXPECT_EQ(options.QBXMLVersion, "13.0");
    options.SetOverrideQBXML(false);
    EXPECT_EQ(options.QBXMLVersion, "");
    options.TraceUpdates = options.TracePopulate = options.DateOnly = true;
    options.MultiThread = false;
    options.SetStatusResult = false;
    ASSERT_TRUE(options.Save());
    EXPECT_TRUE(config_->TraceQRP());
    EXPECT_TRUE(config_->TracePopulate());
    EXPECT_FALSE(config_->TraceReports());
    EXPECT_TRUE(config_->RefreshByDateOnly());
    EXPECT_FALSE(config_->MultiThread());
    EXPECT_FALSE(config_->SetStatusResult);
    EXPECT_EQ(config_->OverrideQBXMLVersion(), "");
    EXPECT_FALSE(config_->MailConfig()->UserServer);
}

TEST_F(SettingsTest, MailServerNeedsCompleteSettingsBeforeTheOptionsSave) {
    MailSettings mail(*config_, prompter_);
    std::vector<bool> shown;
    OptionsDialog options(
        *config_, mail, prompter_,
        [&](bool validate) {
            shown.push_back(validate);
            return true;
        },
        nullptr);
    options.Show();
    options.MailServer = true;
    options.DBLog = true;
    // The callback returns true but fills in nothing, so the save is still refused. The check
    // comes before the writes: neither the log flag nor UserServer changes.
    EXPECT_FALSE(options.Save());
    EXPECT_EQ(shown, std::vector<bool>{true});
    EXPECT_FALSE(config_->LogOperationsToDB);
    EXPECT_FALSE(config_->MailConfig()->UserServer);

    // Complete stored settings pass the silent check at once, also before the mail dialog
    // was ever opened in this run.
    CompleteMail(*config_->MailConfig());
    MailSettings fresh(*config_, prompter_);
    OptionsDialog again(
        *config_, fresh, prompter_,
        [&](bool validate) {
            shown.push_back(validate);
            return true;
        },
        nullptr);
    again.Show();
    again.MailServer = true;
    EXPECT_TRUE(again.Save());
    EXPECT_TRUE(config_->MailConfig()->UserServer);
    // Still the one call from the first dialog: complete settings do not open the mail dialog.
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(prompter_->messages.empty());
}

TEST_F(SettingsTest, MailChecksInOrderAndTheWorkingCopyKeepsRefusedValues) {
    MailSettings mail(*config_, prompter_);
    mail.Open(true);
    mail.Activated();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Server name required"});
    EXPECT_EQ(mail.Focus(), MailSettings::Field::Server);
    struct Step {
        const char* server;
        const char* recipients;
        const char* subject;
        bool login;
        const char* user;
        const char* message;
    };
    // Each row passes the checks of the rows before it and fails the next one, which fixes the
    // order: recipients, subject, its characters, user id.
    const Step steps[] = {
        {"mail", "", "", false, "", "Recipients required"},
        {"mail", "a@b", "", false, "", "Subject required"},
        {"mail", "a@b", "Weekly\x07", false, "",
         "The subject holds the control character U+0007 after \"Weekly\", which the "
         "configuration file cannot keep. Remove it."},
        {"mail", "a@b", "S", true, "", "User Id required"},
    };
    for (const Step& s : steps) {
        prompter_->messages.clear();
        mail.Server = s.server;
        mail.Recipients = s.recipients;
        mail.Subject = s.subject;
        mail.RequiresLogin = s.login;
        mail.UserId = s.user;
        EXPECT_FALSE(mail.Save());
        EXPECT_EQ(Texts(), std::vector<std::string>{s.message});
        EXPECT_EQ(prompter_->messages[0].icon, controls::MessageIcon::Exclamation);
        EXPECT_EQ(config_->MailConfig()->Server, "");
    }
    // The working copy holds the refused values: a silent check fails on them.
    EXPECT_FALSE(mail.Validate(true));
    // The last row left mail, a@b and S in place, with the missing user id as the sole obstacle.
    // Dropping the login is enough for the save to store them.
    mail.RequiresLogin = false;
    mail.SenderName.clear();
    EXPECT_TRUE(mail.Save());
    EXPECT_EQ(config_->MailConfig()->Server, "mail");
    EXPECT_EQ(config_->MailConfig()->Subject, "S");
    EXPECT_TRUE(mail.Accepted());
}

TEST_F(SettingsTest, LoginBoxDecidesTheStoredLoginAndUserServerIsNeverTouched) {
    auto& stored = *config_->MailConfig();
    CompleteMail(stored);
    stored.Password = "orphan";  // a password without a user id
    stored.UserServer = true;
    MailSettings mail(*config_, prompter_);
    mail.Open(false);
    // With no user id the login box opens unticked and the orphan password is not shown. Saving
    // then empties it in the configuration too.
    EXPECT_FALSE(mail.RequiresLogin);
    EXPECT_EQ(mail.Password, "");
    EXPECT_TRUE(mail.Save());
    EXPECT_EQ(stored.Password, "");
    EXPECT_EQ(stored.UserId, "");

    stored.UserId = "me";
    stored.Password = "pw";
    mail.Open(false);
    EXPECT_TRUE(mail.RequiresLogin);
    EXPECT_EQ(mail.Password, "pw");
    // Only the box changes here; the test leaves the user id and password fields alone, so it is
    // the box that empties the stored pair.
    mail.RequiresLogin = false;
    ASSERT_TRUE(mail.Save());
    EXPECT_EQ(stored.UserId, "");
    EXPECT_EQ(stored.Password, "");
    EXPECT_TRUE(stored.UserServer);

    mail.Open(false);
    mail.Cancel();
    EXPECT_FALSE(mail.Accepted());
}

TEST_F(SettingsTest, AnUnreadableStoredPasswordSurvivesAnEditAndIsSaidSo) {
    auto& stored = *config_->MailConfig();
    CompleteMail(stored);
    stored.UserId = "me";
    stored.Password = "secret";
    // The file must be written while the key still exists; removing the key afterwards leaves a
    // stored password that loads as empty, with Load still returning 0.
    ASSERT_EQ(config_->Save(), 0);
    // Another key: the stored password cannot be read here.
    std::filesystem::remove(engine::SecretKeyPath());
    engine::CVConfig other;
    ASSERT_EQ(other.Load(), 0);
    ASSERT_EQ(other.MailConfig()->Password, "");
    MailSettings mail(other, prompter_);
    mail.Open(false);
    // The loaded password is empty, as it would be if none were stored; this flag tells the two
    // apart.
    EXPECT_TRUE(mail.PasswordUnreadable());
    mail.Subject = "Changed";
    ASSERT_TRUE(mail.Save());
    ASSERT_EQ(other.Save(), 0);
    const std::string text = other.ToFileText();
    // The element must be there and must not be empty, which together show that saving the new
    // subject did not write the empty loaded password over the stored one.
    EXPECT_NE(text.find("<Password>"), std::string::npos);
    EXPECT_EQ(text.find("<Password></Password>"), std::string::npos);
}

}  // namespace
}  // namespace corvalin::config_app
