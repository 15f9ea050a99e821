// A payment changes the records it pays in the company (their open amounts and edit
// sequences). The update reads them back with the payment, so that their next change goes
// rather than being refused as made in the company after the load. The real runner program,
// on a SQLite mirror and on the private MariaDB server, the company read back.
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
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
        world_.AddTask(
            "Load", engine::cvOperPopulate,
            {"Bill", "Bill Payment Check", "Invoice", "Receive Payment", "Journal Entry"});
    }

    double Number(const std::string& text) { return text.empty() ? 0.0 : std::stod(text); }
    // The due task made a task of `operation` on `tables`.
    void SetTask(int32_t operation, const std::vector<std::string>& tables) {
        engine::CVConfig config;
        EXPECT_EQ(config.Load(), 0);
        auto task = config.Tasks()->Item(testing::kUpdateTask);
        task->Operation = operation;
        task->SetTables(tables);
        EXPECT_EQ(config.Save(), 0);
    }
    // The due task run by the real runner as a task of `operation` on `tables`; its status.
    std::string RunAs(int32_t operation, const std::vector<std::string>& tables) {
        SetTask(operation, tables);
        world_.WaitOwnersEnded();
        return world_.RunDueTask();
    }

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

// A payment and what it pays, made in the company as its user would: a bill payment paying
// two bills of 120.00 and 80.00 whole, or a payment of 40.00 received against an invoice of
// 100.00.
struct PaidRecords {
    std::string payment;
    std::string paid;       // what the change leaves unpaid: the second bill, or the invoice
    std::string kept = {};  // a bill payment's first bill, which it still pays
};
PaidRecords MakePayment(UpdateWorld& world, bool received) {
    PaidRecords made;
    if (received) {
        made.paid = world.AddToCompany("Invoice", {{"CustomerRef/FullName", world.customer_},
                                                   {"InvoiceLineAdd/ItemRef/FullName", world.item_},
                                                   {"InvoiceLineAdd/Quantity", "1"},
                                                   {"InvoiceLineAdd/Amount", "100.00"}});
        made.payment =
            world.AddToCompany("ReceivePayment", {{"CustomerRef/FullName", world.customer_},
                                                  {"TotalAmount", "40.00"},
                                                  {"AppliedToTxnAdd/TxnID", made.paid},
                                                  {"AppliedToTxnAdd/PaymentAmount", "40.00"}});
        return made;
    }
    std::string vendor, bank;
    {
        auto company = world.Company();
        vendor = corvalin::testing::FirstField(company, "VendorQueryRq", "Name");
        bank = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Bank");
        company->Close();
    }
    EXPECT_FALSE(vendor.empty() || bank.empty());
    auto bill = [&](const char* amount) {
        return world.AddToCompany("Bill", {{"VendorRef/FullName", vendor},
                                           {"ItemLineAdd/ItemRef/FullName", world.item_},
                                           {"ItemLineAdd/Quantity", "1"},
                                           {"ItemLineAdd/Amount", amount}});
    };
    made.kept = bill("120.00");
    made.paid = bill("80.00");
    made.payment = world.AddXmlToCompany(
        "BillPaymentCheck",
        "<PayeeEntityRef><FullName>" + vendor +
            "</FullName></PayeeEntityRef><BankAccountRef><FullName>" + bank +
            "</FullName></BankAccountRef><RefNumber>K-1</RefNumber><AppliedToTxnAdd><TxnID>" +
            made.kept +
            "</TxnID><PaymentAmount>120.00</PaymentAmount></AppliedToTxnAdd><AppliedToTxnAdd>"
            "<TxnID>" +
            made.paid + "</TxnID><PaymentAmount>80.00</PaymentAmount></AppliedToTxnAdd>");
    return made;
}

// The user's change of the payment in the mirror: the received payment marked for deletion,
// or the bill payment's second bill no longer paid.
void ChangePayment(corvalin::testing::TestMirror& mirror, bool received, const PaidRecords& made) {
    if (received) {
        mirror.Exec("UPDATE receivepayment SET Status = 'DELETE' WHERE TxnID = ?", {made.payment});
        return;
    }
    mirror.Exec("DELETE FROM appliedtotxndetail WHERE IDKEY = ? AND TxnID = ?",
                {made.payment, made.paid});
    mirror.Exec("UPDATE billpaymentcheck SET Amount = 120, Status = 'UPDATE' WHERE TxnID = ?",
                {made.payment});
}

// A runner killed after the company took a payment's change, before the mirror held its answer
// or before it read back what the payment paid (for a deletion: after the payment's row went): the
// next task reads back the records the payment paid before the change, though no row of the mirror
// names them any more, as the answer's transaction would have. Each is then current in the mirror,
// and its next change goes.
TEST_P(CvRunnerPaymentsReadBackTest, TheRecordsAKilledPaymentChangePaidCanBeChangedNext) {
    struct Case {
        const char* name;
        bool deletion;      // a received payment deleted; else a bill payment stops paying a bill
        const char* pause;  // where the runner is killed
        // What the user does between the kill and the next task, besides nothing.
        enum After { Nothing, ChangesThePaymentAgain, RemovesThePaymentsRows } after;
        PaidRecords made = {};
    };
    std::vector<Case> cases = {
        {"a bill stopped being paid, killed before the answer", false,
         "CORVALIN_TEST_PAUSE_AFTER_COMMIT", Case::Nothing},
        {"a bill stopped being paid, killed before the answer, the payment changed again", false,
         "CORVALIN_TEST_PAUSE_AFTER_COMMIT", Case::ChangesThePaymentAgain},
        {"a bill stopped being paid, killed before the read-back", false,
         "CORVALIN_TEST_PAUSE_AFTER_REKEY", Case::Nothing},
        {"a received payment deleted, killed before the answer", true,
         "CORVALIN_TEST_PAUSE_AFTER_COMMIT", Case::Nothing},
        {"a received payment deleted, killed before the answer, its rows removed", true,
         "CORVALIN_TEST_PAUSE_AFTER_COMMIT", Case::RemovesThePaymentsRows},
        {"a received payment deleted, killed after its row went, before the read-back", true,
         "CORVALIN_TEST_PAUSE_BEFORE_READBACK", Case::Nothing},
    };
    for (Case& c : cases) c.made = MakePayment(world_, c.deletion);
    for (const Case& c : cases)
        ASSERT_FALSE(c.made.payment.empty() || c.made.paid.empty()) << c.name;
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* table = c.deletion ? "invoice" : "bill";
        const char* kind = c.deletion ? "Invoice" : "Bill";
        const char* open = c.deletion ? "BalanceRemaining" : "OpenAmount";
        const std::string where = std::string(" FROM ") + table + " WHERE TxnID = ?";
        const double openBefore =
            Number(mirror_.Value("SELECT " + std::string(open) + where, {c.made.paid}));
        ASSERT_NEAR(openBefore, c.deletion ? 60.0 : 0.0, 0.005);
        ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables(
            c.deletion ? std::vector<std::string>{"Receive Payment", "Invoice"}
                       : std::vector<std::string>{"Bill Payment Check", "Bill"}));
        ChangePayment(mirror_, c.deletion, c.made);
        ASSERT_NO_FATAL_FAILURE(world_.RunDueTaskKilledAt(c.pause));
        const double openNow =
            Number(world_.CompanyTransaction(kind, c.made.paid).first_child().child_value(open));
        ASSERT_NEAR(openNow, c.deletion ? 100.0 : 80.0, 0.005) << "the company took the change";
        ASSERT_NEAR(Number(mirror_.Value("SELECT " + std::string(open) + where, {c.made.paid})),
                    openBefore, 0.005)
            << "the mirror read the record back before the kill";
        switch (c.after) {
            case Case::Nothing:
                break;
            case Case::ChangesThePaymentAgain:
                mirror_.Exec(
                    "UPDATE billpaymentcheck SET Memo = 'changed after the kill' WHERE "
                    "TxnID = ?",
                    {c.made.payment});
                break;
            case Case::RemovesThePaymentsRows:
                mirror_.Exec("DELETE FROM appliedtotxndetail WHERE IDKEY = ?", {c.made.payment});
                mirror_.Exec("DELETE FROM receivepayment WHERE TxnID = ?", {c.made.payment});
                break;
        }
        ASSERT_NO_FATAL_FAILURE(world_.WaitOwnersEnded());
        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());

        const pugi::xml_document company = world_.CompanyTransaction(kind, c.made.paid);
        EXPECT_NEAR(Number(mirror_.Value("SELECT " + std::string(open) + where, {c.made.paid})),
                    openNow, 0.005);
        EXPECT_EQ(mirror_.Value("SELECT EditSequence" + where, {c.made.paid}),
                  company.first_child().child_value("EditSequence"));
        if (c.after == Case::ChangesThePaymentAgain) {
            EXPECT_EQ(std::string(world_.CompanyTransaction("BillPaymentCheck", c.made.payment)
                                      .first_child()
                                      .child_value("Memo")),
                      "changed after the kill");
        }
        if (c.deletion) {
            auto company = world_.Company();
            EXPECT_TRUE(corvalin::testing::CompanyRecords(company, "ReceivePaymentQueryRq",
                                                          {{"TxnID", c.made.payment}})
                            .empty());
            company->Close();
            EXPECT_EQ(mirror_.Count("receivepayment", "TxnID = ?", {c.made.payment}), 0);
        }

        const std::string memo = std::string("after ") + c.name;
        mirror_.Exec(
            "UPDATE " + std::string(table) + " SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
            {memo, c.made.paid});
        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
        EXPECT_EQ(
            std::string(
                world_.CompanyTransaction(kind, c.made.paid).first_child().child_value("Memo")),
            memo);
    }
}

// A synchronisation naming only the payment's table sends the payment's change, and its load
// reads the payment but not what the payment paid (the bill it stopped paying, the invoice a
// deleted payment paid): those are read back in the transaction that closes the payment's
// intent, so the mirror holds them as the company does and a change of one goes next.
TEST_P(CvRunnerPaymentsReadBackTest, ASyncLoadingOnlyThePaymentsTableReadsBackWhatItPaid) {
    struct Case {
        const char* name;
        bool deletion;  // a received payment deleted; else a bill payment stops paying a bill
        const char* task;
        PaidRecords made = {};
    };
    std::vector<Case> cases = {
        {"a bill stopped being paid", false, "Bill Payment Check"},
        {"a received payment deleted", true, "Receive Payment"},
    };
    for (Case& c : cases) c.made = MakePayment(world_, c.deletion);
    for (const Case& c : cases)
        ASSERT_FALSE(c.made.payment.empty() || c.made.paid.empty()) << c.name;
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* table = c.deletion ? "invoice" : "bill";
        const char* kind = c.deletion ? "Invoice" : "Bill";
        const char* open = c.deletion ? "BalanceRemaining" : "OpenAmount";
        const std::string where = std::string(" FROM ") + table + " WHERE TxnID = ?";
        ChangePayment(mirror_, c.deletion, c.made);
        ASSERT_EQ(RunAs(engine::cvOperFullSync, {c.task}), "Success") << world_.env_.LogText();
        EXPECT_FALSE(world_.MirrorHoldsAnIntent());

        const pugi::xml_document company = world_.CompanyTransaction(kind, c.made.paid);
        const double openNow = Number(company.first_child().child_value(open));
        EXPECT_NEAR(openNow, c.deletion ? 100.0 : 80.0, 0.005) << "the company took the change";
        EXPECT_NEAR(Number(mirror_.Value("SELECT " + std::string(open) + where, {c.made.paid})),
                    openNow, 0.005);
        EXPECT_EQ(mirror_.Value("SELECT EditSequence" + where, {c.made.paid}),
                  company.first_child().child_value("EditSequence"));

        const std::string memo = std::string("after ") + c.name;
        mirror_.Exec(
            "UPDATE " + std::string(table) + " SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
            {memo, c.made.paid});
        ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {kind}), "Success") << world_.env_.LogText();
        EXPECT_EQ(
            std::string(
                world_.CompanyTransaction(kind, c.made.paid).first_child().child_value("Memo")),
            memo);
    }
}

// The record a payment's change changes (a bill it stops paying, an invoice a deleted payment
// paid) holds a change of the user's, marked, when it is read back: in a task naming only the
// payment's table (an update or a synchronisation), or after a kill, the user changing it
// before the next task. Its row gets the company's record (edit sequence, open amount) with
// the user's memo on top and keeps its mark, so the change then goes, never over the
// company's record.
TEST_P(CvRunnerPaymentsReadBackTest,
       AMarkedRecordAPaymentChangesGetsTheCompanysRecordUnderItsChange) {
    struct Case {
        const char* name;
        bool deletion;  // a received payment deleted; else a bill payment stops paying a bill
        int32_t operation;
        // Where the runner is killed, the user marking the record after the kill; none: the
        // record is marked before the task.
        const char* pause;
        PaidRecords made = {};
    };
    std::vector<Case> cases = {
        {"a marked bill a bill payment stops paying", false, engine::cvOperUpdateQB, nullptr},
        {"a marked invoice a deleted payment paid", true, engine::cvOperUpdateQB, nullptr},
        {"a marked bill a bill payment stops paying, a sync", false, engine::cvOperFullSync,
         nullptr},
        {"a bill marked after a kill before the answer", false, engine::cvOperUpdateQB,
         "CORVALIN_TEST_PAUSE_AFTER_COMMIT"},
        {"a bill marked after a kill before the read-back", false, engine::cvOperUpdateQB,
         "CORVALIN_TEST_PAUSE_AFTER_REKEY"},
        {"an invoice marked after a kill before the read-back", true, engine::cvOperUpdateQB,
         "CORVALIN_TEST_PAUSE_BEFORE_READBACK"},
    };
    for (Case& c : cases) c.made = MakePayment(world_, c.deletion);
    for (const Case& c : cases)
        ASSERT_FALSE(c.made.payment.empty() || c.made.paid.empty()) << c.name;
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* table = c.deletion ? "invoice" : "bill";
        const char* kind = c.deletion ? "Invoice" : "Bill";
        const char* open = c.deletion ? "BalanceRemaining" : "OpenAmount";
        const std::vector<std::string> paymentTask = {c.deletion ? "Receive Payment"
                                                                 : "Bill Payment Check"};
        const std::string where = std::string(" FROM ") + table + " WHERE TxnID = ?";
        const std::string memo = std::string("marked: ") + c.name;
        auto mark = [&] {
            mirror_.Exec(
                "UPDATE " + std::string(table) + " SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
                {memo, c.made.paid});
        };
        ChangePayment(mirror_, c.deletion, c.made);
        if (c.pause == nullptr) {
            mark();
            ASSERT_EQ(RunAs(c.operation, paymentTask), "Success") << world_.env_.LogText();
        } else {
            SetTask(c.operation, paymentTask);
            ASSERT_NO_FATAL_FAILURE(world_.RunDueTaskKilledAt(c.pause));
            mark();
            ASSERT_EQ(RunAs(c.operation, paymentTask), "Success") << world_.env_.LogText();
        }
        EXPECT_FALSE(world_.MirrorHoldsAnIntent());

        const pugi::xml_document company = world_.CompanyTransaction(kind, c.made.paid);
        const double openNow = Number(company.first_child().child_value(open));
        EXPECT_NEAR(openNow, c.deletion ? 100.0 : 80.0, 0.005) << "the company took the change";
        EXPECT_NEAR(Number(mirror_.Value("SELECT " + std::string(open) + where, {c.made.paid})),
                    openNow, 0.005);
        EXPECT_EQ(mirror_.Value("SELECT EditSequence" + where, {c.made.paid}),
                  company.first_child().child_value("EditSequence"));
        EXPECT_EQ(mirror_.Value("SELECT Memo" + where, {c.made.paid}), memo);
        EXPECT_EQ(mirror_.Value("SELECT Status" + where, {c.made.paid}), "UPDATE");

        ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {kind}), "Success") << world_.env_.LogText();
        const pugi::xml_document after = world_.CompanyTransaction(kind, c.made.paid);
        EXPECT_EQ(std::string(after.first_child().child_value("Memo")), memo);
        EXPECT_NEAR(Number(after.first_child().child_value(open)), openNow, 0.005);
    }
}

// A payment the company changed after the load, its stale row marked with the user's memo,
// beside a memo-only edit of a bill it pays in a task naming only Bill: the bill's edit leaves
// the payment as the company held it, so its row stays as the user has it, with no error row.
TEST_P(CvRunnerPaymentsReadBackTest, AMarkedPaymentTheWriteDidNotChangeIsLeftAsTheUserHasIt) {
    const PaidRecords made = MakePayment(world_, false);
    ASSERT_FALSE(made.payment.empty() || made.kept.empty());
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    const std::string loaded =
        mirror_.Value("SELECT EditSequence FROM billpaymentcheck WHERE TxnID = ?", {made.payment});
    world_.ModifyInCompany("BillPaymentCheck", made.payment, {{"Memo", "the company's memo"}});
    const std::string sequence = world_.CompanyTransaction("BillPaymentCheck", made.payment)
                                     .first_child()
                                     .child_value("EditSequence");
    ASSERT_NE(sequence, loaded);
    mirror_.Exec(
        "UPDATE billpaymentcheck SET Memo = 'the user''s memo', Status = 'UPDATE' WHERE "
        "TxnID = ?",
        {made.payment});
    mirror_.Exec("UPDATE bill SET Memo = 'a memo of the bill', Status = 'UPDATE' WHERE TxnID = ?",
                 {made.kept});

    ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {"Bill"}), "Success")
        << ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"))
        << world_.env_.LogText();
    EXPECT_EQ(
        std::string(world_.CompanyTransaction("Bill", made.kept).first_child().child_value("Memo")),
        "a memo of the bill");
    const pugi::xml_document payment = world_.CompanyTransaction("BillPaymentCheck", made.payment);
    EXPECT_EQ(std::string(payment.first_child().child_value("EditSequence")), sequence);
    EXPECT_EQ(std::string(payment.first_child().child_value("Memo")), "the company's memo");
    const std::string where = " FROM billpaymentcheck WHERE TxnID = ?";
    EXPECT_EQ(mirror_.Value("SELECT Memo" + where, {made.payment}), "the user's memo");
    EXPECT_EQ(mirror_.Value("SELECT Status" + where, {made.payment}), "UPDATE");
    EXPECT_EQ(mirror_.Value("SELECT EditSequence" + where, {made.payment}), loaded);
}

// The user edits a received payment's applied rows (to pay another invoice), is refused, and
// marks the payment DELETE as the refusal advises: the invoice the company's payment paid,
// which the mirror's rows no longer name, is read back with the deletion, and its next edit
// goes.
TEST_P(CvRunnerPaymentsReadBackTest, APaymentDeletedAfterItsRowsWereEditedReadsBackWhatItPaid) {
    const PaidRecords made = MakePayment(world_, true);
    const std::string other =
        world_.AddToCompany("Invoice", {{"CustomerRef/FullName", world_.customer_},
                                        {"InvoiceLineAdd/ItemRef/FullName", world_.item_},
                                        {"InvoiceLineAdd/Quantity", "1"},
                                        {"InvoiceLineAdd/Amount", "30.00"}});
    ASSERT_FALSE(made.payment.empty() || made.paid.empty() || other.empty());
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    const std::vector<std::string> tables = {"Receive Payment", "Invoice"};

    mirror_.Exec("UPDATE appliedtotxndetail SET TxnID = ?, Amount = 20 WHERE IDKEY = ?",
                 {other, made.payment});
    mirror_.Exec("UPDATE receivepayment SET Status = 'UPDATE' WHERE TxnID = ?", {made.payment});
    EXPECT_EQ(RunAs(engine::cvOperUpdateQB, tables).rfind("Failed", 0), 0u);
    EXPECT_EQ(mirror_.Count("error_table", "IDKEY = ?", {made.payment}), 1);

    mirror_.Exec("UPDATE receivepayment SET Status = 'DELETE' WHERE TxnID = ?", {made.payment});
    ASSERT_EQ(RunAs(engine::cvOperUpdateQB, tables), "Success")
        << ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"))
        << world_.env_.LogText();
    EXPECT_FALSE(world_.MirrorHoldsAnIntent());
    const pugi::xml_document company = world_.CompanyTransaction("Invoice", made.paid);
    const pugi::xml_node invoice = company.first_child();
    EXPECT_NEAR(Number(invoice.child_value("BalanceRemaining")), 100.0, 0.005);
    const std::string where = " FROM invoice WHERE TxnID = ?";
    EXPECT_NEAR(Number(mirror_.Value("SELECT BalanceRemaining" + where, {made.paid})), 100.0,
                0.005);
    EXPECT_EQ(mirror_.Value("SELECT EditSequence" + where, {made.paid}),
              invoice.child_value("EditSequence"));

    mirror_.Exec(
        "UPDATE invoice SET Memo = 'after the deletion', Status = 'UPDATE' WHERE TxnID = ?",
        {made.paid});
    ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success")
        << ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"))
        << world_.env_.LogText();
    EXPECT_EQ(
        std::string(
            world_.CompanyTransaction("Invoice", made.paid).first_child().child_value("Memo")),
        "after the deletion");
}

// A synchronisation over every table in which payments received pay invoices the user has
// marked with a memo: one marked to go (the sync sends it before the payment), one whose
// earlier change failed (its row keeps the error mark, not sent). Each ends current in the
// mirror (the company's edit sequence and balance) with the user's memo on top or sent, and the
// waiting one's change then goes.
TEST_P(CvRunnerPaymentsReadBackTest, ASyncOverEveryTableLeavesTheMarkedInvoicesPaymentsPayCurrent) {
    struct Case {
        const char* mark;
        PaidRecords made = {};
    };
    std::vector<Case> cases = {{"UPDATE"}, {"ERROR"}};
    for (Case& c : cases) c.made = MakePayment(world_, true);
    for (const Case& c : cases) ASSERT_FALSE(c.made.paid.empty()) << c.mark;
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    const std::string where = " FROM invoice WHERE TxnID = ?";
    for (const Case& c : cases) {
        const std::string key = std::string("TMP-SYNC-") + c.mark;
        const auto row = mirror_.Rows(
            "SELECT CustomerRef_ListID, CustomerRef_FullName, ARAccountRef_ListID" + where,
            {c.made.paid});
        ASSERT_EQ(row.size(), 1u);
        mirror_.Exec("UPDATE invoice SET Memo = ?, Status = ? WHERE TxnID = ?",
                     {std::string("marked ") + c.mark, c.mark, c.made.paid});
        mirror_.Exec(
            "INSERT INTO receivepayment (TxnID, Status, CustomerRef_ListID, CustomerRef_FullName, "
            "ARAccountRef_ListID, TotalAmount) VALUES (?, 'ADD', ?, ?, ?, 25)",
            {key, row[0][0], row[0][1], row[0][2]});
        mirror_.Exec(
            "INSERT INTO appliedtotxndetail (IDKEY, TxnID, TxnType, Amount) VALUES (?, ?, "
            "'Invoice', 25)",
            {key, c.made.paid});
    }

    ASSERT_EQ(RunAs(engine::cvOperFullSync, {}), "Success")
        << ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"))
        << world_.env_.LogText();
    EXPECT_FALSE(world_.MirrorHoldsAnIntent());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark);
        const std::string memo = std::string("marked ") + c.mark;
        const pugi::xml_document company = world_.CompanyTransaction("Invoice", c.made.paid);
        const pugi::xml_node invoice = company.first_child();
        EXPECT_NEAR(Number(invoice.child_value("BalanceRemaining")), 35.0, 0.005);
        EXPECT_NEAR(Number(mirror_.Value("SELECT BalanceRemaining" + where, {c.made.paid})), 35.0,
                    0.005);
        EXPECT_EQ(mirror_.Value("SELECT EditSequence" + where, {c.made.paid}),
                  invoice.child_value("EditSequence"));
        EXPECT_EQ(mirror_.Value("SELECT Memo" + where, {c.made.paid}), memo);
        if (std::string(c.mark) == "UPDATE") {
            EXPECT_EQ(std::string(invoice.child_value("Memo")), memo);
        } else {
            EXPECT_EQ(mirror_.Value("SELECT Status" + where, {c.made.paid}), c.mark);
        }
    }

    mirror_.Exec("UPDATE invoice SET Status = 'UPDATE' WHERE TxnID = ?", {cases[1].made.paid});
    ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {"Invoice"}), "Success")
        << ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"))
        << world_.env_.LogText();
    EXPECT_EQ(std::string(world_.CompanyTransaction("Invoice", cases[1].made.paid)
                              .first_child()
                              .child_value("Memo")),
              "marked ERROR");
}

// A payment added with applied rows that give only the TxnID and the amount of what they pay,
// which is all the add request takes, paying an invoice or a bill whose row the user has marked
// with a memo, in a task naming only the payment's table: the payment goes, and the marked row
// gets the company's record (edit sequence, open amount) under the user's memo and keeps its
// mark, so the memo goes next.
TEST_P(CvRunnerPaymentsReadBackTest, APaymentAppliedByTxnIdAloneMergesTheMarkedRecordItPays) {
    struct Case {
        const char* name;
        bool received;  // a payment received against an invoice; else a bill payment by check
        std::string paid = {};
    };
    std::vector<Case> cases = {{"a received payment paying a marked invoice", true},
                               {"a bill payment paying a marked bill", false}};
    std::string bank;
    {
        auto company = world_.Company();
        bank = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Bank");
        std::string vendor = corvalin::testing::FirstField(company, "VendorQueryRq", "Name");
        company->Close();
        ASSERT_FALSE(bank.empty() || vendor.empty());
        for (Case& c : cases) {
            c.paid = c.received ? world_.AddToCompany(
                                      "Invoice", {{"CustomerRef/FullName", world_.customer_},
                                                  {"InvoiceLineAdd/ItemRef/FullName", world_.item_},
                                                  {"InvoiceLineAdd/Quantity", "1"},
                                                  {"InvoiceLineAdd/Amount", "100.00"}})
                                : world_.AddToCompany(
                                      "Bill", {{"VendorRef/FullName", vendor},
                                               {"ItemLineAdd/ItemRef/FullName", world_.item_},
                                               {"ItemLineAdd/Quantity", "1"},
                                               {"ItemLineAdd/Amount", "80.00"}});
            ASSERT_FALSE(c.paid.empty()) << c.name;
        }
    }
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* table = c.received ? "invoice" : "bill";
        const char* kind = c.received ? "Invoice" : "Bill";
        const char* open = c.received ? "BalanceRemaining" : "OpenAmount";
        const std::string where = std::string(" FROM ") + table + " WHERE TxnID = ?";
        const std::string memo = std::string("marked: ") + c.name;
        mirror_.Exec(
            "UPDATE " + std::string(table) + " SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
            {memo, c.paid});
        const std::string key = c.received ? "TMP-RP" : "TMP-BP";
        if (c.received) {
            mirror_.Exec(
                "INSERT INTO receivepayment (TxnID, Status, CustomerRef_ListID, "
                "CustomerRef_FullName, ARAccountRef_ListID, TotalAmount) SELECT ?, 'ADD', "
                "CustomerRef_ListID, CustomerRef_FullName, ARAccountRef_ListID, 25 FROM invoice "
                "WHERE TxnID = ?",
                {key, c.paid});
        } else {
            mirror_.Exec(
                "INSERT INTO billpaymentcheck (TxnID, Status, PayeeEntityRef_ListID, "
                "PayeeEntityRef_FullName, APAccountRef_ListID, APAccountRef_FullName, "
                "BankAccountRef_FullName, RefNumber) SELECT ?, 'ADD', VendorRef_ListID, "
                "VendorRef_FullName, APAccountRef_ListID, APAccountRef_FullName, ?, 'K-2' FROM "
                "bill "
                "WHERE TxnID = ?",
                {key, bank, c.paid});
        }
        mirror_.Exec("INSERT INTO appliedtotxndetail (IDKEY, TxnID, Amount) VALUES (?, ?, 25)",
                     {key, c.paid});

        ASSERT_EQ(
            RunAs(engine::cvOperUpdateQB, {c.received ? "Receive Payment" : "Bill Payment Check"}),
            "Success")
            << ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"))
            << world_.env_.LogText();
        EXPECT_FALSE(world_.MirrorHoldsAnIntent());
        const pugi::xml_document company = world_.CompanyTransaction(kind, c.paid);
        const double openNow = Number(company.first_child().child_value(open));
        EXPECT_NEAR(openNow, c.received ? 75.0 : 55.0, 0.005) << "the payment went";
        EXPECT_NEAR(Number(mirror_.Value("SELECT " + std::string(open) + where, {c.paid})), openNow,
                    0.005);
        EXPECT_EQ(mirror_.Value("SELECT EditSequence" + where, {c.paid}),
                  company.first_child().child_value("EditSequence"));
        EXPECT_EQ(mirror_.Value("SELECT Memo" + where, {c.paid}), memo);
        EXPECT_EQ(mirror_.Value("SELECT Status" + where, {c.paid}), "UPDATE");

        ASSERT_EQ(RunAs(engine::cvOperUpdateQB, {kind}), "Success")
            << ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"))
            << world_.env_.LogText();
        EXPECT_EQ(
            std::string(world_.CompanyTransaction(kind, c.paid).first_child().child_value("Memo")),
            memo);
    }
}

// Makes the mirror refuse a statement as a full disk does: `event` ("DELETE", "UPDATE") on
// `table`, where `when` holds of the row (SQL on NEW or OLD; empty: always). SQLite, on a full
// disk, may end the whole transaction the statement ran in, and so does the trigger.
void RefuseAsAFullDisk(corvalin::testing::TestMirror& mirror, const std::string& name,
                       const std::string& event, const std::string& table,
                       const std::string& when = "") {
    if (mirror.backend() == Backend::SQLite) {
        mirror.Exec("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table +
                    (when.empty() ? "" : " WHEN " + when) +
                    " BEGIN SELECT RAISE(ROLLBACK, 'database or disk is full'); END");
        return;
    }
    const std::string refuse =
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'database or disk is full'";
    mirror.Exec("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table + " FOR EACH ROW " +
                (when.empty() ? refuse : "BEGIN IF " + when + " THEN " + refuse + "; END IF; END"));
}

// A deletion of a received payment (paying an invoice), of an invoice or of a journal entry, the
// mirror refusing one of its steps as a full disk does: the intent before the send (nothing
// goes), the payment's read of the company's record of what it pays (the rows tell it instead),
// the removal of the payment's applied rows, the invoice's lines or the entry's debit lines, of
// the row itself, or the intent moving on or closing after the company took it. A run that cannot
// finish it fails saying so; the next run, with room again, finishes it: the record is gone from
// the company and the mirror, rows and lines, what the payment paid is current, and no error row or
// intent is left.
TEST_P(CvRunnerPaymentsReadBackTest, ADeletionOnAFullDiskIsFinishedByTheNextRun) {
    struct Step {
        const char* name;
        const char* event;
        const char* table;  // empty: the deleted record's own; "lines": its applied or line rows
        const char* when;
        bool invoice;  // a step of an invoice's and a journal entry's deletion too
        bool fails;    // the run fails; else it finishes the deletion all the same
    };
    const std::vector<Step> steps = {
        {"the intent before the send", "INSERT", "cv_intent", "", true, true},
        {"the read of the company's record", "INSERT", "lines", "", false, false},
        {"the removal of its lines", "DELETE", "lines", "", true, true},
        {"the removal of its row", "DELETE", "", "", true, true},
        // An invoice's deletion reads nothing back: its intent closes, never moves on.
        {"the intent moving on", "UPDATE", "cv_intent", "NEW.Stage <> OLD.Stage", false, true},
        {"the intent closing", "DELETE", "cv_intent", "", true, true},
    };
    // The kinds deleted: their table, company kind and line table (of a journal entry, its
    // debit lines; its credit lines are checked beside them).
    struct Kind {
        const char* name;
        const char* table;
        const char* kind;
        const char* lines;
    };
    const Kind payment = {"a received payment", "receivepayment", "ReceivePayment",
                          "appliedtotxndetail"};
    const Kind invoice = {"an invoice", "invoice", "Invoice", "invoicelinedetail"};
    const Kind journal = {"a journal entry", "journalentry", "JournalEntry",
                          "journaldebitlinedetail"};
    struct Case {
        std::string name;
        const Kind* kind;
        const Step* step;
        PaidRecords made = {};
        bool payment = kind->table == std::string("receivepayment");
    };
    std::vector<Case> cases;
    for (const Step& step : steps) {
        for (const Kind* kind : {&payment, &invoice, &journal}) {
            if (kind != &payment && !step.invoice) continue;
            cases.push_back({std::string(kind->name) + ", refused at " + step.name, kind, &step});
        }
    }
    std::string expense, income;
    {
        auto company = world_.Company();
        expense = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Expense");
        income = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Income");
        company->Close();
    }
    ASSERT_FALSE(expense.empty() || income.empty());
    for (Case& c : cases) {
        if (c.payment) {
            c.made = MakePayment(world_, true);
        } else if (c.kind == &journal) {
            auto side = [&](const char* element, const std::string& account) {
                return std::string("<") + element + "><AccountRef><FullName>" + account +
                       "</FullName></AccountRef><Amount>30.00</Amount></" + element + ">";
            };
            c.made.payment =
                world_.AddXmlToCompany("JournalEntry", side("JournalDebitLine", expense) +
                                                           side("JournalCreditLine", income));
        } else {
            c.made.payment =
                world_.AddToCompany("Invoice", {{"CustomerRef/FullName", world_.customer_},
                                                {"InvoiceLineAdd/ItemRef/FullName", world_.item_},
                                                {"InvoiceLineAdd/Quantity", "1"},
                                                {"InvoiceLineAdd/Amount", "30.00"}});
        }
        ASSERT_FALSE(c.made.payment.empty()) << c.name;
    }
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* table = c.kind->table;
        const char* kind = c.kind->kind;
        const char* lines = c.kind->lines;
        const std::string key = c.made.payment;
        ASSERT_EQ(mirror_.Count(lines, "IDKEY = ?", {key}), 1);
        ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables({c.payment            ? "Receive Payment"
                                                        : c.kind == &invoice ? "Invoice"
                                                                             : "Journal Entry"}));
        mirror_.Exec("UPDATE " + std::string(table) + " SET Status = 'DELETE' WHERE TxnID = ?",
                     {key});
        const std::string refused = std::string(c.step->table) == "lines" ? lines
                                    : *c.step->table == '\0'              ? table
                                                                          : c.step->table;
        RefuseAsAFullDisk(mirror_, "full_disk", c.step->event, refused, c.step->when);

        const std::string status = world_.RunDueTask();
        mirror_.Exec("DROP TRIGGER full_disk");
        const auto errors = mirror_.Rows("SELECT * FROM error_table");
        if (c.step->fails) {
            EXPECT_EQ(status.rfind("Failed", 0), 0u) << status;
            EXPECT_FALSE(errors.empty());
        } else {
            EXPECT_EQ(status, "Success") << ::testing::PrintToString(errors);
        }
        const bool sent = std::string(c.step->table) != "cv_intent" || *c.step->event != 'I';
        EXPECT_EQ(world_.CompanyTransaction(kind, key).first_child().empty(), sent)
            << "the company took the deletion, once its intent was kept";
        // A payment's intent closes with the read-back of what it paid, after the transaction
        // that removed its rows; every other refused step is in that transaction.
        const bool closingAfterRows = c.payment && std::string(c.step->table) == "cv_intent" &&
                                      std::string(c.step->event) == "DELETE";
        if (c.step->fails && !closingAfterRows) {
            // The deletion's rows go in one mirror transaction: refused, it leaves the
            // record's rows whole.
            EXPECT_EQ(mirror_.Count(table, "TxnID = ?", {key}), 1);
            EXPECT_EQ(mirror_.Count(lines, "IDKEY = ?", {key}), 1);
            if (c.kind == &journal) {
                EXPECT_EQ(mirror_.Count("journalcreditlinedetail", "IDKEY = ?", {key}), 1);
            }
        }

        mirror_.Exec("DELETE FROM error_table");
        ASSERT_NO_FATAL_FAILURE(world_.WaitOwnersEnded());
        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
        EXPECT_TRUE(world_.CompanyTransaction(kind, key).first_child().empty());
        EXPECT_EQ(mirror_.Count(table, "TxnID = ?", {key}), 0);
        EXPECT_EQ(mirror_.Count(lines, "IDKEY = ?", {key}), 0);
        if (c.kind == &journal) {
            EXPECT_EQ(mirror_.Count("journalcreditlinedetail", "IDKEY = ?", {key}), 0);
        }
        if (c.payment) {
            const pugi::xml_document invoice = world_.CompanyTransaction("Invoice", c.made.paid);
            const std::string where = " FROM invoice WHERE TxnID = ?";
            EXPECT_NEAR(Number(invoice.first_child().child_value("BalanceRemaining")), 100.0,
                        0.005);
            EXPECT_NEAR(Number(mirror_.Value("SELECT BalanceRemaining" + where, {c.made.paid})),
                        100.0, 0.005);
            EXPECT_EQ(mirror_.Value("SELECT EditSequence" + where, {c.made.paid}),
                      invoice.first_child().child_value("EditSequence"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerPaymentsReadBackTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
