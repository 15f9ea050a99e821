/*
 * Exercises the settings presenter without a window. The tests load parameter XML through Edit,
 * set the public box members as typing would, call a click handler and look at what came out.
 * Accepted settings arrive as XML in the Save callback, while refusals show up as messages in a
 * recording prompter plus the name of the box that should take the focus. Saved passwords are
 * sealed, so reading them back needs the same key file that the presenter was given.
 */
#include "extensions/ftp/config.h"

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "tests/support/temp_dir.h"

namespace corvalin::ftp {
namespace {

using controls::MessageIcon;
using controls::RecordingPrompter;

class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The key file lies in the test's own folder, and Read uses the same path, so a password
        // sealed by one object can be opened by another.
        config_.Parameters().SetKeyFile(dir_.file("Corvalin.key"));
        config_.SetPrompter(prompter_);
        // Each accepted save adds one entry, so an empty list proves that a refusal stopped before
        // the callback.
        config_.Save = [this](std::string& xml) { saved_.push_back(xml); };
        config_.Cancel = [this] { ++cancels_; };
    }
    // Takes the XML by value because the presenter's Edit wants a modifiable string; an empty
    // return text means that it loaded.
    void Edit(std::string xml) {
        std::string task = "Nightly FTP";
        EXPECT_EQ(config_.Edit(task, xml), "");
    }
    // Decodes saved XML with a fresh Instance, so a check sees what a later reader would get and
    // not what the presenter still holds in memory.
    Instance Read(const std::string& xml) {
        Instance i;
        i.SetKeyFile(dir_.file("Corvalin.key"));
        i.FromDOM(xml);
        return i;
    }

    // Declared first and so destroyed last: the folder outlives the objects that point into it.
    corvalin::testing::TempDir dir_;
    Config config_;
    std::shared_ptr<RecordingPrompter> prompter_ = std::make_shared<RecordingPrompter>();
    std::vector<std::string> saved_;
    int cancels_ = 0;
};

TEST_F(ConfigTest, NewTaskSavesDefaults) {
    // Empty XML stands for a task without settings yet: the boxes come up blank and both choices
    // off.
    Edit("");
    EXPECT_EQ(config_.Label3, "Nightly FTP");
    EXPECT_EQ(config_.txtHost, "");
    EXPECT_EQ(config_.txtPath, "");
    EXPECT_FALSE(config_.uploadSelected);
    EXPECT_FALSE(config_.chkDelete);

    config_.txtHost = "ftp.example.com";
    config_.txtPath = dir_.path().string();
    config_.cmdSave_Click();
    ASSERT_EQ(saved_.size(), 1u);
    // The full text is compared to pin the element order, the spelling of False and the empty
    // elements. An empty password stays an empty element.
    EXPECT_EQ(saved_[0],
              "<Parameters><Host>ftp.example.com</Host><UserId></UserId><Password></Password>"
              "<LocalPath>" +
                  dir_.path().string() +
                  "</LocalPath><TimeOut>0</TimeOut><RemoteFolder></RemoteFolder>"
                  "<Upload>False</Upload><DeleteFiles>False</DeleteFiles></Parameters>");
    EXPECT_TRUE(prompter_->messages.empty());
}

TEST_F(ConfigTest, EditShowsFieldsAndSaveKeepsTimeOut) {
    // The password is given here in clear text, which loading accepts. Nothing below sets the
    // time-out, so 120 can reach the saved XML only by being carried over from this text.
    Edit("<Parameters><Host>h</Host><UserId>u</UserId><Password>pw</Password><LocalPath>" +
         dir_.path().string() +
         "</LocalPath><TimeOut>120</TimeOut><RemoteFolder>in</RemoteFolder>"
         "<Upload>True</Upload><DeleteFiles>True</DeleteFiles></Parameters>");
    EXPECT_EQ(config_.txtHost, "h");
    EXPECT_EQ(config_.txtuser, "u");
    EXPECT_EQ(config_.txtPassword, "pw");
    EXPECT_EQ(config_.txtFolder, "in");
    EXPECT_TRUE(config_.uploadSelected);
    EXPECT_TRUE(config_.chkDelete);

    config_.txtPassword = "new & secret";
    config_.cmdSave_Click();
    ASSERT_EQ(saved_.size(), 1u);
    EXPECT_NE(saved_[0].find("<TimeOut>120</TimeOut>"), std::string::npos);
    EXPECT_NE(saved_[0].find("<Upload>True</Upload><DeleteFiles>True</DeleteFiles>"),
              std::string::npos);
    // Only the word after the ampersand is searched for, because XML would write "&" as "&amp;"
    // and a search for the whole password could miss a clear copy.
    EXPECT_EQ(saved_[0].find("secret"), std::string::npos);  // stored protected
    EXPECT_EQ(Read(saved_[0]).Password, "new & secret");
}

TEST_F(ConfigTest, ChecksRefuseWithTheirMessages) {
    Edit("");
    const std::string missing = (dir_.path() / "missing").string();
    // Each row breaks one thing and leaves the other box valid, so the message can come only from
    // the check under test.
    const struct {
        std::string host, path, message, focus;
    } cases[] = {
        {"", dir_.path().string(), "Host name cannot be blank", "txtHost"},
        {"h", "", "You must specify a local path for transfers.", "txtPath"},
        {"h", missing, "path not found: " + missing, "txtPath"},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so a size of one means exactly one message for this click.
        prompter_->messages.clear();
        config_.txtHost = c.host;
        config_.txtPath = c.path;
        config_.cmdSave_Click();
        ASSERT_EQ(prompter_->messages.size(), 1u) << c.message;
        EXPECT_EQ(prompter_->messages[0].text, c.message);
        EXPECT_EQ(prompter_->messages[0].title, "FTP Extension");
        EXPECT_EQ(prompter_->messages[0].icon, MessageIcon::Exclamation);
        EXPECT_EQ(config_.focus, c.focus);
    }
    EXPECT_TRUE(saved_.empty());

    // Corrected, the same control saves every field.
    config_.txtPath = dir_.path().string();
    // The host is still "h" from the last row, so the path was all that needed correcting; a save
    // that succeeds also clears the focus name.
    config_.cmdSave_Click();
    EXPECT_EQ(saved_.size(), 1u);
    EXPECT_EQ(config_.focus, "");
}

// A control character in a box the settings keep as typed is refused where it is typed,
// naming the box and the character, before anything is saved; the password is kept sealed,
// whatever it holds.
TEST_F(ConfigTest, AControlCharacterIsRefusedNamingTheBoxAndTheCharacter) {
    Edit("");
    const std::string folder = dir_.path().string();
    struct Case {
        // A pointer to a member, so one table can aim each bad value at a different box.
        std::string Config::*box;
        std::string typed;
        std::string message;
        const char* focus;
    };
    const Case cases[] = {
        // The host, the user and the remote folder go to the server in commands of one line:
        // a tab or a line feed there would only fail the run.
        {&Config::txtFolder, "/in\x01",
         "The remote folder holds the control character U+0001 after \"/in\", and can hold no "
         "control character. Remove it.",
         "txtFolder"},
        {&Config::txtFolder, "/in\tbox",
         "The remote folder holds a tab (U+0009) after \"/in\", and can hold no control "
         "character. Remove it.",
         "txtFolder"},
        {&Config::txtHost, "ftp\x1b.example.com",
         "The host name holds the control character U+001B after \"ftp\", and can hold no "
         "control character. Remove it.",
         "txtHost"},
        {&Config::txtuser, "an\nna",
         "The user name holds a line feed (U+000A) after \"an\", and can hold no control "
         "character. Remove it.",
         "txtuser"},
        {&Config::txtPath, "\x02" + folder,
         "The local path holds the control character U+0002 at its start, which the "
         "configuration file cannot keep. Remove it.",
         "txtPath"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        // All four boxes go back to valid values before one is spoiled; otherwise the bad text of
        // the row before would still be there and could be reported instead.
        config_.txtHost = "ftp.example.com";
        config_.txtuser = "anna";
        config_.txtPath = folder;
        config_.txtFolder = "/in";
        config_.*c.box = c.typed;
        prompter_->messages.clear();
        config_.cmdSave_Click();
        ASSERT_EQ(prompter_->messages.size(), 1u);
        EXPECT_EQ(prompter_->messages[0].text, c.message);
        EXPECT_EQ(prompter_->messages[0].title, "FTP Extension");
        EXPECT_EQ(config_.focus, c.focus);
    }
    EXPECT_TRUE(saved_.empty());

    // The last row left its bad path in the box, and the save would be refused for that.
    config_.txtPath = folder;
    // The hex escape ends at "s", which is no hex digit, so the password is "pa", U+0001, "ss".
    config_.txtPassword = "pa\x01ss";
    config_.cmdSave_Click();
    ASSERT_EQ(saved_.size(), 1u);
    // "&#" would begin a numeric character reference, the sign of a control character written into
    // the XML itself.
    EXPECT_EQ(saved_[0].find("&#"), std::string::npos) << saved_[0];
    EXPECT_EQ(Read(saved_[0]).RemoteFolder, "/in");
    EXPECT_EQ(Read(saved_[0]).Password, "pa\x01ss");
}

TEST_F(ConfigTest, BrowseAndCancel) {
    Edit("");
    config_.txtPath = "/kept";
    // No value means that the folder dialog was dismissed, and the box must keep its text.
    config_.BrowseForFolder = [](const std::string& title) -> std::optional<std::string> {
        EXPECT_EQ(title, "Select a Folder");
        return std::nullopt;
    };
    config_.cmdBrowse_Click();
    EXPECT_EQ(config_.txtPath, "/kept");
    config_.BrowseForFolder = [](const std::string&) -> std::optional<std::string> {
        return std::string("/chosen");
    };
    config_.cmdBrowse_Click();
    EXPECT_EQ(config_.txtPath, "/chosen");

    config_.cmdCancel_Click();
    EXPECT_EQ(cancels_, 1);
    EXPECT_TRUE(saved_.empty());
}

TEST_F(ConfigTest, OverflowingTimeOutGoesToTheHost) {
    // 40000 is above 32767, the largest signed 16-bit value. The failure leaves Edit as an
    // exception, not as its returned text.
    std::string task = "t", xml = "<Parameters><TimeOut>40000</TimeOut></Parameters>";
    EXPECT_THROW(config_.Edit(task, xml), com::ComError);
}

}  // namespace
}  // namespace corvalin::ftp
