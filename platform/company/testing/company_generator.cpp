/*
 * Builds a company from one seeded random sequence and writes it to a new store inside a single
 * store transaction. GenerateCompany creates the store and calls Generator::Run, which makes the
 * lists, then the documents that refer to them, then deposits, preferences and deletions. List
 * records wait in pending_ because their balances come from ledger_ and from the parties, which
 * the documents update; documents are rendered and stored as they are finished. The random draws
 * share one Rng, so adding, removing or moving a draw changes what later code generates.
 */
#include "platform/company/testing/company_generator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>

#include "platform/com/ole_date.h"
#include "platform/com/text.h"
#include "platform/company/store/company_store.h"
#include "platform/company/store/record_builder.h"
#include "platform/company/store/record_xml.h"

namespace corvalin::company {

namespace {

using com::OleDate;
using text::Lower;

// splitmix64: small, fast and the same on every platform.
class Rng {
  public:
    // Multiplying and adding spreads neighbouring seeds over distant states, and a seed of 0 still
    // starts from a state that is not zero.
    explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    // Moves the state on by a fixed odd step, then mixes a copy of it by shifts and
    // multiplications. The arithmetic is unsigned, so it wraps by definition and needs no overflow
    // check.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // In [lo, hi].
    int64_t Range(int64_t lo, int64_t hi) {
        // An empty or single-value range returns lo without drawing, so the random sequence does
        // not advance. Callers lean on this for ranges that can turn out empty, such as RandomDay
        // with equal days.
        if (hi <= lo) return lo;
        // Both ends are included: Range(5, 45) has 41 possible values, hence the + 1 before the
        // remainder is taken.
        return lo + int64_t(Next() % uint64_t(hi - lo + 1));
    }
    // Draws one number whatever p is, so even a chance of 0 or 1 moves the sequence on. The
    // resolution is one in a million.
    bool Chance(double p) { return double(Next() % 1000000) < p * 1000000.0; }
    template <class T>
    const T& Pick(const std::vector<T>& v) {
        // The vector must not be empty, since its size is the divisor. The reference returned
        // points into v, so v has to outlive its use; for a temporary list that means within the
        // same expression.
        return v[size_t(Next() % v.size())];
    }

  private:
    uint64_t state_;
};

// Formats cents as a decimal amount. The sign is written separately because -5 / 100 is 0 in
// integer division and would lose it: -5 becomes "-0.05", and 12500 becomes "125.00".
std::string Money(int64_t cents) {
    char buf[32];
    int64_t a = cents < 0 ? -cents : cents;
    snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "", (long long)(a / 100),
             (long long)(a % 100));
    return buf;
}

// Writes a fixed number of decimals, trailing zeros included: Num(10, 2) gives "10.00" and
// Num(1.3512, 4) gives "1.3512".
std::string Num(double v, int decimals) {
    char buf[48];
    snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Turns an OLE date, which counts days, into seconds since 1970; day 25569 is 1970-01-01. A value
// of 25570.5 gives 1.5 days, or 129600 seconds. Rounding removes the small errors that fractions
// of a day carry as doubles.
int64_t Unix(OleDate d) {
    return int64_t(std::llround((d.value() - 25569.0) * 86400.0));
}

std::string Bool(bool b) {
    return b ? "true" : "false";
}

// The id and full name by which one record points at another. An empty Ref is a normal value:
// SimpleList and TreeList return one when the edition lacks the kind, and writing it with
// XmlNode::Ref adds nothing.
struct Ref {
    std::string id;
    std::string name;  // FullName
    bool empty() const { return id.empty(); }
};

struct Address {
    std::string addr1, addr2, city, state, postal, country;
};

// The working copy of a customer, job, vendor, employee or other name. Documents read addresses,
// terms and currency from it and add to its balances; the list record written at the end takes the
// finished balances from here.
struct Party {
    Ref ref;
    std::string kind;
    Address address;
    Address ship;
    Ref terms;
    Ref salesRep;
    Ref currency;
    // Home currency per unit of the party's currency. Amounts are multiplied by it, so 100.00 at
    // 1.3512 is 135.12 at home.
    double rate = 1.0;
    Ref taxCode;
    bool active = true;
    bool isJob = false;
    int parent = -1;           // index of the parent customer of a job
    int64_t balance = 0;       // own open balance in cents
    int64_t totalBalance = 0;  // with jobs
    std::string region;
};

// What document lines need to know about an item. The sellable and purchasable flags decide which
// pools MakeItems puts it in, and income is the account that an invoice line posts to.
struct Item {
    Ref ref;
    std::string kind;
    std::string desc;
    int64_t price = 0;  // cents
    int64_t cost = 0;
    bool taxable = true;
    bool sellable = true;
    bool purchasable = true;
    Ref income, expense, asset;
};

// A list record kept until the end, when balances are known.
struct PendingList {
    XmlNode node;
    RecordRow row;
    // Run calls this once, after the documents and just before the record is rendered. It receives
    // the node and row as arguments because pending_ may have moved them since the callback was
    // made.
    std::function<void(XmlNode&, RecordRow&)> finish;
};

// A line of a sales or purchase document.
struct Line {
    // Points into items_, so it is valid only while that vector does not reallocate.
    const Item* item = nullptr;
    double qty = 1;
    int64_t rate = 0;
    int64_t amount = 0;
    std::string desc;
    Ref klass;
};

// Serves one run: the counters, pools and ledger start empty and are not reset. The store, options
// and report are held by reference and must outlive the object. Methods depend on lists made by
// earlier methods, so the call order in Run is part of the design.
class Generator {
  public:
    Generator(CompanyStore& store, const GeneratorOptions& o, GeneratorReport& report)
        : store_(store),
          opt_(o),
          report_(report),
          rng_(o.seed),
          ca_(o.edition == qbxml::Edition::Canada) {
        // The documents run from January 1 three years before the sample's last year up to the
        // sample's end day. Setup begins 75 days before that, and SetupTime adds at most 60 days,
        // so list records made with it exist at least 15 days before the first document can be
        // dated.
        end_ = OleDate::FromCivil(kSampleEndYear, kSampleEndMonth, kSampleEndDay);
        start_ = OleDate::FromCivil(kSampleEndYear - 3, 1, 1);
        setup_ = start_.AddDays(-75);
    }

    void Run();

  private:
    // --- ids, times --------------------------------------------------------------------
    std::string ListId(OleDate created) {
        // One counter serves the list kinds that use NewList, so a number is not reused between,
        // say, a customer and an item. The first id starts with 80000001; the seconds of the
        // creation time follow the hyphen.
        char buf[40];
        snprintf(buf, sizeof buf, "%08llX-%010lld",
                 (unsigned long long)(0x80000000ull + ++listCounter_), (long long)Unix(created));
        return buf;
    }
    // Transactions and their lines draw from the same counter, here and in LineId, so a line id
    // cannot equal a transaction id. The counter makes the id unique; the time part may repeat.
    std::string TxnId(OleDate created) {
        char buf[40];
        snprintf(buf, sizeof buf, "%llX-%010lld", (unsigned long long)++txnCounter_,
                 (long long)Unix(created));
        return buf;
    }
    std::string LineId(OleDate created) {
        char buf[40];
        snprintf(buf, sizeof buf, "%llX-%010lld", (unsigned long long)++txnCounter_,
                 (long long)Unix(created));
        return buf;
    }
    OleDate SetupTime() { return setup_.AddSeconds(double(rng_.Range(0, 60 * 86400))); }
    OleDate DayTime(OleDate day) {  // business hours of a day
        return day.AddSeconds(double(rng_.Range(8 * 3600, 18 * 3600)));
    }
    OleDate RandomDay(OleDate from, OleDate to) {
        // The maximum with 0 covers a range whose end lies before its start: Range(0, 0) then
        // returns 0 and the result is the start day itself.
        int64_t days = int64_t(std::floor(to.Linear() - from.Linear()));
        return from.AddDays(double(rng_.Range(0, std::max<int64_t>(0, days))));
    }
    OleDate Later(OleDate t, double chance) {  // an occasional later modification
        // Returns the time unchanged unless the chance hits. A modification that would fall after
        // 20:00 on the sample's end day is dropped too, so the result is either the given time or
        // a later one inside the sample period.
        if (!rng_.Chance(chance)) return t;
        OleDate m = t.AddSeconds(double(rng_.Range(3600, 40 * 86400)));
        return m > end_.AddSeconds(20 * 3600) ? t : m;
    }
    // Rows keep times without an offset, while the record XML carries the same time with offset_
    // appended by AnswerTime. A time meant for one place should not be used in the other.
    std::string Time(OleDate t) const { return t.ToIsoDateTime(); }
    std::string AnswerTime(OleDate t) const { return t.ToIsoDateTime() + offset_; }

    // Looks up the published definition of the kind's record in the chosen edition; null means the
    // edition has no such record. Has is this test, and it is how one set of methods serves both
    // editions.
    const qbxml::Element* Def(const std::string& kind) const {
        return qbxml::Record(opt_.edition, kind + "Ret");
    }
    bool Has(const std::string& kind) const { return Def(kind) != nullptr; }

    // --- building blocks ---------------------------------------------------------------
    void AddAddress(XmlNode& n, const std::string& name, const Address& a) {
        // An address without a first line is treated as no address, so no empty aggregate is
        // written.
        if (a.addr1.empty()) return;
        XmlNode& x = n.Child(name);
        x.Add("Addr1", a.addr1);
        x.Add("Addr2", a.addr2);
        x.Add("City", a.city);
        x.Add(ca_ ? "Province" : "State", a.state);
        x.Add("PostalCode", a.postal);
        // The US employee address has no country.
        if (ca_ || name != "EmployeeAddress") x.Add("Country", a.country);
    }
    void AddDataExt(XmlNode& n, const std::string& owner, const std::string& name,
                    const std::string& type, const std::string& value) {
        // Adds one custom field value. The owner decides whether ComputeParts counts the field as
        // public or private, so publicOwner_ or privateOwner_ is passed in by the callers.
        XmlNode& d = n.Child("DataExtRet");
        d.Add("OwnerID", owner);
        d.Add("DataExtName", name);
        d.Add("DataExtType", type);
        d.Add("DataExtValue", value);
    }
    Address MakeAddress() {
        Address a;
        // House number and street. A second line is added in about a fifth of the addresses;
        // otherwise addr2 stays empty and Add leaves the element out.
        a.addr1 = std::to_string(rng_.Range(10, 9999)) + " " + rng_.Pick(kStreets);
        if (rng_.Chance(0.2)) a.addr2 = "Suite " + std::to_string(rng_.Range(100, 900));
        const auto& c = rng_.Pick(ca_ ? kCitiesCA : kCitiesUS);
        a.city = c[0];
        a.state = c[1];
        if (ca_) {
            // The city row supplies the leading letter, which fits the province; the rest
            // alternates digit and letter with a space in the middle, in the form "M4C 7K2".
            char buf[16];
            snprintf(buf, sizeof buf, "%c%d%c %d%c%d", c[2][0], int(rng_.Range(1, 9)),
                     char('A' + rng_.Range(0, 25)), int(rng_.Range(1, 9)),
                     char('A' + rng_.Range(0, 25)), int(rng_.Range(1, 9)));
            a.postal = buf;
            a.country = "Canada";
        } else {
            // The city row supplies three digits that fit the state, and two more are drawn from
            // 10 to 99: "944" and 27 give "94427".
            a.postal = c[2] + std::to_string(rng_.Range(10, 99));
            a.country = "US";
        }
        return a;
    }
    std::string Phone() {
        char buf[24];
        // The middle group is fixed at 555, and the last group is padded to four digits, so 100 is
        // written "0100".
        snprintf(buf, sizeof buf, "%03d-555-%04d", int(rng_.Range(201, 989)),
                 int(rng_.Range(100, 9999)));
        return buf;
    }

    // Starts a list record with its id and times.
    PendingList& NewList(const std::string& kind, const std::string& name,
                         const std::string& fullName, OleDate created, bool active = true) {
        // The reference returned points into a growing vector: the next record added to pending_
        // may move it. Callers finish with it, or copy its id and name, before they make another
        // record. pendingIndex_ stores a position and not a pointer for the same reason.
        pending_.emplace_back();
        PendingList& p = pending_.back();
        p.node = XmlNode(kind + "Ret");
        p.row.kind = kind;
        p.row.id = ListId(created);
        pendingIndex_[p.row.id] = pending_.size() - 1;
        // Rows carry the full name when there is one, and RefOf reads it from here, so a reference
        // to a nested entry reads "Region:East" and not "East".
        p.row.name = fullName.empty() ? name : fullName;
        p.row.isActive = active;
        // About a quarter of the lists get a later modification time. EditSequence is that time in
        // seconds, so the two must be set from the same value.
        OleDate modified = Later(created, 0.25);
        p.row.timeCreated = Time(created);
        p.row.timeModified = Time(modified);
        p.row.editSequence = std::to_string(Unix(modified));
        p.node.Add("ListID", p.row.id);
        p.node.Add("TimeCreated", AnswerTime(created));
        p.node.Add("TimeModified", AnswerTime(modified));
        p.node.Add("EditSequence", p.row.editSequence);
        return p;
    }
    // Copies the id and name, so the result stays usable after pending_ grows.
    Ref RefOf(const PendingList& p) const { return Ref{p.row.id, p.row.name}; }

    // Simple named list ("Name", "IsActive" and what `fill` adds).
    Ref SimpleList(const std::string& kind, const std::string& name, bool active = true,
                   const std::function<void(XmlNode&)>& fill = nullptr) {
        // A kind the edition lacks yields an empty Ref and uses up no list id. Callers may store
        // it in their vectors as it is; later references made from it write nothing.
        if (!Has(kind)) return {};
        PendingList& p = NewList(kind, name, "", SetupTime(), active);
        p.node.Add("Name", name);
        p.node.Add("IsActive", Bool(active));
        // The callback runs before this method returns, which is why callers can capture loop
        // variables and locals by reference in it.
        if (fill) fill(p.node);
        return RefOf(p);
    }
    // Hierarchical list (Name, FullName, ParentRef, Sublevel).
    Ref TreeList(const std::string& kind, const std::string& name, const Ref& parent,
                 bool active = true, const std::function<void(XmlNode&)>& fill = nullptr) {
        if (!Has(kind)) return {};
        // Joins the parent's full name and the own name with a colon. As the parent's Ref already
        // holds its full name, deeper levels need no extra work.
        std::string full = parent.empty() ? name : parent.name + ":" + name;
        PendingList& p = NewList(kind, name, full, SetupTime(), active);
        p.row.parentId = parent.id;
        p.node.Add("Name", name);
        p.node.Add("FullName", full);
        p.node.Add("IsActive", Bool(active));
        p.node.Ref("ParentRef", parent.id, parent.name);
        // The depth is the number of colons in the full name: "Region" gives 0 and "Region:East"
        // gives 1. A colon inside a plain name would therefore be counted as a level.
        p.node.Add("Sublevel", std::to_string(std::count(full.begin(), full.end(), ':')));
        if (fill) fill(p.node);
        return RefOf(p);
    }

    // --- lists -------------------------------------------------------------------------
    void MakeAccounts();
    void MakeSmallLists();
    void MakeDataExtDefs();
    void MakeEmployees(int count);
    void MakeCustomers(int count);
    void MakeVendors(int count);
    void MakeOtherNames();
    void MakeItems(int extra);
    void MakeItemLists();
    void MakeCompany();
    void MakePreferences();

    // --- transactions ------------------------------------------------------------------
    struct Txn {
        // Collects a document's fields while related documents are still being built. FinishTxn
        // puts the header fields in front, renders the node and stores the row; changes made after
        // that do not reach the store.
        XmlNode node;
        RecordRow row;
        OleDate created, modified;
        Ref entity, account;
        int64_t amount = 0;
        std::string memo;
        // Points into customers_ or vendors_. Both have stopped growing by the time documents are
        // made, so the pointer stays valid. Left null, the document's summary has no currency
        // fields.
        const Party* party = nullptr;  // for currency
    };
    Txn NewTxn(const std::string& kind, OleDate day, bool withNumber = true);
    void FinishTxn(Txn& t);
    std::vector<Line> SalesLines(int count);
    std::vector<Line> PurchaseLines(int count);
    void SalesLineNodes(XmlNode& n, const std::string& lineName, const std::vector<Line>& lines,
                        OleDate created);
    struct Totals {
        // Amounts in cents. tax2 stays 0 except in the Canadian edition, so callers can add up the
        // three fields for both editions.
        int64_t subtotal = 0, tax = 0, tax2 = 0;
    };
    Totals AddTotals(XmlNode& n, const std::vector<Line>& lines, const Party& c);
    const Party& PickCustomer();
    const Party& PickVendor();
    // The pick methods return const references to elements of vectors that are not const
    // themselves, so removing the const here is allowed by the language. It is how documents add
    // to balances.
    Party& MutableParty(const Party& p) { return const_cast<Party&>(p); }

    void SalesCycle(OleDate day);  // invoice, payments, sometimes estimate / sales order
    void SalesReceipt(OleDate day);
    void CreditMemo(OleDate day);
    void StatementCharge(OleDate day);
    void PurchaseCycle(OleDate day);  // bill (from a PO sometimes), bill payments
    void ItemReceipt(OleDate day);
    void VendorCredit(OleDate day);
    void Check(OleDate day);
    void CardCharge(OleDate day, bool credit);
    void JournalEntry(OleDate day);
    void InventoryAdjustment(OleDate day);
    void TimeTracking(OleDate day);
    void SalesTaxPayment(OleDate day);
    void BuildAssembly(OleDate day);
    void VehicleMileage(OleDate day);
    void TransferInventory(OleDate day);
    void Transfer(OleDate day);
    void Deposits();
    void Deleted();

    // Each key has its own running number, and start matters only the first time the key is seen.
    // Checks, bill payments by check and sales tax payments share the key "check", so their
    // numbers form one series from 5001.
    std::string NextRef(const std::string& key, int64_t start) {
        auto it = refNumbers_.find(key);
        if (it == refNumbers_.end()) it = refNumbers_.emplace(key, start).first;
        return std::to_string(it->second++);
    }
    // Adds to the account's own balance, whatever its type: an invoice raises receivables and
    // income alike, and a bill raises payables. The postings of one document therefore need not
    // sum to zero.
    void Post(const Ref& account, int64_t cents) { ledger_[account.id] += cents; }

    static const std::vector<std::string> kStreets, kFirst, kLast, kWords, kIndustries;
    static const std::vector<std::vector<std::string>> kCitiesUS, kCitiesCA;

    CompanyStore& store_;
    const GeneratorOptions& opt_;
    GeneratorReport& report_;
    Rng rng_;
    bool ca_;
    OleDate start_, end_, setup_;
    std::string offset_;
    // The last numbers handed out. Run passes them to the store at the end, after Deleted has
    // drawn its ids from the first two.
    uint64_t listCounter_ = 0, txnCounter_ = 0, txnNumber_ = 0;
    std::string companyName_, preferencesXml_;

    std::vector<PendingList> pending_;
    std::map<std::string, size_t> pendingIndex_;  // list id -> pending_ position
    // Read with operator[], so a misspelt key gives no error: it quietly adds an empty Ref, and
    // the record is written without that reference. Elements of a map do not move, which lets
    // methods hold references to them.
    std::map<std::string, Ref> acct_;             // by short key
    // Balances in cents, keyed by the account's list id and not by its short key. Accounts without
    // postings read as 0.
    std::map<std::string, int64_t> ledger_;
    std::map<std::string, int64_t> refNumbers_;
    std::vector<Ref> classes_, terms_, salesReps_, customerTypes_, vendorTypes_, jobTypes_,
        customerMsgs_, shipMethods_, payMethods_, templates_, vehicles_, currencies_, sites_,
        payrollWages_, uomSets_;
    // Runs parallel to terms_: the days at an index belong to the terms at the same index. Whoever
    // adds terms must add days in the same step, or invoices get the wrong due date.
    std::vector<int> termsDays_;
    Ref taxable_, nonTaxable_, taxItem_, taxVendorRef_, homeCurrency_;
    double taxRate_ = 0;  // percent
    std::vector<Party> customers_, vendors_, employees_, otherNames_;
    // The pools and document lines below hold pointers to these elements, so nothing may be added
    // once pointers have been taken unless the capacity was reserved beforehand.
    std::vector<Item> items_;
    // Pools of active items to draw from, filled at the end of MakeItems. A kind the edition lacks
    // leaves its pool empty, so users of a pool test for that before drawing.
    std::vector<const Item*> sellable_, purchasable_, inventory_, assemblies_, services_;
    Ref discountItem_, subtotalItem_, paymentItem_, groupItem_;

    // A payment or sales receipt put into undeposited funds. It holds copies and not pointers
    // because the documents it stems from are local to the methods that make them.
    struct UndepositedPayment {
        std::string txnId, kind;
        OleDate day;
        int64_t amount;
        Ref customer, method;
    };
    std::vector<UndepositedPayment> undeposited_;
    std::vector<std::pair<std::string, std::string>> deletedLists_;  // kind, name
    // ComputeParts treats owner "0" as public and another id as private, so fields written with
    // these two owners set different part bits.
    std::string publicOwner_ = "0";
    std::string privateOwner_ = "{6F3B2C1A-7D4E-4A5B-9C8D-0E1F2A3B4C5D}";
};

const std::vector<std::string> Generator::kStreets = {
    "Main St",  "Oak Ave",  "Maple Dr",  "Cedar Ln", "Pine St", "Elm St",  "Lake Rd", "Hill St",
    "Park Ave", "River Rd", "Church St", "Mill Rd",  "High St", "King St", "Queen St"};
const std::vector<std::string> Generator::kFirst = {
    "James",   "Mary",      "John",    "Patricia", "Robert",  "Jennifer", "Michael", "Linda",
    "William", "Elizabeth", "David",   "Barbara",  "Richard", "Susan",    "Joseph",  "Jessica",
    "Thomas",  "Sarah",     "Charles", "Karen",    "Daniel",  "Nancy",    "Matthew", "Lisa",
    "Anthony", "Betty",     "Mark",    "Sandra",   "Paul",    "Ashley"};
const std::vector<std::string> Generator::kLast = {
    "Smith",     "Johnson",  "Williams",  "Brown",   "Jones",    "Garcia",   "Miller",   "Davis",
    "Rodriguez", "Martinez", "Hernandez", "Lopez",   "Gonzalez", "Wilson",   "Anderson", "Thomas",
    "Taylor",    "Moore",    "Jackson",   "Martin",  "Lee",      "Perez",    "Thompson", "White",
    "Harris",    "Sanchez",  "Clark",     "Ramirez", "Lewis",    "Robinson", "Walker",   "Young",
    "Allen",     "King",     "Wright",    "Scott",   "Torres",   "Nguyen",   "Hill",     "Flores"};
const std::vector<std::string> Generator::kWords = {
    "Summit",    "Harbor",   "Pioneer",   "Granite",    "Cascade",   "Beacon",
    "Meridian",  "Keystone", "Evergreen", "Silverline", "Northwind", "Redwood",
    "Bluewater", "Ironwood", "Sunrise",   "Prairie",    "Lakeside",  "Crescent",
    "Frontier",  "Heritage", "Liberty",   "Riverside",  "Sterling",  "Timber",
    "Union",     "Vista",    "Westfield", "Apex",       "Atlas",     "Birch"};
const std::vector<std::string> Generator::kIndustries = {
    "Plumbing", "Construction", "Dental",    "Landscaping", "Consulting",  "Bakery", "Electric",
    "Roofing",  "Design",       "Logistics", "Printing",    "Auto Repair", "Cafe",   "Realty",
    "Fitness",  "Flooring",     "Cleaning",  "Marketing",   "Supply",      "Welding"};
// City, state and the first three digits of the postal code; MakeAddress adds the other two.
const std::vector<std::vector<std::string>> Generator::kCitiesUS = {
    {"Bayshore", "CA", "944"}, {"Middlefield", "CA", "940"}, {"Springfield", "IL", "627"},
    {"Portland", "OR", "972"}, {"Austin", "TX", "787"},      {"Denver", "CO", "802"},
    {"Madison", "WI", "537"},  {"Raleigh", "NC", "276"},     {"Boise", "ID", "837"},
    {"Tucson", "AZ", "857"}};
// City, province and the letter that starts its postal codes. MakeAddress reads the first
// character, so the third entry must not be empty.
const std::vector<std::vector<std::string>> Generator::kCitiesCA = {
    {"Toronto", "ON", "M"},  {"Ottawa", "ON", "K"},   {"Vancouver", "BC", "V"},
    {"Calgary", "AB", "T"},  {"Montreal", "QC", "H"}, {"Halifax", "NS", "B"},
    {"Winnipeg", "MB", "R"}, {"Regina", "SK", "S"}};

// ---------------------------------------------------------------------------------------
// Lists

void Generator::MakeAccounts() {
    // A row of the chart of accounts. key is the short name under which acct_ keeps the account,
    // parent is the key of another row or null, and special is null where the element is to be
    // left out.
    struct A {
        const char* key;
        const char* name;
        const char* parent;
        const char* type;
        const char* number;
        const char* special;
    };
    // A parent has to stand before its children, because the loop below looks it up in acct_ as it
    // goes: "services" comes before "consulting", and "utilities" before "telephone".
    std::vector<A> chart = {
        {"checking", "Checking", nullptr, "Bank", "1000", nullptr},
        {"savings", "Savings", nullptr, "Bank", "1010", nullptr},
        {"petty", "Petty Cash", nullptr, "Bank", "1020", "PettyCash"},
        {"ar", "Accounts Receivable", nullptr, "AccountsReceivable", "1200", "AccountsReceivable"},
        {"uf", "Undeposited Funds", nullptr, "OtherCurrentAsset", "1499", "UndepositedFunds"},
        {"inventory", "Inventory Asset", nullptr, "OtherCurrentAsset", "1120", "InventoryAssets"},
        {"prepaid", "Prepaid Insurance", nullptr, "OtherCurrentAsset", "1300", nullptr},
        {"equipment", "Furniture and Equipment", nullptr, "FixedAsset", "1500", nullptr},
        {"vehicles", "Vehicles", nullptr, "FixedAsset", "1510", nullptr},
        {"depreciation", "Accumulated Depreciation", nullptr, "FixedAsset", "1700", nullptr},
        {"deposits", "Security Deposits", nullptr, "OtherAsset", "1800", nullptr},
        {"ap", "Accounts Payable", nullptr, "AccountsPayable", "2000", "AccountsPayable"},
        {"card", "Company Card", nullptr, "CreditCard", "2050", nullptr},
        {"payroll", "Payroll Liabilities", nullptr, "OtherCurrentLiability", "2100",
         "PayrollLiabilities"},
        {"salestax", ca_ ? "GST/HST Payable" : "Sales Tax Payable", nullptr,
         "OtherCurrentLiability", "2200", "SalesTaxPayable"},
        {"loan", "Bank Loan", nullptr, "LongTermLiability", "2700", nullptr},
        {"obe", "Opening Balance Equity", nullptr, "Equity", "3000", "OpeningBalanceEquity"},
        {"owner", "Owner's Equity", nullptr, "Equity", "3100", nullptr},
        {"retained", "Retained Earnings", nullptr, "Equity", "3900", "RetainedEarnings"},
        {"services", "Services Income", nullptr, "Income", "4000", nullptr},
        {"consulting", "Consulting", "services", "Income", "4010", nullptr},
        {"installation", "Installation", "services", "Income", "4020", nullptr},
        {"sales", "Product Sales", nullptr, "Income", "4100", nullptr},
        {"shippingIncome", "Shipping Income", nullptr, "Income", "4300", nullptr},
        {"discounts", "Sales Discounts", nullptr, "Income", "4900", nullptr},
        {"cogs", "Cost of Goods Sold", nullptr, "CostOfGoodsSold", "5000", "CostOfGoodsSold"},
        {"advertising", "Advertising", nullptr, "Expense", "6000", nullptr},
        {"rent", "Rent", nullptr, "Expense", "6100", nullptr},
        {"utilities", "Utilities", nullptr, "Expense", "6200", nullptr},
        {"telephone", "Telephone", "utilities", "Expense", "6210", nullptr},
        {"insurance", "Insurance", nullptr, "Expense", "6300", nullptr},
        {"office", "Office Supplies", nullptr, "Expense", "6400", nullptr},
        {"payrollExpense", "Payroll Expenses", nullptr, "Expense", "6500", "PayrollExpenses"},
        {"repairs", "Repairs and Maintenance", nullptr, "Expense", "6600", nullptr},
        {"travel", "Travel", nullptr, "Expense", "6700", nullptr},
        {"auto", "Automobile", nullptr, "Expense", "6800", nullptr},
        {"fees", "Professional Fees", nullptr, "Expense", "6900", nullptr},
        {"subcontract", "Subcontractors", nullptr, "Expense", "6950", nullptr},
        {"interestIncome", "Interest Income", nullptr, "OtherIncome", "7000", nullptr},
        {"interestExpense", "Interest Expense", nullptr, "OtherExpense", "8000", nullptr},
        {"estimates", "Estimates", nullptr, "NonPosting", "9000", "Estimates"},
        {"pos", "Purchase Orders", nullptr, "NonPosting", "9100", "PurchaseOrders"},
        {"sos", "Sales Orders", nullptr, "NonPosting", "9200", "SalesOrders"},
    };
    if (ca_) {
        chart.push_back({"pst", "PST Payable", nullptr, "OtherCurrentLiability", "2210", nullptr});
    }
    for (const A& a : chart) {
        Ref parent = a.parent ? acct_[a.parent] : Ref{};
        std::string full = parent.empty() ? a.name : parent.name + ":" + a.name;
        // Petty cash is the one inactive account, so the list has an entry of that state.
        bool active = std::string(a.key) != "petty";
        PendingList& p = NewList("Account", a.name, full, setup_, active);
        p.row.parentId = parent.id;
        p.row.subtype = a.type;
        XmlNode& n = p.node;
        n.Add("Name", a.name);
        n.Add("FullName", full);
        n.Add("IsActive", Bool(active));
        n.Ref("ParentRef", parent.id, parent.name);
        // The chart has two levels at most, so having a parent means level 1.
        n.Add("Sublevel", parent.empty() ? "0" : "1");
        n.Add("AccountType", a.type);
        if (a.special) n.Add("SpecialAccountType", a.special);
        n.Add("AccountNumber", a.number);
        n.Add("Desc", std::string(a.name) + " account");
        // The id is copied for the callback below, since p may have moved by the time the callback
        // runs.
        std::string id = p.row.id;
        acct_[a.key] = RefOf(p);
        // Reads the ledger when Run finishes the lists. At this point in the run the balances are
        // still empty, as no document has posted yet.
        p.finish = [this, id](XmlNode& node, RecordRow&) {
            int64_t bal = ledger_[id];
            node.Add("Balance", Money(bal));
            node.Add("TotalBalance", Money(bal));
            // The home currency is not known while the accounts are made, because MakeSmallLists
            // runs later. By the time this callback runs it is set, if the edition has currencies.
            if (Has("Currency") && !homeCurrency_.empty()) {
                node.Ref("CurrencyRef", homeCurrency_.id, homeCurrency_.name);
            }
        };
    }
}

void Generator::MakeSmallLists() {
    // Currencies first: other lists name them.
    if (Has("Currency")) {
        struct C {
            const char* name;
            const char* code;
            double rate;
        };
        // The home currency must stand first: it becomes homeCurrency_, and MakeCustomers draws
        // foreign currencies from index 1 on. The other rates are home currency per foreign unit
        // and are repeated in MakeCustomers.
        std::vector<C> list = ca_ ? std::vector<C>{{"Canadian Dollar", "CAD", 1.0},
                                                   {"US Dollar", "USD", 1.3512},
                                                   {"Euro", "EUR", 1.4725}}
                                  : std::vector<C>{{"US Dollar", "USD", 1.0},
                                                   {"Canadian Dollar", "CAD", 0.7401},
                                                   {"Euro", "EUR", 1.0893}};
        for (const C& c : list) {
            Ref r = SimpleList("Currency", c.name, true, [&](XmlNode& n) {
                n.Add("CurrencyCode", c.code);
                XmlNode& f = n.Child("CurrencyFormat");
                f.Add("ThousandSeparator", "Comma");
                f.Add("ThousandSeparatorGrouping", "XX_XXX_XXX");
                f.Add("DecimalPlaces", "2");
                f.Add("DecimalSeparator", "Period");
                n.Add("IsUserDefinedCurrency", "false");
                // The home currency gets neither rate nor date, as its rate is 1 by definition.
                // The comparison is exact because 1.0 is written literally in the tables above.
                if (c.rate != 1.0) {
                    n.Add("ExchangeRate", Num(c.rate, 4));
                    n.Add("AsOfDate", end_.AddDays(-3).ToIsoDate());
                }
            });
            currencies_.push_back(r);
        }
        homeCurrency_ = currencies_.front();
    }
    for (const char* c :
         {"Region", "Region:East", "Region:West", "Service", "Retail", "Overhead"}) {
        // A colon splits an entry into parent and name, but the parent used is the first class in
        // the list, so only "Region" can have children here. Other methods pick classes by
        // position (1 to 3 are East, West and Service; 5 is Overhead), so new entries belong at
        // the end.
        std::string s = c;
        size_t colon = s.find(':');
        if (colon == std::string::npos) {
            classes_.push_back(TreeList("Class", s, {}, s != "Overhead"));
        } else {
            classes_.push_back(TreeList("Class", s.substr(colon + 1), classes_.front()));
        }
    }
    for (const char* t : {"Commercial", "Residential", "Government", "Referral"}) {
        customerTypes_.push_back(TreeList("CustomerType", t, {}));
    }
    // Index 1 is Residential, which makes the full name "Residential:Online".
    customerTypes_.push_back(TreeList("CustomerType", "Online", customerTypes_[1]));
    // "Tax Agency" must stay last and the other two first: MakeVendors gives the last type to
    // vendor 0 and alternates the first two among the rest.
    for (const char* t : {"Supplier", "Contractor", "Tax Agency"}) {
        vendorTypes_.push_back(TreeList("VendorType", t, {}));
    }
    for (const char* t : {"New Construction", "Remodel", "Repair"}) {
        jobTypes_.push_back(TreeList("JobType", t, {}));
    }
    for (const char* m : {"Thank you for your business.", "Please remit to the address above.",
                          "We appreciate your prompt payment."}) {
        customerMsgs_.push_back(SimpleList("CustomerMsg", m));
    }
    // The first entry is the default method in the preferences and the one invoices use. Courier
    // is made inactive.
    for (const char* m : {"UPS", "FedEx", "Courier", "Pickup"}) {
        shipMethods_.push_back(SimpleList("ShipMethod", m, std::string(m) != "Courier"));
    }
    struct PM {
        const char* name;
        const char* type;
    };
    // The order matters, because other code uses positions: index 1 (Check) for the deposit item
    // and index 2 (Visa) for card refunds.
    for (const PM& m : std::vector<PM>{{"Cash", "Cash"},
                                       {"Check", "Check"},
                                       {"Visa", "Visa"},
                                       {"MasterCard", "MasterCard"},
                                       {"E-Check", "ECheck"}}) {
        payMethods_.push_back(SimpleList("PaymentMethod", m.name, true,
                                         [&](XmlNode& n) { n.Add("PaymentMethodType", m.type); }));
    }
    struct ST {
        const char* name;
        int due, discDays;
        double pct;
    };
    // Name, days until due, discount days and discount percent. "2% 10 Net 30" reads as due in 30
    // days, with 2 percent off when paid within 10.
    for (const ST& t : std::vector<ST>{{"Due on receipt", 0, 0, 0},
                                       {"Net 15", 15, 0, 0},
                                       {"Net 30", 30, 0, 0},
                                       {"Net 60", 60, 0, 0},
                                       {"2% 10 Net 30", 30, 10, 2.0}}) {
        terms_.push_back(SimpleList("StandardTerms", t.name, true, [&](XmlNode& n) {
            n.Add("StdDueDays", std::to_string(t.due));
            // Terms without a discount period leave both discount elements out instead of writing
            // zeros.
            if (t.discDays) {
                n.Add("StdDiscountDays", std::to_string(t.discDays));
                n.Add("DiscountPct", Num(t.pct, 2));
            }
        }));
        termsDays_.push_back(t.due);
    }
    for (int d : {10, 15}) {
        // These terms name a day of the month, so no fixed number of days fits them; 30 is entered
        // in termsDays_ so that invoices can still compute a due date. The 15th is inactive.
        std::string name = "Due on the " + std::to_string(d) + "th";
        terms_.push_back(SimpleList("DateDrivenTerms", name, d == 10, [&](XmlNode& n) {
            n.Add("DayOfMonthDue", std::to_string(d));
            n.Add("DueNextMonthDays", "5");
        }));
        termsDays_.push_back(30);
    }
    for (const char* t : {"Intuitive Invoice", "Product Invoice", "Service Invoice",
                          "Custom Estimate", "Custom Purchase Order", "Custom Sales Receipt"}) {
        std::string s = t;
        // The type comes from a word in the name, and a name with none of the three words counts
        // as a sales receipt. Positions matter as well: invoices use template 0, purchase orders 4
        // and sales receipts 5.
        std::string type = s.find("Invoice") != std::string::npos    ? "Invoice"
                           : s.find("Estimate") != std::string::npos ? "Estimate"
                           : s.find("Purchase") != std::string::npos ? "PurchaseOrder"
                                                                     : "SalesReceipt";
        templates_.push_back(
            SimpleList("Template", s, true, [&](XmlNode& n) { n.Add("TemplateType", type); }));
    }
    for (const char* v : {"Delivery Van", "Service Truck"}) {
        vehicles_.push_back(SimpleList("Vehicle", v, true, [&](XmlNode& n) {
            n.Add("Desc", std::string(v) + ", company owned");
        }));
    }
    if (Has("UnitOfMeasureSet")) {
        uomSets_.push_back(SimpleList("UnitOfMeasureSet", "Count by each", true, [](XmlNode& n) {
            n.Add("UnitOfMeasureType", "Count");
            // Child returns the new aggregate and Add returns the node it was called on, so the
            // chain fills BaseUnit and not the set itself.
            n.Child("BaseUnit").Add("Name", "Each").Add("Abbreviation", "ea");
            n.Child("RelatedUnit")
                .Add("Name", "Box of 12")
                .Add("Abbreviation", "box")
                .Add("ConversionRatio", "12");
            n.Child("DefaultUnit").Add("UnitUsedFor", "Sales").Add("Unit", "ea");
        }));
        uomSets_.push_back(SimpleList("UnitOfMeasureSet", "Length by foot", true, [](XmlNode& n) {
            n.Add("UnitOfMeasureType", "Length");
            n.Child("BaseUnit").Add("Name", "Foot").Add("Abbreviation", "ft");
            n.Child("RelatedUnit")
                .Add("Name", "Yard")
                .Add("Abbreviation", "yd")
                .Add("ConversionRatio", "3");
        }));
    }
    if (Has("InventorySite")) {
        for (const char* s : {"Main Warehouse", "Van Stock"}) {
            // The first site is marked as default and is where adjustments and transfers take
            // stock from; the second receives the transfers.
            sites_.push_back(SimpleList("InventorySite", s, true, [&](XmlNode& n) {
                n.Add("IsDefaultSite", Bool(std::string(s) == "Main Warehouse"));
                n.Add("SiteDesc", std::string(s) + " inventory");
                n.Add("Phone", Phone());
                Address a = MakeAddress();
                XmlNode& x = n.Child("SiteAddress");
                x.Add("Addr1", a.addr1)
                    .Add("City", a.city)
                    .Add("State", a.state)
                    .Add("PostalCode", a.postal)
                    .Add("Country", a.country);
            }));
        }
    }
    // Both branches end with the same two references set, one taxable and one not, so later code
    // can work with them without asking for the edition.
    if (!ca_) {
        taxable_ = SimpleList("SalesTaxCode", "Tax", true, [](XmlNode& n) {
            n.Add("IsTaxable", "true");
            n.Add("Desc", "Taxable Sales");
        });
        nonTaxable_ = SimpleList("SalesTaxCode", "Non", true, [](XmlNode& n) {
            n.Add("IsTaxable", "false");
            n.Add("Desc", "Non-Taxable Sales");
        });
    } else {
        // Canadian tax codes are a list of their own, kept so references resolve.
        for (const char* c : {"G", "E", "Z"}) {
            Ref r = SimpleList("TaxCode", c, true, [&](XmlNode& n) {
                n.Add("Desc", std::string(c) == "G"   ? "GST"
                              : std::string(c) == "E" ? "Exempt"
                                                      : "Zero-rated");
            });
            // The generator uses G for taxable and E for untaxed amounts. Z exists as a list
            // record, but no party or item is given it.
            if (std::string(c) == "G") taxable_ = r;
            if (std::string(c) == "E") nonTaxable_ = r;
        }
    }
}

void Generator::MakeDataExtDefs() {
    struct D {
        const char* owner;
        const char* name;
        const char* type;
        std::vector<std::string> assign;
    };
    // Definitions of the custom fields. The values are attached elsewhere through AddDataExt,
    // which repeats the name and type as text, so a renamed field has to be changed in both
    // places.
    std::vector<D> defs = {
        {"0", "Region", "STR255TYPE", {"Customer", "Vendor"}},
        {"0", "Account Manager", "STR255TYPE", {"Customer"}},
        {"0", "Badge Number", "STR255TYPE", {"Employee"}},
        {"0", "Warranty Months", "INTTYPE", {"Item"}},
        {"0", "Project Code", "STR255TYPE", {"Invoice", "SalesReceipt", "Estimate"}},
        {"0", "Budget Line", "STR255TYPE", {"Account"}},
        {privateOwner_.c_str(), "Sync Status", "STR255TYPE", {"Customer"}},
    };
    int id = 0;
    for (const D& d : defs) {
        if (!Has("DataExtDef")) break;
        pending_.emplace_back();
        PendingList& p = pending_.back();
        p.node = XmlNode("DataExtDefRet");
        p.row.kind = "DataExtDef";
        // A definition has no list id. Owner and name together form the key, as in "0|Region", and
        // owner and name must therefore be unique as a pair. These rows do not enter
        // pendingIndex_.
        p.row.id = std::string(d.owner) + "|" + d.name;
        p.row.name = d.name;
        p.row.subtype = d.owner;
        p.row.timeCreated = p.row.timeModified = Time(setup_);
        p.row.editSequence = std::to_string(Unix(setup_));
        p.node.Add("OwnerID", d.owner);
        // Numbered from 1 in the order of the table, so inserting a row in the middle renumbers
        // the ones after it.
        p.node.Add("DataExtID", std::to_string(++id));
        p.node.Add("DataExtName", d.name);
        p.node.Add("DataExtType", d.type);
        for (const auto& a : d.assign) p.node.Add("AssignToObject", a);
        p.node.Add("DataExtListRequire", "false");
        p.node.Add("DataExtTxnRequire", "false");
    }
}

void Generator::MakeEmployees(int count) {
    std::set<std::string> used;
    for (int i = 0; i < count; ++i) {
        std::string first = rng_.Pick(kFirst), last = rng_.Pick(kLast);
        std::string name = first + " " + last;
        // A repeated name gets the loop index as a suffix, as in "Mary Smith 7". The index differs
        // for each employee, so no second check is made. First and last name stay as drawn, and so
        // does the e-mail address.
        if (!used.insert(name).second) name += " " + std::to_string(i);
        // The first three stay active because Run makes sales reps of them. The chance is drawn
        // first and so uses up a random number for them too.
        bool active = !rng_.Chance(0.1) || i < 3;
        PendingList& p = NewList("Employee", name, "", SetupTime(), active);
        XmlNode& n = p.node;
        n.Add("Name", name);
        n.Add("IsActive", Bool(active));
        n.Add("FirstName", first);
        n.Add("LastName", last);
        n.Add("JobTitle",
              rng_.Pick(std::vector<std::string>{"Technician", "Installer", "Office Manager",
                                                 "Estimator", "Sales Associate"}));
        Party e;
        e.kind = "Employee";
        e.address = MakeAddress();
        AddAddress(n, "EmployeeAddress", e.address);
        n.Add("PrintAs", name);
        n.Add("Phone", Phone());
        char ssn[24];
        // Only the last four digits are generated; the rest is written as X.
        snprintf(ssn, sizeof ssn, "XXX-XX-%04d", int(rng_.Range(1000, 9999)));
        n.Add(ca_ ? "SIN" : "SSN", ssn);
        n.Add("Email", Lower(first) + "." + Lower(last) + "@example.com");
        n.Add("EmployeeType", i == 0 ? "Owner" : "Regular");
        n.Add("Gender", rng_.Chance(0.5) ? "Male" : "Female");
        // Between 30 and 2000 days before the setup day, so hiring predates the company's first
        // records. The release date of an inactive employee is counted back from the sample's end
        // instead.
        n.Add("HiredDate", setup_.AddDays(-double(rng_.Range(30, 2000))).ToIsoDate());
        n.Add("BirthDate", OleDate::FromCivil(int(rng_.Range(1960, 2000)), int(rng_.Range(1, 12)),
                                              int(rng_.Range(1, 28)))
                               .ToIsoDate());
        if (!active) n.Add("ReleasedDate", end_.AddDays(-double(rng_.Range(10, 400))).ToIsoDate());
        n.Add("AccountNumber", "E" + std::to_string(100 + i));
        XmlNode& pay = n.Child("EmployeePayrollInfo");
        pay.Add("PayPeriod", rng_.Chance(0.5) ? "Biweekly" : "Semimonthly");
        // The wage items come from MakeItemLists, which must have run before this method.
        // Employees take them in turn, by index modulo their number.
        if (!payrollWages_.empty()) {
            XmlNode& earn = pay.Child("Earnings");
            const Ref& w = payrollWages_[size_t(i) % payrollWages_.size()];
            earn.Ref("PayrollItemWageRef", w.id, w.name);
            // Cents per hour or period: 1800 to 6500 is written as 18.00 to 65.00.
            earn.Add("Rate", Money(rng_.Range(1800, 6500)));
        }
        AddDataExt(n, publicOwner_, "Badge Number", "STR255TYPE",
                   "B" + std::to_string(rng_.Range(1000, 9999)));
        e.ref = RefOf(p);
        e.active = active;
        employees_.push_back(e);
    }
}

void Generator::MakeCustomers(int count) {
    std::set<std::string> used;
    // Three jobs for ten customers, but at least two: 60 customers give 18 jobs and 8 customers
    // give 2.
    int jobsWanted = std::max(2, count * 3 / 10);
    // Reserves space for the customers and the jobs to come, so the vector does not reallocate
    // while it is filled. Jobs are added to the same vector, after the customers.
    customers_.reserve(size_t(count + jobsWanted + 1));
    for (int i = 0; i < count; ++i) {
        bool company = rng_.Chance(0.65);
        std::string first = rng_.Pick(kFirst), last = rng_.Pick(kLast);
        // Businesses read like "Summit Plumbing" and people like "Smith, James". The loop below
        // compares names in lower case and appends random numbers until the name is new, so two
        // names never differ by case alone.
        std::string name =
            company ? rng_.Pick(kWords) + " " + rng_.Pick(kIndustries) : last + ", " + first;
        while (!used.insert(Lower(name)).second) name += " " + std::to_string(rng_.Range(2, 99));
        Party c;
        c.kind = "Customer";
        c.address = MakeAddress();
        // About three in ten draw a separate shipping address; the others share one. The finish
        // callback below compares the two to decide on a second ship-to entry.
        c.ship = rng_.Chance(0.3) ? MakeAddress() : c.address;
        c.terms = terms_[size_t(rng_.Range(0, int64_t(terms_.size()) - 1))];
        c.salesRep = salesReps_.empty() ? Ref{} : rng_.Pick(salesReps_);
        c.active = !rng_.Chance(0.06);
        c.region = rng_.Pick(std::vector<std::string>{"North", "South", "East", "West"});
        // This code alone can make a customer's purchases untaxed: AddTotals taxes a line only
        // when both the item and the customer are taxable.
        c.taxCode = rng_.Chance(0.85) ? taxable_ : nonTaxable_;
        c.currency = homeCurrency_;
        // Index 0 is the home currency, so the draw starts at 1. About one customer in twenty is
        // foreign.
        if (currencies_.size() > 1 && rng_.Chance(0.05)) {
            c.currency = currencies_[size_t(rng_.Range(1, int64_t(currencies_.size()) - 1))];
            // The same rates as in the currency table of MakeSmallLists. A change there has to be
            // repeated here, or documents will use another rate than the currency record shows.
            c.rate = c.currency.name == "Euro" ? (ca_ ? 1.4725 : 1.0893) : (ca_ ? 1.3512 : 0.7401);
        }
        OleDate created = SetupTime();
        PendingList& p = NewList("Customer", name, name, created, c.active);
        c.ref = RefOf(p);
        p.node.Add("Name", name);
        p.node.Add("FullName", name);
        p.node.Add("IsActive", Bool(c.active));
        p.node.Add("Sublevel", "0");
        if (company) p.node.Add("CompanyName", name);
        p.node.Add("FirstName", first);
        p.node.Add("LastName", last);
        customers_.push_back(c);
    }
    // Jobs under some customers.
    for (int j = 0; j < jobsWanted; ++j) {
        // Parents are drawn from the first count entries, which are customers. Jobs are appended
        // behind them, so a job cannot end up below another job, and balances have just one parent
        // to reach.
        int parent = int(rng_.Range(0, count - 1));
        // Starts from a copy of the customer, so the job takes over its addresses, terms, rep, tax
        // code and currency. The balances copied are still 0 at this point.
        Party job = customers_[size_t(parent)];
        job.isJob = true;
        job.parent = parent;
        // A job of an inactive customer is inactive as well. In that case no chance is drawn.
        job.active = customers_[size_t(parent)].active && !rng_.Chance(0.15);
        std::string jobName =
            rng_.Pick(std::vector<std::string>{"Kitchen", "Office", "Warehouse", "Remodel",
                                               "Addition", "Repairs", "Phase 2", "Annual Service"});
        std::string full = customers_[size_t(parent)].ref.name + ":" + jobName;
        // The same job name may appear under different customers; only a repeated full name needs
        // a change. The job's own index is appended, and the full name is built again from the new
        // name.
        if (!used.insert(Lower(full)).second) {
            jobName += " " + std::to_string(j + 2);
            full = customers_[size_t(parent)].ref.name + ":" + jobName;
            used.insert(Lower(full));
        }
        PendingList& p = NewList("Customer", jobName, full, SetupTime(), job.active);
        p.row.parentId = customers_[size_t(parent)].ref.id;
        job.ref = RefOf(p);
        p.node.Add("Name", jobName);
        p.node.Add("FullName", full);
        p.node.Add("IsActive", Bool(job.active));
        p.node.Ref("ParentRef", customers_[size_t(parent)].ref.id,
                   customers_[size_t(parent)].ref.name);
        p.node.Add("Sublevel", "1");
        customers_.push_back(job);
    }
    // Details, finished when balances are known.
    for (size_t i = 0; i < customers_.size(); ++i) {
        // Looks the record up by id, since the references from NewList are no longer good after so
        // many additions.
        auto at = pendingIndex_.find(customers_[i].ref.id);
        if (at == pendingIndex_.end()) continue;
        PendingList* p = &pending_[at->second];
        // Captures the index and not the Party or the record, and reads the party when it runs.
        // The random draws inside happen then too, after those of the documents, in the order of
        // pending_.
        p->finish = [this, i](XmlNode& n, RecordRow&) {
            Party& c = customers_[i];
            AddAddress(n, "BillAddress", c.address);
            AddAddress(n, "ShipAddress", c.ship);
            // Ship-to entries are written for top-level customers of the US edition.
            if (!ca_ && !c.isJob) {
                XmlNode& s = n.Child("ShipToAddress");
                s.Add("Name", "Ship To 1");
                s.Add("Addr1", c.ship.addr1);
                s.Add("Addr2", c.ship.addr2);
                s.Add("City", c.ship.city);
                s.Add("State", c.ship.state);
                s.Add("PostalCode", c.ship.postal);
                s.Add("Country", c.ship.country);
                s.Add("DefaultShipTo", "true");
                // Compares the first address line only, which is enough because the shipping
                // address is either a copy or a separate draw. When they differ, the billing
                // address becomes a second, non-default entry.
                if (c.ship.addr1 != c.address.addr1) {
                    XmlNode& s2 = n.Child("ShipToAddress");
                    s2.Add("Name", "Billing Office");
                    s2.Add("Addr1", c.address.addr1);
                    s2.Add("City", c.address.city);
                    s2.Add("State", c.address.state);
                    s2.Add("PostalCode", c.address.postal);
                    s2.Add("DefaultShipTo", "false");
                }
            }
            n.Add("Phone", Phone());
            n.Add("Email", "billing" + std::to_string(i) + "@example.com");
            n.Add("Contact", n.Get("FirstName") + " " + n.Get("LastName"));
            if (!customerTypes_.empty()) {
                // Types, job types and payment methods are dealt out by index instead of by
                // chance, so each entry of a short list comes up as long as there are enough
                // customers.
                const Ref& t = customerTypes_[i % customerTypes_.size()];
                n.Ref("CustomerTypeRef", t.id, t.name);
            }
            n.Ref("TermsRef", c.terms.id, c.terms.name);
            n.Ref("SalesRepRef", c.salesRep.id, c.salesRep.name);
            // By now the documents have added their open amounts: the first figure is the
            // customer's or job's own, the second includes the jobs below it.
            n.Add("Balance", Money(c.balance));
            n.Add("TotalBalance", Money(c.totalBalance));
            n.Ref(ca_ ? "TaxCodeRef" : "SalesTaxCodeRef", c.taxCode.id, c.taxCode.name);
            if (!ca_ && !taxItem_.empty()) n.Ref("ItemSalesTaxRef", taxItem_.id, taxItem_.name);
            n.Add("AccountNumber", "C" + std::to_string(10000 + i));
            // 5 to 50 times 100000 cents, so whole thousands from 5000.00 to 50000.00.
            n.Add("CreditLimit", Money(int64_t(rng_.Range(5, 50)) * 100000));
            if (!payMethods_.empty() && i % 3 == 0) {
                const Ref& m = payMethods_[i % payMethods_.size()];
                n.Ref("PreferredPaymentMethodRef", m.id, m.name);
            }
            if (c.isJob) {
                n.Add("JobStatus", rng_.Pick(std::vector<std::string>{"Awarded", "InProgress",
                                                                      "Closed", "Pending"}));
                n.Add("JobStartDate", RandomDay(start_, end_).ToIsoDate());
                n.Add("JobDesc", n.Get("Name") + " project");
                if (!jobTypes_.empty()) {
                    const Ref& t = jobTypes_[i % jobTypes_.size()];
                    n.Ref("JobTypeRef", t.id, t.name);
                }
            }
            if (i % 7 == 0) n.Add("Notes", "Prefers e-mail statements.");
            if (!ca_ && i % 5 == 0) {
                XmlNode& note = n.Child("AdditionalNotesRet");
                note.Add("NoteID", "1");
                note.Add("Date", end_.AddDays(-double(i % 300)).ToIsoDate());
                note.Add("Note", "Called about the last statement.");
            }
            n.Add("PreferredDeliveryMethod", i % 2 ? "Email" : "None");
            if (!c.currency.empty()) n.Ref("CurrencyRef", c.currency.id, c.currency.name);
            if (ca_) n.Add("IsUsingCustomerTaxCode", "true");
            AddDataExt(n, publicOwner_, "Region", "STR255TYPE", c.region);
            if (i % 4 == 0) {
                AddDataExt(
                    n, publicOwner_, "Account Manager", "STR255TYPE",
                    employees_.empty() ? "Office" : employees_[i % employees_.size()].ref.name);
            }
            // Every sixth record also has a field of the private owner, next to the public Region
            // field, so ComputeParts reports both bits for it.
            if (i % 6 == 0) AddDataExt(n, privateOwner_, "Sync Status", "STR255TYPE", "Synced");
        };
    }
}

void Generator::MakeVendors(int count) {
    std::set<std::string> used;
    for (int i = 0; i < count; ++i) {
        // Vendor 0 is the tax agency. PickVendor starts at index 1 to leave it out of ordinary
        // purchases, while the tax items, tax payments and Canadian tax preferences refer to it by
        // index 0.
        std::string name =
            i == 0 ? (ca_ ? "Receiver General" : "State Board of Equalization")
                   : rng_.Pick(kWords) + " " +
                         rng_.Pick(std::vector<std::string>{
                             "Supply", "Wholesale", "Lumber", "Electric Co", "Office Products",
                             "Insurance", "Properties", "Telecom", "Fuel", "Tools"});
        while (!used.insert(Lower(name)).second) name += " " + std::to_string(rng_.Range(2, 99));
        Party v;
        v.kind = "Vendor";
        v.address = MakeAddress();
        v.terms = terms_[size_t(rng_.Range(0, int64_t(terms_.size()) - 1))];
        // The first three vendors, the tax agency among them, are kept active. No chance is drawn
        // for them.
        v.active = i < 3 || !rng_.Chance(0.07);
        v.currency = homeCurrency_;
        v.region = rng_.Pick(std::vector<std::string>{"North", "South", "East", "West"});
        PendingList& p = NewList("Vendor", name, "", SetupTime(), v.active);
        v.ref = RefOf(p);
        vendors_.push_back(v);
        size_t idx = vendors_.size() - 1;
        p.node.Add("Name", name);
        p.node.Add("IsActive", Bool(v.active));
        // Captures positions, because both vectors can move while more vendors are added. The
        // balance is read when the callback runs, after the bills and payments.
        p.finish = [this, idx, i](XmlNode& n, RecordRow&) {
            Party& v = vendors_[idx];
            n.Add("CompanyName", v.ref.name);
            AddAddress(n, "VendorAddress", v.address);
            n.Add("Phone", Phone());
            n.Add("Email", "ar" + std::to_string(idx) + "@vendor.example.com");
            n.Add("NameOnCheck", v.ref.name);
            n.Add("AccountNumber", "V-" + std::to_string(5000 + idx));
            if (!vendorTypes_.empty()) {
                // The tax agency takes the last type; the others alternate between the first two
                // by the parity of their index.
                const Ref& t = vendorTypes_[i == 0 ? vendorTypes_.size() - 1 : idx % 2];
                n.Ref("VendorTypeRef", t.id, t.name);
            }
            n.Ref("TermsRef", v.terms.id, v.terms.name);
            n.Add("CreditLimit", Money(int64_t(rng_.Range(2, 20)) * 100000));
            // Every fifth vendor from index 1 on gets a tax id, and the eligibility flag below
            // uses the same condition, so the two agree. Index 1 gives 1 % 90 + 10 = 11 and 7919,
            // written "11-0007919".
            if (idx % 5 == 1) {
                char tax[16];
                snprintf(tax, sizeof tax, "%02d-%07d", int(idx % 90 + 10),
                         int(idx * 7919 % 9999999));
                n.Add("VendorTaxIdent", tax);
            }
            n.Add(ca_ ? "IsVendorEligibleForT4A" : "IsVendorEligibleFor1099", Bool(idx % 5 == 1));
            n.Add("Balance", Money(v.balance));
            if (!v.currency.empty()) n.Ref("CurrencyRef", v.currency.id, v.currency.name);
            AddDataExt(n, publicOwner_, "Region", "STR255TYPE", v.region);
        };
    }
}

void Generator::MakeOtherNames() {
    // Payees that are neither customer, vendor nor employee. They have no balance, so the record
    // is complete here and needs no finish callback.
    for (const char* name : {"Owner Draw", "Loan Officer", "Petty Cash Custodian"}) {
        PendingList& p = NewList("OtherName", name, "", SetupTime(), true);
        Party o;
        o.kind = "OtherName";
        o.ref = RefOf(p);
        o.address = MakeAddress();
        p.node.Add("Name", name);
        p.node.Add("IsActive", "true");
        AddAddress(p.node, "OtherNameAddress", o.address);
        p.node.Add("Phone", Phone());
        p.node.Add("Notes", std::string(name) + " (other name)");
        otherNames_.push_back(o);
    }
}

void Generator::MakeItemLists() {
    // Makes the payroll items. It has to run after MakeAccounts, whose accounts it names, and
    // before MakeEmployees, which reads payrollWages_. Time records use index 0, the regular
    // hourly wage.
    payrollWages_.clear();
    struct W {
        const char* name;
        const char* type;
    };
    for (const W& w : std::vector<W>{{"Hourly Regular", "HourlyRegular"},
                                     {"Hourly Overtime", "HourlyOvertime"},
                                     {"Salary", "SalaryRegular"}}) {
        payrollWages_.push_back(SimpleList("PayrollItemWage", w.name, true, [&](XmlNode& n) {
            n.Add("WageType", w.type);
            n.Ref("ExpenseAccountRef", acct_["payrollExpense"].id, acct_["payrollExpense"].name);
        }));
    }
    struct NW {
        const char* name;
        const char* type;
    };
    for (const NW& w : std::vector<NW>{{"Health Insurance", "Deduction"},
                                       {"Retirement Match", "CompanyContribution"}}) {
        // The returned reference is not kept, as nothing generated later points at these items.
        SimpleList("PayrollItemNonWage", w.name, true, [&](XmlNode& n) {
            n.Add("NonWageType", w.type);
            n.Ref("ExpenseAccountRef", acct_["payrollExpense"].id, acct_["payrollExpense"].name);
            n.Ref("LiabilityAccountRef", acct_["payroll"].id, acct_["payroll"].name);
        });
    }
}

void Generator::MakeItems(int extra) {
    // Makes the list record and the matching Item, then lets fill complete both. Returns null when
    // the edition lacks the kind; otherwise the pointer leads into items_ and depends on the space
    // reserved below.
    auto addItem = [&](const std::string& kind, const std::string& name, const Ref& parent,
                       int64_t price, int64_t cost, const std::string& desc, bool active,
                       const std::function<void(XmlNode&, Item&)>& fill) -> Item* {
        if (!Has(kind)) return nullptr;
        std::string full = parent.empty() ? name : parent.name + ":" + name;
        PendingList& p = NewList(kind, name, full, SetupTime(), active);
        Item it;
        it.ref = RefOf(p);
        it.kind = kind;
        it.price = price;
        it.cost = cost;
        it.desc = desc;
        XmlNode& n = p.node;
        n.Add("Name", name);
        const qbxml::Element* def = Def(kind);
        // The published definition decides whether the kind nests: only kinds with a FullName
        // element get the parent, full name and level. The rest are known by their plain name.
        bool hierarchical = def && def->Child("FullName");
        if (hierarchical) n.Add("FullName", full);
        n.Add("IsActive", Bool(active));
        if (hierarchical) {
            p.row.parentId = parent.id;
            n.Ref("ParentRef", parent.id, parent.name);
            n.Add("Sublevel", parent.empty() ? "0" : "1");
        } else {
            p.row.name = name;
        }
        // Runs before the item is copied into items_, so accounts and flags that fill sets on it
        // are kept. Changes to the local item after the copy would be lost.
        fill(n, it);
        // Chosen by the running list number and not by chance, so adding a list record earlier in
        // the run shifts which items carry the field.
        if (Has("DataExtDef") && (kind == "ItemInventory" || kind == "ItemService") &&
            listCounter_ % 3 == 0) {
            AddDataExt(n, publicOwner_, "Warranty Months", "INTTYPE",
                       std::to_string(rng_.Range(3, 36)));
        }
        items_.push_back(it);
        return &items_.back();
    };
    // Pointers to items are taken while more items are still being added, so the vector must not
    // reallocate. The fixed items below number at most 29, which 64 + extra covers; adding many
    // fixed items means raising this number.
    items_.reserve(size_t(64 + extra));
    auto taxRef = [&](XmlNode& n, bool taxable) {
        // The Canadian edition has one code for purchases and one for sales. The purchase side
        // gets the taxable code in each case; the flag affects the sales side.
        const Ref& code = taxable ? taxable_ : nonTaxable_;
        if (ca_) {
            n.Ref("TaxCodeForPurchaseRef", taxable_.id, taxable_.name);
            n.Ref("TaxCodeForSaleRef", code.id, code.name);
        } else {
            n.Ref("SalesTaxCodeRef", code.id, code.name);
        }
    };
    auto service = [&](const std::string& name, const Ref& parent, int64_t price,
                       const std::string& incomeKey, bool subcontracted, bool active) {
        // A subcontracted service costs 60 percent of its price: 85.00 gives 51.00. One done by
        // own staff has no cost and is not purchasable.
        return addItem("ItemService", name, parent, price, subcontracted ? price * 6 / 10 : 0,
                       name + " services", active, [&](XmlNode& n, Item& it) {
                           it.taxable = false;
                           it.purchasable = subcontracted;
                           it.income = acct_[incomeKey];
                           taxRef(n, false);
                           // An item that is also bought needs the aggregate with both sides, each
                           // with its own description, amount and account. One that is only sold
                           // uses the shorter form with a single account.
                           if (subcontracted) {
                               XmlNode& sp = n.Child("SalesAndPurchase");
                               sp.Add("SalesDesc", it.desc);
                               sp.Add("SalesPrice", Money(price));
                               sp.Ref("IncomeAccountRef", it.income.id, it.income.name);
                               sp.Add("PurchaseDesc", name + " (subcontracted)");
                               sp.Add("PurchaseCost", Money(it.cost));
                               sp.Ref("ExpenseAccountRef", acct_["subcontract"].id,
                                      acct_["subcontract"].name);
                               if (!vendors_.empty()) {
                                   // Vendor 1 is the first after the tax agency. The remainder
                                   // keeps the index valid even with a single vendor.
                                   const Ref& v = vendors_[1 % vendors_.size()].ref;
                                   sp.Ref("PrefVendorRef", v.id, v.name);
                               }
                           } else {
                               XmlNode& sp = n.Child("SalesOrPurchase");
                               sp.Add("Desc", it.desc);
                               sp.Add("Price", Money(price));
                               sp.Ref("AccountRef", it.income.id, it.income.name);
                           }
                       });
    };
    auto inventory = [&](const std::string& name, int64_t price, bool active) {
        // The cost is 55 percent of the price in whole cents, with the fraction cut off: 8.99
        // gives 899 * 55 / 100 = 494, or 4.94.
        return addItem(
            "ItemInventory", name, {}, price, price * 55 / 100, name, active,
            [&](XmlNode& n, Item& it) {
                it.income = acct_["sales"];
                it.asset = acct_["inventory"];
                it.expense = acct_["cogs"];
                n.Add("ManufacturerPartNumber", "MPN-" + std::to_string(rng_.Range(1000, 99999)));
                if (!uomSets_.empty() && rng_.Chance(0.2)) {
                    n.Ref("UnitOfMeasureSetRef", uomSets_[0].id, uomSets_[0].name);
                }
                taxRef(n, true);
                n.Add("SalesDesc", name);
                n.Add("SalesPrice", Money(price));
                n.Ref("IncomeAccountRef", it.income.id, it.income.name);
                n.Add("PurchaseDesc", name);
                n.Add("PurchaseCost", Money(it.cost));
                n.Ref("COGSAccountRef", it.expense.id, it.expense.name);
                if (!vendors_.empty()) {
                    // Draws from index 1 on to leave out the tax agency, which needs at least two
                    // vendors; Run makes no fewer than six.
                    const Ref& v =
                        vendors_[1 + size_t(rng_.Range(0, int64_t(vendors_.size()) - 2))].ref;
                    n.Ref("PrefVendorRef", v.id, v.name);
                }
                n.Ref("AssetAccountRef", it.asset.id, it.asset.name);
                n.Add("ReorderPoint", std::to_string(rng_.Range(5, 25)));
                // The stock figures are drawn here and stay as they are: later documents post
                // values to ledger_ but do not change quantities.
                int64_t onHand = rng_.Range(0, 400);
                n.Add("QuantityOnHand", std::to_string(onHand));
                n.Add("AverageCost", Money(it.cost));
                n.Add("QuantityOnOrder", std::to_string(rng_.Range(0, 50)));
                n.Add("QuantityOnSalesOrder", std::to_string(rng_.Range(0, 20)));
            });
    };
    auto salesOrPurchase = [&](const std::string& kind, const std::string& name, int64_t price,
                               const std::string& account, bool taxable) {
        // The cost is half the price. Unless a caller's kind is excluded from the pool at the end
        // of this method, the item can be bought as well as sold.
        return addItem(kind, name, {}, price, price / 2, name, true, [&](XmlNode& n, Item& it) {
            it.income = acct_[account];
            it.taxable = taxable;
            taxRef(n, taxable);
            XmlNode& sp = n.Child("SalesOrPurchase");
            sp.Add("Desc", name);
            sp.Add("Price", Money(price));
            sp.Ref("AccountRef", it.income.id, it.income.name);
        });
    };

    Item* consulting = service("Consulting", {}, 12500, "consulting", false, true);
    // Copies the reference for the two nested services, which then read "Consulting:Senior" and
    // "Consulting:Junior". If the edition has no service items, it stays empty.
    Ref consultingRef = consulting ? consulting->ref : Ref{};
    service("Senior", consultingRef, 17500, "consulting", false, true);
    service("Junior", consultingRef, 9500, "consulting", false, true);
    service("Installation", {}, 8500, "installation", true, true);
    service("Design", {}, 11000, "services", false, true);
    service("Training", {}, 7500, "services", false, true);
    // The one inactive fixed service. It stays in the list but does not enter the pools, so no
    // document uses it.
    service("Legacy Support", {}, 6000, "services", false, false);
    std::vector<std::string> parts = {"Cable 10ft",   "Wall Bracket",   "Controller",  "Sensor Kit",
                                      "Power Supply", "Mounting Plate", "Junction Box"};
    for (size_t i = 0; i < parts.size(); ++i) {
        // Whole amounts from 8 to 240 with 99 cents added, so 8.99 to 240.99. The last part in the
        // list is inactive.
        inventory(parts[i], int64_t(rng_.Range(8, 240)) * 100 + 99, i != parts.size() - 1);
    }
    salesOrPurchase("ItemNonInventory", "Brochures", 2500, "sales", true);
    salesOrPurchase("ItemNonInventory", "Permit Fee", 15000, "services", false);
    salesOrPurchase("ItemOtherCharge", "Shipping", 1500, "shippingIncome", false);
    salesOrPurchase("ItemOtherCharge", "Rush Fee", 5000, "services", false);
    for (int i = 0; i < extra; ++i) {
        // Splits the extra items into tenths: 0 to 4 are inventory, 5 to 7 services (7
        // subcontracted) and 8 to 9 non-inventory. The number 100 + i at the end of the name keeps
        // names apart even when both words repeat.
        int r = int(rng_.Range(0, 9));
        std::string name =
            rng_.Pick(kWords) + " " +
            rng_.Pick(std::vector<std::string>{"Valve", "Panel", "Fitting", "Module", "Filter",
                                               "Switch", "Adapter", "Bracket"}) +
            " " + std::to_string(100 + i);
        if (r < 5)
            inventory(name, int64_t(rng_.Range(5, 500)) * 100 + 49, !rng_.Chance(0.05));
        else if (r < 8)
            service(name + " Service", {}, int64_t(rng_.Range(40, 250)) * 100, "services", r == 7,
                    !rng_.Chance(0.05));
        else
            salesOrPurchase("ItemNonInventory", name, int64_t(rng_.Range(5, 90)) * 100, "sales",
                            true);
    }
    // Items built from others.
    std::vector<const Item*> inv;
    // Collects pointers that are still used after further items have been added below, which works
    // because of the capacity reserved above.
    for (const auto& it : items_) {
        if (it.kind == "ItemInventory") inv.push_back(&it);
    }
    // The kit needs two of the first inventory item and one of the third. BuildAssembly repeats
    // these positions and quantities, so a change to the recipe has to be made there too.
    if (inv.size() >= 3) {
        const Item* a = inv[0];
        const Item* b = inv[2];
        addItem("ItemInventoryAssembly", "Deluxe Kit", {}, 59900, 31000, "Deluxe installation kit",
                true, [&](XmlNode& n, Item& it) {
                    it.income = acct_["sales"];
                    it.asset = acct_["inventory"];
                    it.expense = acct_["cogs"];
                    it.purchasable = false;
                    taxRef(n, true);
                    n.Add("SalesDesc", "Deluxe installation kit");
                    n.Add("SalesPrice", "599.00");
                    n.Ref("IncomeAccountRef", it.income.id, it.income.name);
                    n.Ref("COGSAccountRef", it.expense.id, it.expense.name);
                    n.Ref("AssetAccountRef", it.asset.id, it.asset.name);
                    n.Add("BuildPoint", "5");
                    n.Add("QuantityOnHand", std::to_string(rng_.Range(2, 30)));
                    n.Add("AverageCost", "310.00");
                    XmlNode& l1 = n.Child("ItemInventoryAssemblyLine");
                    l1.Ref("ItemInventoryRef", a->ref.id, a->ref.name);
                    l1.Add("Quantity", "2");
                    XmlNode& l2 = n.Child("ItemInventoryAssemblyLine");
                    l2.Ref("ItemInventoryRef", b->ref.id, b->ref.name);
                    l2.Add("Quantity", "1");
                });
    }
    // Fixed assets are neither sold nor bought in documents, so both flags are cleared. The cost
    // argument of 3450000 cents is the same amount as the PurchaseCost text.
    addItem("ItemFixedAsset", "Delivery Van 2019", {}, 0, 3450000, "Delivery van", true,
            [&](XmlNode& n, Item& it) {
                it.sellable = false;
                it.purchasable = false;
                n.Add("AcquiredAs", "Old");
                n.Add("PurchaseDesc", "Used delivery van");
                n.Add("PurchaseDate", start_.AddDays(-200).ToIsoDate());
                n.Add("PurchaseCost", "34500.00");
                n.Add("VendorOrPayeeName", "Riverside Motors");
                n.Ref("AssetAccountRef", acct_["vehicles"].id, acct_["vehicles"].name);
                n.Add("AssetDesc", "2019 cargo van");
                n.Add("Location", "Main yard");
                n.Add("SerialNumber", "1FTBW2CM5KKA" + std::to_string(rng_.Range(10000, 99999)));
            });
    addItem("ItemFixedAsset", "Office Furniture", {}, 0, 820000, "Desks and chairs", true,
            [&](XmlNode& n, Item& it) {
                it.sellable = false;
                it.purchasable = false;
                n.Add("AcquiredAs", "New");
                n.Add("PurchaseDesc", "Desks and chairs");
                n.Add("PurchaseDate", start_.AddDays(-90).ToIsoDate());
                n.Add("PurchaseCost", "8200.00");
                n.Ref("AssetAccountRef", acct_["equipment"].id, acct_["equipment"].name);
            });
    // Subtotal, discount and payment items do not stand for goods, so they are kept out of both
    // pools. Their references are stored only if the edition has the kind.
    if (Item* s = addItem("ItemSubtotal", "Subtotal", {}, 0, 0, "Subtotal", true,
                          [&](XmlNode& n, Item& it) {
                              it.sellable = false;
                              it.purchasable = false;
                              n.Add("ItemDesc", "Subtotal");
                          })) {
        subtotalItem_ = s->ref;
    }
    if (Item* d = addItem("ItemDiscount", "Discount 10%", {}, 0, 0, "10% discount", true,
                          [&](XmlNode& n, Item& it) {
                              it.sellable = false;
                              it.purchasable = false;
                              n.Add("ItemDesc", "Ten percent discount");
                              taxRef(n, false);
                              n.Add("DiscountRatePercent", "10.00");
                              n.Ref("AccountRef", acct_["discounts"].id, acct_["discounts"].name);
                          })) {
        discountItem_ = d->ref;
    }
    if (Item* p = addItem("ItemPayment", "Deposit Received", {}, 0, 0, "Customer deposit", true,
                          [&](XmlNode& n, Item& it) {
                              it.sellable = false;
                              it.purchasable = false;
                              n.Add("ItemDesc", "Customer deposit");
                              n.Ref("DepositToAccountRef", acct_["uf"].id, acct_["uf"].name);
                              if (!payMethods_.empty()) {
                                  n.Ref("PaymentMethodRef", payMethods_[1].id, payMethods_[1].name);
                              }
                          })) {
        paymentItem_ = p->ref;
    }
    if (!ca_) {
        std::vector<Ref> taxes;
        // The rates add up to 7.75, the figure that taxRate_ is set to below. Changing one of them
        // means changing both places, or invoices will show another rate than the tax group
        // implies.
        struct T {
            const char* name;
            double rate;
        };
        for (const T& t :
             std::vector<T>{{"State Tax", 6.25}, {"County Tax", 1.0}, {"City Tax", 0.5}}) {
            Item* it = addItem("ItemSalesTax", t.name, {}, 0, 0, t.name, true,
                               [&](XmlNode& n, Item& item) {
                                   item.sellable = false;
                                   item.purchasable = false;
                                   n.Add("ItemDesc", std::string(t.name) + " collected");
                                   n.Add("TaxRate", Num(t.rate, 2));
                                   n.Ref("TaxVendorRef", vendors_[0].ref.id, vendors_[0].ref.name);
                               });
            if (it) taxes.push_back(it->ref);
        }
        // Set in the US branch only. SalesTaxPayment tests it and returns when it is empty, so the
        // Canadian edition gets no such payments.
        taxVendorRef_ = vendors_[0].ref;
        if (Item* g = addItem("ItemSalesTaxGroup", "Combined Tax", {}, 0, 0, "Combined", true,
                              [&](XmlNode& n, Item& item) {
                                  item.sellable = false;
                                  item.purchasable = false;
                                  n.Add("ItemDesc", "State, county and city tax");
                                  // The group lists its member taxes by repeating the same
                                  // reference element, one for each tax item that was made.
                                  for (const Ref& r : taxes) n.Ref("ItemSalesTaxRef", r.id, r.name);
                              })) {
            taxItem_ = g->ref;
            // Depends on the group item: without it taxRate_ keeps its initial 0 and no tax is
            // charged.
            taxRate_ = 7.75;
        }
    } else {
        taxRate_ = 5.0;  // GST; PST 7% is the second tax
    }
    {
        // Services that can be sold, inactive ones included; the first is Consulting. The bundle
        // is skipped when the edition has no services or fewer than two inventory items.
        std::vector<const Item*> svc;
        for (const auto& it : items_) {
            if (it.kind == "ItemService" && it.sellable) svc.push_back(&it);
        }
        if (inv.size() >= 2 && !svc.empty()) {
            const Item* a = inv[1];
            const Item* s = svc[0];
            if (Item* g = addItem("ItemGroup", "Starter Bundle", {}, 0, 0, "Starter bundle", true,
                                  [&](XmlNode& n, Item& it) {
                                      it.sellable = false;
                                      it.purchasable = false;
                                      n.Add("ItemDesc", "Controller with one hour of setup");
                                      n.Add("IsPrintItemsInGroup", "true");
                                      XmlNode& l1 = n.Child("ItemGroupLine");
                                      l1.Ref("ItemRef", a->ref.id, a->ref.name);
                                      l1.Add("Quantity", "1");
                                      XmlNode& l2 = n.Child("ItemGroupLine");
                                      l2.Ref("ItemRef", s->ref.id, s->ref.name);
                                      l2.Add("Quantity", "1");
                                  })) {
                groupItem_ = g->ref;
            }
        }
    }
    // Fills the pools last, when items_ has its final content. An inactive item goes into none of
    // them, so documents refer to active items.
    for (const auto& it : items_) {
        auto at = pendingIndex_.find(it.ref.id);
        bool activeItem = at == pendingIndex_.end() || pending_[at->second].row.isActive;
        if (!activeItem) continue;
        // Sale lines draw from here: services, inventory, non-inventory items, other charges and
        // the kit. The fixed assets and the special items have cleared the flag.
        if (it.sellable && it.kind != "ItemFixedAsset") sellable_.push_back(&it);
        // Purchases are limited to three kinds, which leaves out other charges even though their
        // flag is still set.
        if (it.purchasable && (it.kind == "ItemInventory" || it.kind == "ItemNonInventory" ||
                               it.kind == "ItemService")) {
            purchasable_.push_back(&it);
        }
        if (it.kind == "ItemInventory") inventory_.push_back(&it);
        if (it.kind == "ItemInventoryAssembly") assemblies_.push_back(&it);
        if (it.kind == "ItemService") services_.push_back(&it);
    }
    // Price levels and billing rates name items.
    if (Has("PriceLevel")) {
        SimpleList("PriceLevel", "Preferred", true, [&](XmlNode& n) {
            n.Add("PriceLevelType", "FixedPercentage");
            n.Add("PriceLevelFixedPercentage", "-5.0");
        });
        SimpleList("PriceLevel", "Contract", true, [&](XmlNode& n) {
            n.Add("PriceLevelType", "PerItem");
            // At most three items, and none if the pool is empty.
            for (size_t i = 0; i < std::min<size_t>(3, sellable_.size()); ++i) {
                XmlNode& pi = n.Child("PriceLevelPerItemRet");
                pi.Ref("ItemRef", sellable_[i]->ref.id, sellable_[i]->ref.name);
                // A tenth below the list price in whole cents: 125.00 becomes 112.50.
                pi.Add("CustomPrice", Money(sellable_[i]->price * 9 / 10));
            }
        });
    }
    if (Has("BillingRate")) {
        for (const char* name : {"Standard Rate", "Premium Rate"}) {
            if (!Has("BillingRate")) break;
            PendingList& p = NewList("BillingRate", name, "", SetupTime(), true);
            p.node.Add("Name", name);
            if (std::string(name) == "Standard Rate") {
                p.node.Add("BillingRateType", "FixedRate");
                p.node.Add("FixedBillingRate", "95.00");
            } else {
                p.node.Add("BillingRateType", "PerItem");
                for (size_t i = 0; i < std::min<size_t>(2, services_.size()); ++i) {
                    XmlNode& r = p.node.Child("BillingRatePerItemRet");
                    r.Ref("ItemRef", services_[i]->ref.id, services_[i]->ref.name);
                    // 25.00 above the item's own price, as 2500 is in cents.
                    r.Add("CustomRate", Money(services_[i]->price + 2500));
                }
            }
        }
    }
    if (Has("ItemSites") && !sites_.empty()) {
        // One record for each pair of active inventory item and site. It has no name element of
        // its own, so the row is named after both, joined by " @ ".
        for (const Item* it : inventory_) {
            for (const Ref& site : sites_) {
                PendingList& p =
                    NewList("ItemSites", "", it->ref.name + " @ " + site.name, SetupTime(), true);
                p.row.name = it->ref.name + " @ " + site.name;
                p.node.Ref("ItemInventoryRef", it->ref.id, it->ref.name);
                p.node.Ref("InventorySiteRef", site.id, site.name);
                p.node.Add("ReorderLevel", std::to_string(rng_.Range(2, 10)));
                p.node.Add("QuantityOnHand", std::to_string(rng_.Range(0, 150)));
                p.node.Add("QuantityOnPurchaseOrders", std::to_string(rng_.Range(0, 20)));
                p.node.Add("QuantityOnSalesOrders", std::to_string(rng_.Range(0, 10)));
            }
        }
    }
}

void Generator::MakeCompany() {
    // Random words are drawn only when the options give no name, so setting a name also changes
    // the random values that follow.
    std::string name = opt_.companyName.empty() ? rng_.Pick(kWords) + " " + rng_.Pick(kIndustries) +
                                                      (ca_ ? " Ltd." : " LLC")
                                                : opt_.companyName;
    companyName_ = name;
    pending_.emplace_back();
    PendingList& p = pending_.back();
    p.node = XmlNode("CompanyRet");
    p.row.kind = "Company";
    // A company has one such record, so it takes a fixed id and uses no list number. It has no
    // finish callback, as nothing in it depends on documents.
    p.row.id = "Company";
    p.row.name = name;
    p.row.timeCreated = p.row.timeModified = Time(setup_);
    p.row.editSequence = std::to_string(Unix(setup_));
    XmlNode& n = p.node;
    n.Add("IsSampleCompany", "false");
    n.Add("CompanyName", name);
    n.Add("LegalCompanyName", name);
    Address a = MakeAddress();
    AddAddress(n, "Address", a);
    AddAddress(n, "LegalAddress", a);
    AddAddress(n, "CompanyAddressForCustomer", a);
    n.Add("Phone", Phone());
    n.Add("Email", "office@example.com");
    n.Add("CompanyWebSite", "https://www.example.com");
    n.Add("FirstMonthFiscalYear", "January");
    n.Add("FirstMonthIncomeTaxYear", "January");
    n.Add("CompanyType", "General");
    if (ca_) {
        n.Add("BusinessNumber", "12345 6789 RT0001");
    } else {
        n.Add("EIN", "94-" + std::to_string(rng_.Range(1000000, 9999999)));
        n.Add("TaxForm", "Form1120S");
    }
}

void Generator::MakePreferences() {
    // Preferences are not stored as a record: the text ends up in the company info that Run saves.
    // The method names the home currency, tax items, ship methods and vendor 0, so it has to run
    // after the lists.
    XmlNode prefs("PreferencesRet");
    XmlNode& acc = prefs.Child("AccountingPreferences");
    acc.Add("IsUsingAccountNumbers", "true");
    acc.Add("IsRequiringAccounts", "true");
    acc.Add("IsUsingClassTracking", "true");
    if (!ca_) acc.Add("AssignClassesTo", "OneToEachSplit");
    acc.Add("IsUsingAuditTrail", "true");
    acc.Add("IsAssigningJournalEntryNumbers", "true");
    acc.Add("ClosingDate", OleDate::FromCivil(kSampleEndYear - 1, 12, 31).ToIsoDate());
    if (ca_) {
        acc.Add("IsUsingMulticurrency", "true");
        acc.Ref("HomeCurrencyRef", homeCurrency_.id, homeCurrency_.name);
        acc.Add("IsUsingForeignPricesOnItems", "false");
    }
    XmlNode& fin = prefs.Child("FinanceChargePreferences");
    fin.Add("AnnualInterestRate", "18.00");
    fin.Add("MinFinanceCharge", "5.00");
    fin.Add("GracePeriod", "15");
    fin.Ref("FinanceChargeAccountRef", acct_["interestIncome"].id, acct_["interestIncome"].name);
    fin.Add("IsAssessingForOverdueCharges", "false");
    fin.Add("CalculateChargesFrom", "DueDate");
    fin.Add("IsMarkedToBePrinted", "false");
    XmlNode& jobs = prefs.Child("JobsAndEstimatesPreferences");
    jobs.Add("IsUsingEstimates", "true");
    jobs.Add("IsUsingProgressInvoicing", "false");
    jobs.Add("IsPrintingItemsWithZeroAmounts", "false");
    if (!ca_) {
        // The US edition keeps the home currency in an aggregate of its own; the Canadian one has
        // it among the accounting preferences above.
        XmlNode& mc = prefs.Child("MultiCurrencyPreferences");
        mc.Add("IsMultiCurrencyOn", "true");
        mc.Ref("HomeCurrencyRef", homeCurrency_.id, homeCurrency_.name);
        XmlNode& ml = prefs.Child("MultiLocationInventoryPreferences");
        ml.Add("IsMultiLocationInventoryAvailable", "true");
        ml.Add("IsMultiLocationInventoryEnabled", "true");
    }
    XmlNode& pv = prefs.Child("PurchasesAndVendorsPreferences");
    pv.Add("IsUsingInventory", "true");
    pv.Add("DaysBillsAreDue", "10");
    pv.Add("IsAutomaticallyUsingDiscounts", "false");
    if (ca_) pv.Add("IsUsingUnitsOfMeasure", "false");
    XmlNode& rp = prefs.Child("ReportsPreferences");
    rp.Add("AgingReportBasis", "AgeFromDueDate");
    rp.Add("SummaryReportBasis", "Accrual");
    XmlNode& sc = prefs.Child("SalesAndCustomersPreferences");
    if (!shipMethods_.empty())
        sc.Ref("DefaultShipMethodRef", shipMethods_[0].id, shipMethods_[0].name);
    sc.Add("DefaultFOB", "Origin");
    sc.Add("DefaultMarkup", "25.00");
    sc.Add("IsTrackingReimbursedExpensesAsIncome", "false");
    sc.Add("IsAutoApplyingPayments", "true");
    if (!ca_) {
        XmlNode& pl = sc.Child("PriceLevels");
        pl.Add("IsUsingPriceLevels", "true");
        pl.Add("IsRoundingSalesPriceUp", "false");
        XmlNode& st = prefs.Child("SalesTaxPreferences");
        st.Ref("DefaultItemSalesTaxRef", taxItem_.id, taxItem_.name);
        st.Add("PaySalesTax", "Monthly");
        st.Ref("DefaultTaxableSalesTaxCodeRef", taxable_.id, taxable_.name);
        st.Ref("DefaultNonTaxableSalesTaxCodeRef", nonTaxable_.id, nonTaxable_.name);
    } else {
        XmlNode& tp = prefs.Child("TaxPreferences");
        tp.Add("ChargeTax1", "true");
        tp.Add("TrackTax1Expenses", "true");
        tp.Add("Tax1Number", "12345 6789 RT0001");
        tp.Ref("Tax1AgencyRef", vendors_[0].ref.id, vendors_[0].ref.name);
        tp.Add("Tax1ReportingPeriod", "Quarterly");
        tp.Add("ChargeTax2", "true");
        tp.Add("AllowCustomerTaxCodes", "true");
        tp.Ref("DefaultCustomerTaxCodeRef", taxable_.id, taxable_.name);
    }
    prefs.Child("TimeTrackingPreferences").Add("FirstDayOfWeek", "Monday");
    XmlNode& ar = prefs.Child("CurrentAppAccessRights");
    ar.Add("IsAutomaticLoginAllowed", "false");
    ar.Add("IsPersonalDataAccessAllowed", "false");
    const qbxml::Element* def = Def("Preferences");
    // With a definition the elements are put in published order and unknown ones are reported in
    // dropped; without one the tree is written as it was built.
    preferencesXml_ = def ? RenderRecord(prefs, *def, &report_.dropped) : RenderPlain(prefs);
}

// ---------------------------------------------------------------------------------------
// Transactions

Generator::Txn Generator::NewTxn(const std::string& kind, OleDate day, bool withNumber) {
    // Hands out the id and times at once, before the content exists, so that related documents can
    // link to each other in both directions. Nothing is stored until FinishTxn.
    Txn t;
    t.node = XmlNode(kind + "Ret");
    t.row.kind = kind;
    t.created = DayTime(day);
    t.modified = Later(t.created, 0.15);
    t.row.id = TxnId(t.created);
    // The document date is the given day. The creation time falls on the same day between 8:00 and
    // 18:00.
    t.row.txnDate = day.ToIsoDate();
    (void)withNumber;
    return t;
}

// Completes and stores a document. Entity, account, amount, memo and the fields in the node have
// to be in place before the call. When several linked documents are finished, the order of the
// calls sets their transaction numbers.
void Generator::FinishTxn(Txn& t) {
    XmlNode& n = t.node;
    // Header fields every transaction starts with, ahead of what the kind added.
    std::vector<XmlNode> head;
    // Builds the leaf by hand because the XmlNode constructor that takes a name makes an
    // aggregate.
    auto leaf = [](const char* name, const std::string& value) {
        XmlNode x;
        x.name = name;
        x.value = value;
        return x;
    };
    // Callers may have moved the modification time to that of a later payment. One beyond the day
    // after the sample's end is reset to the creation time.
    if (t.modified > end_.AddDays(1)) t.modified = t.created;
    head.push_back(leaf("TxnID", t.row.id));
    head.push_back(leaf("TimeCreated", AnswerTime(t.created)));
    head.push_back(leaf("TimeModified", AnswerTime(t.modified)));
    t.row.editSequence = std::to_string(Unix(t.modified));
    head.push_back(leaf("EditSequence", t.row.editSequence));
    const qbxml::Element* kindDef = Def(t.row.kind);
    const qbxml::Element* numberDef = kindDef ? kindDef->Child("TxnNumber") : nullptr;
    // The number is used up only when the edition has the element, so the series has no gaps. It
    // follows the order of finishing, unlike the id, which is handed out in NewTxn.
    if (numberDef && !numberDef->notInEdition) {
        head.push_back(leaf("TxnNumber", std::to_string(++txnNumber_)));
    }
    n.children.insert(n.children.begin(), head.begin(), head.end());
    // The kinds named here have either added the date themselves or, like mileage, use trip dates
    // instead. For the others the date is added unless the node has one already, so it cannot
    // appear twice.
    if (t.row.kind != "TimeTracking" && t.row.kind != "VehicleMileage" &&
        t.row.kind != "BuildAssembly" && t.row.kind != "TransferInventory" &&
        t.row.kind != "Transfer" && !n.Find("TxnDate")) {
        n.Add("TxnDate", t.row.txnDate);
    }
    t.row.timeCreated = Time(t.created);
    t.row.timeModified = Time(t.modified);
    // The row takes its number from the node, so a document's RefNumber must have been added
    // before this call. Without one the row's number is empty.
    t.row.refNumber = n.Get("RefNumber");
    t.row.entityId = t.entity.id;
    t.row.accountId = t.account.id;
    const qbxml::Element* def = Def(t.row.kind);
    // A kind the edition lacks ends here: nothing is stored or counted.
    if (!def) return;
    t.row.xml = RenderRecord(n, *def, &report_.dropped);
    // The TransactionRet summary after TimeModified.
    if (const qbxml::Element* sdef = Def("Transaction")) {
        XmlNode s("TransactionRet");
        s.Ref("EntityRef", t.entity.id, t.entity.name);
        s.Ref("AccountRef", t.account.id, t.account.name);
        s.Add("TxnDate", t.row.txnDate);
        s.Add("RefNumber", t.row.refNumber);
        s.Add("Amount", Money(t.amount));
        // Currency fields appear only for a party with a foreign currency. An amount of 100.00 at
        // 1.3512 gives 135.12 in home currency, rounded to the cent.
        if (t.party && !t.party->currency.empty() && t.party->currency.id != homeCurrency_.id) {
            s.Ref("CurrencyRef", t.party->currency.id, t.party->currency.name);
            s.Add("ExchangeRate", Num(t.party->rate, 4));
            s.Add("AmountInHomeCurrency",
                  Money(int64_t(std::llround(double(t.amount) * t.party->rate))));
        }
        s.Add("Memo", t.memo);
        std::string text = RenderRecord(s, *sdef, &report_.dropped);
        const std::string open = "<TransactionRet>", close = "</TransactionRet>";
        // Cuts off the outer tags and keeps the children only, so the text can be placed inside
        // another element. This relies on RenderRecord writing the start tag without attributes or
        // spaces; TxnDate is there in each case, so the element is not empty.
        t.row.summaryXml = text.substr(open.size(), text.size() - open.size() - close.size());
    }
    store_.InsertRecord(t.row);
    report_.counts[t.row.kind]++;
    report_.records++;
}

// Draws the items for a sale. The result is empty when there is nothing to sell, and the callers
// that depend on a line test for that before they take an id.
std::vector<Line> Generator::SalesLines(int count) {
    std::vector<Line> lines;
    for (int i = 0; i < count && !sellable_.empty(); ++i) {
        Line l;
        l.item = sellable_[size_t(rng_.Range(0, int64_t(sellable_.size()) - 1))];
        bool hourly = l.item->kind == "ItemService";
        // Services are sold in half hours from 0.5 to 8, goods in whole pieces from 1 to 12.
        l.qty = hourly ? double(rng_.Range(1, 16)) / 2.0 : double(rng_.Range(1, 12));
        l.rate = l.item->price;
        // 2.5 hours at 125.00 give 312.50. Later totals add up these rounded amounts, so the lines
        // and the subtotal agree.
        l.amount = int64_t(std::llround(l.qty * double(l.rate)));
        l.desc = l.item->desc;
        // Positions 1 to 3 are the two regions and Service. This needs at least four classes,
        // though the test only asks for one.
        if (!classes_.empty() && rng_.Chance(0.4)) l.klass = classes_[size_t(rng_.Range(1, 3))];
        lines.push_back(l);
    }
    return lines;
}

std::vector<Line> Generator::PurchaseLines(int count) {
    std::vector<Line> lines;
    for (int i = 0; i < count && !purchasable_.empty(); ++i) {
        Line l;
        l.item = purchasable_[size_t(rng_.Range(0, int64_t(purchasable_.size()) - 1))];
        l.qty = double(rng_.Range(1, 40));
        // Bought at cost and not at price, with a lower limit of 1.00, so that no purchase line
        // comes out at zero.
        l.rate = std::max<int64_t>(l.item->cost, 100);
        l.amount = int64_t(std::llround(l.qty * double(l.rate)));
        l.desc = l.item->desc;
        lines.push_back(l);
    }
    return lines;
}

void Generator::SalesLineNodes(XmlNode& n, const std::string& lineName,
                               const std::vector<Line>& lines, OleDate created) {
    for (const Line& l : lines) {
        XmlNode& x = n.Child(lineName);
        x.Add("TxnLineID", LineId(created));
        x.Ref("ItemRef", l.item->ref.id, l.item->ref.name);
        x.Add("Desc", l.desc);
        // Whole quantities are written without decimals and half hours with one: "3" and "2.5".
        // Quantities come in steps of a half, so one decimal loses nothing.
        x.Add("Quantity", Num(l.qty, l.qty == std::floor(l.qty) ? 0 : 1));
        x.Add("Rate", Money(l.rate));
        x.Ref("ClassRef", l.klass.id, l.klass.name);
        x.Add("Amount", Money(l.amount));
        // The line shows the item's tax code whatever the customer's is; the customer's code is
        // written in the document header by the callers.
        const Ref& code = l.item->taxable ? taxable_ : nonTaxable_;
        x.Ref(ca_ ? "TaxCodeRef" : "SalesTaxCodeRef", code.id, code.name);
    }
}

Generator::Totals Generator::AddTotals(XmlNode& n, const std::vector<Line>& lines, const Party& c) {
    Totals t;
    int64_t taxable = 0;
    for (const Line& l : lines) {
        t.subtotal += l.amount;
        // A line is taxed only if its item is taxable and the customer has the taxable code. An
        // untaxed customer therefore pays no tax even on taxable goods.
        if (l.item->taxable && c.taxCode.id == taxable_.id) taxable += l.amount;
    }
    // The tax is taken on the sum of taxed lines and rounded once: 100.00 at 7.75 percent gives
    // 7.75. Rounding line by line could give another total.
    t.tax = int64_t(std::llround(double(taxable) * taxRate_ / 100.0));
    // The second Canadian tax is worked out on the same base and not on top of the first: 100.00
    // gives 5.00 and 7.00.
    if (ca_) t.tax2 = int64_t(std::llround(double(taxable) * 7.0 / 100.0));
    n.Add("Subtotal", Money(t.subtotal));
    if (!ca_) {
        n.Ref("ItemSalesTaxRef", taxItem_.id, taxItem_.name);
        n.Add("SalesTaxPercentage", Num(taxRate_, 2));
        n.Add("SalesTaxTotal", Money(t.tax));
    } else {
        n.Add("Tax1Total", Money(t.tax));
        n.Add("Tax2Total", Money(t.tax2));
    }
    return t;
}

// Draws until an active customer comes up. After 16 misses the next one is taken even if inactive,
// so the search ends in any case. Jobs are in the same vector and can be picked too.
const Party& Generator::PickCustomer() {
    for (int tries = 0; tries < 20; ++tries) {
        const Party& c = customers_[size_t(rng_.Range(0, int64_t(customers_.size()) - 1))];
        if (c.active || tries > 15) return c;
    }
    return customers_.front();
}

const Party& Generator::PickVendor() {
    for (int tries = 0; tries < 20; ++tries) {
        // Starts at 1 to leave out the tax agency, so there must be at least two vendors. The
        // search is bounded like the one for customers.
        const Party& v = vendors_[size_t(rng_.Range(1, int64_t(vendors_.size()) - 1))];
        if (v.active || tries > 15) return v;
    }
    return vendors_[1 % vendors_.size()];
}

// Makes one sale from start to end: perhaps an estimate or order, the invoice and up to two
// payments. They are held in memory until links, balances and modification times are known in both
// directions, then finished in the order source, invoice, payments. A tenth of the calls also add
// an unrelated open estimate or order.
void Generator::SalesCycle(OleDate day) {
    const Party& c = PickCustomer();
    std::vector<Line> lines = SalesLines(int(rng_.Range(1, 5)));
    if (lines.empty()) return;

    // Sometimes the invoice comes from an estimate or a sales order.
    std::optional<Txn> source;
    // Of ten equal cases, 0 and 1 give an estimate and 2 a sales order where the edition has one.
    // The rest of the invoices have no source.
    int sourceKind = int(rng_.Range(0, 9));
    if (sourceKind < 2 || (sourceKind == 2 && Has("SalesOrder"))) {
        std::string kind = sourceKind < 2 ? "Estimate" : "SalesOrder";
        OleDate sday = day.AddDays(-double(rng_.Range(3, 30)));
        // A source dated before the first sample day is moved up to it.
        if (sday < start_) sday = start_;
        // Created before the invoice, so its transaction id is the lower of the two.
        source = NewTxn(kind, sday);
    }

    Txn inv = NewTxn("Invoice", day);
    inv.party = &c;
    XmlNode& n = inv.node;
    n.Ref("CustomerRef", c.ref.id, c.ref.name);
    if (!classes_.empty() && rng_.Chance(0.3)) n.Ref("ClassRef", classes_[2].id, classes_[2].name);
    n.Ref("ARAccountRef", acct_["ar"].id, acct_["ar"].name);
    if (!templates_.empty()) n.Ref("TemplateRef", templates_[0].id, templates_[0].name);
    n.Add("RefNumber", NextRef("invoice", 1001));
    AddAddress(n, "BillAddress", c.address);
    AddAddress(n, "ShipAddress", c.ship);
    n.Add("IsPending", "false");
    n.Add("IsFinanceCharge", "false");
    if (rng_.Chance(0.3)) n.Add("PONumber", "PO-" + std::to_string(rng_.Range(1000, 9999)));
    n.Ref("TermsRef", c.terms.id, c.terms.name);
    int dueDays = 30;
    // Finds the days by the position of the customer's terms; 30 is used when nothing matches. Due
    // on receipt gives 0, so the due date is the invoice date.
    for (size_t i = 0; i < terms_.size(); ++i) {
        if (terms_[i].id == c.terms.id) dueDays = termsDays_[i];
    }
    n.Add("DueDate", day.AddDays(dueDays).ToIsoDate());
    n.Ref("SalesRepRef", c.salesRep.id, c.salesRep.name);
    if (!shipMethods_.empty() && rng_.Chance(0.4)) {
        n.Ref("ShipMethodRef", shipMethods_[0].id, shipMethods_[0].name);
        n.Add("ShipDate", day.AddDays(1).ToIsoDate());
    }
    Totals tot = AddTotals(n, lines, c);
    int64_t total = tot.subtotal + tot.tax + tot.tax2;

    // Payments: most invoices are paid, some in two parts, some stay open.
    std::vector<Txn> payments;
    int64_t applied = 0;
    double pr = rng_.Next() % 100 / 100.0;
    // Of a hundred cases, 70 are paid at once, 12 in two parts and 18 not at all.
    int parts = pr < 0.7 ? 1 : pr < 0.82 ? 2 : 0;
    OleDate payDay = day;
    for (int k = 0; k < parts; ++k) {
        // Counts on from the previous payment, so a second payment is later than the first. If the
        // date passes the sample's end, the loop stops and the rest of the invoice stays open.
        payDay = payDay.AddDays(double(rng_.Range(5, 45)));
        if (payDay > end_) break;
        // The first of two payments is half in whole cents and the second is what is left, so no
        // cent is lost: 100.01 is paid as 50.00 and 50.01. An amount of zero makes no payment.
        int64_t amount = (parts == 2 && k == 0) ? total / 2 : total - applied;
        if (amount <= 0) break;
        Txn pay = NewTxn("ReceivePayment", payDay);
        pay.party = &c;
        XmlNode& p = pay.node;
        p.Ref("CustomerRef", c.ref.id, c.ref.name);
        p.Ref("ARAccountRef", acct_["ar"].id, acct_["ar"].name);
        p.Add("TxnDate", payDay.ToIsoDate());
        p.Add("RefNumber", std::to_string(rng_.Range(1000, 99999)));
        p.Add("TotalAmount", Money(amount));
        if (!c.currency.empty() && c.currency.id != homeCurrency_.id) {
            p.Ref("CurrencyRef", c.currency.id, c.currency.name);
            p.Add("ExchangeRate", Num(c.rate, 4));
            p.Add("TotalAmountInHomeCurrency",
                  Money(int64_t(std::llround(double(amount) * c.rate))));
        }
        const Ref& method = payMethods_[size_t(rng_.Range(0, int64_t(payMethods_.size()) - 1))];
        p.Ref("PaymentMethodRef", method.id, method.name);
        // About seven in ten payments wait in undeposited funds and are remembered for Deposits.
        // The others go straight to checking and take no further part.
        bool undeposited = rng_.Chance(0.7);
        const Ref& depositTo = undeposited ? acct_["uf"] : acct_["checking"];
        p.Ref("DepositToAccountRef", depositTo.id, depositTo.name);
        p.Add("UnusedPayment", "0.00");
        p.Add("UnusedCredits", "0.00");
        XmlNode& a = p.Child("AppliedToTxnRet");
        a.Add("TxnID", inv.row.id);
        a.Add("TxnType", "Invoice");
        a.Add("TxnDate", day.ToIsoDate());
        a.Add("RefNumber", n.Get("RefNumber"));
        // Uses applied as it was before this payment, so the addition to it has to stay below.
        a.Add("BalanceRemaining", Money(total - applied - amount));
        a.Add("Amount", Money(amount));
        applied += amount;
        pay.entity = c.ref;
        pay.account = acct_["ar"];
        pay.amount = amount;
        Post(depositTo, amount);
        // Receivables are lowered here and raised by the full total further down, so the net
        // effect of the whole sale is the open amount.
        Post(acct_["ar"], -amount);
        if (undeposited) {
            undeposited_.push_back({pay.row.id, "ReceivePayment", payDay, amount, c.ref, method});
        }
        // Moves the payment away, so the id needed for undeposited_ is taken before this line.
        payments.push_back(std::move(pay));
    }
    // Written as a negative figure; the remaining balance is the total less the same sum.
    n.Add("AppliedAmount", Money(-applied));
    n.Add("BalanceRemaining", Money(total - applied));
    if (!c.currency.empty() && c.currency.id != homeCurrency_.id) {
        n.Ref("CurrencyRef", c.currency.id, c.currency.name);
        n.Add("ExchangeRate", Num(c.rate, 4));
        n.Add("BalanceRemainingInHomeCurrency",
              Money(int64_t(std::llround(double(total - applied) * c.rate))));
    }
    inv.memo = rng_.Chance(0.3) ? "Thank you" : "";
    n.Add("Memo", inv.memo);
    n.Add("IsPaid", Bool(total - applied == 0));
    if (!customerMsgs_.empty()) n.Ref("CustomerMsgRef", customerMsgs_[0].id, customerMsgs_[0].name);
    n.Add("IsToBePrinted", "false");
    n.Add("IsToBeEmailed", Bool(rng_.Chance(0.5)));
    n.Ref("CustomerSalesTaxCodeRef", c.taxCode.id, c.taxCode.name);
    if (source) {
        XmlNode& l = n.Child("LinkedTxn");
        // The source's own content is not built yet, but its id and date exist since NewTxn.
        l.Add("TxnID", source->row.id);
        l.Add("TxnType", source->row.kind);
        l.Add("TxnDate", source->row.txnDate);
        l.Add("RefNumber",
              source->row.kind == "Estimate" ? "E" + n.Get("RefNumber") : "S" + n.Get("RefNumber"));
        // Links to a source document carry a quantity type and no amount. Links to payments below
        // carry an amount type and the paid sum as a negative figure.
        l.Add("LinkType", "QUANTYPE");
    }
    for (const Txn& pay : payments) {
        XmlNode& l = n.Child("LinkedTxn");
        l.Add("TxnID", pay.row.id);
        l.Add("TxnType", "ReceivePayment");
        l.Add("TxnDate", pay.row.txnDate);
        l.Add("RefNumber", pay.node.Get("RefNumber"));
        l.Add("LinkType", "AMTTYPE");
        l.Add("Amount", Money(-pay.amount));
        // A payment changes the invoice, so the invoice's modification time is at least the
        // creation time of its last payment.
        if (pay.created > inv.modified) inv.modified = pay.created;
    }
    SalesLineNodes(n, "InvoiceLineRet", lines, inv.created);
    if (rng_.Chance(0.5)) {
        AddDataExt(n, publicOwner_, "Project Code", "STR255TYPE",
                   "P-" + std::to_string(rng_.Range(100, 999)));
    }
    inv.entity = c.ref;
    inv.account = acct_["ar"];
    inv.amount = total;
    // The open amount goes to the customer's or job's own balance and total, and for a job also to
    // the parent's total. Jobs are one level deep, so a single step up is enough.
    MutableParty(c).balance += total - applied;
    if (c.parent >= 0) customers_[size_t(c.parent)].totalBalance += total - applied;
    MutableParty(c).totalBalance += total - applied;
    Post(acct_["ar"], total);
    // Each line posts to its item's income account, without tax.
    for (const Line& l : lines) Post(l.item->income, l.amount);
    Post(acct_["salestax"], tot.tax);

    if (source) {
        XmlNode& s = source->node;
        source->party = &c;
        s.Ref("CustomerRef", c.ref.id, c.ref.name);
        // The number is the invoice's with a letter in front, the same text as in the invoice's
        // link above: invoice 1001 comes from "E1001" or "S1001".
        s.Add("RefNumber", (source->row.kind == "Estimate" ? "E" : "S") + n.Get("RefNumber"));
        AddAddress(s, "BillAddress", c.address);
        AddAddress(s, "ShipAddress", c.ship);
        // The estimate has become an invoice and is therefore no longer active.
        if (source->row.kind == "Estimate") s.Add("IsActive", "false");
        s.Ref("TermsRef", c.terms.id, c.terms.name);
        s.Add("DueDate", source->row.txnDate);
        s.Ref("SalesRepRef", c.salesRep.id, c.salesRep.name);
        // Built from the invoice's lines and customer, so its totals equal those of the invoice.
        Totals st = AddTotals(s, lines, c);
        s.Add("TotalAmount", Money(st.subtotal + st.tax + st.tax2));
        if (source->row.kind == "SalesOrder") {
            s.Add("IsManuallyClosed", "false");
            s.Add("IsFullyInvoiced", "true");
        }
        s.Ref("CustomerSalesTaxCodeRef", c.taxCode.id, c.taxCode.name);
        XmlNode& l = s.Child("LinkedTxn");
        l.Add("TxnID", inv.row.id);
        l.Add("TxnType", "Invoice");
        l.Add("TxnDate", inv.row.txnDate);
        l.Add("RefNumber", n.Get("RefNumber"));
        l.Add("LinkType", "QUANTYPE");
        // The line element follows the kind, "EstimateLineRet" or "SalesOrderLineRet". The lines
        // get ids of their own, though their content is shared with the invoice.
        SalesLineNodes(s, source->row.kind + "LineRet", lines, source->created);
        if (source->row.kind == "Estimate" && rng_.Chance(0.5)) {
            AddDataExt(s, publicOwner_, "Project Code", "STR255TYPE",
                       "P-" + std::to_string(rng_.Range(100, 999)));
        }
        source->entity = c.ref;
        // Both are non-posting accounts. They appear in the row and summary, but no amount is
        // posted to them.
        source->account = acct_[source->row.kind == "Estimate" ? "estimates" : "sos"];
        source->amount = st.subtotal + st.tax + st.tax2;
        // Invoicing changes the source, so it counts as modified no earlier than the invoice was
        // created.
        if (inv.created > source->modified) source->modified = inv.created;
        FinishTxn(*source);
    }
    FinishTxn(inv);
    for (Txn& pay : payments) FinishTxn(pay);

    // Open estimates and sales orders that were never invoiced.
    if (rng_.Chance(0.1)) {
        std::string kind = Has("SalesOrder") && rng_.Chance(0.5) ? "SalesOrder" : "Estimate";
        const Party& oc = PickCustomer();
        std::vector<Line> ol = SalesLines(int(rng_.Range(1, 3)));
        Txn o = NewTxn(kind, day);
        o.party = &oc;
        XmlNode& s = o.node;
        s.Ref("CustomerRef", oc.ref.id, oc.ref.name);
        // These numbers run in series of their own, from 501 and 7001, and have no letter in
        // front, unlike those derived from an invoice.
        s.Add("RefNumber", NextRef(kind, kind == "Estimate" ? 501 : 7001));
        AddAddress(s, "BillAddress", oc.address);
        if (kind == "Estimate") s.Add("IsActive", "true");
        s.Ref("TermsRef", oc.terms.id, oc.terms.name);
        Totals st = AddTotals(s, ol, oc);
        s.Add("TotalAmount", Money(st.subtotal + st.tax + st.tax2));
        if (kind == "SalesOrder") {
            s.Add("IsManuallyClosed", Bool(rng_.Chance(0.2)));
            s.Add("IsFullyInvoiced", "false");
        }
        SalesLineNodes(s, kind + "LineRet", ol, o.created);
        o.entity = oc.ref;
        o.account = acct_[kind == "Estimate" ? "estimates" : "sos"];
        o.amount = st.subtotal + st.tax + st.tax2;
        // No posting and no change of balance: an open estimate or order owes nothing yet.
        FinishTxn(o);
    }
}

// A sale paid on the spot. It has no open amount, so the customer's balance stays unchanged; the
// money goes to checking or waits in undeposited funds for Deposits.
void Generator::SalesReceipt(OleDate day) {
    const Party& c = PickCustomer();
    std::vector<Line> lines = SalesLines(int(rng_.Range(1, 4)));
    if (lines.empty()) return;
    Txn t = NewTxn("SalesReceipt", day);
    t.party = &c;
    XmlNode& n = t.node;
    n.Ref("CustomerRef", c.ref.id, c.ref.name);
    if (templates_.size() > 5) n.Ref("TemplateRef", templates_[5].id, templates_[5].name);
    n.Add("RefNumber", NextRef("salesreceipt", 3001));
    AddAddress(n, "BillAddress", c.address);
    n.Add("IsPending", "false");
    const Ref& method = payMethods_[size_t(rng_.Range(0, int64_t(payMethods_.size()) - 1))];
    // A check number makes sense only for payment by check, so it depends on the method's name.
    if (method.name == "Check") n.Add("CheckNumber", std::to_string(rng_.Range(100, 9999)));
    n.Ref("PaymentMethodRef", method.id, method.name);
    n.Add("DueDate", t.row.txnDate);
    Totals tot = AddTotals(n, lines, c);
    int64_t total = tot.subtotal + tot.tax + tot.tax2;
    n.Add("TotalAmount", Money(total));
    n.Ref("CustomerSalesTaxCodeRef", c.taxCode.id, c.taxCode.name);
    bool undeposited = rng_.Chance(0.6);
    const Ref& depositTo = undeposited ? acct_["uf"] : acct_["checking"];
    n.Ref("DepositToAccountRef", depositTo.id, depositTo.name);
    SalesLineNodes(n, "SalesReceiptLineRet", lines, t.created);
    if (rng_.Chance(0.3)) {
        AddDataExt(n, publicOwner_, "Project Code", "STR255TYPE",
                   "P-" + std::to_string(rng_.Range(100, 999)));
    }
    t.entity = c.ref;
    t.account = depositTo;
    t.amount = total;
    Post(depositTo, total);
    // Remembered under its own kind, since a deposit line states whether its money came from a
    // payment or a sales receipt.
    if (undeposited) undeposited_.push_back({t.row.id, "SalesReceipt", day, total, c.ref, method});
    FinishTxn(t);
}

// Makes a credit for one returned line. It is either refunded to a card by a second document or
// left open, and only the open one lowers the customer's balance.
void Generator::CreditMemo(OleDate day) {
    const Party& c = PickCustomer();
    std::vector<Line> lines = SalesLines(1);
    if (lines.empty()) return;
    Txn t = NewTxn("CreditMemo", day);
    t.party = &c;
    XmlNode& n = t.node;
    n.Ref("CustomerRef", c.ref.id, c.ref.name);
    n.Ref("ARAccountRef", acct_["ar"].id, acct_["ar"].name);
    std::string ref = NextRef("creditmemo", 9001);
    n.Add("RefNumber", ref);
    AddAddress(n, "BillAddress", c.address);
    n.Add("IsPending", "false");
    Totals tot = AddTotals(n, lines, c);
    int64_t total = tot.subtotal + tot.tax + tot.tax2;
    n.Add("TotalAmount", Money(total));
    // Some credits are refunded to the customer's card.
    bool refunded = Has("ARRefundCreditCard") && rng_.Chance(0.3) && day.AddDays(10) < end_;
    n.Add("CreditRemaining", Money(refunded ? 0 : total));
    n.Add("Memo", "Returned goods");
    n.Add("IsToBePrinted", "false");
    n.Ref("CustomerSalesTaxCodeRef", c.taxCode.id, c.taxCode.name);
    std::optional<Txn> refund;
    if (refunded) {
        // Between 2 and 10 days after the credit. A refund is chosen only if ten days later is
        // still before the sample's end, so the refund's date needs no further check.
        OleDate rday = day.AddDays(double(rng_.Range(2, 10)));
        refund = NewTxn("ARRefundCreditCard", rday);
        refund->party = &c;
        XmlNode& r = refund->node;
        r.Ref("CustomerRef", c.ref.id, c.ref.name);
        r.Ref("RefundFromAccountRef", acct_["checking"].id, acct_["checking"].name);
        r.Ref("ARAccountRef", acct_["ar"].id, acct_["ar"].name);
        r.Add("TxnDate", rday.ToIsoDate());
        r.Add("RefNumber", "R" + ref);
        r.Add("TotalAmount", Money(total));
        AddAddress(r, "Address", c.address);
        r.Ref("PaymentMethodRef", payMethods_[2].id, payMethods_[2].name);
        r.Add("Memo", "Refund of credit " + ref);
        XmlNode& a = r.Child("RefundAppliedToTxnRet");
        a.Add("TxnID", t.row.id);
        a.Add("TxnType", "CreditMemo");
        a.Add("TxnDate", t.row.txnDate);
        a.Add("RefNumber", ref);
        a.Add("CreditRemaining", "0.00");
        a.Add("RefundAmount", Money(total));
        // The credit and the refund point at each other. Both ids exist already, although neither
        // document has been finished.
        XmlNode& l = n.Child("LinkedTxn");
        l.Add("TxnID", refund->row.id);
        l.Add("TxnType", "ARRefundCreditCard");
        l.Add("TxnDate", refund->row.txnDate);
        l.Add("RefNumber", "R" + ref);
        l.Add("LinkType", "AMTTYPE");
        l.Add("Amount", Money(-total));
        refund->entity = c.ref;
        refund->account = acct_["checking"];
        refund->amount = total;
        // The refund changes the credit, so the credit's modification time moves up to it at
        // least.
        t.modified = std::max(t.modified, refund->created);
        Post(acct_["checking"], -total);
    } else {
        // An open credit reduces what is owed, and for a job also the parent's total. The balance
        // may become negative if the customer owes less than the credit.
        MutableParty(c).balance -= total;
        MutableParty(c).totalBalance -= total;
        if (c.parent >= 0) customers_[size_t(c.parent)].totalBalance -= total;
    }
    SalesLineNodes(n, "CreditMemoLineRet", lines, t.created);
    t.entity = c.ref;
    t.account = acct_["ar"];
    t.amount = total;
    Post(acct_["ar"], -total);
    FinishTxn(t);
    if (refund) FinishTxn(*refund);
}

// A single charge without an invoice, stored under the kind "Charge". It takes the first active
// service, or the first sellable item if there are no services.
void Generator::StatementCharge(OleDate day) {
    const Party& c = PickCustomer();
    if (sellable_.empty()) return;
    const Item* item = services_.empty() ? sellable_[0] : services_[0];
    Txn t = NewTxn("Charge", day);
    t.party = &c;
    XmlNode& n = t.node;
    n.Ref("CustomerRef", c.ref.id, c.ref.name);
    n.Add("RefNumber", NextRef("charge", 101));
    n.Ref("ItemRef", item->ref.id, item->ref.name);
    double qty = double(rng_.Range(1, 4));
    int64_t amount = int64_t(std::llround(qty * double(item->price)));
    n.Add("Quantity", Num(qty, 0));
    n.Add("Rate", Money(item->price));
    n.Add("Amount", Money(amount));
    bool paid = rng_.Chance(0.6);
    n.Add("BalanceRemaining", Money(paid ? 0 : amount));
    n.Add("Desc", "Monthly service charge");
    n.Ref("ARAccountRef", acct_["ar"].id, acct_["ar"].name);
    n.Add("DueDate", day.AddDays(30).ToIsoDate());
    n.Add("IsPaid", Bool(paid));
    t.entity = c.ref;
    t.account = acct_["ar"];
    t.amount = amount;
    // A paid charge leaves the balances alone and posts 0 below. No separate payment document is
    // made for it.
    if (!paid) {
        MutableParty(c).balance += amount;
        MutableParty(c).totalBalance += amount;
        if (c.parent >= 0) customers_[size_t(c.parent)].totalBalance += amount;
    }
    Post(acct_["ar"], paid ? 0 : amount);
    FinishTxn(t);
}

// Makes one purchase: a bill for items, for expenses or for both, perhaps the order before it and
// perhaps its payment. As in SalesCycle, the documents are linked while in memory and then
// finished in the order purchase order, bill, payment.
void Generator::PurchaseCycle(OleDate day) {
    const Party& v = PickVendor();
    bool itemBill = rng_.Chance(0.5) && !purchasable_.empty();
    std::vector<Line> lines = itemBill ? PurchaseLines(int(rng_.Range(1, 3))) : std::vector<Line>{};
    std::vector<std::pair<Ref, int64_t>> expenses;
    // Half of the bills are for items, and a fifth of those have expenses as well. A bill without
    // items gets at least one expense, so no bill is empty.
    if (!itemBill || rng_.Chance(0.2)) {
        static const std::vector<std::string> keys = {"rent",        "utilities", "telephone",
                                                      "insurance",   "office",    "repairs",
                                                      "advertising", "fees",      "subcontract"};
        int count = int(rng_.Range(1, 2));
        for (int i = 0; i < count; ++i) {
            expenses.push_back({acct_[rng_.Pick(keys)], rng_.Range(2500, 250000)});
        }
    }
    int64_t total = 0;
    for (const auto& l : lines) total += l.amount;
    for (const auto& e : expenses) total += e.second;

    std::optional<Txn> po;
    // Only a bill with items can come from an order. An order dated before the first sample day is
    // moved up to it.
    if (itemBill && rng_.Chance(0.4)) {
        OleDate pday = day.AddDays(-double(rng_.Range(5, 30)));
        if (pday < start_) pday = start_;
        po = NewTxn("PurchaseOrder", pday);
    }
    Txn bill = NewTxn("Bill", day);
    bill.party = &v;
    XmlNode& n = bill.node;
    n.Ref("VendorRef", v.ref.id, v.ref.name);
    AddAddress(n, "VendorAddress", v.address);
    n.Ref("APAccountRef", acct_["ap"].id, acct_["ap"].name);
    n.Add("DueDate", day.AddDays(30).ToIsoDate());
    n.Add("AmountDue", Money(total));
    // The digits after the four characters "INV-" serve for the order as well: "INV-12345" goes
    // with order "PO12345". Changing the prefix means changing the substr(4) calls below.
    std::string ref = "INV-" + std::to_string(rng_.Range(10000, 99999));
    n.Add("RefNumber", ref);
    n.Ref("TermsRef", v.terms.id, v.terms.name);
    bill.memo = itemBill ? "Parts order" : "Monthly expenses";
    n.Add("Memo", bill.memo);

    std::vector<Txn> payments;
    int64_t paid = 0;
    if (rng_.Chance(0.8)) {
        OleDate pday = day.AddDays(double(rng_.Range(7, 40)));
        // A payment that would fall after the sample's end is left out, and the bill stays open. A
        // payment that is made covers the whole bill.
        if (pday <= end_) {
            bool card = Has("BillPaymentCreditCard") && rng_.Chance(0.2);
            Txn p = NewTxn(card ? "BillPaymentCreditCard" : "BillPaymentCheck", pday);
            p.party = &v;
            XmlNode& x = p.node;
            x.Ref("PayeeEntityRef", v.ref.id, v.ref.name);
            x.Ref("APAccountRef", acct_["ap"].id, acct_["ap"].name);
            x.Add("TxnDate", pday.ToIsoDate());
            const Ref& from = card ? acct_["card"] : acct_["checking"];
            x.Ref(card ? "CreditCardAccountRef" : "BankAccountRef", from.id, from.name);
            x.Add("Amount", Money(total));
            // A card payment has no number. The empty text makes Add leave the element out, and
            // NextRef is not called, so no check number is used up.
            x.Add("RefNumber", card ? "" : NextRef("check", 5001));
            x.Add("Memo", "Payment for " + ref);
            if (!card) {
                AddAddress(x, "Address", v.address);
                x.Add("IsToBePrinted", "false");
            }
            XmlNode& a = x.Child("AppliedToTxnRet");
            a.Add("TxnID", bill.row.id);
            a.Add("TxnType", "Bill");
            a.Add("TxnDate", bill.row.txnDate);
            a.Add("RefNumber", ref);
            a.Add("BalanceRemaining", "0.00");
            a.Add("Amount", Money(total));
            p.entity = v.ref;
            p.account = from;
            p.amount = total;
            p.memo = "Payment for " + ref;
            paid = total;
            // Paying by card raises what is owed on the card, while a check lowers the bank
            // balance.
            Post(from, card ? total : -total);
            Post(acct_["ap"], -total);
            payments.push_back(std::move(p));
        }
    }
    // The test works as a flag because a bill is paid in full or not at all, and each kind of line
    // has an amount above zero.
    n.Add("IsPaid", Bool(paid == total));
    if (po) {
        XmlNode& l = n.Child("LinkedTxn");
        l.Add("TxnID", po->row.id);
        l.Add("TxnType", "PurchaseOrder");
        l.Add("TxnDate", po->row.txnDate);
        l.Add("RefNumber", "PO" + ref.substr(4));
        l.Add("LinkType", "QUANTYPE");
    }
    for (const Txn& p : payments) {
        XmlNode& l = n.Child("LinkedTxn");
        l.Add("TxnID", p.row.id);
        l.Add("TxnType", p.row.kind);
        l.Add("TxnDate", p.row.txnDate);
        l.Add("RefNumber", p.node.Get("RefNumber"));
        l.Add("LinkType", "AMTTYPE");
        l.Add("Amount", Money(-p.amount));
        // Moves the bill's modification time up to the payment that settled it.
        if (p.created > bill.modified) bill.modified = p.created;
    }
    for (const auto& e : expenses) {
        XmlNode& x = n.Child("ExpenseLineRet");
        x.Add("TxnLineID", LineId(bill.created));
        x.Ref("AccountRef", e.first.id, e.first.name);
        x.Add("Amount", Money(e.second));
        x.Add("Memo", e.first.name);
        // A fifth of the expense lines name a customer or job to whom the cost can be charged on.
        if (rng_.Chance(0.2)) {
            const Party& job = PickCustomer();
            x.Ref("CustomerRef", job.ref.id, job.ref.name);
            x.Add("BillableStatus", "Billable");
        }
        Post(e.first, e.second);
    }
    for (const Line& l : lines) {
        XmlNode& x = n.Child("ItemLineRet");
        x.Add("TxnLineID", LineId(bill.created));
        x.Ref("ItemRef", l.item->ref.id, l.item->ref.name);
        x.Add("Desc", l.desc);
        x.Add("Quantity", Num(l.qty, 0));
        x.Add("Cost", Money(l.rate));
        x.Add("Amount", Money(l.amount));
        // Stock goes to the inventory asset account; services and non-inventory items count as
        // cost at once.
        Post(l.item->kind == "ItemInventory" ? acct_["inventory"] : acct_["cogs"], l.amount);
    }
    n.Add("OpenAmount", Money(total - paid));
    bill.entity = v.ref;
    bill.account = acct_["ap"];
    bill.amount = total;
    MutableParty(v).balance += total - paid;
    Post(acct_["ap"], total);

    if (po) {
        XmlNode& p = po->node;
        po->party = &v;
        p.Ref("VendorRef", v.ref.id, v.ref.name);
        if (templates_.size() > 4) p.Ref("TemplateRef", templates_[4].id, templates_[4].name);
        p.Add("RefNumber", "PO" + ref.substr(4));
        AddAddress(p, "VendorAddress", v.address);
        p.Ref("TermsRef", v.terms.id, v.terms.name);
        p.Add("ExpectedDate", day.ToIsoDate());
        // The order covers the items only, so the expenses on the bill are taken off: a bill of
        // 500.00 with 80.00 of expenses comes from an order of 420.00.
        p.Add("TotalAmount", Money(total - [&] {
                  int64_t e = 0;
                  for (const auto& x : expenses) e += x.second;
                  return e;
              }()));
        p.Add("IsManuallyClosed", "false");
        p.Add("IsFullyReceived", "true");
        XmlNode& l = p.Child("LinkedTxn");
        l.Add("TxnID", bill.row.id);
        l.Add("TxnType", "Bill");
        l.Add("TxnDate", bill.row.txnDate);
        l.Add("RefNumber", ref);
        l.Add("LinkType", "QUANTYPE");
        for (const Line& ln : lines) {
            XmlNode& x = p.Child("PurchaseOrderLineRet");
            x.Add("TxnLineID", LineId(po->created));
            x.Ref("ItemRef", ln.item->ref.id, ln.item->ref.name);
            x.Add("Desc", ln.desc);
            x.Add("Quantity", Num(ln.qty, 0));
            x.Add("Rate", Money(ln.rate));
            x.Add("Amount", Money(ln.amount));
            // The order is billed in full, so what was received equals what was ordered on each
            // line.
            x.Add("ReceivedQuantity", Num(ln.qty, 0));
            x.Add("IsBilled", "true");
            x.Add("IsManuallyClosed", "false");
        }
        po->entity = v.ref;
        po->account = acct_["pos"];
        po->amount = total;
        if (bill.created > po->modified) po->modified = bill.created;
        FinishTxn(*po);
    }
    FinishTxn(bill);
    for (Txn& p : payments) FinishTxn(p);
}

// Goods that arrived without a bill. The amount already counts as owed: it raises payables and the
// vendor's balance.
void Generator::ItemReceipt(OleDate day) {
    const Party& v = PickVendor();
    std::vector<Line> lines = PurchaseLines(int(rng_.Range(1, 3)));
    if (lines.empty()) return;
    Txn t = NewTxn("ItemReceipt", day);
    t.party = &v;
    XmlNode& n = t.node;
    n.Ref("VendorRef", v.ref.id, v.ref.name);
    n.Ref("APAccountRef", acct_["ap"].id, acct_["ap"].name);
    int64_t total = 0;
    for (const Line& l : lines) total += l.amount;
    n.Add("TotalAmount", Money(total));
    n.Add("RefNumber", "RCV-" + std::to_string(rng_.Range(1000, 9999)));
    t.memo = "Received items";
    n.Add("Memo", t.memo);
    for (const Line& l : lines) {
        XmlNode& x = n.Child("ItemLineRet");
        x.Add("TxnLineID", LineId(t.created));
        x.Ref("ItemRef", l.item->ref.id, l.item->ref.name);
        x.Add("Desc", l.desc);
        x.Add("Quantity", Num(l.qty, 0));
        x.Add("Cost", Money(l.rate));
        x.Add("Amount", Money(l.amount));
    }
    t.entity = v.ref;
    t.account = acct_["ap"];
    t.amount = total;
    Post(acct_["ap"], total);
    MutableParty(v).balance += total;
    FinishTxn(t);
}

// A credit that has not been used yet: the open amount equals the whole amount, and the vendor's
// balance falls by it.
void Generator::VendorCredit(OleDate day) {
    const Party& v = PickVendor();
    Txn t = NewTxn("VendorCredit", day);
    t.party = &v;
    XmlNode& n = t.node;
    n.Ref("VendorRef", v.ref.id, v.ref.name);
    n.Ref("APAccountRef", acct_["ap"].id, acct_["ap"].name);
    int64_t amount = rng_.Range(1000, 50000);
    n.Add("CreditAmount", Money(amount));
    n.Add("RefNumber", "CR-" + std::to_string(rng_.Range(100, 999)));
    t.memo = "Vendor credit";
    n.Add("Memo", t.memo);
    XmlNode& x = n.Child("ExpenseLineRet");
    x.Add("TxnLineID", LineId(t.created));
    x.Ref("AccountRef", acct_["office"].id, acct_["office"].name);
    x.Add("Amount", Money(amount));
    n.Add("OpenAmount", Money(amount));
    t.entity = v.ref;
    t.account = acct_["ap"];
    t.amount = amount;
    MutableParty(v).balance -= amount;
    Post(acct_["ap"], -amount);
    FinishTxn(t);
}

void Generator::Check(OleDate day) {
    // No party is set, so the summary has no currency fields whoever the payee is.
    Txn t = NewTxn("Check", day);
    XmlNode& n = t.node;
    n.Ref("AccountRef", acct_["checking"].id, acct_["checking"].name);
    const Party* payee;
    // Six in ten checks go to vendors, three to employees and one to other names, or to an
    // employee if there are none. Employees must exist; Run makes at least four.
    int r = int(rng_.Range(0, 9));
    if (r < 6)
        payee = &PickVendor();
    else if (r < 9 || otherNames_.empty())
        payee = &employees_[size_t(rng_.Range(0, int64_t(employees_.size()) - 1))];
    else
        payee = &otherNames_[size_t(rng_.Range(0, int64_t(otherNames_.size()) - 1))];
    n.Ref("PayeeEntityRef", payee->ref.id, payee->ref.name);
    // Takes the next number of the check series shared with bill and sales tax payments.
    n.Add("RefNumber", NextRef("check", 5001));
    static const std::vector<std::string> keys = {"rent", "utilities", "office",    "travel",
                                                  "auto", "repairs",   "insurance", "fees"};
    int count = int(rng_.Range(1, 3));
    int64_t total = 0;
    std::vector<std::pair<Ref, int64_t>> lines;
    for (int i = 0; i < count; ++i) {
        // Accounts are drawn independently, so a check may name the same account on two lines.
        lines.push_back({acct_[rng_.Pick(keys)], rng_.Range(1500, 120000)});
        total += lines.back().second;
    }
    n.Add("Amount", Money(total));
    t.memo = lines.front().first.name;
    n.Add("Memo", t.memo);
    AddAddress(n, "Address", payee->address);
    n.Add("IsToBePrinted", "false");
    for (const auto& l : lines) {
        XmlNode& x = n.Child("ExpenseLineRet");
        x.Add("TxnLineID", LineId(t.created));
        x.Ref("AccountRef", l.first.id, l.first.name);
        x.Add("Amount", Money(l.second));
        // Position 5 in the class list is Overhead.
        if (!classes_.empty() && rng_.Chance(0.3))
            x.Ref("ClassRef", classes_[5].id, classes_[5].name);
        Post(l.first, l.second);
    }
    if (rng_.Chance(0.3)) AddDataExt(n, publicOwner_, "Budget Line", "STR255TYPE", "OPEX");
    t.entity = payee->ref;
    t.account = acct_["checking"];
    t.amount = total;
    Post(acct_["checking"], -total);
    FinishTxn(t);
}

// Covers both directions of a card transaction. They differ in kind, memo and expense account, and
// the postings change sign.
void Generator::CardCharge(OleDate day, bool credit) {
    const Party& v = PickVendor();
    Txn t = NewTxn(credit ? "CreditCardCredit" : "CreditCardCharge", day);
    t.party = &v;
    XmlNode& n = t.node;
    n.Ref("AccountRef", acct_["card"].id, acct_["card"].name);
    n.Ref("PayeeEntityRef", v.ref.id, v.ref.name);
    int64_t amount = rng_.Range(500, 60000);
    n.Add("Amount", Money(amount));
    n.Add("RefNumber", std::to_string(rng_.Range(100000, 999999)));
    t.memo = credit ? "Card refund" : "Card purchase";
    n.Add("Memo", t.memo);
    // Refers to an element of the map, which stays in place when other accounts are looked up.
    const Ref& acc =
        acct_[credit
                  ? "office"
                  : rng_.Pick(std::vector<std::string>{"office", "travel", "advertising", "auto"})];
    XmlNode& x = n.Child("ExpenseLineRet");
    x.Add("TxnLineID", LineId(t.created));
    x.Ref("AccountRef", acc.id, acc.name);
    x.Add("Amount", Money(amount));
    t.entity = v.ref;
    t.account = acct_["card"];
    t.amount = amount;
    // A charge raises both the debt on the card and the expense; a refund lowers both.
    Post(acct_["card"], credit ? -amount : amount);
    Post(acc, credit ? -amount : amount);
    FinishTxn(t);
}

void Generator::JournalEntry(OleDate day) {
    Txn t = NewTxn("JournalEntry", day);
    XmlNode& n = t.node;
    n.Add("RefNumber", NextRef("journal", 1));
    t.memo = rng_.Chance(0.5) ? "Monthly depreciation" : "Reclassify expense";
    n.Add("IsAdjustment", Bool(rng_.Chance(0.2)));
    int64_t amount = rng_.Range(5000, 200000);
    // The memo was drawn first and decides the accounts, so the text and the lines fit together.
    // Changing the wording above means changing this comparison too.
    bool dep = t.memo == "Monthly depreciation";
    const Ref& debit = dep ? acct_["auto"] : acct_["office"];
    const Ref& credit = dep ? acct_["depreciation"] : acct_["repairs"];
    XmlNode& d = n.Child("JournalDebitLine");
    d.Add("TxnLineID", LineId(t.created));
    d.Ref("AccountRef", debit.id, debit.name);
    d.Add("Amount", Money(amount));
    d.Add("Memo", t.memo);
    XmlNode& c = n.Child("JournalCreditLine");
    c.Add("TxnLineID", LineId(t.created));
    c.Ref("AccountRef", credit.id, credit.name);
    c.Add("Amount", Money(amount));
    c.Add("Memo", t.memo);
    if (!classes_.empty()) c.Ref("ClassRef", classes_[5].id, classes_[5].name);
    t.account = debit;
    t.amount = amount;
    // Both lines have the same positive amount in the document. In the ledger the debit account
    // rises and the credit account falls by it.
    Post(debit, amount);
    Post(credit, -amount);
    FinishTxn(t);
}

void Generator::InventoryAdjustment(OleDate day) {
    if (inventory_.empty()) return;
    Txn t = NewTxn("InventoryAdjustment", day);
    XmlNode& n = t.node;
    n.Ref("AccountRef", acct_["cogs"].id, acct_["cogs"].name);
    if (!sites_.empty()) n.Ref("InventorySiteRef", sites_[0].id, sites_[0].name);
    n.Add("RefNumber", NextRef("adjust", 1));
    t.memo = "Cycle count";
    n.Add("Memo", t.memo);
    const Item* it = inventory_[size_t(rng_.Range(0, int64_t(inventory_.size()) - 1))];
    int64_t diff = rng_.Range(-5, 5);
    // A difference of 0 would be no adjustment, so it becomes -1.
    if (diff == 0) diff = -1;
    XmlNode& x = n.Child("InventoryAdjustmentLineRet");
    x.Add("TxnLineID", LineId(t.created));
    x.Ref("ItemRef", it->ref.id, it->ref.name);
    x.Add("QuantityDifference", std::to_string(diff));
    // The value follows the sign of the quantity: 3 pieces missing at a cost of 4.94 give -14.82.
    x.Add("ValueDifference", Money(diff * it->cost));
    t.account = acct_["cogs"];
    t.amount = diff * it->cost;
    Post(acct_["inventory"], diff * it->cost);
    FinishTxn(t);
}

void Generator::TimeTracking(OleDate day) {
    // Needs an employee and an active service; without them no record is made.
    if (employees_.empty() || services_.empty()) return;
    const Party& e = employees_[size_t(rng_.Range(0, int64_t(employees_.size()) - 1))];
    const Party& c = PickCustomer();
    const Item* s = services_[size_t(rng_.Range(0, int64_t(services_.size()) - 1))];
    Txn t = NewTxn("TimeTracking", day);
    XmlNode& n = t.node;
    n.Add("TxnDate", t.row.txnDate);
    n.Ref("EntityRef", e.ref.id, e.ref.name);
    n.Ref("CustomerRef", c.ref.id, c.ref.name);
    n.Ref("ItemServiceRef", s->ref.id, s->ref.name);
    // Whole hours from 1 to 8 and quarters of an hour, written as an ISO 8601 duration: 3 and 15
    // give "PT3H15M".
    int hours = int(rng_.Range(1, 8)), minutes = int(rng_.Range(0, 3)) * 15;
    n.Add("Duration", "PT" + std::to_string(hours) + "H" + std::to_string(minutes) + "M");
    if (!payrollWages_.empty())
        n.Ref("PayrollItemWageRef", payrollWages_[0].id, payrollWages_[0].name);
    n.Add("Notes", "On site work");
    n.Add("BillableStatus",
          rng_.Pick(std::vector<std::string>{"Billable", "NotBillable", "HasBeenBilled"}));
    t.entity = e.ref;
    // The work has no money value here, so the amount is 0 and nothing is posted.
    t.amount = 0;
    FinishTxn(t);
}

void Generator::SalesTaxPayment(OleDate day) {
    // The vendor is set only by the US branch of MakeItems, so the Canadian edition leaves here.
    if (taxVendorRef_.empty() || !Has("SalesTaxPaymentCheck")) return;
    Txn t = NewTxn("SalesTaxPaymentCheck", day);
    XmlNode& n = t.node;
    n.Ref("PayeeEntityRef", taxVendorRef_.id, taxVendorRef_.name);
    n.Ref("BankAccountRef", acct_["checking"].id, acct_["checking"].name);
    // Drawn at random and not computed from the tax that the invoices have posted. It lowers the
    // bank balance and the tax liability alike.
    int64_t amount = rng_.Range(20000, 400000);
    n.Add("Amount", Money(amount));
    n.Add("RefNumber", NextRef("check", 5001));
    t.memo = "Sales tax for the quarter";
    n.Add("Memo", t.memo);
    AddAddress(n, "Address", vendors_[0].address);
    n.Add("IsToBePrinted", "false");
    XmlNode& l = n.Child("SalesTaxPaymentCheckLineRet");
    l.Add("TxnLineID", LineId(t.created));
    l.Ref("ItemSalesTaxRef", taxItem_.id, taxItem_.name);
    l.Add("Amount", Money(amount));
    t.entity = taxVendorRef_;
    t.account = acct_["checking"];
    t.amount = amount;
    Post(acct_["checking"], -amount);
    Post(acct_["salestax"], -amount);
    FinishTxn(t);
}

void Generator::BuildAssembly(OleDate day) {
    // Three inventory items are needed because the components are taken from positions 0 and 2.
    if (assemblies_.empty() || !Has("BuildAssembly") || inventory_.size() < 3) return;
    const Item* a = assemblies_[0];
    Txn t = NewTxn("BuildAssembly", day);
    XmlNode& n = t.node;
    n.Ref("ItemInventoryAssemblyRef", a->ref.id, a->ref.name);
    n.Add("TxnDate", t.row.txnDate);
    n.Add("RefNumber", NextRef("build", 1));
    n.Add("Memo", "Build kits");
    n.Add("IsPending", "false");
    int64_t qty = rng_.Range(1, 5);
    n.Add("QuantityToBuild", std::to_string(qty));
    // At least the number built, since the random part starts at 0.
    n.Add("QuantityCanBuild", std::to_string(qty + rng_.Range(0, 10)));
    n.Add("QuantityOnHand", std::to_string(qty + rng_.Range(0, 10)));
    // The same two items as in the kit's own record. The first active parts stand in the same
    // positions in inventory_ as in the list used there.
    for (int i : {0, 2}) {
        XmlNode& c = n.Child("ComponentItemLineRet");
        c.Ref("ItemRef", inventory_[size_t(i)]->ref.id, inventory_[size_t(i)]->ref.name);
        c.Add("Desc", inventory_[size_t(i)]->desc);
        c.Add("QuantityOnHand", std::to_string(rng_.Range(20, 200)));
        // Two of the first and one of the second for each kit: building 3 needs 6 and 3.
        c.Add("QuantityNeeded", std::to_string(qty * (i == 0 ? 2 : 1)));
    }
    t.amount = 0;
    FinishTxn(t);
}

void Generator::VehicleMileage(OleDate day) {
    if (vehicles_.empty() || !Has("VehicleMileage")) return;
    const Party& c = PickCustomer();
    Txn t = NewTxn("VehicleMileage", day);
    XmlNode& n = t.node;
    n.Ref("VehicleRef", vehicles_[0].id, vehicles_[0].name);
    n.Ref("CustomerRef", c.ref.id, c.ref.name);
    if (!services_.empty()) n.Ref("ItemRef", services_[0]->ref.id, services_[0]->ref.name);
    n.Add("TripStartDate", t.row.txnDate);
    n.Add("TripEndDate", t.row.txnDate);
    // The end reading is the start plus the miles, so the two readings and the total agree.
    int64_t start = rng_.Range(10000, 90000), miles = rng_.Range(5, 180);
    n.Add("OdometerStart", std::to_string(start));
    n.Add("OdometerEnd", std::to_string(start + miles));
    n.Add("TotalMiles", std::to_string(miles) + ".0");
    n.Add("Notes", "Site visit");
    n.Add("BillableStatus", "Billable");
    n.Add("StandardMileageRate", "0.655");
    // 65.5 cents a mile, computed in whole cents: 100 miles give 6550, or 65.50. The rate is also
    // written as text above, so both have to be changed together.
    n.Add("StandardMileageTotalAmount", Money(miles * 655 / 10));
    n.Add("BillableRate", "0.70");
    n.Add("BillableAmount", Money(miles * 70));
    t.entity = c.ref;
    t.amount = miles * 70;
    FinishTxn(t);
}

void Generator::TransferInventory(OleDate day) {
    // Needs a site to take from and one to bring to, as well as an active item.
    if (sites_.size() < 2 || inventory_.empty() || !Has("TransferInventory")) return;
    Txn t = NewTxn("TransferInventory", day);
    XmlNode& n = t.node;
    n.Add("TxnDate", t.row.txnDate);
    n.Add("RefNumber", NextRef("transferinv", 1));
    n.Ref("FromInventorySiteRef", sites_[0].id, sites_[0].name);
    n.Ref("ToInventorySiteRef", sites_[1].id, sites_[1].name);
    n.Add("Memo", "Restock van");
    const Item* it = inventory_[size_t(rng_.Range(0, int64_t(inventory_.size()) - 1))];
    XmlNode& l = n.Child("TransferInventoryLineRet");
    l.Add("TxnLineID", LineId(t.created));
    l.Ref("ItemRef", it->ref.id, it->ref.name);
    l.Add("QuantityTransferred", std::to_string(rng_.Range(1, 20)));
    t.amount = 0;
    FinishTxn(t);
}

void Generator::Transfer(OleDate day) {
    if (!Has("Transfer")) return;
    Txn t = NewTxn("Transfer", day);
    XmlNode& n = t.node;
    n.Add("TxnDate", t.row.txnDate);
    int64_t amount = rng_.Range(50000, 500000);
    bool toSavings = rng_.Chance(0.6);
    const Ref& from = toSavings ? acct_["checking"] : acct_["savings"];
    const Ref& to = toSavings ? acct_["savings"] : acct_["checking"];
    n.Ref("TransferFromAccountRef", from.id, from.name);
    // Posted before the balances are read, so the document shows both accounts after the transfer.
    // They are the balances reached at this point of the run; deposits, which come later, are not
    // in them.
    Post(from, -amount);
    Post(to, amount);
    n.Add("FromAccountBalance", Money(ledger_[from.id]));
    n.Ref("TransferToAccountRef", to.id, to.name);
    n.Add("ToAccountBalance", Money(ledger_[to.id]));
    n.Add("Amount", Money(amount));
    t.memo = "Funds transfer";
    n.Add("Memo", t.memo);
    t.account = from;
    t.amount = amount;
    FinishTxn(t);
}

// Turns the waiting payments into bank deposits and lists the rest as available for deposit. It
// must run after the other documents, when undeposited_ is complete, and before the lists are
// finished, as it still changes two account balances.
void Generator::Deposits() {
    // Weekly deposits of what sat in undeposited funds; the last two weeks stay undeposited.
    std::sort(
        undeposited_.begin(), undeposited_.end(),
        [](const UndepositedPayment& a, const UndepositedPayment& b) { return a.day < b.day; });
    // The last few always wait for the next deposit, however quiet the last weeks were.
    size_t keep = std::min(undeposited_.size(), std::max<size_t>(3, undeposited_.size() / 30));
    // A thirtieth of the payments is held back, but at least three: of 300 the last 10, of 60 the
    // last 3. With three or fewer there is nothing to deposit, and the loop below does not start.
    size_t limit = undeposited_.size() - keep;
    OleDate cutoff = end_.AddDays(-14);
    size_t i = 0;
    while (i < limit && undeposited_[i].day <= cutoff) {
        // A deposit covers the seven days after the oldest waiting payment, cut off at the limit
        // of two weeks before the end. Quiet weeks therefore produce no empty deposits.
        OleDate weekEnd = undeposited_[i].day.AddDays(7);
        if (weekEnd > cutoff) weekEnd = cutoff;
        Txn t = NewTxn("Deposit", weekEnd);
        XmlNode& n = t.node;
        n.Ref("DepositToAccountRef", acct_["checking"].id, acct_["checking"].name);
        t.memo = "Deposit";
        n.Add("Memo", t.memo);
        int64_t total = 0;
        std::vector<XmlNode> lines;
        // The first payment satisfies the condition, because weekEnd is never before its day. Each
        // deposit thus has at least one line, and the outer loop moves on.
        while (i < limit && undeposited_[i].day <= weekEnd) {
            const UndepositedPayment& p = undeposited_[i++];
            XmlNode l("DepositLineRet");
            l.Add("TxnType", p.kind);
            // Names the payment or receipt by its own id; the line also gets an id from the
            // deposit.
            l.Add("TxnID", p.txnId);
            l.Add("TxnLineID", LineId(t.created));
            l.Ref("EntityRef", p.customer.id, p.customer.name);
            l.Ref("AccountRef", acct_["uf"].id, acct_["uf"].name);
            l.Ref("PaymentMethodRef", p.method.id, p.method.name);
            l.Add("Amount", Money(p.amount));
            total += p.amount;
            lines.push_back(std::move(l));
        }
        n.Add("DepositTotal", Money(total));
        for (auto& l : lines) n.Append(std::move(l));
        t.account = acct_["checking"];
        t.amount = total;
        Post(acct_["checking"], total);
        // The money moves from one account to the other, so the sum of both is unchanged.
        Post(acct_["uf"], -total);
        FinishTxn(t);
    }
    // What is left is offered to the next deposit.
    if (!Has("ReceivePaymentToDeposit")) return;
    // Goes on where the deposits stopped, so each waiting payment ends up either in a deposit or
    // in this list.
    for (; i < undeposited_.size(); ++i) {
        const UndepositedPayment& p = undeposited_[i];
        RecordRow row;
        row.kind = "ReceivePaymentToDeposit";
        // The same id as the payment or receipt itself. The row is told apart by its kind, and it
        // takes no new number from the counter.
        row.id = p.txnId;
        row.txnDate = p.day.ToIsoDate();
        row.entityId = p.customer.id;
        row.accountId = acct_["uf"].id;
        OleDate created = p.day.AddSeconds(12 * 3600);
        row.timeCreated = row.timeModified = Time(created);
        row.editSequence = std::to_string(Unix(created));
        XmlNode n("ReceivePaymentToDepositRet");
        n.Add("TxnID", p.txnId);
        n.Add("TxnType", p.kind);
        n.Ref("CustomerRef", p.customer.id, p.customer.name);
        n.Add("TxnDate", row.txnDate);
        n.Add("Amount", Money(p.amount));
        row.xml = RenderRecord(n, *Def("ReceivePaymentToDeposit"), &report_.dropped);
        store_.InsertRecord(row);
        report_.counts[row.kind]++;
        report_.records++;
    }
}

// Records entries that once existed and were deleted. No full record is stored for them, only
// kind, id, name and the two times.
void Generator::Deleted() {
    // Grows with the size asked for, with at least three of each: a size of 2400 gives 30 lists
    // and 40 transactions.
    int64_t lists = std::max<int64_t>(3, opt_.size / 80);
    int64_t txns = std::max<int64_t>(3, opt_.size / 60);
    std::vector<std::string> listKinds = {"Customer", "Vendor",   "ItemService",
                                          "Class",    "Employee", "ShipMethod"};
    std::vector<std::string> txnKinds = {"Invoice",      "Bill",           "Check",
                                         "SalesReceipt", "ReceivePayment", "JournalEntry"};
    for (int64_t i = 0; i < lists + txns; ++i) {
        bool isTxn = i >= lists;
        DeletedRow d;
        d.isTxn = isTxn;
        d.kind = isTxn ? rng_.Pick(txnKinds) : rng_.Pick(listKinds);
        // Created at least 30 days before the sample's end.
        OleDate created = DayTime(RandomDay(start_, end_.AddDays(-30)));
        OleDate deleted = created.AddSeconds(double(rng_.Range(3600, 200 * 86400)));
        // A deletion beyond the end is moved to 16:00 on the last day.
        if (deleted > end_) deleted = end_.AddSeconds(16 * 3600);
        // Most deletions are recent, as a refresh would meet them.
        if (i % 3 == 0) deleted = DayTime(end_.AddDays(-double(rng_.Range(0, 20))));
        // Whatever was drawn above, the deletion comes after the creation, by ten minutes at least
        // in this case.
        if (deleted < created) deleted = created.AddSeconds(600);
        // Drawn from the counters that the live records use, so the id of a deleted entry does not
        // belong to an existing one.
        d.id = isTxn ? TxnId(created) : ListId(created);
        d.name = isTxn ? std::to_string(rng_.Range(100, 9999))
                       : (d.kind == "Customer" ? rng_.Pick(kLast) + ", " + rng_.Pick(kFirst)
                                               : rng_.Pick(kWords) + " (old)");
        d.timeCreated = Time(created);
        d.timeDeleted = Time(deleted);
        store_.InsertDeleted(d);
        report_.deleted++;
    }
}

// Runs the generation in the order its parts depend on: lists, documents, deposits, preferences,
// finished lists, deletions, and last the counters and company info. Moving a step can leave
// references empty or balances incomplete.
void Generator::Run() {
    // Must come first, because each list record already writes times with it. The same offset is
    // given to the store in GenerateCompany, and the two have to agree.
    offset_ = ca_ ? "-05:00" : "-08:00";
    // Smaller sizes are raised to 60. A size of 1000 gives 60 customers (with 18 jobs on top), 30
    // vendors, 8 employees and 20 extra items.
    int64_t size = std::max<int64_t>(opt_.size, 60);
    int customers = int(std::max<int64_t>(8, size * 6 / 100));
    int vendors = int(std::max<int64_t>(6, size * 3 / 100));
    int employees = int(std::max<int64_t>(4, size / 125));
    int extraItems = int(std::max<int64_t>(0, size * 3 / 100 - 10));

    // The order follows the references: accounts before items, currencies and terms before
    // customers and vendors, wages before employees, employees before sales reps, and vendors
    // before the items that name them.
    MakeAccounts();
    MakeSmallLists();
    MakeDataExtDefs();
    MakeItemLists();
    MakeEmployees(employees);
    for (size_t i = 0; i < std::min<size_t>(3, employees_.size()); ++i) {
        std::string initial;
        // Collects the capital letters of the name, so "James Smith" becomes "JS".
        for (char ch : employees_[i].ref.name) {
            if (std::isupper(static_cast<unsigned char>(ch))) initial += ch;
        }
        Ref r = SimpleList("SalesRep", initial, true, [&](XmlNode& n) {
            // SimpleList has just added the initials as "Name", but a sales rep record calls that
            // element "Initial". Renaming it keeps the shared helper usable; otherwise the element
            // could be lost when the record is rendered.
            XmlNode* name = n.Find("Name");
            if (name) name->name = "Initial";
            n.Ref("SalesRepEntityRef", employees_[i].ref.id, employees_[i].ref.name);
        });
        salesReps_.push_back(r);
    }
    MakeVendors(vendors);
    MakeOtherNames();
    MakeItems(extraItems);
    MakeCustomers(customers);
    if (Has("ToDo")) {
        for (int i = 0; i < 3; ++i) {
            // To-do entries have no name, so the row gets a numbered one and the record itself
            // shows only the notes.
            PendingList& p = NewList("ToDo", "", "", SetupTime(), true);
            p.row.name = "To do " + std::to_string(i + 1);
            p.node.Add("Notes", i == 0   ? "Call back about the estimate"
                                : i == 1 ? "Order more cable"
                                         : "Renew insurance");
            p.node.Add("IsActive", "true");
            p.node.Add("Type", "Call");
            p.node.Add("Priority", "Medium");
            if (i == 0) p.node.Ref("CustomerRef", customers_[0].ref.id, customers_[0].ref.name);
            p.node.Add("IsDone", Bool(i == 2));
            p.node.Add("ReminderDate", end_.AddDays(double(i * 7 + 3)).ToIsoDate());
        }
    }
    MakeCompany();

    // Transactions until the size is reached, spread over the four years.
    int64_t listCount = int64_t(pending_.size());
    // The size counts lists and documents together, so the documents fill what the lists leave,
    // but never fewer than 40.
    int64_t target = std::max<int64_t>(size - listCount, 40);
    double span = end_.Linear() - start_.Linear();
    // A kind of business event. One call can store several records, as a sale does, or none, if
    // the edition or the lists do not allow it.
    struct Kind {
        int weight;
        std::function<void(OleDate)> make;
    };
    // The weights add up to 85, so a sale comes up in about 35 percent of the draws. They count
    // calls and not records, so the share among stored records differs.
    std::vector<Kind> kinds = {
        {30, [this](OleDate d) { SalesCycle(d); }},
        {7, [this](OleDate d) { SalesReceipt(d); }},
        {2, [this](OleDate d) { CreditMemo(d); }},
        {2, [this](OleDate d) { StatementCharge(d); }},
        {16, [this](OleDate d) { PurchaseCycle(d); }},
        {2, [this](OleDate d) { ItemReceipt(d); }},
        {1, [this](OleDate d) { VendorCredit(d); }},
        {8, [this](OleDate d) { Check(d); }},
        {3, [this](OleDate d) { CardCharge(d, false); }},
        {1, [this](OleDate d) { CardCharge(d, true); }},
        {2, [this](OleDate d) { JournalEntry(d); }},
        {1, [this](OleDate d) { InventoryAdjustment(d); }},
        {5, [this](OleDate d) { TimeTracking(d); }},
        {1, [this](OleDate d) { SalesTaxPayment(d); }},
        {1, [this](OleDate d) { BuildAssembly(d); }},
        {1, [this](OleDate d) { VehicleMileage(d); }},
        {1, [this](OleDate d) { TransferInventory(d); }},
        {1, [this](OleDate d) { Transfer(d); }},
    };
    int totalWeight = 0;
    for (const auto& k : kinds) totalWeight += k.weight;
    // Every kind at least once, then by weight.
    int64_t step = 0;
    // One event of each kind, a week apart from the tenth day on, so even a small company has the
    // kinds its edition allows.
    for (auto& k : kinds) {
        k.make(start_.AddDays(double(10 + step++ * 7)));
    }
    // Walk the days in order until the size is reached (deposits and the undeposited
    // payments come on top, so aim a little lower).
    int64_t goal = target - std::max<int64_t>(2, target / 40);
    // records counts documents only at this point, since the lists are stored after the loop;
    // storing them earlier would end it too soon. The second condition stops a run in which many
    // calls store nothing.
    for (int64_t e = 0; report_.records < goal && e < 20 * target; ++e) {
        // The share of the goal reached sets the date, so dates move from the first day towards
        // the last at the pace of the records made, however many each event yields.
        double progress = std::min(1.0, double(report_.records) / double(goal));
        OleDate day = start_.AddDays(std::floor(span * progress));
        int pick = int(rng_.Range(0, totalWeight - 1));
        for (auto& k : kinds) {
            // Walks through the weights, taking each off the drawn number. 35 is not below 30 and
            // becomes 5, which is below 7, so the second kind is chosen.
            if (pick < k.weight) {
                k.make(day);
                break;
            }
            pick -= k.weight;
        }
    }
    Deposits();

    MakePreferences();
    // Lists last: their balances come from the transactions.
    for (auto& p : pending_) {
        // The ledger and the parties are final here, so the callbacks write finished balances.
        // They may draw random numbers, so the order of pending_ matters as well.
        if (p.finish) p.finish(p.node, p.row);
        const qbxml::Element* def = Def(p.row.kind);
        // A list whose kind the edition lacks is skipped and not counted.
        if (!def) continue;
        p.row.xml = RenderRecord(p.node, *def, &report_.dropped);
        store_.InsertRecord(p.row);
        report_.counts[p.row.kind]++;
        report_.records++;
    }
    Deleted();

    // Has to follow Deleted, which still takes ids from the first two counters.
    store_.NextCounter("ListID", int64_t(listCounter_));
    store_.NextCounter("TxnID", int64_t(txnCounter_));
    store_.NextCounter("TxnNumber", int64_t(txnNumber_));
    // Reads the info back and changes two fields, so the edition, versions and offset set at
    // creation are kept.
    CompanyInfo info = store_.info();
    info.name = companyName_;
    info.preferencesXml = preferencesXml_;
    store_.SaveInfo(info);
}

}  // namespace

// Creates the store with the company's basic data, fills it within one store transaction, and then
// compacts the file. The report returned counts what was stored and names the elements that the
// definitions dropped.
GeneratorReport GenerateCompany(const std::string& path, const GeneratorOptions& options) {
    CompanyInfo info;
    bool ca = options.edition == qbxml::Edition::Canada;
    // May be empty. In that case the generator draws a name, and Run saves it over this one.
    info.name = options.companyName;
    info.edition = options.edition;
    info.versions =
        ca ? std::vector<std::string>{"1.0", "1.1", "2.0", "2.1", "3.0"}
           : std::vector<std::string>{"1.0", "1.1", "2.0", "2.1", "3.0",  "4.0",  "4.1",  "5.0",
                                      "6.0", "7.0", "8.0", "9.0", "10.0", "11.0", "12.0", "13.0"};
    info.productName =
        ca ? "QuickBooks Premier Edition 2013 (Canada)" : "QuickBooks Premier Edition 2013";
    info.majorVersion = 23;
    info.minorVersion = 0;
    info.country = ca ? "CA" : "US";
    // Must equal the offset that Run appends to the times in the records.
    info.utcOffset = ca ? "-05:00" : "-08:00";
    info.firstMonthFiscalYear = 1;
    // An empty record to begin with; Run saves the generated preferences in its place.
    info.preferencesXml = "<PreferencesRet></PreferencesRet>";
    auto store = CompanyStore::Create(path, info);
    GeneratorReport report;
    {
        // The block ends the transaction before the maintenance statements below, because SQLite
        // refuses VACUUM inside an open transaction. If Run throws, Commit is not reached.
        CompanyStore::Transaction tx(*store, true);
        Generator g(*store, options, report);
        g.Run();
        tx.Commit();
    }
    // Collects the statistics SQLite uses to choose indexes, which is worth doing once the data is
    // complete.
    store->Exec("ANALYZE");
    // A compact file: the sample is committed, and big companies are copied around.
    store->Exec("VACUUM");
    // Moves what is left in the write-ahead log into the database file and cuts the log to zero
    // length, so the main file holds the whole company.
    store->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return report;
}

}  // namespace corvalin::company
