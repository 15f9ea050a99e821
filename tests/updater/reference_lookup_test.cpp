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
TEST_F(ReferenceLookupTest, AStaleFullNameBesideTheListIdTheRecordHeldLeavesTheEntry) {
    std::vector<std::string> accounts;
    for (const auto& entry :
         corvalin::testing::CompanyRecords(UpdaterState().qbConnection, "AccountQueryRq")) {
        const std::string name = entry.first_child().child_value("FullName");
        if (name != checking_.fullName) accounts.push_back(name);
    }
    ASSERT_GE(accounts.size(), 2u);
    CompanyLists lists;
    const ListEntry other = *lists.Accounts().FindByFullName(accounts[0]);
    const HeldRef held{checking_.listID, checking_.fullName};
    const std::string renamed = checking_.fullName + " (before the rename)";
    struct Case {
        std::string listId, fullName;
        std::optional<HeldRef> held;
        std::string mirrorName;  // the mirror's account list's name of the checking account
        std::string expected;    // empty: the row fails naming the full-name column
    };
    const Case cases[] = {
        {checking_.listID, renamed, held, "", checking_.fullName},
        {checking_.listID, " " + text::Lower(checking_.fullName) + "  ", held, "",
         checking_.fullName},
        // Another entry named, beside an entry the mirror knows by the company's name: moved.
        {checking_.listID, other.fullName, held, checking_.fullName, other.fullName},
        // The name the mirror loaded, which the company gave another entry since: stays.
        {checking_.listID, other.fullName, held, other.fullName, checking_.fullName},
        {checking_.listID, text::Upper(other.fullName), held, other.fullName, checking_.fullName},
        // Another entry named beside an entry renamed since the load, or one the mirror does
        // not hold: either could be.
        {checking_.listID, other.fullName, held, renamed, ""},
        {checking_.listID, other.fullName, held, "", ""},
        // The ListID changed, its name left stale.
        {other.listID, renamed, held, "", other.fullName},
        {other.listID, checking_.fullName, held, "", other.fullName},
        // Both changed, to two entries: either could be the user's.
        {other.listID, accounts[1], held, "", ""},
        // An addition holds nothing: the two must name one entry, or the name be the one the
        // mirror holds for the ListID.
        {checking_.listID, renamed, HeldRef{}, "", ""},
        {checking_.listID, renamed, HeldRef{}, renamed, checking_.fullName},
        {checking_.listID, text::Upper(checking_.fullName) + " ", HeldRef{}, "",
         checking_.fullName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listId + " / " + c.fullName + " / mirror: " + c.mirrorName);
        mirror_->Exec("DELETE FROM account");
        if (!c.mirrorName.empty()) {
            mirror_->Exec("INSERT INTO account (ListID, FullName) VALUES (?, ?)",
                          {checking_.listID, c.mirrorName});
        }
        db::Recordset& row = Row("AccountRef_ListID, AccountRef_FullName", {c.listId, c.fullName});
        if (c.expected.empty()) {
            const Failure failure =
                FailureOf([&] { FetchAccountRef(row, "Account", 0, true, c.held); });
            EXPECT_EQ(failure.source, "AccountRef_FullName") << failure;
            if (c.held && !c.held->listId.empty() && c.listId == c.held->listId) {
                // What to do stands within the start of the message.
                EXPECT_LT(failure.description.find(
                              "empty AccountRef_ListID to move the record to the entry named"),
                          200u)
                    << failure;
            }
        } else {
            EXPECT_EQ(FetchAccountRef(row, "Account", 0, true, c.held), c.expected);
        }
    }
    mirror_->Exec("DELETE FROM account");
    // Items, lists and site locations go by the same rule.
    EXPECT_EQ(FetchItemRef(
                  Row("ItemRef_ListID, ItemRef_FullName", {consulting_.listID, "Consulting Old"}),
                  "Item", 0, true, HeldRef{consulting_.listID, consulting_.fullName}),
              consulting_.fullName);
    const ListEntry terms = *lists.List("Terms").FindByFullName("Net 30");
    std::string listName = "Terms";
    EXPECT_EQ(FetchListRef(Row("TermsRef_ListID, TermsRef_FullName", {terms.listID, "Net Thirty"}),
                           "Terms", listName, true, HeldRef{terms.listID, terms.fullName}),
              terms.fullName);
    const ListEntry site = *lists.InventorySites().FindByFullName("Van Stock");
    EXPECT_EQ(FetchListRefOptional(Row("SiteRef_ListID, SiteRef_FullName", {site.listID, "Van"}),
                                   "Main Warehouse", "Site", HeldRef{site.listID, site.fullName}),
              site.fullName);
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
