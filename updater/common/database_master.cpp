/*
 * Opens the mirror database, learns its dialect and address columns, and runs the writers step by
 * step in the order UpdateOrder gives. The connections, dialect flags, custom-field names and
 * option copies are written to the thread's UpdaterState, while the object itself keeps its
 * writers, its connected flag and the last connection error. Writers are made in the constructor,
 * so a class has to be registered before Create is called. GetPendingOps works beside the update
 * run: it counts through its own set of item writers and exchanges the thread's connection while
 * it does so.
 */
#include "updater/common/database_master.h"

#include "platform/accounting/qb_connection.h"
#include "platform/com/apartment.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/company_lists.h"
#include "updater/common/entity_writer.h"
#include "updater/common/items_master.h"
#include "updater/common/qrp_errors.h"
#include "updater/common/sql_names.h"
#include "updater/common/table_schema.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/common/writer_registry.h"

namespace corvalin::updater {

namespace {

constexpr const char* kNoConnectionStringText = "No connection string provided.";
constexpr const char* kModifiedDatabaseText =
    "This database has been modified, corrupted, or is not of the correct format. "
    " The offending item is listed below however there may be others.  We recommend you "
    "create a new database.";

bool DetectProvinceColumns() {
    // The condition is false for every row, so the recordset brings column names without reading
    // any data.
    auto rs = UpdaterState().DbConnection()->OpenRecordset(
        "SELECT * FROM " + FormatTableName("customer") + " WHERE 1 = 0", {}, db::adOpenStatic,
        db::adLockReadOnly);
    bool found = false;
    for (long i = 0; i < rs->FieldCount(); ++i) {
        // Lowered first, because databases differ in the letter case they report for column names.
        if (LowerText(rs->Fields(i).Name()) == "billaddress_province") found = true;
    }
    rs->Close();
    return found;
}

// Puts the thread's connection back when GetPendingOps ends. The caller's connection may
// reach another database than the master's own: what was learnt of the own one (its
// dialect, its address columns) is learnt again for the caller's and put back with it.
class ConnectionSwap {
  public:
    explicit ConnectionSwap(std::shared_ptr<db::Connection> replacement) {
        UpdaterThreadState& state = UpdaterState();
        // The old connection and flags are saved before detection overwrites them, since the
        // destructor restores exactly these values.
        saved_ = std::exchange(state.dbConnection, std::move(replacement));
        isOracle_ = state.isOracle;
        usesBackticks_ = state.usesBackticks;
        hasProvinceColumns_ = state.hasProvinceColumns;
        // A connection that is not open cannot be examined, so the flags stay as they were.
        if (state.DbConnection()->State() != db::adStateOpen) return;
        DetectDialect();
        // A customer table that cannot be read here counts as having no province columns, and the
        // counting goes on.
        try {
            state.hasProvinceColumns = DetectProvinceColumns();
        } catch (const com::ComError&) {
            state.hasProvinceColumns = false;
        }
    }
    ~ConnectionSwap() {
        UpdaterThreadState& state = UpdaterState();
        state.dbConnection = std::move(saved_);
        state.isOracle = isOracle_;
        state.usesBackticks = usesBackticks_;
        state.hasProvinceColumns = hasProvinceColumns_;
    }
    // A copy would put the saved state back a second time.
    ConnectionSwap(const ConnectionSwap&) = delete;
    ConnectionSwap& operator=(const ConnectionSwap&) = delete;

  private:
    std::shared_ptr<db::Connection> saved_;
    bool isOracle_ = false;
    bool usesBackticks_ = false;
    bool hasProvinceColumns_ = false;
};

}  // namespace

// The object is fully built before it becomes current, so a failing constructor leaves the
// previous master in place. UpdateAll calls shared_from_this, which needs an object already held
// by a shared_ptr, as it is here.
std::shared_ptr<DatabaseMaster> DatabaseMaster::Create() {
    auto master = std::make_shared<DatabaseMaster>(Passkey{});
    UpdaterState().currentMaster = master;
    return master;
}

DatabaseMaster::DatabaseMaster(Passkey) {
    UpdaterState();
    MakeWriters();
    InitTableSchemaData();
}

DatabaseMaster::~DatabaseMaster() = default;

void DatabaseMaster::MakeWriters() {
    WriterRegistry& registry = WriterRegistry::Instance();
    for (const char* className : MasterWriterClasses()) {
        // A class the registry cannot make gets no entry, so Writer returns null for it and
        // UpdateAll passes over its step once the message has been raised.
        if (auto writer = registry.Create(className)) writers_[className] = writer;
    }
    itemsMaster_ = std::make_shared<updater::ItemsMaster>();
    // The relay passes the caller's message and cancel flag through unchanged.
    itemsRelay_ = itemsMaster_->TableUpdate.Connect(
        [this](std::string& message, bool& cancel) { TableUpdate.Raise(message, cancel); });
    for (const UpdateStep& step : ItemUpdateOrder()) {
        if (auto writer = registry.Create(step.writerClass))
            countingItems_[step.writerClass] = writer;
    }
}

std::shared_ptr<EntityWriter> DatabaseMaster::Writer(std::string_view className) const {
    auto it = writers_.find(std::string(className));
    return it == writers_.end() ? nullptr : it->second;
}

std::string DatabaseMaster::TracePath() const {
    return UpdaterState().tracePath;
}

void DatabaseMaster::SetTracePath(std::string path) {
    UpdaterState().tracePath = std::move(path);
}

// The thread has one copy of each option: with two masters on a thread the last setter call
// decides that copy, while each getter still returns its own object's value. The next two setters
// work alike.
void DatabaseMaster::SetAutoAssignInvNum(bool value) {
    autoAssignInvNum_ = value;
    UpdaterState().autoAssignInvNum = value;
}

void DatabaseMaster::SetRefreshAfterUpdate(bool value) {
    refreshAfterUpdate_ = value;
    UpdaterState().refreshAfterUpdate = value;
}

void DatabaseMaster::SetSetStatusError(bool value) {
    setStatusError_ = value;
    UpdaterState().setStatusError = value;
}

std::shared_ptr<qrpErrors> DatabaseMaster::Errors() {
    if (!errors_) errors_ = std::make_shared<qrpErrors>();
    return errors_;
}

void DatabaseMaster::SetConnectionString(std::string connectionString) {
    connectionString_ = std::move(connectionString);
}

void DatabaseMaster::SetQBConnection(std::shared_ptr<accounting::QBConnection> connection) {
    UpdaterThreadState& state = UpdaterState();
    state.qbConnection = connection;
    // Everything learnt from the previous company is dropped before the new one is asked, so a
    // failed read leaves empty lists and not another company's fields.
    state.customFieldDefinitions.clear();
    state.itemCustomFieldNames.clear();
    state.customerCustomFieldNames.clear();
    state.vendorCustomFieldNames.clear();
    state.wholeLists.clear();
    // A closed connection has no company to ask; the names are read when it is set again.
    if (!connection || !connection->IsOpen()) return;
    // One query serves all three name lists. The definitions are moved into the state last because
    // the lines between still read them.
    std::vector<accounting::CustomFieldDefinition> definitions =
        CompanyLists(connection).CustomFieldDefinitions();
    state.itemCustomFieldNames = CustomFieldNamesOf(definitions, "Item");
    state.customerCustomFieldNames = CustomFieldNamesOf(definitions, "Customer");
    state.vendorCustomFieldNames = CustomFieldNamesOf(definitions, "Vendor");
    state.customFieldDefinitions = std::move(definitions);
}

bool DatabaseMaster::ConnectToDatabase() {
    if (connectionString_.empty()) {
        connectionError_ = kNoConnectionStringText;
        isConnected_ = false;
        return false;
    }
    UpdaterThreadState& state = UpdaterState();
    try {
        if (state.dbConnection && state.dbConnection->State() == db::adStateOpen) {
            state.dbConnection->Close();
        }
        state.dbConnection = std::make_shared<db::Connection>();
        // The text is searched anywhere and without letter case, so "c:\data\books.mdb" gets the
        // provider, and so does a longer connection string that contains ".mdb".
        if (UpperText(connectionString_).find(".MDB") != std::string::npos) {
            // A bare desktop file path serves as the connection string.
            state.dbConnection->SetProvider("MICROSOFT.JET.OLEDB.4.0");
        }
        // Reset before opening, so a failed Open does not leave the previous database's dialect
        // behind.
        state.isOracle = false;
        state.usesBackticks = false;
        state.dbConnection->Open(connectionString_);
        // Needs the open connection, and comes before the schema check and the province query so
        // that the dialect is known when they address tables.
        DetectDialect();
        if (dbValidateOnInit_) {
            // An empty label means that nothing was missed; otherwise it names the item shown in
            // the error text.
            const std::string label = CheckTableSchema(0);
            if (!label.empty()) {
                connectionError_ =
                    std::string(kModifiedDatabaseText) + "\r\rMissing Item: " + label;
                // The database is open but not fit for the writers.
                isConnected_ = false;
                return false;
            }
        }
        // Cleared first because the query can throw, which would otherwise keep the previous
        // database's answer. Unlike in ConnectionSwap, a failure here makes the whole connect
        // fail.
        state.hasProvinceColumns = false;
        state.hasProvinceColumns = DetectProvinceColumns();
        isConnected_ = true;
        // The collection is replaced, not emptied: a caller who fetched Errors() earlier still
        // holds the old one and has to fetch it again.
        errors_ = std::make_shared<qrpErrors>();
        return true;
    } catch (const com::ComError& e) {
        isConnected_ = false;
        connectionError_ = e.description;
        return false;
    } catch (const std::exception& e) {
        isConnected_ = false;
        connectionError_ = e.what();
        return false;
    }
}

// Closes the thread's connection only if this object counts as connected. The closed connection
// stays in the state, which is why ConnectToDatabase tests for adStateOpen before closing it.
void DatabaseMaster::CloseDBConnection() {
    if (isConnected_) {
        if (std::shared_ptr<db::Connection> connection = UpdaterState().dbConnection) {
            connection->Close();
        }
    }
    isConnected_ = false;
}

void DatabaseMaster::ClearErrorTable() {
    UpdaterState().DbConnection()->Execute("DELETE FROM " + FormatTableName("error_table"));
}

bool DatabaseMaster::UpdateAll() {
    // Keeps this object alive should a handler release the caller's reference.
    std::shared_ptr<DatabaseMaster> self = shared_from_this();
    bool cancel = false;
    for (const UpdateStep& step : UpdateOrder()) {
        // Handlers may change the text, so each step gives them a fresh copy and the step table
        // stays as it is.
        std::string message = step.message;
        TableUpdate.Raise(message, cancel);
        // Tested before the step's writer runs, so a cancel at the third step leaves two steps
        // done and the third untouched.
        if (cancel) return true;
        // This step stands for the whole group of item writers, which ItemsMaster runs, and not
        // for a single writer class.
        if (std::string_view(step.writerClass) == kItemsStep) {
            itemsMaster_->UpdateAllItems();
        } else if (std::shared_ptr<EntityWriter> writer = Writer(step.writerClass)) {
            writer->Update();
        }
    }
    return cancel;
}

void DatabaseMaster::GetPendingOps(std::shared_ptr<db::Connection> connection,
                                   const std::string& table, std::string& addsRet,
                                   std::string& updatesRet, std::string& deletesRet) {
    // Cleared first, so the early returns below hand back three empty texts whatever the caller
    // passed in.
    addsRet.clear();
    updatesRet.clear();
    deletesRet.clear();
    const PendingTable* entry = nullptr;
    for (const PendingTable& candidate : PendingTables()) {
        if (table == candidate.table) entry = &candidate;
    }
    if (!entry) return;
    std::shared_ptr<EntityWriter> writer;
    // Item tables use the counting writers, which leaves those inside ItemsMaster alone.
    if (entry->countingItem) {
        auto it = countingItems_.find(entry->writerClass);
        if (it != countingItems_.end()) writer = it->second;
    } else {
        writer = Writer(entry->writerClass);
    }
    if (!writer) return;
    // Exchanged only once a writer is found, so an unknown table never touches the thread's
    // connection. The destructor restores it even if a count throws.
    ConnectionSwap swap(std::move(connection));
    addsRet = std::to_string(writer->QueryNewRecords(QueryAdds));
    // Rows a writer does not send are counted too: its run refuses them with error rows.
    updatesRet = std::to_string(writer->QueryNewRecords(QueryUpdates));
    deletesRet = std::to_string(writer->QueryNewRecords(QueryDeletes));
}

bool DatabaseMaster::RaiseRecordEvent(int32_t currentRecord, int32_t totalRecords) {
    bool cancel = false;
    RecordProcessed.Raise(currentRecord, totalRecords, cancel);
    // The handlers have set the flag before queued calls run. Those calls may reach back into this
    // object while a writer is still between two rows.
    com::pump();
    return cancel;
}

}  // namespace corvalin::updater
