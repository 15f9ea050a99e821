// What a record derives from its own values and the records it names: defaults of an add
// and the computed values (names, line amounts, totals, balances).
#include <algorithm>
#include <cmath>
#include <set>

#include "platform/company/kind_catalog.h"
#include "platform/company/request_validator.h"
#include "platform/company/write/write_support.h"

namespace corvalin::company {

namespace {

bool In(std::string_view kind, std::initializer_list<std::string_view> kinds) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// A kind listed here is totalled by SalesDocument, which expects its lines to be named after the
// kind (InvoiceLineRet, InvoiceLineGroupRet). It also gets the customer's defaults and
// IsToBePrinted when it is added.
bool IsSalesDocument(std::string_view kind) {
    return In(kind, {"Invoice", "CreditMemo", "Estimate", "SalesOrder", "SalesReceipt"});
}

// These kinds keep their lines as ExpenseLineRet, ItemLineRet and ItemGroupLineRet and price them
// by Cost. PurchaseOrder stays out because its lines carry its own name and a Rate.
bool IsPurchaseDocument(std::string_view kind) {
    return In(kind, {"Bill", "VendorCredit", "ItemReceipt", "Check", "CreditCardCharge",
                     "CreditCardCredit"});
}

// A missing or unreadable amount counts as 0, so a caller that must tell "none given" from zero
// has to test with Find first.
int64_t Cents(const XmlNode& n, const char* name) {
    return ToCents(n.Get(name)).value_or(0);
}

// Sets a computed value where the record's definition has the element.
void SetIfDefined(const qbxml::Element* def, XmlNode& n, const char* name,
                  const std::string& value) {
    if (!def) return;
    const qbxml::Element* c = def->Child(name);
    // The schema marks elements that the company's edition lacks; writing one would give the
    // record a value its definition does not allow.
    if (!c || c->notInEdition) return;
    // Records are computed again after changes, so the old value goes first; otherwise the element
    // would stand twice.
    RemoveChildren(n, name);
    n.Add(name, value);
}

// An element that is present but empty counts as given and is left alone.
void DefaultIfDefined(const qbxml::Element* def, XmlNode& n, const char* name,
                      const std::string& value) {
    if (n.Find(name)) return;
    SetIfDefined(def, n, name, value);
}

// A value of an item record wherever its kind keeps it.
std::string ItemValue(const XmlNode& item, std::initializer_list<const char*> paths) {
    // The order of the paths is their priority: the first non-empty value wins.
    // "SalesOrPurchase/Price" means Price inside the SalesOrPurchase child; only one level of
    // nesting is understood.
    for (const char* path : paths) {
        std::string p(path);
        size_t slash = p.find('/');
        if (slash == std::string::npos) {
            std::string v = item.Get(p);
            if (!v.empty()) return v;
        } else if (const XmlNode* agg = item.Find(p.substr(0, slash))) {
            std::string v = agg->Get(p.substr(slash + 1));
            if (!v.empty()) return v;
        }
    }
    return {};
}

// SalesOrPurchase/Price is read both here and in PurchaseCostOf, since an item of that shape has
// one price for either direction.
std::string SalesPriceOf(const XmlNode& item) {
    return ItemValue(item, {"SalesPrice", "SalesOrPurchase/Price", "SalesAndPurchase/SalesPrice",
                            "DiscountRate"});
}
std::string SalesDescOf(const XmlNode& item) {
    return ItemValue(
        item, {"SalesDesc", "SalesOrPurchase/Desc", "SalesAndPurchase/SalesDesc", "ItemDesc"});
}
std::string PurchaseCostOf(const XmlNode& item) {
    return ItemValue(item,
                     {"PurchaseCost", "SalesOrPurchase/Price", "SalesAndPurchase/PurchaseCost"});
}
std::string PurchaseDescOf(const XmlNode& item) {
    return ItemValue(item, {"PurchaseDesc", "SalesOrPurchase/Desc", "SalesAndPurchase/PurchaseDesc",
                            "ItemDesc"});
}

// The item record a line names, or nullptr.
XmlNode* ItemOf(WriteContext& ctx, const XmlNode& line, const char* refName = "ItemRef") {
    std::string id = RefId(line, refName);
    return id.empty() ? nullptr : ctx.Node(id);
}

// An empty or unknown id gives an empty kind, which matches none of the kind names it is compared
// with, so callers need no separate check.
std::string KindOf(WriteContext& ctx, const std::string& id) {
    RecordRow* r = id.empty() ? nullptr : ctx.Row(id);
    return r ? r->kind : std::string();
}

bool IsTaxableCode(WriteContext& ctx, const std::string& codeId) {
    XmlNode* code = codeId.empty() ? nullptr : ctx.Node(codeId);
    return code && code->Get("IsTaxable") == "true";
}

// The tax rate in percent of a sales tax item or group.
double TaxRateOf(WriteContext& ctx, const std::string& id) {
    XmlNode* item = id.empty() ? nullptr : ctx.Node(id);
    if (!item) return 0;
    // A group has no rate of its own here: its members' rates are added up through the recursion,
    // so members of 6.25 and 1.5 give 7.75.
    if (KindOf(ctx, id) == "ItemSalesTaxGroup") {
        double sum = 0;
        for (const auto& c : item->children) {
            if (c.name == "ItemSalesTaxRef") sum += TaxRateOf(ctx, c.Get("ListID"));
        }
        return sum;
    }
    return NumberOf(item->Get("TaxRate"));
}

// Sum of the amounts of AMTTYPE links (payments and credits, negative).
int64_t LinkedAmounts(const XmlNode& rec) {
    int64_t sum = 0;
    for (const auto& c : rec.children) {
        // QUANTYPE links carry quantities, not money, and would distort a balance. A link without
        // a LinkType is counted.
        if (c.name != "LinkedTxn" || c.Get("LinkType") == "QUANTYPE") continue;
        sum = AddCents(sum, Cents(c, "Amount"));
    }
    return sum;
}

// Running sums in whole cents, filled line by line in document order. The order matters, because
// subtotal and percentage lines read what the lines before them have added.
struct LineSums {
    int64_t total = 0;
    int64_t taxable = 0;
    int64_t sinceSubtotal = 0;  // base of a percentage discount
};

// One item line of a sales or purchase document. `rateName` is "Rate" or "Cost".
void ItemLine(WriteContext& ctx, XmlNode& line, bool sales, const char* rateName,
              const std::string& taxCodeRef, LineSums& sums) {
    XmlNode* item = ItemOf(ctx, line);
    std::string itemKind = KindOf(ctx, RefId(line, "ItemRef"));
    // This must be read before any branch adds an Amount. A line that already has one keeps it on
    // every later computation, so a line is priced anew only once its Amount has been removed.
    bool fresh = !line.Find("Amount");
    // A kept line (or charge) is as the modification left it: no default fills what it
    // emptied.
    const std::string lineId = line.Get("TxnLineID");
    // Charge passes the whole record as its line, and a record has no TxnLineID, so its TxnID is
    // looked up instead.
    const bool kept = ctx.IsKept(lineId.empty() ? line.Get("TxnID") : lineId);
    if (item && !line.Find("Desc") && !kept) {
        std::string desc = sales ? SalesDescOf(*item) : PurchaseDescOf(*item);
        if (!desc.empty()) line.Add("Desc", desc);
    }
    if (itemKind == "ItemSubtotal") {
        // Any amount the line came with is replaced, so a subtotal follows changes to the lines
        // above it.
        RemoveChildren(line, "Amount");
        line.Add("Amount", FormatCents(sums.sinceSubtotal));
        return;  // a subtotal shows the lines above it; it adds nothing
    }
    // An empty taxCodeRef means the caller has no tax code on its lines, as with purchases and
    // charges. The item's element is appended whole, which works because item and line use the
    // same element name.
    if (item && sales && !taxCodeRef.empty() && !line.Find(taxCodeRef) && !kept) {
        if (const XmlNode* code = item->Find(taxCodeRef)) line.Append(*code);
    }
    int64_t amount = 0;
    if (itemKind == "ItemDiscount" && fresh) {
        std::string pct = line.Get("RatePercent");
        // The item's own percentage applies only when the line names neither a percentage nor a
        // Rate; a Rate on the line means a fixed sum off.
        if (pct.empty() && item && !line.Find("Rate")) pct = item->Get("DiscountRatePercent");
        if (!pct.empty()) {
            // The discount is stored as a negative amount so that plain addition lowers the total:
            // 10 percent on 10000 cents gives -1000, shown as -10.00.
            amount = -RoundCents(double(sums.sinceSubtotal) * NumberOf(pct) / 100.0);
            if (!line.Find("RatePercent"))
                line.Add("RatePercent", FormatNumber(NumberOf(pct), 2, 5));
        } else {
            std::string rate = line.Get("Rate");
            if (rate.empty() && item) rate = item->Get("DiscountRate");
            // The sign of the given rate does not matter: 5.00 and -5.00 both take 5.00 off.
            amount = -std::llabs(ToCents(rate).value_or(0));
        }
        line.Add("Amount", FormatCents(amount));
    } else if (fresh && line.Find("RatePercent")) {
        // A charge of a percentage: of the lines above it since the last subtotal, as a
        // discount's is.
        amount = RoundCents(double(sums.sinceSubtotal) * NumberOf(line.Get("RatePercent")) / 100.0);
        line.Add("Amount", FormatCents(amount));
    } else if (fresh) {
        std::string rate = line.Get(rateName);
        // The item's price or cost is used only when the line gives no rate, and is then written
        // to the line so that the record shows what it was priced at.
        if (rate.empty() && !line.Find("RatePercent") && item) {
            rate = sales ? SalesPriceOf(*item) : PurchaseCostOf(*item);
            if (!rate.empty()) line.Add(rateName, FormatNumber(NumberOf(rate), 2, 5));
        }
        std::string qty = line.Get("Quantity");
        // A line without a quantity is priced as one unit; a quantity of 0 is kept and gives an
        // amount of 0.
        double q = qty.empty() ? 1.0 : NumberOf(qty);
        // Rates may have more than two decimals, so rounding to cents comes once, after the
        // multiplication: 3 at 3.333 is 999.9 cents and becomes 10.00.
        amount = RoundCents(q * NumberOf(rate) * 100.0);
        line.Add("Amount", FormatCents(amount));
    } else {
        amount = Cents(line, "Amount");
        std::string qty = line.Get("Quantity");
        // A given Amount wins and the rate is derived from it: 10.00 for a quantity of 4 gives
        // 2.50. A rate already on the line is not touched here, and the test for a zero quantity
        // keeps the division defined.
        if (!line.Find(rateName) && !line.Find("RatePercent") && !qty.empty() &&
            NumberOf(qty) != 0) {
            line.Add(rateName, FormatNumber(double(amount) / 100.0 / NumberOf(qty), 2, 5));
        }
    }
    sums.total = AddCents(sums.total, amount);
    sums.sinceSubtotal = AddCents(sums.sinceSubtotal, amount);
    // Negative amounts count too, so a discount with a taxable code lowers the base on which the
    // tax is worked out.
    if (sales && IsTaxableCode(ctx, RefId(line, taxCodeRef))) {
        sums.taxable = AddCents(sums.taxable, amount);
    }
}

// A group line: its items expanded from the group on first sight, its total summed.
void GroupLine(WriteContext& ctx, XmlNode& group, const std::string& innerName, bool sales,
               const char* rateName, const std::string& taxCodeRef, LineSums& sums) {
    XmlNode* item = ItemOf(ctx, group, "ItemGroupRef");
    bool hasLines = false;
    for (const auto& c : group.children) {
        if (c.name == innerName) hasLines = true;
    }
    // Expansion happens only while the group has no inner lines. Once it has some they are kept as
    // they are, and a later change of the group's Quantity does not multiply them again.
    if (item && !hasLines) {
        double qty = group.Get("Quantity").empty() ? 1.0 : NumberOf(group.Get("Quantity"));
        for (const auto& gl : item->children) {
            if (gl.name != "ItemGroupLine") continue;
            XmlNode line(innerName);
            line.Add("TxnLineID", ctx.NewLineId());
            if (const XmlNode* ref = gl.Find("ItemRef")) line.Append(*ref);
            double each = gl.Get("Quantity").empty() ? 1.0 : NumberOf(gl.Get("Quantity"));
            // Quantities multiply: an item listed as 2 per group, on a group line of 3, becomes 6.
            line.Add("Quantity", FormatNumber(each * qty, 0, 5));
            group.Append(std::move(line));
        }
        if (!group.Find("Desc")) group.Add("Desc", item->Get("ItemDesc"));
        if (!group.Find("IsPrintItemsInGroup"))
            group.Add("IsPrintItemsInGroup", item->Get("IsPrintItemsInGroup"));
    }
    // The group gets sums of its own, so a subtotal or percentage line inside it sees only the
    // group's lines and not those of the document above it.
    LineSums inner;
    for (auto& c : group.children) {
        if (c.name == innerName) ItemLine(ctx, c, sales, rateName, taxCodeRef, inner);
    }
    // The total is rebuilt on each computation from the inner lines, whether they were just
    // expanded or given.
    RemoveChildren(group, "TotalAmount");
    group.Add("TotalAmount", FormatCents(inner.total));
    sums.total = AddCents(sums.total, inner.total);
    sums.taxable = AddCents(sums.taxable, inner.taxable);
    // To the lines after it, the group counts as a single line with its whole total, so a
    // percentage discount below takes it in.
    sums.sinceSubtotal = AddCents(sums.sinceSubtotal, inner.total);
}

// Lines are priced first, in order, since the subtotal, the tax and the balance all rest on their
// sums. The computed elements are written to the record only after the loop, because adding
// children to it during the loop would invalidate the iteration.
std::optional<Status> SalesDocument(WriteContext& ctx, const std::string& kind, XmlNode& rec) {
    const qbxml::Element* def = ctx.DefOf(kind);
    const bool us = ctx.edition() == qbxml::Edition::US;
    const std::string taxCodeRef = us ? "SalesTaxCodeRef" : "TaxCodeRef";
    LineSums sums;
    for (auto& c : rec.children) {
        if (c.name == kind + "LineRet") {
            ItemLine(ctx, c, true, "Rate", taxCodeRef, sums);
        } else if (c.name == kind + "LineGroupRet") {
            GroupLine(ctx, c, kind + "LineRet", true, "Rate", taxCodeRef, sums);
        }
    }
    SetIfDefined(def, rec, "Subtotal", FormatCents(sums.total));
    int64_t tax = 0;
    // Where the edition defines no SalesTaxTotal, the tax stays 0 and the document's total equals
    // its subtotal.
    if (def && def->Child("SalesTaxTotal") && !def->Child("SalesTaxTotal")->notInEdition) {
        std::string customerCode = RefId(rec, "CustomerSalesTaxCodeRef");
        // A document without a customer tax code is treated as taxable; only a code that is
        // present and not taxable turns the tax off.
        bool customerTaxable = customerCode.empty() || IsTaxableCode(ctx, customerCode);
        double pct = TaxRateOf(ctx, RefId(rec, "ItemSalesTaxRef"));
        // The tax is rounded once on the sum of taxable lines, not per line: 10000 cents at 8.25
        // percent gives 825.
        tax = customerTaxable ? RoundCents(double(sums.taxable) * pct / 100.0) : 0;
        SetIfDefined(def, rec, "SalesTaxPercentage", FormatNumber(pct, 2, 5));
        SetIfDefined(def, rec, "SalesTaxTotal", FormatCents(tax));
    }
    const int64_t total = AddCents(sums.total, tax);
    if (kind == "Invoice") {
        int64_t applied = LinkedAmounts(rec);
        SetIfDefined(def, rec, "AppliedAmount", FormatCents(applied));
        // Linked payments are negative, so adding them lowers the balance: a total of 108.25 with
        // a link of -50.00 leaves 58.25. An invoice whose total is zero counts as paid with no
        // payment at all.
        SetIfDefined(def, rec, "BalanceRemaining", FormatCents(total + applied));
        SetIfDefined(def, rec, "IsPaid", total + applied == 0 ? "true" : "false");
    } else {
        SetIfDefined(def, rec, "TotalAmount", FormatCents(total));
        if (kind == "CreditMemo") {
            SetIfDefined(def, rec, "CreditRemaining", FormatCents(total + LinkedAmounts(rec)));
        }
    }
    return std::nullopt;
}

// Expense lines bring their amount as given, while item lines and groups go through the same
// pricing as sales, but with Cost and without tax codes.
std::optional<Status> PurchaseDocument(WriteContext& ctx, const std::string& kind, XmlNode& rec) {
    const qbxml::Element* def = ctx.DefOf(kind);
    LineSums sums;
    bool anyLine = false;
    for (auto& c : rec.children) {
        if (c.name == "ExpenseLineRet") {
            anyLine = true;
            // The element is written even when no amount was given, so the stored line shows the
            // zero it was counted with.
            if (!c.Find("Amount")) c.Add("Amount", "0.00");
            sums.total = AddCents(sums.total, Cents(c, "Amount"));
        } else if (c.name == "ItemLineRet") {
            anyLine = true;
            ItemLine(ctx, c, false, "Cost", "", sums);
        } else if (c.name == "ItemGroupLineRet") {
            anyLine = true;
            GroupLine(ctx, c, "ItemLineRet", false, "Cost", "", sums);
        }
    }
    const int64_t total = sums.total;
    if (kind == "Bill") {
        SetIfDefined(def, rec, "AmountDue", FormatCents(total));
        // The open amount is taken from the fresh total and the links on every run; it is not
        // carried over from the stored record.
        int64_t open = total + LinkedAmounts(rec);
        SetIfDefined(def, rec, "OpenAmount", FormatCents(open));
        SetIfDefined(def, rec, "IsPaid", open == 0 ? "true" : "false");
    } else if (kind == "VendorCredit") {
        SetIfDefined(def, rec, "CreditAmount", FormatCents(total));
        SetIfDefined(def, rec, "OpenAmount", FormatCents(total + LinkedAmounts(rec)));
    } else if (kind == "ItemReceipt") {
        SetIfDefined(def, rec, "TotalAmount", FormatCents(total));
    } else if (anyLine || !rec.Find("Amount")) {
        // This covers checks and credit card entries. With lines, their sum replaces any given
        // Amount; without lines, a given Amount stands, and one that is missing becomes 0.00.
        SetIfDefined(def, rec, "Amount", FormatCents(total));
    }
    return std::nullopt;
}

// The rate element is called Rate here, yet with sales set to false it is still filled from the
// item's purchase cost.
std::optional<Status> PurchaseOrder(WriteContext& ctx, XmlNode& rec) {
    const qbxml::Element* def = ctx.DefOf("PurchaseOrder");
    LineSums sums;
    for (auto& c : rec.children) {
        if (c.name == "PurchaseOrderLineRet") {
            ItemLine(ctx, c, false, "Rate", "", sums);
        } else if (c.name == "PurchaseOrderLineGroupRet") {
            GroupLine(ctx, c, "PurchaseOrderLineRet", false, "Rate", "", sums);
        }
    }
    SetIfDefined(def, rec, "TotalAmount", FormatCents(sums.total));
    return std::nullopt;
}

// A charge has no lines: the record itself plays the line, so ItemLine writes its description,
// rate and amount straight into the record.
std::optional<Status> Charge(WriteContext& ctx, XmlNode& rec) {
    const qbxml::Element* def = ctx.DefOf("Charge");
    LineSums sums;
    ItemLine(ctx, rec, true, "Rate", "", sums);
    int64_t open = sums.total + LinkedAmounts(rec);
    SetIfDefined(def, rec, "BalanceRemaining", FormatCents(open));
    SetIfDefined(def, rec, "IsPaid", open == 0 ? "true" : "false");
    return std::nullopt;
}

int64_t SumOf(const XmlNode& rec, std::string_view lineName, const char* field) {
    int64_t sum = 0;
    for (const auto& c : rec.children) {
        if (c.name == lineName) sum = AddCents(sum, Cents(c, field));
    }
    return sum;
}

// The three branches differ in what leads. A received payment may have a total larger than what is
// applied, while refunds and bill payments always take the sum of their applied lines as their
// amount.
std::optional<Status> Payment(WriteContext& ctx, const std::string& kind, XmlNode& rec) {
    const qbxml::Element* def = ctx.DefOf(kind);
    if (kind == "ReceivePayment") {
        int64_t applied = SumOf(rec, "AppliedToTxnRet", "Amount");
        // Without a given total the payment is exactly what it applies, so the check below passes
        // and nothing is left unused.
        if (!rec.Find("TotalAmount")) rec.Add("TotalAmount", FormatCents(applied));
        int64_t total = Cents(rec, "TotalAmount");
        if (applied > total) {
            return status::SaveFailed(kind, "",
                                      "The amounts applied are more than the payment's total.");
        }
        // The check above keeps this from going negative: 100.00 received with 60.00 applied
        // leaves 40.00 unused.
        SetIfDefined(def, rec, "UnusedPayment", FormatCents(total - applied));
        DefaultIfDefined(def, rec, "UnusedCredits", "0.00");
    } else if (kind == "ARRefundCreditCard") {
        SetIfDefined(def, rec, "TotalAmount",
                     FormatCents(SumOf(rec, "RefundAppliedToTxnRet", "RefundAmount")));
    } else {
        SetIfDefined(def, rec, "Amount", FormatCents(SumOf(rec, "AppliedToTxnRet", "Amount")));
    }
    return std::nullopt;
}

std::optional<Status> JournalEntry(WriteContext& ctx, XmlNode& rec) {
    (void)ctx;
    int64_t debits = 0, credits = 0;
    for (auto& c : rec.children) {
        if (c.name != "JournalDebitLine" && c.name != "JournalCreditLine") continue;
        if (!c.Find("Amount")) c.Add("Amount", "0.00");
        // This has to be a reference, so that the addition lands in the chosen side's sum.
        int64_t& side = c.name == "JournalDebitLine" ? debits : credits;
        side = AddCents(side, Cents(c, "Amount"));
    }
    // Both sides are whole cents, so an exact comparison is right and no tolerance is needed. An
    // entry without lines balances at zero.
    if (debits != credits) {
        return status::SaveFailed("JournalEntry", "", "Transaction not in balance.");
    }
    return std::nullopt;
}

// Full names and levels of hierarchical lists; the names of employees.
std::optional<Status> ListRecord(WriteContext& ctx, const std::string& kind, XmlNode& rec) {
    const qbxml::Element* def = ctx.DefOf(kind);
    if (!def) return std::nullopt;
    if (def->Child("FullName") && def->Child("Name")) {
        std::string name = rec.Get("Name");
        std::string parentId = RefId(rec, "ParentRef");
        std::string full = name;
        if (!parentId.empty()) {
            // The parent's row name is used as its full path. Under "Jobs:North", the name "Shed"
            // becomes "Jobs:North:Shed". SetRef then brings the name held in ParentRef in line
            // with the parent's current one.
            if (RecordRow* parent = ctx.Row(parentId)) {
                full = parent->name + ":" + name;
                SetRef(rec, "ParentRef", parent->id, parent->name);
            }
        }
        SetIfDefined(def, rec, "FullName", full);
        // The level is the number of colons in the full name: 0 at the top, 2 for
        // "Jobs:North:Shed".
        SetIfDefined(def, rec, "Sublevel",
                     std::to_string(std::count(full.begin(), full.end(), ':')));
    }
    // A given Name is kept. Otherwise the non-empty parts are joined by single spaces, and an
    // employee with no part at all is refused.
    if (kind == "Employee" && rec.Get("Name").empty()) {
        std::string name;
        for (const char* part : {"FirstName", "MiddleName", "LastName"}) {
            std::string v = rec.Get(part);
            if (v.empty()) continue;
            if (!name.empty()) name += ' ';
            name += v;
        }
        if (name.empty()) return status::MissingElement("FirstName");
        SetIfDefined(def, rec, "Name", name);
    }
    // The type follows from the content: a fixed percentage makes it FixedPercentage, and anything
    // else counts as PerItem.
    if (kind == "PriceLevel") {
        SetIfDefined(def, rec, "PriceLevelType",
                     rec.Find("PriceLevelFixedPercentage") ? "FixedPercentage" : "PerItem");
    }
    return std::nullopt;
}

// The due date that terms give for a transaction date.
std::string DueDate(WriteContext& ctx, const std::string& termsId, const std::string& txnDate) {
    XmlNode* terms = termsId.empty() ? nullptr : ctx.Node(termsId);
    auto date = com::OleDate::ParseIso(txnDate);
    // An empty result means that no due date can be derived; ApplyAddDefaults then falls back to
    // the transaction date.
    if (!terms || !date) return {};
    if (KindOf(ctx, termsId) == "StandardTerms") {
        // Terms without StdDueDays count as 0 days, which makes the transaction due on its own
        // date.
        return date->AddDays(double(ParseInt(terms->Get("StdDueDays")).value_or(0))).ToIsoDate();
    }
    int y, m, d, h, mi, s;
    date->ToCivil(y, m, d, h, mi, s);
    int day = int(ParseInt(terms->Get("DayOfMonthDue")).value_or(1));
    int nextMonthDays = int(ParseInt(terms->Get("DueNextMonthDays")).value_or(0));
    // Due this month's day, or next month's when the date is too close to it.
    int month = m;
    // With a due day of 10 and 5 days' notice, a transaction on the 5th is due on the 10th of this
    // month, and one on the 6th moves to next month. The second test matters when the notice is 0:
    // a transaction on the 10th itself also moves on.
    if (d > day - nextMonthDays || d >= day) ++month;
    // December rolls over into January, so the year has to be worked out before the month is
    // wrapped.
    int year = y + (month > 12 ? 1 : 0);
    month = month > 12 ? 1 : month;
    // A due day of 31 falls on the 30th in April. The year goes in as well, because February's
    // length depends on it.
    day = std::min(day, com::DaysInMonth(year, month));
    return com::OleDate::FromCivil(year, month, day).ToIsoDate();
}

// Copies an element of a named record into `rec` when `rec` has none.
void CopyFrom(const qbxml::Element* def, XmlNode& rec, const XmlNode* source, const char* from,
              const char* to) {
    // A null source is accepted and does nothing, so callers can pass the result of a lookup
    // unchecked.
    if (!source || !def || rec.Find(to)) return;
    const qbxml::Element* d = def->Child(to);
    if (!d || d->notInEdition) return;
    if (const XmlNode* v = source->Find(from)) {
        // The copy is renamed, not the source, which belongs to another record. The new name is
        // what lets the customer's SalesTaxCodeRef become CustomerSalesTaxCodeRef.
        XmlNode copy = *v;
        copy.name = to;
        rec.Append(std::move(copy));
    }
}

}  // namespace

// Brings the rate of a line in step with its Amount, the reverse of the pricing in ItemLine. Only
// a line that already has a Rate or Cost is changed, and a line charged by percentage is left
// alone.
void WorkOutRate(WriteContext& ctx, XmlNode& line) {
    const char* rateName = line.Find("Rate") ? "Rate" : line.Find("Cost") ? "Cost" : nullptr;
    if (!rateName || line.Find("RatePercent")) return;
    const std::optional<int64_t> amount = ToCents(line.Get("Amount"));
    if (!amount) return;
    // A discount's amount is its own (the rate taken off); a subtotal's is the lines above.
    const std::string itemKind = KindOf(ctx, RefId(line, "ItemRef"));
    if (itemKind == "ItemDiscount" || itemKind == "ItemSubtotal") return;
    const std::string qty = line.Get("Quantity");
    const double quantity = qty.empty() ? 1.0 : NumberOf(qty);
    // No rate can turn a quantity of zero into an amount, and the division below would be
    // undefined.
    if (quantity == 0) return;
    const double rate = NumberOf(line.Get(rateName));
    // A rate that already gives the amount after rounding is kept. For 3 at 3.33 and an amount of
    // 10.00, the product is 999 cents, not 1000, so the rate becomes 3.33333; run again, that rate
    // gives 1000 and stays.
    if (RoundCents(quantity * rate * 100.0) == *amount) return;
    const std::string worked = FormatNumber(double(*amount) / 100.0 / quantity, 2, 5);
    // A rate already as near as its five decimals come stays as given.
    if (NumberOf(worked) == rate) return;
    line.Set(rateName, worked);
}

// Fills in what an add left out; apart from TxnNumber, values already given stand. The order
// matters: the date and the terms must be in place before the due date is derived. SalesDocument
// reads the tax references copied here, so the totals have to be computed after this.
std::optional<Status> ApplyAddDefaults(WriteContext& ctx, XmlNode& rec) {
    const std::string& kind = ctx.kind();
    const qbxml::Element* def = ctx.retDef();
    if (!def) return std::nullopt;
    if (!ctx.isTxn()) {
        DefaultIfDefined(def, rec, "IsActive", "true");
        if (In(kind, {"Customer", "Vendor", "Account"})) {
            // An opening balance is the balance of a new entry.
            std::string open = rec.Get("OpenBalance");
            // A missing or unreadable opening balance gives 0.00, so a new entry starts with an
            // explicit balance.
            std::string balance = FormatCents(ToCents(open).value_or(0));
            DefaultIfDefined(def, rec, "Balance", balance);
            DefaultIfDefined(def, rec, "TotalBalance", balance);
        }
        if (In(kind, {"ItemInventory", "ItemInventoryAssembly"})) {
            DefaultIfDefined(def, rec, "QuantityOnHand", "0");
            // With no stock movement to average yet, the purchase cost stands in as the starting
            // average.
            DefaultIfDefined(def, rec, "AverageCost",
                             FormatNumber(NumberOf(rec.Get("PurchaseCost")), 2, 5));
            DefaultIfDefined(def, rec, "QuantityOnOrder", "0");
            DefaultIfDefined(def, rec, "QuantityOnSalesOrder", "0");
        }
        return std::nullopt;
    }

    // Transactions.
    const qbxml::Element* number = def->Child("TxnNumber");
    // Unlike the other values, this is set even if the record brought one: the number comes from
    // the context, not from the request.
    if (number && !number->notInEdition) rec.Set("TxnNumber", ctx.NewTxnNumber());
    if (def->Child("TxnDate") && rec.Get("TxnDate").empty()) rec.Set("TxnDate", ctx.Today());
    if (In(kind,
           {"Invoice", "CreditMemo", "SalesReceipt", "Estimate", "SalesOrder", "PurchaseOrder"}) &&
        rec.Get("RefNumber").empty()) {
        // The next number after the highest numeric one of the kind.
        StoreStatement st(ctx.store().handle(),
                          "SELECT MAX(CAST(ref_number AS INTEGER)) FROM records WHERE kind=? "
                          "AND ref_number GLOB '[0-9]*' AND length(ref_number) < 12");
        st.Bind(1, kind);
        // The pattern tests only the first character and the cast reads the leading digits, so
        // "1007A" counts as 1007 and the next number is 1008. With no matching row, MAX is NULL
        // and numbering starts at 1. The length limit keeps the values far inside a 64-bit
        // integer.
        int64_t next = st.Step() && !st.IsNull(0) ? st.Int(0) + 1 : 1;
        rec.Set("RefNumber", std::to_string(next));
    }

    // What the customer or vendor gives.
    XmlNode* customer = nullptr;
    if (IsSalesDocument(kind) || kind == "Charge" || kind == "ReceivePayment") {
        std::string id = RefId(rec, "CustomerRef");
        customer = id.empty() ? nullptr : ctx.Node(id);
    }
    if (customer) {
        CopyFrom(def, rec, customer, "BillAddress", "BillAddress");
        CopyFrom(def, rec, customer, "ShipAddress", "ShipAddress");
        // Terms copied here feed DueDate further down, so this has to come first.
        CopyFrom(def, rec, customer, "TermsRef", "TermsRef");
        CopyFrom(def, rec, customer, "SalesRepRef", "SalesRepRef");
        CopyFrom(def, rec, customer, "ItemSalesTaxRef", "ItemSalesTaxRef");
        // SalesDocument uses this code to decide whether the document is taxed at all, together
        // with the ItemSalesTaxRef copied above.
        CopyFrom(def, rec, customer, "SalesTaxCodeRef", "CustomerSalesTaxCodeRef");
        CopyFrom(def, rec, customer, "CurrencyRef", "CurrencyRef");
    }
    if (In(kind, {"Bill", "PurchaseOrder", "VendorCredit", "ItemReceipt"})) {
        std::string id = RefId(rec, "VendorRef");
        XmlNode* vendor = id.empty() ? nullptr : ctx.Node(id);
        CopyFrom(def, rec, vendor, "VendorAddress", "VendorAddress");
        CopyFrom(def, rec, vendor, "TermsRef", "TermsRef");
        CopyFrom(def, rec, vendor, "CurrencyRef", "CurrencyRef");
    }
    // Leaves the reference out when the edition lacks it, when the record already names an
    // account, or when no fitting account is found; none of these fails the add.
    auto defaultAccount = [&](const char* refName, std::string_view type,
                              std::string_view special = {}) {
        const qbxml::Element* d = def->Child(refName);
        if (!d || d->notInEdition || rec.Find(refName)) return;
        std::string id = FindAccount(ctx, type, special);
        if (RecordRow* acct = id.empty() ? nullptr : ctx.Row(id)) {
            rec.Ref(refName, acct->id, acct->name);
        }
    };
    if (In(kind, {"Invoice", "CreditMemo", "Charge", "ReceivePayment"})) {
        defaultAccount("ARAccountRef", "AccountsReceivable");
    }
    if (In(kind,
           {"Bill", "VendorCredit", "ItemReceipt", "BillPaymentCheck", "BillPaymentCreditCard"})) {
        defaultAccount("APAccountRef", "AccountsPayable");
    }
    if (In(kind, {"SalesReceipt", "ReceivePayment"})) {
        defaultAccount("DepositToAccountRef", "OtherCurrentAsset", "UndepositedFunds");
    }
    if (In(kind, {"Invoice", "Bill", "Charge"}) && rec.Get("DueDate").empty()) {
        std::string due = DueDate(ctx, RefId(rec, "TermsRef"), rec.Get("TxnDate"));
        // Without usable terms, the transaction is due on its own date.
        DefaultIfDefined(def, rec, "DueDate", due.empty() ? rec.Get("TxnDate") : due);
    }
    if (IsSalesDocument(kind)) DefaultIfDefined(def, rec, "IsToBePrinted", "false");
    if (kind == "Estimate") DefaultIfDefined(def, rec, "IsActive", "true");
    if (kind == "SalesOrder") {
        DefaultIfDefined(def, rec, "IsManuallyClosed", "false");
        DefaultIfDefined(def, rec, "IsFullyInvoiced", "false");
    }
    if (kind == "PurchaseOrder") {
        DefaultIfDefined(def, rec, "IsManuallyClosed", "false");
        DefaultIfDefined(def, rec, "IsFullyReceived", "false");
    }
    return std::nullopt;
}

namespace {

bool IsNumberType(std::string_view type) {
    return type == "AMTTYPE" || type == "PRICETYPE" || type == "QUANTYPE" ||
           type == "PERCENTTYPE" || type == "FLOATTYPE";
}

// The first number of the record, its lines included, that the company does not take.
std::optional<Status> CheckRange(const std::string& kind, const qbxml::Element& def,
                                 const XmlNode& node) {
    // Elements unknown to the definition are skipped. Aggregates such as lines are searched depth
    // first, so the failure names the first offending element in record order.
    for (const XmlNode& child : node.children) {
        const qbxml::Element* d = def.Child(child.name);
        if (!d) continue;
        if (d->aggregate) {
            if (auto s = CheckRange(kind, *d, child)) return s;
            continue;
        }
        if (!IsNumberType(d->type)) continue;
        const std::optional<double> number = ParseNumber(child.value);
        // Text that does not parse as a number passes here, since this check is about size only.
        // Infinity and NaN both fail the finiteness test and are reported.
        if (!number || (std::isfinite(*number) && std::fabs(*number) < qbxml::kLargestNumber)) {
            continue;
        }
        return status::SaveFailed(kind, "",
                                  "The value computed for \"" + child.name + "\" is out of range.");
    }
    return std::nullopt;
}

std::optional<Status> ComputeValues(WriteContext& ctx, const std::string& kind, XmlNode& rec) {
    const qbxml::Element* def = ctx.DefOf(kind);
    // A definition whose first element is TxnID marks a transaction. Everything else goes to
    // ListRecord, which also takes the case of no definition and does nothing then.
    bool txn = def && !def->children.empty() && def->children.front().name == "TxnID";
    if (!txn) return ListRecord(ctx, kind, rec);
    if (IsSalesDocument(kind)) return SalesDocument(ctx, kind, rec);
    if (IsPurchaseDocument(kind)) return PurchaseDocument(ctx, kind, rec);
    if (kind == "PurchaseOrder") return PurchaseOrder(ctx, rec);
    if (kind == "Charge") return Charge(ctx, rec);
    if (In(kind,
           {"ReceivePayment", "BillPaymentCheck", "BillPaymentCreditCard", "ARRefundCreditCard"})) {
        return Payment(ctx, kind, rec);
    }
    if (kind == "JournalEntry") return JournalEntry(ctx, rec);
    if (kind == "Deposit") {
        int64_t total = SumOf(rec, "DepositLineRet", "Amount");
        // Cash taken back never reaches the deposit account, so it is subtracted: lines of 500.00
        // with 100.00 back deposit 400.00.
        if (const XmlNode* cash = rec.Find("CashBackInfoRet")) {
            total = AddCents(total, -Cents(*cash, "Amount"));
        }
        SetIfDefined(def, rec, "DepositTotal", FormatCents(total));
    } else if (kind == "SalesTaxPaymentCheck") {
        SetIfDefined(def, rec, "Amount",
                     FormatCents(SumOf(rec, "SalesTaxPaymentCheckLineRet", "Amount")));
    } else if (kind == "VehicleMileage" && rec.Get("TotalMiles").empty()) {
        // Given miles win over the odometer. Readings of 12000 and 12040 give 40, while an end at
        // or below the start leaves TotalMiles unset.
        double miles = NumberOf(rec.Get("OdometerEnd")) - NumberOf(rec.Get("OdometerStart"));
        if (miles > 0) SetIfDefined(def, rec, "TotalMiles", FormatNumber(miles, 1, 5));
    } else if (kind == "Transfer") {
        // The side's name builds both elements: TransferFromAccountRef is read and
        // FromAccountBalance is written. The balance is the one the account's record holds at this
        // moment.
        for (const char* side : {"From", "To"}) {
            std::string ref = std::string("Transfer") + side + "AccountRef";
            XmlNode* acct = ctx.Node(RefId(rec, ref));
            if (acct) {
                SetIfDefined(def, rec, (std::string(side) + "AccountBalance").c_str(),
                             FormatCents(Cents(*acct, "Balance")));
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// The range check runs last so that it covers the derived values as well as the given ones. When a
// failure comes back, the record may already hold some newly computed values.
std::optional<Status> ComputeRecord(WriteContext& ctx, const std::string& kind, XmlNode& rec) {
    if (auto s = ComputeValues(ctx, kind, rec)) return s;
    const qbxml::Element* def = ctx.DefOf(kind);
    if (!def) return std::nullopt;
    return CheckRange(kind, *def, rec);
}

}  // namespace corvalin::company
