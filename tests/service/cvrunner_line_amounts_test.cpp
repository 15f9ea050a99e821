// Document lines whose quantity, rate (a bill line's cost) or amount the user changed in the
// mirror, sent by the real runner: each line in the company holds amount = quantity x rate,
// the documents' totals follow, and the mirror after the read-back agrees with the company.
#include <cstdlib>
#include <string>
#include <utility>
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
using testing::UpdateWorld;

double Number(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

class CvRunnerLineAmountsTest : public ::testing::TestWithParam<Backend> {
  protected:
    UpdateWorld world_{GetParam()};
};

// One load, one column of one line changed in each document, one update.
TEST_P(CvRunnerLineAmountsTest, AQuantityRateOrAmountChangedAloneKeepsTheLineAndItsTotalsInStep) {
    ASSERT_NO_FATAL_FAILURE(world_.SetUp());
    ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables({"Invoice", "Bill"}));
    ASSERT_NO_FATAL_FAILURE(world_.AddTask("Load", engine::cvOperPopulate, {"Invoice", "Bill"}));
    std::string vendor;
    {
        auto company = world_.Company();
        vendor = corvalin::testing::FirstField(company, "VendorQueryRq", "Name");
        company->Close();
    }
    ASSERT_FALSE(vendor.empty());

    struct Case {
        const char* what;
        bool bill;
        const char* column;  // of the line row, the one changed
        const char* value;
        // The line after the update; its amount is the document's total.
        const char* quantity;
        const char* rate;
        const char* amount;
        std::string key = {};  // the document's TxnID
    };
    std::vector<Case> cases = {
        {"an invoice line's quantity", false, "Quantity", "5", "5", "55", "275"},
        {"an invoice line's rate", false, "Rate", "60", "4", "60", "240"},
        {"an invoice line's amount", false, "Amount", "300", "4", "75", "300"},
        {"a bill line's quantity", true, "Quantity", "5", "5", "55", "275"},
        {"a bill line's cost", true, "Cost", "60", "4", "60", "240"},
        {"a bill line's amount", true, "Amount", "300", "4", "75", "300"},
    };
    // Each document made by the company's user: one untaxed line of 4 x 55.00 = 220.00.
    for (Case& c : cases) {
        const std::string line = c.bill ? "ItemLineAdd/" : "InvoiceLineAdd/";
        std::vector<std::pair<std::string, std::string>> values = {
            {c.bill ? "VendorRef/FullName" : "CustomerRef/FullName",
             c.bill ? vendor : world_.customer_},
            {line + "ItemRef/FullName", world_.item_},
            {line + "Quantity", "4"},
            {line + (c.bill ? "Cost" : "Rate"), "55"}};
        if (!c.bill) values.emplace_back(line + "SalesTaxCodeRef/FullName", "Non");
        c.key = world_.AddToCompany(c.bill ? "Bill" : "Invoice", values);
        ASSERT_FALSE(c.key.empty()) << c.what;
    }
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    corvalin::testing::TestMirror& mirror = world_.mirror_;
    for (const Case& c : cases) {
        const std::string lines = c.bill ? "txnitemlinedetail" : "invoicelinedetail";
        ASSERT_EQ(Number(mirror.Value("SELECT Amount FROM " + lines + " WHERE IDKEY = ?", {c.key})),
                  220.0)
            << c.what;
        mirror.Exec("UPDATE " + lines + " SET " + c.column + " = ? WHERE IDKEY = ?",
                    {c.value, c.key});
        mirror.Exec(std::string("UPDATE ") + (c.bill ? "bill" : "invoice") +
                        " SET Status = 'UPDATE' WHERE TxnID = ?",
                    {c.key});
    }
    ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string kind = c.bill ? "Bill" : "Invoice";
        const char* rate = c.bill ? "Cost" : "Rate";
        const pugi::xml_document held = world_.CompanyTransaction(kind, c.key);
        const pugi::xml_node record = held.first_child();
        const pugi::xml_node line = record.child(c.bill ? "ItemLineRet" : "InvoiceLineRet");
        ASSERT_TRUE(line) << kind << " " << c.key;
        EXPECT_EQ(Number(line.child_value("Quantity")), Number(c.quantity));
        EXPECT_EQ(Number(line.child_value(rate)), Number(c.rate));
        EXPECT_EQ(Number(line.child_value("Amount")), Number(c.amount));
        std::vector<const char*> totals = {"AmountDue"};
        if (!c.bill) {
            EXPECT_EQ(Number(record.child_value("SalesTaxTotal")), 0.0);
            totals = {"Subtotal", "BalanceRemaining"};
        }
        for (const char* total : totals) {
            EXPECT_EQ(Number(record.child_value(total)), Number(c.amount)) << total;
        }

        // The mirror after the read-back holds what the company holds.
        const std::string lines = c.bill ? "txnitemlinedetail" : "invoicelinedetail";
        for (const char* column : {"Quantity", rate, "Amount"}) {
            EXPECT_EQ(Number(mirror.Value(
                          "SELECT " + std::string(column) + " FROM " + lines + " WHERE IDKEY = ?",
                          {c.key})),
                      Number(line.child_value(column)))
                << column;
        }
        const std::string header = c.bill ? "bill" : "invoice";
        for (const char* total : totals) {
            EXPECT_EQ(Number(mirror.Value(
                          "SELECT " + std::string(total) + " FROM " + header + " WHERE TxnID = ?",
                          {c.key})),
                      Number(c.amount))
                << total;
        }
        EXPECT_EQ(mirror.Value("SELECT EditSequence FROM " + header + " WHERE TxnID = ?", {c.key}),
                  record.child_value("EditSequence"));
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerLineAmountsTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
