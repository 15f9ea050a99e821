// Secrets in the configuration file: the older scrambled form is still read, everything is
// written protected, and a machine without the key file loses nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/config/config_text.h"
#include "engine/config/credential_scrambler.h"
#include "engine/config/cv_databases.h"
#include "engine/config/cv_mail_config.h"
#include "engine/config/engine_state.h"
#include "engine/config/stored_secret.h"
#include "platform/com/com_error.h"
#include "tests/engine_config/engine_test_env.h"

namespace corvalin::engine {
namespace {

namespace fs = std::filesystem;
using testing::EngineEnv;
using testing::ReadBytes;

// The third argument picks the direction: true turns text into decimal digits, false turns the
// digits back. Both directions need the same key.
TEST(CredentialScramblerTest, ScrambledDigitsRoundTrip) {
    // The byte 97 becomes the three digits "097". This equals the plain decimal code, because the
    // key has no effect on a single character.
    EXPECT_EQ(ScrambleCredential("a", kCredentialKey, true), "097");
    EXPECT_EQ(ScrambleCredential("", kCredentialKey, true), "");
    EXPECT_EQ(EncodeDecimalCodes("abc"), "097098099");
    for (const std::string value :
         {"ab", "sa", "s3cr;t \xC3\xA9", "a much longer password 123!", "\xE2\x82\xAC"}) {
        const std::string digits = ScrambleCredential(value, kCredentialKey, true);
        EXPECT_EQ(digits.size() % 3, 0u);
        EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
        EXPECT_EQ(ScrambleCredential(digits, kCredentialKey, false), value);
        // One group of three digits means one character, which any key reads back alike, so the
        // wrong-key check below would fail for it.
        if (digits.size() > 3) {  // a single character is only encoded
            EXPECT_NE(ScrambleCredential(digits, kCredentialKey + 1, false), value);
        }
    }
    // Groups of three are "097", "x  " and a short last one, "98", giving 97, 0 and 98. The
    // explicit length 3 keeps the zero byte in the expected string, which would otherwise end
    // after "a".
    EXPECT_EQ(DecodeDecimalCodes("097x  98"), std::string("a\0b", 3));  // no digits read as 0
    // The second group, 999, does not fit a byte (at most 255), so decoding throws instead of
    // wrapping around.
    EXPECT_THROW(DecodeDecimalCodes("097999"), com::ComError);
}

TEST(StoredSecretTest, ProtectsWithAPrivateKeyFile) {
    corvalin::testing::TempDir dir;
    const fs::path key = dir.file("Corvalin.key");
    // The key file does not exist yet; protecting the first secret makes it, which the size and
    // mode checks below rely on.
    const std::string stored = ProtectSecret("s3cr;t \xC3\xA9", key);
    EXPECT_TRUE(IsProtectedSecret(stored));
    EXPECT_EQ(stored.find("s3cr"), std::string::npos);
    EXPECT_EQ(cvXMLBldr::EscapeXmlText(stored), stored) << "needs no escaping";
    // Because the same text under the same key is stored differently each time, stored forms can't
    // be compared to tell whether two secrets are equal; they have to be unprotected first.
    EXPECT_NE(ProtectSecret("s3cr;t \xC3\xA9", key), stored) << "a fresh nonce each time";
    EXPECT_EQ(UnprotectSecret(stored, key).value_or("?"), "s3cr;t \xC3\xA9");
    // An empty secret stays empty and gets no protected form, so a blank value remains
    // recognisable as blank in the file.
    EXPECT_EQ(ProtectSecret("", key), "");

    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    std::string tampered = stored;
    // The choice between two letters guarantees a real change: an 'A' becomes 'B', and anything
    // else becomes 'A'.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(UnprotectSecret(tampered, key).has_value());
    // The prefix is right but the rest can't be decoded. Like a changed text or a missing key,
    // this gives no value and does not throw.
    EXPECT_FALSE(UnprotectSecret("cvsec1:%%%", key).has_value());
    // This file is not there yet. The next line makes it with a key of its own, so the check after
    // that covers a wrong key and this one a missing key.
    EXPECT_FALSE(UnprotectSecret(stored, dir.file("other.key")).has_value());
    ProtectSecret("x", dir.file("other.key"));
    EXPECT_FALSE(UnprotectSecret(stored, dir.file("other.key")).has_value()) << "another key";

    // Made whole: nothing but the key file is left beside it.
    size_t files = 0;
    // The count has to come before empty.key and short.key are written below, or it would no
    // longer be two.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u);  // Corvalin.key and other.key

    // An empty key file (left by a crash while it was made) is no key: it is replaced, and
    // what is protected with the new key reads back.
    testing::WriteBytes(dir.file("empty.key"), "");
    const std::string again = ProtectSecret("after a crash", dir.file("empty.key"));
    EXPECT_EQ(UnprotectSecret(again, dir.file("empty.key")).value_or("?"), "after a crash");
    // Mode and size must be those of a newly made key, which shows that the empty file did not
    // merely serve as it was.
    ASSERT_EQ(::stat(dir.file("empty.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    // Only an empty file is replaced. Nine bytes are neither empty nor a whole key of 32, so
    // protecting throws and leaves the decision to the caller.
    testing::WriteBytes(dir.file("short.key"), "too short");
    EXPECT_THROW(ProtectSecret("x", dir.file("short.key")), com::ComError);
    // Missing folders are not created for the key; the call throws.
    EXPECT_THROW(ProtectSecret("x", dir.file("no/such/folder/k.key")), com::ComError);
}

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this helper, not the
// calling test. The parsed document ends with the call, so the databases may not depend on it
// afterwards.
void ReadDatabases(CVDatabases& databases, const std::string& text, const fs::path& key) {
    pugi::xml_document doc;
    ASSERT_TRUE(ParseStoredXml(doc, text)) << text;
    databases.FromDOM(doc.document_element(), key);
}

// ToXML writes only the entries, so the enclosing element has to be opened and closed here to give
// a text that ReadDatabases can take.
std::string WriteDatabases(const CVDatabases& databases, const fs::path& key) {
    cvXMLBldr b;
    b.OpenAggregateOnly("Databases");
    databases.ToXML(b, key);
    b.EndAggregate("Databases");
    return b.GetXML();
}

TEST(CVDatabasesTest, OlderFormsLoadAndAreWrittenProtected) {
    EngineEnv env;
    const fs::path key = SecretKeyPath();
    // Four cases: a scrambled login, an unknown type with a clear password beside a scrambled one,
    // an override without a type, and an entry with no login at all.
    const std::string older =
        "<Databases>"
        "<Database Name=\"Old\"><DBType>sql server</DBType><DBServer>s</DBServer>"
        "<EDBUser>" +
        ScrambleCredential("sa", kCredentialKey, true) +
        "</EDBUser>"
        "<EDBPassword>" +
        ScrambleCredential("pw;1", kCredentialKey, true) +
        "</EDBPassword>"
        "</Database>"
        "<Database Name=\"Plain\"><DBType>Nonsense</DBType><DBUser>u</DBUser>"
        "<EDBPassword>" +
        ScrambleCredential("scrambled", kCredentialKey, true) +
        "</EDBPassword>"
        "<DBPassword>plain wins</DBPassword></Database>"
        "<Database "
        "Name=\"Untyped\"><OverrideConnectionString>DSN=x;UID=u;PWD=p</OverrideConnectionString>"
        "</Database>"
        "<Database Name=\"NoLogin\"><DBType>Access</DBType><DBName>/m.mdb</DBName></Database>"
        "</Databases>";
    CVDatabases databases;
    ReadDatabases(databases, older, key);
    ASSERT_EQ(databases.Count(), 4);
    // Names are looked up without regard to case: "old" finds "Old".
    EXPECT_EQ(databases.Item("old")->DBTypeNumber(), cvDBTypeSQLServer);
    EXPECT_EQ(databases.Item("Old")->DBUser, "sa");
    EXPECT_EQ(databases.Item("Old")->DBPassword, "pw;1");
    EXPECT_EQ(databases.Item("Plain")->DBTypeNumber(), cvDBTypeAccess) << "unknown reads as Access";
    // The clear element wins although the scrambled one comes first in the entry.
    EXPECT_EQ(databases.Item("Plain")->DBPassword, "plain wins");
    // A missing type stays 0, unlike an unknown one, which reads as Access.
    EXPECT_EQ(databases.Item("Untyped")->DBTypeNumber(), 0);
    EXPECT_EQ(databases.Item("Untyped")->ConnectionString(), "DSN=x;UID=u;PWD=p");

    const std::string written = WriteDatabases(databases, key);
    // Short values such as "sa" and "u" are searched with the surrounding brackets, since the bare
    // letters could turn up in tag names or protected text. The older digits must be gone too, so
    // saving upgrades the form.
    for (const std::string& clear :
         std::vector<std::string>{"pw;1", "plain wins", "scrambled", "PWD=p", ">sa<", ">u<",
                                  ScrambleCredential("sa", kCredentialKey, true)}) {
        EXPECT_EQ(written.find(clear), std::string::npos) << clear << " in " << written;
    }
    EXPECT_EQ(written.find("<DBUser>"), std::string::npos);
    EXPECT_EQ(written.find("<DBPassword>"), std::string::npos);
    EXPECT_NE(written.find("<EDBUser>cvsec1:"), std::string::npos);
    EXPECT_NE(written.find("<OverrideConnectionString>cvsec1:"), std::string::npos);
    // No login: no elements.
    const size_t noLogin = written.find("<Database Name = \"NoLogin\">");
    // Searching from this entry to the end covers it alone only because NoLogin is the last
    // database; one added after it with a login would break the check.
    EXPECT_EQ(written.find("EDB", noLogin), std::string::npos);

    CVDatabases back;
    ReadDatabases(back, written, key);
    EXPECT_EQ(back.Item("Old")->DBUser, "sa");
    EXPECT_EQ(back.Item("Old")->DBPassword, "pw;1");
    EXPECT_EQ(back.Item("Plain")->DBUser, "u");
    EXPECT_EQ(back.Item("Untyped")->OverrideConnectionString, "DSN=x;UID=u;PWD=p");

    // An override without a password stays readable.
    CVDatabases open;
    // Only an override that holds a password is protected, as the one with PWD= was above.
    open.Add("O")->OverrideConnectionString = "DSN=reports;Trusted_Connection=yes";
    EXPECT_NE(WriteDatabases(open, key).find(
                  "<OverrideConnectionString>DSN=reports;Trusted_Connection=yes<"),
              std::string::npos);
}

// Moving the key away stands for a machine that lacks it. Loading must go on without the secrets,
// and saving must carry their stored forms through until the key returns.
TEST(CVDatabasesTest, WithoutTheKeyFileSecretsComeBackEmptyAndAreNotLost) {
    EngineEnv env;
    const fs::path key = SecretKeyPath();
    CVDatabases databases;
    auto d = databases.Add("Main");
    d->SetDBTypeNumber(cvDBTypeMySQL);
    d->DBServer = "db";
    d->DBUser = "admin";
    d->DBPassword = "hunter2";
    d->OverrideConnectionString = "DSN=x;PWD=hunter2";
    CVMailConfig mail;
    mail.Server = "smtp";
    mail.Password = "mailpw";
    cvXMLBldr b;
    b.OpenAggregateOnly("Root");
    b.OpenAggregateOnly("Databases");
    databases.ToXML(b, key);
    b.EndAggregate("Databases");
    b.OpenAggregateOnly("MailConfig");
    mail.ToXML(b, key);
    b.EndAggregate("MailConfig");
    b.EndAggregate("Root");
    const std::string written = b.GetXML();

    // Renamed, not deleted, because only the same key can read these secrets again at the end.
    const fs::path moved = env.Root() / "moved.key";
    fs::rename(key, moved);
    pugi::xml_document doc;
    ASSERT_TRUE(ParseStoredXml(doc, written));
    CVDatabases keyless;
    keyless.FromDOM(doc.document_element().child("Databases"), key);
    CVMailConfig keylessMail;
    keylessMail.FromDOM(doc.document_element().child("MailConfig"), key);
    ASSERT_EQ(keyless.Count(), 1);
    EXPECT_EQ(keyless.Item(1)->DBUser, "");
    EXPECT_EQ(keyless.Item(1)->DBPassword, "");
    EXPECT_EQ(keyless.Item(1)->OverrideConnectionString, "");
    EXPECT_EQ(keyless.Item(1)->DBServer, "db") << "the rest loads";
    EXPECT_EQ(keylessMail.Password, "");
    EXPECT_EQ(keylessMail.Server, "smtp");
    // The log says which secret could not be read, by database name, but never shows the password
    // itself.
    const std::string log = ReadBytes(EngineState().gLogPath);
    EXPECT_NE(log.find("the password of database Main"), std::string::npos) << log;
    EXPECT_NE(log.find("the mail password"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter2"), std::string::npos);

    // Saved again without the key, the stored forms go back unchanged...
    fs::path keyless2 = env.Root() / "none.key";  // no key can be made for a fresh protect
    cvXMLBldr again;
    again.OpenAggregateOnly("Root");
    again.OpenAggregateOnly("Databases");
    // The path names no file, so a fresh protect would make one here and give itself away in the
    // exists check below.
    keyless.ToXML(again, keyless2);
    again.EndAggregate("Databases");
    again.OpenAggregateOnly("MailConfig");
    keylessMail.ToXML(again, keyless2);
    again.EndAggregate("MailConfig");
    again.EndAggregate("Root");
    // Exact equality is possible only because the stored texts are passed on as they were;
    // protecting anew would use another nonce and change them.
    EXPECT_EQ(again.GetXML(), written);
    EXPECT_FALSE(fs::exists(keyless2)) << "nothing new was protected";

    // ...so with the key back in place every secret reads again.
    fs::rename(moved, key);
    pugi::xml_document doc2;
    ASSERT_TRUE(ParseStoredXml(doc2, again.GetXML()));
    CVDatabases restored;
    restored.FromDOM(doc2.document_element().child("Databases"), key);
    EXPECT_EQ(restored.Item(1)->DBPassword, "hunter2");
    EXPECT_EQ(restored.Item(1)->OverrideConnectionString, "DSN=x;PWD=hunter2");
}

TEST(CVDatabasesTest, ASaveThatCannotProtectFails) {
    corvalin::testing::TempDir dir;
    CVDatabases databases;
    databases.Add("Main")->DBPassword = "pw";
    cvXMLBldr b;
    // The key can't be made in a missing folder. The save has to fail then, since the alternatives
    // are writing the password in clear or dropping it.
    EXPECT_THROW(databases.ToXML(b, dir.file("no/folder/Corvalin.key")), com::ComError);
    EXPECT_EQ(b.GetXML().find("pw<"), std::string::npos);
}

// Two kinds of bad entry are told apart: one that ends the whole read with an exception, and one
// that is set aside while reading goes on.
TEST(CVDatabasesTest, ReadingStopsAtABadDatabase) {
    corvalin::testing::TempDir dir;
    // The first entry has no name; the second has a scrambled user whose code 300 is more than a
    // byte can hold.
    for (const std::string bad :
         {"<Database/>", "<Database Name=\"B\"><EDBUser>300</EDBUser></Database>"}) {
        CVDatabases databases;
        EXPECT_THROW(ReadDatabases(databases,
                                   "<Databases><Database Name=\"Main\"/>" + bad +
                                       "<Database Name=\"Z\"/></Databases>",
                                   dir.file("k")),
                     com::ComError)
            << bad;
        // Entries are added as they are read, so Main, before the bad one, is there after the
        // exception, while Z, after it, was never reached.
        EXPECT_FALSE(databases.ItemExists("Z"));
        EXPECT_TRUE(databases.ItemExists("Main"));
    }
    // A name taken or one the file cannot keep stops only its own entry.
    for (const std::string bad :
         {"<Database Name=\"MAIN\"/>", "<Database Name=\"Ma&#65534;in\"/>"}) {
        CVDatabases databases;
        ReadDatabases(
            databases,
            "<Databases><Database Name=\"Main\"/>" + bad + "<Database Name=\"Z\"/></Databases>",
            dir.file("k"));
        EXPECT_TRUE(databases.ItemExists("Z")) << bad;
        // Main and Z count; the bad entry is not an item but is held in LeftOut, so it is not
        // silently dropped.
        EXPECT_EQ(databases.Count(), 2) << bad;
        EXPECT_EQ(databases.LeftOut().size(), 1u) << bad;
    }
}

}  // namespace
}  // namespace corvalin::engine
