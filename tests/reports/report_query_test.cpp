// The company's report queries on a generated company: figures checked against sums taken
// straight from the stored records, the response shape, filters, periods and refusals.
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/com/ole_date.h"
#include "platform/company/store/company_store.h"
#include "platform/company/testing/company_generator.h"
#include "tests/reports/report_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvalin::reports::testing {
namespace {

using company::CompanyStore;
using company::StoreStatement;

// Asks a generated company for reports and compares the figures with sums taken from its stored
// records. Records loads and parses the stored side, Rows copies a response into labelled cells,
// and Find and CellCents pick single figures out of them. Money is compared in whole cents,
// rounded because 0.29 times 100 lies just below 29 in binary and would be cut to 28. The cases
// share one company file and must not change it. Each case also reuses one response document, so
// rows are copied out before the next question is asked.
int64_t Cents(const char* text) {
    return int64_t(std::llround(std::strtod(text, nullptr) * 100.0));
}

// One stored record, parsed.
struct Stored {
    std::string kind, id, date, entity;
    // Held by pointer because a pugixml document cannot be copied. Nodes taken from Root() are
    // valid only while this document lives.
    std::shared_ptr<pugi::xml_document> doc;
    pugi::xml_node Root() const { return doc->document_element(); }
};

// Opens the store anew on each call and returns the matches in seq order. The condition is SQL
// text, so callers put the quotes around their own literals.
std::vector<Stored> Records(const std::string& path, const std::string& where) {
    auto store = CompanyStore::Open(path);
    // COALESCE lets a record without a transaction date or an entity read as empty text instead of
    // null.
    StoreStatement st(store->handle(),
                      "SELECT kind, id, COALESCE(txn_date, ''), COALESCE(entity_id, ''), xml FROM "
                      "records WHERE " +
                          where + " ORDER BY seq");
    std::vector<Stored> out;
    while (st.Step()) {
        Stored s;
        s.kind = std::string(st.Text(0));
        s.id = std::string(st.Text(1));
        s.date = std::string(st.Text(2));
        s.entity = std::string(st.Text(3));
        s.doc = std::make_shared<pugi::xml_document>();
        // load_string needs zero-terminated text, which this local copy provides.
        std::string xml(st.Text(4));
        s.doc->load_string(xml.c_str());
        out.push_back(std::move(s));
    }
    return out;
}

// The report's rows: label (column 1) -> cell texts by column number.
struct Row {
    std::string kind;
    std::string rowValue;
    // Keyed by the colID of the response, where column 1 is the label and figures start at 2. A
    // cell the response leaves out has no entry.
    std::map<int, std::string> cells;
};

// Turns the response into plain strings, so the rows outlast the document they came from.
std::vector<Row> Rows(pugi::xml_node rs) {
    std::vector<Row> rows;
    for (pugi::xml_node r : rs.child("ReportRet").child("ReportData").children()) {
        Row row;
        row.kind = r.name();
        row.rowValue = r.child("RowData").attribute("value").value();
        // A text row keeps its value in an attribute of its own, where other rows have a RowData
        // child.
        if (row.kind == "TextRow") row.rowValue = r.attribute("value").value();
        for (pugi::xml_node c : r.children("ColData")) {
            row.cells[c.attribute("colID").as_int()] = c.attribute("value").value();
        }
        rows.push_back(row);
    }
    return rows;
}

// Returns the first row whose kind and label both match exactly, or null. The pointer leads into
// the given vector, so that vector has to outlive it; rows without a label cell are passed over.
const Row* Find(const std::vector<Row>& rows, const std::string& kind, const std::string& label) {
    for (const Row& r : rows) {
        if (r.kind == kind && r.cells.count(1) && r.cells.at(1) == label) return &r;
    }
    return nullptr;
}

// A missing cell counts as zero, so a blank month or aging bucket equals a sum over no records.
int64_t CellCents(const Row& r, int col) {
    auto it = r.cells.find(col);
    return it == r.cells.end() ? 0 : Cents(it->second.c_str());
}

// Both days belong to the period, matching the record conditions that select from the first date
// up to and including the last.
std::string Period(const std::string& from, const std::string& to) {
    return "<ReportPeriod><FromReportDate>" + from + "</FromReportDate><ToReportDate>" + to +
           "</ToReportDate></ReportPeriod>";
}

// The fixed request ID 7 must come back in the response, which the shape case checks. The inner
// text is inserted as it stands, so callers are responsible for the order of its elements.
std::string Summary(const std::string& type, const std::string& inner) {
    return "<GeneralSummaryReportQueryRq requestID=\"7\"><GeneralSummaryReportType>" + type +
           "</GeneralSummaryReportType>" + inner + "</GeneralSummaryReportQueryRq>";
}

// Offers the shared company and maps from its lists. The maps are read from the store again on
// each call, so a case fetches them once, before its loops.
class ReportQueryTest : public ::testing::Test {
  protected:
    const std::string& company = SharedCompany();

    pugi::xml_node Ask(const std::string& request) { return AskReport(company, request, doc_); }

    // Account and item facts taken from the list records.
    std::map<std::string, std::string> AccountTypes() {
        // Keyed by record id, the same value other records give as ListID when they refer to the
        // account.
        std::map<std::string, std::string> types;
        for (const Stored& s : Records(company, "kind = 'Account'")) {
            types[s.id] = s.Root().child_value("AccountType");
        }
        return types;
    }
    std::map<std::string, std::string> AccountNames() {
        std::map<std::string, std::string> names;
        for (const Stored& s : Records(company, "kind = 'Account'"))
            names[s.id] = s.Root().child_value("FullName");
        return names;
    }
    // Maps an item to the account its sales post to. An item with none of these paths gets no
    // entry; a lookup then yields an empty account, whose type is not Income, and its lines stay
    // out of the sums.
    std::map<std::string, std::string> ItemIncomeAccounts() {
        std::map<std::string, std::string> out;
        for (const Stored& s : Records(company, "kind LIKE 'Item%'")) {
            // The first path that exists wins: the item's own income account, then the sales side
            // of an item with two accounts, then a single account.
            for (const char* path :
                 {"IncomeAccountRef/ListID", "SalesAndPurchase/IncomeAccountRef/ListID",
                  "SalesOrPurchase/AccountRef/ListID", "AccountRef/ListID"}) {
                pugi::xml_node n = s.Root().first_element_by_path(path);
                if (n) {
                    out[s.id] = n.text().get();
                    break;
                }
            }
        }
        return out;
    }
    // The account an item's purchases post to: inventory to its asset account, the rest to
    // their expense account or to the one account a sales-or-purchase item has.
    std::map<std::string, std::string> ItemPurchaseAccounts() {
        std::map<std::string, std::string> out;
        for (const Stored& s : Records(company, "kind LIKE 'Item%'")) {
            // Built afresh for each item because inventory items put another path in front.
            std::vector<const char*> paths = {"SalesAndPurchase/ExpenseAccountRef/ListID",
                                              "SalesOrPurchase/AccountRef/ListID",
                                              "COGSAccountRef/ListID", "AccountRef/ListID"};
            // Goes to the front because the first match wins. An inventory item that also names a
            // cost account would otherwise have its purchases counted there.
            if (s.kind == "ItemInventory" || s.kind == "ItemInventoryAssembly")
                paths.insert(paths.begin(), "AssetAccountRef/ListID");
            for (const char* path : paths) {
                pugi::xml_node n = s.Root().first_element_by_path(path);
                if (n) {
                    out[s.id] = n.text().get();
                    break;
                }
            }
        }
        return out;
    }

    // Owns the nodes of the latest answer; the month case goes back to it for the column titles
    // after the rows have been copied.
    pugi::xml_document doc_;
};

// Checks the envelope and the order of the parts without looking at any amount.
TEST_F(ReportQueryTest, ResponseHasThePublishedShape) {
    pugi::xml_node rs = Ask(Summary("ProfitAndLossStandard", Period("2024-01-01", "2024-12-31")));
    ASSERT_STREQ(rs.name(), "GeneralSummaryReportQueryRs");
    EXPECT_STREQ(rs.attribute("requestID").value(), "7");
    EXPECT_STREQ(rs.attribute("statusCode").value(), "0");
    pugi::xml_node ret = rs.child("ReportRet");
    std::vector<std::string> order;
    for (pugi::xml_node c : ret.children()) {
        // Neighbours with the same name collapse into one entry, so two ColDesc elements count
        // once. An element that turned up again later would be listed twice and fail the
        // comparison.
        if (order.empty() || order.back() != c.name()) order.push_back(c.name());
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"ReportTitle", "ReportSubtitle", "ReportBasis", "NumRows",
                                        "NumColumns", "NumColTitleRows", "ColDesc", "ReportData"}));
    // The label and one amount column, since the request asks for no split into columns.
    EXPECT_EQ(ret.child("NumColumns").text().as_int(), 2);
    size_t rows = 0;
    int expected = 1;
    for (pugi::xml_node r : ret.child("ReportData").children()) {
        // Row numbers must start at one and have no gaps.
        EXPECT_EQ(r.attribute("rowNumber").as_int(), expected++);
        ++rows;
    }
    EXPECT_EQ(ret.child("NumRows").text().as_ullong(), rows);
    EXPECT_STREQ(ret.child("ReportData").last_child().name(), "TotalRow");
}

// Adds up income per account and the rent from the lines of the stored transactions, then expects
// the same cents in the report. Lines name items, not income accounts, so the item maps supply the
// account to post to.
TEST_F(ReportQueryTest, ProfitAndLossIncomeAndRentAreTheRecordsSums) {
    const std::string from = "2024-01-01", to = "2024-12-31";
    auto types = AccountTypes();
    auto names = AccountNames();
    auto itemIncome = ItemIncomeAccounts();
    auto itemPurchase = ItemPurchaseAccounts();
    std::map<std::string, int64_t> income;  // by account name
    int64_t rent = 0;
    std::string rentId;
    // Expense lines refer to their account by ListID, so the name has to be turned into an id
    // before the loop.
    for (const auto& [id, name] : names) {
        if (name == "Rent") rentId = id;
    }
    for (const Stored& s :
         Records(company, "txn_date >= '" + from + "' AND txn_date <= '" + to + "'")) {
        // A credit memo takes income back: 100.00 invoiced and 20.00 credited leave 8000 cents.
        int sign = s.kind == "CreditMemo" ? -1 : 1;
        if (s.kind == "Invoice" || s.kind == "SalesReceipt" || s.kind == "CreditMemo") {
            // The line element is named after its transaction, as in InvoiceLineRet.
            const std::string lineName = s.kind + "LineRet";
            for (pugi::xml_node l : s.Root().children(lineName.c_str())) {
                std::string account = itemIncome[l.child("ItemRef").child_value("ListID")];
                // Lines whose item posts to some other type of account are no income, so they are
                // left out of the expected sum.
                if (types[account] == "Income")
                    income[names[account]] += sign * Cents(l.child_value("Amount"));
            }
        } else if (s.kind == "Charge") {
            std::string account = itemIncome[s.Root().child("ItemRef").child_value("ListID")];
            if (types[account] == "Income")
                income[names[account]] += Cents(s.Root().child_value("Amount"));
        }
        // A sales-or-purchase item has one account: its purchases count against that income.
        if (s.kind == "Bill" || s.kind == "Check" || s.kind == "CreditCardCharge" ||
            s.kind == "ItemReceipt" || s.kind == "VendorCredit" || s.kind == "CreditCardCredit") {
            // Buying works against income here: a bill line of 50.00 adds minus 5000 cents, and a
            // vendor or card credit of the same amount adds them back.
            int purchaseSign = s.kind == "VendorCredit" || s.kind == "CreditCardCredit" ? 1 : -1;
            for (pugi::xml_node l : s.Root().children("ItemLineRet")) {
                std::string account = itemPurchase[l.child("ItemRef").child_value("ListID")];
                if (types[account] == "Income")
                    income[names[account]] += purchaseSign * Cents(l.child_value("Amount"));
            }
        }
        if (s.kind == "Bill" || s.kind == "Check" || s.kind == "CreditCardCharge") {
            for (pugi::xml_node l : s.Root().children("ExpenseLineRet")) {
                if (std::string(l.child("AccountRef").child_value("ListID")) == rentId)
                    rent += Cents(l.child_value("Amount"));
            }
        }
    }
    // Without these two checks, data with no sales or no rent would let the comparisons below pass
    // on nothing.
    ASSERT_FALSE(income.empty());
    ASSERT_GT(rent, 0);

    std::vector<Row> rows = Rows(Ask(Summary("ProfitAndLossStandard", Period(from, to))));
    int64_t totalIncome = 0;
    for (const auto& [name, cents] : income) {
        const Row* r = Find(rows, "DataRow", name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_EQ(CellCents(*r, 2), cents) << name;
        // The total is taken from the expected figures, not from the rows found, so the subtotal
        // check also notices an income account in the report that the records do not explain.
        totalIncome += cents;
    }
    ASSERT_NE(Find(rows, "SubtotalRow", "Total Income"), nullptr);
    EXPECT_EQ(CellCents(*Find(rows, "SubtotalRow", "Total Income"), 2), totalIncome);
    ASSERT_NE(Find(rows, "DataRow", "Rent"), nullptr);
    EXPECT_EQ(CellCents(*Find(rows, "DataRow", "Rent"), 2), rent);

    // Net income is income less costs and expenses, other income and expense included.
    auto cell = [&](const char* label) {
        // A section without a subtotal row, such as other income in a company that has none,
        // counts as zero in the net income formula.
        const Row* r = Find(rows, "SubtotalRow", label);
        return r ? CellCents(*r, 2) : 0;
    };
    const Row* net = Find(rows, "TotalRow", "Net Income");
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(CellCents(*net, 2), cell("Total Income") - cell("Total COGS") -
                                      cell("Total Expense") + cell("Total Other Income") -
                                      cell("Total Other Expense"));
}

// Splits the year by month and requires each row to add up across its columns, subtotals and the
// final total included.
TEST_F(ReportQueryTest, MonthColumnsAddUpToTheTotalColumn) {
    std::vector<Row> rows = Rows(Ask(Summary(
        "ProfitAndLossStandard",
        Period("2024-01-01", "2024-12-31") + "<SummarizeColumnsBy>Month</SummarizeColumnsBy>")));
    pugi::xml_node ret = doc_.child("QBXML").child("QBXMLMsgsRs").first_child().child("ReportRet");
    ASSERT_EQ(ret.child("NumColumns").text().as_int(), 14);  // label, 12 months, total
    // ReportData is the last child of the report, so the element before it describes the last
    // column.
    EXPECT_STREQ(ret.last_child().previous_sibling().child("ColTitle").attribute("value").value(),
                 "TOTAL");
    for (const Row& r : rows) {
        // Text rows are headings and carry no figures to add.
        if (r.kind == "TextRow") continue;
        int64_t months = 0;
        for (int c = 2; c <= 13; ++c) months += CellCents(r, c);
        EXPECT_EQ(months, CellCents(r, 14)) << r.cells.at(1);
    }
}

// Sales of a customer are the line amounts of invoices and sales receipts, less those of credit
// memos, plus charges. The other transaction kinds are ignored, even where they name a customer.
TEST_F(ReportQueryTest, SalesByCustomerSummaryIsEachCustomersSales) {
    const std::string from = "2023-01-01", to = "2023-12-31";
    std::map<std::string, std::string> customerNames;
    for (const Stored& s : Records(company, "kind = 'Customer'"))
        customerNames[s.id] = s.Root().child_value("FullName");
    std::map<std::string, int64_t> sales;
    for (const Stored& s :
         Records(company, "txn_date >= '" + from + "' AND txn_date <= '" + to + "'")) {
        // Empty for a record without a customer; the value is used only for the kinds of sale
        // below.
        std::string customer = s.Root().child("CustomerRef").child_value("ListID");
        if (s.kind == "Invoice" || s.kind == "SalesReceipt" || s.kind == "CreditMemo") {
            int sign = s.kind == "CreditMemo" ? -1 : 1;
            const std::string lineName = s.kind + "LineRet";
            for (pugi::xml_node l : s.Root().children(lineName.c_str()))
                sales[customerNames[customer]] += sign * Cents(l.child_value("Amount"));
        } else if (s.kind == "Charge") {
            sales[customerNames[customer]] += Cents(s.Root().child_value("Amount"));
        }
    }
    ASSERT_GT(sales.size(), 3u);

    std::vector<Row> rows = Rows(Ask(Summary("SalesByCustomerSummary", Period(from, to))));
    int64_t total = 0;
    size_t dataRows = 0;
    for (const Row& r : rows) {
        if (r.kind != "DataRow") continue;
        ++dataRows;
        // Tested before the lookup because operator[] would insert an unknown name with zero and
        // change the size that is compared after the loop.
        ASSERT_TRUE(sales.count(r.cells.at(1))) << r.cells.at(1);
        EXPECT_EQ(CellCents(r, 2), sales[r.cells.at(1)]) << r.cells.at(1);
        total += CellCents(r, 2);
    }
    // The loop only checks from the report towards the records. Equal counts close the other
    // direction, a customer with sales but no row.
    EXPECT_EQ(dataRows, sales.size());
    const Row* t = Find(rows, "TotalRow", "TOTAL");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(CellCents(*t, 2), total);
}

// Rebuilds the aging from the open balances: each document is put in a bucket by the days between
// its due date and the closing date, and the report has to show the same cents per customer and
// bucket.
TEST_F(ReportQueryTest, ReceivablesAgingMatchesOpenBalancesAndDueDates) {
    const std::string asOf = "2024-12-31";
    std::map<std::string, std::string> customerNames;
    for (const Stored& s : Records(company, "kind = 'Customer'"))
        customerNames[s.id] = s.Root().child_value("FullName");
    auto days = [&](const std::string& due) {
        // Positive when overdue: 1 December gives 30 days on 31 December, and 15 January of the
        // next year gives minus 15. The parsed dates are dereferenced, so both texts have to be
        // valid.
        return int(std::llround(com::OleDate::ParseIso(asOf)->Linear() -
                                com::OleDate::ParseIso(due)->Linear()));
    };
    // Bucket 0 is not yet overdue, followed by 1 to 30, 31 to 60, 61 to 90 and everything above.
    // Day 30 still falls in bucket 1 and day 31 in bucket 2.
    auto bucket = [](int d) { return d <= 0 ? 0 : d <= 30 ? 1 : d <= 60 ? 2 : d <= 90 ? 3 : 4; };
    std::map<std::string, std::array<int64_t, 5>> expected;
    for (const Stored& s :
         Records(company,
                 "kind IN ('Invoice', 'Charge', 'CreditMemo') AND txn_date <= '" + asOf + "'")) {
        pugi::xml_node r = s.Root();
        // The unused part of a credit lowers what the customer owes, so it enters its bucket with
        // a minus sign.
        int64_t open = s.kind == "CreditMemo" ? -Cents(r.child_value("CreditRemaining"))
                                              : Cents(r.child_value("BalanceRemaining"));
        // Settled documents must not create a map entry, because the number of entries is compared
        // with the number of customer rows.
        if (open == 0) continue;
        // A document without a due date ages from its transaction date.
        std::string due = r.child("DueDate") ? r.child_value("DueDate") : r.child_value("TxnDate");
        // A customer seen for the first time starts with five zeros, since operator[]
        // value-initialises the new array.
        expected[customerNames[r.child("CustomerRef").child_value("ListID")]]
                [size_t(bucket(days(due)))] += open;
    }
    ASSERT_GT(expected.size(), 2u);

    // The start of this period does not cut off older documents: the expected sums take all that
    // were open, however early their date.
    std::vector<Row> rows =
        Rows(Ask("<AgingReportQueryRq><AgingReportType>ARAgingSummary</AgingReportType>" +
                 Period("2024-01-01", asOf) + "</AgingReportQueryRq>"));
    std::array<int64_t, 5> totals{};
    size_t dataRows = 0;
    for (const Row& r : rows) {
        if (r.kind != "DataRow") continue;
        ++dataRows;
        ASSERT_TRUE(expected.count(r.cells.at(1))) << r.cells.at(1);
        const auto& want = expected[r.cells.at(1)];
        int64_t sum = 0;
        for (size_t b = 0; b < 5; ++b) {
            // Bucket b stands in column b + 2, after the label, which puts the five buckets in
            // columns 2 to 6 and the customer's total in column 7.
            EXPECT_EQ(CellCents(r, int(b) + 2), want[b]) << r.cells.at(1) << " bucket " << b;
            sum += want[b];
            totals[b] += want[b];
        }
        EXPECT_EQ(CellCents(r, 7), sum);
    }
    EXPECT_EQ(dataRows, expected.size());
    const Row* t = Find(rows, "TotalRow", "TOTAL");
    ASSERT_NE(t, nullptr);
    for (size_t b = 0; b < 5; ++b) EXPECT_EQ(CellCents(*t, int(b) + 2), totals[b]);
}

// Takes the count and the sum of one quarter from the store's summaries, then expects the same
// number of data rows, the same sum and ascending dates.
TEST_F(ReportQueryTest, TransactionListByDateListsEveryTransactionOfThePeriod) {
    const std::string from = "2024-01-01", to = "2024-03-31";
    auto store = CompanyStore::Open(company);
    // One result row per seq, so the loop can count records. Payments waiting for deposit are left
    // out here because the report does not list them as transactions of their own.
    StoreStatement st(
        store->handle(),
        "SELECT COUNT(*), summary_xml FROM records WHERE txn_date >= ?1 AND txn_date <= ?2 "
        "AND kind <> 'ReceivePaymentToDeposit' GROUP BY seq");
    st.Bind(1, from);
    st.Bind(2, to);
    int64_t count = 0, amount = 0;
    while (st.Step()) {
        ++count;
        std::string summary(st.Text(1));
        size_t a = summary.find("<Amount>");
        // The opening tag is 8 characters long, so parsing starts at the number and stops at the
        // closing tag. A record without an amount adds nothing but is still counted as a listed
        // transaction.
        if (a != std::string::npos) amount += Cents(summary.c_str() + a + 8);
    }
    ASSERT_GT(count, 20);

    pugi::xml_node rs =
        Ask("<GeneralDetailReportQueryRq><GeneralDetailReportType>TxnListByDate</"
            "GeneralDetailReportType>" +
            Period(from, to) + "</GeneralDetailReportQueryRq>");
    std::vector<Row> rows = Rows(rs);
    int64_t listed = 0, sum = 0;
    std::string lastDate;
    for (const Row& r : rows) {
        if (r.kind != "DataRow") continue;
        ++listed;
        sum += CellCents(r, 9);  // blank, type, date, num, name, memo, account, split, amount
        // Dates written year first compare correctly as text, and the empty start value comes
        // before any of them. Equal dates are allowed.
        EXPECT_LE(lastDate, r.cells.at(3));
        lastDate = r.cells.at(3);
    }
    EXPECT_EQ(listed, count);
    EXPECT_EQ(sum, amount);
    EXPECT_EQ(CellCents(*Find(rows, "TotalRow", "TOTAL"), 9), amount);
}

// Tests the double-entry rule at an early date and at a late one. An imbalance that builds up over
// time shows at the second date even if the first still agrees.
TEST_F(ReportQueryTest, BalanceSheetBalancesAndTrialBalanceAgrees) {
    for (const std::string asOf : {"2022-06-30", "2024-12-31"}) {
        std::vector<Row> rows =
            Rows(Ask(Summary("BalanceSheetStandard", Period("2022-01-01", asOf))));
        const Row* assets = Find(rows, "SubtotalRow", "TOTAL ASSETS");
        const Row* both = Find(rows, "TotalRow", "TOTAL LIABILITIES & EQUITY");
        ASSERT_TRUE(assets && both);
        // Empty books would balance as well, so the total must not be zero.
        EXPECT_NE(CellCents(*assets, 2), 0);
        EXPECT_EQ(CellCents(*assets, 2), CellCents(*both, 2)) << asOf;

        // Column 2 holds the debits and column 3 the credits, and their totals have to be equal.
        std::vector<Row> tb = Rows(Ask(Summary("TrialBalance", Period("2022-01-01", asOf))));
        const Row* total = Find(tb, "TotalRow", "TOTAL");
        ASSERT_NE(total, nullptr);
        EXPECT_GT(CellCents(*total, 2), 0);
        EXPECT_EQ(CellCents(*total, 2), CellCents(*total, 3)) << asOf;
    }
}

// Builds a small Canadian company of its own, because the shared one cannot be changed. The fixed
// seed and size keep the generated books repeatable, and the file goes into a temporary directory.
TEST_F(ReportQueryTest, CanadianBooksBalanceToo) {
    corvalin::testing::TempDir dir;
    std::string path = dir.file("ca.qbc").string();
    company::GeneratorOptions o;
    o.size = 300;
    o.seed = 5;
    o.edition = qbxml::Edition::Canada;
    company::GenerateCompany(path, o);
    pugi::xml_document d;
    std::vector<Row> rows = Rows(
        AskReport(path, Summary("BalanceSheetStandard", Period("2024-01-01", "2024-12-31")), d));
    const Row* assets = Find(rows, "SubtotalRow", "TOTAL ASSETS");
    const Row* both = Find(rows, "TotalRow", "TOTAL LIABILITIES & EQUITY");
    ASSERT_TRUE(assets && both);
    EXPECT_EQ(CellCents(*assets, 2), CellCents(*both, 2));
    pugi::xml_document p;
    std::vector<Row> pl = Rows(
        AskReport(path, Summary("ProfitAndLossStandard", Period("2024-01-01", "2024-12-31")), p));
    // For this report it is enough that it is computed through to its last line.
    ASSERT_NE(Find(pl, "TotalRow", "Net Income"), nullptr);
}

// Finds a customer that has jobs, collects the full names of the whole family from the list, and
// then allows only those names in the filtered report.
TEST_F(ReportQueryTest, NameFilterWithChildrenKeepsTheCustomerAndItsJobs) {
    std::string parentName;
    std::set<std::string> family;
    auto customers = Records(company, "kind = 'Customer'");
    for (const Stored& s : customers) {
        std::string full = s.Root().child_value("FullName");
        // A colon parts a customer from its job, so the name Smith:Kitchen shows that Smith is a
        // customer with at least one job.
        if (full.find(':') != std::string::npos) {
            parentName = full.substr(0, full.find(':'));
            break;
        }
    }
    ASSERT_FALSE(parentName.empty());
    for (const Stored& s : customers) {
        std::string full = s.Root().child_value("FullName");
        // The colon belongs to the prefix; without it, the parent Smith would also take in
        // Smithson. Searching backwards from position 0 accepts a match at the very start only.
        if (full == parentName || full.rfind(parentName + ":", 0) == 0) family.insert(full);
    }
    std::vector<Row> rows = Rows(Ask(Summary(
        "SalesByCustomerSummary", "<ReportEntityFilter><FullNameWithChildren>" + parentName +
                                      "</FullNameWithChildren></ReportEntityFilter>")));
    size_t dataRows = 0;
    for (const Row& r : rows) {
        if (r.kind != "DataRow") continue;
        ++dataRows;
        EXPECT_TRUE(family.count(r.cells.at(1))) << r.cells.at(1);
    }
    // Family members without sales need no row, so the loop checks one direction only. This line
    // makes sure that it checked at least one.
    EXPECT_GT(dataRows, 0u);

    pugi::xml_node rs =
        Ask(Summary("SalesByCustomerSummary",
                    "<ReportEntityFilter><FullName>Nobody At All</FullName></ReportEntityFilter>"));
    // A name that no list holds is refused with an error status instead of being answered by an
    // empty report.
    EXPECT_STREQ(rs.attribute("statusCode").value(), "3120");
    EXPECT_STREQ(rs.attribute("statusSeverity").value(), "Error");
    EXPECT_FALSE(rs.child("ReportRet"));
}

// Asks the same quarter once by macro and once by dates. The answers agree only if the macro is
// resolved from the time set in the company and not from the machine's date.
TEST_F(ReportQueryTest, DateMacroIsTakenOnTheCompanysClock) {
    corvalin::testing::TempDir dir;
    std::filesystem::path copy = dir.file("copy.qbc");
    // Works on a copy because fixing the time in the shared company would affect the other cases.
    std::filesystem::copy_file(company, copy);
    {
        // The inner scope lets go of the store before the two reports open the copy by its path.
        auto store = CompanyStore::Open(copy.string());
        store->SetFixedNow(com::OleDate::FromCivil(2024, 5, 20));
    }
    pugi::xml_document a, b;
    // Seen from 20 May 2024 the last quarter runs from 1 January to 31 March, the very dates of
    // the second request.
    pugi::xml_node byMacro = AskReport(
        copy.string(),
        Summary("SalesByItemSummary", "<ReportDateMacro>LastQuarter</ReportDateMacro>"), a);
    pugi::xml_node byDates = AskReport(
        copy.string(), Summary("SalesByItemSummary", Period("2024-01-01", "2024-03-31")), b);
    EXPECT_EQ(Rows(byMacro).size(), Rows(byDates).size());
    // Compares all cells of the last row, so the totals have to agree and not just the number of
    // rows.
    EXPECT_EQ(Rows(byMacro).back().cells, Rows(byDates).back().cells);
    EXPECT_STREQ(byMacro.child("ReportRet").child_value("ReportSubtitle"),
                 "January 1, 2024 through March 31, 2024");
}

// Collects which kinds of row occur at each level. SummaryOnly drops the data rows,
// AllExceptSummary drops subtotals and the total, and the headings stay at all three levels.
TEST_F(ReportQueryTest, DetailLevelsKeepTheirRows) {
    auto kinds = [&](const std::string& level) {
        std::set<std::string> k;
        for (const Row& r :
             Rows(Ask(Summary("ProfitAndLossStandard", Period("2024-01-01", "2024-12-31") +
                                                           "<ReportDetailLevelFilter>" + level +
                                                           "</ReportDetailLevelFilter>"))))
            k.insert(r.kind);
        return k;
    };
    EXPECT_EQ(kinds("All"),
              (std::set<std::string>{"TextRow", "DataRow", "SubtotalRow", "TotalRow"}));
    EXPECT_EQ(kinds("SummaryOnly"), (std::set<std::string>{"TextRow", "SubtotalRow", "TotalRow"}));
    EXPECT_EQ(kinds("AllExceptSummary"), (std::set<std::string>{"TextRow", "DataRow"}));
}

// The requests can be parsed but ask for something the company does not answer. Each must come
// back as an error with its own code and without a report body, so a caller never mistakes a
// refusal for empty figures.
TEST_F(ReportQueryTest, RefusalsCarryTheirStatus) {
    struct Case {
        std::string request;
        int code;
        std::string messageStart;
    };
    // In the column case Aging comes first and is accepted, so the message has to single out the
    // second column, WageBase.
    const Case cases[] = {
        // The company keeps no budgets: no figures are made up.
        {"<BudgetSummaryReportQueryRq><BudgetSummaryReportType>ProfitAndLossBudgetOverview</"
         "BudgetSummaryReportType>"
         "<FiscalYear>2024</FiscalYear></BudgetSummaryReportQueryRq>",
         3250, "The report"},
        {"<PayrollSummaryReportQueryRq><PayrollSummaryReportType>PayrollSummary</"
         "PayrollSummaryReportType>"
         "</PayrollSummaryReportQueryRq>",
         3250, "The report"},
        {"<GeneralDetailReportQueryRq><GeneralDetailReportType>TxnListByDate</"
         "GeneralDetailReportType>"
         "<IncludeColumn>Aging</IncludeColumn><IncludeColumn>WageBase</IncludeColumn></"
         "GeneralDetailReportQueryRq>",
         3110, "Invalid column value \"WageBase\""},
        {Summary("ProfitAndLossStandard", "<SummarizeColumnsBy>Payee</SummarizeColumnsBy>"), 3151,
         "Not supported in this report: SummarizeColumnsBy"},
        {Summary("ProfitAndLossStandard", Period("2024-02-01", "2024-01-01")), 3030,
         "Invalid date range"},
    };
    for (const Case& c : cases) {
        pugi::xml_node rs = Ask(c.request);
        EXPECT_EQ(rs.attribute("statusCode").as_int(), c.code) << c.request;
        EXPECT_STREQ(rs.attribute("statusSeverity").value(), "Error");
        // rfind with start 0 yields 0 exactly when the message begins with the expected text, so
        // the rest of the wording may vary.
        EXPECT_EQ(std::string(rs.attribute("statusMessage").value()).rfind(c.messageStart, 0), 0u)
            << rs.attribute("statusMessage").value();
        EXPECT_FALSE(rs.child("ReportRet"));
    }
    // The picker reads the option's name from the 31st character of a 3151 message.
    pugi::xml_node rs =
        Ask(Summary("ProfitAndLossStandard", "<SummarizeColumnsBy>Payee</SummarizeColumnsBy>"));
    // The words up to and including the colon and the space after it take 30 characters, so index
    // 30 is the first letter of the option's name.
    EXPECT_EQ(std::string(rs.attribute("statusMessage").value()).substr(30, 4), "Summ");
}

// Covers many reports broadly, checking that each is computed and closes with a total row. The
// amounts themselves are left to the narrower cases above.
TEST_F(ReportQueryTest, EveryComputedReportAnswersAndEndsWithItsTotal) {
    const std::pair<const char*, const char*> reports[] = {
        {"GeneralSummary", "ProfitAndLossByClass"},
        {"GeneralSummary", "ProfitAndLossByJob"},
        {"GeneralSummary", "BalanceSheetSummary"},
        {"GeneralSummary", "SalesByRepSummary"},
        {"GeneralSummary", "PurchaseByVendorSummary"},
        {"GeneralSummary", "PurchaseByItemSummary"},
        {"GeneralSummary", "CustomerBalanceSummary"},
        {"GeneralSummary", "VendorBalanceSummary"},
        {"GeneralSummary", "IncomeByCustomerSummary"},
        {"GeneralSummary", "ExpenseByVendorSummary"},
        {"GeneralDetail", "TxnListByCustomer"},
        {"GeneralDetail", "TxnListByVendor"},
        {"GeneralDetail", "GeneralLedger"},
        {"GeneralDetail", "Journal"},
        {"GeneralDetail", "ProfitAndLossDetail"},
        {"GeneralDetail", "SalesByCustomerDetail"},
        {"GeneralDetail", "SalesByItemDetail"},
        {"GeneralDetail", "SalesByRepDetail"},
        {"GeneralDetail", "PurchaseByVendorDetail"},
        {"GeneralDetail", "PurchaseByItemDetail"},
        {"GeneralDetail", "IncomeByCustomerDetail"},
        {"GeneralDetail", "ExpenseByVendorDetail"},
        {"GeneralDetail", "OpenInvoices"},
        {"GeneralDetail", "UnpaidBillsDetail"},
        {"GeneralDetail", "CustomerBalanceDetail"},
        {"GeneralDetail", "VendorBalanceDetail"},
        {"Aging", "APAgingSummary"},
        {"Aging", "ARAgingDetail"},
        {"Aging", "APAgingDetail"},
        {"Job", "JobProfitabilitySummary"},
        {"Time", "TimeByName"},
        {"Time", "TimeByJobSummary"},
        {"Time", "TimeByItem"},
        {"Time", "TimeByJobDetail"},
    };
    for (const auto& [family, type] : reports) {
        std::string f = family;
        // The family word builds the names of both the query and its type element: GeneralDetail
        // with Journal gives a GeneralDetailReportQueryRq holding a GeneralDetailReportType of
        // Journal.
        std::string request = "<" + f + "ReportQueryRq><" + f + "ReportType>" + type + "</" + f +
                              "ReportType>" + Period("2024-01-01", "2024-06-30") + "</" + f +
                              "ReportQueryRq>";
        pugi::xml_node rs = Ask(request);
        // Stops at the first report that fails and names it, along with the company's message.
        ASSERT_STREQ(rs.attribute("statusCode").value(), "0")
            << type << ": " << rs.attribute("statusMessage").value();
        std::vector<Row> rows = Rows(rs);
        ASSERT_FALSE(rows.empty()) << type;
        EXPECT_EQ(rows.back().kind, "TotalRow") << type;
        // A lone heading with its total would make two rows, so more than two are needed to show
        // that the report has content.
        EXPECT_GT(rows.size(), 2u) << type;
    }
    // Custom reports take their rows and columns from the request.
    pugi::xml_node custom =
        Ask("<CustomSummaryReportQueryRq><CustomSummaryReportType>CustomSummary</"
            "CustomSummaryReportType>" +
            Period("2024-01-01", "2024-12-31") +
            "<SummarizeColumnsBy>Quarter</SummarizeColumnsBy><SummarizeRowsBy>Customer</"
            "SummarizeRowsBy>"
            "</CustomSummaryReportQueryRq>");
    ASSERT_STREQ(custom.attribute("statusCode").value(), "0")
        << custom.attribute("statusMessage").value();
    // The label, four quarters and the total make six columns.
    EXPECT_EQ(custom.child("ReportRet").child("NumColumns").text().as_int(), 6);
    pugi::xml_node detail =
        Ask("<CustomDetailReportQueryRq><CustomDetailReportType>CustomTxnDetail</"
            "CustomDetailReportType>" +
            Period("2024-01-01", "2024-01-31") +
            "<SummarizeRowsBy>Account</SummarizeRowsBy><IncludeColumn>Date</IncludeColumn>"
            "<IncludeColumn>Debit</IncludeColumn><IncludeColumn>Credit</IncludeColumn></"
            "CustomDetailReportQueryRq>");
    ASSERT_STREQ(detail.attribute("statusCode").value(), "0")
        << detail.attribute("statusMessage").value();
    // The requested columns follow the label in column 1, so Date is column 2, Debit column 3 and
    // Credit column 4.
    std::vector<Row> rows = Rows(detail);
    // Debits and credits of every posting of the month balance.
    EXPECT_EQ(CellCents(rows.back(), 3), CellCents(rows.back(), 4));
    // Two empty totals would also be equal, so the month must contain at least some postings.
    EXPECT_GT(CellCents(rows.back(), 3), 0);
}

}  // namespace
}  // namespace corvalin::reports::testing
