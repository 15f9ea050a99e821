// A payment changes the records it pays in the company (their open amounts and edit
// sequences). The update reads them back with the payment, so that their next change goes
// rather than being refused as made in the company after the load. The real runner program,
// on a SQLite mirror and on the private MariaDB server, the company read back.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_task.h"
#include "platform/accounting/qb_connection.h"
#include "tests/service/runner_world.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

using corvalin::testing::Backend;
using testing::UpdateWorld;

class CvRunnerPaymentsReadBackTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_.SetUp());
        // An invoice open for 100.00, for a payment to be received against.
        world_.AddToCompany("Invoice", {{"CustomerRef/FullName", world_.customer_},
                                        {"InvoiceLineAdd/ItemRef/FullName", world_.item_},
                                        {"InvoiceLineAdd/Quantity", "1"},
                                        {"InvoiceLineAdd/Amount", "100.00"}});
        world_.AddTask("Load", engine::cvOperPopulate,
                       {"Bill", "Bill Payment Check", "Invoice", "Receive Payment"});
    }

    double Number(const std::string& text) { return text.empty() ? 0.0 : std::stod(text); }

    UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
};

// A case: the payment's change made in the mirror (answers the key of the record it pays),
// and that record's kind.
struct PaymentCase {
    const char* name;
    std::vector<std::string> tasks;
    const char* table;  // the paid record's table and kind
    const char* kind;
    const char* open;  // its open amount, as the mirror and the company name it
    std::function<std::string(corvalin::testing::TestMirror&)> change;
};

// A bill payment's applied amount lowered by 5.00: the bill is open 5.00 more. A payment
// received against an open invoice: the invoice is open 10.00 less.
const std::vector<PaymentCase>& Cases() {
    static const std::vector<PaymentCase> cases = {
        {"a bill payment's applied amount changed",
         {"Bill Payment Check", "Bill"},
         "bill",
         "Bill",
         "OpenAmount",
         [](corvalin::testing::TestMirror& mirror) {
             // A payment paying one bill, with no discount.
             const auto rows = mirror.Rows(
                 "SELECT a.IDKEY, a.TxnID FROM appliedtotxndetail a JOIN billpaymentcheck p ON "
                 "p.TxnID = a.IDKEY WHERE a.Amount > 20 AND (a.DiscountAmount IS NULL OR "
                 "a.DiscountAmount = 0) AND (SELECT COUNT(*) FROM appliedtotxndetail o WHERE "
                 "o.IDKEY = a.IDKEY) = 1 ORDER BY a.IDKEY");
             if (rows.empty()) return std::string();
             mirror.Exec("UPDATE appliedtotxndetail SET Amount = Amount - 5 WHERE IDKEY = ?",
                         {rows.front()[0]});
             mirror.Exec("UPDATE billpaymentcheck SET Status = 'UPDATE' WHERE TxnID = ?",
                         {rows.front()[0]});
             return rows.front()[1];
         }},
        {"a payment received against an invoice",
         {"Receive Payment", "Invoice"},
         "invoice",
         "Invoice",
         "BalanceRemaining",
         [](corvalin::testing::TestMirror& mirror) {
             const auto rows = mirror.Rows(
                 "SELECT TxnID, CustomerRef_ListID, CustomerRef_FullName, ARAccountRef_ListID "
                 "FROM invoice WHERE BalanceRemaining > 20 ORDER BY TxnID");
             if (rows.empty()) return std::string();
             mirror.Exec(
                 "INSERT INTO receivepayment (TxnID, Status, CustomerRef_ListID, "
                 "CustomerRef_FullName, ARAccountRef_ListID, TotalAmount) VALUES ('TMP-PAY', "
                 "'ADD', ?, ?, ?, 10)",
                 {rows.front()[1], rows.front()[2], rows.front()[3]});
             mirror.Exec(
                 "INSERT INTO appliedtotxndetail (IDKEY, TxnID, TxnType, Amount) VALUES "
                 "('TMP-PAY', ?, 'Invoice', 10)",
                 {rows.front()[0]});
             return rows.front()[0];
         }},
    };
    return cases;
}

// The record a payment pays holds the company's open amount and edit sequence in the mirror
// after the update, and a change of its memo then goes.
TEST_P(CvRunnerPaymentsReadBackTest, TheRecordsAPaymentPaysCanBeChangedNext) {
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    for (const PaymentCase& paid : Cases()) {
        SCOPED_TRACE(paid.name);
        ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables(paid.tasks));
        const std::string where = std::string(" FROM ") + paid.table + " WHERE TxnID = ?";
        const std::string key = paid.change(mirror_);
        ASSERT_FALSE(key.empty()) << "the company has no such payment or open record";
        const double openBefore =
            Number(mirror_.Value("SELECT " + std::string(paid.open) + where, {key}));

        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
        pugi::xml_document company = world_.CompanyTransaction(paid.kind, key);
        const pugi::xml_node record = company.first_child();
        const double open = Number(record.child_value(paid.open));
        EXPECT_NE(open, openBefore) << "the payment changed what the record owes";
        EXPECT_NEAR(Number(mirror_.Value("SELECT " + std::string(paid.open) + where, {key})), open,
                    0.005);
        EXPECT_EQ(mirror_.Value("SELECT EditSequence" + where, {key}),
                  record.child_value("EditSequence"));

        const std::string memo = std::string("after ") + paid.name;
        mirror_.Exec("UPDATE " + std::string(paid.table) +
                         " SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
                     {memo, key});
        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
        EXPECT_EQ(std::string(
                      world_.CompanyTransaction(paid.kind, key).first_child().child_value("Memo")),
                  memo);
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerPaymentsReadBackTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
