// The extension registry dialog (description files, the trust check, removal, Ok and
// Cancel) and the task type chooser.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config_app/common/globals.h"
#include "config_app/extension_editors/extension_registry.h"
#include "config_app/extension_editors/task_type_chooser.h"
#include "controls/input/prompter.h"
#include "engine/config/config_names.h"
#include "engine/config/cv_config.h"
#include "tests/engine_run/run_test_support.h"
#include "tests/support/scoped_env.h"

namespace corvalin::config_app {
namespace {

namespace fs = std::filesystem;

// Drives the registry dialog without a window: tests set its public fields, call its buttons as
// methods, then compare what it shows with the shared configuration and the messages the prompter
// recorded. Load, Save and Remove change the configuration object at once, before Ok; Ok writes
// the file, and Cancel reads it back into the same object. Calls follow the dialog's own order:
// Make, Open, then a selection or Add before fields are edited. The chooser test at the end stands
// apart from the fixture and uses two callbacks in place of the task editors.
class RegistryTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so env_ is already in place when this body reads the
    // configuration. The tests count on starting with no extensions or tasks.
    RegistryTest() {
        config_ = std::make_shared<engine::CVConfig>();
        config_->Load();
    }
    // Trusts every ProgID but those named "Untrusted.*".
    ExtensionRegistry Make() {
        return ExtensionRegistry(config_, prompter_,
                                 [](const std::string& progId, std::string& reason) {
                                     // rfind with position 0 can match only at the start, so this
                                     // is a prefix test: "Untrusted.Run" gives 0 and is refused,
                                     // "X.Run" gives npos and passes. The reason set below ends up
                                     // in brackets in the dialog's message.
                                     if (progId.rfind("Untrusted.", 0) != 0) return true;
                                     reason = "not registered";
                                     return false;
                                 });
    }
    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path path = env_.Root() / name;
        // The stream is a temporary that closes at the end of this statement, so the whole text is
        // on disk before the path is handed to Load.
        std::ofstream(path) << text;
        return path;
    }
    static std::string Extension(const std::string& name, const std::string& run = "X.Run",
                                 const std::string& extra = "") {
        // The name goes unescaped into both the attribute and the Name element, so callers pass
        // plain text. ConfigProgId is fixed to a class the trust check accepts, which leaves `run`
        // to decide whether an extension is refused. `extra` must hold complete elements.
        return "<Extension Name = \"" + name +
               "\">\n<ConfigProgId>X.Config</ConfigProgId>\n<Name>" + name +
               "</Name>\n<RunProgId>" + run + "</RunProgId>\n" + extra + "</Extension>\n";
    }
    // back() on an empty vector is undefined, hence the test for no messages. An empty result
    // means nothing was shown yet.
    std::string LastMessage() const {
        return prompter_->messages.empty() ? "" : prompter_->messages.back().text;
    }

    // Declared first so that it is built before the configuration and the prompter and destroyed
    // after them.
    engine::testing::RunEnv env_;
    std::shared_ptr<engine::CVConfig> config_;
    std::shared_ptr<controls::RecordingPrompter> prompter_ =
        std::make_shared<controls::RecordingPrompter>();
};

TEST_F(RegistryTest, LoadRegistersTheFirstExtensionOfAValidFile) {
    auto registry = Make();
    registry.Open();
    // The second extension is there to be ignored: its name differs, so the file is valid, yet it
    // is not registered. The LogFile text 1.5 is a fraction on purpose and comes out as 2, while
    // the absent UsesDB element reads as false.
    const auto file = Write(
        "two.CVX", Extension("One", "X.Run", "<UsesQB>true</UsesQB>\n<LogFile>1.5</LogFile>\n") +
                       Extension("Two"));
    ASSERT_TRUE(registry.Load(file));
    EXPECT_EQ(registry.Names(), std::vector<std::string>{"One"});
    auto one = config_->Extensions()->Item("One");
    EXPECT_TRUE(one->UsesQB);
    EXPECT_FALSE(one->UsesDB);
    EXPECT_EQ(one->LogFileUsage, 2);
    EXPECT_FALSE(registry.DetailsVisible());

    // A file named from the home folder.
    {
        corvalin::testing::ScopedEnv home;
        home.Set("HOME", env_.Root().c_str());
        // Root is also HOME here, so "~/home.CVX" has to resolve to this very file.
        Write("home.CVX", Extension("Home"));
        ASSERT_TRUE(registry.Load("~/home.CVX"));
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        EXPECT_EQ(registry.Names(), (std::vector<std::string>{"One", "Home"}));
    }

    // "ONE" meets the loaded "One" because names are compared without case. The message uses the
    // spelling in the file, and the count stays at two: One and Home.
    EXPECT_FALSE(registry.Load(Write("again.CVX", Extension("ONE"))));
    EXPECT_EQ(LastMessage(), "Extension ONE is already loaded");
    EXPECT_EQ(prompter_->messages.back().icon, controls::MessageIcon::Information);
    EXPECT_EQ(config_->Extensions()->Count(), 2);
}

TEST_F(RegistryTest, BadFilesAndUntrustedClassesAreRefused) {
    auto registry = Make();
    registry.Open();
    // An empty text means the file is never written. The others lack the Name attribute, give one
    // name twice, or break off inside an element. Two different names in one file would be
    // accepted, as the load test shows.
    const std::pair<std::string, std::string> bad[] = {
        {"missing.CVX", ""},
        {"noattr.CVX", "<Extension>\n<Name>A</Name>\n</Extension>\n"},
        {"twice.CVX", Extension("A") + Extension("A")},
        {"broken.CVX", "<Extension Name = \"A\"><Name>"},
    };
    for (const auto& [name, text] : bad) {
        SCOPED_TRACE(name);
        const fs::path path = text.empty() ? env_.Root() / name : Write(name, text);
        EXPECT_FALSE(registry.Load(path));
        EXPECT_EQ(LastMessage(), "Invalid Extension File.");
    }
    // This file is well formed, so it gets past parsing and fails at the trust check, with a
    // message and icon of its own.
    EXPECT_FALSE(registry.Load(Write("untrusted.CVX", Extension("Evil", "Untrusted.Run"))));
    EXPECT_EQ(LastMessage(),
              "Extension Evil cannot be loaded: no trusted plug-in offers \"Untrusted.Run\" (not "
              "registered).");
    EXPECT_EQ(prompter_->messages.back().icon, controls::MessageIcon::Critical);
    EXPECT_EQ(config_->Extensions()->Count(), 0);
}

TEST_F(RegistryTest, AddEditAndSaveChecks) {
    auto registry = Make();
    registry.Open();
    registry.Add();
    EXPECT_TRUE(registry.NameEnabled());
    EXPECT_FALSE(registry.RevertEnabled());
    // The checks run in the order Configuration ProgID, Name, Run ProgID. Filling just the field
    // last complained about makes the next message prove that order.
    EXPECT_FALSE(registry.Save());
    EXPECT_EQ(LastMessage(), "You must specify a Configuration ProgID.");
    registry.ConfigProgId = "X.Config";
    EXPECT_FALSE(registry.Save());
    EXPECT_EQ(LastMessage(), "You must specify a Name.");
    EXPECT_EQ(registry.Focus(), ExtensionRegistry::Field::Name);
    registry.Name = "Mine";
    EXPECT_FALSE(registry.Save());
    EXPECT_EQ(LastMessage(), "You must specify a Run ProgID.");
    registry.RunProgId = "X.Run";
    registry.LogFileUsage = 1;
    ASSERT_TRUE(registry.Save());
    // Saving an added extension hides the details, whereas saving an existing one, further down,
    // leaves them visible.
    EXPECT_FALSE(registry.DetailsVisible());
    EXPECT_EQ(registry.Names(), std::vector<std::string>{"Mine"});

    registry.Add();
    registry.Name = "MINE";
    registry.ConfigProgId = "X.Config";
    EXPECT_FALSE(registry.Save());
    EXPECT_EQ(LastMessage(), "Name already exists.");
    for (const char* name : {" Mine", "   "}) {
        registry.Name = name;
        EXPECT_FALSE(registry.Save()) << name;
    }
    // This is the message for the second name of the loop: spaces alone count as no name.
    EXPECT_EQ(LastMessage(), "You must specify a Name.");
    registry.Name = "Mi\tne";
    EXPECT_FALSE(registry.Save());
    EXPECT_EQ(LastMessage(),
              "The extension's name holds a tab (U+0009) after \"Mi\", which a name cannot "
              "hold. Remove it.");
    // The file drops U+FFFE: saved, it would be a second "Mine".
    registry.Name = "Mine\xEF\xBF\xBE";
    EXPECT_FALSE(registry.Save());
    EXPECT_EQ(LastMessage(),
              "The extension's name holds the character U+FFFE after \"Mine\", which a name "
              "cannot hold. Remove it.");

    // An extension with one log names the log file: a name too long for a file is refused.
    registry.Name = std::string(248, 'x');
    // A valid Run ProgID is needed here so that the save gets as far as the length check. 248
    // characters is one more than the longest task name the extension task editor's suite shows as
    // accepted for a log file.
    registry.RunProgId = "X.Run";
    registry.LogFileUsage = engine::cvLogFileUsageGlobal;
    EXPECT_FALSE(registry.Save());
    EXPECT_EQ(LastMessage(), kMsgNameTooLongForLog);
    registry.LogFileUsage = engine::cvLogFileUsageNone;
    registry.RunProgId.clear();

    registry.Select(0);  // drops the new one
    EXPECT_FALSE(registry.NameEnabled());
    // The value 1 is what "Mine" was saved with, so selecting it has replaced the fields left over
    // from the abandoned entry.
    EXPECT_EQ(registry.LogFileUsage, 1);
    registry.Description = "changed";
    registry.Revert();
    EXPECT_EQ(registry.Description, "");
    // The file would keep the description without its control character: refused, named.
    registry.Description = "kept\x01";
    EXPECT_FALSE(registry.Save());
    EXPECT_EQ(LastMessage(),
              "The description holds the control character U+0001 after \"kept\", which the "
              "configuration file cannot keep. Remove it.");
    // The refused text stayed in the dialog's field and did not reach the stored extension.
    EXPECT_EQ(config_->Extensions()->Item("Mine")->Description, "");
    registry.Description = "kept";
    ASSERT_TRUE(registry.Save());
    EXPECT_TRUE(registry.DetailsVisible());
    EXPECT_EQ(config_->Extensions()->Item("Mine")->Description, "kept");
    EXPECT_EQ(config_->Extensions()->Count(), 1);
}

TEST_F(RegistryTest, RemoveTakesTheTasksOfThatNameInAnyLetterCase) {
    auto registry = Make();
    config_->Extensions()->Add("FTP");
    // Four tasks name the extension, one of them in lower case, and "d" names none, so "d" alone
    // must outlive the removal.
    const std::pair<const char*, const char*> tasks[] = {
        {"a", "FTP"}, {"b", "FTP"}, {"c", "ftp"}, {"d", ""}, {"e", "FTP"}};
    for (const auto& [name, extension] : tasks) {
        auto task = std::make_shared<engine::CVTask>();
        task->Name = name;
        task->ExtensionName = extension;
        config_->Tasks()->AddExisting(task);
    }
    registry.Open();
    EXPECT_FALSE(registry.Remove());
    EXPECT_EQ(LastMessage(), "Please select extension to remove.");
    registry.Select(0);
    EXPECT_FALSE(registry.Remove());  // the cautious answer is No
    EXPECT_EQ(config_->Tasks()->Count(), 5);
    // The answer is queued before the call because Remove asks while it runs. With nothing queued,
    // the call above was answered No and removed nothing.
    prompter_->answers.push_back(controls::MessageResult::Yes);
    ASSERT_TRUE(registry.Remove());
    std::vector<std::string> left;
    for (const auto& task : *config_->Tasks()) left.push_back(task->Name);
    // "ftp" names the same extension (the runner finds it so): no task is left without it.
    EXPECT_EQ(left, (std::vector<std::string>{"d"}));
    EXPECT_EQ(config_->Extensions()->Count(), 0);
    EXPECT_TRUE(registry.Names().empty());
}

// Switching an existing extension to a log per task checks each of its tasks' names as the
// task editor checks a new task's: one that cannot name a log file is named and the switch
// is not kept; a task of another extension does not count.
TEST_F(RegistryTest, ASwitchToALogPerTaskNamesATaskTooLongForItsLog) {
    auto registry = Make();
    auto ftp = config_->Extensions()->Add("FTP");
    ftp->ConfigProgId = "X.Config";
    ftp->RunProgId = "X.Run";
    ftp->LogFileUsage = engine::cvLogFileUsageGlobal;
    const std::string longName(300, 'L');
    // The 300-character name belongs to FTP through a different letter case. The 280-character one
    // is too long as well but belongs to "Other", so it must not stop the save.
    const std::pair<std::string, const char*> tasks[] = {
        {"Short", "FTP"}, {longName, "ftp"}, {std::string(280, 'M'), "Other"}};
    for (const auto& [name, extension] : tasks) {
        auto task = std::make_shared<engine::CVTask>();
        task->Name = name;
        task->ExtensionName = extension;
        config_->Tasks()->AddExisting(task);
    }
    registry.Open();
    registry.Select(0);
    registry.LogFileUsage = engine::cvLogFileUsagePerTask;
    EXPECT_FALSE(registry.Save());
    EXPECT_NE(LastMessage().find("\"" + longName + "\" has a name too long to name its log file"),
              std::string::npos)
        << LastMessage();
    EXPECT_EQ(prompter_->messages.back().icon, controls::MessageIcon::Exclamation);
    EXPECT_EQ(config_->Extensions()->Item("FTP")->LogFileUsage, engine::cvLogFileUsageGlobal);

    // Removing just this task is enough for the save to pass, although the 280-character name is
    // still configured. That is what shows tasks of other extensions are skipped.
    config_->Tasks()->Remove(longName);
    registry.LogFileUsage = engine::cvLogFileUsagePerTask;
    ASSERT_TRUE(registry.Save());
    EXPECT_EQ(config_->Extensions()->Item("FTP")->LogFileUsage, engine::cvLogFileUsagePerTask);
}

TEST_F(RegistryTest, OkSavesAndCancelRereadsTheFile) {
    auto registry = Make();
    registry.Open();
    ASSERT_TRUE(registry.Load(Write("a.CVX", Extension("Kept"))));
    EXPECT_TRUE(registry.Ok());
    registry.Open();
    ASSERT_TRUE(registry.Load(Write("b.CVX", Extension("Dropped"))));
    // Held so that the pointers can be compared after Cancel: code that already holds the
    // collection must see the reread content, not a stale copy.
    auto extensions = config_->Extensions();
    EXPECT_FALSE(registry.Cancel());
    EXPECT_EQ(config_->Extensions(), extensions);  // the same collection, refilled
    ASSERT_EQ(config_->Extensions()->Count(), 1);
    // The long argument selects by position, counted from 1, rather than by name.
    EXPECT_EQ(config_->Extensions()->Item(1L)->Name, "Kept");

    // A file that no longer reads is not taken half read: the object keeps its content.
    registry.Open();
    ASSERT_TRUE(registry.Load(Write("c.CVX", Extension("Pending"))));
    // BlockSize is complete and stands before the break, so a reader that applied values as it
    // went would leave 12 in the object. The check for 0 below rules that out, and the count of
    // two is Kept plus the unsaved Pending.
    std::ofstream(config_->ConfigPath())
        << "<CorvalinConfig><BlockSize>12</BlockSize><Extensions><Extension";
    EXPECT_FALSE(registry.Cancel());
    EXPECT_EQ(config_->Extensions()->Count(), 2);
    EXPECT_EQ(config_->BlockSize, 0);
    EXPECT_NE(LastMessage().find("could not be read again"), std::string::npos);
    // ... and can still be saved (nothing half read was taken).
    EXPECT_EQ(config_->Save(), 0);
}

// Cancel reads the file again: the entries that read leaves out are kept too, so a save
// afterwards writes each back where it stood, in every section.
TEST_F(RegistryTest, CancelKeepsTheEntriesLeftOutOfTheFile) {
    // The first four hold character references that XML does not allow: three lie above U+10FFFF
    // and one is a surrogate. 0x100000041 cut to 32 bits would be 0x41, the letter A, so an
    // overflow could pass for a valid name. The fifth is well formed but repeats the name of an
    // earlier task.
    const std::vector<std::string> entries = {
        "<QBFile><CompanyPath>/c&#x1000000;</CompanyPath></QBFile>",
        "<Database Name=\"M&#x100000041;\"/>",
        "<Extension Name=\"E&#xD800;\"/>",
        "<Task Name=\"T&#x805018;\"/>",
        "<Task Name=\"Twice\"><Operation>Refresh</Operation></Task>",
    };
    const std::string file =
        "<CorvalinConfig>"
        "<QBFiles>" +
        entries[0] +
        "\r\n</QBFiles>"
        "<Databases>" +
        entries[1] +
        "\r\n</Databases>"
        "<Extensions>" +
        entries[2] +
        "\r\n</Extensions>"
        "<Tasks><Task Name = \"Twice\"><Operation>Populate</Operation></Task>" +
        entries[3] + entries[4] + "</Tasks></CorvalinConfig>";
    std::ofstream(config_->ConfigPath(), std::ios::binary) << file;
    ASSERT_EQ(config_->Load(), 0);
    ASSERT_EQ(config_->LeftOutEntries().size(), 5u);
    const std::vector<std::string> problems = config_->LeftOutEntries();
    // The second round reads the file that the first one saved, so the entries must survive being
    // written and read again, with the same list of problems.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto registry = Make();
        registry.Open();
        EXPECT_FALSE(registry.Cancel());
        EXPECT_EQ(config_->LeftOutEntries(), problems);
        ASSERT_EQ(config_->Save(), 0);
        std::ifstream in(config_->ConfigPath(), std::ios::binary);
        // The parentheses around the first iterator stop the line from being parsed as a function
        // declaration.
        const std::string saved((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        for (const std::string& entry : entries)
            EXPECT_NE(saved.find(entry + "\r\n"), std::string::npos) << entry << "\n" << saved;
        // In place: the twice-named task after its first.
        EXPECT_LT(saved.find("<Task Name = \"Twice\">"), saved.find(entries[3]));
    }
}

TEST(TaskTypeChooserTest, ListsTypesAndForgetsEarlierUses) {
    engine::testing::RunEnv env;
    engine::CVConfig config;
    auto ftp = config.Extensions()->Add("FTP");
    ftp->Description = "Transfers files";
    config.Extensions()->Add("Database Sync");
    // Both callbacks return this same task, so the result cannot tell them apart; the list of
    // names asked for does.
    auto made = std::make_shared<engine::CVTask>();
    std::vector<std::string> asked;
    TaskTypeChooser chooser(
        config,
        [&] {
            asked.push_back("sync");
            return made;
        },
        [&](const std::string& name) {
            asked.push_back(name);
            return made;
        });
    chooser.Open();
    // The built-in sync type comes first and the extensions follow in the order they were added,
    // so the last entry is the extension that shares its name.
    EXPECT_EQ(chooser.Entries(),
              (std::vector<std::string>{"Database Sync", "FTP", "Database Sync"}));
    chooser.Select(1);
    EXPECT_EQ(chooser.Description(), "Transfers files");
    chooser.Select(2);  // an extension of that name is taken as the sync type
    EXPECT_EQ(chooser.Description(), "Synchronize QuickBooks with an external database.");
    chooser.Next();
    EXPECT_EQ(chooser.Result(), made);
    EXPECT_EQ(asked, std::vector<std::string>{"sync"});

    // A second use closed by the window's frame returns nothing, not the earlier task.
    chooser.Open();
    EXPECT_EQ(chooser.Selected(), -1);
    EXPECT_EQ(chooser.Result(), nullptr);
    chooser.Next();  // nothing selected: the extension editor is asked with an empty name
    EXPECT_EQ(asked.back(), "");
    chooser.Open();
    chooser.Select(1);
    // An entry is selected but Next was not pressed, so Cancel leaves no result, not even the task
    // from the use before.
    chooser.Cancel();
    EXPECT_EQ(chooser.Result(), nullptr);
}

}  // namespace
}  // namespace corvalin::config_app
