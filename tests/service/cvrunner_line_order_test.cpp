// Document and journal lines the mirror's user put in a new order (the line rows inserted
// again in that order, a line moved to the end), with the real runner program on a SQLite
// mirror and on the private MariaDB server, the company read back: the company holds the lines
// in the rows' order, a line group stays beside the line it followed, a subtotal adds up what
// now stands above it, a journal entry's debits and credits keep their places, and after the
// read-back the mirror gives the line rows in the company's order.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "platform/accounting/qb_connection.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "tests/service/runner_world.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

using corvalin::service::testing::El;
using corvalin::service::testing::Ref;
using corvalin::testing::Backend;

double Number(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

// The lines of one list of a record (its own lines and line groups, which alternate), as the
// company holds them.
std::vector<pugi::xml_node> CompanyLines(const pugi::xml_node& record,
                                         const std::set<std::string>& elements) {
    std::vector<pugi::xml_node> lines;
    for (pugi::xml_node child : record.children()) {
        if (elements.count(child.name())) lines.push_back(child);
    }
    return lines;
}

class CvRunnerLineOrderTest : public ::testing::TestWithParam<Backend> {
  protected:
    // The columns of a mirror table.
    std::vector<std::string> Columns(const std::string& table) {
        auto rs = mirror_.connection()->OpenRecordset("SELECT * FROM " + table + " WHERE 1 = 0");
        std::vector<std::string> names;
        for (long i = 0; i < rs->FieldCount(); ++i) names.push_back(rs->Fields(i).Name());
        return names;
    }

    // Inserts the record's line rows of `ids` again, in that order, as a user re-inserting
    // them would: each row keeps every value, its TxnLineID included.
    void Reinsert(const std::string& table, const std::string& key,
                  const std::vector<std::string>& ids) {
        std::string list, values;
        for (const std::string& column : Columns(table)) {
            const std::string quoted =
                GetParam() == Backend::SQLite ? "[" + column + "]" : "`" + column + "`";
            list += (list.empty() ? "" : ", ") + quoted;
            values += (values.empty() ? "" : ", ") +
                      (column == "IDKEY" ? std::string("'LO-MOVED'") : quoted);
        }
        for (const std::string& id : ids) {
            ASSERT_EQ(mirror_.Exec("INSERT INTO " + table + " (" + list + ") SELECT " + values +
                                       " FROM " + table + " WHERE IDKEY = ? AND TxnLineID = ?",
                                   {key, id}),
                      1)
                << id;
        }
        for (const std::string& id : ids) {
            mirror_.Exec("DELETE FROM " + table + " WHERE IDKEY = ? AND TxnLineID = ?", {key, id});
        }
        mirror_.Exec("UPDATE " + table + " SET IDKEY = ? WHERE IDKEY = 'LO-MOVED'", {key});
    }

    // The TxnLineIDs of the record's line rows outside groups, as the mirror gives them.
    std::vector<std::string> RowIds(const std::string& table, const std::string& key) {
        const std::vector<std::string> columns = Columns(table);
        const bool groups =
            std::find(columns.begin(), columns.end(), "GroupIDKEY") != columns.end();
        std::vector<std::string> ids;
        for (const auto& row :
             mirror_.Rows("SELECT TxnLineID FROM " + table + " WHERE IDKEY = ?" +
                              (groups ? " AND (GroupIDKEY IS NULL OR GroupIDKEY = '')" : ""),
                          {key})) {
            ids.push_back(row.at(0));
        }
        return ids;
    }

    service::testing::UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
};

TEST_P(CvRunnerLineOrderTest, LinesInsertedInANewOrderReachTheCompanyInThatOrder) {
    ASSERT_NO_FATAL_FAILURE(world_.SetUp());
    std::string vendor, group, discount, expense, income;
    {
        using corvalin::testing::FirstField;
        auto company = world_.Company();
        vendor = FirstField(company, "VendorQueryRq", "Name");
        group = FirstField(company, "ItemGroupQueryRq", "Name");
        discount = FirstField(company, "ItemDiscountQueryRq", "FullName");
        expense = FirstField(company, "AccountQueryRq", "FullName", "Expense");
        income = FirstField(company, "AccountQueryRq", "FullName", "Income");
        company->Close();
    }
    const std::string subtotal = "LO Subtotal";
    ASSERT_FALSE(world_.AddToCompany("ItemSubtotal", {{"Name", subtotal}}).empty());
    for (const std::string* name : {&vendor, &group, &discount, &expense, &income}) {
        ASSERT_FALSE(name->empty());
    }

    // One list of lines of a record: the company's elements of its lines (and line groups),
    // the mirror's tables of their rows with each table's rows in their new order, and the
    // company's order after the update (places in the list as the company held it).
    struct List {
        std::set<std::string> elements;
        std::vector<std::pair<const char*, std::vector<size_t>>> rows;
        std::vector<size_t> expected;
    };
    struct Case {
        const char* what;
        const char* kind;
        const char* table;
        std::string body;
        std::vector<List> lists;
        std::string key = {};
    };
    auto invoiceLine = [&](const std::string& content) {
        return "<InvoiceLineAdd>" + content + "</InvoiceLineAdd>";
    };
    auto invoiceItem = [&](const char* desc, const char* quantity, const char* rate) {
        return invoiceLine(Ref("ItemRef", world_.item_) + El("Desc", desc) +
                           El("Quantity", quantity) + El("Rate", rate) +
                           Ref("SalesTaxCodeRef", "Non"));
    };
    auto billItem = [&](const char* desc, const char* quantity, const char* cost) {
        return "<ItemLineAdd>" + Ref("ItemRef", world_.item_) + El("Desc", desc) +
               El("Quantity", quantity) + El("Cost", cost) + "</ItemLineAdd>";
    };
    auto billExpense = [&](const char* amount, const char* memo) {
        return "<ExpenseLineAdd>" + Ref("AccountRef", expense) + El("Amount", amount) +
               El("Memo", memo) + "</ExpenseLineAdd>";
    };
    auto journalLine = [&](const std::string& side, const std::string& account,
                           const char* amount) {
        return "<Journal" + side + "Line>" + Ref("AccountRef", account) + El("Amount", amount) +
               "</Journal" + side + "Line>";
    };
    const std::string invoiceGroup = "<InvoiceLineGroupAdd>" + Ref("ItemGroupRef", group) +
                                     El("Quantity", "1") + "</InvoiceLineGroupAdd>";
    const std::string billGroup = "<ItemGroupLineAdd>" + Ref("ItemGroupRef", group) +
                                  El("Quantity", "1") + "</ItemGroupLineAdd>";
    const std::set<std::string> invoiceLines = {"InvoiceLineRet", "InvoiceLineGroupRet"};
    const std::set<std::string> billItems = {"ItemLineRet", "ItemGroupLineRet"};
    std::vector<Case> cases = {
        {"an invoice's three lines in a new order",
         "Invoice",
         "invoice",
         Ref("CustomerRef", world_.customer_) + invoiceItem("one", "1", "10") +
             invoiceItem("two", "2", "20") + invoiceItem("three", "3", "30"),
         {{invoiceLines, {{"invoicelinedetail", {2, 0, 1}}}, {2, 0, 1}}}},
        // The group stays after the line it followed; the subtotal then adds up that line
        // and the group, the discount takes 10 % of it, and the first line moved below both.
        {"an invoice's first line moved to the end, a group above a subtotal",
         "Invoice",
         "invoice",
         Ref("CustomerRef", world_.customer_) + invoiceItem("one", "1", "10") +
             invoiceItem("two", "2", "20") + invoiceGroup + invoiceLine(Ref("ItemRef", subtotal)) +
             invoiceLine(Ref("ItemRef", discount)),
         {{invoiceLines, {{"invoicelinedetail", {1, 3, 4, 0}}}, {1, 2, 3, 4, 0}}}},
        {"a bill's item and expense lines in a new order",
         "Bill",
         "bill",
         Ref("VendorRef", vendor) + billExpense("5.00", "first") + billExpense("6.00", "second") +
             billItem("one", "1", "10") + billItem("two", "2", "20") + billItem("three", "3", "30"),
         {{billItems, {{"txnitemlinedetail", {2, 0, 1}}}, {2, 0, 1}},
          {{"ExpenseLineRet"}, {{"txnexpenselinedetail", {1, 0}}}, {1, 0}}}},
        {"a bill's first item line moved to the end, a group after the second",
         "Bill",
         "bill",
         Ref("VendorRef", vendor) + billItem("one", "1", "10") + billItem("two", "2", "20") +
             billGroup + billItem("four", "4", "40"),
         {{billItems, {{"txnitemlinedetail", {1, 3, 0}}}, {1, 2, 3, 0}}}},
        // Debits and credits alternate in the company: each side's lines take the places of
        // that side's lines, in its rows' order.
        {"a journal entry's debit and credit lines in a new order",
         "JournalEntry",
         "journalentry",
         journalLine("Debit", expense, "40.00") + journalLine("Credit", income, "30.00") +
             journalLine("Debit", expense, "10.00") + journalLine("Credit", income, "20.00"),
         {{{"JournalDebitLine", "JournalCreditLine"},
           {{"journaldebitlinedetail", {2, 0}}, {"journalcreditlinedetail", {3, 1}}},
           {2, 3, 0, 1}}}},
    };
    for (Case& c : cases) {
        c.key = world_.AddXmlToCompany(c.kind, c.body);
        ASSERT_FALSE(c.key.empty()) << c.what;
    }
    const std::vector<std::string> tables = {"Invoice", "Bill", "Journal Entry"};
    ASSERT_NO_FATAL_FAILURE(world_.AddTask("Load", engine::cvOperPopulate, tables));
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    // The line ids of each list as the company held them.
    std::vector<std::vector<std::vector<std::string>>> held(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const pugi::xml_document record = world_.CompanyTransaction(c.kind, c.key);
        for (const List& list : c.lists) {
            std::vector<std::string> ids;
            for (pugi::xml_node line : CompanyLines(record.first_child(), list.elements)) {
                ids.push_back(line.child_value("TxnLineID"));
            }
            ASSERT_EQ(ids.size(), list.expected.size()) << c.what;
            for (const auto& [table, places] : list.rows) {
                std::vector<std::string> rows;
                for (size_t place : places) rows.push_back(ids[place]);
                ASSERT_NO_FATAL_FAILURE(Reinsert(table, c.key, rows)) << c.what;
                ASSERT_EQ(RowIds(table, c.key), rows) << c.what << ": the mirror's order";
            }
            held[i].push_back(std::move(ids));
        }
        mirror_.Exec(std::string("UPDATE ") + mirror_.Table(c.table) +
                         " SET Status = 'UPDATE' WHERE TxnID = ?",
                     {c.key});
    }
    ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables(tables));
    ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const pugi::xml_document record = world_.CompanyTransaction(c.kind, c.key);
        for (size_t l = 0; l < c.lists.size(); ++l) {
            const List& list = c.lists[l];
            std::vector<std::string> expected;
            for (size_t place : list.expected) expected.push_back(held[i][l][place]);
            std::vector<std::string> now;
            for (pugi::xml_node line : CompanyLines(record.first_child(), list.elements)) {
                now.push_back(line.child_value("TxnLineID"));
            }
            EXPECT_EQ(now, expected);
            // The mirror gives each table's rows outside groups in the company's order.
            for (const auto& [table, places] : list.rows) {
                std::vector<std::string> own;
                for (const std::string& id : expected) {
                    if (mirror_.Count(table, "IDKEY = ? AND TxnLineID = ?", {c.key, id}) > 0) {
                        own.push_back(id);
                    }
                }
                EXPECT_EQ(RowIds(table, c.key), own) << table;
            }
        }
        if (c.lists.front().expected.size() == 5) {
            // Line two (2 x 20.00) and the group above the subtotal; line one below all.
            const auto lines = CompanyLines(record.first_child(), c.lists.front().elements);
            const double sum = Number(lines[0].child_value("Amount")) +
                               Number(lines[1].child_value("TotalAmount"));
            EXPECT_EQ(Number(lines[0].child_value("Amount")), 40.0);
            EXPECT_EQ(Number(lines[2].child_value("Amount")), sum);
            EXPECT_NEAR(Number(lines[3].child_value("Amount")), -sum / 10, 0.005);
            EXPECT_EQ(Number(lines[4].child_value("Amount")), 10.0);
            EXPECT_NEAR(Number(record.first_child().child_value("Subtotal")),
                        sum + Number(lines[3].child_value("Amount")) + 10.0, 0.005);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerLineOrderTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
