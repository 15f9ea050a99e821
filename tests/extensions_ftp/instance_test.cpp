/*
 * Checks how the FTP parameters are written by `ToXML` and read back by `FromDOM`, including what
 * a load does with missing, malformed or out-of-range content. Instances come from `Make`, which
 * points them at a key file in the fixture's temporary folder. Two instances in one test therefore
 * share a key, and a password protected by one can be read by the other.
 */
#include "extensions/ftp/instance.h"

#include <gtest/gtest.h>

#include "engine/config/stored_secret.h"
#include "platform/com/com_error.h"
#include "tests/support/temp_dir.h"

namespace corvalin::ftp {
namespace {

class InstanceTest : public ::testing::Test {
  protected:
    Instance Make() {
        Instance i;
        i.SetKeyFile(dir_.file("Corvalin.key"));
        return i;
    }
    corvalin::testing::TempDir dir_;
};

TEST_F(InstanceTest, NewInstanceWritesEmptyFieldsInFixedOrder) {
    EXPECT_EQ(Make().ToXML(),
              "<Parameters><Host></Host><UserId></UserId><Password></Password>"
              "<LocalPath></LocalPath><TimeOut>0</TimeOut><RemoteFolder></RemoteFolder>"
              "<Upload>False</Upload><DeleteFiles>False</DeleteFiles></Parameters>");
}

TEST_F(InstanceTest, RoundTripKeepsEveryFieldAndProtectsThePassword) {
    Instance a = Make();
    a.Host = "ftp.example&co<1>";
    a.UserId = "user";
    a.Password = "pa&ss<word>";
    a.LocalPath = "/data/out & in";
    a.Upload = true;
    a.TimeOut = -5;
    a.RemoteFolder = "in<box>";
    a.DeleteFiles = true;
    const std::string xml = a.ToXML();
    // This is how the password would begin if it were merely escaped as XML, so finding it would
    // mean it had been written in plain.
    EXPECT_EQ(xml.find("pa&amp;ss"), std::string::npos);
    EXPECT_NE(xml.find("<Password>cvsec1:"), std::string::npos);
    EXPECT_NE(xml.find("<Host>ftp.example&amp;co&lt;1&gt;</Host>"), std::string::npos);
    EXPECT_NE(xml.find("<TimeOut>-5</TimeOut>"), std::string::npos);

    // A second instance has nothing but the text and the shared key file, so equal fields prove
    // that both directions agree.
    Instance b = Make();
    b.FromDOM(xml);
    EXPECT_EQ(b.Host, a.Host);
    EXPECT_EQ(b.UserId, a.UserId);
    EXPECT_EQ(b.Password, a.Password);
    EXPECT_EQ(b.LocalPath, a.LocalPath);
    EXPECT_TRUE(b.Upload);
    EXPECT_EQ(b.TimeOut, -5);
    EXPECT_EQ(b.RemoteFolder, a.RemoteFolder);
    EXPECT_TRUE(b.DeleteFiles);
}

TEST_F(InstanceTest, PasswordForms) {
    Instance i = Make();
    i.FromDOM("<Parameters><Password>plain old</Password></Parameters>");
    EXPECT_EQ(i.Password, "plain old");

    // Protected under another installation's key: no password, never the protected text.
    corvalin::testing::TempDir other;
    // A key file in another folder stands for the other installation; the text has the protected
    // form, but this fixture's key does not open it.
    const std::string foreign = engine::ProtectSecret("theirs", other.file("Corvalin.key"));
    i.FromDOM("<Parameters><Password>" + foreign + "</Password></Parameters>");
    EXPECT_EQ(i.Password, "");
    EXPECT_TRUE(i.PasswordUnreadable());
    // An edit on this machine keeps the stored password rather than writing an empty one.
    i.Host = "edited";
    EXPECT_NE(i.ToXML().find("<Password>" + foreign + "</Password>"), std::string::npos);
    // A new password replaces it.
    i.Password = "mine";
    EXPECT_EQ(i.ToXML().find(foreign), std::string::npos);
    i.Password.clear();
    // Loading a readable password also resets the unreadable state left by the foreign one.
    i.FromDOM("<Parameters><Password>plain</Password></Parameters>");
    EXPECT_FALSE(i.PasswordUnreadable());
}

TEST_F(InstanceTest, BooleanTexts) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {{"true", true}, {"TRUE", true}, {"True", true},  {"", false},
                 {"yes", false}, {"1", false},   {"False", false}};
    for (const auto& c : cases) {
        Instance i = Make();
        // Both fields start at the opposite of the expected value, so a load that skipped the
        // element would fail. For "yes" they start true and must become false: only the word
        // "true", in whatever case the table lists, turns them on.
        i.Upload = !c.expected;
        i.DeleteFiles = !c.expected;
        i.FromDOM(std::string("<Parameters><Upload>") + c.text + "</Upload><DeleteFiles>" + c.text +
                  "</DeleteFiles></Parameters>");
        EXPECT_EQ(i.Upload, c.expected) << c.text;
        EXPECT_EQ(i.DeleteFiles, c.expected) << c.text;
    }
}

TEST_F(InstanceTest, TimeOutTexts) {
    const struct {
        const char* text;
        // Leading blanks are skipped and a leading number is taken, so "90 minutes" gives 90.
        // Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
        int16_t expected;
    } cases[] = {{"90 minutes", 90}, {"abc", 0}, {"2.5", 2}, {"3.5", 4},
                 {"  7", 7},         {"-3", -3}, {"", 0},    {"32767", 32767}};
    for (const auto& c : cases) {
        Instance i = Make();
        // No case expects 11, so "abc" and the empty text must actively set 0 rather than leave
        // the field alone.
        i.TimeOut = 11;
        i.FromDOM(std::string("<Parameters><TimeOut>") + c.text + "</TimeOut></Parameters>");
        EXPECT_EQ(i.TimeOut, c.expected) << c.text;
    }
}

TEST_F(InstanceTest, TimeOutOverflowRaisesAndChangesNothing) {
    Instance i = Make();
    i.Host = "before";
    try {
        // 40000 is above 32767, the largest 16-bit value. Host stands before TimeOut, so a load
        // that assigned fields while reading would already have changed it when the overflow is
        // raised.
        i.FromDOM("<Parameters><Host>after</Host><TimeOut>40000</TimeOut></Parameters>");
        FAIL() << "no overflow";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kOverflow);
    }
    EXPECT_EQ(i.Host, "before");
}

TEST_F(InstanceTest, MissingUnknownRepeatedAndUnreadableElements) {
    Instance i = Make();
    i.Host = "kept";
    i.LocalPath = "/old";
    // The root's name does not matter, element names are case-sensitive, the last of repeated
    // elements wins, and an absent one leaves its field as it was.
    i.FromDOM(
        "<P><Other>x</Other><LocalPath>/a</LocalPath><LocalPath>/b</LocalPath>"
        "<host>lower case is another name</host></P>");
    EXPECT_EQ(i.Host, "kept");
    EXPECT_EQ(i.LocalPath, "/b");

    // Each of these loads leaves the fields alone without raising. The last two are well-formed
    // XML, yet a declaration or comment ahead of the root is enough for the text to be passed
    // over.
    for (const char* text : {"", "<Parameters><Host>x</Parameters>", "not xml",
                             "<?xml version=\"1.0\"?><Parameters><Host>x</Host></Parameters>",
                             "<!-- c --><Parameters><Host>x</Host></Parameters>"}) {
        i.FromDOM(text);
        EXPECT_EQ(i.Host, "kept") << text;
    }
}

}  // namespace
}  // namespace corvalin::ftp
