// Line rows the mirror's user added inside a line group or deleted from a journal entry, with
// the real runner program on a SQLite mirror and on the private MariaDB server, the company
// read back: each change reaches the company, or the document's row fails saying why and the
// company keeps what it held; a row the user added is never lost from the mirror.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "platform/accounting/qb_connection.h"
#include "platform/db/connection.h"
#include "tests/service/runner_world.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

using corvalin::service::testing::El;
using corvalin::service::testing::Ref;
using corvalin::testing::Backend;

// The TxnLineIDs of the record's children named `element` (a group's lines, a side's lines).
std::vector<std::string> LineIds(const pugi::xml_node& parent, const char* element) {
    std::vector<std::string> ids;
    for (pugi::xml_node line : parent.children(element))
        ids.push_back(line.child_value("TxnLineID"));
    return ids;
}

class CvRunnerLineChangesTest : public ::testing::TestWithParam<Backend> {
  protected:
    std::string Errors() {
        return ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"));
    }

    service::testing::UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
};

TEST_P(CvRunnerLineChangesTest, AddedGroupLinesAndDeletedJournalLinesAreSentOrFailTheirRow) {
    ASSERT_NO_FATAL_FAILURE(world_.SetUp());
    std::string vendor, group, expense, income;
    {
        using corvalin::testing::FirstField;
        auto company = world_.Company();
        vendor = FirstField(company, "VendorQueryRq", "Name");
        group = FirstField(company, "ItemGroupQueryRq", "Name");
        expense = FirstField(company, "AccountQueryRq", "FullName", "Expense");
        income = FirstField(company, "AccountQueryRq", "FullName", "Income");
        company->Close();
    }
    for (const std::string* name : {&vendor, &group, &expense, &income}) {
        ASSERT_FALSE(name->empty());
    }

    // One record of the company, the user's change of its rows in the mirror (given the
    // record as the company held it), and whether the change is to reach the company; then
    // what the company holds afterwards, checked against what it held.
    struct Case {
        const char* what;
        const char* kind;
        const char* table;
        std::string body;
        std::function<void(const pugi::xml_node& held, const std::string& key)> change;
        const char* errorField;  // the field the document's error row names; null: sent
        std::function<void(const pugi::xml_node& held, const pugi::xml_node& now,
                           const std::string& key)>
            check;
        std::string key = {};
    };

    // A sales document or bill with a line of its own and a group; the user adds a line row
    // inside the group, naming it by GroupIDKEY, with no TxnLineID.
    struct GroupKind {
        const char* kind;
        const char* table;
        const char* lineTable;
        const char* lineElement;   // the company's line ("InvoiceLineRet")
        const char* groupElement;  // the company's group ("InvoiceLineGroupRet")
        const char* priceColumn;   // the price the line row gives
        std::string body;
    };
    auto salesBody = [&](const char* kind) {
        const std::string line = std::string(kind) + "LineAdd";
        const std::string groupAdd = std::string(kind) + "LineGroupAdd";
        return Ref("CustomerRef", world_.customer_) + "<" + line + ">" +
               Ref("ItemRef", world_.item_) + El("Quantity", "1") + El("Rate", "10") + "</" + line +
               "><" + groupAdd + ">" + Ref("ItemGroupRef", group) + El("Quantity", "1") + "</" +
               groupAdd + ">";
    };
    const std::vector<GroupKind> groupKinds = {
        {"Invoice", "invoice", "invoicelinedetail", "InvoiceLineRet", "InvoiceLineGroupRet", "Rate",
         salesBody("Invoice")},
        {"Estimate", "estimate", "estimatelinedetail", "EstimateLineRet", "EstimateLineGroupRet",
         "Rate", salesBody("Estimate")},
        {"SalesOrder", "salesorder", "salesorderlinedetail", "SalesOrderLineRet",
         "SalesOrderLineGroupRet", "Rate", salesBody("SalesOrder")},
        {"Bill", "bill", "txnitemlinedetail", "ItemLineRet", "ItemGroupLineRet", "Cost",
         Ref("VendorRef", vendor) + "<ItemLineAdd>" + Ref("ItemRef", world_.item_) +
             El("Quantity", "1") + El("Cost", "10") + "</ItemLineAdd><ItemGroupLineAdd>" +
             Ref("ItemGroupRef", group) + El("Quantity", "1") + "</ItemGroupLineAdd>"},
    };

    std::vector<Case> cases;
    for (const GroupKind& g : groupKinds) {
        cases.push_back(
            {"a line added inside a group", g.kind, g.table, g.body,
             [&, g](const pugi::xml_node& held, const std::string& key) {
                 const std::string groupId = held.child(g.groupElement).child_value("TxnLineID");
                 ASSERT_FALSE(groupId.empty());
                 ASSERT_EQ(mirror_.Exec(std::string("INSERT INTO ") + g.lineTable +
                                            " (IDKEY, GroupIDKEY, ItemRef_FullName, Quantity, " +
                                            g.priceColumn + ") VALUES (?, ?, ?, '7', '3')",
                                        {key, groupId, world_.item_}),
                           1);
             },
             nullptr,
             [&, g](const pugi::xml_node& held, const pugi::xml_node& now, const std::string& key) {
                 const pugi::xml_node groupNow = now.child(g.groupElement);
                 const std::vector<std::string> before =
                     LineIds(held.child(g.groupElement), g.lineElement);
                 const std::vector<std::string> after = LineIds(groupNow, g.lineElement);
                 ASSERT_EQ(after.size(), before.size() + 1);
                 EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
                 pugi::xml_node last;
                 for (pugi::xml_node line : groupNow.children(g.lineElement)) last = line;
                 EXPECT_EQ(std::string(last.child("ItemRef").child_value("FullName")),
                           world_.item_);
                 EXPECT_EQ(std::strtod(last.child_value("Quantity"), nullptr), 7.0);
                 // The user's row is the company's new line now, in its group.
                 EXPECT_EQ(
                     mirror_.Count(
                         g.lineTable, "IDKEY = ? AND TxnLineID = ? AND GroupIDKEY = ?",
                         {key, last.child_value("TxnLineID"), groupNow.child_value("TxnLineID")}),
                     1);
                 EXPECT_EQ(
                     mirror_.Count(g.lineTable,
                                   "IDKEY = ? AND (TxnLineID IS NULL OR TxnLineID = '')", {key}),
                     0);
             }});
    }
    // A row naming no group of the record fails the invoice; the company keeps its invoice and
    // the mirror the user's row.
    const GroupKind& invoice = groupKinds.front();
    cases.push_back(
        {"a line naming no group of the record", invoice.kind, invoice.table, invoice.body,
         [&](const pugi::xml_node&, const std::string& key) {
             ASSERT_EQ(mirror_.Exec("INSERT INTO invoicelinedetail (IDKEY, GroupIDKEY, "
                                    "ItemRef_FullName, Quantity, Rate) VALUES (?, 'NO-GROUP', ?, "
                                    "'7', '3')",
                                    {key, world_.item_}),
                       1);
         },
         "groupidkey",
         [&](const pugi::xml_node& held, const pugi::xml_node& now, const std::string& key) {
             EXPECT_EQ(LineIds(now.child(invoice.groupElement), invoice.lineElement),
                       LineIds(held.child(invoice.groupElement), invoice.lineElement));
             EXPECT_EQ(
                 mirror_.Count("invoicelinedetail", "IDKEY = ? AND GroupIDKEY = 'NO-GROUP'", {key}),
                 1);
         }});

    // A record with two line groups whose first group the user deletes: its row in the group
    // table with its lines' rows removes it from the company; its row alone fails the record,
    // the company keeping both groups.
    struct TwoGroups {
        const GroupKind* kind;
        const char* groupTable;
    };
    auto twoGroups = [&](const GroupKind& g) {
        std::string body = g.body;
        const std::string groupClose =
            g.kind == std::string("Bill") ? "</ItemGroupLineAdd>" : "</InvoiceLineGroupAdd>";
        const size_t at = body.rfind(groupClose);
        const size_t open = body.rfind(g.kind == std::string("Bill") ? "<ItemGroupLineAdd>"
                                                                     : "<InvoiceLineGroupAdd>");
        return body + body.substr(open, at + groupClose.size() - open);
    };
    auto deleteGroup = [&](const GroupKind& g, const char* groupTable, bool withLines) {
        return [&, g, groupTable, withLines](const pugi::xml_node& held, const std::string& key) {
            const std::string groupId = held.child(g.groupElement).child_value("TxnLineID");
            ASSERT_FALSE(groupId.empty());
            ASSERT_EQ(mirror_.Exec(std::string("DELETE FROM ") + groupTable +
                                       " WHERE IDKEY = ? AND TxnLineID = ?",
                                   {key, groupId}),
                      1);
            if (withLines) {
                ASSERT_GT(mirror_.Exec(std::string("DELETE FROM ") + g.lineTable +
                                           " WHERE IDKEY = ? AND GroupIDKEY = ?",
                                       {key, groupId}),
                          0);
            }
        };
    };
    // The TxnLineIDs of the record's groups.
    auto groupIds = [](const pugi::xml_node& record, const char* element) {
        return LineIds(record, element);
    };
    for (const TwoGroups& t : {TwoGroups{&groupKinds[0], "invoicelinegroupdetail"},
                               TwoGroups{&groupKinds[3], "txnitemgrouplinedetail"}}) {
        const GroupKind& g = *t.kind;
        cases.push_back(
            {"a group deleted with its lines", g.kind, g.table, twoGroups(g),
             deleteGroup(g, t.groupTable, true), nullptr,
             [&, g](const pugi::xml_node& held, const pugi::xml_node& now, const std::string&) {
                 const std::vector<std::string> before = groupIds(held, g.groupElement);
                 ASSERT_EQ(before.size(), 2u);
                 EXPECT_EQ(groupIds(now, g.groupElement), std::vector<std::string>{before[1]});
                 EXPECT_EQ(LineIds(now, g.lineElement), LineIds(held, g.lineElement))
                     << "the record's own lines stay";
             }});
    }
    cases.push_back(
        {"a group's row deleted, its lines' rows kept", invoice.kind, invoice.table,
         twoGroups(invoice), deleteGroup(invoice, "invoicelinegroupdetail", false), "groupidkey",
         [&](const pugi::xml_node& held, const pugi::xml_node& now, const std::string& key) {
             EXPECT_EQ(groupIds(now, invoice.groupElement), groupIds(held, invoice.groupElement));
             EXPECT_GT(
                 mirror_.Count("invoicelinedetail", "IDKEY = ? AND GroupIDKEY = ?",
                               {key, held.child(invoice.groupElement).child_value("TxnLineID")}),
                 0);
         }});

    // A record with one line group. Its group's row deleted with its lines' rows kept: the rows
    // tell that the load held the group, so the record fails naming the column, the company
    // keeping the group. Every row of the group deleted: nothing in the mirror tells that from
    // a group table added after the load, so the record fails saying what to do.
    const GroupKind& bill = groupKinds[3];
    cases.push_back(
        {"the only group's row deleted, its lines' rows kept", invoice.kind, invoice.table,
         invoice.body, deleteGroup(invoice, "invoicelinegroupdetail", false), "groupidkey",
         [&](const pugi::xml_node& held, const pugi::xml_node& now, const std::string& key) {
             EXPECT_EQ(groupIds(now, invoice.groupElement), groupIds(held, invoice.groupElement));
             EXPECT_EQ(
                 mirror_.Count("invoicelinedetail", "IDKEY = ? AND GroupIDKEY = ?",
                               {key, held.child(invoice.groupElement).child_value("TxnLineID")}),
                 static_cast<long>(
                     LineIds(held.child(invoice.groupElement), invoice.lineElement).size()));
         }});
    cases.push_back(
        {"the only group's row and its lines' rows deleted", bill.kind, bill.table, bill.body,
         deleteGroup(bill, "txnitemgrouplinedetail", true), "groupidkey",
         [&](const pugi::xml_node& held, const pugi::xml_node& now, const std::string& key) {
             EXPECT_EQ(groupIds(now, bill.groupElement), groupIds(held, bill.groupElement));
             const std::string why =
                 mirror_.Value("SELECT error_desc FROM error_table WHERE IDKEY = ?", {key});
             EXPECT_NE(why.find("populate"), std::string::npos) << why;
         }});

    // A mirror without the sales receipts' group table (dropped before the load) never held
    // their groups' rows nor their lines': a memo changed goes, the groups staying as the
    // company holds them; a line row naming a group fails, as it would go as the group's
    // whole list of lines.
    const std::string receipt = salesBody("SalesReceipt");
    auto receiptGroupsKept = [&](const pugi::xml_node& held, const pugi::xml_node& now) {
        EXPECT_EQ(groupIds(now, "SalesReceiptLineGroupRet"),
                  groupIds(held, "SalesReceiptLineGroupRet"));
        EXPECT_EQ(LineIds(now.child("SalesReceiptLineGroupRet"), "SalesReceiptLineRet"),
                  LineIds(held.child("SalesReceiptLineGroupRet"), "SalesReceiptLineRet"));
    };
    cases.push_back(
        {"a memo changed, the mirror without a group table", "SalesReceipt", "salesreceipt",
         receipt,
         [&](const pugi::xml_node&, const std::string& key) {
             ASSERT_EQ(mirror_.Exec("UPDATE " + mirror_.Table("salesreceipt") +
                                        " SET Memo = 'groups kept' WHERE TxnID = ?",
                                    {key}),
                       1);
         },
         nullptr,
         [&](const pugi::xml_node& held, const pugi::xml_node& now, const std::string&) {
             EXPECT_EQ(std::string(now.child_value("Memo")), "groups kept");
             receiptGroupsKept(held, now);
         }});
    cases.push_back(
        {"a line added inside a group, the mirror without a group table", "SalesReceipt",
         "salesreceipt", receipt,
         [&](const pugi::xml_node& held, const std::string& key) {
             ASSERT_EQ(
                 mirror_.Exec("INSERT INTO salesreceiptlinedetail (IDKEY, GroupIDKEY, "
                              "ItemRef_FullName, Quantity, Rate) VALUES (?, ?, ?, '7', '3')",
                              {key, held.child("SalesReceiptLineGroupRet").child_value("TxnLineID"),
                               world_.item_}),
                 1);
         },
         "groupidkey",
         [&](const pugi::xml_node& held, const pugi::xml_node& now, const std::string& key) {
             receiptGroupsKept(held, now);
             EXPECT_EQ(
                 mirror_.Count("salesreceiptlinedetail",
                               "IDKEY = ? AND GroupIDKEY IS NOT NULL AND GroupIDKEY <> ''", {key}),
                 1)
                 << "the user's row stays";
         }});

    // Links on a change of a document: a link row the user adds fails the document naming the
    // column (a link is made only on the add); the rows of a link the company holds pass.
    const std::string order = world_.AddXmlToCompany("SalesOrder", salesBody("SalesOrder"));
    const std::string billedOrder = world_.AddXmlToCompany("SalesOrder", salesBody("SalesOrder"));
    const std::string purchaseOrder = world_.AddXmlToCompany(
        "PurchaseOrder", Ref("VendorRef", vendor) + "<PurchaseOrderLineAdd>" +
                             Ref("ItemRef", world_.item_) + El("Quantity", "1") + El("Rate", "10") +
                             "</PurchaseOrderLineAdd>");
    for (const std::string* key : {&order, &billedOrder, &purchaseOrder}) {
        ASSERT_FALSE(key->empty());
    }
    auto addLink = [&](const char* type, const std::string& txn) {
        return [&, type, txn](const pugi::xml_node&, const std::string& key) {
            ASSERT_EQ(mirror_.Exec("INSERT INTO linkedtxndetail (IDKEY, TxnType, TxnID) VALUES "
                                   "(?, ?, ?)",
                                   {key, type, txn}),
                      1);
        };
    };
    auto keepsLink = [&](const std::string& txn) {
        return [&, txn](const pugi::xml_node&, const pugi::xml_node&, const std::string& key) {
            EXPECT_EQ(mirror_.Count("linkedtxndetail", "IDKEY = ? AND TxnID = ?", {key, txn}), 1)
                << "the user's row stays";
        };
    };
    const std::string plainInvoice = Ref("CustomerRef", world_.customer_) + "<InvoiceLineAdd>" +
                                     Ref("ItemRef", world_.item_) + El("Quantity", "1") +
                                     El("Rate", "10") + "</InvoiceLineAdd>";
    cases.push_back({"a sales order link row added to an invoice", "Invoice", "invoice",
                     plainInvoice, addLink("SalesOrder", order), "txnid", keepsLink(order)});
    cases.push_back({"a purchase order link row added to a bill", "Bill", "bill",
                     groupKinds[3].body, addLink("PurchaseOrder", purchaseOrder), "txnid",
                     keepsLink(purchaseOrder)});
    cases.push_back(
        {"a memo changed on an invoice that bills an order", "Invoice", "invoice",
         Ref("CustomerRef", world_.customer_) + El("LinkToTxnID", billedOrder) +
             plainInvoice.substr(plainInvoice.find("<InvoiceLineAdd>")),
         [&](const pugi::xml_node&, const std::string& key) {
             ASSERT_GT(
                 mirror_.Count("linkedtxndetail", "IDKEY = ? AND TxnID = ?", {key, billedOrder}), 0)
                 << "the load stored the link";
             ASSERT_EQ(mirror_.Exec("UPDATE " + mirror_.Table("invoice") +
                                        " SET Memo = 'linked' WHERE TxnID = ?",
                                    {key}),
                       1);
         },
         nullptr,
         [&](const pugi::xml_node&, const pugi::xml_node& now, const std::string&) {
             EXPECT_EQ(std::string(now.child_value("Memo")), "linked");
         }});

    // A journal entry of two debits and two credits (10 and 20 each side); the user deletes
    // line rows, by the company's places of the lines: debits 0 and 1, credits 0 and 1.
    const std::string entry = "<JournalDebitLine>" + Ref("AccountRef", expense) +
                              El("Amount", "10.00") + "</JournalDebitLine><JournalDebitLine>" +
                              Ref("AccountRef", expense) + El("Amount", "20.00") +
                              "</JournalDebitLine><JournalCreditLine>" + Ref("AccountRef", income) +
                              El("Amount", "10.00") + "</JournalCreditLine><JournalCreditLine>" +
                              Ref("AccountRef", income) + El("Amount", "20.00") +
                              "</JournalCreditLine>";
    auto deleteRow = [&](const pugi::xml_node& held, const std::string& key, const char* side,
                         size_t place) {
        const std::vector<std::string> ids =
            LineIds(held, side[0] == 'D' ? "JournalDebitLine" : "JournalCreditLine");
        ASSERT_GT(ids.size(), place);
        ASSERT_EQ(mirror_.Exec(
                      std::string("DELETE FROM ") +
                          (side[0] == 'D' ? "journaldebitlinedetail" : "journalcreditlinedetail") +
                          " WHERE IDKEY = ? AND TxnLineID = ?",
                      {key, ids[place]}),
                  1);
    };
    // The amounts of the entry's lines in the company, side by side.
    auto amounts = [](const pugi::xml_node& record, const char* element) {
        std::vector<double> each;
        for (pugi::xml_node line : record.children(element)) {
            each.push_back(std::strtod(line.child_value("Amount"), nullptr));
        }
        return each;
    };
    using Amounts = std::vector<double>;
    cases.push_back({"a debit row and a credit row deleted together", "JournalEntry",
                     "journalentry", entry,
                     [&](const pugi::xml_node& held, const std::string& key) {
                         deleteRow(held, key, "Debit", 0);
                         deleteRow(held, key, "Credit", 0);
                     },
                     nullptr,
                     [&](const pugi::xml_node&, const pugi::xml_node& now, const std::string&) {
                         EXPECT_EQ(amounts(now, "JournalDebitLine"), Amounts{20.0});
                         EXPECT_EQ(amounts(now, "JournalCreditLine"), Amounts{20.0});
                     }});
    cases.push_back({"a credit row deleted alone, the other credit raised to keep the balance",
                     "JournalEntry", "journalentry", entry,
                     [&](const pugi::xml_node& held, const std::string& key) {
                         deleteRow(held, key, "Credit", 0);
                         ASSERT_EQ(
                             mirror_.Exec("UPDATE journalcreditlinedetail SET Amount = '30' WHERE "
                                          "IDKEY = ? AND TxnLineID = ?",
                                          {key, LineIds(held, "JournalCreditLine")[1]}),
                             1);
                     },
                     nullptr,
                     [&](const pugi::xml_node&, const pugi::xml_node& now, const std::string&) {
                         EXPECT_EQ(amounts(now, "JournalDebitLine"), (Amounts{10.0, 20.0}));
                         EXPECT_EQ(amounts(now, "JournalCreditLine"), Amounts{30.0});
                     }});
    // Out of balance the change cannot go: the entry keeps every line, and the row fails
    // naming the lines that stay.
    cases.push_back(
        {"a debit row deleted alone, out of balance", "JournalEntry", "journalentry", entry,
         [&](const pugi::xml_node& held, const std::string& key) {
             deleteRow(held, key, "Debit", 1);
         },
         "txnlineid",
         [&](const pugi::xml_node& held, const pugi::xml_node& now, const std::string& key) {
             EXPECT_EQ(LineIds(now, "JournalDebitLine"), LineIds(held, "JournalDebitLine"));
             EXPECT_EQ(LineIds(now, "JournalCreditLine"), LineIds(held, "JournalCreditLine"));
             EXPECT_EQ(mirror_.Count("journalcreditlinedetail", "IDKEY = ?", {key}), 2);
             const std::string why =
                 mirror_.Value("SELECT error_desc FROM error_table WHERE IDKEY = ?", {key});
             EXPECT_NE(why.find(LineIds(held, "JournalDebitLine")[1]), std::string::npos) << why;
         }});

    for (Case& c : cases) {
        c.key = world_.AddXmlToCompany(c.kind, c.body);
        ASSERT_FALSE(c.key.empty()) << c.what;
    }
    const std::vector<std::string> tables = {"Invoice", "Estimate",      "Sales Order",
                                             "Bill",    "Journal Entry", "Sales Receipt"};
    ASSERT_NO_FATAL_FAILURE(world_.AddTask("Load", engine::cvOperPopulate, tables));
    mirror_.Exec("DROP TABLE salesreceiptlinegroupdetail");
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    std::vector<pugi::xml_document> held(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.kind) + ": " + c.what);
        held[i] = world_.CompanyTransaction(c.kind, c.key);
        ASSERT_NO_FATAL_FAILURE(c.change(held[i].first_child(), c.key));
        mirror_.Exec(std::string("UPDATE ") + mirror_.Table(c.table) +
                         " SET Status = 'UPDATE' WHERE TxnID = ?",
                     {c.key});
    }
    ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables(tables));
    EXPECT_EQ(world_.RunDueTask().rfind("Failed", 0), 0u) << world_.env_.LogText();

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.kind) + ": " + c.what);
        const pugi::xml_document now = world_.CompanyTransaction(c.kind, c.key);
        ASSERT_TRUE(now.first_child()) << "the company holds the record";
        const std::string status = mirror_.Value(
            std::string("SELECT Status FROM ") + mirror_.Table(c.table) + " WHERE TxnID = ?",
            {c.key});
        if (c.errorField) {
            EXPECT_EQ(status, "UPDATE") << "the row stays as the user marked it";
            const auto rows = mirror_.Rows(
                "SELECT error_field, error_desc FROM error_table WHERE IDKEY = ? OR IDKEY LIKE ?",
                {c.key, c.key + ":%"});
            if (rows.empty()) {
                ADD_FAILURE() << "no error row: " << Errors();
            } else {
                EXPECT_EQ(rows[0][0], c.errorField) << rows[0][1];
            }
            EXPECT_EQ(std::string(now.first_child().child_value("EditSequence")),
                      std::string(held[i].first_child().child_value("EditSequence")))
                << "nothing was changed in the company";
        } else {
            EXPECT_EQ(
                mirror_.Count("error_table", "IDKEY = ? OR IDKEY LIKE ?", {c.key, c.key + ":%"}), 0)
                << Errors();
            EXPECT_NE(status, "UPDATE");
        }
        c.check(held[i].first_child(), now.first_child(), c.key);
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerLineChangesTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
