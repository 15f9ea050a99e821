#include "updater/common/reference_lookup.h"

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "platform/db/db_error.h"
#include "platform/db/recordset.h"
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
            "SiteRef_ListID TEXT, SiteRef_FullName TEXT)");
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

}  // namespace
}  // namespace corvalin::updater
