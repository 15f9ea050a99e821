/*
 * Checks CheckTableSchema against mirrors that lose columns or a table after the schema builder
 * made them, and FieldExists against an open recordset. The check takes a group id alone and works
 * on the thread's connected updater, so StartUpdater has to run on the mirror first. An empty
 * answer means the group passed, otherwise it is one "Table:Column" pair; a missing table is
 * thrown as a ComError instead. The parameterized tests drop columns through the fixture, which
 * notes them so that TearDown can put them back.
 */
#include "updater/common/table_schema.h"

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "platform/db/recordset.h"
#include "tests/updater/updater_fixture.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {
namespace {

using testing::Backend;
using testing::TestMirror;

class TableSchemaTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        mirror_ = std::make_unique<TestMirror>(GetParam());
        testing::StartUpdater(*mirror_);
    }
    void TearDown() override {
        // The MariaDB mirror is shared by the tests of this program: put columns back.
        for (const auto& [table, column] : dropped_) {
            // The column returns as VARCHAR(50) at the end of the table, not with its former type
            // or place, so later tests on a shared mirror can count on its name alone.
            mirror_->Exec("ALTER TABLE " + table + " ADD COLUMN " + column + " VARCHAR(50)");
        }
    }
    void Drop(const std::string& table, const std::string& column) {
        mirror_->Exec("ALTER TABLE " + table + " DROP COLUMN " + column);
        dropped_.emplace_back(table, column);
    }
    std::unique_ptr<TestMirror> mirror_;
    std::vector<std::pair<std::string, std::string>> dropped_;
};

TEST_P(TableSchemaTest, AMirrorAsTheSchemaBuilderMakesItPassesEveryCheck) {
    for (int32_t id = 0; id <= 29; ++id) EXPECT_EQ(CheckTableSchema(id), "") << "id " << id;
}

TEST_P(TableSchemaTest, TheAnswerNamesTheLastTableOfTheGroupThatMissesAColumn) {
    Drop("invoice", "PONumber");
    EXPECT_EQ(CheckTableSchema(13), "Invoice:PONumber");
    Drop("invoicelinedetail", "ServiceDate");
    // PONumber is still missing from invoice, yet the answer moves on to the line table, since a
    // later table's finding replaces an earlier one's.
    EXPECT_EQ(CheckTableSchema(13), "InvoiceLineDetail:ServiceDate");
    // Only the group's own tables count.
    EXPECT_EQ(CheckTableSchema(6), "");
    EXPECT_EQ(CheckTableSchema(0), "InvoiceLineDetail:ServiceDate");
}

TEST_P(TableSchemaTest, OpenedButNotComparedTables) {
    Drop("bill", "Memo");
    // Table bill belongs to group 2 but its lost column goes unreported; if the whole table is
    // gone, the same id throws.
    EXPECT_EQ(CheckTableSchema(2), "");
    Drop("billpaymentcheck", "Address_State");
    Drop("invoice", "PONumber");
    // Id 0 stops at the first group that reports.
    EXPECT_EQ(CheckTableSchema(0), "BillPaymentCheck:Address_State");
}

TEST_P(TableSchemaTest, CustomersMayHaveProvincesInPlaceOfStates) {
    Drop("customer", "BillAddress_State");
    EXPECT_EQ(CheckTableSchema(7), "");
    Drop("employee", "AccountNumber");
    EXPECT_EQ(CheckTableSchema(9), "Employee:AccountNumber");
}

INSTANTIATE_TEST_SUITE_P(Mirrors, TableSchemaTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         testing::BackendParamName);

TEST(TableSchemaMissingTableTest, ATableOfTheGroupThatIsGoneIsTheDatabasesError) {
    TestMirror mirror(Backend::SQLite);
    testing::StartUpdater(mirror);
    mirror.Exec("DROP TABLE bill");
    EXPECT_THROW(CheckTableSchema(2), com::ComError);
    EXPECT_THROW(CheckTableSchema(0), com::ComError);
    EXPECT_EQ(CheckTableSchema(1), "");
}

TEST(TableSchemaCanadaTest, OnlyTheCustomerListAllowsForProvinces) {
    // The lists are those of a US mirror: a Canadian one misses more than state columns
    // (its sales tax code and payroll columns differ), which the check reports as such.
    TestMirror mirror(Backend::SQLite, qbxml::Edition::Canada);
    testing::StartUpdater(mirror);
    const std::string customer = CheckTableSchema(7);
    // The answer need not be empty here, as other columns of the list may be reported; it just
    // must not be a state column.
    EXPECT_EQ(customer.find("_State"), std::string::npos) << customer;
    EXPECT_EQ(CheckTableSchema(20), "OtherName:OtherNameAddress_State");
    EXPECT_EQ(CheckTableSchema(27), "Vendor:VendorAddress_State");
}

TEST(FieldExistsTest, NamesCompareWithoutCase) {
    TestMirror mirror(Backend::SQLite);
    auto rs = mirror.connection()->OpenRecordset("SELECT TxnID, PONumber FROM invoice");
    EXPECT_TRUE(FieldExists("txnid", *rs));
    EXPECT_TRUE(FieldExists("PONUMBER", *rs));
    // Memo is absent because the SELECT leaves it out: the recordset's fields decide, not the
    // table's columns.
    EXPECT_FALSE(FieldExists("Memo", *rs));
    EXPECT_FALSE(FieldExists("", *rs));
}

}  // namespace
}  // namespace corvalin::updater
