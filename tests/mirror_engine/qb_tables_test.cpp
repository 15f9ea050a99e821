// The catalogue collection: keys, default table names, lookups and their failures.
#include <gtest/gtest.h>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_tables.h"
#include "platform/com/com_error.h"

namespace corvalin::mirror {
namespace {

// Each table made here has enumeration value 0, version 1.0 and no flags, so only the name can
// tell two of them apart. An empty tableName asks Add to derive one.
std::shared_ptr<QBTable> AddPlain(QBTables& tables, const std::string& name,
                                  const std::string& tableName = std::string()) {
    return tables.Add(name, tableName, 0, 0, com::Currency{10000}, false, false, false, false,
                      false);
}

TEST(QBTables, AddStoresTheGivenTableNameOrDerivesOne) {
    QBTables tables;
    // A derived name is the display name in lower case without its spaces. A given name is stored
    // untouched, so Items keeps its capital.
    EXPECT_EQ(AddPlain(tables, "Item Inventory Assembly")->TableName(), "iteminventoryassembly");
    EXPECT_EQ(AddPlain(tables, "AR Refund Credit Card")->TableName(), "arrefundcreditcard");
    EXPECT_EQ(AddPlain(tables, "Items", "Items")->TableName(), "Items");

    // The flags are passed by position. Just one is false, and HasLinkedTxns must be the one that
    // reads back false, so a shifted argument shows up.
    const auto t = tables.Add("Bill Payment", "", 42, 42, com::Currency{20000}, true, true, true,
                              false, true, true, "Parent", true, true);
    EXPECT_EQ(t->EnumValue(), 42);
    EXPECT_EQ(t->SelectableVersion().scaled, 20000);
    EXPECT_TRUE(t->IsAggregate() && t->IsTxn() && t->HasLineItems() && t->HasDataExts());
    EXPECT_FALSE(t->HasLinkedTxns());
    EXPECT_TRUE(t->CanSelectChildren() && t->IsShared());
    EXPECT_EQ(t->ParentName(), "Parent");
    // The country argument is not used; the restriction is set afterwards.
    EXPECT_EQ(t->InternationalSupport(), qbNationalAll);
    // The enumeration-value view.
    EXPECT_EQ(t->Code(), 42);
    // The description and the collection key both give the derived table name, not the display
    // name Bill Payment.
    EXPECT_EQ(t->Description(), "billpayment");
    EXPECT_EQ(t->CollectionKey(), "billpayment");
    EXPECT_EQ(t->XMLTag(), "");
}

TEST(QBTables, KeysDropOnlySpacesAndIgnoreCase) {
    QBTables tables;
    const auto bpc = AddPlain(tables, "Bill Payment Check");
    const auto tab = AddPlain(tables, "Odd\tName");
    // KeyOf keeps the case and the tab; ignoring case is left to the look-up itself.
    EXPECT_EQ(QBTables::KeyOf("Bill Payment Check"), "BillPaymentCheck");
    EXPECT_EQ(QBTables::KeyOf("Odd\tName x"), "Odd\tNamex");

    EXPECT_EQ(tables.Item(std::string_view("Bill Payment Check")), bpc);
    EXPECT_EQ(tables.Item(std::string_view("billpaymentcheck")), bpc);
    EXPECT_EQ(tables.Item(com::Variant("BILL PAYMENT CHECK")), bpc);
    EXPECT_EQ(tables.Item(std::string_view("Odd\tName")), tab);
    // ItemExists does not drop spaces as Item does: the spaced name is found by Item yet reported
    // absent here. Callers must pass the key form.
    EXPECT_FALSE(tables.ItemExists(std::string_view("Bill Payment Check")));
    EXPECT_TRUE(tables.ItemExists(std::string_view("BillPaymentCheck")));
    EXPECT_TRUE(tables.ItemExists(com::Variant("billpaymentCHECK")));
}

TEST(QBTables, PositionsAreOneBasedAndFailuresAreClear) {
    QBTables tables;
    const auto a = AddPlain(tables, "Alpha");
    const auto b = AddPlain(tables, "Beta");
    EXPECT_EQ(tables.Count(), 2);
    EXPECT_EQ(tables.Item(1L), a);
    // A Variant holding a number is taken as a position, one holding text as a name.
    EXPECT_EQ(tables.Item(com::Variant(2)), b);
    EXPECT_TRUE(tables.ItemExists(2L));
    EXPECT_TRUE(tables.ItemExists(com::Variant(1)));

    // With two tables, 0 and 3 are the nearest positions outside the range. Item raises for them,
    // while ItemExists answers false.
    for (long bad : {0L, 3L, -1L}) {
        EXPECT_THROW(tables.Item(bad), com::ComError) << bad;
        EXPECT_FALSE(tables.ItemExists(bad)) << bad;
    }
    try {
        tables.Item(std::string_view("Gamma"));
        FAIL() << "unknown key found";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kInvalidProcedureCall);
    }
    EXPECT_FALSE(tables.ItemExists(com::Variant()));

    std::vector<std::string> order;
    for (const auto& t : tables) order.push_back(t->Name());
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "Beta"}));
}

TEST(QBTables, DuplicateKeysAreRefusedAndChangeNothing) {
    QBTables tables;
    const auto first = AddPlain(tables, "Sales Order");
    try {
        // Without spaces and case this is the key of Sales Order, so it is refused even though its
        // table name differs.
        AddPlain(tables, "salesorder", "other");
        FAIL() << "duplicate added";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kKeyAlreadyExists);
    }
    EXPECT_THROW(tables.AddItem(first), com::ComError);
    EXPECT_EQ(tables.Count(), 1);
    // The first entry keeps its derived name; nothing of the refused call was stored.
    EXPECT_EQ(tables.Item(1L)->TableName(), "salesorder");
}

TEST(QBTables, ClearOnChildTablesLeavesTheCatalogueEntries) {
    // The catalogue is shared by the thread, so a change to Bill would reach later tests on it.
    // The original children are kept in saved and put back at the end.
    const auto catalogue = ThreadCatalogue();
    const auto bill = catalogue->Item(std::string_view("Bill"));
    const auto saved = bill->ChildTables();
    const auto linked = saved->Item(1L);

    auto kids = std::make_shared<QBTables>();
    // Only pointers are copied, so both collections hold the same table objects and clearing kids
    // drops references, not tables.
    for (const auto& t : *saved) kids->AddItem(t);
    bill->SetChildTables(kids);
    kids->Clear();
    EXPECT_EQ(bill->ChildTables()->Count(), 0);
    EXPECT_EQ(catalogue->Item(std::string_view("LinkedTxnDetail")), linked);
    EXPECT_EQ(saved->Count(), 4);
    // The checks above are expectations, which do not leave the test, so this restore is reached
    // even when one fails.
    bill->SetChildTables(saved);
}

TEST(QBTable, ChildTablesAreMadeEmptyOnFirstRead) {
    QBTable t;
    const auto kids = t.ChildTables();
    ASSERT_NE(kids, nullptr);
    EXPECT_EQ(kids->Count(), 0);
    // The collection made by the first read is kept, so tables added through one read are seen by
    // the next.
    EXPECT_EQ(t.ChildTables(), kids);
    EXPECT_EQ(t.Populate(), 0);
    EXPECT_EQ(t.Refresh(), 0);
    EXPECT_TRUE(t.ReSynch().IsEmpty());
}

}  // namespace
}  // namespace corvalin::mirror
