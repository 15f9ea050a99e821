/*
 * Turns the records of a company store into an in-memory double-entry ledger. The constructor
 * first loads accounts, classes, sales reps, entities and items into maps keyed by list id, then
 * walks the dated transactions and gives them signed postings in cents, debits positive and
 * credits negative. The second step depends on the first, since it resolves accounts through the
 * item map and the name-sorted account list. Documents that can stay unpaid also keep an original
 * amount and dated payments, from which OpenOn works out the balance on a given day. The remaining
 * methods look things up in the loaded maps.
 */
#include "platform/company/reports/report_ledger.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <pugixml.hpp>

#include "platform/company/kind_catalog.h"
#include "platform/company/store/record_xml.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::company {

namespace {

// Returns a copy, because the node's text belongs to a document that the loaders reuse for the
// next record. A missing node gives an empty string, since pugixml hands out null nodes whose text
// is "".
std::string Text(pugi::xml_node n) {
    return n.text().get();
}

std::string RefId(pugi::xml_node parent, const char* ref) {
    return Text(parent.child(ref).child("ListID"));
}

// Missing and unreadable amounts both come back as 0, so a caller that must tell "absent" from
// "zero" has to test the node itself, as the Charge branch does with BalanceRemaining.
int64_t Cents(pugi::xml_node n) {
    return ParseCents(n.text().get()).value_or(0);
}

double Number(pugi::xml_node n) {
    const char* t = n.text().get();
    return *t ? std::strtod(t, nullptr) : 0.0;
}

// Hours of an ISO duration "PT8H15M" (or "PT8H15M0S").
double Hours(std::string_view d) {
    // Adds up number and unit pairs: "PT8H15M" gives 8 + 15 / 60 = 8.25. Reading starts after the
    // 'T' because an 'M' before it would mean months, not minutes. Text without a 'T' counts as 0
    // hours.
    double hours = 0;
    size_t i = d.find('T');
    if (i == std::string_view::npos) return 0;
    double value = 0;
    bool have = false;
    for (size_t p = i + 1; p < d.size(); ++p) {
        char c = d[p];
        if ((c >= '0' && c <= '9') || c == '.') {
            size_t start = p;
            while (p < d.size() && ((d[p] >= '0' && d[p] <= '9') || d[p] == '.')) ++p;
            value = std::strtod(std::string(d.substr(start, p - start)).c_str(), nullptr);
            have = true;
            // The inner loop stops one past the number, and the for loop is about to advance
            // again; without this step back the unit letter would be skipped and the value lost.
            --p;
        } else if (have) {
            if (c == 'H') hours += value;
            if (c == 'M') hours += value / 60.0;
            if (c == 'S') hours += value / 3600.0;
            // The number is used up by its unit, so a further letter with no digits before it adds
            // nothing.
            have = false;
        }
    }
    return hours;
}

// The item lines of a document: its "...LineRet" children and the lines inside its
// "...LineGroupRet" children.
template <class Fn>
void ForEachLine(pugi::xml_node txn, std::string_view lineName, Fn fn) {
    // Lines are visited in document order. The group element itself is not passed to fn, only the
    // matching lines in it, so a total stored on the group is not counted on top of its members.
    // Groups are searched one level deep.
    for (pugi::xml_node c : txn.children()) {
        std::string_view n = c.name();
        if (n == lineName) {
            fn(c);
        } else if (n.ends_with("LineGroupRet")) {
            for (pugi::xml_node inner : c.children()) {
                if (std::string_view(inner.name()) == lineName) fn(inner);
            }
        }
    }
}

// Keep this in step with the kinds named in the LoadLists query: a kind added just here is not
// fetched, and one added just there finds no branch to store it.
const std::vector<std::string>& EntityKindsRead() {
    static const std::vector<std::string> kKinds = {"Customer", "Vendor", "Employee", "OtherName"};
    return kKinds;
}

// The query in LoadLists selects items with LIKE 'Item%', which is wider than the item catalog: it
// also matches the transaction kind ItemReceipt. This check against the catalog decides what is
// stored as an item.
bool IsItemKind(std::string_view kind) {
    for (const auto& k : ItemKinds()) {
        if (k == kind) return true;
    }
    return false;
}

}  // namespace

std::optional<int64_t> ParseCents(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // Blank text is "no amount" rather than zero; the caller chooses what that means, and most
    // here turn it into 0 with value_or.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    std::string s(text);
    double v = std::strtod(s.c_str(), &end);
    // The whole text must be a number. "12.34" parses to the end, while "12.34 USD" stops at the
    // blank and is refused instead of being read as 12.34.
    if (!end || *end != '\0') return std::nullopt;
    // No record holds an amount this large: it is not read as one (nor rounded past the
    // range of whole cents).
    if (!std::isfinite(v) || std::fabs(v) >= qbxml::kLargestNumber) return std::nullopt;
    // Rounds instead of truncating because most decimal fractions are inexact in binary: 0.29 *
    // 100.0 comes out just under 29 and a plain cast would give 28 cents.
    return int64_t(std::llround(v * 100.0));
}

std::string CentsText(int64_t cents) {
    bool negative = cents < 0;
    // Adding 1 before negating and again afterwards keeps the smallest int64_t from overflowing,
    // as its magnitude does not fit the signed type. For -5 this gives -(-4) + 1 = 5, which ends
    // up as "-0.05".
    uint64_t a = negative ? uint64_t(-(cents + 1)) + 1 : uint64_t(cents);
    std::string out = std::to_string(a / 100) + ".";
    uint64_t frac = a % 100;
    // Both digits are written separately so that the leading zero survives: 1205 cents is "12.05",
    // not "12.5".
    out += char('0' + frac / 10);
    out += char('0' + frac % 10);
    return negative ? "-" + out : out;
}

// These type tests are exact, case-sensitive matches on the stored account type. AccountOr also
// uses this one to choose between the two uncategorized accounts.
bool IsIncomeType(std::string_view t) {
    return t == "Income" || t == "OtherIncome";
}
// Cost of goods sold counts as an expense here, so IsProfitAndLossType covers it as well.
bool IsExpenseType(std::string_view t) {
    return t == "CostOfGoodsSold" || t == "Expense" || t == "OtherExpense";
}
bool IsProfitAndLossType(std::string_view t) {
    return IsIncomeType(t) || IsExpenseType(t);
}
bool IsAssetType(std::string_view t) {
    return t == "Bank" || t == "AccountsReceivable" || t == "OtherCurrentAsset" ||
           t == "FixedAsset" || t == "OtherAsset";
}
bool IsLiabilityType(std::string_view t) {
    return t == "AccountsPayable" || t == "CreditCard" || t == "OtherCurrentLiability" ||
           t == "LongTermLiability";
}

int64_t LedgerTxn::OpenOn(std::string_view asOf) const {
    // Kinds that leave nothing to settle, such as sales receipts and checks, keep OpenSide::None
    // and are open for 0 on any date.
    if (side == OpenSide::None) return 0;
    // Dates are compared as text, so asOf must have the same year-first form as the stored dates.
    // An empty asOf means no cut-off: the document and its linked payments all count.
    if (!asOf.empty() && date > asOf) return 0;
    int64_t open;
    if (fixedOpen) {
        // A balance recorded on the transaction itself takes the place of the calculation; it has
        // no history, so it is the same for any asOf on or after the transaction date.
        open = *fixedOpen;
    } else {
        // Payments dated after asOf have not happened yet for this view. An invoice of 10800 cents
        // with 3000 paid on 10 January and 2000 on 5 February is open for 7800 on 31 January and
        // for 5800 with no cut-off.
        open = original;
        for (const LinkedAmount& l : linked) {
            if (asOf.empty() || l.date <= asOf) open -= l.cents;
        }
    }
    // Credits reduce what is owed, so they come back negative and a plain sum over one side nets
    // them against invoices or bills.
    return credit ? -open : open;
}

Ledger::Ledger(CompanyStore& store, std::string_view lastDate) {
    // The lists must be loaded first. LoadTxns reads items, entities and special accounts while it
    // builds postings, and with empty maps the amounts would land in fallback accounts.
    LoadLists(store);
    LoadTxns(store, lastDate);
}

void Ledger::AddAccount(LedgerAccount a) {
    // The id is copied before the move because a.id is emptied or unspecified afterwards. Adding
    // an id that is already present replaces the earlier account.
    std::string id = a.id;
    accounts_[id] = std::move(a);
}

void Ledger::LoadLists(CompanyStore& store) {
    StoreStatement st(store.handle(),
                      "SELECT kind, id, name, parent_id, subtype, is_active, xml FROM records "
                      "WHERE kind = 'Account' OR kind = 'Class' OR kind = 'SalesRep' OR kind IN "
                      "('Customer', 'Vendor', 'Employee', 'OtherName') OR kind LIKE 'Item%'");
    pugi::xml_document doc;
    while (st.Step()) {
        std::string kind(st.Text(0));
        std::string id(st.Text(1));
        std::string name(st.Text(2));
        std::string parent = st.IsNull(3) ? "" : std::string(st.Text(3));
        std::string subtype = st.IsNull(4) ? "" : std::string(st.Text(4));
        bool active = st.Int(5) != 0;
        std::string_view xmlText = st.Text(6);
        if (kind == "Account") {
            LedgerAccount a;
            a.id = id;
            a.name = name;
            a.type = subtype;
            a.parentId = parent;
            a.active = active;
            a.special = ChildText(xmlText, "SpecialAccountType");
            a.number = ChildText(xmlText, "AccountNumber");
            // The subtype column wins; the XML is consulted when the column is null or empty.
            if (a.type.empty()) a.type = ChildText(xmlText, "AccountType");
            AddAccount(std::move(a));
        } else if (kind == "Class") {
            classes_[id] = LedgerClass{id, name, parent};
        } else if (kind == "SalesRep") {
            salesReps_[id] = name;
        } else if (std::find(EntityKindsRead().begin(), EntityKindsRead().end(), kind) !=
                   EntityKindsRead().end()) {
            LedgerEntity e;
            e.id = id;
            e.name = name;
            e.kind = kind;
            e.parentId = parent;
            e.active = active;
            e.salesRepId = ChildText(xmlText, "SalesRepRef/ListID");
            entities_[id] = std::move(e);
        } else if (IsItemKind(kind)) {
            // An item whose XML does not parse is left out of the map. Document lines that refer
            // to it still load, but post to the uncategorized accounts.
            if (!doc.load_buffer(xmlText.data(), xmlText.size())) continue;
            pugi::xml_node r = doc.document_element();
            LedgerItem it;
            it.id = id;
            it.name = name;
            it.kind = kind;
            it.parentId = parent;
            it.active = active;
            // Item kinds keep their income account in different places, so the paths are tried in
            // order and the first one with a list id wins. The plain AccountRef comes last as the
            // most general.
            for (const char* path : {"IncomeAccountRef", "SalesAndPurchase/IncomeAccountRef",
                                     "SalesOrPurchase/AccountRef", "AccountRef"}) {
                std::string v = Text(r.first_element_by_path(path).child("ListID"));
                if (!v.empty()) {
                    it.saleAccount = v;
                    break;
                }
            }
            // Same first-match search for the purchase side. SalesOrPurchase/AccountRef and
            // AccountRef occur in both lists, so an item with a single account uses it for selling
            // and for buying.
            std::vector<const char*> purchase = {"SalesAndPurchase/ExpenseAccountRef",
                                                 "SalesOrPurchase/AccountRef", "COGSAccountRef",
                                                 "AccountRef"};
            // Buying stock or a fixed asset raises an asset rather than a cost, so the asset
            // account is tried ahead of the others. An inventory item with both an asset and a
            // COGS account therefore gets the asset account.
            if (kind == "ItemInventory" || kind == "ItemInventoryAssembly" ||
                kind == "ItemFixedAsset") {
                purchase.insert(purchase.begin(), "AssetAccountRef");
            }
            for (const char* path : purchase) {
                std::string v = Text(r.first_element_by_path(path).child("ListID"));
                if (!v.empty()) {
                    it.purchaseAccount = v;
                    break;
                }
            }
            items_[id] = std::move(it);
        }
    }
    // These two built-in accounts make the fallback ids resolvable through Account() like real
    // ones. They also guarantee that a search for an "Income" or "Expense" account finds
    // something.
    AddAccount(LedgerAccount{std::string(kUncategorizedIncome), "Uncategorized Income", "Income",
                             "", "", "", true});
    AddAccount(LedgerAccount{std::string(kUncategorizedExpense), "Uncategorized Expenses",
                             "Expense", "", "", "", true});
    // Built after the last AddAccount, because it holds pointers to the stored accounts and an
    // account added later would be missing. SpecialAccount searches this list, so it finds nothing
    // before this point.
    for (const auto& [id, a] : accounts_) accountsByName_.push_back(&a);
    std::sort(accountsByName_.begin(), accountsByName_.end(),
              [](const LedgerAccount* a, const LedgerAccount* b) { return a->name < b->name; });
    // Sales tax items post to the sales tax liability.
    std::string salesTax = SpecialAccount("SalesTaxPayable");
    // An item that already names an account keeps it. If the company has no sales tax account,
    // salesTax is empty and these items fall through to Uncategorized Income when a line is
    // posted.
    for (auto& [id, it] : items_) {
        if ((it.kind == "ItemSalesTax" || it.kind == "ItemSalesTaxGroup") && it.saleAccount.empty())
            it.saleAccount = salesTax;
    }
}

// Picks the account for a posting in falling order of certainty: the referenced id if it is known,
// the company's special account, the first account by name of the fallback type, the unknown id
// itself, and last an uncategorized account. Callers thus get a non-empty id to post to.
std::string Ledger::AccountOr(std::string_view id, std::string_view special,
                              std::string_view fallbackType) {
    if (!id.empty() && accounts_.count(std::string(id))) return std::string(id);
    // An empty name must not reach SpecialAccount: it would match the first ordinary account,
    // since those have an empty special field.
    std::string s = special.empty() ? std::string() : SpecialAccount(special);
    if (!s.empty()) return s;
    for (const auto* a : accountsByName_) {
        if (a->type == fallbackType) return a->id;
    }
    // No such account in the company: keep the id so the amounts stay together.
    if (!id.empty()) return std::string(id);
    return std::string(IsIncomeType(fallbackType) ? kUncategorizedIncome : kUncategorizedExpense);
}

// Searches in name order, so if several accounts carry the same special type the first by name is
// used. Returns an empty string when there is none.
std::string Ledger::SpecialAccount(std::string_view special) const {
    for (const auto* a : accountsByName_) {
        if (a->special == special) return a->id;
    }
    return {};
}

void Ledger::LoadTxns(CompanyStore& store, std::string_view lastDate) {
    const qbxml::Edition edition = store.info().edition;
    // An empty lastDate loads everything; otherwise later transactions are not read at all. The
    // order by date and then seq is the order txns_ keeps, including for several transactions on
    // one day.
    StoreStatement st(store.handle(),
                      "SELECT kind, id, txn_date, ref_number, entity_id, time_modified, xml, "
                      "summary_xml FROM records WHERE txn_date IS NOT NULL AND txn_date <> '' "
                      "AND (?1 = '' OR txn_date <= ?1) ORDER BY txn_date, seq");
    st.Bind(1, lastDate);
    const std::string ar = SpecialAccount("AccountsReceivable");
    const std::string ap = SpecialAccount("AccountsPayable");
    const std::string salesTax = SpecialAccount("SalesTaxPayable");
    // One document is reused for all rows. Loading the next record invalidates the nodes of the
    // previous one, so whatever goes into a LedgerTxn is copied out as a string or number.
    pugi::xml_document doc;
    while (st.Step()) {
        std::string kind(st.Text(0));
        if (kind == "ReceivePaymentToDeposit" || !IsTxnKind(edition, kind)) continue;
        std::string_view xmlText = st.Text(6);
        if (!doc.load_buffer(xmlText.data(), xmlText.size())) continue;
        pugi::xml_node r = doc.document_element();
        LedgerTxn t;
        t.kind = kind;
        t.id = std::string(st.Text(1));
        t.date = std::string(st.Text(2));
        t.refNumber = st.IsNull(3) ? "" : std::string(st.Text(3));
        t.entity = st.IsNull(4) ? "" : std::string(st.Text(4));
        t.timeModified = std::string(st.Text(5));
        t.memo = Text(r.child("Memo"));
        t.txnNumber = std::atoll(r.child("TxnNumber").text().get());
        t.dueDate = Text(r.child("DueDate"));
        t.salesRep = RefId(r, "SalesRepRef");
        t.klass = RefId(r, "ClassRef");
        // The entity column has priority; the references in the XML are tried when it is empty,
        // stopping at the first that yields an id.
        for (const char* ref : {"CustomerRef", "VendorRef", "PayeeEntityRef", "EntityRef"}) {
            if (!t.entity.empty()) break;
            t.entity = RefId(r, ref);
        }
        // A transaction without its own sales rep inherits the one of its entity. This has to
        // follow the entity fallback above, or the lookup would miss entities found in the XML.
        if (t.salesRep.empty()) {
            if (const LedgerEntity* e = Entity(t.entity)) t.salesRep = e->salesRepId;
        }

        // Adds one signed posting, positive for a debit and negative for a credit. An empty entity
        // or class is filled from the transaction header, so t.entity and t.klass must be settled
        // before the first call.
        auto post = [&](const std::string& account, int64_t cents, const std::string& entity,
                        const std::string& item, const std::string& klass,
                        const std::string& memo) {
            // Zero postings change no balance and are dropped, so a document with nothing but zero
            // amounts has no postings at all.
            if (cents == 0) return;
            t.postings.push_back(Posting{account, cents, entity.empty() ? t.entity : entity, item,
                                         klass.empty() ? t.klass : klass, memo});
        };
        auto saleAccount = [&](const std::string& itemId) {
            const LedgerItem* it = Item(itemId);
            if (it && !it->saleAccount.empty()) return it->saleAccount;
            return std::string(kUncategorizedIncome);
        };
        auto purchaseAccount = [&](const std::string& itemId) {
            const LedgerItem* it = Item(itemId);
            if (it && !it->purchaseAccount.empty()) return it->purchaseAccount;
            return std::string(kUncategorizedExpense);
        };
        // Sales documents: lines to income, tax to the liability; returns the total.
        auto salesDoc = [&](const char* lineName, int sign) {
            // The lines get the opposite sign of the main account, and the caller posts the
            // returned total to balance them. An invoice (sign 1) with a 100.00 line and 8.00 tax
            // posts -10000 and -800 here and returns 10800, which the caller debits. A credit memo
            // (sign -1) posts +10000 and +800, returns the same 10800, and the caller credits it.
            int64_t total = 0;
            ForEachLine(r, lineName, [&](pugi::xml_node l) {
                int64_t amount = Cents(l.child("Amount"));
                std::string item = RefId(l, "ItemRef");
                std::string klass = RefId(l, "ClassRef");
                // Lines with neither item nor amount are pure text and are skipped. A line with an
                // item but a zero amount goes on, because its quantity still belongs in
                // salesLines.
                if (item.empty() && amount == 0) return;
                post(saleAccount(item), -sign * amount, "", item, klass, Text(l.child("Desc")));
                total += amount;
                if (!item.empty()) {
                    const LedgerItem* it = Item(item);
                    // Tax, subtotal and payment lines are not goods or services sold, so they stay
                    // out of salesLines. A line whose item is not in the map does count, so its
                    // quantity and amount are not lost.
                    bool counts =
                        !it || (it->kind != "ItemSalesTax" && it->kind != "ItemSalesTaxGroup" &&
                                it->kind != "ItemSubtotal" && it->kind != "ItemPayment");
                    if (counts) {
                        t.salesLines.push_back(ItemLine{item, sign * Number(l.child("Quantity")),
                                                        sign * amount, klass,
                                                        Text(l.child("Desc"))});
                    }
                }
            });
            // Absent tax fields read as 0, so documents with one tax total or two separate ones go
            // through the same sum.
            int64_t tax = Cents(r.child("SalesTaxTotal")) + Cents(r.child("Tax1Total")) +
                          Cents(r.child("Tax2Total"));
            std::string taxAccount =
                salesTax.empty() ? std::string(kUncategorizedIncome) : salesTax;
            post(taxAccount, -sign * tax, "", "", "", "Sales tax");
            return total + tax;
        };
        // Purchase documents: expense lines and item lines; returns the total.
        auto purchaseDoc = [&](int sign) {
            // Mirror of salesDoc: lines are debited for a purchase (sign 1) and credited for a
            // return (sign -1), while the returned total does not carry the sign. A bill with
            // lines of 40.00 and 60.00 posts +4000 and +6000 and returns 10000 for the caller to
            // credit.
            int64_t total = 0;
            ForEachLine(r, "ExpenseLineRet", [&](pugi::xml_node l) {
                int64_t amount = Cents(l.child("Amount"));
                std::string account = AccountOr(RefId(l, "AccountRef"), "", "Expense");
                // The customer on a line becomes the entity of that posting, so the cost can be
                // traced to the customer; without one, post falls back to the entity of the
                // document.
                post(account, sign * amount, RefId(l, "CustomerRef"), "", RefId(l, "ClassRef"),
                     Text(l.child("Memo")));
                total += amount;
            });
            ForEachLine(r, "ItemLineRet", [&](pugi::xml_node l) {
                int64_t amount = Cents(l.child("Amount"));
                std::string item = RefId(l, "ItemRef");
                std::string klass = RefId(l, "ClassRef");
                post(purchaseAccount(item), sign * amount, RefId(l, "CustomerRef"), item, klass,
                     Text(l.child("Desc")));
                total += amount;
                t.purchaseLines.push_back(ItemLine{item, sign * Number(l.child("Quantity")),
                                                   sign * amount, klass, Text(l.child("Desc"))});
            });
            return total;
        };
        auto linkedPayments = [&]() {
            for (pugi::xml_node l : r.children("LinkedTxn")) {
                // Other link types do not settle an amount and would wrongly reduce the open
                // balance.
                if (Text(l.child("LinkType")) != "AMTTYPE") continue;
                int64_t amount = Cents(l.child("Amount"));
                // Stored as a magnitude because OpenOn subtracts linked amounts; a negative one
                // would increase the balance instead.
                t.linked.push_back(
                    LinkedAmount{Text(l.child("TxnDate")), amount < 0 ? -amount : amount});
            }
        };

        if (kind == "Invoice") {
            t.mainAccount =
                AccountOr(RefId(r, "ARAccountRef"), "AccountsReceivable", "AccountsReceivable");
            int64_t total = salesDoc("InvoiceLineRet", 1);
            post(t.mainAccount, total, "", "", "", "");
            t.side = OpenSide::Receivable;
            t.original = total;
            linkedPayments();
        } else if (kind == "SalesReceipt") {
            t.mainAccount = AccountOr(RefId(r, "DepositToAccountRef"), "UndepositedFunds", "Bank");
            int64_t total = salesDoc("SalesReceiptLineRet", 1);
            post(t.mainAccount, total, "", "", "", "");
        } else if (kind == "CreditMemo") {
            t.mainAccount =
                AccountOr(RefId(r, "ARAccountRef"), "AccountsReceivable", "AccountsReceivable");
            int64_t total = salesDoc("CreditMemoLineRet", -1);
            post(t.mainAccount, -total, "", "", "", "");
            // The original stays positive for credits too; the credit flag is what makes OpenOn
            // return the balance as negative.
            t.side = OpenSide::Receivable;
            t.credit = true;
            t.original = total;
            linkedPayments();
        } else if (kind == "Charge") {
            t.mainAccount =
                AccountOr(RefId(r, "ARAccountRef"), "AccountsReceivable", "AccountsReceivable");
            // A charge is a single line held in the header itself, so salesDoc does not apply and
            // the two postings are written directly.
            int64_t amount = Cents(r.child("Amount"));
            std::string item = RefId(r, "ItemRef");
            post(saleAccount(item), -amount, "", item, "", Text(r.child("Desc")));
            post(t.mainAccount, amount, "", "", "", "");
            t.salesLines.push_back(ItemLine{item, Number(r.child("Quantity")), amount, t.klass,
                                            Text(r.child("Desc"))});
            t.side = OpenSide::Receivable;
            t.original = amount;
            // Tests for the node, not its value: a recorded balance of 0 means settled and must
            // override the original amount.
            if (r.child("BalanceRemaining")) t.fixedOpen = Cents(r.child("BalanceRemaining"));
        } else if (kind == "ReceivePayment") {
            t.mainAccount = AccountOr(RefId(r, "DepositToAccountRef"), "UndepositedFunds", "Bank");
            std::string arAccount =
                AccountOr(RefId(r, "ARAccountRef"), "AccountsReceivable", "AccountsReceivable");
            int64_t amount = Cents(r.child("TotalAmount"));
            post(t.mainAccount, amount, "", "", "", "");
            post(arAccount, -amount, "", "", "", "");
            int64_t unused = Cents(r.child("UnusedPayment"));
            // The part of a payment not applied to any document remains as a credit for the
            // customer. Of a 500.00 payment with 120.00 unused, the postings carry 50000 cents
            // while OpenOn reports -12000.
            if (unused > 0) {
                t.side = OpenSide::Receivable;
                t.credit = true;
                t.original = unused;
                t.fixedOpen = unused;
            }
        } else if (kind == "ARRefundCreditCard") {
            t.mainAccount = AccountOr(RefId(r, "RefundFromAccountRef"), "", "Bank");
            std::string arAccount =
                AccountOr(RefId(r, "ARAccountRef"), "AccountsReceivable", "AccountsReceivable");
            int64_t amount = Cents(r.child("TotalAmount"));
            post(arAccount, amount, "", "", "", "");
            post(t.mainAccount, -amount, "", "", "", "");
        } else if (kind == "Bill" || kind == "ItemReceipt") {
            t.mainAccount =
                AccountOr(RefId(r, "APAccountRef"), "AccountsPayable", "AccountsPayable");
            int64_t total = purchaseDoc(1);
            post(t.mainAccount, -total, "", "", "", "");
            // An item receipt posts the same amounts as a bill, but it gets no open side and so
            // does not show up as something to pay.
            if (kind == "Bill") {
                t.side = OpenSide::Payable;
                t.original = total;
                linkedPayments();
            }
        } else if (kind == "VendorCredit") {
            t.mainAccount =
                AccountOr(RefId(r, "APAccountRef"), "AccountsPayable", "AccountsPayable");
            int64_t total = purchaseDoc(-1);
            post(t.mainAccount, total, "", "", "", "");
            t.side = OpenSide::Payable;
            t.credit = true;
            t.original = total;
            linkedPayments();
        } else if (kind == "Check" || kind == "CreditCardCharge") {
            // No special account exists for these, so an unknown reference falls back to the first
            // account by name of the type that fits the kind.
            t.mainAccount =
                AccountOr(RefId(r, "AccountRef"), "", kind == "Check" ? "Bank" : "CreditCard");
            int64_t total = purchaseDoc(1);
            post(t.mainAccount, -total, "", "", "", "");
        } else if (kind == "CreditCardCredit") {
            t.mainAccount = AccountOr(RefId(r, "AccountRef"), "", "CreditCard");
            int64_t total = purchaseDoc(-1);
            post(t.mainAccount, total, "", "", "", "");
        } else if (kind == "BillPaymentCheck" || kind == "BillPaymentCreditCard") {
            bool card = kind == "BillPaymentCreditCard";
            t.mainAccount = AccountOr(RefId(r, card ? "CreditCardAccountRef" : "BankAccountRef"),
                                      "", card ? "CreditCard" : "Bank");
            std::string apAccount =
                AccountOr(RefId(r, "APAccountRef"), "AccountsPayable", "AccountsPayable");
            int64_t amount = Cents(r.child("Amount"));
            post(apAccount, amount, "", "", "", "");
            post(t.mainAccount, -amount, "", "", "", "");
        } else if (kind == "JournalEntry") {
            for (pugi::xml_node l : r.children()) {
                std::string_view n = l.name();
                // Other children of the entry, such as its date or memo, get sign 0 and are
                // skipped.
                int sign = n == "JournalDebitLine" ? 1 : n == "JournalCreditLine" ? -1 : 0;
                if (!sign) continue;
                std::string account = AccountOr(RefId(l, "AccountRef"), "", "Expense");
                // A journal entry has no header account, so the account of its first line, debit
                // or credit, stands as the main one. No balancing posting is added here: the
                // entry's own lines have to balance.
                if (t.mainAccount.empty()) t.mainAccount = account;
                post(account, sign * Cents(l.child("Amount")), RefId(l, "EntityRef"), "",
                     RefId(l, "ClassRef"), Text(l.child("Memo")));
            }
        } else if (kind == "Deposit") {
            t.mainAccount = AccountOr(RefId(r, "DepositToAccountRef"), "", "Bank");
            // Lines are taken out of their source accounts, cash back is debited to its own
            // account, and the bank receives the rest. Lines of 300.00 and 200.00 with 50.00 back
            // post -30000, -20000, +5000 and +45000, which add up to 0.
            int64_t total = 0;
            for (pugi::xml_node l : r.children("DepositLineRet")) {
                int64_t amount = Cents(l.child("Amount"));
                std::string account =
                    AccountOr(RefId(l, "AccountRef"), "UndepositedFunds", "OtherCurrentAsset");
                post(account, -amount, RefId(l, "EntityRef"), "", RefId(l, "ClassRef"),
                     Text(l.child("Memo")));
                total += amount;
            }
            pugi::xml_node cash = r.child("CashBackInfoRet");
            int64_t back = Cents(cash.child("Amount"));
            if (back != 0)
                post(AccountOr(RefId(cash, "AccountRef"), "", "Bank"), back, "", "", "",
                     "Cash back");
            post(t.mainAccount, total - back, "", "", "", "");
        } else if (kind == "SalesTaxPaymentCheck") {
            t.mainAccount = AccountOr(RefId(r, "BankAccountRef"), "", "Bank");
            int64_t total = 0;
            for (pugi::xml_node l : r.children("SalesTaxPaymentCheckLineRet"))
                total += Cents(l.child("Amount"));
            // Falls back to the header amount when the lines are absent or add up to nothing.
            if (total == 0) total = Cents(r.child("Amount"));
            post(salesTax.empty() ? std::string(kUncategorizedExpense) : salesTax, total, "", "",
                 "", "");
            post(t.mainAccount, -total, "", "", "", "");
        } else if (kind == "Transfer") {
            t.mainAccount = AccountOr(RefId(r, "TransferFromAccountRef"), "", "Bank");
            int64_t amount = Cents(r.child("Amount"));
            post(AccountOr(RefId(r, "TransferToAccountRef"), "", "Bank"), amount, "", "", "", "");
            post(t.mainAccount, -amount, "", "", "", "");
        } else if (kind == "InventoryAdjustment") {
            t.mainAccount = AccountOr(RefId(r, "AccountRef"), "", "CostOfGoodsSold");
            for (pugi::xml_node l : r.children("InventoryAdjustmentLineRet")) {
                // The value change goes to the item's purchase account, which for stock is its
                // asset account, and the opposite to the adjustment account. A loss of 25.00 posts
                // -2500 to stock and +2500 to the main account.
                int64_t value = Cents(l.child("ValueDifference"));
                std::string item = RefId(l, "ItemRef");
                post(purchaseAccount(item), value, "", item, "", "");
                post(t.mainAccount, -value, "", item, "", "");
            }
        } else if (kind == "TimeTracking") {
            // Time entries carry hours and billing details but move no money, so they are marked
            // as non-posting.
            t.posting = false;
            t.hours = Hours(Text(r.child("Duration")));
            t.customer = RefId(r, "CustomerRef");
            t.serviceItem = RefId(r, "ItemServiceRef");
            t.billableStatus = Text(r.child("BillableStatus"));
        } else {
            // Estimates, orders, mileage, builds, inventory transfers: no postings.
            t.posting = false;
            if (kind == "Estimate" || kind == "SalesOrder" || kind == "PurchaseOrder") {
                std::string special = kind == "Estimate"     ? "Estimates"
                                      : kind == "SalesOrder" ? "SalesOrders"
                                                             : "PurchaseOrders";
                // The special account is recorded for reference although nothing is posted to it;
                // it stays empty if the company has no such account.
                t.mainAccount = SpecialAccount(special);
            }
        }
        // The amount the company lists for the transaction.
        std::string_view summary = st.IsNull(7) ? std::string_view() : st.Text(7);
        // A plain text search for the first Amount element spares parsing a second document; the 8
        // added below is the length of the opening tag.
        size_t a = summary.find("<Amount>");
        if (a != std::string_view::npos) {
            size_t e = summary.find("</Amount>", a);
            t.amount = ParseCents(summary.substr(a + 8, e - a - 8)).value_or(0);
        } else {
            // Without a listed amount, the debit side of the postings stands in for it, which
            // gives 0 for kinds that post nothing.
            int64_t debits = 0;
            for (const Posting& p : t.postings) {
                if (p.cents > 0) debits += p.cents;
            }
            t.amount = debits;
        }
        // The range covers all transactions kept, including non-posting ones. Both dates stay
        // empty when nothing was loaded.
        if (firstDate_.empty() || t.date < firstDate_) firstDate_ = t.date;
        if (t.date > lastDateSeen_) lastDateSeen_ = t.date;
        txns_.push_back(std::move(t));
    }
}

// This and the three lookups below return a pointer into the ledger's own map, or nullptr for an
// unknown id. The ledger keeps ownership, so the pointer must not be used after it is gone.
const LedgerAccount* Ledger::Account(std::string_view id) const {
    auto it = accounts_.find(id);
    return it == accounts_.end() ? nullptr : &it->second;
}
const LedgerEntity* Ledger::Entity(std::string_view id) const {
    auto it = entities_.find(id);
    return it == entities_.end() ? nullptr : &it->second;
}
const LedgerItem* Ledger::Item(std::string_view id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : &it->second;
}
const LedgerClass* Ledger::Class(std::string_view id) const {
    auto it = classes_.find(id);
    return it == classes_.end() ? nullptr : &it->second;
}

// Includes inactive entities; callers that want active ones must filter. The pointers refer to the
// ledger's map, and entities with equal names come in no particular order.
std::vector<const LedgerEntity*> Ledger::EntitiesByName() const {
    std::vector<const LedgerEntity*> out;
    for (const auto& [id, e] : entities_) out.push_back(&e);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return out;
}

std::vector<const LedgerItem*> Ledger::ItemsByName() const {
    std::vector<const LedgerItem*> out;
    for (const auto& [id, e] : items_) out.push_back(&e);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return out;
}

// The name lookups return an empty string for an unknown id, so a report can print the result
// without a null check.
std::string Ledger::AccountName(std::string_view id) const {
    const LedgerAccount* a = Account(id);
    return a ? a->name : std::string();
}
std::string Ledger::EntityName(std::string_view id) const {
    const LedgerEntity* e = Entity(id);
    return e ? e->name : std::string();
}
std::string Ledger::ItemName(std::string_view id) const {
    const LedgerItem* i = Item(id);
    return i ? i->name : std::string();
}
std::string Ledger::SalesRepName(std::string_view id) const {
    auto it = salesReps_.find(id);
    return it == salesReps_.end() ? std::string() : it->second;
}
std::string Ledger::ClassName(std::string_view id) const {
    const LedgerClass* c = Class(id);
    return c ? c->name : std::string();
}

// Scans the whole map for an exact, case-sensitive match and returns the first id found, or an
// empty string for no match or an unknown list name. "Entity" covers customers, vendors, employees
// and other names together.
std::string Ledger::FindByName(std::string_view list, std::string_view fullName) const {
    auto find = [&](const auto& map) -> std::string {
        for (const auto& [id, v] : map) {
            if (v.name == fullName) return id;
        }
        return {};
    };
    if (list == "Account") return find(accounts_);
    if (list == "Entity") return find(entities_);
    if (list == "Item") return find(items_);
    if (list == "Class") return find(classes_);
    return {};
}

bool Ledger::IsSelfOrBelow(std::string_view list, std::string_view id, std::string_view top) const {
    std::string current(id);
    // Climbs from id through its parents until top is reached. With C below B below A, asking for
    // C under A compares C, B and then A and returns true. The limit of 64 levels ends the walk if
    // parent links form a loop.
    for (int depth = 0; depth < 64 && !current.empty(); ++depth) {
        // Compared before the lookup, so an id counts as its own descendant even if the list does
        // not contain it.
        if (current == top) return true;
        std::string parent;
        if (list == "Account") {
            if (auto* a = Account(current)) parent = a->parentId;
        } else if (list == "Entity") {
            if (auto* e = Entity(current)) parent = e->parentId;
        } else if (list == "Item") {
            if (auto* i = Item(current)) parent = i->parentId;
        } else if (list == "Class") {
            if (auto* c = Class(current)) parent = c->parentId;
        }
        // An unknown id or list name leaves parent empty, which ends the loop with false.
        current = parent;
    }
    return false;
}

}  // namespace corvalin::company
