// The wizard and the pane on the private MariaDB server: a mirror created with every table,
// a populate into it, the overwrite question, adding tables, and the pane's counts and
// commands (the server compares table names by case).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "config_app/database_editors/database_pane.h"
#include "config_app/database_editors/database_wizard.h"
#include "engine/config/cv_database.h"
#include "engine/config/cv_databases.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "tests/config_app_database_editors/editors_test_support.h"
#include "tests/support/database_fixtures.h"

namespace corvalin::config_app {
namespace {

using controls::MessageResult;
using testing::EditorsFixture;
using testing::WizardToNamePage;

std::string UniqueName(const std::string& stem) {
    static std::atomic<int> counter{0};
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return stem + "_" + std::to_string(now % 100000000) + "_" + std::to_string(++counter);
}

// Drops a database when the test ends.
struct DropAtEnd {
    std::string name;
    ~DropAtEnd() {
        try {
            auto c = std::make_shared<db::Connection>();
            c->Open(*corvalin::testing::MariaDbConnectionString(""));
            c->Execute("DROP DATABASE IF EXISTS `" + name + "`");
        } catch (...) {
        }
    }
};

class MariaDbEditorsTest : public ::testing::Test, public EditorsFixture {
  protected:
    void SetUp() override {
        auto s = corvalin::testing::MariaDbFromEnvironment();
        ASSERT_TRUE(s) << "no MariaDB test server";
        server = *s;
    }
    // Through the pages for MySQL; the private server listens on a port of its own, given
    // after the server's name as a user would type it under "Server name".
    void ToNamePage(DatabaseWizard& wizard, int action, const std::string& database) {
        wizard.Begin();
        wizard.SetKindOption(kOptMySql);
        wizard.Next();
        wizard.SetActionOption(action);
        wizard.Next();
        wizard.SetServer(server.host + ":" + std::to_string(server.port));
        wizard.SetDatabase(database);
        wizard.SetUser(server.user);
        wizard.SetPassword(server.password);
        if (action == kOptAddExisting) wizard.Test();
        wizard.Next();
    }
    corvalin::testing::MariaDbServer server;
};

TEST_F(MariaDbEditorsTest, CreatesAMirrorThatAPopulateFillsAsTheCompanyHasIt) {
    DropAtEnd drop{UniqueName("cvwiz")};
    DatabaseWizard wizard(context);
    ToNamePage(wizard, kOptCreateNew, drop.name);
    ASSERT_EQ(wizard.CurrentPage(), 4) << ::testing::PrintToString(Texts());
    wizard.SetName("Server");
    wizard.Next();
    ASSERT_TRUE(wizard.Finished()) << ::testing::PrintToString(Texts());
    auto db = wizard.Result();
    EXPECT_FALSE(db->IsNew);
    EXPECT_EQ(db->DBType(), "MySQL");
    std::string status;
    EXPECT_TRUE(db->ValidateDB(status)) << status;

    const std::string company = testing::MakeSmallCompany(dir, "co.qbc");
    EXPECT_EQ(testing::PopulateAndCompare(db->ConnectionString(), company,
                                          {"Account", "Customer", "Invoice"}),
              std::vector<std::string>{});

    // The same database again: the overwrite question; No changes nothing.
    prompter->messages.clear();
    prompter->answers = {MessageResult::No};
    ToNamePage(wizard, kOptCreateNew, drop.name);
    wizard.SetName("Again");
    wizard.Next();
    EXPECT_FALSE(wizard.Finished());
    EXPECT_EQ(Texts(), std::vector<std::string>{"Overwrite existing database?"});
    auto c = std::make_shared<db::Connection>();
    c->Open(db->ConnectionString());
    EXPECT_GT(c->OpenRecordset("SELECT COUNT(*) FROM account")->Fields(0L).Value().ToLong(), 0);

    // "Add Existing Database" after a test: the complete schema asks nothing.
    prompter->messages.clear();
    ToNamePage(wizard, kOptAddExisting, drop.name);
    ASSERT_EQ(wizard.CurrentPage(), 4) << ::testing::PrintToString(Texts());
    wizard.SetName("Existing");
    wizard.Next();
    EXPECT_TRUE(wizard.Finished());
    EXPECT_EQ(Texts(), std::vector<std::string>{"Connection established successfully."});
}

// A server on a port of its own through "Specify connection string": the example the box
// shows names the driver this install registered; a string naming no driver is refused with
// the names of the drivers there are; the example's form reaches the server.
TEST_F(MariaDbEditorsTest, AConnectionStringReachesAServerOnItsOwnPortWithTheDriverNamed) {
    corvalin::testing::ScratchMariaDb scratch;
    DatabaseWizard wizard(context);
    wizard.Begin();
    wizard.SetKindOption(kOptMySql);
    wizard.Next();
    wizard.SetActionOption(kOptAddExisting);
    wizard.Next();
    wizard.SetUseConnectionString(true);
    const std::string driver = engine::FindMySqlOdbcDriver();
    ASSERT_FALSE(driver.empty());
    EXPECT_EQ(wizard.ConnectionStringExample(),
              "DRIVER={" + driver +
                  "};SERVER=127.0.0.1;PORT=3307;DATABASE=corvalin;UID=corvalin;PWD=secret");
    const std::string settings = "SERVER=" + server.host + ";PORT=" + std::to_string(server.port) +
                                 ";DATABASE=" + scratch.name() + ";UID=" + server.user +
                                 ";PWD=" + db::QuoteConnectionValue(server.password);
    wizard.SetConnectionStringText(settings);
    wizard.Test();
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_NE(Texts()[0].find("no default driver specified. Name the ODBC driver in the "
                              "connection string, such as DRIVER={"),
              std::string::npos)
        << Texts()[0];
    EXPECT_NE(Texts()[0].find(driver), std::string::npos) << Texts()[0];
    EXPECT_EQ(Texts()[0].find(server.password), std::string::npos);
    EXPECT_FALSE(wizard.ConnectionTested());

    prompter->messages.clear();
    wizard.SetConnectionStringText("DRIVER={" + driver + "};" + settings);
    wizard.Test();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Connection established successfully."});
    EXPECT_TRUE(wizard.ConnectionTested());
}

TEST_F(MariaDbEditorsTest, AddsTablesToAnExistingDatabase) {
    corvalin::testing::ScratchMariaDb scratch;
    DatabaseWizard wizard(context);
    ToNamePage(wizard, kOptAddTables, scratch.name());
    wizard.SetName("Tables");
    wizard.Next();
    ASSERT_TRUE(wizard.Finished()) << ::testing::PrintToString(Texts());
    EXPECT_TRUE(prompter->messages.empty());
    std::string status;
    EXPECT_TRUE(wizard.Result()->ValidateDB(status)) << status;

    // A database the server does not have: the warning, then the failure of the creation.
    prompter->messages.clear();
    ToNamePage(wizard, kOptAddTables, UniqueName("absent"));
    wizard.SetName("Absent");
    wizard.Next();
    EXPECT_FALSE(wizard.Finished());
    ASSERT_GE(prompter->messages.size(), 2u);
    EXPECT_EQ(prompter->messages[0].text, "Cannot connect to specified database.");
}

TEST_F(MariaDbEditorsTest, ThePaneCountsAndClearsOnTheServer) {
    DropAtEnd drop{UniqueName("cvpane")};
    DatabaseWizard wizard(context);
    ToNamePage(wizard, kOptCreateNew, drop.name);
    wizard.SetName("Server");
    wizard.Next();
    ASSERT_TRUE(wizard.Finished()) << ::testing::PrintToString(Texts());
    auto db = wizard.Result();
    config->Databases()->AddExisting(db);
    {
        auto c = std::make_shared<db::Connection>();
        c->Open(db->ConnectionString());
        testing::SeedPaneRows(*c);
    }

    DatabasePane pane(context);
    pane.SetDB("Server");
    ASSERT_FALSE(pane.OverlayVisible());
    const TableStatusRow* invoice = nullptr;
    const TableStatusRow* account = nullptr;
    for (const auto& row : pane.StatusRows()) {
        if (row.table == "invoice") invoice = &row;
        if (row.table == "account") account = &row;
    }
    ASSERT_TRUE(invoice && account);
    EXPECT_EQ(invoice->adds, "1");
    EXPECT_EQ(invoice->updates, "1");
    EXPECT_EQ(account->lastUpdated, "03-15-2014 14:05:09");
    EXPECT_EQ(pane.Errors().rows.size(), 3u);

    pane.ClearErrors();
    pane.ClearHistory();
    EXPECT_TRUE(prompter->messages.empty()) << ::testing::PrintToString(Texts());
    EXPECT_TRUE(pane.Errors().rows.empty());
    for (const auto& row : pane.StatusRows()) EXPECT_EQ(row.lastUpdated, "Never") << row.table;
    auto c = std::make_shared<db::Connection>();
    c->Open(db->ConnectionString());
    EXPECT_EQ(c->OpenRecordset("SELECT COUNT(*) FROM history")->Fields(0L).Value().ToLong(), 0);
}

}  // namespace
}  // namespace corvalin::config_app
