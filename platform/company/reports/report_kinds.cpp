// The report computations of the company stand-in (see report_query.h for the list).
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "platform/com/ole_date.h"
#include "platform/com/text.h"
#include "platform/company/reports/report_request.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::company {

namespace {

using Cells = std::vector<std::string>;
using com::OleDate;

// Throws the status as a ReportRefusal, and nothing below catches it, so a refusal abandons the
// whole report however deep the call is. Callers rely on not returning from here: RenderDetail
// uses its column pointer right after the null case has been refused.
[[noreturn]] void Refuse(Status s) {
    throw ReportRefusal{std::move(s)};
}

// Only builds the status; the caller hands it to Refuse. RenderDetail does so for a requested
// column that FindDetailColumn does not know.
Status BadColumn(std::string_view column) {
    Status s;
    s.code = 3110;
    s.severity = "Error";
    // The column's name begins at the description's 23rd character.
    s.message = "Invalid column value \"" + std::string(column) + "\" for this report.";
    return s;
}

// Money is added up as whole cents and becomes text only when the cells of a row are filled, so
// sums do not gather floating-point error.
std::string Amount(int64_t cents) {
    return CentsText(cents);
}

std::string Hours(double hours) {
    return CentsText(int64_t(std::llround(hours * 100.0)));
}

// Whole quantities print without decimals and the rest with two: 3 gives "3" and 2.5 gives "2.50".
std::string Quantity(double q) {
    char buf[40];
    if (q == std::floor(q)) {
        std::snprintf(buf, sizeof buf, "%.0f", q);
    } else {
        std::snprintf(buf, sizeof buf, "%.2f", q);
    }
    return buf;
}

// --- dates -----------------------------------------------------------------------------

struct Ymd {
    int y = 0, m = 0, d = 0;
};

// Cuts YYYY-MM-DD by position, so a time after the tenth character does no harm. Shorter text
// leaves zeros. Month and day are not range-checked, which is why the month name lookups test the
// range themselves.
Ymd Parse(std::string_view iso) {
    Ymd r;
    if (iso.size() >= 10) {
        r.y = std::atoi(std::string(iso.substr(0, 4)).c_str());
        r.m = std::atoi(std::string(iso.substr(5, 2)).c_str());
        r.d = std::atoi(std::string(iso.substr(8, 2)).c_str());
    }
    return r;
}

// The zero padding matters: dates here are compared as plain text, and March sorts before November
// only as "03" against "11".
std::string Iso(int y, int m, int d) {
    char buf[40];  // room for any int, so the compiler can prove no truncation
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

// Goes through OleDate so that month ends and leap days come out right: -1 day from "2024-03-01"
// is "2024-02-29". Text that is not a date comes back unchanged.
std::string AddDays(std::string_view iso, int days) {
    auto d = OleDate::ParseIso(iso);
    return d ? d->AddDays(days).ToIsoDate() : std::string(iso);
}

// Positive when `to` is the later day. If either text is no date the result is 0, which
// AgingBucket counts as "Current".
int DaysBetween(std::string_view from, std::string_view to) {
    auto a = OleDate::ParseIso(from);
    auto b = OleDate::ParseIso(to);
    if (!a || !b) return 0;
    return int(std::llround(b->Linear() - a->Linear()));
}

// A month outside 1 to 12, such as the 0 that Parse leaves for short text, gives empty text
// instead of reading past the table.
const char* ShortMonth(int m) {
    static const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return m >= 1 && m <= 12 ? kNames[m - 1] : "";
}

// Keeps the last two digits with a leading zero: 2005 gives "05".
std::string TwoDigitYear(int y) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", y % 100);
    return buf;
}

// --- column dimensions -----------------------------------------------------------------

struct Bucket {
    // The value amounts are filed under: the first day of a period in ISO form, or the id of a
    // class or customer. It is empty for postings without a class or name.
    std::string key;
    // The column heading made from the key by ColumnDim::Label.
    std::string label;
    std::string end;  // last day of a period bucket
};

// Turns the SummarizeColumnsBy choice into columns in two steps: KeyOf files an amount under a key
// while the data is read, then Buckets turns the keys that occurred into ordered, labelled
// columns. It keeps references to the request and the ledger, so both must outlive it.
class ColumnDim {
  public:
    ColumnDim(const ReportRequest& req, const Ledger& ledger, std::string kind)
        : req_(req), ledger_(ledger), kind_(kind.empty() ? "TotalOnly" : std::move(kind)) {
        // Refusing unknown kinds here lets the other methods end in a plain fallback: whatever is
        // not Day, Week, Month or Quarter in BucketStart must be Year.
        static const std::set<std::string> kKnown = {"TotalOnly", "Day",  "Week",  "Month",
                                                     "Quarter",   "Year", "Class", "Customer"};
        if (!kKnown.count(kind_)) Refuse(NotValidForReport("SummarizeColumnsBy"));
    }

    bool TotalOnly() const { return kind_ == "TotalOnly"; }
    // True for Day, Week, Month, Quarter and Year, the kinds whose keys are dates and whose gaps
    // Buckets can fill.
    bool Period() const { return !TotalOnly() && kind_ != "Class" && kind_ != "Customer"; }
    const std::string& kind() const { return kind_; }

    // With TotalOnly everything is filed under the empty key. For a class or customer report the
    // empty key means the posting carries none, and Label gives it a name of its own.
    std::string KeyOf(std::string_view date, std::string_view klass,
                      std::string_view entity) const {
        if (TotalOnly()) return "";
        if (kind_ == "Class") return std::string(klass);
        if (kind_ == "Customer") return std::string(entity);
        return BucketStart(date);
    }

    // Maps a date to the first day of its period, so all dates of one period share a key and the
    // keys sort in time order as text.
    std::string BucketStart(std::string_view date) const {
        Ymd d = Parse(date);
        if (kind_ == "Day") return std::string(date.substr(0, 10));
        if (kind_ == "Week") {
            auto o = OleDate::ParseIso(date);
            if (!o) return std::string(date);
            long days = long(std::floor(o->Linear()));
            // Day 0 of the OLE scale, 1899-12-30, is a Saturday: (0 + 7 + 6) % 7 = 6. Day 1 gives
            // 14 % 7 = 0, Sunday. The added 7 keeps the result from going negative for earlier
            // dates, since % keeps the sign of its left side.
            int weekday = int(((days % 7) + 7 + 6) % 7);  // 0 = Sunday
            return o->AddDays(-weekday).ToIsoDate();
        }
        if (kind_ == "Month") return Iso(d.y, d.m, 1);
        // Integer division finds the quarter: August is ((8 - 1) / 3) * 3 + 1 = 7, so its quarter
        // starts on July 1.
        if (kind_ == "Quarter") return Iso(d.y, ((d.m - 1) / 3) * 3 + 1, 1);
        return Iso(d.y, 1, 1);
    }

    // Expects a value made by BucketStart. Buckets uses it both to step through a range and, less
    // one day, to find a period's last day.
    std::string NextStart(std::string_view start) const {
        Ymd d = Parse(start);
        if (kind_ == "Day") return AddDays(start, 1);
        if (kind_ == "Week") return AddDays(start, 7);
        int months = kind_ == "Month" ? 1 : kind_ == "Quarter" ? 3 : 12;
        // Counts months from year 0 so that the year carries over by itself: December 2024 plus
        // one month is 2024 * 12 + 11 + 1 = 24300, which is year 2025 and remainder 0, so January.
        int total = d.y * 12 + (d.m - 1) + months;
        return Iso(total / 12, total % 12 + 1, 1);
    }

    // Takes a key from KeyOf or BucketStart. An id the ledger gives no name for gets the same
    // label as an empty one.
    std::string Label(std::string_view key) const {
        if (kind_ == "Class") {
            std::string n = ledger_.ClassName(key);
            return n.empty() ? "Unclassified" : n;
        }
        if (kind_ == "Customer") {
            std::string n = ledger_.EntityName(key);
            return n.empty() ? "No name" : n;
        }
        Ymd d = Parse(key);
        std::string yy = TwoDigitYear(d.y);
        if (kind_ == "Day")
            return std::string(ShortMonth(d.m)) + " " + std::to_string(d.d) + ", " + yy;
        if (kind_ == "Week")
            return "Week of " + std::string(ShortMonth(d.m)) + " " + std::to_string(d.d) + ", " +
                   yy;
        if (kind_ == "Month") return std::string(ShortMonth(d.m)) + " " + yy;
        if (kind_ == "Quarter") {
            // The key is the quarter's first month, so adding 2 stays within the year:
            // "2024-07-01" gives "Jul - Sep 24".
            return std::string(ShortMonth(d.m)) + " - " + ShortMonth(d.m + 2) + " " + yy;
        }
        return "Jan - Dec " + yy;
    }

    // The columns: every period between the bounds (or the periods with data when a bound is
    // open), or the classes and names with data in name order.
    std::vector<Bucket> Buckets(const std::set<std::string>& used, std::string from,
                                std::string to) const {
        std::vector<Bucket> out;
        if (TotalOnly()) return out;
        if (Period()) {
            std::set<std::string> starts(used.begin(), used.end());
            // Gaps are filled only when both bounds are known and the request did not ask for
            // active or nonzero columns. Otherwise the columns are just the periods that had data.
            if (!from.empty() && !to.empty() && req_.returnColumns != "ActiveOnly" &&
                req_.returnColumns != "NonZero") {
                // Starts from the period holding `from`, not from `from` itself: months from
                // 2024-01-15 to 2024-03-10 give starts on January 1, February 1 and March 1.
                for (std::string s = BucketStart(from); s <= to; s = NextStart(s)) {
                    starts.insert(s);
                    // Caps the columns that filling can create. A report by day over more than
                    // 2000 days, about five and a half years, is refused instead of growing
                    // without limit.
                    if (starts.size() > 2000) Refuse(NotValidForReport("SummarizeColumnsBy"));
                }
            }
            for (const std::string& s : starts) {
                // A period ends the day before the next one starts, and the last one is cut at the
                // report's end: March in a report to 2024-03-10 ends on the 10th. BalanceSheet
                // takes its balances on these days.
                std::string end = AddDays(NextStart(s), -1);
                if (!to.empty() && end > to) end = to;
                out.push_back(Bucket{s, Label(s), end});
            }
            return out;
        }
        for (const std::string& k : used) out.push_back(Bucket{k, Label(k), ""});
        std::sort(out.begin(), out.end(), [](const Bucket& a, const Bucket& b) {
            if (a.key.empty() != b.key.empty()) return b.key.empty();  // "no class" last
            return a.label < b.label;
        });
        return out;
    }

  private:
    const ReportRequest& req_;
    const Ledger& ledger_;
    std::string kind_;
};

// Amounts by row and column.
struct Sums {
    // Row key, then column key, then cents.
    std::map<std::string, std::map<std::string, int64_t>> v;
    // Column keys seen in any row; this is the set that ColumnDim::Buckets turns into columns.
    std::set<std::string> columns;

    void Add(const std::string& row, const std::string& col, int64_t cents) {
        v[row][col] += cents;
        columns.insert(col);
    }
    // True once something was added to the row, even if the amounts cancel to zero. KeepRow needs
    // that difference between no activity and a zero total.
    bool Has(const std::string& row) const { return v.count(row) > 0; }
    // Looks up with find, so reading a missing cell gives 0 without creating the row; a created
    // row would make Has true.
    int64_t Cell(const std::string& row, const std::string& col) const {
        auto r = v.find(row);
        if (r == v.end()) return 0;
        auto c = r->second.find(col);
        return c == r->second.end() ? 0 : c->second;
    }
    // Sums over the stored column keys and not over the buckets, so it also works for TotalOnly,
    // where the one key is "" and there are no buckets.
    int64_t Total(const std::string& row) const {
        int64_t t = 0;
        auto r = v.find(row);
        if (r == v.end()) return 0;
        for (const auto& [c, cents] : r->second) t += cents;
        return t;
    }
};

// A summary layout: label column, one column per bucket, a total column when there are
// buckets.
struct SummaryGrid {
    // Held by reference; the ColumnDim must live as long as the grid.
    const ColumnDim& dim;
    std::vector<Bucket> buckets;

    // Must stay in step with Row: label, one amount per bucket, then the total. A TotalOnly report
    // has no buckets, so its last column is its only amount and takes the period as its heading.
    void AddColumns(ReportOut& out, const std::string& totalTitle) const {
        out.columns.push_back({"", "Label", "STRTYPE"});
        for (const Bucket& b : buckets) out.columns.push_back({b.label, "Amount", "AMTTYPE"});
        out.columns.push_back({dim.TotalOnly() ? totalTitle : "TOTAL",
                               dim.TotalOnly() ? "Amount" : "Total", "AMTTYPE"});
    }

    // Cells of one row: label, the bucket amounts and the total, from a function of the
    // column key ("" for the total of a TotalOnly report).
    Cells Row(const std::string& label, const std::function<int64_t(const std::string&)>& cell,
              int64_t total) const {
        // The cell function is asked only for bucket keys; the total is passed in, since the
        // callers have it already.
        Cells c{label};
        for (const Bucket& b : buckets) c.push_back(Amount(cell(b.key)));
        c.push_back(Amount(total));
        return c;
    }
};

// "All" keeps zero rows too, "NonZero" goes by the total, and any other setting keeps rows that
// had activity, even if they cancel to zero.
bool KeepRow(const ReportRequest& req, bool hasActivity, int64_t total) {
    if (req.returnRows == "All") return true;
    if (req.returnRows == "NonZero") return total != 0;
    return hasActivity;
}

// Gives "Jan 1 - Mar 31, 24" within one year, and "Dec 1, 23 - Jan 31, 24" across two. With one
// bound open the other stands in for both ends; with both open the title is "TOTAL".
std::string PeriodTitle(const ReportRequest& req) {
    if (req.from.empty() && req.to.empty()) return "TOTAL";
    Ymd a = Parse(req.from.empty() ? req.to : req.from);
    Ymd b = Parse(req.to.empty() ? req.from : req.to);
    std::string t = std::string(ShortMonth(a.m)) + " " + std::to_string(a.d);
    if (a.y != b.y) t += ", " + TwoDigitYear(a.y);
    return t + " - " + ShortMonth(b.m) + " " + std::to_string(b.d) + ", " + TwoDigitYear(b.y);
}

// Callers that need the bare date cut the first six characters, "As of ", with substr(6), so the
// prefix must keep its length.
std::string AsOfText(const ReportRequest& req) {
    Ymd d = Parse(req.asOf);
    static const char* kNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
    return "As of " + std::string(d.m >= 1 && d.m <= 12 ? kNames[d.m - 1] : "") + " " +
           std::to_string(d.d) + ", " + std::to_string(d.y);
}

// Anything but "Cash" is shown as accrual, matching ForEachPeriodPosting, which also tests for
// "Cash" alone.
std::string BasisText(const ReportRequest& req) {
    return req.basis == "Cash" ? "Cash" : "Accrual";
}

// Natural amount of a posting: income and liabilities count credits, the rest debits.
int64_t Natural(const Ledger& l, const Posting& p) {
    // Postings hold debits as positive and credits as negative cents, so a sale of 100.00 posted
    // as -10000 to an income account counts as 10000. A posting to an unknown account has an empty
    // type and keeps its debit sign.
    const LedgerAccount* a = l.Account(p.account);
    std::string_view type = a ? std::string_view(a->type) : std::string_view();
    if (IsIncomeType(type) || IsLiabilityType(type) || type == "Equity") return -p.cents;
    return p.cents;
}

// The view points into the ledger's account, so it is good only while the ledger is unchanged. An
// unknown account gives an empty type, which matches none of the named types.
std::string_view TypeOf(const Ledger& l, std::string_view account) {
    const LedgerAccount* a = l.Account(account);
    return a ? std::string_view(a->type) : std::string_view();
}

// Walks the postings that a profit-and-loss style report counts in the period: with the
// cash basis, open documents count as they were paid.
void ForEachPeriodPosting(const ReportRequest& req, const Ledger& l, const ReportFilters& f,
                          const std::function<void(const LedgerTxn&, const Posting&, int64_t cents,
                                                   const std::string& date)>& fn) {
    // On the cash basis a document that can be open is scaled to its paid part. Other transactions
    // count in full on their own date under both bases. The callback gets the date on which the
    // amount counts, which can differ from the transaction's date.
    const bool cash = req.basis == "Cash";
    for (const LedgerTxn& t : l.Txns()) {
        if (!t.posting || !f.TxnOk(t)) continue;
        // The test for a zero original also guards the division in `share`.
        if (cash && t.side != OpenSide::None && t.original != 0) {
            auto share = [&](int64_t cents, int64_t paid) {
                // The paid part of one posting: with an original of 10000 and 2500 paid, a posting
                // of -8000 counts as -2000. It rounds to the cent and keeps the sign.
                return int64_t(std::llround(double(cents) * double(paid) / double(t.original)));
            };
            // A document with a fixed open amount is not matched to dated payments: what is no
            // longer open counts as paid on the document's own date.
            if (t.fixedOpen) {
                if (!req.InPeriod(t.date)) continue;
                int64_t paid = t.original - *t.fixedOpen;
                for (const Posting& p : t.postings) {
                    if (f.PostingOk(p)) fn(t, p, share(p.cents, paid), t.date);
                }
            } else {
                // One pass per payment, tested against the payment's date. An invoice from before
                // the period thus counts when it is paid within it, two payments can land in two
                // columns, and an unpaid invoice adds nothing.
                for (const LinkedAmount& link : t.linked) {
                    if (!req.InPeriod(link.date)) continue;
                    for (const Posting& p : t.postings) {
                        if (f.PostingOk(p)) fn(t, p, share(p.cents, link.cents), link.date);
                    }
                }
            }
            continue;
        }
        if (!req.InPeriod(t.date)) continue;
        for (const Posting& p : t.postings) {
            if (f.PostingOk(p)) fn(t, p, p.cents, t.date);
        }
    }
}

// --- profit and loss -------------------------------------------------------------------

struct Section {
    const char* type;
    const char* heading;
    const char* total;
};

// Reads the postings once into sums by account and column, then lays out the sections from those
// sums. Title and column kind come from the caller, so the standard, by-class, by-job and custom
// reports share this code.
ReportOut ProfitAndLoss(const ReportRequest& req, const Ledger& l, const std::string& dimKind,
                        const std::string& title) {
    ReportFilters f(req, l);
    ColumnDim dim(req, l, dimKind);
    Sums sums;
    ForEachPeriodPosting(
        req, l, f, [&](const LedgerTxn&, const Posting& p, int64_t cents, const std::string& date) {
            std::string_view type = TypeOf(l, p.account);
            if (!IsProfitAndLossType(type)) return;
            // Turns income positive and leaves costs positive, so sections show plain amounts and
            // the result lines below subtract the cost sections.
            int64_t natural = IsIncomeType(type) ? -cents : cents;
            sums.Add(p.account, dim.KeyOf(date, p.klass, p.entity), natural);
        });
    // Must come after the walk above, because the columns depend on the keys it collected.
    SummaryGrid grid{dim, dim.Buckets(sums.columns, req.from, req.to)};
    ReportOut out;
    out.title = title;
    out.subtitle = req.periodText;
    out.basis = BasisText(req);
    grid.AddColumns(out, PeriodTitle(req));

    // Per section, the sum by column key (and "" for the total).
    auto sectionRows = [&](const Section& s, std::map<std::string, int64_t>& bucketSums,
                           int64_t& total) {
        // Chooses the accounts before anything is written, so a section without rows leaves no
        // heading or subtotal and reports false.
        std::vector<const LedgerAccount*> accounts;
        for (const LedgerAccount* a : l.AccountsByName()) {
            if (a->type != s.type || !f.AccountOk(a->id)) continue;
            if (!KeepRow(req, sums.Has(a->id), sums.Total(a->id))) continue;
            accounts.push_back(a);
        }
        total = 0;
        if (accounts.empty()) return false;
        out.Text(s.heading);
        for (const LedgerAccount* a : accounts) {
            int64_t t = sums.Total(a->id);
            total += t;
            // The column sums build up from the rows that were kept, and go back to the caller for
            // the result lines.
            for (const Bucket& b : grid.buckets) bucketSums[b.key] += sums.Cell(a->id, b.key);
            out.Data("account", a->name,
                     grid.Row(
                         a->name, [&](const std::string& k) { return sums.Cell(a->id, k); }, t));
        }
        out.Subtotal(s.total,
                     grid.Row(
                         s.total, [&](const std::string& k) { return bucketSums[k]; }, total));
        return true;
    };
    // Writes a line of sa * a + sb * b per column and returns those values, so one result can feed
    // the next: income less cost of goods sold gives gross profit, and that less expenses gives
    // net ordinary income. The maps are not const because [] adds a missing column as zero.
    auto combined = [&](const std::string& label, std::map<std::string, int64_t>& a, int sa,
                        std::map<std::string, int64_t>& b, int sb, int64_t total) {
        std::map<std::string, int64_t> m;
        for (const Bucket& bk : grid.buckets) m[bk.key] = sa * a[bk.key] + sb * b[bk.key];
        out.Subtotal(label, grid.Row(
                                label, [&](const std::string& k) { return m[k]; }, total));
        return m;
    };

    // The account type to match, the heading and the subtotal label. The type must equal
    // LedgerAccount::type exactly.
    static const Section kIncome{"Income", "Income", "Total Income"};
    static const Section kCogs{"CostOfGoodsSold", "Cost of Goods Sold", "Total COGS"};
    static const Section kExpense{"Expense", "Expense", "Total Expense"};
    static const Section kOtherIncome{"OtherIncome", "Other Income", "Total Other Income"};
    static const Section kOtherExpense{"OtherExpense", "Other Expense", "Total Other Expense"};

    std::map<std::string, int64_t> inc, cogs, exp, oinc, oexp;
    int64_t tInc = 0, tCogs = 0, tExp = 0, tOinc = 0, tOexp = 0;
    out.Text("Ordinary Income/Expense");
    // Taken after the heading was written, so the heading sits at index mark - 1.
    size_t mark = out.rows.size();
    bool hasInc = sectionRows(kIncome, inc, tInc);
    bool hasCogs = sectionRows(kCogs, cogs, tCogs);
    // Without cost of goods sold, gross profit equals income and gets no line of its own.
    std::map<std::string, int64_t> gross = inc;
    if (hasCogs) gross = combined("Gross Profit", inc, 1, cogs, -1, tInc - tCogs);
    bool hasExp = sectionRows(kExpense, exp, tExp);
    std::map<std::string, int64_t> ordinary =
        combined("Net Ordinary Income", gross, 1, exp, -1, tInc - tCogs - tExp);
    // With no section in this half, drops both its heading and the Net Ordinary Income line just
    // written. The totals are zero in that case, so the net income below is unaffected.
    if (!hasInc && !hasCogs && !hasExp) out.rows.resize(mark - 1);
    int64_t ordinaryTotal = tInc - tCogs - tExp;

    // Taken before the heading, unlike `mark` above, so resizing to it removes the heading as
    // well.
    size_t otherMark = out.rows.size();
    out.Text("Other Income/Expense");
    bool hasOinc = sectionRows(kOtherIncome, oinc, tOinc);
    bool hasOexp = sectionRows(kOtherExpense, oexp, tOexp);
    std::map<std::string, int64_t> other;
    if (hasOinc || hasOexp) {
        other = combined("Net Other Income", oinc, 1, oexp, -1, tOinc - tOexp);
    } else {
        out.rows.resize(otherMark);
    }
    std::map<std::string, int64_t> net;
    // `other` is empty when that half was dropped, and [] then reads as zero.
    for (const Bucket& b : grid.buckets) net[b.key] = ordinary[b.key] + other[b.key];
    int64_t netTotal = ordinaryTotal + tOinc - tOexp;
    out.Total("Net Income",
              grid.Row(
                  "Net Income", [&](const std::string& k) { return net[k]; }, netTotal));
    return out;
}

// --- balances as of a date -------------------------------------------------------------

// Balance of every account as of `asOf`: balance sheet accounts over all time, profit and
// loss accounts from the fiscal year's start (earlier years move into retained earnings).
struct Balances {
    // Signed by Natural, so a usual balance is positive for both assets and liabilities. Profit
    // and loss accounts hold just the current fiscal year.
    std::map<std::string, int64_t> natural;  // by account
    int64_t netIncome = 0;                   // this fiscal year to the date
    int64_t priorEarnings = 0;               // earlier years
    // Lets KeepRow tell an account whose postings cancel out from one that had none.
    std::set<std::string> active;            // accounts with postings
};

// The latest fiscal year start that is not after the date: with July as first month, 2024-03-31
// gives 2023-07-01 and 2024-08-15 gives 2024-07-01. A month setting outside 1 to 12 counts as
// January.
std::string FiscalYearStart(const ReportRequest& req, std::string_view asOf) {
    Ymd d = Parse(asOf);
    int start = req.firstMonthFiscalYear >= 1 && req.firstMonthFiscalYear <= 12
                    ? req.firstMonthFiscalYear
                    : 1;
    int y = d.m >= start ? d.y : d.y - 1;
    return Iso(y, start, 1);
}

// Walks the whole ledger up to and including `asOf`; the request's period plays no part.
// BalanceSheet calls it once per column.
Balances BalancesAsOf(const ReportRequest& req, const Ledger& l, const ReportFilters& f,
                      const std::string& asOf) {
    Balances b;
    const std::string yearStart = FiscalYearStart(req, asOf);
    for (const LedgerTxn& t : l.Txns()) {
        if (!t.posting || !f.TxnOk(t) || t.date > asOf) continue;
        for (const Posting& p : t.postings) {
            if (!f.PostingOk(p)) continue;
            std::string_view type = TypeOf(l, p.account);
            int64_t natural = Natural(l, p);
            if (IsProfitAndLossType(type)) {
                // Natural makes both income and costs positive, so costs are turned back here to
                // give earnings: 500 of income and 200 of cost add up to 300.
                int64_t income = IsIncomeType(type) ? natural : -natural;
                // Earlier years go to one figure and skip the account itself, so an expense
                // account last used in an earlier year shows neither a balance nor activity.
                if (t.date < yearStart) {
                    b.priorEarnings += income;
                    continue;
                }
                b.netIncome += income;
            }
            b.natural[p.account] += natural;
            b.active.insert(p.account);
        }
    }
    return b;
}

// The group headings of the balance sheet. Account types without an entry are called "Other".
const char* TypeLabel(std::string_view type) {
    static const std::pair<std::string_view, const char*> kLabels[] = {
        {"Bank", "Bank Accounts"},
        {"AccountsReceivable", "Accounts Receivable"},
        {"OtherCurrentAsset", "Other Current Assets"},
        {"FixedAsset", "Fixed Assets"},
        {"OtherAsset", "Other Assets"},
        {"AccountsPayable", "Accounts Payable"},
        {"CreditCard", "Credit Cards"},
        {"OtherCurrentLiability", "Other Current Liabilities"},
        {"LongTermLiability", "Long Term Liabilities"},
        {"Equity", "Equity"},
    };
    for (const auto& [t, label] : kLabels) {
        if (t == type) return label;
    }
    return "Other";
}

// Computes one set of balances per column first, then writes assets, liabilities and equity by
// reading every row across those columns. With `summary` set, a type becomes one row instead of a
// heading, its accounts and a subtotal.
ReportOut BalanceSheet(const ReportRequest& req, const Ledger& l, bool summary,
                       const std::string& title) {
    ReportFilters f(req, l);
    ColumnDim dim(req, l, req.summarizeColumnsBy);
    // A balance belongs to a day, so only the total or period columns make sense here; class and
    // customer columns are refused.
    if (!dim.TotalOnly() && !dim.Period()) Refuse(NotValidForReport("SummarizeColumnsBy"));

    // One column per period end, or just the report date.
    std::vector<Bucket> ends;
    if (dim.TotalOnly()) {
        ends.push_back(Bucket{req.asOf, "", req.asOf});
    } else {
        // Without a start the columns begin at the ledger's first date, and if that is empty too,
        // at the report date.
        std::string from = req.from.empty() ? l.FirstDate() : req.from;
        std::set<std::string> none;
        // A copy asking for all columns makes Buckets fill in each period, since no set of used
        // keys is passed. `all` refers to this copy, so it must stay in scope while `all` is in
        // use.
        ReportRequest r = req;
        r.returnColumns = "All";
        ColumnDim all(r, l, req.summarizeColumnsBy);
        ends = all.Buckets(none, from.empty() ? req.asOf : from, req.asOf);
        for (Bucket& b : ends) b.key = b.end;
    }
    std::vector<Balances> cols;
    // A column shows the balance on the last day of its period; Buckets has already cut the final
    // one at the report date.
    for (const Bucket& b : ends) cols.push_back(BalancesAsOf(req, l, f, b.end));

    ReportOut out;
    out.title = title;
    out.subtitle = AsOfText(req);
    out.basis = BasisText(req);
    out.columns.push_back({"", "Label", "STRTYPE"});
    for (const Bucket& b : ends) {
        // Drops "As of " and leaves the date as the heading.
        std::string t = dim.TotalOnly() ? AsOfText(req).substr(6) : b.label;
        out.columns.push_back({t, "Amount", "AMTTYPE"});
    }
    auto cells = [&](const std::string& label, const std::function<int64_t(const Balances&)>& v) {
        Cells c{label};
        for (const Balances& b : cols) c.push_back(Amount(v(b)));
        return c;
    };
    const std::string retained = l.SpecialAccount("RetainedEarnings");

    // Gives the function that reads one account's value from a column. The retained earnings
    // account also takes the profit of earlier fiscal years, which BalancesAsOf keeps apart.
    auto accountValue = [&](const LedgerAccount* a) {
        // The pointer is captured by copy because the parameter `a` is gone once this lambda has
        // been returned; the rest lives in BalanceSheet's own scope.
        return [&, a](const Balances& b) {
            auto it = b.natural.find(a->id);
            int64_t v = it == b.natural.end() ? 0 : it->second;
            if (a->id == retained) v += b.priorEarnings;
            return v;
        };
    };
    // Activity in any column keeps an account. For "NonZero" the value of the last column, the
    // latest date, decides.
    auto keep = [&](const LedgerAccount* a) {
        if (!f.AccountOk(a->id)) return false;
        bool activity = false;
        int64_t last = 0;
        for (const Balances& b : cols) {
            // Earnings of earlier years count as activity of the retained earnings account, which
            // may have no postings of its own.
            activity = activity || b.active.count(a->id) || (a->id == retained && b.priorEarnings);
            last = accountValue(a)(b);
        }
        return KeepRow(req, activity, last);
    };
    // A group of account types: rows (or one row per type in the summary), its subtotal.
    auto group = [&](const std::vector<std::string>& types, const std::string& totalLabel,
                     const std::function<int64_t(const Balances&)>& extra,
                     const std::string& extraLabel) {
        // Writes the rows of the types but not the group's total: it returns the total's values
        // and its cells, and the caller writes the line and reuses the values for the grand total.
        std::vector<int64_t> totals(cols.size(), 0);
        for (const std::string& type : types) {
            std::vector<const LedgerAccount*> accounts;
            for (const LedgerAccount* a : l.AccountsByName()) {
                if (a->type == type && keep(a)) accounts.push_back(a);
            }
            // A type with no kept account gets no heading and no subtotal.
            if (accounts.empty()) continue;
            std::vector<int64_t> typeTotals(cols.size(), 0);
            for (size_t i = 0; i < cols.size(); ++i) {
                for (const LedgerAccount* a : accounts) typeTotals[i] += accountValue(a)(cols[i]);
                totals[i] += typeTotals[i];
            }
            const std::string label = TypeLabel(type);
            if (summary) {
                Cells c{label};
                for (int64_t v : typeTotals) c.push_back(Amount(v));
                out.Data("label", label, c);
                continue;
            }
            out.Text(label);
            for (const LedgerAccount* a : accounts)
                out.Data("account", a->name, cells(a->name, accountValue(a)));
            Cells c{"Total " + label};
            for (int64_t v : typeTotals) c.push_back(Amount(v));
            out.Subtotal("Total " + label, c);
        }
        // An extra line that belongs to no account, used for net income under equity. A null
        // function means there is none.
        if (extra) {
            out.Data("label", extraLabel, cells(extraLabel, extra));
            for (size_t i = 0; i < cols.size(); ++i) totals[i] += extra(cols[i]);
        }
        Cells c{totalLabel};
        for (int64_t v : totals) c.push_back(Amount(v));
        return std::make_pair(totals, c);
    };

    out.Text("ASSETS");
    auto assets =
        group({"Bank", "AccountsReceivable", "OtherCurrentAsset", "FixedAsset", "OtherAsset"},
              "TOTAL ASSETS", nullptr, "");
    out.Subtotal("TOTAL ASSETS", assets.second);
    out.Text("LIABILITIES & EQUITY");
    auto liabilities =
        group({"AccountsPayable", "CreditCard", "OtherCurrentLiability", "LongTermLiability"},
              "Total Liabilities", nullptr, "");
    out.Subtotal("Total Liabilities", liabilities.second);
    out.Text("Equity");
    std::function<int64_t(const Balances&)> netIncome = [](const Balances& b) {
        return b.netIncome;
    };
    // Earlier years' earnings without a retained earnings account get a row of their own.
    if (retained.empty()) {
        // With a retained earnings account, accountValue adds the earlier years there; without one
        // they go here. This keeps them from being left out or counted twice.
        netIncome = [](const Balances& b) { return b.netIncome + b.priorEarnings; };
    }
    // Net income is part of equity, because the profit and loss accounts behind it have no rows on
    // this report.
    auto equity = group({"Equity"}, "Total Equity", netIncome, "Net Income");
    out.Subtotal("Total Equity", equity.second);
    Cells total{"TOTAL LIABILITIES & EQUITY"};
    // The grand total comes from the two groups' values, column by column, not from their text
    // cells.
    for (size_t i = 0; i < cols.size(); ++i)
        total.push_back(Amount(liabilities.first[i] + equity.first[i]));
    out.Total("TOTAL LIABILITIES & EQUITY", total);
    return out;
}

// Lists the accounts with their balance in the debit or the credit column, using the same balances
// as the balance sheet: profit and loss accounts from the fiscal year's start, earlier years as
// retained earnings.
ReportOut TrialBalance(const ReportRequest& req, const Ledger& l) {
    ReportFilters f(req, l);
    Balances b = BalancesAsOf(req, l, f, req.asOf);
    const std::string retained = l.SpecialAccount("RetainedEarnings");
    ReportOut out;
    out.title = "Trial Balance";
    out.subtitle = AsOfText(req);
    out.basis = BasisText(req);
    out.columns = {
        {"", "Label", "STRTYPE"}, {"Debit", "Debit", "AMTTYPE"}, {"Credit", "Credit", "AMTTYPE"}};
    int64_t debits = 0, credits = 0;
    // Takes the amount as a debit, negative for a credit. -5000 leaves the first column blank and
    // puts 5000 in the second; zero leaves both blank.
    auto add = [&](const std::string& name, int64_t debit) {
        Cells c{name, debit > 0 ? Amount(debit) : "", debit < 0 ? Amount(-debit) : ""};
        if (debit > 0) debits += debit;
        if (debit < 0) credits -= debit;
        out.Data("account", name, c);
    };
    bool priorPlaced = false;
    for (const LedgerAccount* a : l.AccountsByName()) {
        if (!f.AccountOk(a->id)) continue;
        auto it = b.natural.find(a->id);
        int64_t natural = it == b.natural.end() ? 0 : it->second;
        // Earlier years' profit joins this account, and the flag stops it from being listed again
        // after the loop.
        if (a->id == retained) {
            natural += b.priorEarnings;
            priorPlaced = true;
        }
        // Undoes the sign that Natural gave, so the side depends on the real debit or credit: an
        // overdrawn bank account with a natural balance of -300 lands under Credit.
        bool creditSide = IsIncomeType(a->type) || IsLiabilityType(a->type) || a->type == "Equity";
        int64_t debit = creditSide ? -natural : natural;
        if (!KeepRow(req, b.active.count(a->id) > 0 || (a->id == retained && b.priorEarnings),
                     debit))
            continue;
        add(a->name, debit);
    }
    // No retained earnings account took the earlier years, so they get a row of their own. A
    // profit is a credit, hence the minus sign.
    if (!priorPlaced && b.priorEarnings != 0) add("Retained Earnings", -b.priorEarnings);
    out.Total("TOTAL", Cells{"TOTAL", Amount(debits), Amount(credits)});
    return out;
}

// --- sales and purchases ---------------------------------------------------------------

enum class LineSource { Sales, Purchases };

// Points to a transaction and to an item line. Neither is owned, so what they point to must
// outlive the reference.
struct LineRef {
    const LedgerTxn* txn;
    const ItemLine* line;
};

// Collects the item lines of one side that pass the period and the filters. Entity and date are
// tested on the transaction, item and class on the line. The pointers lead into the ledger.
std::vector<LineRef> Lines(const ReportRequest& req, const Ledger& l, LineSource source) {
    ReportFilters f(req, l);
    std::vector<LineRef> out;
    for (const LedgerTxn& t : l.Txns()) {
        if (!f.TxnOk(t) || !req.InPeriod(t.date) || !f.EntityOk(t.entity)) continue;
        const auto& lines = source == LineSource::Sales ? t.salesLines : t.purchaseLines;
        for (const ItemLine& line : lines) {
            if (!f.ItemOk(line.item) || !f.ClassOk(line.klass)) continue;
            out.push_back(LineRef{&t, &line});
        }
    }
    return out;
}

// What a row is added up under, the name it shows and sorts by, and the rowType written with it.
// Two entities with the same name stay two rows because their keys differ.
struct RowKey {
    std::string key;
    std::string label;
    std::string rowType;
};

// A summary by one key: one row per key value with amounts per column.
ReportOut KeyedSummary(const ReportRequest& req, const Ledger& l, const std::string& title,
                       const std::string& dimKind, const std::vector<LineRef>& lines,
                       const std::function<RowKey(const LineRef&)>& keyOf, bool withQuantity) {
    // Adds the lines up by row and column, then sorts the rows by label and writes them. `keyOf`
    // alone decides what a row is; the column comes from the transaction's date and entity and the
    // line's class.
    ColumnDim dim(req, l, dimKind);
    Sums sums;
    std::map<std::string, double> quantity;
    std::map<std::string, RowKey> rows;
    for (const LineRef& r : lines) {
        RowKey k = keyOf(r);
        // emplace keeps the first entry, so the label and row type come from the first line seen
        // with a key.
        rows.emplace(k.key, k);
        sums.Add(k.key, dim.KeyOf(r.txn->date, r.line->klass, r.txn->entity), r.line->cents);
        quantity[k.key] += r.line->quantity;
    }
    SummaryGrid grid{dim, dim.Buckets(sums.columns, req.from, req.to)};
    ReportOut out;
    out.title = title;
    out.subtitle = req.periodText;
    out.basis = BasisText(req);
    // The quantity column exists only without column buckets; otherwise the ordinary grid with
    // amounts is used.
    bool qty = withQuantity && dim.TotalOnly();
    if (qty) {
        out.columns = {{"", "Label", "STRTYPE"},
                       {"Qty", "Quantity", "QUANTYPE"},
                       {"Amount", "Amount", "AMTTYPE"}};
    } else {
        grid.AddColumns(out, PeriodTitle(req));
    }
    std::vector<RowKey> ordered;
    for (const auto& [k, r] : rows) ordered.push_back(r);
    std::sort(ordered.begin(), ordered.end(),
              [](const RowKey& a, const RowKey& b) { return a.label < b.label; });
    std::map<std::string, int64_t> bucketTotals;
    int64_t total = 0;
    double totalQty = 0;
    for (const RowKey& r : ordered) {
        int64_t t = sums.Total(r.key);
        // A row exists only because a line made it, so activity is a given and just "NonZero" can
        // drop it. Dropped rows are left out of the totals as well.
        if (!KeepRow(req, true, t)) continue;
        total += t;
        totalQty += quantity[r.key];
        for (const Bucket& b : grid.buckets) bucketTotals[b.key] += sums.Cell(r.key, b.key);
        if (qty) {
            out.Data(r.rowType, r.label, Cells{r.label, Quantity(quantity[r.key]), Amount(t)});
        } else {
            out.Data(r.rowType, r.label,
                     grid.Row(
                         r.label, [&](const std::string& k) { return sums.Cell(r.key, k); }, t));
        }
    }
    if (qty) {
        out.Total("TOTAL", Cells{"TOTAL", Quantity(totalQty), Amount(total)});
    } else {
        out.Total("TOTAL",
                  grid.Row(
                      "TOTAL", [&](const std::string& k) { return bucketTotals[k]; }, total));
    }
    return out;
}

// The id stays the key even when the ledger has no name for it, in which case the row reads "No
// name".
RowKey EntityKey(const Ledger& l, const std::string& id, const char* rowType) {
    std::string name = l.EntityName(id);
    return RowKey{id, name.empty() ? "No name" : name, rowType};
}

// --- postings by entity ----------------------------------------------------------------

ReportOut EntityIncomeSummary(const ReportRequest& req, const Ledger& l, const std::string& title,
                              bool income) {
    // Dresses up profit and loss postings as item lines so that KeyedSummary can add them up. The
    // entity travels in the line's `desc` field, which the key function at the end reads back.
    ReportFilters f(req, l);
    std::vector<ItemLine> synthetic;
    std::vector<std::pair<const LedgerTxn*, ItemLine>> contributions;
    ForEachPeriodPosting(
        req, l, f, [&](const LedgerTxn& t, const Posting& p, int64_t cents, const std::string&) {
            std::string_view type = TypeOf(l, p.account);
            if (!IsProfitAndLossType(type)) return;
            const LedgerEntity* e = l.Entity(p.entity);
            if (!e) return;
            // The income report takes postings that name a customer and the expense report those
            // that name a vendor. Postings with another or an unknown entity are left out.
            if (income ? e->kind != "Customer" : e->kind != "Vendor") return;
            // Income by customer is what the customer brought in net of its costs; expenses by
            // vendor count costs only.
            if (!income && !IsExpenseType(type)) return;
            // Costs are positive debits. For income the sign flips, so a sale posted as -50000 and
            // a cost of 20000 give the customer 50000 - 20000 = 30000.
            int64_t value = income ? -cents : cents;
            contributions.push_back({&t, ItemLine{"", 0, value, p.klass, p.entity}});
        });
    std::vector<LineRef> lines;
    // Done in a second loop on purpose: pointers taken while `contributions` was still growing
    // would dangle once the vector moved its elements.
    for (const auto& c : contributions) lines.push_back(LineRef{c.first, &c.second});
    return KeyedSummary(
        req, l, title, req.summarizeColumnsBy, lines,
        [&](const LineRef& r) {
            return EntityKey(l, r.line->desc, income ? "customer" : "vendor");
        },
        false);
}

// --- open documents --------------------------------------------------------------------

struct OpenDoc {
    const LedgerTxn* txn;
    // Cents still open on the report date, as OpenOn returned them.
    int64_t open;
    int days;  // past due
};

// Collects the documents of one side with something open on `asOf`. The request's period is not
// tested, so old documents count as long as they are open.
std::vector<OpenDoc> OpenDocs(const ReportRequest& req, const Ledger& l, OpenSide side,
                              const std::string& asOf) {
    ReportFilters f(req, l);
    std::vector<OpenDoc> out;
    for (const LedgerTxn& t : l.Txns()) {
        if (t.side != side || !f.TxnOk(t) || !f.EntityOk(t.entity)) continue;
        if (!f.AccountOk(t.mainAccount) || !f.ClassOk(t.klass)) continue;
        int64_t open = t.OpenOn(asOf);
        if (open == 0) continue;
        // A document without a due date is due on its own date.
        std::string due = t.dueDate.empty() ? t.date : t.dueDate;
        out.push_back(OpenDoc{&t, open, DaysBetween(due, asOf)});
    }
    return out;
}

// Indexed by the result of AgingBucket, so the order and number of labels must match it, as must
// the arrays of five in AgingSummary.
constexpr const char* kAgingLabels[] = {"Current", "1 - 30", "31 - 60", "61 - 90", "> 90"};

// The upper bounds belong to the lower bucket: 30 days past due is still "1 - 30", and 31 starts
// the next. Zero or negative days mean not yet past due.
int AgingBucket(int days) {
    if (days <= 0) return 0;
    if (days <= 30) return 1;
    if (days <= 60) return 2;
    if (days <= 90) return 3;
    return 4;
}

// Spreads the open amounts of each customer or vendor over the five aging buckets. Returnable rows
// are not asked about here: each entity with an open document gets a line, even if its amounts
// cancel.
ReportOut AgingSummary(const ReportRequest& req, const Ledger& l, OpenSide side,
                       const std::string& title) {
    ReportOut out;
    out.title = title;
    out.subtitle = AsOfText(req);
    out.columns.push_back({"", "Label", "STRTYPE"});
    for (const char* b : kAgingLabels) out.columns.push_back({b, "Amount", "AMTTYPE"});
    out.columns.push_back({"TOTAL", "Total", "AMTTYPE"});
    // A new map entry starts with five zeros, because [] value-initializes the array.
    std::map<std::string, std::array<int64_t, 5>> byEntity;
    for (const OpenDoc& d : OpenDocs(req, l, side, req.asOf)) {
        byEntity[d.txn->entity][size_t(AgingBucket(d.days))] += d.open;
    }
    std::vector<RowKey> keys;
    for (const auto& [id, v] : byEntity)
        keys.push_back(EntityKey(l, id, side == OpenSide::Receivable ? "customer" : "vendor"));
    std::sort(keys.begin(), keys.end(),
              [](const RowKey& a, const RowKey& b) { return a.label < b.label; });
    std::array<int64_t, 5> totals{};
    for (const RowKey& k : keys) {
        const auto& v = byEntity[k.key];
        int64_t t = 0;
        Cells c{k.label};
        for (size_t i = 0; i < 5; ++i) {
            c.push_back(Amount(v[i]));
            t += v[i];
            totals[i] += v[i];
        }
        c.push_back(Amount(t));
        out.Data(k.rowType, k.label, c);
    }
    Cells c{"TOTAL"};
    int64_t all = 0;
    for (int64_t v : totals) {
        c.push_back(Amount(v));
        all += v;
    }
    c.push_back(Amount(all));
    out.Total("TOTAL", c);
    return out;
}

// The same open documents as the aging summary, with one sum per customer or vendor. An entity
// whose invoices and credits cancel has a sum of zero and disappears under "NonZero".
ReportOut BalanceSummary(const ReportRequest& req, const Ledger& l, OpenSide side,
                         const std::string& title) {
    ReportOut out;
    out.title = title;
    out.subtitle = AsOfText(req);
    out.columns = {{"", "Label", "STRTYPE"}, {AsOfText(req).substr(6), "Amount", "AMTTYPE"}};
    std::map<std::string, int64_t> byEntity;
    for (const OpenDoc& d : OpenDocs(req, l, side, req.asOf)) byEntity[d.txn->entity] += d.open;
    std::vector<RowKey> keys;
    for (const auto& [id, v] : byEntity)
        keys.push_back(EntityKey(l, id, side == OpenSide::Receivable ? "customer" : "vendor"));
    std::sort(keys.begin(), keys.end(),
              [](const RowKey& a, const RowKey& b) { return a.label < b.label; });
    int64_t total = 0;
    for (const RowKey& k : keys) {
        int64_t v = byEntity[k.key];
        if (!KeepRow(req, true, v)) continue;
        total += v;
        out.Data(k.rowType, k.label, Cells{k.label, Amount(v)});
    }
    out.Total("TOTAL", Cells{"TOTAL", Amount(total)});
    return out;
}

// --- detail reports --------------------------------------------------------------------

struct DetailRecord {
    // A record has a posting, an item line or neither, depending on which function below made it.
    // The cell and group functions test these pointers and fall back to the transaction.
    const LedgerTxn* txn = nullptr;
    const Posting* posting = nullptr;
    const ItemLine* line = nullptr;
    // The value shown as Amount and added to the running balance; the function that makes the
    // record chooses its sign.
    int64_t amount = 0;
    int64_t open = 0;
    int days = 0;
    std::string group;       // group key
    std::string groupLabel;  // heading
    // The aging reports set it to the bucket number, since their headings would not sort by age.
    std::string groupOrder;  // sorts the groups when not by their heading
    std::string groupType;   // RowData rowType of the group
};

// Transaction kinds without an entry are shown under their own name.
std::string TxnTypeText(std::string_view kind) {
    static const std::pair<std::string_view, const char*> kTexts[] = {
        {"ARRefundCreditCard", "Credit Card Refund"},
        {"BillPaymentCheck", "Bill Pmt -Check"},
        {"BillPaymentCreditCard", "Bill Pmt -CCard"},
        {"Charge", "Statement Charge"},
        {"CreditCardCharge", "Credit Card Charge"},
        {"CreditCardCredit", "Credit Card Credit"},
        {"CreditMemo", "Credit Memo"},
        {"InventoryAdjustment", "Inventory Adjust"},
        {"ItemReceipt", "Item Receipt"},
        {"JournalEntry", "General Journal"},
        {"PurchaseOrder", "Purchase Order"},
        {"ReceivePayment", "Payment"},
        {"SalesOrder", "Sales Order"},
        {"SalesReceipt", "Sales Receipt"},
        {"SalesTaxPaymentCheck", "Sales Tax Payment"},
        {"TimeTracking", "Time"},
        {"VehicleMileage", "Mileage"},
        {"VendorCredit", "Credit"},
        {"BuildAssembly", "Build Assembly"},
        {"TransferInventory", "Inventory Transfer"},
    };
    for (const auto& [k, t] : kTexts) {
        if (k == kind) return t;
    }
    return std::string(kind);
}

// One column a detail report can show: the name a request uses for it, its heading and its data
// type.
struct DetailColumn {
    std::string colType;
    std::string title;
    std::string dataType;
    bool summed = false;  // added up in subtotals and totals
};

// The full list of columns a request may name. It is static, so the pointers that FindDetailColumn
// hands out stay valid. A column marked as summed also needs a branch in DetailSum, or its totals
// stay zero.
const std::vector<DetailColumn>& DetailColumns() {
    static const std::vector<DetailColumn> kColumns = {
        {"TxnType", "Type", "STRTYPE"},
        {"Date", "Date", "DATETYPE"},
        {"RefNumber", "Num", "STRTYPE"},
        {"TxnNumber", "Trans #", "INTTYPE"},
        {"TxnID", "Txn ID", "IDTYPE"},
        {"Name", "Name", "STRTYPE"},
        {"Memo", "Memo", "STRTYPE"},
        {"Account", "Account", "STRTYPE"},
        {"SplitAccount", "Split", "STRTYPE"},
        {"Class", "Class", "STRTYPE"},
        {"Item", "Item", "STRTYPE"},
        {"ItemDesc", "Item Description", "STRTYPE"},
        {"Quantity", "Qty", "QUANTYPE", true},
        {"UnitPrice", "Sales Price", "PRICETYPE"},
        {"SalesRep", "Rep", "STRTYPE"},
        {"DueDate", "Due Date", "DATETYPE"},
        {"Aging", "Aging", "INTTYPE"},
        {"OpenBalance", "Open Balance", "AMTTYPE", true},
        {"OriginalAmount", "Original Amount", "AMTTYPE"},
        {"PaidStatus", "Paid", "STRTYPE"},
        {"ModifiedTime", "Last modified", "DATETIMETYPE"},
        {"Debit", "Debit", "AMTTYPE", true},
        {"Credit", "Credit", "AMTTYPE", true},
        {"Amount", "Amount", "AMTTYPE", true},
        {"RunningBalance", "Balance", "AMTTYPE"},
    };
    return kColumns;
}

const DetailColumn* FindDetailColumn(std::string_view type) {
    for (const DetailColumn& c : DetailColumns()) {
        if (c.colType == type) return &c;
    }
    return nullptr;
}

// Names the other side of a posting. With one other account its name is shown, with several
// "-SPLIT-", and with none nothing. The set makes several postings to the same account count once.
std::string SplitOf(const Ledger& l, const LedgerTxn& t, std::string_view exceptAccount) {
    std::set<std::string> others;
    for (const Posting& p : t.postings) {
        if (p.account != exceptAccount) others.insert(p.account);
    }
    if (others.empty()) return {};
    if (others.size() > 1) return "-SPLIT-";
    return l.AccountName(*others.begin());
}

// Picks the most specific source a record has: the posting first, then the item line or the
// transaction itself. RunningBalance is not handled here because it depends on the rows before;
// RenderDetail fills it in.
std::string DetailCell(const Ledger& l, const DetailRecord& r, const std::string& col) {
    const LedgerTxn& t = *r.txn;
    if (col == "TxnType") return TxnTypeText(t.kind);
    if (col == "Date") return t.date;
    if (col == "RefNumber") return t.refNumber;
    if (col == "TxnNumber") return t.txnNumber ? std::to_string(t.txnNumber) : "";
    if (col == "TxnID") return t.id;
    // A posting's own entity wins over the transaction's, as in GroupBy and GroupByEntity, so the
    // name shown agrees with the group the row stands in.
    if (col == "Name")
        return l.EntityName(r.posting && !r.posting->entity.empty() ? r.posting->entity : t.entity);
    if (col == "Memo") return r.posting && !r.posting->memo.empty() ? r.posting->memo : t.memo;
    if (col == "Account") return l.AccountName(r.posting ? r.posting->account : t.mainAccount);
    if (col == "SplitAccount") return SplitOf(l, t, r.posting ? r.posting->account : t.mainAccount);
    if (col == "Class")
        return l.ClassName(r.posting ? r.posting->klass : r.line ? r.line->klass : t.klass);
    if (col == "Item") return l.ItemName(r.posting ? r.posting->item : r.line ? r.line->item : "");
    if (col == "ItemDesc") return r.line ? r.line->desc : "";
    if (col == "Quantity") return r.line ? Quantity(r.line->quantity) : "";
    if (col == "UnitPrice") {
        // No item line, or a quantity of zero, leaves the price blank and avoids the division.
        if (!r.line || r.line->quantity == 0) return "";
        // A line's amount over a tiny quantity: no price the company could hold.
        const double price = double(r.line->cents) / r.line->quantity;
        // The price is in cents, hence the limit times 100. The test is a negated less-than so
        // that a NaN is caught too; llround has no defined result for such values.
        if (!(std::fabs(price) < qbxml::kLargestNumber * 100)) return "";
        return Amount(int64_t(std::llround(price)));
    }
    if (col == "SalesRep") return l.SalesRepName(t.salesRep);
    if (col == "DueDate") return t.dueDate;
    if (col == "Aging") return r.days > 0 ? std::to_string(r.days) : "";
    if (col == "OpenBalance") return Amount(r.open);
    // Transactions that cannot be open leave it blank; a credit shows its original amount as
    // negative.
    if (col == "OriginalAmount")
        return t.side == OpenSide::None ? "" : Amount(t.credit ? -t.original : t.original);
    if (col == "PaidStatus")
        return t.side == OpenSide::None ? "" : (t.OpenOn("") == 0 ? "Paid" : "Unpaid");
    if (col == "ModifiedTime") return t.timeModified;
    if (col == "Debit") return r.posting && r.posting->cents > 0 ? Amount(r.posting->cents) : "";
    if (col == "Credit") return r.posting && r.posting->cents < 0 ? Amount(-r.posting->cents) : "";
    if (col == "Amount") return Amount(r.amount);
    return {};
}

// The number behind a summed cell. Columns that are not summed give 0, so RenderDetail can add up
// every column without asking first.
int64_t DetailSum(const DetailRecord& r, const std::string& col) {
    if (col == "Amount") return r.amount;
    if (col == "OpenBalance") return r.open;
    if (col == "Debit") return r.posting && r.posting->cents > 0 ? r.posting->cents : 0;
    if (col == "Credit") return r.posting && r.posting->cents < 0 ? -r.posting->cents : 0;
    // Quantities are added in hundredths so they fit the same integer sums as cents: 2.5 counts as
    // 250, and RenderDetail divides by 100 again for the subtotal.
    if (col == "Quantity") return r.line ? int64_t(std::llround(r.line->quantity * 100)) : 0;
    return 0;
}

// The grouping of a detail report by SummarizeRowsBy ("" keeps the report's own).
bool GroupBy(const Ledger& l, const std::string& by, DetailRecord& r) {
    // Sets the group key, heading and row type of one record. False means this function cannot
    // group that way, and RenderDetail turns it into a refusal.
    const LedgerTxn& t = *r.txn;
    std::string entity = r.posting && !r.posting->entity.empty() ? r.posting->entity : t.entity;
    if (by.empty() || by == "TotalOnly") {
        r.group.clear();
        return true;
    }
    if (by == "Account") {
        r.group = r.posting ? r.posting->account : t.mainAccount;
        r.groupLabel = l.AccountName(r.group);
        r.groupType = "account";
        return true;
    }
    if (by == "Customer" || by == "Vendor" || by == "Employee" || by == "Payee") {
        const LedgerEntity* e = l.Entity(entity);
        r.group = entity;
        r.groupLabel = e ? e->name : "No name";
        std::string word = text::Lower(by.substr(0, 1)) + by.substr(1);  // "customer"
        r.groupType = by == "Payee" ? "name" : word;
        // Entities of another kind share the one key "~", so a report by customer gathers vendors
        // and nameless rows under "No customer". Payee accepts every kind and skips this.
        if (by != "Payee" && (!e || e->kind != by)) {
            r.group = "~";
            r.groupLabel = "No " + word;
        }
        return true;
    }
    if (by == "Class") {
        r.group = r.posting ? r.posting->klass : r.line ? r.line->klass : t.klass;
        r.groupLabel = r.group.empty() ? "Unclassified" : l.ClassName(r.group);
        r.groupType = "class";
        return true;
    }
    if (by == "Item") {
        r.group = r.posting ? r.posting->item : r.line ? r.line->item : "";
        r.groupLabel = r.group.empty() ? "No item" : l.ItemName(r.group);
        r.groupType = "item";
        return true;
    }
    if (by == "Day" || by == "Week" || by == "Month" || by == "Quarter" || by == "Year") {
        return false;  // handled by the caller with a period dimension
    }
    return false;
}

// Shared by the detail reports: picks the columns, regroups if asked, sorts, and then writes the
// rows in one pass with subtotals and running balances. The order of the steps matters, because
// group breaks and running balances rely on sorted records.
ReportOut RenderDetail(const ReportRequest& req, const Ledger& l, const std::string& title,
                       const std::string& subtitle, std::vector<std::string> columns,
                       std::vector<DetailRecord> records, bool grouped) {
    // Columns named in the request replace the report's own list entirely and keep the request's
    // order.
    if (!req.includeColumns.empty()) columns = req.includeColumns;
    std::vector<const DetailColumn*> cols;
    for (const std::string& c : columns) {
        const DetailColumn* d = FindDetailColumn(c);
        // An unknown column refuses the whole report; it is not skipped.
        if (!d) Refuse(BadColumn(c));
        cols.push_back(d);
    }
    // SummarizeRowsBy regroups any detail report.
    const std::string& by = req.summarizeRowsBy;
    if (!by.empty()) {
        ReportRequest periodReq = req;
        bool period =
            by == "Day" || by == "Week" || by == "Month" || by == "Quarter" || by == "Year";
        std::optional<ColumnDim> dim;
        // Period grouping borrows the column logic, so a week or quarter as a row group has the
        // same bounds and label as a column of that kind.
        if (period) dim.emplace(periodReq, l, by);
        for (DetailRecord& r : records) {
            if (period) {
                r.group = dim->BucketStart(r.txn->date);
                r.groupLabel = dim->Label(r.group);
                r.groupType = "label";
            } else if (!GroupBy(l, by, r)) {
                Refuse(NotValidForReport("SummarizeRowsBy"));
            }
        }
        // TotalOnly flattens a report that is grouped by default; any other accepted value groups
        // one that is not.
        grouped = by != "TotalOnly";
    }
    // Groups go by their order text or else their heading, then by key, so two entities with the
    // same name do not mix. Within a group the date decides, and the stable sort leaves records of
    // one day in ledger order.
    std::stable_sort(
        records.begin(), records.end(), [&](const DetailRecord& a, const DetailRecord& b) {
            if (grouped && a.group != b.group) {
                const std::string& ka = a.groupOrder.empty() ? a.groupLabel : a.groupOrder;
                const std::string& kb = b.groupOrder.empty() ? b.groupLabel : b.groupOrder;
                if (ka != kb) return ka < kb;
                return a.group < b.group;
            }
            if (a.txn->date != b.txn->date) return a.txn->date < b.txn->date;
            return false;
        });

    ReportOut out;
    out.title = title;
    out.subtitle = subtitle;
    out.basis = BasisText(req);
    out.columns.push_back({"", "Blank", "STRTYPE"});
    for (const DetailColumn* c : cols) out.columns.push_back({c->title, c->colType, c->dataType});

    // Cells of a subtotal or total line. The running balance is passed in, because it is the last
    // value reached and not a sum of the column; columns that are not summed stay blank.
    auto sumCells = [&](const std::string& label, const std::vector<int64_t>& sums,
                        int64_t running) {
        Cells c{label};
        for (size_t i = 0; i < cols.size(); ++i) {
            if (cols[i]->colType == "RunningBalance") {
                c.push_back(Amount(running));
            } else if (cols[i]->summed) {
                c.push_back(cols[i]->colType == "Quantity" ? Quantity(double(sums[i]) / 100.0)
                                                           : Amount(sums[i]));
            } else {
                c.push_back("");
            }
        }
        return c;
    };
    std::vector<int64_t> totals(cols.size(), 0), groupSums(cols.size(), 0);
    int64_t running = 0, totalRunning = 0;
    std::string current;
    bool open = false;
    std::string currentLabel;
    // Writes the subtotal of the group in progress, if there is one. It runs at each change of
    // group and once after the loop, as the last group has no successor to close it. In an
    // ungrouped report it does nothing.
    auto closeGroup = [&]() {
        if (!open) return;
        out.Subtotal("Total " + currentLabel,
                     sumCells("Total " + currentLabel, groupSums, running));
        open = false;
    };
    for (const DetailRecord& r : records) {
        // `open` is needed besides the key comparison: the first group may have an empty key,
        // which equals the initial `current`.
        if (grouped && (!open || r.group != current)) {
            closeGroup();
            current = r.group;
            currentLabel = r.groupLabel;
            out.Text(r.groupLabel);
            std::fill(groupSums.begin(), groupSums.end(), 0);
            running = 0;
            open = true;
        }
        running += r.amount;
        totalRunning += r.amount;
        Cells c{""};
        for (size_t i = 0; i < cols.size(); ++i) {
            const std::string& type = cols[i]->colType;
            // In a grouped report the balance restarts with each group; otherwise it runs through
            // the whole report.
            c.push_back(type == "RunningBalance" ? Amount(grouped ? running : totalRunning)
                                                 : DetailCell(l, r, type));
            int64_t s = DetailSum(r, type);
            groupSums[i] += s;
            totals[i] += s;
        }
        out.Data("", "", c);
    }
    closeGroup();
    out.Total("TOTAL", sumCells("TOTAL", totals, totalRunning));
    return out;
}

// One record per transaction, without posting or line. A filter on class, account or item keeps a
// transaction if its own field or one posting matches, so the full amount is shown even when only
// part of it matched.
std::vector<DetailRecord> TxnRecords(const ReportRequest& req, const Ledger& l,
                                     const std::function<bool(const LedgerTxn&)>& keep) {
    ReportFilters f(req, l);
    std::vector<DetailRecord> out;
    for (const LedgerTxn& t : l.Txns()) {
        if (!f.TxnOk(t) || !req.InPeriod(t.date) || !keep(t)) continue;
        if (!f.EntityOk(t.entity)) continue;
        if (req.klass.active) {
            bool any = f.ClassOk(t.klass);
            for (const Posting& p : t.postings) any = any || f.ClassOk(p.klass);
            if (!any) continue;
        }
        if (req.account.active) {
            bool any = f.AccountOk(t.mainAccount);
            for (const Posting& p : t.postings) any = any || f.AccountOk(p.account);
            if (!any) continue;
        }
        // Looks at the postings alone and skips those without an item, so a transaction with no
        // item posting cannot pass an item filter.
        if (req.item.active) {
            bool any = false;
            for (const Posting& p : t.postings) any = any || (!p.item.empty() && f.ItemOk(p.item));
            if (!any) continue;
        }
        DetailRecord r;
        r.txn = &t;
        r.amount = t.amount;
        out.push_back(r);
    }
    return out;
}

// One record per posting, grouped by account unless the caller regroups. Transactions that do not
// post are left out.
std::vector<DetailRecord> PostingRecords(const ReportRequest& req, const Ledger& l,
                                         const std::function<bool(const Posting&)>& keep,
                                         bool natural, std::string_view lastDate = {}) {
    ReportFilters f(req, l);
    std::vector<DetailRecord> out;
    for (const LedgerTxn& t : l.Txns()) {
        if (!t.posting || !f.TxnOk(t)) continue;
        // Without `lastDate` the request's period applies; with it everything up to and including
        // that day counts, as a balance needs its whole history.
        if (lastDate.empty() ? !req.InPeriod(t.date) : t.date > lastDate) continue;
        for (const Posting& p : t.postings) {
            if (!f.PostingOk(p) || !keep(p)) continue;
            DetailRecord r;
            r.txn = &t;
            r.posting = &p;
            // Natural amounts suit reports by kind of account; raw debit and credit amounts suit
            // the ledger and the journal.
            r.amount = natural ? Natural(l, p) : p.cents;
            r.group = p.account;
            r.groupLabel = l.AccountName(p.account);
            r.groupType = "account";
            out.push_back(r);
        }
    }
    return out;
}

// One record per item line, using the same filter as the summaries, so detail and summary start
// from the same lines. The caller still has to set the group.
std::vector<DetailRecord> LineRecords(const ReportRequest& req, const Ledger& l,
                                      LineSource source) {
    std::vector<DetailRecord> out;
    for (const LineRef& ref : Lines(req, l, source)) {
        DetailRecord r;
        r.txn = ref.txn;
        r.line = ref.line;
        r.amount = ref.line->cents;
        out.push_back(r);
    }
    return out;
}

// Overwrites the group set before, such as the account from PostingRecords. The posting's own
// entity goes before the transaction's.
void GroupByEntity(const Ledger& l, std::vector<DetailRecord>& records, const char* rowType) {
    for (DetailRecord& r : records) {
        std::string e = r.posting && !r.posting->entity.empty() ? r.posting->entity : r.txn->entity;
        r.group = e;
        r.groupLabel = l.EntityName(e);
        if (r.groupLabel.empty()) r.groupLabel = "No name";
        r.groupType = rowType;
    }
}

// False for an unknown or empty id as well, so callers need no check of their own.
bool EntityIs(const Ledger& l, std::string_view id, std::string_view kind) {
    const LedgerEntity* e = l.Entity(id);
    return e && e->kind == kind;
}

// The columns of the aging and open-balance detail reports.
std::vector<std::string> AgingColumns() {
    return {"TxnType", "Date", "RefNumber", "Name", "DueDate", "Aging", "OpenBalance"};
}

// The open documents of one side, in groups of their aging bucket or of their customer or
// vendor.
std::vector<DetailRecord> AgingRecords(const ReportRequest& req, const Ledger& l, OpenSide side,
                                       bool byBucket) {
    // The open amount fills both `open` and `amount`, so the Open Balance column and a requested
    // Amount or running balance agree.
    std::vector<DetailRecord> records;
    for (const OpenDoc& d : OpenDocs(req, l, side, req.asOf)) {
        DetailRecord r;
        r.txn = d.txn;
        r.open = d.open;
        r.amount = d.open;
        r.days = d.days;
        if (byBucket) {
            int b = AgingBucket(d.days);
            r.group = std::to_string(b);
            r.groupLabel = kAgingLabels[b];
            // Sorted by heading, "Current" would come after "> 90", as letters sort behind digits
            // and signs. The bucket number keeps the groups in order of age.
            r.groupOrder = r.group;
            r.groupType = "label";
        }
        records.push_back(r);
    }
    if (!byBucket) GroupByEntity(l, records, side == OpenSide::Receivable ? "customer" : "vendor");
    return records;
}

ReportOut AgingDetail(const ReportRequest& req, const Ledger& l, OpenSide side,
                      const std::string& title, bool byBucket) {
    return RenderDetail(req, l, title, AsOfText(req), AgingColumns(),
                        AgingRecords(req, l, side, byBucket), true);
}

// --- time and jobs ---------------------------------------------------------------------

ReportOut TimeSummary(const ReportRequest& req, const Ledger& l, const std::string& title,
                      const std::function<RowKey(const LedgerTxn&)>& keyOf) {
    // Adds up hours by row and column from time entries alone. It follows the pattern of
    // KeyedSummary but in fractional hours, so it keeps its own maps instead of using Sums.
    ReportFilters f(req, l);
    ColumnDim dim(req, l, req.summarizeColumnsBy);
    std::map<std::string, std::map<std::string, double>> hours;
    std::set<std::string> used;
    std::map<std::string, RowKey> rows;
    for (const LedgerTxn& t : l.Txns()) {
        if (t.kind != "TimeTracking" || !req.InPeriod(t.date) || !f.EntityOk(t.entity) ||
            !f.ItemOk(t.serviceItem) || !f.ClassOk(t.klass))
            continue;
        RowKey k = keyOf(t);
        rows.emplace(k.key, k);
        // Customer columns go by the entry's customer and not by its entity, the field that the
        // report by name uses for its rows.
        std::string col = dim.KeyOf(t.date, t.klass, t.customer);
        hours[k.key][col] += t.hours;
        used.insert(col);
    }
    std::vector<Bucket> buckets = dim.Buckets(used, req.from, req.to);
    ReportOut out;
    out.title = title;
    out.subtitle = req.periodText;
    out.columns.push_back({"", "Label", "STRTYPE"});
    for (const Bucket& b : buckets) out.columns.push_back({b.label, "Duration", "QUANTYPE"});
    out.columns.push_back({dim.TotalOnly() ? PeriodTitle(req) : "TOTAL", "Duration", "QUANTYPE"});
    std::vector<RowKey> ordered;
    for (const auto& [k, r] : rows) ordered.push_back(r);
    std::sort(ordered.begin(), ordered.end(),
              [](const RowKey& a, const RowKey& b) { return a.label < b.label; });
    std::map<std::string, double> colTotals;
    double all = 0;
    for (const RowKey& r : ordered) {
        Cells c{r.label};
        double t = 0;
        for (const Bucket& b : buckets) {
            double h = hours[r.key][b.key];
            c.push_back(Hours(h));
            colTotals[b.key] += h;
        }
        // The row total comes from the stored hours and not from the buckets: a TotalOnly report
        // has no buckets, and its hours are under the empty key.
        for (const auto& [k, h] : hours[r.key]) t += h;
        c.push_back(Hours(t));
        all += t;
        out.Data(r.rowType, r.label, c);
    }
    Cells c{"TOTAL"};
    for (const Bucket& b : buckets) c.push_back(Hours(colTotals[b.key]));
    c.push_back(Hours(all));
    out.Total("TOTAL", c);
    return out;
}

// Lists the time entries in groups by customer, each with a subtotal. It writes its rows directly
// because RenderDetail has no columns for hours or billing status.
ReportOut TimeDetail(const ReportRequest& req, const Ledger& l) {
    ReportFilters f(req, l);
    ReportOut out;
    out.title = "Time by Job Detail";
    out.subtitle = req.periodText;
    out.columns = {{"", "Blank", "STRTYPE"},
                   {"Date", "Date", "DATETYPE"},
                   {"Name", "Name", "STRTYPE"},
                   {"Service Item", "Item", "STRTYPE"},
                   {"Billing Status", "BillingStatus", "STRTYPE"},
                   {"Duration", "Duration", "QUANTYPE"}};
    std::vector<const LedgerTxn*> entries;
    for (const LedgerTxn& t : l.Txns()) {
        if (t.kind != "TimeTracking" || !req.InPeriod(t.date) || !f.EntityOk(t.entity) ||
            !f.ItemOk(t.serviceItem))
            continue;
        entries.push_back(&t);
    }
    // Sorts by customer name so that a customer's entries stand together; the stable sort keeps
    // ledger order within one customer.
    std::stable_sort(entries.begin(), entries.end(), [&](const LedgerTxn* a, const LedgerTxn* b) {
        return l.EntityName(a->customer) < l.EntityName(b->customer);
    });
    double all = 0, group = 0;
    std::string current;
    bool open = false;
    auto close = [&]() {
        if (!open) return;
        std::string label =
            "Total " + (current.empty() ? std::string("No name") : l.EntityName(current));
        out.Subtotal(label, Cells{label, "", "", "", "", Hours(group)});
        open = false;
    };
    for (const LedgerTxn* t : entries) {
        // As in RenderDetail, `open` marks the first group, since the first entry may have no
        // customer and equal the empty start value.
        if (!open || t->customer != current) {
            close();
            current = t->customer;
            out.Text(current.empty() ? "No name" : l.EntityName(current));
            group = 0;
            open = true;
        }
        group += t->hours;
        all += t->hours;
        out.Data("", "",
                 Cells{"", t->date, l.EntityName(t->entity), l.ItemName(t->serviceItem),
                       t->billableStatus, Hours(t->hours)});
    }
    close();
    out.Total("TOTAL", Cells{"TOTAL", "", "", "", "", Hours(all)});
    return out;
}

ReportOut JobProfitability(const ReportRequest& req, const Ledger& l) {
    ReportFilters f(req, l);
    // Both amounts start at zero for a new customer, so one with only costs shows a revenue of 0
    // and a negative difference.
    std::map<std::string, std::pair<int64_t, int64_t>> byJob;  // cost, revenue
    ForEachPeriodPosting(
        req, l, f, [&](const LedgerTxn&, const Posting& p, int64_t cents, const std::string&) {
            std::string_view type = TypeOf(l, p.account);
            if (!IsProfitAndLossType(type) || !EntityIs(l, p.entity, "Customer")) return;
            if (IsIncomeType(type)) {
                // Income postings are credits, so the sign flips to show revenue as positive;
                // costs are debits already.
                byJob[p.entity].second += -cents;
            } else {
                byJob[p.entity].first += cents;
            }
        });
    ReportOut out;
    out.title = "Job Profitability Summary";
    out.subtitle = req.periodText;
    out.columns = {{"", "Label", "STRTYPE"},
                   {"Act. Cost", "Amount", "AMTTYPE"},
                   {"Act. Revenue", "Amount", "AMTTYPE"},
                   {"($) Diff.", "AmountDifference", "AMTTYPE"}};
    std::vector<RowKey> keys;
    for (const auto& [id, v] : byJob) keys.push_back(EntityKey(l, id, "customer"));
    std::sort(keys.begin(), keys.end(),
              [](const RowKey& a, const RowKey& b) { return a.label < b.label; });
    int64_t cost = 0, revenue = 0;
    for (const RowKey& k : keys) {
        auto [c, r] = byJob[k.key];
        cost += c;
        revenue += r;
        out.Data("customer", k.label, Cells{k.label, Amount(c), Amount(r), Amount(r - c)});
    }
    out.Total("TOTAL", Cells{"TOTAL", Amount(cost), Amount(revenue), Amount(revenue - cost)});
    return out;
}

// --- custom reports --------------------------------------------------------------------

ReportOut CustomSummary(const ReportRequest& req, const Ledger& l) {
    // The conditional makes a temporary string, and binding it to a const reference keeps it alive
    // until the function ends.
    const std::string& by =
        req.summarizeRowsBy.empty() ? std::string("Account") : req.summarizeRowsBy;
    // Rows by account are the layout of a profit and loss statement, so that function does the
    // whole report.
    if (by == "Account" || by == "IncomeStatement") {
        return ProfitAndLoss(req, l, req.summarizeColumnsBy, "Custom Summary Report");
    }
    static const std::set<std::string> kRows = {"Customer", "Vendor", "Employee",  "Payee",
                                                "Class",    "Item",   "TotalOnly", "Day",
                                                "Week",     "Month",  "Quarter",   "Year"};
    if (!kRows.count(by)) Refuse(NotValidForReport("SummarizeRowsBy"));
    ReportFilters f(req, l);
    std::vector<std::pair<const LedgerTxn*, ItemLine>> contributions;
    std::vector<Posting> owners;
    ForEachPeriodPosting(
        req, l, f, [&](const LedgerTxn& t, const Posting& p, int64_t cents, const std::string&) {
            std::string_view type = TypeOf(l, p.account);
            if (!IsProfitAndLossType(type)) return;
            // Stores credits as positive, so income adds to a row and costs reduce it. As in
            // EntityIncomeSummary, the entity is carried in `desc`, and pointers are taken only
            // after the vector is complete.
            contributions.push_back({&t, ItemLine{p.item, 0, -cents, p.klass, p.entity}});
        });
    std::vector<LineRef> lines;
    for (const auto& c : contributions) lines.push_back(LineRef{c.first, &c.second});
    std::optional<ColumnDim> periodDim;
    bool period = by == "Day" || by == "Week" || by == "Month" || by == "Quarter" || by == "Year";
    // Built once and only for period rows; the key function below uses it under the same
    // condition.
    if (period) periodDim.emplace(req, l, by);
    return KeyedSummary(
        req, l, "Custom Summary Report", req.summarizeColumnsBy, lines,
        [&](const LineRef& r) -> RowKey {
            const std::string& entity = r.line->desc;
            if (by == "TotalOnly") return RowKey{"", "Net Income", "label"};
            if (period) {
                std::string k = periodDim->BucketStart(r.txn->date);
                return RowKey{k, periodDim->Label(k), "label"};
            }
            if (by == "Class") {
                std::string n = l.ClassName(r.line->klass);
                return RowKey{r.line->klass, n.empty() ? "Unclassified" : n, "class"};
            }
            if (by == "Item") {
                std::string n = l.ItemName(r.line->item);
                return RowKey{r.line->item, n.empty() ? "No item" : n, "item"};
            }
            const LedgerEntity* e = l.Entity(entity);
            if (by != "Payee" && (!e || e->kind != by)) {
                // Like "~" in GroupBy: what does not belong to the chosen kind of entity is added
                // up in a single row.
                return RowKey{"~", "No " + by, "label"};
            }
            return EntityKey(l, entity, "name");
        },
        false);
}

// --- dispatch --------------------------------------------------------------------------

std::optional<ReportOut> GeneralSummary(const ReportRequest& req, const Ledger& l) {
    // Returns nothing for a type it does not know, whereas a known type with an option it cannot
    // honour throws through Refuse.
    const std::string& t = req.type;
    if (t == "ProfitAndLossStandard")
        return ProfitAndLoss(req, l, req.summarizeColumnsBy, "Profit & Loss");
    if (t == "ProfitAndLossByClass")
        return ProfitAndLoss(req, l, "Class", "Profit & Loss by Class");
    if (t == "ProfitAndLossByJob") return ProfitAndLoss(req, l, "Customer", "Profit & Loss by Job");
    if (t == "BalanceSheetStandard") return BalanceSheet(req, l, false, "Balance Sheet");
    if (t == "BalanceSheetSummary") return BalanceSheet(req, l, true, "Summary Balance Sheet");
    if (t == "TrialBalance") return TrialBalance(req, l);
    if (t == "SalesByCustomerSummary") {
        return KeyedSummary(
            req, l, "Sales by Customer Summary", req.summarizeColumnsBy,
            Lines(req, l, LineSource::Sales),
            [&](const LineRef& r) { return EntityKey(l, r.txn->entity, "customer"); }, false);
    }
    if (t == "SalesByItemSummary") {
        return KeyedSummary(
            req, l, "Sales by Item Summary", req.summarizeColumnsBy,
            Lines(req, l, LineSource::Sales),
            [&](const LineRef& r) {
                std::string n = l.ItemName(r.line->item);
                return RowKey{r.line->item, n.empty() ? "No item" : n, "item"};
            },
            true);
    }
    if (t == "SalesByRepSummary") {
        return KeyedSummary(
            req, l, "Sales by Rep Summary", req.summarizeColumnsBy,
            Lines(req, l, LineSource::Sales),
            [&](const LineRef& r) {
                std::string n = l.SalesRepName(r.txn->salesRep);
                return RowKey{r.txn->salesRep, n.empty() ? "No sales rep" : n, "salesRep"};
            },
            false);
    }
    if (t == "PurchaseByVendorSummary") {
        return KeyedSummary(
            req, l, "Purchases by Vendor Summary", req.summarizeColumnsBy,
            Lines(req, l, LineSource::Purchases),
            [&](const LineRef& r) { return EntityKey(l, r.txn->entity, "vendor"); }, false);
    }
    if (t == "PurchaseByItemSummary") {
        return KeyedSummary(
            req, l, "Purchases by Item Summary", req.summarizeColumnsBy,
            Lines(req, l, LineSource::Purchases),
            [&](const LineRef& r) {
                std::string n = l.ItemName(r.line->item);
                return RowKey{r.line->item, n.empty() ? "No item" : n, "item"};
            },
            true);
    }
    if (t == "CustomerBalanceSummary") {
        // The balance reports have a single amount column for the report date, so a request for
        // other columns is refused instead of being ignored.
        if (!req.summarizeColumnsBy.empty() && req.summarizeColumnsBy != "TotalOnly")
            Refuse(NotValidForReport("SummarizeColumnsBy"));
        return BalanceSummary(req, l, OpenSide::Receivable, "Customer Balance Summary");
    }
    if (t == "VendorBalanceSummary") {
        if (!req.summarizeColumnsBy.empty() && req.summarizeColumnsBy != "TotalOnly")
            Refuse(NotValidForReport("SummarizeColumnsBy"));
        return BalanceSummary(req, l, OpenSide::Payable, "Vendor Balance Summary");
    }
    if (t == "IncomeByCustomerSummary")
        return EntityIncomeSummary(req, l, "Income by Customer Summary", true);
    if (t == "ExpenseByVendorSummary")
        return EntityIncomeSummary(req, l, "Expenses by Vendor Summary", false);
    return std::nullopt;
}

// The records of the detail reports, one function per way of choosing them.

std::vector<DetailRecord> EveryTxn(const ReportRequest& req, const Ledger& l) {
    return TxnRecords(req, l, [](const LedgerTxn&) { return true; });
}

// The template flag lets one body serve as two plain functions, which the table in DetailKinds
// needs because it stores function pointers.
template <bool customers>
std::vector<DetailRecord> EntityTxns(const ReportRequest& req, const Ledger& l) {
    auto records = TxnRecords(req, l, [&](const LedgerTxn& x) {
        return EntityIs(l, x.entity, customers ? "Customer" : "Vendor");
    });
    GroupByEntity(l, records, customers ? "customer" : "vendor");
    return records;
}

std::vector<DetailRecord> EveryPosting(const ReportRequest& req, const Ledger& l) {
    return PostingRecords(
        req, l, [](const Posting&) { return true; }, false);
}

// Regroups the postings by transaction, so the subtotals show the debits and credits of each
// entry. The heading starts with the ISO date, which sorts the entries by day.
std::vector<DetailRecord> JournalEntries(const ReportRequest& req, const Ledger& l) {
    auto records = EveryPosting(req, l);
    for (DetailRecord& r : records) {
        r.group = r.txn->id;
        r.groupLabel = r.txn->date + " " + TxnTypeText(r.txn->kind) + " " + r.txn->refNumber;
        r.groupType = "label";
    }
    return records;
}

// Natural amounts, so both income and costs read as positive within their account groups.
std::vector<DetailRecord> ProfitAndLossPostings(const ReportRequest& req, const Ledger& l) {
    return PostingRecords(
        req, l, [&](const Posting& p) { return IsProfitAndLossType(TypeOf(l, p.account)); }, true);
}

std::vector<DetailRecord> SalesByCustomer(const ReportRequest& req, const Ledger& l) {
    auto records = LineRecords(req, l, LineSource::Sales);
    GroupByEntity(l, records, "customer");
    return records;
}

template <LineSource source>
std::vector<DetailRecord> LinesByItem(const ReportRequest& req, const Ledger& l) {
    auto records = LineRecords(req, l, source);
    for (DetailRecord& r : records) {
        r.group = r.line->item;
        r.groupLabel = r.group.empty() ? "No item" : l.ItemName(r.group);
        r.groupType = "item";
    }
    return records;
}

// Rows are grouped by the sales rep of the transaction, since an item line has none that is read
// here.
std::vector<DetailRecord> SalesByRep(const ReportRequest& req, const Ledger& l) {
    auto records = LineRecords(req, l, LineSource::Sales);
    for (DetailRecord& r : records) {
        r.group = r.txn->salesRep;
        r.groupLabel = r.group.empty() ? "No sales rep" : l.SalesRepName(r.group);
        r.groupType = "salesRep";
    }
    return records;
}

std::vector<DetailRecord> PurchasesByVendor(const ReportRequest& req, const Ledger& l) {
    auto records = LineRecords(req, l, LineSource::Purchases);
    GroupByEntity(l, records, "vendor");
    return records;
}

// Income of customers (every profit and loss posting, expenses negative) or expenses of
// vendors.
template <bool income>
std::vector<DetailRecord> EntityIncome(const ReportRequest& req, const Ledger& l) {
    auto records = PostingRecords(
        req, l,
        [&](const Posting& p) {
            std::string_view type = TypeOf(l, p.account);
            return (income ? IsProfitAndLossType(type) : IsExpenseType(type)) &&
                   EntityIs(l, p.entity, income ? "Customer" : "Vendor");
        },
        true);
    for (DetailRecord& r : records) {
        // The records arrive with natural amounts, where income and costs are both positive. The
        // income report turns costs negative, so 500 of income and 200 of cost leave a running
        // balance of 300.
        if (!IsIncomeType(TypeOf(l, r.posting->account))) r.amount = income ? -r.amount : r.amount;
    }
    GroupByEntity(l, records, income ? "customer" : "vendor");
    return records;
}

// Open documents grouped by customer or vendor; the same records as the aging detail, which groups
// them by bucket.
template <OpenSide side>
std::vector<DetailRecord> OpenByEntity(const ReportRequest& req, const Ledger& l) {
    return AgingRecords(req, l, side, false);
}

// Builds the balance from every posting to receivable or payable accounts up to the report date,
// so the last running balance of a group is what that customer or vendor owes or is owed.
template <bool customers>
std::vector<DetailRecord> BalancePostings(const ReportRequest& req, const Ledger& l) {
    std::string_view want = customers ? "AccountsReceivable" : "AccountsPayable";
    auto records = PostingRecords(
        req, l,
        [&](const Posting& p) {
            return TypeOf(l, p.account) == want &&
                   EntityIs(l, p.entity, customers ? "Customer" : "Vendor");
        },
        true, req.asOf);
    GroupByEntity(l, records, customers ? "customer" : "vendor");
    return records;
}

// One detail report of the general family: its title, its columns when the request names
// none, its records, whether they come in groups, and whether it is as of a day (else for
// the period).
struct DetailKind {
    // Must equal the request's report type exactly; GeneralDetail finds the entry by it.
    std::string_view type;
    std::string_view title;
    std::vector<std::string> columns;
    // A plain function pointer, so an entry can name a function or a template instance, but not a
    // lambda with captures.
    std::vector<DetailRecord> (*records)(const ReportRequest&, const Ledger&);
    bool grouped;
    bool asOf;
};

// Built once on first use. A new detail report needs an entry here and, if no existing function
// chooses its records, a function with the `records` signature.
const std::vector<DetailKind>& DetailKinds() {
    static const std::vector<DetailKind> kinds = {
        {"TxnListByDate",
         "Transaction List by Date",
         {"TxnType", "Date", "RefNumber", "Name", "Memo", "Account", "SplitAccount", "Amount"},
         EveryTxn,
         false,
         false},
        {"TxnListByCustomer",
         "Transaction List by Customer",
         {"TxnType", "Date", "RefNumber", "Memo", "Account", "SplitAccount", "Amount"},
         EntityTxns<true>,
         true,
         false},
        {"TxnListByVendor",
         "Transaction List by Vendor",
         {"TxnType", "Date", "RefNumber", "Memo", "Account", "SplitAccount", "Amount"},
         EntityTxns<false>,
         true,
         false},
        {"GeneralLedger",
         "General Ledger",
         {"TxnType", "Date", "RefNumber", "Name", "Memo", "SplitAccount", "Amount",
          "RunningBalance"},
         EveryPosting,
         true,
         false},
        {"TxnDetailByAccount",
         "Transaction Detail by Account",
         {"TxnType", "Date", "RefNumber", "Name", "Memo", "SplitAccount", "Amount",
          "RunningBalance"},
         EveryPosting,
         true,
         false},
        {"Journal",
         "Journal",
         {"TxnNumber", "TxnType", "Date", "RefNumber", "Name", "Memo", "Account", "Debit",
          "Credit"},
         JournalEntries,
         true,
         false},
        {"ProfitAndLossDetail",
         "Profit & Loss Detail",
         {"TxnType", "Date", "RefNumber", "Name", "Memo", "Class", "SplitAccount", "Amount",
          "RunningBalance"},
         ProfitAndLossPostings,
         true,
         false},
        {"SalesByCustomerDetail",
         "Sales by Customer Detail",
         {"TxnType", "Date", "RefNumber", "Memo", "Item", "Quantity", "UnitPrice", "Amount",
          "RunningBalance"},
         SalesByCustomer,
         true,
         false},
        {"SalesByItemDetail",
         "Sales by Item Detail",
         {"TxnType", "Date", "RefNumber", "Name", "Memo", "Quantity", "UnitPrice", "Amount",
          "RunningBalance"},
         LinesByItem<LineSource::Sales>,
         true,
         false},
        {"PurchaseByItemDetail",
         "Purchases by Item Detail",
         {"TxnType", "Date", "RefNumber", "Name", "Memo", "Quantity", "UnitPrice", "Amount",
          "RunningBalance"},
         LinesByItem<LineSource::Purchases>,
         true,
         false},
        {"SalesByRepDetail",
         "Sales by Rep Detail",
         {"TxnType", "Date", "RefNumber", "Name", "Memo", "Item", "Quantity", "Amount"},
         SalesByRep,
         true,
         false},
        {"PurchaseByVendorDetail",
         "Purchases by Vendor Detail",
         {"TxnType", "Date", "RefNumber", "Memo", "Item", "Quantity", "UnitPrice", "Amount"},
         PurchasesByVendor,
         true,
         false},
        {"IncomeByCustomerDetail",
         "Income by Customer Detail",
         {"TxnType", "Date", "RefNumber", "Memo", "Account", "Amount", "RunningBalance"},
         EntityIncome<true>,
         true,
         false},
        {"ExpenseByVendorDetail",
         "Expenses by Vendor Detail",
         {"TxnType", "Date", "RefNumber", "Memo", "Account", "Amount", "RunningBalance"},
         EntityIncome<false>,
         true,
         false},
        {"OpenInvoices", "Open Invoices", AgingColumns(), OpenByEntity<OpenSide::Receivable>, true,
         true},
        {"UnpaidBillsDetail", "Unpaid Bills Detail", AgingColumns(),
         OpenByEntity<OpenSide::Payable>, true, true},
        {"CustomerBalanceDetail",
         "Customer Balance Detail",
         {"TxnType", "Date", "RefNumber", "Account", "Amount", "RunningBalance"},
         BalancePostings<true>,
         true,
         true},
        {"VendorBalanceDetail",
         "Vendor Balance Detail",
         {"TxnType", "Date", "RefNumber", "Account", "Amount", "RunningBalance"},
         BalancePostings<false>,
         true,
         true},
    };
    return kinds;
}

// Finds the entry for the type and lets RenderDetail do the rest. Only the subtitle depends on
// `asOf` here; the record functions apply the date rule themselves, so the two must agree for each
// entry.
std::optional<ReportOut> GeneralDetail(const ReportRequest& req, const Ledger& l) {
    for (const DetailKind& k : DetailKinds()) {
        if (k.type != req.type) continue;
        return RenderDetail(req, l, std::string(k.title), k.asOf ? AsOfText(req) : req.periodText,
                            k.columns, k.records(req, l), k.grouped);
    }
    return std::nullopt;
}

// Postings of the period in one flat list by date. SummarizeRowsBy in the request can still group
// it, as RenderDetail handles that for any detail report.
std::optional<ReportOut> CustomDetail(const ReportRequest& req, const Ledger& l) {
    if (req.type != "CustomTxnDetail") return std::nullopt;
    return RenderDetail(req, l, "Custom Transaction Detail Report", req.periodText,
                        {"TxnType", "Date", "RefNumber", "Name", "Memo", "Account", "Amount"},
                        PostingRecords(
                            req, l, [](const Posting&) { return true; }, false),
                        false);
}

}  // namespace

// The one entry point: picks the computation by family and then by type. An empty result means
// there is no computation for that pair, while a request that is known but not allowed leaves as a
// ReportRefusal, so callers must handle both.
std::optional<ReportOut> ComputeReport(const ReportRequest& req, const Ledger& l) {
    const std::string& family = req.family;
    const std::string& t = req.type;
    if (family == "GeneralSummary") return GeneralSummary(req, l);
    if (family == "GeneralDetail") return GeneralDetail(req, l);
    if (family == "Aging") {
        if (t == "ARAgingSummary")
            return AgingSummary(req, l, OpenSide::Receivable, "A/R Aging Summary");
        if (t == "APAgingSummary")
            return AgingSummary(req, l, OpenSide::Payable, "A/P Aging Summary");
        if (t == "ARAgingDetail")
            return AgingDetail(req, l, OpenSide::Receivable, "A/R Aging Detail", true);
        if (t == "APAgingDetail")
            return AgingDetail(req, l, OpenSide::Payable, "A/P Aging Detail", true);
        return std::nullopt;
    }
    if (family == "Job") {
        if (t == "JobProfitabilitySummary") return JobProfitability(req, l);
        return std::nullopt;
    }
    if (family == "Time") {
        // The three time summaries differ only in the key: who did the work, the customer it was
        // for, or the service item.
        if (t == "TimeByName")
            return TimeSummary(req, l, "Time by Name",
                               [&](const LedgerTxn& x) { return EntityKey(l, x.entity, "name"); });
        if (t == "TimeByJobSummary")
            return TimeSummary(req, l, "Time by Job Summary", [&](const LedgerTxn& x) {
                return EntityKey(l, x.customer, "customer");
            });
        if (t == "TimeByItem")
            return TimeSummary(req, l, "Time by Item", [&](const LedgerTxn& x) {
                std::string n = l.ItemName(x.serviceItem);
                return RowKey{x.serviceItem, n.empty() ? "No item" : n, "item"};
            });
        if (t == "TimeByJobDetail") return TimeDetail(req, l);
        return std::nullopt;
    }
    if (family == "CustomSummary") {
        if (t == "CustomSummary") return CustomSummary(req, l);
        return std::nullopt;
    }
    if (family == "CustomDetail") return CustomDetail(req, l);
    // Budgets (the company keeps none) and payroll (no paychecks): nothing to compute.
    return std::nullopt;
}

}  // namespace corvalin::company
