// Report table names in the new-task wizard and the task editor against the database the task
// stores into: a name at that kind of database's limit is taken, one past it is refused naming
// the rule, as is any other name that database refuses as a table name; a name of nothing but
// blanks, tabs or control characters is refused on every kind.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config_app/task_editors/new_task_wizard.h"
#include "config_app/task_editors/task_editor.h"
#include "engine/config/cv_config.h"
#include "engine/config/cv_task_statuses.h"
#include "service/shared_data.h"
#include "tests/config_app_task_editors/editor_fixture.h"

namespace corvalin::config_app {
namespace {

using controls::MessageResult;

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

const std::string kE = "\xC3\xA9";  // é: one character, two bytes

class ReportTableNamesTest : public testing::EditorTest {
  protected:
    void SetUp() override {
        AddTargets();
        // Servers nobody answers on: the wizard's schema check fails and the test goes on.
        auto add = [this](const std::string& name, int32_t type) {
            auto database = config_->Databases()->Add(name);
            database->SetDBTypeNumber(type);
            database->DBServer = "127.0.0.1";
            database->DBPort = "1";
            database->SetDBName("mirror");
            database->DBUser = "nobody";
        };
        add("Maria", engine::cvDBTypeMySQL);
        add("Server", engine::cvDBTypeSQLServer);
        add("Ora", engine::cvDBTypeOracle);
        for (const char* database : {"Mirror", "Maria", "Server", "Ora"}) {
            auto task = config_->Tasks()->Add(std::string("Report ") + database);
            task->QBFile = env_.Company();
            task->DatabaseName = database;
            task->Operation = engine::cvOperReport;
            task->ReportTable = "plreport";
            task->ReportXML = testing::MakeReport()->XML();
        }
    }

    // The wizard's page 2 with the report operation and a report chosen, for `database`.
    std::unique_ptr<NewTaskWizard> WizardOnPage2(const std::string& database) {
        auto wizard = std::make_unique<NewTaskWizard>(*config_, testing::SomeTables(), Services());
        wizard->Begin();
        EXPECT_TRUE(wizard->Activate());
        TaskSections& s = wizard->Sections();
        s.SelectCompany(0);
        for (size_t i = 0; i < s.Databases().size(); ++i)
            if (s.Databases()[i] == database) s.SelectDatabase(int(i));
        prompter_->answers.push_back(MessageResult::Yes);  // "Continue anyway?"
        wizard->Next();
        EXPECT_EQ(wizard->Page(), 2);
        s.SelectOperation(4);
        nextReport_ = testing::MakeReport();
        s.ChooseReport();
        prompter_->messages.clear();
        prompter_->answers.clear();
        return wizard;
    }
};

TEST_F(ReportTableNamesTest, EachDatabaseTakesNamesUpToItsLimitAndTheEditorsSaySoPastIt) {
    struct Case {
        std::string database;
        std::string name;
        // Empty: taken; otherwise a piece of the refusal.
        std::string refusal;
    };
    const std::string blanksRule = "nothing but blanks, tabs or control characters";
    std::vector<Case> cases = {
        {"Mirror", std::string(300, 'Q'), ""},
        {"Mirror", "sqlite_stats", "SQLite keeps for its own tables"},
        {"Maria", std::string(64, 'Q'), ""},
        {"Maria", std::string(65, 'Q'),
         "has 65 characters, and MySQL or MariaDB takes table "
         "names of at most 64"},
        {"Maria", Repeat(kE, 64), ""},
        {"Maria", Repeat(kE, 65), "has 65 characters"},
        // The naming rule drops blanks and "$": the table name is what counts.
        {"Maria", std::string(60, 'Q') + " - $ (1)", ""},
        {"Maria", "Tab\there", "holds a tab (U+0009) after \"Tab\", which a name cannot hold"},
        {"Maria", "Sales\t", "ends with a blank, a tab or a line break"},
        {"Maria", "Sales \xF0\x9F\x98\x80", "past U+FFFF"},
        // The server's file name: 50 "+" take 250 bytes there, 51 take 255.
        {"Maria", std::string(50, '+') + "A", ""},
        {"Maria", std::string(51, '+'),
         "takes 255 bytes as the server's file name (a letter A to Z, a digit or \"_\" takes "
         "one byte there, a letter such as \xC3\xA9, \xCE\xA9 or \xD0\x96 three, any other "
         "character "
         "five), and MySQL or MariaDB keeps a table in files whose names hold at most 251 bytes "
         "before their extension"},
        {"Maria", Repeat("\xE4\xB8\xAD", 51), "takes 255 bytes"},
        {"Server", std::string(128, 'Q'), ""},
        {"Server", std::string(129, 'Q'), "at most 128"},
        {"Ora", std::string(30, 'Q'), ""},
        {"Ora", std::string(31, 'Q'), "has 31 bytes, and Oracle takes table names of at most 30"},
        {"Ora", Repeat(kE, 15), ""},
        {"Ora", Repeat(kE, 16), "has 32 bytes"},
    };
    for (const char* database : {"Mirror", "Maria", "Server", "Ora"}) {
        for (const std::string& name :
             {std::string("\t"), std::string("\x01\x02"), std::string(" \t\r\n "),
              std::string("\xC2\xA0\t"), std::string("\t???")})
            cases.push_back({database, name, blanksRule});
    }

    TaskEditor editor(
        *config_, testing::SomeTables(), Services(), [] { return int32_t(service::cvStateIdle); },
        std::make_shared<engine::CVTaskStatuses>());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database + ": " + ::testing::PrintToString(c.name));
        auto wizard = WizardOnPage2(c.database);
        wizard->Sections().ReportTable = c.name;
        wizard->Next();
        editor.Load("Report " + c.database);
        editor.Sections().ReportTable = c.name;
        const bool saved = editor.Save();
        if (c.refusal.empty()) {
            EXPECT_EQ(wizard->Page(), 3);
            EXPECT_TRUE(saved);
            EXPECT_EQ(Texts(), std::vector<std::string>{});
            EXPECT_EQ(config_->Tasks()->Item("Report " + c.database)->ReportTable, c.name);
        } else {
            EXPECT_EQ(wizard->Page(), 2);
            EXPECT_EQ(wizard->FocusTarget(), NewTaskWizard::Focus::ReportTable);
            EXPECT_FALSE(saved);
            EXPECT_EQ(editor.FocusTarget(), TaskEditor::Focus::ReportTable);
            ASSERT_EQ(Texts().size(), 2u);
            EXPECT_EQ(Texts()[0], Texts()[1]);
            EXPECT_NE(Texts()[0].find(c.refusal), std::string::npos) << Texts()[0];
            EXPECT_EQ(prompter_->messages[0].icon, controls::MessageIcon::Information);
        }
        prompter_->messages.clear();
        config_->Tasks()->Item("Report " + c.database)->ReportTable = "plreport";
    }
}

// The name checked is the name stored: a report table name holding a character no name the
// settings keep may hold (any control character, U+FFFE, U+FFFF) is refused where it is typed, in
// the wizard and the editor alike, naming the character and where it is, and so is a menu caption
// holding one. A name the file keeps comes back from the saved file as typed.
TEST_F(ReportTableNamesTest, ACharacterTheConfigurationCannotKeepIsRefusedWhereItIsTyped) {
    const struct {
        std::string name;
        std::string refusal;  // empty: taken
    } cases[] = {
        {"rep\x01ort",
         "The report table name holds the control character U+0001 after \"rep\", which a name "
         "cannot hold. Remove it."},
        {"\x1F"
         "Sales",
         "holds the control character U+001F at its start"},
        {"Sales\r", "holds a carriage return (U+000D) after \"Sales\""},
        {"Sales \xEF\xBF\xBF", "holds the character U+FFFF after \"Sales \""},
        {"Sales by item for every customer and job\x02",
         "U+0002 after \"...r every customer and job\""},
        // No name holds a tab, a line feed, DEL or a C1 control either, though the file keeps
        // them: the report table's name is a name the settings keep.
        {"Tab\there", "holds a tab (U+0009) after \"Tab\""},
        {"Line\nfeed", "holds a line feed (U+000A) after \"Line\""},
        {"Del\x7f", "holds the control character U+007F after \"Del\""},
        {"Next\xC2\x85line", "holds the control character U+0085 after \"Next\""},
        {"R\xC3\xA9sum\xC3\xA9 \xE4\xB8\xAD", ""},
    };
    TaskEditor editor(
        *config_, testing::SomeTables(), Services(), [] { return int32_t(service::cvStateIdle); },
        std::make_shared<engine::CVTaskStatuses>());
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.name));
        auto wizard = WizardOnPage2("Mirror");
        wizard->Sections().ReportTable = c.name;
        wizard->Next();
        editor.Load("Report Mirror");
        editor.Sections().ReportTable = c.name;
        const bool saved = editor.Save();
        if (c.refusal.empty()) {
            EXPECT_EQ(wizard->Page(), 3);
            EXPECT_TRUE(saved);
            EXPECT_EQ(Texts(), std::vector<std::string>{});
            ASSERT_EQ(config_->Save(), 0);
            engine::CVConfig reread;
            ASSERT_EQ(reread.Load(), 0);
            EXPECT_EQ(reread.Tasks()->Item("Report Mirror")->ReportTable, c.name);
        } else {
            EXPECT_EQ(wizard->Page(), 2);
            EXPECT_EQ(wizard->FocusTarget(), NewTaskWizard::Focus::ReportTable);
            EXPECT_FALSE(saved);
            EXPECT_EQ(editor.FocusTarget(), TaskEditor::Focus::ReportTable);
            ASSERT_EQ(Texts().size(), 2u);
            EXPECT_EQ(Texts()[0], Texts()[1]);
            EXPECT_NE(Texts()[0].find(c.refusal), std::string::npos) << Texts()[0];
            EXPECT_EQ(config_->Tasks()->Item("Report Mirror")->ReportTable, "plreport");
        }
        prompter_->messages.clear();
        config_->Tasks()->Item("Report Mirror")->ReportTable = "plreport";
    }

    editor.Load("Report Mirror");
    editor.CheckMenu(true);
    editor.Caption = "Run\x01now";
    EXPECT_FALSE(editor.Save());
    EXPECT_EQ(editor.FocusTarget(), TaskEditor::Focus::Caption);
    EXPECT_EQ(Texts(), std::vector<std::string>{
                           "The menu caption holds the control character U+0001 after \"Run\", "
                           "which the configuration file cannot keep. Remove it."});
    EXPECT_EQ(config_->Tasks()->Item("Report Mirror")->MenuCaption, "");
}

}  // namespace
}  // namespace corvalin::config_app
