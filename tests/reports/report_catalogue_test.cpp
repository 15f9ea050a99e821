// The report catalogue: codes, groups, families and the filter-choice lists the picker
// relies on, and that they come without a company file.
#include <set>

#include <gtest/gtest.h>

#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_enums.h"
#include "platform/accounting/report_catalogue.h"
#include "platform/com/com_error.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::accounting {
namespace {

// Cross-checks the report catalogue against the other sources that describe the same reports. Each
// type is compared with the enumeration, the groups and the query schema, sample types with a
// table of their traits, and the filter lists with the enumerations they draw on. A change in one
// source that the others do not follow therefore fails here. Codes start at one and run without
// gaps to Count(), and Item throws on either side of that range. None of the cases opens a
// company.
TEST(ReportCatalogueTest, EveryReportTypeSitsAtItsCodeInAGroupAndAFamily) {
    const QBReportTypes& types = ReportTypes();
    auto enumeration = FindEnumeration(qbEnumIdReportType);
    ASSERT_TRUE(enumeration);
    ASSERT_EQ(types.Count(), enumeration->Count());
    std::set<int16_t> groups;
    // Collected first so that each type can be tested for membership; a code missing from this set
    // would leave its type in no listed group.
    for (const auto& g : *ReportGroups()) groups.insert(g->Code());
    std::set<int16_t> families;
    for (int32_t code = 1; code <= types.Count(); ++code) {
        auto t = types.Item(code);
        EXPECT_EQ(t->Code(), code);
        EXPECT_EQ(t->ReportType(), code);
        EXPECT_EQ(t->Name(), LibraryRoot::ForThread()->GetEnumText(code, qbEnumIdReportType));
        EXPECT_TRUE(groups.count(t->GroupCode())) << t->XMLTag();
        EXPECT_GE(t->ReportFamily(), 1);
        EXPECT_LE(t->ReportFamily(), 10);
        families.insert(t->ReportFamily());
        // The query named runs the type: its type element lists the word.
        const std::vector<std::string>* words =
            qbxml::EnumValues(qbxml::Edition::US, t->RequestName(), t->TypeElement());
        // Stops the case before a null list is dereferenced in the search below.
        ASSERT_TRUE(words) << t->RequestName();
        EXPECT_NE(std::find(words->begin(), words->end(), t->XMLTag()), words->end());
    }
    // Codes are already known to lie between 1 and 10, so ten different ones mean that no family
    // is without a type.
    EXPECT_EQ(families.size(), 10u);
    EXPECT_THROW(types.Item(0), com::ComError);
    EXPECT_THROW(types.Item(types.Count() + 1), com::ComError);
}

// Fixes the group, family and three flags of one type per row. JobProfitabilityDetail is the row
// that requires a name and MissingChecks the one that requires an account; calendar use varies
// even within a group.
TEST(ReportCatalogueTest, TypesKnowWhatTheyTake) {
    struct Case {
        const char* tag;
        int16_t group;
        int16_t family;
        bool noCalendar, requiresName, requiresAccount;
    };
    const Case cases[] = {
        {"ProfitAndLossStandard", 1, qbFamilyGeneralSummary, false, false, false},
        {"SalesByCustomerSummary", 3, qbFamilyGeneralSummary, false, false, false},
        {"TxnListByDate", 10, qbFamilyGeneralDetail, true, false, false},
        {"ARAgingSummary", 2, qbFamilyAging, true, false, false},
        {"APAgingDetail", 5, qbFamilyAging, true, false, false},
        {"ProfitAndLossBudgetOverview", 11, qbFamilyBudget, true, false, false},
        {"JobProfitabilityDetail", 4, qbFamilyJob, true, true, false},
        {"TimeByName", 4, qbFamilyTime, false, false, false},
        {"CustomSummary", 13, qbFamilyCustomSummary, false, false, false},
        {"CustomTxnDetail", 13, qbFamilyCustomDetail, true, false, false},
        {"PayrollSummary", 8, qbFamilyPayrollSummary, false, false, false},
        {"MissingChecks", 9, qbFamilyGeneralDetail, true, false, true},
    };
    for (const Case& c : cases) {
        auto t = ReportTypes().FindTag(c.tag);
        ASSERT_TRUE(t) << c.tag;
        EXPECT_EQ(t->GroupCode(), c.group) << c.tag;
        EXPECT_EQ(t->ReportFamily(), c.family) << c.tag;
        EXPECT_EQ(t->NoCalendar(), c.noCalendar) << c.tag;
        EXPECT_EQ(t->RequiresNameSelection(), c.requiresName) << c.tag;
        EXPECT_EQ(t->RequiresAccountSelection(), c.requiresAccount) << c.tag;
        // Looking a type up by its display name must lead to the same entry as looking it up by
        // tag.
        EXPECT_EQ(ReportTypes().FindName(t->Name()), t);
    }
    EXPECT_EQ(ReportTypes().FindTag("ProfitAndLossStandard")->RequestName(),
              "GeneralSummaryReportQueryRq");
    EXPECT_EQ(ReportGroups()->FindCode(11)->Description(), "Budgets & Forecasts");
}

// A list entry carries the code and text of the enumeration whose id the list reports, so a picked
// value can be used as it is. Each entry is checked in both directions, from code to text and from
// text to code.
TEST(ReportCatalogueTest, FilterChoicesAreTheEnumerationsOwnValues) {
    auto root = LibraryRoot::ForThread();
    struct List {
        std::shared_ptr<const QBEnumeration> list;
        int32_t id;
        // A lower bound, so entries can be added without touching the table, while an empty list
        // cannot slip through the entry loop unchecked.
        int32_t minimum;
    };
    const List lists[] = {{AccountTypeFilterChoices(), qbEnumIdReportAccountType, 30},
                          {NameTypeFilterChoices(), qbEnumIdNameType, 4},
                          {ItemTypeFilterChoices(), qbEnumIdItemType, 10},
                          {TxnTypeFilterChoices(), qbEnumIdTxnType, 20},
                          {ReportColumnChoices(), qbEnumIdReportColumn, 50},
                          {SummarizeByChoices(), qbEnumIdSummarizeBy, 20}};
    for (const List& l : lists) {
        ASSERT_TRUE(l.list);
        EXPECT_EQ(l.list->Id(), l.id);
        EXPECT_GE(l.list->Count(), l.minimum) << l.id;
        for (const auto& v : *l.list) {
            EXPECT_EQ(v->Description(), root->GetEnumText(v->LongCode(), l.id));
            EXPECT_EQ(root->GetEnumValue(v->Description(), l.id), v->LongCode());
        }
    }
    // An exact count here, where the table above only asks for at least four.
    EXPECT_EQ(NameTypeFilterChoices()->Count(), 4);
    // Only item types the report filter has a word for.
    EXPECT_FALSE(ItemTypeFilterChoices()->FindTag("Subtotal"));
    EXPECT_FALSE(ItemTypeFilterChoices()->FindTag("Group"));
    EXPECT_TRUE(ItemTypeFilterChoices()->FindTag("Inventory"));
}

}  // namespace
}  // namespace corvalin::accounting
