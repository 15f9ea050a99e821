/*
 * Answers one qbXML query request by appending response text to an output string.
 * QueryProcessor::Answer checks the request, finds its target and takes one of four ways: facts of
 * the company, deleted entries, a running iterator, or a fresh selection. For the last, Request
 * turns the XML filters into a Selection of SQL conditions and C++ post filters, Collect runs it
 * into a list of seq numbers, and Render reads those rows back and writes them. Iterators keep
 * just the seq list between requests, so a row may be gone by the time it is rendered, and
 * AppendResponse corrects the start tag then.
 */
#include "platform/company/query/query_processor.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <variant>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/company/kind_catalog.h"
#include "platform/company/query/date_macro.h"
#include "platform/company/reports/report_query.h"
#include "platform/company/request_validator.h"
#include "platform/company/sdk_errors.h"
#include "platform/company/store/record_builder.h"
#include "platform/company/store/record_xml.h"

namespace corvalin::company {

// Formats random bits as a version 4 GUID in braces: the third group is made to start with 4 and
// the fourth with 8, 9, A or B. The text takes 38 characters plus the terminator, which fits the
// buffer. Each thread has its own generator, so calls need no lock.
std::string NewGuid() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    uint64_t a = rng(), b = rng();
    char buf[40];
    snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%04X-%012llX}", unsigned(a >> 32),
             unsigned((a >> 16) & 0xFFFF), unsigned((a & 0x0FFF) | 0x4000),
             unsigned(((b >> 48) & 0x3FFF) | 0x8000),
             static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return buf;
}

namespace {

using Param = std::variant<std::string, int64_t>;
using text::EqualsNoCase;
using text::Lower;
using text::Trim;

// A missing node reads as empty text, so callers that must tell absent from empty test the node
// itself.
std::string Value(const pugi::xml_node& n) {
    return std::string(Trim(n.child_value()));
}

// An SQL "IN (?, ?, ...)" list, its values appended to params.
std::string InList(const std::vector<std::string>& values, std::vector<Param>& params) {
    std::string s = "(";
    for (size_t i = 0; i < values.size(); ++i) {
        s += i ? ",?" : "?";
        // The placeholders are positional: the list text must go into the statement at the place
        // where these values stand in the parameter order.
        params.emplace_back(values[i]);
    }
    // An empty list becomes "(NULL)", which matches no row. A filter that resolves to nothing
    // therefore selects nothing, instead of dropping out of the statement.
    if (values.empty()) s += "NULL";
    return s + ")";
}

// Makes the wildcards of LIKE literal: "50%_a" becomes "50\%\_a". The result works only in a
// condition that says ESCAPE '\', as those in NameLike and ResolveRefs do.
std::string LikeEscape(std::string_view v) {
    std::string out;
    for (char c : v) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Parameters are numbered from 1 in the order of the question marks, so the vector must hold its
// values in the order in which their conditions appear in the SQL text.
void BindAll(StoreStatement& st, const std::vector<Param>& params) {
    int i = 1;
    for (const auto& p : params) {
        if (std::holds_alternative<std::string>(p))
            st.Bind(i++, std::get<std::string>(p));
        else
            st.Bind(i++, std::get<int64_t>(p));
    }
}

// A row seen by the filters that SQL cannot express.
struct Candidate {
    // These are views of the row at hand in Collect, so a filter may read them during its call but
    // must not keep them.
    std::string_view kind;
    std::string_view refNumber;
    std::string_view xml;
};
using PostFilter = std::function<bool(const Candidate&)>;

// What the filters of a request add up to. Collect joins conds with AND and binds the values of
// kinds first and params after them, so a handler must append its condition and that condition's
// values together. The post filters run on rows that passed the SQL and must all agree.
struct Selection {
    std::vector<std::string> kinds;
    std::vector<std::string> conds;
    std::vector<Param> params;
    std::vector<PostFilter> post;
    bool listOrder = true;  // by name; transactions by entry order

    void Add(std::string cond) { conds.push_back(std::move(cond)); }
};

// How records are trimmed on the way out.
struct OutputOptions {
    bool dropLines = false;
    bool dropLinked = false;
    std::set<std::string> owners;  // lower-case OwnerID values; empty: no data extensions
    // Names of the record's direct children to keep; empty keeps them all.
    std::set<std::string> retElements;
};

// A data extension without an OwnerID counts as owner "0". The owner is lowered before the lookup
// because Request::Output stores the asked-for owners in lower case.
bool OwnerAllowed(const OutputOptions& o, std::string_view dataExt) {
    if (o.owners.empty()) return false;
    std::string owner = ChildText(dataExt, "OwnerID");
    if (owner.empty()) owner = "0";
    return o.owners.count(Lower(owner)) != 0;
}

// Appends a record, trimmed as the options say. The untrimmed case is a plain copy.
void AppendRecord(std::string& out, std::string_view xml, int parts, const OutputOptions& o) {
    // The parts bits tell what the record contains, so a record without lines is copied whole even
    // when lines are to be dropped. Private data extensions always lead to trimming, since each
    // owner has to be checked, while public ones do so only when owner "0" was not asked for.
    bool trim = !o.retElements.empty() || (parts & kPartPrivateDataExt) ||
                ((parts & kPartLines) && o.dropLines) ||
                ((parts & kPartLinkedTxns) && o.dropLinked) ||
                ((parts & kPartPublicDataExt) && !o.owners.count("0"));
    if (!trim) {
        out.append(xml);
        out += '\n';
        return;
    }
    // From here the record is rebuilt child by child, under a start tag made from the bare element
    // name.
    std::string_view name = ElementName(xml);
    out += '<';
    out.append(name);
    out += '>';
    ForEachChild(xml, [&](const ChildElement& c) {
        // The tests add up: naming DataExtRet in IncludeRetElement does not bring it back unless
        // its owner was asked for too, and a named line element still goes when lines are dropped.
        if (!o.retElements.empty() && !o.retElements.count(std::string(c.name))) return;
        if (c.name == "LinkedTxn" && o.dropLinked) return;
        if (c.name == "DataExtRet" && !OwnerAllowed(o, c.text)) return;
        if (o.dropLines && IsLineElement(c.name)) return;
        out.append(c.text);
    });
    out += "</";
    out.append(name);
    out += ">\n";
}

// The response element's start tag.
struct ResponseHead {
    std::string name;       // "CustomerQueryRs"
    std::string requestId;  // empty: no attribute
    Status status;
    // An unset count leaves the attribute out, whereas a count of 0 is written.
    std::optional<int64_t> retCount;
    std::optional<int64_t> remaining;
    std::string iteratorId;
};

// With empty set the element closes itself, and CloseResponse must not be called for it.
void OpenResponse(std::string& out, const ResponseHead& h, bool empty) {
    out += '<';
    out += h.name;
    if (!h.requestId.empty()) AppendAttr(out, "requestID", h.requestId);
    AppendAttr(out, "statusCode", std::to_string(h.status.code));
    AppendAttr(out, "statusSeverity", h.status.severity);
    AppendAttr(out, "statusMessage", h.status.message);
    if (h.retCount) AppendAttr(out, "retCount", std::to_string(*h.retCount));
    if (h.remaining) AppendAttr(out, "iteratorRemainingCount", std::to_string(*h.remaining));
    if (!h.iteratorId.empty()) AppendAttr(out, "iteratorID", h.iteratorId);
    out += empty ? " />\n" : ">\n";
}

void CloseResponse(std::string& out, const ResponseHead& h) {
    out += "</";
    out += h.name;
    out += ">\n";
}

// Time text of the store as answered: "YYYY-MM-DDTHH:MM:SS" plus the company's offset.
std::string AnswerTime(std::string_view stored, const CompanyInfo& info) {
    return std::string(stored) + info.utcOffset;
}

// Seconds east of UTC of an offset text ("Z", "+hh", "-hh:mm", "+hhmm").
std::optional<int> OffsetSeconds(std::string_view zone) {
    if (zone == "Z") return 0;
    // An offset needs a sign and at least two digits. Text that does not fit gives nothing rather
    // than 0, so that the caller can tell an unreadable offset from UTC.
    if (zone.size() < 3 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
    std::string digits;
    for (char c : zone.substr(1)) {
        if (c != ':') digits += c;
    }
    if ((digits.size() != 2 && digits.size() != 4) ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    int hours = std::stoi(digits.substr(0, 2));
    int minutes = digits.size() == 4 ? std::stoi(digits.substr(2)) : 0;
    if (hours > 14 || minutes > 59) return std::nullopt;
    // "-05:30" yields the digits 0530, so 5 hours and 30 minutes, and -60 * 330 = -19800 seconds.
    // The sign is applied to hours and minutes together.
    return (zone[0] == '-' ? -60 : 60) * (hours * 60 + minutes);
}

// A date-time bound of a filter as a stored time text. A date alone is the start of its
// day, or its end for a "to" bound. A time with a zone offset is moved to the company's
// own offset, since stored times are company-local.
std::optional<Status> ReadDateTimeBound(const pugi::xml_node& n, bool isTo, const CompanyInfo& info,
                                        std::string& out) {
    std::string v = Value(n);
    auto d = com::OleDate::ParseIso(v);
    if (!d) return status::BadDate(v, n.name());
    // A plain date such as "2024-03-05" has 10 characters; anything longer carries a time.
    bool dateOnly = v.size() <= 10;
    // 86399 seconds after midnight is 23:59:59, the last second of the day at the precision of the
    // stored times.
    if (dateOnly && isTo) *d = d->AddSeconds(86399);  // the whole day
    if (!dateOnly) {
        // The search starts at position 11, past the date and the T, because the hyphens within
        // the date would be taken for a sign. In "2024-03-05T10:00:00-08:00" it stops at position
        // 19.
        size_t zoneAt = v.find_first_of("+-Z", 11);
        if (zoneAt != std::string::npos) {
            auto given = OffsetSeconds(std::string_view(v).substr(zoneAt));
            if (!given) return status::BadDate(v, n.name());
            auto own = OffsetSeconds(info.utcOffset);
            // With the company at -08:00 and a bound given in Z, own is -28800 and given is 0, so
            // 18:00 becomes 10:00 local time. When the company's offset cannot be read, the time
            // stays as given.
            if (own && *given != *own) *d = d->AddSeconds(*own - *given);
        }
    }
    out = d->ToIsoDateTime();
    return std::nullopt;
}

// Account types of the AccountTypeFilter groups.
std::vector<std::string> AccountTypesOf(std::string_view group) {
    static const std::vector<std::string> current = {"Bank", "AccountsReceivable",
                                                     "OtherCurrentAsset"};
    static const std::vector<std::string> assets = {
        "Bank", "AccountsReceivable", "OtherCurrentAsset", "FixedAsset", "OtherAsset"};
    static const std::vector<std::string> liabilities = {
        "AccountsPayable", "CreditCard", "OtherCurrentLiability", "LongTermLiability"};
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<std::string> expenses = {"Expense", "OtherExpense", "CostOfGoodsSold"};
    const std::vector<std::string> income = {"Income", "OtherIncome"};
    if (group == "AllowedFor1099") return expenses;
    if (group == "APAndSalesTax") return {"AccountsPayable", "OtherCurrentLiability"};
    if (group == "APOrCreditCard") return {"AccountsPayable", "CreditCard"};
    if (group == "ARAndAP") return {"AccountsReceivable", "AccountsPayable"};
    if (group == "Asset") return assets;
    // Five asset types, four liability types and Equity make ten names. They end up in the
    // "subtype IN" list of AccountFilter, so they have to be spelled as the subtypes of the stored
    // accounts.
    if (group == "BalanceSheet") return join({assets, liabilities, {"Equity"}});
    if (group == "BankAndARAndAPAndUF")
        return {"Bank", "AccountsReceivable", "AccountsPayable", "OtherCurrentAsset"};
    if (group == "BankAndUF") return {"Bank", "OtherCurrentAsset"};
    if (group == "CostOfSales") return {"CostOfGoodsSold"};
    if (group == "CurrentAsset") return current;
    if (group == "CurrentAssetAndExpense") return join({current, expenses});
    if (group == "CurrentLiability")
        return {"AccountsPayable", "CreditCard", "OtherCurrentLiability"};
    if (group == "EquityAndIncomeAndExpense") return join({{"Equity"}, income, expenses});
    if (group == "ExpenseAndOtherExpense") return {"Expense", "OtherExpense"};
    if (group == "IncomeAndExpense") return join({income, expenses});
    if (group == "IncomeAndOtherIncome") return income;
    if (group == "Liability") return liabilities;
    if (group == "LiabilityAndEquity") return join({liabilities, {"Equity"}});
    if (group == "OrdinaryExpense") return {"Expense"};
    if (group == "OrdinaryIncome") return {"Income"};
    if (group == "OrdinaryIncomeAndCOGS") return {"Income", "CostOfGoodsSold"};
    if (group == "OrdinaryIncomeAndExpense") return {"Income", "Expense", "CostOfGoodsSold"};
    if (group == "OtherIncomeOrExpense") return {"OtherIncome", "OtherExpense"};
    return {std::string(group)};  // the single types keep their own names
}

// Item kinds of the ItemTypeFilter values.
std::vector<std::string> ItemKindsOf(std::string_view type) {
    if (type == "AllExceptFixedAsset") {
        std::vector<std::string> out;
        for (const auto& k : ItemKinds()) {
            if (k != "ItemFixedAsset") out.push_back(k);
        }
        return out;
    }
    if (type == "Assembly") return {"ItemInventoryAssembly"};
    if (type == "Discount") return {"ItemDiscount"};
    if (type == "FixedAsset") return {"ItemFixedAsset"};
    if (type == "Inventory") return {"ItemInventory"};
    if (type == "InventoryAndAssembly") return {"ItemInventory", "ItemInventoryAssembly"};
    if (type == "NonInventory") return {"ItemNonInventory"};
    if (type == "OtherCharge") return {"ItemOtherCharge"};
    if (type == "Payment") return {"ItemPayment"};
    if (type == "Sales")
        return {"ItemService",           "ItemNonInventory", "ItemOtherCharge", "ItemInventory",
                "ItemInventoryAssembly", "ItemDiscount",     "ItemGroup",       "ItemSubtotal"};
    if (type == "SalesTax") return {"ItemSalesTax", "ItemSalesTaxGroup"};
    if (type == "Service") return {"ItemService"};
    // An unknown type adds no kinds; InList then turns the empty list into one that matches no
    // row.
    return {};
}

// True when `xml` holds a reference "<refName><ListID>id</ListID>" to one of `ids`
// (records are stored with ListID first in every reference).
bool HasRef(std::string_view xml, std::string_view refName, const std::set<std::string>& ids) {
    // A plain text search that finds the reference at any depth, so one inside a line counts as
    // well. The leading "<" keeps a longer element name that merely ends in refName from matching.
    std::string open = "<" + std::string(refName) + "><ListID>";
    size_t pos = 0;
    while ((pos = xml.find(open, pos)) != std::string_view::npos) {
        pos += open.size();
        size_t end = xml.find('<', pos);
        // Text that breaks off inside the id ends the search, as no complete id can follow.
        if (end == std::string_view::npos) return false;
        // A reference to some other id is not the end: the loop goes on to the next one, so a
        // record with several lines matches when one of them names a wanted id.
        if (ids.count(std::string(xml.substr(pos, end - pos)))) return true;
    }
    return false;
}

// Numeric comparison when both texts are whole numbers, else case-insensitive text.
int CompareRef(std::string_view a, std::string_view b) {
    // As numbers "9" comes before "10". As soon as one side is not a whole number both are
    // compared as text, where "A10" comes before "A9".
    auto na = ParseInt(a), nb = ParseInt(b);
    if (na && nb) return *na < *nb ? -1 : *na > *nb ? 1 : 0;
    return text::CompareNoCase(a, b);
}

// One request being answered.
class Request {
  public:
    Request(CompanyStore& store, const pugi::xml_node& node, const qbxml::Element& def,
            const QueryTarget& target, std::string fileMode)
        : store_(store),
          info_(store.info()),
          node_(node),
          def_(def),
          target_(target),
          fileMode_(std::move(fileMode)) {
        head_.name = std::string(node.name());
        // Swaps the last two letters, "CustomerQueryRq" to "CustomerQueryRs". The name has to be
        // at least two characters long, which holds because Answer creates a Request only for
        // names that TargetOfQuery accepted.
        head_.name.replace(head_.name.size() - 2, 2, "Rs");
        head_.requestId = node.attribute("requestID").value();
        // A missing attribute reads as empty text, and the comparisons in Answer treat that as not
        // asked for.
        metaData_ = node.attribute("metaData").value();
        iterator_ = node.attribute("iterator").value();
        iteratorId_ = node.attribute("iteratorID").value();
    }

    // Answers with an error status and no records.
    Status Fail(const Status& s, std::string& out) {
        head_.status = s;
        OpenResponse(out, head_, true);
        return s;
    }

    ResponseHead& head() { return head_; }
    const std::string& metaData() const { return metaData_; }
    const std::string& iterator() const { return iterator_; }
    const std::string& iteratorId() const { return iteratorId_; }
    const pugi::xml_node& node() const { return node_; }
    const QueryTarget& target() const { return target_; }
    const CompanyInfo& info() const { return info_; }
    CompanyStore& store() { return store_; }
    const std::string& fileMode() const { return fileMode_; }

    // Asks the definition, not the request at hand: true means the element is allowed, whether or
    // not it was sent.
    bool Supports(std::string_view element) const { return def_.Child(element) != nullptr; }

    OutputOptions Output() const {
        OutputOptions o;
        // An absent or unreadable flag counts as false.
        auto flag = [&](const char* name) {
            pugi::xml_node n = node_.child(name);
            return n ? ParseBool(n.child_value()).value_or(false) : false;
        };
        // Where a request offers the flag, lines are left out unless it is set to true. Where it
        // does not, dropLines stays false and records keep their lines. The component flag below
        // works on the same field.
        if (Supports("IncludeLineItems")) o.dropLines = !flag("IncludeLineItems");
        if (Supports("IncludeComponentLineItems")) o.dropLines = !flag("IncludeComponentLineItems");
        if (Supports("IncludeLinkedTxns")) o.dropLinked = !flag("IncludeLinkedTxns");
        // Without an OwnerID the set stays empty, and OwnerAllowed then drops every data
        // extension.
        for (pugi::xml_node n : node_.children("OwnerID")) o.owners.insert(Lower(Value(n)));
        for (pugi::xml_node n : node_.children("IncludeRetElement")) {
            o.retElements.insert(Value(n));
        }
        return o;
    }

    // Nothing for an absent and for an unreadable value alike; both mean no limit to the callers.
    std::optional<long long> MaxReturned() const {
        pugi::xml_node n = node_.child("MaxReturned");
        if (!n) return std::nullopt;
        return ParseInt(n.child_value());
    }

    // Parses the filters into `sel`; an error status when a value is bad.
    std::optional<Status> BuildSelection(Selection& sel);

    // Ids and names asked for by value, when the request names them.
    bool ByValue(std::string& element, std::vector<std::string>& values) const {
        // The first supported element that has values wins and the others are not read. Values
        // keep the order of the request, repeats included; Answer removes repeated rows later. A
        // request answered this way does not go through BuildSelection, so its other filters are
        // not applied.
        for (const char* name : {"ListID", "FullName", "TxnID"}) {
            if (!Supports(name)) continue;
            for (pugi::xml_node n : node_.children(name)) values.push_back(Value(n));
            if (!values.empty()) {
                element = name;
                return true;
            }
        }
        return false;
    }

  private:
    std::optional<Status> DateTimeBound(const pugi::xml_node& n, bool isTo, std::string& out);
    std::optional<Status> DateBound(const pugi::xml_node& n, std::string& out);
    std::optional<Status> ModifiedRange(const pugi::xml_node& fromNode,
                                        const pugi::xml_node& toNode,
                                        const pugi::xml_node& macroNode, Selection& sel);
    std::optional<Status> TxnDateRange(const pugi::xml_node& filter, Selection& sel);
    // Resolves a reference filter (ListID / FullName / ...WithChildren) among `kinds` to
    // ids; 3000 for a malformed id, 3120 for an object that does not exist.
    std::optional<Status> ResolveRefs(const pugi::xml_node& filter,
                                      const std::vector<std::string>& kinds,
                                      std::set<std::string>& ids);
    std::optional<Status> NameLike(const pugi::xml_node& filter, const char* column,
                                   const char* valueElement, Selection& sel);
    // The filters of BuildSelection: each reads one request element into `sel`.
    std::optional<Status> ModifiedDateFilter(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> NameFilter(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> NameRangeFilter(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> RefNumbers(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> RefNumberFilter(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> RefNumberRangeFilter(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> EntityFilter(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> AccountFilter(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> AccountType(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> ClassFilter(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> ItemFilter(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> ItemRef(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> CurrencyFilter(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> TotalBalanceFilter(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> PaidStatus(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> DoneOrPendingStatus(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> PaymentMethodType(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> TransactionTypeFilter(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> PostingStatusFilter(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> ItemTypeFilter(const pugi::xml_node& c, Selection& sel);
    std::optional<Status> ItemSiteFilter(const pugi::xml_node& c, Selection& sel);

    CompanyStore& store_;
    const CompanyInfo& info_;
    // A handle into the request document, which must stay alive as long as this object.
    pugi::xml_node node_;
    const qbxml::Element& def_;
    const QueryTarget& target_;
    std::string fileMode_;
    ResponseHead head_;
    std::string metaData_, iterator_, iteratorId_;
};

std::optional<Status> Request::DateTimeBound(const pugi::xml_node& n, bool isTo, std::string& out) {
    return ReadDateTimeBound(n, isTo, info_, out);
}

std::optional<Status> Request::DateBound(const pugi::xml_node& n, std::string& out) {
    std::string v = Value(n);
    auto d = com::OleDate::ParseIso(v);
    if (!d) return status::BadDate(v, n.name());
    // Any time of day is cut off, leaving the date text that is compared with txn_date.
    out = d->ToIsoDate();
    return std::nullopt;
}

// Serves both the filter elements that wrap the bounds and the bare From and To elements of list
// queries. Null nodes are allowed for each argument, and an absent bound adds no condition.
std::optional<Status> Request::ModifiedRange(const pugi::xml_node& fromNode,
                                             const pugi::xml_node& toNode,
                                             const pugi::xml_node& macroNode, Selection& sel) {
    std::string from, to;
    if (fromNode) {
        if (auto s = DateTimeBound(fromNode, false, from)) return s;
    }
    if (toNode) {
        if (auto s = DateTimeBound(toNode, true, to)) return s;
    }
    if (macroNode) {
        auto r = ExpandDateMacro(Value(macroNode), store_.Now(), info_.firstMonthFiscalYear);
        if (!r) return status::BadDate(Value(macroNode), "DateMacro");
        // A macro takes precedence over bounds given beside it. "All" has neither bound set, so it
        // overrides nothing and adds no limit.
        if (r->from.IsSet()) from = r->from.ToIsoDateTime();
        // The macro's last day is given at midnight; the added 86399 seconds extend it to
        // 23:59:59, as for a plain "to" date.
        if (r->to.IsSet()) to = r->to.AddSeconds(86399).ToIsoDateTime();
    }
    // Comparing as text is enough, since both are in the same ISO form with the year first. Equal
    // bounds are allowed and select that one second.
    if (!from.empty() && !to.empty() && from > to) return status::BadDateRange();
    if (!from.empty()) {
        sel.Add("time_modified >= ?");
        sel.params.emplace_back(from);
    }
    if (!to.empty()) {
        sel.Add("time_modified <= ?");
        sel.params.emplace_back(to);
    }
    return std::nullopt;
}

// Bounds are whole days here, and both ends are included.
std::optional<Status> Request::TxnDateRange(const pugi::xml_node& filter, Selection& sel) {
    std::string from, to;
    for (pugi::xml_node c : filter.children()) {
        std::string_view name = c.name();
        // Matched by prefix, so the same handler serves request forms whose bounds carry different
        // full names.
        if (name.substr(0, 4) == "From") {
            if (auto s = DateBound(c, from)) return s;
        } else if (name.substr(0, 2) == "To") {
            if (auto s = DateBound(c, to)) return s;
        } else if (name == "DateMacro") {
            auto r = ExpandDateMacro(Value(c), store_.Now(), info_.firstMonthFiscalYear);
            if (!r) return status::BadDate(Value(c), "DateMacro");
            if (r->from.IsSet()) from = r->from.ToIsoDate();
            if (r->to.IsSet()) to = r->to.ToIsoDate();
        }
    }
    // Checked after all children were read, because the bounds may come in either order.
    if (!from.empty() && !to.empty() && from > to) return status::BadDateRange();
    if (!from.empty()) {
        sel.Add("txn_date >= ?");
        sel.params.emplace_back(from);
    }
    if (!to.empty()) {
        sel.Add("txn_date <= ?");
        sel.params.emplace_back(to);
    }
    return std::nullopt;
}

// Each ListID or FullName child adds its matches to ids, so several references form a union. The
// first one that is malformed or not found ends the walk with its status, even when earlier ones
// were resolved.
std::optional<Status> Request::ResolveRefs(const pugi::xml_node& filter,
                                           const std::vector<std::string>& kinds,
                                           std::set<std::string>& ids) {
    for (pugi::xml_node c : filter.children()) {
        std::string_view name = c.name();
        std::string v = Value(c);
        // "WithChildren" has 12 characters. The length test keeps the subtraction from wrapping
        // around for shorter names.
        bool withChildren = name.size() > 12 && name.substr(name.size() - 12) == "WithChildren";
        std::string fullName;
        std::vector<Param> params;
        // The kinds' placeholders come first in the statement, so their values must be in params
        // before the id or the name is added.
        std::string where = "kind IN " + InList(kinds, params);
        if (name == "ListID" || name == "ListIDWithChildren") {
            if (!ValidObjectId(v)) return status::InvalidId(v, name);
            StoreStatement st(store_,
                              "SELECT id, name FROM records WHERE " + where + " AND id = ?");
            params.emplace_back(v);
            BindAll(st, params);
            if (!st.Step()) return status::ObjectNotFound(v);
            ids.insert(std::string(st.Text(0)));
            fullName = st.Text(1);
        } else if (name == "FullName" || name == "FullNameWithChildren") {
            StoreStatement st(store_,
                              "SELECT id, name FROM records WHERE " + where + " AND " + kNameMatch);
            // The name condition takes its values from NameMatchValues; the two belong together
            // and must agree on the number of placeholders.
            for (auto& value : NameMatchValues(v)) params.emplace_back(std::move(value));
            BindAll(st, params);
            bool any = false;
            // One name can belong to records of several kinds, such as a customer and a vendor, so
            // every match is taken.
            while (st.Step()) {
                any = true;
                ids.insert(std::string(st.Text(0)));
                fullName = st.Text(1);
            }
            if (!any) return status::ObjectNotFound(v);
        } else {
            continue;  // type filters are read by the caller
        }
        if (withChildren && !fullName.empty()) {
            std::vector<Param> p2;
            std::string w2 = "kind IN " + InList(kinds, p2);
            StoreStatement st(
                store_, "SELECT id FROM records WHERE " + w2 + " AND name LIKE ? ESCAPE '\\'");
            // Descendants carry the parent's full name and a colon in front of their own. The
            // pattern "A:%" finds both "A:B" and "A:B:C", but neither "A" itself, which is in ids
            // already, nor "AB".
            p2.emplace_back(LikeEscape(fullName) + ":%");
            BindAll(st, p2);
            while (st.Step()) ids.insert(std::string(st.Text(0)));
        }
    }
    return std::nullopt;
}

// The column name is pasted into the SQL, so it must be a fixed name from the calling handler; the
// text from the request is bound as a value.
std::optional<Status> Request::NameLike(const pugi::xml_node& filter, const char* column,
                                        const char* valueElement, Selection& sel) {
    std::string criterion = Value(filter.child("MatchCriterion"));
    std::string v = LikeEscape(Value(filter.child(valueElement)));
    // The value is escaped before the wildcards are added, so only those act as such: "50%" with
    // StartsWith gives "50\%%". A criterion other than StartsWith or EndsWith, or none, is treated
    // as "contains".
    std::string pattern = criterion == "StartsWith" ? v + "%"
                          : criterion == "EndsWith" ? "%" + v
                                                    : "%" + v + "%";
    sel.Add(std::string(column) + " LIKE ? ESCAPE '\\'");
    sel.params.emplace_back(pattern);
    return std::nullopt;
}

// --- filters: one handler per request element that narrows the selection -------------------

std::optional<Status> Request::ModifiedDateFilter(const pugi::xml_node& c, Selection& sel) {
    return ModifiedRange(c.child("FromModifiedDate"), c.child("ToModifiedDate"),
                         c.child("DateMacro"), sel);
}

std::optional<Status> Request::NameFilter(const pugi::xml_node& c, Selection& sel) {
    return NameLike(c, "name", "Name", sel);
}

// Both bounds are included and case is ignored. ToName "C" does not reach "Carl", because the
// longer text sorts after "C".
std::optional<Status> Request::NameRangeFilter(const pugi::xml_node& c, Selection& sel) {
    if (c.child("FromName")) {
        sel.Add("name >= ? COLLATE NOCASE");
        sel.params.emplace_back(Value(c.child("FromName")));
    }
    if (c.child("ToName")) {
        sel.Add("name <= ? COLLATE NOCASE");
        sel.params.emplace_back(Value(c.child("ToName")));
    }
    return std::nullopt;
}

// BuildSelection calls this for each repetition of the element. The first call collects all the
// values and the later ones return at once; separate conditions would be joined by AND, and no
// record could match two different numbers.
std::optional<Status> Request::RefNumbers(const pugi::xml_node& c, Selection& sel) {
    // All values of the repeated element at once.
    if (c != node_.child(c.name())) return std::nullopt;
    std::vector<std::string> refs;
    for (pugi::xml_node r : node_.children(c.name())) refs.push_back(Value(r));
    std::vector<Param> p;
    std::string list = InList(refs, p);
    // RefNumber is compared without regard to case, while its RefNumberCaseSensitive counterpart
    // goes without that collation.
    sel.Add(std::string("ref_number") +
            (std::string_view(c.name()) == "RefNumber" ? " COLLATE NOCASE" : "") + " IN " + list);
    sel.params.insert(sel.params.end(), p.begin(), p.end());
    return std::nullopt;
}

std::optional<Status> Request::RefNumberFilter(const pugi::xml_node& c, Selection& sel) {
    return NameLike(c, "ref_number", "RefNumber", sel);
}

std::optional<Status> Request::RefNumberRangeFilter(const pugi::xml_node& c, Selection& sel) {
    std::string from = Value(c.child("FromRefNumber"));
    std::string to = Value(c.child("ToRefNumber"));
    // The flags keep an absent bound apart from one that is present but empty.
    bool hasFrom = bool(c.child("FromRefNumber")), hasTo = bool(c.child("ToRefNumber"));
    // Rows without a reference number are dropped in SQL, so the comparison below sees real
    // values.
    sel.Add("ref_number IS NOT NULL");
    // Done outside SQL because CompareRef orders whole numbers by value, where a text comparison
    // would put "10" before "9". The bounds are captured by copy, as the filter runs in Collect
    // after this handler has returned.
    sel.post.push_back([=](const Candidate& r) {
        if (hasFrom && CompareRef(r.refNumber, from) < 0) return false;
        if (hasTo && CompareRef(r.refNumber, to) > 0) return false;
        return true;
    });
    return std::nullopt;
}

std::optional<Status> Request::EntityFilter(const pugi::xml_node& c, Selection& sel) {
    std::set<std::string> ids;
    if (auto s = ResolveRefs(c, EntityKinds(), ids)) return s;
    pugi::xml_node typeFilter = c.child("EntityTypeFilter");
    // A type filter becomes a subquery over the records of that kind, so the ids need not be
    // listed one by one.
    if (typeFilter) {
        sel.Add("entity_id IN (SELECT id FROM records WHERE kind = ?)");
        sel.params.emplace_back(Value(typeFilter));
    } else {
        std::vector<std::string> v(ids.begin(), ids.end());
        std::vector<Param> p;
        // A filter without any reference leaves the list empty, and InList then makes the
        // condition match nothing.
        sel.Add("entity_id IN " + InList(v, p));
        sel.params.insert(sel.params.end(), p.begin(), p.end());
    }
    return std::nullopt;
}

std::optional<Status> Request::AccountFilter(const pugi::xml_node& c, Selection& sel) {
    std::set<std::string> ids;
    if (auto s = ResolveRefs(c, {"Account"}, ids)) return s;
    pugi::xml_node typeFilter = c.child("AccountTypeFilter");
    if (typeFilter) {
        std::vector<Param> p;
        // One group name spreads to several account types. The kind is written into the SQL as a
        // literal, so the types are the only values to bind.
        std::string list = InList(AccountTypesOf(Value(typeFilter)), p);
        sel.Add(
            "account_id IN (SELECT id FROM records WHERE kind = 'Account' AND "
            "subtype IN " +
            list + ")");
        sel.params.insert(sel.params.end(), p.begin(), p.end());
    } else {
        std::vector<std::string> v(ids.begin(), ids.end());
        std::vector<Param> p;
        sel.Add("account_id IN " + InList(v, p));
        sel.params.insert(sel.params.end(), p.begin(), p.end());
    }
    return std::nullopt;
}

std::optional<Status> Request::AccountType(const pugi::xml_node& c, Selection& sel) {
    sel.Add("subtype = ?");
    sel.params.emplace_back(Value(c));
    return std::nullopt;
}

std::optional<Status> Request::ClassFilter(const pugi::xml_node& c, Selection& sel) {
    std::set<std::string> ids;
    if (auto s = ResolveRefs(c, {"Class"}, ids)) return s;
    // The class is looked for in the record's text, so this cannot be an SQL condition. One
    // matching reference anywhere in the record is enough. The ids are copied into the filter,
    // which outlives the local set.
    sel.post.push_back([ids](const Candidate& r) { return HasRef(r.xml, "ClassRef", ids); });
    return std::nullopt;
}

std::optional<Status> Request::ItemFilter(const pugi::xml_node& c, Selection& sel) {
    std::set<std::string> ids;
    if (auto s = ResolveRefs(c, ItemKinds(), ids)) return s;
    // Items of the asked-for type join those named directly, so an item passes when it meets
    // either.
    if (pugi::xml_node t = c.child("ItemTypeFilter")) {
        std::vector<Param> p;
        std::string list = InList(ItemKindsOf(Value(t)), p);
        StoreStatement st(store_, "SELECT id FROM records WHERE kind IN " + list);
        BindAll(st, p);
        while (st.Step()) ids.insert(std::string(st.Text(0)));
    }
    sel.post.push_back([ids](const Candidate& r) { return HasRef(r.xml, "ItemRef", ids); });
    return std::nullopt;
}

std::optional<Status> Request::ItemRef(const pugi::xml_node& c, Selection& sel) {
    std::set<std::string> ids;
    if (auto s = ResolveRefs(c, ItemKinds(), ids)) return s;
    sel.post.push_back([ids](const Candidate& r) { return HasRef(r.xml, "ItemRef", ids); });
    return std::nullopt;
}

std::optional<Status> Request::CurrencyFilter(const pugi::xml_node& c, Selection& sel) {
    std::set<std::string> ids;
    if (auto s = ResolveRefs(c, {"Currency"}, ids)) return s;
    std::string home = info_.edition == qbxml::Edition::Canada ? "Canadian Dollar" : "US Dollar";
    // A record in the home currency is recognised by having no CurrencyRef. Such records can match
    // only through this flag, not through the ids.
    bool homeAsked = false;
    for (pugi::xml_node f : c.children("FullName")) {
        if (EqualsNoCase(Value(f), home)) homeAsked = true;
    }
    // The home currency may be asked for by ListID too, so each resolved id is looked up and its
    // name compared.
    for (const auto& id : ids) {
        auto row = store_.FindRecord("Currency", id);
        if (row && EqualsNoCase(row->name, home)) homeAsked = true;
    }
    sel.post.push_back([ids, homeAsked](const Candidate& r) {
        // An Invoice without CurrencyRef passes when the US edition was asked for "US Dollar" and
        // fails when just another currency was named.
        if (r.xml.find("<CurrencyRef>") == std::string_view::npos) return homeAsked;
        return HasRef(r.xml, "CurrencyRef", ids);
    });
    return std::nullopt;
}

std::optional<Status> Request::TotalBalanceFilter(const pugi::xml_node& c, Selection& sel) {
    std::string op = Value(c.child("Operator"));
    double amount = ParseNumber(c.child("Amount").child_value()).value_or(0);
    sel.post.push_back([op, amount](const Candidate& r) {
        std::string t = ChildText(r.xml, "TotalBalance");
        // TotalBalance is preferred, and Balance stands in where a record has none. A record with
        // neither counts as 0, just as an unreadable amount in the filter does.
        if (t.empty()) t = ChildText(r.xml, "Balance");
        double v = ParseNumber(t).value_or(0);
        if (op == "LessThan") return v < amount;
        if (op == "LessThanEqual") return v <= amount;
        if (op == "Equal") return v == amount;
        if (op == "GreaterThan") return v > amount;
        // Reached for GreaterThanEqual, and for an operator that none of the tests above names.
        return v >= amount;
    });
    return std::nullopt;
}

std::optional<Status> Request::PaidStatus(const pugi::xml_node& c, Selection& sel) {
    std::string v = Value(c);
    if (v == "All" || v == "Either") return std::nullopt;
    // Two vocabularies meet here: PaidOnly and Closed ask for settled records, and any other value
    // that gets this far asks for open ones.
    bool wantPaid = v == "PaidOnly" || v == "Closed";
    sel.post.push_back([wantPaid](const Candidate& r) {
        std::string paid = ChildText(r.xml, "IsPaid");
        bool isPaid;
        // An explicit IsPaid decides when the record has one; the amounts are looked at only
        // without it.
        if (!paid.empty()) {
            isPaid = paid == "true";
        } else {
            double open = 0;
            for (const char* f : {"BalanceRemaining", "OpenAmount", "CreditRemaining"}) {
                std::string t = ChildText(r.xml, f);
                // If several of these fields are present the last in the list counts, so
                // CreditRemaining outranks the other two. A record with none of them keeps 0 and
                // is taken as paid.
                if (!t.empty()) open = ParseNumber(t).value_or(0);
            }
            isPaid = open == 0;
        }
        return isPaid == wantPaid;
    });
    return std::nullopt;
}

std::optional<Status> Request::DoneOrPendingStatus(const pugi::xml_node& c, Selection& sel) {
    std::string v = Value(c);
    if (v == "All") return std::nullopt;
    // DoneOnly and PendingOnly want the field to be true; the other values want the opposite, and
    // a record without the field meets that.
    bool want = v == "DoneOnly" || v == "PendingOnly";
    std::string field = std::string_view(c.name()) == "DoneStatus" ? "IsDone" : "IsPending";
    sel.post.push_back(
        [want, field](const Candidate& r) { return (ChildText(r.xml, field) == "true") == want; });
    return std::nullopt;
}

std::optional<Status> Request::PaymentMethodType(const pugi::xml_node& c, Selection& sel) {
    std::string v = Value(c);
    sel.post.push_back(
        [v](const Candidate& r) { return ChildText(r.xml, "PaymentMethodType") == v; });
    return std::nullopt;
}

// Narrows the list of kinds rather than adding a condition, so the statement in Collect names
// fewer kinds. The order of the kinds is kept.
std::optional<Status> Request::TransactionTypeFilter(const pugi::xml_node& c, Selection& sel) {
    std::set<std::string> kinds;
    for (pugi::xml_node t : c.children("TxnTypeFilter")) kinds.insert(Value(t));
    if (!kinds.count("All")) {
        std::vector<std::string> keep;
        for (const auto& k : sel.kinds) {
            if (kinds.count(k)) keep.push_back(k);
        }
        // May leave no kinds at all, in which case Collect answers with nothing and runs no SQL.
        sel.kinds = keep;
    }
    return std::nullopt;
}

std::optional<Status> Request::PostingStatusFilter(const pugi::xml_node& c, Selection& sel) {
    std::string v = Value(c);
    if (v == "Either") return std::nullopt;
    std::vector<std::string> keep;
    for (const auto& k : sel.kinds) {
        // For "Posting" the right side is false, so Invoice stays (false == false) and Estimate
        // goes (true == false).
        if (IsNonPostingKind(k) == (v == "NonPosting")) keep.push_back(k);
    }
    // Starts from the kinds that are left at this point, so together with TransactionTypeFilter it
    // gives the kinds both allow, whichever comes first.
    sel.kinds = keep;
    return std::nullopt;
}

std::optional<Status> Request::ItemTypeFilter(const pugi::xml_node& c, Selection& sel) {
    // Item sites: assemblies or inventory parts.
    std::string v = Value(c);
    sel.post.push_back([v](const Candidate& r) {
        // A site record that refers to an assembly item is taken as an assembly and any other as
        // an inventory part.
        bool assembly = r.xml.find("<ItemInventoryAssemblyRef>") != std::string_view::npos;
        if (v == "Assembly") return assembly;
        if (v == "Inventory") return !assembly;
        return true;
    });
    return std::nullopt;
}

std::optional<Status> Request::ItemSiteFilter(const pugi::xml_node& c, Selection& sel) {
    std::set<std::string> items, sites;
    if (pugi::xml_node f = c.child("ItemFilter")) {
        if (auto s = ResolveRefs(f, ItemKinds(), items)) return s;
    }
    if (pugi::xml_node f = c.child("SiteFilter")) {
        if (auto s = ResolveRefs(f, {"InventorySite"}, sites)) return s;
    }
    // Unlike the SQL lists, an empty set here means no restriction on that side, because either
    // part of the filter may be absent. When both are given, the record must match an item and a
    // site.
    sel.post.push_back([items, sites](const Candidate& r) {
        // The item may be referred to under either of two names, depending on whether it is a part
        // or an assembly.
        if (!items.empty() && !HasRef(r.xml, "ItemInventoryRef", items) &&
            !HasRef(r.xml, "ItemInventoryAssemblyRef", items)) {
            return false;
        }
        return sites.empty() || HasRef(r.xml, "InventorySiteRef", sites);
    });
    return std::nullopt;
}

std::optional<Status> Request::BuildSelection(Selection& sel) {
    // The request elements that narrow the selection, each with its handler. Elements not
    // named here shape the answer, not the selection (IncludeLineItems, IncludeLinkedTxns,
    // IncludeRetElement, OwnerID, MaxReturned, TransactionDetailLevelFilter), or are read
    // below (ActiveStatus, FromModifiedDate, ToModifiedDate).
    using Handler = std::optional<Status> (Request::*)(const pugi::xml_node&, Selection&);
    struct Filter {
        std::string_view element;
        Handler handler;
    };
    // Ties each element name to its handler; a further filter takes one row here and one member
    // function. Several names share a handler where list and transaction queries wrap the same
    // content differently.
    static constexpr Filter kFilters[] = {
        {"ModifiedDateRangeFilter", &Request::ModifiedDateFilter},
        {"TransactionModifiedDateRangeFilter", &Request::ModifiedDateFilter},
        {"TxnDateRangeFilter", &Request::TxnDateRange},
        {"TransactionDateRangeFilter", &Request::TxnDateRange},
        {"NameFilter", &Request::NameFilter},
        {"NameRangeFilter", &Request::NameRangeFilter},
        {"RefNumber", &Request::RefNumbers},
        {"RefNumberCaseSensitive", &Request::RefNumbers},
        {"RefNumberFilter", &Request::RefNumberFilter},
        {"RefNumberRangeFilter", &Request::RefNumberRangeFilter},
        {"EntityFilter", &Request::EntityFilter},
        {"TransactionEntityFilter", &Request::EntityFilter},
        {"TimeTrackingEntityFilter", &Request::EntityFilter},
        {"AccountFilter", &Request::AccountFilter},
        {"TransactionAccountFilter", &Request::AccountFilter},
        {"AccountType", &Request::AccountType},
        {"ClassFilter", &Request::ClassFilter},
        {"TransactionClassFilter", &Request::ClassFilter},
        {"ItemFilter", &Request::ItemFilter},
        {"TransactionItemFilter", &Request::ItemFilter},
        {"ItemRef", &Request::ItemRef},  // price levels that name the item
        {"CurrencyFilter", &Request::CurrencyFilter},
        {"TotalBalanceFilter", &Request::TotalBalanceFilter},
        {"PaidStatus", &Request::PaidStatus},
        {"TransactionPaidStatusFilter", &Request::PaidStatus},
        {"DoneStatus", &Request::DoneOrPendingStatus},
        {"PendingStatus", &Request::DoneOrPendingStatus},
        {"PaymentMethodType", &Request::PaymentMethodType},
        {"TransactionTypeFilter", &Request::TransactionTypeFilter},
        {"TransactionPostingStatusFilter", &Request::PostingStatusFilter},
        {"ItemTypeFilter", &Request::ItemTypeFilter},  // item sites
        {"ItemSiteFilter", &Request::ItemSiteFilter},
    };

    // Set before the filters run, since some of them remove kinds from this list.
    sel.kinds = target_.kinds;
    // The first kind stands for all of them here.
    bool txn = target_.family == QueryFamily::Transaction ||
               (!sel.kinds.empty() && IsTxnKind(info_.edition, sel.kinds.front()));
    sel.listOrder = !txn;

    // Active status (lists): ActiveOnly by default where the request offers the filter.
    if (Supports("ActiveStatus")) {
        // An absent element reads as empty and so means ActiveOnly. "All" matches neither branch
        // and adds no condition.
        std::string a = Value(node_.child("ActiveStatus"));
        if (a.empty() || a == "ActiveOnly")
            sel.Add("is_active = 1");
        else if (a == "InactiveOnly")
            sel.Add("is_active = 0");
    }

    // Goes through the children in the order of the request, and the first bad value ends it. The
    // order does not change the outcome of the SQL, as each handler adds its condition and values
    // in step.
    for (pugi::xml_node c : node_.children()) {
        std::string_view name = c.name();
        auto filter = std::find_if(std::begin(kFilters), std::end(kFilters),
                                   [&](const Filter& f) { return f.element == name; });
        if (filter == std::end(kFilters)) continue;
        if (auto s = (this->*filter->handler)(c, sel)) return s;
    }
    // These two are separate children that form one range, so they are read together after the
    // loop; otherwise the check that from is not after to would lack one of its ends.
    pugi::xml_node from = node_.child("FromModifiedDate"), to = node_.child("ToModifiedDate");
    if (from || to) {
        if (auto s = ModifiedRange(from, to, pugi::xml_node(), sel)) return s;
    }
    return std::nullopt;
}

// Runs the selection: the matching rows' seq numbers in answer order.
std::vector<int64_t> Collect(CompanyStore& store, const Selection& sel) {
    std::vector<int64_t> seqs;
    // A type or posting filter can leave no kinds; nothing can match then.
    if (sel.kinds.empty()) return seqs;
    std::vector<Param> params;
    // Without filters of their own the rows are only counted and ordered here: seq alone lets
    // the kind's index answer without reading each row.
    std::string sql =
        sel.post.empty() ? "SELECT seq, NULL, NULL, NULL" : "SELECT seq, kind, ref_number, xml";
    sql += " FROM records WHERE kind IN " + InList(sel.kinds, params);
    for (const auto& c : sel.conds) sql += " AND (" + c + ")";
    // The kinds' placeholders stand first in the SQL, so the values of the conditions have to
    // follow them here.
    params.insert(params.end(), sel.params.begin(), sel.params.end());
    // Names can repeat across kinds, so seq breaks ties and keeps the order the same from one run
    // to the next.
    sql += sel.listOrder ? " ORDER BY name COLLATE NOCASE, seq" : " ORDER BY seq";
    StoreStatement st(store, sql);
    BindAll(st, params);
    while (st.Step()) {
        if (!sel.post.empty()) {
            // Valid until the next Step, which is enough because the filters finish with the row
            // before that. Without post filters these columns are NULL and are not read.
            Candidate c{st.Text(1), st.Text(2), st.Text(3)};
            bool keep = true;
            // All filters must accept the row; the first refusal ends the checks.
            for (const auto& f : sel.post) {
                if (!f(c)) {
                    keep = false;
                    break;
                }
            }
            if (!keep) continue;
        }
        seqs.push_back(st.Int(0));
    }
    return seqs;
}

// 256 shifted by 20 bits is 268,435,456 bytes. It caps the guess in Render, so that one large
// first record followed by many rows does not ask for far more room than the answer needs.
constexpr size_t kMaxRenderReserve = size_t(256) << 20;

// Appends the records of `seqs` (those still in the store) as the family answers them;
// returns how many were written.
int64_t Render(CompanyStore& store, QueryFamily family, const std::vector<int64_t>& seqs,
               size_t begin, size_t end, const OutputOptions& opt, std::string& out) {
    // Summaries are put together from columns, whereas the other families have their finished
    // record text in the store.
    const bool summaries = family == QueryFamily::Transaction;
    // Only the columns the family answers with: a transaction's whole text is not read to
    // answer with its summary, nor a summary read with the whole text.
    StoreStatement st(store, summaries ? "SELECT kind, id, summary_xml, time_created, "
                                         "time_modified FROM records WHERE seq = ?"
                                       : "SELECT xml, parts FROM records WHERE seq = ?");
    const CompanyInfo& info = store.info();
    int64_t written = 0;
    std::string summary;
    // The output already holds the start tag and perhaps earlier responses, so the size of the
    // first record is measured from here.
    const size_t startSize = out.size();
    for (size_t i = begin; i < end; ++i) {
        // One statement serves all the rows, and it has to be reset before it takes the next seq.
        st.Reset();
        st.Bind(1, seqs[i]);
        if (!st.Step()) continue;  // removed since the iterator started
        if (summaries) {
            // Clearing keeps the string's memory, so the summaries share one buffer.
            summary.clear();
            summary += "<TransactionRet><TxnType>";
            summary += st.Text(0);
            summary += "</TxnType><TxnID>";
            summary += st.Text(1);
            summary += "</TxnID><TimeCreated>";
            summary += AnswerTime(st.Text(3), info);
            summary += "</TimeCreated><TimeModified>";
            summary += AnswerTime(st.Text(4), info);
            summary += "</TimeModified>";
            summary += st.Text(2);
            summary += "</TransactionRet>";
            // A parts value of 0 says that there are no lines, links or data extensions to drop,
            // so a summary is copied whole unless IncludeRetElement names fields.
            AppendRecord(out, summary, 0, opt);
        } else {
            AppendRecord(out, st.Text(0), int(st.Int(1)), opt);
        }
        ++written;
        // Done once, and not for the last row, after which nothing follows. With a first record of
        // 2,000 bytes and 1,000 rows to go, room for 2,000,000 more bytes is set aside.
        if (written == 1 && end - i > 1) {
            // A whole table can answer with many megabytes: room for the rest at the first
            // record's size, so that the text is not copied to a new place at every doubling.
            // Room never written costs no memory.
            const size_t each = out.size() - startSize;
            out.reserve(out.size() + std::min<size_t>(each * (end - i - 1), kMaxRenderReserve));
        }
    }
    return written;
}

// Appends a response with records: its start tag, what `render` appends (it returns how
// many records), and its end tag. The start tag is written first, as `describe` sets the
// head for `expected` records, so that the records are written in place rather than
// gathered apart and copied; when another number was written (records removed since an
// iterator started) the start tag is written again for that number.
template <class Describe, class RenderTo>
int64_t AppendResponse(std::string& out, ResponseHead& head, int64_t expected, Describe describe,
                       RenderTo render) {
    const size_t mark = out.size();
    describe(expected);
    OpenResponse(out, head, expected == 0);
    const size_t headEnd = out.size();
    // For 0 expected records the tag is already self-closed, so nothing may be rendered after it.
    const int64_t written = expected ? render(out) : 0;
    if (written != expected) {
        describe(written);
        std::string again;
        OpenResponse(again, head, written == 0);
        // With 5 expected and 3 written, the tag is replaced in place and the records after it
        // move by the difference in length. With 0 written the new tag closes itself, which is
        // right because no text follows it.
        out.replace(mark, headEnd - mark, again);
    }
    // Matches the form of the start tag: with no records written it closed itself, so an end tag
    // would be one too many.
    if (written) CloseResponse(out, head);
    return written;
}

}  // namespace

// ---------------------------------------------------------------------------------------

QueryProcessor::QueryProcessor(CompanyStore& store, std::string fileMode)
    : store_(store), fileMode_(std::move(fileMode)) {}

void QueryProcessor::KeepIterator(const std::string& id, const std::string& request,
                                  std::vector<int64_t> seqs, size_t pos) {
    // Makes room by dropping the iterators that were started first. The map and the order list
    // have to hold the same ids, so whoever removes an id from one must remove it from the other.
    while (iterators_.size() >= kMaxIterators && !iteratorOrder_.empty()) {
        iterators_.erase(iteratorOrder_.front());
        iteratorOrder_.pop_front();
    }
    // The position is the index of the next seq to answer, not the number of records actually
    // written.
    iterators_[id] = Iterator{request, std::move(seqs), pos};
    iteratorOrder_.push_back(id);
}

// Returns the status that it also wrote into the response. A request name that neither edition
// knows is the exception: it raises an SDK error and writes no response.
Status QueryProcessor::Answer(const pugi::xml_node& node, std::string& out) {
    std::string name = node.name();
    const qbxml::Edition edition = store_.info().edition;
    const qbxml::Edition other =
        edition == qbxml::Edition::US ? qbxml::Edition::Canada : qbxml::Edition::US;
    std::string rsName = name.size() > 2 ? name.substr(0, name.size() - 2) + "Rs" : name + "Rs";

    // For errors found before a Request can be built, as that needs both the definition and the
    // target. It writes the same self-closed form as Request::Fail.
    auto failEarly = [&](const Status& s) {
        ResponseHead h;
        h.name = rsName;
        h.requestId = node.attribute("requestID").value();
        h.status = s;
        OpenResponse(out, h, true);
        return s;
    };

    const qbxml::Element* def = qbxml::Request(edition, name);
    if (!def) {
        // A request that just the other edition knows gets a regular response with an error
        // status. A name unknown to both is treated as a fault in the XML and raised below.
        if (qbxml::Request(other, name)) return failEarly(status::NotAvailable(name));
        RaiseSdkError(sdk::kParseError,
                      "QuickBooks found an error when parsing the provided XML text stream: \"" +
                          name + "\" is not a request.");
    }
    if (auto missing = ValidateRequest(*def, node)) return failEarly(*missing);
    // Reports go to their own code before the target is looked up, since TargetOfQuery covers
    // stored records and not reports.
    if (IsReportQuery(name)) return AnswerReportQuery(store_, node, out);

    QueryTarget target = TargetOfQuery(edition, name);
    if (target.family == QueryFamily::Unsupported) return failEarly(status::NotAvailable(name));

    Request req(store_, node, *def, target, fileMode_);
    // Spans both the selection and the rendering. Each return below this point commits first, and
    // a new way out has to do the same.
    CompanyStore::Transaction tx(store_, false);
    const CompanyInfo& info = store_.info();
    OutputOptions opt = req.Output();

    // Single records built from the company's facts.
    if (target.family == QueryFamily::Host || target.family == QueryFamily::Preferences) {
        std::string rec;
        if (target.family == QueryFamily::Host) {
            XmlNode host("HostRet");
            host.Add("ProductName", info.productName);
            host.Add("MajorVersion", std::to_string(info.majorVersion));
            host.Add("MinorVersion", std::to_string(info.minorVersion));
            host.Add("Country", info.country);
            for (const auto& v : info.versions) host.Add("SupportedQBXMLVersion", v);
            host.Add("IsAutomaticLogin", "false");
            host.Add("QBFileMode", fileMode_);
            const qbxml::Element* hdef = qbxml::Record(edition, "HostRet");
            // Rendered by the schema's record definition when the edition has one, and in plain
            // form otherwise.
            rec = hdef ? RenderRecord(host, *hdef) : RenderPlain(host);
        } else {
            rec = info.preferencesXml;
        }
        req.head().status = status::Ok();
        OpenResponse(out, req.head(), false);
        // This record was not read from the records table with its parts column, so the bits are
        // worked out from the text. IncludeRetElement and OwnerID then apply to it as to stored
        // records.
        AppendRecord(out, rec, ComputeParts(rec), opt);
        CloseResponse(out, req.head());
        tx.Commit();
        return req.head().status;
    }

    if (target.family == QueryFamily::ListDeleted || target.family == QueryFamily::TxnDeleted) {
        bool isTxn = target.family == QueryFamily::TxnDeleted;
        const char* typeElement = isTxn ? "TxnDelType" : "ListDelType";
        std::vector<std::string> kinds;
        // The element may repeat and the kinds form a list. With no type given the list is empty
        // and no entry matches.
        for (pugi::xml_node t : node.children(typeElement)) kinds.push_back(Value(t));
        std::vector<Param> params;
        std::string sql =
            "SELECT kind, id, name, time_created, time_deleted FROM deleted "
            "WHERE is_txn = ? AND kind IN ";
        // Bound to the first question mark, ahead of the kinds, so it has to be added before
        // InList runs.
        params.emplace_back(int64_t(isTxn ? 1 : 0));
        sql += InList(kinds, params);
        if (pugi::xml_node f = node.child("DeletedDateRangeFilter")) {
            std::string from, to;
            for (pugi::xml_node c : f.children()) {
                bool isFrom = std::string_view(c.name()) == "FromDeletedDate";
                // Every child except FromDeletedDate is read as the upper bound, where a date
                // alone reaches to the end of its day.
                if (auto bad = ReadDateTimeBound(c, !isFrom, info, isFrom ? from : to)) {
                    tx.Commit();
                    return req.Fail(*bad, out);
                }
            }
            if (!from.empty() && !to.empty() && from > to) {
                tx.Commit();
                return req.Fail(status::BadDateRange(), out);
            }
            // The comma operator puts both steps under the one condition, so the SQL text and its
            // parameter are added together or not at all.
            if (!from.empty()) sql += " AND time_deleted >= ?", params.emplace_back(from);
            if (!to.empty()) sql += " AND time_deleted <= ?", params.emplace_back(to);
        }
        sql += " ORDER BY time_deleted, seq";
        StoreStatement st(store_, sql);
        BindAll(st, params);
        // Gathered apart from the output because the start tag carries the status and the count,
        // which are known only after the last row.
        std::string body;
        int64_t count = 0;
        std::string rec;
        while (st.Step()) {
            rec.clear();
            rec += isTxn ? "<TxnDeletedRet><TxnDelType>" : "<ListDeletedRet><ListDelType>";
            // These columns hold plain text and have to be escaped here, unlike the record
            // columns, which already hold XML.
            AppendEscaped(rec, st.Text(0));
            rec += isTxn ? "</TxnDelType><TxnID>" : "</ListDelType><ListID>";
            AppendEscaped(rec, st.Text(1));
            rec += isTxn ? "</TxnID><TimeCreated>" : "</ListID><TimeCreated>";
            rec += AnswerTime(st.Text(3), info);
            rec += "</TimeCreated><TimeDeleted>";
            rec += AnswerTime(st.Text(4), info);
            rec += "</TimeDeleted>";
            // The same column holds a reference number for transactions and a full name for list
            // entries. When it is empty the element is left out.
            if (!st.Text(2).empty()) {
                rec += isTxn ? "<RefNumber>" : "<FullName>";
                AppendEscaped(rec, st.Text(2));
                rec += isTxn ? "</RefNumber>" : "</FullName>";
            }
            rec += isTxn ? "</TxnDeletedRet>" : "</ListDeletedRet>";
            AppendRecord(body, rec, 0, opt);
            ++count;
        }
        tx.Commit();
        req.head().status = count ? status::Ok() : status::NoMatch();
        if (req.metaData() == "MetaDataOnly" || req.metaData() == "MetaDataAndResponseData") {
            req.head().retCount = count;
        }
        // Three cases: records with both tags, no match with a self-closed tag, and MetaDataOnly,
        // which is self-closed too even though the count may be above 0.
        bool withRecords = count && req.metaData() != "MetaDataOnly";
        OpenResponse(out, req.head(), !withRecords);
        if (withRecords) {
            out += body;
            CloseResponse(out, req.head());
        }
        return req.head().status;
    }

    // Iterator continuation and stop.
    if (req.iterator() == "Continue" || req.iterator() == "Stop") {
        auto it = iterators_.find(req.iteratorId());
        // An iterator can be continued only by the request name that started it. An id that was
        // finished, stopped or pushed out by newer ones gets the same answer as one that never
        // existed.
        if (it == iterators_.end() || it->second.request != name) {
            tx.Commit();
            return req.Fail(status::InvalidIterator(req.iteratorId()), out);
        }
        if (req.iterator() == "Stop") {
            iterators_.erase(it);
            // Removed from the order list as well, so that KeepIterator does not later count or
            // evict an id that is gone.
            iteratorOrder_.erase(
                std::remove(iteratorOrder_.begin(), iteratorOrder_.end(), req.iteratorId()),
                iteratorOrder_.end());
            tx.Commit();
            req.head().status = status::Ok();
            OpenResponse(out, req.head(), true);
            return req.head().status;
        }
        // The rows were fixed when the iterator started, so filters in the continuing request have
        // no effect. The output options and MaxReturned, in contrast, are read from the present
        // request.
        Iterator& itr = it->second;
        const size_t from = itr.pos;
        // With 250 rows, 100 of them answered and MaxReturned 100, n is 100 and 50 remain. Without
        // MaxReturned everything left is answered.
        const size_t n =
            std::min<size_t>(itr.seqs.size() - from,
                             size_t(req.MaxReturned().value_or(int64_t(itr.seqs.size() - from))));
        const int64_t remaining = int64_t(itr.seqs.size() - from - n);
        req.head().remaining = remaining;
        req.head().iteratorId = req.iteratorId();
        // Called with the expected number first, and again if fewer records turn out to exist, so
        // it must set the whole state that depends on the count.
        auto describe = [&](int64_t written) {
            req.head().status = written ? status::Ok() : status::NoMatch();
            if (!req.metaData().empty() && req.metaData() != "NoMetaData") {
                req.head().retCount = written;
            }
        };
        auto render = [&](std::string& to) {
            return Render(store_, target.family, itr.seqs, from, from + n, opt, to);
        };
        if (req.metaData() == "MetaDataOnly") {
            // The records are rendered just to be counted, and the text is thrown away. The
            // position still moves on below, so this batch is used up like any other.
            std::string unused;
            describe(render(unused));  // counts the records still there
            OpenResponse(out, req.head(), true);
        } else {
            AppendResponse(out, req.head(), int64_t(n), describe, render);
        }
        // Moves by the rows taken, not by the records written; rows that were removed meanwhile
        // have used up their places.
        itr.pos += n;
        if (remaining == 0) {
            // The last batch ends the iterator, and another Continue with its id fails. The
            // reference itr is invalid after the erase, so it must not be used below.
            iterators_.erase(it);
            iteratorOrder_.erase(
                std::remove(iteratorOrder_.begin(), iteratorOrder_.end(), req.iteratorId()),
                iteratorOrder_.end());
        }
        tx.Commit();
        return req.head().status;
    }

    // Selection.
    std::vector<int64_t> seqs;
    // Holds the status for a value that was not found while others may still be answered.
    std::optional<Status> warning;
    std::string byElement;
    std::vector<std::string> values;
    if (target.family == QueryFamily::Company) {
        StoreStatement st(store_, "SELECT seq FROM records WHERE kind = 'Company'");
        while (st.Step()) seqs.push_back(st.Int(0));
    } else if (target.family == QueryFamily::DataExtDef) {
        std::vector<Param> params;
        std::string sql = "SELECT seq, xml FROM records WHERE kind = 'DataExtDef'";
        std::vector<std::string> owners;
        for (pugi::xml_node o : node.children("OwnerID")) owners.push_back(Value(o));
        // The subtype of a definition is compared with the owner ids, without regard to case.
        // Without an OwnerID all definitions are taken.
        if (!owners.empty()) sql += " AND subtype COLLATE NOCASE IN " + InList(owners, params);
        sql += " ORDER BY seq";
        std::set<std::string> assign;
        for (pugi::xml_node a : node.children("AssignToObject")) assign.insert(Value(a));
        StoreStatement st(store_, sql);
        BindAll(st, params);
        while (st.Step()) {
            if (!assign.empty()) {
                bool any = false;
                // A definition can be assigned to several objects; one that the request names is
                // enough to keep it.
                ForEachChild(st.Text(1), [&](const ChildElement& c) {
                    if (c.name == "AssignToObject" && assign.count(LeafText(c.text))) any = true;
                });
                if (!any) continue;
            }
            seqs.push_back(st.Int(0));
        }
        opt.owners.clear();  // OwnerID selects definitions here
    } else if (req.ByValue(byElement, values)) {
        std::vector<Param> kp;
        std::string kinds = InList(target.kinds, kp);
        bool byName = byElement == "FullName";
        // Prepared once and run again for each value, so the answer follows the order of the
        // values in the request, not the order of the table.
        StoreStatement st(store_, "SELECT seq FROM records WHERE kind IN " + kinds + " AND " +
                                      (byName ? kNameMatch : "id = ?"));
        // A row is answered once, at its first place, even when a value is repeated or two names
        // lead to the same record.
        std::set<int64_t> seen;
        // All ids are checked before the first lookup, so one malformed id fails the whole request
        // instead of leaving a partial answer.
        for (const auto& v : values) {
            if (!byName && !ValidObjectId(v)) {
                tx.Commit();
                return req.Fail(status::InvalidId(v, byElement), out);
            }
        }
        for (const auto& v : values) {
            st.Reset();
            // A fresh copy for each value, because the kinds have to be bound again ahead of it
            // and the previous value must not stay in the list.
            std::vector<Param> params = kp;
            if (byName) {
                for (auto& value : NameMatchValues(v)) params.emplace_back(std::move(value));
            } else {
                params.emplace_back(v);
            }
            BindAll(st, params);
            bool found = false;
            while (st.Step()) {
                found = true;
                if (seen.insert(st.Int(0)).second) seqs.push_back(st.Int(0));
            }
            // The first value that is not found sets the status, and the ones after it do not
            // change it. The records that were found are still answered with it.
            if (!found && !warning) warning = status::NotFound(v);
        }
    } else {
        Selection sel;
        if (auto s = req.BuildSelection(sel)) {
            tx.Commit();
            return req.Fail(*s, out);
        }
        seqs = Collect(store_, sel);
    }

    const int64_t total = int64_t(seqs.size());
    const int64_t max = req.MaxReturned().value_or(total);
    // MaxReturned limits the answer in every case, with or without an iterator.
    const int64_t n = std::min(total, max);
    // A missing value outranks the result: its status is used whether or not other records were
    // found.
    Status st = warning ? *warning : (n ? status::Ok() : status::NoMatch());
    req.head().status = st;
    bool wantsCount =
        req.metaData() == "MetaDataOnly" || req.metaData() == "MetaDataAndResponseData";

    if (req.metaData() == "MetaDataOnly") {
        // Counts the rows after the MaxReturned limit. This path renders nothing and starts no
        // iterator, even if the request asks for one.
        req.head().retCount = n;
        tx.Commit();
        OpenResponse(out, req.head(), true);
        return st;
    }

    const bool iterate = req.iterator() == "Start";
    if (iterate) {
        // With 250 rows and MaxReturned 100 this is 150, the number that Continue requests can
        // still fetch.
        req.head().remaining = total - n;
        // The id is given even when everything fits in this answer, but it is kept below only if
        // rows remain.
        req.head().iteratorId = NewGuid();
    }
    // Status, remaining count and iterator id were set above and do not depend on what gets
    // written, so describing the head comes down to the optional count.
    AppendResponse(
        out, req.head(), n,
        [&](int64_t written) {
            if (wantsCount) req.head().retCount = written;
        },
        [&](std::string& to) {
            return Render(store_, target.family, seqs, 0, size_t(n), opt, to);
        });
    // Has to come after the rendering, which still reads seqs, since the list is moved into the
    // iterator here. The start position n is the first row that was not answered.
    if (iterate && total > n) KeepIterator(req.head().iteratorId, name, std::move(seqs), size_t(n));
    tx.Commit();
    return st;
}

}  // namespace corvalin::company
