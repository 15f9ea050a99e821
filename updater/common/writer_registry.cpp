/*
 * Keeps the process-wide table from writer class names to factories, and the fixed lists that say
 * which writers run, in what order, and which pending table each one counts.
 * RegisterUpdaterClasses fills the table; Create then turns a name taken from one of the lists
 * into a new writer. The lists and the table are tied by text alone, so a misspelt class name
 * still compiles and simply finds no writer. The table is locked, while the lists are constant
 * after their first use and need no lock.
 */
#include "updater/common/writer_registry.h"

#include <map>
#include <mutex>

#include "platform/com/object_registry.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/sql_names.h"
#include "updater/writers/banking_writers.h"
#include "updater/writers/item_writers.h"
#include "updater/writers/list_writers.h"
#include "updater/writers/purchase_writers.h"
#include "updater/writers/sales_writers.h"

namespace corvalin::updater {

// Held through a shared_ptr, so a copy of a WriterRegistry would work on the same table and the
// same mutex.
struct WriterRegistry::Impl {
    mutable std::mutex mutex;                        // guards factories
    // "DoInvoice" and "doinvoice" both land on the key "doinvoice". Each access must lower the
    // name first, or it misses the entry.
    std::map<std::string, WriterFactory> factories;  // by lower-case class name
};

WriterRegistry::WriterRegistry() : impl_(std::make_shared<Impl>()) {}

WriterRegistry& WriterRegistry::Instance() {
    // Initialised once even when several threads arrive together, and never deleted, so
    // destructors that run at program exit can still use it.
    static WriterRegistry* registry = new WriterRegistry();  // outlives static objects
    return *registry;
}

// The last registration of a name wins, so a replacement factory has to be registered after the
// one it replaces. Removing a name that is absent does nothing. An empty factory is never stored,
// which lets Create call what it finds without testing it.
void WriterRegistry::Register(std::string className, WriterFactory factory) {
    std::lock_guard lock(impl_->mutex);
    if (factory) {
        impl_->factories[LowerText(className)] = std::move(factory);
    } else {
        impl_->factories.erase(LowerText(className));
    }
}

// The answer holds only for the moment of the call, as another thread may change the table right
// after. Code that wants a writer should call Create and test for null.
bool WriterRegistry::IsRegistered(std::string_view className) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->factories.count(LowerText(className)) != 0;
}

// Null also comes back when the factory itself returns null. An exception from the factory reaches
// the caller.
std::shared_ptr<EntityWriter> WriterRegistry::Create(std::string_view className) const {
    WriterFactory factory;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->factories.find(LowerText(className));
        if (it == impl_->factories.end()) return nullptr;
        factory = it->second;
    }
    // Called on a copy, after the lock is released: the mutex is not recursive, so a factory that
    // used the registry under the lock would block itself. A replacement registered meanwhile
    // affects the next call only.
    return factory();
}

// The message and the class may differ, as in "BillPaymentCheck" with DoBillPayment. The entry
// with kItemsStep names a group rather than a writer class, so the caller must run ItemUpdateOrder
// there instead of asking Create for it.
const std::vector<UpdateStep>& UpdateOrder() {
    static const std::vector<UpdateStep> steps = {
        {"Class", "DoClass"},
        {"Account", "DoAccount"},
        {"Customer", "DoCustomer"},
        {"Vendor", "DoVendor"},
        {"Employee", "DoEmployee"},
        {"OtherName", "DoOtherName"},
        {"Items", kItemsStep},
        {"ItemFixedAsset", "DoItemFixedAsset"},
        {"PriceLevel", "DoPriceLevel"},
        // Documents before the documents that name them: orders before the invoices and
        // bills that bill them, bills and invoices before their payments, payments before
        // their deposits.
        {"SalesOrder", "DoSalesOrder"},
        {"PurchaseOrder", "DoPurchaseOrder"},
        {"Invoice", "DoInvoice"},
        {"Bill", "DoBill"},
        {"Check", "DoCheck"},
        {"CreditCardCharge", "DoCreditCardCharge"},
        {"CreditCardCredit", "DoCreditCardCredit"},
        {"CreditMemo", "DoCreditMemo"},
        {"StatementCharge", "DoStatementCharge"},
        {"Estimate", "DoEstimate"},
        {"TimeTracking", "DoTimeTracking"},
        {"JournalEntry", "DoJournalEntry"},
        {"VendorCredit", "DoVendorCredit"},
        {"BillPaymentCheck", "DoBillPayment"},
        {"ReceivePayment", "DoReceivePayment"},
        {"SalesReceipt", "DoSalesReceipt"},
        {"Deposit", "DoDeposit"},
        {"InventoryAdjustment", "DoInventoryAdjustment"},
        {"InventoryTransfer", "DoInventoryTransfer"},
        {"BuildAssembly", "DoBuildAssembly"},
        {"ItemReceipt", "DoItemReceipt"},
    };
    return steps;
}

// Assemblies come last, after the kinds of item that can be their components.
const std::vector<UpdateStep>& ItemUpdateOrder() {
    static const std::vector<UpdateStep> steps = {
        {"ItemInventory", "DoItemInventory"}, {"ItemNonInventory", "DoItemNonInventory"},
        {"ItemService", "DoItemService"},     {"ItemOtherCharge", "DoItemOtherCharge"},
        {"ItemDiscount", "DoItemDiscount"},   {"ItemInventoryAssembly", "DoItemAssembly"},
    };
    return steps;
}

// Holds the same six classes as ItemUpdateOrder in another order; a new item class belongs in
// both.
const std::vector<const char*>& ItemCountOrder() {
    static const std::vector<const char*> order = {
        "DoItemService",   "DoItemNonInventory", "DoItemOtherCharge",
        "DoItemInventory", "DoItemDiscount",     "DoItemAssembly",
    };
    return order;
}

// Matches UpdateOrder without its items step, plus DoBillPaymentCreditCard. DoItemFixedAsset is
// held here, unlike the six classes of ItemUpdateOrder.
const std::vector<const char*>& MasterWriterClasses() {
    static const std::vector<const char*> classes = {
        "DoVendorCredit",
        "DoVendor",
        "DoInventoryAdjustment",
        "DoReceivePayment",
        "DoBillPayment",
        // The card payments alone, for an update of that table only; UpdateAll runs them
        // through DoBillPayment.
        "DoBillPaymentCreditCard",
        "DoOtherName",
        "DoDeposit",
        "DoJournalEntry",
        "DoTimeTracking",
        "DoPurchaseOrder",
        "DoSalesOrder",
        "DoEstimate",
        "DoCheck",
        "DoCreditMemo",
        "DoCreditCardCharge",
        "DoCreditCardCredit",
        "DoAccount",
        "DoInvoice",
        "DoCustomer",
        "DoBill",
        "DoStatementCharge",
        "DoSalesReceipt",
        "DoEmployee",
        "DoClass",
        "DoInventoryTransfer",
        "DoBuildAssembly",
        "DoItemReceipt",
        "DoItemFixedAsset",
        "DoPriceLevel",
    };
    return classes;
}

// Two tables may share a class: "itemassembly" and "iteminventoryassembly" both give
// DoItemAssembly, "statementcharge" and "charge" both give DoStatementCharge. Adding up the counts
// of all rows would therefore count those classes twice. "itemfixedasset" is not marked as an item
// because its writer is among MasterWriterClasses.
const std::vector<PendingTable>& PendingTables() {
    static const std::vector<PendingTable> tables = {
        {"account", "DoAccount", false},
        {"bill", "DoBill", false},
        {"billpayment", "DoBillPayment", false},
        {"check", "DoCheck", false},
        {"creditcardcharge", "DoCreditCardCharge", false},
        {"creditcardcredit", "DoCreditCardCredit", false},
        {"creditmemo", "DoCreditMemo", false},
        {"customer", "DoCustomer", false},
        {"deposit", "DoDeposit", false},
        {"employee", "DoEmployee", false},
        {"estimate", "DoEstimate", false},
        {"inventoryadjustment", "DoInventoryAdjustment", false},
        {"invoice", "DoInvoice", false},
        {"itemassembly", "DoItemAssembly", true},
        {"iteminventoryassembly", "DoItemAssembly", true},
        {"itemreceipt", "DoItemReceipt", false},
        {"itemdiscount", "DoItemDiscount", true},
        {"iteminventory", "DoItemInventory", true},
        {"itemnoninventory", "DoItemNonInventory", true},
        {"itemothercharge", "DoItemOtherCharge", true},
        {"itemservice", "DoItemService", true},
        {"itemfixedasset", "DoItemFixedAsset", false},
        {"pricelevel", "DoPriceLevel", false},
        {"journalentry", "DoJournalEntry", false},
        {"othername", "DoOtherName", false},
        {"purchaseorder", "DoPurchaseOrder", false},
        {"receivepayment", "DoReceivePayment", false},
        {"salesorder", "DoSalesOrder", false},
        {"salesreceipt", "DoSalesReceipt", false},
        {"statementcharge", "DoStatementCharge", false},
        {"charge", "DoStatementCharge", false},
        {"timetracking", "DoTimeTracking", false},
        {"vendor", "DoVendor", false},
        {"vendorcredit", "DoVendorCredit", false},
        {"class", "DoClass", false},
        {"transferinventory", "DoInventoryTransfer", false},
        {"buildassembly", "DoBuildAssembly", false},
    };
    return tables;
}

// Must run before the first Create, which otherwise returns null for every class.
void RegisterUpdaterClasses() {
    com::ObjectRegistry::Instance().Register("QRP_ZOV7.DatabaseMaster", [] {
        return std::static_pointer_cast<com::ComObject>(DatabaseMaster::Create());
    });
    // The writer families add their classes here as they are built.
    RegisterSalesWriters();
    RegisterPurchaseWriters();
    RegisterBankingWriters();
    RegisterListWriters();
    RegisterItemWriters();
}

}  // namespace corvalin::updater
