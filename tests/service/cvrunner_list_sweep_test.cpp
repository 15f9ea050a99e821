// Every list table the updater modifies, swept: the company's entry holds every value it can
// (texts longer than a server mirror's columns, blanks-only texts, numbers of five decimals,
// references to other entries, and, in sparser entries, values left out). After the load the
// company's user renames the entries referred to and gives each old name to a new entry; the
// mirror's user changes one column of each row, and the real runner program sends the
// changes, on a SQLite mirror and on the private MariaDB server. Read back, the company's
// entry differs from before only in that column (and what the company keeps itself: edit
// sequence, time modified, a full name made from a changed name); the row is marked as sent,
// and equals what a fresh load of the table makes of the entry. (Accounts and classes are
// only added by the updater; the other lists have no writer.)
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "engine/config/cv_config.h"
#include "engine/config/cv_task.h"
#include "platform/accounting/qb_connection.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "tests/service/runner_world.h"
#include "tests/support/test_company.h"

namespace corvalin::service {
namespace {

using corvalin::testing::Backend;
using Values = std::vector<std::pair<std::string, std::string>>;

// A text of `size` characters that a cut would show (its end differs from its start).
std::string LongText(const char* start, size_t size) {
    // Numbers are appended after the start, so LongText("mail", 300) begins "mail 0 1 2 3" and
    // goes on to 300 bytes. No two stretches of the tail look alike, which shows in a failure
    // message how much of a text came through.
    std::string text = start;
    // Each step adds a space and the next number, so the loop can pass the wanted size by a few
    // characters; the resize below brings the text to exactly that size.
    for (int i = 0; text.size() < size; ++i) text += " " + std::to_string(i);
    // The size counts bytes, not letters. A start with letters of several bytes must stay shorter
    // than the size, or the cut could fall within a letter; here the cut falls in the plain digits
    // of the tail.
    text.resize(size);
    return text;
}

// A text of blanks only, as an entry's value.
constexpr const char* kBlanks = "@blanks@";

// One entry of the company and the one change its mirror row gets.
struct ListCase {
    // Shown in failure messages, so that a failed check inside the loops can be traced to its
    // case.
    const char* name;
    // Also names the query that reads the entry back (kind + "QueryRq") and, in lower case, the
    // mirror table of the entry's own row.
    const char* kind;       // the company's record kind ("Customer")
    // Goes into the load task and into the updater's list of tables, which take this spelling with
    // blanks and not the mirror's lower-case name.
    const char* table;      // the task's table ("Item Service")
    // The order matters: Add writes the elements as listed and joins a value to an aggregate only
    // while that aggregate is the last one begun.
    Values values;          // the entry as its user adds it; "A/+Line/B" begins another line
    // Compared with MirrorTable(kind) to choose the key column: equal means ListID, different
    // means IDKEY.
    const char* editTable;  // the mirror table of the changed column: the row's own or a
                            // detail table keyed by IDKEY
    const char* column;     // the changed column
    // Compared as text with the company's answer after the run, so it is written the way the
    // company gives it back, such as "4.50" for a price.
    const char* newValue;   // its new value; null empties the column
    // The element path of the changed column in the company's entry, then the paths the
    // company makes from it.
    std::vector<std::string> changes;
    // May be empty for an entry whose mirror data is all in its own row.
    std::vector<const char*> details;  // the entry's detail tables, held against a fresh load
    // Appended as it stands to the WHERE clause, so it begins with " AND ". It can stay empty only
    // where the key alone finds a single row, because the test demands that its edit change
    // exactly one.
    std::string where = "";            // which of several detail rows the change is made in
};

// The entry's record as element paths ("BillAddress/City"; a repeated element's later copies
// numbered: "PriceLevelPerItemRet#2/CustomPrice") to values.
void Flatten(const pugi::xml_node& node, const std::string& path,
             std::map<std::string, std::string>& out) {
    // Counts names among the children of this node alone, so numbering starts again in each
    // aggregate: the second line of an assembly is "ItemInventoryAssemblyLine#2", and its quantity
    // is "ItemInventoryAssemblyLine#2/Quantity".
    std::map<std::string, int> seen;
    // Stays true when the node has no child elements; text children do not count, so blanks
    // between elements cannot turn an aggregate into a value or the reverse.
    bool leaf = true;
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        leaf = false;
        // The first copy gets 1 and keeps its plain name; only from 2 on is a number added. A
        // single element and the first of several thus have the same path.
        const int n = ++seen[child.name()];
        std::string at = path.empty() ? child.name() : path + "/" + child.name();
        if (n > 1) at += "#" + std::to_string(n);
        // The child records itself if it is a leaf; an aggregate adds no path of its own, only
        // those of the leaves below it.
        Flatten(child, at, out);
    }
    // An empty element is recorded with an empty text, which differs from an element that is
    // absent. The record itself has an empty path and is not written, so a record without elements
    // leaves the map empty.
    if (leaf && !path.empty()) out[path] = node.child_value();
}

// The fixture joins a company, a mirror on the backend of the parameter, and the means to compare
// them. Add fills the company, Entry reads one entry back as paths and values, and MirrorRows
// reads the same entry's rows from the mirror; both readers return maps of text, so differences
// can be found key by key.
class CvRunnerListSweepTest : public ::testing::TestWithParam<Backend> {
  protected:
    // A fatal failure inside a called function ends only that function; the macro ends this set-up
    // too, so the failure is not passed over here.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(world_.SetUp()); }

    // Adds the entry as the company's user would; several lines of one kind each begin with
    // a "+" before the line's element ("A/+Line/B"; which AddToCompany, filling one aggregate
    // of a name, cannot make).
    std::string Add(const std::string& kind, const Values& values) {
        // The request is built as a tree, which lets the XML library escape the texts; the notes
        // hold "&", "<" and quotes.
        pugi::xml_document request;
        // A holder for the elements that is not sent: only its children are printed below, and
        // AddXmlToCompany gets the kind separately.
        pugi::xml_node add = request.append_child("Add");
        for (const auto& [path, value] : values) {
            // Each path is walked from the top again. With
            // "EmployeePayrollInfo/+Earnings/PayrollItemWageRef/FullName" and then
            // "EmployeePayrollInfo/Earnings/Rate", the second path enters the same payroll
            // aggregate and the Earnings just begun, so the rate lands beside its wage item. The
            // next "+Earnings" starts a second line.
            pugi::xml_node at = add;
            std::stringstream parts(path);
            // Reading the last part reaches the end of the stream, because no "/" follows it; that
            // is how the loop body knows a leaf from an aggregate.
            for (std::string part; std::getline(parts, part, '/');) {
                // "+Line" begins another aggregate of the name; a leaf is always new.
                const bool fresh = part[0] == '+' || parts.eof();
                // The mark is removed before the name is used, since "+" is no part of the
                // element's name.
                if (part[0] == '+') part.erase(0, 1);
                // Only the last child can be continued. Values of one aggregate must therefore
                // follow one another in the list; another element between them would make a second
                // aggregate of the same name.
                pugi::xml_node open = at.last_child();
                // Going on in the open aggregate needs all three: no mark and no leaf, a last
                // child, and the same name. In all other cases a new element is appended.
                at = !fresh && open && part == open.name() ? open : at.append_child(part.c_str());
            }
            // Set as plain text; escaping happens when the tree is printed.
            at.text() = value.c_str();
        }
        // The children are printed one after another in raw format, without indentation or line
        // breaks that would become part of the request.
        std::ostringstream text;
        for (pugi::xml_node child : add.children()) child.print(text, "", pugi::format_raw);
        // Blanks go as character references, which a reader keeps as the text's own.
        std::string content = text.str();
        // Done on the printed text and not in the tree, where the printer would escape the "&" of
        // a reference and the company would get the characters "&#32;" themselves. The replacement
        // does not contain the marker, so the loop ends once the last marker is gone.
        for (size_t at; (at = content.find(kBlanks)) != std::string::npos;) {
            content.replace(at, std::string(kBlanks).size(), "&#32;&#32;&#32;");
        }
        // Returns the new entry's key, which the test uses as the ListID in the company and as
        // ListID or IDKEY in the mirror.
        return world_.AddXmlToCompany(kind, content);
    }

    // The company's entry, its texts as the company holds them (blanks included).
    std::map<std::string, std::string> Entry(const std::string& kind, const std::string& key) {
        // Opens a connection for this one query and closes it before the answer is examined, so
        // none is held while the runner works.
        auto company = world_.Company();
        // The entry is asked for by its key and not by its name, since the test renames entries
        // between the two readings.
        const std::string answer = company->ProcessRequest(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><?qbxml version=\"" +
            company->RequestVersionText() + "\"?><QBXML><QBXMLMsgsRq onError=\"stopOnError\"><" +
            kind + "QueryRq><ListID>" + key + "</ListID></" + kind +
            "QueryRq></QBXMLMsgsRq></QBXML>");
        company->Close();
        // By default the parser drops text made of blanks only, and a Contact of three blanks
        // would read as empty. The extra flag keeps it, but it also turns any blanks between
        // elements into text nodes, which is why the code below and Flatten look for elements
        // explicitly.
        pugi::xml_document response;
        EXPECT_TRUE(
            response.load_string(answer.c_str(), pugi::parse_default | pugi::parse_ws_pcdata))
            << answer;
        std::map<std::string, std::string> values;
        // Finds the first child that is an element; first_child() could give a text node of blanks
        // instead.
        auto element = [](const pugi::xml_node& node) {
            return node.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
        };
        // Two steps down from the message set: the first element is the response to the query, and
        // the first element in that is the record.
        const pugi::xml_node record =
            element(element(response.child("QBXML").child("QBXMLMsgsRs")));
        // An ASSERT cannot be used in a function that returns a value. A missing record is noted
        // as a failure and gives an empty map, which the caller tests where it could not go on
        // without the entry.
        EXPECT_TRUE(record) << answer;
        if (record) Flatten(record, "", values);
        return values;
    }

    // The mirror's rows of the entry: its own and its detail tables', each column by name
    // ("salesorpurchasedetail#1.Price"), the Status mark left out.
    std::map<std::string, std::string> MirrorRows(const std::string& table,
                                                  const std::vector<const char*>& details,
                                                  const std::string& key) {
        // The keys hold table, row number and column, so rows of several tables fit in one map,
        // and a row that is missing on one side shows as missing keys.
        std::map<std::string, std::string> values;
        // Serves both kinds of table, which differ only in the column that holds the entry's key.
        // A table without rows for the key adds nothing.
        auto read = [&](const std::string& name, const std::string& keyColumn) {
            auto rs = mirror_.connection()->OpenRecordset(
                "SELECT * FROM " + mirror_.Table(name) + " WHERE " + keyColumn + " = ?", {key});
            // Rows are numbered from 1 in the order the query returns them, separately for each
            // table.
            int n = 0;
            for (; !rs->Eof(); rs->MoveNext()) {
                ++n;
                for (long i = 0; i < rs->FieldCount(); ++i) {
                    db::Field& field = rs->Fields(i);
                    // The mark tells how far the updater has got with the row and is no value of
                    // the entry; the test checks it by itself.
                    if (field.Name() == "Status") continue;
                    values[name + "#" + std::to_string(n) + "." + field.Name()] =
                        corvalin::testing::Canon(field.Value());
                }
            }
        };
        // The entry's own row is found by ListID; its detail rows carry the same key in IDKEY.
        read(table, "ListID");
        for (const char* detail : details) read(detail, "IDKEY");
        return values;
    }

    // Must stay above mirror_, which refers to a member of it: members are set up in the order of
    // their declaration.
    service::testing::UpdateWorld world_{GetParam()};
    corvalin::testing::TestMirror& mirror_ = world_.mirror_;
};

// The mirror table of a record kind.
std::string MirrorTable(const std::string& kind) {
    // "ItemInventoryAssembly" gives "iteminventoryassembly". The result is compared with
    // ListCase::editTable, so the cases must write their table names in lower case too.
    std::string table;
    // The cast to unsigned char is needed because tolower is not defined for negative values,
    // which a plain char can hold.
    for (const char c : kind)
        table.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return table;
}

// The order of the steps carries the test. Entries are added and loaded, so the mirror knows the
// names of that moment; then the company's names change and the mirror's become stale. The company
// is read before the run but after those renames, so they are no difference between the two
// readings. The rows are read after the run and before the second load, which would write over
// what the updater left.
TEST_P(CvRunnerListSweepTest, AnEditOfOneColumnChangesOnlyThatColumnInTheCompany) {
    // The two mirrors differ in the name of the description column, and in whether that name needs
    // quoting.
    const bool server = GetParam() == Backend::MariaDB;
    // Lists the sweep's entries refer to: of the company's, and entries of their own that
    // the company's user renames after the load, giving each old name to a new entry.
    std::string customerType, jobType, vendorType, terms, payment, wage, overtime, employeeName,
        otherPerson;
    {
        // The block ends the use of this connection before entries are added. The names are read
        // before the sweep adds anything, so they belong to entries the company already had.
        auto company = world_.Company();
        using corvalin::testing::FirstField;
        // These lists are used as the company has them: the first entry of each will do, and it is
        // not renamed later.
        customerType = FirstField(company, "CustomerTypeQueryRq", "FullName");
        jobType = FirstField(company, "JobTypeQueryRq", "FullName");
        vendorType = FirstField(company, "VendorTypeQueryRq", "FullName");
        terms = FirstField(company, "StandardTermsQueryRq", "Name");
        payment = FirstField(company, "PaymentMethodQueryRq", "Name");
        // Two wage items are needed for the employee's two earnings lines, one with a rate and one
        // with a percentage.
        const auto wages = corvalin::testing::CompanyRecords(company, "PayrollItemWageQueryRq");
        // With fewer than two items both names stay empty, and the check below stops the test.
        if (wages.size() > 1) {
            wage = wages[0].first_child().child_value("Name");
            overtime = wages[1].first_child().child_value("Name");
        }
        // The person behind the sales rep "LSR".
        employeeName = FirstField(company, "EmployeeQueryRq", "Name");
        // Kept for the second sales rep made after the load; see the loop that renames the
        // entries.
        otherPerson = FirstField(company, "VendorQueryRq", "Name");
        company->Close();
    }
    // An empty name would put an empty reference into the entries below, so the test stops here if
    // the company lacks one of these lists.
    for (const std::string* found : {&customerType, &jobType, &vendorType, &terms, &payment, &wage,
                                     &overtime, &employeeName, &otherPerson}) {
        ASSERT_FALSE(found->empty());
    }
    // An entry that others refer to, with what is needed to rename it later and to add its
    // successor under the old name.
    struct Referred {
        const char* kind;
        // The first pair serves twice: its element ("Name", or "Initial" for a sales rep) is the
        // one modified by the rename, and its value is the name the successor takes.
        Values entry;         // the entry as added, its name first
        std::string renamed;  // its name after the load
        // Filled when the entry is added; the rename needs it, as it addresses the entry by key.
        std::string key = "";
    };
    // After the load "LS Income" becomes "LS Income Old" and a new account is called "LS Income".
    // An entry that used the account must then still refer to the renamed one. If the mirror's
    // stale name were sent as the reference, it would find the new account, and the comparison of
    // the company's entry would show it.
    std::vector<Referred> referred = {
        {"Account", {{"Name", "LS Income"}, {"AccountType", "Income"}}, "LS Income Old"},
        {"Account", {{"Name", "LS COGS"}, {"AccountType", "CostOfGoodsSold"}}, "LS COGS Old"},
        {"Account", {{"Name", "LS Asset"}, {"AccountType", "OtherCurrentAsset"}}, "LS Asset Old"},
        {"Account", {{"Name", "LS Expense"}, {"AccountType", "Expense"}}, "LS Expense Old"},
        {"Account", {{"Name", "LS Fixed"}, {"AccountType", "FixedAsset"}}, "LS Fixed Old"},
        {"SalesRep", {{"Initial", "LSR"}, {"SalesRepEntityRef/FullName", employeeName}}, "LSRO"},
        {"SalesTaxCode", {{"Name", "LSX"}, {"IsTaxable", "false"}}, "LSO"},
        {"ItemSalesTax", {{"Name", "LS Tax"}, {"TaxRate", "7.5"}}, "LS Tax Old"},
        {"Class", {{"Name", "LS Class"}}, "LS Class Old"},
        {"Vendor", {{"Name", "LS Pref Vendor"}}, "LS Pref Vendor Old"},
        {"PriceLevel",
         {{"Name", "LS Customer Level"}, {"PriceLevelFixedPercentage", "-2"}},
         "LS Customer Level Old"},
    };
    // None of these entries refers to another of the list, so their order is free. They must all
    // be in the company before the cases that name them are added.
    for (Referred& entry : referred) entry.key = world_.AddToCompany(entry.kind, entry.entry);
    // Stops the test if one of the additions has recorded a failure; later steps would otherwise
    // fail for reasons that hide the first.
    ASSERT_FALSE(::testing::Test::HasFailure());
    // The names as they are when the cases are added. They must match the first values of the list
    // above, because the references are made by name.
    const std::string income = "LS Income", cogs = "LS COGS", asset = "LS Asset",
                      expense = "LS Expense", fixed = "LS Fixed", salesRep = "LSR", taxCode = "LSX",
                      salesTax = "LS Tax", klass = "LS Class", vendor = "LS Pref Vendor",
                      priceLevel = "LS Customer Level";
    // Holds what is easily changed on the way through XML and SQL: a line break, a tab, quotes,
    // markup characters and letters outside ASCII, followed by a long tail.
    const std::string notes = LongText("notes\nR&D <x> \"q\"\té\u00e9\u20ac", 400);
    const std::string email = LongText("mail", 300);
    // Letters of two and three bytes across the server column's end.
    std::string desc = LongText("desc", 240);
    while (desc.size() < 440) desc += "\u00e9\u20ac\U0001F600";
    const std::string purchase = LongText("purchase", 300);
    // A string of its own, so that it can stand in the value lists like the other texts; Add turns
    // it into three blanks.
    const std::string blanks = kBlanks;
    // The parts share one prefix and follow one another, so Add puts all eight into a single
    // aggregate.
    auto address = [](const std::string& prefix) {
        return Values{{prefix + "/Addr1", "1 Main"},     {prefix + "/Addr2", "Suite 2"},
                      {prefix + "/Addr3", "Floor 3"},    {prefix + "/Addr4", "Desk 4"},
                      {prefix + "/City", "Portland"},    {prefix + "/State", "OR"},
                      {prefix + "/PostalCode", "97201"}, {prefix + "/Country", "US"}};
    };
    // Keeps the order of the parts and of the values in them, on which Add relies. Nothing is
    // merged: a path given in two parts would be added twice.
    auto join = [](std::vector<Values> parts) {
        Values all;
        for (Values& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // The cases keep a plain pointer to this text, so it must be declared before them and live as
    // long as they do.
    const std::string descColumn = server ? "Description" : "Desc";

    // Components the entries below name.
    const Values inventoryAccounts = {{"IncomeAccountRef/FullName", income},
                                      {"COGSAccountRef/FullName", cogs},
                                      {"AssetAccountRef/FullName", asset}};
    // The key is kept because this part is renamed after the load, while part B keeps its name. A
    // list with both components thus has one stale and one current name in the mirror.
    const std::string partA =
        Add("ItemInventory", join({{{"Name", "LS Part A"}}, inventoryAccounts}));
    Add("ItemInventory", join({{{"Name", "LS Part B"}}, inventoryAccounts}));
    ASSERT_FALSE(::testing::Test::HasFailure());

    // The blanks at the end of the company name, at the start of the other contact and in place of
    // the contact are there on purpose: the case changes the phone alone, so they must come back
    // unaltered. Sales rep, tax code, sales tax item and price level are references whose entries
    // are renamed after the load.
    const Values customer = join({{{"Name", "LS Customer"},
                                   {"IsActive", "true"},
                                   {"CompanyName", "LS Company  "},
                                   {"Salutation", "Dr."},
                                   {"FirstName", "Ada"},
                                   {"MiddleName", "Q"},
                                   {"LastName", "Lovelace"}},
                                  address("BillAddress"),
                                  address("ShipAddress"),
                                  {{"ShipToAddress/Name", "Dock"},
                                   {"ShipToAddress/Addr1", "9 Pier"},
                                   {"ShipToAddress/City", "Portland"},
                                   {"ShipToAddress/DefaultShipTo", "true"},
                                   {"Phone", "555-0100"},
                                   {"AltPhone", "555-0101"},
                                   {"Fax", "555-0102"},
                                   {"Email", email},
                                   {"Contact", blanks},
                                   {"AltContact", "  Bob"},
                                   {"AdditionalContactRef/ContactName", "Main Phone"},
                                   {"AdditionalContactRef/ContactValue", "555-0160"},
                                   {"CustomerTypeRef/FullName", customerType},
                                   {"TermsRef/FullName", terms},
                                   {"SalesRepRef/FullName", salesRep},
                                   {"OpenBalance", "100.00"},
                                   {"OpenBalanceDate", "2026-01-02"},
                                   {"SalesTaxCodeRef/FullName", taxCode},
                                   {"ItemSalesTaxRef/FullName", salesTax},
                                   {"ResaleNumber", "R-1"},
                                   {"AccountNumber", "A-1"},
                                   {"CreditLimit", "5000.00"},
                                   {"PreferredPaymentMethodRef/FullName", payment},
                                   {"CreditCardInfo/CreditCardNumber", "4111111111111111"},
                                   {"CreditCardInfo/ExpirationMonth", "12"},
                                   {"CreditCardInfo/ExpirationYear", "2030"},
                                   {"CreditCardInfo/NameOnCard", "Ada Lovelace"},
                                   {"CreditCardInfo/CreditCardAddress", "1 Main"},
                                   {"CreditCardInfo/CreditCardPostalCode", "97201"},
                                   {"JobDesc", "a customer"},
                                   {"JobTypeRef/FullName", jobType},
                                   {"Notes", notes},
                                   {"AdditionalNotes/Note", "an older note"},
                                   {"PriceLevelRef/FullName", priceLevel}}});
    // Refers to the parent by the name it has when the job is added. The same run later renames
    // that parent to "LS Parent 2", so the job's FullName and ParentRef/FullName change without an
    // edit of the job; its case lists both.
    const Values job = {{"Name", "LS Job"},
                        {"ParentRef/FullName", "LS Parent"},
                        {"Phone", "555-0110"},
                        {"Contact", blanks},
                        {"JobStatus", "InProgress"},
                        {"JobStartDate", "2026-01-05"},
                        {"JobProjectedEndDate", "2026-06-30"},
                        {"JobEndDate", "2026-07-15"},
                        {"JobDesc", "a job"},
                        {"JobTypeRef/FullName", jobType},
                        {"Notes", notes}};
    // Its case changes the name, so that all the other values here, the long e-mail and the blank
    // contact among them, must outlast a rename.
    const Values vendorEntry = join({{{"Name", "LS Vendor"},
                                      {"IsActive", "true"},
                                      {"CompanyName", "LS Vendor Co"},
                                      {"Salutation", "Ms."},
                                      {"FirstName", "Grace"},
                                      {"MiddleName", "B"},
                                      {"LastName", "Hopper"}},
                                     address("VendorAddress"),
                                     {{"Phone", "555-0120"},
                                      {"AltPhone", "555-0121"},
                                      {"Fax", "555-0122"},
                                      {"Email", email},
                                      {"Contact", blanks},
                                      {"AltContact", "Al"},
                                      {"NameOnCheck", "G. Hopper"},
                                      {"AccountNumber", "V-1"},
                                      {"Notes", notes},
                                      {"VendorTypeRef/FullName", vendorType},
                                      {"TermsRef/FullName", terms},
                                      {"CreditLimit", "900.00"},
                                      {"VendorTaxIdent", "12-345"},
                                      {"IsVendorEligibleFor1099", "true"}}});
    // No Name is given: the company makes it from the parts, which is why the case that changes a
    // first name lists "Name" as well. The first earnings line has a rate and the second a
    // percentage, so each leaves out what the other holds. Hours are durations, "PT8H30M" being
    // eight and a half hours.
    const Values employee = {
        {"IsActive", "true"},
        {"Salutation", "Mr."},
        {"FirstName", "Alan"},
        {"MiddleName", "M"},
        {"LastName", "Turing"},
        {"EmployeeAddress/Addr1", "2 Side"},
        {"EmployeeAddress/Addr2", "Flat 1"},
        {"EmployeeAddress/City", "Austin"},
        {"EmployeeAddress/State", "TX"},
        {"EmployeeAddress/PostalCode", "73301"},
        {"PrintAs", "A. Turing"},
        {"Phone", "555-0130"},
        {"Mobile", "555-0131"},
        {"Pager", "555-0132"},
        {"PagerPIN", "1234"},
        {"AltPhone", "555-0133"},
        {"Fax", "555-0134"},
        {"SSN", "123-45-6789"},
        {"Email", email},
        {"EmployeeType", "Regular"},
        {"Gender", "Male"},
        {"HiredDate", "2020-02-03"},
        {"BirthDate", "1990-06-23"},
        {"AccountNumber", "E-1"},
        {"Notes", notes},
        {"EmployeePayrollInfo/PayPeriod", "Biweekly"},
        {"EmployeePayrollInfo/ClassRef/FullName", klass},
        {"EmployeePayrollInfo/+Earnings/PayrollItemWageRef/FullName", wage},
        {"EmployeePayrollInfo/Earnings/Rate", "25.50"},
        {"EmployeePayrollInfo/+Earnings/PayrollItemWageRef/FullName", overtime},
        {"EmployeePayrollInfo/Earnings/RatePercent", "150"},
        {"EmployeePayrollInfo/UseTimeDataToCreatePaychecks", "UseTimeData"},
        {"EmployeePayrollInfo/SickHours/HoursAvailable", "PT8H30M"},
        {"EmployeePayrollInfo/SickHours/AccrualPeriod", "EveryPaycheck"},
        {"EmployeePayrollInfo/SickHours/HoursAccrued", "PT2H"},
        {"EmployeePayrollInfo/SickHours/MaximumHours", "PT40H"},
        {"EmployeePayrollInfo/SickHours/IsResettingHoursEachNewYear", "true"},
        {"EmployeePayrollInfo/VacationHours/HoursAvailable", "PT16H"},
        {"EmployeePayrollInfo/VacationHours/AccrualPeriod", "BeginningOfYear"},
        {"EmployeePayrollInfo/VacationHours/HoursAccrued", "PT80H"},
        {"EmployeePayrollInfo/VacationHours/MaximumHours", "PT120H"},
        {"EmployeePayrollInfo/VacationHours/IsResettingHoursEachNewYear", "false"}};
    // The full form of this kind; the case "LS Other 2" is the sparse one, where a column is
    // emptied instead of changed.
    const Values otherName = join({{{"Name", "LS Other"},
                                    {"IsActive", "true"},
                                    {"CompanyName", "LS Other Co"},
                                    {"Salutation", "Mx."},
                                    {"FirstName", "Kim"},
                                    {"MiddleName", "J"},
                                    {"LastName", "Lee"}},
                                   address("OtherNameAddress"),
                                   {{"Phone", "555-0140"},
                                    {"AltPhone", "555-0141"},
                                    {"Fax", "555-0142"},
                                    {"Email", email},
                                    {"Contact", blanks},
                                    {"AltContact", "Jo"},
                                    {"AccountNumber", "O-1"},
                                    {"Notes", notes}}});
    // The detail values come just before the account and share its prefix, so Add puts
    // description, price and account into one SalesOrPurchase. The parent item must already exist,
    // which holds because its case comes earlier in the list.
    auto orItem = [&](const char* name, const Values& detail) {
        return join({{{"Name", name},
                      {"IsActive", "true"},
                      {"ParentRef/FullName", "LS Parent Item"},
                      {"SalesTaxCodeRef/FullName", taxCode}},
                     detail,
                     {{"SalesOrPurchase/AccountRef/FullName", income}}});
    };
    // Makes an item that has a sales side and a purchase side, each with its own text, price and
    // account.
    auto andItem = [&](const char* name, bool partNumber) {
        Values values = {{"Name", name}, {"IsActive", "true"}};
        // Added here, and not at the end, so that the part number stands between IsActive and the
        // tax code in the request.
        if (partNumber) values.emplace_back("ManufacturerPartNumber", "MPN-1");
        // Both prices use five decimals: 12.34567 would show rounding to fewer places, and 0.00001
        // would become zero.
        return join({values,
                     {{"SalesTaxCodeRef/FullName", taxCode},
                      {"SalesAndPurchase/SalesDesc", desc},
                      {"SalesAndPurchase/SalesPrice", "12.34567"},
                      {"SalesAndPurchase/IncomeAccountRef/FullName", income},
                      {"SalesAndPurchase/PurchaseDesc", purchase},
                      {"SalesAndPurchase/PurchaseCost", "0.00001"},
                      {"SalesAndPurchase/ExpenseAccountRef/FullName", expense},
                      {"SalesAndPurchase/PrefVendorRef/FullName", vendor}}});
    };
    // Shared by the two inventory items and the two assemblies among the cases, which put their
    // names in front. Tax code, vendor and the three accounts are all renamed after the load.
    const Values inventoryValues = {{"SalesTaxCodeRef/FullName", taxCode},
                                    {"SalesDesc", desc},
                                    {"SalesPrice", "30.00"},
                                    {"IncomeAccountRef/FullName", income},
                                    {"PurchaseDesc", purchase},
                                    {"PurchaseCost", "18.00"},
                                    {"COGSAccountRef/FullName", cogs},
                                    {"PrefVendorRef/FullName", vendor},
                                    {"AssetAccountRef/FullName", asset}};
    // The opening figures agree with the cost above: 40 pieces at 18.00 make 720.00.
    const Values inventory =
        join({{{"Name", "LS Inventory"},
               {"IsActive", "true"},
               {"ParentRef/FullName", "LS Parent Item"},
               {"ManufacturerPartNumber", "MPN-2"}},
              inventoryValues,
              {{"ReorderPoint", "5.5"}, {"QuantityOnHand", "40"}, {"TotalValue", "720.00"}}});
    // The "+" begins a component line, and the quantity after it joins that line. The quantities
    // are a whole number and one of five decimals, and part A is renamed after the load while part
    // B is not.
    const Values assembly =
        join({{{"Name", "LS Assembly"}, {"IsActive", "true"}},
              inventoryValues,
              {{"BuildPoint", "3"},
               {"+ItemInventoryAssemblyLine/ItemInventoryRef/FullName", "LS Part A"},
               {"ItemInventoryAssemblyLine/Quantity", "2"},
               {"+ItemInventoryAssemblyLine/ItemInventoryRef/FullName", "LS Part B"},
               {"ItemInventoryAssemblyLine/Quantity", "1.33333"}}});
    // The item shares the name "LS Asset" with an account, which is possible because they are
    // entries of different lists; its own account is "LS Fixed". The amounts agree: 1500.00 less
    // 300.00 leaves 1200.00.
    const Values fixedAsset = {{"Name", "LS Asset"},
                               {"IsActive", "true"},
                               {"AcquiredAs", "New"},
                               {"PurchaseDesc", "a lathe"},
                               {"PurchaseDate", "2025-03-04"},
                               {"PurchaseCost", "1500.00"},
                               {"VendorOrPayeeName", "Lathes Inc"},
                               {"AssetAccountRef/FullName", fixed},
                               {"AssetDesc", "lathe"},
                               {"Location", "Shop"},
                               {"PONumber", "PO-9"},
                               {"SerialNumber", "SN-9"},
                               {"WarrantyExpDate", "2028-03-04"},
                               {"Notes", notes},
                               {"AssetNumber", "FA-1"},
                               {"CostBasis", "1500.00"},
                               {"YearEndAccumulatedDepreciation", "300.00"},
                               {"YearEndBookValue", "1200.00"}};

    // The tables named here are read by IDKEY and compared with a fresh load. A table for which
    // the entry has no rows may be named too; it then has to be without rows on both sides.
    const std::vector<const char*> orDetail = {"salesorpurchasedetail"};
    const std::vector<const char*> andDetail = {"salesandpurchasedetail"};
    // Also used for the employee without payroll values, where it checks that the update leaves
    // the same rows as a load.
    const std::vector<const char*> payroll = {"employeepayrollinfodetail", "earningsdetail",
                                              "sickhoursdetail", "vacationhoursdetail"};
    // For kinds whose record has a full name beside the name. The edited path comes first, because
    // the test holds the first path against the new value. Kinds such as Vendor list "Name" alone.
    const std::vector<std::string> renamed = {"Name", "FullName"};
    // The paths of an entry below a parent the same update renames.
    const std::vector<std::string> below = {"FullName", "ParentRef/FullName"};
    // Appends, so the edited path stays at the front. The first list is taken by value, which
    // leaves shared lists such as renamed as they were.
    auto with = [](std::vector<std::string> paths, const std::vector<std::string>& more) {
        paths.insert(paths.end(), more.begin(), more.end());
        return paths;
    };
    // Parents first: the entries below them are added after them, and the update renames
    // them in the run that sends the changes of those entries.
    const std::vector<ListCase> cases = {
        {"parent customer, name",
         "Customer",
         "Customer",
         {{"Name", "LS Parent"}},
         "customer",
         "Name",
         "LS Parent 2",
         renamed,
         {}},
        {"parent item, name",
         "ItemService",
         "Item Service",
         {{"Name", "LS Parent Item"},
          {"SalesOrPurchase/Desc", "parent"},
          {"SalesOrPurchase/AccountRef/FullName", income}},
         "itemservice",
         "Name",
         "LS Parent Item 2",
         renamed,
         orDetail},
        {"customer, phone",
         "Customer",
         "Customer",
         customer,
         "customer",
         "Phone",
         "555-0199",
         {"Phone"},
         {}},
        {"customer, name",
         "Customer",
         "Customer",
         {{"Name", "LS Customer 2"}, {"Contact", blanks}, {"Notes", notes}},
         "customer",
         "Name",
         "LS Customer 2b",
         renamed,
         {}},
        {"inactive customer, phone",
         "Customer",
         "Customer",
         {{"Name", "LS Inactive"}, {"IsActive", "false"}, {"Phone", "555-0150"}},
         "customer",
         "Phone",
         "555-0151",
         {"Phone"},
         {}},
        {"job, alt phone",
         "Customer",
         "Customer",
         job,
         "customer",
         "AltPhone",
         "555-0111",
         with({"AltPhone"}, below),
         {}},
        {"vendor, name",
         "Vendor",
         "Vendor",
         vendorEntry,
         "vendor",
         "Name",
         "LS Vendor 2",
         {"Name"},
         {}},
        {"employee, phone",
         "Employee",
         "Employee",
         employee,
         "employee",
         "Phone",
         "555-0139",
         {"Phone"},
         payroll},
        {"employee, first name",
         "Employee",
         "Employee",
         {{"FirstName", "Edsger"}, {"LastName", "Dijkstra"}, {"Email", email}, {"Notes", notes}},
         "employee",
         "FirstName",
         "Ed",
         {"FirstName", "Name"},
         payroll},
        {"other name, phone",
         "OtherName",
         "Other Name",
         otherName,
         "othername",
         "Phone",
         "555-0149",
         {"Phone"},
         {}},
        {"service, name", "ItemService", "Item Service",
         orItem("LS Service", {{"SalesOrPurchase/Desc", desc}, {"SalesOrPurchase/Price", "45.00"}}),
         "itemservice", "Name", "LS Service 2", with(renamed, {"ParentRef/FullName"}), orDetail},
        {"service without price, description",
         "ItemService",
         "Item Service",
         {{"Name", "LS Unpriced"}, {"SalesOrPurchase/AccountRef/FullName", income}},
         "salesorpurchasedetail",
         descColumn.c_str(),
         "now described",
         {"SalesOrPurchase/Desc"},
         orDetail},
        {"service sold and bought, name", "ItemService", "Item Service",
         andItem("LS Service Both", false), "itemservice", "Name", "LS Service Both 2", renamed,
         andDetail},
        {"non-inventory, name", "ItemNonInventory", "Item Non Inventory",
         andItem("LS NonInventory", true), "itemnoninventory", "Name", "LS NonInventory 2", renamed,
         andDetail},
        {"non-inventory without price, part number",
         "ItemNonInventory",
         "Item Non Inventory",
         {{"Name", "LS NonInv Bare"},
          {"SalesOrPurchase/Desc", blanks},
          {"SalesOrPurchase/AccountRef/FullName", income}},
         "itemnoninventory",
         "ManufacturerPartNumber",
         "MPN-3",
         {"ManufacturerPartNumber"},
         orDetail},
        {"other charge by percent, description", "ItemOtherCharge", "Item Other Charge",
         orItem("LS Charge",
                {{"SalesOrPurchase/Desc", desc}, {"SalesOrPurchase/PricePercent", "12.5"}}),
         "salesorpurchasedetail", descColumn.c_str(), "charge changed",
         with({"SalesOrPurchase/Desc"}, below), orDetail},
        {"inventory, reorder point",
         "ItemInventory",
         "Item Inventory",
         inventory,
         "iteminventory",
         "ReorderPoint",
         "7",
         with({"ReorderPoint"}, below),
         {}},
        {"assembly, name",
         "ItemInventoryAssembly",
         "Item Inventory Assembly",
         assembly,
         "iteminventoryassembly",
         "Name",
         "LS Assembly 2",
         renamed,
         {"iteminventoryassemblylinedetail"}},
        {"discount by percent, name",
         "ItemDiscount",
         "Item Discount",
         {{"Name", "LS Discount"},
          {"IsActive", "true"},
          {"ParentRef/FullName", "LS Parent Item"},
          {"ItemDesc", desc},
          {"SalesTaxCodeRef/FullName", taxCode},
          {"DiscountRatePercent", "10"},
          {"AccountRef/FullName", income}},
         "itemdiscount",
         "Name",
         "LS Discount 2",
         with(renamed, {"ParentRef/FullName"}),
         {}},
        {"discount by amount, description",
         "ItemDiscount",
         "Item Discount",
         {{"Name", "LS Discount Amount"},
          {"DiscountRate", "5.00"},
          {"AccountRef/FullName", income}},
         "itemdiscount",
         "ItemDesc",
         "five off",
         {"ItemDesc"},
         {}},
        {"fixed asset, location",
         "ItemFixedAsset",
         "Item Fixed Asset",
         fixedAsset,
         "itemfixedasset",
         "Location",
         "Yard",
         {"Location"},
         {}},
        {"price level per item, name",
         "PriceLevel",
         "Price Level",
         {{"Name", "LS Level"},
          {"IsActive", "true"},
          {"+PriceLevelPerItem/ItemRef/FullName", "LS Part A"},
          {"PriceLevelPerItem/CustomPrice", "9.12345"},
          {"+PriceLevelPerItem/ItemRef/FullName", "LS Part B"},
          {"PriceLevelPerItem/CustomPricePercent", "-15"}},
         "pricelevel",
         "Name",
         "LS Level 2",
         {"Name"},
         {"pricelevelperitemdetail"}},
        {"price level, one item's price",
         "PriceLevel",
         "Price Level",
         {{"Name", "LS Level Rows"},
          {"+PriceLevelPerItem/ItemRef/FullName", "LS Part A"},
          {"PriceLevelPerItem/CustomPrice", "4.12345"},
          {"+PriceLevelPerItem/ItemRef/FullName", "LS Part B"},
          {"PriceLevelPerItem/CustomPricePercent", "-12.5"}},
         "pricelevelperitemdetail",
         "CustomPrice",
         "4.50",
         {"PriceLevelPerItemRet/CustomPrice"},
         {"pricelevelperitemdetail"},
         " AND ItemRef_FullName = 'LS Part A'"},
        {"assembly, one line's quantity",
         "ItemInventoryAssembly",
         "Item Inventory Assembly",
         join({{{"Name", "LS Assembly Lines"}},
               inventoryValues,
               {{"+ItemInventoryAssemblyLine/ItemInventoryRef/FullName", "LS Part A"},
                {"ItemInventoryAssemblyLine/Quantity", "2.12345"},
                {"+ItemInventoryAssemblyLine/ItemInventoryRef/FullName", "LS Part B"},
                {"ItemInventoryAssemblyLine/Quantity", "1"}}}),
         "iteminventoryassemblylinedetail",
         "Quantity",
         "3",
         {"ItemInventoryAssemblyLine#2/Quantity"},
         {"iteminventoryassemblylinedetail"},
         " AND ItemInventoryRef_FullName = 'LS Part B'"},
        {"other name, fax emptied",
         "OtherName",
         "Other Name",
         {{"Name", "LS Other 2"}, {"Phone", "555-0170"}, {"Fax", "555-0171"}},
         "othername",
         "Fax",
         nullptr,
         {"Fax"},
         {}},
        {"inactive inventory, name",
         "ItemInventory",
         "Item Inventory",
         join({{{"Name", "LS Idle"}, {"IsActive", "false"}}, inventoryValues}),
         "iteminventory",
         "Name",
         "LS Idle 2",
         renamed,
         {}},
        {"price level fixed percentage, name",
         "PriceLevel",
         "Price Level",
         {{"Name", "LS Level Fixed"}, {"PriceLevelFixedPercentage", "-5"}},
         "pricelevel",
         "Name",
         "LS Level Fixed 2",
         {"Name"},
         {}},
    };

    // Runs parallel to cases, as before and sent do further down: index i is the same entry in all
    // of them.
    std::vector<std::string> keys;
    // A set, because several cases share a table and a task should name it once.
    std::set<std::string> tables;
    // Keeps the order of the list, so a parent is in the company before an entry names it.
    for (const ListCase& c : cases) {
        keys.push_back(Add(c.kind, c.values));
        tables.insert(c.table);
    }
    ASSERT_FALSE(::testing::Test::HasFailure());
    // What the updater is told to send. The load gets this list and more.
    const std::vector<std::string> tableList(tables.begin(), tables.end());
    // The lists the entries refer to are loaded as well, so the mirror holds them under their old
    // names. Vendor and Price Level are not added below because cases of their own already bring
    // them in.
    std::vector<std::string> loaded = tableList;
    for (const char* list : {"Account", "Sales Rep", "Sales Tax Code", "Item Sales Tax", "Class"}) {
        loaded.push_back(list);
    }
    // The task is stored under a name and run a second time at the end for the comparison with a
    // fresh load.
    world_.AddTask("Load", engine::cvOperPopulate, loaded);
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();

    // The company's user renames the entries the sweep's entries refer to, and gives each
    // old name to a new entry; and so for a component of assemblies and price levels.
    for (const Referred& entry : referred) {
        // Comes before the addition below, since the old name must be free before another entry
        // can take it.
        world_.ModifyInCompany(entry.kind, entry.key, {{entry.entry[0].first, entry.renamed}});
        // A copy, changed for one kind below; the list itself keeps the values as first added.
        Values newcomer = entry.entry;
        // A sales rep of another person: one person is one sales rep.
        if (std::string(entry.kind) == "SalesRep") newcomer[1].second = otherPerson;
        // From here on the old name finds this new entry, while the entries of the cases still
        // belong to the renamed one. The new key is not needed.
        world_.AddToCompany(entry.kind, newcomer);
    }
    // The mirror is not loaded again, so its component rows still say "LS Part A"; the price level
    // case relies on that when it picks its row by this name.
    world_.ModifyInCompany("ItemInventory", partA, {{"Name", "LS Part A Old"}});
    // Takes the old name once it is free. The account names used here now find the new accounts,
    // which does not matter, as no case looks at this part.
    Add("ItemInventory", join({{{"Name", "LS Part A"}}, inventoryAccounts}));
    ASSERT_FALSE(::testing::Test::HasFailure());

    // Read after the renames, so the references in it show the new names, such as "LS Income Old".
    // After the run they must still read so.
    std::vector<std::map<std::string, std::string>> before;
    for (size_t i = 0; i < cases.size(); ++i) {
        const ListCase& c = cases[i];
        before.push_back(Entry(c.kind, keys[i]));
        // Without the entry there is nothing to compare with, so the test ends here instead of
        // going through the run.
        ASSERT_FALSE(before.back().empty()) << c.name;
        // For example "pricelevelperitemdetail" is not "pricelevel", so its row is sought by
        // IDKEY.
        const std::string keyColumn =
            std::string(c.editTable) == MirrorTable(c.kind) ? "ListID" : "IDKEY";
        // Desc is a word of SQL itself and must be bracketed on the SQLite mirror. The server's
        // column is called Description and is used as it is.
        const std::string column = server || std::string(c.column) != "Desc" ? c.column : "[Desc]";
        // The count of 1 shows that the edit met exactly one row: 0 would mean a wrong key or
        // table, and more than 1 that a detail row was not picked out. A null newValue is bound as
        // a database null, not as an empty text.
        ASSERT_EQ(
            mirror_.Exec("UPDATE " + mirror_.Table(c.editTable) + " SET " + column + " = ? WHERE " +
                             keyColumn + " = ?" + c.where,
                         {c.newValue ? com::Variant(std::string(c.newValue)) : com::Variant::Null(),
                          keys[i]}),
            1)
            << c.name;
        // The mark goes on the entry's own row even when the changed column is in a detail table,
        // since the entry is sent as a whole under its own key.
        mirror_.Exec("UPDATE " + mirror_.Table(MirrorTable(c.kind)) +
                         " SET Status = 'UPDATE' WHERE ListID = ?",
                     {keys[i]});
    }
    {
        // Loaded first so that saving changes this one setting and keeps the others. It is saved
        // before the run because the runner is a program of its own and cannot see this object;
        // the check for DOWNLOADED below needs the result written back.
        engine::CVConfig config;
        ASSERT_EQ(config.Load(), 0);
        config.SetStatusResult = true;
        ASSERT_EQ(config.Save(), 0);
    }
    // Only the tables of the cases; the five lists loaded for the references have no marked rows
    // here.
    world_.SetUpdateTables(tableList);
    // One run sends all the cases, so renamed parents and the entries below them meet in the same
    // run.
    ASSERT_NO_FATAL_FAILURE(world_.RunToSuccess());

    // The rows as the updater leaves them, kept for the comparison after the second load.
    std::vector<std::map<std::string, std::string>> sent;
    for (size_t i = 0; i < cases.size(); ++i) {
        const ListCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // Read from the entry's own row, where the mark was set, also for the cases that changed a
        // detail row.
        EXPECT_EQ(mirror_.Value("SELECT Status FROM " + mirror_.Table(MirrorTable(c.kind)) +
                                    " WHERE ListID = ?",
                                {keys[i]}),
                  "DOWNLOADED");
        const std::map<std::string, std::string> after = Entry(c.kind, keys[i]);
        // The paths of both readings together, so that a value the update removed is found as well
        // as one it added.
        std::set<std::string> paths;
        for (const auto& [path, value] : before[i]) paths.insert(path);
        for (const auto& [path, value] : after) paths.insert(path);
        for (const std::string& path : paths) {
            // Paths are matched whole. In the assembly case "ItemInventoryAssemblyLine#2/Quantity"
            // is exempt, while the first line's quantity must still be 2.12345.
            if (path == "EditSequence" || path == "TimeModified" ||
                std::count(c.changes.begin(), c.changes.end(), path)) {
                continue;
            }
            // A path missing on one side reads "(none)", which keeps a lost value apart from one
            // that became empty.
            const auto was = before[i].find(path);
            const auto is = after.find(path);
            EXPECT_EQ(is == after.end() ? "(none)" : is->second,
                      was == before[i].end() ? "(none)" : was->second)
                << path;
        }
        // The first path must hold the new value; the further ones, such as a full name, are only
        // left out of the comparison above. For the emptied fax the element must be gone from the
        // entry, so "(none)" is expected.
        const auto is = after.find(c.changes.front());
        EXPECT_EQ(is == after.end() ? "(none)" : is->second, c.newValue ? c.newValue : "(none)");
        // Taken before the load below, which writes the same rows anew.
        sent.push_back(MirrorRows(MirrorTable(c.kind), c.details, keys[i]));
    }

    // The rows equal what a fresh load makes of the entries.
    ASSERT_EQ(world_.RunHere("Load"), "") << world_.env_.LogText();
    // Compares the mirror with itself: what the updater left in each entry's rows against what a
    // load makes of the company's entry after the change. Stale reference names left in a row
    // would show here.
    for (size_t i = 0; i < cases.size(); ++i) {
        const ListCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto fresh = MirrorRows(MirrorTable(c.kind), c.details, keys[i]);
        // Goes through the columns of the fresh rows, so a column or row the updater failed to
        // leave reads "(none)".
        for (const auto& [column, value] : fresh) {
            const auto held = sent[i].find(column);
            EXPECT_EQ(held == sent[i].end() ? "(none)" : held->second, value) << column;
        }
        // Catches the opposite, rows or columns the updater left that a load does not make. With
        // the loop above, equal sizes mean the same keys on both sides.
        EXPECT_EQ(sent[i].size(), fresh.size());
    }
}

// Runs the whole sweep once for each backend, each time with a world of its own; the last argument
// forms the test's name from the backend.
INSTANTIATE_TEST_SUITE_P(Mirrors, CvRunnerListSweepTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         corvalin::testing::BackendParamName);

}  // namespace
}  // namespace corvalin::service
