/*
 * Holds numbered enumerations in one catalogue for the whole process and answers lookups by code,
 * display text or qbXML word. Most are fixed row tables below; the rest take their words from the
 * qbXML definitions, which are numbered and given readable text when the catalogue is built. The
 * first lookup of any kind builds the whole catalogue, and after that it is only read, so callers
 * share the same const objects instead of copies. An unknown id gives null from FindEnumeration
 * but an error from QBEnums::Item. Inside an enumeration the Find methods likewise return null,
 * while Item raises an error for a bad position.
 */
#include "platform/accounting/qb_enums.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "platform/com/com_error.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::accounting {

namespace {

// Error source given with the errors raised by both Item methods.
constexpr const char* kSource = "PelorObjX";

// One value of a fixed table. The code is written out because it need not equal the row's
// position: job status starts at 0 and the date ranges jump from 34 to 999. Row order still
// matters, since it becomes the position used by QBEnumeration::Item and the order in which the
// Find methods search. A value without a qbXML word has "" as its tag, never null, because a
// std::string is built from the pointer.
struct Row {
    int32_t code;
    const char* description;
    const char* tag;
};

// Tables: code, display text, qbXML word.

// 53: the catalogue tables. The text is the catalogue name without spaces; the tag is the
// object name of the table's query request.
constexpr Row kTables[] = {
    {1, "Account", "Account"},
    {2, "SalesTaxCode", "SalesTaxCode"},
    {3, "ItemService", "ItemService"},
    {4, "ItemInventory", "ItemInventory"},
    {5, "ItemNonInventory", "ItemNonInventory"},
    {6, "ItemOtherCharge", "ItemOtherCharge"},
    {7, "ItemSubtotal", "ItemSubtotal"},
    {8, "ItemGroup", "ItemGroup"},
    {9, "ItemDiscount", "ItemDiscount"},
    {10, "ItemPayment", "ItemPayment"},
    {11, "ItemSalesTax", "ItemSalesTax"},
    {12, "ItemSalesTaxGroup", "ItemSalesTaxGroup"},
    {13, "Class", "Class"},
    {14, "Customer", "Customer"},
    {15, "PaymentMethod", "PaymentMethod"},
    {16, "CustomerType", "CustomerType"},
    {17, "JobType", "JobType"},
    {18, "VendorType", "VendorType"},
    {19, "ShipMethod", "ShipMethod"},
    {20, "Vendor", "Vendor"},
    {21, "OtherName", "OtherName"},
    {22, "JournalEntry", "JournalEntry"},
    {23, "Bill", "Bill"},
    {24, "StandardTerms", "StandardTerms"},
    {25, "DateDrivenTerms", "DateDrivenTerms"},
    {26, "Employee", "Employee"},
    {27, "Check", "Check"},
    {28, "SalesRep", "SalesRep"},
    {29, "PurchaseOrder", "PurchaseOrder"},
    {30, "CustomerMessage", "CustomerMsg"},
    {31, "ToDo", "ToDo"},
    {32, "VendorCredit", "VendorCredit"},
    {33, "CreditCardCharge", "CreditCardCharge"},
    {34, "CreditCardCredit", "CreditCardCredit"},
    {35, "TimeTracking", "TimeTracking"},
    {36, "Invoice", "Invoice"},
    {37, "PayrollItemWage", "PayrollItemWage"},
    {38, "SalesReceipt", "SalesReceipt"},
    {39, "CreditMemo", "CreditMemo"},
    {40, "Estimate", "Estimate"},
    {41, "ReceivePayment", "ReceivePayment"},
    {42, "BillPayment", "BillPayment"},
    {43, "Deposit", "Deposit"},
    {44, "Items", "Item"},
    {45, "Entity", "Entity"},
    {46, "Terms", "Terms"},
    {47, "Charge", "Charge"},
    {48, "ItemInventoryAssembly", "ItemInventoryAssembly"},
    {49, "InventoryAdjustment", "InventoryAdjustment"},
    {50, "ReceivePaymenttoDeposit", "ReceivePaymentToDeposit"},
    {51, "SalesTaxPaymentCheck", "SalesTaxPaymentCheck"},
    {52, "SalesOrder", "SalesOrder"},
    {53, "PayrollItemNonWage", "PayrollItemNonWage"},
    {54, "ItemFixedAsset", "ItemFixedAsset"},
    {55, "ItemReceipt", "ItemReceipt"},
    {56, "Template", "Template"},
    {57, "PriceLevel", "PriceLevel"},
    {58, "BillPaymentCheck", "BillPaymentCheck"},
    {59, "BillPaymentCreditCard", "BillPaymentCreditCard"},
    {60, "ARRefundCreditCard", "ARRefundCreditCard"},
    {61, "BuildAssembly", "BuildAssembly"},
    {62, "Vehicle", "Vehicle"},
    {63, "VehicleMileage", "VehicleMileage"},
    {64, "CustomFieldDefinitions", "DataExtDef"},
    {65, "Currency", "Currency"},
    {66, "UnitOfMeasureSet", "UnitOfMeasureSet"},
    {67, "Company", "Company"},
    {68, "BillingRate", "BillingRate"},
    {69, "Transaction", "Transaction"},
    {70, "InventorySite", "InventorySite"},
    {71, "ItemSites", "ItemSites"},
    {72, "TransferInventory", "TransferInventory"},
    {73, "Transfer", "Transfer"},
};

// 2: object types. Spaces removed, the text is the qbXML object name.
constexpr Row kObjectTypes[] = {
    {1, "Account", "Account"},
    {2, "Sales Tax Code", "SalesTaxCode"},
    {3, "Item Service", "ItemService"},
    {4, "Item Inventory", "ItemInventory"},
    {5, "Item Non Inventory", "ItemNonInventory"},
    {6, "Item Other Charge", "ItemOtherCharge"},
    {7, "Item Subtotal", "ItemSubtotal"},
    {8, "Item Group", "ItemGroup"},
    {9, "Item Discount", "ItemDiscount"},
    {10, "Item Payment", "ItemPayment"},
    {11, "Item Sales Tax", "ItemSalesTax"},
    {12, "Item Sales Tax Group", "ItemSalesTaxGroup"},
    {13, "Class", "Class"},
    {14, "Customer", "Customer"},
    {15, "Payment Method", "PaymentMethod"},
    {16, "Customer Type", "CustomerType"},
    {17, "Job Type", "JobType"},
    {18, "Vendor Type", "VendorType"},
    {19, "Ship Method", "ShipMethod"},
    {20, "Vendor", "Vendor"},
    {21, "Other Name", "OtherName"},
    {22, "Journal Entry", "JournalEntry"},
    {23, "Bill", "Bill"},
    {24, "Standard Terms", "StandardTerms"},
    {25, "Date Driven Terms", "DateDrivenTerms"},
    {26, "Employee", "Employee"},
    {27, "Check", "Check"},
    {28, "Sales Rep", "SalesRep"},
    {29, "Purchase Order", "PurchaseOrder"},
    {30, "Customer Msg", "CustomerMsg"},
    {31, "To Do", "ToDo"},
    {32, "Vendor Credit", "VendorCredit"},
    {33, "Credit Card Charge", "CreditCardCharge"},
    {34, "Credit Card Credit", "CreditCardCredit"},
    {35, "Time Tracking", "TimeTracking"},
    {36, "Invoice", "Invoice"},
    {37, "Payroll Item Wage", "PayrollItemWage"},
    {38, "Sales Receipt", "SalesReceipt"},
    {39, "Credit Memo", "CreditMemo"},
    {40, "Estimate", "Estimate"},
    {41, "Receive Payment", "ReceivePayment"},
    {42, "Bill Payment", "BillPayment"},
    {43, "Receive Payment To Deposit", "ReceivePaymentToDeposit"},
    {44, "Deposit", "Deposit"},
    {45, "Item", "Item"},
    {46, "Bill Payment Check", "BillPaymentCheck"},
    {47, "Bill Payment Credit Card", "BillPaymentCreditCard"},
    {48, "Charge", "Charge"},
    {49, "Item Inventory Assembly", "ItemInventoryAssembly"},
    {50, "Inventory Adjustment", "InventoryAdjustment"},
    {51, "Sales Tax Payment Check", "SalesTaxPaymentCheck"},
    {52, "Sales Order", "SalesOrder"},
    {53, "Currency", "Currency"},
    {54, "Data Ext Def", "DataExtDef"},
    {55, "Template", "Template"},
    {56, "Company", "Company"},
    {57, "Entity", "Entity"},
    {58, "Terms", "Terms"},
    {59, "Item Receipt", "ItemReceipt"},
    {60, "Payroll Item Non Wage", "PayrollItemNonWage"},
    {61, "Item Fixed Asset", "ItemFixedAsset"},
    {62, "Inventory Site", "InventorySite"},
    {63, "Transfer Inventory", "TransferInventory"},
    {64, "Price Level", "PriceLevel"},
    {65, "Transaction", "Transaction"},
    {66, "AR Refund Credit Card", "ARRefundCreditCard"},
    {67, "Vehicle", "Vehicle"},
    {68, "Vehicle Mileage", "VehicleMileage"},
    {69, "Build Assembly", "BuildAssembly"},
    {70, "Unit Of Measure Set", "UnitOfMeasureSet"},
    {71, "Billing Rate", "BillingRate"},
    {72, "Item Sites", "ItemSites"},
    {73, "Transfer", "Transfer"},
};

// 3: the lists of the list objects and list filters. The text names the list in messages
// ("... is not in the Ship Method list.").
constexpr Row kListIds[] = {
    {1, "Account", "Account"},
    {2, "Sales Tax Code", "SalesTaxCode"},
    {3, "Vendor", "Vendor"},
    {4, "Item", "Item"},
    {5, "Customer", "Customer"},
    {6, "Customer Type", "CustomerType"},
    {7, "Employee", "Employee"},
    {8, "Other Name", "OtherName"},
    {9, "Ship Method", "ShipMethod"},
    {10, "Class", "Class"},
    {11, "Job Type", "JobType"},
    {12, "Vendor Type", "VendorType"},
    {13, "Name", "Entity"},
    {14, "Payment Method", "PaymentMethod"},
    {15, "Terms", "Terms"},
    {16, "Sales Rep", "SalesRep"},
    {17, "Payroll Item Wage", "PayrollItemWage"},
    {18, "Price Level", "PriceLevel"},
    {19, "To Do", "ToDo"},
    {20, "Customer Message", "CustomerMsg"},
    {21, "Payroll Item Non Wage", "PayrollItemNonWage"},
    {22, "Vehicle", "Vehicle"},
    {23, "Currency", "Currency"},
    {24, "Inventory Site", "InventorySite"},
    {25, "Unit Of Measure Set", "UnitOfMeasureSet"},
    {26, "Billing Rate", "BillingRate"},
    {27, "Template", "Template"},
};

// Codes start at 0 here, so position and code differ by one: Item(1) is code 0 and Item(3) is code
// 2, the mode QBConnection::Open describes as "either".
constexpr Row kConnectModes[] = {
    {0, "Single User", "SingleUser"},
    {1, "Multi User", "MultiUser"},
    {2, "Do Not Care", "DoNotCare"},
};

// 4: job status; "None" is 0, so it converts to 0 like an unknown text does.
constexpr Row kJobStatus[] = {
    {0, "None", "None"},
    {1, "Awarded", "Awarded"},
    {2, "Closed", "Closed"},
    {3, "In Progress", "InProgress"},
    {4, "Not Awarded", "NotAwarded"},
    {5, "Pending", "Pending"},
};

// 6: item types. 1-12 are the kinds an item record reports; 13-15 exist only as report
// filters. The tags are the report item-type filter's words where it has one.
constexpr Row kItemTypes[] = {
    {1, "Service", "Service"},
    {2, "Inventory Part", "Inventory"},
    {3, "Non-inventory Part", "NonInventory"},
    {4, "Other Charge", "OtherCharge"},
    {5, "Subtotal", "Subtotal"},
    {6, "Discount", "Discount"},
    {7, "Payment", "Payment"},
    {8, "Sales Tax Item", "SalesTax"},
    {9, "Sales Tax Group", "SalesTaxGroup"},
    {10, "Group", "Group"},
    {11, "Inventory Assembly", "Assembly"},
    {12, "Fixed Asset", "FixedAsset"},
    {13, "All Except Fixed Asset", "AllExceptFixedAsset"},
    {14, "Inventory And Assembly", "InventoryAndAssembly"},
    {15, "Sales", "Sales"},
};

// 7: account types, in the order of the published AccountType values.
constexpr Row kAccountTypes[] = {
    {1, "Accounts Payable", "AccountsPayable"},
    {2, "Accounts Receivable", "AccountsReceivable"},
    {3, "Bank", "Bank"},
    {4, "Cost Of Goods Sold", "CostOfGoodsSold"},
    {5, "Credit Card", "CreditCard"},
    {6, "Equity", "Equity"},
    {7, "Expense", "Expense"},
    {8, "Fixed Asset", "FixedAsset"},
    {9, "Income", "Income"},
    {10, "Long Term Liability", "LongTermLiability"},
    {11, "Non Posting", "NonPosting"},
    {12, "Other Asset", "OtherAsset"},
    {13, "Other Current Asset", "OtherCurrentAsset"},
    {14, "Other Current Liability", "OtherCurrentLiability"},
    {15, "Other Expense", "OtherExpense"},
    {16, "Other Income", "OtherIncome"},
};

// 14: date ranges of the transaction date filter. 999 has no qbXML word: it stands for
// the caller's own from and to dates.
constexpr Row kDateMacros[] = {
    {1, "This Week-to-date", "ThisWeekToDate"},
    {2, "This Week", "ThisWeek"},
    {3, "This Month-to-date", "ThisMonthToDate"},
    {4, "This Calendar Quarter", "ThisCalendarQuarter"},
    {5, "Last Week", "LastWeek"},
    {6, "Last Month", "LastMonth"},
    {7, "Next Week", "NextWeek"},
    {8, "Next Four Weeks", "NextFourWeeks"},
    {9, "All", "All"},
    {10, "Today", "Today"},
    {11, "This Calendar Quarter-to-date", "ThisCalendarQuarterToDate"},
    {12, "This Month", "ThisMonth"},
    {13, "This Fiscal Quarter", "ThisFiscalQuarter"},
    {14, "This Fiscal Quarter-to-date", "ThisFiscalQuarterToDate"},
    {15, "This Calendar Year", "ThisCalendarYear"},
    {16, "This Fiscal Year", "ThisFiscalYear"},
    {17, "This Fiscal Year-to-date", "ThisFiscalYearToDate"},
    {18, "This Calendar Year-to-date", "ThisCalendarYearToDate"},
    {19, "Yesterday", "Yesterday"},
    {20, "Last Week-to-date", "LastWeekToDate"},
    {21, "Last Month-to-date", "LastMonthToDate"},
    {22, "Last Calendar Quarter", "LastCalendarQuarter"},
    {23, "Last Calendar Quarter-to-date", "LastCalendarQuarterToDate"},
    {24, "Last Fiscal Quarter", "LastFiscalQuarter"},
    {25, "Last Fiscal Year", "LastFiscalYear"},
    {26, "Last Fiscal Year-to-date", "LastFiscalYearToDate"},
    {27, "Last Fiscal Quarter-to-date", "LastFiscalQuarterToDate"},
    {28, "Last Calendar Year", "LastCalendarYear"},
    {29, "Last Calendar Year-to-date", "LastCalendarYearToDate"},
    {30, "Next Month", "NextMonth"},
    {31, "Next Calendar Quarter", "NextCalendarQuarter"},
    {32, "Next Calendar Year", "NextCalendarYear"},
    {33, "Next Fiscal Quarter", "NextFiscalQuarter"},
    {34, "Next Fiscal Year", "NextFiscalYear"},
    {999, "Custom", ""},
};

// 29: the report groups of the report catalogue.
constexpr Row kReportGroups[] = {
    {1, "Company & Financial", "CompanyAndFinancial"},
    {2, "Customers & Receivables", "CustomersAndReceivables"},
    {3, "Sales", "Sales"},
    {4, "Jobs, Time & Mileage", "JobsTimeAndMileage"},
    {5, "Vendors & Payables", "VendorsAndPayables"},
    {6, "Purchases", "Purchases"},
    {7, "Inventory", "Inventory"},
    {8, "Employees & Payroll", "EmployeesAndPayroll"},
    {9, "Banking", "Banking"},
    {10, "Accountant & Taxes", "AccountantAndTaxes"},
    {11, "Budgets & Forecasts", "BudgetsAndForecasts"},
    {12, "List", "List"},
    {13, "Custom Reports", "Custom"},
};

// 34: the name types of the report name filter (1-4) and the employee types (5-8). Both
// callers name this id; the codes keep them apart.
constexpr Row kNameTypes[] = {
    {1, "Customer", "Customer"}, {2, "Employee", "Employee"},   {3, "Other Name", "OtherName"},
    {4, "Vendor", "Vendor"},     {5, "Officer", "Officer"},     {6, "Owner", "Owner"},
    {7, "Regular", "Regular"},   {8, "Statutory", "Statutory"},
};

// No row has code 0, so FindCode(0) returns null for a status that was never set.
constexpr Row kBillableStatus[] = {
    {1, "Billable", "Billable"},
    {2, "Not Billable", "NotBillable"},
    {3, "Has Been Billed", "HasBeenBilled"},
};

// 37: the calendar of a report, in the order of the picker's list after "Default".
constexpr Row kReportCalendars[] = {
    {1, "Fiscal Year", "FiscalYear"},
    {2, "Calendar Year", "CalendarYear"},
    {3, "Tax Year", "TaxYear"},
};

// Description and tag differ only in spaces, so FindText reaches the same row from either form:
// "Every Paycheck" and "EveryPaycheck" both give 3.
constexpr Row kAccrualPeriods[] = {
    {1, "Beginning Of Year", "BeginningOfYear"},
    {2, "Every Hour On Paycheck", "EveryHourOnPaycheck"},
    {3, "Every Paycheck", "EveryPaycheck"},
};

// Codes run from 1 without gaps, so Item(n) and FindCode(n) return the same value for 1 to 7. A
// row inserted in the middle would shift the positions of the rows after it.
constexpr Row kPayPeriods[] = {
    {1, "Daily", "Daily"},       {2, "Weekly", "Weekly"},
    {3, "Biweekly", "Biweekly"}, {4, "Semimonthly", "Semimonthly"},
    {5, "Monthly", "Monthly"},   {6, "Quarterly", "Quarterly"},
    {7, "Yearly", "Yearly"},
};

// Enumerations taken from the published report definitions: the values of one ENUMTYPE
// field, numbered from 1 in published order, optionally followed by extra values.
struct DerivedField {
    // Name of the qbXML request whose definition is searched.
    const char* request;
    // Element inside that request; its list of allowed words supplies the values.
    const char* element;
};

// Recipe for one enumeration that FromDefinitions builds. One running number covers all fields, so
// the order of the fields decides the codes. Extra rows keep the code written in them, which
// should lie above the derived range: FindCode stops at the first match, so a derived value with
// the same code would hide the extra one.
struct Derived {
    int32_t id;
    std::vector<DerivedField> fields;  // concatenated in this order
    std::vector<Row> extra;            // appended after the derived values
};

// Changing the order of the fields, or inserting one before the end, renumbers every value that
// follows, and any code stored by a caller would then mean something else. New fields therefore
// belong at the end of a list. The report types depend on this most, as they join ten separate
// word lists into one series of codes.
const std::vector<Derived>& DerivedEnumerations() {
    static const std::vector<Derived> kDerived = {
        {qbEnumIdReportType,
         {{"GeneralSummaryReportQueryRq", "GeneralSummaryReportType"},
          {"GeneralDetailReportQueryRq", "GeneralDetailReportType"},
          {"AgingReportQueryRq", "AgingReportType"},
          {"BudgetSummaryReportQueryRq", "BudgetSummaryReportType"},
          {"JobReportQueryRq", "JobReportType"},
          {"TimeReportQueryRq", "TimeReportType"},
          {"CustomSummaryReportQueryRq", "CustomSummaryReportType"},
          {"CustomDetailReportQueryRq", "CustomDetailReportType"},
          {"PayrollSummaryReportQueryRq", "PayrollSummaryReportType"},
          {"PayrollDetailReportQueryRq", "PayrollDetailReportType"}},
         {}},
        {qbEnumIdReportColumn, {{"GeneralDetailReportQueryRq", "IncludeColumn"}}, {}},
        // 6 is "This Month To Date"; 25 stands for dates entered by hand.
        {qbEnumIdReportDateMacro,
         {{"GeneralSummaryReportQueryRq", "ReportDateMacro"}},
         {{25, "Custom", ""}}},
        {qbEnumIdTxnType, {{"GeneralDetailReportQueryRq", "TxnTypeFilter"}}, {}},
        {qbEnumIdSummarizeBy, {{"GeneralSummaryReportQueryRq", "SummarizeColumnsBy"}}, {}},
        {qbEnumIdReportAccountType, {{"GeneralSummaryReportQueryRq", "AccountTypeFilter"}}, {}},
        {qbEnumIdBudgetCriterion, {{"BudgetSummaryReportQueryRq", "BudgetCriterion"}}, {}},
        {qbEnumIdBudgetColumns, {{"BudgetSummaryReportQueryRq", "SummarizeBudgetColumnsBy"}}, {}},
        {qbEnumIdBudgetRows, {{"BudgetSummaryReportQueryRq", "SummarizeBudgetRowsBy"}}, {}},
        {qbEnumIdDetailLevel, {{"GeneralSummaryReportQueryRq", "ReportDetailLevelFilter"}}, {}},
        {qbEnumIdPostingStatus, {{"GeneralSummaryReportQueryRq", "ReportPostingStatusFilter"}}, {}},
    };
    return kDerived;
}

// Takes the strings by value, so the literals of a Row and the words of the definitions are both
// copied into the new object, which then depends on neither. The result is const, which lets many
// callers hold the same value.
std::shared_ptr<const QBEnumValue> MakeValue(int32_t code, std::string description,
                                             std::string tag) {
    return std::make_shared<const QBEnumValue>(code, std::move(description), std::move(tag));
}

// Turns a fixed table into an enumeration, keeping the row order. The array is passed by reference
// so that N is deduced from it; a row can be added to a table without a count to update.
template <size_t N>
std::shared_ptr<const QBEnumeration> FromRows(int32_t id, const Row (&rows)[N]) {
    std::vector<std::shared_ptr<const QBEnumValue>> values;
    values.reserve(N);
    for (const Row& row : rows) values.push_back(MakeValue(row.code, row.description, row.tag));
    return std::make_shared<const QBEnumeration>(id, std::move(values));
}

// Finds the word list of one field, trying the US definitions first and then the Canadian ones.
// The first list with any words is used whole; the two editions are never merged. The pointer
// refers to a list owned by the definitions, so the caller copies the words and must not free it.
// Null means neither edition has the field with values.
const std::vector<std::string>* PublishedValues(const DerivedField& field) {
    // The US definitions carry every report; the Canadian ones are a subset.
    for (qbxml::Edition edition : {qbxml::Edition::US, qbxml::Edition::Canada}) {
        const qbxml::Element* request = qbxml::Request(edition, field.request);
        if (!request) continue;
        const qbxml::Element* element = request->Find(field.element);
        // An element with no words counts as not found, so the search goes on to the next edition
        // instead of returning an empty list.
        if (element && !element->enumValues.empty()) return &element->enumValues;
    }
    return nullptr;
}

// Builds an enumeration by joining the word lists of its fields and then adding the extra rows. If
// the first field has 3 words and the second 2, they get codes 1 to 3 and 4 to 5.
std::shared_ptr<const QBEnumeration> FromDefinitions(const Derived& derived) {
    std::vector<std::shared_ptr<const QBEnumValue>> values;
    // Declared outside the field loop so that numbering continues from one field to the next and
    // codes stay unique within the derived values.
    int32_t code = 0;
    for (const DerivedField& field : derived.fields) {
        const std::vector<std::string>* published = PublishedValues(field);
        // A field without published words adds nothing and uses up no codes; the next field
        // continues from the last number given.
        if (!published) continue;
        for (const std::string& word : *published) {
            // The increment comes before the use, so the first code is 1. The tag keeps the
            // published word exactly, as FindTag compares it letter by letter, while the
            // description gets spaces: "ThisMonthToDate" is shown as "This Month To Date".
            values.push_back(MakeValue(++code, SpacedWords(word), word));
        }
    }
    // Extra rows do not continue the count: "Custom" of the report date ranges gets 25 from its
    // row, however many words were derived before it.
    for (const Row& row : derived.extra) {
        values.push_back(MakeValue(row.code, row.description, row.tag));
    }
    return std::make_shared<const QBEnumeration>(derived.id, std::move(values));
}

using Catalogue = std::map<int32_t, std::shared_ptr<const QBEnumeration>>;

// Gives the one catalogue of the process. The returned reference stays valid until static objects
// are destroyed at exit.
const Catalogue& BuildCatalogue() {
    // C++ runs the initializer of a local static once, even when several threads arrive together;
    // the others wait for it. That is why the lookups need no lock, as long as nothing changes the
    // map afterwards. If building throws, the next call tries again.
    static const Catalogue catalogue = [] {
        Catalogue c;
        // The id is given twice, as map key and as the id the enumeration keeps, and the two must
        // agree. The array must be the one that belongs to the id, because nothing checks the
        // pairing.
        c[qbEnumIdConnectMode] = FromRows(qbEnumIdConnectMode, kConnectModes);
        c[qbEnumIdObjectType] = FromRows(qbEnumIdObjectType, kObjectTypes);
        c[qbEnumIdListId] = FromRows(qbEnumIdListId, kListIds);
        c[qbEnumIdJobStatus] = FromRows(qbEnumIdJobStatus, kJobStatus);
        c[qbEnumIdItemType] = FromRows(qbEnumIdItemType, kItemTypes);
        c[qbEnumIdAccountType] = FromRows(qbEnumIdAccountType, kAccountTypes);
        c[qbEnumIdDateMacro] = FromRows(qbEnumIdDateMacro, kDateMacros);
        c[qbEnumIdReportGroup] = FromRows(qbEnumIdReportGroup, kReportGroups);
        c[qbEnumIdNameType] = FromRows(qbEnumIdNameType, kNameTypes);
        c[qbEnumIdBillableStatus] = FromRows(qbEnumIdBillableStatus, kBillableStatus);
        c[qbEnumIdReportCalendar] = FromRows(qbEnumIdReportCalendar, kReportCalendars);
        c[qbEnumIdAccrualPeriod] = FromRows(qbEnumIdAccrualPeriod, kAccrualPeriods);
        c[qbEnumIdPayPeriod] = FromRows(qbEnumIdPayPeriod, kPayPeriods);
        c[qbEnumIdTable] = FromRows(qbEnumIdTable, kTables);
        // These go in after the fixed tables by plain assignment, so a derived id equal to a
        // table's id would replace that table.
        for (const Derived& derived : DerivedEnumerations()) {
            c[derived.id] = FromDefinitions(derived);
        }
        return c;
    }();
    return catalogue;
}

// Lower case without spaces or hyphens: "Non-inventory Part" and "noninventorypart" meet.
std::string Folded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Other punctuation stays: "Company & Financial" folds to "company&financial", which is
        // not what its tag "CompanyAndFinancial" folds to. Either form is still found, since
        // FindText tries both columns.
        if (ch == ' ' || ch == '-') continue;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which bytes above 127 have where char is signed.
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    }
    return out;
}

}  // namespace

// Keeps the values in the order given, which becomes the 1-based position for Item. The pointers
// must not be null, since the searches dereference each one without a check, and codes are not
// tested for duplicates.
QBEnumeration::QBEnumeration(int32_t id, std::vector<std::shared_ptr<const QBEnumValue>> values)
    : id_(id), values_(std::move(values)) {}

// Takes a position from 1 to Count(), not a code. In the transaction date ranges Item(35) is the
// last row, whose code is 999. Zero, negative and too large positions raise an error, so the
// subtraction below cannot go out of range.
std::shared_ptr<const QBEnumValue> QBEnumeration::Item(int32_t index) const {
    if (index < 1 || index > Count()) com::RaiseError(com::err::kSubscriptOutOfRange, kSource);
    return values_[static_cast<size_t>(index - 1)];
}

// Returns the first value with this code, or null when there is none. Null is the only sign of an
// unknown code, since 0 is a real code in the job status and connect mode tables.
std::shared_ptr<const QBEnumValue> QBEnumeration::FindCode(int32_t code) const {
    for (const auto& value : values_) {
        if (value->LongCode() == code) return value;
    }
    return nullptr;
}

// Finds a value from text as a user or caller may write it, ignoring case, spaces and hyphens.
// Among the item types "non inventory part" matches the description of code 3, and "NonInventory"
// matches the same row's tag.
std::shared_ptr<const QBEnumValue> QBEnumeration::FindText(std::string_view text) const {
    const std::string wanted = Folded(text);
    // Text that is empty or holds only spaces and hyphens folds to nothing and is treated as no
    // match.
    if (wanted.empty()) return nullptr;
    for (const auto& value : values_) {
        if (Folded(value->DescriptionRef()) == wanted) return value;
    }
    // Tags are tried only after every description has failed, so a description in a later row wins
    // over a tag in an earlier one. In the list table "Entity" matches no description and is found
    // here, as the tag of code 13, "Name".
    for (const auto& value : values_) {
        if (!value->XMLTagRef().empty() && Folded(value->XMLTagRef()) == wanted) return value;
    }
    return nullptr;
}

// Compares exactly, including case, unlike FindText: "InProgress" finds job status 3, but
// "inprogress" and "In Progress" find nothing.
std::shared_ptr<const QBEnumValue> QBEnumeration::FindTag(std::string_view tag) const {
    for (const auto& value : values_) {
        if (value->XMLTagRef() == tag) return value;
    }
    return nullptr;
}

// Common lookup behind QBEnums::Item and ItemExists. It returns null for an unknown id and leaves
// it to the caller whether that is an error. It uses find because the const map has no operator[],
// which would also insert a missing id.
std::shared_ptr<const QBEnumeration> FindEnumeration(int32_t enumerationId) {
    const Catalogue& catalogue = BuildCatalogue();
    auto it = catalogue.find(enumerationId);
    return it == catalogue.end() ? nullptr : it->second;
}

// The argument is an enumeration's id, not a position as in QBEnumeration::Item. The result is
// never null, as an unknown id raises an error that names it.
std::shared_ptr<const QBEnumeration> QBEnums::Item(int32_t enumerationId) const {
    auto enumeration = FindEnumeration(enumerationId);
    if (!enumeration) {
        com::RaiseError(com::err::kInvalidProcedureCall, kSource,
                        "Unknown enumeration: " + std::to_string(enumerationId));
    }
    return enumeration;
}

// Lets a caller test an id without handling an error. It is also true for an enumeration that
// ended up with no values, because the catalogue keeps an entry for each id it builds.
bool QBEnums::ItemExists(int32_t enumerationId) const {
    return FindEnumeration(enumerationId) != nullptr;
}

// The ids come out in ascending order because std::map sorts its keys, whatever the order in which
// the catalogue was filled.
std::vector<int32_t> QBEnums::Ids() const {
    std::vector<int32_t> ids;
    for (const auto& [id, enumeration] : BuildCatalogue()) ids.push_back(id);
    return ids;
}

// Splits a joined word into readable text: "ARRefundCreditCard" becomes "AR Refund Credit Card".
// The letter tests cover plain ASCII ranges, so the result does not depend on the locale, and
// other characters are copied without a break.
std::string SpacedWords(std::string_view word) {
    auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    // Room for a few added spaces; a longer result only makes the string grow.
    out.reserve(word.size() + 8);
    for (size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        // The test for i comes first because back() must not be called on an empty string.
        if (i > 0 && out.back() != ' ') {
            const char prev = word[i - 1];
            // The last character has no successor, and '\0' counts as not lower case, so a run of
            // capitals at the end stays whole: "TypeAR" gives "Type AR".
            const char next = i + 1 < word.size() ? word[i + 1] : '\0';
            // A word starts at a capital after a small letter or digit, at the last capital of a
            // run when a small letter follows, or at a digit after a small letter. "Top10Items"
            // gives "Top 10 Items": the 1 follows "p", the 0 follows a digit and stays joined, and
            // the "I" follows a digit.
            const bool wordStart = (isUpper(c) && (isLower(prev) || isDigit(prev))) ||
                                   (isUpper(c) && isUpper(prev) && isLower(next)) ||
                                   (isDigit(c) && isLower(prev));
            if (wordStart) out.push_back(' ');
        }
        out.push_back(c == '_' ? ' ' : c);
    }
    return out;
}

}  // namespace corvalin::accounting
