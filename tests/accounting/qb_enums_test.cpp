/*
 * Pins down the lookups between an enumeration entry's number, its display text and its qbXML
 * word, through the lookup calls of LibraryRoot and through the QBEnums collection it returns.
 * Expected numbers are mostly written as literals, so renumbering a listed entry fails here. Two
 * tables drive the broad checks: the Fixed rows are looked up in both directions, and the
 * kCatalogue rows are turned into query request names that must be found in the published US
 * definitions. In the root's lookup calls the enumeration id comes second, after the value or the
 * text.
 */
#include "platform/accounting/qb_enums.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/accounting/library_root.h"
#include "platform/com/com_error.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::accounting {
namespace {

// Takes its argument by value, so the caller's string is untouched while every space is erased:
// "Bill Payment Check" becomes "BillPaymentCheck", the form the table enumeration uses for its
// texts.
std::string NoSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

// Texts and values the callers compare.
struct Fixed {
    // The enumeration the row belongs to. The same value recurs under different ids: 1 is
    // "Service" among item types, "Bank" is 3 among account types, so a value means nothing
    // without its id.
    int32_t id;
    int32_t value;
    const char* text;
};

TEST(QBEnums, TextsTheCallersRelyOn) {
    const Fixed cases[] = {
        {qbEnumIdTable, 42, "BillPayment"},
        {qbEnumIdTable, 58, "BillPaymentCheck"},
        {qbEnumIdTable, 44, "Items"},
        {qbEnumIdTable, 69, "Transaction"},
        {qbEnumIdTable, 64, "CustomFieldDefinitions"},
        {qbEnumIdObjectType, 45, "Item"},
        {qbEnumIdObjectType, 57, "Entity"},
        {qbEnumIdObjectType, 48, "Charge"},
        {qbEnumIdDateMacro, 9, "All"},
        {qbEnumIdDateMacro, 999, "Custom"},
        {qbEnumIdReportDateMacro, 6, "This Month To Date"},
        {qbEnumIdReportDateMacro, 25, "Custom"},
        {qbEnumIdAccountType, 5, "Credit Card"},
        {qbEnumIdItemType, 1, "Service"},
        {qbEnumIdItemType, 12, "Fixed Asset"},
        {qbEnumIdReportCalendar, 1, "Fiscal Year"},
        {qbEnumIdReportCalendar, 2, "Calendar Year"},
        {qbEnumIdReportCalendar, 3, "Tax Year"},
        {qbEnumIdReportGroup, 11, "Budgets & Forecasts"},
        {qbEnumIdListId, 2, "Sales Tax Code"},
        {qbEnumIdListId, 4, "Item"},
        {qbEnumIdListId, 5, "Customer"},
        {qbEnumIdListId, 9, "Ship Method"},
        {qbEnumIdListId, 10, "Class"},
        {qbEnumIdListId, 15, "Terms"},
        {qbEnumIdBillableStatus, 2, "Not Billable"},
        // Object types the pickers and custom-field owners compare.
        {qbEnumIdObjectType, 1, "Account"},
        {qbEnumIdObjectType, 2, "Sales Tax Code"},
        {qbEnumIdObjectType, 14, "Customer"},
        {qbEnumIdObjectType, 20, "Vendor"},
        {qbEnumIdObjectType, 28, "Sales Rep"},
        // Account and item types the writers name by number.
        {qbEnumIdAccountType, 1, "Accounts Payable"},
        {qbEnumIdAccountType, 2, "Accounts Receivable"},
        {qbEnumIdAccountType, 3, "Bank"},
        {qbEnumIdItemType, 2, "Inventory Part"},
        {qbEnumIdItemType, 11, "Inventory Assembly"},
        // Lists whose column layouts the list picker fixes.
        {qbEnumIdListId, 1, "Account"},
        {qbEnumIdListId, 6, "Customer Type"},
        {qbEnumIdListId, 16, "Sales Rep"},
        {qbEnumIdListId, 20, "Customer Message"},
    };
    auto root = LibraryRoot::ForThread();
    for (const Fixed& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.value));
        // Both directions are checked for each row, so a text must lead back to its own value. Two
        // entries of one enumeration sharing a text would break the second check for at least one
        // of them.
        EXPECT_EQ(root->GetEnumText(c.value, c.id), c.text);
        EXPECT_EQ(root->GetEnumValue(c.text, c.id), c.value);
    }
}

TEST(QBEnums, TagFormsOfTables) {
    auto root = LibraryRoot::ForThread();
    // The tag is the qbXML word, which can differ from the text of the same entry: table 64 reads
    // "CustomFieldDefinitions" but its tag is "DataExtDef", and table 44 reads "Items" but its tag
    // is "Item".
    EXPECT_EQ(root->GetEnumTag(64, qbEnumIdTable), "DataExtDef");
    EXPECT_EQ(root->GetEnumTag(44, qbEnumIdTable), "Item");
    EXPECT_EQ(root->GetEnumTag(30, qbEnumIdTable), "CustomerMsg");
    EXPECT_EQ(root->GetEnumTag(69, qbEnumIdTable), "Transaction");
    EXPECT_EQ(root->GetEnumTag(9, qbEnumIdDateMacro), "All");
    // The custom range has the text "Custom" but no qbXML word. An empty tag is therefore a valid
    // answer, and code that writes a tag into a request has to allow for it.
    EXPECT_EQ(root->GetEnumTag(999, qbEnumIdDateMacro), "");
}

TEST(QBEnums, TextToValueIgnoresCaseAndSpacesAndKnowsTheQbxmlWord) {
    auto root = LibraryRoot::ForThread();
    EXPECT_EQ(root->GetEnumValue("Bill Payment", qbEnumIdTable), 42);
    EXPECT_EQ(root->GetEnumValue("bill payment check", qbEnumIdTable), 58);
    EXPECT_EQ(root->GetEnumValue("Receive Payment to Deposit", qbEnumIdTable), 50);
    // The same entry is reachable by its qbXML word and, on the next line, by its text with spaces
    // put in; both must give 64.
    EXPECT_EQ(root->GetEnumValue("DataExtDef", qbEnumIdTable), 64);
    EXPECT_EQ(root->GetEnumValue("Custom Field Definitions", qbEnumIdTable), 64);
    EXPECT_EQ(root->GetEnumValue("NotBillable", qbEnumIdBillableStatus), 2);
    EXPECT_EQ(root->GetEnumValue("Non-inventory Part", qbEnumIdItemType), 3);
}

TEST(QBEnums, UnknownTextGivesZeroAndUnknownIdIsAnError) {
    auto root = LibraryRoot::ForThread();
    EXPECT_EQ(root->GetEnumValue("No Such Table", qbEnumIdTable), 0);
    EXPECT_EQ(root->GetEnumValue("", qbEnumIdTable), 0);
    // "None" gives 0, the same result as text that is not known. A caller that gets 0 for a job
    // status cannot tell the two apart from the number alone.
    EXPECT_EQ(root->GetEnumValue("None", qbEnumIdJobStatus), 0);
    EXPECT_NE(root->GetEnumValue("Awarded", qbEnumIdJobStatus), 0);
    // An unknown value inside a known enumeration gives empty text, whereas an unknown enumeration
    // id, tried below, raises an error. The two cases need different handling by callers.
    EXPECT_EQ(root->GetEnumText(12345, qbEnumIdTable), "");
    try {
        // A try block is used instead of EXPECT_THROW because the error number has to be compared
        // too, not just the exception type.
        root->GetEnumText(1, 9999);
        FAIL() << "unknown enumeration accepted";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kInvalidProcedureCall);
    }
}

// The account writer turns its 16 type names into values; each must be known and distinct.
TEST(QBEnums, AccountWriterTypeNamesAreDistinctValues) {
    const char* names[] = {"Accounts Payable",
                           "Accounts Receivable",
                           "Bank",
                           "Cost Of Goods Sold",
                           "Credit Card",
                           "Equity",
                           "Expense",
                           "Fixed Asset",
                           "Income",
                           "Long Term Liability",
                           "Other Asset",
                           "Other Current Asset",
                           "Other Current Liability",
                           "Other Expense",
                           "Other Income",
                           "Non Posting"};
    auto root = LibraryRoot::ForThread();
    std::set<int32_t> values;
    for (const char* name : names) {
        const int32_t value = root->GetEnumValue(name, qbEnumIdAccountType);
        // Needed besides the count below: a lookup that fails gives 0, and a single 0 would still
        // count as one distinct value, leaving the set at 16.
        EXPECT_NE(value, 0) << name;
        values.insert(value);
    }
    EXPECT_EQ(values.size(), 16u);
}

// The top-level catalogue tables with a number (name, table number, object type), as the
// mirror engine builds them: the enumeration must give each table's name without spaces,
// and every request name the populate makes from it must be a published request.
struct CatalogueRow {
    const char* name;
    // Value in the table enumeration. It is a separate numbering from objectType even where the
    // two agree: Terms is table 46 and object type 58, while table 58 is Bill Payment Check.
    int32_t enumValue;
    // Value in the object type enumeration, or 0 when the row has none, in which case the request
    // name is taken from the table's tag.
    int32_t objectType;
};

const CatalogueRow kCatalogue[] = {
    {"Account", 1, 1},
    {"Bill", 23, 23},
    {"Bill Payment", 42, 42},
    {"Bill Payment Check", 58, 42},
    {"Bill Payment Credit Card", 59, 42},
    {"Charge", 47, 48},
    {"Check", 27, 27},
    {"Class", 13, 13},
    {"Credit Card Charge", 33, 33},
    {"Credit Card Credit", 34, 34},
    {"Credit Memo", 39, 39},
    {"Customer Message", 30, 30},
    {"Customer Type", 16, 16},
    {"Terms", 46, 58},
    {"Date Driven Terms", 25, 25},
    {"Standard Terms", 24, 24},
    {"Deposit", 43, 44},
    {"Entity", 45, 57},
    {"Employee", 26, 26},
    {"Customer", 14, 14},
    {"Other Name", 21, 21},
    {"Vendor", 20, 20},
    {"Estimate", 40, 40},
    {"Inventory Adjustment", 49, 50},
    {"Invoice", 36, 36},
    {"Items", 44, 45},
    {"Item Discount", 9, 9},
    {"Item Fixed Asset", 54, 61},
    {"Item Group", 8, 8},
    {"Item Inventory", 4, 4},
    {"Item Inventory Assembly", 48, 49},
    {"Item Non Inventory", 5, 5},
    {"Item Other Charge", 6, 6},
    {"Item Payment", 10, 10},
    {"Item Sales Tax", 11, 11},
    {"Item Sales Tax Group", 12, 12},
    {"Item Service", 3, 3},
    {"Item Subtotal", 7, 7},
    {"Item Receipt", 55, 59},
    {"Job Type", 17, 17},
    {"Journal Entry", 22, 22},
    {"Payment Method", 15, 15},
    {"Payroll Item Wage", 37, 37},
    {"Payroll Item Non Wage", 53, 60},
    {"Purchase Order", 29, 29},
    {"Receive Payment", 41, 41},
    {"Receive Payment to Deposit", 50, 43},
    {"Sales Order", 52, 52},
    {"Sales Receipt", 38, 38},
    {"Sales Rep", 28, 28},
    {"Sales Tax Code", 2, 2},
    {"Sales Tax Payment Check", 51, 51},
    {"Ship Method", 19, 19},
    {"Template", 56, 55},
    {"Time Tracking", 35, 35},
    {"To Do", 31, 31},
    {"Vendor Credit", 32, 32},
    {"Vendor Type", 18, 18},
    {"AR Refund Credit Card", 60, 66},
    {"Build Assembly", 61, 69},
    {"Price Level", 57, 64},
    {"Vehicle", 62, 67},
    {"Vehicle Mileage", 63, 68},
    {"Custom Field Definitions", 64, 0},
    {"Currency", 65, 53},
    {"Company", 67, 56},
    {"Transaction", 69, 0},
    {"Unit Of Measure Set", 66, 70},
    {"Billing Rate", 68, 71},
    {"Inventory Site", 70, 0},
    {"Item Sites", 71, 0},
    {"Transfer Inventory", 72, 0},
    {"Transfer", 73, 0},
};

TEST(QBEnums, CatalogueTablesHaveTheirNamesAndPublishedRequests) {
    auto root = LibraryRoot::ForThread();
    // The rows above use each value from 1 to 73 once, so an equal count means the enumeration
    // holds no table that the list leaves out. A new table needs a new row as well as a new count.
    EXPECT_EQ(root->QBEnums().Item(qbEnumIdTable)->Count(), 73);
    for (const CatalogueRow& row : kCatalogue) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(root->GetEnumText(row.enumValue, qbEnumIdTable), NoSpaces(row.name));
        // Skipped only after the name check, so the text of 42 is still verified.
        if (row.enumValue == 42) continue;  // loaded as its two kinds, 58 and 59
        std::string tag;
        if (row.enumValue == 58 || row.enumValue == 59) {
            // Both kinds carry object type 42, whose name could not tell them apart, so their
            // request names have to come from the table tags.
            tag = root->GetEnumTag(row.enumValue, qbEnumIdTable);
        } else if (row.objectType != 0) {
            // The object type's text names the request here, not the table's. Items, table 44, has
            // object type 45 with the text "Item", which leads to "ItemQueryRq".
            tag = NoSpaces(root->GetEnumText(row.objectType, qbEnumIdObjectType));
        } else {
            tag = root->GetEnumTag(row.enumValue, qbEnumIdTable);
        }
        EXPECT_NE(qbxml::Request(qbxml::Edition::US, tag + "QueryRq"), nullptr) << tag;
    }
}

TEST(QBEnums, DateRangeEntriesOfTheFilterDialogExist) {
    auto dates = LibraryRoot::ForThread()->QBEnums().Item(qbEnumIdDateMacro);
    // The codes are not contiguous, so they are looked up by code with FindCode and not by
    // position with Item.
    for (int32_t code : {1, 5, 6, 9, 10, 12, 13, 14, 16, 17, 19, 20, 21, 25, 26, 999}) {
        EXPECT_NE(dates->FindCode(code), nullptr) << code;
    }
    // Every named range is a published DateMacro word.
    const auto* published =
        qbxml::EnumValues(qbxml::Edition::US, "TxnDateRangeFilter", "DateMacro");
    // Fatal on purpose, since the loop below dereferences the list.
    ASSERT_NE(published, nullptr);
    for (const auto& value : *dates) {
        // The custom entry has an empty tag, which is no DateMacro word; without this skip the
        // search would fail for it.
        if (value->LongCode() == 999) continue;
        EXPECT_NE(std::find(published->begin(), published->end(), value->XMLTag()),
                  published->end())
            << value->XMLTag();
    }
}

// The task filter dialog shows each date range it offers with dates of its own; the request
// must ask the company for that kind of range. Where the dialog shows a year or a quarter,
// the calendar the company counts it in is the library's choice.
TEST(QBEnums, DateRangesOfTheFilterDialogAskForTheRangeItShows) {
    struct Case {
        int32_t code;
        const char* word;  // the exact word, or the word's start, period and end below
        const char* period;
        // Read only when period is set. Code 1 has false here although its word is
        // "ThisWeekToDate", because that word is compared whole.
        bool toDate;
    };
    const Case cases[] = {
        {1, "ThisWeekToDate", nullptr, false},
        {5, "LastWeek", nullptr, false},
        {6, "LastMonth", nullptr, false},
        {9, "All", nullptr, false},
        {10, "Today", nullptr, false},
        {12, "ThisMonth", nullptr, false},
        {19, "Yesterday", nullptr, false},
        {20, "LastWeekToDate", nullptr, false},
        {21, "LastMonthToDate", nullptr, false},
        {13, "This", "Quarter", false},
        {14, "This", "Quarter", true},
        {16, "This", "Year", false},
        {17, "This", "Year", true},
        {25, "Last", "Year", false},
        {26, "Last", "Year", true},
    };
    auto root = LibraryRoot::ForThread();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string tag = root->GetEnumTag(c.code, qbEnumIdDateMacro);
        if (!c.period) {
            EXPECT_EQ(tag, c.word);
        } else {
            // rfind with position 0 can match only at the start, so this is a starts-with test.
            // For code 14 the tag must begin with "This" and end with "QuarterToDate";
            // "ThisFiscalQuarterToDate" would pass, and so would another calendar word in the
            // middle.
            EXPECT_EQ(tag.rfind(c.word, 0), 0u) << tag;
            const std::string end = std::string(c.period) + (c.toDate ? "ToDate" : "");
            // The size test comes first because the subtraction is unsigned: with a tag shorter
            // than the ending it would wrap round and compare would throw out_of_range instead of
            // reporting a failed check.
            EXPECT_TRUE(tag.size() >= end.size() &&
                        tag.compare(tag.size() - end.size(), end.size(), end) == 0)
                << tag;
        }
        // The dialog stores the text and reads the value back through it.
        EXPECT_EQ(
            root->GetEnumValue(root->GetEnumText(c.code, qbEnumIdDateMacro), qbEnumIdDateMacro),
            c.code);
    }
}

TEST(QBEnums, CatalogueWalksInOrderAndRefusesBadPositions) {
    QBEnums enums;
    EXPECT_NE(enums.Available(), 0);
    auto groups = enums.Item(qbEnumIdReportGroup);
    // Positions start at 1, and in this enumeration the first and last codes equal their
    // positions. Position 0 and the one past Count are refused with an error, not clamped.
    EXPECT_EQ(groups->Item(1)->Code(), 1);
    EXPECT_EQ(groups->Item(groups->Count())->Code(), groups->Count());
    EXPECT_THROW(groups->Item(0), com::ComError);
    EXPECT_THROW(groups->Item(groups->Count() + 1), com::ComError);
    // Asks about an id without raising an error, unlike the text lookup, which throws for the same
    // 9999.
    EXPECT_FALSE(enums.ItemExists(9999));
    // The report enumerations come from the published definitions.
    EXPECT_GT(enums.Item(qbEnumIdReportType)->Count(), 20);
    // Lower bounds are used because the size follows the published definitions; an exact count
    // would tie the test to one edition of them.
    EXPECT_GT(enums.Item(qbEnumIdTxnType)->Count(), 10);
    EXPECT_EQ(enums.Item(qbEnumIdReportType)->FindTag("BalanceSheetStandard")->Description(),
              "Balance Sheet Standard");
}

TEST(QBEnums, SpacedWords) {
    EXPECT_EQ(SpacedWords("ThisWeekToDate"), "This Week To Date");
    // A run of capitals stays together, except that its last capital starts the next word when a
    // small letter follows: in "ARRefund" the second R belongs to "Refund". Digits likewise form a
    // word of their own, as in "1099 Detail".
    EXPECT_EQ(SpacedWords("ARRefundCreditCard"), "AR Refund Credit Card");
    EXPECT_EQ(SpacedWords("1099Detail"), "1099 Detail");
    EXPECT_EQ(SpacedWords("APAndSalesTax"), "AP And Sales Tax");
    EXPECT_EQ(SpacedWords("All"), "All");
}

}  // namespace
}  // namespace corvalin::accounting
