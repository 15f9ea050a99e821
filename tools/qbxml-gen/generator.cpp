#include "tools/qbxml-gen/generator.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "platform/com/text.h"
#include "tools/qbxml-gen/published_model.h"

namespace corvalin::qbxml::gen {
namespace {

// ---------------------------------------------------------------------------------------
// What the response templates hold, per edition.
//
// The templates follow the published query responses, with these adjustments so that the
// schema builders find exactly the tables, detail tables and columns the mirror has:
//
//  R1  Only the responses listed below, in this order (duplicates included).
//  R2  US: the preference groups of PreferencesRet become nine responses of their own,
//      each "PreferencesQueryRs" holding the group as a record named group + "Ret".
//  R3  US: "TaxLineInfoDetailQueryRs" is the account tax-line response, its record named
//      "TaxLineInfoDetailRet".
//  R4  The first US "ARRefundCreditCardQueryRs" and the Canadian "ItemQueryRs" keep their
//      annotation as their first child, so the builders pass them over; everywhere else the
//      annotation of an element follows the element.
//  R5  Aggregates that become detail tables are renamed to end in "Ret" (kRenames).
//  R6  Nested records ("...Ret") that are not detail tables of their record are left out
//      (kNested lists the detail tables of each record; kInner those one level deeper).
//  R7  Address blocks other than "AddressBlock" and "SiteAddressBlock" are left out.
//  R8  US: "CurrencyFormat" of "CurrencyRet" is flattened into the record.
//  R9  US: "BillRet" gets a "PaymentLineRet" after "ItemGroupLineRet", holding the leaves of
//      the bill's linked transaction.
//  R10 Comments that introduce an element (allowed values, choices, attributes) are left
//      out; the builders read only the annotation that follows an element.
//  R11 "CreditCardInfo" of "CustomerRet" is flattened into the record: the customer table
//      keeps the six card fields as columns of their own ("CreditCardAddress" is therefore a
//      plain field of the record, which the address test passes over by name).
//  R12 "TaxLineInfoRet" of "AccountRet" is renamed "TaxLineInfo": it is no detail table of
//      the account but a plain aggregate, so it gives the account the one column TaxLineInfo.
//  R13 US: "OtherNameRet" gets "Suffix" after "LastName" and "Mobile", "Pager" after
//      "Phone", as the earlier definitions place them (the 13.0 record lacks them); each is
//      copied from the same field of "VendorRet".
//  R14 US: "TimeTrackingRet" gets the Boolean fields "IsBillable" and "IsBilled" after
//      "Notes", as the earlier definitions place them before "BillableStatus" took over;
//      the time-tracking table keeps all three.
//  R15 "JournalCreditLineRet" gets "IsAdjustment" after "Memo", copied from the entry's own
//      field, so the journal credit line table carries the adjustment flag.
// ---------------------------------------------------------------------------------------

struct ResponseEntry {
    std::string name;        // response element name in the template
    std::string source;      // published response it is taken from ("" = same name)
    std::string group;       // R2: the preference group taken as the record
    std::string recordName;  // R3: new name of the record
    bool commentFirst = false;
};

// A field that the template adds to a record (R13-R15). It is copied from the published
// field of the same name in the record `copyFrom` (searched in the query responses), or,
// when `copyFrom` is empty, made as a new leaf of `type` with the annotation `annotation`.
struct AddedField {
    std::string record;  // record whose template gets the field ("JournalEntryRet")
    std::string parent;  // template name of the aggregate inside the record; "" = the record
    std::string after;   // the field is placed after this child
    std::string name;
    std::string copyFrom;
    std::string type;
    std::string annotation;
};

struct EditionRules {
    std::string tag;  // "us" / "ca"
    std::string file;
    std::vector<ResponseEntry> responses;
    // R5: record -> (path below the record, new name); paths use published names.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> renames;
    // R6: record -> its detail tables, in order (after renaming).
    std::map<std::string, std::vector<std::string>> nested;
    // R6: detail record -> the nested records it holds.
    std::map<std::string, std::vector<std::string>> inner;
    // R8, R11: record -> aggregates whose fields the template lifts into the record.
    std::map<std::string, std::vector<std::string>> flattened;
    bool billPaymentLine = false;  // R9
    // R12: record -> (aggregate, new name) for nested records that give one plain column.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> aggregateColumns;
    // R13-R15: fields added to records where the published record lacks them.
    std::vector<AddedField> addedFields;
    std::vector<std::string> addressParts;
    std::map<std::string, std::vector<std::string>> addressPartsByName;
};

std::vector<ResponseEntry> Entries(std::initializer_list<const char*> names) {
    std::vector<ResponseEntry> out;
    for (const char* n : names) out.push_back({n, "", "", "", false});
    return out;
}

void AddAll(std::map<std::string, std::vector<std::string>>& m,
            std::initializer_list<const char*> records, std::vector<std::string> list) {
    for (const char* r : records) m[r] = list;
}

void AddRenames(EditionRules& e, std::initializer_list<const char*> records,
                std::vector<std::pair<std::string, std::string>> list) {
    for (const char* r : records) {
        auto& v = e.renames[r];
        v.insert(v.end(), list.begin(), list.end());
    }
}

const std::vector<std::string> kSalesLineKinds = {"Invoice",    "Estimate",      "SalesReceipt",
                                                  "CreditMemo", "PurchaseOrder", "SalesOrder"};

void AddCommonInner(EditionRules& e) {
    for (const auto& k : kSalesLineKinds) {
        e.inner[k + "LineGroupRet"] = {k + "LineRet", "DataExtRet"};
        e.inner[k + "LineRet"] = {"DataExtRet"};
    }
    e.inner["EmployeePayrollInfoRet"] = {"EarningsRet", "SickHoursRet", "VacationHoursRet"};
}

EditionRules UsRules() {
    EditionRules e;
    e.tag = "us";
    e.file = "qbxmlops130.xml";
    e.responses =
        Entries({"CurrencyQueryRs", "HostQueryRs", "CompanyQueryRs", "CompanyActivityQueryRs"});
    for (const char* g :
         {"AccountingPreferences", "FinanceChargePreferences", "JobsAndEstimatesPreferences",
          "PurchasesAndVendorsPreferences", "ReportsPreferences", "SalesAndCustomersPreferences",
          "SalesTaxPreferences", "TimeTrackingPreferences", "CurrentAppAccessRights"})
        e.responses.push_back({"PreferencesQueryRs", "", g, "", false});
    e.responses.push_back({"ARRefundCreditCardQueryRs", "", "", "", true});
    for (auto& r : Entries({"AccountQueryRs",
                            "CustomerQueryRs",
                            "EmployeeQueryRs",
                            "OtherNameQueryRs",
                            "VendorQueryRs",
                            "EntityQueryRs",
                            "StandardTermsQueryRs",
                            "DateDrivenTermsQueryRs",
                            "TermsQueryRs",
                            "ClassQueryRs",
                            "SalesRepQueryRs",
                            "CustomerTypeQueryRs",
                            "VendorTypeQueryRs",
                            "JobTypeQueryRs",
                            "CustomerMsgQueryRs",
                            "PaymentMethodQueryRs",
                            "ShipMethodQueryRs",
                            "SalesTaxCodeQueryRs",
                            "ToDoQueryRs",
                            "ItemServiceQueryRs",
                            "ItemNonInventoryQueryRs",
                            "ItemOtherChargeQueryRs",
                            "ItemInventoryQueryRs",
                            "ItemInventoryAssemblyQueryRs",
                            "ItemFixedAssetQueryRs",
                            "ItemSubtotalQueryRs",
                            "ItemDiscountQueryRs",
                            "ItemPaymentQueryRs",
                            "ItemSalesTaxQueryRs",
                            "ItemSalesTaxGroupQueryRs",
                            "ItemGroupQueryRs",
                            "ItemQueryRs",
                            "PayrollItemWageQueryRs",
                            "InvoiceQueryRs",
                            "EstimateQueryRs",
                            "SalesReceiptQueryRs",
                            "CreditMemoQueryRs",
                            "ReceivePaymentQueryRs",
                            "ReceivePaymentToDepositQueryRs",
                            "ChargeQueryRs",
                            "PurchaseOrderQueryRs",
                            "BillQueryRs",
                            "VendorCreditQueryRs",
                            "BillPaymentCheckQueryRs",
                            "BillPaymentCreditCardQueryRs",
                            "BillToPayQueryRs",
                            "SalesTaxPaymentCheckQueryRs",
                            "InventoryAdjustmentQueryRs",
                            "TimeTrackingQueryRs",
                            "CheckQueryRs",
                            "CreditCardChargeQueryRs",
                            "CreditCardCreditQueryRs",
                            "JournalEntryQueryRs",
                            "DepositQueryRs",
                            "ListDeletedQueryRs",
                            "TxnVoidRs",
                            "TxnDeletedQueryRs",
                            "DataEventRecoveryInfoQueryRs",
                            "PriceLevelQueryRs",
                            "GeneralSummaryReportQueryRs",
                            "JobReportQueryRs",
                            "TimeReportQueryRs",
                            "AgingReportQueryRs",
                            "BudgetSummaryReportQueryRs",
                            "GeneralDetailReportQueryRs",
                            "CustomDetailReportQueryRs",
                            "CustomSummaryReportQueryRs",
                            "DataEventSubscriptionQueryRs",
                            "UIEventSubscriptionQueryRs",
                            "UIExtensionSubscriptionQueryRs",
                            "DataExtDefQueryRs"}))
        e.responses.push_back(r);
    e.responses.push_back({"TaxLineInfoDetailQueryRs", "AccountTaxLineInfoQueryRs", "",
                           "TaxLineInfoDetailRet", false});
    for (auto& r : Entries(
             {"SalesOrderQueryRs", "TemplateQueryRs", "ItemReceiptQueryRs", "ItemFixedAssetQueryRs",
              "PayrollItemNonWageQueryRs", "ARRefundCreditCardQueryRs", "BuildAssemblyQueryRs",
              "BillingRateQueryRs", "VehicleQueryRs", "VehicleMileageQueryRs", "TransactionQueryRs",
              "UnitOfMeasureSetQueryRs", "InventorySiteQueryRs", "ItemSitesQueryRs",
              "TransferInventoryQueryRs", "TransferQueryRs", "LeadQueryRs"}))
        e.responses.push_back(r);

    AddRenames(
        e, {"CustomerRet"},
        {{"ShipToAddress", "ShipToAddressRet"}, {"AdditionalContactRef", "AdditionalContactRet"}});
    AddRenames(e, {"EmployeeRet"}, {{"AdditionalContactRef", "AdditionalContactRet"}});
    AddRenames(e, {"EmployeeRet"},
               {{"EmployeePayrollInfo", "EmployeePayrollInfoRet"},
                {"EmployeePayrollInfo/Earnings", "EarningsRet"},
                {"EmployeePayrollInfo/SickHours", "SickHoursRet"},
                {"EmployeePayrollInfo/VacationHours", "VacationHoursRet"}});
    AddRenames(
        e, {"ItemServiceRet", "ItemNonInventoryRet", "ItemOtherChargeRet"},
        {{"SalesOrPurchase", "SalesOrPurchaseRet"}, {"SalesAndPurchase", "SalesAndPurchaseRet"}});
    AddRenames(e, {"ItemInventoryAssemblyRet"},
               {{"ItemInventoryAssemblyLine", "ItemInventoryAssemblyLineRet"}});
    AddRenames(e, {"ItemFixedAssetRet"}, {{"FixedAssetSalesInfo", "FixedAssetSalesInfoRet"}});
    AddRenames(e, {"ItemSalesTaxGroupRet"}, {{"ItemSalesTaxRef", "ItemSalesTaxGroupLineRet"}});
    AddRenames(e, {"ItemGroupRet"}, {{"ItemGroupLine", "ItemGroupLineRet"}});
    AddRenames(e, {"InvoiceRet", "CreditMemoRet", "BillRet", "VendorCreditRet"},
               {{"LinkedTxn", "LinkedTxnRet"}, {"LinkedTxn/TxnLineDetail", "TxnLineDetailRet"}});
    AddRenames(e, {"ReceivePaymentRet", "BillPaymentCheckRet", "BillPaymentCreditCardRet"},
               {{"AppliedToTxnRet/TxnLineDetail", "TxnLineDetailRet"}});
    AddRenames(e, {"JournalEntryRet"},
               {{"JournalDebitLine", "JournalDebitLineRet"},
                {"JournalCreditLine", "JournalCreditLineRet"}});
    AddRenames(e, {"UnitOfMeasureSetRet"},
               {{"RelatedUnit", "RelatedUnitRet"}, {"DefaultUnit", "DefaultUnitRet"}});
    AddRenames(e,
               {"DataEventSubscriptionRet", "UIEventSubscriptionRet", "UIExtensionSubscriptionRet"},
               {{"COMCallbackInfo", "COMCallbackInfoRet"}});
    AddRenames(e, {"DataEventSubscriptionRet"},
               {{"ListEventSubscription", "ListEventSubscriptionRet"},
                {"TxnEventSubscription", "TxnEventSubscriptionRet"}});
    AddRenames(e, {"UIEventSubscriptionRet"},
               {{"CompanyFileEventSubscription", "CompanyFileEventSubscriptionRet"}});
    AddRenames(e, {"UIExtensionSubscriptionRet"},
               {{"MenuExtensionSubscription", "MenuExtensionSubscriptionRet"},
                {"MenuExtensionSubscription/Submenu", "SubmenuRet"},
                {"MenuExtensionSubscription/MenuItem", "MenuItemRet"}});

    AddAll(e.nested,
           {"CompanyRet", "AccountRet", "OtherNameRet", "VendorRet", "ItemInventoryRet",
            "ItemSubtotalRet", "ItemDiscountRet", "ItemPaymentRet", "ChargeRet", "ItemSalesTaxRet"},
           {"DataExtRet"});
    e.nested["CustomerRet"] = {"ShipToAddressRet", "AdditionalContactRet", "ContactsRet",
                               "AdditionalNotesRet", "DataExtRet"};
    e.nested["EmployeeRet"] = {"AdditionalContactRet", "EmployeePayrollInfoRet", "DataExtRet"};
    AddAll(e.nested, {"ItemServiceRet", "ItemNonInventoryRet", "ItemOtherChargeRet"},
           {"SalesOrPurchaseRet", "SalesAndPurchaseRet", "DataExtRet"});
    e.nested["ItemInventoryAssemblyRet"] = {"ItemInventoryAssemblyLineRet", "DataExtRet"};
    e.nested["ItemFixedAssetRet"] = {"FixedAssetSalesInfoRet", "DataExtRet"};
    e.nested["ItemSalesTaxGroupRet"] = {"ItemSalesTaxGroupLineRet", "DataExtRet"};
    e.nested["ItemGroupRet"] = {"ItemGroupLineRet", "DataExtRet"};
    e.nested["InvoiceRet"] = {"LinkedTxnRet", "InvoiceLineRet", "InvoiceLineGroupRet",
                              "DataExtRet"};
    e.nested["EstimateRet"] = {"EstimateLineRet", "EstimateLineGroupRet", "DataExtRet"};
    e.nested["SalesReceiptRet"] = {"SalesReceiptLineRet", "SalesReceiptLineGroupRet", "DataExtRet"};
    e.nested["CreditMemoRet"] = {"LinkedTxnRet", "CreditMemoLineRet", "CreditMemoLineGroupRet",
                                 "DataExtRet"};
    AddAll(e.nested, {"ReceivePaymentRet", "BillPaymentCheckRet", "BillPaymentCreditCardRet"},
           {"AppliedToTxnRet", "DataExtRet"});
    e.nested["PurchaseOrderRet"] = {"PurchaseOrderLineRet", "PurchaseOrderLineGroupRet",
                                    "DataExtRet"};
    e.nested["SalesOrderRet"] = {"SalesOrderLineRet", "SalesOrderLineGroupRet", "DataExtRet"};
    e.nested["BillRet"] = {"LinkedTxnRet",     "ExpenseLineRet", "ItemLineRet",
                           "ItemGroupLineRet", "PaymentLineRet", "DataExtRet"};
    e.nested["VendorCreditRet"] = {"LinkedTxnRet", "ExpenseLineRet", "ItemLineRet",
                                   "ItemGroupLineRet", "DataExtRet"};
    AddAll(e.nested, {"CheckRet", "CreditCardChargeRet", "CreditCardCreditRet", "ItemReceiptRet"},
           {"ExpenseLineRet", "ItemLineRet", "ItemGroupLineRet", "DataExtRet"});
    e.nested["SalesTaxPaymentCheckRet"] = {"SalesTaxPaymentCheckLineRet", "DataExtRet"};
    e.nested["InventoryAdjustmentRet"] = {"InventoryAdjustmentLineRet", "DataExtRet"};
    e.nested["JournalEntryRet"] = {"JournalDebitLineRet", "JournalCreditLineRet", "DataExtRet"};
    e.nested["DepositRet"] = {"CashBackInfoRet", "DepositLineRet", "DataExtRet"};
    e.nested["PriceLevelRet"] = {"PriceLevelPerItemRet"};
    e.nested["ARRefundCreditCardRet"] = {"RefundAppliedToTxnRet", "DataExtRet"};
    e.nested["BuildAssemblyRet"] = {"ComponentItemLineRet", "DataExtRet"};
    e.nested["BillingRateRet"] = {"BillingRatePerItemRet"};
    e.nested["UnitOfMeasureSetRet"] = {"RelatedUnitRet", "DefaultUnitRet"};
    e.nested["TransferInventoryRet"] = {"TransferInventoryLineRet"};
    e.nested["LeadRet"] = {"LocationsRet", "LeadContactsRet"};
    e.nested["DataEventSubscriptionRet"] = {"COMCallbackInfoRet", "ListEventSubscriptionRet",
                                            "TxnEventSubscriptionRet"};
    e.nested["UIEventSubscriptionRet"] = {"COMCallbackInfoRet", "CompanyFileEventSubscriptionRet"};
    e.nested["UIExtensionSubscriptionRet"] = {"COMCallbackInfoRet", "MenuExtensionSubscriptionRet"};

    AddCommonInner(e);
    e.inner["ItemGroupLineRet"] = {"ItemLineRet"};
    e.inner["LinkedTxnRet"] = {"TxnLineDetailRet"};
    e.inner["AppliedToTxnRet"] = {"TxnLineDetailRet"};
    e.inner["MenuExtensionSubscriptionRet"] = {"SubmenuRet", "MenuItemRet"};

    e.flattened["CurrencyRet"] = {"CurrencyFormat"};
    e.flattened["CustomerRet"] = {"CreditCardInfo"};
    e.billPaymentLine = true;
    e.aggregateColumns["AccountRet"] = {{"TaxLineInfoRet", "TaxLineInfo"}};
    e.addedFields = {{"OtherNameRet", "", "LastName", "Suffix", "VendorRet", "", ""},
                     {"OtherNameRet", "", "Phone", "Mobile", "VendorRet", "", ""},
                     {"OtherNameRet", "", "Mobile", "Pager", "VendorRet", "", ""},
                     {"TimeTrackingRet", "", "Notes", "IsBillable", "", "BOOLTYPE", "opt"},
                     {"TimeTrackingRet", "", "IsBillable", "IsBilled", "", "BOOLTYPE", "opt"},
                     {"JournalEntryRet", "JournalCreditLineRet", "Memo", "IsAdjustment",
                      "JournalEntryRet", "", ""}};
    e.addressParts = {"Addr1", "Addr2", "Addr3",      "Addr4",   "Addr5",
                      "City",  "State", "PostalCode", "Country", "Note"};
    e.addressPartsByName["EmployeeAddress"] = {"Addr1", "Addr2", "Addr3",      "Addr4",
                                               "City",  "State", "PostalCode", "Country"};
    e.addressPartsByName["SiteAddress"] = {"Addr1", "Addr2", "Addr3",      "Addr4",  "Addr5",
                                           "City",  "State", "PostalCode", "Country"};
    for (const char* b : {"AddressBlock", "SiteAddressBlock", "LeadAddress"})
        e.addressPartsByName[b] = {"Addr1", "Addr2", "Addr3", "Addr4", "Addr5"};
    return e;
}

EditionRules CaRules() {
    EditionRules e;
    e.tag = "ca";
    e.file = "qbxmlopsCA30.xml";
    e.responses = Entries({"HostQueryRs",
                           "CompanyQueryRs",
                           "CompanyActivityQueryRs",
                           "PreferencesQueryRs",
                           "AccountQueryRs",
                           "CustomerQueryRs",
                           "EmployeeQueryRs",
                           "OtherNameQueryRs",
                           "VendorQueryRs",
                           "EntityQueryRs",
                           "StandardTermsQueryRs",
                           "DateDrivenTermsAddRs",
                           "DateDrivenTermsQueryRs",
                           "TermsQueryRs",
                           "ClassQueryRs",
                           "SalesRepAddRs",
                           "SalesRepQueryRs",
                           "CustomerTypeQueryRs",
                           "VendorTypeQueryRs",
                           "JobTypeQueryRs",
                           "CustomerMsgQueryRs",
                           "PaymentMethodQueryRs",
                           "ShipMethodQueryRs",
                           "TaxCodeQueryRs",
                           "CurrencyQueryRs",
                           "ToDoQueryRs",
                           "ItemServiceQueryRs",
                           "ItemNonInventoryQueryRs",
                           "ItemOtherChargeQueryRs",
                           "ItemInventoryQueryRs",
                           "ItemInventoryAssemblyQueryRs",
                           "ItemFixedAssetQueryRs",
                           "ItemSubtotalQueryRs",
                           "ItemDiscountQueryRs",
                           "ItemPaymentQueryRs",
                           "ItemGroupQueryRs"});
    e.responses.push_back({"ItemQueryRs", "", "", "", true});
    for (auto& r : Entries({"PayrollItemWageQueryRs",
                            "InvoiceQueryRs",
                            "EstimateQueryRs",
                            "SalesReceiptQueryRs",
                            "CreditMemoQueryRs",
                            "ReceivePaymentQueryRs",
                            "ReceivePaymentToDepositQueryRs",
                            "ChargeQueryRs",
                            "PurchaseOrderQueryRs",
                            "BillQueryRs",
                            "VendorCreditQueryRs",
                            "BillPaymentCheckQueryRs",
                            "BillPaymentCreditCardQueryRs",
                            "BillToPayQueryRs",
                            "InventoryAdjustmentQueryRs",
                            "TimeTrackingQueryRs",
                            "CheckQueryRs",
                            "CreditCardChargeQueryRs",
                            "CreditCardCreditQueryRs",
                            "JournalEntryQueryRs",
                            "DepositQueryRs",
                            "ListDelRs",
                            "ListDeletedQueryRs",
                            "TxnDelRs",
                            "TxnVoidRs",
                            "TxnDeletedQueryRs",
                            "ClearedStatusModRs",
                            "GeneralSummaryReportQueryRs",
                            "JobReportQueryRs",
                            "TimeReportQueryRs",
                            "AgingReportQueryRs",
                            "GeneralDetailReportQueryRs",
                            "CustomDetailReportQueryRs",
                            "CustomSummaryReportQueryRs",
                            "DataExtDefAddRs",
                            "DataExtDefModRs",
                            "DataExtDefDelRs",
                            "DataExtDefQueryRs",
                            "DataExtAddRs",
                            "DataExtModRs",
                            "DataExtDelRs",
                            "ItemFixedAssetQueryRs",
                            "ItemReceiptQueryRs",
                            "TemplateQueryRs",
                            "SalesOrderQueryRs",
                            "TemplateQueryRs",
                            "PayrollItemNonWageQueryRs"}))
        e.responses.push_back(r);

    AddRenames(e, {"EmployeeRet"},
               {{"EmployeePayrollInfo", "EmployeePayrollInfoRet"},
                {"EmployeePayrollInfo/Earnings", "EarningsRet"},
                {"EmployeePayrollInfo/SickHours", "SickHoursRet"},
                {"EmployeePayrollInfo/VacationHours", "VacationHoursRet"}});
    AddRenames(
        e, {"ItemServiceRet"},
        {{"SalesOrPurchase", "SalesOrPurchaseRet"}, {"SalesAndPurchase", "SalesAndPurchaseRet"}});
    AddRenames(e, {"ItemInventoryAssemblyRet"},
               {{"ItemInventoryAssemblyLine", "ItemInventoryAssemblyLineRet"}});
    AddRenames(e, {"ItemFixedAssetRet"}, {{"FixedAssetSalesInfo", "FixedAssetSalesInfoRet"}});
    AddRenames(e, {"ItemGroupRet"}, {{"ItemGroupLine", "ItemGroupLineRet"}});
    AddRenames(e, {"InvoiceRet"}, {{"LinkedTxn", "LinkedTxnRet"}});
    AddRenames(e, {"JournalEntryRet"},
               {{"JournalDebitLine", "JournalDebitLineRet"},
                {"JournalCreditLine", "JournalCreditLineRet"}});

    AddAll(e.nested,
           {"CompanyRet", "AccountRet", "OtherNameRet", "VendorRet", "ItemInventoryRet",
            "ItemSubtotalRet", "ItemDiscountRet", "ItemPaymentRet", "ChargeRet", "CustomerRet",
            "ItemNonInventoryRet", "ItemOtherChargeRet"},
           {"DataExtRet"});
    e.nested["EmployeeRet"] = {"EmployeePayrollInfoRet", "DataExtRet"};
    e.nested["ItemServiceRet"] = {"SalesOrPurchaseRet", "SalesAndPurchaseRet", "DataExtRet"};
    e.nested["ItemInventoryAssemblyRet"] = {"ItemInventoryAssemblyLineRet", "DataExtRet"};
    e.nested["ItemFixedAssetRet"] = {"FixedAssetSalesInfoRet", "DataExtRet"};
    e.nested["ItemGroupRet"] = {"ItemGroupLineRet", "DataExtRet"};
    e.nested["InvoiceRet"] = {"LinkedTxnRet", "InvoiceLineRet", "InvoiceLineGroupRet",
                              "DataExtRet"};
    e.nested["EstimateRet"] = {"EstimateLineRet", "EstimateLineGroupRet", "DataExtRet"};
    e.nested["SalesReceiptRet"] = {"SalesReceiptLineRet", "SalesReceiptLineGroupRet", "DataExtRet"};
    e.nested["CreditMemoRet"] = {"CreditMemoLineRet", "CreditMemoLineGroupRet", "DataExtRet"};
    AddAll(e.nested, {"ReceivePaymentRet", "BillPaymentCheckRet", "BillPaymentCreditCardRet"},
           {"AppliedToTxnRet", "DataExtRet"});
    e.nested["PurchaseOrderRet"] = {"PurchaseOrderLineRet", "PurchaseOrderLineGroupRet",
                                    "DataExtRet"};
    e.nested["SalesOrderRet"] = {"SalesOrderLineRet", "SalesOrderLineGroupRet", "DataExtRet"};
    AddAll(e.nested,
           {"BillRet", "VendorCreditRet", "CheckRet", "CreditCardChargeRet", "CreditCardCreditRet",
            "ItemReceiptRet"},
           {"ExpenseLineRet", "ItemLineRet", "ItemGroupLineRet", "DataExtRet"});
    e.nested["InventoryAdjustmentRet"] = {"InventoryAdjustmentLineRet", "DataExtRet"};
    e.nested["JournalEntryRet"] = {"JournalDebitLineRet", "JournalCreditLineRet", "DataExtRet"};
    e.nested["DepositRet"] = {"CashBackInfoRet", "DepositLineRet", "DataExtRet"};

    AddCommonInner(e);
    e.inner["ItemGroupLineRet"] = {"ItemLineRet"};

    e.flattened["CustomerRet"] = {"CreditCardInfo"};
    e.aggregateColumns["AccountRet"] = {{"TaxLineInfoRet", "TaxLineInfo"}};
    e.addedFields = {{"JournalEntryRet", "JournalCreditLineRet", "Memo", "IsAdjustment",
                      "JournalEntryRet", "", ""}};

    e.addressParts = {"Addr1", "Addr2",    "Addr3",      "Addr4",
                      "City",  "Province", "PostalCode", "Country"};
    return e;
}

const std::set<std::string> kLeftOutAddressBlocks = {  // R7
    "BillAddressBlock", "ShipAddressBlock", "VendorAddressBlock", "OtherNameAddressBlock",
    "CompanyAddressBlockForCustomer"};

bool EndsWith(const std::string& s, std::string_view e) {
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

bool IsAddressName(const std::string& name) {
    const std::string up = text::Upper(name);
    if (up == "CREDITCARDADDRESS" || up == "SHIPTOADDRESSRET") return false;
    return up.find("ADDR") != std::string::npos;
}

// ---------------------------------------------------------------------------------------
// Marking a published record with its template names (R5-R7, R12).

void ApplyRenames(Def& node, const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& renames) {
    for (auto& c : node.children) {
        std::string p = path.empty() ? c.name : path + "/" + c.name;
        for (auto& [from, to] : renames)
            if (from == p) c.templateName = to;
        ApplyRenames(c, p, renames);
    }
}

void ResetTemplateNames(Def& node) {
    node.templateName = node.name;
    for (auto& c : node.children) ResetTemplateNames(c);
}

void MarkRecord(Def& record, const EditionRules& rules) {
    ResetTemplateNames(record);
    if (auto it = rules.renames.find(record.name); it != rules.renames.end())
        ApplyRenames(record, "", it->second);
    // R12, before R6 would drop the aggregate as a nested record.
    if (auto it = rules.aggregateColumns.find(record.name); it != rules.aggregateColumns.end()) {
        for (auto& [from, to] : it->second) {
            Def* aggregate = record.Child(from);
            if (!aggregate || !aggregate->aggregate)
                throw std::runtime_error(rules.tag + " " + record.name + ": no aggregate " + from);
            aggregate->templateName = to;
        }
    }
    // R7, anywhere in the record.
    std::vector<Def*> stack{&record};
    while (!stack.empty()) {
        Def* d = stack.back();
        stack.pop_back();
        for (auto& c : d->children) {
            if (kLeftOutAddressBlocks.count(c.name)) c.templateName.clear();
            stack.push_back(&c);
        }
    }
    // R6: detail tables of the record and one level below.
    static const std::vector<std::string> kNone;
    auto nestedIt = rules.nested.find(record.name);
    const auto& allowed = nestedIt == rules.nested.end() ? kNone : nestedIt->second;
    for (auto& c : record.children) {
        if (!c.aggregate || !EndsWith(c.templateName, "Ret")) continue;
        if (std::find(allowed.begin(), allowed.end(), c.templateName) == allowed.end()) {
            c.templateName.clear();
            continue;
        }
        auto innerIt = rules.inner.find(c.templateName);
        const auto& inner = innerIt == rules.inner.end() ? kNone : innerIt->second;
        // An item group's lines hold no nested item lines; only a transaction's do.
        const bool itemGroupList = record.name == "ItemGroupRet";
        for (auto& g : c.children) {
            if (!g.aggregate || !EndsWith(g.templateName, "Ret")) continue;
            if (itemGroupList ||
                std::find(inner.begin(), inner.end(), g.templateName) == inner.end())
                g.templateName.clear();
        }
    }
}

// ---------------------------------------------------------------------------------------
// Writing the template.

void Indent(std::string& out, int depth) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

void AppendComment(std::string& out, const std::string& text) {
    if (text.empty()) return;
    std::string t = text;
    for (size_t p; (p = t.find("--")) != std::string::npos;) t.replace(p, 2, "- -");
    out += " <!-- " + t + " -->";
}

void AppendStartTag(std::string& out, const std::string& name, const Def& d) {
    out += "<" + name;
    for (auto& a : d.attributes) out += " " + a.name + "=\"" + a.type + "\"";
}

struct Emitter {
    std::string out;

    // Children as the template has them: left-out ones skipped, flattened ones lifted.
    static void KeptChildren(const Def& d, std::vector<const Def*>& kept) {
        for (auto& c : d.children) {
            if (c.templateName == "*") {
                KeptChildren(c, kept);
            } else if (!c.templateName.empty()) {
                kept.push_back(&c);
            }
        }
    }

    void Element(const Def& d, int depth, bool commentFirst = false) {
        const std::string& name = d.templateName.empty() ? d.name : d.templateName;
        Indent(out, depth);
        if (!d.aggregate) {
            out += "<" + name + ">" + d.type + "</" + name + ">";
            AppendComment(out, d.annotation);
            out += "\n";
            return;
        }
        std::vector<const Def*> kept;
        KeptChildren(d, kept);
        AppendStartTag(out, name, d);
        if (kept.empty() && !commentFirst) {
            out += "/>";
            AppendComment(out, d.annotation);
            out += "\n";
            return;
        }
        out += ">";
        if (commentFirst) {
            out += "<!-- " + (d.annotation.empty() ? d.firstChildComment : d.annotation) + " -->";
        }
        out += "\n";
        for (const Def* c : kept) Element(*c, depth + 1);
        Indent(out, depth);
        out += "</" + name + ">";
        if (!commentFirst) AppendComment(out, d.annotation);
        out += "\n";
    }
};

std::vector<std::string> NestedNames(const Def& d) {
    std::vector<std::string> names;
    std::vector<const Def*> kept;
    Emitter::KeptChildren(d, kept);
    for (const Def* c : kept)
        if (EndsWith(c->templateName, "Ret")) names.push_back(c->templateName);
    return names;
}

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}

// Checks that a record carries exactly the detail tables and address parts the builders
// expect, so that a change in the published files cannot slip through unnoticed.
void CheckRecord(const Def& record, const EditionRules& rules) {
    static const std::vector<std::string> kNone;
    auto it = rules.nested.find(record.name);
    const auto& want = it == rules.nested.end() ? kNone : it->second;
    if (NestedNames(record) != want)
        throw std::runtime_error(rules.tag + " " + record.name + ": nested records [" +
                                 Join(NestedNames(record)) + "], expected [" + Join(want) + "]");
    std::vector<const Def*> stack{&record};
    while (!stack.empty()) {
        const Def* d = stack.back();
        stack.pop_back();
        std::vector<const Def*> children;
        Emitter::KeptChildren(*d, children);
        for (const Def* c : children) {
            if (c->aggregate && IsAddressName(c->templateName)) {
                auto pit = rules.addressPartsByName.find(c->templateName);
                const auto& parts =
                    pit == rules.addressPartsByName.end() ? rules.addressParts : pit->second;
                std::vector<std::string> have;
                for (auto& g : c->children) have.push_back(g.name);
                if (have != parts)
                    throw std::runtime_error(rules.tag + " " + record.name + "/" + c->name +
                                             ": address parts [" + Join(have) + "]");
            } else if (!c->aggregate && d == &record && IsAddressName(c->name)) {
                throw std::runtime_error(rules.tag + " " + record.name + ": address field " +
                                         c->name + " directly in the record");
            }
            stack.push_back(c);
        }
    }
}

void AddBillPaymentLine(Def& bill) {  // R9
    const Def* linked = bill.Child("LinkedTxn");
    if (!linked) throw std::runtime_error("us BillRet: no LinkedTxn for PaymentLineRet");
    Def line;
    line.name = line.templateName = "PaymentLineRet";
    line.aggregate = true;
    line.annotation = "opt, may rep";
    for (auto& c : linked->children) {
        if (c.aggregate) continue;
        Def leaf = c;
        leaf.templateName = leaf.name;
        line.children.push_back(leaf);
    }
    auto pos = std::find_if(bill.children.begin(), bill.children.end(),
                            [](const Def& c) { return c.templateName == "ItemGroupLineRet"; });
    if (pos == bill.children.end()) throw std::runtime_error("us BillRet: no ItemGroupLineRet");
    bill.children.insert(pos + 1, std::move(line));
}

void Flatten(Def& record, const EditionRules& rules) {  // R8, R11
    auto it = rules.flattened.find(record.name);
    if (it == rules.flattened.end()) return;
    for (const std::string& name : it->second) {
        Def* aggregate = record.Child(name);
        if (!aggregate || !aggregate->aggregate)
            throw std::runtime_error(rules.tag + " " + record.name + ": no aggregate " + name);
        aggregate->templateName = "*";
    }
}

// The first record of that name in the published query responses, or nullptr.
const Def* FindPublishedRecord(const Published& pub, const std::string& recordName) {
    for (const MessageSet& set : pub.sets) {
        if (!EndsWith(set.name, "Rs")) continue;
        for (const Def& message : set.messages) {
            if (!EndsWith(message.name, "QueryRs")) continue;
            if (const Def* record = message.Child(recordName)) return record;
        }
    }
    return nullptr;
}

void AddFields(Def& record, const Published& pub, const EditionRules& rules) {  // R13-R15
    for (const AddedField& f : rules.addedFields) {
        if (f.record != record.name) continue;
        const std::string where = rules.tag + " " + record.name + ": field " + f.name;
        Def* parent = &record;
        if (!f.parent.empty()) {
            parent = nullptr;
            for (auto& c : record.children)
                if (c.templateName == f.parent) parent = &c;
            if (!parent) throw std::runtime_error(where + ": no " + f.parent);
        }
        if (parent->Child(f.name)) throw std::runtime_error(where + " is published already");
        Def field;
        if (!f.copyFrom.empty()) {
            const Def* source = FindPublishedRecord(pub, f.copyFrom);
            const Def* copied = source ? source->Child(f.name) : nullptr;
            if (!copied || copied->aggregate)
                throw std::runtime_error(where + ": no field to copy in " + f.copyFrom);
            field = *copied;
        } else {
            field.name = f.name;
            field.type = f.type;
            field.annotation = f.annotation;
        }
        field.templateName = field.name;
        auto pos = std::find_if(parent->children.begin(), parent->children.end(),
                                [&](const Def& c) { return c.name == f.after; });
        if (pos == parent->children.end())
            throw std::runtime_error(where + ": no " + f.after + " to follow");
        parent->children.insert(pos + 1, std::move(field));
    }
}

std::string BuildTemplate(const Published& pub, const EditionRules& rules) {
    Emitter em;
    em.out = "<QBXML>\n  <QBXMLMsgsRs>\n";
    for (const ResponseEntry& entry : rules.responses) {
        const std::string source = entry.source.empty() ? entry.name : entry.source;
        const Def* found = pub.FindResponse(source);
        if (!found) throw std::runtime_error(rules.tag + ": no published response " + source);
        Def response = *found;
        ResetTemplateNames(response);
        response.templateName = entry.name;
        if (!entry.group.empty()) {
            // R2: the group becomes the record.
            const Def* prefs = response.Child("PreferencesRet");
            const Def* group = prefs ? prefs->Child(entry.group) : nullptr;
            if (!group)
                throw std::runtime_error(rules.tag + ": no preference group " + entry.group);
            Def record = *group;
            record.name = entry.group + "Ret";
            response.children = {record};
        }
        for (auto& c : response.children) {
            if (!c.aggregate || !EndsWith(c.name, "Ret")) continue;
            if (!entry.recordName.empty() && &c == &response.children.front()) {
                c.name = entry.recordName;  // R3
            }
            MarkRecord(c, rules);
            Flatten(c, rules);
            if (rules.billPaymentLine && c.name == "BillRet") AddBillPaymentLine(c);
            AddFields(c, pub, rules);
            CheckRecord(c, rules);
        }
        em.Element(response, 2, entry.commentFirst);
    }
    em.out += "  </QBXMLMsgsRs>\n</QBXML>\n";
    return em.out;
}

// ---------------------------------------------------------------------------------------
// Writing the definitions data.
//
// Line format (tab separated, '\n' ended):
//   "qbxml-defs 1"                         first line
//   V <version>                            qbXML version of the definitions
//   E <id> <values>                        an enumeration: values joined by '|', the
//                                          default value prefixed with '*'
//   S <message set name>                   the messages that follow belong to it
//   <depth> <name> <type> <flags> <maxLength> <since> <or> <template> <enum id>
//                                          an element, in document order (preorder);
//                                          flags: a aggregate, r repeats, o optional,
//                                          x not in this edition, q not in the online edition
//                                          (an alternative of a choice also takes what the
//                                          choice says: "optionally", "0 or more", "v3.0");
//                                          or: "group.branch" or empty; template: empty when
//                                          the template name equals the name, "-" when the
//                                          template leaves the element out
//   @ <name> <type> <flags> <enum id>      an attribute of the element above (flag o)

// The choice column: "group.branch" of the innermost choice, preceded by the choices
// around it, outermost first ("1.0/2.1").
std::string ChoiceText(const Def& d) {
    if (d.orGroup == 0) return "";
    std::string text;
    for (const auto& [group, branch] : d.outerChoices) {
        text += std::to_string(group) + "." + std::to_string(branch) + "/";
    }
    return text + std::to_string(d.orGroup) + "." + std::to_string(d.orBranch);
}

struct DefsWriter {
    std::string out;
    std::map<std::string, int> enumIds;
    std::string enumLines;

    static void CheckText(const std::string& s) {
        if (s.find_first_of("\t\n|") != std::string::npos)
            throw std::runtime_error("unexpected separator in \"" + s + "\"");
    }

    std::string EnumId(const std::vector<std::string>& values, const std::string& def) {
        if (values.empty()) return "";
        std::string key;
        for (auto& v : values) {
            CheckText(v);
            if (!key.empty()) key += '|';
            if (v == def) key += '*';
            key += v;
        }
        auto [it, added] = enumIds.emplace(key, static_cast<int>(enumIds.size()) + 1);
        if (added) enumLines += "E\t" + std::to_string(it->second) + "\t" + key + "\n";
        return std::to_string(it->second);
    }

    void Element(const Def& d, int depth, bool inResponse) {
        Annotation a = ParseAnnotation(d.annotation);
        // An alternative of a choice takes what the choice says about all of them.
        a.optional |= d.choice.optional;
        a.repeats |= d.choice.repeats;
        a.notInEdition |= d.choice.notInEdition;
        a.notInOnline |= d.choice.notInOnline;
        if (a.since.empty()) a.since = d.choice.since;
        std::string flags;
        if (d.aggregate) flags += 'a';
        if (a.repeats) flags += 'r';
        if (a.optional) flags += 'o';
        if (a.notInEdition) flags += 'x';
        if (a.notInOnline) flags += 'q';
        std::string tmpl;
        if (inResponse && d.templateName != d.name)
            tmpl = d.templateName.empty() || d.templateName == "*" ? "-" : d.templateName;
        CheckText(d.name);
        CheckText(d.type);
        out += std::to_string(depth) + "\t" + d.name + "\t" + d.type + "\t" + flags + "\t" +
               (a.maxLength ? std::to_string(a.maxLength) : "") + "\t" + a.since + "\t" +
               ChoiceText(d) + "\t" + tmpl + "\t" + EnumId(d.enumValues, d.enumDefault) + "\n";
        for (auto& at : d.attributes) {
            out += "@\t" + at.name + "\t" + at.type + "\t" + (at.optional ? "o" : "") + "\t" +
                   EnumId(at.enumValues, at.enumDefault) + "\n";
        }
        for (auto& c : d.children) Element(c, depth + 1, inResponse);
    }
};

std::string BuildDefinitions(const Published& pub, const EditionRules& rules) {
    DefsWriter w;
    for (const MessageSet& set : pub.sets) {
        const bool responses = EndsWith(set.name, "Rs");
        w.out += "S\t" + set.name + "\n";
        for (Def message : set.messages) {
            ResetTemplateNames(message);
            if (responses) {
                for (auto& c : message.children) {
                    if (!c.aggregate || !EndsWith(c.name, "Ret")) continue;
                    MarkRecord(c, rules);
                    Flatten(c, rules);
                    if (c.name == "PreferencesRet" && rules.tag == "us") {
                        // R2: the groups that are records of their own.
                        for (auto& g : c.children) {
                            bool own = false;
                            for (auto& e : rules.responses)
                                if (e.group == g.name) own = true;
                            g.templateName = own ? g.name + "Ret" : "";
                        }
                    }
                }
            }
            w.Element(message, 0, responses);
        }
    }
    return "qbxml-defs 1\nV\t" + pub.version + "\n" + w.enumLines + w.out;
}

}  // namespace

std::vector<OutputFile> Generate(const std::filesystem::path& sourceDir) {
    std::vector<OutputFile> files;
    for (const EditionRules& rules : {UsRules(), CaRules()}) {
        Published pub = ReadPublished(sourceDir / rules.file);
        files.push_back({"response_template_" + rules.tag + ".xml", BuildTemplate(pub, rules)});
        files.push_back({"qbxml_defs_" + rules.tag + ".txt", BuildDefinitions(pub, rules)});
    }
    return files;
}

}  // namespace corvalin::qbxml::gen
