// The list writers against the company stand-in: entries added, changed and deleted from
// the mirror, with their keys followed into the rows that name them.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/updater_errors.h"

namespace corvalin::updater {
namespace {

using testing::WritersTest;

// The tests differ in how they run the writers: those about references between tables use
// UpdateAll, which takes the kinds in one run, and those about a single kind call that writer's
// Update and check the number of failures it returns.
class ListWritersTest : public WritersTest {
  protected:
    // The master gets the same connection that the helper below queries, so a test sees the
    // company exactly as the writers left it.
    void SetUp() override {
        WritersTest::SetUp();
        company_ = testing::OpenSharedCompany();
        master().SetQBConnection(company_);
    }
    // The company's entry of a kind by full name, as its Ret element (empty when none).
    pugi::xml_node Company(const std::string& kind, const std::string& fullName) {
        // The returned node points into answer_, which the next call replaces. Use a node, or copy
        // its strings, before calling Company again, because afterwards it may refer to a freed
        // document.
        accounting::XMLBuilder query(company_);
        query.BeginRequest(kind + "QueryRq", "", "", "");
        query.AddElement("FullName", fullName);
        query.EndRequest(kind + "QueryRq");
        // Some tests ask for entries the company must not have and expect an empty node, so the
        // answer is taken with SendUnchecked. The same name with Rq, Rs and Ret added gives the
        // request and the path to the record.
        answer_ = query.SendUnchecked();
        return answer_->document_element()
            .child("QBXMLMsgsRs")
            .child((kind + "QueryRs").c_str())
            .child((kind + "Ret").c_str());
    }
    // The name is the entry's own, not its full name: the job is found as 'Zeta Job', not 'Zeta
    // Co:Zeta Job'. A test must therefore keep names unique within a table.
    std::string Key(const std::string& table, const std::string& name) {
        return mirror().Value("SELECT ListID FROM " + mirror().Table(table) + " WHERE Name = ?",
                              {name});
    }
    // Owns the last answer of Company, so that the node it returned stays valid until the next
    // call.
    std::shared_ptr<pugi::xml_document> answer_;
};

// The run of the update operation: every kind added, keys replaced in the rows that name
// them, an invoice naming its new customer by the temporary key.
TEST_P(ListWritersTest, NewEntriesReachTheCompanyAndTheRowsNamingThemFollow) {
    // The invoice line needs an item the company already holds, as this test adds none.
    const std::string item = FirstName("ItemServiceQueryRq");
    ASSERT_FALSE(item.empty());
    mirror().Exec(
        "INSERT INTO class (ListID, Name, Status) VALUES ('TMP-CL', 'Zeta Class', 'ADD')");
    // The type is written in lower case on purpose: the company must end up with "Bank", which is
    // checked below.
    mirror().Exec(
        "INSERT INTO account (ListID, Name, AccountType, AccountNumber, IsActive, Status) "
        "VALUES ('TMP-AC', 'Zeta Bank', 'bank', '1090', 1, 'ADD')");
    // CreditLimit has one decimal here and comes back as "1500.50". Balance is NULL, and the row
    // must still go through.
    mirror().Exec(
        "INSERT INTO customer (ListID, Name, IsActive, BillAddress_Addr1, BillAddress_City, "
        "CreditLimit, Balance, Status) VALUES ('TMP-CU', 'Zeta Co', 1, '1 Quay', 'Porth', "
        "'1500.5', NULL, 'ADD')");
    // The job names its parent by full name, and that parent is itself new in this run. The
    // customer has to reach the company before its job does.
    mirror().Exec(
        "INSERT INTO customer (ListID, Name, ParentRef_FullName, IsActive, JobStatus, Status) "
        "VALUES ('TMP-JB', 'Zeta Job', 'Zeta Co', 1, 'InProgress', 'ADD')");
    mirror().Exec(
        "INSERT INTO vendor (ListID, Name, IsActive, VendorAddress_City, Status) "
        "VALUES ('TMP-VN', 'Zeta Supply', 1, 'Porth', 'ADD')");
    mirror().Exec(
        "INSERT INTO othername (ListID, Name, IsActive, Phone, Status) "
        "VALUES ('TMP-ON', 'Zeta Other', 1, '555-0100', 'ADD')");
    // Two temporary keys have to be resolved before this invoice can go out: the customer's here
    // and the class's in the line below. The line also hangs on the invoice's own temporary key
    // through IDKEY.
    mirror().Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_ListID, RefNumber) "
        "VALUES ('TMP-IN', 'ADD', 'TMP-CU', 'Z-1')");
    mirror().Exec(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity, ClassRef_ListID) "
        "VALUES ('TMP-IN', ?, '2', 'TMP-CL')",
        {item});

    master().UpdateAll();
    // The check does not stop the test, so the comparison of each entry still shows which kinds
    // arrived.
    EXPECT_TRUE(ErrorRows().empty()) << ::testing::PrintToString(ErrorRows());

    // name finds the row in the mirror and fullName finds the entry in the company. The two differ
    // only for the job, which is "Zeta Job" in one and "Zeta Co:Zeta Job" in the other.
    struct Case {
        const char* table;
        const char* kind;
        const char* name;
        const char* fullName;
    };
    for (const Case& c :
         std::vector<Case>{{"class", "Class", "Zeta Class", "Zeta Class"},
                           {"account", "Account", "Zeta Bank", "Zeta Bank"},
                           {"customer", "Customer", "Zeta Co", "Zeta Co"},
                           {"customer", "Customer", "Zeta Job", "Zeta Co:Zeta Job"},
                           {"vendor", "Vendor", "Zeta Supply", "Zeta Supply"},
                           {"othername", "OtherName", "Zeta Other", "Zeta Other"}}) {
        SCOPED_TRACE(c.fullName);
        // Key asks only the mirror, so ret stays valid through the comparison below.
        const pugi::xml_node ret = Company(c.kind, c.fullName);
        ASSERT_TRUE(ret);
        EXPECT_EQ(Key(c.table, c.name), ret.child_value("ListID"));
        EXPECT_EQ(
            mirror().Value("SELECT Status FROM " + mirror().Table(c.table) + " WHERE Name = ?",
                           {c.name}),
            "DOWNLOADED");
    }
    EXPECT_STREQ(Company("Account", "Zeta Bank").child_value("AccountType"), "Bank");
    EXPECT_STREQ(Company("Account", "Zeta Bank").child_value("AccountNumber"), "1090");
    // This node may be used only until the query for the job, which replaces the answer it points
    // into.
    const pugi::xml_node customer = Company("Customer", "Zeta Co");
    EXPECT_STREQ(customer.child("BillAddress").child_value("City"), "Porth");
    EXPECT_STREQ(customer.child_value("CreditLimit"), "1500.50");
    EXPECT_STREQ(Company("Customer", "Zeta Co:Zeta Job").child_value("JobStatus"), "InProgress");
    EXPECT_STREQ(Company("Vendor", "Zeta Supply").child("VendorAddress").child_value("City"),
                 "Porth");

    // The invoice went out naming the customer by the company's key, and says so.
    const std::string customerKey = Key("customer", "Zeta Co");
    EXPECT_EQ(mirror().Value("SELECT CustomerRef_ListID FROM invoice WHERE RefNumber = 'Z-1'"),
              customerKey);
    EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE RefNumber = 'Z-1'"), "DOWNLOADED");
    // The line is counted under the class's new key, so a line still holding 'TMP-CL' would give
    // 0.
    EXPECT_EQ(
        mirror().Count("invoicelinedetail", "ClassRef_ListID = ?", {Key("class", "Zeta Class")}),
        1);
    // RefNumber is the stable way to find the invoice, since its TxnID was replaced by the
    // company's.
    const std::string invoiceKey =
        mirror().Value("SELECT TxnID FROM invoice WHERE RefNumber = 'Z-1'");
    accounting::XMLBuilder query(company_);
    query.BeginRequest("InvoiceQueryRq", "", "", "");
    query.AddElement("TxnID", invoiceKey);
    query.EndRequest("InvoiceQueryRq");
    const auto answer = query.Send();
    EXPECT_STREQ(answer->document_element()
                     .child("QBXMLMsgsRs")
                     .child("InvoiceQueryRs")
                     .child("InvoiceRet")
                     .child("CustomerRef")
                     .child_value("ListID"),
                 customerKey.c_str());
}

// A new customer and, in the same run, new invoices for it: one naming it by its name, one
// by the key the user gave it. Both invoices reach the company for the customer it made.
TEST_P(ListWritersTest, InvoicesForACustomerAddedInTheSameRunReachTheCompany) {
    const std::string item = FirstName("ItemServiceQueryRq");
    ASSERT_FALSE(item.empty());
    // The customer has only a key and a name, so this is also the smallest row an addition is
    // expected to accept.
    mirror().Exec(
        "INSERT INTO customer (ListID, Name, Status) VALUES ('NEW-CUST-1', 'Harbour Cafe', "
        "'ADD')");
    // This invoice leaves CustomerRef_ListID unset. The loop below expects the column to hold the
    // company's key after the run, so it has to be filled in and not merely replaced.
    mirror().Exec(
        "INSERT INTO invoice (TxnID, CustomerRef_FullName, RefNumber, Status) "
        "VALUES ('NEW-INV-1', 'Harbour Cafe', 'H-1', 'ADD')");
    mirror().Exec(
        "INSERT INTO invoice (TxnID, CustomerRef_ListID, RefNumber, Status) "
        "VALUES ('NEW-INV-2', 'NEW-CUST-1', 'H-2', 'ADD')");
    for (const char* invoice : {"NEW-INV-1", "NEW-INV-2"}) {
        mirror().Exec(
            "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity) VALUES (?, ?, 2)",
            {invoice, item});
    }

    master().UpdateAll();
    EXPECT_TRUE(ErrorRows().empty()) << ::testing::PrintToString(ErrorRows());
    // The text is copied because child_value returns a pointer into the answer that Company keeps.
    // Asserting that it is not empty keeps two empty keys from passing as equal below.
    const std::string customerKey = Company("Customer", "Harbour Cafe").child_value("ListID");
    ASSERT_FALSE(customerKey.empty());
    EXPECT_EQ(Key("customer", "Harbour Cafe"), customerKey);
    for (const char* refNumber : {"H-1", "H-2"}) {
        SCOPED_TRACE(refNumber);
        EXPECT_EQ(mirror().Value("SELECT Status FROM invoice WHERE RefNumber = ?", {refNumber}),
                  "DOWNLOADED");
        // Both invoices must end with the same customer key, although one started with a name and
        // the other with 'NEW-CUST-1'.
        EXPECT_EQ(mirror().Value("SELECT CustomerRef_ListID FROM invoice WHERE RefNumber = ?",
                                 {refNumber}),
                  customerKey);
        const std::string key =
            mirror().Value("SELECT TxnID FROM invoice WHERE RefNumber = ?", {refNumber});
        accounting::XMLBuilder query(company_);
        query.BeginRequest("InvoiceQueryRq", "", "", "");
        query.AddElement("TxnID", key);
        query.EndRequest("InvoiceQueryRq");
        const auto answer = query.Send();
        // The mirror could hold the right key while the request carried another, so the invoice is
        // also read back from the company.
        EXPECT_STREQ(answer->document_element()
                         .child("QBXMLMsgsRs")
                         .child("InvoiceQueryRs")
                         .child("InvoiceRet")
                         .child("CustomerRef")
                         .child_value("ListID"),
                     customerKey.c_str());
        // The one line of each invoice must have moved from its temporary key to the new TxnID.
        EXPECT_EQ(mirror().Count("invoicelinedetail", "IDKEY = ?", {key}), 1);
    }
}

// A customer the company refuses to delete (in use) or does not know stays in the mirror,
// marked; an unused one goes in both.
TEST_P(ListWritersTest, RefusedCustomerDeletionsKeepTheRowMarked) {
    // The test relies on the first customer of the shared company being in use there, which is
    // what makes the company refuse its deletion.
    const std::string inUse = FirstName("CustomerQueryRq");
    const std::string inUseKey = Company("Customer", inUse).child_value("ListID");
    mirror().Exec(
        "INSERT INTO customer (ListID, Name, Status) VALUES ('TMP-D', 'Zeta Gone', 'ADD')");
    // The unused customer is added through the writer first, so that the company really holds an
    // entry that nothing refers to. Its new key is needed to mark the row for deletion.
    ASSERT_EQ(Writer("DoCustomer")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    const std::string unused = Key("customer", "Zeta Gone");
    mirror().Exec("UPDATE customer SET Status = 'DELETE' WHERE ListID = ?", {unused});
    // The mirror has no row for this customer yet, so one is inserted already marked DELETE, under
    // the company's own key.
    mirror().Exec("INSERT INTO customer (ListID, Name, Status) VALUES (?, ?, 'DELETE')",
                  {inUseKey, inUse});
    mirror().Exec(
        "INSERT INTO customer (ListID, Name, Status) VALUES ('80000000-0', 'Nobody', 'DELETE')");

    // Three rows are marked DELETE and two of them fail, so the result is 2. The third must still
    // be carried out, whatever happens to the others.
    EXPECT_EQ(Writer("DoCustomer")->Update(), 2);
    const auto errors = ErrorRows();
    ASSERT_EQ(errors.size(), 2u);
    // The refusal for a customer in use and the one for an unknown key are recorded with the same
    // value here.
    for (const auto& error : errors) EXPECT_EQ(error[1], "3");
    EXPECT_EQ(mirror().Value("SELECT Status FROM customer WHERE ListID = ?", {inUseKey}), "ERROR");
    EXPECT_EQ(mirror().Value("SELECT Status FROM customer WHERE Name = 'Nobody'"), "ERROR");
    // The row of the deleted customer leaves the mirror, whereas the refused rows stay with the
    // status ERROR.
    EXPECT_EQ(mirror().Count("customer", "ListID = ?", {unused}), 0);
    EXPECT_TRUE(Company("Customer", inUse));
    EXPECT_FALSE(Company("Customer", "Zeta Gone"));
}

// An employee added with earnings: the detail rows follow the employee's new key, so a
// later modification sends the same earnings again rather than none.
TEST_P(ListWritersTest, AnEmployeeKeepsItsEarningsThroughAddAndModification) {
    const std::string wage = "Hourly Regular";  // wage items have no full name of their own
    // The employee's pay data is spread over tables of its own, tied to this row by IDKEY as the
    // lines of an invoice are.
    mirror().Exec(
        "INSERT INTO employee (ListID, Name, FirstName, LastName, SSN, IsActive, Status) "
        "VALUES ('TMP-EM', 'Zeta Worker', 'Zeta', 'Worker', '123-45-6789', 1, 'ADD')");
    mirror().Exec(
        "INSERT INTO earningsdetail (IDKEY, PayrollItemWageRef_FullName, Rate) "
        "VALUES ('TMP-EM', ?, '21.5')",
        {wage});
    // All three values of this step are given. The next test leaves out
    // IsResettingHoursEachNewYear, and the step then fails.
    mirror().Exec(
        "INSERT INTO sickhoursdetail (IDKEY, AccrualPeriod, HoursAvailable, "
        "IsResettingHoursEachNewYear) VALUES ('TMP-EM', 'EveryHourOnPaycheck', "
        "'PT8H0M', 1)");
    // The same writer serves the addition and the later modification, so nothing it keeps from the
    // first run may disturb the second.
    auto writer = Writer("DoEmployee");
    ASSERT_EQ(writer->Update(), 0) << ::testing::PrintToString(ErrorRows());
    const std::string key = Key("employee", "Zeta Worker");
    ASSERT_STREQ(Company("Employee", "Zeta Worker").child_value("ListID"), key.c_str());
    // This is the step the modification depends on: it looks for detail rows under the new key and
    // would find none if they had stayed under 'TMP-EM'.
    for (const char* table : {"earningsdetail", "sickhoursdetail"}) {
        EXPECT_EQ(mirror().Count(table, "IDKEY = ?", {key}), 1) << table;
    }
    // Returns the wage item's name and the rate as copies, because the node goes stale with the
    // next Company call. It queries the company each time, so it can be called before and after
    // the modification.
    auto earnings = [&] {
        const pugi::xml_node pay = Company("Employee", "Zeta Worker").child("EmployeePayrollInfo");
        return std::make_pair(
            std::string(pay.child("Earnings").child("PayrollItemWageRef").child_value("FullName")),
            std::string(pay.child("Earnings").child_value("Rate")));
    };
    EXPECT_EQ(earnings(), std::make_pair(wage, std::string("21.50")));
    EXPECT_EQ(Company("Employee", "Zeta Worker")
                  .child("EmployeePayrollInfo")
                  .child("SickHours")
                  .child_value("HoursAvailable"),
              std::string("PT8H0M"));

    // Only the phone changes, and no detail row is touched. EditSequence is emptied as well, and
    // the modification is still expected to go through.
    mirror().Exec(
        "UPDATE employee SET Status = 'UPDATE', Phone = '555-0199', EditSequence = NULL "
        "WHERE ListID = ?",
        {key});
    ASSERT_EQ(writer->Update(), 0) << ::testing::PrintToString(ErrorRows());
    EXPECT_STREQ(Company("Employee", "Zeta Worker").child_value("Phone"), "555-0199");
    // The earnings must be the same as after the addition, with 21.5 read back as "21.50". An
    // empty pair here would mean that the modification had sent none.
    EXPECT_EQ(earnings(), std::make_pair(wage, std::string("21.50")));
}

// A detail step that cannot be filled fails the employee, and its error row names the step;
// nothing half-filled is sent.
TEST_P(ListWritersTest, AFailedEmployeeDetailStepFailsTheRow) {
    // table is the text expected in the error row, with the employee and the detail table joined
    // by a colon. It is not a table name that can be used in SQL.
    struct Case {
        const char* table;
        const char* insert;
        const char* field;
    };
    // The sick hours row lacks the yearly reset value, the vacation row lacks its hours as well,
    // and the earnings row names a wage item that does not exist. The first two are reported by
    // the name of the step, the last by the column at fault.
    const std::vector<Case> cases = {
        {"employee:sickhoursdetail",
         "INSERT INTO sickhoursdetail (IDKEY, AccrualPeriod, HoursAvailable) VALUES (?, "
         "'EveryHourOnPaycheck', 'PT8H0M')",
         "setsickhours"},
        {"employee:vacationhoursdetail",
         "INSERT INTO vacationhoursdetail (IDKEY, AccrualPeriod) VALUES (?, 'EveryPaycheck')",
         "setvacationhours"},
        {"employee:earningsdetail",
         "INSERT INTO earningsdetail (IDKEY, PayrollItemWageRef_FullName) VALUES (?, 'No wage')",
         "payrollitemwageref_fullname"},
    };
    // Failed employees stay in the mirror, so each case gets its own key and name, such as
    // 'TMP-F1' with 'Zeta Failing 1'.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string key = "TMP-F" + std::to_string(++n);
        const std::string name = "Zeta Failing " + std::to_string(n);
        mirror().Exec(
            "INSERT INTO employee (ListID, Name, LastName, Status) VALUES (?, ?, 'X', 'ADD')",
            {key, name});
        mirror().Exec(c.insert, {key});
        // The result is 1 in each round although rows of earlier cases are still there: they have
        // the status ERROR and must not be taken up again.
        EXPECT_EQ(Writer("DoEmployee")->Update(), 1);
        const auto errors = ErrorRows();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0][0], c.table);
        EXPECT_EQ(errors[0][2], c.field);
        // The error row names the employee's key, which is still the temporary one because the
        // company never gave another.
        EXPECT_EQ(errors[0][4], key);
        EXPECT_EQ(mirror().Value("SELECT Status FROM employee WHERE ListID = ?", {key}), "ERROR");
        EXPECT_FALSE(Company("Employee", name));
        // Cleared so that the next case can again expect exactly one error row.
        mirror().Exec("DELETE FROM error_table");
    }
}

// Price levels of both types reach the company: a fixed percentage, and prices per item (a
// custom price, and a custom percentage where the price is blank); a type the company does not
// have fails only its row.
TEST_P(ListWritersTest, PriceLevelsOfBothTypesReachTheCompany) {
    // Two different items are needed, so that one level can hold a price for the first and a
    // percentage for the second.
    const std::string item = FirstName("ItemServiceQueryRq");
    const std::string other = FirstName("ItemNonInventoryQueryRq");
    ASSERT_FALSE(item.empty());
    ASSERT_FALSE(other.empty());
    mirror().Exec(
        "INSERT INTO pricelevel (ListID, Name, IsActive, PriceLevelType, "
        "PriceLevelFixedPercentage, Status) VALUES ('TMP-PF', 'Zeta Ten', 1, "
        "'FixedPercentage', '-10', 'ADD')");
    mirror().Exec(
        "INSERT INTO pricelevel (ListID, Name, IsActive, PriceLevelType, Status) "
        "VALUES ('TMP-PI', 'Zeta Items', 1, 'PerItem', 'ADD')");
    // This row gives a price and leaves the percentage unset, and the next one does the opposite.
    // Both hang on 'TMP-PI' and must follow that level to its new key.
    mirror().Exec(
        "INSERT INTO pricelevelperitemdetail (IDKEY, ItemRef_FullName, CustomPrice) "
        "VALUES ('TMP-PI', ?, '12.5')",
        {item});
    mirror().Exec(
        "INSERT INTO pricelevelperitemdetail (IDKEY, ItemRef_FullName, CustomPricePercent) "
        "VALUES ('TMP-PI', ?, '15')",
        {other});
    // The type differs from 'PerItem' only in its first letter. Unlike the account type 'bank' in
    // the first test, it is not accepted in another case, and the row fails.
    mirror().Exec(
        "INSERT INTO pricelevel (ListID, Name, IsActive, PriceLevelType, Status) "
        "VALUES ('TMP-PX', 'Zeta Odd', 1, 'perItem', 'ADD')");

    // A fixed-percentage level takes no per-item prices: its row of one fails it.
    mirror().Exec(
        "INSERT INTO pricelevel (ListID, Name, IsActive, PriceLevelType, "
        "PriceLevelFixedPercentage, Status) VALUES ('TMP-PFI', 'Zeta Fixed Items', 1, "
        "'FixedPercentage', '-5', 'ADD')");
    mirror().Exec(
        "INSERT INTO pricelevelperitemdetail (IDKEY, ItemRef_FullName, CustomPrice) "
        "VALUES ('TMP-PFI', ?, '9')",
        {item});

    master().UpdateAll();
    const auto errors = ErrorRows();
    // Four levels are sent and two fail, so the other two must arrive in spite of them.
    ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(errors);
    // The text is searched for in the printout of all error rows, so the test does not depend on
    // which failure was recorded first.
    EXPECT_NE(::testing::PrintToString(errors).find("Invalid price level type"), std::string::npos);
    EXPECT_NE(::testing::PrintToString(errors).find("takes no per-item prices"), std::string::npos);
    EXPECT_FALSE(Company("PriceLevel", "Zeta Fixed Items"));
    // The level was never made in the company, so its price row keeps the temporary key and is not
    // lost.
    EXPECT_EQ(mirror().Count("pricelevelperitemdetail", "IDKEY = 'TMP-PFI'"), 1);

    const pugi::xml_node fixed = Company("PriceLevel", "Zeta Ten");
    ASSERT_TRUE(fixed);
    EXPECT_STREQ(fixed.child_value("PriceLevelType"), "FixedPercentage");
    // Compared as a number, so "-10", "-10.0" and "-10.00" all pass.
    EXPECT_EQ(std::stod(fixed.child_value("PriceLevelFixedPercentage")), -10.0);
    EXPECT_EQ(Key("pricelevel", "Zeta Ten"), fixed.child_value("ListID"));

    const pugi::xml_node perItem = Company("PriceLevel", "Zeta Items");
    ASSERT_TRUE(perItem);
    EXPECT_STREQ(perItem.child_value("PriceLevelType"), "PerItem");
    // Each entry becomes a text such as "Item=12.50". Only one of the two price elements should be
    // present, and the absent one adds nothing. If both were there they would run together, as in
    // "12.5015.00", and be read as 12.5015, which fails the comparison.
    std::vector<std::string> prices;
    for (pugi::xml_node entry : perItem.children("PriceLevelPerItemRet")) {
        prices.push_back(std::string(entry.child("ItemRef").child_value("FullName")) + "=" +
                         entry.child_value("CustomPrice") +
                         entry.child_value("CustomPricePercent"));
    }
    ASSERT_EQ(prices.size(), 2u) << ::testing::PrintToString(prices);
    // The number is what follows the first equals sign. The entries are expected in the order
    // their rows were inserted: first the price of 12.5, then the percentage of 15.
    EXPECT_EQ(std::stod(prices[0].substr(prices[0].find('=') + 1)), 12.5) << prices[0];
    EXPECT_EQ(std::stod(prices[1].substr(prices[1].find('=') + 1)), 15.0) << prices[1];
    const std::string key = Key("pricelevel", "Zeta Items");
    EXPECT_EQ(key, perItem.child_value("ListID"));
    EXPECT_EQ(mirror().Count("pricelevelperitemdetail", "IDKEY = ?", {key}), 2)
        << "the per-item rows follow their level's key";
    // The level with the unknown type is marked on its own row, while the rows sent in the same
    // run are complete.
    EXPECT_EQ(mirror().Value("SELECT Status FROM pricelevel WHERE Name = 'Zeta Odd'"), "ERROR");
}

// Both backends run the same tests, so the SQL in them has to be valid for SQLite and for MariaDB
// alike.
INSTANTIATE_TEST_SUITE_P(Mirrors, ListWritersTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
