// The purchase writers against the company stand-in: each written document is read back
// from the company and compared with its mirror row; one table of cases per family.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/company/store/company_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_company.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/common/writer_registry.h"

namespace corvalin::updater {
namespace {

using testing::WritersTest;

// Runs the purchase writers over pending mirror rows and checks what reached the company or, where
// nothing may be sent, that no request went out. A test inserts header, line and link rows with a
// Status, calls a writer's Update() or the master's UpdateAll(), then compares the error table,
// the row's Status and the company's document. An added row trades its temporary key for the
// company's, so later steps find it by its Memo. Mirror, master and company connection are shared
// by all steps of a test, so error_table is emptied between rounds. The Canadian tests build their
// own mirror and master.
class PurchaseWritersTest : public WritersTest {
  protected:
    // company_ has to be set before the lookups, because First() reads through it. The names come
    // from the company itself, so that the reference columns the tests fill hold names it knows.
    void SetUp() override {
        WritersTest::SetUp();
        company_ = testing::OpenSharedCompany();
        master().SetQBConnection(company_);
        vendor_ = First("VendorQueryRq", "Name");
        item_ = FirstName("ItemNonInventoryQueryRq");
        // A second item, so that the two item lines of a document can be told apart by their item
        // name.
        otherItem_ = FirstName("ItemNonInventoryQueryRq", 1);
        expense_ = First("AccountQueryRq", "FullName", "Expense");
        bank_ = First("AccountQueryRq", "FullName", "Bank");
        card_ = First("AccountQueryRq", "FullName", "CreditCard");
        // A fatal failure in SetUp keeps the test body from running. One missing name is enough to
        // fail here, and the message prints all six between bars so that the empty one shows.
        ASSERT_FALSE(vendor_.empty() || item_.empty() || otherItem_.empty() || expense_.empty() ||
                     bank_.empty() || card_.empty())
            << vendor_ << "|" << item_ << "|" << otherItem_ << "|" << expense_ << "|" << bank_
            << "|" << card_;
    }

    // Reads through company_, so it can be called only after SetUp has assigned it. The account
    // type narrows account queries; other requests leave it null.
    std::string First(const char* request, const char* field, const char* accountType = nullptr) {
        return testing::FirstField(company_, request, field, accountType);
    }

    // The company's record of that key, lines included (empty node when none).
    pugi::xml_node Ret(const std::string& entity, const std::string& txnId) {
        accounting::XMLBuilder query(company_);
        const std::string request = entity + "QueryRq";
        // The request name is built from the entity, so "Bill" asks "BillQueryRq". The entity must
        // therefore be spelled as qbXML spells it, not as the mirror's table is.
        query.BeginRequest(request, "", "", "");
        // qbXML fixes the order of elements in a request: the selection by TxnID has to come
        // before IncludeLineItems.
        query.AddElement("TxnID", txnId);
        // Without this element the company answers with the header alone, and the line counts in
        // the tests would come out as 0.
        query.AddElement("IncludeLineItems", "true");
        query.EndRequest(request);
        // A pugixml node is only a handle into its document, so the answer is kept in answer_
        // after the method returns. The next call replaces it and leaves nodes from the earlier
        // call dangling: copy any value still needed into a string first.
        answer_ = query.Send();
        // Walks from the root to the response message, then to the one element for the query, then
        // to the record in it. pugixml returns an empty node for a missing step, so an answer
        // without a record ends as an empty node, which callers catch with ASSERT_TRUE.
        return answer_->document_element().child("QBXMLMsgsRs").first_child().first_child();
    }

    // Counts direct children of that name; next_sibling(child) passes over differently named
    // elements in between. An empty node gives 0, so a count of 0 means something only after the
    // record itself was found.
    static int Count(pugi::xml_node ret, const char* child) {
        int n = 0;
        for (pugi::xml_node c = ret.child(child); c; c = c.next_sibling(child)) ++n;
        return n;
    }

    // The key goes into IDKEY, which ties the line to the TxnID of its header. Headers of every
    // purchase table share this line table, so a key used in two tables would mix their lines.
    // Cost is fixed, as no test looks at it.
    void AddItemLine(const std::string& key, const std::string& lineId, const std::string& item,
                     const std::string& quantity) {
        mirror().Exec(
            "INSERT INTO txnitemlinedetail (IDKEY, TxnLineID, ItemRef_FullName, Quantity, Cost) "
            "VALUES (?, ?, ?, ?, '2.5')",
            {key, lineId, item, quantity});
    }
    // The line id is always E1, so call this once per key. The account is the company's own
    // expense account, which makes the line valid for any of the documents.
    void AddExpenseLine(const std::string& key, const std::string& amount) {
        mirror().Exec(
            "INSERT INTO txnexpenselinedetail (IDKEY, TxnLineID, AccountRef_FullName, Amount, "
            "Memo) VALUES (?, 'E1', ?, ?, 'expense')",
            {key, expense_, amount});
    }

    // Names read from the company in SetUp, used both to fill reference columns and as the
    // expected values on the way back.
    std::string vendor_, item_, otherItem_, expense_, bank_, card_;
    // Owns the last answer read by Ret(); nodes returned from there live as long as this document
    // does.
    std::shared_ptr<pugi::xml_document> answer_;
};

// What differs between the writers of one family. The table name is kept plain because error rows
// show it that way, while SQL text goes through mirror().Table(): CHECK, for one, is a keyword of
// SQL.
struct LineCase {
    const char* writerClass;
    const char* table;
    const char* entity;
    const char* partyColumn;    // vendor or payee
    const char* accountColumn;  // null: none
    // False for a writer that only adds. It is compared with UpdateAllowed() and also picks the
    // branch that expects a modification to be refused.
    bool modifies;
};

// Each case makes two or three rounds with one writer object: a mixed batch of additions and a
// deletion, a modification of the document just written, and, where modifications are allowed, the
// same document again with an outdated edit sequence.
TEST_P(PurchaseWritersTest, EachWriterAddsModifiesAndRefusesRowByRow) {
    const LineCase cases[] = {
        {"DoBill", "bill", "Bill", "VendorRef_FullName", nullptr, true},
        {"DoItemReceipt", "itemreceipt", "ItemReceipt", "VendorRef_FullName", nullptr, true},
        {"DoVendorCredit", "vendorcredit", "VendorCredit", "VendorRef_FullName", nullptr, true},
        {"DoCheck", "check", "Check", "PayeeEntityRef_FullName", "AccountRef_FullName", true},
        {"DoCreditCardCharge", "creditcardcharge", "CreditCardCharge", "PayeeEntityRef_FullName",
         "AccountRef_FullName", true},
        {"DoCreditCardCredit", "creditcardcredit", "CreditCardCredit", "PayeeEntityRef_FullName",
         "AccountRef_FullName", false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.writerClass);
        const std::string table = mirror().Table(c.table);
        // The std::string makes this a comparison of text; two const char pointers would compare
        // addresses. A check draws on the bank account, the card documents on the card. For the
        // three vendor tables the value goes unused, since their accountColumn is null.
        const std::string account = std::string(c.table) == "check" ? bank_ : card_;
        // Builds column list, placeholders and parameters in step, since parameters are bound by
        // position. For a check the columns end in PayeeEntityRef_FullName, AccountRef_FullName,
        // the values read "?, ?, ?, 'R-1', '2026-05-06', ?, ?", and five parameters follow: key,
        // status, memo, vendor, account.
        auto insert = [&](const std::string& key, const std::string& status,
                          const std::string& memo) {
            std::string columns = "TxnID, Status, Memo, RefNumber, TxnDate, ";
            columns += c.partyColumn;
            std::string values = "?, ?, ?, 'R-1', '2026-05-06', ?";
            std::vector<com::Variant> params = {key, status, memo, vendor_};
            // The optional column comes last in all three lists. Adding another column means
            // extending columns, values and params at the same place.
            if (c.accountColumn) {
                columns += std::string(", ") + c.accountColumn;
                values += ", ?";
                params.emplace_back(account);
            }
            mirror().Exec("INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")",
                          params);
        };
        // A document with both line kinds, one whose item the company does not know, and a
        // row marked for deletion, which these writers refuse.
        insert("TMP-A", "ADD", "added");
        AddItemLine("TMP-A", "L1", item_, "3");
        AddItemLine("TMP-A", "L2", otherItem_, "1");
        AddExpenseLine("TMP-A", "12.5");
        insert("TMP-B", "ADD", "unknown item");
        // The line id L9 is checked again below as part of the error row's key, TMP-B:L9.
        AddItemLine("TMP-B", "L9", "No Such Item", "1");
        insert("TMP-C", "DELETE", "kept");
        AddExpenseLine("TMP-C", "1");

        auto writer = Writer(c.writerClass);
        ASSERT_TRUE(writer);
        EXPECT_FALSE(writer->DeletesAllowed());
        EXPECT_EQ(writer->UpdateAllowed(), c.modifies);
        // Update() returns the number of rows that failed, not the number written. Of the three
        // pending rows TMP-A goes through, while TMP-B and TMP-C fail, which gives 2; a failing
        // row does not stop the others.
        EXPECT_EQ(writer->Update(), 2) << ::testing::PrintToString(ErrorRows());

        // An error row holds, by index: 0 the table, 1 the error text, 2 the column, 3 the
        // message, 4 the key. The refused deletion stands before the failed addition, although
        // TMP-C was inserted after TMP-B.
        const auto errors = ErrorRows();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0][1], UpdaterErrorText(code::kVersionUpdate));
        EXPECT_EQ(errors[0][4], "TMP-C");
        // An error in a line names the header's table with ":txnitemline" behind it, and its key
        // joins header key and line id.
        EXPECT_EQ(errors[1][0], std::string(c.table) + ":txnitemline");
        EXPECT_EQ(errors[1][1], UpdaterErrorText(code::kInvalidValue));
        EXPECT_EQ(errors[1][4], "TMP-B:L9");
        // The fault lies in a line, yet it is the header that is marked, as Status belongs to the
        // document as a whole.
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + table + " WHERE TxnID = 'TMP-B'"),
                  "ERROR");
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + table + " WHERE TxnID = 'TMP-C'"),
                  "ERROR");

        // The temporary key is gone once the row is written, so the Memo is the way to the row. It
        // differs among the three rows, which makes the lookup unambiguous.
        const std::string key =
            mirror().Value("SELECT TxnID FROM " + table + " WHERE Memo = 'added'");
        ASSERT_NE(key, "TMP-A");
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + table + " WHERE TxnID = ?", {key}),
                  "DOWNLOADED");
        // The lines must have followed the header to its new key. Exact counts also catch a
        // read-back that would store the company's lines next to the ones inserted above.
        EXPECT_EQ(mirror().Count("txnitemlinedetail", "IDKEY = ?", {key}), 2);
        EXPECT_EQ(mirror().Count("txnexpenselinedetail", "IDKEY = ?", {key}), 1);
        pugi::xml_node ret = Ret(c.entity, key);
        ASSERT_TRUE(ret) << key;
        EXPECT_EQ(std::string(ret.child_value("Memo")), "added");
        EXPECT_EQ(std::string(ret.child_value("TxnDate")), "2026-05-06");
        EXPECT_EQ(Count(ret, "ItemLineRet"), 2);
        // child() gives the first line of that name, so this check and the next one rely on the
        // company keeping the order in which the lines were added, L1 first.
        EXPECT_EQ(std::string(ret.child("ItemLineRet").child("ItemRef").child_value("FullName")),
                  item_);
        EXPECT_EQ(std::string(ret.child("ItemLineRet").child_value("Quantity")), "3");
        EXPECT_EQ(Count(ret, "ExpenseLineRet"), 1);
        // Amounts come back with two decimals: 12.5 in the mirror is 12.50 in the company.
        // Quantities do not, so 3 stays 3.
        EXPECT_EQ(std::string(ret.child("ExpenseLineRet").child_value("Amount")), "12.50");
        EXPECT_EQ(
            std::string(ret.child("ExpenseLineRet").child("AccountRef").child_value("FullName")),
            expense_);

        // The modification: one item line changed, one removed, one added, the expense
        // lines emptied; then the same change again with the edit sequence now stale.
        const std::string editSequence = ret.child_value("EditSequence");
        // Update() adds to this table without emptying it. The two rows of the first round would
        // otherwise still be there when ErrorRows().at(0) is read below.
        mirror().Exec("DELETE FROM error_table");
        mirror().Exec("UPDATE " + table + " SET Status = 'UPDATE', Memo = 'changed', " +
                          "EditSequence = ? WHERE TxnID = ?",
                      {editSequence, key});
        mirror().Exec("DELETE FROM " + table + " WHERE TxnID = 'TMP-B'");
        // The read-back named the lines by the company's line ids.
        const std::string secondLine =
            ret.child("ItemLineRet").next_sibling("ItemLineRet").child_value("TxnLineID");
        mirror().Exec("DELETE FROM txnitemlinedetail WHERE IDKEY = ? AND TxnLineID = ?",
                      {key, secondLine});
        // Has to stand between the delete above and the insert below. At this point one item line
        // is left under the key, so only that line gets 7 and the new line keeps its 5.
        mirror().Exec("UPDATE txnitemlinedetail SET Quantity = '7' WHERE IDKEY = ?", {key});
        // L3 is not an id the company gave out, which makes this a line to be added rather than
        // one to be changed.
        AddItemLine(key, "L3", otherItem_, "5");
        mirror().Exec("DELETE FROM txnexpenselinedetail WHERE IDKEY = ?", {key});

        if (!c.modifies) {
            // Only additions are sent: the modification is refused and marked.
            EXPECT_EQ(writer->Update(), 1) << ::testing::PrintToString(ErrorRows());
            EXPECT_EQ(ErrorRows().at(0).at(1), UpdaterErrorText(code::kVersionUpdate));
            EXPECT_EQ(mirror().Value("SELECT Status FROM " + table + " WHERE TxnID = ?", {key}),
                      "ERROR");
            // The continue skips the cleanup at the end of the loop body, so this branch empties
            // the table itself; the next case asserts exactly two error rows.
            mirror().Exec("DELETE FROM error_table");
            continue;
        }
        EXPECT_EQ(writer->Update(), 0) << ::testing::PrintToString(ErrorRows());
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + table + " WHERE TxnID = ?", {key}),
                  "DOWNLOADED");
        // Reading again replaces answer_, so ret has to be assigned anew. editSequence and
        // secondLine are string copies and outlive the old document.
        ret = Ret(c.entity, key);
        EXPECT_EQ(std::string(ret.child_value("Memo")), "changed");
        // Two lines less one removed plus one added is again two, so the count alone would not
        // show a change. The quantity of the first line and the item of the second are checked for
        // that reason.
        EXPECT_EQ(Count(ret, "ItemLineRet"), 2);
        EXPECT_EQ(std::string(ret.child("ItemLineRet").child_value("Quantity")), "7");
        EXPECT_EQ(std::string(ret.child("ItemLineRet")
                                  .next_sibling("ItemLineRet")
                                  .child("ItemRef")
                                  .child_value("FullName")),
                  otherItem_);
        EXPECT_EQ(Count(ret, "ExpenseLineRet"), 0);

        // The read-back stored the new edit sequence; the old one is stale.
        mirror().Exec(
            "UPDATE " + table + " SET Status = 'UPDATE', EditSequence = ? WHERE TxnID = ?",
            {editSequence, key});
        // One failure, and the text below shows it is the edit sequence that was refused:
        // editSequence was copied before the modification, which gave the document a new one.
        EXPECT_EQ(writer->Update(), 1);
        EXPECT_EQ(ErrorRows().at(0).at(1), UpdaterErrorText(code::kEditSequence));
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + table + " WHERE TxnID = ?", {key}),
                  "ERROR");
        mirror().Exec("DELETE FROM error_table");
    }
}

// One writer serves both payment tables. The bill is for 100, and the payments take 30 by check
// and 20 by card, later 35 and 20, so it stays open throughout and no payment exceeds what is
// owed.
TEST_P(PurchaseWritersTest, BillPaymentsPayOpenBillsByCheckAndByCard) {
    // The bill to pay, written first.
    mirror().Exec(
        "INSERT INTO bill (TxnID, Status, VendorRef_FullName, Memo) "
        "VALUES ('TMP-BILL', 'ADD', ?, 'to pay')",
        {vendor_});
    AddExpenseLine("TMP-BILL", "100");
    // The bill is written before any payment row is made, because the applied-to rows need the
    // TxnID the company gives it.
    ASSERT_EQ(Writer("DoBill")->Update(), 0) << ::testing::PrintToString(ErrorRows());
    const std::string bill = mirror().Value("SELECT TxnID FROM bill WHERE Memo = 'to pay'");
    // The bill row named no payables account, so the one the company chose is read back. The
    // payments have to name the account the bill stands in.
    const std::string ap = Ret("Bill", bill).child("APAccountRef").child_value("FullName");
    ASSERT_FALSE(ap.empty());

    // Only the name of the paying account's column differs between the two tables. The fixed '101'
    // sits between the placeholders for account and memo, so the five parameters still bind as
    // key, vendor, payables account, paying account, memo.
    auto payment = [&](const char* table, const char* key, const char* accountColumn,
                       const std::string& account, const char* memo) {
        mirror().Exec("INSERT INTO " + std::string(table) +
                          " (TxnID, Status, PayeeEntityRef_FullName, APAccountRef_FullName, " +
                          accountColumn +
                          ", RefNumber, Memo, TxnDate) VALUES (?, 'ADD', ?, ?, ?, '101', ?, "
                          "'2026-05-07')",
                      {key, vendor_, ap, account, memo});
    };
    // IDKEY is the payment and TxnID the bill being paid. In the header tables TxnID is a row's
    // own key, so the two are easily swapped here.
    auto applied = [&](const char* key, const std::string& target, const char* amount) {
        mirror().Exec("INSERT INTO appliedtotxndetail (IDKEY, TxnID, Amount) VALUES (?, ?, ?)",
                      {key, target, amount});
    };
    payment("billpaymentcheck", "P-1", "BankAccountRef_FullName", bank_, "by check");
    applied("P-1", bill, "30");
    payment("billpaymentcheck", "P-2", "BankAccountRef_FullName", bank_, "nothing applied");
    payment("billpaymentcheck", "P-3", "BankAccountRef_FullName", bank_, "no such bill");
    applied("P-3", "NO-BILL", "5");
    payment("billpaymentcreditcard", "C-1", "CreditCardAccountRef_FullName", card_, "by card");
    applied("C-1", bill, "20");

    auto writer = Writer("DoBillPayment");
    ASSERT_TRUE(writer);
    // Counts the pending rows of both tables together: three checks and one card payment.
    EXPECT_EQ(writer->QueryNewRecords(QueryUpdatesAndAdds), 4);
    // P-2 has nothing to apply and P-3 names an unknown bill. Both fail, while P-1 and C-1 are
    // written in the same run.
    EXPECT_EQ(writer->Update(), 2) << ::testing::PrintToString(ErrorRows());
    EXPECT_EQ(
        ErrorRows(),
        (std::vector<std::vector<std::string>>{
            {"billpaymentcheck", UpdaterErrorText(code::kNothingToApply), "txnid",
             "No transactions found in the appliedtotxndetail table to apply the payment "
             "to.",
             "P-2"},
            {"billpayment:appliedtotxndetail", UpdaterErrorText(code::kBillForPaymentNotFound),
             "idkey", "The bill selected for payment was not found in QuickBooks.", "P-3"}}));
    EXPECT_EQ(mirror().Count("billpaymentcheck", "Status = 'ERROR'"), 2);

    // What is expected of each written payment. The amount is the text the company returns, so the
    // 30 of the mirror row is given here as 30.00.
    struct Written {
        const char* table;
        const char* entity;
        const char* memo;
        const char* amount;
    };
    for (const Written& w :
         {Written{"billpaymentcheck", "BillPaymentCheck", "by check", "30.00"},
          Written{"billpaymentcreditcard", "BillPaymentCreditCard", "by card", "20.00"}}) {
        SCOPED_TRACE(w.table);
        const std::string key = mirror().Value(
            "SELECT TxnID FROM " + std::string(w.table) + " WHERE Memo = ?", {w.memo});
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + std::string(w.table) + " WHERE TxnID = ?",
                                 {key}),
                  "DOWNLOADED");
        // The applied-to row moved from the temporary key to the company's. Exactly one means the
        // read-back did not leave a second copy beside it.
        EXPECT_EQ(mirror().Count("appliedtotxndetail", "IDKEY = ?", {key}), 1);
        pugi::xml_node ret = Ret(w.entity, key);
        ASSERT_TRUE(ret) << key;
        EXPECT_EQ(std::string(ret.child_value("Memo")), w.memo);
        EXPECT_EQ(std::string(ret.child("PayeeEntityRef").child_value("FullName")), vendor_);
        EXPECT_EQ(std::string(ret.child("AppliedToTxnRet").child_value("TxnID")), bill);
        EXPECT_EQ(std::string(ret.child("AppliedToTxnRet").child_value("Amount")), w.amount);
    }

    // A check payment is modified; a card payment cannot be.
    mirror().Exec("DELETE FROM error_table");
    // The failed rows P-2 and P-3 have to go first. The statements below have no WHERE and the
    // lookups expect a single row, so with them left in place all three checks would be set to
    // UPDATE.
    mirror().Exec("DELETE FROM billpaymentcheck WHERE Status = 'ERROR'");
    mirror().Exec("UPDATE billpaymentcheck SET Status = 'UPDATE', Memo = 'changed'");
    mirror().Exec("UPDATE billpaymentcreditcard SET Status = 'UPDATE'");
    const std::string check = mirror().Value("SELECT TxnID FROM billpaymentcheck");
    // The amount lives in the applied-to row, not in the header. Changing it here, from 30 to 35,
    // tests that a modification sends the applied amounts too.
    mirror().Exec("UPDATE appliedtotxndetail SET Amount = '35' WHERE IDKEY = ?", {check});
    // The one failure is the card payment; the check is changed in the same run.
    EXPECT_EQ(writer->Update(), 1);
    const auto rows = ErrorRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "billpaymentcreditcard");
    EXPECT_EQ(rows[0][1], UpdaterErrorText(code::kVersionUpdate));
    EXPECT_EQ(rows[0][2], "status");
    EXPECT_EQ(mirror().Value("SELECT Status FROM billpaymentcheck"), "DOWNLOADED");
    EXPECT_EQ(mirror().Value("SELECT Status FROM billpaymentcreditcard"), "ERROR");
    pugi::xml_node ret = Ret("BillPaymentCheck", check);
    EXPECT_EQ(std::string(ret.child_value("Memo")), "changed");
    EXPECT_EQ(std::string(ret.child("AppliedToTxnRet").child_value("Amount")), "35.00");
}

// A payment names a bill added in the same run by the bill's temporary key: the bill's
// re-key follows it into the payment's applied-to row, so the payment finds the bill.
TEST_P(PurchaseWritersTest, APaymentPaysABillAddedInTheSameRun) {
    mirror().Exec(
        "INSERT INTO bill (TxnID, Status, VendorRef_FullName, Memo) "
        "VALUES ('TMP-BILL', 'ADD', ?, 'to pay')",
        {vendor_});
    AddExpenseLine("TMP-BILL", "100");
    // The bill is not in the company yet, so its payables account cannot be read from it as in the
    // test above; an account query supplies one.
    mirror().Exec(
        "INSERT INTO billpaymentcheck (TxnID, Status, PayeeEntityRef_FullName, "
        "APAccountRef_FullName, BankAccountRef_FullName, RefNumber, Memo) VALUES ('TMP-PAY', "
        "'ADD', ?, ?, ?, '102', 'pays it')",
        {vendor_, First("AccountQueryRq", "FullName", "AccountsPayable"), bank_});
    mirror().Exec(
        "INSERT INTO appliedtotxndetail (IDKEY, TxnID, Amount) VALUES ('TMP-PAY', 'TMP-BILL', "
        "'40')");

    // This works only if the master runs the bill writer before the payment writer. The other way
    // round, the payment would go out naming TMP-BILL, a key the company has never seen.
    EXPECT_FALSE(master().UpdateAll());

    EXPECT_TRUE(ErrorRows().empty()) << ::testing::PrintToString(ErrorRows());
    const std::string bill = mirror().Value("SELECT TxnID FROM bill");
    const std::string payment = mirror().Value("SELECT TxnID FROM billpaymentcheck");
    ASSERT_NE(bill, "TMP-BILL");
    ASSERT_NE(payment, "TMP-PAY");
    // Both columns of the one row have changed: IDKEY from TMP-PAY when the payment was written,
    // TxnID from TMP-BILL when the bill was.
    EXPECT_EQ(mirror().Rows("SELECT IDKEY, TxnID FROM appliedtotxndetail"),
              (std::vector<std::vector<std::string>>{{payment, bill}}));
    pugi::xml_node ret = Ret("BillPaymentCheck", payment);
    EXPECT_EQ(std::string(ret.child("AppliedToTxnRet").child_value("TxnID")), bill);
    EXPECT_EQ(std::string(ret.child("AppliedToTxnRet").child_value("Amount")), "40.00");
}

// A company that speaks qbXML 3.0 at most: each kind of version gate fails its row alone.
TEST_P(PurchaseWritersTest, RowsAboveTheCompanysVersionFailWithTheVersionRow) {
    // The version list is changed in a private copy, so the shared test company keeps its own. The
    // directory is declared first and therefore destroyed last, after the connection to the file
    // in it is closed.
    corvalin::testing::TempDir dir;
    const std::string path = (dir.path() / "old.qbw").string();
    std::filesystem::copy_file(testing::TestCompanyPath(), path);
    {
        // The inner block ends the store's life before the connection below opens the same file.
        auto store = company::CompanyStore::Open(path);
        company::CompanyInfo info = store->info();
        info.versions = {"1.0", "1.1", "2.0", "2.1", "3.0"};
        store->SaveInfo(info);
    }
    auto old = std::make_shared<accounting::QBConnection>();
    old->Open("", "Updater tests", 2, path);
    master().SetQBConnection(old);

    // A negative code marks the row that gets past the version gate and is expected to fail later,
    // at the company.
    struct Gate {
        const char* writerClass;
        const char* table;
        const char* status;
        int32_t code;
    };
    const Gate gates[] = {
        {"DoItemReceipt", "itemreceipt", "ADD", code::kVersionAdd},          // published 4.0
        {"DoVendorCredit", "vendorcredit", "UPDATE", code::kVersionUpdate},  // published 8.0
        {"DoCheck", "check", "UPDATE", code::kVersionUpdate},                // the writer's 6.0
        {"DoBill", "bill", "UPDATE", -1},                                    // 3.0 passes
    };
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.writerClass);
        mirror().Exec("DELETE FROM error_table");
        // A key of each row's own: these tables share their line tables.
        const std::string key = std::string("GATE-") + g.table;
        // The rows carry neither vendor nor account. The gated ones fail on the version first, and
        // the bill fails because the company does not know its key.
        mirror().Exec("INSERT INTO " + mirror().Table(g.table) +
                          " (TxnID, Status, Memo) VALUES (?, ?, 'gated')",
                      {key, g.status});
        AddExpenseLine(key, "1");
        // All four rows fail, so the count alone does not tell the gated ones from the one that
        // passed; the error row does.
        EXPECT_EQ(Writer(g.writerClass)->Update(), 1);
        const auto rows = ErrorRows();
        ASSERT_EQ(rows.size(), 1u);
        if (g.code < 0) {
            // Past the gate: the company does not know the bill.
            EXPECT_EQ(rows[0][1], UpdaterErrorText(code::kBillNotFound));
        } else {
            EXPECT_EQ(
                rows[0],
                (std::vector<std::string>{
                    g.table, UpdaterErrorText(g.code), "quickbooks version",
                    g.code == code::kVersionAdd ? kVersionAddText : kVersionUpdateText, key}));
        }
        // No WHERE is needed: each gate uses another table, so the table holds this one row.
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + mirror().Table(g.table)), "ERROR");
        mirror().Exec("DELETE FROM txnexpenselinedetail WHERE IDKEY = ?", {key});
    }
    // The master gets the shared company back before the old connection is closed, so that it is
    // not left holding a closed one.
    master().SetQBConnection(company_);
    old->Close();
}

// The master's whole run (the engine's update operation without a table list) writes a
// pending row of every purchase table.
TEST_P(PurchaseWritersTest, TheMastersRunWritesEveryPurchaseTable) {
    // Vendor documents get an item line here and payee documents an expense line below, so both
    // line kinds pass through the master's run.
    const char* vendorTables[] = {"bill", "itemreceipt", "vendorcredit"};
    for (const char* table : vendorTables) {
        mirror().Exec("INSERT INTO " + std::string(table) +
                          " (TxnID, Status, VendorRef_FullName, Memo) VALUES (?, 'ADD', ?, 'all')",
                      {std::string("ALL-") + table, vendor_});
        AddItemLine(std::string("ALL-") + table, "L1", item_, "1");
    }
    const std::pair<const char*, std::string> payeeTables[] = {
        {"check", bank_}, {"creditcardcharge", card_}, {"creditcardcredit", card_}};
    for (const auto& [table, account] : payeeTables) {
        mirror().Exec("INSERT INTO " + mirror().Table(table) +
                          " (TxnID, Status, PayeeEntityRef_FullName, AccountRef_FullName, Memo) "
                          "VALUES (?, 'ADD', ?, ?, 'all')",
                      {std::string("ALL-") + table, vendor_, account});
        AddExpenseLine(std::string("ALL-") + table, "3");
    }
    master().SetConnectionString(mirror().ConnectionString());
    ASSERT_TRUE(master().ConnectToDatabase()) << master().ConnectionError();
    std::string adds, updates, deletes;
    // The counts come back as text. One row was inserted with ADD and none with UPDATE, hence "1"
    // and "0". This has to be asked before the run, which changes the Status.
    master().GetPendingOps(mirror().connection(), "creditcardcredit", adds, updates, deletes);
    EXPECT_EQ(adds, "1");
    EXPECT_EQ(updates, "0");

    master().UpdateAll();

    EXPECT_TRUE(ErrorRows().empty()) << ::testing::PrintToString(ErrorRows());
    for (const char* table :
         {"bill", "itemreceipt", "vendorcredit", "check", "creditcardcharge", "creditcardcredit"}) {
        SCOPED_TRACE(table);
        // Both conditions count: DOWNLOADED shows the row was read back, and a TxnID other than
        // the temporary key shows that the company gave it a new one.
        EXPECT_EQ(mirror().Count(mirror().Table(table), "Status = 'DOWNLOADED' AND TxnID <> ?",
                                 {std::string("ALL-") + table}),
                  1);
    }
}

TEST_P(PurchaseWritersTest, AModificationWithoutAKeyFailsAloneAndTheRunGoesOn) {
    for (const std::pair<const char*, std::string>& c :
         {std::pair<const char*, std::string>{"check", bank_}, {"creditcardcharge", card_}}) {
        SCOPED_TRACE(c.first);
        const std::string table = mirror().Table(c.first);
        mirror().Exec("DELETE FROM error_table");
        // One statement inserts both rows, the one without a key first. The writer has to get past
        // it to reach NK-1.
        mirror().Exec("INSERT INTO " + table +
                          " (TxnID, Status, PayeeEntityRef_FullName, AccountRef_FullName, Memo) "
                          "VALUES (NULL, 'UPDATE', ?, ?, 'no key'), ('NK-1', 'ADD', ?, ?, 'next')",
                      {vendor_, c.second, vendor_, c.second});
        AddExpenseLine("NK-1", "2");
        EXPECT_EQ(
            Writer(c.first == std::string("check") ? "DoCheck" : "DoCreditCardCharge")->Update(),
            1);
        const auto rows = ErrorRows();
        ASSERT_EQ(rows.size(), 1u);
        // A missing key is reported with the text of this code; the column, txnid, is what points
        // to the cause.
        EXPECT_EQ(rows[0][1], UpdaterErrorText(code::kNoDatabaseConnection));  // 302
        EXPECT_EQ(rows[0][2], "txnid");
        EXPECT_EQ(mirror().Count(table, "Memo = 'next' AND Status = 'DOWNLOADED'"), 1);
    }
}

// Links, through the answering processor (the requests as sent): a bill adds the purchase
// orders of its link rows, a bill line's link needs both keys on every row, an item receipt
// line's link needs both keys on an add.
class PurchaseLinksTest : public WritersTest {};

TEST_P(PurchaseLinksTest, PurchaseOrderAndLineLinks) {
    // The two ALTER statements below would outlast the test in a database that other tests share.
    if (GetParam() == testing::Backend::MariaDB)
        GTEST_SKIP() << "the shared database is kept whole";
    mirror().Exec("ALTER TABLE txnitemlinedetail ADD COLUMN LinkedTxnID TEXT");
    mirror().Exec("ALTER TABLE txnitemlinedetail ADD COLUMN LinkedTxnLineID TEXT");
    const std::string item = FirstName("ItemNonInventoryQueryRq");
    auto header = [&](const char* table, const char* key) {
        mirror().Exec(
            "INSERT INTO " + std::string(table) + " (TxnID, Status, Memo) VALUES (?, 'ADD', ?)",
            {key, key});
    };
    // A null pointer becomes an empty Variant instead of text, so a line can carry both link keys,
    // one of them or neither. That is what sets B-1, B-2, R-1 and the others apart.
    auto line = [&](const char* key, const char* txn, const char* txnLine) {
        mirror().Exec(
            "INSERT INTO txnitemlinedetail (IDKEY, TxnLineID, ItemRef_FullName, LinkedTxnID, "
            "LinkedTxnLineID) VALUES (?, 'L1', ?, ?, ?)",
            {key, item, txn ? com::Variant(txn) : com::Variant(),
             txnLine ? com::Variant(txnLine) : com::Variant()});
    };
    header("bill", "B-1");
    line("B-1", "PO-1", "POL-1");
    // The kind is written in two spellings on purpose. Both orders are expected in the request, so
    // the comparison must ignore case.
    mirror().Exec(
        "INSERT INTO linkedtxndetail (IDKEY, TxnID, TxnType) VALUES ('B-1', 'PO-1', "
        "'PurchaseOrder'), ('B-1', 'PO-2', 'PURCHASEORDER')");
    header("bill", "B-2");
    line("B-2", "PO-1", nullptr);
    header("itemreceipt", "R-1");
    line("R-1", nullptr, "POL-1");
    // A link row goes by its TxnID alone when the mirror holds a purchase order of it; one
    // naming another kind, or a TxnID no purchase order has, fails its document.
    mirror().Exec("INSERT INTO purchaseorder (TxnID, Status) VALUES ('PO-3', 'DOWNLOADED')");
    header("bill", "B-3");
    line("B-3", nullptr, nullptr);
    header("itemreceipt", "R-2");
    line("R-2", nullptr, nullptr);
    header("itemreceipt", "R-3");
    line("R-3", nullptr, nullptr);
    mirror().Exec(
        "INSERT INTO linkedtxndetail (IDKEY, TxnID, TxnType) VALUES ('B-3', 'EST-1', "
        "'Estimate'), ('R-2', 'PO-3', NULL), ('R-3', 'X-1', '')");

    // Of three bills only B-1 goes out: B-2's line lacks its second link key and B-3 links an
    // estimate. Of three receipts only R-2 goes out, which gives 2 failures again.
    EXPECT_EQ(Writer("DoBill")->Update(), 2);
    EXPECT_EQ(Writer("DoItemReceipt")->Update(), 2);

    // A single request shows that the failed bills were stopped before sending, not refused by the
    // company.
    const auto sent = Sent("BillAddRq");
    ASSERT_EQ(sent.size(), 1u);
    for (const char* part : {"<LinkToTxnID>PO-1</LinkToTxnID>", "<LinkToTxnID>PO-2</LinkToTxnID>",
                             "<TxnLineID>POL-1</TxnLineID>"}) {
        EXPECT_NE(sent[0].find(part), std::string::npos) << part << "\n" << sent[0];
    }
    const auto receipts = Sent("ItemReceiptAddRq");
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_NE(receipts[0].find("<LinkToTxnID>PO-3</LinkToTxnID>"), std::string::npos)
        << receipts[0];
    auto errors = ErrorRows();
    ASSERT_EQ(errors.size(), 4u) << ::testing::PrintToString(errors);
    // These two messages are checked for one phrase only and then emptied, so that the comparison
    // of all four rows below can stand with "" in their place.
    for (const int i : {1, 3}) {
        EXPECT_NE(errors[i][3].find("Nothing was sent"), std::string::npos) << errors[i][3];
        errors[i][3].clear();
    }
    EXPECT_EQ(errors,
              (std::vector<std::vector<std::string>>{
                  {"bill:txnitemline", UpdaterErrorText(code::kBase),
                   "validateitemchilddependencies", "You must specify a LinkedTxnLineID", "B-2:L1"},
                  {"bill", "-1", "txntype", "", "B-3"},
                  {"itemreceipt", "-1", "linkedtxnid", "Field cannot be empty", "R-1"},
                  {"itemreceipt", "-1", "txntype", "", "R-3"}}));
    EXPECT_EQ(mirror().Rows("SELECT TxnID, Status FROM bill WHERE TxnID = 'B-3'"),
              (std::vector<std::vector<std::string>>{{"B-3", "ERROR"}}));

    // A line a modification adds cannot carry a link, on a bill and an item receipt alike:
    // the row fails naming the column, and nothing is sent.
    for (const char* entity : {"Bill", "ItemReceipt"}) {
        SCOPED_TRACE(entity);
        mirror().Exec("DELETE FROM error_table");
        const std::string table = entity == std::string("Bill") ? "bill" : "itemreceipt";
        // Asks for any existing document of the kind. The UPDATE row then carries a key the
        // company knows, so the failure below cannot come from an unknown key.
        accounting::XMLBuilder query(company_);
        const std::string request = std::string(entity) + "QueryRq";
        query.BeginRequest(request, "", "", "");
        query.EndRequest(request);
        const auto answer = query.Send();
        const std::string txnId = answer->document_element()
                                      .child("QBXMLMsgsRs")
                                      .first_child()
                                      .first_child()
                                      .child_value("TxnID");
        ASSERT_FALSE(txnId.empty());
        mirror().Exec("INSERT INTO " + table + " (TxnID, Status) VALUES (?, 'UPDATE')", {txnId});
        // No TxnLineID is given, and that makes the line count as new in the modification. Both
        // link keys are filled, so the failure is not about a missing one.
        mirror().Exec(
            "INSERT INTO txnitemlinedetail (IDKEY, ItemRef_FullName, LinkedTxnID, "
            "LinkedTxnLineID) VALUES (?, ?, 'PO-1', 'POL-1')",
            {txnId, item});
        EXPECT_EQ(Writer(entity == std::string("Bill") ? "DoBill" : "DoItemReceipt")->Update(), 1);
        const auto rows = ErrorRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][2], "linkedtxnid");
        EXPECT_NE(rows[0][3].find("takes no link on a line"), std::string::npos) << rows[0][3];
        // The absence of a request shows that the writer refused the row itself.
        EXPECT_TRUE(Sent(std::string(entity) + "ModRq").empty());
    }
}

// A new check or vendor credit takes no link: a link row written under it fails the record
// naming the column, the row is kept, and nothing is sent.
TEST_P(PurchaseWritersTest, ALinkRowUnderANewDocumentThatTakesNoLinkFailsIt) {
    struct Case {
        const char* writer;
        const char* table;
        const char* request;
        const char* party;
        bool bank;  // the check's bank account
    };
    for (const Case& c : {Case{"DoCheck", "check", "CheckAddRq", "PayeeEntityRef_FullName", true},
                          Case{"DoVendorCredit", "vendorcredit", "VendorCreditAddRq",
                               "VendorRef_FullName", false}}) {
        SCOPED_TRACE(c.writer);
        mirror().Exec("DELETE FROM error_table");
        // The key is built from the table name, since both cases put their expense and link rows
        // into the same tables.
        const std::string key = std::string("TMP-L-") + c.table;
        std::string columns = std::string("TxnID, Status, ") + c.party;
        std::vector<com::Variant> params = {key, "ADD", vendor_};
        if (c.bank) {
            columns += ", AccountRef_FullName";
            params.emplace_back(bank_);
        }
        // The placeholder for the bank account is added under the same condition as its column and
        // parameter above: four of each for a check, three for a vendor credit.
        mirror().Exec("INSERT INTO " + mirror().Table(c.table) + " (" + columns +
                          ") VALUES (?, ?, ?" + (c.bank ? ", ?)" : ")"),
                      params);
        AddExpenseLine(key, "5");
        mirror().Exec(
            "INSERT INTO linkedtxndetail (IDKEY, TxnID, TxnType) VALUES (?, 'PO-9', "
            "'PurchaseOrder')",
            {key});

        EXPECT_EQ(Writer(c.writer)->Update(), 1);
        const auto rows = ErrorRows();
        ASSERT_EQ(rows.size(), 1u) << ::testing::PrintToString(rows);
        EXPECT_EQ(rows[0][2], "txnid");
        EXPECT_NE(rows[0][3].find("takes no link"), std::string::npos) << rows[0][3];
        EXPECT_TRUE(Sent(c.request).empty());
        // The link row must survive under its temporary key, so that a user can still see and
        // correct what made the document fail.
        EXPECT_EQ(mirror().Count("linkedtxndetail", "IDKEY = ?", {key}), 1);
        EXPECT_EQ(mirror().Count(mirror().Table(c.table), "TxnID = ? AND Status = 'ERROR'", {key}),
                  1);
    }
}

// Outside the US both line kinds carry the tax code (named as the edition names it); the
// edition's missing requests fail their rows with the version rows.
TEST(PurchaseWritersCanadaTest, LinesCarryTheTaxCodeAndMissingRequestsFailTheirRows) {
    testing::CanadianWriters canada;
    testing::TestMirror& mirror = canada.mirror;
    const std::string code = canada.First("TaxCodeQueryRq", "Name");
    const std::string account = canada.First("AccountQueryRq", "FullName");
    // An empty code would let the search for the FullName element below look for an empty name,
    // and the test would say nothing about the tax code.
    ASSERT_FALSE(code.empty());
    mirror.Exec("INSERT INTO bill (TxnID, Status, Memo) VALUES ('B-1', 'ADD', 'taxed')");
    mirror.Exec(
        "INSERT INTO txnexpenselinedetail (IDKEY, TxnLineID, AccountRef_FullName, "
        "TaxCodeRef_FullName, Amount) VALUES ('B-1', 'E1', ?, ?, '5')",
        {account, code});
    mirror.Exec("INSERT INTO itemreceipt (TxnID, Status) VALUES ('R-1', 'ADD')");
    mirror.Exec(
        "INSERT INTO txnexpenselinedetail (IDKEY, TxnLineID, AccountRef_FullName, Amount) "
        "VALUES ('R-1', 'E1', ?, '5')",
        {account});

    EXPECT_EQ(canada.master->Writer("DoBill")->Update(), 0)
        << ::testing::PrintToString(canada.ErrorRows());
    // The receipt fails although its row is complete: this edition has no request to add one, so
    // the error is the version text for additions.
    EXPECT_EQ(canada.master->Writer("DoItemReceipt")->Update(), 1);

    const std::string sent = canada.LastSent("BillAddRq");
    EXPECT_NE(sent.find("<TaxCodeRef>"), std::string::npos) << sent;
    EXPECT_NE(sent.find("<FullName>" + code + "</FullName>"), std::string::npos) << sent;
    EXPECT_EQ(canada.ErrorRows().at(0).at(1), UpdaterErrorText(code::kVersionAdd));
    EXPECT_EQ(mirror.Value("SELECT Status FROM itemreceipt"), "ERROR");
}

// A Canadian record holds its tax code as TaxCodeRef: a line's tax code changed by its name on
// a modification (the loaded ListID left as it was) goes there and reaches the company.
TEST(PurchaseWritersCanadaTest, ALinesTaxCodeChangedByItsNameReachesTheCompany) {
    testing::CanadianWriters canada;
    testing::TestMirror& mirror = canada.mirror;
    // This test needs a company that keeps what it is sent, since the change is read back from the
    // document. The connection is therefore opened on the Canadian test company and given to the
    // master in place of the one it had.
    auto company = accounting::LibraryRoot::ForThread()->SharedConnection();
    company->Open("", "Updater tests", 2, testing::TestCompanyPath(qbxml::Edition::Canada));
    canada.master->SetQBConnection(company);
    std::vector<std::string> codes;
    std::vector<std::string> codeIds;
    // Names and ids are collected side by side, so the same index in both lists means the same tax
    // code.
    for (const auto& entry : corvalin::testing::CompanyRecords(company, "TaxCodeQueryRq")) {
        codes.push_back(entry.first_child().child_value("Name"));
        codeIds.push_back(entry.first_child().child_value("ListID"));
    }
    // The line is added with codes[0] and changed to codes[1], so two codes are needed.
    ASSERT_GE(codes.size(), 2u);
    const std::string account =
        corvalin::testing::FirstField(company, "AccountQueryRq", "FullName");
    const std::string vendor = corvalin::testing::FirstField(company, "VendorQueryRq", "Name");
    mirror.Exec(
        "INSERT INTO bill (TxnID, Status, VendorRef_FullName, Memo) VALUES "
        "('B-1', 'ADD', ?, 'taxed')",
        {vendor});
    mirror.Exec(
        "INSERT INTO txnexpenselinedetail (IDKEY, TxnLineID, AccountRef_FullName, "
        "TaxCodeRef_FullName, Amount) VALUES ('B-1', 'E1', ?, ?, '5')",
        {account, codes[0]});
    EXPECT_EQ(canada.master->Writer("DoBill")->Update(), 0)
        << ::testing::PrintToString(canada.ErrorRows());
    const std::string bill = mirror.Value("SELECT TxnID FROM bill WHERE Memo = 'taxed'");
    // The starting point of the test: the read-back must have stored the ListID of the first code.
    // Were it empty, there would be no id to contradict the new name.
    ASSERT_FALSE(
        mirror.Value("SELECT TaxCodeRef_ListID FROM txnexpenselinedetail WHERE IDKEY = ?", {bill})
            .empty());
    // The mirror's tax code list knows the codes by the company's names (not renamed since the
    // load), so the name is the user's change: the entry the list shows under it.
    mirror.Exec("CREATE TABLE IF NOT EXISTS salestaxcode (ListID TEXT, Name TEXT)");
    for (size_t i = 0; i < codes.size(); ++i) {
        mirror.Exec("INSERT INTO salestaxcode (ListID, Name) VALUES (?, ?)",
                    {codeIds[i], codes[i]});
    }
    // Only the name changes, so the row now holds the name of codes[1] beside the ListID of
    // codes[0]. The writer has to follow the name; going by the id would send the old code again.
    mirror.Exec("UPDATE txnexpenselinedetail SET TaxCodeRef_FullName = ? WHERE IDKEY = ?",
                {codes[1], bill});
    mirror.Exec("UPDATE bill SET Status = 'UPDATE' WHERE TxnID = ?", {bill});
    EXPECT_EQ(canada.master->Writer("DoBill")->Update(), 0)
        << ::testing::PrintToString(canada.ErrorRows());
    const auto bills = corvalin::testing::CompanyRecords(
        company, "BillQueryRq", {{"TxnID", bill}, {"IncludeLineItems", "true"}});
    ASSERT_EQ(bills.size(), 1u);
    // The name is read from the company's document, not from the mirror, where the new name would
    // stand even if it had never been sent.
    EXPECT_EQ(std::string(bills[0]
                              .first_child()
                              .child("ExpenseLineRet")
                              .child("TaxCodeRef")
                              .child_value("FullName")),
              codes[1]);
    company->Close();
}

// Runs every PurchaseWritersTest once per database, with ParamName supplying the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Mirrors, PurchaseWritersTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater

namespace corvalin::updater {
namespace {
// The links fixture is a suite of its own and needs its own instantiation. Its MariaDB instance
// skips itself at the start of the test.
INSTANTIATE_TEST_SUITE_P(Mirrors, PurchaseLinksTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);
}  // namespace
}  // namespace corvalin::updater
