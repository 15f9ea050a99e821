#include "updater/common/reference_lookup.h"

#include <gtest/gtest.h>

#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/db_error.h"
#include "platform/db/recordset.h"
#include "tests/support/test_company.h"
#include "tests/updater/updater_fixture.h"
#include "updater/common/company_lists.h"
#include "updater/common/error_log.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {
namespace {

using testing::Backend;
using testing::TestMirror;

constexpr int32_t kLookupError = UpdaterErrorNumber(code::kInvalidValue);

struct Failure {
    int32_t number;
    std::string source;
    std::string description;
};

template <class F>
Failure FailureOf(F&& call) {
    try {
        call();
    } catch (const com::ComError& e) {
        return {e.number, e.source, e.description};
    }
    return {0, "", "no error"};
}

bool operator==(const Failure& a, const Failure& b) {
    return a.number == b.number && a.source == b.source && a.description == b.description;
}
std::ostream& operator<<(std::ostream& out, const Failure& f) {
    return out << f.number << " / " << f.source << " / " << f.description;
}

// Reference columns as writers' tables have them, one row per look-up.
class ReferenceLookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mirror_ = std::make_unique<TestMirror>(Backend::SQLite);
        testing::StartUpdater(*mirror_);
        UpdaterState().qbConnection = testing::OpenSharedCompany();
        mirror_->Exec(
            "CREATE TABLE refs (AccountRef_ListID TEXT, AccountRef_FullName TEXT, "
            "ItemRef_ListID TEXT, ItemRef_FullName TEXT, TermsRef_ListID TEXT, "
            "TermsRef_FullName TEXT, CustomerRef_ListID TEXT, CustomerRef_FullName TEXT, "
            "CustomerSalesTaxCodeRf_ListID TEXT, CustomerSalesTaxCodeRf_FullName TEXT, "
            "SiteRef_ListID TEXT, SiteRef_FullName TEXT, ClassRef_ListID TEXT, "
            "ClassRef_FullName TEXT)");
        CompanyLists lists;
        checking_ = *lists.Accounts().FindByFullName("Checking");
        consulting_ = *lists.Items().FindByFullName("Consulting");
    }
    db::Recordset& Row(const std::string& columns, const std::vector<com::Variant>& values) {
        std::string marks;
        for (size_t i = 0; i < values.size(); ++i) marks += i ? ", ?" : "?";
        mirror_->Exec("DELETE FROM refs");
        mirror_->Exec("INSERT INTO refs (" + columns + ") VALUES (" + marks + ")", values);
        rs_ = mirror_->connection()->OpenRecordset("SELECT * FROM refs");
        return *rs_;
    }
    std::unique_ptr<TestMirror> mirror_;
    std::shared_ptr<db::Recordset> rs_;
    ListEntry checking_;
    ListEntry consulting_;
};

TEST_F(ReferenceLookupTest, AccountsByListIdOrTrimmedFullName) {
    EXPECT_EQ(FetchAccountRef(Row("AccountRef_ListID", {checking_.listID}), "Account", 0, true),
              "Checking");
    EXPECT_EQ(FetchAccountRef(Row("AccountRef_FullName", {"  Checking "}), "Account", 3, true),
              "Checking");
    EXPECT_EQ(FetchAccountRef(Row("ItemRef_ListID", {"x"}), "Account", 3, false), "");
}

TEST_F(ReferenceLookupTest, AccountFailures) {
    // The ListID wins: a good full name beside a bad ListID is not tried.
    EXPECT_EQ(FailureOf([&] {
                  FetchAccountRef(
                      Row("AccountRef_ListID, AccountRef_FullName", {"80000-BAD", "Checking"}),
                      "Account", 0, false);
              }),
              (Failure{kLookupError, "AccountRef_ListID ", "List entry not found: 80000-BAD"}));
    // Blanks alone are a value, looked up as they are.
    EXPECT_EQ(
        FailureOf([&] { FetchAccountRef(Row("AccountRef_ListID", {"   "}), "Account", 0, false); }),
        (Failure{kLookupError, "AccountRef_ListID ", "List entry not found:    "}));
    EXPECT_EQ(FailureOf([&] {
                  FetchAccountRef(Row("AccountRef_FullName", {"Nowhere"}), "Account", 0, false);
              }),
              (Failure{kLookupError, "AccountRef_FullName", "List entry not found"}));
    EXPECT_EQ(FailureOf([&] {
                  FetchAccountRef(Row("AccountRef_FullName", {"Checking"}), "Account", 2, false);
              }),
              (Failure{kLookupError, "AccountRef_FullName",
                       "Account type Accounts Receivable is required"}));
    EXPECT_EQ(FailureOf([&] { FetchAccountRef(Row("ItemRef_ListID", {"x"}), "Account", 0, true); }),
              (Failure{kLookupError, "AccountRef_FullName", "Account is required"}));
    EXPECT_EQ(
        FailureOf([&] { FetchAccountRef(Row("ItemRef_ListID", {"x"}), "Account", 5, true); }),
        (Failure{kLookupError, "AccountRef_FullName", "Account type Credit Card is required"}));
    // No column of that name: the database layer's own error.
    EXPECT_EQ(
        FailureOf([&] { FetchAccountRef(Row("ItemRef_ListID", {"x"}), "Bank", 0, true); }).number,
        db::adErr::kItemNotFound);
}

TEST_F(ReferenceLookupTest, Items) {
    EXPECT_EQ(FetchItemRef(Row("ItemRef_ListID", {consulting_.listID}), "Item", 1, true),
              "Consulting");
    EXPECT_EQ(
        FailureOf([&] { FetchItemRef(Row("ItemRef_ListID", {"80000-BAD"}), "Item", 0, false); }),
        (Failure{kLookupError, "ItemRef_ListID ", "List entry not found"}));
    EXPECT_EQ(FailureOf([&] { FetchItemRef(Row("AccountRef_ListID", {"x"}), "Item", 0, true); }),
              (Failure{kLookupError, "ItemRef_FullName", "Item is required"}));
    EXPECT_EQ(
        FailureOf([&] { FetchItemRef(Row("ItemRef_FullName", {"Consulting"}), "Item", 2, false); }),
        (Failure{kLookupError, "ItemRef_FullName", "Item type Inventory Part is required"}));
}

TEST_F(ReferenceLookupTest, NamedLists) {
    CompanyLists lists;
    const ListEntry terms = *lists.List("Terms").FindByFullName("Net 30");
    std::string listName;
    EXPECT_EQ(FetchListRef(Row("TermsRef_ListID", {terms.listID}), "Terms", listName, true),
              "Net 30");
    EXPECT_EQ(listName, "Terms");  // an empty list name becomes the prefix
    listName = "Terms";
    EXPECT_EQ(FetchListRef(Row("TermsRef_FullName", {" Net 30 "}), "Terms", listName, false),
              "Net 30");
    EXPECT_EQ(FetchListRef(Row("ItemRef_ListID", {"x"}), "Terms", listName, false), "");

    EXPECT_EQ(FailureOf([&] {
                  FetchListRef(Row("TermsRef_FullName", {"Net 99"}), "Terms", listName, false);
              }),
              (Failure{kLookupError, "TermsRef_FullName", "List entry not found: Net 99"}));
    EXPECT_EQ(
        FailureOf([&] { FetchListRef(Row("ItemRef_ListID", {"x"}), "Terms", listName, true); }),
        (Failure{kLookupError, "TermsRef_FullName", "Entry required"}));
    // A prefix that names the reference itself ("...Ref" or, shortened, "...Rf").
    std::string items = "Item";
    EXPECT_EQ(FailureOf([&] {
                  FetchListRef(Row("ItemRef_ListID", {"80000-BAD"}), "ItemRef", items, false);
              }),
              (Failure{kLookupError, "ItemRef_ListID", "List entry not found: 80000-BAD"}));
    std::string taxCodes = "SalesTaxCode";
    EXPECT_EQ(FetchListRef(Row("CustomerSalesTaxCodeRf_FullName", {"Tax"}),
                           "CustomerSalesTaxCodeRf", taxCodes, true),
              "Tax");
    // A table without the pair.
    mirror_->Exec("DROP TABLE refs");
    mirror_->Exec("CREATE TABLE refs (Other TEXT)");
    EXPECT_EQ(FailureOf([&] { FetchListRef(Row("Other", {"x"}), "Terms", listName, false); }),
              (Failure{457, "VerifyListRef", "Field not found:  TermsRef_ListID"}));
}

TEST_F(ReferenceLookupTest, SiteLocations) {
    CompanyLists lists;
    const ListEntry site = *lists.InventorySites().FindByFullName("Van Stock");
    EXPECT_EQ(FetchListRefOptional(Row("SiteRef_ListID", {site.listID}), "Main Warehouse", "Site"),
              "Van Stock");
    EXPECT_EQ(FetchListRefOptional(Row("ItemRef_ListID", {"x"}), "Main Warehouse", "Site"), "");
    // A name without ":" is a location of the parent site.
    EXPECT_EQ(FailureOf([&] {
                  FetchListRefOptional(Row("SiteRef_FullName", {"Van Stock"}), "Main Warehouse",
                                       "Site");
              }),
              (Failure{kLookupError, "SiteRef_FullName", "List entry not found: Van Stock"}));
    EXPECT_EQ(FailureOf([&] {
                  FetchListRefOptional(Row("SiteRef_FullName", {"East:Bin4"}), "Main Warehouse",
                                       "Site");
              }),
              (Failure{kLookupError, "SiteRef_FullName", "List entry not found: East:Bin4"}));
}

// A full name beside a ListID, on a modification of a record that held the ListID's entry: a
// name that names no entry, or the name the mirror's own list holds for the ListID (the one
// the row was loaded with, though the company renamed the entry and gave the name to another
// since), is stale and the entry stays; a name of another entry, beside a ListID whose entry
// keeps the name the mirror knows, is the user's change; where the company renamed it, or the
// mirror does not hold it, the row fails saying how to move the record. Names compare as the
// company compares them. One routine decides for accounts, items and the other lists.
// What the look-ups make of a full name beside a ListID, given the mirror's own account list:
// the name the mirror loaded stays on the entry, a name the mirror shows for another entry
// moves the record there when nothing can make it an old name, and every other case fails the
// row at the full-name column, saying why and what to do within an error row's description.
TEST_F(ReferenceLookupTest, AFullNameBesideTheListIdMeansTheEntryTheMirrorShowsUnderIt) {
    std::vector<std::string> accounts;
    for (const auto& entry :
         corvalin::testing::CompanyRecords(UpdaterState().qbConnection, "AccountQueryRq")) {
        const std::string name = entry.first_child().child_value("FullName");
        if (name != checking_.fullName) accounts.push_back(name);
    }
    ASSERT_GE(accounts.size(), 2u);
    CompanyLists lists;
    const ListEntry other = *lists.Accounts().FindByFullName(accounts[0]);
    const ListEntry third = *lists.Accounts().FindByFullName(accounts[1]);
    const HeldRef held{checking_.listID, checking_.fullName};
    const std::string renamed = checking_.fullName + " (before the rename)";
    const std::string keep = "give \"" + checking_.fullName + "\"";
    using Mirror = std::vector<std::pair<std::string, std::string>>;  // ListID, FullName
    const Mirror loaded = {{checking_.listID, checking_.fullName},
                           {other.listID, other.fullName},
                           {third.listID, third.fullName}};
    struct Case {
        std::string listId, fullName;
        std::optional<HeldRef> held;
        Mirror mirror;          // the mirror's account list
        std::string expected;   // the entry's full name; empty: the row fails
        std::string says = "";  // what the refusal says
    };
    const Case cases[] = {
        // The company's name, the name the mirror loaded (a plain rename): the ListID stands.
        {checking_.listID,
         " " + text::Lower(checking_.fullName) + "  ",
         held,
         {},
         checking_.fullName},
        {checking_.listID, renamed, held, {{checking_.listID, renamed}}, checking_.fullName},
        // The name the mirror loaded, which the company gave another entry since: stays.
        {checking_.listID,
         text::Upper(other.fullName),
         held,
         {{checking_.listID, other.fullName}},
         checking_.fullName},
        // Another entry the mirror shows: moved, also where the company renamed it since.
        {checking_.listID, other.fullName, held, loaded, other.fullName},
        {checking_.listID,
         "Old " + other.fullName,
         held,
         {{checking_.listID, checking_.fullName}, {other.listID, "Old " + other.fullName}},
         other.fullName},
        // A name no entry bears: the user's typo.
        {checking_.listID, "Checkng Acount", held, loaded, "",
         "\"Checkng Acount\" names no entry: " + keep},
        // A name the mirror's list does not show.
        {checking_.listID,
         other.fullName,
         held,
         {{checking_.listID, checking_.fullName}},
         "",
         "is no entry of the mirror's Account list: refresh it"},
        // Beside an entry the company renamed since the load: the name may be its old one.
        {checking_.listID,
         other.fullName,
         held,
         {{checking_.listID, renamed}, {other.listID, other.fullName}},
         "",
         "may be an old name: the company renamed the record's entry since the load. Empty "
         "AccountRef_ListID to move, or " +
             keep + " to keep it."},
        // The mirror shows an entry under a name the company now gives another.
        {checking_.listID,
         other.fullName,
         held,
         {{checking_.listID, checking_.fullName}, {third.listID, other.fullName}},
         "",
         "is another entry in the company; the mirror's is named \"" + third.fullName +
             "\" there now: give that name to move the record there, or \"" + checking_.fullName +
             "\" to keep it."},
        // The mirror shows an entry the company no longer holds.
        {checking_.listID,
         "Gone",
         held,
         {{checking_.listID, checking_.fullName}, {"80000999-1234567890", "Gone"}},
         "",
         "names an entry the company no longer holds: " + keep},
        // Beside an entry the mirror's list does not hold: cannot be told from an old name.
        {checking_.listID,
         other.fullName,
         held,
         {},
         "",
         "names another entry; the mirror's Account list lacks the record's, so it may be an "
         "old name. Empty AccountRef_ListID to move, or " +
             keep + " to keep it."},
        // where a name no entry bears is taken for an old one (a plain rename).
        {checking_.listID, renamed, held, {}, checking_.fullName},
        // The ListID changed, its name left stale.
        {other.listID, renamed, held, {}, other.fullName},
        {other.listID, checking_.fullName, held, {}, other.fullName},
        // Both changed, to two entries: either could be the user's.
        {other.listID, third.fullName, held, {}, "", "empty the one you did not change"},
        // An addition holds nothing: the two must name one entry, or the name be the one the
        // mirror holds for the ListID.
        {checking_.listID, renamed, HeldRef{}, {}, "", "empty the one you did not change"},
        {checking_.listID, renamed, HeldRef{}, {{checking_.listID, renamed}}, checking_.fullName},
        {checking_.listID,
         text::Upper(checking_.fullName) + " ",
         HeldRef{},
         {},
         checking_.fullName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listId + " / " + c.fullName + " / " + ::testing::PrintToString(c.mirror));
        mirror_->Exec("DELETE FROM account");
        for (const auto& [listId, fullName] : c.mirror) {
            mirror_->Exec("INSERT INTO account (ListID, FullName) VALUES (?, ?)",
                          {listId, fullName});
        }
        db::Recordset& row = Row("AccountRef_ListID, AccountRef_FullName", {c.listId, c.fullName});
        if (c.expected.empty()) {
            const Failure failure =
                FailureOf([&] { FetchAccountRef(row, "Account", 0, true, c.held); });
            EXPECT_EQ(failure.source, "AccountRef_FullName") << failure;
            EXPECT_NE(failure.description.find("\"" + c.fullName.substr(0, 6)), std::string::npos)
                << failure;
            EXPECT_NE(failure.description.find(c.says), std::string::npos) << failure;
            EXPECT_TRUE(failure.description.ends_with(" Nothing was sent.")) << failure;
            EXPECT_LE(failure.description.size(), kErrorDescriptionLimit) << failure;
        } else {
            EXPECT_EQ(FetchAccountRef(row, "Account", 0, true, c.held), c.expected);
        }
    }
    // Items, lists and site locations go by the same rule.
    mirror_->Exec("INSERT INTO itemservice (ListID, FullName) VALUES (?, ?)",
                  {consulting_.listID, "Consulting Old"});
    EXPECT_EQ(FetchItemRef(
                  Row("ItemRef_ListID, ItemRef_FullName", {consulting_.listID, "Consulting Old"}),
                  "Item", 0, true, HeldRef{consulting_.listID, consulting_.fullName}),
              consulting_.fullName);
    EXPECT_EQ(FailureOf([&] {
                  FetchItemRef(
                      Row("ItemRef_ListID, ItemRef_FullName", {consulting_.listID, "Consultng"}),
                      "Item", 0, true, HeldRef{consulting_.listID, consulting_.fullName});
              }).description,
              "\"Consultng\" names no entry: give \"" + consulting_.fullName +
                  "\" to keep the record's entry, or name one that exists. Nothing was sent.");
    const ListEntry terms = *lists.List("Terms").FindByFullName("Net 30");
    mirror_->Exec("INSERT INTO standardterms (ListID, Name) VALUES (?, ?)",
                  {terms.listID, "Net Thirty"});
    std::string listName = "Terms";
    EXPECT_EQ(FetchListRef(Row("TermsRef_ListID, TermsRef_FullName", {terms.listID, "Net Thirty"}),
                           "Terms", listName, true, HeldRef{terms.listID, terms.fullName}),
              terms.fullName);
    const ListEntry site = *lists.InventorySites().FindByFullName("Van Stock");
    mirror_->Exec("INSERT INTO inventorysite (ListID, Name) VALUES (?, ?)", {site.listID, "Van"});
    EXPECT_EQ(FetchListRefOptional(Row("SiteRef_ListID, SiteRef_FullName", {site.listID, "Van"}),
                                   "Main Warehouse", "Site", HeldRef{site.listID, site.fullName}),
              site.fullName);
}

// Every refusal of a name keeps its cause, what to do with the name that keeps the entry, and
// "Nothing was sent." within an error row's description, however long the name given; a
// mirror without the list's table says so.
TEST_F(ReferenceLookupTest, ARefusedNameSaysWhyAndWhatToDoWithinAnErrorRow) {
    CompanyLists lists;
    const HeldRef held{checking_.listID, checking_.fullName};
    const std::string longName = std::string(150, 'x') + " é " + std::string(40, 'y');
    const std::string keep = "give \"" + checking_.fullName + "\"";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> mirror;  // the account list
        std::string given;
        std::string listId;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"a typo",
         {{checking_.listID, checking_.fullName}},
         longName,
         checking_.listID,
         "names no entry: " + keep},
        {"an entry renamed since the load",
         {{checking_.listID, "Checking Before"}, {"80000999-1234567890", longName}},
         longName,
         checking_.listID,
         "may be an old name: the company renamed the record's entry"},
        {"an entry the company no longer holds",
         {{checking_.listID, checking_.fullName}, {"80000999-1234567890", longName}},
         longName,
         checking_.listID,
         "names an entry the company no longer holds: " + keep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mirror_->Exec("DELETE FROM account");
        for (const auto& [listId, fullName] : c.mirror) {
            mirror_->Exec("INSERT INTO account (ListID, FullName) VALUES (?, ?)",
                          {listId, fullName});
        }
        const Failure failure = FailureOf([&] {
            FetchAccountRef(Row("AccountRef_ListID, AccountRef_FullName", {c.listId, c.given}),
                            "Account", 0, true, held);
        });
        EXPECT_EQ(ErrorDescription(failure.description), failure.description) << failure;
        EXPECT_NE(failure.description.find(c.says), std::string::npos) << failure;
        EXPECT_NE(failure.description.find("\"" + c.given.substr(0, 9)), std::string::npos)
            << failure;
        EXPECT_TRUE(failure.description.ends_with(" Nothing was sent.")) << failure;
    }
    // Without the list's table the refusal says the mirror holds none. A customer's full name
    // runs to its parents' names: the longest the company gives.
    std::string parent;
    for (const char level : {'A', 'B', 'C'}) {
        const std::string name =
            std::string("Long Customer Name At Level ") + level + std::string(12, level);
        std::string add = "<Name>" + name + "</Name>";
        if (!parent.empty()) add += "<ParentRef><FullName>" + parent + "</FullName></ParentRef>";
        const std::string answer = UpdaterState().qbConnection->ProcessRequest(
            "<?xml version=\"1.0\"?><?qbxml version=\"13.0\"?><QBXML><QBXMLMsgsRq "
            "onError=\"stopOnError\"><CustomerAddRq><CustomerAdd>" +
            add + "</CustomerAdd></CustomerAddRq></QBXMLMsgsRq></QBXML>");
        ASSERT_NE(answer.find("statusCode=\"0\""), std::string::npos) << answer;
        parent += (parent.empty() ? "" : ":") + name;
    }
    const ListEntry deep = *lists.List("Customer").FindByFullName(parent);
    const std::string customer =
        corvalin::testing::FirstField(UpdaterState().qbConnection, "CustomerQueryRq", "FullName");
    const ListEntry first = *lists.List("Customer").FindByFullName(customer);
    const std::string answer = UpdaterState().qbConnection->ProcessRequest(
        "<?xml version=\"1.0\"?><?qbxml version=\"13.0\"?><QBXML><QBXMLMsgsRq "
        "onError=\"stopOnError\"><CustomerAddRq><CustomerAdd><Name>Short Other</Name>"
        "</CustomerAdd></CustomerAddRq></QBXMLMsgsRq></QBXML>");
    ASSERT_NE(answer.find("statusCode=\"0\""), std::string::npos) << answer;
    const ListEntry shortOther = *lists.List("Customer").FindByFullName("Short Other");
    std::string listName = "Customer";
    // The longest name given where the company holds it, beside a short one to give back.
    struct Named {
        const char* what;
        std::vector<std::pair<std::string, std::string>> mirror;  // the customer list
        std::string says;
    };
    const std::vector<Named> named = {
        {"a name the mirror's list does not show",
         {{first.listID, first.fullName}},
         "is no entry of the mirror's Customer list: refresh it to move the record there, or "
         "give \"" +
             first.fullName + "\" to keep the entry. Nothing was sent."},
        {"the company's entry of the name is another one",
         {{first.listID, first.fullName}, {shortOther.listID, deep.fullName}},
         "is another entry in the company; the mirror's is named \"Short Other\" there now: "
         "give that name to move the record there, or \"" +
             first.fullName + "\" to keep it. Nothing was sent."},
    };
    for (const Named& c : named) {
        SCOPED_TRACE(c.what);
        mirror_->Exec("DELETE FROM customer");
        for (const auto& [listId, fullName] : c.mirror) {
            mirror_->Exec("INSERT INTO customer (ListID, FullName) VALUES (?, ?)",
                          {listId, fullName});
        }
        const Failure failure = FailureOf([&] {
            FetchListRef(
                Row("CustomerRef_ListID, CustomerRef_FullName", {first.listID, deep.fullName}),
                "Customer", listName, true, HeldRef{first.listID, first.fullName});
        });
        EXPECT_EQ(failure.source, "CustomerRef_FullName") << failure;
        EXPECT_TRUE(failure.description.starts_with("\"Long Customer")) << failure;
        EXPECT_TRUE(failure.description.ends_with(c.says)) << failure;
        EXPECT_EQ(ErrorDescription(failure.description), failure.description) << failure;
    }
    // Three long names: the one to type to move stays whole, the others are cut.
    const std::string shipping = "Shipping Partners Group";
    const std::string added = UpdaterState().qbConnection->ProcessRequest(
        "<?xml version=\"1.0\"?><?qbxml version=\"13.0\"?><QBXML><QBXMLMsgsRq "
        "onError=\"stopOnError\"><CustomerAddRq><CustomerAdd><Name>" +
        shipping + "</Name></CustomerAdd></CustomerAddRq></QBXMLMsgsRq></QBXML>");
    ASSERT_NE(added.find("statusCode=\"0\""), std::string::npos) << added;
    const ListEntry moveTo = *lists.List("Customer").FindByFullName(shipping);
    const ListEntry top =
        *lists.List("Customer").FindByFullName(parent.substr(0, parent.find(':')));
    mirror_->Exec("DELETE FROM customer");
    for (const auto& [listId, fullName] :
         {std::pair{top.listID, top.fullName}, std::pair{moveTo.listID, deep.fullName}}) {
        mirror_->Exec("INSERT INTO customer (ListID, FullName) VALUES (?, ?)", {listId, fullName});
    }
    const Failure three = FailureOf([&] {
        FetchListRef(Row("CustomerRef_ListID, CustomerRef_FullName", {top.listID, deep.fullName}),
                     "Customer", listName, true, HeldRef{top.listID, top.fullName});
    });
    EXPECT_NE(three.description.find("named \"" + shipping +
                                     "\" there now: give that name to move the record there, "
                                     "or \"Long Cus"),
              std::string::npos)
        << three;
    EXPECT_TRUE(three.description.starts_with("\"Lon")) << three;
    EXPECT_TRUE(three.description.ends_with("...\" to keep it. Nothing was sent.")) << three;
    EXPECT_EQ(ErrorDescription(three.description), three.description) << three;
    mirror_->Exec("DROP TABLE customer");
    for (const auto& [given, kept] : {std::pair{deep, first}, std::pair{first, deep}}) {
        SCOPED_TRACE(given.fullName + " beside " + kept.fullName);
        const Failure failure = FailureOf([&] {
            FetchListRef(
                Row("CustomerRef_ListID, CustomerRef_FullName", {kept.listID, given.fullName}),
                "Customer", listName, true, HeldRef{kept.listID, kept.fullName});
        });
        EXPECT_EQ(failure.source, "CustomerRef_FullName") << failure;
        EXPECT_NE(failure.description.find("names another entry; with no Customer list in the "
                                           "mirror it may be an old name. Empty "
                                           "CustomerRef_ListID to move, or give \""),
                  std::string::npos)
            << failure;
        EXPECT_EQ(failure.description.find("renamed"), std::string::npos) << failure;
        EXPECT_TRUE(failure.description.ends_with(" to keep it. Nothing was sent.")) << failure;
        EXPECT_EQ(ErrorDescription(failure.description), failure.description) << failure;
    }
}

// An entry whose name the company holds with a blank at its end is found by the name without
// it, and a row naming it as the mirror loaded it goes, on a modification and an addition.
TEST_F(ReferenceLookupTest, AnEntryWhoseNameEndsInABlankIsNamedAsTheMirrorHoldsIt) {
    const std::string answer = UpdaterState().qbConnection->ProcessRequest(
        "<?xml version=\"1.0\"?><?qbxml version=\"13.0\"?><QBXML><QBXMLMsgsRq "
        "onError=\"stopOnError\"><ClassAddRq><ClassAdd><Name>Spare </Name></ClassAdd>"
        "</ClassAddRq></QBXMLMsgsRq></QBXML>");
    ASSERT_NE(answer.find("statusCode=\"0\""), std::string::npos) << answer;
    const std::optional<ListEntry> spare = CompanyLists().List("Class").FindByFullName("spare");
    ASSERT_TRUE(spare);
    EXPECT_EQ(spare->fullName, "Spare ");
    std::string listName = "Class";
    const HeldRef held{spare->listID, spare->fullName};
    for (const std::optional<HeldRef>& given :
         {std::optional<HeldRef>(held), std::optional<HeldRef>(HeldRef{})}) {
        EXPECT_EQ(FetchListRef(Row("ClassRef_ListID, ClassRef_FullName", {spare->listID, "Spare "}),
                               "Class", listName, true, given),
                  "Spare ");
    }
    EXPECT_EQ(FetchListRef(Row("ClassRef_FullName", {"Spare "}), "Class", listName, true),
              "Spare ");
}

// The list a reference names, for the check of a reference the writer does not send.
TEST_F(ReferenceLookupTest, AReferenceElementNamesItsList) {
    const std::string customer =
        corvalin::testing::FirstField(UpdaterState().qbConnection, "CustomerQueryRq", "FullName");
    const std::string method =
        corvalin::testing::FirstField(UpdaterState().qbConnection, "PaymentMethodQueryRq", "Name");
    ASSERT_FALSE(method.empty());
    struct Case {
        const char* entity;
        const char* element;
        std::string name;
        std::optional<bool> names;
    };
    const Case cases[] = {
        {"Invoice", "CustomerRef", customer, true},
        {"Invoice", "CustomerRef", customer + " Renamed", false},
        {"ItemService", "ParentRef", " consulting ", true},
        {"Customer", "ParentRef", customer, true},
        {"Bill", "APAccountRef", checking_.fullName, true},
        {"Check", "PayeeEntityRef", customer, true},
        {"Customer", "PreferredPaymentMethodRef", method, true},
        {"Invoice", "ItemRef", checking_.fullName, false},
        {"Invoice", "NoSuchListRef", customer, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entity) + " " + c.element + " " + c.name);
        EXPECT_EQ(NamesListEntry(c.entity, c.element, c.name), c.names);
    }
}

}  // namespace
}  // namespace corvalin::updater
