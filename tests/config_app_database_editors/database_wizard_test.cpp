// The "Add Database" wizard on desktop (SQLite) files and on servers that cannot be reached:
// pages and navigation, the checks when a page is left, the connection test and its gate,
// and the finish step's creation, checks and messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config_app/database_editors/database_wizard.h"
#include "engine/config/config_names.h"
#include "engine/config/cv_databases.h"
#include "platform/com/com_error.h"
#include "platform/db/connection_string.h"
#include "platform/xml/encoding.h"
#include "tests/config_app_database_editors/editors_test_support.h"
#include "tests/support/database_fixtures.h"

namespace corvalin::config_app {
namespace {

using controls::MessageIcon;
using controls::MessageResult;
using testing::EditorsFixture;
using testing::WizardToNamePage;

std::string Desktop(const std::string& path) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";Persist Security Info=False";
}

class DatabaseWizardTest : public ::testing::Test, public EditorsFixture {};

TEST_F(DatabaseWizardTest, CreatesADesktopMirrorWithEveryTableAndReturnsTheEntry) {
    DatabaseWizard wizard(context);
    const std::string path = dir.file("mirror.mdb").string();
    WizardToNamePage(wizard, kOptAccess, kOptCreateNew, path);
    ASSERT_EQ(wizard.CurrentPage(), 4);
    EXPECT_EQ(wizard.NextCaption(), "Save");
    EXPECT_EQ(wizard.KindSummary(), "Access");
    EXPECT_EQ(wizard.ActionSummary(), "Create new database");
    wizard.SetName("Mirror");
    wizard.Next();

    ASSERT_TRUE(wizard.Finished()) << ::testing::PrintToString(Texts());
    auto db = wizard.Result();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->Name, "Mirror");
    EXPECT_EQ(db->DBFormat, "US");
    EXPECT_EQ(db->DBType(), "Access");
    EXPECT_EQ(db->DBName(), path);
    EXPECT_FALSE(db->IsNew);
    EXPECT_TRUE(db->DBPort.empty());
    EXPECT_FALSE(db->Overwrite);
    std::string status;
    EXPECT_TRUE(db->ValidateDB(status)) << status;
    EXPECT_TRUE(prompter->messages.empty());
    EXPECT_TRUE(wizard.StatusLine().empty());
}

// A path typed with blanks around it names one file from the box to the mirror: the one the
// checks look at, the one made, the one the entry keeps and opens (connection strings drop
// the blanks). An existing file under the trimmed name is asked about.
TEST_F(DatabaseWizardTest, APathWithBlanksAroundItMakesAndKeepsOneFile) {
    DatabaseWizard wizard(context);
    const std::string path = dir.file("blank.mdb").string();
    WizardToNamePage(wizard, kOptAccess, kOptCreateNew, "  " + path + " ");
    ASSERT_EQ(wizard.CurrentPage(), 4) << ::testing::PrintToString(Texts());
    wizard.SetName("Blank");
    wizard.Next();
    ASSERT_TRUE(wizard.Finished()) << ::testing::PrintToString(Texts());
    EXPECT_EQ(wizard.Result()->DBName(), path);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + " "));
    std::string status;
    EXPECT_TRUE(wizard.Result()->ValidateDB(status)) << status;
    EXPECT_TRUE(prompter->messages.empty());

    prompter->answers = {MessageResult::No};
    WizardToNamePage(wizard, kOptAccess, kOptCreateNew, path + "  ");
    EXPECT_EQ(wizard.CurrentPage(), 2);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Overwrite " + path + "?"});
}

TEST_F(DatabaseWizardTest, ADesktopFileIsReplacedOnlyWhenTheUserSaidSoForThatFile) {
    DatabaseWizard wizard(context);
    const std::string path = dir.file("old.mdb").string();
    { std::ofstream(path) << "keep me"; }

    // Page 2 asks; No stays on the page.
    prompter->answers = {MessageResult::No};
    WizardToNamePage(wizard, kOptAccess, kOptCreateNew, path);
    EXPECT_EQ(wizard.CurrentPage(), 2);
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(prompter->messages[0].text, "Overwrite " + path + "?");
    EXPECT_EQ(prompter->messages[0].icon, MessageIcon::None);

    // Yes on page 2, then the finish replaces without asking again.
    prompter->answers = {MessageResult::Yes};
    wizard.Next();
    ASSERT_EQ(wizard.CurrentPage(), 4);
    wizard.SetName("Mirror");
    wizard.Next();
    ASSERT_TRUE(wizard.Finished());
    EXPECT_EQ(prompter->messages.size(), 2u);
    std::string status;
    EXPECT_TRUE(wizard.Result()->ValidateDB(status)) << status;

    // A file that appears after page 2 is asked about at the finish; No leaves it alone.
    const std::string late = dir.file("late.mdb").string();
    WizardToNamePage(wizard, kOptAccess, kOptCreateNew, late);
    ASSERT_EQ(wizard.CurrentPage(), 4);
    { std::ofstream(late) << "appeared"; }
    prompter->messages.clear();
    prompter->answers = {MessageResult::No};
    wizard.SetName("Late");
    wizard.Next();
    EXPECT_FALSE(wizard.Finished());
    EXPECT_EQ(wizard.CurrentPage(), 4);
    ASSERT_EQ(Texts(), std::vector<std::string>{"Overwrite " + late + "?"});
    std::ifstream in(late);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "appeared");
}

TEST_F(DatabaseWizardTest, KindAndActionChoicesDriveThePages) {
    DatabaseWizard wizard(context);
    wizard.Begin();
    EXPECT_FALSE(wizard.PrevVisible());
    wizard.SetKindOption(kOptMySql);
    wizard.Next();
    wizard.SetActionOption(kOptAddTables);
    wizard.Prev();
    // Access forces "Create New Database" and disables adding tables.
    wizard.SetKindOption(kOptAccess);
    wizard.Next();
    EXPECT_EQ(wizard.ActionOption(), kOptCreateNew);
    EXPECT_FALSE(wizard.AddTablesEnabled());
    wizard.SetActionOption(kOptAddTables);
    EXPECT_EQ(wizard.ActionOption(), kOptCreateNew);
    // Another kind re-enables it and leaves the choice as it was.
    wizard.SetActionOption(kOptAddExisting);
    wizard.Prev();
    wizard.SetKindOption(kOptOracle);
    wizard.Next();
    EXPECT_TRUE(wizard.AddTablesEnabled());
    EXPECT_EQ(wizard.ActionOption(), kOptAddExisting);
    wizard.Next();
    EXPECT_EQ(wizard.CurrentPage(), 3);
    EXPECT_FALSE(wizard.ServerVisible());
    EXPECT_EQ(wizard.DatabaseLabel(), "TNS Service Name");
    EXPECT_TRUE(wizard.TestVisible());
    EXPECT_FALSE(wizard.IntegratedSecurityVisible());

    // SQL Server: integrated security stores an empty user, the password still.
    wizard.Prev();
    wizard.Prev();
    wizard.SetKindOption(kOptSqlServer);
    wizard.Next();
    wizard.SetActionOption(kOptCreateNew);
    wizard.Next();
    EXPECT_TRUE(wizard.ServerVisible());
    EXPECT_EQ(wizard.DatabaseLabel(), "Database Name");
    EXPECT_FALSE(wizard.TestVisible());
    EXPECT_TRUE(wizard.IntegratedSecurityVisible());
    wizard.SetUser("sa");
    wizard.SetPassword("pw");
    wizard.SetUseIntegratedSecurity(true);
    EXPECT_FALSE(wizard.LoginEnabled());
    wizard.Next();
    EXPECT_EQ(wizard.CurrentPage(), 4);
    EXPECT_EQ(wizard.WizardDatabase()->DBUser, "");
    EXPECT_EQ(wizard.WizardDatabase()->DBPassword, "pw");

    // The tick belongs to SQL Server: MySQL's login stays free, in this use and the next.
    for (int use = 0; use < 2; ++use) {
        if (use == 1) wizard.Begin();
        while (wizard.CurrentPage() > 0) wizard.Prev();
        wizard.SetKindOption(kOptMySql);
        wizard.Next();
        wizard.SetActionOption(kOptCreateNew);
        wizard.Next();
        EXPECT_EQ(wizard.CurrentPage(), 3);
        EXPECT_FALSE(wizard.IntegratedSecurityVisible());
        EXPECT_TRUE(wizard.LoginEnabled()) << use;
    }
}

TEST_F(DatabaseWizardTest, TheAccessPageChecksTheFile) {
    DatabaseWizard wizard(context);
    WizardToNamePage(wizard, kOptAccess, kOptCreateNew, "");
    EXPECT_EQ(Texts(), std::vector<std::string>{"Please enter database name."});
    EXPECT_EQ(wizard.Focus(), WizardFocus::MdbPath);

    prompter->messages.clear();
    wizard.Prev();
    wizard.Prev();
    wizard.Next();
    // An existing-file choice with a file that is not there: refused both ways.
    wizard.SetActionOption(kOptAddExisting);
    wizard.Next();
    const std::string missing = dir.file("Missing.mdb").string();
    wizard.SetMdbPath(missing);
    wizard.Prev();
    EXPECT_EQ(wizard.CurrentPage(), 2);
    wizard.Next();
    EXPECT_EQ(wizard.CurrentPage(), 2);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"MDB file not found", "MDB file not found"}));
    // A name that differs in letter case from the file on disk does not exist.
    auto real = corvalin::testing::NewDesktopDatabase(dir, "missing.mdb");
    wizard.Next();
    EXPECT_EQ(wizard.CurrentPage(), 2);
    wizard.SetMdbPath(real.string());
    wizard.Next();
    EXPECT_EQ(wizard.CurrentPage(), 4);
    EXPECT_EQ(wizard.WizardDatabase()->DBName(), real.string());
}

TEST_F(DatabaseWizardTest, APathTheDriverCannotOpenIsRefusedBeforeAnythingIsMade) {
    // The database layer's own refusal of the path, word for word.
    auto refusal = [](const std::string& path) {
        try {
            db::DesktopConnectionString(path);
        } catch (const com::ComError& e) {
            return e.description;
        }
        return std::string("accepted");
    };
    const std::string semicolon = dir.file("a;b.mdb").string();
    const std::string brace = "{mirror}.mdb";
    struct Case {
        std::string typed, path;  // as typed; as the driver would get it
    };
    for (const Case& c :
         {Case{semicolon, semicolon}, Case{brace, brace}, Case{" " + brace, brace}}) {
        SCOPED_TRACE(c.typed);
        DatabaseWizard wizard(context);
        prompter->messages.clear();
        WizardToNamePage(wizard, kOptAccess, kOptCreateNew, c.typed);
        EXPECT_EQ(wizard.CurrentPage(), 2);
        EXPECT_EQ(wizard.Focus(), WizardFocus::MdbPath);
        ASSERT_EQ(prompter->messages.size(), 1u);
        EXPECT_NE(refusal(c.path), "accepted");
        EXPECT_EQ(prompter->messages[0].text, refusal(c.path));
        EXPECT_EQ(prompter->messages[0].icon, MessageIcon::Information);
        EXPECT_FALSE(std::filesystem::exists(c.path));
    }
    EXPECT_FALSE(std::filesystem::exists(brace));

    // A path the configuration file would keep without its control character (so naming
    // another file) is refused, naming the character.
    const std::string control = dir.file("mir\x01ror.mdb").string();
    {
        DatabaseWizard unkept(context);
        prompter->messages.clear();
        WizardToNamePage(unkept, kOptAccess, kOptCreateNew, control);
        EXPECT_EQ(unkept.CurrentPage(), 2);
        EXPECT_EQ(unkept.Focus(), WizardFocus::MdbPath);
        ASSERT_EQ(Texts().size(), 1u);
        EXPECT_EQ(Texts()[0].rfind("The database file's path holds the control character U+0001 "
                                   "after \"",
                                   0),
                  0u)
            << Texts()[0];
        EXPECT_FALSE(std::filesystem::exists(control));
    }

    // An existing file of such a name is refused the same way, and going back is not held up.
    { std::ofstream(semicolon) << "x"; }
    DatabaseWizard wizard(context);
    prompter->messages.clear();
    WizardToNamePage(wizard, kOptAccess, kOptAddExisting, semicolon);
    EXPECT_EQ(wizard.CurrentPage(), 2);
    EXPECT_EQ(Texts(), std::vector<std::string>{refusal(semicolon)});
    wizard.Prev();
    EXPECT_EQ(wizard.CurrentPage(), 1);
}

struct FakeChooser : FileChooser {
    std::optional<std::string> answer;
    FileDialogRequest seen;
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override {
        seen = request;
        return answer;
    }
};

TEST_F(DatabaseWizardTest, BrowseFillsThePathAndACancelEmptiesIt) {
    DatabaseWizard wizard(context);
    wizard.Begin();
    wizard.Next();
    wizard.Next();
    FakeChooser chooser;
    chooser.answer = dir.file("chosen.mdb").string();
    wizard.Browse(chooser);
    EXPECT_TRUE(chooser.seen.save);
    EXPECT_EQ(chooser.seen.title, "Select Access Database File to Create as ");
    EXPECT_EQ(wizard.MdbPath(), *chooser.answer);
    chooser.answer.reset();
    wizard.Browse(chooser);
    EXPECT_EQ(wizard.MdbPath(), "");
    EXPECT_EQ(wizard.WizardDatabase()->DBName(), "");
}

// "Add Existing Database" on a server kind, reached through a connection string that names
// a desktop file, so the test connects for real without a server.
TEST_F(DatabaseWizardTest, OnlyATestedUnchangedConnectionPassesTheGate) {
    auto file = corvalin::testing::NewDesktopDatabase(dir);
    DatabaseWizard wizard(context);
    wizard.Begin();
    wizard.SetKindOption(kOptMySql);
    wizard.Next();
    wizard.SetActionOption(kOptAddExisting);
    wizard.Next();
    wizard.SetUseConnectionString(true);
    wizard.SetConnectionStringText(Desktop(file.string()));

    wizard.Next();
    EXPECT_EQ(wizard.CurrentPage(), 3);
    EXPECT_EQ(Texts(), std::vector<std::string>{"Please test connection before proceeding."});

    prompter->messages.clear();
    wizard.Test();
    EXPECT_TRUE(wizard.ConnectionTested());
    ASSERT_EQ(Texts(), std::vector<std::string>{"Connection established successfully."});
    EXPECT_EQ(prompter->messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(prompter->messages[0].title, "Corvalin");

    // Any change of the connection clears the mark.
    wizard.SetConnectionStringText(Desktop(file.string()) + ";");
    EXPECT_FALSE(wizard.ConnectionTested());
    wizard.Test();
    EXPECT_TRUE(wizard.ConnectionTested());
    wizard.SetServer("elsewhere");
    EXPECT_FALSE(wizard.ConnectionTested());
    wizard.Test();
    wizard.SetUseConnectionString(false);
    EXPECT_FALSE(wizard.ConnectionTested());
    // Clearing the box clears the override, so the fields decide again.
    EXPECT_EQ(wizard.WizardDatabase()->OverrideConnectionString, "");

    // A failed test clears the mark, whatever an earlier test found.
    wizard.SetUseConnectionString(true);
    wizard.Test();
    ASSERT_TRUE(wizard.ConnectionTested());
    wizard.SetConnectionStringText(Desktop(dir.file("no/such/dir.mdb").string()));
    wizard.Test();
    EXPECT_FALSE(wizard.ConnectionTested());
    wizard.Next();
    EXPECT_EQ(wizard.CurrentPage(), 3);

    // A new database starts untested.
    wizard.SetConnectionStringText(Desktop(file.string()));
    wizard.Test();
    ASSERT_TRUE(wizard.ConnectionTested());
    wizard.Begin();
    EXPECT_FALSE(wizard.ConnectionTested());
}

// A control character on the connection page is refused where it is typed, naming the field
// and the character: a connection string (kept as typed when it holds no password) is refused
// by Test and by Next before it is tried or stored, placing the character by its number and
// quoting nothing of the string, which may hold a password; the server and database names
// are refused the same way, quoted.
TEST_F(DatabaseWizardTest, TheConnectionPageRefusesWhatTheFileCannotKeep) {
    auto file = corvalin::testing::NewDesktopDatabase(dir);
    const auto at = [](const std::string& before) {
        return std::to_string(corvalin::xml::Utf8CharacterCount(before) + 1);
    };
    struct Case {
        const char* what;
        bool useString;
        std::string server, database, conString;
        bool test;  // Test, else Next
        WizardFocus focus;
        std::string message;
    };
    const Case cases[] = {
        {"a connection string tested", true, "", "", Desktop(file.string()) + ";P\x01ORT=1;", true,
         WizardFocus::ConnectionString,
         "The connection string holds the control character U+0001 at character " +
             at(Desktop(file.string()) + ";P") +
             ", which the configuration file cannot keep. Remove it."},
        {"a connection string left", true, "", "", Desktop(file.string()) + "\x1f", false,
         WizardFocus::ConnectionString,
         "The connection string holds the control character U+001F at character " +
             at(Desktop(file.string())) + ", which the configuration file cannot keep. Remove it."},
        {"a connection string with a password", true, "", "",
         "Server=127.0.0.1;Uid=u;Pwd=s3cr\x01"
         "et;",
         true, WizardFocus::ConnectionString,
         "The connection string holds the control character U+0001 at character 32, which the "
         "configuration file cannot keep. Remove it."},
        {"a server name tested", false, "127.0.0.1\x02", "mirror", "", true, WizardFocus::Server,
         "The server name holds the control character U+0002 after \"127.0.0.1\", which the "
         "configuration file cannot keep. Remove it."},
        {"a database name", false, "127.0.0.1", "\x03mirror", "", false, WizardFocus::Database,
         "The database name holds the control character U+0003 at its start, which the "
         "configuration file cannot keep. Remove it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DatabaseWizard wizard(context);
        wizard.Begin();
        wizard.SetKindOption(kOptMySql);
        wizard.Next();
        wizard.SetActionOption(kOptCreateNew);
        wizard.Next();
        wizard.SetUseConnectionString(c.useString);
        wizard.SetConnectionStringText(c.conString);
        wizard.SetServer(c.server);
        wizard.SetDatabase(c.database);
        prompter->messages.clear();
        c.test ? wizard.Test() : wizard.Next();
        EXPECT_EQ(Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(wizard.Focus(), c.focus);
        EXPECT_EQ(wizard.CurrentPage(), 3);
        EXPECT_FALSE(wizard.ConnectionTested());
    }
}

TEST_F(DatabaseWizardTest, AnUnreachableMySqlServerNamesTheDriver) {
    // MySQL that cannot be reached: the driver's general failure.
    DatabaseWizard wizard(context);
    wizard.Begin();
    wizard.SetKindOption(kOptMySql);
    wizard.Next();
    wizard.SetActionOption(kOptAddExisting);
    wizard.Next();
    wizard.SetServer("127.0.0.1");
    wizard.SetDatabase("x");
    wizard.SetUser("u");
    wizard.SetPassword("p");
    wizard.WizardDatabase()->DBPort = "1";
    wizard.Test();
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(
        prompter->messages[0].text.rfind(
            "Could not connect to server.  Please insure that MyODBC 5.1 is installed.\r\n", 0),
        0u)
        << prompter->messages[0].text;
    EXPECT_EQ(prompter->messages[0].icon, MessageIcon::Critical);
    EXPECT_FALSE(wizard.ConnectionTested());
}

TEST_F(DatabaseWizardTest, SqlServerTestGoesThroughTheDriver) {
    DatabaseWizard wizard(context);
    wizard.Begin();
    wizard.SetKindOption(kOptSqlServer);
    wizard.Next();
    wizard.SetActionOption(kOptAddExisting);
    wizard.Next();
    wizard.SetServer("127.0.0.1,1");
    wizard.SetDatabase("mirror");
    wizard.SetUser("sa");
    wizard.SetPassword("secret");
    wizard.Test();
    // Any failure but MySQL's general one: description, number and source.
    ASSERT_EQ(prompter->messages.size(), 1u);
    const std::string& text = prompter->messages[0].text;
    EXPECT_EQ(text.rfind("Error Description: ", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nError Number: -"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nError Source: "), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_FALSE(wizard.ConnectionTested());
}

TEST_F(DatabaseWizardTest, TheNameIsCheckedBeforeAnythingIsMade) {
    auto existing = std::make_shared<engine::CVDatabase>();
    existing->Name = "Mirror";
    config->Databases()->AddExisting(existing);
    DatabaseWizard wizard(context);
    const std::string path = dir.file("m.mdb").string();
    WizardToNamePage(wizard, kOptAccess, kOptCreateNew, path);
    wizard.Next();
    wizard.SetName("MIRROR");
    wizard.Next();
    // As the file keeps names: trimmed, and no control characters.
    for (const char* name : {"   ", " Mirror ", "Mir\x0bror", "Mirror\xEF\xBF\xBE"}) {
        wizard.SetName(name);
        wizard.Next();
    }
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Please enter a name for this database.",
                                                 "A database with this name already exists.",
                                                 "Please enter a name for this database.",
                                                 "A database with this name already exists.",
                                                 "The database entry's name holds the control "
                                                 "character U+000B after \"Mir\", which a name "
                                                 "cannot hold. Remove it.",
                                                 // Saved, it would be a second "Mirror".
                                                 "The database entry's name holds the "
                                                 "character U+FFFE after \"Mirror\", which a "
                                                 "name cannot hold. Remove it."}));
    EXPECT_EQ(wizard.Focus(), WizardFocus::Name);
    EXPECT_EQ(wizard.CurrentPage(), 4);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DatabaseWizardTest, AServerDatabaseNameMustBePlain) {
    DatabaseWizard wizard(context);
    WizardToNamePage(wizard, kOptMySql, kOptCreateNew, "x; DROP DATABASE mysql", "127.0.0.1", "u",
                     "p");
    ASSERT_EQ(wizard.CurrentPage(), 4);
    wizard.SetName("Bad");
    wizard.Next();
    // Refused before any connection is tried (no connection failure reported).
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "The database name may contain only letters, digits, \"_\" and \"$\"."});
    EXPECT_FALSE(wizard.Finished());
    EXPECT_TRUE(IsPlainDatabaseName("Mirror_2$"));
    EXPECT_FALSE(IsPlainDatabaseName("a-b"));
    EXPECT_FALSE(IsPlainDatabaseName(""));
    EXPECT_FALSE(IsPlainDatabaseName("a`b"));
}

TEST_F(DatabaseWizardTest, AnIncompleteExistingDatabaseIsAddedOnlyWhenTheUserGoesOn) {
    auto file = corvalin::testing::NewDesktopDatabase(dir, "partial.mdb");
    DatabaseWizard wizard(context);
    WizardToNamePage(wizard, kOptAccess, kOptAddExisting, file.string());
    ASSERT_EQ(wizard.CurrentPage(), 4);
    wizard.SetName("Partial");
    prompter->answers = {MessageResult::No, MessageResult::Yes};
    wizard.Next();
    EXPECT_FALSE(wizard.Finished());
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(prompter->messages[0].text.rfind(
                  "Database does not contain the complete Corvalin schema, missing table: ", 0),
              0u);
    EXPECT_NE(prompter->messages[0].text.find("\r\nContinue anyway?"), std::string::npos);
    wizard.Next();
    ASSERT_TRUE(wizard.Finished());
    EXPECT_EQ(wizard.Result()->Name, "Partial");
}

TEST_F(DatabaseWizardTest, CancelReturnsNothing) {
    DatabaseWizard wizard(context);
    WizardToNamePage(wizard, kOptAccess, kOptCreateNew, dir.file("c.mdb").string());
    wizard.SetName("C");
    wizard.Next();
    ASSERT_TRUE(wizard.Result());
    wizard.Begin();
    wizard.Cancel();
    EXPECT_FALSE(wizard.Result());
}

TEST_F(DatabaseWizardTest, APopulateIntoTheCreatedDesktopMirrorMatchesTheCompany) {
    const std::string company = testing::MakeSmallCompany(dir, "co.qbc");
    DatabaseWizard wizard(context);
    const std::string path = dir.file("loaded.mdb").string();
    WizardToNamePage(wizard, kOptAccess, kOptCreateNew, path);
    wizard.SetName("Loaded");
    wizard.Next();
    ASSERT_TRUE(wizard.Finished()) << ::testing::PrintToString(Texts());
    EXPECT_EQ(testing::PopulateAndCompare(path, company, {"Account", "Customer", "Invoice"}),
              std::vector<std::string>{});
}

}  // namespace
}  // namespace corvalin::config_app
