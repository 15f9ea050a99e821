/*
 * Maps the name of a query request to the family of answer it gets and the record kinds it covers,
 * and holds the fixed lists of item, entity and transaction kinds. TargetOfQuery strips the
 * QueryRq ending and compares the rest with the special names; the aggregate ones take a fixed
 * list, less the kinds that have no Ret record in the edition's schema. A name that is left over
 * is looked up in the schema itself, so a plain single-kind query needs no entry here. The lists
 * are built at first use and handed out by reference.
 */
#include "platform/company/kind_catalog.h"

#include <algorithm>

namespace corvalin::company {

namespace {

constexpr std::string_view kQuerySuffix = "QueryRq";

std::string RetName(std::string_view kind) {
    return std::string(kind) + "Ret";
}

// Keeps the order of the given kinds, which becomes the order in QueryTarget::kinds. "Estimate",
// for example, stays when the edition's schema has an "EstimateRet" record.
std::vector<std::string> Available(qbxml::Edition edition, const std::vector<std::string>& kinds) {
    std::vector<std::string> out;
    for (const auto& k : kinds) {
        if (qbxml::Record(edition, RetName(k))) out.push_back(k);
    }
    return out;
}

}  // namespace

const std::vector<std::string>& ItemKinds() {
    static const std::vector<std::string> kinds = {
        "ItemService",           "ItemNonInventory", "ItemOtherCharge",   "ItemInventory",
        "ItemInventoryAssembly", "ItemFixedAsset",   "ItemSubtotal",      "ItemDiscount",
        "ItemPayment",           "ItemSalesTax",     "ItemSalesTaxGroup", "ItemGroup"};
    return kinds;
}

const std::vector<std::string>& EntityKinds() {
    static const std::vector<std::string> kinds = {"Customer", "Employee", "OtherName", "Vendor"};
    return kinds;
}

const std::vector<std::string>& SummaryTxnKinds() {
    static const std::vector<std::string> kinds = {"ARRefundCreditCard",
                                                   "Bill",
                                                   "BillPaymentCheck",
                                                   "BillPaymentCreditCard",
                                                   "BuildAssembly",
                                                   "Charge",
                                                   "Check",
                                                   "CreditCardCharge",
                                                   "CreditCardCredit",
                                                   "CreditMemo",
                                                   "Deposit",
                                                   "Estimate",
                                                   "InventoryAdjustment",
                                                   "Invoice",
                                                   "ItemReceipt",
                                                   "JournalEntry",
                                                   "PurchaseOrder",
                                                   "ReceivePayment",
                                                   "SalesOrder",
                                                   "SalesReceipt",
                                                   "SalesTaxPaymentCheck",
                                                   "Transfer",
                                                   "VendorCredit"};
    return kinds;
}

bool IsNonPostingKind(std::string_view kind) {
    return kind == "Estimate" || kind == "PurchaseOrder" || kind == "SalesOrder";
}

bool IsTxnKind(qbxml::Edition edition, std::string_view kind) {
    // The schema's first child decides, so this relies on TxnID being listed first in transaction
    // records. A kind that the edition lacks is tried in the US schema, and one found in neither
    // counts as a list kind.
    const qbxml::Element* rec = qbxml::Record(edition, RetName(kind));
    if (!rec) rec = qbxml::Record(qbxml::Edition::US, RetName(kind));
    return rec && !rec->children.empty() && rec->children.front().name == "TxnID";
}

QueryTarget TargetOfQuery(qbxml::Edition edition, std::string_view requestName) {
    QueryTarget t;
    // The length test has to come first, since the subtraction would wrap around for a shorter
    // name. With "<=" the bare suffix is turned away too. "CustomerQueryRq" has 15 characters, the
    // suffix 7, which leaves the 8 of "Customer". The comparison is case-sensitive.
    if (requestName.size() <= kQuerySuffix.size() ||
        requestName.substr(requestName.size() - kQuerySuffix.size()) != kQuerySuffix) {
        return t;
    }
    std::string base(requestName.substr(0, requestName.size() - kQuerySuffix.size()));
    if (base == "Host")
        t.family = QueryFamily::Host;
    else if (base == "Company")
        t.family = QueryFamily::Company, t.kinds = {"Company"};
    else if (base == "Preferences")
        t.family = QueryFamily::Preferences;
    else if (base == "ListDeleted")
        t.family = QueryFamily::ListDeleted;
    else if (base == "TxnDeleted")
        t.family = QueryFamily::TxnDeleted;
    else if (base == "DataExtDef")
        t.family = QueryFamily::DataExtDef, t.kinds = {"DataExtDef"};
    else if (base == "Transaction") {
        t.family = QueryFamily::Transaction;
        // The kinds matter to this family as well: the type and posting filters of the request
        // narrow this list later.
        t.kinds = Available(edition, SummaryTxnKinds());
    } else if (base == "Item") {
        t.family = QueryFamily::Records;
        t.kinds = Available(edition, ItemKinds());
    } else if (base == "Entity") {
        t.family = QueryFamily::Records;
        t.kinds = Available(edition, EntityKinds());
    } else if (base == "Terms") {
        t.family = QueryFamily::Records;
        t.kinds = Available(edition, {"StandardTerms", "DateDrivenTerms"});
    } else if (qbxml::Record(edition, RetName(base))) {
        // Not null here, as the branch condition made the same lookup. A record whose first child
        // is neither id leaves the target at its default, Unsupported.
        const qbxml::Element* rec = qbxml::Record(edition, RetName(base));
        // Only records with an id of their own are stored one per row; reports and
        // computed answers (BillToPay, SalesTaxPayable ...) are not offered.
        if (!rec->children.empty() &&
            (rec->children.front().name == "ListID" || rec->children.front().name == "TxnID")) {
            t.family = QueryFamily::Records;
            t.kinds = {base};
        }
    }
    return t;
}

}  // namespace corvalin::company
