/*
 * Tests DatabaseMaster on SQLite and MariaDB mirrors: connecting, the order and cancelling of
 * UpdateAll, pending counts, and the state kept per thread. In the fixture's tests the registry
 * hands out recording writers, so a step runs from the master through the registry to a
 * RecordingWriter, which raises its progress event on the thread's current master. UpdaterState()
 * outlives a single test, and creating a master makes it the current one, so the order in which
 * masters are made matters here. The plain TESTs at the end need no fixture and set up what they
 * use themselves.
 */
#include "updater/common/database_master.h"

#include <gtest/gtest.h>

#include "platform/accounting/qb_connection.h"
#include "platform/com/apartment.h"
#include "platform/com/com_error.h"
#include "platform/com/object_registry.h"
#include "platform/db/connection.h"
#include "tests/updater/updater_fixture.h"
#include "updater/common/entity_writer.h"
#include "updater/common/items_master.h"
#include "updater/common/pending_rows.h"
#include "updater/common/qrp_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/writer_registry.h"

namespace corvalin::updater {
namespace {

using testing::Backend;
using testing::TestMirror;

// Stands in for the writer families: counts pending rows of its table as every writer
// does, reports one row of progress per run and records that it ran.
class RecordingWriter : public EntityWriter {
  public:
    // Both flags are handed back unchanged by UpdateAllowed and DeletesAllowed. The runs list
    // belongs to the caller and has to outlive the writer.
    RecordingWriter(std::string className, std::string table, bool updates, bool deletes,
                    std::vector<std::string>* runs)
        : className_(std::move(className)),
          table_(std::move(table)),
          updates_(updates),
          deletes_(deletes),
          runs_(runs) {}
    bool UpdateAllowed() const override { return updates_; }
    bool DeletesAllowed() const override { return deletes_; }
    int32_t Update() override {
        runs_->push_back(className_);
        // Goes to the current master, which need not be the one whose UpdateAll is running. The
        // run is noted first, so it stays in the list whatever the handlers do; the event's result
        // is ignored.
        UpdaterState().currentMaster->RaiseRecordEvent(1, 1);
        return 0;
    }
    int32_t QueryNewRecords(int32_t queryType) override {
        // Tells a connection that was never given a connection string from a table with no pending
        // rows: -1 against 0. The pending-count test and the ProgID test both rely on this value.
        if (UpdaterState().DbConnection()->ConnectionString().empty()) return -1;
        return CountPendingRows(table_, queryType, "");
    }

  private:
    std::string className_, table_;
    bool updates_, deletes_;
    std::vector<std::string>* runs_;
};

class DatabaseMasterTest : public ::testing::TestWithParam<Backend> {
  protected:
    // Registers a recording writer for the master's writer classes and the item steps' classes
    // before making the master. Payments and checks count their own tables and the other classes
    // count invoice, so a test that adds an invoice row sees it under those classes as well. The
    // payments' writer alone refuses updates.
    void SetUp() override {
        mirror_ = std::make_unique<TestMirror>(GetParam());
        std::vector<std::string> classes(MasterWriterClasses().begin(),
                                         MasterWriterClasses().end());
        for (const UpdateStep& step : ItemUpdateOrder()) classes.push_back(step.writerClass);
        for (const std::string& name : classes) {
            const bool receivePayment = name == "DoReceivePayment";
            std::string table = receivePayment      ? "receivepayment"
                                : name == "DoCheck" ? "check"
                                                    : "invoice";
            // Name and table are captured by value because they change with the loop. The fixture
            // is captured for runs_, so these factories must not stay registered after it is gone.
            WriterRegistry::Instance().Register(name, [this, name, table, receivePayment] {
                return std::make_shared<RecordingWriter>(name, table, !receivePayment, true,
                                                         &runs_);
            });
            registered_.push_back(name);
        }
        master_ = DatabaseMaster::Create();
        master_->SetConnectionString(mirror_->ConnectionString());
    }
    // Takes the names out of the registry and does not restore what was there before. A later test
    // that wants the real writers has to call RegisterUpdaterClasses itself, as MadeByItsProgID
    // does.
    void TearDown() override {
        for (const std::string& name : registered_)
            WriterRegistry::Instance().Register(name, nullptr);
    }
    // Declared before master_ and so destroyed after it: the database is still there while the
    // master goes.
    std::unique_ptr<TestMirror> mirror_;
    std::shared_ptr<DatabaseMaster> master_;
    std::vector<std::string> runs_;
    std::vector<std::string> registered_;
};

TEST_P(DatabaseMasterTest, ConnectingDetectsTheDialectAndMakesANewErrorCollection) {
    auto before = master_->Errors();
    ASSERT_TRUE(master_->ConnectToDatabase()) << master_->ConnectionError();
    EXPECT_TRUE(master_->IsConnected());
    EXPECT_NE(master_->Errors(), before);
    EXPECT_EQ(UpdaterState().usesBackticks, GetParam() == Backend::MariaDB);
    EXPECT_FALSE(UpdaterState().hasProvinceColumns);
    master_->CloseDBConnection();
    EXPECT_FALSE(master_->IsConnected());
    // Work on the error table after closing has to raise an error, not pass silently.
    EXPECT_THROW(master_->ClearErrorTable(), com::ComError);
}

TEST_P(DatabaseMasterTest, AMissingColumnRefusesTheConnectionWhenValidating) {
    mirror_->Exec("ALTER TABLE invoice DROP COLUMN PONumber");
    // Validation compares the columns, so this has to be on for the dropped one to be noticed;
    // further down the same database connects with it off.
    master_->SetDBValidateOnInit(true);
    EXPECT_FALSE(master_->ConnectToDatabase());
    EXPECT_FALSE(master_->IsConnected());
    EXPECT_EQ(master_->ConnectionError(),
              "This database has been modified, corrupted, or is not of the correct format.  The "
              "offending item is listed below however there may be others.  We recommend you "
              "create a new database.\r\rMissing Item: Invoice:PONumber");
    master_->SetDBValidateOnInit(false);
    EXPECT_TRUE(master_->ConnectToDatabase());
    // The checks above are EXPECTs, so a failing one does not skip this and the column comes back
    // either way.
    mirror_->Exec("ALTER TABLE invoice ADD COLUMN PONumber VARCHAR(50)");
}

TEST_P(DatabaseMasterTest, UpdateAllRunsTheFixedOrderUntilAHandlerCancels) {
    ASSERT_TRUE(master_->ConnectToDatabase());
    std::vector<std::string> messages;
    int rows = 0;
    master_->RecordProcessed.Connect([&](int32_t&, int32_t&, bool&) { ++rows; });
    master_->TableUpdate.Connect([&](std::string& message, bool& cancel) {
        messages.push_back(message);
        // The message comes before its writer runs, so "Invoice" is in the messages while
        // DoInvoice is not in the runs.
        if (message == "Invoice") cancel = true;
    });
    // True reports that a handler cancelled the whole run; the uncancelled and the item-only cases
    // below give false.
    EXPECT_TRUE(master_->UpdateAll());
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Class", "Account", "Customer", "Vendor", "Employee",
                                        "OtherName", "Items", "ItemInventory", "ItemNonInventory",
                                        "ItemService", "ItemOtherCharge", "ItemDiscount",
                                        "ItemInventoryAssembly", "ItemFixedAsset", "PriceLevel",
                                        "SalesOrder", "PurchaseOrder", "Invoice"}));
    EXPECT_EQ(runs_, (std::vector<std::string>{
                         "DoClass", "DoAccount", "DoCustomer", "DoVendor", "DoEmployee",
                         "DoOtherName", "DoItemInventory", "DoItemNonInventory", "DoItemService",
                         "DoItemOtherCharge", "DoItemDiscount", "DoItemAssembly",
                         "DoItemFixedAsset", "DoPriceLevel", "DoSalesOrder", "DoPurchaseOrder"}));
    // One row per writer run. Of the 18 messages, "Items" only heads its group and "Invoice" was
    // cancelled, which leaves 16.
    EXPECT_EQ(rows, 16);

    // A cancel on an item message stops the item group only.
    runs_.clear();
    messages.clear();
    // A new master is needed because the handler on master_ would cancel at "Invoice" again. It
    // gets no connection string; the thread's connection, opened through master_, is still in
    // place.
    auto master = DatabaseMaster::Create();
    master->TableUpdate.Connect([&](std::string& message, bool& cancel) {
        messages.push_back(message);
        // Assigned on each message, so it is true for this one alone. ItemDiscount is the fifth of
        // six item messages: its writer and the assembly step after it do not run.
        cancel = message == "ItemDiscount";
    });
    EXPECT_FALSE(master->UpdateAll());
    EXPECT_EQ(messages.size(), 35u);  // 30 steps, 5 item messages
    EXPECT_EQ(runs_.size(), 33u);     // 29 writers and 4 of the 6 item writers
    // The writer of a step after the item group, which shows that the run went on past the cancel.
    EXPECT_EQ(runs_.back(), "DoItemReceipt");
}

TEST_P(DatabaseMasterTest, PendingCountsOfOneTable) {
    mirror_->Exec(
        "INSERT INTO receivepayment (TxnID, Status) VALUES ('1', 'ADD'), ('2', 'ADD'), "
        "('3', 'DELETE'), ('4', 'UPDATE')");
    mirror_->Exec("INSERT INTO invoice (TxnID, Status) VALUES ('9', 'UPDATEHO')");
    ASSERT_TRUE(master_->ConnectToDatabase());
    // Kept to check at the end that this very connection object is put back after the counts.
    auto own = UpdaterState().dbConnection;
    auto caller = std::make_shared<db::Connection>();
    caller->Open(mirror_->ConnectionString());
    std::string adds, updates, deletes;
    // The payments' writer sends no modifications: its run refuses them, so they count.
    master_->GetPendingOps(caller, "receivepayment", adds, updates, deletes);
    EXPECT_EQ(std::vector<std::string>({adds, updates, deletes}),
              std::vector<std::string>({"2", "1", "1"}));
    // SetUp gave this class the invoice table, so the count finds the one invoice row added above.
    // Its UPDATEHO status counts as an update, which gives 0, 1, 0.
    master_->GetPendingOps(caller, "iteminventoryassembly", adds, updates, deletes);
    EXPECT_EQ(std::vector<std::string>({adds, updates, deletes}),
              std::vector<std::string>({"0", "1", "0"}));
    // The three strings still hold 0, 1, 0 from the call before, so an empty result also shows
    // that an unknown name clears them.
    master_->GetPendingOps(caller, "Invoice", adds, updates, deletes);  // names are exact
    EXPECT_EQ(adds + updates + deletes, "");
    // This connection was never opened and has no connection string, so the writer answers -1 and
    // that reaches the caller as text.
    master_->GetPendingOps(std::make_shared<db::Connection>(), "invoice", adds, updates, deletes);
    EXPECT_EQ(adds, "-1");
    // The caller's connection stays open and the master's own connection is back.
    EXPECT_EQ(caller->State(), db::adStateOpen);
    EXPECT_EQ(UpdaterState().dbConnection, own);
    EXPECT_TRUE(master_->IsConnected());
}

// The caller's connection may reach a database of another dialect than the master's own:
// the counts are made in the caller's dialect ("check" is quoted otherwise on each), and
// the master's own dialect comes back with its connection.
TEST_P(DatabaseMasterTest, PendingCountsThroughAConnectionOfAnotherDialect) {
    ASSERT_TRUE(master_->ConnectToDatabase());
    const bool ownBackticks = UpdaterState().usesBackticks;
    // Takes whichever backend the parameter is not, so the two runs of this test cover both
    // directions.
    TestMirror other(GetParam() == Backend::SQLite ? Backend::MariaDB : Backend::SQLite);
    other.Exec("INSERT INTO " + other.Table("check") +
               " (TxnID, Status) VALUES ('1', 'ADD'), ('2', 'ADD'), ('3', 'DELETE')");
    std::string adds, updates, deletes;
    master_->GetPendingOps(other.connection(), "check", adds, updates, deletes);
    // The writer for checks allows updates, and no row here has an update status, hence 0 in the
    // middle.
    EXPECT_EQ(std::vector<std::string>({adds, updates, deletes}),
              std::vector<std::string>({"2", "0", "1"}));
    EXPECT_EQ(UpdaterState().usesBackticks, ownBackticks);
    mirror_->Exec("INSERT INTO " + mirror_->Table("check") +
                  " (TxnID, Status) VALUES ('9', 'ADD')");
    master_->GetPendingOps(mirror_->connection(), "check", adds, updates, deletes);
    // The other database holds two ADD rows and this one holds one, so 1 shows that both the
    // database and the quoting are the master's own kind again.
    EXPECT_EQ(adds, "1");
}

INSTANTIATE_TEST_SUITE_P(Mirrors, DatabaseMasterTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         testing::BackendParamName);

TEST(DatabaseMasterConnectTest, ConnectionStringsThatCannotWork) {
    auto master = DatabaseMaster::Create();
    EXPECT_FALSE(master->ConnectToDatabase());
    EXPECT_EQ(master->ConnectionError(), "No connection string provided.");

    // A bare desktop file path, whatever the case of its extension.
    corvalin::testing::TempDir dir;
    TestMirror mirror(Backend::SQLite);
    // "Data Source=" is 12 characters long, so this takes all that follows it. It works as long as
    // that part comes last in the connection string.
    const std::string path = mirror.connection()->ConnectionString().substr(
        mirror.connection()->ConnectionString().find("Data Source=") + 12);
    const std::string upper = dir.file("MIRROR.MDB").string();
    // The fixture's connection is open: its tables go from the log into the file first.
    mirror.connection()->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    std::filesystem::copy_file(path, upper);
    master->SetConnectionString(upper);
    EXPECT_TRUE(master->ConnectToDatabase()) << master->ConnectionError();

    // A database without table customer cannot be used.
    const std::string empty = corvalin::testing::NewDesktopDatabase(dir, "empty.mdb").string();
    master->SetConnectionString(empty);
    EXPECT_FALSE(master->ConnectToDatabase());
    // The connection to the copied file was open before this attempt; after the refusal the master
    // must not still count as connected through it.
    EXPECT_FALSE(master->IsConnected());
    EXPECT_FALSE(master->ConnectionError().empty());
}

TEST(DatabaseMasterOptionsTest, OptionsReachTheThreadAndTheCurrentMasterTakesTheEvents) {
    auto first = DatabaseMaster::Create();
    first->SetSetStatusError(true);
    first->SetRefreshAfterUpdate(true);
    EXPECT_TRUE(UpdaterState().setStatusError);
    EXPECT_TRUE(UpdaterState().refreshAfterUpdate);
    EXPECT_EQ(first->VERSION(), "7.0.78");

    // One trace folder per thread, whoever sets it.
    first->SetTracePath("/tmp/traces");
    std::vector<std::string> runs;
    // Used directly, without the registry, to show that a writer and a master share the thread's
    // trace folder in both directions.
    RecordingWriter writer("DoX", "invoice", true, true, &runs);
    EXPECT_EQ(writer.DebugPath(), "/tmp/traces");
    writer.SetDebugPath("/tmp/other");
    EXPECT_EQ(first->TracePath(), "/tmp/other");

    auto second = DatabaseMaster::Create();
    EXPECT_EQ(UpdaterState().currentMaster, second);
    // The first master switched this on, yet a new master starts with it off.
    EXPECT_FALSE(second->SetStatusError());
    int firstEvents = 0, secondEvents = 0;
    first->RecordProcessed.Connect([&](int32_t&, int32_t&, bool&) { ++firstEvents; });
    second->RecordProcessed.Connect([&](int32_t&, int32_t&, bool& cancel) {
        ++secondEvents;
        cancel = true;
    });
    // Both masters are alive and have handlers, but the event goes to the current one, which is
    // the second.
    writer.Update();
    EXPECT_EQ(firstEvents, 0);
    EXPECT_EQ(secondEvents, 1);

    // The event returns the handler's cancel and lets queued calls run.
    bool ran = false;
    // Posting only queues the call; it runs when the event below lets the apartment's queue go on.
    com::Apartment::Current()->Post([&] { ran = true; });
    EXPECT_TRUE(second->RaiseRecordEvent(3, 9));
    EXPECT_TRUE(ran);
}

TEST(DatabaseMasterOptionsTest, TheCompanysCustomFieldNamesAreCachedWithItsConnection) {
    auto master = DatabaseMaster::Create();
    master->SetQBConnection(testing::OpenSharedCompany());
    // A reference to the thread's state, so the check after the second SetQBConnection sees the
    // new values.
    UpdaterThreadState& state = UpdaterState();
    EXPECT_EQ(state.customerCustomFieldNames,
              (std::vector<std::string>{"Region", "Account Manager"}));
    EXPECT_EQ(state.vendorCustomFieldNames, (std::vector<std::string>{"Region"}));
    EXPECT_EQ(state.itemCustomFieldNames, (std::vector<std::string>{"Warranty Months"}));
    // A connection that was never opened has no company to ask, so the cached names must be
    // emptied and not left over from the previous company.
    master->SetQBConnection(std::make_shared<accounting::QBConnection>());
    EXPECT_TRUE(state.customerCustomFieldNames.empty());
}

TEST(DatabaseMasterOptionsTest, MadeByItsProgID) {
    RegisterUpdaterClasses();
    // Not the connection an earlier test of this thread left open.
    UpdaterState().dbConnection.reset();
    auto object = com::CreateObjectAs<DatabaseMaster>("QRP_ZOV7.DatabaseMaster");
    EXPECT_EQ(UpdaterState().currentMaster, object);
    // Steps without a connection or without a registered writer still raise their events.
    int events = 0;
    object->TableUpdate.Connect([&](std::string&, bool&) { ++events; });
    EXPECT_FALSE(object->UpdateAll());
    // The 30 steps and all six item messages, since this handler cancels nothing; the cancelled
    // item group earlier stopped at 35.
    EXPECT_EQ(events, 36);
    // The writers come with the updater's classes.
    EXPECT_NE(object->DoInvoice(), nullptr);
    // Without a connection string each of the six item writers counts -1.
    EXPECT_EQ(object->ItemsMaster()->QueryNewRecords(1), -6);
}

}  // namespace
}  // namespace corvalin::updater
