/*
 * Exercises the helpers that remove company files, databases and tasks from a configuration, find
 * a company name by path, give operation captions and locate help pages. The removal tests fill a
 * fresh configuration, and a removal answers false and leaves the entry in place while a task
 * refers to it. Tasks refer to a company file by its path but to a database by its name. The help
 * test reads the pages in the source tree and follows their links.
 */
#include "config_app/common/globals.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>

#include "engine/config/cv_config.h"
#include "platform/com/com_error.h"
#include "tests/service/service_test_env.h"
#include "tests/support/temp_dir.h"

namespace corvalin::config_app {
namespace {

class GlobalsTest : public ::testing::Test {
  protected:
    void SetUp() override { config = std::make_unique<engine::CVConfig>(); }

    void AddCompany(const std::string& name, const std::string& path) {
        auto file = std::make_shared<engine::CVQBFile>();
        file->CompanyName = name;
        file->CompanyPath = path;
        config->QBFiles()->AddExisting(file);
    }
    void AddDatabase(const std::string& name) {
        auto database = std::make_shared<engine::CVDatabase>();
        database->Name = name;
        config->Databases()->AddExisting(database);
    }
    void AddTask(const std::string& name, const std::string& qbFile, const std::string& database) {
        auto task = std::make_shared<engine::CVTask>();
        task->Name = name;
        task->QBFile = qbFile;
        task->DatabaseName = database;
        config->Tasks()->AddExisting(task);
    }

    // Declared ahead of config, so it is built before the configuration and destroyed after it.
    service::testing::ServiceEnv env;
    std::unique_ptr<engine::CVConfig> config;
};

TEST_F(GlobalsTest, ACompanyFileUsedByATaskIsKeptAndAnUnusedOneRemoved) {
    AddCompany("Harbour", "/data/harbour.qbc");
    AddCompany("Other", "/data/other.qbc");
    AddTask("Nightly", "/data/harbour.qbc", "");
    // The argument is a company name, but use is decided by path: Harbour's path equals the QBFile
    // of Nightly, so the entry stays.
    EXPECT_FALSE(RemoveCompanyFile(*config, "Harbour"));
    EXPECT_EQ(config->QBFiles()->Count(), 2);
    EXPECT_TRUE(RemoveCompanyFile(*config, "Other"));
    EXPECT_EQ(config->QBFiles()->Count(), 1);
}

TEST_F(GlobalsTest, CompanyPathsCompareWithCaseForRemovalAndWithoutForTheName) {
    AddCompany("Harbour", "/data/Harbour.qbc");
    // Differs from the stored path only in the case of one letter. Removal compares exactly and so
    // sees no task using the file, while the name lookup ignores case and finds it even in
    // capitals.
    AddTask("Nightly", "/data/harbour.qbc", "");
    EXPECT_EQ(CompanyNameFromPath(*config, "/DATA/HARBOUR.QBC"), "Harbour");
    EXPECT_EQ(CompanyNameFromPath(*config, "/data/none.qbc"), "");
    EXPECT_TRUE(RemoveCompanyFile(*config, "Harbour"));
}

TEST_F(GlobalsTest, OfTwoCompanyFilesWithOneNameTheLastIsRemoved) {
    AddCompany("Twin", "/data/a.qbc");
    AddCompany("Twin", "/data/b.qbc");
    EXPECT_TRUE(RemoveCompanyFile(*config, "Twin"));
    ASSERT_EQ(config->QBFiles()->Count(), 1);
    // Item counts from 1, and finding a.qbc there shows that the twin added later was the one
    // removed.
    EXPECT_EQ(config->QBFiles()->Item(1)->CompanyPath, "/data/a.qbc");
}

TEST_F(GlobalsTest, ADatabaseNamedByATaskInAnyCaseIsKept) {
    AddDatabase("Mirror");
    AddTask("Nightly", "", "MIRROR");
    EXPECT_FALSE(RemoveDatabase(*config, "mirror"));
    EXPECT_EQ(config->Databases()->Count(), 1);
    // The task has to go first, since its reference is what blocked the removal above; its name is
    // matched without regard to case too.
    RemoveTask(*config, "nightly");
    EXPECT_TRUE(RemoveDatabase(*config, "mirror"));
    EXPECT_EQ(config->Databases()->Count(), 0);
    // A name that is no longer present throws, which keeps it distinct from the false given for a
    // database in use.
    EXPECT_THROW(RemoveDatabase(*config, "Mirror"), com::ComError);
}

TEST(Globals, OperationCaptions) {
    EXPECT_EQ(OperationCaption(1), "Populate from Quickbooks");
    EXPECT_EQ(OperationCaption(2), "Refresh from Quickbooks");
    EXPECT_EQ(OperationCaption(3), "Update to QuickBooks");
    EXPECT_EQ(OperationCaption(4), "Refresh and Update");
    EXPECT_EQ(OperationCaption(5), "Refresh Report");
    EXPECT_EQ(OperationCaption(6), "");
    EXPECT_EQ(OperationCaption(0), "");
}

// Every page the program opens is shipped, and every link between the pages leads somewhere.
TEST(HelpPagesTest, ThePagesTheProgramOpensExistAndTheirLinksResolve) {
    // HelpPage is pointed at the source tree through the environment variable, which is cleared
    // again before the link scan so that later tests in the process do not inherit it.
    const std::filesystem::path folder =
        corvalin::testing::SourceDir() / "config_app" / "shell" / "help";
    ::setenv("CORVALIN_HELP_DIR", folder.c_str(), 1);
    for (int32_t id : {0, -1, 101}) {
        EXPECT_TRUE(std::filesystem::exists(HelpPage(id))) << id << ": " << HelpPage(id);
    }
    ::unsetenv("CORVALIN_HELP_DIR");
    // Group 1 is the page and group 3 the anchor without its hash: href="a.html#b" gives a.html
    // and b, and the page must then contain id="b".
    const std::regex link(R"re(href="([^"#]*)(#([^"]*))?")re");
    for (const auto& page : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(page.path());
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            // Targets are taken relative to the help folder, so a link to an outside address would
            // fail here as a missing file.
            const std::filesystem::path target = folder / (*it)[1].str();
            ASSERT_TRUE(std::filesystem::exists(target)) << page.path() << " -> " << target;
            if ((*it)[3].matched) {
                std::ifstream targetIn(target);
                const std::string targetText((std::istreambuf_iterator<char>(targetIn)), {});
                EXPECT_NE(targetText.find("id=\"" + (*it)[3].str() + "\""), std::string::npos)
                    << page.path() << " -> " << (*it)[0].str();
            }
        }
    }
}

}  // namespace
}  // namespace corvalin::config_app
