/*
 * Generates sample company files and reads them back to check that they are repeatable, near the
 * requested size, complete in their kinds and consistent inside. GeneratorOptions carries the
 * size, seed and edition into GenerateCompany, and the returned report gives the counts. Most
 * tests write to their own temporary directory, then open the result with CompanyStore and query
 * its records table directly. The last test reads a shared company and follows every reference and
 * invoice total through the stored XML.
 */
#include "platform/company/testing/company_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include <pugixml.hpp>

#include "platform/company/store/company_store.h"
#include "tests/company/company_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvalin::company {
namespace {

using corvalin::testing::TempDir;

// Every record's kind, id and text, in id order.
std::map<std::string, std::string> Dump(const std::string& path) {
    // The store is declared before the statement, so the statement is destroyed first, while the
    // handle it uses is still open.
    auto store = CompanyStore::Open(path);
    std::map<std::string, std::string> out;
    // The query needs no ORDER BY because the map sorts by its key, the kind and id joined with a
    // slash.
    StoreStatement st(store->handle(), "SELECT kind, id, xml FROM records");
    while (st.Step()) {
        out[std::string(st.Text(0)) + "/" + std::string(st.Text(1))] = st.Text(2);
    }
    return out;
}

TEST(CompanyGenerator, TheSameSeedAndSizeGiveTheSameCompany) {
    TempDir dir;
    GeneratorOptions o;
    o.size = 250;
    o.seed = 99;
    // The two files have different names, so equal dumps also show that the path does not leak
    // into the records. A clock reading or an unseeded id in the XML would make them differ.
    GenerateCompany(dir.file("a.qbc").string(), o);
    GenerateCompany(dir.file("b.qbc").string(), o);
    auto a = Dump(dir.file("a.qbc").string());
    EXPECT_EQ(a, Dump(dir.file("b.qbc").string()));
    // Only the seed changes, so the difference below can come from nothing else.
    o.seed = 100;
    GenerateCompany(dir.file("c.qbc").string(), o);
    EXPECT_NE(a, Dump(dir.file("c.qbc").string()));
}

TEST(CompanyGenerator, SizeIsRoughlyKeptAndTheFileIsNeverOverwritten) {
    TempDir dir;
    // Small companies still hold every list (about two hundred records); larger ones follow
    // the size.
    for (int64_t size : {120, 2000}) {
        GeneratorOptions o;
        o.size = size;
        std::string path = dir.file("s" + std::to_string(size) + ".qbc").string();
        GeneratorReport r = GenerateCompany(path, o);
        EXPECT_GE(r.records, size) << size;
        // The upper limit is ten percent over the size, 2200 records for 2000. It would be 132 for
        // a size of 120, which the fixed lists alone exceed.
        if (size > 1000) {
            EXPECT_LE(r.records, size * 11 / 10) << size;
        }
        EXPECT_GT(r.deleted, 0);
        // The file exists from the call above, so the same path must now be refused.
        EXPECT_THROW(GenerateCompany(path, o), std::exception);
    }
}

TEST(CompanyGenerator, UsRecordsFollowTheDefinitionsExactly) {
    TempDir dir;
    GeneratorOptions o;
    o.size = 400;
    GeneratorReport r = GenerateCompany(dir.file("us.qbc").string(), o);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(r.dropped.empty()) << r.dropped.front();
    // Every kind of the catalogue's tables is there.
    for (const char* kind : {"Account",
                             "Bill",
                             "BillPaymentCheck",
                             "BillPaymentCreditCard",
                             "Charge",
                             "Check",
                             "Class",
                             "CreditCardCharge",
                             "CreditCardCredit",
                             "CreditMemo",
                             "CustomerMsg",
                             "CustomerType",
                             "DateDrivenTerms",
                             "StandardTerms",
                             "Deposit",
                             "Employee",
                             "Customer",
                             "OtherName",
                             "Vendor",
                             "Estimate",
                             "InventoryAdjustment",
                             "Invoice",
                             "ItemDiscount",
                             "ItemFixedAsset",
                             "ItemGroup",
                             "ItemInventory",
                             "ItemInventoryAssembly",
                             "ItemNonInventory",
                             "ItemOtherCharge",
                             "ItemPayment",
                             "ItemSalesTax",
                             "ItemSalesTaxGroup",
                             "ItemService",
                             "ItemSubtotal",
                             "ItemReceipt",
                             "JobType",
                             "JournalEntry",
                             "PaymentMethod",
                             "PayrollItemWage",
                             "PayrollItemNonWage",
                             "PurchaseOrder",
                             "ReceivePayment",
                             "ReceivePaymentToDeposit",
                             "SalesOrder",
                             "SalesReceipt",
                             "SalesRep",
                             "SalesTaxCode",
                             "SalesTaxPaymentCheck",
                             "ShipMethod",
                             "Template",
                             "TimeTracking",
                             "ToDo",
                             "VendorCredit",
                             "VendorType",
                             "ARRefundCreditCard",
                             "BuildAssembly",
                             "PriceLevel",
                             "Vehicle",
                             "VehicleMileage",
                             "DataExtDef",
                             "Currency",
                             "Company",
                             "UnitOfMeasureSet",
                             "BillingRate",
                             "InventorySite",
                             "ItemSites",
                             "TransferInventory",
                             "Transfer"}) {
        // The subscript yields 0 for a kind that was not generated, so a missing kind fails with
        // its name and the loop goes on to the rest.
        EXPECT_GT(r.counts[kind], 0) << kind;
    }
}

TEST(CompanyGenerator, TheCanadianEditionHasOnlyItsOwnKinds) {
    GeneratorReport r;
    TempDir dir;
    GeneratorOptions o;
    o.edition = qbxml::Edition::Canada;
    r = GenerateCompany(dir.file("ca.qbc").string(), o);
    // Asks for the key itself, so these kinds must be absent from the report, not merely listed
    // with a count of zero.
    EXPECT_EQ(r.counts.count("SalesTaxCode"), 0u);
    EXPECT_EQ(r.counts.count("PriceLevel"), 0u);
    EXPECT_GT(r.counts["Invoice"], 0);
    auto store = CompanyStore::Open(dir.file("ca.qbc").string());
    // The edition is read back from the file, which shows that it was stored and not just used
    // while generating.
    EXPECT_EQ(store->info().edition, qbxml::Edition::Canada);
    // Without an ORDER BY the query may return any customer, so the checks below rely on each one
    // having a province in its address.
    StoreStatement st(store->handle(), "SELECT xml FROM records WHERE kind='Customer' LIMIT 1");
    // Stops here when there is no customer, since the column can be read only after a row was
    // found.
    ASSERT_TRUE(st.Step());
    std::string xml(st.Text(0));
    EXPECT_NE(xml.find("<Province>"), std::string::npos);
    EXPECT_EQ(xml.find("<State>"), std::string::npos);
}

double Amount(const pugi::xml_node& n, const char* child) {
    // A missing child gives an empty string, which atof turns into 0, so the sums below treat an
    // absent amount as zero.
    return std::atof(n.child_value(child));
}

TEST(CompanyGenerator, TransactionsAreLinkedAndAddUp) {
    // The file is shared with other tests, so this one only reads from it.
    const std::string& path = testing::SharedCompany();
    auto store = CompanyStore::Open(path);
    // The ids are collected in a pass of their own because a record may refer to one that comes
    // later in the query.
    std::set<std::string> ids;
    {
        StoreStatement st(store->handle(), "SELECT id FROM records");
        while (st.Step()) ids.insert(std::string(st.Text(0)));
    }
    // Every reference names an existing record by ListID, with its FullName.
    std::map<std::string, std::string> names;
    {
        // Records without a name are left out, so the name comparison further down skips
        // references to them.
        StoreStatement st(store->handle(), "SELECT id, name FROM records WHERE name <> ''");
        while (st.Step()) names[std::string(st.Text(0))] = st.Text(1);
    }
    StoreStatement st(store->handle(), "SELECT kind, xml FROM records");
    int invoices = 0, linked = 0;
    while (st.Step()) {
        pugi::xml_document d;
        ASSERT_TRUE(d.load_string(std::string(st.Text(1)).c_str()));
        // XPath 1.0 has no ends-with function, so the last three letters are cut out by position.
        // CustomerRef has 11 letters, and the substring from position 9 is Ref.
        for (pugi::xpath_node ref :
             d.select_nodes("//*[substring(name(), string-length(name()) - 2) = 'Ref']")) {
            std::string id = ref.node().child_value("ListID");
            // A reference without a ListID cannot be looked up and is passed over.
            if (id.empty()) continue;
            ASSERT_TRUE(ids.count(id))
                << st.Text(0) << " refers to a missing " << ref.node().name();
            // The names are compared only where both sides have one.
            if (names.count(id) && ref.node().child("FullName")) {
                EXPECT_EQ(names[id], ref.node().child_value("FullName")) << ref.node().name();
            }
        }
        // Takes in both ways of recording a link, so the transaction on either end is checked.
        for (pugi::xpath_node l : d.select_nodes("//LinkedTxn | //AppliedToTxnRet")) {
            EXPECT_TRUE(ids.count(l.node().child_value("TxnID"))) << st.Text(0);
            ++linked;
        }
        if (std::string(st.Text(0)) == "Invoice") {
            ++invoices;
            pugi::xml_node inv = d.document_element();
            double lines = 0;
            // Only direct InvoiceLineRet children are added, so an amount kept under any other
            // element would show up as a difference from the subtotal.
            for (pugi::xml_node line : inv.children("InvoiceLineRet"))
                lines += Amount(line, "Amount");
            // Half a cent of tolerance absorbs the binary rounding of decimal amounts without
            // hiding an error of a whole cent.
            EXPECT_NEAR(lines, Amount(inv, "Subtotal"), 0.005);
            double total = Amount(inv, "Subtotal") + Amount(inv, "SalesTaxTotal");
            // The applied amount is stored as a negative number and therefore added. With a
            // subtotal of 100, tax of 8 and -50 applied, the balance is 58.
            EXPECT_NEAR(total + Amount(inv, "AppliedAmount"), Amount(inv, "BalanceRemaining"),
                        0.005);
            // Comparing with 0 exactly works because the balance is parsed straight from its text,
            // not calculated.
            EXPECT_EQ(std::string(inv.child_value("IsPaid")),
                      Amount(inv, "BalanceRemaining") == 0 ? "true" : "false");
            // Linked payments add up to the applied amount.
            double paid = 0;
            // An invoice can be linked to other kinds of transaction, so only payments are summed.
            // The link amounts have to be negative too, to match the applied amount.
            for (pugi::xml_node l : inv.children("LinkedTxn")) {
                if (std::string(l.child_value("TxnType")) == "ReceivePayment")
                    paid += Amount(l, "Amount");
            }
            EXPECT_NEAR(paid, Amount(inv, "AppliedAmount"), 0.005);
        }
    }
    // Without these minimums the test would pass on a file with no invoices or links, because the
    // loops would have nothing to check.
    EXPECT_GT(invoices, 10);
    EXPECT_GT(linked, 10);
}

}  // namespace
}  // namespace corvalin::company
