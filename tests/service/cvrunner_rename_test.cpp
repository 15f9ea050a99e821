// The real runner updating documents whose list entries the company's user renamed after the
// mirror was loaded: a vendor, a customer, an item, accounts, the parent of a sub-item, and an
// entry whose name ends in a blank. The mirror still holds the old names beside the entries'
// ListIDs; a memo change of each document goes, names the same entries, and the read-back
// brings their new names into the mirror.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "platform/accounting/qb_connection.h"
#include "tests/service/runner_world.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

using corvalin::testing::Backend;

class CvRunnerRenameTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(world_.SetUp()); }

    // A field of a transaction of the company at a path below it ("VendorRef/FullName"; a
    // line's by its element: "ExpenseLineRet/AccountRef/FullName" is the first line's).
    std::string CompanyValue(const std::string& kind, const std::string& txnId,
                             const std::string& path) {
        const pugi::xml_document found = world_.CompanyTransaction(kind, txnId);
        pugi::xml_node at = found.first_child();
        if (!at) return "(no " + kind + " " + txnId + ")";
        for (size_t start = 0; at;) {
            const size_t slash = path.find('/', start);
            at = at.child(path.substr(start, slash - start).c_str());
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        return at.child_value();
    }

    service::testing::UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
};

// One load, the renames in the company, a memo change of every document (and a bill added
// naming a vendor whose name ends in a blank, as the mirror holds it), one update: every row
// goes, "Success", no error row.
TEST_P(CvRunnerRenameTest, ADocumentNamingAnEntryTheCompanyRenamedSinceTheLoadGoes) {
    std::string income;
    {
        auto connection = world_.Company();
        income = corvalin::testing::FirstField(connection, "AccountQueryRq", "FullName", "Income");
        connection->Close();
    }
    ASSERT_FALSE(income.empty());
    // The company's user makes the entries and the documents that name them.
    const std::string vendor = world_.AddToCompany("Vendor", {{"Name", "RN Vendor"}});
    const std::string blank = world_.AddToCompany("Vendor", {{"Name", "RN Blank "}});
    const std::string customer = world_.AddToCompany("Customer", {{"Name", "RN Customer"}});
    const std::string expense =
        world_.AddToCompany("Account", {{"Name", "RN Expense"}, {"AccountType", "Expense"}});
    const std::string bank =
        world_.AddToCompany("Account", {{"Name", "RN Bank"}, {"AccountType", "Bank"}});
    auto service = [&](const std::string& name, const std::string& parent) {
        std::vector<std::pair<std::string, std::string>> values = {{"Name", name}};
        if (!parent.empty()) values.emplace_back("ParentRef/FullName", parent);
        values.emplace_back("SalesOrPurchase/Price", "10.00");
        values.emplace_back("SalesOrPurchase/AccountRef/FullName", income);
        return world_.AddToCompany("ItemService", values);
    };
    const std::string item = service("RN Item", "");
    const std::string parent = service("RN Parent", "");
    const std::string child = service("RN Child", "RN Parent");
    auto bill = [&](const std::string& vendorName, const std::string& ref) {
        return world_.AddToCompany("Bill", {{"VendorRef/FullName", vendorName},
                                            {"RefNumber", ref},
                                            {"ExpenseLineAdd/AccountRef/FullName", "RN Expense"},
                                            {"ExpenseLineAdd/Amount", "20.00"}});
    };
    const std::string billVendor = bill("RN Vendor", "RN-VEND");
    const std::string billBlank = bill("RN Blank ", "RN-BLANK");
    const std::string check =
        world_.AddToCompany("Check", {{"AccountRef/FullName", "RN Bank"},
                                      {"PayeeEntityRef/FullName", "RN Vendor"},
                                      {"RefNumber", "RN-CHECK"},
                                      {"ExpenseLineAdd/AccountRef/FullName", "RN Expense"},
                                      {"ExpenseLineAdd/Amount", "40.00"}});
    auto invoice = [&](const std::string& customerName, const std::string& ref,
                       const std::string& itemName) {
        return world_.AddToCompany("Invoice", {{"CustomerRef/FullName", customerName},
                                               {"RefNumber", ref},
                                               {"InvoiceLineAdd/ItemRef/FullName", itemName},
                                               {"InvoiceLineAdd/Quantity", "2"}});
    };
    const std::string invoiceCustomer = invoice("RN Customer", "RN-CUST", "RN Item");
    const std::string invoiceSub = invoice(world_.customer_, "RN-SUB", "RN Parent:RN Child");
    ASSERT_FALSE(::testing::Test::HasFailure());

    world_.AddTask("Load", engine::cvOperPopulate, {"Bill", "Check", "Invoice"});
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    ASSERT_EQ(mirror_.Value("SELECT VendorRef_FullName FROM bill WHERE TxnID = ?", {billBlank}),
              "RN Blank ");

    // The user of the company renames them after the load.
    world_.ModifyInCompany("Vendor", vendor, {{"Name", "RN Vendor Renamed"}});
    world_.ModifyInCompany("Customer", customer, {{"Name", "RN Customer Renamed"}});
    world_.ModifyInCompany("Account", expense, {{"Name", "RN Expense Renamed"}});
    world_.ModifyInCompany("Account", bank, {{"Name", "RN Bank Renamed"}});
    world_.ModifyInCompany("ItemService", item, {{"Name", "RN Item Renamed"}});
    world_.ModifyInCompany("ItemService", parent, {{"Name", "RN Parent Renamed"}});

    // The mirror's user changes each document's memo; the old names stay beside the ListIDs.
    struct Document {
        const char* kind;
        const char* table;
        std::string key;
    };
    const std::vector<Document> documents = {
        {"Bill", "bill", billVendor},       {"Bill", "bill", billBlank},
        {"Check", "check", check},          {"Invoice", "invoice", invoiceCustomer},
        {"Invoice", "invoice", invoiceSub},
    };
    for (const Document& document : documents) {
        mirror_.Exec("UPDATE " + mirror_.Table(document.table) +
                         " SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
                     {"memo " + document.key, document.key});
    }
    // A bill added naming the vendor whose name ends in a blank by its full name alone.
    mirror_.Exec(
        "INSERT INTO bill (TxnID, Status, VendorRef_FullName, RefNumber) "
        "VALUES ('TMP-RN', 'ADD', 'RN Blank ', 'RN-NEW')");
    mirror_.Exec(
        "INSERT INTO txnexpenselinedetail (IDKEY, AccountRef_ListID, Amount) "
        "VALUES ('TMP-RN', ?, '12.50')",
        {expense});
    world_.SetUpdateTables({"Bill", "Check", "Invoice"});
    world_.RunToSuccess();

    // The company holds every memo, each document still names the entries it named, by their
    // new names.
    struct Reference {
        const char* kind;
        std::string key;
        std::string path;  // below the record, "/ListID" and "/FullName" of it
        std::string listId;
        std::string fullName;
    };
    const std::vector<Reference> references = {
        {"Bill", billVendor, "VendorRef", vendor, "RN Vendor Renamed"},
        {"Bill", billVendor, "ExpenseLineRet/AccountRef", expense, "RN Expense Renamed"},
        {"Bill", billBlank, "VendorRef", blank, "RN Blank "},
        {"Check", check, "AccountRef", bank, "RN Bank Renamed"},
        {"Check", check, "PayeeEntityRef", vendor, "RN Vendor Renamed"},
        {"Invoice", invoiceCustomer, "CustomerRef", customer, "RN Customer Renamed"},
        {"Invoice", invoiceCustomer, "InvoiceLineRet/ItemRef", item, "RN Item Renamed"},
        {"Invoice", invoiceSub, "InvoiceLineRet/ItemRef", child, "RN Parent Renamed:RN Child"},
    };
    for (const Reference& reference : references) {
        SCOPED_TRACE(reference.key + " " + reference.path);
        EXPECT_EQ(CompanyValue(reference.kind, reference.key, "Memo"), "memo " + reference.key);
        EXPECT_EQ(CompanyValue(reference.kind, reference.key, reference.path + "/ListID"),
                  reference.listId);
        EXPECT_EQ(CompanyValue(reference.kind, reference.key, reference.path + "/FullName"),
                  reference.fullName);
    }
    // The read-back brought the new names into the mirror.
    struct Column {
        const char* table;
        const char* keyColumn;
        std::string key;
        const char* column;
        std::string fullName;
    };
    const std::vector<Column> columns = {
        {"bill", "TxnID", billVendor, "VendorRef_FullName", "RN Vendor Renamed"},
        {"txnexpenselinedetail", "IDKEY", billVendor, "AccountRef_FullName", "RN Expense Renamed"},
        {"check", "TxnID", check, "AccountRef_FullName", "RN Bank Renamed"},
        {"invoice", "TxnID", invoiceCustomer, "CustomerRef_FullName", "RN Customer Renamed"},
        {"invoicelinedetail", "IDKEY", invoiceCustomer, "ItemRef_FullName", "RN Item Renamed"},
        {"invoicelinedetail", "IDKEY", invoiceSub, "ItemRef_FullName",
         "RN Parent Renamed:RN Child"},
    };
    for (const Column& column : columns) {
        EXPECT_EQ(
            mirror_.Value(std::string("SELECT ") + column.column + " FROM " +
                              mirror_.Table(column.table) + " WHERE " + column.keyColumn + " = ?",
                          {column.key}),
            column.fullName)
            << column.table << " " << column.key;
    }
    // The added bill names the vendor whose name ends in a blank.
    const std::string added = mirror_.Value("SELECT TxnID FROM bill WHERE RefNumber = 'RN-NEW'");
    ASSERT_NE(added, "TMP-RN");
    EXPECT_EQ(CompanyValue("Bill", added, "VendorRef/ListID"), blank);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerRenameTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
