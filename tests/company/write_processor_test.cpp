/*
 * Drives write requests as QBXML text through a live session on a private company copy and checks
 * the status, the answered record and what later queries find. Each test sends through the
 * fixture, which wraps the request in a message set, parses the answer and hands back nodes of a
 * document it keeps. A modification needs the edit sequence of the record's latest state, so tests
 * carry records from one answer into the next request, and the order of steps matters. Expected
 * amounts build on the shared customer, items and invoice made by the fixture's helpers. One test
 * opens its own sessions on the same file from two threads.
 */
#include "platform/company/write/write_processor.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <set>
#include <thread>

#include "platform/com/com_error.h"
#include "platform/company/sdk_errors.h"
#include "platform/company/write/write_support.h"
#include "tests/company/company_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvalin::company {
namespace {

using corvalin::testing::TempDir;

// A private copy of the generated company and a session on it.
class WriteTest : public ::testing::Test {
  protected:
    // The edition has to be settled at construction because SetUp picks the company to copy by it,
    // and Send and Query pick their version and definitions by it later. A derived fixture passes
    // another edition here.
    explicit WriteTest(qbxml::Edition edition = qbxml::Edition::US) : edition_(edition) {}

    void SetUp() override {
        // The copy comes first because the session is opened on its path. Each test gets a fresh
        // company, so one test's records and renames cannot reach the next.
        path_ = testing::CopyCompany(dir_.path(), edition_);
        session_ = std::make_unique<testing::Session>(path_);
    }

    // The response elements of one message set.
    std::vector<pugi::xml_node> Send(const std::string& requests,
                                     const std::string& onError = "stopOnError") {
        // The returned nodes are handles into their document, not copies, so each answer gets its
        // own document that lives as long as the fixture. Tests can then compare a record from an
        // early answer with one from a much later answer.
        docs_.emplace_back();
        // The version in the envelope goes with the edition: 13.0 for the US, 3.0 for the other
        // one.
        std::string version = edition_ == qbxml::Edition::US ? "13.0" : "3.0";
        std::string text = session_->Send(testing::Envelope(requests, onError, version));
        // An answer that does not parse fails the test with its text shown, but the call goes on
        // and returns an empty list, so callers must cope with having no response element.
        EXPECT_TRUE(docs_.back().load_string(text.c_str())) << text;
        std::vector<pugi::xml_node> out;
        // One element is collected per answered request. Under an error policy that stops early
        // the list is shorter than the number of requests sent, which the onError test counts.
        for (pugi::xml_node n : docs_.back().child("QBXML").child("QBXMLMsgsRs").children()) {
            out.push_back(n);
        }
        return out;
    }
    // For requests sent alone: any number of responses other than one is reported. With none, a
    // null node is returned, on which pugixml reads give empty values, so later expectations fail
    // instead of crashing.
    pugi::xml_node One(const std::string& request) {
        auto all = Send(request);
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? pugi::xml_node() : all.front();
    }
    // The record of a request that must succeed.
    pugi::xml_node Ok(const std::string& request) {
        pugi::xml_node rs = One(request);
        // The default of -1 makes a missing status fail instead of reading as 0. It is an EXPECT
        // because a fatal assertion cannot be used in a function that returns a value; the test
        // carries on with whatever record came back.
        EXPECT_EQ(rs.attribute("statusCode").as_int(-1), 0)
            << request << "\n"
            << rs.attribute("statusMessage").value();
        // The first child of the response is the record element, so this suits adds, modifications
        // and queries. When a query finds several records, just the first is handed back.
        return rs.first_child();
    }
    // The record as a query with every part answers it.
    pugi::xml_node Query(const std::string& kind, const std::string& key, const std::string& id) {
        // The edition's own definition of the query decides which parts may be asked for, since a
        // message set holding an element outside the definitions is refused as a whole. The kind
        // must therefore be one the edition has a query for.
        const qbxml::Element* def = qbxml::Request(edition_, kind + "QueryRq");
        std::string q = "<" + kind + "QueryRq><" + key + ">" + id + "</" + key + ">";
        // Lines and linked transactions are asked for explicitly, so that an absent LinkedTxn in a
        // test means there is no link and not that it was left out of the answer.
        for (const char* part : {"IncludeLineItems", "IncludeLinkedTxns"}) {
            if (def->Child(part)) q += std::string("<") + part + ">true</" + part + ">";
        }
        // Owner 0 is the one the data extension test stores its values under, so this brings those
        // values back with the record.
        if (def->Child("OwnerID")) q += "<OwnerID>0</OwnerID>";
        return Ok(q + "</" + kind + "QueryRq>");
    }
    // The status is not looked at: a query that finds nothing counts 0, which the refusal tests
    // rely on when they check that nothing was stored.
    int Count(const std::string& request) { return int(testing::Records(One(request)).size()); }

    // A customer taxed at 10% and a taxable item at 20.00.
    void MakeTaxedCustomer() {
        // The entries are made before the customer because the customer names the tax item by its
        // full name. The names are fixed, so call this once per test; a second customer of the
        // same name would be refused as in use.
        Ok("<ItemSalesTaxAddRq><ItemSalesTaxAdd><Name>Test Tax</Name><TaxRate>10</TaxRate>"
           "</ItemSalesTaxAdd></ItemSalesTaxAddRq>");
        Ok("<ItemNonInventoryAddRq><ItemNonInventoryAdd><Name>Widget</Name>"
           "<SalesTaxCodeRef><FullName>Tax</FullName></SalesTaxCodeRef><SalesOrPurchase>"
           "<Desc>A widget</Desc><Price>20</Price><AccountRef><FullName>Product Sales</FullName>"
           "</AccountRef></SalesOrPurchase></ItemNonInventoryAdd></ItemNonInventoryAddRq>");
        Ok("<ItemSubtotalAddRq><ItemSubtotalAdd><Name>Sub</Name></ItemSubtotalAdd>"
           "</ItemSubtotalAddRq>");
        // The discount carries the non-taxable code, so taking 10 % off does not lower the taxable
        // amount. That is why the invoice's tax stays at 10 % of the widgets in full.
        Ok("<ItemDiscountAddRq><ItemDiscountAdd><Name>Ten Off</Name><SalesTaxCodeRef>"
           "<FullName>Non</FullName></SalesTaxCodeRef><DiscountRatePercent>10"
           "</DiscountRatePercent><AccountRef><FullName>Sales Discounts</FullName></AccountRef>"
           "</ItemDiscountAdd></ItemDiscountAddRq>");
        Ok("<CustomerAddRq><CustomerAdd><Name>Write Test</Name><BillAddress><Addr1>1 Main St"
           "</Addr1><City>Austin</City><State>TX</State></BillAddress><TermsRef><FullName>"
           "Net 30</FullName></TermsRef><SalesTaxCodeRef><FullName>Tax</FullName>"
           "</SalesTaxCodeRef><ItemSalesTaxRef><FullName>Test Tax</FullName></ItemSalesTaxRef>"
           "</CustomerAdd></CustomerAddRq>");
    }
    // An invoice of 234.00 and 6.00 tax for the taxed customer; returns its record.
    pugi::xml_node MakeInvoice() {
        // Worked out: 3 widgets at their own price of 20.00 make 60.00, 2 x 100.00 make 200.00,
        // the subtotal line shows 260.00 and the discount takes 26.00 off it. That leaves 234.00;
        // 10 % tax on the 60.00 of widgets adds 6.00, for a balance of 240.00. No number, terms or
        // address is sent, so that the company has to supply them.
        return Ok(
            "<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>Write Test</FullName></CustomerRef>"
            "<TxnDate>2024-12-20</TxnDate><Memo>First</Memo>"
            "<InvoiceLineAdd><ItemRef><FullName>Widget</FullName></ItemRef><Quantity>3"
            "</Quantity></InvoiceLineAdd>"
            "<InvoiceLineAdd><ItemRef><FullName>Consulting</FullName></ItemRef><Quantity>2"
            "</Quantity><Rate>100</Rate></InvoiceLineAdd>"
            "<InvoiceLineAdd><ItemRef><FullName>Sub</FullName></ItemRef></InvoiceLineAdd>"
            "<InvoiceLineAdd><ItemRef><FullName>Ten Off</FullName></ItemRef></InvoiceLineAdd>"
            "</InvoiceAdd></InvoiceAddRq>");
    }

    // An inventory part "Gear" (5 on hand at 2.00); its record.
    pugi::xml_node MakeGear() {
        // The purchase cost of 2 also becomes the average cost of the opening quantity, from which
        // the value of later adjustments is worked out.
        return Ok(
            "<ItemInventoryAddRq><ItemInventoryAdd><Name>Gear</Name><IncomeAccountRef><FullName>"
            "Product Sales</FullName></IncomeAccountRef><PurchaseCost>2</PurchaseCost>"
            "<COGSAccountRef><FullName>Cost of Goods Sold</FullName></COGSAccountRef>"
            "<AssetAccountRef><FullName>Inventory Asset</FullName></AssetAccountRef>"
            "<QuantityOnHand>5</QuantityOnHand></ItemInventoryAdd></ItemInventoryAddRq>");
    }
    // An assembly "Gearbox" of two gears.
    void MakeGearbox() {
        // The component is named by its full name, so MakeGear has to run first.
        Ok("<ItemInventoryAssemblyAddRq><ItemInventoryAssemblyAdd><Name>Gearbox</Name>"
           "<IncomeAccountRef><FullName>Product Sales</FullName></IncomeAccountRef><COGSAccountRef>"
           "<FullName>Cost of Goods Sold</FullName></COGSAccountRef><AssetAccountRef><FullName>"
           "Inventory Asset</FullName></AssetAccountRef><ItemInventoryAssemblyLine>"
           "<ItemInventoryRef><FullName>Gear</FullName></ItemInventoryRef><Quantity>2</Quantity>"
           "</ItemInventoryAssemblyLine></ItemInventoryAssemblyAdd></ItemInventoryAssemblyAddRq>");
    }

    // Read by Send for the version and by Query for the definitions, as well as by SetUp for the
    // copy.
    qbxml::Edition edition_;
    // Declared before the session on purpose: members are destroyed in reverse order, so the
    // session goes before the directory that holds its company file.
    TempDir dir_;
    std::string path_;
    std::unique_ptr<testing::Session> session_;
    // A deque, since adding at its end leaves the existing documents where they are. A vector
    // would have to relocate them when it grows, while nodes handed out earlier still point into
    // them.
    std::deque<pugi::xml_document> docs_;
};

// One value per line, in line order. A line without the field gives an empty string, so positions
// match the lines and the size is the number of lines. Only direct children are looked at: lines
// inside a group have to be read from the group node.
std::vector<std::string> Values(pugi::xml_node record, const char* line, const char* field) {
    std::vector<std::string> out;
    for (pugi::xml_node l : record.children(line)) out.push_back(l.child_value(field));
    return out;
}

// Much of what is expected here was never sent: number, due date, account, address, tax and totals
// are filled in by the company from the customer, the items and its own defaults.
TEST_F(WriteTest, AnInvoiceIsNumberedPricedTaxedAndTotalled) {
    MakeTaxedCustomer();
    pugi::xml_node inv = MakeInvoice();
    // 60.00 + 200.00 - 26.00. The subtotal line's 260.00 repeats the lines above it and must not
    // be counted a second time.
    EXPECT_STREQ(inv.child_value("Subtotal"), "234.00");
    EXPECT_STREQ(inv.child_value("SalesTaxPercentage"), "10.00");
    EXPECT_STREQ(inv.child_value("SalesTaxTotal"), "6.00");  // the widgets only
    // Subtotal plus tax: 234.00 + 6.00. With nothing applied yet, the whole of it is open.
    EXPECT_STREQ(inv.child_value("BalanceRemaining"), "240.00");
    EXPECT_STREQ(inv.child_value("AppliedAmount"), "0.00");
    EXPECT_STREQ(inv.child_value("IsPaid"), "false");
    // 30 days from 2024-12-20: 11 days to the end of December and 19 into January.
    EXPECT_STREQ(inv.child_value("DueDate"), "2025-01-19");  // Net 30 from the customer
    EXPECT_STREQ(inv.child("ARAccountRef").child_value("FullName"), "Accounts Receivable");
    EXPECT_STREQ(inv.child("BillAddress").child_value("City"), "Austin");
    EXPECT_STREQ(inv.child("ItemSalesTaxRef").child_value("FullName"), "Test Tax");
    EXPECT_EQ(Values(inv, "InvoiceLineRet", "Amount"),
              (std::vector<std::string>{"60.00", "200.00", "260.00", "-26.00"}));
    // The widget's rate comes from the item, the consulting's from the request. The subtotal and
    // discount lines hold no rate, which reads as an empty string here.
    EXPECT_EQ(Values(inv, "InvoiceLineRet", "Rate"),
              (std::vector<std::string>{"20.00", "100.00", "", ""}));
    EXPECT_EQ(Values(inv, "InvoiceLineRet", "Desc")[0], "A widget");
    std::set<std::string> lineIds;
    // A set drops duplicates, so a size of 4 proves the four line ids distinct. The check for an
    // empty id is needed as well, because one missing id would still count as a distinct value.
    for (const auto& id : Values(inv, "InvoiceLineRet", "TxnLineID")) lineIds.insert(id);
    EXPECT_EQ(lineIds.size(), 4u);
    EXPECT_FALSE(lineIds.count(""));

    // The next invoice takes the next number; both are found by the queries the loads send.
    int ref = std::atoi(inv.child_value("RefNumber"));
    // A missing number would read as 0 and fail here too.
    EXPECT_GT(ref, 1000);
    pugi::xml_node next = MakeInvoice();
    // The reference number goes up by exactly one, so both invoices draw on the same counter.
    EXPECT_EQ(std::atoi(next.child_value("RefNumber")), ref + 1);
    EXPECT_NE(std::string(next.child_value("TxnID")), inv.child_value("TxnID"));
    // The summary of a transaction is looked up by the same id but answers the total with tax,
    // 240.00, and not the subtotal of 234.00.
    pugi::xml_node summary = Ok(std::string("<TransactionQueryRq><TxnID>") +
                                inv.child_value("TxnID") + "</TxnID></TransactionQueryRq>");
    EXPECT_STREQ(summary.child_value("TxnType"), "Invoice");
    EXPECT_STREQ(summary.child_value("Amount"), "240.00");
    EXPECT_STREQ(summary.child("EntityRef").child_value("FullName"), "Write Test");
    // The entity filter has to find both invoices, which shows that the second add did not
    // overwrite the first.
    auto byEntity =
        One("<InvoiceQueryRq><EntityFilter><FullName>Write Test</FullName></EntityFilter>"
            "</InvoiceQueryRq>");
    EXPECT_EQ(testing::Records(byEntity).size(), 2u);
}

// The widget line comes before the group in the request, so a plain line and a group are stored
// side by side in one invoice, and totals and tax must take in both.
TEST_F(WriteTest, AGroupLineBringsItsItemsAndMixesWithOtherLines) {
    MakeTaxedCustomer();
    // The second component is given no quantity on purpose; it counts as one in each kit.
    Ok("<ItemGroupAddRq><ItemGroupAdd><Name>Kit</Name><ItemDesc>Starter kit</ItemDesc>"
       "<ItemGroupLine><ItemRef><FullName>Widget</FullName></ItemRef><Quantity>2</Quantity>"
       "</ItemGroupLine><ItemGroupLine><ItemRef><FullName>Consulting</FullName></ItemRef>"
       "</ItemGroupLine></ItemGroupAdd></ItemGroupAddRq>");
    // The request names just the group and a quantity of 2; the component lines, their prices and
    // the description have to come from the group item.
    pugi::xml_node inv =
        Ok("<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>Write Test</FullName></CustomerRef>"
           "<InvoiceLineAdd><ItemRef><FullName>Widget</FullName></ItemRef></InvoiceLineAdd>"
           "<InvoiceLineGroupAdd><ItemGroupRef><FullName>Kit</FullName></ItemGroupRef>"
           "<Quantity>2</Quantity></InvoiceLineGroupAdd></InvoiceAdd></InvoiceAddRq>");
    pugi::xml_node group = inv.child("InvoiceLineGroupRet");
    EXPECT_STREQ(group.child_value("Desc"), "Starter kit");
    // Component quantity times group quantity: 2 x 2 widgets, and 1 x 2 for the component without
    // a quantity.
    EXPECT_EQ(Values(group, "InvoiceLineRet", "Quantity"), (std::vector<std::string>{"4", "2"}));
    // 4 widgets at 20.00 make 80.00, and 2 of the consulting at the item's own price of 125.00
    // make 250.00.
    EXPECT_EQ(Values(group, "InvoiceLineRet", "Amount"),
              (std::vector<std::string>{"80.00", "250.00"}));
    EXPECT_STREQ(group.child_value("TotalAmount"), "330.00");
    // The group's 330.00 plus the single widget's 20.00. The group total must enter the subtotal
    // once and not again through its component lines.
    EXPECT_STREQ(inv.child_value("Subtotal"), "350.00");
    // The taxable widgets are 20.00 outside the group and 80.00 inside it, so 10 % tax has to look
    // into the group's lines.
    EXPECT_STREQ(inv.child_value("SalesTaxTotal"), "10.00");  // 100.00 of widgets
}

// The aggregate goes in as PriceLevelPerItem and comes back as PriceLevelPerItemRet, with its item
// reference resolved to an entry of the company.
TEST_F(WriteTest, APriceLevelWithPricesPerItemIsAdded) {
    pugi::xml_node level =
        Ok("<PriceLevelAddRq><PriceLevelAdd><Name>Per Item</Name><PriceLevelPerItem><ItemRef>"
           "<FullName>Consulting</FullName></ItemRef><CustomPrice>95.00</CustomPrice>"
           "</PriceLevelPerItem></PriceLevelAdd></PriceLevelAddRq>");
    EXPECT_STREQ(level.child_value("Name"), "Per Item");
    EXPECT_STREQ(level.child("PriceLevelPerItemRet").child("ItemRef").child_value("FullName"),
                 "Consulting");
}

// Each case is sent alone, so its status is its own. Counts taken before and after the loop show
// that no refused request left a record behind.
TEST_F(WriteTest, RefusalsComeWithTheirStatusAndStoreNothing) {
    struct Case {
        const char* request;
        int code;
        // A fragment looked for anywhere in the message, usually the field or value at fault, so
        // the full wording is not pinned down.
        const char* inMessage;
    };
    // The ids show a distinction to keep: text that does not have the form of an id, such as "x",
    // gives 3000, while a well-formed id that names nothing, such as 80000999-1, gives 3120. A
    // full name that names nothing gives 3140 instead. The vendor "write test" clashes with the
    // customer "Write Test", so names are compared without regard to case. The journal entry is 10
    // against 9.
    const Case cases[] = {
        {"<CustomerAddRq><CustomerAdd><CompanyName>No name</CompanyName></CustomerAdd>"
         "</CustomerAddRq>",
         3150, "\"Name\""},
        {"<CustomerAddRq><CustomerAdd><Name>0123456789012345678901234567890123456789012"
         "</Name></CustomerAdd></CustomerAddRq>",
         3070, "in the field \"Name\" is too long"},
        {"<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>Write Test</FullName></CustomerRef>"
         "<TxnDate>2024-13-45</TxnDate></InvoiceAdd></InvoiceAddRq>",
         3020, "2024-13-45"},
        {"<InvoiceAddRq><InvoiceAdd><CustomerRef><ListID>nonsense</ListID></CustomerRef>"
         "</InvoiceAdd></InvoiceAddRq>",
         3000, "nonsense"},
        {"<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>Nobody Here</FullName></CustomerRef>"
         "</InvoiceAdd></InvoiceAddRq>",
         3140, "QuickBooks Customer \"Nobody Here\" in the Invoice"},
        {"<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>Write Test</FullName></CustomerRef>"
         "<InvoiceLineAdd><ItemRef><FullName>No Such Item</FullName></ItemRef></InvoiceLineAdd>"
         "</InvoiceAdd></InvoiceAddRq>",
         3140, "QuickBooks Item \"No Such Item\""},
        // Customers, vendors, employees and other names share one list of names.
        {"<VendorAddRq><VendorAdd><Name>write test</Name></VendorAdd></VendorAddRq>", 3100,
         "The name \"write test\" of the list element is already in use."},
        {"<CustomerModRq><CustomerMod><ListID>80000999-1</ListID><EditSequence>1"
         "</EditSequence></CustomerMod></CustomerModRq>",
         3120, "80000999-1"},
        {"<JournalEntryAddRq><JournalEntryAdd><JournalDebitLine><AccountRef><FullName>Rent"
         "</FullName></AccountRef><Amount>10</Amount></JournalDebitLine><JournalCreditLine>"
         "<AccountRef><FullName>Checking</FullName></AccountRef><Amount>9</Amount>"
         "</JournalCreditLine></JournalEntryAdd></JournalEntryAddRq>",
         3180, "Transaction not in balance."},
        {"<ListDelRq><ListDelType>Class</ListDelType><ListID>80000999-1</ListID></ListDelRq>", 3120,
         "80000999-1"},
        {"<TxnDelRq><TxnDelType>Invoice</TxnDelType><TxnID>x</TxnID></TxnDelRq>", 3000, "\"x\""},
        {"<SpecialAccountAddRq><SpecialAccountAdd><SpecialAccountType>UndepositedFunds"
         "</SpecialAccountType></SpecialAccountAdd></SpecialAccountAddRq>",
         3250, "not enabled or not available"},
    };
    // Several cases name this customer. It has to exist before them, or they would be refused for
    // the unknown customer and not for the date, the item or the name they are about.
    MakeTaxedCustomer();
    // The counts are taken after the setup and, for customers, over the inactive ones too, so a
    // stray record would show whatever its state.
    int customers = Count("<CustomerQueryRq><ActiveStatus>All</ActiveStatus></CustomerQueryRq>");
    int txns = Count("<TransactionQueryRq/>");
    for (const Case& c : cases) {
        pugi::xml_node rs = One(c.request);
        EXPECT_EQ(rs.attribute("statusCode").as_int(), c.code) << c.request;
        EXPECT_STREQ(rs.attribute("statusSeverity").value(), "Error");
        EXPECT_NE(std::string(rs.attribute("statusMessage").value()).find(c.inMessage),
                  std::string::npos)
            << rs.attribute("statusMessage").value();
        // A refusal answers with a status alone; a child element here would be a record that was
        // not stored.
        EXPECT_FALSE(rs.first_child()) << c.request;
    }
    EXPECT_EQ(Count("<CustomerQueryRq><ActiveStatus>All</ActiveStatus></CustomerQueryRq>"),
              customers);
    // A vendor sharing the customer's name must not have slipped in. The generated company has
    // none of that name, so the expected count is plainly 0.
    EXPECT_EQ(Count("<VendorQueryRq><NameFilter><MatchCriterion>Contains</MatchCriterion>"
                    "<Name>Write Test</Name></NameFilter></VendorQueryRq>"),
              0);
    EXPECT_EQ(Count("<TransactionQueryRq/>"), txns);
}

// What the company computes is held to the limit the numbers of a request are held to: a
// record that would hold a larger amount, quantity or rate is refused and nothing is stored.
TEST_F(WriteTest, ComputedNumbersBeyondTheLargestAreRefusedAndStoreNothing) {
    // The vendor, part and assembly have to be in place first, so that the cases fail on the
    // computed figure and not on a reference that names nothing.
    Ok("<VendorAddRq><VendorAdd><Name>Big Supplier</Name></VendorAdd></VendorAddRq>");
    MakeGear();
    MakeGearbox();
    // No amount is sent, so the company has to work it out as quantity times cost. The same helper
    // serves the refused figures and the largest accepted one.
    auto billLine = [](const std::string& quantity, const std::string& cost) {
        return "<BillAddRq><BillAdd><VendorRef><FullName>Big Supplier</FullName></VendorRef>"
               "<ItemLineAdd><ItemRef><FullName>Cable 10ft</FullName></ItemRef><Quantity>" +
               quantity + "</Quantity><Cost>" + cost +
               "</Cost></ItemLineAdd></BillAdd></BillAddRq>";
    };
    // 600,000,000,000 passes on its own. Two of these lines make 1,200,000,000,000, and it is the
    // total that goes over.
    const std::string expense =
        "<ExpenseLineAdd><AccountRef><FullName>Rent</FullName></AccountRef><Amount>600000000000"
        "</Amount></ExpenseLineAdd>";
    struct Case {
        std::string request;
        // The field the message blames. It is a computed one each time and does not appear in the
        // request, which sets these refusals apart from checks on sent values.
        const char* element;
    };
    // 999999999 squared is about 10^18, or 10^20 in cents, more than 64 bits hold; 99999999
    // squared is about 10^16, or 10^18 in cents, which fits but is over the limit. Both need
    // refusing, so the overflow has to be caught as well as the limit, and the negative quantity
    // tests the lower end. The discount is 900 % of 900 billion, the adjustment just under 10^12
    // gears at 2.00, the build twice that many gears. The build is marked as pending so that the
    // shortage of gears is not what refuses it.
    const Case cases[] = {
        // A line's quantity times its cost: past the range of whole cents, and within it.
        {billLine("999999999", "999999999"), "Amount"},
        {billLine("99999999", "99999999"), "Amount"},
        {billLine("-999999999", "999999999"), "Amount"},
        // Lines each within the limit, their total beyond it.
        {"<BillAddRq><BillAdd><VendorRef><FullName>Big Supplier</FullName></VendorRef>" + expense +
             expense + "</BillAdd></BillAddRq>",
         "AmountDue"},
        // A percentage discount of a large subtotal.
        {"<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>Write Test</FullName></CustomerRef>"
         "<InvoiceLineAdd><ItemRef><FullName>Consulting</FullName></ItemRef><Quantity>1"
         "</Quantity><Rate>900000000000</Rate></InvoiceLineAdd><InvoiceLineAdd><ItemRef>"
         "<FullName>Ten Off</FullName></ItemRef><RatePercent>900</RatePercent></InvoiceLineAdd>"
         "</InvoiceAdd></InvoiceAddRq>",
         "Amount"},
        // Inventory: a value worked out from the average cost, a quantity from a build.
        {"<InventoryAdjustmentAddRq><InventoryAdjustmentAdd><AccountRef><FullName>Cost of Goods "
         "Sold</FullName></AccountRef><InventoryAdjustmentLineAdd><ItemRef><FullName>Gear"
         "</FullName></ItemRef><QuantityAdjustment><QuantityDifference>999999999999"
         "</QuantityDifference></QuantityAdjustment></InventoryAdjustmentLineAdd>"
         "</InventoryAdjustmentAdd></InventoryAdjustmentAddRq>",
         "ValueDifference"},
        {"<BuildAssemblyAddRq><BuildAssemblyAdd><ItemInventoryAssemblyRef><FullName>Gearbox"
         "</FullName></ItemInventoryAssemblyRef><QuantityToBuild>999999999999</QuantityToBuild>"
         "<MarkPendingIfRequired>true</MarkPendingIfRequired></BuildAssemblyAdd>"
         "</BuildAssemblyAddRq>",
         "QuantityNeeded"},
    };
    // The invoice case needs this customer and the "Ten Off" item by the time the loop runs; the
    // table above is just text.
    MakeTaxedCustomer();
    // Counted after the setup, so the comparison at the end sees nothing but what the cases might
    // have stored.
    const int txns = Count("<TransactionQueryRq/>");
    for (const Case& c : cases) {
        pugi::xml_node rs = One(c.request);
        // One status serves all the cases; which figure went over is told by the message alone.
        EXPECT_EQ(rs.attribute("statusCode").as_int(), 3180) << c.request;
        EXPECT_STREQ(rs.attribute("statusSeverity").value(), "Error");
        EXPECT_NE(
            std::string(rs.attribute("statusMessage").value())
                .find("The value computed for \"" + std::string(c.element) + "\" is out of range."),
            std::string::npos)
            << rs.attribute("statusMessage").value();
        EXPECT_FALSE(rs.first_child()) << c.request;
    }
    EXPECT_EQ(Count("<TransactionQueryRq/>"), txns);

    // Just below the limit is a figure the company takes.
    pugi::xml_node bill = Ok(billLine("999999", "999999"));
    // 999999 x 999999 = 999,998,000,001, just under 10^12, so the limit must not cut into figures
    // of this size.
    EXPECT_STREQ(bill.child_value("AmountDue"), "999998000001.00");
    // The smallest 64-bit value has no positive counterpart, so formatting it by flipping the sign
    // first would overflow. Its digits have to come out whole all the same.
    EXPECT_EQ(FormatCents(std::numeric_limits<int64_t>::min()), "-92233720368547758.08");
}

// A chain of changes to one invoice: each accepted modification moves the edit sequence, so the
// next one sends the value from the previous answer. Refused attempts are mixed in and must not
// move it.
TEST_F(WriteTest, AModificationChecksTheEditSequenceAndReplacesWhatItNames) {
    MakeTaxedCustomer();
    pugi::xml_node inv = MakeInvoice();
    const std::string id = inv.child_value("TxnID");
    const std::string es = inv.child_value("EditSequence");
    const auto lines = Values(inv, "InvoiceLineRet", "TxnLineID");

    // An edit sequence other than the current one means the sender worked from an older state, so
    // the change is refused before the memo is touched.
    pugi::xml_node stale = One("<InvoiceModRq><InvoiceMod><TxnID>" + id +
                               "</TxnID><EditSequence>12</EditSequence><Memo>x</Memo>"
                               "</InvoiceMod></InvoiceModRq>");
    EXPECT_EQ(stale.attribute("statusCode").as_int(), 3200);
    EXPECT_STREQ(stale.attribute("statusMessage").value(),
                 "The provided edit sequence \"12\" is out-of-date.");

    // Header values only: the lines stay as they are; an empty value clears one.
    pugi::xml_node head =
        Ok("<InvoiceModRq><InvoiceMod><TxnID>" + id + "</TxnID><EditSequence>" + es +
           "</EditSequence><BillAddress><City>Dallas</City></BillAddress>"
           "<PONumber>PO-9</PONumber><Memo></Memo></InvoiceMod></InvoiceModRq>");
    EXPECT_STREQ(head.child("BillAddress").child_value("City"), "Dallas");
    // The request gave a city alone, and the street stays: an address is merged field by field and
    // not replaced as a whole.
    EXPECT_STREQ(head.child("BillAddress").child_value("Addr1"), "1 Main St");
    EXPECT_STREQ(head.child_value("PONumber"), "PO-9");
    // An empty Memo element clears the value, and the record then has no Memo at all. Leaving the
    // element out would have kept "First".
    EXPECT_FALSE(head.child("Memo"));
    // A modification without line elements leaves the lines alone, ids included. This differs from
    // one that names some of them, which drops the rest.
    EXPECT_EQ(Values(head, "InvoiceLineRet", "TxnLineID"), lines);
    // Compared as 64-bit numbers, since comparing the texts would go wrong once their lengths
    // differ.
    EXPECT_GT(std::atoll(head.child_value("EditSequence")), std::atoll(es.c_str()));
    // A change moves the edit sequence but not the time of creation.
    EXPECT_STREQ(head.child_value("TimeCreated"), inv.child_value("TimeCreated"));

    // Lines named: exactly those remain, the kept one changed, the new one numbered.
    pugi::xml_node mod = Ok(
        "<InvoiceModRq><InvoiceMod><TxnID>" + id + "</TxnID><EditSequence>" +
        head.child_value("EditSequence") + "</EditSequence><InvoiceLineMod><TxnLineID>" + lines[0] +
        "</TxnLineID><Quantity>5</Quantity></InvoiceLineMod><InvoiceLineMod><TxnLineID>-1"
        "</TxnLineID><ItemRef><FullName>Consulting:Junior</FullName></ItemRef><Quantity>1"
        "</Quantity></InvoiceLineMod></InvoiceMod></InvoiceModRq>");
    // The request names the first line by its id and adds one with the id -1, which asks for a new
    // line. The consulting, subtotal and discount lines are not named and so are removed.
    auto after = Values(mod, "InvoiceLineRet", "TxnLineID");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], lines[0]);
    // The new line gets an id none of the earlier lines had, the removed ones included, so an old
    // id cannot come to mean another line.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), after[1]), lines.end());
    // 5 widgets at the rate kept from before make 100.00, and one hour of the sub-item at its own
    // price makes 95.00.
    EXPECT_EQ(Values(mod, "InvoiceLineRet", "Amount"),
              (std::vector<std::string>{"100.00", "95.00"}));
    EXPECT_STREQ(mod.child_value("SalesTaxTotal"), "10.00");
    // 100.00 + 95.00 + 10.00 tax on the widgets. The discount went with its line, so nothing is
    // taken off any more.
    EXPECT_STREQ(mod.child_value("BalanceRemaining"), "205.00");
    EXPECT_STREQ(mod.child_value("PONumber"), "PO-9");

    // A line id the invoice does not have is refused.
    pugi::xml_node unknownLine = One(
        "<InvoiceModRq><InvoiceMod><TxnID>" + id + "</TxnID><EditSequence>" +
        mod.child_value("EditSequence") + "</EditSequence><InvoiceLineMod><TxnLineID>" + lines[1] +
        "</TxnLineID><Quantity>1</Quantity></InvoiceLineMod></InvoiceMod></InvoiceModRq>");
    // The id sent is that of the consulting line which the previous modification removed. It was
    // valid once, but ids are looked up among the lines the invoice holds now.
    EXPECT_EQ(unknownLine.attribute("statusCode").as_int(), 3120);

    // A refresh by modified date finds the record, as stored.
    pugi::xml_node queried = Query("Invoice", "TxnID", id);
    // Also shows that the refused modification just before left the stored invoice as it was.
    EXPECT_STREQ(queried.child_value("EditSequence"), mod.child_value("EditSequence"));
    // The first 19 characters are the date and time to the second, which cuts off whatever follows
    // them. The invoice's own creation time is the start of the range, so the generated records,
    // changed earlier, stay out.
    std::string since = std::string(inv.child_value("TimeCreated")).substr(0, 19);
    auto changed =
        testing::Records(One("<InvoiceQueryRq><ModifiedDateRangeFilter><FromModifiedDate>" + since +
                             "</FromModifiedDate></ModifiedDateRangeFilter>"
                             "</InvoiceQueryRq>"));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_STREQ(changed[0].child_value("TxnID"), id.c_str());
}

// For a value that may repeat, the modification gives the whole new set. The tax group starts with
// City Tax; sending County Tax and State Tax must not leave three entries.
TEST_F(WriteTest, RepeatedValuesOfAModificationReplaceTheStoredSet) {
    pugi::xml_node group =
        Ok("<ItemSalesTaxGroupAddRq><ItemSalesTaxGroupAdd><Name>Local Taxes</Name><ItemSalesTaxRef>"
           "<FullName>City Tax</FullName></ItemSalesTaxRef></ItemSalesTaxGroupAdd>"
           "</ItemSalesTaxGroupAddRq>");
    pugi::xml_node mod = Ok(std::string("<ItemSalesTaxGroupModRq><ItemSalesTaxGroupMod><ListID>") +
                            group.child_value("ListID") + "</ListID><EditSequence>" +
                            group.child_value("EditSequence") +
                            "</EditSequence><ItemSalesTaxRef><FullName>County Tax</FullName>"
                            "</ItemSalesTaxRef><ItemSalesTaxRef><FullName>State Tax</FullName>"
                            "</ItemSalesTaxRef></ItemSalesTaxGroupMod></ItemSalesTaxGroupModRq>");
    std::vector<std::string> names;
    for (pugi::xml_node r : mod.children("ItemSalesTaxRef"))
        names.push_back(r.child_value("FullName"));
    // The order is that of the request, and the stored City Tax is gone.
    EXPECT_EQ(names, (std::vector<std::string>{"County Tax", "State Tax"}));
}

// "ClearEarnings" of a modification is an instruction: the employee's earnings go, and the
// record keeps no such flag.
TEST_F(WriteTest, AClearFlagClearsTheLinesItNamesAndIsNotKept) {
    // Any wage item of the generated company will do, so the first one is taken by name and not
    // spelled out in the test.
    const std::string wage =
        One("<PayrollItemWageQueryRq><MaxReturned>1</MaxReturned></PayrollItemWageQueryRq>")
            .first_child()
            .child_value("Name");
    // Without a wage item the employee could not be given earnings, and nothing below would mean
    // anything, so the test stops here.
    ASSERT_FALSE(wage.empty());
    pugi::xml_node employee =
        Ok("<EmployeeAddRq><EmployeeAdd><FirstName>Clear</FirstName><LastName>Earnings</LastName>"
           "<EmployeePayrollInfo><Earnings><PayrollItemWageRef><FullName>" +
           wage +
           "</FullName></PayrollItemWageRef><Rate>20.00</Rate></Earnings>"
           "</EmployeePayrollInfo></EmployeeAdd></EmployeeAddRq>");
    // Fatal on purpose: were the earnings not stored to begin with, the check that they are gone
    // would pass without proving a thing.
    ASSERT_TRUE(employee.child("EmployeePayrollInfo").child("Earnings"));
    // The payroll part holds nothing but the flag, so it is the flag alone that removes the
    // earnings and not a new set replacing them.
    pugi::xml_node mod =
        Ok(std::string("<EmployeeModRq><EmployeeMod><ListID>") + employee.child_value("ListID") +
           "</ListID><EditSequence>" + employee.child_value("EditSequence") +
           "</EditSequence><EmployeePayrollInfoMod><ClearEarnings>true"
           "</ClearEarnings></EmployeePayrollInfoMod></EmployeeMod>"
           "</EmployeeModRq>");
    EXPECT_FALSE(mod.child("EmployeePayrollInfo").child("Earnings"));
    EXPECT_FALSE(mod.child("EmployeePayrollInfo").child("ClearEarnings"));
}

// A price and a percentage exclude each other: the one a modification gives replaces the
// other (an item's price, a discount's rate); a flag set to false chooses nothing.
TEST_F(WriteTest, AValueOfAChoiceReplacesTheOthersOfIt) {
    // The item starts with a percentage, so the first change goes from percentage to price and the
    // second goes back again.
    pugi::xml_node item =
        Ok("<ItemServiceAddRq><ItemServiceAdd><Name>Markup</Name><SalesOrPurchase>"
           "<PricePercent>15</PricePercent><AccountRef><FullName>Product Sales</FullName>"
           "</AccountRef></SalesOrPurchase></ItemServiceAdd></ItemServiceAddRq>");
    // The lambda stores the answer back into the item, so each call sends the edit sequence left
    // by the one before. A call built from the item as first added would be refused as out of
    // date.
    auto mod = [&](const std::string& detail) {
        item = Ok(std::string("<ItemServiceModRq><ItemServiceMod><ListID>") +
                  item.child_value("ListID") + "</ListID><EditSequence>" +
                  item.child_value("EditSequence") + "</EditSequence><SalesOrPurchaseMod>" +
                  detail + "</SalesOrPurchaseMod></ItemServiceMod></ItemServiceModRq>");
        return item.child("SalesOrPurchase");
    };
    pugi::xml_node detail = mod("<Price>12.5</Price>");
    // 12.5 comes back as 12.50: money is answered with two decimals however it was sent.
    EXPECT_STREQ(detail.child_value("Price"), "12.50");
    // The percentage was not mentioned in the request. It has to go because a price was given, or
    // the item would hold both.
    EXPECT_FALSE(detail.child("PricePercent"));
    detail = mod("<PricePercent>7</PricePercent>");
    EXPECT_FALSE(detail.child("Price"));
    EXPECT_STREQ(detail.child_value("PricePercent"), "7.00");
    // A description alone leaves the choice as it is.
    detail = mod("<Desc>by the hour</Desc>");
    EXPECT_STREQ(detail.child_value("PricePercent"), "7.00");

    // The same figure, 5, is used as a fixed rate first and as a percentage afterwards, so the
    // test hangs on which field is present and not on its value.
    pugi::xml_node discount =
        Ok("<ItemDiscountAddRq><ItemDiscountAdd><Name>Five Off</Name><DiscountRate>5"
           "</DiscountRate><AccountRef><FullName>Sales Discounts</FullName></AccountRef>"
           "</ItemDiscountAdd></ItemDiscountAddRq>");
    discount = Ok(std::string("<ItemDiscountModRq><ItemDiscountMod><ListID>") +
                  discount.child_value("ListID") + "</ListID><EditSequence>" +
                  discount.child_value("EditSequence") +
                  "</EditSequence><DiscountRatePercent>5</DiscountRatePercent></ItemDiscountMod>"
                  "</ItemDiscountModRq>");
    EXPECT_FALSE(discount.child("DiscountRate"));
    EXPECT_TRUE(discount.child("DiscountRatePercent"));
}

// An item's bar code comes inside BarCode and is kept as its BarCodeValue: a modification
// replaces one the item holds only where it allows the override, and an empty one takes it
// off.
TEST_F(WriteTest, AnItemKeepsTheBarCodeItWasGiven) {
    // The leading zero of 0123 has to survive, so the code is handled as text and not as a number.
    pugi::xml_node item =
        Ok("<ItemServiceAddRq><ItemServiceAdd><Name>Scanned</Name><BarCode><BarCodeValue>"
           "0123</BarCodeValue></BarCode><SalesOrPurchase><Price>3</Price><AccountRef>"
           "<FullName>Product Sales</FullName></AccountRef></SalesOrPurchase></ItemServiceAdd>"
           "</ItemServiceAddRq>");
    EXPECT_STREQ(item.child_value("BarCodeValue"), "0123");
    const std::string listId = item.child_value("ListID");
    // The response is returned and not the record, as one of the calls is meant to fail. The edit
    // sequence is queried anew each time, because a refused call gives no record to read it from.
    auto mod = [&](const std::string& barCode) {
        return One(std::string("<ItemServiceModRq><ItemServiceMod><ListID>") + listId +
                   "</ListID><EditSequence>" +
                   Query("ItemService", "ListID", listId).child_value("EditSequence") +
                   "</EditSequence><BarCode>" + barCode +
                   "</BarCode></ItemServiceMod></ItemServiceModRq>");
    };
    // The item already holds a code and the override is not allowed, so it is refused with 3170.
    // The query that follows checks that 0123 is still there.
    pugi::xml_node refused = mod("<BarCodeValue>4567</BarCodeValue>");
    EXPECT_EQ(refused.attribute("statusCode").as_int(), 3170);
    EXPECT_STREQ(Query("ItemService", "ListID", listId).child_value("BarCodeValue"), "0123");
    pugi::xml_node taken =
        mod("<BarCodeValue>4567</BarCodeValue><AllowOverride>true</AllowOverride>");
    EXPECT_EQ(taken.attribute("statusCode").as_int(-1), 0);
    EXPECT_STREQ(taken.first_child().child_value("BarCodeValue"), "4567");
    // An empty value with the override allowed removes the code, and the record then has no
    // BarCodeValue element at all.
    taken = mod("<BarCodeValue></BarCodeValue><AllowOverride>true</AllowOverride>");
    EXPECT_FALSE(taken.first_child().child("BarCodeValue"));
}

// A line's amount is its quantity (none counts one) times its rate, a bill line's cost. A
// request that gives the amount has it stand, the rate worked out from it where the two
// disagree; a quantity or rate changed without an amount has the amount worked out again; the
// totals follow.
TEST_F(WriteTest, ALinesAmountQuantityAndRateStayInStep) {
    // The table runs invoice and bill lines through the same rules; a bill line calls its rate
    // Cost and its total AmountDue. Each case adds a record of its own, so the cases do not depend
    // on one another.
    MakeTaxedCustomer();
    Ok("<VendorAddRq><VendorAdd><Name>Write Supplier</Name></VendorAdd></VendorAddRq>");
    struct Case {
        const char* what;
        bool bill;
        const char* add;  // the line's quantity, rate (or cost) and amount as added
        const char* mod;  // then modified; null: not modified
        const char* amount;
        const char* rate;
        const char* total;  // the invoice's subtotal and balance, the bill's amount due
    };
    // The common start of the modification cases: 4 at 55, an amount of 220.00. Each change can be
    // read against these figures.
    const char* const four = "<Quantity>4</Quantity><Rate>55</Rate>";
    const char* const fourBill = "<Quantity>4</Quantity><Cost>55</Cost>";
    // When quantity 5, rate 55 and amount 220 disagree, the amount wins and the rate becomes 220 /
    // 5 = 44.00. A missing quantity counts one, so an amount of 80 gives a rate of 80.00. Quantity
    // 0 cannot be divided by, so there the given rate stays beside the amount. Changed alone, a
    // quantity of 5 gives 5 x 55 = 275.00, a rate of 60 gives 240.00, and an amount of 300 turns
    // the rate into 300 / 4 = 75.00. A rate worked out unevenly keeps five decimals: 100 / 3 =
    // 33.33333.
    const Case cases[] = {
        {"an add of a quantity and a rate", false, four, nullptr, "220.00", "55.00", "220.00"},
        {"an add whose three agree", false,
         "<Quantity>4</Quantity><Rate>55</Rate><Amount>220</Amount>", nullptr, "220.00", "55.00",
         "220.00"},
        {"an add whose amount disagrees", false,
         "<Quantity>5</Quantity><Rate>55</Rate><Amount>220</Amount>", nullptr, "220.00", "44.00",
         "220.00"},
        {"an add of a quantity and an amount", false, "<Quantity>3</Quantity><Amount>100</Amount>",
         nullptr, "100.00", "33.33333", "100.00"},
        {"an add without a quantity", false, "<Rate>55</Rate><Amount>80</Amount>", nullptr, "80.00",
         "80.00", "80.00"},
        {"an add of quantity 0", false, "<Quantity>0</Quantity><Rate>55</Rate><Amount>10</Amount>",
         nullptr, "10.00", "55.00", "10.00"},
        {"a quantity changed alone", false, four, "<Quantity>5</Quantity>", "275.00", "55.00",
         "275.00"},
        {"a rate changed alone", false, four, "<Rate>60</Rate>", "240.00", "60.00", "240.00"},
        {"an amount changed alone", false, four, "<Amount>300</Amount>", "300.00", "75.00",
         "300.00"},
        {"a quantity changed to 0 alone", false, four, "<Quantity>0</Quantity>", "0.00", "55.00",
         "0.00"},
        {"a rate changed at quantity 0", false, "<Quantity>0</Quantity><Rate>55</Rate>",
         "<Rate>60</Rate>", "0.00", "60.00", "0.00"},
        {"a quantity changed beside the old amount", false, four,
         "<Quantity>5</Quantity><Rate>55</Rate><Amount>220</Amount>", "220.00", "44.00", "220.00"},
        {"a quantity and an amount changed", false, four,
         "<Quantity>5</Quantity><Amount>300</Amount>", "300.00", "60.00", "300.00"},
        {"a bill's add whose amount disagrees", true,
         "<Quantity>5</Quantity><Cost>55</Cost><Amount>220</Amount>", nullptr, "220.00", "44.00",
         "220.00"},
        {"a bill's quantity changed alone", true, fourBill, "<Quantity>5</Quantity>", "275.00",
         "55.00", "275.00"},
        {"a bill's cost changed alone", true, fourBill, "<Cost>60</Cost>", "240.00", "60.00",
         "240.00"},
        {"a bill's amount changed alone", true, fourBill, "<Amount>300</Amount>", "300.00", "75.00",
         "300.00"},
    };
    for (const Case& c : cases) {
        // Names the case in any failure below, since the expectations are shared by the whole
        // table.
        SCOPED_TRACE(c.what);
        // The request and record element names are put together from these prefixes: "Bill" and
        // "ItemLine" give BillAddRq, ItemLineAdd, ItemLineMod and ItemLineRet.
        const std::string kind = c.bill ? "Bill" : "Invoice";
        const std::string lineKind = c.bill ? "ItemLine" : "InvoiceLine";
        const std::string party = c.bill ? "<VendorRef><FullName>Write Supplier</FullName>"
                                           "</VendorRef>"
                                         : "<CustomerRef><FullName>Write Test</FullName>"
                                           "</CustomerRef>";
        const std::string item = c.bill ? "<ItemRef><FullName>Cable 10ft</FullName></ItemRef>"
                                        : "<ItemRef><FullName>Consulting</FullName></ItemRef>";
        pugi::xml_node record =
            Ok("<" + kind + "AddRq><" + kind + "Add>" + party + "<" + lineKind + "Add>" + item +
               c.add + "</" + lineKind + "Add></" + kind + "Add></" + kind + "AddRq>");
        if (c.mod) {
            // The modification names its line by the id the add was answered with. Without that id
            // the values would not be matched to the stored line.
            const pugi::xml_node line = record.child((lineKind + "Ret").c_str());
            record = Ok("<" + kind + "ModRq><" + kind + "Mod><TxnID>" +
                        record.child_value("TxnID") + "</TxnID><EditSequence>" +
                        record.child_value("EditSequence") + "</EditSequence><" + lineKind +
                        "Mod><TxnLineID>" + line.child_value("TxnLineID") + "</TxnLineID>" + c.mod +
                        "</" + lineKind + "Mod></" + kind + "Mod></" + kind + "ModRq>");
        }
        // Read again from the record, which by now is the modified one if the case had a
        // modification. The line above belongs to the earlier answer.
        const pugi::xml_node line = record.child((lineKind + "Ret").c_str());
        EXPECT_STREQ(line.child_value("Amount"), c.amount);
        EXPECT_STREQ(line.child_value(c.bill ? "Cost" : "Rate"), c.rate);
        if (c.bill) {
            EXPECT_STREQ(record.child_value("AmountDue"), c.total);
        } else {
            EXPECT_STREQ(record.child_value("Subtotal"), c.total);
            // Subtotal and balance can share one expected figure because the consulting item is
            // not taxed, even for a customer with a 10 % rate.
            EXPECT_STREQ(record.child_value("BalanceRemaining"), c.total);
        }
        // Stored as answered.
        EXPECT_STREQ(Query(kind, "TxnID", record.child_value("TxnID"))
                         .child((lineKind + "Ret").c_str())
                         .child_value("Amount"),
                     c.amount);
    }

    // A charge of a percentage takes it of the lines above; a new percentage, its amount anew.
    Ok("<ItemOtherChargeAddRq><ItemOtherChargeAdd><Name>Handling</Name><SalesOrPurchase>"
       "<AccountRef><FullName>Product Sales</FullName></AccountRef></SalesOrPurchase>"
       "</ItemOtherChargeAdd></ItemOtherChargeAddRq>");
    // The charge item has no price of its own; its line gives 10 %, taken of the 200.00 above it.
    pugi::xml_node invoice =
        Ok("<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>Write Test</FullName></CustomerRef>"
           "<InvoiceLineAdd><ItemRef><FullName>Consulting</FullName></ItemRef><Quantity>2"
           "</Quantity><Rate>100</Rate></InvoiceLineAdd><InvoiceLineAdd><ItemRef><FullName>"
           "Handling</FullName></ItemRef><RatePercent>10</RatePercent></InvoiceLineAdd>"
           "</InvoiceAdd></InvoiceAddRq>");
    EXPECT_EQ(Values(invoice, "InvoiceLineRet", "Amount"),
              (std::vector<std::string>{"200.00", "20.00"}));
    const auto ids = Values(invoice, "InvoiceLineRet", "TxnLineID");
    // Both lines are named, since a line left out would be removed. The first is kept by its id
    // alone; the second gets a new percentage and no amount, so 20 % of 200.00 has to replace the
    // stored 20.00.
    invoice = Ok("<InvoiceModRq><InvoiceMod><TxnID>" + std::string(invoice.child_value("TxnID")) +
                 "</TxnID><EditSequence>" + invoice.child_value("EditSequence") +
                 "</EditSequence><InvoiceLineMod><TxnLineID>" + ids[0] +
                 "</TxnLineID></InvoiceLineMod><InvoiceLineMod><TxnLineID>" + ids[1] +
                 "</TxnLineID><RatePercent>20</RatePercent></InvoiceLineMod></InvoiceMod>"
                 "</InvoiceModRq>");
    EXPECT_EQ(Values(invoice, "InvoiceLineRet", "Amount"),
              (std::vector<std::string>{"200.00", "40.00"}));
    // 200.00 + 40.00: the total follows the recomputed line and not the one first stored.
    EXPECT_STREQ(invoice.child_value("Subtotal"), "240.00");
}

// A percentage line (a 10 % discount) sent without an amount, or kept by its line id alone,
// takes its percentage of the lines above it since the last subtotal as they are after the
// modification; an amount sent for it stands.
TEST_F(WriteTest, APercentageLineFollowsTheLinesAboveItOnAModification) {
    // The shared invoice suits this test because its discount line stands directly under a
    // subtotal line, so a change to the consulting line has to pass through both.
    MakeTaxedCustomer();
    // 3 x 20.00 and 2 x 100.00, a subtotal of 260.00, 10 % off it.
    pugi::xml_node invoice = MakeInvoice();
    // Fatal, since the four ids are indexed below and each case builds on these amounts.
    ASSERT_EQ(Values(invoice, "InvoiceLineRet", "Amount"),
              (std::vector<std::string>{"60.00", "200.00", "260.00", "-26.00"}));
    const auto ids = Values(invoice, "InvoiceLineRet", "TxnLineID");
    struct Case {
        const char* what;
        const char* consulting;  // the second line's values sent
        const char* discount;    // the discount line's; null: its id alone
        std::vector<std::string> amounts;
        const char* subtotal;
    };
    // The cases run in order on one invoice, each starting from the previous result. Quantity 3 at
    // 100 gives 300.00, and 10 % of the new subtotal 360.00 is 36.00. The rate of 120 then meets
    // that quantity of 3, not the original 2, for 360.00. An amount of 100 gives a subtotal of
    // 160.00 and 16.00 off; quantity 0 leaves 60.00 and 6.00 off. In the last case the consulting
    // line stays at 0.00 and the sent -5 stands, though 10 % would be -6.00.
    const Case cases[] = {
        {"kept by its id",
         "<Quantity>3</Quantity>",
         nullptr,
         {"60.00", "300.00", "360.00", "-36.00"},
         "324.00"},
        {"sent with its percentage",
         "<Rate>120</Rate>",
         "<RatePercent>10</RatePercent>",
         {"60.00", "360.00", "420.00", "-42.00"},
         "378.00"},
        {"an amount changed above it",
         "<Amount>100</Amount>",
         "<ItemRef><FullName>Ten Off"
         "</FullName></ItemRef>",
         {"60.00", "100.00", "160.00", "-16.00"},
         "144.00"},
        {"a quantity of 0 above it",
         "<Quantity>0</Quantity>",
         nullptr,
         {"60.00", "0.00", "60.00", "-6.00"},
         "54.00"},
        {"its own amount",
         "",
         "<RatePercent>10</RatePercent><Amount>-5</Amount>",
         {"60.00", "0.00", "60.00", "-5.00"},
         "55.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All four lines are named every time, because a modification that names lines drops the
        // others. Storing the answer back keeps the edit sequence current for the next case.
        invoice =
            Ok("<InvoiceModRq><InvoiceMod><TxnID>" + std::string(invoice.child_value("TxnID")) +
               "</TxnID><EditSequence>" + invoice.child_value("EditSequence") +
               "</EditSequence><InvoiceLineMod>" + "<TxnLineID>" + ids[0] +
               "</TxnLineID></InvoiceLineMod><InvoiceLineMod>" + "<TxnLineID>" + ids[1] +
               "</TxnLineID>" + c.consulting + "</InvoiceLineMod><InvoiceLineMod><TxnLineID>" +
               ids[2] + "</TxnLineID></InvoiceLineMod><InvoiceLineMod><TxnLineID>" + ids[3] +
               "</TxnLineID>" + (c.discount ? c.discount : "") +
               "</InvoiceLineMod></InvoiceMod></InvoiceModRq>");
        EXPECT_EQ(Values(invoice, "InvoiceLineRet", "Amount"), c.amounts);
        EXPECT_STREQ(invoice.child_value("Subtotal"), c.subtotal);
        // The stored record is compared too, so that the recomputed amounts are not merely shown
        // in the answer.
        EXPECT_EQ(Values(Query("Invoice", "TxnID", invoice.child_value("TxnID")), "InvoiceLineRet",
                         "Amount"),
                  c.amounts);
    }
}

// Names are held in many places: the full names of sub-entries, their parent references and the
// transactions that name them. Renaming the parent must reach each of these, although the request
// mentions the parent alone.
TEST_F(WriteTest, ARenameReachesSubEntriesAndTheRecordsThatNameThem) {
    pugi::xml_node parent =
        Ok("<CustomerAddRq><CustomerAdd><Name>Parent Co</Name></CustomerAdd></CustomerAddRq>");
    pugi::xml_node job =
        Ok("<CustomerAddRq><CustomerAdd><Name>Job A</Name><ParentRef><FullName>parent co</FullName>"
           "</ParentRef></CustomerAdd></CustomerAddRq>");
    // The parent was named as "parent co" but is shown as "Parent Co": the lookup ignores case,
    // and the full name is built from the stored spelling.
    EXPECT_STREQ(job.child_value("FullName"), "Parent Co:Job A");
    EXPECT_STREQ(job.child_value("Sublevel"), "1");
    pugi::xml_node inv =
        Ok("<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>Parent Co:Job A</FullName>"
           "</CustomerRef><InvoiceLineAdd><ItemRef><FullName>Consulting</FullName></ItemRef>"
           "<Amount>50</Amount></InvoiceLineAdd></InvoiceAdd></InvoiceAddRq>");
    // The reference was sent as a full name and is answered with the job's id as well, so the link
    // to the entry survives the rename below.
    EXPECT_STREQ(inv.child("CustomerRef").child_value("ListID"), job.child_value("ListID"));

    Ok(std::string("<CustomerModRq><CustomerMod><ListID>") + parent.child_value("ListID") +
       "</ListID><EditSequence>" + parent.child_value("EditSequence") +
       "</EditSequence><Name>Parent Corp</Name></CustomerMod></CustomerModRq>");
    pugi::xml_node renamedJob = Query("Customer", "ListID", job.child_value("ListID"));
    EXPECT_STREQ(renamedJob.child_value("FullName"), "Parent Corp:Job A");
    EXPECT_STREQ(renamedJob.child("ParentRef").child_value("FullName"), "Parent Corp");
    // The invoice refers to the job, two steps away from the renamed entry: the parent's new name
    // changes the job's full name, and that in turn the reference shown on the invoice.
    pugi::xml_node renamedInv = Query("Invoice", "TxnID", inv.child_value("TxnID"));
    EXPECT_STREQ(renamedInv.child("CustomerRef").child_value("FullName"), "Parent Corp:Job A");
    // The invoice itself was not changed by it.
    EXPECT_STREQ(renamedInv.child_value("EditSequence"), inv.child_value("EditSequence"));

    // An entry cannot move below itself.
    pugi::xml_node loop =
        One(std::string("<CustomerModRq><CustomerMod><ListID>") + parent.child_value("ListID") +
            "</ListID><EditSequence>" +
            Query("Customer", "ListID", parent.child_value("ListID")).child_value("EditSequence") +
            "</EditSequence><ParentRef><ListID>" + job.child_value("ListID") +
            "</ListID></ParentRef></CustomerMod></CustomerModRq>");
    // The job is already below the parent, so the parent moving below the job would close a
    // circle. The edit sequence is fetched anew for this request, as the rename had moved it and a
    // stale one would be refused for another reason.
    EXPECT_EQ(loop.attribute("statusCode").as_int(), 3170);
}

// Follows one payment through its whole life: applied to an invoice, waiting for deposit,
// deposited, then deleted. Each step must update the other records it touches, and the deletion
// must undo all of those effects.
TEST_F(WriteTest, PaymentsSettleInvoicesAndDepositsTakeThem) {
    MakeTaxedCustomer();
    pugi::xml_node inv = MakeInvoice();
    const std::string invId = inv.child_value("TxnID");
    pugi::xml_node pay =
        Ok("<ReceivePaymentAddRq><ReceivePaymentAdd><CustomerRef><FullName>Write Test</FullName>"
           "</CustomerRef><TxnDate>2024-12-22</TxnDate><RefNumber>CK1</RefNumber><TotalAmount>300"
           "</TotalAmount><AppliedToTxnAdd><TxnID>" +
           invId +
           "</TxnID><PaymentAmount>240</PaymentAmount></AppliedToTxnAdd>"
           "</ReceivePaymentAdd></ReceivePaymentAddRq>");
    const std::string payId = pay.child_value("TxnID");
    // 300 received less the 240 applied to the invoice.
    EXPECT_STREQ(pay.child_value("UnusedPayment"), "60.00");
    // No account was given, so the payment goes to the account where payments wait for a deposit.
    EXPECT_STREQ(pay.child("DepositToAccountRef").child_value("FullName"), "Undeposited Funds");
    EXPECT_STREQ(pay.child("AppliedToTxnRet").child_value("TxnType"), "Invoice");
    EXPECT_STREQ(pay.child("AppliedToTxnRet").child_value("RefNumber"),
                 inv.child_value("RefNumber"));
    EXPECT_STREQ(pay.child("AppliedToTxnRet").child_value("BalanceRemaining"), "0.00");

    pugi::xml_node paid = Query("Invoice", "TxnID", invId);
    EXPECT_STREQ(paid.child_value("IsPaid"), "true");
    // On the invoice an applied amount is negative, as it lowers the balance: 240.00 - 240.00 =
    // 0.00.
    EXPECT_STREQ(paid.child_value("AppliedAmount"), "-240.00");
    EXPECT_STREQ(paid.child_value("BalanceRemaining"), "0.00");
    EXPECT_STREQ(paid.child("LinkedTxn").child_value("TxnID"), payId.c_str());
    EXPECT_STREQ(paid.child("LinkedTxn").child_value("Amount"), "-240.00");
    // Being paid changes the invoice itself, so its edit sequence moves and a client holding the
    // earlier state has to read it again. A rename of its customer does not do this.
    EXPECT_GT(std::atoll(paid.child_value("EditSequence")),
              std::atoll(inv.child_value("EditSequence")));

    // More than is open: refused, and neither record changes.
    pugi::xml_node over =
        One("<ReceivePaymentAddRq><ReceivePaymentAdd><CustomerRef><FullName>Write Test</FullName>"
            "</CustomerRef><TotalAmount>10</TotalAmount><AppliedToTxnAdd><TxnID>" +
            invId +
            "</TxnID><PaymentAmount>10</PaymentAmount></AppliedToTxnAdd>"
            "</ReceivePaymentAdd></ReceivePaymentAddRq>");
    EXPECT_EQ(over.attribute("statusCode").as_int(), 3180);
    // Compared with the value read after the first payment: the refused one must not have touched
    // the invoice on its way to being refused.
    EXPECT_STREQ(Query("Invoice", "TxnID", invId).child_value("EditSequence"),
                 paid.child_value("EditSequence"));

    // The payment waits in undeposited funds until a deposit takes it.
    auto waiting = [&] {
        // Ids are gathered in a set because other payments of the generated company may be waiting
        // too; just the presence of this one matters.
        std::set<std::string> ids;
        for (auto r : testing::Records(One("<ReceivePaymentToDepositQueryRq/>"))) {
            ids.insert(r.child_value("TxnID"));
        }
        return ids;
    };
    EXPECT_TRUE(waiting().count(payId));
    pugi::xml_node deposit =
        Ok("<DepositAddRq><DepositAdd><TxnDate>2024-12-23</TxnDate><DepositToAccountRef><FullName>"
           "Checking</FullName></DepositToAccountRef><DepositLineAdd><PaymentTxnID>" +
           payId +
           "</PaymentTxnID></DepositLineAdd><DepositLineAdd><AccountRef><FullName>"
           "Savings</FullName></AccountRef><Amount>5</Amount></DepositLineAdd>"
           "</DepositAdd></DepositAddRq>");
    // The payment's line gives no amount and so brings its full 300.00, not just the 240.00
    // applied to the invoice; the line from Savings adds 5.00.
    EXPECT_STREQ(deposit.child_value("DepositTotal"), "305.00");
    // The deposit was sent nothing but the payment's id; the type and the customer on the line are
    // taken from the payment.
    EXPECT_STREQ(deposit.child("DepositLineRet").child_value("TxnType"), "ReceivePayment");
    EXPECT_STREQ(deposit.child("DepositLineRet").child("EntityRef").child_value("FullName"),
                 "Write Test");
    EXPECT_FALSE(waiting().count(payId));
    pugi::xml_node twice =
        One("<DepositAddRq><DepositAdd><DepositToAccountRef><FullName>Checking</FullName>"
            "</DepositToAccountRef><DepositLineAdd><PaymentTxnID>" +
            payId + "</PaymentTxnID></DepositLineAdd></DepositAdd></DepositAddRq>");
    // A payment can be in one deposit at a time, or its money would be counted twice.
    EXPECT_EQ(twice.attribute("statusCode").as_int(), 3180);

    // Deleting the payment opens the invoice again and takes it out of the deposit.
    pugi::xml_node del = Ok("<TxnDelRq><TxnDelType>ReceivePayment</TxnDelType><TxnID>" + payId +
                            "</TxnID></TxnDelRq>");
    (void)del;
    // With its payment gone the invoice is back to its first state: the full 240.00 open, not
    // paid, and no link to a transaction that is no longer there.
    pugi::xml_node reopened = Query("Invoice", "TxnID", invId);
    EXPECT_STREQ(reopened.child_value("BalanceRemaining"), "240.00");
    EXPECT_STREQ(reopened.child_value("IsPaid"), "false");
    EXPECT_FALSE(reopened.child("LinkedTxn"));
    pugi::xml_node shrunk = Query("Deposit", "TxnID", deposit.child_value("TxnID"));
    // 305.00 less the payment's 300.00. The deposit itself stays, with the Savings line.
    EXPECT_STREQ(shrunk.child_value("DepositTotal"), "5.00");
    auto deleted = testing::Records(
        One("<TxnDeletedQueryRq><TxnDelType>ReceivePayment</TxnDelType></TxnDeletedQueryRq>"));
    // The company may list other deleted payments as well, so the list is searched by id. The
    // reference number has to be kept with the deletion, as the record can no longer be asked for
    // it.
    bool listed = false;
    for (auto d : deleted) {
        if (payId == d.child_value("TxnID"))
            listed = std::string(d.child_value("RefNumber")) == "CK1";
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(One("<ReceivePaymentQueryRq><TxnID>" + payId + "</TxnID></ReceivePaymentQueryRq>")
                  .attribute("statusCode")
                  .as_int(),
              500);
}

TEST_F(WriteTest, APaymentModifiedOrDepositedKeepsTheRecordsItNamesInStep) {
    MakeTaxedCustomer();
    // Two equal invoices of 240.00 for one customer, made in this order, so that the automatic
    // application has a choice to make. Their ids are copied into strings for use throughout the
    // test.
    const std::string first = MakeInvoice().child_value("TxnID");
    const std::string second = MakeInvoice().child_value("TxnID");
    pugi::xml_node pay =
        Ok("<ReceivePaymentAddRq><ReceivePaymentAdd><CustomerRef><FullName>Write Test</FullName>"
           "</CustomerRef><RefNumber>CK2</RefNumber><TotalAmount>100</TotalAmount><IsAutoApply>true"
           "</IsAutoApply></ReceivePaymentAdd></ReceivePaymentAddRq>");
    const std::string payId = pay.child_value("TxnID");
    // Auto-applied to the oldest open invoice.
    EXPECT_STREQ(pay.child("AppliedToTxnRet").child_value("TxnID"), first.c_str());
    // 240.00 less the 100 paid. No invoice was named in the request, so the company picked it.
    EXPECT_STREQ(Query("Invoice", "TxnID", first).child_value("BalanceRemaining"), "140.00");

    // Moved to the other invoice under a new number: the first is open again, the second
    // shows the payment with its new number.
    pugi::xml_node moved = Ok("<ReceivePaymentModRq><ReceivePaymentMod><TxnID>" + payId +
                              "</TxnID><EditSequence>" + pay.child_value("EditSequence") +
                              "</EditSequence><RefNumber>CK3</RefNumber>"
                              "<AppliedToTxnMod><TxnID>" +
                              second +
                              "</TxnID><PaymentAmount>40</PaymentAmount>"
                              "</AppliedToTxnMod></ReceivePaymentMod></ReceivePaymentModRq>");
    // 40 of the 100 is applied now. The list of applied transactions was replaced, so the 100 that
    // had gone to the first invoice no longer counts.
    EXPECT_STREQ(moved.child_value("UnusedPayment"), "60.00");
    EXPECT_EQ(Values(moved, "AppliedToTxnRet", "TxnID"), std::vector<std::string>{second});
    pugi::xml_node reopened = Query("Invoice", "TxnID", first);
    // Moving the payment has to give the first invoice its amount back, even though the request
    // names the second invoice alone.
    EXPECT_STREQ(reopened.child_value("BalanceRemaining"), "240.00");
    EXPECT_FALSE(reopened.child("LinkedTxn"));
    pugi::xml_node applied = Query("Invoice", "TxnID", second);
    // 240.00 less the 40 now applied.
    EXPECT_STREQ(applied.child_value("BalanceRemaining"), "200.00");
    EXPECT_STREQ(applied.child("LinkedTxn").child_value("RefNumber"), "CK3");

    // A new number alone reaches the copies without changing the invoice.
    pugi::xml_node renumbered = Ok("<ReceivePaymentModRq><ReceivePaymentMod><TxnID>" + payId +
                                   "</TxnID><EditSequence>" + moved.child_value("EditSequence") +
                                   "</EditSequence><RefNumber>CK4</RefNumber>"
                                   "</ReceivePaymentMod></ReceivePaymentModRq>");
    // No applied transactions were sent this time, which leaves the stored ones as they are, just
    // as lines are kept by a change to header values.
    EXPECT_EQ(Values(renumbered, "AppliedToTxnRet", "TxnID"), std::vector<std::string>{second});
    pugi::xml_node copied = Query("Invoice", "TxnID", second);
    EXPECT_STREQ(copied.child("LinkedTxn").child_value("RefNumber"), "CK4");
    // The number on the invoice's link is a copy of the payment's. Refreshing it leaves the edit
    // sequence alone, unlike a change of the amount applied.
    EXPECT_STREQ(copied.child_value("EditSequence"), applied.child_value("EditSequence"));

    // Deleting the deposit puts the payment back among the undeposited ones.
    pugi::xml_node deposit =
        Ok("<DepositAddRq><DepositAdd><DepositToAccountRef><FullName>Checking</FullName>"
           "</DepositToAccountRef><DepositLineAdd><PaymentTxnID>" +
           payId + "</PaymentTxnID></DepositLineAdd></DepositAdd></DepositAddRq>");
    // Returns the payment's reference number as the waiting list shows it, or "none", so one call
    // tells both whether it waits and whether its latest number is shown.
    auto waiting = [&] {
        for (auto r : testing::Records(One("<ReceivePaymentToDepositQueryRq/>"))) {
            if (payId == r.child_value("TxnID")) return std::string(r.child_value("RefNumber"));
        }
        return std::string("none");
    };
    EXPECT_EQ(waiting(), "none");
    Ok(std::string("<TxnDelRq><TxnDelType>Deposit</TxnDelType><TxnID>") +
       deposit.child_value("TxnID") + "</TxnID></TxnDelRq>");
    // The number is the one given last, CK4, so the entry that comes back shows the payment as it
    // is now and not as it was first added.
    EXPECT_EQ(waiting(), "CK4");
}

// A credit is applied from the invoice's side, within the invoice's add. Both records change in
// one request: the invoice's balance and what is left of the credit memo.
TEST_F(WriteTest, ACreditAppliedToAnInvoiceLowersBothOpenAmounts) {
    MakeTaxedCustomer();
    pugi::xml_node credit =
        Ok("<CreditMemoAddRq><CreditMemoAdd><CustomerRef><FullName>Write Test</FullName>"
           "</CustomerRef><CreditMemoLineAdd><ItemRef><FullName>Consulting</FullName></ItemRef>"
           "<Amount>50</Amount></CreditMemoLineAdd></CreditMemoAdd></CreditMemoAddRq>");
    EXPECT_STREQ(credit.child_value("CreditRemaining"), "50.00");
    // Returns the response so that the same request can be tried with an amount that is refused
    // and one that is taken.
    auto invoiceWithCredit = [&](const std::string& amount) {
        return One(std::string("<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>Write Test"
                               "</FullName></CustomerRef><SetCredit><CreditTxnID>") +
                   credit.child_value("TxnID") + "</CreditTxnID><AppliedAmount>" + amount +
                   "</AppliedAmount></SetCredit><InvoiceLineAdd><ItemRef><FullName>Consulting"
                   "</FullName></ItemRef><Amount>100</Amount></InvoiceLineAdd></InvoiceAdd>"
                   "</InvoiceAddRq>");
    };
    // 60 is more than the 50.00 the credit memo has left. The 20.00 found at the end shows that
    // this attempt used up nothing.
    EXPECT_EQ(invoiceWithCredit("60").attribute("statusCode").as_int(), 3180);
    pugi::xml_node inv = invoiceWithCredit("30").first_child();
    EXPECT_STREQ(inv.child_value("AppliedAmount"), "-30.00");
    // 100.00 - 30.00 on the invoice, while the credit memo goes from 50.00 to 20.00.
    EXPECT_STREQ(inv.child_value("BalanceRemaining"), "70.00");
    EXPECT_STREQ(inv.child("LinkedTxn").child_value("TxnType"), "CreditMemo");
    EXPECT_STREQ(
        Query("CreditMemo", "TxnID", credit.child_value("TxnID")).child_value("CreditRemaining"),
        "20.00");
}

TEST_F(WriteTest, ContactsAndNotesInsideAnEntryGetTheirOwnIds) {
    pugi::xml_node c =
        Ok("<CustomerAddRq><CustomerAdd><Name>Contact Test</Name><Contacts><FirstName>Ann"
           "</FirstName></Contacts><Contacts><FirstName>Bob</FirstName></Contacts><AdditionalNotes>"
           "<Note>First call</Note></AdditionalNotes><AdditionalNotes><Note>Second call</Note>"
           "</AdditionalNotes></CustomerAdd></CustomerAddRq>");
    auto contacts = Values(c, "ContactsRet", "ListID");
    // Fatal because both contacts are indexed next.
    ASSERT_EQ(contacts.size(), 2u);
    // Contacts draw ids like list entries do, though they are stored inside the customer, and two
    // of them made by one request must not share one.
    EXPECT_NE(contacts[0], contacts[1]);
    EXPECT_FALSE(contacts[0].empty());
    // Notes are numbered within their customer, from 1 and in the order sent, unlike the contacts.
    EXPECT_EQ(Values(c, "AdditionalNotesRet", "NoteID"), (std::vector<std::string>{"1", "2"}));
    // The note was sent without a date, so the company has to fill one in.
    EXPECT_FALSE(std::string(c.child("AdditionalNotesRet").child_value("Date")).empty());
}

TEST_F(WriteTest, BillsArePaidAndPurchaseOrdersReceived) {
    // The terms matter later: a bill of this vendor that gives none takes its due date from Net
    // 15.
    pugi::xml_node vendor =
        Ok("<VendorAddRq><VendorAdd><Name>Write Supplier</Name><TermsRef>"
           "<FullName>Net 15</FullName></TermsRef></VendorAdd></VendorAddRq>");
    (void)vendor;
    pugi::xml_node po =
        Ok("<PurchaseOrderAddRq><PurchaseOrderAdd><VendorRef><FullName>Write Supplier</FullName>"
           "</VendorRef><PurchaseOrderLineAdd><ItemRef><FullName>Cable 10ft</FullName></ItemRef>"
           "<Quantity>4</Quantity><Rate>12.5</Rate></PurchaseOrderLineAdd></PurchaseOrderAdd>"
           "</PurchaseOrderAddRq>");
    // 4 x 12.5.
    EXPECT_STREQ(po.child_value("TotalAmount"), "50.00");
    EXPECT_STREQ(po.child_value("IsFullyReceived"), "false");
    // The bill links the purchase order as a whole and still gives lines of its own, and then the
    // lines it gives are what it holds: one expense of 100 and an item line of 4 x 12.5 = 50.
    pugi::xml_node bill =
        Ok(std::string("<BillAddRq><BillAdd><VendorRef><FullName>Write Supplier</FullName>"
                       "</VendorRef><TxnDate>2024-11-01</TxnDate><LinkToTxnID>") +
           po.child_value("TxnID") +
           "</LinkToTxnID><ExpenseLineAdd><AccountRef><FullName>Rent</FullName></AccountRef>"
           "<Amount>100</Amount></ExpenseLineAdd><ItemLineAdd><ItemRef><FullName>Cable 10ft"
           "</FullName></ItemRef><Quantity>4</Quantity><Cost>12.5</Cost></ItemLineAdd></BillAdd>"
           "</BillAddRq>");
    EXPECT_STREQ(bill.child_value("AmountDue"), "150.00");
    EXPECT_STREQ(bill.child_value("OpenAmount"), "150.00");
    // 15 days from 2024-11-01, by the vendor's terms.
    EXPECT_STREQ(bill.child_value("DueDate"), "2024-11-16");
    EXPECT_STREQ(bill.child("APAccountRef").child_value("FullName"), "Accounts Payable");
    EXPECT_STREQ(bill.child("LinkedTxn").child_value("TxnType"), "PurchaseOrder");
    pugi::xml_node received = Query("PurchaseOrder", "TxnID", po.child_value("TxnID"));
    EXPECT_STREQ(received.child_value("IsFullyReceived"), "true");
    // The link is stored on both sides, so each of the two records can be followed to the other.
    EXPECT_STREQ(received.child("LinkedTxn").child_value("TxnID"), bill.child_value("TxnID"));

    // A bill line taken from a purchase order's line links the two as well.
    pugi::xml_node po2 =
        Ok("<PurchaseOrderAddRq><PurchaseOrderAdd><VendorRef><FullName>Write Supplier</FullName>"
           "</VendorRef><PurchaseOrderLineAdd><ItemRef><FullName>Cable 10ft</FullName></ItemRef>"
           "<Quantity>1</Quantity><Rate>3</Rate></PurchaseOrderLineAdd></PurchaseOrderAdd>"
           "</PurchaseOrderAddRq>");
    const std::string po2Line = po2.child("PurchaseOrderLineRet").child_value("TxnLineID");
    // The link sits on the line here and not on the bill. The line id is a parameter so that one
    // unknown to the order can be tried first.
    auto lineBill = [&](const std::string& line) {
        return One(std::string("<BillAddRq><BillAdd><VendorRef><FullName>Write Supplier"
                               "</FullName></VendorRef><ItemLineAdd><ItemRef><FullName>Cable 10ft"
                               "</FullName></ItemRef><LinkToTxn><TxnID>") +
                   po2.child_value("TxnID") + "</TxnID><TxnLineID>" + line +
                   "</TxnLineID></LinkToTxn></ItemLineAdd></BillAdd></BillAddRq>");
    };
    // The order exists but has no such line, which is refused with 3120. The same order is then
    // used with success, so the failed attempt left it usable.
    EXPECT_EQ(lineBill("1-1").attribute("statusCode").as_int(), 3120);
    pugi::xml_node fromLine = lineBill(po2Line);
    EXPECT_EQ(fromLine.attribute("statusCode").as_int(), 0);
    // A link given on a line also shows on the bill's header, as a link to the whole order would.
    EXPECT_STREQ(fromLine.first_child().child("LinkedTxn").child_value("TxnID"),
                 po2.child_value("TxnID"));
    EXPECT_STREQ(Query("PurchaseOrder", "TxnID", po2.child_value("TxnID"))
                     .child("LinkedTxn")
                     .child_value("TxnType"),
                 "Bill");

    pugi::xml_node check =
        Ok(std::string("<BillPaymentCheckAddRq><BillPaymentCheckAdd><PayeeEntityRef><FullName>"
                       "Write Supplier</FullName></PayeeEntityRef><BankAccountRef><FullName>"
                       "Checking</FullName></BankAccountRef><AppliedToTxnAdd><TxnID>") +
           bill.child_value("TxnID") +
           "</TxnID><PaymentAmount>150</PaymentAmount></AppliedToTxnAdd><IsToBePrinted>false"
           "</IsToBePrinted></BillPaymentCheckAdd></BillPaymentCheckAddRq>");
    // The check's own amount was not sent; it is the sum of what it pays, here the one bill of
    // 150.
    EXPECT_STREQ(check.child_value("Amount"), "150.00");
    pugi::xml_node paidBill = Query("Bill", "TxnID", bill.child_value("TxnID"));
    EXPECT_STREQ(paidBill.child_value("OpenAmount"), "0.00");
    EXPECT_STREQ(paidBill.child_value("IsPaid"), "true");

    // A check given its number is not to be printed; the number sent again as it is keeps the
    // flag (a modification that changes other values sends it).
    for (const char* memo : {"numbered", "numbered again"}) {
        // Two passes: the first sets the number 7001, the second sends that same number again. The
        // memo differs so that each pass has something to change and can be told apart.
        SCOPED_TRACE(memo);
        // The answer replaces the check so that the second pass sends the edit sequence left by
        // the first.
        check = Ok(std::string("<BillPaymentCheckModRq><BillPaymentCheckMod><TxnID>") +
                   check.child_value("TxnID") + "</TxnID><EditSequence>" +
                   check.child_value("EditSequence") +
                   "</EditSequence><RefNumber>7001</RefNumber><Memo>" + memo +
                   "</Memo></BillPaymentCheckMod></BillPaymentCheckModRq>");
        // The stored record is queried, since a flag might be right in the answer and still not be
        // kept.
        const pugi::xml_node held = Query("BillPaymentCheck", "TxnID", check.child_value("TxnID"));
        EXPECT_STREQ(held.child_value("RefNumber"), "7001");
        EXPECT_STREQ(held.child_value("IsToBePrinted"), "false");
        EXPECT_STREQ(held.child_value("Memo"), memo);
    }

    // A payment of a bill of another vendor is refused.
    Ok("<VendorAddRq><VendorAdd><Name>Other Supplier</Name></VendorAdd></VendorAddRq>");
    pugi::xml_node other =
        One(std::string("<BillPaymentCheckAddRq><BillPaymentCheckAdd><PayeeEntityRef><FullName>"
                        "Other Supplier</FullName></PayeeEntityRef><BankAccountRef><FullName>"
                        "Checking</FullName></BankAccountRef><AppliedToTxnAdd><TxnID>") +
            bill.child_value("TxnID") +
            "</TxnID><PaymentAmount>1</PaymentAmount></AppliedToTxnAdd><IsToBePrinted>false"
            "</IsToBePrinted></BillPaymentCheckAdd></BillPaymentCheckAddRq>");
    EXPECT_EQ(other.attribute("statusCode").as_int(), 3180);
}

// An order is filled while a transaction links it: deleting the invoice that billed a sales
// order (the bill that received a purchase order) leaves it open again, while an order that
// another invoice still bills stays fully invoiced.
TEST_F(WriteTest, DeletingTheTransactionThatFilledAnOrderOpensItAgain) {
    // The lambdas return ids as strings, which makes the steps below read as a short story: order,
    // invoice, delete, ask again.
    MakeTaxedCustomer();
    auto order = [&] {
        return std::string(
            Ok("<SalesOrderAddRq><SalesOrderAdd><CustomerRef><FullName>Write Test</FullName>"
               "</CustomerRef><SalesOrderLineAdd><ItemRef><FullName>Widget</FullName></ItemRef>"
               "<Quantity>1</Quantity></SalesOrderLineAdd></SalesOrderAdd></SalesOrderAddRq>")
                .child_value("TxnID"));
    };
    // The invoice links the order as a whole but gives its own line, so the order is filled by the
    // link and not through a link to one of its lines.
    auto invoice = [&](const std::string& orderId) {
        return std::string(
            Ok("<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>Write Test</FullName>"
               "</CustomerRef><LinkToTxnID>" +
               orderId +
               "</LinkToTxnID><InvoiceLineAdd><ItemRef><FullName>Widget</FullName></ItemRef>"
               "<Quantity>1</Quantity></InvoiceLineAdd></InvoiceAdd></InvoiceAddRq>")
                .child_value("TxnID"));
    };
    auto deleted = [&](const char* kind, const std::string& id) {
        Ok(std::string("<TxnDelRq><TxnDelType>") + kind + "</TxnDelType><TxnID>" + id +
           "</TxnID></TxnDelRq>");
    };
    // Queries the order on each call, because its state is changed by transactions sent after it
    // was read.
    auto invoiced = [&](const std::string& orderId) {
        return std::string(Query("SalesOrder", "TxnID", orderId).child_value("IsFullyInvoiced"));
    };

    const std::string alone = order();
    const std::string billed = invoice(alone);
    EXPECT_EQ(invoiced(alone), "true");
    deleted("Invoice", billed);
    EXPECT_EQ(invoiced(alone), "false");
    // The order must also lose its link, or it would point to an invoice that no longer exists.
    EXPECT_FALSE(Query("SalesOrder", "TxnID", alone).child("LinkedTxn"));

    const std::string twice = order();
    const std::string first = invoice(twice);
    // This second invoice is what the part is about: it stays in place while the first is deleted,
    // so the order keeps one link and stays fully invoiced. Its id is not needed.
    invoice(twice);
    deleted("Invoice", first);
    EXPECT_EQ(invoiced(twice), "true");

    Ok("<VendorAddRq><VendorAdd><Name>Order Supplier</Name></VendorAdd></VendorAddRq>");
    // The same rule from the buying side, where the flag is IsFullyReceived and the filling
    // transaction is a bill.
    const std::string po = Ok("<PurchaseOrderAddRq><PurchaseOrderAdd><VendorRef><FullName>Order "
                              "Supplier</FullName></VendorRef><PurchaseOrderLineAdd><ItemRef>"
                              "<FullName>Widget</FullName></ItemRef><Quantity>1</Quantity>"
                              "</PurchaseOrderLineAdd></PurchaseOrderAdd></PurchaseOrderAddRq>")
                               .child_value("TxnID");
    const std::string bill =
        Ok("<BillAddRq><BillAdd><VendorRef><FullName>Order Supplier</FullName></VendorRef>"
           "<LinkToTxnID>" +
           po +
           "</LinkToTxnID><ItemLineAdd><ItemRef><FullName>Widget</FullName></ItemRef><Quantity>1"
           "</Quantity></ItemLineAdd></BillAdd></BillAddRq>")
            .child_value("TxnID");
    EXPECT_STREQ(Query("PurchaseOrder", "TxnID", po).child_value("IsFullyReceived"), "true");
    deleted("Bill", bill);
    EXPECT_STREQ(Query("PurchaseOrder", "TxnID", po).child_value("IsFullyReceived"), "false");
}

// An invoice that links a whole sales order and gives no lines takes the order's open lines,
// each counted invoiced on its order line; what an earlier invoice billed of a line is left
// out, and an order with nothing open is refused rather than billed as an empty invoice.
TEST_F(WriteTest, AnInvoiceLinkingAWholeOrderTakesItsOpenLines) {
    MakeTaxedCustomer();
    // The order's values differ from the items' own on purpose: description "Blue widget" and rate
    // 10 in place of 20, and a tax code given on the consulting line. The invoice can then be seen
    // to copy the order and not the items.
    pugi::xml_node order =
        Ok("<SalesOrderAddRq><SalesOrderAdd><CustomerRef><FullName>Write Test</FullName>"
           "</CustomerRef><SalesOrderLineAdd><ItemRef><FullName>Widget</FullName></ItemRef>"
           "<Desc>Blue widget</Desc><Quantity>3</Quantity><Rate>10</Rate></SalesOrderLineAdd>"
           "<SalesOrderLineAdd><ItemRef><FullName>Consulting</FullName></ItemRef><Quantity>2"
           "</Quantity><Rate>100</Rate><SalesTaxCodeRef><FullName>Non</FullName>"
           "</SalesTaxCodeRef></SalesOrderLineAdd></SalesOrderAdd></SalesOrderAddRq>");
    const std::string orderId = order.child_value("TxnID");
    std::vector<std::string> orderLines;
    for (pugi::xml_node l : order.children("SalesOrderLineRet"))
        orderLines.push_back(l.child_value("TxnLineID"));
    ASSERT_EQ(orderLines.size(), 2u);
    // The order is read anew on each call, so the lambda shows the line's count as it is now. An
    // index beyond the lines throws and so fails the test.
    const auto orderLine = [&](size_t i) {
        pugi::xml_node held = Query("SalesOrder", "TxnID", orderId);
        std::vector<pugi::xml_node> lines;
        for (pugi::xml_node l : held.children("SalesOrderLineRet")) lines.push_back(l);
        return lines.at(i);
    };
    // An invoice of nothing but the customer and the link. The response is returned, as the same
    // request succeeds the first time and is refused once the order is used up.
    const auto wholeOrder = [&] {
        return One(
            "<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>Write Test</FullName>"
            "</CustomerRef><LinkToTxnID>" +
            orderId + "</LinkToTxnID></InvoiceAdd></InvoiceAddRq>");
    };

    // One widget billed first through a line link.
    pugi::xml_node first =
        Ok("<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>Write Test</FullName></CustomerRef>"
           "<InvoiceLineAdd><ItemRef><FullName>Widget</FullName></ItemRef><Quantity>1</Quantity>"
           "<Rate>10</Rate><LinkToTxn><TxnID>" +
           orderId + "</TxnID><TxnLineID>" + orderLines[0] +
           "</TxnLineID></LinkToTxn></InvoiceLineAdd></InvoiceAdd></InvoiceAddRq>");
    // The link names one order line, so just that line's count goes up: 1 of 3.
    EXPECT_STREQ(orderLine(0).child_value("Invoiced"), "1");
    EXPECT_STREQ(Query("SalesOrder", "TxnID", orderId).child_value("IsFullyInvoiced"), "false");

    // The whole order then bills its remainder: 2 widgets and the consulting.
    pugi::xml_node rest = wholeOrder();
    // Fatal, with the message shown, as everything that follows reads this invoice.
    ASSERT_EQ(rest.attribute("statusCode").as_int(-1), 0)
        << rest.attribute("statusMessage").value();
    pugi::xml_node inv = rest.first_child();
    std::vector<pugi::xml_node> lines;
    for (pugi::xml_node l : inv.children("InvoiceLineRet")) lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_STREQ(lines[0].child("ItemRef").child_value("FullName"), "Widget");
    EXPECT_STREQ(lines[0].child_value("Desc"), "Blue widget");
    // 3 ordered less the 1 billed before. Copying the order line as it stands would bill that
    // widget twice.
    EXPECT_STREQ(lines[0].child_value("Quantity"), "2");
    EXPECT_STREQ(lines[0].child_value("Rate"), "10.00");
    // 2 x the order's rate of 10, so the amount is worked out anew for the open quantity and not
    // copied from the order's 30.00.
    EXPECT_STREQ(lines[0].child_value("Amount"), "20.00");
    EXPECT_STREQ(lines[1].child("ItemRef").child_value("FullName"), "Consulting");
    EXPECT_STREQ(lines[1].child_value("Amount"), "200.00");
    EXPECT_STREQ(lines[1].child("SalesTaxCodeRef").child_value("FullName"), "Non");
    // The copied line gets an id of its own; sharing the order line's would make a line id
    // ambiguous.
    EXPECT_NE(std::string(lines[0].child_value("TxnLineID")), orderLines[0]);
    // 20.00 for the widgets and 200.00 for the consulting.
    EXPECT_STREQ(inv.child_value("Subtotal"), "220.00");
    // 10 % of 20.00.
    EXPECT_STREQ(inv.child_value("SalesTaxTotal"), "2.00");  // the widgets only are taxed
    EXPECT_STREQ(inv.child("LinkedTxn").child_value("TxnID"), orderId.c_str());
    // 1 from the first invoice and 2 from this one. Lines taken through the whole-order link count
    // on the order just as those linked one by one.
    EXPECT_STREQ(orderLine(0).child_value("Invoiced"), "3");
    EXPECT_STREQ(orderLine(1).child_value("Invoiced"), "2");
    pugi::xml_node held = Query("SalesOrder", "TxnID", orderId);
    EXPECT_STREQ(held.child_value("IsFullyInvoiced"), "true");
    // Being filled by invoices is kept apart from being closed by hand.
    EXPECT_STREQ(held.child_value("IsManuallyClosed"), "false");
    // Both invoices are linked, in the order they were made, whether they linked one line or the
    // whole order.
    EXPECT_EQ(Values(held, "LinkedTxn", "TxnID"),
              (std::vector<std::string>{first.child_value("TxnID"), inv.child_value("TxnID")}));

    // Nothing is left: the order is refused, not billed as an empty invoice.
    EXPECT_EQ(wholeOrder().attribute("statusCode").as_int(), 3180);

    // The invoice keeps its lines through a memo-only modification.
    pugi::xml_node memo =
        Ok(std::string("<InvoiceModRq><InvoiceMod><TxnID>") + inv.child_value("TxnID") +
           "</TxnID><EditSequence>" + inv.child_value("EditSequence") +
           "</EditSequence><Memo>Billed in full</Memo></InvoiceMod></InvoiceModRq>");
    // The order has nothing open by now, so taking its lines anew on this change would find none.
    // The stored lines have to stay.
    EXPECT_EQ(Values(memo, "InvoiceLineRet", "Amount"),
              (std::vector<std::string>{"20.00", "200.00"}));

    // Deleting every invoice of the order opens its lines again.
    for (const std::string& id :
         {std::string(first.child_value("TxnID")), std::string(inv.child_value("TxnID"))}) {
        Ok("<TxnDelRq><TxnDelType>Invoice</TxnDelType><TxnID>" + id + "</TxnID></TxnDelRq>");
    }
    // With both invoices gone the count is absent and not "0", which reads as an empty string
    // here.
    EXPECT_STREQ(orderLine(0).child_value("Invoiced"), "");
    EXPECT_STREQ(Query("SalesOrder", "TxnID", orderId).child_value("IsFullyInvoiced"), "false");
}

// An estimate counts nothing invoiced: an invoice linking it takes every line; a line the
// order closed by hand is not taken; a bill and an item receipt linking a whole purchase
// order take what is still to receive, at the order's rate as their cost.
TEST_F(WriteTest, WholeEstimatesAndPurchaseOrdersGiveTheirLines) {
    MakeTaxedCustomer();
    const std::string estimate =
        Ok("<EstimateAddRq><EstimateAdd><CustomerRef><FullName>Write Test</FullName>"
           "</CustomerRef><EstimateLineAdd><ItemRef><FullName>Consulting</FullName></ItemRef>"
           "<Quantity>4</Quantity><Rate>50</Rate></EstimateLineAdd></EstimateAdd>"
           "</EstimateAddRq>")
            .child_value("TxnID");
    // Two rounds, because the first invoice must not use the estimate up: the second still gets
    // the full quantity of 4 and 4 x 50 = 200.00.
    for (int i = 0; i < 2; ++i) {
        pugi::xml_node inv =
            Ok("<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>Write Test</FullName>"
               "</CustomerRef><LinkToTxnID>" +
               estimate + "</LinkToTxnID></InvoiceAdd></InvoiceAddRq>");
        EXPECT_EQ(Values(inv, "InvoiceLineRet", "Quantity"), (std::vector<std::string>{"4"}));
        EXPECT_STREQ(inv.child_value("Subtotal"), "200.00");
    }

    Ok("<VendorAddRq><VendorAdd><Name>Order Supplier</Name></VendorAdd></VendorAddRq>");
    // Two lines, so that one can be closed by hand and the other received in two parts: 2 of the 5
    // widgets by an item receipt and the rest by a bill.
    pugi::xml_node po =
        Ok("<PurchaseOrderAddRq><PurchaseOrderAdd><VendorRef><FullName>Order Supplier"
           "</FullName></VendorRef><PurchaseOrderLineAdd><ItemRef><FullName>Widget</FullName>"
           "</ItemRef><Quantity>5</Quantity><Rate>4</Rate></PurchaseOrderLineAdd>"
           "<PurchaseOrderLineAdd><ItemRef><FullName>Consulting</FullName></ItemRef><Quantity>1"
           "</Quantity><Rate>30</Rate></PurchaseOrderLineAdd></PurchaseOrderAdd>"
           "</PurchaseOrderAddRq>");
    const std::string poId = po.child_value("TxnID");
    std::vector<pugi::xml_node> poLines;
    for (pugi::xml_node l : po.children("PurchaseOrderLineRet")) poLines.push_back(l);
    // Fatal because both lines are indexed below. They stay readable after the order's variable is
    // given the modified record, since the fixture keeps the earlier document.
    ASSERT_EQ(poLines.size(), 2u);
    // The second line closed by hand; two widgets received through a line link.
    po = Ok("<PurchaseOrderModRq><PurchaseOrderMod><TxnID>" + poId + "</TxnID><EditSequence>" +
            po.child_value("EditSequence") + "</EditSequence><PurchaseOrderLineMod><TxnLineID>" +
            poLines[0].child_value("TxnLineID") +
            "</TxnLineID></PurchaseOrderLineMod>"
            "<PurchaseOrderLineMod><TxnLineID>" +
            poLines[1].child_value("TxnLineID") +
            "</TxnLineID><IsManuallyClosed>true</IsManuallyClosed></PurchaseOrderLineMod>"
            "</PurchaseOrderMod></PurchaseOrderModRq>");
    Ok("<ItemReceiptAddRq><ItemReceiptAdd><VendorRef><FullName>Order Supplier</FullName>"
       "</VendorRef><ItemLineAdd><ItemRef><FullName>Widget</FullName></ItemRef><Quantity>2"
       "</Quantity><LinkToTxn><TxnID>" +
       poId + "</TxnID><TxnLineID>" + poLines[0].child_value("TxnLineID") +
       "</TxnLineID></LinkToTxn></ItemLineAdd></ItemReceiptAdd></ItemReceiptAddRq>");
    // Links the order and gives no line, so its lines can come from nowhere but the order.
    pugi::xml_node bill =
        Ok("<BillAddRq><BillAdd><VendorRef><FullName>Order Supplier</FullName></VendorRef>"
           "<LinkToTxnID>" +
           poId + "</LinkToTxnID></BillAdd></BillAddRq>");
    // 5 ordered less 2 received leaves 3. The consulting line was closed by hand and is not taken,
    // although nothing of it was received.
    EXPECT_EQ(Values(bill, "ItemLineRet", "Quantity"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(Values(bill, "ItemLineRet", "Cost"), (std::vector<std::string>{"4.00"}));
    // 3 x 4.00: the order's Rate became the bill line's Cost.
    EXPECT_STREQ(bill.child_value("AmountDue"), "12.00");
    pugi::xml_node received = Query("PurchaseOrder", "TxnID", poId);
    // 2 from the receipt and 3 from the bill. The closed line has no count, shown as an empty
    // string.
    EXPECT_EQ(Values(received, "PurchaseOrderLineRet", "ReceivedQuantity"),
              (std::vector<std::string>{"5", ""}));
    // The order counts as received although its consulting never came: a line closed by hand no
    // longer holds it open.
    EXPECT_STREQ(received.child_value("IsFullyReceived"), "true");
    // With nothing left to receive, a receipt for the whole order is refused, like an invoice for
    // a sales order that is used up.
    EXPECT_EQ(One("<ItemReceiptAddRq><ItemReceiptAdd><VendorRef><FullName>Order Supplier"
                  "</FullName></VendorRef><LinkToTxnID>" +
                  poId + "</LinkToTxnID></ItemReceiptAdd></ItemReceiptAddRq>")
                  .attribute("statusCode")
                  .as_int(),
              3180);
}

// A text holding a character reference that names no character is refused with a status,
// whatever the parser would have made of it; nothing is stored.
TEST_F(WriteTest, TextsThatNameNoCharacterAreRefused) {
    // The first two are one number in hex and decimal, one past the last code point, U+10FFFF; the
    // third lies further out. 0xD800 is a surrogate, which is no character by itself, and 0 is not
    // allowed in XML.
    for (const char* reference : {"&#x110000;", "&#1114112;", "&#x1010000;", "&#xD800;", "&#0;"}) {
        SCOPED_TRACE(reference);
        // The reference sits between plain words, so a name cut short or with the reference
        // dropped would still be a usable name. That makes it worth refusing outright.
        const std::string name = std::string("Bad ") + reference + " name";
        pugi::xml_node rs = One("<CustomerAddRq><CustomerAdd><Name>" + name +
                                "</Name></CustomerAdd></CustomerAddRq>");
        EXPECT_EQ(rs.attribute("statusCode").as_int(), 3090);
        EXPECT_NE(std::string(rs.attribute("statusMessage").value()).find("\"Name\""),
                  std::string::npos);
        // Searches by the start of the name, so a customer stored with any rendering of the
        // reference would be found.
        EXPECT_EQ(Count("<CustomerQueryRq><NameFilter><MatchCriterion>StartsWith"
                        "</MatchCriterion><Name>Bad </Name></NameFilter></CustomerQueryRq>"),
                  0);
    }
    // Within an aggregate, and in a modification.
    pugi::xml_node c =
        Ok("<CustomerAddRq><CustomerAdd><Name>Good &#x10FFFF; name</Name>"
           "</CustomerAdd></CustomerAddRq>");
    // U+10FFFF is the highest code point and therefore taken. The four bytes are its UTF-8 form,
    // so the reference was turned into the character itself.
    EXPECT_STREQ(c.child_value("Name"), "Good \xF4\x8F\xBF\xBF name");
    pugi::xml_node rs =
        One(std::string("<CustomerModRq><CustomerMod><ListID>") + c.child_value("ListID") +
            "</ListID><EditSequence>" + c.child_value("EditSequence") +
            "</EditSequence><BillAddress><Addr1>&#x110000;</Addr1></BillAddress>"
            "</CustomerMod></CustomerModRq>");
    EXPECT_EQ(rs.attribute("statusCode").as_int(), 3090);
    // The message names the field within the address and not the address itself.
    EXPECT_NE(std::string(rs.attribute("statusMessage").value()).find("\"Addr1\""),
              std::string::npos);
    // Bytes that are not UTF-8 are refused as the malformed document they make.
    EXPECT_THROW(Send("<CustomerAddRq><CustomerAdd><Name>Bad \xC3\x28</Name></CustomerAdd>"
                      "</CustomerAddRq>"),
                 com::ComError);
}

TEST_F(WriteTest, InventoryAdjustmentsAndBuildsWorkFromQuantitiesOnHand) {
    pugi::xml_node part = MakeGear();
    EXPECT_STREQ(part.child_value("AverageCost"), "2.00");
    // Gives the new quantity and not a difference, so the company has to work the difference out
    // from what is on hand: 8 - 5 = 3.
    pugi::xml_node adj =
        Ok("<InventoryAdjustmentAddRq><InventoryAdjustmentAdd><AccountRef><FullName>Cost of Goods "
           "Sold</FullName></AccountRef><InventoryAdjustmentLineAdd><ItemRef><FullName>Gear"
           "</FullName></ItemRef><QuantityAdjustment><NewQuantity>8</NewQuantity>"
           "</QuantityAdjustment></InventoryAdjustmentLineAdd></InventoryAdjustmentAdd>"
           "</InventoryAdjustmentAddRq>");
    pugi::xml_node line = adj.child("InventoryAdjustmentLineRet");
    EXPECT_STREQ(line.child_value("QuantityDifference"), "3");
    // 3 x the average cost of 2.00.
    EXPECT_STREQ(line.child_value("ValueDifference"), "6.00");
    EXPECT_TRUE(line.child("TxnLineID"));

    MakeGearbox();
    // The %s is a plain marker that the lambda below swaps for further elements; it is not a
    // printf format.
    const std::string build =
        "<BuildAssemblyAddRq><BuildAssemblyAdd><ItemInventoryAssemblyRef><FullName>Gearbox"
        "</FullName></ItemInventoryAssemblyRef><QuantityToBuild>3</QuantityToBuild>%s"
        "</BuildAssemblyAdd></BuildAssemblyAddRq>";
    // Works on a copy, so the template can be used again. An empty text takes the marker out and
    // sends the request without the extra element.
    auto with = [&](const std::string& extra) {
        std::string r = build;
        r.replace(r.find("%s"), 2, extra);
        return r;
    };
    EXPECT_EQ(One(with("")).attribute("statusCode").as_int(), 3180);  // 5 gears make 2
    // The same build as the refused one: with this flag a shortage gives a stored build marked as
    // pending in place of an error.
    pugi::xml_node pending = Ok(with("<MarkPendingIfRequired>true</MarkPendingIfRequired>"));
    EXPECT_STREQ(pending.child_value("IsPending"), "true");
    EXPECT_STREQ(pending.child_value("QuantityCanBuild"), "2");
    // 3 gearboxes of 2 gears each. The need is that of the build asked for, not of the part that
    // could be made.
    EXPECT_STREQ(pending.child("ComponentItemLineRet").child_value("QuantityNeeded"), "6");
}

TEST_F(WriteTest, ListDeletionsRefuseEntriesInUse) {
    pugi::xml_node cls = Ok("<ClassAddRq><ClassAdd><Name>Temporary</Name></ClassAdd></ClassAddRq>");
    pugi::xml_node del = One(std::string("<ListDelRq><ListDelType>Class</ListDelType><ListID>") +
                             cls.child_value("ListID") + "</ListID></ListDelRq>");
    EXPECT_EQ(del.attribute("statusCode").as_int(), 0);
    // A deletion's answer holds its values directly in the response with no record element around
    // them, so they are read from the response itself, which One returns and Ok would step past.
    EXPECT_STREQ(del.child_value("ListDelType"), "Class");
    EXPECT_STREQ(del.child_value("FullName"), "Temporary");
    EXPECT_TRUE(del.child("TimeDeleted"));
    // The class can no longer be found by name; status 500 says nothing matched.
    EXPECT_EQ(One("<ClassQueryRq><FullName>Temporary</FullName></ClassQueryRq>")
                  .attribute("statusCode")
                  .as_int(),
              500);
    // The deletion is also listed for clients that catch up later. Other deleted classes may be
    // listed beside it, so it is searched for by id.
    bool listed = false;
    for (auto r : testing::Records(
             One("<ListDeletedQueryRq><ListDelType>Class</ListDelType></ListDeletedQueryRq>"))) {
        listed = listed || cls.child_value("ListID") == std::string(r.child_value("ListID"));
    }
    EXPECT_TRUE(listed);

    // "Consulting" is on invoices, "Checking" has sub-entries or use; both stay.
    pugi::xml_node item =
        Ok("<ItemServiceQueryRq><FullName>Consulting</FullName>"
           "</ItemServiceQueryRq>");
    pugi::xml_node inUse = One(std::string("<ListDelRq><ListDelType>ItemService</ListDelType>"
                                           "<ListID>") +
                               item.child_value("ListID") + "</ListID></ListDelRq>");
    // Deleting an item that transactions name would leave them pointing at nothing, so it is
    // refused with 3170 and the message names the entry.
    EXPECT_EQ(inUse.attribute("statusCode").as_int(), 3170);
    EXPECT_NE(std::string(inUse.attribute("statusMessage").value()).find("\"Consulting\""),
              std::string::npos);
    // The refused deletion has to leave the item in the list.
    EXPECT_EQ(One("<ItemServiceQueryRq><FullName>Consulting</FullName></ItemServiceQueryRq>")
                  .attribute("statusCode")
                  .as_int(),
              0);
}

TEST_F(WriteTest, DataExtensionValuesComeAndGoWithoutMovingTheRecord) {
    pugi::xml_node c =
        Ok("<CustomerAddRq><CustomerAdd><Name>Ext Test</Name></CustomerAdd></CustomerAddRq>");
    // The customer is named by its full name, so the request needs no id from the add.
    const std::string target =
        "<ListDataExtType>Customer</ListDataExtType><ListObjRef><FullName>Ext Test</FullName>"
        "</ListObjRef>";
    // Builds the request for Add, Mod or Del from one pattern, as the three differ in their
    // element names and in the value, which a Del does not carry.
    auto ext = [&](const std::string& mode, const std::string& name, const std::string& value) {
        std::string v = mode == "Del" ? "" : "<DataExtValue>" + value + "</DataExtValue>";
        return One("<DataExt" + mode + "Rq><DataExt" + mode + "><OwnerID>0</OwnerID><DataExtName>" +
                   name + "</DataExtName>" + target + v + "</DataExt" + mode + "></DataExt" + mode +
                   "Rq>");
    };
    pugi::xml_node added = ext("Add", "Region", "West");
    EXPECT_EQ(added.attribute("statusCode").as_int(), 0);
    EXPECT_STREQ(added.child("DataExtRet").child_value("DataExtType"), "STR255TYPE");
    // An add does not overwrite: once the record has a value for the field, changing it takes a
    // Mod.
    EXPECT_EQ(ext("Add", "Region", "East").attribute("statusCode").as_int(), 3180);
    EXPECT_EQ(ext("Mod", "Region", "East").attribute("statusCode").as_int(), 0);
    // A value needs a field that is defined already; an unknown name is refused and not created on
    // the way.
    EXPECT_EQ(ext("Add", "No Such Field", "x").attribute("statusCode").as_int(), 3120);
    // The field's type is STR255TYPE and the text has 256 characters, one too many. The query
    // below still finds "East", so the refused value was not stored in part.
    EXPECT_EQ(ext("Mod", "Region", std::string(256, 'x')).attribute("statusCode").as_int(), 3070);
    pugi::xml_node withValue = Query("Customer", "ListID", c.child_value("ListID"));
    EXPECT_STREQ(withValue.child("DataExtRet").child_value("DataExtValue"), "East");
    // Values of such fields are kept beside the record: a client's edit sequence stays good after
    // they change.
    EXPECT_STREQ(withValue.child_value("EditSequence"), c.child_value("EditSequence"));
    pugi::xml_node gone = ext("Del", "Region", "");
    EXPECT_EQ(gone.attribute("statusCode").as_int(), 0);
    EXPECT_STREQ(gone.child("DataExtDelRet").child_value("DataExtName"), "Region");
    EXPECT_FALSE(Query("Customer", "ListID", c.child_value("ListID")).child("DataExtRet"));
    // The value is gone already, so there is nothing for a second Del to remove.
    EXPECT_EQ(ext("Del", "Region", "").attribute("statusCode").as_int(), 3120);
}

TEST_F(WriteTest, OnErrorDecidesWhatHappensAfterAFailure) {
    struct Case {
        const char* onError;
        size_t responses;
        // Whether the class added before the failing request and the one after it exist once the
        // message set is done.
        bool firstKept, lastKept;
    };
    // Three requests are sent, the second of which fails. Stopping answers the first two and never
    // runs the third; continuing answers all three; rolling back also stops after the second and
    // takes back the first.
    const Case cases[] = {{"stopOnError", 2, true, false},
                          {"continueOnError", 3, true, true},
                          {"rollbackOnError", 2, false, false}};
    // The cases share one company, so the round is part of the names; otherwise a class kept by
    // one case would clash with the next case's add.
    int round = 0;
    for (const Case& c : cases) {
        // The first name is complete before the second increments the counter, so both carry the
        // same round.
        std::string a = "First " + std::to_string(round), b = "Last " + std::to_string(round++);
        auto rs = Send("<ClassAddRq requestID=\"1\"><ClassAdd><Name>" + a +
                           "</Name></ClassAdd></ClassAddRq>"
                           "<ClassAddRq requestID=\"2\"><ClassAdd><Name>0123456789012345678901"
                           "234567890123456789</Name></ClassAdd></ClassAddRq>"
                           "<ClassAddRq requestID=\"3\"><ClassAdd><Name>" +
                           b + "</Name></ClassAdd></ClassAddRq>",
                       c.onError);
        // Fatal, because the responses are indexed below.
        ASSERT_EQ(rs.size(), c.responses) << c.onError;
        EXPECT_EQ(rs[1].attribute("statusCode").as_int(), 3070);
        // Asks the company itself in a new message set, so the answer does not depend on what the
        // tested set claimed.
        auto exists = [&](const std::string& name) {
            return One("<ClassQueryRq><FullName>" + name + "</FullName></ClassQueryRq>")
                       .attribute("statusCode")
                       .as_int() == 0;
        };
        EXPECT_EQ(exists(a), c.firstKept) << c.onError;
        EXPECT_EQ(exists(b), c.lastKept) << c.onError;
        if (!c.firstKept) {
            // The undone add says so rather than showing a record that is not there.
            EXPECT_EQ(rs[0].attribute("statusCode").as_int(), 3180);
            // Searching backwards from position 0 can match nowhere but at the start, so this
            // checks how the message begins and leaves the rest open.
            EXPECT_EQ(std::string(rs[0].attribute("statusMessage").value())
                          .rfind("There was an error when saving a Class.", 0),
                      0u);
            // The rewritten answer still carries the id of its own request, so a client can tell
            // which add was undone.
            EXPECT_STREQ(rs[0].attribute("requestID").value(), "1");
            EXPECT_FALSE(rs[0].first_child());
        }
    }
}

TEST_F(WriteTest, AMessageSetThatBreaksTheDefinitionsChangesNothing) {
    // The first request is valid and the second holds an element, Colour, which the definitions do
    // not know. The set is checked as a whole before any of it runs, so the valid request must not
    // be carried out either.
    std::string document = testing::Envelope(
        "<ClassAddRq><ClassAdd><Name>Never</Name></ClassAdd></ClassAddRq>"
        "<ClassAddRq><ClassAdd><Name>Bad</Name><Colour>red</Colour></ClassAdd></ClassAddRq>");
    try {
        // Sent through the session directly, because a failure of this kind comes as an exception
        // and not as a status in an answer to parse.
        session_->Send(document);
        ADD_FAILURE() << "a parse error was expected";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, sdk::kParseError);
    }
    // Had the requests been run one by one, "Never" would exist by now.
    EXPECT_EQ(One("<ClassQueryRq><FullName>Never</FullName></ClassQueryRq>")
                  .attribute("statusCode")
                  .as_int(),
              500);
}

// Two sessions write to the same company file at the same time. Ids must be drawn so that neither
// writer gets one the other has used, and no add may be lost.
TEST_F(WriteTest, WritersInSeveralSessionsGetDistinctIds) {
    // One list per thread, so neither needs a lock to fill its own.
    std::vector<std::string> ids[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            // Each thread opens its own session and parses into its own documents. The fixture's
            // helpers would have both threads adding to the same deque of documents, which is not
            // guarded.
            testing::Session s(path_);
            for (int i = 0; i < 25; ++i) {
                pugi::xml_document d;
                d.load_string(s.Send(testing::Envelope("<ClassAddRq><ClassAdd><Name>T" +
                                                       std::to_string(t) + "-" + std::to_string(i) +
                                                       "</Name></ClassAdd></ClassAddRq>"))
                                  .c_str());
                pugi::xml_node rs = d.child("QBXML").child("QBXMLMsgsRs").first_child();
                // A failed add is left out and not reported here; it shows up as a list shorter
                // than 25 once the threads are done.
                if (rs.attribute("statusCode").as_int(-1) == 0) {
                    ids[t].push_back(rs.first_child().child_value("ListID"));
                }
            }
        });
    }
    // The lists may be read only after both threads have ended.
    for (auto& th : threads) th.join();
    std::set<std::string> all(ids[0].begin(), ids[0].end());
    all.insert(ids[1].begin(), ids[1].end());
    EXPECT_EQ(ids[0].size(), 25u);
    EXPECT_EQ(ids[1].size(), 25u);
    // Fewer than 50 in the merged set would mean that the two writers shared an id.
    EXPECT_EQ(all.size(), 50u);
    // Distinct ids in the answers do not prove that the records were kept, so the stored classes
    // are counted by each thread's name prefix.
    for (const char* prefix : {"T0-", "T1-"}) {
        EXPECT_EQ(Count(std::string("<ClassQueryRq><NameFilter><MatchCriterion>StartsWith"
                                    "</MatchCriterion><Name>") +
                        prefix + "</Name></NameFilter></ClassQueryRq>"),
                  25);
    }
}

// Passing the edition on is enough to run the whole fixture against the Canadian company: SetUp
// copies that one, Send uses version 3.0 and Query looks up that edition's requests.
class CanadianWriteTest : public WriteTest {
  protected:
    CanadianWriteTest() : WriteTest(qbxml::Edition::Canada) {}
};

// Province stands here where the US tests send State, so a field known to one edition has to be
// accepted, stored and answered by it.
TEST_F(CanadianWriteTest, AddsKeepTheEditionsOwnFields) {
    pugi::xml_node c =
        Ok("<CustomerAddRq><CustomerAdd><Name>Maple Test</Name><BillAddress><City>Ottawa</City>"
           "<Province>ON</Province></BillAddress></CustomerAdd></CustomerAddRq>");
    EXPECT_STREQ(c.child("BillAddress").child_value("Province"), "ON");
    pugi::xml_node inv =
        Ok("<InvoiceAddRq><InvoiceAdd><CustomerRef><FullName>Maple Test</FullName></CustomerRef>"
           "<InvoiceLineAdd><ItemRef><FullName>Consulting</FullName></ItemRef><Quantity>2"
           "</Quantity><Rate>50</Rate></InvoiceLineAdd></InvoiceAdd></InvoiceAddRq>");
    // 2 x 50. The balance equals the subtotal, as no tax is added to this invoice.
    EXPECT_STREQ(inv.child_value("Subtotal"), "100.00");
    EXPECT_STREQ(inv.child_value("BalanceRemaining"), "100.00");
    // The US invoices answer a SalesTaxTotal; this edition's record must not gain the element just
    // because the totals are worked out.
    EXPECT_FALSE(inv.child("SalesTaxTotal"));
    // The invoice was sent without an address, so it is copied from the customer, with the
    // edition's own field included.
    EXPECT_STREQ(inv.child("BillAddress").child_value("Province"), "ON");
}

}  // namespace
}  // namespace corvalin::company
