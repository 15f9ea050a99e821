#pragma once
// The entry object of the updater: a caller makes one, sets its options, hands it the
// mirror database's connection string and the open company-file connection, connects,
// and then runs every writer in the fixed update order (UpdateAll) or single writers
// reached through the writer properties.
//
//   auto master = DatabaseMaster::Create();
//   master->SetConnectionString(mirrorConnectionString);
//   master->SetQBConnection(accounting::LibraryRoot::ForThread()->SharedConnection());
//   master->SetSetStatusError(true);
//   if (!master->ConnectToDatabase()) report(master->ConnectionError());
//   master->Errors()->ClearTable();
//   master->UpdateAll();
//   master->Errors()->GetAll();
//
// All shared state lives in the thread's UpdaterThreadState: the connection, the
// company-file connection, the dialect flags, the trace folder and the thread copies of
// the options. The DatabaseMaster made last on a thread is its current master: every
// writer raises its progress through it, and it stays alive until another is made there.
//
// Thread: the object and its writers belong to the thread that made it; the library
// starts no threads. RaiseRecordEvent lets the thread's queued calls run after each row.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/com_object.h"
#include "platform/com/signal.h"

namespace corvalin::accounting {
class QBConnection;
}
namespace corvalin::db {
class Connection;
}

namespace corvalin::updater {

class EntityWriter;
class ItemsMaster;
class qrpErrors;

// The library's version as VERSION reports it.
inline constexpr const char* kUpdaterVersion = "7.0.78";

class DatabaseMaster : public com::ComObject, public std::enable_shared_from_this<DatabaseMaster> {
    struct Passkey {};

  public:
    // Makes a master with one writer of every registered class and makes it the thread's
    // current master (releasing the previous one).
    static std::shared_ptr<DatabaseMaster> Create();
    explicit DatabaseMaster(Passkey);
    ~DatabaseMaster() override;

    // Stored and returned; no operation reads it.
    bool SetStatusResult = false;

    // --- Options. Lets also write the thread's copy; gets return the object's value. ---
    // The thread's one trace folder (also every writer's DebugPath).
    std::string TracePath() const;
    void SetTracePath(std::string path);
    bool AutoAssignInvNum() const { return autoAssignInvNum_; }
    void SetAutoAssignInvNum(bool value);
    // Run the expected-column check of every table in ConnectToDatabase.
    bool DBValidateOnInit() const { return dbValidateOnInit_; }
    void SetDBValidateOnInit(bool value) { dbValidateOnInit_ = value; }
    // Writers read back the records they wrote.
    bool RefreshAfterUpdate() const { return refreshAfterUpdate_; }
    void SetRefreshAfterUpdate(bool value);
    // Processed rows get "DOWNLOADED" or "ERROR" in Status, otherwise Status is emptied
    // after success and kept after failure.
    bool SetStatusError() const { return setStatusError_; }
    void SetSetStatusError(bool value);

    // "major.minor.revision".
    std::string VERSION() const { return kUpdaterVersion; }

    // The error collection, made on first read and anew by every successful connect.
    std::shared_ptr<qrpErrors> Errors();
    // Why the last ConnectToDatabase failed.
    const std::string& ConnectionError() const { return connectionError_; }

    // --- The writers (null for a class no writer family has registered). ---
    std::shared_ptr<EntityWriter> DoVendorCredit() const { return Writer("DoVendorCredit"); }
    std::shared_ptr<EntityWriter> DoVendor() const { return Writer("DoVendor"); }
    std::shared_ptr<EntityWriter> DoInventoryAdjustment() const {
        return Writer("DoInventoryAdjustment");
    }
    std::shared_ptr<EntityWriter> DoReceivePayment() const { return Writer("DoReceivePayment"); }
    std::shared_ptr<EntityWriter> DoBillPayment() const { return Writer("DoBillPayment"); }
    std::shared_ptr<EntityWriter> DoOtherName() const { return Writer("DoOtherName"); }
    std::shared_ptr<EntityWriter> DoDeposit() const { return Writer("DoDeposit"); }
    std::shared_ptr<EntityWriter> DoJournalEntry() const { return Writer("DoJournalEntry"); }
    std::shared_ptr<EntityWriter> DoTimeTracking() const { return Writer("DoTimeTracking"); }
    std::shared_ptr<updater::ItemsMaster> ItemsMaster() const { return itemsMaster_; }
    std::shared_ptr<EntityWriter> DoPurchaseOrder() const { return Writer("DoPurchaseOrder"); }
    std::shared_ptr<EntityWriter> DoSalesOrder() const { return Writer("DoSalesOrder"); }
    std::shared_ptr<EntityWriter> DoEstimate() const { return Writer("DoEstimate"); }
    std::shared_ptr<EntityWriter> DoCheck() const { return Writer("DoCheck"); }
    std::shared_ptr<EntityWriter> DoCreditMemo() const { return Writer("DoCreditMemo"); }
    std::shared_ptr<EntityWriter> DoCreditCardCharge() const {
        return Writer("DoCreditCardCharge");
    }
    std::shared_ptr<EntityWriter> DoCreditCardCredit() const {
        return Writer("DoCreditCardCredit");
    }
    std::shared_ptr<EntityWriter> DoAccount() const { return Writer("DoAccount"); }
    std::shared_ptr<EntityWriter> DoInvoice() const { return Writer("DoInvoice"); }
    std::shared_ptr<EntityWriter> DoCustomer() const { return Writer("DoCustomer"); }
    std::shared_ptr<EntityWriter> DoBill() const { return Writer("DoBill"); }
    std::shared_ptr<EntityWriter> DoStatementCharge() const { return Writer("DoStatementCharge"); }
    std::shared_ptr<EntityWriter> DoSalesReceipt() const { return Writer("DoSalesReceipt"); }
    std::shared_ptr<EntityWriter> DoEmployee() const { return Writer("DoEmployee"); }
    std::shared_ptr<EntityWriter> DoClass() const { return Writer("DoClass"); }
    std::shared_ptr<EntityWriter> DoInventoryTransfer() const {
        return Writer("DoInventoryTransfer");
    }
    std::shared_ptr<EntityWriter> DoBuildAssembly() const { return Writer("DoBuildAssembly"); }
    std::shared_ptr<EntityWriter> DoItemReceipt() const { return Writer("DoItemReceipt"); }
    std::shared_ptr<EntityWriter> DoItemFixedAsset() const { return Writer("DoItemFixedAsset"); }
    std::shared_ptr<EntityWriter> DoPriceLevel() const { return Writer("DoPriceLevel"); }
    // The writer of a class by name (the properties above), or null.
    std::shared_ptr<EntityWriter> Writer(std::string_view className) const;

    // --- Connection. ---
    // The mirror database: an ADO connection string or the bare path of a desktop file.
    const std::string& ConnectionString() const { return connectionString_; }
    void SetConnectionString(std::string connectionString);
    // Takes the company-file connection for the thread and caches the company's
    // custom-field definitions and names (read again only when it is set again). A failure
    // of the company while reading them is raised.
    void SetQBConnection(std::shared_ptr<accounting::QBConnection> connection);
    bool IsConnected() const { return isConnected_; }

    // Opens the mirror database as the thread's connection (closing the previous one),
    // detects the dialect and the province columns, optionally checks every table's
    // columns. False with ConnectionError on failure.
    bool ConnectToDatabase();
    void CloseDBConnection();
    // Deletes every row of error_table on the thread's connection; database errors (a
    // closed connection) are raised.
    void ClearErrorTable();

    // Runs every step in the fixed order, raising TableUpdate before each; a handler's
    // cancel stops the run. True when a handler cancelled. A writer's error is raised and
    // ends the run.
    bool UpdateAll();

    // Pending add, update and delete counts of one table (lower-case name, compared
    // exactly) as texts, counted on `connection` (the caller's, neither closed nor kept):
    // also the updates and deletes of a writer that sends none, since its run refuses them
    // with error rows; all three empty for a table without a writer; "-1" without a
    // connection string, "0" when the count fails. The thread's own connection is put back
    // afterwards.
    void GetPendingOps(std::shared_ptr<db::Connection> connection, const std::string& table,
                       std::string& addsRet, std::string& updatesRet, std::string& deletesRet);

    // Raises RecordProcessed(current, total, cancel), lets the thread's queued calls and
    // events run, and returns the cancel flag as the handlers left it.
    bool RaiseRecordEvent(int32_t currentRecord, int32_t totalRecords);

    // Before each step of UpdateAll and relayed from ItemsMaster: Message, bCancelRet.
    com::Signal<std::string, bool> TableUpdate;
    // After each processed row of any writer: CurrentRecord, TotalRecord, bCancel.
    com::Signal<int32_t, int32_t, bool> RecordProcessed;
    // A line for the caller's log (level as the log writer takes it, text), for what an error
    // row alone does not show where to find: a writer stopped by a recovery journal that
    // cannot be read names the file here.
    com::Signal<int32_t, std::string> LogLine;

  private:
    void MakeWriters();

    bool autoAssignInvNum_ = false;
    bool dbValidateOnInit_ = false;
    bool refreshAfterUpdate_ = false;
    bool setStatusError_ = false;
    std::string connectionString_;
    std::string connectionError_;
    bool isConnected_ = false;
    std::shared_ptr<qrpErrors> errors_;
    std::map<std::string, std::shared_ptr<EntityWriter>> writers_;  // by class name
    std::shared_ptr<updater::ItemsMaster> itemsMaster_;
    com::ScopedConnection itemsRelay_;
    // The item writers that only count (GetPendingOps), apart from ItemsMaster's own.
    std::map<std::string, std::shared_ptr<EntityWriter>> countingItems_;
};

}  // namespace corvalin::updater
