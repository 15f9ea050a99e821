// A document that links an order changes the order in the company: an invoice billing a sales
// order or an estimate, a bill or an item receipt receiving a purchase order, by the header's
// link or a line's, gives the order a new edit sequence and marks it invoiced or received; a
// deleted document releases it. The update reads the order back with the document, so that the
// order's next change goes rather than being refused as made in the company after the load.
// The real runner program, on a SQLite mirror and on the private MariaDB server, the company
// read back.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_task.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/text.h"
#include "tests/service/runner_world.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

using corvalin::service::testing::Ref;
using corvalin::testing::Backend;
using testing::UpdateWorld;

class CvRunnerLinkedRecordsTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_.SetUp());
        auto company = world_.Company();
        vendor_ = corvalin::testing::FirstField(company, "VendorQueryRq", "Name");
        company->Close();
        ASSERT_FALSE(vendor_.empty());
        // The line link columns a mirror may give its line tables.
        for (const char* table : kLinkTables) {
            for (const char* column : {"LinkedTxnID", "LinkedTxnLineID"}) {
                mirror_.Exec("ALTER TABLE " + std::string(table) + " ADD " + column +
                             " VARCHAR(255) NULL");
            }
        }
        world_.AddTask(
            "Load", engine::cvOperPopulate,
            {"Invoice", "Sales Order", "Estimate", "Bill", "Item Receipt", "Purchase Order"});
    }

    void TearDown() override {
        // The server's mirror serves the program's later tests as it was made.
        if (GetParam() != Backend::MariaDB) return;
        for (const char* table : kLinkTables) {
            mirror_.Exec("ALTER TABLE " + std::string(table) +
                         " DROP COLUMN LinkedTxnID, DROP COLUMN LinkedTxnLineID");
        }
    }

    static constexpr const char* kLinkTables[] = {"invoicelinedetail", "txnitemlinedetail"};
    UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
    std::string vendor_;
};

// An order of the company, with one line of 2 x 25.00.
struct Order {
    std::string key;
    std::string line;  // its line's TxnLineID
};

// A case: the kind of order and where the mirror and a task name it, the document's task, what
// the company holds before the load (the document of a deletion), and the user's change of the
// document in the mirror, given the document's key (a new one's temporary key, or the one to
// delete).
struct LinkCase {
    const char* name;
    const char* orderKind;
    const char* orderTable;
    const char* orderTask;
    const char* documentTask;
    // Made in the company before the load, given the order: the document to delete; none.
    std::function<std::string(UpdateWorld&, const Order&)> before;
    std::function<void(corvalin::testing::TestMirror&, const UpdateWorld&, const std::string&,
                       const Order&, const std::string&)>
        change;
};

Order MakeOrder(UpdateWorld& world, const std::string& kind, const std::string& vendor) {
    const bool purchase = kind == "PurchaseOrder";
    const std::string line = kind + "LineAdd";
    const std::string body =
        (purchase ? Ref("VendorRef", vendor) : Ref("CustomerRef", world.customer_)) + "<" + line +
        ">" + Ref("ItemRef", world.item_) + "<Quantity>2</Quantity><Rate>25.00</Rate></" + line +
        ">";
    Order order;
    order.key = world.AddXmlToCompany(kind, body);
    const pugi::xml_document held = world.CompanyTransaction(kind, order.key);
    order.line = held.first_child().child((kind + "LineRet").c_str()).child_value("TxnLineID");
    return order;
}

// An invoice added under the key `key` for the world's customer.
void AddInvoice(corvalin::testing::TestMirror& mirror, const UpdateWorld& world,
                const std::string& key) {
    mirror.Exec("INSERT INTO invoice (TxnID, Status, CustomerRef_FullName) VALUES (?, 'ADD', ?)",
                {key, world.customer_});
}

// A bill or item receipt added under the key `key` for `vendor`, with one item line.
void AddPurchase(corvalin::testing::TestMirror& mirror, const UpdateWorld& world,
                 const std::string& table, const std::string& key, const std::string& vendor,
                 const std::string& linkedTxn = "", const std::string& linkedLine = "") {
    mirror.Exec(
        "INSERT INTO " + table + " (TxnID, Status, VendorRef_FullName) VALUES (?, 'ADD', ?)",
        {key, vendor});
    if (linkedTxn.empty()) {
        mirror.Exec(
            "INSERT INTO txnitemlinedetail (IDKEY, ItemRef_FullName, Quantity, Amount) VALUES "
            "(?, ?, 2, 50)",
            {key, world.item_});
        return;
    }
    mirror.Exec(
        "INSERT INTO txnitemlinedetail (IDKEY, ItemRef_FullName, Quantity, Amount, LinkedTxnID, "
        "LinkedTxnLineID) VALUES (?, ?, 2, 50, ?, ?)",
        {key, world.item_, linkedTxn, linkedLine});
}

const std::vector<LinkCase>& Cases();
const LinkCase& CaseNamed(const std::string& name) {
    for (const LinkCase& c : Cases()) {
        if (name == c.name) return c;
    }
    ADD_FAILURE() << "no case " << name;
    return Cases().front();
}

const std::vector<LinkCase>& Cases() {
    static const std::vector<LinkCase> cases = {
        {"an invoice added billing a sales order", "SalesOrder", "salesorder", "Sales Order",
         "Invoice", nullptr,
         [](auto& mirror, const auto& world, const auto&, const Order& order,
            const std::string& key) {
             AddInvoice(mirror, world, key);
             mirror.Exec(
                 "INSERT INTO linkedtxndetail (IDKEY, TxnID, TxnType) VALUES (?, ?, 'SalesOrder')",
                 {key, order.key});
         }},
        {"an invoice added billing an estimate named by its TxnID alone", "Estimate", "estimate",
         "Estimate", "Invoice", nullptr,
         [](auto& mirror, const auto& world, const auto&, const Order& order,
            const std::string& key) {
             AddInvoice(mirror, world, key);
             mirror.Exec("INSERT INTO linkedtxndetail (IDKEY, TxnID) VALUES (?, ?)",
                         {key, order.key});
         }},
        {"an invoice added whose line bills an estimate's line", "Estimate", "estimate", "Estimate",
         "Invoice", nullptr,
         [](auto& mirror, const auto& world, const auto&, const Order& order,
            const std::string& key) {
             AddInvoice(mirror, world, key);
             mirror.Exec(
                 "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity, Amount, "
                 "LinkedTxnID, LinkedTxnLineID) VALUES (?, ?, 2, 50, ?, ?)",
                 {key, world.item_, order.key, order.line});
         }},
        {"a bill added receiving a purchase order", "PurchaseOrder", "purchaseorder",
         "Purchase Order", "Bill", nullptr,
         [](auto& mirror, const auto& world, const auto& vendor, const Order& order,
            const std::string& key) {
             AddPurchase(mirror, world, "bill", key, vendor);
             mirror.Exec(
                 "INSERT INTO linkedtxndetail (IDKEY, TxnID, TxnType) VALUES (?, ?, "
                 "'PurchaseOrder')",
                 {key, order.key});
         }},
        {"an item receipt added receiving a purchase order named by its TxnID alone",
         "PurchaseOrder", "purchaseorder", "Purchase Order", "Item Receipt", nullptr,
         [](auto& mirror, const auto& world, const auto& vendor, const Order& order,
            const std::string& key) {
             AddPurchase(mirror, world, "itemreceipt", key, vendor);
             mirror.Exec("INSERT INTO linkedtxndetail (IDKEY, TxnID, TxnType) VALUES (?, ?, '')",
                         {key, order.key});
         }},
        {"an item receipt added whose line receives a purchase order's line", "PurchaseOrder",
         "purchaseorder", "Purchase Order", "Item Receipt", nullptr,
         [](auto& mirror, const auto& world, const auto& vendor, const Order& order,
            const std::string& key) {
             AddPurchase(mirror, world, "itemreceipt", key, vendor, order.key, order.line);
         }},
        {"an invoice billing a sales order deleted", "SalesOrder", "salesorder", "Sales Order",
         "Invoice",
         [](UpdateWorld& world, const Order& order) {
             auto company = world.Company();
             const std::string group =
                 corvalin::testing::FirstField(company, "ItemGroupQueryRq", "Name");
             company->Close();
             // With a line group: the deletion removes the document's groups and links too.
             return world.AddXmlToCompany(
                 "Invoice", Ref("CustomerRef", world.customer_) + "<LinkToTxnID>" + order.key +
                                "</LinkToTxnID><InvoiceLineGroupAdd>" + Ref("ItemGroupRef", group) +
                                "<Quantity>1</Quantity></InvoiceLineGroupAdd>");
         },
         [](auto& mirror, const auto&, const auto&, const auto&, const std::string& key) {
             mirror.Exec("UPDATE invoice SET Status = 'DELETE' WHERE TxnID = ?", {key});
         }},
    };
    return cases;
}

// The order a document links or releases holds the company's edit sequence and state in the
// mirror after the update, and a change of its memo alone then goes.
TEST_P(CvRunnerLinkedRecordsTest, TheOrderADocumentLinksOrReleasesCanBeChangedNext) {
    struct Made {
        Order order;
        std::string document;
    };
    std::vector<Made> made;
    for (const LinkCase& c : Cases()) {
        Made m{MakeOrder(world_, c.orderKind, vendor_), ""};
        ASSERT_FALSE(m.order.key.empty() || m.order.line.empty()) << c.name;
        if (c.before) m.document = c.before(world_, m.order);
        made.push_back(m);
    }
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    for (size_t i = 0; i < Cases().size(); ++i) {
        const LinkCase& c = Cases()[i];
        const Order& order = made[i].order;
        SCOPED_TRACE(c.name);
        const std::string where = std::string(" FROM ") + c.orderTable + " WHERE TxnID = ?";
        const std::string loaded = mirror_.Value("SELECT EditSequence" + where, {order.key});
        ASSERT_FALSE(loaded.empty());

        const std::string key =
            made[i].document.empty() ? "TMP-" + std::to_string(i) : made[i].document;
        const std::vector<std::string> documentRows = {"invoicelinedetail",
                                                       "invoicelinegroupdetail", "linkedtxndetail"};
        if (c.before) {
            for (const std::string& table : documentRows) {
                ASSERT_GT(mirror_.Count(table, "IDKEY = ?", {key}), 0) << table;
            }
        }
        c.change(mirror_, world_, vendor_, order, key);
        ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables({c.documentTask}));
        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
        if (c.before) {
            for (const std::string& table : documentRows) {
                EXPECT_EQ(mirror_.Count(table, "IDKEY = ?", {key}), 0) << table;
            }
        }

        const pugi::xml_document company = world_.CompanyTransaction(c.orderKind, order.key);
        const std::string sequence = company.first_child().child_value("EditSequence");
        ASSERT_NE(sequence, loaded) << "the document's change changed the order in the company";
        EXPECT_EQ(mirror_.Value("SELECT EditSequence" + where, {order.key}), sequence);
        const char* state = std::string(c.orderKind) == "SalesOrder"      ? "IsFullyInvoiced"
                            : std::string(c.orderKind) == "PurchaseOrder" ? "IsFullyReceived"
                                                                          : nullptr;
        if (state != nullptr) {
            const bool held = std::string(company.first_child().child_value(state)) == "true";
            const std::string mirrored =
                mirror_.Value("SELECT " + std::string(state) + where, {order.key});
            const std::string flag = text::Lower(mirrored);
            EXPECT_EQ(flag == "1" || flag == "true", held) << state << " " << mirrored;
        }

        const std::string memo = std::string("after ") + c.name;
        mirror_.Exec(std::string("UPDATE ") + c.orderTable +
                         " SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
                     {memo, order.key});
        ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables({c.orderTask}));
        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
        EXPECT_EQ(std::string(world_.CompanyTransaction(c.orderKind, order.key)
                                  .first_child()
                                  .child_value("Memo")),
                  memo);
    }
}

// An invoice the user adds with one linkedtxndetail row naming a whole sales order or estimate
// and no line rows, as the README says: the company's invoice holds what the order has still
// open (a sales order billed in part gives its remainder), the order is invoiced as far as it
// was billed, the mirror reads the invoice's lines back, and a change of its memo alone then
// goes with the lines kept.
TEST_P(CvRunnerLinkedRecordsTest, AnInvoiceLinkingAWholeOrderBillsWhatItHoldsOpen) {
    struct Case {
        const char* orderKind;
        const char* orderTable;
        // The company's invoice billing one of the order's 2 x 25.00 before the load.
        bool billedInPart;
        std::vector<std::string> quantities;  // of the new invoice's lines
        const char* subtotal;
        Order order = {};
    };
    std::vector<Case> cases = {
        {"SalesOrder", "salesorder", true, {"1"}, "25.00"},
        {"SalesOrder", "salesorder", false, {"2"}, "50.00"},
        {"Estimate", "estimate", false, {"2"}, "50.00"},
    };
    for (Case& c : cases) {
        c.order = MakeOrder(world_, c.orderKind, vendor_);
        if (!c.billedInPart) continue;
        world_.AddXmlToCompany("Invoice",
                               Ref("CustomerRef", world_.customer_) + "<InvoiceLineAdd>" +
                                   Ref("ItemRef", world_.item_) +
                                   "<Quantity>1</Quantity><Rate>25.00</Rate><LinkToTxn><TxnID>" +
                                   c.order.key + "</TxnID><TxnLineID>" + c.order.line +
                                   "</TxnLineID></LinkToTxn></InvoiceLineAdd>");
    }
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables({"Invoice"}));

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.orderKind) + (c.billedInPart ? " billed in part" : ""));
        const std::string memo = "whole order " + std::to_string(i);
        const std::string temporary = "TMP-W" + std::to_string(i);
        AddInvoice(mirror_, world_, temporary);
        mirror_.Exec("UPDATE invoice SET Memo = ? WHERE TxnID = ?", {memo, temporary});
        mirror_.Exec("INSERT INTO linkedtxndetail (IDKEY, TxnID, TxnType) VALUES (?, ?, ?)",
                     {temporary, c.order.key, c.orderKind});
        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
        const std::string key = mirror_.Value("SELECT TxnID FROM invoice WHERE Memo = ?", {memo});
        ASSERT_FALSE(key.empty() || key == temporary);

        const auto lines = [&] {
            const pugi::xml_document invoice = world_.CompanyTransaction("Invoice", key);
            std::vector<std::string> held;
            for (pugi::xml_node l : invoice.first_child().children("InvoiceLineRet")) {
                EXPECT_STREQ(l.child("ItemRef").child_value("FullName"), world_.item_.c_str());
                held.push_back(l.child_value("Quantity"));
            }
            EXPECT_STREQ(invoice.first_child().child_value("Subtotal"), c.subtotal);
            return held;
        };
        EXPECT_EQ(lines(), c.quantities);
        EXPECT_EQ(mirror_.Count("invoicelinedetail", "IDKEY = ?", {key}),
                  int64_t(c.quantities.size()));
        const pugi::xml_document order = world_.CompanyTransaction(c.orderKind, c.order.key);
        if (std::string(c.orderKind) == "SalesOrder") {
            EXPECT_STREQ(order.first_child().child_value("IsFullyInvoiced"), "true");
            EXPECT_STREQ(order.first_child().child_value("IsManuallyClosed"), "false");
            EXPECT_STREQ(order.first_child().child("SalesOrderLineRet").child_value("Invoiced"),
                         "2");
        }

        mirror_.Exec("UPDATE invoice SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
                     {memo + " edited", key});
        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
        EXPECT_EQ(std::string(
                      world_.CompanyTransaction("Invoice", key).first_child().child_value("Memo")),
                  memo + " edited");
        EXPECT_EQ(lines(), c.quantities);
    }
}

// An order the user has marked (a memo) while a document linking it is added: before the task,
// or after a kill that left the add's answer or its read-back to the next task, which names
// only the document's table. The order's row gets the company's record (edit sequence,
// invoiced or received) with the user's memo on top and keeps its mark; its change then goes.
TEST_P(CvRunnerLinkedRecordsTest, AMarkedOrderADocumentLinksGetsTheCompanysRecordUnderItsChange) {
    struct Case {
        const char* link;  // the linking case
        // Where the runner is killed, the user marking the order after the kill; none: the
        // order is marked before the task.
        const char* pause;
        Order order = {};
    };
    std::vector<Case> cases = {
        {"an invoice added billing a sales order", "CORVALIN_TEST_PAUSE_AFTER_COMMIT"},
        {"a bill added receiving a purchase order", "CORVALIN_TEST_PAUSE_BEFORE_READBACK"},
        {"a bill added receiving a purchase order", nullptr},
    };
    for (Case& c : cases) {
        c.order = MakeOrder(world_, CaseNamed(c.link).orderKind, vendor_);
        ASSERT_FALSE(c.order.key.empty());
    }
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const LinkCase& link = CaseNamed(c.link);
        SCOPED_TRACE(std::string(c.link) + (c.pause ? std::string(", ") + c.pause : ""));
        const std::string where = std::string(" FROM ") + link.orderTable + " WHERE TxnID = ?";
        const std::string memo = "marked " + std::to_string(i);
        auto mark = [&] {
            mirror_.Exec(std::string("UPDATE ") + link.orderTable +
                             " SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
                         {memo, c.order.key});
        };
        ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables({link.documentTask}));
        if (c.pause == nullptr) mark();
        link.change(mirror_, world_, vendor_, c.order, "TMP-M" + std::to_string(i));
        if (c.pause != nullptr) {
            ASSERT_NO_FATAL_FAILURE(world_.RunDueTaskKilledAt(c.pause));
            mark();
        }
        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());

        const pugi::xml_document company = world_.CompanyTransaction(link.orderKind, c.order.key);
        EXPECT_EQ(mirror_.Value("SELECT EditSequence" + where, {c.order.key}),
                  company.first_child().child_value("EditSequence"));
        EXPECT_EQ(mirror_.Value("SELECT Memo" + where, {c.order.key}), memo);
        EXPECT_EQ(mirror_.Value("SELECT Status" + where, {c.order.key}), "UPDATE");

        ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables({link.orderTask}));
        world_.DueAgain();
        ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
        EXPECT_EQ(std::string(world_.CompanyTransaction(link.orderKind, c.order.key)
                                  .first_child()
                                  .child_value("Memo")),
                  memo);
    }
}

// A link row under a loaded document that the company's record does not link is sent by no
// modification, and the read-back would delete it: the document fails naming TxnID, nothing is
// sent and the row stays. That holds for every kind (those that take links only when added, and
// those that take none) and for a link of any type; the links the load stored let a change go.
// A link the company dropped after the load (its invoice deleted) fails the same way, saying so.
TEST_P(CvRunnerLinkedRecordsTest, ALinkRowTheCompanyDoesNotHoldFailsItsDocumentKept) {
    const Order salesOrder = MakeOrder(world_, "SalesOrder", vendor_);
    const Order purchaseOrder = MakeOrder(world_, "PurchaseOrder", vendor_);
    const Order estimate = MakeOrder(world_, "Estimate", vendor_);
    const Order billed = MakeOrder(world_, "SalesOrder", vendor_);
    const Order released = MakeOrder(world_, "Estimate", vendor_);
    const auto billing = [&](const Order& order) {
        return world_.AddXmlToCompany(
            "Invoice", Ref("CustomerRef", world_.customer_) + "<LinkToTxnID>" + order.key +
                           "</LinkToTxnID><InvoiceLineAdd>" + Ref("ItemRef", world_.item_) +
                           "<Quantity>1</Quantity><Rate>5.00</Rate></InvoiceLineAdd>");
    };
    const std::string invoice = billing(billed);
    const std::string dropped = billing(released);
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    world_.AddTask("Refresh", engine::cvOperRefresh, {"Estimate"});
    world_.DeleteInCompany("Invoice", dropped);

    struct Case {
        const char* name;
        const char* kind;
        const char* table;
        const char* task;
        std::string key;
        std::string linkType;  // the user's link row: its TxnType and TxnID; none when empty
        std::string linked;
        const char* says;  // in the error row; nullptr: the change goes
    };
    const std::vector<Case> cases = {
        {"a sales order linking an estimate", "SalesOrder", "salesorder", "Sales Order",
         salesOrder.key, "Estimate", estimate.key, "takes no link"},
        {"a purchase order linking a TxnID alone", "PurchaseOrder", "purchaseorder",
         "Purchase Order", purchaseOrder.key, "", estimate.key, "takes no link"},
        {"an invoice linking an estimate after its add", "Invoice", "invoice", "Invoice", invoice,
         "Estimate", estimate.key, "only when the invoice is added"},
        {"an invoice linking a payment", "Invoice", "invoice", "Invoice", invoice, "ReceivePayment",
         purchaseOrder.key, "takes no link"},
        // The load stored the estimate's link to the invoice.
        {"an estimate whose invoice the company deleted", "Estimate", "estimate", "Estimate",
         released.key, "", "", "Empty Status, refresh the table and change the row again"},
        {"an invoice with the link its load stored", "Invoice", "invoice", "Invoice", invoice, "",
         "", nullptr},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string memo = "link case " + std::to_string(i);
        const std::string where = std::string(" FROM ") + c.table + " WHERE TxnID = ?";
        mirror_.Exec(
            std::string("UPDATE ") + c.table + " SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
            {memo, c.key});
        if (!c.linked.empty()) {
            mirror_.Exec("INSERT INTO linkedtxndetail (IDKEY, TxnID, TxnType) VALUES (?, ?, ?)",
                         {c.key, c.linked, c.linkType});
        }
        const int64_t links = mirror_.Count("linkedtxndetail", "IDKEY = ?", {c.key});
        ASSERT_GT(links, 0);
        ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables({c.task}));
        world_.DueAgain();
        const auto held = [&] {
            return std::string(
                world_.CompanyTransaction(c.kind, c.key).first_child().child_value("Memo"));
        };
        if (c.says == nullptr) {
            ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
            EXPECT_EQ(held(), memo);
            EXPECT_EQ(
                mirror_.Count("linkedtxndetail", "IDKEY = ? AND TxnID = ?", {c.key, billed.key}),
                1);
            continue;
        }
        EXPECT_EQ(world_.RunDueTask().rfind("Failed", 0), 0u) << world_.env_.LogText();
        const auto errors = mirror_.Rows(
            "SELECT error_field, error_desc FROM error_table WHERE IDKEY = ?", {c.key});
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
        EXPECT_EQ(text::Lower(errors[0][0]), "txnid");
        EXPECT_NE(errors[0][1].find(c.says), std::string::npos) << errors[0][1];
        EXPECT_NE(held(), memo) << "nothing is sent";
        EXPECT_EQ(mirror_.Count("linkedtxndetail", "IDKEY = ?", {c.key}), links);
        EXPECT_EQ(mirror_.Value("SELECT Status" + where, {c.key}), "UPDATE");
        // A link the company dropped: its advice followed, the row gets the company's links
        // and the change then goes.
        if (c.linked.empty()) {
            mirror_.Exec(std::string("UPDATE ") + c.table + " SET Status = NULL WHERE TxnID = ?",
                         {c.key});
            ASSERT_EQ(world_.RunHere("Refresh"), "") << world_.env_.LogText();
            EXPECT_EQ(mirror_.Count("linkedtxndetail", "IDKEY = ?", {c.key}), 0);
            mirror_.Exec(std::string("UPDATE ") + c.table +
                             " SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
                         {memo, c.key});
            mirror_.Exec("DELETE FROM error_table");
            world_.DueAgain();
            ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());
            EXPECT_EQ(held(), memo);
        }
        // The row is the user's to mend: without it the change goes.
        if (!c.linked.empty()) {
            mirror_.Exec("DELETE FROM linkedtxndetail WHERE IDKEY = ? AND TxnID = ?",
                         {c.key, c.linked});
            mirror_.Exec(
                std::string("UPDATE ") + c.table + " SET Status = 'UPDATE' WHERE TxnID = ?",
                {c.key});
            mirror_.Exec("DELETE FROM error_table");
        }
    }
}

// A document linking a whole order (an invoice billing a sales order or an estimate, a bill
// receiving a purchase order) while the user has marked that order (a memo), in an update
// naming the document's table alone or both, and in a full synchronisation of both: nothing
// fails, an invoice takes the order's lines, the order's row gets the company's record under
// the user's memo (or its memo went), and a memo-only edit of each then goes, the document's
// lines kept.
TEST_P(CvRunnerLinkedRecordsTest, ADocumentLinkingAMarkedWholeOrderLeavesBothToBeEdited) {
    struct Case {
        const char* link;  // the linking case
        const char* documentTable;
        int32_t operation;
        bool orderInTask;
        Order order = {};
    };
    std::vector<Case> cases = {
        {"an invoice added billing an estimate named by its TxnID alone", "invoice",
         engine::cvOperUpdateQB, false},
        {"an invoice added billing a sales order", "invoice", engine::cvOperUpdateQB, true},
        {"an invoice added billing a sales order", "invoice", engine::cvOperFullSync, true},
        {"an invoice added billing an estimate named by its TxnID alone", "invoice",
         engine::cvOperFullSync, true},
        {"a bill added receiving a purchase order", "bill", engine::cvOperFullSync, true},
    };
    for (Case& c : cases) c.order = MakeOrder(world_, CaseNamed(c.link).orderKind, vendor_);
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const LinkCase& link = CaseNamed(c.link);
        SCOPED_TRACE(std::to_string(i) + " " + c.link);
        const std::string where = std::string(" FROM ") + link.orderTable + " WHERE TxnID = ?";
        const std::string document = std::string(" FROM ") + c.documentTable + " WHERE ";
        const std::string orderMemo = "marked order " + std::to_string(i);
        const std::string memo = "whole marked " + std::to_string(i);
        const std::string temporary = "TMP-WM" + std::to_string(i);
        mirror_.Exec(std::string("UPDATE ") + link.orderTable +
                         " SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
                     {orderMemo, c.order.key});
        link.change(mirror_, world_, vendor_, c.order, temporary);
        mirror_.Exec(std::string("UPDATE ") + c.documentTable + " SET Memo = ? WHERE TxnID = ?",
                     {memo, temporary});
        std::vector<std::string> tables = {link.documentTask};
        if (c.orderInTask) tables.push_back(link.orderTask);
        ASSERT_EQ(world_.RunDueTaskAs(c.operation, tables), "Success")
            << ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"))
            << world_.env_.LogText();
        EXPECT_EQ(mirror_.Count("error_table"), 0);
        const std::string key = mirror_.Value("SELECT TxnID" + document + "Memo = ?", {memo});
        ASSERT_FALSE(key.empty() || key == temporary);
        const std::string kind = c.documentTable == std::string("bill") ? "Bill" : "Invoice";
        const char* lineRet = kind == "Bill" ? "ItemLineRet" : "InvoiceLineRet";
        const auto quantities = [&] {
            std::vector<std::string> held;
            const pugi::xml_document record = world_.CompanyTransaction(kind, key);
            for (pugi::xml_node l : record.first_child().children(lineRet)) {
                held.push_back(l.child_value("Quantity"));
            }
            return held;
        };
        EXPECT_EQ(quantities(), std::vector<std::string>{"2"});
        const pugi::xml_document order = world_.CompanyTransaction(link.orderKind, c.order.key);
        EXPECT_EQ(mirror_.Value("SELECT EditSequence" + where, {c.order.key}),
                  order.first_child().child_value("EditSequence"));
        EXPECT_EQ(mirror_.Value("SELECT Memo" + where, {c.order.key}), orderMemo);
        const char* state = std::string(link.orderKind) == "SalesOrder"      ? "IsFullyInvoiced"
                            : std::string(link.orderKind) == "PurchaseOrder" ? "IsFullyReceived"
                                                                             : nullptr;
        if (state != nullptr) {
            EXPECT_STREQ(order.first_child().child_value(state), "true");
            const std::string flag =
                text::Lower(mirror_.Value("SELECT " + std::string(state) + where, {c.order.key}));
            EXPECT_TRUE(flag == "1" || flag == "true") << state << " " << flag;
        }
        if (c.orderInTask) {
            EXPECT_EQ(std::string(order.first_child().child_value("Memo")), orderMemo);
        } else {
            EXPECT_EQ(mirror_.Value("SELECT Status" + where, {c.order.key}), "UPDATE");
        }

        mirror_.Exec(std::string("UPDATE ") + c.documentTable +
                         " SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
                     {memo + " edited", key});
        mirror_.Exec(std::string("UPDATE ") + link.orderTable +
                         " SET Memo = ?, Status = 'UPDATE' WHERE TxnID = ?",
                     {orderMemo + " edited", c.order.key});
        ASSERT_EQ(world_.RunDueTaskAs(engine::cvOperUpdateQB, {link.documentTask, link.orderTask}),
                  "Success")
            << ::testing::PrintToString(mirror_.Rows("SELECT * FROM error_table"))
            << world_.env_.LogText();
        EXPECT_EQ(
            std::string(world_.CompanyTransaction(kind, key).first_child().child_value("Memo")),
            memo + " edited");
        EXPECT_EQ(std::string(world_.CompanyTransaction(link.orderKind, c.order.key)
                                  .first_child()
                                  .child_value("Memo")),
                  orderMemo + " edited");
        EXPECT_EQ(quantities(), std::vector<std::string>{"2"});
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerLinkedRecordsTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
