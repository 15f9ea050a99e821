// The database pane and the error record viewer over a desktop mirror with pending rows,
// history rows and error rows; and how the database browser is started.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "config_app/database_editors/browser_launch.h"
#include "config_app/database_editors/database_pane.h"
#include "config_app/database_editors/error_viewer.h"
#include "engine/config/cv_databases.h"
#include "engine/config/cv_tasks.h"
#include "mirror/engine/mirror_enums.h"
#include "mirror/engine/rk_database.h"
#include "platform/db/recordset.h"
#include "tests/config_app_database_editors/editors_test_support.h"
#include "tests/support/database_fixtures.h"
#include "updater/common/database_master.h"

namespace corvalin::config_app {
namespace {

using testing::EditorsFixture;

// Builds a desktop mirror with known pending, history and error rows, shows it in a DatabasePane
// and compares what the pane presents with what was seeded or what the database holds. SetDB loads
// a database by its configured name, Release lets go of the file, and the clear commands change
// the stored tables as well as the view. The pane and the error viewer share one recordset, so
// moving in the viewer moves the pane's current record too. The last test leaves the pane aside
// and checks how the browser program receives its connection string.
std::string Lowered(std::string text) {
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The match is exact, so table names must be given in lower case as the pane lists them. The
// pointer leads into the pane's own rows: fetch it again after anything that reloads them. Null
// means the table is not listed.
const TableStatusRow* Row(const DatabasePane& pane, const std::string& table) {
    for (const auto& row : pane.StatusRows()) {
        if (row.table == table) return &row;
    }
    return nullptr;
}

class DatabasePaneTest : public ::testing::Test, public EditorsFixture {
  protected:
    void SetUp() override {
        path = dir.file("mirror.mdb").string();
        auto& engine = context.mirrorEngine();
        // The mirror is created with an empty company string, so its rows come from the seeding
        // alone and the counts in the tests are fixed.
        engine.Connect("Corvalin", "");
        engine.CreateDataBase2(path, "", mirror::Access2000, false);
        auto connection = std::make_shared<db::Connection>();
        connection->Open(mirror::RkDatabase::AccessConnectionString(path));
        testing::SeedPaneRows(*connection);
        // Closed here so that the seeding connection does not hold the file when a test opens it
        // in a pane.
        connection->Close();

        auto db = config->Databases()->Add("Mirror");
        db->SetDBTypeNumber(engine::cvDBTypeAccess);
        db->SetDBName(path);
        auto task = std::make_shared<engine::CVTask>();
        task->Name = "Nightly";
        task->DatabaseName = "Mirror";
        config->Tasks()->AddExisting(task);
        auto other = std::make_shared<engine::CVTask>();
        other->Name = "Other";
        // Written in lower case while the database is called "Mirror", for the check that tasks
        // are matched without regard to case.
        other->DatabaseName = "mirror";
        config->Tasks()->AddExisting(other);
    }
    std::string path;
};

TEST_F(DatabasePaneTest, ShowsTheDatabaseItsTasksStatusRowsAndErrors) {
    std::vector<std::string> statusTexts;
    context.setStatusText = [&](const std::string& t) { statusTexts.push_back(t); };
    DatabasePane watched(context);
    watched.SetDB("Mirror");
    // The first text goes up before connecting and the empty one takes it down again; a missing
    // second text would leave the message standing.
    EXPECT_EQ(statusTexts, (std::vector<std::string>{"Connecting to database", ""}));
    const DatabasePane& p = watched;
    ASSERT_FALSE(p.OverlayVisible());
    EXPECT_EQ(p.NameText(), "Mirror");
    EXPECT_EQ(p.TypeText(), "Access");
    EXPECT_NE(p.ConnectionText().find(path), std::string::npos);
    // A task that names the database in another letter case runs on it, and is listed.
    EXPECT_EQ(p.Tasks(), (std::vector<std::string>{"Nightly", "Other"}));

    // Sorted by table name; only loadable tables; no combined bill payment table.
    ASSERT_FALSE(p.StatusRows().empty());
    // Starts at 1 because each step compares a row with the one before it. The strict comparison
    // also rules out two rows whose names differ only in case.
    for (size_t i = 1; i < p.StatusRows().size(); ++i) {
        EXPECT_LT(Lowered(p.StatusRows()[i - 1].table), Lowered(p.StatusRows()[i].table));
    }
    EXPECT_EQ(Row(p, "billpayment"), nullptr);
    EXPECT_EQ(Row(p, "invoiceline"), nullptr);
    ASSERT_NE(Row(p, "invoice"), nullptr);
    EXPECT_EQ(Row(p, "invoice")->adds, "1");
    EXPECT_EQ(Row(p, "invoice")->updates, "1");
    // "0" means the table was counted and nothing is pending. The credit card row below shows
    // blanks instead, as it has no counts of its own to give.
    EXPECT_EQ(Row(p, "invoice")->deletes, "0");
    ASSERT_NE(Row(p, "billpaymentcheck"), nullptr);
    ASSERT_NE(Row(p, "billpaymentcreditcard"), nullptr);
    EXPECT_EQ(Row(p, "billpaymentcreditcard")->adds, "");
    EXPECT_EQ(Row(p, "billpaymentcreditcard")->updates, "");

    // The pane writes dates with dashes; the error viewer writes them with slashes.
    EXPECT_EQ(Row(p, "account")->lastUpdated, "03-15-2014 14:05:09");
    EXPECT_EQ(Row(p, "customer")->lastUpdated, "Never");  // no time
    EXPECT_EQ(Row(p, "vendor")->lastUpdated, "Never");    // stored in capitals
    EXPECT_EQ(Row(p, "invoice")->lastUpdated, "Never");   // no row

    ASSERT_EQ(p.Errors().rows.size(), 3u);
    EXPECT_FALSE(p.Errors().columns.empty());
}

// The program shows another pane: the pane lets go of the mirror, which is one complete file
// again that can be copied between tasks; shown again, it is read anew.
TEST_F(DatabasePaneTest, OnAnotherPaneTheMirrorIsLetGoAndShownAgainReadAnew) {
    DatabasePane pane(context);
    pane.SetDB("Mirror");
    ASSERT_FALSE(pane.OverlayVisible());
    // SQLite keeps these side files next to a database in write-ahead mode while a connection is
    // using it, so finding one shows that the pane still holds the mirror.
    EXPECT_TRUE(std::filesystem::exists(path + "-wal") || std::filesystem::exists(path + "-shm"));
    pane.Release();
    EXPECT_TRUE(corvalin::testing::DesktopFileComesAlone(path));
    // Release drops the error records along with the connection, so nothing is left for the viewer
    // to open.
    EXPECT_EQ(pane.ErrorRecords(), nullptr);
    EXPECT_FALSE(pane.ViewErrorEnabled());

    // The same name has to load again in full after a release; a shortcut for "already shown"
    // would leave the pane without its records.
    pane.SetDB("Mirror");
    EXPECT_FALSE(pane.OverlayVisible());
    EXPECT_EQ(pane.Errors().rows.size(), 3u);
    ASSERT_NE(Row(pane, "invoice"), nullptr);
    EXPECT_EQ(Row(pane, "invoice")->adds, "1");
    pane.Release();
    EXPECT_TRUE(corvalin::testing::DesktopFileComesAlone(path));
}

// After a load of every table, each table that holds rows shows its own last load: the parts
// of Bill Payment and the terms kinds too, which their group's load fills.
TEST_F(DatabasePaneTest, AfterALoadOfEveryTableEachTableWithRowsShowsItsLoad) {
    const std::string company = testing::MakeSmallCompany(dir, "company.qbc");
    const std::string loaded = dir.file("loaded.mdb").string();
    {
        // The engine lives in its own block and closes the database, so the load is finished and
        // the file released before the pane opens it.
        mirror::RkDatabase engine;
        engine.Connect("Corvalin", company);
        ASSERT_EQ(engine.CreateDataBase2(loaded, "", mirror::Access2000, true), 0);
        engine.OpenDatabase(loaded);
        engine.PopulateAll();
        engine.CloseDatabase();
    }
    auto db = config->Databases()->Add("Loaded");
    db->SetDBTypeNumber(engine::cvDBTypeAccess);
    db->SetDBName(loaded);
    DatabasePane pane(context);
    pane.SetDB("Loaded");
    ASSERT_FALSE(pane.OverlayVisible());
    auto connection = std::make_shared<db::Connection>();
    connection->Open(mirror::RkDatabase::AccessConnectionString(loaded));
    int withRows = 0;
    for (const auto& row : pane.StatusRows()) {
        // Counts the rows over a separate connection, independent of what the pane claims. The
        // quotes let a table name that is also an SQL keyword pass as a name.
        const long rows = connection->OpenRecordset("SELECT COUNT(*) FROM \"" + row.table + "\"")
                              ->Fields(0L)
                              .Value()
                              .ToLong();
        // An empty table may rightly say "Never", so only tables with rows are held to having a
        // load time.
        if (rows == 0) continue;
        ++withRows;
        EXPECT_NE(row.lastUpdated, "Never") << row.table << " holds " << rows << " rows";
    }
    // Keeps the loop from passing without checking anything: at least 21 tables must have had
    // rows.
    EXPECT_GT(withRows, 20);
    // These tables are filled by the load of a group, so they are named outright; the loop would
    // skip them silently if they were empty.
    for (const char* table : {"billpaymentcheck", "standardterms", "datedriventerms"})
        EXPECT_NE(Row(pane, table)->lastUpdated, "Never") << table;
}

TEST_F(DatabasePaneTest, TheBillPaymentByCheckRowShowsTheBillPaymentWritersCounts) {
    DatabasePane pane(context);
    pane.SetDB("Mirror");
    ASSERT_FALSE(pane.OverlayVisible());
    std::string adds, updates, deletes;
    auto connection = std::make_shared<db::Connection>();
    connection->Open(mirror::RkDatabase::AccessConnectionString(path));
    // The expected counts are asked of the updater under the group's name, "billpayment", and must
    // appear on the row of the check table, since the group has no row of its own.
    context.updater().GetPendingOps(connection, "billpayment", adds, updates, deletes);
    EXPECT_EQ(Row(pane, "billpaymentcheck")->adds, adds);
    EXPECT_EQ(Row(pane, "billpaymentcheck")->updates, updates);
    EXPECT_EQ(Row(pane, "billpaymentcheck")->deletes, deletes);
}

TEST_F(DatabasePaneTest, ClearErrorsAndClearHistoryEmptyTheirTables) {
    DatabasePane pane(context);
    pane.SetDB("Mirror");
    pane.ClearErrors();
    EXPECT_TRUE(pane.Errors().rows.empty());
    pane.ClearHistory();
    // Last load times come from the history table, so emptying it turns them all to "Never".
    for (const auto& row : pane.StatusRows()) EXPECT_EQ(row.lastUpdated, "Never") << row.table;
    // Pending operations are kept apart from history and errors: the seeded add is still waiting
    // after both clears.
    EXPECT_EQ(Row(pane, "invoice")->adds, "1");
    EXPECT_TRUE(prompter->messages.empty());

    // A fresh connection reads the tables themselves, which shows that the rows were deleted and
    // not merely hidden from the grids.
    auto connection = std::make_shared<db::Connection>();
    connection->Open(mirror::RkDatabase::AccessConnectionString(path));
    EXPECT_EQ(
        connection->OpenRecordset("SELECT COUNT(*) FROM history")->Fields(0L).Value().ToLong(), 0);
    EXPECT_EQ(
        connection->OpenRecordset("SELECT COUNT(*) FROM error_table")->Fields(0L).Value().ToLong(),
        0);
}

TEST_F(DatabasePaneTest, ADatabaseThatCannotBeShownIsCoveredByTheOverlay) {
    DatabasePane pane(context);
    pane.SetDB("Nowhere");  // no database of that name
    EXPECT_TRUE(pane.OverlayVisible());
    EXPECT_EQ(pane.OverlayText(), "Non Corvalin Database");

    // Also shows that the overlay left by the failed lookup goes away once a database can be
    // shown.
    pane.SetDB("mirror");  // a stored name in any letter case is the database
    EXPECT_FALSE(pane.OverlayVisible());
    EXPECT_EQ(pane.NameText(), "Mirror");

    auto plain = config->Databases()->Add("Plain");
    plain->SetDBTypeNumber(engine::cvDBTypeAccess);
    // This file can be opened but lacks the mirror's tables, which is a different failure from an
    // unknown name: the overlay appears, yet the pane still shows the database's name.
    plain->SetDBName(corvalin::testing::NewDesktopDatabase(dir, "plain.mdb").string());
    pane.SetDB("Plain");  // no history table
    EXPECT_TRUE(pane.OverlayVisible());
    EXPECT_EQ(pane.NameText(), "Plain");
}

TEST_F(DatabasePaneTest, TheErrorGridOpensTheViewerOnDataRowsOnly) {
    DatabasePane pane(context);
    std::vector<std::string> opened;
    // Takes the place of the viewer window. It builds a viewer on the records handed over and
    // notes the description of the current one, so the test can tell which row was opened, and
    // whether any was.
    pane.showErrorViewer = [&](std::shared_ptr<db::Recordset> records) {
        ErrorViewer viewer(context, records);
        opened.push_back(viewer.Shown().description);
    };
    pane.SetDB("Mirror");
    pane.SelectTab(1);
    EXPECT_TRUE(pane.ErrorButtonsVisible());
    // Grid rows count from 1 because row 0 is the heading. With three seeded errors the data rows
    // are 1 to 3, so 0 and 4 both lie outside and must open nothing.
    pane.OpenErrorRow(0);
    pane.OpenErrorRow(4);
    EXPECT_TRUE(opened.empty());
    pane.ClickErrorRow(4);
    EXPECT_FALSE(pane.ViewErrorEnabled());
    pane.ClickErrorRow(2);
    EXPECT_TRUE(pane.ViewErrorEnabled());
    // Row 2 places the shared records on the second error, hence "failure 2".
    pane.ViewError(2);
    EXPECT_EQ(opened, std::vector<std::string>{"failure 2"});
    pane.SelectTab(0);
    EXPECT_FALSE(pane.ErrorButtonsVisible());

    pane.ClearErrors();
    // Row 1 was a data row before the clear. Now it is past the end, so the view button stays off
    // and opening it adds nothing to the one entry noted earlier.
    pane.ClickErrorRow(1);
    EXPECT_FALSE(pane.ViewErrorEnabled());
    pane.OpenErrorRow(1);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(DatabasePaneTest, TheViewerStepsThroughTheSharedRecordsAndBeepsAtTheEnds) {
    DatabasePane pane(context);
    std::shared_ptr<db::Recordset> shared;
    // Keeps the recordset the pane passes on, so the viewer built below works on the same object
    // and not on a copy.
    pane.showErrorViewer = [&](std::shared_ptr<db::Recordset> records) { shared = records; };
    pane.SetDB("Mirror");
    pane.OpenErrorRow(1);
    ASSERT_TRUE(shared);
    ErrorViewer viewer(context, shared);
    EXPECT_EQ(viewer.Shown().table, "invoice");
    EXPECT_EQ(viewer.Shown().field, "CustomerRef");
    EXPECT_EQ(viewer.Shown().number, "3101");
    EXPECT_EQ(viewer.Shown().idKey, "T-1");
    EXPECT_EQ(viewer.Shown().dateTime, "03/15/2014 14:05:01");
    // The viewer stands on the first record, T-1. Stepping back beeps and stays there instead of
    // running off the start.
    viewer.Previous();
    EXPECT_EQ(prompter->beeps, 1);
    EXPECT_EQ(viewer.Shown().idKey, "T-1");
    // Two steps lead from T-1 over T-2 to T-3, the last record. The third beeps, which makes two
    // beeps in all, and the record stays T-3.
    viewer.Next();
    viewer.Next();
    EXPECT_EQ(viewer.Shown().idKey, "T-3");
    viewer.Next();
    EXPECT_EQ(prompter->beeps, 2);
    EXPECT_EQ(viewer.Shown().idKey, "T-3");
    viewer.Previous();
    EXPECT_EQ(viewer.Shown().idKey, "T-2");
    // The pane's current record moved with the viewer.
    EXPECT_EQ(pane.ErrorRecords()->Fields("IDKEY").Value().ToString(), "T-2");
    viewer.Ok();
}

TEST(BrowserLaunch, APasswordNeverGoesOnTheCommandLine) {
    // A string without a password goes straight on the command line, after the /CONNECT switch.
    BrowserCommand plain =
        MakeBrowserCommand("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/a.mdb");
    EXPECT_EQ(plain.arguments,
              (std::vector<std::string>{"/CONNECT",
                                        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/a.mdb"}));
    EXPECT_FALSE(plain.connectionOnStdin);
    // With PWD present the argument is only "-", which tells the browser to read the connection
    // string from its standard input.
    BrowserCommand secret = MakeBrowserCommand("DRIVER={x};SERVER=h;UID=u;PWD=hush;");
    EXPECT_EQ(secret.arguments, (std::vector<std::string>{"/CONNECT", "-"}));
    EXPECT_TRUE(secret.connectionOnStdin);

    // A browser stand-in that writes its arguments and its input to files.
    corvalin::testing::TempDir dir;
    const auto program = dir.file("CVBrowser");
    {
        std::ofstream script(program);
        // The script writes its arguments under a temporary name, copies its input, and only then
        // renames the arguments file. Once "args" exists, "input" is therefore complete. cat ends
        // at end of input, so StartBrowser has to close its end of the pipe or the rename never
        // happens.
        script << "#!/bin/sh\necho \"$@\" > '" << dir.file("args").string() << ".tmp'\ncat > '"
               << dir.file("input").string() << "'\nmv '" << dir.file("args").string() << ".tmp' '"
               << dir.file("args").string() << "'\n";
    }
    // The script needs the execute permission to be started. The block above has already closed
    // it, as a file still open for writing may be refused with "text file busy".
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    StartBrowser(program, "DRIVER={x};SERVER=h;UID=u;PWD=hush;");
    // The browser runs on its own, so the test polls for the renamed file: 500 waits of 10 ms,
    // about five seconds at most. If it never appears, the comparisons below fail instead of
    // hanging.
    for (int i = 0; i < 500 && !std::filesystem::exists(dir.file("args")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream args(dir.file("args"));
    std::string argsText;
    std::getline(args, argsText);
    EXPECT_EQ(argsText, "/CONNECT -");
    std::ifstream input(dir.file("input"));
    std::string inputText;
    std::getline(input, inputText);
    EXPECT_EQ(inputText, "DRIVER={x};SERVER=h;UID=u;PWD=hush;");

    // A program that does not exist is reported to the caller as an exception.
    EXPECT_THROW(StartBrowser(dir.file("none"), "x"), com::ComError);
}

}  // namespace
}  // namespace corvalin::config_app
