// Every transaction table the updater modifies, swept with the real runner program on a SQLite
// mirror and on the private MariaDB server, the company read back.
//
// The company's user makes each record as full as it holds: header references and address,
// a memo longer than a server mirror's text columns, lines with quantity and rate, classes,
// customers and accounts on lines, a line holding only an amount, a subtotal, a percentage
// discount and a group line where the kind has them (on a sales document the group stands
// above the subtotal and the discount, so that they count it). After a load the mirror's user
// changes one column (the header's memo, or the description or memo of one line, a line inside a
// line group included) and the runner sends it.
// In the company only that column differs, field by field with the lines (edit sequence and
// time modified aside); no other record changed; the row holds the sent mark; and the mirror
// holds what a fresh load of the company gives.
#include <algorithm>
#include <map>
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

using corvalin::service::testing::El;
using corvalin::service::testing::Ref;
using corvalin::testing::Backend;
using testing::UpdateWorld;

// A transaction table the updater modifies.
struct Kind {
    const char* kind;                  // the company's record kind
    const char* table;                 // the mirror's header table
    const char* task;                  // the table as a task names it
    std::vector<const char*> details;  // the mirror's line tables, keyed by IDKEY
};

const std::vector<Kind>& Kinds() {
    static const std::vector<const char*> purchaseLines = {
        "txnitemlinedetail", "txnexpenselinedetail", "txnitemgrouplinedetail"};
    static const std::vector<Kind> kinds = {
        {"Invoice", "invoice", "Invoice", {"invoicelinedetail", "invoicelinegroupdetail"}},
        {"CreditMemo",
         "creditmemo",
         "Credit Memo",
         {"creditmemolinedetail", "creditmemolinegroupdetail"}},
        {"Estimate", "estimate", "Estimate", {"estimatelinedetail", "estimatelinegroupdetail"}},
        {"SalesOrder",
         "salesorder",
         "Sales Order",
         {"salesorderlinedetail", "salesorderlinegroupdetail"}},
        {"SalesReceipt",
         "salesreceipt",
         "Sales Receipt",
         {"salesreceiptlinedetail", "salesreceiptlinegroupdetail"}},
        {"Charge", "charge", "Charge", {}},
        {"Bill", "bill", "Bill", purchaseLines},
        {"ItemReceipt", "itemreceipt", "Item Receipt", purchaseLines},
        {"VendorCredit", "vendorcredit", "Vendor Credit", purchaseLines},
        {"Check", "check", "Check", purchaseLines},
        {"CreditCardCharge", "creditcardcharge", "Credit Card Charge", purchaseLines},
        {"PurchaseOrder",
         "purchaseorder",
         "Purchase Order",
         {"purchaseorderlinedetail", "purchaseorderlinegroupdetail"}},
        {"BillPaymentCheck", "billpaymentcheck", "Bill Payment Check", {"appliedtotxndetail"}},
        {"Deposit", "deposit", "Deposit", {"depositlinedetail"}},
        {"JournalEntry",
         "journalentry",
         "Journal Entry",
         {"journaldebitlinedetail", "journalcreditlinedetail"}},
        {"BuildAssembly", "buildassembly", "Build Assembly", {}},
    };
    return kinds;
}

const Kind& KindOf(const std::string& kind) {
    for (const Kind& k : Kinds()) {
        if (k.kind == kind) return k;
    }
    throw std::logic_error("no kind " + kind);
}

// The entries the records name.
struct Names {
    std::string customer, vendor, item, klass, subtotal, discount, group, assembly;
    std::string bank, card, expense, income;
    std::string memo, text;  // a 300-character memo and a 400-character text
};

// The record of a kind as its Add request's content, as full as the kind holds.
std::string Body(const std::string& kind, const Names& n, const std::string& ref,
                 const std::string& paid) {
    const bool sales = kind == "Invoice" || kind == "CreditMemo" || kind == "Estimate" ||
                       kind == "SalesOrder" || kind == "SalesReceipt";
    if (sales) {
        const std::string line = kind + "LineAdd";
        auto add = [&](const std::string& content) {
            return "<" + line + ">" + content + "</" + line + ">";
        };
        return Ref("CustomerRef", n.customer) + Ref("ClassRef", n.klass) + El("RefNumber", ref) +
               "<BillAddress><Addr1>1 Sweep Road</Addr1><City>Sweepton</City></BillAddress>" +
               El("Memo", n.memo) +
               add(Ref("ItemRef", n.item) + El("Desc", n.text) + El("Quantity", "3") +
                   El("Rate", "12.50") + Ref("ClassRef", n.klass) + Ref("SalesTaxCodeRef", "Non")) +
               add(Ref("ItemRef", n.item) + El("Desc", "second line") + El("Quantity", "2") +
                   El("Rate", "40")) +
               "<" + kind + "LineGroupAdd>" + Ref("ItemGroupRef", n.group) + El("Quantity", "1") +
               "</" + kind + "LineGroupAdd>" + add(Ref("ItemRef", n.subtotal)) +
               add(Ref("ItemRef", n.discount)) +
               add(Ref("ItemRef", n.item) + El("Amount", "15.00"));
    }
    const std::string purchaseLines =
        "<ExpenseLineAdd>" + Ref("AccountRef", n.expense) + El("Amount", "20.00") +
        El("Memo", n.text) + Ref("CustomerRef", n.customer) + Ref("ClassRef", n.klass) +
        "</ExpenseLineAdd><ExpenseLineAdd>" + Ref("AccountRef", n.expense) + El("Amount", "5.00") +
        "</ExpenseLineAdd><ItemLineAdd>" + Ref("ItemRef", n.item) + El("Desc", n.text) +
        El("Quantity", "3") + El("Cost", "12.50") + Ref("CustomerRef", n.customer) +
        Ref("ClassRef", n.klass) + "</ItemLineAdd><ItemLineAdd>" + Ref("ItemRef", n.item) +
        El("Amount", "7.00") + "</ItemLineAdd><ItemGroupLineAdd>" + Ref("ItemGroupRef", n.group) +
        El("Quantity", "1") + "</ItemGroupLineAdd>";
    if (kind == "Charge") {
        return Ref("CustomerRef", n.customer) + El("RefNumber", ref) + Ref("ItemRef", n.item) +
               El("Quantity", "3") + El("Rate", "12.50") + El("Desc", n.text) +
               Ref("ClassRef", n.klass);
    }
    if (kind == "Bill" || kind == "ItemReceipt" || kind == "VendorCredit") {
        return Ref("VendorRef", n.vendor) + El("RefNumber", ref) + El("Memo", n.memo) +
               purchaseLines;
    }
    if (kind == "Check") {
        return Ref("AccountRef", n.bank) + Ref("PayeeEntityRef", n.vendor) + El("RefNumber", ref) +
               El("Memo", n.memo) +
               "<Address><Addr1>1 Sweep Road</Addr1><City>Sweepton</City></Address>" +
               El("IsToBePrinted", "false") + purchaseLines;
    }
    if (kind == "CreditCardCharge") {
        return Ref("AccountRef", n.card) + Ref("PayeeEntityRef", n.vendor) + El("RefNumber", ref) +
               El("Memo", n.memo) + purchaseLines;
    }
    if (kind == "PurchaseOrder") {
        return Ref("VendorRef", n.vendor) + Ref("ClassRef", n.klass) + El("RefNumber", ref) +
               "<VendorAddress><Addr1>1 Sweep Road</Addr1></VendorAddress>" + El("Memo", n.memo) +
               "<PurchaseOrderLineAdd>" + Ref("ItemRef", n.item) + El("Desc", n.text) +
               El("Quantity", "3") + El("Rate", "12.50") + Ref("ClassRef", n.klass) +
               Ref("CustomerRef", n.customer) + "</PurchaseOrderLineAdd><PurchaseOrderLineAdd>" +
               Ref("ItemRef", n.item) + El("Amount", "7.00") +
               "</PurchaseOrderLineAdd><PurchaseOrderLineGroupAdd>" + Ref("ItemGroupRef", n.group) +
               El("Quantity", "1") + "</PurchaseOrderLineGroupAdd>";
    }
    if (kind == "BillPaymentCheck") {
        return Ref("PayeeEntityRef", n.vendor) + Ref("BankAccountRef", n.bank) +
               El("RefNumber", ref) + El("Memo", n.memo) + "<AppliedToTxnAdd>" + El("TxnID", paid) +
               El("PaymentAmount", "10.00") + "</AppliedToTxnAdd>";
    }
    if (kind == "Deposit") {
        return Ref("DepositToAccountRef", n.bank) + El("Memo", n.memo) + "<DepositLineAdd>" +
               Ref("EntityRef", n.customer) + Ref("AccountRef", n.income) + El("Memo", n.text) +
               El("CheckNumber", "1001") + Ref("ClassRef", n.klass) + El("Amount", "30.00") +
               "</DepositLineAdd><DepositLineAdd>" + Ref("AccountRef", n.income) +
               El("Amount", "12.00") + "</DepositLineAdd>";
    }
    if (kind == "JournalEntry") {
        return El("RefNumber", ref) + "<JournalDebitLine>" + Ref("AccountRef", n.expense) +
               El("Amount", "40.00") + El("Memo", n.text) + Ref("EntityRef", n.customer) +
               Ref("ClassRef", n.klass) + "</JournalDebitLine><JournalCreditLine>" +
               Ref("AccountRef", n.income) + El("Amount", "40.00") + El("Memo", "credit side") +
               "</JournalCreditLine>";
    }
    if (kind == "BuildAssembly") {
        return Ref("ItemInventoryAssemblyRef", n.assembly) + El("RefNumber", ref) +
               El("Memo", n.memo) + El("QuantityToBuild", "1") +
               El("MarkPendingIfRequired", "true");
    }
    ADD_FAILURE() << "no record of " << kind;
    return {};
}

// A record's values by path, each element numbered among its like siblings
// ("InvoiceLineRet#1/Desc#0"); its edit sequence and time modified left out.
void Flatten(pugi::xml_node node, const std::string& at, std::map<std::string, std::string>& out) {
    std::map<std::string, int> seen;
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string name = child.name();
        const std::string path = at + name + "#" + std::to_string(seen[name]++);
        if (path == "EditSequence#0" || path == "TimeModified#0") continue;
        if (child.first_child().type() == pugi::node_element) {
            Flatten(child, path + "/", out);
        } else {
            out[path] = child.child_value();
        }
    }
}

std::map<std::string, std::string> Flat(const pugi::xml_document& record) {
    std::map<std::string, std::string> out;
    Flatten(record.first_child(), "", out);
    return out;
}

// The company's records by kind and key: their edit sequences, every transaction kind swept
// and the lists they name.
std::map<std::string, std::string> EditSequences(UpdateWorld& world) {
    std::map<std::string, std::string> found;
    auto company = world.Company();
    std::vector<std::string> queries;
    for (const Kind& kind : Kinds()) queries.push_back(std::string(kind.kind) + "QueryRq");
    for (const char* list :
         {"CustomerQueryRq", "VendorQueryRq", "ItemQueryRq", "AccountQueryRq", "ClassQueryRq"}) {
        queries.push_back(list);
    }
    for (const std::string& query : queries) {
        for (const auto& record : corvalin::testing::CompanyRecords(company, query)) {
            const pugi::xml_node ret = record.first_child();
            const std::string key =
                ret.child("TxnID") ? ret.child_value("TxnID") : ret.child_value("ListID");
            found[std::string(ret.name()) + " " + key] = ret.child_value("EditSequence");
        }
    }
    company->Close();
    return found;
}

// The company's record of a kind by its TxnID, with its lines (a build assembly's components).
pugi::xml_document CompanyRecord(UpdateWorld& world, const std::string& kind,
                                 const std::string& txnId) {
    std::vector<std::pair<std::string, std::string>> filters = {{"TxnID", txnId}};
    if (kind == "BuildAssembly") {
        filters.emplace_back("IncludeComponentLineItems", "true");
    } else if (kind != "Charge") {
        filters.emplace_back("IncludeLineItems", "true");
    }
    auto company = world.Company();
    auto records = corvalin::testing::CompanyRecords(company, kind + "QueryRq", filters);
    company->Close();
    return records.empty() ? pugi::xml_document() : std::move(records.front());
}

class CvRunnerTxnSweepTest : public ::testing::TestWithParam<Backend> {
  protected:
    // The columns of a mirror table but its Status, for a select.
    std::string ColumnsButStatus(const std::string& table) {
        std::vector<std::string> names;
        if (GetParam() == Backend::SQLite) {
            for (const auto& row : mirror_.Rows("PRAGMA table_info('" + table + "')")) {
                names.push_back(row.at(1));
            }
        } else {
            for (const auto& row : mirror_.Rows(
                     "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                     "DATABASE() AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
                     {table})) {
                names.push_back(row.at(0));
            }
        }
        std::string list;
        for (const std::string& name : names) {
            if (name == "Status") continue;
            if (!list.empty()) list += ", ";
            list += GetParam() == Backend::SQLite ? "[" + name + "]" : "`" + name + "`";
        }
        return list;
    }

    // The mirror's rows of a record, header and lines, but their Status.
    std::vector<std::vector<std::string>> MirrorRecord(const Kind& kind, const std::string& key) {
        std::vector<std::vector<std::string>> rows =
            mirror_.Rows("SELECT " + ColumnsButStatus(kind.table) + " FROM " +
                             mirror_.Table(kind.table) + " WHERE TxnID = ?",
                         {key});
        for (const char* detail : kind.details) {
            auto lines = mirror_.Rows(
                "SELECT " + ColumnsButStatus(detail) + " FROM " + detail + " WHERE IDKEY = ?",
                {key});
            std::sort(lines.begin(), lines.end());
            lines.insert(lines.begin(), {detail});
            rows.insert(rows.end(), lines.begin(), lines.end());
        }
        return rows;
    }

    // A mirror column as the backend names it ("Desc" is "Description" on a server).
    std::string Column(const std::string& column) {
        if (column != "Desc") return column;
        return GetParam() == Backend::SQLite ? "[Desc]" : "Description";
    }

    UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
};

TEST_P(CvRunnerTxnSweepTest, OneColumnChangedInTheMirrorIsAllThatChangesInTheCompany) {
    ASSERT_NO_FATAL_FAILURE(world_.SetUp());
    {
        // Rows sent are marked, so that the mark each row ends with shows.
        engine::CVConfig config;
        ASSERT_EQ(config.Load(), 0);
        config.SetStatusResult = true;
        ASSERT_EQ(config.Save(), 0);
    }
    Names n;
    {
        using corvalin::testing::FirstField;
        auto company = world_.Company();
        n.customer = world_.customer_;
        n.item = world_.item_;
        n.vendor = FirstField(company, "VendorQueryRq", "Name");
        n.klass = FirstField(company, "ClassQueryRq", "FullName");

        n.discount = FirstField(company, "ItemDiscountQueryRq", "FullName");
        n.group = FirstField(company, "ItemGroupQueryRq", "Name");
        n.assembly = FirstField(company, "ItemInventoryAssemblyQueryRq", "FullName");
        n.bank = FirstField(company, "AccountQueryRq", "FullName", "Bank");
        n.card = FirstField(company, "AccountQueryRq", "FullName", "CreditCard");
        n.expense = FirstField(company, "AccountQueryRq", "FullName", "Expense");
        n.income = FirstField(company, "AccountQueryRq", "FullName", "Income");
        company->Close();
    }
    n.subtotal = "SW Subtotal";
    ASSERT_FALSE(world_.AddToCompany("ItemSubtotal", {{"Name", n.subtotal}}).empty());
    for (const std::string* name : {&n.vendor, &n.klass, &n.subtotal, &n.discount, &n.group,
                                    &n.assembly, &n.bank, &n.card, &n.expense, &n.income}) {
        ASSERT_FALSE(name->empty());
    }
    n.memo = std::string(300, 'm');
    for (int i = 0; n.text.size() < 400; ++i) n.text += "t" + std::to_string(i % 10);
    n.text.resize(400);

    struct Case {
        const char* kind;
        const char* detail;   // the line table changed; none: the header
        const char* lineRet;  // the company's element of that line (its first)
        const char* column;   // the mirror's column changed, the company's element
        const char* value;
        bool groupOnly = false;  // the record's only line is a line group
        std::string key = {};
        std::string line = {};  // the TxnLineID of the line changed
    };
    std::vector<Case> cases = {
        {"Invoice", nullptr, nullptr, "Memo", "sweep memo"},
        {"Invoice", "invoicelinedetail", "InvoiceLineRet", "Desc", "sweep desc"},
        {"CreditMemo", nullptr, nullptr, "Memo", "sweep memo"},
        {"CreditMemo", "creditmemolinedetail", "CreditMemoLineRet", "Desc", "sweep desc"},
        {"Estimate", nullptr, nullptr, "Memo", "sweep memo"},
        {"Estimate", "estimatelinedetail", "EstimateLineRet", "Desc", "sweep desc"},
        {"SalesOrder", nullptr, nullptr, "Memo", "sweep memo"},
        {"SalesOrder", "salesorderlinedetail", "SalesOrderLineRet", "Desc", "sweep desc"},
        {"SalesReceipt", nullptr, nullptr, "Memo", "sweep memo"},
        {"SalesReceipt", "salesreceiptlinedetail", "SalesReceiptLineRet", "Desc", "sweep desc"},
        {"Charge", nullptr, nullptr, "RefNumber", "SW-CHG"},
        {"Charge", nullptr, nullptr, "Desc", "sweep desc"},
        {"Bill", nullptr, nullptr, "Memo", "sweep memo"},
        {"Bill", "txnitemlinedetail", "ItemLineRet", "Desc", "sweep desc"},
        {"Bill", "txnexpenselinedetail", "ExpenseLineRet", "Memo", "sweep memo"},
        {"ItemReceipt", nullptr, nullptr, "Memo", "sweep memo"},
        {"ItemReceipt", "txnitemlinedetail", "ItemLineRet", "Desc", "sweep desc"},
        {"VendorCredit", nullptr, nullptr, "Memo", "sweep memo"},
        {"VendorCredit", "txnexpenselinedetail", "ExpenseLineRet", "Memo", "sweep memo"},
        {"Check", nullptr, nullptr, "Memo", "sweep memo"},
        {"Check", "txnitemlinedetail", "ItemLineRet", "Desc", "sweep desc"},
        {"CreditCardCharge", nullptr, nullptr, "Memo", "sweep memo"},
        {"CreditCardCharge", "txnexpenselinedetail", "ExpenseLineRet", "Memo", "sweep memo"},
        {"PurchaseOrder", nullptr, nullptr, "Memo", "sweep memo"},
        {"PurchaseOrder", "purchaseorderlinedetail", "PurchaseOrderLineRet", "Desc", "sweep desc"},
        {"BillPaymentCheck", nullptr, nullptr, "Memo", "sweep memo"},
        {"Deposit", nullptr, nullptr, "Memo", "sweep memo"},
        {"Deposit", "depositlinedetail", "DepositLineRet", "Memo", "sweep memo"},
        // The company takes no header memo of a journal entry from a request.
        {"JournalEntry", nullptr, nullptr, "RefNumber", "SW-JE"},
        {"JournalEntry", "journaldebitlinedetail", "JournalDebitLine", "Memo", "sweep memo"},
        {"BuildAssembly", nullptr, nullptr, "Memo", "sweep memo"},
        // A line inside a line group.
        {"Invoice", "invoicelinedetail", "InvoiceLineGroupRet/InvoiceLineRet", "Desc",
         "sweep desc"},
        {"SalesReceipt", "salesreceiptlinedetail", "SalesReceiptLineGroupRet/SalesReceiptLineRet",
         "Desc", "sweep desc"},
        {"Bill", "txnitemlinedetail", "ItemGroupLineRet/ItemLineRet", "Desc", "sweep desc"},
        {"PurchaseOrder", "purchaseorderlinedetail",
         "PurchaseOrderLineGroupRet/PurchaseOrderLineRet", "Desc", "sweep desc"},
        // A record whose lines are all inside a group has no line of its own to send.
        {"Invoice", nullptr, nullptr, "Memo", "sweep memo", true},
        {"Bill", nullptr, nullptr, "Memo", "sweep memo", true},
        {"PurchaseOrder", nullptr, nullptr, "Memo", "sweep memo", true},
    };

    // The records, each case its own.
    for (size_t i = 0; i < cases.size(); ++i) {
        Case& c = cases[i];
        const std::string ref = "SW-" + std::to_string(i);
        std::string paid;
        if (std::string(c.kind) == "BillPaymentCheck") {
            paid = world_.AddXmlToCompany("Bill",
                                          Ref("VendorRef", n.vendor) + El("RefNumber", ref + "-B") +
                                              "<ExpenseLineAdd>" + Ref("AccountRef", n.expense) +
                                              El("Amount", "50.00") + "</ExpenseLineAdd>");
        }
        if (c.groupOnly) {
            const bool bill = std::string(c.kind) == "Bill";
            const std::string group =
                bill ? "ItemGroupLineAdd" : std::string(c.kind) + "LineGroupAdd";
            const bool sale = std::string(c.kind) == "Invoice";
            c.key = world_.AddXmlToCompany(
                c.kind, Ref(sale ? "CustomerRef" : "VendorRef", sale ? n.customer : n.vendor) +
                            El("RefNumber", ref) + El("Memo", "only a group") + "<" + group + ">" +
                            Ref("ItemGroupRef", n.group) + El("Quantity", "2") + "</" + group +
                            ">");
        } else {
            c.key = world_.AddXmlToCompany(c.kind, Body(c.kind, n, ref, paid));
        }
        ASSERT_FALSE(c.key.empty()) << c.kind;
    }
    std::vector<std::string> tables;
    for (const Kind& kind : Kinds()) tables.push_back(kind.task);
    ASSERT_NO_FATAL_FAILURE(world_.AddTask("Load", engine::cvOperPopulate, tables));
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    std::vector<pugi::xml_document> before;
    for (Case& c : cases) {
        before.push_back(CompanyRecord(world_, c.kind, c.key));
        if (c.detail) {
            pugi::xml_node line = before.back().first_child();
            std::stringstream path(c.lineRet);
            for (std::string part; std::getline(path, part, '/');) line = line.child(part.c_str());
            c.line = line.child_value("TxnLineID");
            ASSERT_FALSE(c.line.empty()) << c.kind << " " << c.lineRet;
        }
    }
    const std::map<std::string, std::string> sequences = EditSequences(world_);

    // The mirror's user changes one column of each record.
    for (const Case& c : cases) {
        const Kind& kind = KindOf(c.kind);
        if (c.detail) {
            mirror_.Exec(std::string("UPDATE ") + c.detail + " SET " + Column(c.column) +
                             " = ? WHERE TxnLineID = ?",
                         {c.value, c.line});
        } else {
            mirror_.Exec("UPDATE " + mirror_.Table(kind.table) + " SET " + Column(c.column) +
                             " = ? WHERE TxnID = ?",
                         {c.value, c.key});
        }
        mirror_.Exec(
            "UPDATE " + mirror_.Table(kind.table) + " SET Status = 'UPDATE' WHERE TxnID = ?",
            {c.key});
    }
    ASSERT_NO_FATAL_FAILURE(world_.SetUpdateTables(tables));
    ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());

    // In the company, only the column changed differs.
    std::vector<std::string> changedRecords;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.kind) + " " + (c.detail ? c.detail : "header") + " " + c.column);
        const pugi::xml_document after = CompanyRecord(world_, c.kind, c.key);
        ASSERT_TRUE(after.first_child()) << c.key;
        changedRecords.push_back(std::string(after.first_child().name()) + " " + c.key);
        std::string changed;  // the first of each element on the way
        if (c.detail) {
            std::stringstream path(c.lineRet);
            for (std::string part; std::getline(path, part, '/');) changed += part + "#0/";
        }
        changed += c.column + std::string("#0");
        std::map<std::string, std::string> was = Flat(before[i]);
        std::map<std::string, std::string> now = Flat(after);
        EXPECT_EQ(now[changed], c.value) << changed;
        was.erase(changed);
        now.erase(changed);
        for (const auto& [path, value] : was) {
            const auto at = now.find(path);
            EXPECT_TRUE(at != now.end() && at->second == value)
                << path << ": was \"" << value << "\", now "
                << (at == now.end() ? "absent" : "\"" + at->second + "\"");
        }
        for (const auto& [path, value] : now) {
            EXPECT_TRUE(was.count(path)) << path << ": added \"" << value << "\"";
        }
        const Kind& kind = KindOf(c.kind);
        EXPECT_EQ(
            mirror_.Value("SELECT Status FROM " + mirror_.Table(kind.table) + " WHERE TxnID = ?",
                          {c.key}),
            "DOWNLOADED");
    }

    // No other record of the company changed.
    const std::map<std::string, std::string> sequencesAfter = EditSequences(world_);
    for (const auto& [record, sequence] : sequences) {
        if (std::find(changedRecords.begin(), changedRecords.end(), record) !=
            changedRecords.end()) {
            continue;
        }
        const auto at = sequencesAfter.find(record);
        EXPECT_TRUE(at != sequencesAfter.end() && at->second == sequence) << record;
    }

    // The mirror holds what a fresh load of the company gives.
    std::vector<std::vector<std::vector<std::string>>> held;
    for (const Case& c : cases) held.push_back(MirrorRecord(KindOf(c.kind), c.key));
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.kind) + " " + (c.detail ? c.detail : "header") + " " + c.column);
        const auto loaded = MirrorRecord(KindOf(c.kind), c.key);
        // Loaded anew, not kept as the run left it.
        EXPECT_NE(mirror_.Value("SELECT Status FROM " + mirror_.Table(KindOf(c.kind).table) +
                                    " WHERE TxnID = ?",
                                {c.key}),
                  "DOWNLOADED");
        ASSERT_EQ(held[i].size(), loaded.size());
        for (size_t row = 0; row < loaded.size(); ++row) {
            EXPECT_EQ(held[i][row], loaded[row]) << "row " << row;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerTxnSweepTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
