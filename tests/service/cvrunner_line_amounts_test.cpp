// Document lines whose quantity, rate (a bill line's cost) or amount the user changed in the
// mirror, sent by the real runner: each line in the company holds amount = quantity x rate,
// a percentage line its percentage of the lines above it, the documents' totals follow, and
// the mirror after the read-back agrees with the company.
#include <cstdlib>
#include <filesystem>
#include <sstream>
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

// Text with no leading number, such as an empty value from a missing element or column, reads as
// 0.0. Comparing through this function makes "275" and "275.00" equal, so company and mirror may
// format the same amount differently.
double Number(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

using Values = std::vector<std::pair<std::string, std::string>>;

// Adds a sales document of `kind` ("Invoice") with its lines as the company's user would (a
// request of several lines, which AddToCompany cannot make): its TxnID.
std::string AddDocument(UpdateWorld& world, const std::string& kind, const std::string& customer,
                        const std::vector<Values>& lines) {
    pugi::xml_document request;
    // This element is a container for building the children and never reaches the company: the
    // loop at the end prints what is under it, and the kind is passed on separately.
    pugi::xml_node add = request.append_child("Add");
    add.append_child("CustomerRef").append_child("FullName").text() = customer.c_str();
    for (const Values& values : lines) {
        // One element per entry of `lines`, in the order given, named after the kind: "Invoice"
        // gives InvoiceLineAdd. The order matters to callers, since a percentage line works on
        // what stands above it.
        pugi::xml_node line = add.append_child((kind + "LineAdd").c_str());
        for (const auto& [path, value] : values) {
            // Each path is walked down from the line element again, and every part appends a new
            // element: "ItemRef/FullName" becomes ItemRef holding FullName. Parents aren't reused,
            // so two paths with the same first part would make two sibling parents.
            pugi::xml_node at = line;
            std::stringstream parts(path);
            for (std::string part; std::getline(parts, part, '/');) {
                at = at.append_child(part.c_str());
            }
            // After the inner loop `at` is the deepest element of the path, so the value lands in
            // the leaf.
            at.text() = value.c_str();
        }
    }
    std::ostringstream content;
    for (pugi::xml_node child : add.children()) child.print(content, "", pugi::format_raw);
    return world.AddXmlToCompany(kind, content.str());
}

class CvRunnerLineAmountsTest : public ::testing::TestWithParam<Backend> {
  protected:
    // googletest builds a new fixture object for each test and parameter, so no test sees
    // another's world. The tests call its SetUp themselves, inside ASSERT_NO_FATAL_FAILURE, so
    // that a fatal failure there also ends the test body.
    UpdateWorld world_{GetParam()};
};

// One load, one column of one line changed in each document, one update.
TEST_P(CvRunnerLineAmountsTest, AQuantityRateOrAmountChangedAloneKeepsTheLineAndItsTotalsInStep) {
    ASSERT_NO_FATAL_FAILURE(world_.SetUp());
    ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables({"Invoice", "Bill"}));
    ASSERT_NO_FATAL_FAILURE(world_.AddTask("Load", engine::cvOperPopulate, {"Invoice", "Bill"}));
    std::string vendor;
    {
        // The connection has its own block and is closed before anything else uses the company, so
        // it isn't held open while the runner works.
        auto company = world_.Company();
        vendor = corvalin::testing::FirstField(company, "VendorQueryRq", "Name");
        company->Close();
    }
    ASSERT_FALSE(vendor.empty());

    // One edited document with the values expected after the update. `key` comes last with a
    // default, so the table below can leave it out; it is filled in once the document has been
    // added.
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
    // Starting from 4 x 55 = 220, a new quantity keeps the rate (5 x 55 = 275) and a new rate
    // keeps the quantity (4 x 60 = 240). A new amount keeps the quantity and moves the rate: 300 /
    // 4 = 75.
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
        // Prefix that puts the item, quantity and rate paths under the line element, while the
        // customer or vendor path stays on the document itself.
        const std::string line = c.bill ? "ItemLineAdd/" : "InvoiceLineAdd/";
        std::vector<std::pair<std::string, std::string>> values = {
            {c.bill ? "VendorRef/FullName" : "CustomerRef/FullName",
             c.bill ? vendor : world_.customer_},
            {line + "ItemRef/FullName", world_.item_},
            {line + "Quantity", "4"},
            {line + (c.bill ? "Cost" : "Rate"), "55"}};
        // With a taxable line the invoice's balance would include tax and no longer equal the line
        // amount, which the checks on the totals count on. The bill is sent without a tax code.
        if (!c.bill) values.emplace_back(line + "SalesTaxCodeRef/FullName", "Non");
        c.key = world_.AddToCompany(c.bill ? "Bill" : "Invoice", values);
        ASSERT_FALSE(c.key.empty()) << c.what;
    }
    // Loading after the loop means one run brings all six documents into the mirror. An empty
    // result stands for success here; otherwise the log is printed with the failure.
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    corvalin::testing::TestMirror& mirror = world_.mirror_;
    for (const Case& c : cases) {
        const std::string lines = c.bill ? "txnitemlinedetail" : "invoicelinedetail";
        // Confirms the starting point before the edit. Without 220 in the mirror, the checks after
        // the update would not show that the changed column caused the new figures.
        ASSERT_EQ(Number(mirror.Value("SELECT Amount FROM " + lines + " WHERE IDKEY = ?", {c.key})),
                  220.0)
            << c.what;
        // The column name is joined into the SQL because a placeholder can bind a value but not an
        // identifier. The other two columns keep their loaded values, so the row is out of step
        // until the update: quantity 5 and rate 55 beside the old amount 220, for example. IDKEY
        // alone finds the row, as the document has a single line.
        mirror.Exec("UPDATE " + lines + " SET " + c.column + " = ? WHERE IDKEY = ?",
                    {c.value, c.key});
        // The edit is made on the line row, but the request to send it is the Status of the
        // document's own row. It is set after the line has its new value.
        mirror.Exec(std::string("UPDATE ") + (c.bill ? "bill" : "invoice") +
                        " SET Status = 'UPDATE' WHERE TxnID = ?",
                    {c.key});
    }
    ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string kind = c.bill ? "Bill" : "Invoice";
        const char* rate = c.bill ? "Cost" : "Rate";
        // `record` and `line` are handles into this document and are valid only while it exists,
        // so it is kept in a local for the whole pass.
        const pugi::xml_document held = world_.CompanyTransaction(kind, c.key);
        const pugi::xml_node record = held.first_child();
        const pugi::xml_node line = record.child(c.bill ? "ItemLineRet" : "InvoiceLineRet");
        ASSERT_TRUE(line) << kind << " " << c.key;
        EXPECT_EQ(Number(line.child_value("Quantity")), Number(c.quantity));
        EXPECT_EQ(Number(line.child_value(rate)), Number(c.rate));
        EXPECT_EQ(Number(line.child_value("Amount")), Number(c.amount));
        // A bill's total is compared in AmountDue, an invoice's in Subtotal and BalanceRemaining.
        // With one untaxed line and no payment made, both invoice figures equal the line amount.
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
        // The mirror is compared with what the company returned, not with the table of expected
        // values, so a difference between the two shows up as such. `rate` names the right column
        // for either kind: Cost for a bill, Rate for an invoice.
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
        // EditSequence changes whenever the company saves the record, and a later modification
        // must present the current one. Holding the old value here would make the user's next
        // update fail as out of date. It is compared as text because it is a token, not a
        // quantity.
        EXPECT_EQ(mirror.Value("SELECT EditSequence FROM " + header + " WHERE TxnID = ?", {c.key}),
                  record.child_value("EditSequence"));
    }
}

// A line changed above a percentage line (a 10 % discount) in each kind of sales document, a
// line's quantity set to 0, and a statement charge added with a quantity and a rate and no
// amount: the company works each amount the user left out; the mirror reads it back.
TEST_P(CvRunnerLineAmountsTest, APercentageLineAQuantityOf0AndAChargesBlankAmountAreWorkedOut) {
    // These are the table names as the task takes them, some with a space. The cases below use the
    // request names, such as "CreditMemo", and the mirror's table names, such as creditmemo.
    const std::vector<std::string> tables = {"Invoice",     "Credit Memo",   "Estimate",
                                             "Sales Order", "Sales Receipt", "Charge"};
    ASSERT_NO_FATAL_FAILURE(world_.SetUp());
    ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables(tables));
    ASSERT_NO_FATAL_FAILURE(world_.AddTask("Load", engine::cvOperPopulate, tables));
    std::string income;
    {
        auto company = world_.Company();
        income = corvalin::testing::FirstField(company, "AccountQueryRq", "FullName", "Income");
        company->Close();
    }
    ASSERT_FALSE(income.empty());
    const std::string discount = "LA Ten Off";
    // The discount item has to exist before the documents that refer to it by name. It posts to
    // the income account found above and is untaxed like the item lines, so no tax enters the
    // subtotals.
    ASSERT_FALSE(world_
                     .AddToCompany("ItemDiscount", {{"Name", discount},
                                                    {"SalesTaxCodeRef/FullName", "Non"},
                                                    {"DiscountRatePercent", "10"},
                                                    {"AccountRef/FullName", income}})
                     .empty());

    // `quantity`, `rate` and `amount` describe the item line, `off` the discount line below it,
    // which is negative, and `subtotal` the sum of the two.
    struct Case {
        const char* what;
        const char* kind;
        const char* header;  // the mirror's tables
        const char* lines;
        const char* column;  // of the item line's row, the one changed
        const char* value;
        // The item line after the update, the discount line's amount and the subtotal.
        const char* quantity;
        const char* rate;
        const char* amount;
        const char* off;
        const char* subtotal;
        std::string key = {};
    };
    // For a quantity of 5: 5 x 55 = 275, ten percent off is -27.5, and 275 - 27.5 = 247.5. For an
    // amount of 300 the rate becomes 300 / 4 = 75, the discount -30 and the subtotal 270. A
    // quantity of 0 keeps its rate of 55 but brings amount, discount and subtotal to 0, so a zero
    // must be sent as a real value and not be treated as blank.
    std::vector<Case> cases = {
        {"an invoice line's quantity", "Invoice", "invoice", "invoicelinedetail", "Quantity", "5",
         "5", "55", "275", "-27.5", "247.5"},
        {"a credit memo line's rate", "CreditMemo", "creditmemo", "creditmemolinedetail", "Rate",
         "60", "4", "60", "240", "-24", "216"},
        {"an estimate line's quantity", "Estimate", "estimate", "estimatelinedetail", "Quantity",
         "5", "5", "55", "275", "-27.5", "247.5"},
        {"a sales order line's amount", "SalesOrder", "salesorder", "salesorderlinedetail",
         "Amount", "300", "4", "75", "300", "-30", "270"},
        {"a sales receipt line's quantity", "SalesReceipt", "salesreceipt",
         "salesreceiptlinedetail", "Quantity", "3", "3", "55", "165", "-16.5", "148.5"},
        {"an invoice line's quantity set to 0", "Invoice", "invoice", "invoicelinedetail",
         "Quantity", "0", "0", "55", "0", "0", "0"},
    };
    // Each document made by the company's user: an untaxed line of 4 x 55.00 = 220.00, then
    // 10 % off it.
    for (Case& c : cases) {
        // The second line names its item and nothing else, so the company supplies the percentage
        // and works out the amount: 10 % of 220 is -22.
        c.key = AddDocument(world_, c.kind, world_.customer_,
                            {{{"ItemRef/FullName", world_.item_},
                              {"Quantity", "4"},
                              {"Rate", "55"},
                              {"SalesTaxCodeRef/FullName", "Non"}},
                             {{"ItemRef/FullName", discount}}});
        ASSERT_FALSE(c.key.empty()) << c.what;
    }
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    corvalin::testing::TestMirror& mirror = world_.mirror_;
    // Both lines of a document share its IDKEY, so the item name is needed to pick one row. The
    // placeholders are bound in this order, key first and then item; in an UPDATE the new value
    // comes before both.
    const std::string itemLine = " WHERE IDKEY = ? AND ItemRef_FullName = ?";
    for (const Case& c : cases) {
        // Shows that the discount line was loaded with its worked-out amount, which is the figure
        // that has to change although the user never touches that row.
        ASSERT_EQ(Number(mirror.Value(std::string("SELECT Amount FROM ") + c.lines + itemLine,
                                      {c.key, discount})),
                  -22.0)
            << c.what;
        // The discount row is left as loaded and still says -22. Sending that old amount back as a
        // fixed figure would leave the discount wrong: with 275 above it, it has to become -27.5.
        mirror.Exec(std::string("UPDATE ") + c.lines + " SET " + c.column + " = ?" + itemLine,
                    {c.value, c.key, world_.item_});
        mirror.Exec(std::string("UPDATE ") + c.header + " SET Status = 'UPDATE' WHERE TxnID = ?",
                    {c.key});
    }
    // A statement charge of 4 x 55.00 whose amount the user left blank.
    mirror.Exec(
        "INSERT INTO charge (TxnID, Status, CustomerRef_FullName, ItemRef_FullName, Quantity, "
        "Rate, RefNumber) VALUES ('LA-TMP', 'ADD', ?, ?, '4', '55', 'LA-C1')",
        {world_.customer_, world_.item_});
    // One run carries both kinds of work: six changed documents and one new charge.
    ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pugi::xml_document held = world_.CompanyTransaction(c.kind, c.key);
        const pugi::xml_node record = held.first_child();
        const std::string lineName = std::string(c.kind) + "LineRet";
        std::vector<pugi::xml_node> lines;
        for (pugi::xml_node line : record.children(lineName.c_str())) lines.push_back(line);
        // The lines are indexed below, so any other count must stop the test. Index 0 is the item
        // line and index 1 the discount, the order in which they were added.
        ASSERT_EQ(lines.size(), 2u) << c.kind << " " << c.key;
        EXPECT_EQ(Number(lines[0].child_value("Quantity")), Number(c.quantity));
        EXPECT_EQ(Number(lines[0].child_value("Rate")), Number(c.rate));
        EXPECT_EQ(Number(lines[0].child_value("Amount")), Number(c.amount));
        // The line must still be a percentage after the update, not a fixed amount that happens to
        // match today's figures.
        EXPECT_EQ(Number(lines[1].child_value("RatePercent")), 10.0);
        EXPECT_EQ(Number(lines[1].child_value("Amount")), Number(c.off));
        EXPECT_EQ(Number(record.child_value("Subtotal")), Number(c.subtotal));

        // The mirror after the read-back holds what the company holds.
        for (const char* column : {"Quantity", "Rate", "Amount"}) {
            EXPECT_EQ(
                Number(mirror.Value(std::string("SELECT ") + column + " FROM " + c.lines + itemLine,
                                    {c.key, world_.item_})),
                Number(lines[0].child_value(column)))
                << column;
        }
        EXPECT_EQ(Number(mirror.Value(std::string("SELECT Amount FROM ") + c.lines + itemLine,
                                      {c.key, discount})),
                  Number(c.off));
        EXPECT_EQ(
            Number(mirror.Value(
                std::string("SELECT Subtotal FROM ") + c.header + " WHERE TxnID = ?", {c.key})),
            Number(c.subtotal));
    }

    SCOPED_TRACE("a statement charge added without an amount");
    // The charge is looked up by its RefNumber because its TxnID is expected to change: the row
    // was inserted with a temporary one, and the company assigns the real one.
    const std::string charge =
        mirror.Value("SELECT TxnID FROM charge WHERE RefNumber = 'LA-C1'", {});
    // Still finding the temporary key would mean the company's TxnID was not written back, and the
    // query below would then ask the company for a record it doesn't have.
    ASSERT_NE(charge, "LA-TMP");
    auto company = world_.Company();
    const auto held =
        corvalin::testing::CompanyRecords(company, "ChargeQueryRq", {{"TxnID", charge}});
    company->Close();
    ASSERT_EQ(held.size(), 1u) << charge;
    const pugi::xml_node record = held.front().first_child();
    ASSERT_TRUE(record) << charge;
    EXPECT_EQ(Number(record.child_value("Quantity")), 4.0);
    EXPECT_EQ(Number(record.child_value("Rate")), 55.0);
    // The insert named no Amount, so 4 x 55 = 220 can only have been worked out after it. The
    // balance is the same, as nothing has been paid on the charge.
    EXPECT_EQ(Number(record.child_value("Amount")), 220.0);
    EXPECT_EQ(Number(record.child_value("BalanceRemaining")), 220.0);
    for (const char* column : {"Quantity", "Rate", "Amount"}) {
        EXPECT_EQ(Number(mirror.Value(
                      std::string("SELECT ") + column + " FROM charge WHERE TxnID = ?", {charge})),
                  Number(record.child_value(column)))
            << column;
    }
}

// A quantity changed beside an amount the user emptied, in a statement charge, an invoice
// line and a bill line of 4 x 55.00: the company works the amount out from the new quantity
// and the rate it holds (never takes the blank as 0); "Success", and the mirror agrees.
TEST_P(CvRunnerLineAmountsTest, AnAmountEmptiedBesideAChangedQuantityIsWorkedOutByTheCompany) {
    const std::vector<std::string> tables = {"Invoice", "Bill", "Charge"};
    ASSERT_NO_FATAL_FAILURE(world_.SetUp());
    ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables(tables));
    ASSERT_NO_FATAL_FAILURE(world_.AddTask("Load", engine::cvOperPopulate, tables));
    std::string vendor;
    {
        auto company = world_.Company();
        vendor = corvalin::testing::FirstField(company, "VendorQueryRq", "Name");
        company->Close();
    }
    ASSERT_FALSE(vendor.empty());

    // A charge has no line rows, so its `lines` and `line` are null and its quantity, rate and
    // amount are read from the record itself. The code below branches on these nulls.
    struct Case {
        const char* kind;
        const char* header;  // the mirror's tables: the record's, the line's (none: the record)
        const char* lines;
        const char* line;  // the company's line element; none: the record itself
        const char* rate;
        std::string key = {};
    };
    std::vector<Case> cases = {
        {"Charge", "charge", nullptr, nullptr, "Rate"},
        {"Invoice", "invoice", "invoicelinedetail", "InvoiceLineRet", "Rate"},
        {"Bill", "bill", "txnitemlinedetail", "ItemLineRet", "Cost"},
    };
    for (Case& c : cases) {
        const std::string kind = c.kind;
        // For a charge the prefix is empty, which puts the item, quantity and rate directly on the
        // record.
        const std::string line = kind == "Charge" ? ""
                                 : kind == "Bill" ? "ItemLineAdd/"
                                                  : "InvoiceLineAdd/";
        Values values = {{kind == "Bill" ? "VendorRef/FullName" : "CustomerRef/FullName",
                          kind == "Bill" ? vendor : world_.customer_},
                         {line + "ItemRef/FullName", world_.item_},
                         {line + "Quantity", "4"},
                         {line + c.rate, "55"}};
        if (kind == "Invoice") values.emplace_back(line + "SalesTaxCodeRef/FullName", "Non");
        c.key = world_.AddToCompany(kind, values);
        ASSERT_FALSE(c.key.empty()) << kind;
    }
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    corvalin::testing::TestMirror& mirror = world_.mirror_;
    for (const Case& c : cases) {
        // Picks the row that holds the quantity: the line's row, found by IDKEY, or for a charge
        // the record's own row, found by TxnID.
        const std::string table = c.lines ? c.lines : c.header;
        const std::string key = c.lines ? "IDKEY" : "TxnID";
        // Both columns change in one statement and the rate stays at 55, so the expected amount is
        // 5 x 55 = 275. A result of 0 would mean the NULL was sent as zero, and 220 that the old
        // amount was kept.
        mirror.Exec("UPDATE " + table + " SET Quantity = '5', Amount = NULL WHERE " + key + " = ?",
                    {c.key});
        // For a charge this is the same row as the one just edited; for the other two it is the
        // parent document of the edited line.
        mirror.Exec(std::string("UPDATE ") + c.header + " SET Status = 'UPDATE' WHERE TxnID = ?",
                    {c.key});
    }
    ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Declared outside the branches because the nodes taken from it are used to the end of the
        // pass.
        pugi::xml_document held;
        if (c.line) {
            held = world_.CompanyTransaction(c.kind, c.key);
        } else {
            auto company = world_.Company();  // a charge has no lines to ask for
            auto records = corvalin::testing::CompanyRecords(
                company, std::string(c.kind) + "QueryRq", {{"TxnID", c.key}});
            company->Close();
            ASSERT_EQ(records.size(), 1u);
            // An xml_document can't be copy-assigned, so `reset` makes a deep copy. The copy is
            // needed because `records` is destroyed at the end of this block.
            held.reset(records.front());
        }
        // First the record itself, which is already the right element for a charge; the other
        // kinds go one step further down to their line element.
        pugi::xml_node at = held.first_child();
        if (c.line) at = at.child(c.line);
        ASSERT_TRUE(at) << c.key;
        EXPECT_EQ(Number(at.child_value("Quantity")), 5.0);
        EXPECT_EQ(Number(at.child_value(c.rate)), 55.0);
        EXPECT_EQ(Number(at.child_value("Amount")), 275.0);
        const std::string table = c.lines ? c.lines : c.header;
        const std::string key = c.lines ? "IDKEY" : "TxnID";
        for (const char* column : {"Quantity", c.rate, "Amount"}) {
            EXPECT_EQ(Number(mirror.Value("SELECT " + std::string(column) + " FROM " + table +
                                              " WHERE " + key + " = ?",
                                          {c.key})),
                      Number(at.child_value(column)))
                << column;
        }
    }
}

// A line's quantity changed (6 -> 7, its amount left as it was), the runner killed after the
// company took it and before the mirror held the answer: the next run settles it, "Success"
// with no error row, and company and mirror hold 7 x 25.00.
TEST_P(CvRunnerLineAmountsTest, AQuantityChangeRecoveredAfterAKillInTheGapEndsInSuccess) {
    ASSERT_NO_FATAL_FAILURE(world_.SetUp());
    ASSERT_NO_FATAL_FAILURE(world_.AddTask("Load", engine::cvOperPopulate, {"Invoice"}));
    // The starting line is 6 x 25 = 150, the amount that later tells whether the mirror has seen
    // the company's answer.
    const std::string key =
        world_.AddToCompany("Invoice", {{"CustomerRef/FullName", world_.customer_},
                                        {"InvoiceLineAdd/ItemRef/FullName", world_.item_},
                                        {"InvoiceLineAdd/Quantity", "6"},
                                        {"InvoiceLineAdd/Rate", "25"},
                                        {"InvoiceLineAdd/SalesTaxCodeRef/FullName", "Non"}});
    ASSERT_FALSE(key.empty());
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    corvalin::testing::TestMirror& mirror = world_.mirror_;
    // Amount stays at 150 beside the new quantity, so the row holds 7, 25 and 150 when the runner
    // picks it up.
    mirror.Exec("UPDATE invoicelinedetail SET Quantity = '7' WHERE IDKEY = ?", {key});
    mirror.Exec("UPDATE invoice SET Status = 'UPDATE' WHERE TxnID = ?", {key});
    {
        // This path is handed to the runner in its environment, and the test waits for a file to
        // appear there. That file is the signal that the runner has reached the pause.
        const std::filesystem::path paused = world_.env_.Root() / "paused";
        testing::ScheduledRunner runner(world_.env_,
                                        {"CORVALIN_TEST_PAUSE_AFTER_COMMIT=1:" + paused.string()});
        ASSERT_TRUE(runner.Spawned());
        // Killing before the file exists could hit the runner before the company has taken the
        // change, and then there would be nothing to recover.
        ASSERT_TRUE(world_.WaitOnProgress([&] { return std::filesystem::exists(paused); }))
            << world_.env_.LogText();
        runner.Kill();
        EXPECT_EQ(runner.WaitExit(), -2);
    }
    // The mirror must still hold the old 6 x 25 = 150. Finding 175 would mean the kill came too
    // late, and the next run would have no gap to settle.
    ASSERT_EQ(Number(mirror.Value("SELECT Amount FROM invoicelinedetail WHERE IDKEY = ?", {key})),
              150.0)
        << "the answer reached the mirror";
    // The order matters: whatever the killed run left holding on has to end first, then the work
    // is made due again, and only then can a second run pick it up.
    ASSERT_NO_FATAL_FAILURE(world_.WaitOwnersEnded());
    world_.DueAgain();
    ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());

    const pugi::xml_document held = world_.CompanyTransaction("Invoice", key);
    const pugi::xml_node line = held.first_child().child("InvoiceLineRet");
    ASSERT_TRUE(line);
    // Seven, at 7 x 25 = 175, shows that the change survived the kill and that the recovering run
    // did not put the old line back.
    EXPECT_EQ(Number(line.child_value("Quantity")), 7.0);
    EXPECT_EQ(Number(line.child_value("Amount")), 175.0);
    for (const char* column : {"Quantity", "Rate", "Amount"}) {
        EXPECT_EQ(Number(mirror.Value(
                      std::string("SELECT ") + column + " FROM invoicelinedetail WHERE IDKEY = ?",
                      {key})),
                  Number(line.child_value(column)))
            << column;
    }
}

// Every test above runs once against each mirror database, and the name function puts the backend
// into the test's name, so a failure shows which one it came from.
INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerLineAmountsTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
