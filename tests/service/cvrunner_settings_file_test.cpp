// A settings file edited by hand, holding entries the settings cannot read (a name given
// twice, a control character, U+FFFE, a reference to no character), saved again and again by
// the configuration model and read by the real runner after each save: every save writes the
// left-out entries back as they were read, where they stood, and the runner runs the same
// tasks each time.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "platform/xml/encoding.h"
#include "tests/service/runner_world.h"

namespace corvalin::service {
namespace {

using corvalin::testing::Backend;
using testing::kUpdateTask;
using testing::UpdateWorld;

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The due task's entry made into a populate of `table` under the name `name`, as the file
// holds it (the name is put in as it stands, references and all).
std::string PopulateEntry(const pugi::xml_node& due, const std::string& name,
                          const std::string& table) {
    pugi::xml_document copy;
    pugi::xml_node task = copy.append_copy(due);
    task.remove_child("Handle");
    task.child("Operation").text().set("Populate");
    task.remove_child("Tables");
    task.append_child("Tables").append_child("Table").text().set(table.c_str());
    task.attribute("Name").set_value("NAME-HERE");
    std::ostringstream out;
    task.print(out, "", pugi::format_raw);
    std::string text = out.str();
    text.replace(text.find("NAME-HERE"), 9, name);
    return text + "\r\n";
}

TEST(CvRunnerSettingsFileTest, LeftOutEntriesStayAsTheyWereThroughEverySaveAndNeverRun) {
    UpdateWorld world(Backend::SQLite);
    ASSERT_NO_FATAL_FAILURE(world.SetUp());
    const std::filesystem::path file = world.env_.DataFolder() / "CVConfig.xml";
    std::string text = ReadText(file);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str()));
    const pugi::xml_node due = doc.document_element().child("Tasks").child("Task");
    ASSERT_STREQ(due.attribute("Name").value(), kUpdateTask);
    // Ahead of the due task, so that each would run first were it read; the second due task
    // after it.
    const std::vector<std::string> before = {
        PopulateEntry(due, "Nightly\xC2\x85", "Vendor"),
        PopulateEntry(due, "Odd&#xFFFE;", "Employee"),
        PopulateEntry(due, "Far&#x110000;", "Account"),
    };
    const std::string after = PopulateEntry(due, "PUSH", "Vehicle");
    std::string ahead;
    for (const std::string& entry : before) ahead += entry;
    const size_t tasks = text.find("<Tasks>\r\n");
    ASSERT_NE(tasks, std::string::npos);
    text.insert(tasks + 9, ahead);
    const size_t end = text.find("</Task>\r\n", text.find("<Task Name = \"Push\">")) + 9;
    text.insert(end, after);
    WriteText(file, text);

    const auto untouched = [&](const std::string& when) {
        SCOPED_TRACE(when);
        for (const std::string table : {"vendor", "employee", "account", "vehicle"})
            EXPECT_EQ(world.mirror_.Count(world.mirror_.Table(table)), 0) << table;
    };
    EXPECT_EQ(world.RunDueTask(), "Success");
    untouched("the file as written by hand");
    for (int save = 1; save <= 3; ++save) {
        const std::string when = "save " + std::to_string(save);
        SCOPED_TRACE(when);
        engine::CVConfig config;
        ASSERT_EQ(config.Load(), 0) << config.LoadError();
        ASSERT_EQ(config.Tasks()->Count(), 1);
        EXPECT_TRUE(config.Tasks()->ItemExists(kUpdateTask));
        EXPECT_EQ(config.LeftOutEntries().size(), 4u);
        config.BlockSize = static_cast<int16_t>(save);  // a change, as the program saves one
        ASSERT_EQ(config.Save(), 0);

        const std::string saved = ReadText(file);
        EXPECT_TRUE(xml::IsValidUtf8(saved));
        EXPECT_NE(saved.find("<Tasks>\r\n" + ahead + "<Task Name = \"Push\">"), std::string::npos)
            << saved;
        EXPECT_NE(saved.find("</Task>\r\n" + after + "</Tasks>"), std::string::npos) << saved;
        EXPECT_EQ(world.RunDueTask(), "Success");
        untouched(when);
    }
}

// A reference past what the parser keeps of a number (hexadecimal or decimal, of any length),
// or to U+0000, U+FFFE or a control character, in task and database names, in a file with or
// without a document type declaration (one holding a comment with a lone quote; one with a
// processing instruction, a comment and a quoted literal holding lone quotes and "]>", then a
// comment holding "&#0;"; one with a "[" left open, which the parser takes): each entry is
// left out (a reference to no character named as written), stays as written through every
// save, and no task runs under a name the reference was cut to.
TEST(CvRunnerSettingsFileTest, ReferencesPastUnicodeOfAnyLengthAreLeftOutAsWritten) {
    UpdateWorld world(Backend::SQLite);
    ASSERT_NO_FATAL_FAILURE(world.SetUp());
    const std::filesystem::path file = world.env_.DataFolder() / "CVConfig.xml";
    const std::string original = ReadText(file);
    for (const std::string declaration :
         {"", "<!DOCTYPE CorvalinConfig [ <!-- it's mine --> ]>\r\n",
          "<!DOCTYPE CorvalinConfig [ <?note it's \"]>\" here?> <!-- a ' and a \" -->\r\n"
          "  <!ATTLIST Task Note CDATA \"]>'\"> ]>\r\n<!-- &#0; and &#x110000; aren't read -->\r\n",
          "<!DOCTYPE CorvalinConfig [ <!ELEMENT CorvalinConfig ANY> >\r\n"}) {
        SCOPED_TRACE(declaration);
        std::string text = original;

        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(text.c_str()));
        const pugi::xml_node due = doc.document_element().child("Tasks").child("Task");
        ASSERT_STREQ(due.attribute("Name").value(), kUpdateTask);
        struct Case {
            const char* name;
            const char* reference;  // the one named, empty when it names a character
            const char* table;      // the task's; read, it would fill it
            const char* mirrorTable;
        };
        const std::vector<Case> cases = {
            {"&#x400000;", "&#x400000;", "Employee", "employee"},
            {"Huge&#x1000000;", "&#x1000000;", "Account", "account"},
            {"Y&#x805018;", "&#x805018;", "Vendor", "vendor"},
            {"Pop&#x100000041;", "&#x100000041;", "Standard Terms", "standardterms"},
            {"Cut&#x100000000;", "&#x100000000;", "Class", "class"},
            {"Dec&#18446744073709551681;", "&#18446744073709551681;", "Vendor", "vendor"},
            {"Nul&#0;", "&#0;", "Employee", "employee"},
            {"Dec&#1114112;", "&#1114112;", "Account", "account"},
            {"Dec&#16777216;", "&#16777216;", "Class", "class"},
            {"Dec&#4294967361;", "&#4294967361;", "Standard Terms", "standardterms"},
            {"Odd&#xFFFE;", "", "Vendor", "vendor"},
            {"Bell&#x7;", "", "Employee", "employee"},
        };
        std::string tasks, databases;
        for (const Case& c : cases) {
            tasks += PopulateEntry(due, c.name, c.table);
            databases += "<Database Name=\"Db" + std::string(c.name) +
                         "\"><DBType>SQLite</DBType></Database>\r\n";
        }
        const size_t tasksAt = text.find("<Tasks>\r\n");
        ASSERT_NE(tasksAt, std::string::npos);
        text.insert(tasksAt + 9, tasks);
        const size_t databasesAt = text.find("</Databases>");
        ASSERT_NE(databasesAt, std::string::npos);
        text.insert(databasesAt, databases);
        const size_t root = text.find("<CorvalinConfig");
        ASSERT_NE(root, std::string::npos);
        text.insert(root, declaration);
        WriteText(file, text);

        const auto untouched = [&](const std::string& when) {
            SCOPED_TRACE(when);
            for (const Case& c : cases)
                EXPECT_EQ(world.mirror_.Count(world.mirror_.Table(c.mirrorTable)), 0) << c.table;
        };
        EXPECT_EQ(world.RunDueTask(), "Success");
        untouched("the file as written by hand");
        for (int save = 1; save <= 3; ++save) {
            const std::string when = "save " + std::to_string(save);
            SCOPED_TRACE(when);
            engine::CVConfig config;
            ASSERT_EQ(config.Load(), 0) << config.LoadError();
            ASSERT_EQ(config.Tasks()->Count(), 1);
            EXPECT_TRUE(config.Tasks()->ItemExists(kUpdateTask));
            const std::vector<std::string> problems = config.LeftOutEntries();
            ASSERT_EQ(problems.size(), 2 * cases.size());
            for (size_t k = 0; k < cases.size(); ++k) {
                if (*cases[k].reference == '\0') {
                    EXPECT_EQ(problems[k].find("The database \"Db"), 0u) << problems[k];
                    EXPECT_EQ(problems[cases.size() + k].find("The task \""), 0u)
                        << problems[cases.size() + k];
                    continue;
                }
                const std::string named =
                    "\" of the settings file holds the character reference \"" +
                    std::string(cases[k].reference) + "\", which names no character.";
                EXPECT_EQ(
                    problems[k].find("The database \"Db" + std::string(cases[k].name) + named), 0u)
                    << problems[k];
                EXPECT_EQ(problems[cases.size() + k].find("The task \"" +
                                                          std::string(cases[k].name) + named),
                          0u)
                    << problems[cases.size() + k];
            }
            config.BlockSize = static_cast<int16_t>(save);
            ASSERT_EQ(config.Save(), 0);

            const std::string saved = ReadText(file);
            EXPECT_TRUE(xml::IsValidUtf8(saved));
            EXPECT_NE(saved.find("<Tasks>\r\n" + tasks + "<Task Name = \"Push\">"),
                      std::string::npos)
                << saved;
            EXPECT_NE(saved.find(databases + "</Databases>"), std::string::npos) << saved;
            EXPECT_EQ(world.RunDueTask(), "Success");
            untouched(when);
        }
    }
}

}  // namespace
}  // namespace corvalin::service
