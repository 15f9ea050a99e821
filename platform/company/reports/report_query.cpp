/*
 * Reads a report request element into a ReportRequest, checks its filters against the company's
 * records and writes the answer. AnswerReportQuery drives the work: the period is read first
 * because it decides how far the ledger reaches, and the filter ids come next because looking them
 * up needs that ledger. ComputeReport then gives the rows, which are trimmed to the detail level
 * and rendered. A request that cannot be met throws ReportRefusal from whatever depth it is found,
 * and AnswerReportQuery turns that into an element with a status and no report. ReportFilters
 * holds the tests that decide which transactions and postings count.
 */
#include "platform/company/reports/report_query.h"

#include <algorithm>
#include <array>

#include "platform/com/ole_date.h"
#include "platform/company/query/date_macro.h"
#include "platform/company/reports/report_request.h"
#include "platform/company/store/record_xml.h"

namespace corvalin::company {

namespace {

// Request names without their "ReportQueryRq" ending; the same word also begins the name of the
// element that holds the report type.
constexpr std::array<std::string_view, 10> kFamilies = {
    "GeneralSummary", "GeneralDetail", "Aging",        "BudgetSummary",  "Job",
    "Time",           "CustomSummary", "CustomDetail", "PayrollSummary", "PayrollDetail"};

// A missing node reads as an empty string in pugixml, so optional elements can be read without a
// presence check, and empty means "not given" in the request.
std::string Text(pugi::xml_node n) {
    return n.text().get();
}

// Throws instead of returning, so the readers below need no error paths of their own.
[[noreturn]] void Refuse(Status s) {
    throw ReportRefusal{std::move(s)};
}

// The severity is fixed to "Error", so this serves failures only; success comes from status::Ok().
Status Make(int code, std::string message) {
    Status s;
    s.code = code;
    s.severity = "Error";
    s.message = std::move(message);
    return s;
}

std::string MonthName(int m) {
    static const char* kNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
    return m >= 1 && m <= 12 ? kNames[m - 1] : "";
}

// "December 31, 2024".
std::string LongDate(std::string_view iso) {
    // Used for the subtitle only, so a text that does not parse is shown as it stands rather than
    // refused.
    auto d = com::OleDate::ParseIso(iso);
    if (!d) return std::string(iso);
    int y, mo, da, h, mi, s;
    d->ToCivil(y, mo, da, h, mi, s);
    return MonthName(mo) + " " + std::to_string(da) + ", " + std::to_string(y);
}

// Turns a bare quarter or year word into its calendar or fiscal form: "ThisYear" becomes
// "ThisFiscalYear" when fiscal is true. A word in neither table passes through unchanged. That
// result is a view of the caller's own text, which must outlive it.
std::string_view RangeName(std::string_view word, bool fiscal) {
    static const std::pair<std::string_view, std::string_view> kCalendar[] = {
        {"ThisQuarter", "ThisCalendarQuarter"}, {"ThisQuarterToDate", "ThisCalendarQuarterToDate"},
        {"ThisYear", "ThisCalendarYear"},       {"ThisYearToDate", "ThisCalendarYearToDate"},
        {"LastQuarter", "LastCalendarQuarter"}, {"LastQuarterToDate", "LastCalendarQuarterToDate"},
        {"LastYear", "LastCalendarYear"},       {"LastYearToDate", "LastCalendarYearToDate"},
        {"NextQuarter", "NextCalendarQuarter"}, {"NextYear", "NextCalendarYear"},
    };
    static const std::pair<std::string_view, std::string_view> kFiscal[] = {
        {"ThisQuarter", "ThisFiscalQuarter"}, {"ThisQuarterToDate", "ThisFiscalQuarterToDate"},
        {"ThisYear", "ThisFiscalYear"},       {"ThisYearToDate", "ThisFiscalYearToDate"},
        {"LastQuarter", "LastFiscalQuarter"}, {"LastQuarterToDate", "LastFiscalQuarterToDate"},
        {"LastYear", "LastFiscalYear"},       {"LastYearToDate", "LastFiscalYearToDate"},
        {"NextQuarter", "NextFiscalQuarter"}, {"NextYear", "NextFiscalYear"},
    };
    // Both tables need the same number of rows: the conditional yields an array only when the two
    // types match, and with unequal lengths the loop would not compile.
    for (const auto& [from, to] : (fiscal ? kFiscal : kCalendar)) {
        if (from == word) return to;
    }
    return word;
}

// The date is written back in ISO form, not kept as sent, because periods are later compared as
// strings and that is right only when the dates share one format.
std::string ReadDate(pugi::xml_node n, const char* element) {
    std::string text = Text(n);
    auto d = com::OleDate::ParseIso(text);
    if (!d) Refuse(status::BadDate(text, element));
    return d->ToIsoDate();
}

// The presence of the element alone makes the filter active. Ids and names are not read here,
// since they need the ledger; ResolveFilterNames adds them. A null typeElement marks a list
// without a type filter.
void ReadListFilter(pugi::xml_node agg, const char* typeElement, ReportListFilter& f) {
    if (!agg) return;
    f.active = true;
    if (typeElement) f.typeWord = Text(agg.child(typeElement));
}

}  // namespace

bool IsReportQuery(std::string_view requestName) {
    for (std::string_view f : kFamilies) {
        // 13 is the length of "ReportQueryRq". Testing the exact size first rules out longer
        // names: "GeneralSummaryReportQueryRq" has 14 + 13 = 27 characters.
        if (requestName.size() == f.size() + 13 && requestName.starts_with(f) &&
            requestName.substr(f.size()) == "ReportQueryRq")
            return true;
    }
    return false;
}

// Rewording the prefix must keep its 30 characters, the trailing blank included.
Status NotValidForReport(std::string_view element) {
    // The element's name begins at the message's 31st character.
    std::string prefix = "Not supported in this report: ";
    return Make(3151, prefix + std::string(element));
}

ReportRequest ReadReportRequest(const pugi::xml_node& node, const CompanyInfo& info,
                                const std::string& today, const Ledger*) {
    ReportRequest r;
    r.requestName = node.name();
    // Relies on a name that IsReportQuery accepts: the ending is cut by length, without being
    // looked at again.
    r.family = r.requestName.substr(0, r.requestName.size() - 13);
    r.type = Text(node.child((r.family + "ReportType").c_str()));
    r.today = today;
    r.firstMonthFiscalYear = info.firstMonthFiscalYear;
    r.fiscalCalendar = Text(node.child("ReportCalendar")) == "FiscalYear";

    // An explicit period wins over a date macro. Either end may be missing, which leaves that side
    // open.
    if (pugi::xml_node period = node.child("ReportPeriod")) {
        if (pugi::xml_node f = period.child("FromReportDate"))
            r.from = ReadDate(f, "FromReportDate");
        if (pugi::xml_node t = period.child("ToReportDate")) r.to = ReadDate(t, "ToReportDate");
        // ISO dates sort as text in date order. Equal ends are allowed and give a period of one
        // day.
        if (!r.from.empty() && !r.to.empty() && r.from > r.to) Refuse(status::BadDateRange());
    } else if (pugi::xml_node m = node.child("ReportDateMacro")) {
        auto todayDate = com::OleDate::ParseIso(today);
        // RangeName may return a view of the temporary from Text(m). It lives until the end of
        // this full expression, so the view must be used within the call and not stored.
        auto range = ExpandDateMacro(RangeName(Text(m), r.fiscalCalendar),
                                     todayDate.value_or(com::OleDate()), info.firstMonthFiscalYear);
        if (!range)
            Refuse(Make(3010, "\"" + Text(m) + "\" is not a valid value for ReportDateMacro."));
        // A macro's range may lack an end; that side then stays empty, which InPeriod takes as
        // open.
        if (range->from.IsSet()) r.from = range->from.ToIsoDate();
        if (range->to.IsSet()) r.to = range->to.ToIsoDate();
    }
    bool agingToday = Text(node.child("ReportAgingAsOf")) == "Today";
    // With a period to 2024-03-31 and today 2024-05-10, the date is 2024-03-31, but 2024-05-10
    // when aging is on "Today" or the period has no end.
    r.asOf = agingToday || r.to.empty() ? today : r.to;
    if (r.from.empty() && r.to.empty()) {
        r.periodText = "All Transactions";
    } else if (r.from.empty()) {
        r.periodText = "Through " + LongDate(r.to);
    } else if (r.to.empty()) {
        r.periodText = "From " + LongDate(r.from);
    } else {
        r.periodText = LongDate(r.from) + " through " + LongDate(r.to);
    }

    ReadListFilter(node.child("ReportAccountFilter"), "AccountTypeFilter", r.account);
    ReadListFilter(node.child("ReportEntityFilter"), "EntityTypeFilter", r.entity);
    ReadListFilter(node.child("ReportItemFilter"), "ItemTypeFilter", r.item);
    ReadListFilter(node.child("ReportClassFilter"), nullptr, r.klass);
    if (pugi::xml_node t = node.child("ReportTxnTypeFilter")) {
        for (pugi::xml_node k : t.children("TxnTypeFilter")) {
            std::string word = Text(k);
            // "All" overrides the words before and after it: "Invoice", "All", "Bill" leaves the
            // set empty, which TxnOk takes as no limit.
            if (word == "All") {
                r.txnKinds.clear();
                break;
            }
            r.txnKinds.insert(word);
        }
    }
    r.postingStatus = Text(node.child("ReportPostingStatusFilter"));
    r.detailLevel = Text(node.child("ReportDetailLevelFilter"));
    r.summarizeColumnsBy = Text(node.child("SummarizeColumnsBy"));
    r.summarizeRowsBy = Text(node.child("SummarizeRowsBy"));
    for (pugi::xml_node c : node.children("IncludeColumn")) r.includeColumns.push_back(Text(c));
    r.returnRows = Text(node.child("ReturnRows"));
    r.returnColumns = Text(node.child("ReturnColumns"));
    r.basis = Text(node.child("ReportBasis"));
    r.inUseAccounts = Text(node.child("IncludeAccounts")) == "InUse";
    return r;
}

// Must run before the filters are used: until then tops is empty and a filter naming accounts or
// items would let others through. The first unknown id or name ends the request.
void ResolveFilterNames(const pugi::xml_node& node, ReportRequest& r, const Ledger& ledger) {
    struct Target {
        const char* aggregate;
        const char* list;
        ReportListFilter* filter;
    };
    // The targets point into r, so the loop fills the request's own filters. The list word is also
    // what the ledger lookups expect.
    const Target targets[] = {{"ReportAccountFilter", "Account", &r.account},
                              {"ReportEntityFilter", "Entity", &r.entity},
                              {"ReportItemFilter", "Item", &r.item},
                              {"ReportClassFilter", "Class", &r.klass}};
    for (const Target& t : targets) {
        pugi::xml_node agg = node.child(t.aggregate);
        if (!agg) continue;
        for (pugi::xml_node c : agg.children()) {
            std::string_view n = c.name();
            std::string value = Text(c);
            bool byId = n.starts_with("ListID");
            bool byName = n.starts_with("FullName");
            // Skips the type element, which ReadListFilter has already read.
            if (!byId && !byName) continue;
            // The flag belongs to the whole filter: one "WithChildren" entry brings in the
            // sub-entries of the other ids named in it too.
            if (n.ends_with("WithChildren")) t.filter->withChildren = true;
            std::string id;
            if (byId) {
                std::string_view list = t.list;
                // The last branch stands for classes, so a new list needs its own branch here or
                // its ids would be looked up as classes.
                bool known = list == "Account"  ? ledger.Account(value) != nullptr
                             : list == "Entity" ? ledger.Entity(value) != nullptr
                             : list == "Item"   ? ledger.Item(value) != nullptr
                                                : ledger.Class(value) != nullptr;
                if (!known) Refuse(status::ObjectNotFound(value));
                id = value;
            } else {
                id = ledger.FindByName(t.list, value);
                if (id.empty()) Refuse(status::ObjectNotFound(value));
            }
            t.filter->tops.push_back(id);
        }
    }
}

// --- filters ---------------------------------------------------------------------------

namespace {

// Gives the account types a filter word covers; ListOk then asks only whether the account's type
// is among them, so order and repeats do not matter.
std::vector<std::string> AccountTypesOfWord(std::string_view w) {
    const std::vector<std::string> current = {"Bank", "AccountsReceivable", "OtherCurrentAsset"};
    const std::vector<std::string> assets = {"Bank", "AccountsReceivable", "OtherCurrentAsset",
                                             "FixedAsset", "OtherAsset"};
    const std::vector<std::string> liabilities = {"AccountsPayable", "CreditCard",
                                                  "OtherCurrentLiability", "LongTermLiability"};
    const std::vector<std::string> expenses = {"Expense", "OtherExpense", "CostOfGoodsSold"};
    const std::vector<std::string> income = {"Income", "OtherIncome"};
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    if (w == "AllowedFor1099") return expenses;
    // Matching goes by type alone, so this word takes each account of type OtherCurrentLiability,
    // just as the words with UF take each one of type OtherCurrentAsset.
    if (w == "APAndSalesTax") return {"AccountsPayable", "OtherCurrentLiability"};
    if (w == "APOrCreditCard") return {"AccountsPayable", "CreditCard"};
    if (w == "ARAndAP") return {"AccountsReceivable", "AccountsPayable"};
    if (w == "Asset") return assets;
    // Ten types: five of assets, four of liabilities, and equity.
    if (w == "BalanceSheet") return join({assets, liabilities, {"Equity"}});
    if (w == "BankAndARAndAPAndUF")
        return {"Bank", "AccountsReceivable", "AccountsPayable", "OtherCurrentAsset"};
    if (w == "BankAndUF") return {"Bank", "OtherCurrentAsset"};
    if (w == "CostOfSales") return {"CostOfGoodsSold"};
    if (w == "CurrentAsset") return current;
    if (w == "CurrentAssetAndExpense") return join({current, expenses});
    if (w == "CurrentLiability") return {"AccountsPayable", "CreditCard", "OtherCurrentLiability"};
    if (w == "EquityAndIncomeAndExpense") return join({{"Equity"}, income, expenses});
    // Leaves out CostOfGoodsSold, which the shared expenses list includes.
    if (w == "ExpenseAndOtherExpense") return {"Expense", "OtherExpense"};
    if (w == "IncomeAndExpense") return join({income, expenses});
    if (w == "IncomeAndOtherIncome") return income;
    if (w == "Liability") return liabilities;
    if (w == "LiabilityAndEquity") return join({liabilities, {"Equity"}});
    if (w == "OrdinaryExpense") return {"Expense"};
    if (w == "OrdinaryIncome") return {"Income"};
    if (w == "OrdinaryIncomeAndCOGS") return {"Income", "CostOfGoodsSold"};
    if (w == "OrdinaryIncomeAndExpense") return {"Income", "Expense", "CostOfGoodsSold"};
    if (w == "OtherIncomeOrExpense") return {"OtherIncome", "OtherExpense"};
    // Any other word is taken as an account type itself: "Bank" gives just "Bank", and a word that
    // is no type matches no account.
    return {std::string(w)};
}

bool ItemKindMatches(std::string_view word, std::string_view kind) {
    if (word == "AllExceptFixedAsset") return kind != "ItemFixedAsset";
    if (word == "Assembly") return kind == "ItemInventoryAssembly";
    if (word == "Discount") return kind == "ItemDiscount";
    if (word == "FixedAsset") return kind == "ItemFixedAsset";
    if (word == "Inventory") return kind == "ItemInventory";
    if (word == "InventoryAndAssembly")
        return kind == "ItemInventory" || kind == "ItemInventoryAssembly";
    if (word == "NonInventory") return kind == "ItemNonInventory";
    if (word == "OtherCharge") return kind == "ItemOtherCharge";
    if (word == "Payment") return kind == "ItemPayment";
    if (word == "SalesTax") return kind == "ItemSalesTax" || kind == "ItemSalesTaxGroup";
    if (word == "Service") return kind == "ItemService";
    // Defined by exclusion, so discounts pass and a newly added item kind would count as sales
    // unless listed here.
    if (word == "Sales")
        return kind != "ItemPayment" && kind != "ItemSalesTax" && kind != "ItemSalesTaxGroup" &&
               kind != "ItemSubtotal" && kind != "ItemFixedAsset";
    // Unlike account words, an unknown item word matches nothing.
    return false;
}

}  // namespace

// The type word and the named ids must both hold when both are given. An inactive filter passes
// everything, an empty id included; an active one with neither part does too.
bool ReportFilters::ListOk(const ReportListFilter& f, std::string_view list,
                           std::string_view id) const {
    if (!f.active) return true;
    if (!f.typeWord.empty()) {
        if (list == "Account") {
            const LedgerAccount* a = ledger_.Account(id);
            // An id the ledger does not hold cannot show its type, so it fails.
            if (!a) return false;
            auto types = AccountTypesOfWord(f.typeWord);
            if (std::find(types.begin(), types.end(), a->type) == types.end()) return false;
        } else if (list == "Entity") {
            const LedgerEntity* e = ledger_.Entity(id);
            if (!e || e->kind != f.typeWord) return false;
        } else if (list == "Item") {
            const LedgerItem* i = ledger_.Item(id);
            if (!i || !ItemKindMatches(f.typeWord, i->kind)) return false;
        }
    }
    if (!f.tops.empty()) {
        // A posting without, say, a class drops out as soon as the class filter names one.
        if (id.empty()) return false;
        bool found = false;
        for (const std::string& top : f.tops) {
            // With B below A and A named, B passes only if withChildren is set. One match is
            // enough.
            if (f.withChildren ? ledger_.IsSelfOrBelow(list, id, top) : id == top) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

bool ReportFilters::AccountOk(std::string_view id) const {
    return ListOk(req_.account, "Account", id);
}
bool ReportFilters::EntityOk(std::string_view id) const {
    return ListOk(req_.entity, "Entity", id);
}
bool ReportFilters::ItemOk(std::string_view id) const {
    return ListOk(req_.item, "Item", id);
}
bool ReportFilters::ClassOk(std::string_view id) const {
    return ListOk(req_.klass, "Class", id);
}

// Posting status limits only for the two words tested; "Either" or an empty status lets both sorts
// through.
bool ReportFilters::TxnOk(const LedgerTxn& t) const {
    if (!req_.txnKinds.empty() && !req_.txnKinds.count(t.kind)) return false;
    if (req_.postingStatus == "Posting" && !t.posting) return false;
    if (req_.postingStatus == "NonPosting" && t.posting) return false;
    return true;
}

// The four filters combine with "and". The transaction's kind and posting status are not looked at
// again here.
bool ReportFilters::PostingOk(const Posting& p) const {
    return AccountOk(p.account) && EntityOk(p.entity) && ItemOk(p.item) && ClassOk(p.klass);
}

// --- answering -------------------------------------------------------------------------

Status AnswerReportQuery(CompanyStore& store, const pugi::xml_node& node, std::string& out) {
    std::string name = node.name();
    // "AgingReportQueryRq" is answered by "AgingReportQueryRs".
    std::string rsName = name.substr(0, name.size() - 2) + "Rs";
    std::string requestId = node.attribute("requestID").value();
    // Writes the response's start tag, or the whole element when empty is true. It is called once
    // the outcome is known, so a refusal leaves no half-written answer in out.
    auto open = [&](const Status& s, bool empty) {
        out += '<';
        out += rsName;
        if (!requestId.empty()) {
            out += " requestID=\"";
            AppendEscaped(out, requestId);
            out += '"';
        }
        out += " statusCode=\"" + std::to_string(s.code) + "\" statusSeverity=\"" + s.severity +
               "\" statusMessage=\"";
        AppendEscaped(out, s.message);
        out += empty ? "\" />\n" : "\">\n";
    };
    try {
        // Opened before anything is read, so that filter lookups and figures come from the same
        // state of the records. The early return and a refusal leave without a commit.
        CompanyStore::Transaction tx(store, false);
        // Read once, so that the macro range and the aging date agree even if the day changes
        // while the report runs.
        const std::string today = store.Now().ToIsoDate();
        ReportRequest req = ReadReportRequest(node, store.info(), today, nullptr);
        // Balances and aging need everything up to their date; period reports up to the
        // period's end.
        std::string last = req.to.empty() ? std::string() : std::max(req.to, req.asOf);
        // With a period to 2024-03-31 aged on today, 2024-05-10, last is 2024-05-10. A period
        // without an end passes an empty string.
        Ledger ledger(store, last);
        ResolveFilterNames(node, req, ledger);
        std::optional<ReportOut> report = ComputeReport(req, ledger);
        // A report that cannot be computed is no exception: ComputeReport returns nothing and the
        // answer carries only a status.
        if (!report) {
            Status s = Make(status::kNotAvailable, "The report \"" + req.type +
                                                       "\" cannot be computed from this "
                                                       "company file.");
            open(s, true);
            return s;
        }
        // Runs after the computation, so dropping data rows does not change the totals already
        // worked out from them.
        ApplyDetailLevel(*report, req.detailLevel);
        Status ok = status::Ok();
        // Refusals have to be thrown before this point: one thrown later would append a second
        // element after this open tag.
        open(ok, false);
        out += RenderReportRet(*report);
        out += "</" + rsName + ">\n";
        tx.Commit();
        return ok;
    } catch (const ReportRefusal& r) {
        // Only refusals are answered here; other exceptions pass on to the caller.
        open(r.status, true);
        return r.status;
    }
}

}  // namespace corvalin::company
