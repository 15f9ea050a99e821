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

class ItemWritersTest : public WritersTest {
  protected:
    void SetUp() override {
        WritersTest::SetUp();
        company_ = testing::OpenSharedCompany();
        master().SetQBConnection(company_);
        income_ = Name("AccountQueryRq", "AccountType", "Income");
        expense_ = Name("AccountQueryRq", "AccountType", "Expense");
        cogs_ = Name("AccountQueryRq", "AccountType", "CostOfGoodsSold");
        asset_ = Name("AccountQueryRq", "AccountType", "OtherCurrentAsset");
        fixedAsset_ = Name("AccountQueryRq", "AccountType", "FixedAsset");
        vendor_ = Name("VendorQueryRq");
        ASSERT_FALSE(income_.empty() || expense_.empty() || cogs_.empty() || asset_.empty() ||
                     fixedAsset_.empty() || vendor_.empty());
    }

    // The first answer of a query, filtered on one element.
    pugi::xml_document Query(const char* request, const char* filter, const std::string& value,
                             bool lines = false) {
        accounting::XMLBuilder query(company_);
        query.BeginRequest(request, "", "", "");
        if (filter) query.AddElement(filter, value);
        if (lines) query.AddElement("IncludeLineItems", "true");
        query.EndRequest(request);
        const auto answer = query.Send();
        pugi::xml_document doc;
        pugi::xml_node rs = answer->document_element().child("QBXMLMsgsRs").first_child();
        if (rs.first_child()) doc.append_copy(rs.first_child());
        return doc;
    }
    std::string Name(const char* request, const char* filter = nullptr, const char* value = "") {
        const pugi::xml_document doc = Query(request, filter, value);
        const std::string full = doc.first_child().child_value("FullName");
        return full.empty() ? doc.first_child().child_value("Name") : full;
    }
    // The company's item of that ListID: its kind ("ItemServiceRet") and record.
    pugi::xml_document Item(const std::string& listId) {
        return Query("ItemQueryRq", "ListID", listId);
    }

    std::string income_, expense_, cogs_, asset_, fixedAsset_, vendor_;
};

TEST_P(ItemWritersTest, UpdateAllAddsEveryKindAndTheDocumentsNamingThem) {
    mirror().Exec(
        "INSERT INTO iteminventory (ListID, Status, Name, IsActive, AssetAccountRef_FullName, "
        "COGSAccountRef_FullName, IncomeAccountRef_FullName, SalesPrice, PurchaseCost, "
        "QuantityOnHand) VALUES ('T-INV', 'ADD', 'rt part', '1', ?, ?, ?, '12.5', '4', '3')",
        {asset_, cogs_, income_});
    mirror().Exec(
        "INSERT INTO itemnoninventory (ListID, Status, Name, IsActive) "
        "VALUES ('T-NON', 'ADD', 'rt widget', '1')");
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
    mirror().Exec(
        "INSERT INTO iteminventoryassemblylinedetail (IDKEY, ItemInventoryRef_ListID, Quantity) "
        "VALUES ('T-ASM', 'T-INV', '2')");
    mirror().Exec(
        "INSERT INTO itemfixedasset (ListID, Status, Name, IsActive, AssetAccountRef_FullName, "
        "AcquiredAs, PurchaseDesc, PurchaseDate, PurchaseCost) "
        "VALUES ('T-FA', 'ADD', 'rt van', '1', ?, 'new', 'van', '2026-01-05', '9000')",
        {fixedAsset_});
    // Documents naming new items by their temporary keys.
    mirror().Exec("INSERT INTO salesreceipt (TxnID, Status, Memo) VALUES ('SR-1', 'ADD', 'rt sale')");
    mirror().Exec(
        "INSERT INTO salesreceiptlinedetail (IDKEY, ItemRef_ListID, Quantity, Amount) "
        "VALUES ('SR-1', 'T-SVC', '2', '60')");
    mirror().Exec(
        "INSERT INTO bill (TxnID, Status, VendorRef_FullName, Memo) "
        "VALUES ('B-1', 'ADD', ?, 'rt bill')",
        {vendor_});
    mirror().Exec(
        "INSERT INTO txnitemlinedetail (IDKEY, TxnLineID, ItemRef_ListID, Quantity, Cost) "
        "VALUES ('B-1', 'L1', 'T-NON', '5', '2')");

    EXPECT_FALSE(master().UpdateAll());
    ASSERT_EQ(ErrorRows(), Rows{});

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
    std::map<std::string, std::string> keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string key = mirror().Value(
            "SELECT ListID FROM " + std::string(c.table) + " WHERE Name = ?", {c.name});
        EXPECT_NE(key, c.temporary);
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + std::string(c.table)), "DOWNLOADED");
        const pugi::xml_document item = Item(key);
        EXPECT_EQ(std::string(item.first_child().name()), c.kind);
        EXPECT_EQ(std::string(item.first_child().child_value("Name")), c.name);
        keys[c.temporary] = key;
    }
    // The detail rows and the assembly's line carry the company's keys.
    EXPECT_EQ(mirror().Count("salesorpurchasedetail", "IDKEY IN (?, ?)",
                             {keys["T-SVC"], keys["T-OC"]}),
              2);
    EXPECT_EQ(mirror().Count("salesandpurchasedetail", "IDKEY = ?", {keys["T-NON"]}), 1);
    EXPECT_EQ(mirror().Count("iteminventoryassemblylinedetail",
                             "IDKEY = ? AND ItemInventoryRef_ListID = ?",
                             {keys["T-ASM"], keys["T-INV"]}),
              1);
    // The other charge went as a percentage, the service as an amount.
    EXPECT_EQ(std::string(Item(keys["T-OC"]).first_child().child("SalesOrPurchase").child_value(
                  "PricePercent")),
              "10.00");
    EXPECT_EQ(std::string(
                  Item(keys["T-SVC"]).first_child().child("SalesOrPurchase").child_value("Price")),
              "30.00");

    // The documents name the new items by the company's keys.
    const std::string receipt =
        mirror().Value("SELECT TxnID FROM salesreceipt WHERE Memo = 'rt sale'");
    const pugi::xml_document sale = Query("SalesReceiptQueryRq", "TxnID", receipt, true);
    EXPECT_EQ(std::string(sale.first_child()
                              .child("SalesReceiptLineRet")
                              .child("ItemRef")
                              .child_value("ListID")),
              keys["T-SVC"]);
    const std::string billKey = mirror().Value("SELECT TxnID FROM bill WHERE Memo = 'rt bill'");
    const pugi::xml_document bill = Query("BillQueryRq", "TxnID", billKey, true);
    EXPECT_EQ(std::string(
                  bill.first_child().child("ItemLineRet").child("ItemRef").child_value("ListID")),
              keys["T-NON"]);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, ItemWritersTest, ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
