/*
 * Checks the built-in table of field descriptors that BuildPropertyDescriptors fills, and the
 * relabelling of its customer custom fields by LoadCustomFieldNames. The fixture builds a fresh
 * table before each test, so a test may rename rows without touching another. Rows are found by
 * name or by a number counted from 1, and that number equals the row's Id.
 */
#include "controls/accounting/property_descriptor.h"

#include <type_traits>

#include <gtest/gtest.h>

#include "controls/input/data_types.h"

#include "platform/com/com_error.h"
#include "tests/support/com_errors.h"

namespace corvalin::controls {
namespace {

// The typed text control and the field descriptors share one data-type enumeration.
static_assert(std::is_same_v<decltype(PropertyDescriptor::DataType), int16_t>);
// DataType is a bare int16_t, so renumbering the enumeration would change the meaning of the rows
// without a type error; this pins three of the numbers at compile time.
static_assert(kydtCurrency == 3 && kydtAddress == 9 && kydtInteger == 2);

class PropertyDescriptorsTest : public ::testing::Test {
  protected:
    void SetUp() override { BuildPropertyDescriptors(table); }
    PropertyDescriptors table;
};

TEST_F(PropertyDescriptorsTest, BuiltInTableHasItsRowsInOrder) {
    ASSERT_EQ(table.Count(), 89);
    EXPECT_EQ(table.Item("Item")->Id, 1);
    EXPECT_EQ(table.Item("Other")->Id, 27);
    EXPECT_EQ(table.Item("CustFullName")->Id, 28);
    EXPECT_EQ(table.Item("CustCustom12")->Id, 63);
    EXPECT_EQ(table.Item("ItemFullName")->Id, 64);
    EXPECT_EQ(table.Item("ItemCustom15")->Id, 89);
    // Compares the returned pointers, not the names: a lookup in other letter case has to reach
    // the very same descriptor.
    EXPECT_EQ(table.Item("itemcustom15"), table.Item("ItemCustom15"));
    for (long i = 1; i <= table.Count(); ++i) {
        auto d = table.Item(i);
        EXPECT_EQ(d->Id, i);
        // The rows form three unbroken blocks: Ids 1 to 27 apply to 23, 28 to 63 to 14, and 64 to
        // 89 to 45. A row inserted in one block shifts the Ids of those behind it.
        EXPECT_EQ(d->AppliesTo, i <= 27 ? 23 : i <= 63 ? 14 : 45) << d->Name;
    }
}

TEST_F(PropertyDescriptorsTest, RowsKeepTheirValuesAsSpelled) {
    EXPECT_EQ(table.Item("Customer")->ShortName, "Cutomer:Job");
    EXPECT_EQ(table.Item("ItemVendor")->LongName, "Prefered Vendor");
    auto rate = table.Item("Rate");
    EXPECT_EQ(rate->DataType, kydtCurrency);
    EXPECT_EQ(rate->EnumRef, 7);
    EXPECT_EQ(rate->PelorObjXFieldId, 4);
    auto terms = table.Item("Terms");
    EXPECT_EQ(terms->RefType, kyrtList);
    EXPECT_EQ(terms->ListRef, 15);
    auto custom = table.Item("CustCustom7");
    EXPECT_EQ(custom->ShortName, "Custom7");
    EXPECT_EQ(custom->LongName, "Custom Field 7");
    EXPECT_EQ(custom->Length, 25);
    // Title can be modified and is read-only at once, so CanModify is not simply the opposite of
    // ReadOnly.
    EXPECT_TRUE(table.Item("Title")->CanModify());
    EXPECT_TRUE(table.Item("Title")->ReadOnly);
    EXPECT_FALSE(table.Item("CustEmail")->CanModify());
    EXPECT_FALSE(table.Item("CustName")->CanModify());
    EXPECT_TRUE(table.Item("CustBAddrZip")->CanModify());
}

TEST_F(PropertyDescriptorsTest, LookupAndAddErrors) {
    // The two kinds of lookup fail differently: an unknown name is an invalid call, a number past
    // the end, here 90 of 89, a subscript error.
    EXPECT_EQ(testing::ErrorNumberOf([&] { table.Item("NoSuchField"); }),
              com::err::kInvalidProcedureCall);
    EXPECT_EQ(testing::ErrorNumberOf([&] { table.Item(90L); }), com::err::kSubscriptOutOfRange);
    // This key differs from the existing "Item" only in case, so it counts as taken, and the
    // refused Add leaves the count at 89.
    EXPECT_EQ(testing::ErrorNumberOf([&] {
                  table.Add(23, "item", "", "", kydtString, 1, 1, false, 1, kyrtNone, 0, 0);
              }),
              com::err::kKeyAlreadyExists);
    EXPECT_EQ(table.Count(), 89);
}

TEST_F(PropertyDescriptorsTest, CustomerCustomFieldsTakeTheCompanysNames) {
    LoadCustomFieldNames(table, {});
    EXPECT_EQ(table.Item("CustCustom1")->ShortName, "Custom1");

    // Definitions take the customer rows in order, one row for each mention of the customer type.
    // Colour is for items and takes none, Region takes row 1, Twice names the type twice and takes
    // rows 2 and 3, and row 4 keeps its built-in label.
    LoadCustomFieldNames(table, {{"Colour", {kObjectTypeItem}},
                                 {"Region", {kObjectTypeVendor, kObjectTypeCustomer}},
                                 {"Twice", {kObjectTypeCustomer, kObjectTypeCustomer}}});
    EXPECT_EQ(table.Item("CustCustom1")->ShortName, "Region");
    EXPECT_EQ(table.Item("CustCustom1")->LongName, "Region");
    EXPECT_EQ(table.Item("CustCustom2")->ShortName, "Twice");
    EXPECT_EQ(table.Item("CustCustom3")->ShortName, "Twice");
    EXPECT_EQ(table.Item("CustCustom4")->ShortName, "Custom4");
    EXPECT_EQ(table.Item("ItemCustom1")->ShortName, "Custom1");
}

TEST_F(PropertyDescriptorsTest, MoreCustomerFieldsThanDescriptorsLabelTheFirstTwelve) {
    std::vector<DataExtDefinition> definitions;
    // Thirteen definitions meet twelve rows: F12 labels the last one, and F13 is dropped without
    // an error or a new row.
    for (int k = 1; k <= 13; ++k) definitions.push_back({"F" + std::to_string(k), {14}});
    EXPECT_NO_THROW(LoadCustomFieldNames(table, definitions));
    EXPECT_EQ(table.Item("CustCustom12")->LongName, "F12");
    EXPECT_EQ(table.Count(), 89);
}

}  // namespace
}  // namespace corvalin::controls
