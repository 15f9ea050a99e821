// Rows that cannot be sent as they stand, with the real runner program on a SQLite mirror and
// on the private MariaDB server: each fails with an error row that names the column or says
// how to clear the row, within the 200 characters the error row keeps, and the company keeps
// what it holds.
#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "platform/accounting/qb_connection.h"
#include "platform/xml/encoding.h"
#include "tests/service/runner_world.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

using corvalin::service::testing::El;
using corvalin::service::testing::Ref;
using corvalin::testing::Backend;

bool IsList(const std::string& kind) {
    return kind == "Customer" || kind == "ItemService";
}

class CvRunnerRowEdgesTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(world_.SetUp()); }

    std::string Errors() {
        return ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"));
    }

    service::testing::UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
};

// Bytes that are not text in a memo (an SQLite mirror keeps whatever a program writes): the
// row fails naming Memo, and the company's memo stays as it was.
TEST_P(CvRunnerRowEdgesTest, BytesInATextColumnFailTheRowNamingTheColumn) {
    if (GetParam() != Backend::SQLite) {
        GTEST_SKIP() << "a server's text column refuses bytes that are not text";
    }
    const std::string key =
        world_.AddToCompany("Invoice", {{"CustomerRef/FullName", world_.customer_},
                                        {"Memo", "as the company holds it"},
                                        {"InvoiceLineAdd/ItemRef/FullName", world_.item_},
                                        {"InvoiceLineAdd/Quantity", "1"}});
    ASSERT_FALSE(key.empty());
    ASSERT_NO_FATAL_FAILURE(world_.AddTask("Load", engine::cvOperPopulate, {"Invoice"}));
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    mirror_.Exec("UPDATE invoice SET Memo = X'C328FF', Status = 'UPDATE' WHERE TxnID = ?", {key});

    EXPECT_EQ(world_.RunDueTask().rfind("Failed", 0), 0u) << world_.env_.LogText();
    EXPECT_EQ(mirror_.Value("SELECT error_field FROM error_table WHERE IDKEY = ?", {key}), "memo")
        << Errors();
    const std::string error =
        mirror_.Value("SELECT error_desc FROM error_table WHERE IDKEY = ?", {key});
    EXPECT_NE(error.find("Memo holds bytes, not text"), std::string::npos) << error;
    EXPECT_EQ(
        std::string(world_.CompanyTransaction("Invoice", key).first_child().child_value("Memo")),
        "as the company holds it");
}

// Hostile bytes typed into a row: a NUL (after a name the company holds, so that a name cut
// at it would name a real entry), another control character, or bytes that are not UTF-8, in
// a header's or a line's reference, in a text, or after the key of a row marked to be
// deleted. Each row fails naming the column, with nothing sent; a plain change beside them
// goes.
TEST_P(CvRunnerRowEdgesTest, HostileBytesInARowFailItNamingTheColumn) {
    const std::string nul("\0", 1);
    struct Case {
        const char* table;          // the mirror's table the change is made in
        const char* column;         // the column changed
        std::string value;          // of TxnID: what follows the invoice's own TxnID
        bool serverTakesIt = true;  // false: a server's text column refuses the bytes
        const char* status = "UPDATE";
        std::string key = {};
        std::string sequence = {};
    };
    std::vector<Case> cases = {
        {"invoice", "CustomerRef_FullName", world_.customer_ + nul + "junk"},
        {"invoice", "CustomerRef_FullName", world_.customer_ + "\x1B"},
        {"invoice", "CustomerRef_FullName", world_.customer_ + "\xC3\x28", false},
        {"invoicelinedetail", "ItemRef_FullName", world_.item_ + nul + "junk"},
        {"invoice", "Memo", "a memo" + nul + "cut"},
        {"invoice", "Memo", "a memo \xFF", false},
        {"invoice", "TxnID", nul + "junk", true, "DELETE"},
    };
    const std::string billed = world_.AddToCompany("Customer", {{"Name", "RE Billed Customer"}});
    std::string income;
    {
        auto company = world_.Company();
        income = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Income");
        company->Close();
    }
    world_.AddToCompany("ItemService", {{"Name", "RE Billed Service"},
                                        {"SalesOrPurchase/AccountRef/FullName", income}});
    auto addInvoice = [&] {
        return world_.AddToCompany("Invoice",
                                   {{"CustomerRef/FullName", "RE Billed Customer"},
                                    {"Memo", "as the company holds it"},
                                    {"InvoiceLineAdd/ItemRef/FullName", "RE Billed Service"},
                                    {"InvoiceLineAdd/Quantity", "1"}});
    };
    for (Case& c : cases) {
        c.key = addInvoice();
        if (c.column == std::string("TxnID")) c.value = c.key + c.value;
    }
    const std::string plain = addInvoice();
    ASSERT_FALSE(::testing::Test::HasFailure());
    // The lists too: a name cut at its NUL is then one the mirror's list shows.
    ASSERT_NO_FATAL_FAILURE(
        world_.AddTask("Load", engine::cvOperPopulate, {"Invoice", "Customer", "Item Service"}));
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    for (Case& c : cases) {
        if (!c.serverTakesIt && GetParam() != Backend::SQLite) continue;
        c.sequence = std::string(
            world_.CompanyTransaction("Invoice", c.key).first_child().child_value("EditSequence"));
        // Bound as text, the mirror keeps it whole; a line's row is keyed by its invoice's TxnID.
        const std::string where = std::string(" WHERE ") +
                                  (c.table == std::string("invoice") ? "TxnID" : "IDKEY") + " = ?";
        mirror_.Exec(std::string("UPDATE ") + c.table + " SET " + c.column + " = ?" + where,
                     {com::Variant(c.value), c.key});
        const std::string rowKey = c.column == std::string("TxnID") ? c.value : c.key;
        ASSERT_EQ(
            mirror_.Value(std::string("SELECT ") + c.column + " FROM " + c.table + where, {rowKey}),
            c.value)
            << "the mirror keeps the bytes whole";
        mirror_.Exec("UPDATE invoice SET Status = ? WHERE TxnID = ?", {c.status, rowKey});
    }
    mirror_.Exec("UPDATE invoice SET Memo = 'a plain change', Status = 'UPDATE' WHERE TxnID = ?",
                 {plain});

    EXPECT_EQ(world_.RunDueTask().rfind("Failed", 0), 0u) << world_.env_.LogText();
    for (const Case& c : cases) {
        if (c.sequence.empty()) continue;
        SCOPED_TRACE(std::string(c.column) + " = \"" + xml::VisibleText(c.value) + "\"");
        std::string column;
        for (const char ch : std::string(c.column)) {
            column += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        // A line's error row is keyed by its invoice's TxnID and its TxnLineID.
        const std::string ofRow = " FROM error_table WHERE IDKEY IN (?, ?) OR IDKEY LIKE ?";
        const std::vector<com::Variant> keys = {c.key, c.value, c.key + ":%"};
        EXPECT_EQ(mirror_.Value("SELECT error_field" + ofRow, keys), column) << Errors();
        const std::string error = mirror_.Value("SELECT error_desc" + ofRow, keys);
        EXPECT_NE(error.find(c.column), std::string::npos) << error;
        EXPECT_TRUE(error.ends_with("Nothing was sent.")) << error;
        const pugi::xml_document invoice = world_.CompanyTransaction("Invoice", c.key);
        EXPECT_EQ(std::string(invoice.first_child().child_value("EditSequence")), c.sequence);
        EXPECT_EQ(
            std::string(
                invoice.first_child().first_element_by_path("CustomerRef/ListID").child_value()),
            billed);
        EXPECT_EQ(std::string(invoice.first_child().child_value("Memo")),
                  "as the company holds it");
        EXPECT_EQ(std::string(invoice.first_child()
                                  .first_element_by_path("InvoiceLineRet/ItemRef/FullName")
                                  .child_value()),
                  "RE Billed Service");
    }
    EXPECT_EQ(mirror_.Count("error_table", "IDKEY = ?", {plain}), 0) << Errors();
    EXPECT_EQ(
        std::string(world_.CompanyTransaction("Invoice", plain).first_child().child_value("Memo")),
        "a plain change");
}

// A deletion or an update of a record the company deleted after the load, in each writer
// family: the row fails, and its error row says so and how to clear the row.
TEST_P(CvRunnerRowEdgesTest, ARecordTheCompanyNoLongerHoldsFailsItsRowSayingHowToClearIt) {
    std::string vendor, expense, income;
    {
        auto company = world_.Company();
        vendor = corvalin::testing::FirstField(company, "VendorQueryRq", "Name");
        expense = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Expense");
        income = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Income");
        company->Close();
    }
    const std::string journal = "<JournalDebitLine>" + Ref("AccountRef", expense) +
                                El("Amount", "40.00") + "</JournalDebitLine><JournalCreditLine>" +
                                Ref("AccountRef", income) + El("Amount", "40.00") +
                                "</JournalCreditLine>";
    struct Case {
        const char* status;  // the row's mark
        const char* kind;    // the company's record kind
        const char* table;   // the mirror's table, as the task names it
        std::string content;
        std::string key = {};
    };
    const std::string salesLine = "<InvoiceLineAdd>" + Ref("ItemRef", world_.item_) +
                                  El("Quantity", "1") + "</InvoiceLineAdd>";
    std::vector<Case> cases = {
        {"DELETE", "Invoice", "Invoice", Ref("CustomerRef", world_.customer_) + salesLine},
        {"DELETE", "SalesOrder", "Sales Order",
         Ref("CustomerRef", world_.customer_) + "<SalesOrderLineAdd>" +
             Ref("ItemRef", world_.item_) + El("Quantity", "1") + "</SalesOrderLineAdd>"},
        {"DELETE", "JournalEntry", "Journal Entry", journal},
        {"DELETE", "Customer", "Customer", El("Name", "RE Gone Customer")},
        {"UPDATE", "Invoice", "Invoice", Ref("CustomerRef", world_.customer_) + salesLine},
        {"UPDATE", "Charge", "Charge",
         Ref("CustomerRef", world_.customer_) + Ref("ItemRef", world_.item_) +
             El("Amount", "10.00")},
        {"UPDATE", "Bill", "Bill",
         Ref("VendorRef", vendor) + "<ExpenseLineAdd>" + Ref("AccountRef", expense) +
             El("Amount", "20.00") + "</ExpenseLineAdd>"},
        {"UPDATE", "PurchaseOrder", "Purchase Order",
         Ref("VendorRef", vendor) + "<PurchaseOrderLineAdd>" + Ref("ItemRef", world_.item_) +
             El("Quantity", "1") + "</PurchaseOrderLineAdd>"},
        {"UPDATE", "JournalEntry", "Journal Entry", journal},
        {"UPDATE", "Customer", "Customer", El("Name", "RE Gone Customer 2")},
        {"UPDATE", "ItemService", "Item Service",
         El("Name", "RE Gone Service") + "<SalesOrPurchase>" + Ref("AccountRef", income) +
             "</SalesOrPurchase>"},
    };
    std::vector<std::string> tables;
    for (Case& c : cases) {
        c.key = world_.AddXmlToCompany(c.kind, c.content);
        ASSERT_FALSE(c.key.empty()) << c.kind;
        if (std::find(tables.begin(), tables.end(), c.table) == tables.end()) {
            tables.push_back(c.table);
        }
    }
    ASSERT_NO_FATAL_FAILURE(world_.AddTask("Load", engine::cvOperPopulate, tables));
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    // The company's user deletes every record; the mirror's user marks each row.
    for (const Case& c : cases) world_.DeleteInCompany(c.kind, c.key);
    for (const Case& c : cases) {
        std::string table;  // "Sales Order": "salesorder"
        for (const char ch : std::string(c.table)) {
            if (ch != ' ') table += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        mirror_.Exec("UPDATE " + mirror_.Table(table) + " SET Status = ? WHERE " +
                         (IsList(c.kind) ? "ListID" : "TxnID") + " = ?",
                     {c.status, c.key});
    }
    ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables(tables));
    EXPECT_EQ(world_.RunDueTask().rfind("Failed", 0), 0u) << world_.env_.LogText();

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.kind);
        const std::string error =
            mirror_.Value("SELECT error_desc FROM error_table WHERE IDKEY = ?", {c.key});
        ASSERT_FALSE(error.empty()) << Errors();
        EXPECT_LE(error.size(), 200u);
        const bool cause = error.find("no longer holds this record") != std::string::npos ||
                           error.find("not found") != std::string::npos;
        EXPECT_TRUE(cause) << error;
        EXPECT_NE(error.find("Clear the row: delete it from the table, or empty its Status and "
                             "populate the table."),
                  std::string::npos)
            << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerRowEdgesTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
