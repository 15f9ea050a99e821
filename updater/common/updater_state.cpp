#include "updater/common/updater_state.h"

#include "mirror/engine/library_startup.h"
#include "mirror/engine/mirror_enums.h"
#include "mirror/engine/qb_tables.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/module_state.h"
#include "platform/db/connection.h"
#include "platform/os/paths.h"
#include "updater/common/database_master.h"
#include "updater/common/sql_names.h"

namespace corvalin::updater {

namespace {
constexpr const char* kQrpFolder = "Dravenhollow\\QRP";
constexpr const char* kLogFolder = "Dravenhollow\\QRP\\Logs";
constexpr const char* kRecoveryFolder = "Dravenhollow\\QRP\\Recovery";
}  // namespace

UpdaterThreadState::UpdaterThreadState() {
    // A failure of the root object is the creator's failure: nothing is caught here.
    libraryRoot = accounting::LibraryRoot::ForThread();
    const std::string common = libraryRoot->CommonDataFolder();
    try {
        logFolder = os::JoinWindowsPath(common, kLogFolder);
        os::MakeFolders(logFolder);
        // The update traces and the key recovery journal hold company data; older versions
        // left their folders readable by every account.
        for (const char* own : {kQrpFolder, kLogFolder, kRecoveryFolder})
            os::KeepPrivate(os::JoinWindowsPath(common, own));
        // The journal follows the data folder the settings name, when they name one.
        const std::filesystem::path identity = os::IdentityDataFolder();
        for (const char* own : {kQrpFolder, kRecoveryFolder})
            os::KeepPrivate(os::JoinWindowsPath(identity, own));
    } catch (...) {
        // The log folder is a convenience; the library works without it.
    }
    SetTableUpdateModes();
}

UpdaterThreadState::~UpdaterThreadState() = default;

std::shared_ptr<db::Connection> UpdaterThreadState::DbConnection() {
    if (!dbConnection) dbConnection = std::make_shared<db::Connection>();
    return dbConnection;
}

UpdaterThreadState& UpdaterState() {
    return com::ModuleState<UpdaterThreadState>::Get();
}

UpdaterThreadState* UpdaterStateIfStarted() {
    return com::ModuleState<UpdaterThreadState>::Peek();
}

const std::vector<TableUpdateMark>& TableUpdateMarks() {
    using mirror::qbDBAdd;
    constexpr int32_t kAddUpdate = mirror::qbDBAdd | mirror::qbDBUpdate;
    static const std::vector<TableUpdateMark> marks = {
        {"Account", qbDBAdd},
        {"Bill", qbDBAdd},
        {"BillPayment", qbDBAdd},
        {"Check", qbDBAdd},
        {"CreditCardCharge", qbDBAdd},
        {"CreditCardCredit", qbDBAdd},
        {"CreditMemo", qbDBAdd},
        {"Customer", kAddUpdate},
        {"Deposit", qbDBAdd},
        {"Employee", qbDBAdd},
        {"Estimate", qbDBAdd},
        {"InventoryAdjustment", qbDBAdd},
        {"Invoice", kAddUpdate},
        {"ItemDiscount", qbDBAdd},
        {"ItemInventory", kAddUpdate},
        {"ItemNonInventory", kAddUpdate},
        {"ItemOtherCharge", kAddUpdate},
        {"ItemService", kAddUpdate},
        {"JournalEntry", qbDBAdd},
        {"OtherName", kAddUpdate},
        {"PurchaseOrder", qbDBAdd},
        {"ReceivePayment", qbDBAdd},
        {"SalesOrder", kAddUpdate},
        {"SalesReceipt", kAddUpdate},
        {"Charge", qbDBAdd},
        {"TimeTracking", kAddUpdate},
        {"Vendor", kAddUpdate},
        {"VendorCredit", qbDBAdd},
    };
    return marks;
}

void SetTableUpdateModes() {
    try {
        // The catalogue is the mirror engine's per-thread one; reaching it builds it when
        // this thread has none yet.
        std::shared_ptr<mirror::QBTables> catalogue = mirror::ThreadCatalogue();
        for (const TableUpdateMark& mark : TableUpdateMarks()) {
            catalogue->Item(std::string_view(mark.key))->SetDBUpdateMode(mark.mode);
        }
    } catch (...) {
        // The marks are declarations for users of the catalogue; a catalogue without one
        // of the tables must not stop the library from starting.
    }
}

}  // namespace corvalin::updater
