/*
 * Fills a QBTables catalogue from constant tables in this source. BuildCatalogue first adds every
 * top-level row, then hangs child tables under their parents, and last marks country, product and
 * online-edition limits. The later passes find tables by name, so the top-level pass must be
 * complete before they start. Names are the link between all the lists: a name spelled differently
 * in one of them no longer connects to its row.
 */
#include <string_view>

#include "mirror/engine/library_startup.h"
#include "platform/com/com_error.h"

namespace corvalin::mirror {

namespace {

// Versions are stored as fixed-point values with four decimals.
constexpr int64_t Version(double v) {
    // The half is added because the cast cuts towards zero and a value such as 2.1 has no exact
    // binary form. Version(2.1) goes from about 21000.5 to 21000; Version(-1) needs the half
    // subtracted, going from -10000.5 to -10000.
    return static_cast<int64_t>(v * 10000 + (v < 0 ? -0.5 : 0.5));
}

// Flags: T IsTxn, L HasLineItems, K HasLinkedTxns, D HasDataExts, A IsAggregate,
// C CanSelectChildren, S IsShared.
struct TopLevelRow {
    // The key for lookups by the child and limit lists; the comparisons made here are exact,
    // including case and spaces.
    const char* name;
    const char* tableName;
    // Differs from row to row except for 0, which several rows share.
    int32_t enumValue;
    // Not a unique key: Bill Payment, Bill Payment Check and Bill Payment Credit Card all have 42
    // here, with 42, 58 and 59 as their enumValue. Some rows have 0.
    int32_t objectType;
    // Already multiplied by 10000, so version 3 is held as 30000.
    int64_t selectableVersion;
    // Letters may stand in any order, as each is searched for separately; an empty string turns
    // all the flags off.
    const char* flags;
    // Text handed to the table as it is. It does not create the parent's child entry; that comes
    // from kChildren. Besides table names it can be empty or "Multiple".
    const char* parentName;
};

// Detail tables that exist only inside one parent's ChildTables; EnumValue and ObjectType 0.
struct DetailRow {
    // Together with name this is the lookup key. The same name may stand under several parents:
    // Additional Notes Detail has a row each for Employee, Customer and Vendor, and each yields a
    // separate table.
    const char* parent;
    const char* name;
    const char* tableName;
    int64_t selectableVersion;
    const char* flags;
    // May differ from parent: Deposit Line Detail belongs to Deposit but has an empty text here.
    // FindDetail matches on parent, not on this field.
    const char* parentName;
};

// The ChildTables of a table in order, "; " between names. A name found among the parent's
// detail rows is made there; any other is a reference to the top-level table of that name.
struct ChildrenRow {
    // Has to be the name of a top-level row, because the parent is looked up in the catalogue
    // itself and not among detail tables.
    const char* parent;
    // The separator is exactly a semicolon and one space. A missing space would join two names
    // into one, and a doubled space would become part of the next name.
    const char* children;
};

// The catalogue order is the order of every walk over it: populate and refresh of all
// tables, the schema build and the lists offered to the user.
constexpr TopLevelRow kTopLevel[] = {
    {"Applied To Txn Detail", "appliedtotxndetail", 0, 0, Version(-1), "S", "Multiple"},
    {"Linked Txn Detail", "linkedtxndetail", 0, 0, Version(-1), "TS", "Multiple"},
    {"Txn Item Line Detail", "txnitemlinedetail", 0, 0, Version(-1), "TS", "Multiple"},
    {"Txn Item Group Line Detail", "txnitemgrouplinedetail", 0, 0, Version(-1), "TS", "Multiple"},
    {"Txn Expense Line Detail", "txnexpenselinedetail", 0, 0, Version(-1), "TS", "Multiple"},
    {"Sales or Purchase Detail", "salesorpurchasedetail", 0, 0, Version(-1), "TS", "Multiple"},
    {"Sales and Purchase Detail", "salesandpurchasedetail", 0, 0, Version(-1), "TS", "Multiple"},
    {"Account", "account", 1, 1, Version(1), "D", ""},
    {"Bill", "bill", 23, 23, Version(1), "TLKD", ""},
    {"Bill Payment", "billpayment", 42, 42, Version(2), "TLDAC", ""},
    {"Bill Payment Check", "billpaymentcheck", 58, 42, Version(2), "TLD", "Bill Payment"},
    {"Bill Payment Credit Card", "billpaymentcreditcard", 59, 42, Version(2), "TLD",
     "Bill Payment"},
    {"Charge", "charge", 47, 48, Version(2), "TKD", ""},
    {"Check", "check", 27, 27, Version(1), "TLD", ""},
    {"Class", "class", 13, 13, Version(1), "", ""},
    {"Credit Card Charge", "creditcardcharge", 33, 33, Version(1), "TLD", ""},
    {"Credit Card Credit", "creditcardcredit", 34, 34, Version(1), "TLD", ""},
    {"Credit Memo", "creditmemo", 39, 39, Version(1), "TLKD", ""},
    {"Customer Message", "customermsg", 30, 30, Version(1), "", ""},
    {"Customer Type", "customertype", 16, 16, Version(1), "", ""},
    {"Terms", "terms", 46, 58, Version(1), "AC", ""},
    {"Date Driven Terms", "datedriventerms", 25, 25, Version(1), "A", "Terms"},
    {"Standard Terms", "standardterms", 24, 24, Version(1), "A", "Terms"},
    {"Deposit", "deposit", 43, 44, Version(2), "TLD", ""},
    {"Entity", "entity", 45, 57, Version(1), "AC", ""},
    {"Employee", "employee", 26, 26, Version(1), "DA", "Entity"},
    {"Customer", "customer", 14, 14, Version(1), "DA", "Entity"},
    {"Other Name", "othername", 21, 21, Version(1), "DA", "Entity"},
    {"Vendor", "vendor", 20, 20, Version(1), "DA", "Entity"},
    {"Estimate", "estimate", 40, 40, Version(1), "TLKD", ""},
    {"Inventory Adjustment", "inventoryadjustment", 49, 50, Version(2), "TLD", ""},
    {"Invoice", "invoice", 36, 36, Version(1), "TLKD", ""},
    {"Items", "Items", 44, 45, Version(1), "DAC", ""},
    {"Item Discount", "itemdiscount", 9, 9, Version(1), "D", "Items"},
    {"Item Fixed Asset", "itemfixedasset", 54, 61, Version(3), "D", "Items"},
    {"Item Group", "itemgroup", 8, 8, Version(1), "D", "Items"},
    {"Item Inventory", "iteminventory", 4, 4, Version(1), "D", "Items"},
    {"Item Inventory Assembly", "iteminventoryassembly", 48, 49, Version(2), "D", "Items"},
    {"Item Non Inventory", "itemnoninventory", 5, 5, Version(1), "D", "Items"},
    {"Item Other Charge", "itemothercharge", 6, 6, Version(1), "D", "Items"},
    {"Item Payment", "itempayment", 10, 10, Version(1), "D", "Items"},
    {"Item Sales Tax", "itemsalestax", 11, 11, Version(1), "D", "Items"},
    {"Item Sales Tax Group", "itemsalestaxgroup", 12, 12, Version(1), "D", "Items"},
    {"Item Service", "itemservice", 3, 3, Version(1), "D", "Items"},
    {"Item Subtotal", "itemsubtotal", 7, 7, Version(1), "D", "Items"},
    {"Item Receipt", "itemreceipt", 55, 59, Version(3), "TLKD", ""},
    {"Job Type", "jobtype", 17, 17, Version(1), "", ""},
    {"Journal Entry", "journalentry", 22, 22, Version(1), "TLD", ""},
    {"Payment Method", "paymentmethod", 15, 15, Version(1), "", ""},
    {"Payroll Item Wage", "payrollitemwage", 37, 37, Version(1), "", ""},
    {"Payroll Item Non Wage", "payrollitemnonwage", 53, 60, Version(3), "", ""},
    {"Purchase Order", "purchaseorder", 29, 29, Version(1), "TLKD", ""},
    {"Receive Payment", "receivepayment", 41, 41, Version(2), "TLD", ""},
    {"Receive Payment to Deposit", "receivepaymenttodeposit", 50, 43, Version(2), "", ""},
    {"Sales Order", "salesorder", 52, 52, Version(2.1), "TLKD", ""},
    {"Sales Receipt", "salesreceipt", 38, 38, Version(1), "TLD", ""},
    {"Sales Rep", "salesrep", 28, 28, Version(1), "", ""},
    {"Sales Tax Code", "salestaxcode", 2, 2, Version(1), "", ""},
    {"Sales Tax Payment Check", "salestaxpaymentcheck", 51, 51, Version(3), "TLD", ""},
    {"Ship Method", "shipmethod", 19, 19, Version(1), "", ""},
    {"Template", "template", 56, 55, Version(3), "", ""},
    {"Time Tracking", "timetracking", 35, 35, Version(1), "T", ""},
    {"To Do", "todo", 31, 31, Version(1), "", ""},
    {"Vendor Credit", "vendorcredit", 32, 32, Version(1), "TLK", ""},
    {"Vendor Type", "vendortype", 18, 18, Version(1), "", ""},
    {"AR Refund Credit Card", "arrefundcreditcard", 60, 66, Version(5), "TLD", ""},
    {"Build Assembly", "buildassembly", 61, 69, Version(5), "TD", ""},
    {"Price Level", "pricelevel", 57, 64, Version(4), "", ""},
    {"Vehicle", "vehicle", 62, 67, Version(6), "", ""},
    {"Vehicle Mileage", "vehiclemileage", 63, 68, Version(6), "T", ""},
    {"Custom Field Definitions", "dataextdef", 64, 0, Version(2), "D", ""},
    {"Currency", "currency", 65, 53, Version(8), "", ""},
    {"Company", "company", 67, 56, Version(1), "", ""},
    {"Transaction", "transaction", 69, 0, Version(4), "T", ""},
    {"Unit Of Measure Set", "unitofmeasureset", 66, 70, Version(7), "", ""},
    {"Billing Rate", "billingrate", 68, 71, Version(6), "L", ""},
    {"Inventory Site", "inventorysite", 70, 0, Version(10), "", ""},
    {"Item Sites", "itemsites", 71, 0, Version(10), "", ""},
    {"Transfer Inventory", "transferinventory", 72, 0, Version(10), "TL", ""},
    {"Transfer", "transfer", 73, 0, Version(12), "T", ""},
};

// The order of these rows does not set the order of the children, which follows kChildren. A row
// takes effect only when its name also stands in its parent's kChildren list; adding a detail
// table therefore means a change in both places.
constexpr DetailRow kDetails[] = {
    {"Credit Memo", "Credit Memo Line Detail", "creditmemolinedetail", Version(0), "T",
     "Credit Memo"},
    {"Credit Memo", "Credit Memo Line Group Detail", "creditmemolinegroupdetail", Version(0), "T",
     "Credit Memo"},
    {"Deposit", "Deposit Line Detail", "depositlinedetail", Version(0), "T", ""},
    {"Deposit", "Cash Back Info Detail", "cashbackinfodetail", Version(0), "T", ""},
    {"Employee", "Employee Payroll Info Detail", "employeepayrollinfodetail", Version(0), "", ""},
    {"Employee", "Earnings Detail", "earningsdetail", Version(0), "", ""},
    {"Employee", "Vacation Hours Detail", "vacationhoursdetail", Version(0), "", ""},
    {"Employee", "Sick Hours Detail", "sickhoursdetail", Version(0), "", ""},
    {"Employee", "Additional Notes Detail", "additionalnotesdetail", Version(0), "", ""},
    {"Customer", "Additional Notes Detail", "additionalnotesdetail", Version(0), "", ""},
    {"Customer", "Ship To Address Detail", "shiptoaddressdetail", Version(0), "", ""},
    {"Vendor", "Additional Notes Detail", "additionalnotesdetail", Version(0), "", ""},
    {"Estimate", "Estimate Line Detail", "estimatelinedetail", Version(-1), "T", "Estimate"},
    {"Estimate", "Estimate Line Group Detail", "estimatelinegroupdetail", Version(-1), "T",
     "Estimate"},
    {"Inventory Adjustment", "Inventory Adjustment Line Detail", "inventoryadjustmentlinedetail",
     Version(-1), "T", ""},
    {"Invoice", "Invoice Line Detail", "invoicelinedetail", Version(-1), "T", "Invoice"},
    {"Invoice", "Invoice Line Group Detail", "invoicelinegroupdetail", Version(-1), "T", "Invoice"},
    {"Item Group", "Item Group Line Detail", "itemgrouplinedetail", Version(0), "", ""},
    {"Item Inventory Assembly", "Item Inventory Assembly Line Detail",
     "iteminventoryassemblylinedetail", Version(0), "D", "Item Inventory Assembly"},
    {"Item Sales Tax Group", "Item Sales Tax Group Line Detail", "itemsalestaxgrouplinedetail",
     Version(0), "D", "Item Sales Tax Group"},
    {"Journal Entry", "Journal Credit Line Detail", "journalcreditlinedetail", Version(0), "K", ""},
    {"Journal Entry", "Journal Debit Line Detail", "journaldebitlinedetail", Version(0), "K", ""},
    {"Purchase Order", "Purchase Order Line Detail", "purchaseorderlinedetail", Version(0), "T",
     "Purchase Order"},
    {"Purchase Order", "Purchase Order Line Group Detail", "purchaseorderlinegroupdetail",
     Version(0), "T", "Purchase Order"},
    {"Sales Order", "Sales Order Line Detail", "salesorderlinedetail", Version(0), "T",
     "Sales Order"},
    {"Sales Order", "Sales Order Line Group Detail", "salesorderlinegroupdetail", Version(0), "T",
     "Sales Order"},
    {"Sales Receipt", "Sales Receipt Line Detail", "salesreceiptlinedetail", Version(0), "T",
     "Sales Receipt"},
    {"Sales Receipt", "Sales Receipt Line Group Detail", "salesreceiptlinegroupdetail", Version(0),
     "T", "Sales Receipt"},
    {"Sales Tax Payment Check", "Sales Tax Payment Check Line Detail",
     "salestaxpaymentchecklinedetail", Version(0), "K", ""},
    {"Build Assembly", "ComponentItemLine", "componentitemlinedetail", Version(5), "T", ""},
    {"Price Level", "Price Level Per Item", "pricelevelperitemdetail", Version(4), "", ""},
    {"Unit Of Measure Set", "Related Unit Detail", "relatedunitdetail", Version(7), "", ""},
    {"Unit Of Measure Set", "Default Unit Detail", "defaultunitdetail", Version(7), "", ""},
    {"Billing Rate", "Billing Rate Per Item Detail", "billingrateperitemdetail", Version(6), "",
     ""},
    {"Transfer Inventory", "Transfer Inventory Line Detail", "transferinventorylinedetail",
     Version(10), "", ""},
};

// Long lists are split into adjacent string literals, which the compiler joins with nothing
// between them. The space at the end of a piece is therefore part of the name: "Txn Expense Line "
// and "Detail" give "Txn Expense Line Detail". The rows themselves can stand in any order, since
// all top-level tables exist before the first one is read.
constexpr ChildrenRow kChildren[] = {
    {"Bill",
     "Linked Txn Detail; Txn Item Line Detail; Txn Item Group Line Detail; Txn Expense Line "
     "Detail"},
    {"Bill Payment Check", "Applied To Txn Detail"},
    {"Bill Payment Credit Card", "Applied To Txn Detail"},
    {"Check", "Txn Item Line Detail; Txn Item Group Line Detail; Txn Expense Line Detail"},
    {"Credit Card Charge",
     "Txn Item Line Detail; Txn Item Group Line Detail; Txn Expense Line Detail"},
    {"Credit Card Credit",
     "Txn Item Line Detail; Txn Item Group Line Detail; Txn Expense Line Detail"},
    {"Credit Memo", "Credit Memo Line Detail; Credit Memo Line Group Detail; Linked Txn Detail"},
    {"Terms", "Date Driven Terms; Standard Terms"},
    {"Deposit", "Deposit Line Detail; Cash Back Info Detail"},
    {"Entity", "Customer; Employee; Other Name; Vendor"},
    {"Employee",
     "Employee Payroll Info Detail; Earnings Detail; Vacation Hours Detail; Sick Hours Detail; "
     "Additional Notes Detail"},
    {"Customer", "Additional Notes Detail; Ship To Address Detail"},
    {"Vendor", "Additional Notes Detail"},
    {"Estimate", "Estimate Line Detail; Estimate Line Group Detail; Linked Txn Detail"},
    {"Inventory Adjustment", "Inventory Adjustment Line Detail"},
    {"Invoice", "Invoice Line Detail; Invoice Line Group Detail; Linked Txn Detail"},
    {"Items",
     "Item Discount; Item Fixed Asset; Item Group; Item Inventory; Item Inventory Assembly; Item "
     "Non Inventory; Item Other Charge; Item Payment; Item Sales Tax; Item Sales Tax Group; Item "
     "Service; Item Subtotal"},
    {"Item Group", "Item Group Line Detail"},
    {"Item Inventory Assembly", "Item Inventory Assembly Line Detail"},
    {"Item Non Inventory", "Sales or Purchase Detail; Sales and Purchase Detail"},
    {"Item Other Charge", "Sales or Purchase Detail; Sales and Purchase Detail"},
    {"Item Sales Tax Group", "Item Sales Tax Group Line Detail"},
    {"Item Service", "Sales or Purchase Detail; Sales and Purchase Detail"},
    {"Item Receipt",
     "Linked Txn Detail; Txn Item Line Detail; Txn Item Group Line Detail; Txn Expense Line "
     "Detail"},
    {"Journal Entry", "Journal Credit Line Detail; Journal Debit Line Detail"},
    {"Purchase Order",
     "Purchase Order Line Detail; Purchase Order Line Group Detail; Linked Txn Detail"},
    {"Receive Payment", "Applied To Txn Detail"},
    {"Sales Order", "Sales Order Line Detail; Sales Order Line Group Detail; Linked Txn Detail"},
    {"Sales Receipt", "Sales Receipt Line Detail; Sales Receipt Line Group Detail"},
    {"Sales Tax Payment Check", "Sales Tax Payment Check Line Detail"},
    {"Vendor Credit",
     "Linked Txn Detail; Txn Item Line Detail; Txn Item Group Line Detail; Txn Expense Line "
     "Detail"},
    {"Build Assembly", "ComponentItemLine"},
    {"Price Level", "Price Level Per Item"},
    {"Unit Of Measure Set", "Related Unit Detail; Default Unit Detail"},
    {"Billing Rate", "Billing Rate Per Item Detail"},
    {"Transfer Inventory", "Transfer Inventory Line Detail"},
};

// Each name must have a top-level row, as it is looked up directly. Detail tables are not marked
// by this list: Item Sales Tax Group is, while its Item Sales Tax Group Line Detail is left as it
// was added.
constexpr const char* kUSOnly[] = {"Item Sales Tax", "Item Sales Tax Group", "Sales Tax Code",
                                   "Sales Tax Payment Check"};

// Looked up in the same way as kUSOnly, so a further name here also needs a top-level row.
constexpr const char* kPremier[] = {"Sales Order"};

// Tables the online edition offers from its version 2.
constexpr const char* kOnline2[] = {"Account",
                                    "Bill",
                                    "Check",
                                    "Class",
                                    "Credit Card Charge",
                                    "Credit Card Credit",
                                    "Credit Memo",
                                    "Standard Terms",
                                    "Employee",
                                    "Customer",
                                    "Vendor",
                                    "Entity",
                                    "Invoice",
                                    "Items",
                                    "Item Service",
                                    "Journal Entry",
                                    "Payment Method",
                                    "Receive Payment",
                                    "Sales Receipt",
                                    "Time Tracking"};

// The search is case-sensitive, so the capital letters of the flag list have to be used.
bool Has(std::string_view flags, char flag) {
    return flags.find(flag) != std::string_view::npos;
}

// Shared by top-level and detail rows, so the letters mean the same in both. The table is added to
// whichever collection is passed in: the catalogue itself or one parent's children.
std::shared_ptr<QBTable> AddRow(QBTables& to, const char* name, const char* tableName,
                                int32_t enumValue, int32_t objectType, int64_t version,
                                std::string_view flags, const char* parentName) {
    // Add takes the flags in the order A, T, L, K, D, C, then the parent name, then S, which is
    // not the order of the letters' description. All are bool, so two exchanged arguments would
    // still compile. For Bill, "TLKD" gives false, true, true, true, true, false and, after the
    // name, false. The version is wrapped as it stands; scaling it again would make 1 into 10000.
    return to.Add(name, tableName, enumValue, objectType, com::Currency{version}, Has(flags, 'A'),
                  Has(flags, 'T'), Has(flags, 'L'), Has(flags, 'K'), Has(flags, 'D'),
                  Has(flags, 'C'), parentName, Has(flags, 'S'));
}

// Returns a pointer into the constant array, which stays valid for the whole program. Null is a
// normal answer: it tells the caller that the name refers to a top-level table. Both names are
// compared by content, since one side is a string_view.
const DetailRow* FindDetail(std::string_view parent, std::string_view name) {
    for (const auto& row : kDetails) {
        if (parent == row.parent && name == row.name) return &row;
    }
    return nullptr;
}

// Taking the array by reference to its own type keeps its length, which the range loop needs; as a
// plain pointer it would be lost. A name listed twice changes nothing.
bool Listed(const auto& names, std::string_view name) {
    for (std::string_view n : names) {
        if (n == name) return true;
    }
    return false;
}

}  // namespace

// Adds to the collection it is given without emptying it first. The top-level pass is finished
// before any children are linked because a parent can stand ahead of its children: Terms comes
// before Date Driven Terms and Standard Terms, and its list needs both.
void BuildCatalogue(QBTables& catalogue) {
    for (const auto& row : kTopLevel) {
        AddRow(catalogue, row.name, row.tableName, row.enumValue, row.objectType,
               row.selectableVersion, row.flags, row.parentName);
    }

    for (const auto& row : kChildren) {
        // The found table is used at once, so the first pass must have added a row with this
        // parent's name.
        auto children = catalogue.Item(std::string_view(row.parent))->ChildTables();
        std::string_view list = row.children;
        while (!list.empty()) {
            // Takes one name off the front in each round. For "Date Driven Terms; Standard Terms"
            // the cut is 17: the name is the first 17 characters and the rest starts at 19. The
            // next search finds no separator, so the name is all that remains.
            const auto cut = list.find("; ");
            const std::string_view name = list.substr(0, cut);
            // The last name needs its own case: npos + 2 wraps round to 1, and substr(1) would go
            // on with the same name less its first letter instead of ending the loop.
            list = cut == std::string_view::npos ? std::string_view() : list.substr(cut + 2);
            // The parent's own detail rows are tried before the catalogue. Under Invoice, Invoice
            // Line Detail has a row and becomes a new table, while Linked Txn Detail has none for
            // that parent and is taken from the top level.
            if (const DetailRow* detail = FindDetail(row.parent, name)) {
                // Detail rows hold no enum value or object type, so both are passed as 0.
                AddRow(*children, detail->name, detail->tableName, 0, 0, detail->selectableVersion,
                       detail->flags, detail->parentName);
            } else {
                // The catalogue's entry is handed over and no new row is built, so a name with
                // neither a detail row nor a top-level row has nothing to refer to. Linked Txn
                // Detail reaches Bill, Estimate and Invoice, among others, in this way.
                children->AddItem(catalogue.Item(name));
            }
        }
    }

    // This and the next loop start from the short lists and look up each table; tables not named
    // keep the values they were added with.
    for (const char* name : kUSOnly) {
        catalogue.Item(std::string_view(name))->SetInternationalSupport(qbNationalUSOnly);
    }
    for (const char* name : kPremier) {
        catalogue.Item(std::string_view(name))->SetProductRequired(qbProductPremier);
    }
    // Top-level entries only: the detail tables keep 0.
    for (const auto& table : catalogue) {
        // This pass walks the catalogue and tests each name, so a kOnline2 entry without a table
        // would simply match nothing. Whole names are compared: Standard Terms is listed and gets
        // 20000, the fixed-point form of 2, while Terms is not listed and is left alone.
        if (Listed(kOnline2, table->Name())) table->SetQBOEVersion(com::Currency{Version(2)});
    }
}

}  // namespace corvalin::mirror
