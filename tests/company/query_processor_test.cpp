// Table tests of the query side: real-shaped requests against a generated company.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/ole_date.h"
#include "platform/company/testing/store_test_changer.h"
#include "tests/company/company_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvalin::company {
namespace {

using testing::AttributeNames;
using testing::Records;
using testing::SharedCompany;

// One answer, copied out of its document.
struct Answer {
    // Name of the response element itself, taken from the node the session hands back, not of a
    // record inside it.
    std::string name;
    // Stays at -1 when the response has no statusCode, so a missing status cannot pass for 0,
    // which is success.
    int status = -1;
    std::string severity, message;
    // Keyed by attribute name. Reading a missing key with [] gives an empty string and adds the
    // key, so a test that must prove an attribute absent uses count() instead.
    std::map<std::string, std::string> attrs;
    // Kept beside the map because the map sorts by name, while several tests check the position of
    // an attribute in the response.
    std::vector<std::string> attrOrder;
    std::vector<std::string> records;  // outer XML of each record
    // Runs parallel to records: ids[i] belongs to records[i]. A record with neither kind of id
    // adds an empty string, so the two vectors keep the same length.
    std::vector<std::string> ids;      // ListID or TxnID of each record

    // Text of one element of record i, found by walking a slash-separated path down from the
    // record's root. "ParentRef/FullName" first takes the child "ParentRef", then moves start to
    // 10 and takes "FullName". A missing element gives an empty string, the same as an empty one.
    // The index is not checked, so tests assert on the size of records or bound their loops by it.
    // Each call parses the record again.
    std::string Field(size_t i, const char* path) const {
        pugi::xml_document d;
        d.load_string(records[i].c_str());
        pugi::xml_node n = d.document_element();
        std::string p = path;
        size_t start = 0;
        while (n && start <= p.size()) {
            size_t slash = p.find('/', start);
            // On the last step slash is npos, so the length is a huge number that substr cuts down
            // to the rest of the path.
            n = n.child(p.substr(start, slash - start).c_str());
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        return n ? n.child_value() : "";
    }
    // Tells a missing element from an empty one, which Field cannot do. It looks at direct
    // children and does not split a path at slashes.
    bool Has(size_t i, const char* child) const {
        pugi::xml_document d;
        d.load_string(records[i].c_str());
        return bool(d.document_element().child(child));
    }
};

// Fixture with one session per test, as the test framework builds a new fixture object for each
// one. Tests written on Query itself send nothing but queries, because the default company is
// shared; a test that changes data belongs on ChangedQuery, which passes the path of its own copy.
class Query : public ::testing::Test {
  protected:
    explicit Query(const std::string& path = SharedCompany()) : session_(path) {}

    // Sends one request and copies everything out of the response node, so a test can hold several
    // answers at once and compare them after later requests.
    Answer Ask(const std::string& request) {
        pugi::xml_node r = session_.Ask(request);
        Answer a;
        a.name = r.name();
        a.status = r.attribute("statusCode").as_int(-1);
        a.severity = r.attribute("statusSeverity").value();
        a.message = r.attribute("statusMessage").value();
        a.attrOrder = AttributeNames(r);
        for (pugi::xml_attribute at : r.attributes()) a.attrs[at.name()] = at.value();
        for (pugi::xml_node rec : Records(r)) {
            std::ostringstream s;
            // Raw format adds no indentation or line breaks, which lets tests search the text for
            // a tag directly followed by its value, such as "<DataExtName>Region".
            rec.print(s, "", pugi::format_raw);
            a.records.push_back(s.str());
            // Reads direct children, so the ListID inside a reference such as CustomerRef is not
            // mistaken for the record's own id. Transactions have no ListID of their own and fall
            // through to TxnID.
            std::string id = rec.child_value("ListID");
            if (id.empty()) id = rec.child_value("TxnID");
            a.ids.push_back(id);
        }
        return a;
    }

    // Every id of a query without limits.
    std::vector<std::string> AllIds(const std::string& request) { return Ask(request).ids; }

    // An iterator started by one Ask is continued by later ones through this same session.
    testing::Session session_;
};

// ---------------------------------------------------------------------------------------
// Ids and names asked for by value

TEST_F(Query, IdsAreAnsweredInTheOrderAskedAndAMissingOneIsAWarning) {
    // ActiveStatus All gives the whole list; the default would leave out inactive customers.
    Answer all = Ask("<CustomerQueryRq><ActiveStatus>All</ActiveStatus></CustomerQueryRq>");
    ASSERT_GE(all.ids.size(), 3u);
    std::string missing = "80FFFFFF-1111111111";
    // Asks for the third id before the first, with the missing one between them, so an answer in
    // list order would fail the comparison of ids below.
    Answer a = Ask("<CustomerQueryRq requestID=\"r\"><ListID>" + all.ids[2] + "</ListID><ListID>" +
                   missing + "</ListID><ListID>" + all.ids[0] + "</ListID></CustomerQueryRq>");
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.severity, "Warn");
    EXPECT_EQ(a.message,
              "The query request has not been fully completed. There was a required element (\"" +
                  missing + "\") that could not be found in QuickBooks.");
    // The warning does not suppress the rest: both ids that exist are still answered, in request
    // order.
    EXPECT_EQ(a.ids, (std::vector<std::string>{all.ids[2], all.ids[0]}));
    // The request's own id comes back ahead of statusCode. Requests without one start with
    // statusCode, as the iterator test shows.
    EXPECT_EQ(a.attrOrder.front(), "requestID");

    // An id that cannot be read as an id is an error and returns no records, unlike the
    // well-formed but unknown id above, which is a warning.
    Answer bad = Ask("<CustomerQueryRq><ListID>not-an-id</ListID></CustomerQueryRq>");
    EXPECT_EQ(bad.status, 3000);
    EXPECT_EQ(bad.severity, "Error");
    EXPECT_EQ(bad.message, "The given object ID \"not-an-id\" in the field \"ListID\" is invalid.");
    EXPECT_TRUE(bad.records.empty());

    Answer txn = Ask("<InvoiceQueryRq><TxnID>ABC-1234567890</TxnID></InvoiceQueryRq>");
    EXPECT_EQ(txn.status, 500);
}

TEST_F(Query, FullNamesMatchWithoutRegardToCaseAndIgnoreActiveStatus) {
    // Starts from an inactive customer because the default ActiveStatus would hide it. Finding it
    // by name without any ActiveStatus shows that the filter is not applied to a lookup by full
    // name.
    Answer inactive =
        Ask("<CustomerQueryRq><ActiveStatus>InactiveOnly</ActiveStatus>"
            "</CustomerQueryRq>");
    ASSERT_FALSE(inactive.records.empty());
    std::string name = inactive.Field(0, "FullName");
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    Answer a = Ask("<CustomerQueryRq><FullName>" + upper + "</FullName></CustomerQueryRq>");
    EXPECT_EQ(a.status, 0);
    ASSERT_EQ(a.records.size(), 1u);
    // The answer carries the stored spelling, not the upper-case one that was asked for.
    EXPECT_EQ(a.Field(0, "FullName"), name);
    EXPECT_EQ(a.Field(0, "IsActive"), "false");
}

// ---------------------------------------------------------------------------------------
// Filters

TEST_F(Query, ActiveStatusSplitsTheListAndDefaultsToActiveOnly) {
    // The full count against which the two halves are added up: active plus inactive must give it
    // exactly, so no item is lost or listed twice.
    size_t all = AllIds("<ItemQueryRq><ActiveStatus>All</ActiveStatus></ItemQueryRq>").size();
    Answer active = Ask("<ItemQueryRq/>");
    Answer inactive = Ask("<ItemQueryRq><ActiveStatus>InactiveOnly</ActiveStatus></ItemQueryRq>");
    // Without at least one inactive item the loop below would check nothing.
    EXPECT_GT(inactive.records.size(), 0u);
    EXPECT_EQ(active.records.size() + inactive.records.size(), all);
    for (size_t i = 0; i < inactive.records.size(); ++i) {
        EXPECT_EQ(inactive.Field(i, "IsActive"), "false");
    }
    for (size_t i = 0; i < active.records.size(); ++i) {
        EXPECT_EQ(active.Field(i, "IsActive"), "true");
    }
}

TEST_F(Query, MaxReturnedLimitsAndAnEmptyResultIsStatusOne) {
    EXPECT_EQ(Ask("<VendorQueryRq><MaxReturned>4</MaxReturned></VendorQueryRq>").records.size(),
              4u);
    // A filter that matches nothing is plain information with status 1. This differs from asking
    // for a named id that does not exist, which gives the warning 500.
    Answer none =
        Ask("<VendorQueryRq><NameFilter><MatchCriterion>StartsWith</MatchCriterion>"
            "<Name>zzzz-nobody</Name></NameFilter></VendorQueryRq>");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.severity, "Info");
    EXPECT_EQ(none.message, "A query request did not find a matching object in QuickBooks");
    EXPECT_TRUE(none.records.empty());
}

// Each filter is checked against the test's own reading of it: keep is run over the FullName of
// every account, and the ids it accepts must be the ids the query returns.
TEST_F(Query, NameFiltersAndRanges) {
    Answer all = Ask("<AccountQueryRq><ActiveStatus>All</ActiveStatus></AccountQueryRq>");
    struct Case {
        std::string filter;
        std::function<bool(const std::string&)> keep;
    };
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), ::tolower);
        return s;
    };
    // The filter texts mix upper and lower case while the predicates compare in lower case, so
    // matching must ignore case. In the range from B to D the upper end is compared as a whole
    // string: a name that is just "D" is kept, but "Deposits" sorts after "d" and is left out.
    std::vector<Case> cases = {
        {"<NameFilter><MatchCriterion>StartsWith</MatchCriterion><Name>ACC</Name></NameFilter>",
         [&](const std::string& n) { return lower(n).rfind("acc", 0) == 0; }},
        {"<NameFilter><MatchCriterion>Contains</MatchCriterion><Name>income</Name></NameFilter>",
         [&](const std::string& n) { return lower(n).find("income") != std::string::npos; }},
        {"<NameFilter><MatchCriterion>EndsWith</MatchCriterion><Name>able</Name></NameFilter>",
         [&](const std::string& n) {
             // The size test comes first because n.size() - 4 would wrap around for a shorter name
             // and make substr throw.
             return n.size() >= 4 && lower(n).substr(n.size() - 4) == "able";
         }},
        {"<NameRangeFilter><FromName>B</FromName><ToName>D</ToName></NameRangeFilter>",
         [&](const std::string& n) { return lower(n) >= "b" && lower(n) <= "d"; }},
        {"<NameRangeFilter><FromName>S</FromName></NameRangeFilter>",
         [&](const std::string& n) { return lower(n) >= "s"; }},
    };
    for (const auto& c : cases) {
        std::set<std::string> expected;
        for (size_t i = 0; i < all.records.size(); ++i) {
            if (c.keep(all.Field(i, "FullName"))) expected.insert(all.ids[i]);
        }
        Answer a = Ask("<AccountQueryRq><ActiveStatus>All</ActiveStatus>" + c.filter +
                       "</AccountQueryRq>");
        // Compared as sets, so this checks which accounts come back and not their order.
        EXPECT_EQ(std::set<std::string>(a.ids.begin(), a.ids.end()), expected) << c.filter;
        // A predicate that accepts no account would make the comparison above prove nothing, so
        // every case must match something in the generated company.
        EXPECT_FALSE(expected.empty()) << c.filter;
    }
    Answer banks = Ask("<AccountQueryRq><AccountType>Bank</AccountType></AccountQueryRq>");
    ASSERT_FALSE(banks.records.empty());
    for (size_t i = 0; i < banks.records.size(); ++i)
        EXPECT_EQ(banks.Field(i, "AccountType"), "Bank");
}

TEST_F(Query, ModifiedDateWindowsAreInclusive) {
    Answer all = Ask("<CustomerQueryRq><ActiveStatus>All</ActiveStatus></CustomerQueryRq>");
    std::vector<std::string> times;
    for (size_t i = 0; i < all.records.size(); ++i) times.push_back(all.Field(i, "TimeModified"));
    // A sorted copy, because times must keep its order: times[i] is matched to all.ids[i] further
    // down.
    std::vector<std::string> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    // A window whose ends are exactly two records' times.
    std::string from = sorted[sorted.size() / 4].substr(0, 19);
    // The bounds sit at one quarter and three quarters of the sorted times; with 8 customers these
    // are entries 2 and 6. Cutting at 19 characters keeps "2024-06-15T10:00:00" and drops the
    // offset, so the first request sends times without a zone.
    std::string to = sorted[sorted.size() * 3 / 4].substr(0, 19);
    std::set<std::string> expected;
    for (size_t i = 0; i < times.size(); ++i) {
        std::string t = times[i].substr(0, 19);
        // ISO times of equal length sort as text in the same order as in time, so plain string
        // comparison is enough. Both ends use "or equal", which is the inclusive rule under test.
        if (t >= from && t <= to) expected.insert(all.ids[i]);
    }
    Answer a =
        Ask("<CustomerQueryRq><ActiveStatus>All</ActiveStatus><FromModifiedDate>" + from +
            "</FromModifiedDate><ToModifiedDate>" + to + "</ToModifiedDate></CustomerQueryRq>");
    EXPECT_EQ(std::set<std::string>(a.ids.begin(), a.ids.end()), expected);
    // The same instants written with offsets: the company's own, and UTC (the sample
    // company keeps -08:00, so 8 hours later on the clock).
    auto utc = [](const std::string& local) {
        // Goes through a real date calculation because adding 8 hours can change the day: 20:00:00
        // becomes 04:00:00 on the next day.
        return com::OleDate::ParseIso(local)->AddSeconds(8 * 3600).ToIsoDateTime() + "Z";
    };
    // Both spellings name the same two instants, so each must select exactly the records found
    // with the times that had no offset.
    for (const auto& [f, t] :
         {std::pair{from + "-08:00", to + "-08:00"}, std::pair{utc(from), utc(to)}}) {
        Answer z =
            Ask("<CustomerQueryRq><ActiveStatus>All</ActiveStatus><FromModifiedDate>" + f +
                "</FromModifiedDate><ToModifiedDate>" + t + "</ToModifiedDate></CustomerQueryRq>");
        EXPECT_EQ(std::set<std::string>(z.ids.begin(), z.ids.end()), expected) << f << " " << t;
    }
    // Transactions use the range aggregate; a date alone covers the whole day.
    Answer inv = Ask("<InvoiceQueryRq><MaxReturned>1</MaxReturned></InvoiceQueryRq>");
    // The first 10 characters are the date. Using the same day as both ends makes a window that is
    // empty unless the end is taken as the end of that day.
    std::string day = inv.Field(0, "TimeModified").substr(0, 10);
    Answer sameDay = Ask("<InvoiceQueryRq><ModifiedDateRangeFilter><FromModifiedDate>" + day +
                         "</FromModifiedDate><ToModifiedDate>" + day +
                         "</ToModifiedDate></ModifiedDateRangeFilter></InvoiceQueryRq>");
    EXPECT_NE(std::find(sameDay.ids.begin(), sameDay.ids.end(), inv.ids[0]), sameDay.ids.end());
    for (size_t i = 0; i < sameDay.records.size(); ++i) {
        // The other side of the whole-day rule: nothing from the day before or after may slip in.
        EXPECT_EQ(sameDay.Field(i, "TimeModified").substr(0, 10), day);
    }
}

TEST_F(Query, TransactionDateRangesAreInclusiveAndChecked) {
    Answer all = Ask("<InvoiceQueryRq/>");
    // Makes sure that record 3, whose date is used next, exists.
    ASSERT_GT(all.records.size(), 5u);
    std::string day = all.Field(3, "TxnDate");
    // From and To are the same date, so an exclusive bound at either end would return nothing.
    Answer a = Ask("<InvoiceQueryRq><TxnDateRangeFilter><FromTxnDate>" + day +
                   "</FromTxnDate><ToTxnDate>" + day +
                   "</ToTxnDate></TxnDateRangeFilter>"
                   "</InvoiceQueryRq>");
    ASSERT_FALSE(a.records.empty());
    for (size_t i = 0; i < a.records.size(); ++i) EXPECT_EQ(a.Field(i, "TxnDate"), day);

    struct Bad {
        const char* filter;
        int status;
        const char* message;
    };
    // The first two cases fail on conversion: 30 February has the right shape but is not a
    // calendar date, and "yesterday" has no date shape at all. The third has two valid dates in
    // the wrong order, which has a status of its own.
    const Bad bad[] = {
        {"<FromTxnDate>2024-02-30</FromTxnDate>", 3020,
         "There was an error when converting the date value \"2024-02-30\" in the field "
         "\"FromTxnDate\"."},
        {"<ToTxnDate>yesterday</ToTxnDate>", 3020,
         "There was an error when converting the date value \"yesterday\" in the field "
         "\"ToTxnDate\"."},
        {"<FromTxnDate>2024-05-02</FromTxnDate><ToTxnDate>2024-05-01</ToTxnDate>", 3030,
         "Invalid date range: From date is greater than To date."},
    };
    for (const Bad& b : bad) {
        Answer r = Ask(std::string("<InvoiceQueryRq><TxnDateRangeFilter>") + b.filter +
                       "</TxnDateRangeFilter></InvoiceQueryRq>");
        EXPECT_EQ(r.status, b.status) << b.filter;
        EXPECT_EQ(r.severity, "Error");
        EXPECT_EQ(r.message, b.message);
    }
    // An hour of 25 and an offset of 25 hours are both refused, so the time and the offset are
    // range-checked as well as the date.
    for (const char* v : {"2024-01-01T25:00:00", "2024-01-01T10:00:00+25:00"}) {
        Answer badModified = Ask(std::string("<CustomerQueryRq><FromModifiedDate>") + v +
                                 "</FromModifiedDate></CustomerQueryRq>");
        EXPECT_EQ(badModified.status, 3020) << v;
    }
}

TEST_F(Query, EntityAndAccountFiltersIncludingChildren) {
    // A customer with jobs.
    Answer jobs =
        Ask("<CustomerQueryRq><ActiveStatus>All</ActiveStatus><NameFilter>"
            "<MatchCriterion>Contains</MatchCriterion><Name>:</Name></NameFilter>"
            "</CustomerQueryRq>");
    // A full name joins parent and child with a colon, so Contains ":" selects the customers that
    // have a parent. The test needs at least one.
    ASSERT_FALSE(jobs.records.empty());
    std::string parentName = jobs.Field(0, "ParentRef/FullName");
    std::string parentId = jobs.Field(0, "ParentRef/ListID");
    Answer all = Ask("<InvoiceQueryRq/>");
    // Expected ids worked out from the unfiltered invoices: own holds those of the parent itself,
    // withChildren adds those of the jobs below it.
    std::set<std::string> own, withChildren;
    for (size_t i = 0; i < all.records.size(); ++i) {
        std::string c = all.Field(i, "CustomerRef/FullName");
        if (c == parentName) own.insert(all.ids[i]);
        // The colon is part of the prefix so that a mere namesake is not counted: for a parent
        // "North", "North:Office" is a child but "Northwest" is not.
        if (c == parentName || c.rfind(parentName + ":", 0) == 0) withChildren.insert(all.ids[i]);
    }
    auto ids = [&](const std::string& filter) {
        Answer a =
            Ask("<InvoiceQueryRq><EntityFilter>" + filter + "</EntityFilter></InvoiceQueryRq>");
        return std::set<std::string>(a.ids.begin(), a.ids.end());
    };
    // The plain forms must leave the jobs' invoices out and the WithChildren forms must add them.
    // Each is tried by id and by name, and both ways must agree.
    EXPECT_EQ(ids("<ListID>" + parentId + "</ListID>"), own);
    EXPECT_EQ(ids("<FullName>" + parentName + "</FullName>"), own);
    EXPECT_EQ(ids("<ListIDWithChildren>" + parentId + "</ListIDWithChildren>"), withChildren);
    EXPECT_EQ(ids("<FullNameWithChildren>" + parentName + "</FullNameWithChildren>"), withChildren);

    // An unknown object inside a filter is an error with status 3120. It is not treated as a
    // filter that matches nothing, which would give status 1.
    Answer unknown =
        Ask("<InvoiceQueryRq><EntityFilter><FullName>Nobody Here</FullName>"
            "</EntityFilter></InvoiceQueryRq>");
    EXPECT_EQ(unknown.status, 3120);
    EXPECT_EQ(unknown.message, "Object \"Nobody Here\" specified in the request cannot be found.");
    EXPECT_EQ(Ask("<InvoiceQueryRq><EntityFilter><ListID>80FFFFFF-1</ListID></EntityFilter>"
                  "</InvoiceQueryRq>")
                  .status,
              3120);

    // Checks drawn on the checking account.
    Answer checks =
        Ask("<CheckQueryRq><AccountFilter><FullName>Checking</FullName>"
            "</AccountFilter></CheckQueryRq>");
    ASSERT_FALSE(checks.records.empty());
    for (size_t i = 0; i < checks.records.size(); ++i) {
        EXPECT_EQ(checks.Field(i, "AccountRef/FullName"), "Checking");
    }
    // Status 1 and not 3120 means that the name Savings was found as an account and no check is
    // drawn on it.
    Answer none =
        Ask("<CheckQueryRq><AccountFilter><FullName>Savings</FullName>"
            "</AccountFilter></CheckQueryRq>");
    EXPECT_EQ(none.status, 1);
}

TEST_F(Query, RefNumberFilters) {
    Answer all = Ask("<InvoiceQueryRq/>");
    // Kept as numbers, since as text "999" would sort after "1000". The vector follows the order
    // of all.ids, which the exact lookup below relies on.
    std::vector<long> refs;
    for (size_t i = 0; i < all.records.size(); ++i)
        refs.push_back(std::stol(all.Field(i, "RefNumber")));
    // Picks two invoices by position, so at least seven are needed. The order of the answer does
    // not promise rising numbers, hence the swap before they serve as From and To.
    long lo = refs[2], hi = refs[6];
    if (lo > hi) std::swap(lo, hi);
    Answer range = Ask("<InvoiceQueryRq><RefNumberRangeFilter><FromRefNumber>" +
                       std::to_string(lo) + "</FromRefNumber><ToRefNumber>" + std::to_string(hi) +
                       "</ToRefNumber></RefNumberRangeFilter></InvoiceQueryRq>");
    size_t expected =
        std::count_if(refs.begin(), refs.end(), [&](long r) { return r >= lo && r <= hi; });
    EXPECT_EQ(range.records.size(), expected);

    Answer exact = Ask("<InvoiceQueryRq><RefNumber>" + std::to_string(refs[4]) +
                       "</RefNumber></InvoiceQueryRq>");
    // Needs the chosen number to be unique among the invoices; a duplicate would return two
    // records.
    ASSERT_EQ(exact.records.size(), 1u);
    EXPECT_EQ(exact.ids[0], all.ids[4]);

    Answer starts =
        Ask("<InvoiceQueryRq><RefNumberFilter><MatchCriterion>StartsWith"
            "</MatchCriterion><RefNumber>100</RefNumber></RefNumberFilter></InvoiceQueryRq>");
    for (size_t i = 0; i < starts.records.size(); ++i) {
        // rfind with position 0 can match at the start of the string and nowhere else, so a result
        // of 0 means that the number begins with 100.
        EXPECT_EQ(starts.Field(i, "RefNumber").rfind("100", 0), 0u);
    }
    EXPECT_FALSE(starts.records.empty());
}

TEST_F(Query, PaidStatusAndOtherRecordFilters) {
    Answer paid = Ask("<InvoiceQueryRq><PaidStatus>PaidOnly</PaidStatus></InvoiceQueryRq>");
    Answer open = Ask("<InvoiceQueryRq><PaidStatus>NotPaidOnly</PaidStatus></InvoiceQueryRq>");
    size_t all = Ask("<InvoiceQueryRq/>").records.size();
    // The two halves must add up to the unfiltered count, so each invoice counts as either paid or
    // not paid.
    EXPECT_EQ(paid.records.size() + open.records.size(), all);
    for (size_t i = 0; i < open.records.size(); ++i) {
        EXPECT_EQ(open.Field(i, "IsPaid"), "false");
        // Compared as text, in the form with two decimals in which a zero amount is written.
        EXPECT_NE(open.Field(i, "BalanceRemaining"), "0.00");
    }
    Answer cash =
        Ask("<PaymentMethodQueryRq><PaymentMethodType>Cash</PaymentMethodType>"
            "</PaymentMethodQueryRq>");
    ASSERT_EQ(cash.records.size(), 1u);
    Answer big =
        Ask("<CustomerQueryRq><ActiveStatus>All</ActiveStatus><TotalBalanceFilter>"
            "<Operator>GreaterThan</Operator><Amount>0</Amount></TotalBalanceFilter>"
            "</CustomerQueryRq>");
    for (size_t i = 0; i < big.records.size(); ++i) {
        // Converted to a number first, because text comparison does not order amounts by value.
        EXPECT_GT(std::stod(big.Field(i, "TotalBalance")), 0.0);
    }
}

// ---------------------------------------------------------------------------------------
// Shaping the answer

TEST_F(Query, LineItemsLinkedTransactionsAndDataExtensionsOnlyWhenAsked) {
    // Counts opening tags over all records. The closing bracket is part of the search text, so a
    // longer element name that starts the same way is not counted. Moving pos past each hit keeps
    // the search from finding the same tag forever.
    auto count = [](const Answer& a, const char* child) {
        size_t n = 0;
        for (const auto& r : a.records) {
            size_t pos = 0;
            std::string open = std::string("<") + child + ">";
            while ((pos = r.find(open, pos)) != std::string::npos) ++n, pos += open.size();
        }
        return n;
    };
    Answer bare = Ask("<InvoiceQueryRq/>");
    Answer full =
        Ask("<InvoiceQueryRq><IncludeLineItems>true</IncludeLineItems>"
            "<IncludeLinkedTxns>1</IncludeLinkedTxns><OwnerID>0</OwnerID></InvoiceQueryRq>");
    // The include options may add detail to the records but must not change which invoices are
    // returned or their order. The request also writes one boolean as "true" and the other as "1",
    // and both must work.
    ASSERT_EQ(bare.ids, full.ids);
    EXPECT_EQ(count(bare, "InvoiceLineRet"), 0u);
    EXPECT_EQ(count(bare, "LinkedTxn"), 0u);
    EXPECT_EQ(count(bare, "DataExtRet"), 0u);
    EXPECT_GT(count(full, "InvoiceLineRet"), 0u);
    EXPECT_GT(count(full, "LinkedTxn"), 0u);
    EXPECT_GT(count(full, "DataExtRet"), 0u);

    // Private data extensions belong to their owner.
    Answer pub =
        Ask("<CustomerQueryRq><ActiveStatus>All</ActiveStatus><OwnerID>0</OwnerID>"
            "</CustomerQueryRq>");
    Answer priv =
        Ask("<CustomerQueryRq><ActiveStatus>All</ActiveStatus>"
            "<OwnerID>{6f3b2c1a-7d4e-4a5b-9c8d-0e1f2a3b4c5d}</OwnerID></CustomerQueryRq>");
    // Counters of records that hold a given extension: each comparison adds 1 when the text is
    // found and 0 when it is not.
    size_t pubSync = 0, privSync = 0, privRegion = 0;
    for (const auto& r : pub.records) pubSync += r.find("Sync Status") != std::string::npos;
    // Asking with one owner's id must show that owner's Sync Status and must not bring in Region.
    // The public query above must show no Sync Status.
    for (const auto& r : priv.records) {
        privSync += r.find("Sync Status") != std::string::npos;
        privRegion += r.find("<DataExtName>Region") != std::string::npos;
    }
    EXPECT_EQ(pubSync, 0u);
    EXPECT_GT(privSync, 0u);
    EXPECT_EQ(privRegion, 0u);
}

TEST_F(Query, IncludeRetElementKeepsOnlyTheNamedElementsInOrder) {
    Answer a =
        Ask("<EntityQueryRq><ActiveStatus>All</ActiveStatus>"
            "<IncludeRetElement>FullName</IncludeRetElement>"
            "<IncludeRetElement>ListID</IncludeRetElement>"
            "<IncludeRetElement>Name</IncludeRetElement></EntityQueryRq>");
    ASSERT_FALSE(a.records.empty());
    // Collects the record types that were met, so the check after the loop can prove that both
    // branches on the type were exercised.
    std::set<std::string> kinds;
    for (const auto& r : a.records) {
        pugi::xml_document d;
        d.load_string(r.c_str());
        kinds.insert(d.document_element().name());
        std::vector<std::string> names;
        for (pugi::xml_node c : d.document_element().children()) names.push_back(c.name());
        if (std::string(d.document_element().name()) == "CustomerRet") {
            // The request names FullName first, yet ListID and Name come before it: the elements
            // keep the record's order, not the order in which they were asked for.
            EXPECT_EQ(names, (std::vector<std::string>{"ListID", "Name", "FullName"}));
        } else {  // employees, vendors and other names have no FullName
            EXPECT_EQ(names, (std::vector<std::string>{"ListID", "Name"}));
        }
    }
    EXPECT_EQ(kinds,
              (std::set<std::string>{"CustomerRet", "EmployeeRet", "OtherNameRet", "VendorRet"}));
}

// ---------------------------------------------------------------------------------------
// Iterators and meta data

TEST_F(Query, IteratorsHandOutEveryRecordOnceUntilNoneRemain) {
    std::vector<std::string> all = AllIds("<InvoiceQueryRq/>");
    // More than 20 records in blocks of 7 need at least three blocks, which is why at least two
    // continues are expected later.
    ASSERT_GT(all.size(), 20u);
    Answer first =
        Ask("<InvoiceQueryRq metaData=\"MetaDataAndResponseData\" iterator=\"Start\">"
            "<MaxReturned>7</MaxReturned><IncludeLineItems>1</IncludeLineItems>"
            "</InvoiceQueryRq>");
    // Read by position: the fourth, fifth and sixth attributes.
    EXPECT_EQ(first.attrOrder,
              (std::vector<std::string>{"statusCode", "statusSeverity", "statusMessage", "retCount",
                                        "iteratorRemainingCount", "iteratorID"}));
    EXPECT_EQ(first.attrs["retCount"], "7");
    // What was handed out plus what is left must give the total: with 21 invoices the first block
    // reports 7 and 14.
    EXPECT_EQ(
        std::stoul(first.attrs["retCount"]) + std::stoul(first.attrs["iteratorRemainingCount"]),
        all.size());
    std::string id = first.attrs["iteratorID"];
    std::vector<std::string> seen = first.ids;
    int continues = 0;
    std::string remaining = first.attrs["iteratorRemainingCount"];
    // Compared as text. A missing attribute reads as an empty string, which is not "0", so the
    // loop goes on and the assertions inside it end the test.
    while (remaining != "0") {
        Answer next =
            Ask("<InvoiceQueryRq metaData=\"MetaDataAndResponseData\" iterator=\"Continue\" "
                "iteratorID=\"" +
                id +
                "\"><MaxReturned>7</MaxReturned>"
                "<IncludeLineItems>1</IncludeLineItems></InvoiceQueryRq>");
        ASSERT_EQ(next.status, 0);
        EXPECT_EQ(next.attrs["iteratorID"], id);
        EXPECT_LE(next.records.size(), 7u);
        // IncludeLineItems is sent again with every Continue, and later blocks must carry line
        // items just as the first did. Has reads record 0, so it relies on the block not being
        // empty.
        EXPECT_TRUE(next.Has(0, "InvoiceLineRet"));
        seen.insert(seen.end(), next.ids.begin(), next.ids.end());
        remaining = next.attrs["iteratorRemainingCount"];
        // Bounds the loop in case the remaining count never reaches 0.
        ASSERT_LT(++continues, 1000);
    }
    EXPECT_GE(continues, 2);
    // Compares whole vectors, so a gap, a repeat or a change of order between blocks fails.
    EXPECT_EQ(seen, all);
    // A finished iterator, an unknown one and one of another request give 3391.
    for (const std::string& req :
         {"<InvoiceQueryRq iterator=\"Continue\" iteratorID=\"" + id + "\"/>",
          std::string("<InvoiceQueryRq iterator=\"Continue\" "
                      "iteratorID=\"{00000000-0000-0000-0000-000000000000}\"/>")}) {
        Answer gone = Ask(req);
        EXPECT_EQ(gone.status, 3391);
        EXPECT_EQ(gone.severity, "Error");
    }
    Answer start =
        Ask("<BillQueryRq iterator=\"Start\"><MaxReturned>2</MaxReturned></BillQueryRq>");
    // The id is live, but it was started by a bill query, so an invoice query may not continue it.
    // The attempt does not end the iterator either: the Stop that follows still succeeds.
    Answer wrong = Ask("<InvoiceQueryRq iterator=\"Continue\" iteratorID=\"" +
                       start.attrs["iteratorID"] + "\"/>");
    EXPECT_EQ(wrong.status, 3391);
    // Stop ends an iterator.
    Answer stop =
        Ask("<BillQueryRq iterator=\"Stop\" iteratorID=\"" + start.attrs["iteratorID"] + "\"/>");
    EXPECT_EQ(stop.status, 0);
    EXPECT_EQ(
        Ask("<BillQueryRq iterator=\"Continue\" iteratorID=\"" + start.attrs["iteratorID"] + "\"/>")
            .status,
        3391);
}

TEST_F(Query, IteratorsOfListsAndSmallResults) {
    // A list query with an iterator (the loads send one to lists too).
    Answer start =
        Ask("<AccountQueryRq metaData=\"MetaDataAndResponseData\" iterator=\"Start\">"
            "<MaxReturned>500</MaxReturned><ActiveStatus>All</ActiveStatus></AccountQueryRq>");
    // A limit of 500 covers the whole account list, so the first block is also the last and the
    // iterator is finished at once. That is why the Continue below fails.
    EXPECT_EQ(start.attrs["iteratorRemainingCount"], "0");
    EXPECT_EQ(start.attrOrder.size(), 6u);
    EXPECT_EQ(Ask("<AccountQueryRq iterator=\"Continue\" iteratorID=\"" +
                  start.attrs["iteratorID"] + "\"/>")
                  .status,
              3391);
    Answer empty =
        Ask("<InvoiceQueryRq metaData=\"MetaDataAndResponseData\" iterator=\"Start\">"
            "<MaxReturned>10</MaxReturned><RefNumberFilter><MatchCriterion>StartsWith"
            "</MatchCriterion><RefNumber>no-such-ref</RefNumber></RefNumberFilter>"
            "</InvoiceQueryRq>");
    // An empty result still reports its counts as "0" and does not leave them out, so a caller can
    // read them without a special case.
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.attrs["retCount"], "0");
    EXPECT_EQ(empty.attrs["iteratorRemainingCount"], "0");
}

// A Query on a copy of its own, for answers that follow changes to the company.
struct OwnCompany {
    // Declared before path, since members are initialised in this order and the copy needs the
    // directory to exist.
    corvalin::testing::TempDir dir;
    std::string path = testing::CopyCompany(dir.path());
};
// The order of the bases matters. OwnCompany is built first, so path is ready when it is handed to
// Query; with the two swapped, Query would read a string that does not exist yet. Destruction runs
// the other way, so the session closes before the directory object goes.
class ChangedQuery : private OwnCompany, public Query {
  protected:
    ChangedQuery() : Query(path) {}
};

TEST_F(ChangedQuery, IteratorsSkipRecordsRemovedSinceTheyStarted) {
    const std::vector<std::string> all = AllIds("<InvoiceQueryRq/>");
    ASSERT_GT(all.size(), 8u);
    const std::string ask =
        "<InvoiceQueryRq metaData=\"MetaDataAndResponseData\" iterator=\"%\"><MaxReturned>2"
        "</MaxReturned></InvoiceQueryRq>";
    // Puts the given text in place of the "%" in a copy of the template, which stays usable for
    // the next call.
    auto request = [&](const std::string& how) {
        std::string r = ask;
        return r.replace(r.find('%'), 1, how);
    };
    Answer first = Ask(request("Start"));
    ASSERT_EQ(first.ids, std::vector<std::string>(all.begin(), all.begin() + 2));
    // The text closes the quote of the iterator attribute and opens iteratorID; the quote after
    // "%" in the template then closes that one. The result reads iterator="Continue"
    // iteratorID="...".
    const std::string next = request("Continue\" iteratorID=\"" + first.attrs["iteratorID"]);
    // The whole second block and one record of the third go.
    for (const std::string& id : {all[2], all[3], all[5]}) {
        // Deleted through the same session while the iterator is open. In blocks of two the
        // iterator covers records 0-1, 2-3, 4-5 and so on, so this empties the second block and
        // leaves record 4 alone in the third.
        Answer del =
            Ask("<TxnDelRq><TxnDelType>Invoice</TxnDelType><TxnID>" + id + "</TxnID></TxnDelRq>");
        ASSERT_EQ(del.status, 0) << del.message;
    }
    // A block whose records are all gone comes back empty with status 1 and is not filled up from
    // the next one. An empty block is therefore not the end; the remaining count decides that.
    Answer emptied = Ask(next);
    EXPECT_EQ(emptied.status, 1);
    EXPECT_EQ(emptied.attrs["retCount"], "0");
    EXPECT_TRUE(emptied.records.empty());
    // The count goes by places in the original result, not by surviving records. With 10 invoices
    // it is 6 after the second block, although record 5, one of those six, has already been
    // deleted. After the third block it is 4.
    EXPECT_EQ(emptied.attrs["iteratorRemainingCount"], std::to_string(all.size() - 4));
    EXPECT_EQ(emptied.attrOrder, first.attrOrder);
    Answer partly = Ask(next);
    EXPECT_EQ(partly.status, 0);
    EXPECT_EQ(partly.attrs["retCount"], "1");
    EXPECT_EQ(partly.ids, std::vector<std::string>{all[4]});
    EXPECT_EQ(partly.attrs["iteratorRemainingCount"], std::to_string(all.size() - 6));
}

TEST_F(Query, MetaDataOnlyCountsWithoutRecords) {
    size_t all =
        AllIds("<CustomerQueryRq><ActiveStatus>All</ActiveStatus></CustomerQueryRq>").size();
    // As the loads count a table: meta data only, iterator start, no real limit.
    Answer count =
        Ask("<CustomerQueryRq metaData=\"MetaDataOnly\" iterator=\"Start\">"
            "<MaxReturned>2147483647</MaxReturned><ActiveStatus>All</ActiveStatus>"
            "</CustomerQueryRq>");
    // Guards the access to the fourth attribute on the next line.
    ASSERT_GE(count.attrOrder.size(), 4u);
    EXPECT_EQ(count.attrOrder[3], "retCount");
    EXPECT_EQ(std::stoul(count.attrs["retCount"]), all);
    EXPECT_TRUE(count.records.empty());
    // MaxReturned also caps a count, so meta data alone gives the true total only when the limit
    // is large enough.
    Answer capped =
        Ask("<CustomerQueryRq metaData=\"MetaDataOnly\"><MaxReturned>3</MaxReturned>"
            "</CustomerQueryRq>");
    EXPECT_EQ(capped.attrs["retCount"], "3");
    Answer withData =
        Ask("<CustomerQueryRq metaData=\"MetaDataAndResponseData\"><MaxReturned>3"
            "</MaxReturned></CustomerQueryRq>");
    EXPECT_EQ(withData.attrs["retCount"], "3");
    EXPECT_EQ(withData.records.size(), 3u);
    // Without meta data there is no retCount.
    EXPECT_EQ(Ask("<CustomerQueryRq><MaxReturned>3</MaxReturned></CustomerQueryRq>")
                  .attrs.count("retCount"),
              0u);
}

// ---------------------------------------------------------------------------------------
// Aggregates, summaries, deleted lists and company data

TEST_F(Query, AggregateQueriesAnswerEveryMemberKind) {
    // Adds up the records of each item kind asked for on its own; the combined item query must
    // return exactly as many.
    size_t sum = 0;
    for (const char* kind :
         {"ItemService", "ItemNonInventory", "ItemOtherCharge", "ItemInventory",
          "ItemInventoryAssembly", "ItemFixedAsset", "ItemSubtotal", "ItemDiscount", "ItemPayment",
          "ItemSalesTax", "ItemSalesTaxGroup", "ItemGroup"}) {
        size_t n = Ask(std::string("<") + kind + "QueryRq><ActiveStatus>All</ActiveStatus></" +
                       kind + "QueryRq>")
                       .records.size();
        // Every kind must occur in the company; otherwise the sum could agree even if the combined
        // query left that kind out.
        EXPECT_GT(n, 0u) << kind;
        sum += n;
    }
    EXPECT_EQ(Ask("<ItemQueryRq><ActiveStatus>All</ActiveStatus></ItemQueryRq>").records.size(),
              sum);
    Answer terms = Ask("<TermsQueryRq><ActiveStatus>All</ActiveStatus></TermsQueryRq>");
    std::set<std::string> kinds;
    // Cuts the root tag's name out of the raw text: in "<StandardTermsRet>" the ">" is at 17, so
    // 16 characters from position 1 are taken. This works because the record starts with its tag
    // and the tag has no attributes.
    for (const auto& r : terms.records) kinds.insert(r.substr(1, r.find('>') - 1));
    EXPECT_EQ(kinds, (std::set<std::string>{"StandardTermsRet", "DateDrivenTermsRet"}));
}

TEST_F(Query, TransactionQuerySummarisesEveryTransactionKind) {
    size_t invoices = Ask("<InvoiceQueryRq/>").records.size();
    Answer t =
        Ask("<TransactionQueryRq><TransactionTypeFilter><TxnTypeFilter>Invoice"
            "</TxnTypeFilter></TransactionTypeFilter></TransactionQueryRq>");
    EXPECT_EQ(t.records.size(), invoices);
    ASSERT_FALSE(t.records.empty());
    pugi::xml_document d;
    d.load_string(t.records[0].c_str());
    std::vector<std::string> names;
    for (pugi::xml_node c : d.document_element().children()) names.push_back(c.name());
    // Guards the range of the first four names taken next; the check is on their fixed order.
    ASSERT_GE(names.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"TxnType", "TxnID", "TimeCreated", "TimeModified"}));
    EXPECT_EQ(t.Field(0, "TxnType"), "Invoice");

    Answer every = Ask("<TransactionQueryRq metaData=\"MetaDataOnly\"/>");
    Answer nonPosting =
        Ask("<TransactionQueryRq metaData=\"MetaDataOnly\">"
            "<TransactionPostingStatusFilter>NonPosting</TransactionPostingStatusFilter>"
            "</TransactionQueryRq>");
    // Holds the number of all three kinds that do not post, estimates, sales orders and purchase
    // orders, and not of estimates alone.
    size_t estimates = Ask("<EstimateQueryRq/>").records.size() +
                       Ask("<SalesOrderQueryRq/>").records.size() +
                       Ask("<PurchaseOrderQueryRq/>").records.size();
    EXPECT_EQ(std::stoul(nonPosting.attrs["retCount"]), estimates);
    // Strictly greater, so the query without a filter must also count kinds other than invoices
    // and those that do not post.
    EXPECT_GT(std::stoul(every.attrs["retCount"]), estimates + invoices);
    // An explicit range of dates, with no DateMacro in it. The first 7 characters of a date are
    // year and month, enough to tell January 2023 from its neighbours.
    Answer macro =
        Ask("<TransactionQueryRq><TransactionDateRangeFilter><FromTxnDate>2023-01-01"
            "</FromTxnDate><ToTxnDate>2023-01-31</ToTxnDate></TransactionDateRangeFilter>"
            "</TransactionQueryRq>");
    for (size_t i = 0; i < macro.records.size(); ++i) {
        EXPECT_EQ(macro.Field(i, "TxnDate").substr(0, 7), "2023-01");
    }
}

TEST_F(Query, DeletedObjectQueries) {
    Answer lists =
        Ask("<ListDeletedQueryRq><ListDelType>Customer</ListDelType>"
            "<ListDelType>Vendor</ListDelType><ListDelType>ItemService</ListDelType>"
            "<ListDelType>Class</ListDelType><ListDelType>Employee</ListDelType>"
            "<ListDelType>ShipMethod</ListDelType></ListDeletedQueryRq>");
    ASSERT_EQ(lists.status, 0);
    ASSERT_FALSE(lists.records.empty());
    pugi::xml_document d;
    d.load_string(lists.records[0].c_str());
    std::vector<std::string> names;
    for (pugi::xml_node c : d.document_element().children()) names.push_back(c.name());
    // The whole list of children is compared, so an extra, missing or moved element fails.
    EXPECT_EQ(names, (std::vector<std::string>{"ListDelType", "ListID", "TimeCreated",
                                               "TimeDeleted", "FullName"}));
    // Deleted entries are gone from their list.
    for (size_t i = 0; i < lists.records.size(); ++i) {
        // The type named in each deleted record also forms the name of the query that must no
        // longer find it, for example "Customer" gives CustomerQueryRq.
        std::string kind = lists.Field(i, "ListDelType");
        EXPECT_EQ(
            Ask("<" + kind + "QueryRq><ListID>" + lists.ids[i] + "</ListID></" + kind + "QueryRq>")
                .status,
            500);
    }
    Answer txns =
        Ask("<TxnDeletedQueryRq><TxnDelType>Invoice</TxnDelType><TxnDelType>Bill"
            "</TxnDelType><TxnDelType>Check</TxnDelType><TxnDelType>SalesReceipt"
            "</TxnDelType><TxnDelType>ReceivePayment</TxnDelType><TxnDelType>JournalEntry"
            "</TxnDelType></TxnDeletedQueryRq>");
    ASSERT_FALSE(txns.records.empty());
    // A deleted-date window.
    std::string when = txns.Field(0, "TimeDeleted").substr(0, 19);
    // From and To are the same second, so the record is found only if both ends of the
    // deleted-date window are inclusive.
    Answer window = Ask("<TxnDeletedQueryRq><TxnDelType>" + txns.Field(0, "TxnDelType") +
                        "</TxnDelType><DeletedDateRangeFilter><FromDeletedDate>" + when +
                        "</FromDeletedDate><ToDeletedDate>" + when +
                        "</ToDeletedDate></DeletedDateRangeFilter></TxnDeletedQueryRq>");
    EXPECT_NE(std::find(window.ids.begin(), window.ids.end(), txns.ids[0]), window.ids.end());
    // At least one ListDelType is required; without it the request is an error, not a query over
    // all types.
    EXPECT_EQ(Ask("<ListDeletedQueryRq/>").status, 3150);
    // A reversed window gets the same status here as a reversed transaction date range.
    EXPECT_EQ(Ask("<TxnDeletedQueryRq><TxnDelType>Invoice</TxnDelType><DeletedDateRangeFilter>"
                  "<FromDeletedDate>2024-02-01</FromDeletedDate><ToDeletedDate>2024-01-01"
                  "</ToDeletedDate></DeletedDateRangeFilter></TxnDeletedQueryRq>")
                  .status,
              3030);
}

TEST_F(Query, HostCompanyPreferencesAndDataExtensionDefinitions) {
    Answer host = Ask("<HostQueryRq/>");
    ASSERT_EQ(host.records.size(), 1u);
    EXPECT_EQ(host.Field(0, "Country"), "US");
    EXPECT_EQ(host.Field(0, "QBFileMode"), "MultiUser");
    // Searches the raw text because Field returns the first child of a given name, and the version
    // looked for need not be the first one listed.
    EXPECT_NE(host.records[0].find("<SupportedQBXMLVersion>13.0</SupportedQBXMLVersion>"),
              std::string::npos);
    Answer company = Ask("<CompanyQueryRq/>");
    ASSERT_EQ(company.records.size(), 1u);
    EXPECT_FALSE(company.Field(0, "CompanyName").empty());
    Answer prefs =
        Ask("<PreferencesQueryRq><IncludeRetElement>AccountingPreferences"
            "</IncludeRetElement></PreferencesQueryRq>");
    ASSERT_EQ(prefs.records.size(), 1u);
    EXPECT_EQ(prefs.Field(0, "AccountingPreferences/IsUsingClassTracking"), "true");
    // Asking for one group of preferences must leave the others out.
    EXPECT_FALSE(prefs.Has(0, "SalesTaxPreferences"));
    size_t every = Ask("<DataExtDefQueryRq/>").records.size();
    Answer pub = Ask("<DataExtDefQueryRq><OwnerID>0</OwnerID></DataExtDefQueryRq>");
    // Without an owner the query lists definitions of every owner. Strictly more than the public
    // ones means that private definitions are included.
    EXPECT_GT(every, pub.records.size());
    for (size_t i = 0; i < pub.records.size(); ++i) EXPECT_EQ(pub.Field(i, "OwnerID"), "0");
    Answer cust =
        Ask("<DataExtDefQueryRq><AssignToObject>Customer</AssignToObject></DataExtDefQueryRq>");
    EXPECT_GE(cust.records.size(), 3u);
}

TEST_F(Query, MissingRequiredElementsAre3150) {
    // The filter is there but lacks its Name, and the message must name the missing element. An
    // empty EntityFilter below is refused in the same way and does not count as no filter.
    Answer a =
        Ask("<CustomerQueryRq><NameFilter><MatchCriterion>Contains</MatchCriterion>"
            "</NameFilter></CustomerQueryRq>");
    EXPECT_EQ(a.status, 3150);
    EXPECT_EQ(a.message, "There is a missing element: \"Name\".");
    EXPECT_EQ(Ask("<InvoiceQueryRq><EntityFilter/></InvoiceQueryRq>").status, 3150);
}

// ---------------------------------------------------------------------------------------
// Date macros against a company clock

class QueryAtFixedTime : public ::testing::Test {
  protected:
    // Holds this test's own copy of the company. The fixture has no session member, because the
    // clock must be set in the file before a session opens it.
    corvalin::testing::TempDir dir_;
};

TEST_F(QueryAtFixedTime, DateMacrosFollowTheCompanyClock) {
    std::string path = testing::CopyCompany(dir_.path());
    // Must stand between the copy and the session. The changer is a temporary, so it is gone at
    // the end of this statement, before the session opens the same company. The clock is set to
    // 10:00 on 15 June 2024, from which the expected dates below follow.
    StoreTestChanger(path).SetClock(com::OleDate::FromCivil(2024, 6, 15, 10));
    testing::Session s(path);
    struct Case {
        const char* macro;
        const char* from;
        const char* to;
    };
    // Counted from 15 June 2024: the quarter began on 1 April, and the "to date" form ends on the
    // clock's day and not on 30 June. The last fiscal year equals the last calendar year because
    // this company's fiscal year starts in January.
    const Case cases[] = {{"ThisCalendarYear", "2024-01-01", "2024-12-31"},
                          {"LastCalendarYear", "2023-01-01", "2023-12-31"},
                          {"ThisCalendarQuarterToDate", "2024-04-01", "2024-06-15"},
                          {"LastFiscalYear", "2023-01-01", "2023-12-31"}};
    pugi::xml_node r;
    for (const Case& c : cases) {
        r = s.Ask(std::string("<InvoiceQueryRq><TxnDateRangeFilter><DateMacro>") + c.macro +
                  "</DateMacro></TxnDateRangeFilter></InvoiceQueryRq>");
        int n = 0;
        for (pugi::xml_node rec : r.children()) {
            std::string d = rec.child_value("TxnDate");
            // d is a std::string, so this compares contents and not pointers, and ISO dates sort
            // as text in date order.
            EXPECT_GE(d, c.from) << c.macro;
            EXPECT_LE(d, c.to) << c.macro;
            ++n;
        }
        // Each macro must match at least one invoice, or its date checks would never have run.
        EXPECT_GT(n, 0) << c.macro;
    }
    // All sets no bounds to compare with, so it is enough that the macro is accepted and the query
    // succeeds.
    r = s.Ask(
        "<InvoiceQueryRq><TxnDateRangeFilter><DateMacro>All</DateMacro>"
        "</TxnDateRangeFilter></InvoiceQueryRq>");
    EXPECT_EQ(r.attribute("statusCode").as_int(), 0);
}

}  // namespace
}  // namespace corvalin::company
