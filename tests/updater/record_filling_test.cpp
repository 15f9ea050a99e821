/*
 * Checks the routines that carry columns of a mirror row into an accounting record: addresses,
 * reference numbers, enumeration texts and custom fields, and the test for one item type. Row()
 * writes a single row into a scratch table, opens it and hands it to the routine, whose effect is
 * then read from the record. Columns a test doesn't name are NULL, which is how the blank cases
 * arise. Some outcomes also depend on the thread's state, such as the province flag and the cached
 * custom field names, so tests set that before the call.
 */
#include "updater/common/record_filling.h"

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "platform/db/recordset.h"
#include "tests/updater/updater_fixture.h"
#include "updater/common/accounting_record.h"
#include "updater/common/company_lists.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {
namespace {

using testing::Backend;
using testing::TestMirror;
using Values = std::vector<std::pair<std::string, std::string>>;

// A table of the columns the routines read, one row per test.
class RecordFillingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mirror_ = std::make_unique<TestMirror>(Backend::SQLite);
        testing::StartUpdater(*mirror_);
        // The scratch table holds the columns of all the tests together. The address columns share
        // the prefix Bill, which is what SetAddress receives as its second argument.
        mirror_->Exec(
            "CREATE TABLE fill (RefNumber TEXT, AccountType TEXT, JobStatus TEXT, "
            "CustomField1 TEXT, CustomField2 TEXT, CustomField3 TEXT, "
            "Bill_Addr1 TEXT, Bill_Addr2 TEXT, Bill_Addr3 TEXT, Bill_Addr4 TEXT, "
            "Bill_City TEXT, Bill_State TEXT, Bill_Province TEXT, Bill_PostalCode TEXT, "
            "Bill_Country TEXT, Bill_Note TEXT)");
    }
    // Replaces the single row and opens it again. The returned reference belongs to rs_, so it
    // holds only until the next call. The number of values must match the columns named: two
    // values give the marks "?, ?".
    db::Recordset& Row(const std::string& columns, const std::vector<com::Variant>& values) {
        std::string marks;
        for (size_t i = 0; i < values.size(); ++i) marks += i ? ", ?" : "?";
        mirror_->Exec("DELETE FROM fill");
        mirror_->Exec("INSERT INTO fill (" + columns + ") VALUES (" + marks + ")", values);
        rs_ = mirror_->connection()->OpenRecordset("SELECT * FROM fill");
        return *rs_;
    }
    std::unique_ptr<TestMirror> mirror_;
    std::shared_ptr<db::Recordset> rs_;
};

TEST_F(RecordFillingTest, AddressesAreSetWholeOrNotAtAll) {
    AccountingRecord record("Invoice");
    // RefNumber is filled merely to have a row. With the address columns blank, the record gets no
    // address element.
    SetAddress(Row("RefNumber", {"1"}), "Bill", record, "BillAddress");
    EXPECT_TRUE(record.Values().empty());

    // One filled column is enough to set the whole address, and the blank parts are then written
    // as empty texts. Without the province flag, BC is ignored and NV is used.
    SetAddress(Row("Bill_City, Bill_State, Bill_Province", {"Reno", "NV", "BC"}), "Bill", record,
               "BillAddress");
    EXPECT_EQ(record.Values(), (Values{{"BillAddress/Addr1", ""},
                                       {"BillAddress/Addr2", ""},
                                       {"BillAddress/Addr3", ""},
                                       {"BillAddress/Addr4", ""},
                                       {"BillAddress/City", "Reno"},
                                       {"BillAddress/Country", ""},
                                       {"BillAddress/PostalCode", ""},
                                       {"BillAddress/State", "NV"},
                                       {"BillAddress/Note", ""}}));

    // A mirror with province columns reads the province, and only it counts.
    UpdaterState().hasProvinceColumns = true;
    AccountingRecord canadian("Invoice");
    // The state no longer counts here, so a row holding only NV is taken as having no address at
    // all.
    SetAddress(Row("Bill_State", {"NV"}), "Bill", canadian, "ShipAddress");
    EXPECT_TRUE(canadian.Values().empty());
    SetAddress(Row("Bill_Province", {"BC"}), "Bill", canadian, "ShipAddress");
    EXPECT_EQ(canadian.Value("ShipAddress/Province"), "BC");
    EXPECT_FALSE(canadian.HasValue("ShipAddress/State"));
    // The flag lives in the thread's state and not in the record, so it is put back after use.
    UpdaterState().hasProvinceColumns = false;
}

TEST_F(RecordFillingTest, ReferenceNumberWhenGivenAndEmptiedOnAModification) {
    AccountingRecord added("Invoice");
    // SetNew decides what a blank column means. On a new record the number is simply left out.
    added.SetNew(true);
    SetRefNumber(Row("AccountType", {"Bank"}), added);
    EXPECT_FALSE(added.HasValue("RefNumber"));
    SetRefNumber(Row("RefNumber", {"A-17"}), added);
    EXPECT_EQ(added.Value("RefNumber"), "A-17");
    // A record read from the company: the blank column empties its number.
    AccountingRecord modified("Invoice");
    modified.SetValue("RefNumber", "kept");
    // AccountType only provides a row whose RefNumber is NULL. The element must be present and
    // empty, since leaving it out would look the same as no change.
    SetRefNumber(Row("AccountType", {"Bank"}), modified);
    EXPECT_TRUE(modified.HasValue("RefNumber"));
    EXPECT_EQ(modified.Value("RefNumber"), "");
}

TEST_F(RecordFillingTest, EnumerationTexts) {
    db::Recordset& rs = Row("AccountType, JobStatus, CustomField1, CustomField2",
                            {"Bank", "None", "None", "Nonsense"});
    // The second argument chooses the enumeration in which the text is looked up; in number 7,
    // Bank stands for 3.
    EXPECT_EQ(GetEnumValue(rs.Fields("AccountType"), 7), 3);
    // "None" is a value of enumeration 4 only.
    EXPECT_EQ(GetEnumValue(rs.Fields("JobStatus"), 4), 0);
    // A blank answers 0, the same number that None gives in enumeration 4, so the result alone
    // doesn't tell the two apart.
    EXPECT_EQ(GetEnumValue(rs.Fields("CustomField3"), 7), 0);  // blank
    // A known text in the wrong enumeration fails just like an unknown one. The error's source
    // carries the column name, which tells a caller which column to correct.
    for (const char* column : {"CustomField1", "CustomField2"}) {
        try {
            GetEnumValue(rs.Fields(column), 7);
            ADD_FAILURE() << column << " accepted";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, UpdaterErrorNumber(code::kInvalidValue));
            EXPECT_EQ(e.source, column);
            EXPECT_EQ(e.description, "Invalid value");
        }
    }
}

TEST_F(RecordFillingTest, CustomFieldsByTheirNumbers) {
    UpdaterThreadState& state = UpdaterState();
    // Numbers are given per kind of record, not by position in this list: Badge stands second here
    // but is number 1 for employees, and Manager is third but number 2 for customers.
    state.customFieldDefinitions = {{"0", "Region", {"Customer", "Vendor"}},
                                    {"0", "Badge", {"Employee"}},
                                    {"0", "Manager", {"Customer"}},
                                    {"7", "Private", {"Customer"}}};
    state.itemCustomFieldNames = {"Warranty", "Colour"};
    state.customerCustomFieldNames = {"Region", "Manager"};

    // Customers number Region 1 and Manager 2; a blank column clears a held value.
    AccountingRecord customer("Customer");
    customer.SetCustomField("Manager", "Old");
    // Manager is listed first because it was set first. Its blank column leaves it in the list
    // with an empty text instead of removing it.
    SetListCustomFields(Row("CustomField1", {"West"}), customer, 14);
    EXPECT_EQ(customer.CustomFields(), (Values{{"Manager", ""}, {"Region", "West"}}));
    // Employees number Badge 1.
    AccountingRecord employee("Employee");
    // Employees have no second field here, so the x in CustomField2 is dropped without an error.
    SetListCustomFields(Row("CustomField1, CustomField2", {"B-7", "x"}), employee, 26);
    EXPECT_EQ(employee.CustomFields(), (Values{{"Badge", "B-7"}}));

    // Lines and headers by the cached names; a blank column leaves the field alone.
    AccountingRecord line("InvoiceLine");
    line.SetCustomField("Warranty", "12");
    // CustomField2 goes to the second cached item name, Colour. Warranty keeps its 12, whereas a
    // list record would have had it cleared.
    SetLineCustomFields(Row("CustomField2", {"Red"}), line);
    EXPECT_EQ(line.CustomFields(), (Values{{"Warranty", "12"}, {"Colour", "Red"}}));
    AccountingRecord invoice("Invoice");
    // The last argument selects the cached customer names; with false, as for the bill below, they
    // aren't used and nothing is set.
    SetTxnCustomFields(Row("CustomField1, CustomField2", {"East", "Ann"}), invoice, true);
    EXPECT_EQ(invoice.CustomFields(), (Values{{"Region", "East"}, {"Manager", "Ann"}}));
    AccountingRecord bill("Bill");
    SetTxnCustomFields(Row("CustomField1", {"East"}), bill, false);  // no vendor names cached
    EXPECT_TRUE(bill.CustomFields().empty());
}

TEST_F(RecordFillingTest, ItemTypeFiveByListIdOrName) {
    // Both the lists and IsItemType5 need an open company, so the connection is set before either
    // is used.
    UpdaterState().qbConnection = testing::OpenSharedCompany();
    CompanyLists lists;
    auto subtotal = lists.Items().FindByFullName("Subtotal");
    auto service = lists.Items().FindByFullName("Consulting");
    // Stops the test before a missing item is dereferenced in the checks below.
    ASSERT_TRUE(subtotal) << "the test company has a subtotal item";
    ASSERT_TRUE(service);
    EXPECT_TRUE(IsItemType5(subtotal->listID));
    EXPECT_TRUE(IsItemType5(subtotal->fullName));
    EXPECT_FALSE(IsItemType5(service->fullName));
    // A name the company doesn't know answers false and raises nothing.
    EXPECT_FALSE(IsItemType5("No such item"));
}

}  // namespace
}  // namespace corvalin::updater
