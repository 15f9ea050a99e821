// The purchase writers against the company stand-in: each written document is read back
// from the company and compared with its mirror row; one table of cases per family.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/company/company_store.h"
#include "tests/support/temp_dir.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_writer.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"

namespace corvalin::updater {
namespace {

using testing::WritersTest;

class PurchaseWritersTest : public WritersTest {
  protected:
    void SetUp() override {
        WritersTest::SetUp();
        company_ = testing::OpenSharedCompany();
        master().SetQBConnection(company_);
        vendor_ = First("VendorQueryRq", "Name");
        item_ = FirstName("ItemNonInventoryQueryRq");
        otherItem_ = FirstName("ItemNonInventoryQueryRq", 1);
        expense_ = First("AccountQueryRq", "FullName", "Expense");
        bank_ = First("AccountQueryRq", "FullName", "Bank");
        card_ = First("AccountQueryRq", "FullName", "CreditCard");
        ASSERT_FALSE(vendor_.empty() || item_.empty() || otherItem_.empty() || expense_.empty() ||
                     bank_.empty() || card_.empty())
            << vendor_ << "|" << item_ << "|" << otherItem_ << "|" << expense_ << "|" << bank_
            << "|" << card_;
    }

    // A field of the first entry of a list (accounts of a type).
    std::string First(const char* request, const char* field, const char* accountType = nullptr) {
        accounting::XMLBuilder query(company_);
        query.BeginRequest(request, "", "", "");
        if (accountType) query.AddElement("AccountType", accountType);
        query.EndRequest(request);
        const auto answer = query.Send();
        return answer->document_element()
            .child("QBXMLMsgsRs")
            .first_child()
            .first_child()
            .child_value(field);
    }

    // The company's record of that key, lines included (empty node when none).
    pugi::xml_node Ret(const std::string& entity, const std::string& txnId) {
        accounting::XMLBuilder query(company_);
        const std::string request = entity + "QueryRq";
        query.BeginRequest(request, "", "", "");
        query.AddElement("TxnID", txnId);
        query.AddElement("IncludeLineItems", "true");
        query.EndRequest(request);
        answer_ = query.Send();
        return answer_->document_element().child("QBXMLMsgsRs").first_child().first_child();
    }

    static int Count(pugi::xml_node ret, const char* child) {
        int n = 0;
        for (pugi::xml_node c = ret.child(child); c; c = c.next_sibling(child)) ++n;
        return n;
    }

    void AddItemLine(const std::string& key, const std::string& lineId, const std::string& item,
                     const std::string& quantity) {
        mirror().Exec(
            "INSERT INTO txnitemlinedetail (IDKEY, TxnLineID, ItemRef_FullName, Quantity, Cost) "
            "VALUES (?, ?, ?, ?, '2.5')",
            {key, lineId, item, quantity});
    }
    void AddExpenseLine(const std::string& key, const std::string& amount) {
        mirror().Exec(
            "INSERT INTO txnexpenselinedetail (IDKEY, TxnLineID, AccountRef_FullName, Amount, "
            "Memo) VALUES (?, 'E1', ?, ?, 'expense')",
            {key, expense_, amount});
    }

    std::string vendor_, item_, otherItem_, expense_, bank_, card_;
    std::shared_ptr<pugi::xml_document> answer_;
};

struct LineCase {
    const char* writerClass;
    const char* table;
    const char* entity;
    const char* partyColumn;    // vendor or payee
    const char* accountColumn;  // null: none
    bool modifies;
};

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
        const std::string account =
            std::string(c.table) == "check" ? bank_ : card_;
        auto insert = [&](const std::string& key, const std::string& status,
                          const std::string& memo) {
            std::string columns = "TxnID, Status, Memo, RefNumber, TxnDate, ";
            columns += c.partyColumn;
            std::string values = "?, ?, ?, 'R-1', '2026-05-06', ?";
            std::vector<com::Variant> params = {key, status, memo, vendor_};
            if (c.accountColumn) {
                columns += std::string(", ") + c.accountColumn;
                values += ", ?";
                params.emplace_back(account);
            }
            mirror().Exec("INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")",
                          params);
        };
        // A document with both line kinds, one whose item the company does not know, and a
        // row marked for deletion, which these writers never send.
        insert("TMP-A", "ADD", "added");
        AddItemLine("TMP-A", "L1", item_, "3");
        AddItemLine("TMP-A", "L2", otherItem_, "1");
        AddExpenseLine("TMP-A", "12.5");
        insert("TMP-B", "ADD", "unknown item");
        AddItemLine("TMP-B", "L9", "No Such Item", "1");
        insert("TMP-C", "DELETE", "kept");
        AddExpenseLine("TMP-C", "1");

        auto writer = Writer(c.writerClass);
        ASSERT_TRUE(writer);
        EXPECT_FALSE(writer->DeletesAllowed());
        EXPECT_EQ(writer->UpdateAllowed(), c.modifies);
        EXPECT_EQ(writer->Update(), 1) << ::testing::PrintToString(ErrorRows());

        const auto errors = ErrorRows();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0][0], std::string(c.table) + ":txnitemline");
        EXPECT_EQ(errors[0][1], UpdaterErrorText(code::kInvalidValue));
        EXPECT_EQ(errors[0][4], "TMP-B:L9");
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + table + " WHERE TxnID = 'TMP-B'"),
                  "ERROR");
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + table + " WHERE TxnID = 'TMP-C'"),
                  "DELETE");

        const std::string key =
            mirror().Value("SELECT TxnID FROM " + table + " WHERE Memo = 'added'");
        ASSERT_NE(key, "TMP-A");
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + table + " WHERE TxnID = ?", {key}),
                  "DOWNLOADED");
        EXPECT_EQ(mirror().Count("txnitemlinedetail", "IDKEY = ?", {key}), 2);
        EXPECT_EQ(mirror().Count("txnexpenselinedetail", "IDKEY = ?", {key}), 1);
        pugi::xml_node ret = Ret(c.entity, key);
        ASSERT_TRUE(ret) << key;
        EXPECT_EQ(std::string(ret.child_value("Memo")), "added");
        EXPECT_EQ(std::string(ret.child_value("TxnDate")), "2026-05-06");
        EXPECT_EQ(Count(ret, "ItemLineRet"), 2);
        EXPECT_EQ(std::string(ret.child("ItemLineRet").child("ItemRef").child_value("FullName")),
                  item_);
        EXPECT_EQ(std::string(ret.child("ItemLineRet").child_value("Quantity")), "3");
        EXPECT_EQ(Count(ret, "ExpenseLineRet"), 1);
        EXPECT_EQ(std::string(ret.child("ExpenseLineRet").child_value("Amount")), "12.50");
        EXPECT_EQ(
            std::string(ret.child("ExpenseLineRet").child("AccountRef").child_value("FullName")),
            expense_);

        // The modification: one item line changed, one removed, one added, the expense
        // line changed; then the same change again with the edit sequence now stale.
        const std::string editSequence = ret.child_value("EditSequence");
        mirror().Exec("DELETE FROM error_table");
        mirror().Exec("UPDATE " + table + " SET Status = 'UPDATE', Memo = 'changed', " +
                          "EditSequence = ? WHERE TxnID = ?",
                      {editSequence, key});
        mirror().Exec("DELETE FROM " + table + " WHERE TxnID = 'TMP-B'");
        mirror().Exec("DELETE FROM txnitemlinedetail WHERE IDKEY = ? AND TxnLineID = 'L2'", {key});
        mirror().Exec("UPDATE txnitemlinedetail SET Quantity = '7' WHERE IDKEY = ?", {key});
        AddItemLine(key, "L3", otherItem_, "5");
        mirror().Exec("UPDATE txnexpenselinedetail SET Amount = '4' WHERE IDKEY = ?", {key});

        if (!c.modifies) {
            // Only additions are selected: the row stays as it is.
            EXPECT_EQ(writer->Update(), 0) << ::testing::PrintToString(ErrorRows());
            EXPECT_EQ(mirror().Value("SELECT Status FROM " + table + " WHERE TxnID = ?", {key}),
                      "UPDATE");
            continue;
        }
        EXPECT_EQ(writer->Update(), 0) << ::testing::PrintToString(ErrorRows());
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + table + " WHERE TxnID = ?", {key}),
                  "DOWNLOADED");
        ret = Ret(c.entity, key);
        EXPECT_EQ(std::string(ret.child_value("Memo")), "changed");
        EXPECT_EQ(Count(ret, "ItemLineRet"), 2);
        EXPECT_EQ(std::string(ret.child("ItemLineRet").child_value("Quantity")), "7");
        EXPECT_EQ(std::string(ret.child("ItemLineRet")
                                  .next_sibling("ItemLineRet")
                                  .child("ItemRef")
                                  .child_value("FullName")),
                  otherItem_);
        EXPECT_EQ(Count(ret, "ExpenseLineRet"), 1);
        EXPECT_EQ(std::string(ret.child("ExpenseLineRet").child_value("Amount")), "4.00");

        mirror().Exec("UPDATE " + table + " SET Status = 'UPDATE' WHERE TxnID = ?", {key});
        EXPECT_EQ(writer->Update(), 1);
        EXPECT_EQ(ErrorRows().at(0).at(1), UpdaterErrorText(code::kEditSequence));
        EXPECT_EQ(mirror().Value("SELECT Status FROM " + table + " WHERE TxnID = ?", {key}),
                  "ERROR");
        mirror().Exec("DELETE FROM error_table");
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, PurchaseWritersTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
