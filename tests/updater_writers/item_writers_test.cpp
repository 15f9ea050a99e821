// The item writers: every kind added through the update run, with documents that name new
// items by their temporary keys, and the checks the item writers make before sending.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/items_master.h"
#include "updater/common/updater_errors.h"
#include "updater/common/writer_registry.h"

namespace corvalin::updater {
namespace {

using testing::WritersTest;
using Rows = std::vector<std::vector<std::string>>;

// Each test writes rows with a Status into the mirror, runs a writer or the whole update, then
// compares the mirror with what the company answers to a query. The comparison goes through the
// company itself because a key or status in the mirror alone would not show that the item was
// really made there.
class ItemWritersTest : public WritersTest {
  protected:
    // The connection has to be open and handed to the master before the lookups below, since Query
    // builds its requests on company_.
    void SetUp() override {
        WritersTest::SetUp();
        company_ = testing::OpenSharedCompany();
        master().SetQBConnection(company_);
        // Accounts and the vendor are looked up by type instead of being written into the tests,
        // so the rows name entries that this company really holds. Name takes the first match and
        // ignores the rest.
        income_ = Name("AccountQueryRq", "AccountType", "Income");
        expense_ = Name("AccountQueryRq", "AccountType", "Expense");
        cogs_ = Name("AccountQueryRq", "AccountType", "CostOfGoodsSold");
        asset_ = Name("AccountQueryRq", "AccountType", "OtherCurrentAsset");
        fixedAsset_ = Name("AccountQueryRq", "AccountType", "FixedAsset");
        vendor_ = Name("VendorQueryRq");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
        // empty reference, which would fail later as a confusing row error.
        ASSERT_FALSE(income_.empty() || expense_.empty() || cogs_.empty() || asset_.empty() ||
                     fixedAsset_.empty() || vendor_.empty());
    }

    // The first answer of a query, filtered on one element.
    pugi::xml_document Query(const char* request, const char* filter, const std::string& value,
                             bool lines = false) {
        // The filter goes in before IncludeLineItems because qbXML fixes the order of elements
        // inside a request. A null filter leaves the query unfiltered and value unused.
        accounting::XMLBuilder query(company_);
        query.BeginRequest(request, "", "", "");
        if (filter) query.AddElement(filter, value);
        if (lines) query.AddElement("IncludeLineItems", "true");
        query.EndRequest(request);
        const auto answer = query.Send();
        pugi::xml_document doc;
        // The response element is taken by position, so one path serves every query whatever its
        // Rs element is called. Its first child is the first record.
        pugi::xml_node rs = answer->document_element().child("QBXMLMsgsRs").first_child();
        // The record is copied into a document of its own because the answer is local to this
        // method and node handles into it must not outlive it. With no record the document stays
        // empty, and pugixml then gives null nodes and empty strings instead of failing.
        if (rs.first_child()) doc.append_copy(rs.first_child());
        return doc;
    }
    // Kinds with a hierarchy answer with FullName, such as "Parent:Child", and that is what the
    // _FullName columns need. Kinds without one, such as vendors, have only Name, so that is the
    // fallback. No match gives an empty string.
    std::string Name(const char* request, const char* filter = nullptr, const char* value = "") {
        const pugi::xml_document doc = Query(request, filter, value);
        const std::string full = doc.first_child().child_value("FullName");
        return full.empty() ? doc.first_child().child_value("Name") : full;
    }
    // The company's item of that ListID: its kind ("ItemServiceRet") and record.
    pugi::xml_document Item(const std::string& listId) {
        // ItemQueryRq searches across item kinds, so the name of the returned element tells which
        // kind the key belongs to. The deletion test relies on an empty document for a key that is
        // gone.
        return Query("ItemQueryRq", "ListID", listId);
    }

    // An item writer as the update run reaches it: through ItemsMaster, fixed assets
    // through DatabaseMaster.
    std::shared_ptr<EntityWriter> ItemWriter(const std::string& name) {
        // Six names are matched here and any other goes on to Writer, which is how
        // "DoItemFixedAsset" gets its writer.
        auto items = master().ItemsMaster();
        if (name == "DoItemInventory") return items->DoItemInventory();
        if (name == "DoItemNonInventory") return items->DoItemNonInventory();
        if (name == "DoItemService") return items->DoItemService();
        if (name == "DoItemOtherCharge") return items->DoItemOtherCharge();
        if (name == "DoItemDiscount") return items->DoItemDiscount();
        if (name == "DoItemAssembly") return items->DoItemAssembly();
        return Writer(name.c_str());
    }

    // These hold names, not ListIDs, so they may be bound only to _FullName columns.
    std::string income_, expense_, cogs_, asset_, fixedAsset_, vendor_;
};

// All rows are inserted first and sent by a single run, so the test also covers the order of the
// writers: an item must have its company key before the assembly, receipt or bill that names it
// goes out.
TEST_P(ItemWritersTest, UpdateAllAddsEveryKindAndTheDocumentsNamingThem) {
    // The update run reaches a writer for every item table.
    for (const char* name :
         {"DoItemInventory", "DoItemNonInventory", "DoItemService", "DoItemOtherCharge",
          "DoItemDiscount", "DoItemAssembly", "DoItemFixedAsset"}) {
        // EXPECT rather than ASSERT lets the loop go on and report every table without a writer in
        // one run.
        EXPECT_TRUE(ItemWriter(name)) << name;
    }
    // An inventory item carries its accounts and prices in its own row and needs no detail row,
    // unlike the non-inventory, service and other charge items below.
    mirror().Exec(
        "INSERT INTO iteminventory (ListID, Status, Name, IsActive, AssetAccountRef_FullName, "
        "COGSAccountRef_FullName, IncomeAccountRef_FullName, SalesPrice, PurchaseCost, "
        "QuantityOnHand) VALUES ('T-INV', 'ADD', 'rt part', '1', ?, ?, ?, '12.5', '4', '3')",
        {asset_, cogs_, income_});
    mirror().Exec(
        "INSERT INTO itemnoninventory (ListID, Status, Name, IsActive) "
        "VALUES ('T-NON', 'ADD', 'rt widget', '1')");
    // A detail row belongs to its item through IDKEY, which holds the item's temporary key here.
    // When the item gets its company key this value has to change too, or the detail is orphaned.
    mirror().Exec(
        "INSERT INTO salesandpurchasedetail (IDKEY, SalesDesc, SalesPrice, PurchaseCost, "
        "ExpenseAccountRef_FullName, IncomeAccountRef_FullName, PrefVendorRef_FullName) "
        "VALUES ('T-NON', 'widget', '4', '2', ?, ?, ?)",
        {expense_, income_, vendor_});
    mirror().Exec(
        "INSERT INTO itemservice (ListID, Status, Name, IsActive) "
        "VALUES ('T-SVC', 'ADD', 'rt labour', '1')");
    mirror().Exec(
        "INSERT INTO itemothercharge (ListID, Status, Name, IsActive) "
        "VALUES ('T-OC', 'ADD', 'rt freight', '1')");
    // Each row fills one of the two price columns and leaves the other NULL: '30' as Price for the
    // service, '10' as PricePercent for the other charge. The checks near the end read back both
    // forms.
    mirror().Exec(
        "INSERT INTO salesorpurchasedetail (IDKEY, Price, PricePercent, AccountRef_FullName) "
        "VALUES ('T-SVC', '30', NULL, ?), ('T-OC', NULL, '10', ?)",
        {income_, income_});
    mirror().Exec(
        "INSERT INTO itemdiscount (ListID, Status, Name, IsActive, AccountRef_FullName, "
        "DiscountRate, ItemDesc) VALUES ('T-DSC', 'ADD', 'rt promo', '1', ?, '5', 'promo')",
        {income_});
    // The assembly's component is the new inventory item, named by its temporary key.
    mirror().Exec(
        "INSERT INTO iteminventoryassembly (ListID, Status, Name, IsActive, "
        "AssetAccountRef_FullName, COGSAccountRef_FullName, IncomeAccountRef_FullName, "
        "SalesPrice) VALUES ('T-ASM', 'ADD', 'rt kit', '1', ?, ?, ?, '40')",
        {asset_, cogs_, income_});
    // The company does not know 'T-INV', so this line can be sent only after the inventory item
    // was added and its new key written here.
    mirror().Exec(
        "INSERT INTO iteminventoryassemblylinedetail (IDKEY, ItemInventoryRef_ListID, Quantity) "
        "VALUES ('T-ASM', 'T-INV', '2')");
    // AcquiredAs is in lower case here, while the bar code test writes 'New'. Both runs must end
    // without error rows, so the writer has to take either spelling.
    mirror().Exec(
        "INSERT INTO itemfixedasset (ListID, Status, Name, IsActive, AssetAccountRef_FullName, "
        "AcquiredAs, PurchaseDesc, PurchaseDate, PurchaseCost) "
        "VALUES ('T-FA', 'ADD', 'rt van', '1', ?, 'new', 'van', '2026-01-05', '9000')",
        {fixedAsset_});
    // Documents naming new items by their temporary keys.
    mirror().Exec(
        "INSERT INTO salesreceipt (TxnID, Status, Memo) VALUES ('SR-1', 'ADD', 'rt sale')");
    // The amount agrees with the service's price: a quantity of 2 at 30 makes 60. The item is
    // named only by its temporary key, with no full name to fall back on.
    mirror().Exec(
        "INSERT INTO salesreceiptlinedetail (IDKEY, ItemRef_ListID, Quantity, Amount) "
        "VALUES ('SR-1', 'T-SVC', '2', '60')");
    mirror().Exec(
        "INSERT INTO bill (TxnID, Status, VendorRef_FullName, Memo) "
        "VALUES ('B-1', 'ADD', ?, 'rt bill')",
        {vendor_});
    // The bill line names the non-inventory item in the same way, at the cost of 2 given in its
    // detail row.
    mirror().Exec(
        "INSERT INTO txnitemlinedetail (IDKEY, TxnLineID, ItemRef_ListID, Quantity, Cost) "
        "VALUES ('B-1', 'L1', 'T-NON', '5', '2')");

    // A clean run returns false and leaves the error table empty. The ASSERT stops the test
    // otherwise, since the key checks below would only repeat the failure, and comparing with an
    // empty Rows prints the offending rows.
    EXPECT_FALSE(master().UpdateAll());
    ASSERT_EQ(ErrorRows(), Rows{});

    // One line for each item added above: where its row is, the key it started with, the element
    // the company must answer with, and its name.
    struct Case {
        const char* table;
        const char* temporary;
        const char* kind;
        const char* name;
    };
    const Case cases[] = {
        {"iteminventory", "T-INV", "ItemInventoryRet", "rt part"},
        {"itemnoninventory", "T-NON", "ItemNonInventoryRet", "rt widget"},
        {"itemservice", "T-SVC", "ItemServiceRet", "rt labour"},
        {"itemothercharge", "T-OC", "ItemOtherChargeRet", "rt freight"},
        {"itemdiscount", "T-DSC", "ItemDiscountRet", "rt promo"},
        {"iteminventoryassembly", "T-ASM", "ItemInventoryAssemblyRet", "rt kit"},
        {"itemfixedasset", "T-FA", "ItemFixedAssetRet", "rt van"},
    };
    // Maps each temporary key to the key the company gave, for example "T-SVC" to the service's
    // ListID. The loop fills it and the checks on details, lines and documents read from it, so
    // they must come after.
    std::map<std::string, std::string> keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The row is found by name because its ListID is the value that should have changed.
        const std::string key = mirror().Value(
            "SELECT ListID FROM " + std::string(c.table) + " WHERE Name = ?", {c.name});
        EXPECT_NE(key, c.temporary);
        // There is no WHERE clause, which works because this test puts exactly one row into each
        // of these tables.
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + std::string(c.table)), "DOWNLOADED");
        // Looking the key up in the company shows that it is the company's own. A key that was
        // merely different from the temporary one would pass the check above but find no item
        // here.
        const pugi::xml_document item = Item(key);
        EXPECT_EQ(std::string(item.first_child().name()), c.kind);
        EXPECT_EQ(std::string(item.first_child().child_value("Name")), c.name);
        keys[c.temporary] = key;
    }
    // The detail rows and the assembly's line carry the company's keys.
    EXPECT_EQ(
        mirror().Count("salesorpurchasedetail", "IDKEY IN (?, ?)", {keys["T-SVC"], keys["T-OC"]}),
        2);
    // A detail row still under 'T-NON' would not be counted, so 1 means that the row followed its
    // item.
    EXPECT_EQ(mirror().Count("salesandpurchasedetail", "IDKEY = ?", {keys["T-NON"]}), 1);
    EXPECT_EQ(
        mirror().Count("iteminventoryassemblylinedetail",
                       "IDKEY = ? AND ItemInventoryRef_ListID = ?", {keys["T-ASM"], keys["T-INV"]}),
        1);
    // The other charge went as a percentage, the service as an amount.
    EXPECT_EQ(
        std::string(
            Item(keys["T-OC"]).first_child().child("SalesOrPurchase").child_value("PricePercent")),
        "10.00");
    // The mirror held '30' and the company answers with two decimals, so the expected text is
    // "30.00", not the text that was inserted.
    EXPECT_EQ(std::string(
                  Item(keys["T-SVC"]).first_child().child("SalesOrPurchase").child_value("Price")),
              "30.00");

    // The documents name the new items by the company's keys.
    const std::string receipt =
        mirror().Value("SELECT TxnID FROM salesreceipt WHERE Memo = 'rt sale'");
    // Line items are asked for explicitly, as a qbXML transaction query leaves them out by default
    // and the ItemRef below would then be empty. The receipt is found by its memo because its
    // TxnID was replaced in the run.
    const pugi::xml_document sale = Query("SalesReceiptQueryRq", "TxnID", receipt, true);
    EXPECT_EQ(
        std::string(
            sale.first_child().child("SalesReceiptLineRet").child("ItemRef").child_value("ListID")),
        keys["T-SVC"]);
    // The bill follows the same path, with the item expected in ItemLineRet, the element for item
    // lines on a bill.
    const std::string billKey = mirror().Value("SELECT TxnID FROM bill WHERE Memo = 'rt bill'");
    const pugi::xml_document bill = Query("BillQueryRq", "TxnID", billKey, true);
    EXPECT_EQ(
        std::string(bill.first_child().child("ItemLineRet").child("ItemRef").child_value("ListID")),
        keys["T-NON"]);
}

// Every item kind takes its bar code, which the requests carry inside BarCode: given on an
// addition, changed and emptied on a modification, each read back from the company.
TEST_P(ItemWritersTest, EveryKindSendsItsBarCode) {
    // The values in params are shared by all the inserts of a kind and are used up in order, so
    // their number must equal the total of '?' marks in inserts.
    struct Kind {
        const char* table;
        std::vector<std::string> inserts;  // the item 'T-1' and its detail rows
        std::vector<std::string> params;
    };
    // For the assembly, the first three values fill the accounts of the item row and the fourth
    // names the component in its line. That component is looked up while this array is built,
    // before the loop adds anything, so it is an item the company already held.
    const Kind kinds[] = {
        {"iteminventory",
         {"INSERT INTO iteminventory (ListID, Status, Name, IsActive, AssetAccountRef_FullName, "
          "COGSAccountRef_FullName, IncomeAccountRef_FullName, BarCodeValue) "
          "VALUES ('T-1', 'ADD', 'bc part', '1', ?, ?, ?, 'BC-1')"},
         {asset_, cogs_, income_}},
        {"itemnoninventory",
         {"INSERT INTO itemnoninventory (ListID, Status, Name, IsActive, BarCodeValue) "
          "VALUES ('T-1', 'ADD', 'bc widget', '1', 'BC-1')",
          "INSERT INTO salesandpurchasedetail (IDKEY, SalesPrice, ExpenseAccountRef_FullName, "
          "IncomeAccountRef_FullName) VALUES ('T-1', '4', ?, ?)"},
         {expense_, income_}},
        {"itemservice",
         {"INSERT INTO itemservice (ListID, Status, Name, IsActive, BarCodeValue) "
          "VALUES ('T-1', 'ADD', 'bc labour', '1', 'BC-1')",
          "INSERT INTO salesorpurchasedetail (IDKEY, Price, AccountRef_FullName) "
          "VALUES ('T-1', '30', ?)"},
         {income_}},
        {"itemothercharge",
         {"INSERT INTO itemothercharge (ListID, Status, Name, IsActive, BarCodeValue) "
          "VALUES ('T-1', 'ADD', 'bc freight', '1', 'BC-1')",
          "INSERT INTO salesorpurchasedetail (IDKEY, Price, AccountRef_FullName) "
          "VALUES ('T-1', '5', ?)"},
         {income_}},
        {"itemdiscount",
         {"INSERT INTO itemdiscount (ListID, Status, Name, IsActive, AccountRef_FullName, "
          "DiscountRate, BarCodeValue) VALUES ('T-1', 'ADD', 'bc promo', '1', ?, '5', 'BC-1')"},
         {income_}},
        {"iteminventoryassembly",
         {"INSERT INTO iteminventoryassembly (ListID, Status, Name, IsActive, "
          "AssetAccountRef_FullName, COGSAccountRef_FullName, IncomeAccountRef_FullName, "
          "BarCodeValue) VALUES ('T-1', 'ADD', 'bc kit', '1', ?, ?, ?, 'BC-1')",
          "INSERT INTO iteminventoryassemblylinedetail (IDKEY, ItemInventoryRef_FullName, "
          "Quantity) VALUES ('T-1', ?, '1')"},
         {asset_, cogs_, income_, Name("ItemInventoryQueryRq")}},
        {"itemfixedasset",
         {"INSERT INTO itemfixedasset (ListID, Status, Name, IsActive, AssetAccountRef_FullName, "
          "AcquiredAs, PurchaseDesc, PurchaseDate, PurchaseCost, BarCodeValue) "
          "VALUES ('T-1', 'ADD', 'bc van', '1', ?, 'New', 'van', '2026-01-05', '900', 'BC-1')"},
         {fixedAsset_}},
    };
    // What the company holds of the item's bar code (empty: none).
    auto held = [&](const std::string& key) {
        // The value is copied into a string because the document is a temporary that ends with
        // this statement. A BarCodeValue element that is absent and one that is empty both read as
        // an empty string.
        return std::string(Item(key).first_child().child_value("BarCodeValue"));
    };
    // The kinds run one after another and share 'T-1' and 'BC-1'. That works because each run
    // moves the item and its detail rows to a company key: the service's row in
    // salesorpurchasedetail is no longer under 'T-1' when the other charge inserts its own.
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.table);
        const std::string table = kind.table;
        // Declared outside the insert loop so that the second insert goes on where the first
        // stopped.
        size_t param = 0;
        for (const std::string& insert : kind.inserts) {
            std::vector<com::Variant> params;
            // One value is taken for each '?' in the text. For the non-inventory item the first
            // insert has none and binds nothing, and the second has two and takes expense_ and
            // income_. The scan does not skip quoted text, so the literals must not contain a
            // question mark.
            for (size_t at = insert.find('?'); at != std::string::npos;
                 at = insert.find('?', at + 1)) {
                // at() throws when a kind lists too few values, instead of binding something out
                // of range.
                params.emplace_back(kind.params.at(param++));
            }
            mirror().Exec(insert, params);
        }
        EXPECT_FALSE(master().UpdateAll());
        ASSERT_EQ(ErrorRows(), Rows{});
        // At this point only the new row has 'BC-1', so the bar code finds it although its key has
        // changed.
        const std::string key =
            mirror().Value("SELECT ListID FROM " + table + " WHERE BarCodeValue = 'BC-1'");
        // Both outcomes would mislead the modifications below: an empty key matches no row, and
        // 'T-1' would mean the company's key was never written back.
        ASSERT_FALSE(key.empty() || key == "T-1");
        EXPECT_EQ(held(key), "BC-1");

        // A change replaces the item's bar code; an emptied one takes it off.
        for (const char* value : {"BC-2", ""}) {
            SCOPED_TRACE(value);
            // The previous run left the row as done, so Status is set again to have the writer
            // pick it up as a modification.
            mirror().Exec(
                "UPDATE " + table + " SET BarCodeValue = ?, Status = 'UPDATE' WHERE ListID = ?",
                {value, key});
            EXPECT_FALSE(master().UpdateAll());
            EXPECT_EQ(ErrorRows(), Rows{});
            EXPECT_EQ(held(key), value);
            // An emptied bar code may be NULL or an empty string in the mirror, and COALESCE makes
            // the two compare equal.
            EXPECT_EQ(
                mirror().Value(
                    "SELECT COALESCE(BarCodeValue, '') FROM " + table + " WHERE ListID = ?", {key}),
                value);
        }
    }
}

// A company whose version takes no bar code (this Canadian one answers 3.0): a bar code the
// row gives fails it naming the column, and nothing is sent.
TEST(ItemWritersCanadaTest, ABarCodeTheCompanysVersionCannotTakeFailsItsRow) {
    // This test stands outside the parameterised fixture: the Canadian company comes with its own
    // mirror and master, so the members of ItemWritersTest are not available here.
    testing::CanadianWriters canada;
    testing::TestMirror& mirror = canada.mirror;
    const std::string account = canada.First("AccountQueryRq", "FullName");
    ASSERT_FALSE(account.empty());
    // The columns the writer reads that this mirror's table lacks.
    for (const char* column : {"BarCodeValue", "TaxCodeRef_ListID", "TaxCodeRef_FullName"}) {
        try {
            mirror.Exec(std::string("ALTER TABLE itemservice ADD COLUMN ") + column + " TEXT");
        } catch (const std::exception&) {
            // the mirror has it already
        }
    }
    // The rest of the row is complete, with a name, a price and an account in its detail row, so
    // the bar code is the only thing left to fail it.
    mirror.Exec(
        "INSERT INTO itemservice (ListID, Status, Name, IsActive, BarCodeValue) "
        "VALUES ('T-1', 'ADD', 'bc labour', '1', 'BC-1')");
    mirror.Exec(
        "INSERT INTO salesorpurchasedetail (IDKEY, Price, AccountRef_FullName) "
        "VALUES ('T-1', '30', ?)",
        {account});
    // Update returns the number of rows that failed, here the single one.
    EXPECT_EQ(canada.master->ItemsMaster()->DoItemService()->Update(), 1);
    const auto errors = canada.ErrorRows();
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    // The error row gives the column in lower case at index 2 and the explanation at index 3.
    EXPECT_EQ(errors[0][2], "barcodevalue");
    EXPECT_NE(errors[0][3].find("takes no bar code"), std::string::npos) << errors[0][3];
    EXPECT_TRUE(canada.LastSent("ItemServiceAddRq").empty());
}

// Each row fails before anything is sent, with the error row the item writers write.
TEST_P(ItemWritersTest, RowChecksFailTheRowWithTheirErrorRow) {
    // A real key of a service item is needed for the wrong-kind case: the company must find the
    // item, and find that it is not the non-inventory item the row claims.
    const std::string service =
        Query("ItemServiceQueryRq", nullptr, "").first_child().child_value("ListID");
    ASSERT_FALSE(service.empty());
    // A '?' in key means that the error row must name the service item's ListID, which is not
    // known until the test runs. A negative code means that the error text is not compared.
    struct Case {
        const char* name;
        std::vector<std::string> inserts;  // '?' is the service item's ListID
        const char* writer;
        int32_t code;
        const char* field;
        const char* key;
    };
    // Similar faults do not share one code: a modification without key gives kListNotFound for an
    // inventory item but kTxnNotFound for a fixed asset. The account names are joined into the SQL
    // text because the loop binds a '?' to the service key and to nothing else.
    const Case cases[] = {
        {"an item of another kind",
         {"INSERT INTO itemnoninventory (ListID, Status, Name) VALUES (?, 'UPDATE', 'x')"},
         "DoItemNonInventory",
         code::kWrongItemType,
         "fullname",
         "?"},
        {"an item the company does not hold",
         {"INSERT INTO iteminventory (ListID, Status, Name) VALUES ('NOPE', 'UPDATE', 'x')"},
         "DoItemInventory",
         code::kTxnNotFound,
         "listid",
         "NOPE"},
        {"a modification without key",
         {"INSERT INTO iteminventory (ListID, Status, Name) VALUES ('', 'UPDATE', 'x')"},
         "DoItemInventory",
         code::kListNotFound,
         "listid",
         ""},
        {"a fixed asset modification without key",
         {"INSERT INTO itemfixedasset (ListID, Status, Name) VALUES ('', 'UPDATE', 'x')"},
         "DoItemFixedAsset",
         code::kTxnNotFound,
         "listid",
         ""},
        {"an addition without key",
         {"INSERT INTO itemdiscount (ListID, Status, Name) VALUES ('', 'ADD', 'x')"},
         "DoItemDiscount",
         code::kListIdEmpty,
         "listid",
         ""},
        {"no detail row",
         {"INSERT INTO itemservice (ListID, Status, Name) VALUES ('T-1', 'ADD', 'x')"},
         "DoItemService",
         code::kNoItemDetail,
         "salesorpurchasedetail or salesandpurchasedetail",
         "T-1"},
        {"a detail row of each kind",
         {"INSERT INTO itemothercharge (ListID, Status, Name) VALUES ('T-1', 'ADD', 'x')",
          "INSERT INTO salesorpurchasedetail (IDKEY, Price) VALUES ('T-1', '1')",
          "INSERT INTO salesandpurchasedetail (IDKEY, SalesPrice) VALUES ('T-1', '1')"},
         "DoItemOtherCharge",
         code::kBothItemDetails,
         "salesorpurchasedetail or salesandpurchasedetail",
         "T-1"},
        {"a service without name or parent",
         {"INSERT INTO itemservice (ListID, Status, Name) VALUES ('T-1', 'ADD', NULL)",
          "INSERT INTO salesorpurchasedetail (IDKEY, Price) VALUES ('T-1', '1')"},
         "DoItemService",
         code::kNameBlank,
         "name",
         "T-1"},
        {"an assembly without component lines",
         {"INSERT INTO iteminventoryassembly (ListID, Status, Name, AssetAccountRef_FullName, "
          "COGSAccountRef_FullName, IncomeAccountRef_FullName) VALUES ('T-1', 'ADD', 'x', '" +
          asset_ + "', '" + cogs_ + "', '" + income_ + "')"},
         "DoItemAssembly",
         code::kTxnNotFound,
         "listid",
         "T-1"},
        {"a discount without rate",
         {"INSERT INTO itemdiscount (ListID, Status, Name, AccountRef_FullName) "
          "VALUES ('T-1', 'ADD', 'x', '" +
          income_ + "')"},
         "DoItemDiscount",
         -1,
         "assignvalues",
         "T-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases reuse 'T-1' and the two detail tables. Without this clean-up the "no detail
        // row" case could find the detail of another case, and an old error row would break the
        // check for exactly one.
        for (const char* table :
             {"itemnoninventory", "iteminventory", "itemfixedasset", "itemdiscount", "itemservice",
              "itemothercharge", "iteminventoryassembly", "salesorpurchasedetail",
              "salesandpurchasedetail", "error_table"}) {
            mirror().Exec(std::string("DELETE FROM ") + table);
        }
        for (const std::string& insert : c.inserts) {
            // The call with a parameter is made only for texts that have a place for it, so the
            // number of values matches the statement.
            if (insert.find('?') != std::string::npos) {
                mirror().Exec(insert, {service});
            } else {
                mirror().Exec(insert);
            }
        }
        // The count is taken before the run and compared afterwards, because requests recorded
        // earlier may already be in it.
        const auto sent = Sent("ItemServiceAddRq").size();
        EXPECT_EQ(ItemWriter(c.writer)->Update(), 1);
        const Rows rows = ErrorRows();
        ASSERT_EQ(rows.size(), 1u) << ::testing::PrintToString(rows);
        // The discount without rate has the code -1: its error row is checked by the step name
        // "assignvalues" and the key, not by its text.
        if (c.code >= 0) {
            EXPECT_EQ(rows[0][1], UpdaterErrorText(c.code));
        }
        EXPECT_EQ(rows[0][2], c.field);
        EXPECT_EQ(rows[0][4], std::string(c.key) == "?" ? service : c.key);
        EXPECT_EQ(Sent("ItemServiceAddRq").size(), sent);
    }
}

// A modification renames the item and replaces its detail; a fixed asset is deleted.
TEST_P(ItemWritersTest, ModificationAndDeletion) {
    // The item exists in the company but not in the mirror, so its row is inserted directly with
    // the status UPDATE and the company's key.
    const pugi::xml_document existing = Query("ItemServiceQueryRq", nullptr, "");
    const std::string service = existing.first_child().child_value("ListID");
    // An item has either SalesOrPurchase or SalesAndPurchase. The new detail must go into the
    // table that matches the form the item already has, so the form is read from the company
    // first.
    const bool orDetail = existing.first_child().child("SalesOrPurchase");
    mirror().Exec(
        "INSERT INTO itemservice (ListID, Status, Name, IsActive) "
        "VALUES (?, 'UPDATE', 'rt renamed', '1')",
        {service});
    if (orDetail) {
        // "Desc" is a reserved word of MariaDB: its mirrors name the column "Description".
        const std::string desc = GetParam() == testing::Backend::MariaDB ? "Description" : "Desc";
        mirror().Exec("INSERT INTO salesorpurchasedetail (IDKEY, Price, " + desc +
                          ") VALUES (?, '77', 'new desc')",
                      {service});
    } else {
        mirror().Exec(
            "INSERT INTO salesandpurchasedetail (IDKEY, SalesPrice, SalesDesc) "
            "VALUES (?, '77', 'new desc')",
            {service});
    }
    EXPECT_EQ(ItemWriter("DoItemService")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    const pugi::xml_document changed = Item(service);
    EXPECT_EQ(std::string(changed.first_child().child_value("Name")), "rt renamed");
    // The node points into the document held by changed, which therefore has to stay alive until
    // the price is read.
    const pugi::xml_node detail =
        changed.first_child().child(orDetail ? "SalesOrPurchase" : "SalesAndPurchase");
    EXPECT_EQ(std::string(detail.child_value(orDetail ? "Price" : "SalesPrice")), "77.00");

    // A new fixed asset is added for the deletion, so nothing in the company refers to it and no
    // other test loses an item.
    mirror().Exec(
        "INSERT INTO itemfixedasset (ListID, Status, Name, IsActive, AssetAccountRef_FullName, "
        "AcquiredAs, PurchaseDesc, PurchaseDate, PurchaseCost) "
        "VALUES ('T-FA', 'ADD', 'rt truck', '1', ?, 'Old', 'truck', '2026-01-05', '100')",
        {fixedAsset_});
    // One writer object does both the addition and the deletion, so its second Update must read
    // the rows again and see the changed Status.
    auto fixedAssets = ItemWriter("DoItemFixedAsset");
    ASSERT_EQ(fixedAssets->Update(), 0) << ::testing::PrintToString(ErrorRows());
    const std::string key = mirror().Value("SELECT ListID FROM itemfixedasset");
    EXPECT_EQ(std::string(Item(key).first_child().child_value("AcquiredAs")), "Old");
    // The table has only the truck, so neither this statement nor the key lookup above needs a
    // WHERE clause.
    mirror().Exec("UPDATE itemfixedasset SET Status = 'DELETE'");
    EXPECT_EQ(fixedAssets->Update(), 0) << ::testing::PrintToString(ErrorRows());
    // A deletion that succeeds removes the row from the mirror as well, instead of marking it as
    // done.
    EXPECT_EQ(mirror().Count("itemfixedasset"), 0);
    EXPECT_FALSE(Item(key).first_child());
}

// Every TEST_P above runs once against each kind of mirror, and GetParam tells a test which one it
// has. A test that uses SQL or column names particular to one backend has to choose by it.
INSTANTIATE_TEST_SUITE_P(Mirrors, ItemWritersTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
