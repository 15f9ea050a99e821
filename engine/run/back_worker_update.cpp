// The update and full synchronisation operations of the task worker: pending rows of the
// mirror database sent into the company file through the updater, in the engine's own
// order of tables.
#include <string>
#include <vector>

#include "engine/run/back_worker.h"
#include "platform/com/com_error.h"

namespace corvalin::engine {

struct UpdaterSession {};

const std::vector<std::string>& UpdateOrder() {
    static const std::vector<std::string> order = {
        "CLASS",
        "CLASS",
        "ACCOUNT",
        "CUSTOMER",
        "VENDOR",
        "EMPLOYEE",
        "OTHER NAME",
        "ITEM INVENTORY ASSEMBLY",
        "ITEM DISCOUNT",
        "ITEM INVENTORY",
        "ITEM NON INVENTORY",
        "ITEM OTHER CHARGE",
        "ITEM SERVICE",
        "ITEM FIXED ASSET",
        "PRICE LEVEL",
        "INVOICE",
        "BILL",
        "CHECK",
        "CREDIT CARD CHARGE",
        "CREDIT CARD CREDIT",
        "CREDIT MEMO",
        "STATEMENT CHARGE",
        "CHARGE",
        "ESTIMATE",
        "PURCHASE ORDER",
        "SALES ORDER",
        "TIME TRACKING",
        "JOURNAL ENTRY",
        "DEPOSIT",
        "VENDOR CREDIT",
        "BILL PAYMENT CHECK",
        "RECEIVE PAYMENT",
        "SALES RECEIPT",
        "INVENTORY ADJUSTMENT",
        "TRANSFER INVENTORY",
        "BUILD ASSEMBLY",
        "ITEM RECEIPT",
    };
    return order;
}

void BackWorker::UpdateOperation(bool) {
    Mirror();
    com::RaiseError(com::vbObjectError, kBackWorkerSource,
                    "The updater is not available in this build");
}

void BackWorker::UpdateTables() {}

}  // namespace corvalin::engine
