// The requests the mirror's loads send, for every table of its catalogue, are answered
// without an error: one-request loads, record counts, iterator blocks, date windows and
// refreshes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/company/company_test_support.h"

namespace corvalin::company {
namespace {

struct Table {
    const char* tag;  // request name without "QueryRq"
    const char* tableName;
    const char* flags;  // T transactions, L line items, K linked transactions, D data extensions
};

// The top-level tables of the catalogue that are requested on their own (US edition).
const Table kTables[] = {
    {"Account", "account", "D"},
    {"Bill", "bill", "TLKD"},
    {"BillPaymentCheck", "billpaymentcheck", "TLD"},
    {"BillPaymentCreditCard", "billpaymentcreditcard", "TLD"},
    {"Charge", "charge", "TKD"},
    {"Check", "check", "TLD"},
    {"Class", "class", ""},
    {"CreditCardCharge", "creditcardcharge", "TLD"},
    {"CreditCardCredit", "creditcardcredit", "TLD"},
    {"CreditMemo", "creditmemo", "TLKD"},
    {"CustomerMsg", "customermsg", ""},
    {"CustomerType", "customertype", ""},
    {"Terms", "terms", ""},
    {"DateDrivenTerms", "datedriventerms", ""},
    {"StandardTerms", "standardterms", ""},
    {"Deposit", "deposit", "TLD"},
    {"Entity", "entity", ""},
    {"Employee", "employee", "D"},
    {"Customer", "customer", "D"},
    {"OtherName", "othername", "D"},
    {"Vendor", "vendor", "D"},
    {"Estimate", "estimate", "TLKD"},
    {"InventoryAdjustment", "inventoryadjustment", "TLD"},
    {"Invoice", "invoice", "TLKD"},
    {"Item", "Items", "D"},
    {"ItemDiscount", "itemdiscount", "D"},
    {"ItemFixedAsset", "itemfixedasset", "D"},
    {"ItemGroup", "itemgroup", "D"},
    {"ItemInventory", "iteminventory", "D"},
    {"ItemInventoryAssembly", "iteminventoryassembly", "D"},
    {"ItemNonInventory", "itemnoninventory", "D"},
    {"ItemOtherCharge", "itemothercharge", "D"},
    {"ItemPayment", "itempayment", "D"},
    {"ItemSalesTax", "itemsalestax", "D"},
    {"ItemSalesTaxGroup", "itemsalestaxgroup", "D"},
    {"ItemService", "itemservice", "D"},
    {"ItemSubtotal", "itemsubtotal", "D"},
    {"ItemReceipt", "itemreceipt", "TLKD"},
    {"JobType", "jobtype", ""},
    {"JournalEntry", "journalentry", "TLD"},
    {"PaymentMethod", "paymentmethod", ""},
    {"PayrollItemWage", "payrollitemwage", ""},
    {"PayrollItemNonWage", "payrollitemnonwage", ""},
    {"PurchaseOrder", "purchaseorder", "TLKD"},
    {"ReceivePayment", "receivepayment", "TLD"},
    {"ReceivePaymentToDeposit", "receivepaymenttodeposit", ""},
    {"SalesOrder", "salesorder", "TLKD"},
    {"SalesReceipt", "salesreceipt", "TLD"},
    {"SalesRep", "salesrep", ""},
    {"SalesTaxCode", "salestaxcode", ""},
    {"SalesTaxPaymentCheck", "salestaxpaymentcheck", "TLD"},
    {"ShipMethod", "shipmethod", ""},
    {"Template", "template", ""},
    {"TimeTracking", "timetracking", "T"},
    {"ToDo", "todo", ""},
    {"VendorCredit", "vendorcredit", "TLK"},
    {"VendorType", "vendortype", ""},
    {"ARRefundCreditCard", "arrefundcreditcard", "TLD"},
    {"BuildAssembly", "buildassembly", "TD"},
    {"PriceLevel", "pricelevel", ""},
    {"Vehicle", "vehicle", ""},
    {"VehicleMileage", "vehiclemileage", "T"},
    {"DataExtDef", "dataextdef", "D"},
    {"Currency", "currency", ""},
    {"Company", "company", ""},
    {"Transaction", "transaction", "T"},
    {"UnitOfMeasureSet", "unitofmeasureset", ""},
    {"BillingRate", "billingrate", "L"},
    {"InventorySite", "inventorysite", ""},
    {"ItemSites", "itemsites", ""},
    {"TransferInventory", "transferinventory", "TL"},
    {"Transfer", "transfer", "T"},
};

// Tables never loaded in iterator blocks, whatever their size.
bool NeverInBlocks(const Table& t) {
    static const std::set<std::string> names = {"jobtype",
                                                "employee",
                                                "terms",
                                                "customertype",
                                                "customermsg",
                                                "class",
                                                "othername",
                                                "paymentmethod",
                                                "payrollitemnonwage",
                                                "payrollitemwage",
                                                "salesrep",
                                                "salestaxcode",
                                                "shipmethod",
                                                "todo",
                                                "pricelevel",
                                                "vehicle",
                                                "dataextdef",
                                                "currency",
                                                "company",
                                                "unitofmeasureset",
                                                "billingrate",
                                                "inventorysite",
                                                "vendortype",
                                                "receivepaymenttodeposit",
                                                "template"};
    return names.count(t.tableName) != 0;
}

bool Has(const Table& t, char flag) {
    return std::string(t.flags).find(flag) != std::string::npos;
}

// Lists whose request carries no ActiveStatus.
bool NoActiveStatus(const Table& t) {
    std::string n = t.tableName;
    return n == "dataextdef" || n == "receivepaymenttodeposit" || n == "template" ||
           n == "company" || n == "billingrate";
}

std::string Body(const Table& t, const std::string& filters, bool count = false) {
    std::string b = filters;
    bool txn = Has(t, 'T');
    if (!count && txn && Has(t, 'L')) b += "<IncludeLineItems>1</IncludeLineItems>";
    if (!count && txn && Has(t, 'K')) b += "<IncludeLinkedTxns>1</IncludeLinkedTxns>";
    if (!txn && !NoActiveStatus(t)) b = "<ActiveStatus>All</ActiveStatus>" + b;
    if (!count && Has(t, 'D')) b += "<OwnerID>0</OwnerID>";
    if (!count && std::string(t.tag) == "Entity") {
        b += "<IncludeRetElement>ListID</IncludeRetElement><IncludeRetElement>FullName"
             "</IncludeRetElement><IncludeRetElement>Name</IncludeRetElement>";
    }
    return b;
}

std::string Request(const Table& t, const std::string& attrs, const std::string& body) {
    std::string name = std::string(t.tag) + "QueryRq";
    return "<" + name + attrs + ">" + body + "</" + name + ">";
}

class MirrorRequests : public ::testing::Test {
  protected:
    MirrorRequests() : session_(testing::SharedCompany()) {}

    // Sends one request; fails the test on an error status or a refused document.
    pugi::xml_node Expect(const Table& t, const std::string& request) {
        pugi::xml_node r;
        EXPECT_NO_THROW(r = session_.Ask(request)) << request;
        int code = r.attribute("statusCode").as_int(-1);
        EXPECT_TRUE(code == 0 || code == 1) << t.tag << ": " << r.attribute("statusCode").value()
                                            << " " << r.attribute("statusMessage").value() << "\n"
                                            << request;
        return r;
    }

    testing::Session session_;
};

TEST_F(MirrorRequests, EveryCatalogueTableAnswersEveryLoadShape) {
    for (const Table& t : kTables) {
        SCOPED_TRACE(t.tag);
        bool txn = Has(t, 'T');
        // One request for the whole table.
        pugi::xml_node whole = Expect(t, Request(t, "", Body(t, "")));
        int records = int(std::distance(whole.children().begin(), whole.children().end()));
        EXPECT_GT(records, 0) << t.tag << " has no records in the sample company";

        // Refresh: what changed in a window.
        std::string window;
        if (txn) {
            std::string prefix =
                std::string(t.tag) == "Transaction" ? "TransactionModified" : "Modified";
            window = "<" + prefix +
                     "DateRangeFilter><FromModifiedDate>2020-01-01T00:00:00"
                     "</FromModifiedDate><ToModifiedDate>2030-01-01T00:00:00</ToModifiedDate></" +
                     prefix + "DateRangeFilter>";
        } else if (!NoActiveStatus(t)) {
            window =
                "<FromModifiedDate>2020-01-01T00:00:00</FromModifiedDate>"
                "<ToModifiedDate>2030-01-01T00:00:00</ToModifiedDate>";
        }
        std::string refreshBody = Body(t, window);
        std::string name = t.tableName;
        if (name == "receivepaymenttodeposit" || name == "template" || name == "itemsites") {
            refreshBody = "";  // loaded whole first, then asked without filters
        } else if (std::string(t.tag) == "Entity") {
            refreshBody = "<ActiveStatus>All</ActiveStatus>" + window +
                          "<IncludeRetElement>ListID</IncludeRetElement>"
                          "<IncludeRetElement>FullName</IncludeRetElement>";
        }
        pugi::xml_node refreshed = Expect(t, Request(t, "", refreshBody));
        EXPECT_EQ(int(std::distance(refreshed.children().begin(), refreshed.children().end())),
                  records);

        // Date windows of transactions.
        if (txn && t.tag != std::string("TimeTracking") && t.tag != std::string("VehicleMileage")) {
            std::string prefix = std::string(t.tag) == "Transaction" ? "Transaction" : "Txn";
            Expect(t, Request(t, "",
                              Body(t, "<" + prefix +
                                          "DateRangeFilter><FromTxnDate>2023-01-01"
                                          "</FromTxnDate><ToTxnDate>2023-04-01</ToTxnDate></" +
                                          prefix + "DateRangeFilter>")));
        }
        if (!NeverInBlocks(t)) {
            // The count before an iterator load: the fourth attribute.
            pugi::xml_node count =
                Expect(t, Request(t, " metaData=\"MetaDataOnly\" iterator=\"Start\"",
                                  Body(t, "<MaxReturned>2147483647</MaxReturned>", true)));
            std::vector<std::string> attrs = testing::AttributeNames(count);
            ASSERT_GE(attrs.size(), 4u);
            EXPECT_EQ(attrs[3], "retCount");
            EXPECT_EQ(count.attribute("retCount").as_int(), records);

            // Iterator blocks of 5 until nothing remains.
            pugi::xml_node first =
                Expect(t, Request(t, " metaData=\"MetaDataAndResponseData\" iterator=\"Start\"",
                                  Body(t, "<MaxReturned>5</MaxReturned>")));
            ASSERT_GT(testing::AttributeNames(first).size(), 5u);
            int total = first.attribute("retCount").as_int() +
                        first.attribute("iteratorRemainingCount").as_int();
            EXPECT_EQ(total, records);
            std::string id = first.attribute("iteratorID").value();
            int got = first.attribute("retCount").as_int();
            for (int requested = 5; requested < total; requested += 5) {
                pugi::xml_node next = Expect(t, Request(t,
                                                        " metaData=\"MetaDataAndResponseData\" "
                                                        "iterator=\"Continue\" iteratorID=\"" +
                                                            id + "\"",
                                                        Body(t, "<MaxReturned>5</MaxReturned>")));
                got += next.attribute("retCount").as_int();
            }
            EXPECT_EQ(got, records);
        }
    }
}

}  // namespace
}  // namespace corvalin::company
