// The write-back as a user runs it: a company file, a mirror populated from it by a task of
// the real runner program, changes made in the mirror (adds, modifications, a deletion, of
// several kinds), an update task run by the runner, and then the company and the mirror read
// back: the company holds exactly what the mirror rows say, and the task says "Success".
// On a SQLite mirror and on the private MariaDB server.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "engine/config/cv_database.h"
#include "engine/config/cv_databases.h"
#include "engine/config/cv_task.h"
#include "engine/config/cv_task_statuses.h"
#include "engine/config/cv_tasks.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/clock.h"
#include "platform/company/testing/company_generator.h"
#include "platform/company/testing/store_test_changer.h"
#include "service/cv_manager.h"
#include "service/shared_data.h"
#include "tests/service/service_test_env.h"
#include "tests/support/mirror_fixtures.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

using corvalin::testing::Backend;
using corvalin::testing::TestMirror;
using testing::RunnerProcess;
using testing::WaitFor;

class UpdateRunTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        RegisterServiceClasses();
        company_ = (env_.Root() / "books.qbc").string();
        company::GeneratorOptions options;
        options.size = 140;
        options.seed = 38;
        company::GenerateCompany(company_, options);
        mirror_ = std::make_unique<TestMirror>(GetParam());
    }

    // Writes a configuration whose one task `name` runs `operation` on the company and the
    // mirror and is due now, runs the runner until the task has ended, stops it, and answers
    // the task's outcome as the status file holds it.
    std::string RunTask(const std::string& name, int32_t operation) {
        {
            engine::CVConfig config;
            auto database = config.Databases()->Add("Mirror");
            database->SetDBTypeNumber(GetParam() == Backend::MariaDB ? engine::cvDBTypeMySQL
                                                                     : engine::cvDBTypeAccess);
            if (GetParam() == Backend::MariaDB) {
                database->OverrideConnectionString = mirror_->ConnectionString();
            } else {
                database->SetDBName(mirror_->path());
            }
            auto task = config.Tasks()->Add(name);
            task->QBFile = company_;
            task->DatabaseName = "Mirror";
            task->Operation = operation;
            task->RepeatUnits = engine::cvRptDaily;
            task->RepeatInterval = 1;
            task->StartTime = com::DefaultClock().Now().AddDays(-1);
            EXPECT_EQ(config.Save(), 0);
        }
        // The entry's run time is set when a run ends (progress only changes its text).
        auto entry = [&] {
            engine::CVTaskStatuses statuses(env_.DataFolder() / "CVStatus.xml");
            statuses.Load();
            auto found = statuses.Item(name);
            return found ? *found : engine::CVTaskStatus();
        };
        const double before = entry().LastRunTime.value();
        RunnerProcess runner(env_, "1");
        EXPECT_TRUE(runner.Spawned());
        CVManager controller;
        const bool ended = WaitFor([&] { return entry().LastRunTime.value() != before; },
                                   std::chrono::seconds(300));
        EXPECT_TRUE(ended) << env_.LogText();
        EXPECT_TRUE(controller.ShutDown());
        EXPECT_EQ(runner.WaitExit(), 0);
        return entry().LastRunStatus;
    }

    // The company's records of a query, read after the runner has stopped.
    std::vector<pugi::xml_document> Records(const std::string& request,
                                            const std::map<std::string, std::string>& filters) {
        auto connection = std::make_shared<accounting::QBConnection>();
        connection->Open("", "Update run tests", 2, company_);
        auto records = corvalin::testing::CompanyRecords(connection, request,
                                                         {filters.begin(), filters.end()});
        connection->Close();
        return records;
    }
    pugi::xml_document Record(const std::string& request, const std::string& keyElement,
                              const std::string& key) {
        std::map<std::string, std::string> filters = {{keyElement, key}};
        if (keyElement == "TxnID") filters["IncludeLineItems"] = "true";
        auto records = Records(request, filters);
        return records.empty() ? pugi::xml_document() : std::move(records.front());
    }
    // The first record of a query that `wanted` accepts; its key element's value.
    std::string FirstKey(const std::string& request, const std::string& keyElement,
                         const std::function<bool(pugi::xml_node)>& wanted,
                         std::map<std::string, std::string> filters = {}) {
        for (const auto& record : Records(request, filters)) {
            if (wanted(record.first_child()))
                return record.first_child().child_value(keyElement.c_str());
        }
        return "";
    }
    std::string Mirror(const std::string& sql, const std::vector<com::Variant>& params = {}) {
        return mirror_->Value(sql, params);
    }
    // The description column of the mirror's line tables.
    std::string Desc() const { return GetParam() == Backend::MariaDB ? "Description" : "[Desc]"; }

    testing::ServiceEnv env_;
    std::string company_;
    std::unique_ptr<TestMirror> mirror_;
};

TEST_P(UpdateRunTest, TheCompanyHoldsWhatTheMirrorRowsSayAfterAnUpdateTask) {
    ASSERT_EQ(RunTask("Populate", engine::cvOperPopulate), "Success");
    ASSERT_GT(mirror_->Count("invoice"), 0);

    // Modifications of populated records, one field or more each.
    const std::string customer = FirstKey("CustomerQueryRq", "ListID", [](pugi::xml_node c) {
        return c.child("Phone") && !c.child("ParentRef");
    });
    const std::string vendor =
        FirstKey("VendorQueryRq", "ListID", [](pugi::xml_node) { return true; });
    const std::string invoice = FirstKey(
        "InvoiceQueryRq", "TxnID", [](pugi::xml_node i) { return bool(i.child("TemplateRef")); },
        {{"IncludeLineItems", "true"}});
    const std::string bill = FirstKey("BillQueryRq", "TxnID", [](pugi::xml_node) { return true; });
    const std::string service = FirstKey("ItemServiceQueryRq", "ListID", [](pugi::xml_node s) {
        return bool(s.child("SalesOrPurchase"));
    });
    const std::string deleted =
        FirstKey("JournalEntryQueryRq", "TxnID", [](pugi::xml_node) { return true; });
    const std::pair<const char*, std::string> keys[] = {
        {"customer", customer}, {"vendor", vendor},   {"invoice", invoice},
        {"bill", bill},         {"service", service}, {"deleted", deleted}};
    for (const auto& [what, key] : keys) ASSERT_FALSE(key.empty()) << what;
    const std::string customerName =
        Record("CustomerQueryRq", "ListID", customer).first_child().child_value("FullName");
    const std::string serviceName =
        Record("ItemServiceQueryRq", "ListID", service).first_child().child_value("FullName");

    mirror_->Exec(
        "UPDATE customer SET Status = 'UPDATE', Phone = '555-0138', Notes = NULL "
        "WHERE ListID = ?",
        {customer});
    mirror_->Exec(
        "UPDATE vendor SET Status = 'UPDATE', CompanyName = 'Write-back Supplies' "
        "WHERE ListID = ?",
        {vendor});
    mirror_->Exec(
        "UPDATE invoice SET Status = 'UPDATE', Memo = 'changed in the mirror', "
        "PONumber = '' WHERE TxnID = ?",
        {invoice});
    mirror_->Exec("UPDATE invoicelinedetail SET " + Desc() + " = 'described again' WHERE IDKEY = ?",
                  {invoice});
    mirror_->Exec("UPDATE bill SET Status = 'UPDATE', Memo = 'bill memo changed' WHERE TxnID = ?",
                  {bill});
    mirror_->Exec("UPDATE itemservice SET Status = 'UPDATE' WHERE ListID = ?", {service});
    mirror_->Exec("UPDATE salesorpurchasedetail SET " + Desc() +
                      " = 'service described again' WHERE IDKEY = ?",
                  {service});
    // A deletion and adds.
    mirror_->Exec("UPDATE journalentry SET Status = 'DELETE' WHERE TxnID = ?", {deleted});
    mirror_->Exec(
        "INSERT INTO customer (ListID, Status, Name, Phone) "
        "VALUES ('TMP-C1', 'ADD', 'Write-back Customer', '555-0139')");
    mirror_->Exec("INSERT INTO " + mirror_->Table("class") +
                  " (ListID, Status, Name) VALUES ('TMP-K1', 'ADD', 'Write-back Class')");
    mirror_->Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, TxnDate, Memo) "
        "VALUES ('TMP-I1', 'ADD', ?, '2026-03-04', 'added in the mirror')",
        {customerName});
    mirror_->Exec("INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity, Rate, " +
                      Desc() + ") VALUES ('TMP-I1', ?, '3', '12.5', 'new line')",
                  {serviceName});

    EXPECT_EQ(RunTask("Send changes", engine::cvOperUpdateQB), "Success") << env_.LogText();
    EXPECT_EQ(mirror_->Count("error_table"), 0)
        << ::testing::PrintToString(mirror_->Rows("SELECT * FROM error_table"));

    pugi::xml_document read = Record("CustomerQueryRq", "ListID", customer);
    EXPECT_EQ(std::string(read.first_child().child_value("Phone")), "555-0138");
    EXPECT_FALSE(read.first_child().child("Notes"));
    EXPECT_EQ(Mirror("SELECT Phone FROM customer WHERE ListID = ?", {customer}), "555-0138");

    read = Record("VendorQueryRq", "ListID", vendor);
    EXPECT_EQ(std::string(read.first_child().child_value("CompanyName")), "Write-back Supplies");

    read = Record("InvoiceQueryRq", "TxnID", invoice);
    EXPECT_EQ(std::string(read.first_child().child_value("Memo")), "changed in the mirror");
    EXPECT_FALSE(read.first_child().child("PONumber"));
    for (pugi::xml_node line : read.first_child().children("InvoiceLineRet")) {
        EXPECT_EQ(std::string(line.child_value("Desc")), "described again");
    }
    EXPECT_EQ(Mirror("SELECT Memo FROM invoice WHERE TxnID = ?", {invoice}),
              "changed in the mirror");

    read = Record("BillQueryRq", "TxnID", bill);
    EXPECT_EQ(std::string(read.first_child().child_value("Memo")), "bill memo changed");

    read = Record("ItemServiceQueryRq", "ListID", service);
    EXPECT_EQ(std::string(read.first_child().child("SalesOrPurchase").child_value("Desc")),
              "service described again");

    EXPECT_FALSE(Record("JournalEntryQueryRq", "TxnID", deleted).first_child());
    EXPECT_EQ(mirror_->Count("journalentry", "TxnID = ?", {deleted}), 0);

    // The adds carry the company's keys in the mirror and the mirror's values in the company.
    const std::string newCustomer =
        Mirror("SELECT ListID FROM customer WHERE Name = 'Write-back Customer'");
    EXPECT_NE(newCustomer, "TMP-C1");
    read = Record("CustomerQueryRq", "ListID", newCustomer);
    EXPECT_EQ(std::string(read.first_child().child_value("Phone")), "555-0139");
    EXPECT_EQ(std::string(read.first_child().child_value("IsActive")), "true");
    const std::string newClass = Mirror("SELECT ListID FROM " + mirror_->Table("class") +
                                        " WHERE Name = 'Write-back Class'");
    EXPECT_TRUE(Record("ClassQueryRq", "ListID", newClass).first_child()) << newClass;
    const std::string newInvoice =
        Mirror("SELECT TxnID FROM invoice WHERE Memo = 'added in the mirror'");
    EXPECT_NE(newInvoice, "TMP-I1");
    read = Record("InvoiceQueryRq", "TxnID", newInvoice);
    EXPECT_EQ(std::string(read.first_child().child("CustomerRef").child_value("FullName")),
              customerName);
    EXPECT_EQ(std::string(read.first_child().child_value("TxnDate")), "2026-03-04");
    const pugi::xml_node line = read.first_child().child("InvoiceLineRet");
    EXPECT_EQ(std::string(line.child("ItemRef").child_value("FullName")), serviceName);
    EXPECT_EQ(std::string(line.child_value("Quantity")), "3");
    EXPECT_EQ(std::string(line.child_value("Amount")), "37.50");
    EXPECT_EQ(std::string(line.child_value("Desc")), "new line");
}

// What the company cannot take is refused with an error row and a failed task, and the
// mirror keeps what it holds: a new customer under a vendor's key takes none of the
// vendor's references, a new invoice under a downloaded invoice's key never takes that
// invoice out of the mirror nor keeps the company's changes of it out of a refresh, and a
// bill whose line amount is past the largest number is refused by the company. Alongside,
// an invoice that bills a sales order keeps its link row through the read-back.
TEST_P(UpdateRunTest, RowsTheCompanyCannotTakeAreRefusedAndTheMirrorKeepsWhatItHolds) {
    ASSERT_EQ(RunTask("Populate", engine::cvOperPopulate), "Success");
    const std::string order =
        FirstKey("SalesOrderQueryRq", "TxnID", [](pugi::xml_node) { return true; });
    const std::string vendor = Mirror(
        "SELECT VendorRef_ListID FROM bill WHERE VendorRef_ListID IS NOT NULL "
        "ORDER BY VendorRef_ListID");
    const std::string invoice = Mirror("SELECT TxnID FROM invoice ORDER BY TxnID");
    const std::string service =
        FirstKey("ItemServiceQueryRq", "FullName", [](pugi::xml_node) { return true; });
    ASSERT_FALSE(order.empty());
    ASSERT_FALSE(vendor.empty());
    const std::string orderCustomer = Record("SalesOrderQueryRq", "TxnID", order)
                                          .first_child()
                                          .child("CustomerRef")
                                          .child_value("FullName");
    const std::string vendorName =
        Record("VendorQueryRq", "ListID", vendor).first_child().child_value("Name");
    const long vendorBills = mirror_->Count("bill", "VendorRef_ListID = ?", {vendor});
    const long invoiceLines = mirror_->Count("invoicelinedetail", "IDKEY = ?", {invoice});
    const size_t bills = Records("BillQueryRq", {}).size();

    mirror_->Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, Memo) "
        "VALUES ('TMP-L1', 'ADD', ?, 'bills an order')",
        {orderCustomer});
    mirror_->Exec(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity, Rate) "
        "VALUES ('TMP-L1', ?, '1', '10')",
        {service});
    mirror_->Exec(
        "INSERT INTO linkedtxndetail (IDKEY, TxnID, TxnType) VALUES ('TMP-L1', ?, 'SalesOrder')",
        {order});
    mirror_->Exec(
        "INSERT INTO customer (ListID, Status, Name) VALUES (?, 'ADD', 'Under A Vendors Key')",
        {vendor});
    mirror_->Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, Memo) "
        "VALUES (?, 'ADD', ?, 'under a downloaded key')",
        {invoice, orderCustomer});
    mirror_->Exec(
        "INSERT INTO invoicelinedetail (IDKEY, TxnLineID, ItemRef_FullName, Quantity) "
        "VALUES (?, 'MINE', ?, '1')",
        {invoice, service});
    mirror_->Exec(
        "INSERT INTO bill (TxnID, Status, VendorRef_FullName) "
        "VALUES ('TMP-B1', 'ADD', ?)",
        {vendorName});
    mirror_->Exec(
        "INSERT INTO txnitemlinedetail (IDKEY, ItemRef_FullName, Quantity, Cost) "
        "VALUES ('TMP-B1', ?, '999999999', '999999999')",
        {service});

    const std::string status = RunTask("Send changes", engine::cvOperUpdateQB);
    EXPECT_EQ(status.rfind("Failed", 0), 0u) << status;
    std::map<std::string, std::string> errors;  // table:key -> description
    for (const auto& row :
         mirror_->Rows("SELECT error_table, IDKEY, error_desc FROM error_table")) {
        errors[row[0] + ":" + row[1]] = row[2];
    }
    EXPECT_EQ(errors.size(), 3u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors["customer:" + vendor].find("is the key of a record of table vendor"),
              std::string::npos)
        << errors["customer:" + vendor];
    EXPECT_NE(errors["invoice:" + invoice].find("is not unique"), std::string::npos)
        << errors["invoice:" + invoice];
    EXPECT_NE(errors["bill:TMP-B1"].find("Amount"), std::string::npos) << errors["bill:TMP-B1"];
    EXPECT_NE(errors["bill:TMP-B1"].find("is out of range"), std::string::npos)
        << errors["bill:TMP-B1"];

    // The linked invoice: its link row as the company holds it.
    const std::string added = Mirror("SELECT TxnID FROM invoice WHERE Memo = 'bills an order'");
    ASSERT_NE(added, "TMP-L1");
    EXPECT_EQ(mirror_->Rows("SELECT TxnID FROM linkedtxndetail WHERE IDKEY = ?", {added}),
              (std::vector<std::vector<std::string>>{{order}}));
    const auto linked =
        Records("InvoiceQueryRq", {{"TxnID", added}, {"IncludeLinkedTxns", "true"}});
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(std::string(linked.front().first_child().child("LinkedTxn").child_value("TxnID")),
              order);
    // The vendor keeps its references, the company has no such customer, and no bill.
    EXPECT_EQ(mirror_->Count("bill", "VendorRef_ListID = ?", {vendor}), vendorBills);
    EXPECT_TRUE(Records("CustomerQueryRq", {{"FullName", "Under A Vendors Key"}}).empty());
    EXPECT_EQ(Records("BillQueryRq", {}).size(), bills);

    // The company changes the downloaded invoice; a refresh takes the change, and leaves the
    // user's row and its line as the mirror held them.
    {
        company::StoreTestChanger changer(company_);
        changer.ModifyRecord("Invoice", invoice, "Memo", "changed in the company");
    }
    EXPECT_EQ(RunTask("Refresh", engine::cvOperRefresh), "Success") << env_.LogText();
    EXPECT_EQ(mirror_->Count("invoice", "TxnID = ?", {invoice}), 2);
    EXPECT_EQ(mirror_->Count("invoice", "TxnID = ? AND Memo = 'under a downloaded key'", {invoice}),
              1);
    EXPECT_EQ(Mirror("SELECT Memo FROM invoice WHERE TxnID = ? AND (Memo IS NULL OR "
                     "Memo <> 'under a downloaded key')",
                     {invoice}),
              "changed in the company");
    EXPECT_EQ(mirror_->Count("invoicelinedetail", "IDKEY = ?", {invoice}), invoiceLines + 1);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, UpdateRunTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
