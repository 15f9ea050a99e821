// Received payments: the apply word, the applied-to rows and their checks.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/xml_builder.h"
#include "platform/company/testing/store_test_changer.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_types.h"
#include "updater/writers/do_receive_payment.h"

namespace corvalin::updater {
namespace {

using testing::WritersTest;

// Each test puts payments and their applied rows into the mirror with AddPayment and Apply, runs
// the writer's Update, then checks three sides: the error rows, the requests sent, and the rows
// left in the mirror.
class ReceivePaymentWriterTest : public WritersTest {
  protected:
    void SetUp() override {
        WritersTest::SetUp();
        customer_ = FirstName("CustomerQueryRq");
        // Both keys are read before any invoice is reopened. paid_ is the first paid invoice and
        // open_ the second invoice of the whole list, so with all of them paid the two should
        // differ, and reopening open_ leaves paid_ paid.
        paid_ = First("InvoiceQueryRq", "PaidOnly", nullptr, 0);
        // The small test company has every invoice paid: one is opened again for the
        // payments to apply to.
        open_ = First("InvoiceQueryRq", "All", &openCustomer_, 1);
        company::StoreTestChanger(testing::TestCompanyPath())
            .ModifyRecord("Invoice", open_, "IsPaid", "false");
    }
    // The key of the company's first transaction of a paid status (and its customer).
    std::string First(const char* request, const char* paidStatus, std::string* customer,
                      int position) {
        // Asks for no more records than it takes to reach the position: position 1 requests two
        // and steps over one.
        accounting::XMLBuilder query(company_);
        query.BeginRequest(request, "", "", "");
        query.AddElement("MaxReturned", std::to_string(position + 1));
        query.AddElement("PaidStatus", paidStatus);
        query.EndRequest(request);
        const auto answer = query.Send();
        pugi::xml_node ret =
            answer->document_element().child("QBXMLMsgsRs").first_child().first_child();
        // When the company returns too few records, ret becomes a null pugixml node, whose child
        // values are empty strings. The caller then gets an empty key and no failure here.
        for (int i = 0; i < position; ++i) ret = ret.next_sibling();
        if (customer) *customer = ret.child("CustomerRef").child_value("FullName");
        return ret.child_value("TxnID");
    }
    // The apply word travels in the EditSequence column. customer_ is read at the time of the
    // call, so a test that needs another customer must set it first.
    void AddPayment(const std::string& key, const std::string& word, const std::string& total) {
        mirror().Exec(
            "INSERT INTO receivepayment (TxnID, Status, CustomerRef_FullName, TotalAmount, "
            "EditSequence) VALUES (?, 'ADD', ?, ?, ?)",
            {key, customer_, total, word});
    }
    // IDKEY ties the row to its payment, while TxnID names the transaction paid. The amount is a
    // Variant so that a test can store a null.
    void Apply(const std::string& key, const std::string& target, const com::Variant& amount) {
        mirror().Exec("INSERT INTO appliedtotxndetail (IDKEY, TxnID, Amount) VALUES (?, ?, ?)",
                      {key, target, amount});
    }
    std::string customer_;
    std::string open_;  // an open statement charge
    std::string openCustomer_;
    std::string paid_;  // a paid invoice
};

TEST_P(ReceivePaymentWriterTest, TheApplyWordDecidesAndNeedsAPositiveTotal) {
    AddPayment("P-ALL", "applyall", "50");
    AddPayment("P-NONE", "APPLNONE", "0");
    // Under an apply-all word this row must not reach the request; its unknown target shows up
    // only as an error row.
    Apply("P-ALL", "NOT-READ", com::Variant::Null());
    auto writer = Writer("DoReceivePayment");
    ASSERT_TRUE(writer);
    EXPECT_FALSE(writer->UpdateAllowed());
    EXPECT_TRUE(writer->DeletesAllowed());

    // The result counts the error rows, not the payments refused: P-ALL adds one for its applied
    // row and is still sent, P-NONE adds one for its zero total.
    EXPECT_EQ(writer->Update(), 2);

    const auto sent = Sent("ReceivePaymentAddRq");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("<IsAutoApply>true</IsAutoApply>"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("<TotalAmount>50.00</TotalAmount>"), std::string::npos) << sent[0];
    EXPECT_EQ(sent[0].find("AppliedToTxnAdd"), std::string::npos) << sent[0];
    // The payment is applied by the company: the row applying it by hand is not what the
    // company holds, and says so.
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "receivepayment:appliedtotxndetail");
    EXPECT_EQ(rows[0][2], "txnid");
    EXPECT_NE(rows[0][3].find("\"NOT-READ\""), std::string::npos) << rows[0][3];
    EXPECT_EQ(rows[1], (std::vector<std::string>{"receivepayment", "-1", "total",
                                                 "Total must be greater than zero.", "P-NONE"}));
}

// Six payments go in and only P-OK passes, with 60 of its 100 applied. The other five each break
// one rule and leave one error row, in the order they were added.
TEST_P(ReceivePaymentWriterTest, AppliedRowsAreCheckedAndSentAndRekeyed) {
    ASSERT_FALSE(open_.empty());
    ASSERT_NE(open_, paid_);
    // open_ belongs to openCustomer_, so the payments are made out to that customer before
    // AddPayment copies the name.
    customer_ = openCustomer_;
    AddPayment("P-OK", "", "100");
    Apply("P-OK", open_, "60");
    AddPayment("P-OVER", "", "100");
    Apply("P-OVER", open_, "60");
    // 60 + 50 = 110 exceeds the total of 100. The single error is on the amount, although OTHER is
    // not a known transaction either.
    Apply("P-OVER", "OTHER", "50");
    AddPayment("P-NONE", "", "10");
    AddPayment("P-LOST", "", "10");
    Apply("P-LOST", "NO-SUCH-TXN", "10");
    AddPayment("P-NOAMT", "", "10");
    Apply("P-NOAMT", open_, com::Variant::Null());
    AddPayment("P-PAID", "", "10");
    Apply("P-PAID", paid_, "10");

    EXPECT_EQ(Writer("DoReceivePayment")->Update(), 5);

    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][0], "receivepayment:appliedtotxndetail");
    EXPECT_EQ(rows[0][2], "amount");
    EXPECT_EQ(rows[0][4], "P-OVER");
    EXPECT_EQ(rows[1][1], UpdaterErrorText(code::kNothingToApply));
    EXPECT_EQ(rows[1][4], "P-NONE");
    EXPECT_EQ(rows[2][1], UpdaterErrorText(code::kApplyTargetNotFound));
    EXPECT_EQ(rows[3][1], UpdaterErrorText(code::kAmountRequired));
    EXPECT_EQ(rows[4][1], UpdaterErrorText(code::kInvoicePaid));
    const auto sent = Sent("ReceivePaymentAddRq");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("<TxnID>" + open_ + "</TxnID>"), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("<PaymentAmount>60.00</PaymentAmount>"), std::string::npos) << sent[0];
    const std::string key =
        mirror().Value("SELECT TxnID FROM receivepayment WHERE Status = 'DOWNLOADED'");
    // After the add, the payment's row carries a new key in place of P-OK, and its applied row
    // must have moved to that key too, or it would no longer belong to any payment.
    EXPECT_EQ(key.rfind("NEW-", 0), 0u) << key;
    EXPECT_EQ(mirror().Count("appliedtotxndetail", "IDKEY = ?", {key}), 1);
    EXPECT_EQ(mirror().Count("receivepayment", "Status = 'ERROR'"), 5);
}

// In binary doubles 0.10 + 0.20 comes to slightly more than 0.30, so comparing plain sums would
// refuse a payment that is applied exactly. Two rows for the same invoice are also accepted here.
TEST_P(ReceivePaymentWriterTest, AppliedAmountsAddUpInCurrencyUnits) {
    customer_ = openCustomer_;
    AddPayment("P-CENTS", "", "0.30");
    Apply("P-CENTS", open_, "0.10");
    Apply("P-CENTS", open_, "0.20");
    EXPECT_EQ(Writer("DoReceivePayment")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    EXPECT_EQ(Sent("ReceivePaymentAddRq").size(), 1u);
}

// A bill payment waiting with the same temporary key shares appliedtotxndetail: the
// re-key after the payment's add would take the bill payment's lines along.
TEST_P(ReceivePaymentWriterTest, AKeyAPendingBillPaymentHoldsIsRefused) {
    customer_ = openCustomer_;
    AddPayment("SHARED", "", "60");
    Apply("SHARED", open_, "60");
    mirror().Exec("INSERT INTO billpaymentcheck (TxnID, Status) VALUES ('SHARED', 'ADD')");
    Apply("SHARED", "SOME-BILL", "25");
    EXPECT_EQ(Writer("DoReceivePayment")->Update(), 1);
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], UpdaterErrorText(code::kTxnIdRequired));
    EXPECT_TRUE(Sent("ReceivePaymentAddRq").empty());
    // Both applied rows, the payment's and the bill payment's, stay under the shared key after the
    // refusal.
    EXPECT_EQ(mirror().Count("appliedtotxndetail", "IDKEY = 'SHARED'"), 2);
}

// The counts have no condition, so the delete must clear the applied row along with the payment's
// own row.
TEST_P(ReceivePaymentWriterTest, ADeletedPaymentLeavesTheMirror) {
    mirror().Exec("INSERT INTO receivepayment (TxnID, Status) VALUES ('P-DEL', 'DELETE')");
    Apply("P-DEL", "ANY", "5");
    EXPECT_EQ(Writer("DoReceivePayment")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    EXPECT_EQ(mirror().Count("receivepayment"), 0);
    EXPECT_EQ(mirror().Count("appliedtotxndetail"), 0);
}

// A payment is never modified: the row marked so is refused saying what to do instead, whole
// within the error row.
TEST_P(ReceivePaymentWriterTest, AChangedPaymentIsRefusedSayingWhatToDoInstead) {
    mirror().Exec("INSERT INTO receivepayment (TxnID, Status) VALUES ('P-CHG', 'UPDATE')");
    Writer("DoReceivePayment")->Update();
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    const std::string& text = rows[0][3];
    EXPECT_NE(text.find("cannot be modified"), std::string::npos) << text;
    EXPECT_NE(text.find("Mark it DELETE and add the change as a new row, or empty its Status."),
              std::string::npos)
        << text;
    // The sentence looked for above ends the advice, so a text cut short to fit this limit would
    // fail that check.
    EXPECT_LE(text.size(), 200u);
    EXPECT_TRUE(Sent("ReceivePaymentModRq").empty());
}

// Every test above runs once per backend, so the writer's SQL has to give the same results on
// both.
INSTANTIATE_TEST_SUITE_P(Mirrors, ReceivePaymentWriterTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
