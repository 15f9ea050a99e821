// The update and full synchronisation operations of the task worker: pending rows of the
// mirror database sent into the company file through the updater, in the engine's own
// order of tables.
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/config/cv_config.h"
#include "engine/config/engine_state.h"
#include "engine/run/back_worker.h"
#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_table.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/engine/rk_database.h"
#include "platform/com/com_error.h"
#include "platform/com/signal.h"

#if __has_include("updater/common/database_master.h")
#define CORVALIN_ENGINE_HAS_UPDATER 1
#include "platform/com/text.h"
#include "platform/xml/encoding.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/error_log.h"
#include "updater/common/intent_table.h"
#include "updater/common/items_master.h"
#include "updater/common/qrp_errors.h"
#include "updater/common/updater_errors.h"
#include "updater/writers/intent_recovery.h"
#include "updater/writers/other_records.h"
#endif

namespace corvalin::engine {

struct UpdaterSession {
#ifdef CORVALIN_ENGINE_HAS_UPDATER
    std::shared_ptr<updater::DatabaseMaster> master;
    std::shared_ptr<updater::qrpErrors> errors;
#endif
    std::vector<com::ScopedConnection> links;
};

namespace {

using text::Upper;

// The name shown escaped: the status file would drop a control character.
std::string NotSupported(const std::string& table) {
    return "Corvalin does not suppport updating this table: " + xml::VisibleText(table);
}

// What to do about a table name no writer serves, as its error row and the outcome say it.
constexpr const char* kNameTables =
    ". Name the task's tables as its editor lists them (\"Item Inventory\", \"Invoice\"); "
    "nothing of it was sent.";
// The same for a mirror table the editor lists that an update writes back nothing of.
constexpr const char* kNotWrittenBack =
    ". An update writes back nothing of it: take it out of the update's tables; nothing of it "
    "was sent.";

std::string ErrorsDetected(long count) {
    return "Update detected " + std::to_string(count) + " errors.  Check error table for details.";
}

// The outcome of an update that ended with error rows: the table names it could not work
// first, then the rows that failed.
std::string UpdateFailure(const std::vector<std::string>& notUpdated, long errorCount) {
    if (notUpdated.empty()) return ErrorsDetected(errorCount);
    std::string names;
    for (const std::string& name : notUpdated) names += (names.empty() ? "" : ", ") + name;
    std::string text = NotSupported(names) + NotUpdatedAdvice(notUpdated);
    const long failed = errorCount - static_cast<long>(notUpdated.size());
    if (failed > 0) text += " " + ErrorsDetected(failed);
    return text;
}

#ifdef CORVALIN_ENGINE_HAS_UPDATER
// One line per table with error rows, in the order of its first row: the table and how
// many of its rows failed. A line's row ("invoice:invoicelinedetail", key "T1:L2") counts
// as its header's; error rows without a key count one row each. The rows of table names the
// update could not work (`notUpdated`) are no rows that failed.
std::vector<std::string> FailedRowLines(const updater::qrpErrors& errors,
                                        const std::vector<std::string>& notUpdated) {
    struct Table {
        std::string name;
        std::set<std::string> keys;
        long keyless = 0;
    };
    std::vector<Table> tables;
    for (const auto& error : errors) {
        const std::string name = error->ErrTable.substr(0, error->ErrTable.find(':'));
        if (name.empty()) continue;  // the connection checks: the outcome tells them
        const bool named = std::any_of(notUpdated.begin(), notUpdated.end(), [&](const auto& n) {
            return text::Lower(n) == error->ErrTable;
        });
        if (named && error->ErrID.empty() && error->ErrField == "update") continue;
        auto it = std::find_if(tables.begin(), tables.end(),
                               [&](const Table& t) { return t.name == name; });
        if (it == tables.end()) it = tables.insert(tables.end(), Table{name, {}, 0});
        const std::string key = error->ErrID.substr(0, error->ErrID.find(':'));
        if (key.empty()) {
            ++it->keyless;
        } else {
            it->keys.insert(key);
        }
    }
    std::vector<std::string> lines;
    for (const Table& table : tables) {
        const long rows = static_cast<long>(table.keys.size()) + table.keyless;
        lines.push_back("Update of table " + table.name + ": " + std::to_string(rows) +
                        (rows == 1 ? " row failed" : " rows failed"));
    }
    return lines;
}
#endif

}  // namespace

std::string NotUpdatedAdvice(const std::vector<std::string>& names) {
    const auto catalogue = mirror::ThreadCatalogue();
    const bool listed = std::all_of(names.begin(), names.end(), [&](const std::string& name) {
        return std::any_of(catalogue->begin(), catalogue->end(), [&](const auto& table) {
            return text::EqualsNoCase(table->Name(), name);
        });
    });
    return listed ? kNotWrittenBack : kNameTables;
}

const std::vector<std::string>& UpdateOrder() {
    static const std::vector<std::string> order = {
        "CLASS",
        "CLASS",
        "ACCOUNT",
        "CUSTOMER",
        "VENDOR",
        "EMPLOYEE",
        "OTHER NAME",
        "ITEMS",
        "ITEM INVENTORY ASSEMBLY",
        "ITEM DISCOUNT",
        "ITEM INVENTORY",
        "ITEM NON INVENTORY",
        "ITEM OTHER CHARGE",
        "ITEM SERVICE",
        "ITEM FIXED ASSET",
        "PRICE LEVEL",
        // Documents before the documents that name them (the updater's own order).
        "SALES ORDER",
        "PURCHASE ORDER",
        "INVOICE",
        "BILL",
        "CHECK",
        "CREDIT CARD CHARGE",
        "CREDIT CARD CREDIT",
        "CREDIT MEMO",
        "STATEMENT CHARGE",
        "CHARGE",
        "ESTIMATE",
        "TIME TRACKING",
        "JOURNAL ENTRY",
        "VENDOR CREDIT",
        "BILL PAYMENT CHECK",
        "BILL PAYMENT",
        "BILL PAYMENT CREDIT CARD",
        "RECEIVE PAYMENT",
        "SALES RECEIPT",
        "DEPOSIT",
        "INVENTORY ADJUSTMENT",
        "TRANSFER INVENTORY",
        "BUILD ASSEMBLY",
        "ITEM RECEIPT",
    };
    return order;
}

#ifdef CORVALIN_ENGINE_HAS_UPDATER

namespace {

using WriterOf = std::function<std::shared_ptr<updater::EntityWriter>(updater::DatabaseMaster&)>;

WriterOf Named(const char* className) {
    return [className](updater::DatabaseMaster& m) { return m.Writer(className); };
}

WriterOf Item(std::shared_ptr<updater::EntityWriter> (updater::ItemsMaster::*member)()) {
    return [member](updater::DatabaseMaster& m) {
        auto items = m.ItemsMaster();
        return items ? ((*items).*member)() : nullptr;
    };
}

// The writer of an upper-case table name; null when the engine updates no such table.
WriterOf WriterFor(const std::string& table) {
    using I = updater::ItemsMaster;
    static const std::vector<std::pair<std::string, WriterOf>> dispatch = {
        {"ACCOUNT", Named("DoAccount")},
        {"BILL", Named("DoBill")},
        {"BILL PAYMENT", Named("DoBillPayment")},
        {"BILL PAYMENT CHECK", Named("DoBillPayment")},
        {"BILL PAYMENT CREDIT CARD", Named("DoBillPaymentCreditCard")},
        {"CHECK", Named("DoCheck")},
        {"CLASS", Named("DoClass")},
        {"CREDIT CARD CHARGE", Named("DoCreditCardCharge")},
        {"CREDIT CARD CREDIT", Named("DoCreditCardCredit")},
        {"CREDIT MEMO", Named("DoCreditMemo")},
        {"CUSTOMER", Named("DoCustomer")},
        {"DEPOSIT", Named("DoDeposit")},
        {"EMPLOYEE", Named("DoEmployee")},
        {"ESTIMATE", Named("DoEstimate")},
        {"INVENTORY ADJUSTMENT", Named("DoInventoryAdjustment")},
        {"INVOICE", Named("DoInvoice")},
        {"ITEM DISCOUNT", Item(&I::DoItemDiscount)},
        {"ITEM INVENTORY", Item(&I::DoItemInventory)},
        {"ITEM NON INVENTORY", Item(&I::DoItemNonInventory)},
        {"ITEM OTHER CHARGE", Item(&I::DoItemOtherCharge)},
        {"ITEM SERVICE", Item(&I::DoItemService)},
        {"ITEM INVENTORY ASSEMBLY", Item(&I::DoItemAssembly)},
        {"PRICE LEVEL", Named("DoPriceLevel")},
        {"JOURNAL ENTRY", Named("DoJournalEntry")},
        {"OTHER NAME", Named("DoOtherName")},
        {"PURCHASE ORDER", Named("DoPurchaseOrder")},
        {"RECEIVE PAYMENT", Named("DoReceivePayment")},
        {"SALES ORDER", Named("DoSalesOrder")},
        {"SALES RECEIPT", Named("DoSalesReceipt")},
        {"CHARGE", Named("DoStatementCharge")},
        {"TIME TRACKING", Named("DoTimeTracking")},
        {"VENDOR", Named("DoVendor")},
        {"VENDOR CREDIT", Named("DoVendorCredit")},
        {"TRANSFER INVENTORY", Named("DoInventoryTransfer")},
        {"BUILD ASSEMBLY", Named("DoBuildAssembly")},
        {"ITEM RECEIPT", Named("DoItemReceipt")},
        {"ITEM FIXED ASSET", Named("DoItemFixedAsset")},
    };
    for (const auto& [name, writer] : dispatch) {
        if (name == table) return writer;
    }
    return nullptr;
}

// The tables a listed name updates, in the engine's order: "ITEMS" stands for every item
// table, any other name for itself.
std::vector<std::string> TablesOf(const std::string& entry) {
    if (entry != "ITEMS") return {entry};
    return {"ITEM INVENTORY ASSEMBLY", "ITEM DISCOUNT", "ITEM INVENTORY",  "ITEM NON INVENTORY",
            "ITEM OTHER CHARGE",       "ITEM SERVICE",  "ITEM FIXED ASSET"};
}

// The mirror table a task's table name stands for ("BILL PAYMENT CREDIT CARD":
// "billpaymentcreditcard").
std::string MirrorTableOf(const std::string& part) {
    std::string table;
    for (const char c : text::Lower(part)) {
        if (c != ' ') table += c;
    }
    return table;
}

}  // namespace

bool UpdateServesTable(std::string_view name) {
    const std::string upper = Upper(name);
    return upper == "ITEMS" || WriterFor(upper) != nullptr;
}

void BackWorker::UpdateOperation(bool fullSync) {
    Mirror();
    EngineThreadState& state = EngineState();
    WorkerLog(0, fullSync ? "FullSynch" : "Update");

    auto session = std::make_shared<UpdaterSession>();
    session->master = updater::DatabaseMaster::Create();
    updater::DatabaseMaster& master = *session->master;
    session->links.emplace_back(master.TableUpdate.Connect(
        [this](std::string& message, bool& cancel) { OnTablePopulate(message, cancel); }));
    session->links.emplace_back(
        master.RecordProcessed.Connect([this](int32_t& current, int32_t& total, bool& cancel) {
            OnRecordProcessed(current, total, cancel);
        }));
    session->links.emplace_back(master.LogLine.Connect(
        [this](int32_t& level, std::string& text) { WorkerLog(level, text); }));
    mQRPCOM = session;

    master.SetConnectionString(DBConnectString);
    master.SetQBConnection(mQBConn);
    // A database that cannot be reached fails the run with its own reason rather than with
    // the writers' later errors.
    if (!master.ConnectToDatabase())
        com::RaiseError(com::vbObjectError, kBackWorkerSource,
                        "Cannot connect to database: " + master.ConnectionError());
    session->errors = master.Errors();
    session->errors->ClearTable();
    master.SetRefreshAfterUpdate(!fullSync);
    auto config = state.SharedConfig();
    master.SetTracePath(config->TraceQRP() ? state.gLogFolder.string() : std::string());
    // Set on every run (the updater keeps a per-thread copy), from the configuration.
    master.SetSetStatusError(config->SetStatusResult);

    // Before any table: what earlier runs sent and left unsettled, of every table.
    std::string failure;
    if (!updater::SettleMirrorIntents(failure)) {
        master.CloseDBConnection();
        mQRPCOM.reset();
        WorkError.Raise(failure);
        return;
    }
    UpdateTables();
    session->errors->GetAll();
    const long errorCount = session->errors->Count();
    for (const std::string& line : FailedRowLines(*session->errors, mNotUpdated)) {
        WorkerLog(1, line);
    }

    if (!fullSync) {
        if (errorCount != 0) {
            std::string text = UpdateFailure(mNotUpdated, errorCount);
            WorkError.Raise(text);
        } else {
            WorkDone.Raise();
        }
        master.CloseDBConnection();
        mQRPCOM.reset();
        WorkerLog(0, "End Update");
        return;
    }

    // The refresh reads back what the update wrote: an intent is done once the refresh has
    // read its record, and stays for the next task to read back otherwise (a table or a
    // window the refresh does not cover, a stop). The updater's session (the intents' owner)
    // lasts until then.
    struct Closing {
        BackWorker& worker;
        updater::DatabaseMaster& master;
        ~Closing() {
            master.CloseDBConnection();
            worker.mQRPCOM.reset();
        }
    } closing{*this, master};
    std::vector<updater::OwnReadBack> waiting;
    try {
        waiting = updater::OwnReadBacks();
    } catch (const com::ComError& error) {
        WorkerLog(1, "The records written are read back by the next task: " + error.description);
    }
    Mirror().OpenDatabase(DBConnectString);
    // The records are noted for this refresh only, however it ends.
    struct Noting {
        mirror::RkDatabase& mirror;
        ~Noting() { mirror.TakeReadRecords(); }
    } noting{Mirror()};
    Mirror().NoteReadRecords();
    RefreshTables();
    const std::set<std::pair<std::string, std::string>> read = Mirror().TakeReadRecords();
    if (!mCancel) {
        try {
            const size_t left =
                updater::CloseReadBacks(waiting, read, updater::ReadBackOthersNotLoaded);
            if (left > 0) {
                WorkerLog(1, std::to_string(left) +
                                 (left == 1 ? " record written was" : " records written were") +
                                 " not read back by the refresh: the next task reads " +
                                 (left == 1 ? "it" : "them") + " back first.");
            }
        } catch (const com::ComError& error) {
            WorkerLog(1,
                      "The records written are read back by the next task: " + error.description);
        }
    } else {
        WorkerLog(1, "The records written are read back by the next task: the task was stopped.");
    }
    if (errorCount != 0) {
        std::string text = UpdateFailure(mNotUpdated, errorCount);
        WorkError.Raise(text);
    } else {
        WorkDone.Raise();
    }
}

void BackWorker::UpdateTables() {
    updater::DatabaseMaster& master = *mQRPCOM->master;
    mNotUpdated.clear();
    const int n = TableCount();
    if (n == 0) {
        WorkerLog(0, "Update All");
        master.UpdateAll();
        return;
    }
    // A listed table that cannot be updated keeps its rows pending: the run did not do what
    // the task asked, so it is an error row and the run fails.
    auto cannotUpdate = [this](const std::string& table) {
        WorkerLog(1, NotSupported(table));
        updater::LogError(table, updater::UpdaterErrorText(updater::code::kGeneral), "Update",
                          NotSupported(table) + NotUpdatedAdvice({table}), "");
        mNotUpdated.push_back(table);
    };
    if (mUpdateOrder.empty()) mUpdateOrder = UpdateOrder();
    std::vector<std::string> working = Tables;
    // A writer may work more than its own table (the bill payments' writer works the card
    // payments too): a table an earlier writer of this run worked is not worked again, or its
    // rows would be sent, or fail, twice.
    std::vector<std::shared_ptr<updater::EntityWriter>> ran;
    auto workedBefore = [&](const std::shared_ptr<updater::EntityWriter>& writer,
                            const std::string& part) {
        const std::string table = MirrorTableOf(part);
        return std::any_of(ran.begin(), ran.end(), [&](const auto& earlier) {
            return earlier != writer && earlier->WriterOfTable(table) != nullptr;
        });
    };
    for (const std::string& entry : mUpdateOrder) {
        for (std::string& table : working) {
            if (table.empty() || Upper(table) != entry) continue;
            // A cancel during one table's rows ends the run before the next table.
            if (mCancel) {
                WorkerLog(0, "Operation Cancelled");
                return;
            }
            WorkerLog(0, "Update table " + table);
            bool updated = true;
            for (const std::string& part : TablesOf(entry)) {
                if (mCancel) {
                    WorkerLog(0, "Operation Cancelled");
                    return;
                }
                const WriterOf writerOf = WriterFor(part);
                std::shared_ptr<updater::EntityWriter> writer =
                    writerOf ? writerOf(master) : nullptr;
                if (writer) {
                    if (workedBefore(writer, part)) {
                        WorkerLog(0, "Table " + table + " was updated with an earlier table");
                        continue;
                    }
                    writer->Update();
                    ran.push_back(writer);
                } else {
                    updated = false;
                }
            }
            if (!updated) cannotUpdate(table);
            table.clear();
        }
    }
    for (const std::string& table : working) {
        if (!table.empty()) cannotUpdate(table);
    }
}

bool BackWorker::SettleMirrorIntents() {
    auto master = updater::DatabaseMaster::Create();
    com::ScopedConnection log = master->LogLine.Connect(
        [this](int32_t& level, std::string& text) { WorkerLog(level, text); });
    master->SetConnectionString(DBConnectString);
    master->SetQBConnection(mQBConn);
    std::string failure;
    bool settled = false;
    if (!master->ConnectToDatabase()) {
        failure = "Cannot connect to database: " + master->ConnectionError();
    } else {
        // What the recovery settles is read back as after a send, and marked as an update
        // marks it.
        master->SetRefreshAfterUpdate(true);
        master->SetSetStatusError(EngineState().SharedConfig()->SetStatusResult);
        settled = updater::SettleMirrorIntents(failure, false, &mUnsettled, &mIntentTableFault);
        master->CloseDBConnection();
    }
    if (!settled) {
        WorkerLog(1, failure);
        WorkError.Raise(failure);
    }
    return settled;
}

void BackWorker::LoadDone() {
    if (mUnsettled == 0 && mIntentTableFault.empty()) {
        WorkDone.Raise();
        return;
    }
    // The table's shape is told as what it is: nothing an update sent is behind it.
    std::string text = mIntentTableFault;
    if (mUnsettled != 0) {
        text += (text.empty() ? "" : " ") +
                std::string("Changes an earlier update sent are not settled (") +
                std::to_string(mUnsettled) + "). Check error table for details.";
    }
    WorkerLog(1, text);
    WorkError.Raise(text);
}

#else

bool BackWorker::SettleMirrorIntents() {
    return true;
}

void BackWorker::LoadDone() {
    WorkDone.Raise();
}

bool UpdateServesTable(std::string_view) {
    return false;
}

void BackWorker::UpdateOperation(bool) {
    Mirror();
    com::RaiseError(com::vbObjectError, kBackWorkerSource,
                    "The updater is not available in this build");
}

void BackWorker::UpdateTables() {}

#endif

}  // namespace corvalin::engine
