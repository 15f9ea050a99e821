/*
 * Pins down the QBXML data carried for two editions, US and Canada. The first part parses each
 * edition's response template and walks it from responses to records to nested records, applying
 * the naming rules by which tables are derived from it. The second part queries the request and
 * record definitions for order, choices, lengths and enumerations. The two meet in templateName,
 * which ties a published element to its name in the template. The expected names and numbers are
 * written out here, so a deliberate change to the data has to be made in both places.
 */
#include "platform/qbxml/qbxml_data.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/qbxml/template_walk.h"
#include "tests/support/temp_dir.h"

namespace corvalin::qbxml {
namespace {

using testing::EndsWith;
using testing::Lower;
using testing::Named;
using testing::Names;
using testing::Template;

using Strings = std::vector<std::string>;

// The count is cast to an unsigned size, so n must not be negative.
Strings Repeat(const std::string& s, int n) {
    return Strings(static_cast<size_t>(n), s);
}

// Joins the lists in the order given and keeps repeats, which the response lists need because some
// names occur more than once.
Strings Concat(std::initializer_list<Strings> parts) {
    Strings out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The order is that of the template, and repeats are real: nine PreferencesQueryRs in a row, and
// ItemFixedAssetQueryRs and ARRefundCreditCardQueryRs twice each. The parts add up to 4 + 9 + 90 =
// 103 names.
const Strings kUsResponses = Concat({
    {"CurrencyQueryRs", "HostQueryRs", "CompanyQueryRs", "CompanyActivityQueryRs"},
    Repeat("PreferencesQueryRs", 9),
    {"ARRefundCreditCardQueryRs",
     "AccountQueryRs",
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
     "DataExtDefQueryRs",
     "TaxLineInfoDetailQueryRs",
     "SalesOrderQueryRs",
     "TemplateQueryRs",
     "ItemReceiptQueryRs",
     "ItemFixedAssetQueryRs",
     "PayrollItemNonWageQueryRs",
     "ARRefundCreditCardQueryRs",
     "BuildAssemblyQueryRs",
     "BillingRateQueryRs",
     "VehicleQueryRs",
     "VehicleMileageQueryRs",
     "TransactionQueryRs",
     "UnitOfMeasureSetQueryRs",
     "InventorySiteQueryRs",
     "ItemSitesQueryRs",
     "TransferInventoryQueryRs",
     "TransferQueryRs",
     "LeadQueryRs"},
});

// Not a subset of the US list: it has a single PreferencesQueryRs, TaxCodeQueryRs in place of
// SalesTaxCodeQueryRs, and Add, Mod and Del responses the US list lacks. ItemFixedAssetQueryRs and
// TemplateQueryRs occur twice, the latter on both sides of SalesOrderQueryRs.
const Strings kCaResponses = {"HostQueryRs",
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
                              "PayrollItemNonWageQueryRs"};

TEST(ResponseTemplate, ResponseElementsInOrder) {
    EXPECT_EQ(Names(Template(Edition::US).Responses()), kUsResponses);
    // The sizes check the lists above themselves, so a name dropped from both the template and its
    // list is still noticed.
    EXPECT_EQ(kUsResponses.size(), 103u);
    EXPECT_EQ(Names(Template(Edition::Canada).Responses()), kCaResponses);
    EXPECT_EQ(kCaResponses.size(), 84u);
}

TEST(ResponseTemplate, RootHoldsOneMessageSetAndNoDeclaration) {
    for (Edition e : {Edition::US, Edition::Canada}) {
        std::string_view text = ResponseTemplate(e);
        // The text has to open with the root element itself, so neither an XML declaration nor a
        // byte order mark may come before it.
        EXPECT_EQ(text.substr(0, 7), "<QBXML>");
        Template t(e);
        EXPECT_EQ(Names(Named(t.doc.child("QBXML"))), Strings{"QBXMLMsgsRs"});
        // The loop variable is unsigned on purpose: where plain char is signed, a byte of 0x80 or
        // more would be negative and pass the comparison. ASSERT stops at the first such byte
        // instead of reporting each one.
        for (unsigned char c : text) ASSERT_LT(c, 0x80) << "single-byte ASCII text expected";
    }
}

TEST(ResponseTemplate, PreferenceRecordsAndCommentFirstResponses) {
    Template us(Edition::US);
    Strings prefs;
    // The nine US responses share one name and differ just in the record they hold, so the first
    // child's name tells them apart; their order is compared as well.
    for (auto r : us.Responses())
        if (std::string(r.name()) == "PreferencesQueryRs") prefs.push_back(r.first_child().name());
    EXPECT_EQ(prefs, (Strings{"AccountingPreferencesRet", "FinanceChargePreferencesRet",
                              "JobsAndEstimatesPreferencesRet", "PurchasesAndVendorsPreferencesRet",
                              "ReportsPreferencesRet", "SalesAndCustomersPreferencesRet",
                              "SalesTaxPreferencesRet", "TimeTrackingPreferencesRet",
                              "CurrentAppAccessRightsRet"}));

    // Collects the responses whose first child is a comment instead of a record. Code that takes
    // first_child() as the record gets a comment node there, which has no name.
    auto commentFirst = [](const Template& t) {
        Strings out;
        for (auto r : t.Responses())
            if (r.first_child().type() == pugi::node_comment) out.push_back(r.name());
        return out;
    };
    EXPECT_EQ(commentFirst(us), Strings{"ARRefundCreditCardQueryRs"});
    Template ca(Edition::Canada);
    // In this edition the generic item query is the one that opens with a comment.
    EXPECT_EQ(commentFirst(ca), Strings{"ItemQueryRs"});
    // The second ARRefundCreditCardQueryRs starts with its record, so it builds the table.
    EXPECT_TRUE(us.Record("ARRefundCreditCardRet"));
    // Canada has one preferences record with the groups inside it, where the US template gives
    // each group a record of its own.
    EXPECT_EQ(std::string(ca.Record("PreferencesRet").first_child().name()),
              "AccountingPreferences");
}

TEST(ResponseTemplate, MainAndDetailTableCounts) {
    // Distinct main tables and detail tables as the desktop builder derives them.
    struct Want {
        Edition edition;
        size_t main, line, nestedNames, nestedDefinitions, total;
    };
    // The figures fit together: 90 main, 50 line and 7 nested-only names give the US total of 147,
    // and 61 + 29 + 4 = 94 for Canada. The total is counted separately over all names, so the sum
    // holds only while no main table shares its name with a detail table.
    for (const Want& w :
         {Want{Edition::US, 90, 50, 7, 36, 147}, Want{Edition::Canada, 61, 29, 4, 27, 94}}) {
        Template t(w.edition);
        // Sets fold repeated names into one, while nestedDefinitions counts each occurrence, which
        // is why 36 definitions can go with just 7 new names.
        std::set<std::string> main, line, nested, all;
        size_t nestedDefinitions = 0;
        for (auto r : t.Responses()) {
            // Responses that build no table are passed over here; past this point the first child
            // is taken to be the record.
            if (!Template::Builds(r)) continue;
            auto rec = r.first_child();
            // Cuts the three letters of "Ret": InvoiceRet gives the main table name Invoice. The
            // name must be at least three characters long, or the length would wrap around.
            main.insert(std::string(rec.name()).substr(0, std::string(rec.name()).size() - 3));
            for (auto c : Named(rec)) {
                std::string n = c.name();
                if (!EndsWith(n, "Ret")) continue;
                std::string stem = n.substr(0, n.size() - 3);
                // These line names take a Txn prefix, so ItemGroupLineRet in a bill becomes
                // TxnItemGroupLineDetail. Under ItemGroupQueryRs the same element keeps its plain
                // name, ItemGroupLineDetail; without the exception the two different tables would
                // fall together.
                if (std::string(r.name()) != "ItemGroupQueryRs" &&
                    (stem == "PaymentLine" || stem == "ExpenseLine" || stem == "ItemLine" ||
                     stem == "ItemGroupLine"))
                    stem = "Txn" + stem;
                line.insert(stem + "Detail");
                // One level further down there is no Txn prefix: the ItemLineRet inside a bill's
                // ItemGroupLineRet gives ItemLineDetail. Just the last three letters go, so
                // TxnLineDetailRet gives TxnLineDetailDetail.
                for (auto g : Named(c)) {
                    std::string gn = g.name();
                    if (!EndsWith(gn, "Ret")) continue;
                    ++nestedDefinitions;
                    nested.insert(gn.substr(0, gn.size() - 3) + "Detail");
                }
            }
        }
        // Compared in lower case, so two names that differ only in case count as one table.
        for (auto* s : {&main, &line, &nested})
            for (auto& n : *s) all.insert(Lower(n));
        // A nested name that is also a line table, such as DataExtDetail, is not counted a second
        // time.
        std::set<std::string> nestedOnly;
        for (auto& n : nested)
            if (!line.count(n)) nestedOnly.insert(n);
        EXPECT_EQ(main.size(), w.main);
        EXPECT_EQ(line.size(), w.line);
        EXPECT_EQ(nestedOnly.size(), w.nestedNames);
        EXPECT_EQ(nestedDefinitions, w.nestedDefinitions);
        EXPECT_EQ(all.size(), w.total);
    }
}

// The nested records of every record element, per edition.
TEST(ResponseTemplate, NestedRecordsPerRecord) {
    const Strings dataExt = {"DataExtRet"};
    // Lists just the records that have nested records, with the names in template order. A record
    // found in the template but not in this map is expected to have none.
    std::map<std::string, Strings> us = {
        {"CustomerRet",
         {"ShipToAddressRet", "AdditionalContactRet", "ContactsRet", "AdditionalNotesRet",
          "DataExtRet"}},
        {"EmployeeRet", {"AdditionalContactRet", "EmployeePayrollInfoRet", "DataExtRet"}},
        {"ItemServiceRet", {"SalesOrPurchaseRet", "SalesAndPurchaseRet", "DataExtRet"}},
        {"ItemNonInventoryRet", {"SalesOrPurchaseRet", "SalesAndPurchaseRet", "DataExtRet"}},
        {"ItemOtherChargeRet", {"SalesOrPurchaseRet", "SalesAndPurchaseRet", "DataExtRet"}},
        {"ItemInventoryAssemblyRet", {"ItemInventoryAssemblyLineRet", "DataExtRet"}},
        {"ItemFixedAssetRet", {"FixedAssetSalesInfoRet", "DataExtRet"}},
        {"ItemSalesTaxRet", dataExt},
        {"ItemSalesTaxGroupRet", {"ItemSalesTaxGroupLineRet", "DataExtRet"}},
        {"ItemGroupRet", {"ItemGroupLineRet", "DataExtRet"}},
        {"InvoiceRet", {"LinkedTxnRet", "InvoiceLineRet", "InvoiceLineGroupRet", "DataExtRet"}},
        {"EstimateRet", {"EstimateLineRet", "EstimateLineGroupRet", "DataExtRet"}},
        {"SalesReceiptRet", {"SalesReceiptLineRet", "SalesReceiptLineGroupRet", "DataExtRet"}},
        {"CreditMemoRet",
         {"LinkedTxnRet", "CreditMemoLineRet", "CreditMemoLineGroupRet", "DataExtRet"}},
        {"ReceivePaymentRet", {"AppliedToTxnRet", "DataExtRet"}},
        {"BillPaymentCheckRet", {"AppliedToTxnRet", "DataExtRet"}},
        {"BillPaymentCreditCardRet", {"AppliedToTxnRet", "DataExtRet"}},
        {"PurchaseOrderRet", {"PurchaseOrderLineRet", "PurchaseOrderLineGroupRet", "DataExtRet"}},
        {"SalesOrderRet", {"SalesOrderLineRet", "SalesOrderLineGroupRet", "DataExtRet"}},
        {"BillRet",
         {"LinkedTxnRet", "ExpenseLineRet", "ItemLineRet", "ItemGroupLineRet", "PaymentLineRet",
          "DataExtRet"}},
        {"VendorCreditRet",
         {"LinkedTxnRet", "ExpenseLineRet", "ItemLineRet", "ItemGroupLineRet", "DataExtRet"}},
        {"SalesTaxPaymentCheckRet", {"SalesTaxPaymentCheckLineRet", "DataExtRet"}},
        {"InventoryAdjustmentRet", {"InventoryAdjustmentLineRet", "DataExtRet"}},
        {"JournalEntryRet", {"JournalDebitLineRet", "JournalCreditLineRet", "DataExtRet"}},
        {"DepositRet", {"CashBackInfoRet", "DepositLineRet", "DataExtRet"}},
        {"PriceLevelRet", {"PriceLevelPerItemRet"}},
        {"ARRefundCreditCardRet", {"RefundAppliedToTxnRet", "DataExtRet"}},
        {"BuildAssemblyRet", {"ComponentItemLineRet", "DataExtRet"}},
        {"BillingRateRet", {"BillingRatePerItemRet"}},
        {"UnitOfMeasureSetRet", {"RelatedUnitRet", "DefaultUnitRet"}},
        {"TransferInventoryRet", {"TransferInventoryLineRet"}},
        {"LeadRet", {"LocationsRet", "LeadContactsRet"}},
        {"DataEventSubscriptionRet",
         {"COMCallbackInfoRet", "ListEventSubscriptionRet", "TxnEventSubscriptionRet"}},
        {"UIEventSubscriptionRet", {"COMCallbackInfoRet", "CompanyFileEventSubscriptionRet"}},
        {"UIExtensionSubscriptionRet", {"COMCallbackInfoRet", "MenuExtensionSubscriptionRet"}},
    };
    // These hold nothing nested but custom fields.
    for (const char* r :
         {"CompanyRet", "AccountRet", "OtherNameRet", "VendorRet", "ItemInventoryRet",
          "ItemSubtotalRet", "ItemDiscountRet", "ItemPaymentRet", "ChargeRet"})
        us[r] = dataExt;
    for (const char* r :
         {"CheckRet", "CreditCardChargeRet", "CreditCardCreditRet", "ItemReceiptRet"})
        us[r] = {"ExpenseLineRet", "ItemLineRet", "ItemGroupLineRet", "DataExtRet"};

    // Canada starts as a copy of the finished US map and is then corrected, so the shared rows
    // above must be filled in before this line; a later change to us would not reach ca.
    std::map<std::string, Strings> ca = us;
    // An entry that matches no built record would be left over and fail the check at the end, so
    // these have to leave the map.
    for (const char* r :
         {"ItemSalesTaxRet", "ItemSalesTaxGroupRet", "SalesTaxPaymentCheckRet", "PriceLevelRet",
          "ARRefundCreditCardRet", "BuildAssemblyRet", "BillingRateRet", "UnitOfMeasureSetRet",
          "TransferInventoryRet", "LeadRet", "DataEventSubscriptionRet", "UIEventSubscriptionRet",
          "UIExtensionSubscriptionRet"})
        ca.erase(r);
    ca["CustomerRet"] = dataExt;
    ca["EmployeeRet"] = {"EmployeePayrollInfoRet", "DataExtRet"};
    ca["ItemNonInventoryRet"] = ca["ItemOtherChargeRet"] = dataExt;
    ca["CreditMemoRet"] = {"CreditMemoLineRet", "CreditMemoLineGroupRet", "DataExtRet"};
    // One value goes to both records. Compared with the US rows, the bill loses LinkedTxnRet and
    // PaymentLineRet, and the vendor credit loses LinkedTxnRet.
    ca["BillRet"] =
        ca["VendorCreditRet"] = {"ExpenseLineRet", "ItemLineRet", "ItemGroupLineRet", "DataExtRet"};

    // The binding copies each pair, so erasing from want leaves the maps above untouched.
    for (auto [edition, want] : {std::pair{Edition::US, us}, std::pair{Edition::Canada, ca}}) {
        Template t(edition);
        for (auto rec : t.BuiltRecords()) {
            Strings nested;
            for (auto c : Named(rec))
                if (EndsWith(c.name(), "Ret")) nested.push_back(c.name());
            auto it = want.find(rec.name());
            EXPECT_EQ(nested, it == want.end() ? Strings{} : it->second)
                << rec.name() << (edition == Edition::US ? " (US)" : " (Canada)");
            // Crossing off what was found leaves the missing records behind. It also means that a
            // record may come up only once: a second time its entry would be gone and it would be
            // expected to hold nothing nested.
            if (it != want.end()) want.erase(it);
        }
        // want.begin() may be dereferenced here because the message is evaluated only when the
        // check fails, that is, when the map is not empty.
        EXPECT_TRUE(want.empty()) << want.begin()->first << " missing";
    }
}

TEST(ResponseTemplate, NestedRecordsInsideNestedRecords) {
    Template us(Edition::US);
    // Looks at direct children only, so each expectation covers exactly one level below the record
    // that is named.
    auto inner = [](pugi::xml_node n) {
        Strings out;
        for (auto c : Named(n))
            if (EndsWith(c.name(), "Ret")) out.push_back(c.name());
        return out;
    };
    auto invoice = us.Record("InvoiceRet");
    EXPECT_EQ(inner(invoice.child("InvoiceLineGroupRet")),
              (Strings{"InvoiceLineRet", "DataExtRet"}));
    EXPECT_EQ(inner(invoice.child("InvoiceLineRet")), Strings{"DataExtRet"});
    EXPECT_EQ(inner(invoice.child("LinkedTxnRet")), Strings{"TxnLineDetailRet"});
    EXPECT_EQ(inner(us.Record("BillRet").child("ItemGroupLineRet")), Strings{"ItemLineRet"});
    // A group line of the item list holds nothing nested, whereas the bill's element of the same
    // name just above holds ItemLineRet. The name alone does not fix an element's contents.
    EXPECT_EQ(inner(us.Record("ItemGroupRet").child("ItemGroupLineRet")), Strings{});
    EXPECT_EQ(inner(us.Record("ReceivePaymentRet").child("AppliedToTxnRet")),
              Strings{"TxnLineDetailRet"});
    EXPECT_EQ(inner(us.Record("EmployeeRet").child("EmployeePayrollInfoRet")),
              (Strings{"EarningsRet", "SickHoursRet", "VacationHoursRet"}));
    Template ca(Edition::Canada);
    // The element exists in the Canadian invoice, as the per-record test shows, but without the
    // TxnLineDetailRet that the US one has.
    EXPECT_EQ(inner(ca.Record("InvoiceRet").child("LinkedTxnRet")), Strings{});
    EXPECT_EQ(inner(ca.Record("SalesOrderRet").child("SalesOrderLineGroupRet")),
              (Strings{"SalesOrderLineRet", "DataExtRet"}));
}

TEST(ResponseTemplate, AddressAggregatesAndTheirParts) {
    const Strings usParts = {"Addr1", "Addr2", "Addr3",      "Addr4",   "Addr5",
                             "City",  "State", "PostalCode", "Country", "Note"};
    const Strings block = {"Addr1", "Addr2", "Addr3", "Addr4", "Addr5"};
    // The US addresses that depart from the ten parts of usParts. EmployeeAddress lacks Addr5 and
    // Note, SiteAddress lacks only Note, and the block forms have the five lines alone.
    const std::map<std::string, Strings> usByName = {
        {"EmployeeAddress",
         {"Addr1", "Addr2", "Addr3", "Addr4", "City", "State", "PostalCode", "Country"}},
        {"SiteAddress",
         {"Addr1", "Addr2", "Addr3", "Addr4", "Addr5", "City", "State", "PostalCode", "Country"}},
        {"AddressBlock", block},
        {"SiteAddressBlock", block},
        {"LeadAddress", block}};
    // Canada has one shape for all its addresses: four lines, and Province where the US has State.
    const Strings caParts = {"Addr1", "Addr2",    "Addr3",      "Addr4",
                             "City",  "Province", "PostalCode", "Country"};
    for (Edition e : {Edition::US, Edition::Canada}) {
        Template t(e);
        std::set<std::string> seen;
        for (auto rec : t.BuiltRecords()) {
            for (auto c : Named(rec)) {
                std::string n = c.name();
                std::string up = n;
                std::transform(up.begin(), up.end(), up.begin(), ::toupper);
                // An address is recognised by "ADDR" anywhere in its name, in any case. Two names
                // contain it without being one: CreditCardAddress is a plain field and
                // ShipToAddressRet a nested record.
                if (up.find("ADDR") == std::string::npos || up == "CREDITCARDADDRESS" ||
                    up == "SHIPTOADDRESSRET")
                    continue;
                // Whatever passes the name test must have parts of its own; a plain field here
                // would mean that the name rule and the template no longer agree.
                ASSERT_FALSE(Named(c).empty()) << rec.name() << "/" << n << " is a plain field";
                seen.insert(n);
                // Starts from the Canadian shape and replaces it for the US. There BillAddress is
                // not among the exceptions and gets usParts, while SiteAddress gets its own list
                // of nine.
                Strings want = caParts;
                if (e == Edition::US) {
                    auto it = usByName.find(n);
                    want = it == usByName.end() ? usParts : it->second;
                }
                EXPECT_EQ(Names(Named(c)), want) << rec.name() << "/" << n;
            }
        }
        // The loop can judge only the names it meets, so the set of names met is compared as well;
        // an address that vanished from the template would otherwise go unnoticed.
        std::set<std::string> expected = {"Address",
                                          "BillAddress",
                                          "ShipAddress",
                                          "VendorAddress",
                                          "EmployeeAddress",
                                          "OtherNameAddress",
                                          "CompanyAddressForCustomer",
                                          "LegalAddress"};
        if (e == Edition::US) expected.insert({"AddressBlock", "SiteAddress", "SiteAddressBlock"});
        EXPECT_EQ(seen, expected);
    }
    // LeadAddress stands inside the nested record LocationsRet.
    Template us(Edition::US);
    // The loop above sees direct children of records only and this address lies one level deeper,
    // so it is looked up by its path.
    EXPECT_EQ(Names(Named(us.Record("LeadRet").child("LocationsRet").child("LeadAddress"))), block);
}

TEST(ResponseTemplate, ValuesAreTypeWords) {
    const std::set<std::string> fieldWords = {
        "STRTYPE",  "IDTYPE",    "ENUMTYPE",    "DATETIMETYPE",     "GUIDTYPE",
        "QUANTYPE", "PRICETYPE", "PERCENTTYPE", "TIMEINTERVALTYPE", "INTTYPE",
        "AMTTYPE",  "BOOLTYPE",  "FLOATTYPE",   "DATETYPE"};
    // Attributes may use the field words and two more, which are not allowed as the text of an
    // element.
    std::set<std::string> attributeWords = fieldWords;
    attributeWords.insert({"UUIDTYPE", "MACROTYPE"});
    for (Edition e : {Edition::US, Edition::Canada}) {
        Template t(e);
        size_t leaves = 0;
        // A local class cannot use the function's local variables, so the word sets and the
        // counter come in through pointers, which must be set before traverse is called.
        struct Walker : pugi::xml_tree_walker {
            const std::set<std::string>* field;
            const std::set<std::string>* attr;
            size_t* leaves;
            bool for_each(pugi::xml_node& n) override {
                if (n.type() == pugi::node_pcdata) {
                    ++*leaves;
                    // The whole text has to be one of the words; a stray blank or a second word
                    // beside it fails.
                    EXPECT_TRUE(field->count(n.value())) << n.parent().name() << ": " << n.value();
                } else if (n.type() == pugi::node_element) {
                    for (auto a : n.attributes())
                        EXPECT_TRUE(attr->count(a.value())) << n.name() << "@" << a.name();
                }
                // Returning false would end the traversal early.
                return true;
            }
        } walker;
        walker.field = &fieldWords;
        walker.attr = &attributeWords;
        walker.leaves = &leaves;
        t.doc.traverse(walker);
        // An empty or badly cut template would pass the word checks without a single comparison,
        // so a minimum number of values is required.
        EXPECT_GT(leaves, 1000u);
    }
}

TEST(ResponseTemplate, CompleteFieldLists) {
    Template us(Edition::US);
    EXPECT_EQ(Names(Named(us.Record("ClassRet"))),
              (Strings{"ListID", "TimeCreated", "TimeModified", "EditSequence", "Name", "FullName",
                       "IsActive", "ParentRef", "Sublevel"}));
    EXPECT_EQ(Names(Named(us.Record("ClassRet").child("ParentRef"))),
              (Strings{"ListID", "FullName"}));

    auto currency = us.Record("CurrencyRet");
    // A vector of pairs rather than a map, because the order of the fields is part of what is
    // compared.
    std::vector<std::pair<std::string, std::string>> fields;
    for (auto c : Named(currency)) fields.emplace_back(c.name(), c.text().get());
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                          {"ListID", "IDTYPE"},
                          {"TimeCreated", "DATETIMETYPE"},
                          {"TimeModified", "DATETIMETYPE"},
                          {"EditSequence", "STRTYPE"},
                          {"Name", "STRTYPE"},
                          {"IsActive", "BOOLTYPE"},
                          {"CurrencyCode", "STRTYPE"},
                          {"ThousandSeparator", "ENUMTYPE"},
                          {"ThousandSeparatorGrouping", "ENUMTYPE"},
                          {"DecimalPlaces", "ENUMTYPE"},
                          {"DecimalSeparator", "ENUMTYPE"},
                          {"IsUserDefinedCurrency", "BOOLTYPE"},
                          {"ExchangeRate", "FLOATTYPE"},
                          {"AsOfDate", "DATETYPE"}}));
    // Text widths as the desktop builder reads them from the comments: 16, 64, 3 plus one.
    std::map<std::string, int> widths;
    // FieldSize gives the maximum length plus one, so 16 becomes 17. The fields in the loop below
    // come out as 255. The map adds an entry of 0 for a name it does not hold, so a missing field
    // shows up as a wrong width.
    for (auto c : Named(currency)) widths[c.name()] = testing::FieldSize(c);
    EXPECT_EQ(widths["EditSequence"], 17);
    EXPECT_EQ(widths["Name"], 65);
    EXPECT_EQ(widths["CurrencyCode"], 4);
    for (const char* f : {"ListID", "ThousandSeparator", "ThousandSeparatorGrouping",
                          "DecimalPlaces", "DecimalSeparator", "ExchangeRate"})
        EXPECT_EQ(widths[f], 255) << f;

    EXPECT_EQ(Names(Named(us.Record("AccountRet").child("DataExtRet"))),
              (Strings{"OwnerID", "DataExtName", "DataExtType", "DataExtValue"}));
    Template ca(Edition::Canada);
    EXPECT_EQ(Names(Named(ca.Record("AccountRet").child("DataExtRet"))),
              (Strings{"OwnerID", "DataExtName", "DataExtType", "DataExtValue"}));
}

// Fields the updater reads from the mirror, which the templates hold as the builders need
// them: the card fields and the tax line directly in their records, and the fields the
// current definitions dropped back in their earlier places. Each row: edition, record,
// nested record ("" = the record itself), and a run of consecutive named children.
TEST(ResponseTemplate, FieldsTheUpdaterReads) {
    struct Case {
        Edition edition;
        const char* record;
        const char* nested;
        // At least two names are needed, since the failure message prints the second one.
        Strings run;
    };
    // The card fields stand directly in the customer record, in this order, and JobStatus closes
    // the run to fix their place before it.
    const Strings card = {"PreferredPaymentMethodRef",
                          "CreditCardNumber",
                          "ExpirationMonth",
                          "ExpirationYear",
                          "NameOnCard",
                          "CreditCardAddress",
                          "CreditCardPostalCode",
                          "JobStatus"};
    const std::vector<Case> cases = {
        {Edition::US, "CustomerRet", "", card},
        {Edition::Canada, "CustomerRet", "", card},
        {Edition::US,
         "AccountRet",
         "",
         {"SalesTaxCodeRef", "TaxLineInfo", "CashFlowClassification"}},
        {Edition::Canada,
         "AccountRet",
         "",
         {"TotalBalance", "TaxLineInfo", "CashFlowClassification"}},
        {Edition::US, "OtherNameRet", "", {"LastName", "Suffix", "OtherNameAddress"}},
        {Edition::US, "OtherNameRet", "", {"Phone", "Mobile", "Pager", "AltPhone"}},
        {Edition::Canada, "OtherNameRet", "", {"Phone", "Mobile", "Pager", "AltPhone"}},
        {Edition::US, "TimeTrackingRet", "", {"Notes", "IsBillable", "IsBilled", "BillableStatus"}},
        {Edition::Canada, "TimeTrackingRet", "", {"Notes", "IsBillable", "IsBilled"}},
        {Edition::US,
         "JournalEntryRet",
         "JournalCreditLineRet",
         {"Memo", "IsAdjustment", "EntityRef"}},
        {Edition::Canada,
         "JournalEntryRet",
         "JournalCreditLineRet",
         {"Memo", "IsAdjustment", "EntityRef"}},
    };
    for (const Case& c : cases) {
        Template t(c.edition);
        pugi::xml_node node = t.Record(c.record);
        // An empty nested name leaves the node at the record itself.
        if (*c.nested) node = node.child(c.nested);
        const Strings names = Names(Named(node));
        // std::search looks for the run as a whole, so a field slipped in between, or two swapped,
        // counts as missing. For Notes, IsBillable, IsBilled the three must be neighbours; what
        // stands before and after them is free.
        EXPECT_NE(std::search(names.begin(), names.end(), c.run.begin(), c.run.end()), names.end())
            << c.record << "/" << c.nested << (c.edition == Edition::US ? " (US)" : " (Canada)")
            << " lacks " << c.run[1];
    }
    for (Edition e : {Edition::US, Edition::Canada}) {
        Template t(e);
        auto customer = t.Record("CustomerRet");
        // The wrapper must be absent: its fields are direct children of the record here, and with
        // both forms present the same value would have two places.
        EXPECT_FALSE(customer.child("CreditCardInfo"));
        // A plain field that the address test passes over by name.
        EXPECT_TRUE(Named(customer.child("CreditCardAddress")).empty());
        EXPECT_EQ(std::string(customer.child("ExpirationMonth").text().get()), "INTTYPE");
        // One text column: an aggregate that is neither reference, address nor nested record.
        auto taxLine = t.Record("AccountRet").child("TaxLineInfo");
        EXPECT_EQ(Names(Named(taxLine)), (Strings{"TaxLineID", "TaxLineName"}));
        // With "Ret" at the end, the element would be taken for a nested record and get a detail
        // table of its own.
        EXPECT_FALSE(t.Record("AccountRet").child("TaxLineInfoRet"));
        auto journal = t.Record("JournalEntryRet");
        EXPECT_EQ(
            std::string(journal.child("JournalCreditLineRet").child("IsAdjustment").text().get()),
            "BOOLTYPE");
        // The field belongs to the credit line alone; the debit line must not gain it.
        EXPECT_FALSE(journal.child("JournalDebitLineRet").child("IsAdjustment"));
    }
    Template us(Edition::US);
    for (const char* flag : {"IsBillable", "IsBilled"})
        EXPECT_EQ(std::string(us.Record("TimeTrackingRet").child(flag).text().get()), "BOOLTYPE");
    // Ten characters plus one, by the same rule as the currency widths.
    EXPECT_EQ(testing::FieldSize(us.Record("OtherNameRet").child("Suffix")), 11);
}

// Every catalogued table built from a template finds its record (or nested record) there,
// and a record that gives a main table begins with a plain field (its first column).
TEST(ResponseTemplate, CatalogueTablesFindTheirRecords) {
    std::ifstream in(corvalin::testing::SourceDir() / "tests/fixtures/qbxml/catalogue_tables.txt");
    // Without the list there is nothing to compare, so the test stops here if the file cannot be
    // opened.
    ASSERT_TRUE(in);
    // For each edition, the main table names come first and the detail table names second, in
    // lower case to match the catalogue.
    std::map<Edition, std::pair<std::set<std::string>, std::set<std::string>>> built;
    std::set<std::string> aggregateFirst;
    for (Edition e : {Edition::US, Edition::Canada}) {
        Template t(e);
        auto& [main, detail] = built[e];
        for (auto r : t.Responses()) {
            if (!Template::Builds(r)) continue;
            std::string rec = r.first_child().name();
            main.insert(Lower(rec.substr(0, rec.size() - 3)));
            if (!Named(Named(r.first_child()).front()).empty())
                aggregateFirst.insert(Lower(rec.substr(0, rec.size() - 3)));
            for (auto c : Named(r.first_child())) {
                std::string n = c.name();
                if (!EndsWith(n, "Ret")) continue;
                std::string stem = Lower(n.substr(0, n.size() - 3));
                // The same prefix rule as in the table counts, on names already in lower case: a
                // bill's itemlineret gives txnitemlinedetail, and the line of an item group stays
                // itemgrouplinedetail.
                if (std::string(r.name()) != "ItemGroupQueryRs" &&
                    (stem == "paymentline" || stem == "expenseline" || stem == "itemline" ||
                     stem == "itemgroupline"))
                    stem = "txn" + stem;
                detail.insert(stem + "detail");
                // Of the records two levels down, only those of the payroll info are added:
                // EarningsRet, for example, gives earningsdetail. This is narrower than the table
                // count test, which takes in each nested record it finds at that level.
                if (stem == "employeepayrollinfo")
                    for (auto g : Named(c))
                        if (EndsWith(g.name(), "Ret"))
                            detail.insert(
                                Lower(std::string(g.name()).substr(0, strlen(g.name()) - 3)) +
                                "detail");
            }
        }
    }
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        // Blank lines and lines that begin with "#" are not rows and do not count towards the
        // total.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string table, kind, edition;
        // A row is the table name, its kind, and then the editions that have it. The word "us"
        // stands for the US edition and any other word is read as Canada.
        fields >> table >> kind;
        ++rows;
        std::set<Edition> editions;
        while (fields >> edition) editions.insert(edition == "us" ? Edition::US : Edition::Canada);
        for (Edition e : {Edition::US, Edition::Canada}) {
            const auto& set = kind == "main" ? built[e].first : built[e].second;
            // Checks both directions: a table listed for the US alone must be built from the US
            // template and must not be built from the Canadian one. A kind other than "main" is
            // looked up among the detail tables.
            EXPECT_EQ(set.count(table) == 1, editions.count(e) == 1)
                << table
                << (e == Edition::US ? " in the US template" : " in the Canadian template");
        }
    }
    // Guards against a catalogue cut short, which would simply give fewer comparisons; a new row
    // means raising this number.
    EXPECT_EQ(rows, 109);
}

// ---------------------------------------------------------------------------------------
// Request and record definitions.

TEST(QbxmlData, RequestFieldOrder) {
    const Element* add = RequestAggregate(Edition::US, "InvoiceAdd");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->children.front().name, "CustomerRef");
    EXPECT_TRUE(add->children.front().aggregate);
    // A nested aggregate can be asked for by its own name, without naming the request it belongs
    // to.
    const Element* line = RequestAggregate(Edition::US, "InvoiceLineAdd");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->children.front().name, "ItemRef");
    // Same aggregate found through its request.
    EXPECT_EQ(RequestAggregate(Edition::US, "InvoiceAddRq", "InvoiceLineAdd"), line);

    const Element* query = Request(Edition::US, "CustomerQueryRq");
    ASSERT_TRUE(query);
    std::map<std::string, const Attribute*> attrs;
    for (auto& a : query->attributes) attrs[a.name] = &a;
    // Must come before the access below: operator[] would add a null pointer for a missing name,
    // and that would then be dereferenced.
    ASSERT_TRUE(attrs.count("iterator"));
    EXPECT_EQ(attrs["iterator"]->enumValues, (Strings{"Start", "Continue", "Stop"}));
    EXPECT_TRUE(attrs["requestID"]->optional);

    // Choice groups: ListID, FullName and the filter set are alternatives.
    const Element* listId = query->Child("ListID");
    const Element* fullName = query->Child("FullName");
    ASSERT_TRUE(listId && fullName);
    EXPECT_TRUE(listId->repeats);
    // Group 0 means that a field is in no choice. Fields with the same group number and different
    // branch numbers exclude each other.
    EXPECT_NE(listId->orGroup, 0);
    EXPECT_EQ(listId->orGroup, fullName->orGroup);
    EXPECT_NE(listId->orBranch, fullName->orBranch);

    const Element* range = RequestAggregate(Edition::US, "TxnDateRangeFilter");
    ASSERT_TRUE(range);
    EXPECT_TRUE(range->Find("FromTxnDate"));
    EXPECT_EQ(range->Find("FromTxnDate")->type, "DATETYPE");

    const Element* bill = RequestAggregate(Edition::US, "BillAdd");
    ASSERT_TRUE(bill);
    EXPECT_EQ(bill->Child("VendorAddress")->Child("Addr1")->maxLength, 41);
    // An unknown name gives a null pointer, not an error, so callers have to test the result.
    EXPECT_EQ(Request(Edition::US, "NoSuchRq"), nullptr);
    EXPECT_EQ(DefinitionVersion(Edition::US), "13.0");
    EXPECT_EQ(DefinitionVersion(Edition::Canada), "3.0");
    EXPECT_FALSE(RequestNames(Edition::Canada).empty());
    // The begin and end iterators come from separate calls, which is valid only while
    // ResponseNames refers to one stored list and does not return a fresh copy each time.
    EXPECT_NE(std::find(ResponseNames(Edition::US).begin(), ResponseNames(Edition::US).end(),
                        "InvoiceQueryRs"),
              ResponseNames(Edition::US).end());
}

// The published choices reach the data whatever else their opening comment says: the date
// choices of every report query are optional alternatives (also where a version note
// precedes "BEGIN OR"), and "optionally" and "0 or more" choices mark their alternatives.
TEST(QbxmlData, ChoicesKeepWhatTheirOpeningSays) {
    const char* reports[] = {"GeneralSummaryReportQueryRq",
                             "GeneralDetailReportQueryRq",
                             "AgingReportQueryRq",
                             "BudgetSummaryReportQueryRq",
                             "CustomDetailReportQueryRq",
                             "CustomSummaryReportQueryRq",
                             "JobReportQueryRq",
                             "PayrollDetailReportQueryRq",
                             "PayrollSummaryReportQueryRq",
                             "TimeReportQueryRq"};
    const std::pair<const char*, const char*> choices[] = {
        {"ReportPeriod", "ReportDateMacro"},
        {"ReportModifiedDateRangeFilter", "ReportModifiedDateRangeMacro"}};
    int seen = 0;
    for (Edition edition : {Edition::US, Edition::Canada}) {
        for (const char* name : reports) {
            const Element* rq = Request(edition, name);
            ASSERT_TRUE(rq) << name;
            for (auto [first, second] : choices) {
                SCOPED_TRACE(std::string(name) + " " + first);
                const Element* a = rq->Child(first);
                const Element* b = rq->Child(second);
                // A report may lack a choice, but then both of its halves have to be missing; one
                // half alone is no choice.
                ASSERT_EQ(a == nullptr, b == nullptr);
                if (!a) continue;
                ++seen;
                EXPECT_NE(a->orGroup, 0);
                EXPECT_EQ(a->orGroup, b->orGroup);
                EXPECT_NE(a->orBranch, b->orBranch);
                // Being in a choice does not make a field optional by itself. These date choices
                // may be left out altogether, so both alternatives carry the mark.
                EXPECT_TRUE(a->optional && b->optional);
            }
            // Only the report type and what a budget or custom report cannot do without.
            for (const Element& c : rq->children) {
                // Leaves the fields that a request must always contain. A member of a choice is
                // passed over even when it is required, since another branch may be used in its
                // place.
                if (c.optional || c.orGroup != 0 || EndsWith(c.name, "ReportType")) continue;
                EXPECT_TRUE(c.name == "FiscalYear" || c.name == "SummarizeRowsBy" ||
                            c.name == "SummarizeColumnsBy" || c.name == "IncludeColumn")
                    << name << " requires " << c.name;
            }
        }
    }
    // Ten reports, two choices and two editions give at most 40 pairs. Because missing pairs are
    // skipped above, this lower bound shows that at least 30 were really examined.
    EXPECT_GE(seen, 30);
    const Element* general = Request(Edition::US, "GeneralSummaryReportQueryRq");
    EXPECT_EQ(general->Child("ReportModifiedDateRangeFilter")->since, "3.0");

    const Element* invoice = RequestAggregate(Edition::US, "InvoiceAdd");
    for (const char* line : {"InvoiceLineAdd", "InvoiceLineGroupAdd"}) {
        // The lines of an invoice may be absent or occur many times, so both marks are set.
        EXPECT_TRUE(invoice->Child(line)->repeats) << line;
        EXPECT_TRUE(invoice->Child(line)->optional) << line;
    }
    const Element* line = invoice->Child("InvoiceLineAdd");
    EXPECT_TRUE(line->Child("Rate")->optional);
    // A serial number and a lot number belong to one choice, and a version note on one alternative
    // stays with that field.
    EXPECT_EQ(line->Child("SerialNumber")->orGroup, line->Child("LotNumber")->orGroup);
    EXPECT_NE(line->Child("SerialNumber")->orGroup, 0);
    EXPECT_EQ(line->Child("LotNumber")->since, "11.0");
    // A choice that must be made keeps its alternatives required.
    const Element* ref = RequestAggregate(Edition::US, "ReportAccountFilter");
    ASSERT_TRUE(ref);
    // Not optional, yet in a group: one of the alternatives has to be given, though not
    // necessarily this one.
    EXPECT_FALSE(ref->Child("ListID")->optional);
    EXPECT_NE(ref->Child("ListID")->orGroup, 0);
}

TEST(QbxmlData, RecordsInPublishedOrderWithTemplateNames) {
    const Element* customer = Record(Edition::US, "CustomerRet");
    ASSERT_TRUE(customer);
    Strings names;
    for (auto& c : customer->children) names.push_back(c.name);
    // Only the first four names are compared; the iterator arithmetic relies on the record having
    // at least that many children.
    EXPECT_EQ(Strings(names.begin(), names.begin() + 4),
              (Strings{"ListID", "TimeCreated", "TimeModified", "EditSequence"}));
    // templateName is the name an element has in the response template, which may differ from the
    // published one. It is empty when the template has no such element.
    EXPECT_EQ(customer->Child("ShipToAddress")->templateName, "ShipToAddressRet");
    EXPECT_EQ(customer->Child("BillAddressBlock")->templateName, "");
    EXPECT_EQ(customer->Child("ListID")->templateName, "ListID");
    EXPECT_EQ(Record(Edition::US, "InvoiceRet")->Child("LinkedTxn")->templateName, "LinkedTxnRet");
    // The name belongs to the edition and the record: the US invoice has LinkedTxnRet in its
    // template, while the Canadian bill keeps LinkedTxn, which by its ending is no nested record.
    EXPECT_EQ(Record(Edition::Canada, "BillRet")->Child("LinkedTxn")->templateName, "LinkedTxn");
    const Element* invoiceLine = Record(Edition::US, "InvoiceLineRet");
    ASSERT_TRUE(invoiceLine);
    EXPECT_EQ(invoiceLine->children.front().name, "TxnLineID");
    const Element* currency = Record(Edition::US, "CurrencyRet");
    // The template drops this wrapper and holds its parts directly in the currency record, so the
    // wrapper maps to nothing while DecimalPlaces keeps its name. CreditCardInfo below works the
    // same way.
    EXPECT_EQ(currency->Child("CurrencyFormat")->templateName, "");
    EXPECT_EQ(currency->Child("CurrencyFormat")->Child("DecimalPlaces")->templateName,
              "DecimalPlaces");
    EXPECT_EQ(customer->Child("CreditCardInfo")->templateName, "");
    EXPECT_EQ(customer->Child("CreditCardInfo")->Child("NameOnCard")->templateName, "NameOnCard");
    // Here the change goes the other way, and the published element loses its "Ret" in the
    // template.
    EXPECT_EQ(Record(Edition::Canada, "AccountRet")->Child("TaxLineInfoRet")->templateName,
              "TaxLineInfo");
    // Fields the template adds are not published ones.
    EXPECT_EQ(Record(Edition::US, "OtherNameRet")->Child("Mobile"), nullptr);
    EXPECT_EQ(Record(Edition::Canada, "TaxCodeRet")->children.front().name, "ListID");
    // The Canadian edition has no lead record, and the lookup answers with null.
    EXPECT_EQ(Record(Edition::Canada, "LeadRet"), nullptr);
}

TEST(QbxmlData, EnumerationsAndLengths) {
    const auto* types = EnumValues(Edition::US, "AccountAdd", "AccountType");
    // The lookup returns a pointer that may be null, so it is tested before its values are read.
    ASSERT_TRUE(types);
    EXPECT_EQ(types->front(), "AccountsPayable");
    EXPECT_NE(std::find(types->begin(), types->end(), "Bank"), types->end());
    const auto* active = EnumValues(Edition::US, "CustomerQueryRq", "ActiveStatus");
    ASSERT_TRUE(active);
    EXPECT_EQ(*active, (Strings{"ActiveOnly", "InactiveOnly", "All"}));
    const Element* activeStatus = Request(Edition::US, "CustomerQueryRq")->Child("ActiveStatus");
    // The default is itself one of the listed values.
    EXPECT_EQ(activeStatus->enumDefault, "ActiveOnly");
    EXPECT_EQ(activeStatus->type, "ENUMTYPE");
    // A null result covers two cases: a field that exists but has no fixed values, and an
    // aggregate that is unknown.
    EXPECT_EQ(EnumValues(Edition::US, "AccountAdd", "Name"), nullptr);
    EXPECT_EQ(EnumValues(Edition::US, "NoSuch", "AccountType"), nullptr);
    // Both editions' notations of a maximum length.
    EXPECT_EQ(MaxLength(Edition::US, "ClassRet", "Name"), 31);
    // This is the bare published length. The width read from the template is one more, as with
    // CurrencyCode, which has 3 here and 4 there.
    EXPECT_EQ(MaxLength(Edition::US, "ClassRet", "EditSequence"), 16);
    EXPECT_EQ(MaxLength(Edition::Canada, "ClassRet", "Name"), 31);
    EXPECT_EQ(MaxLength(Edition::US, "CurrencyRet", "CurrencyCode"), 3);
    // Zero means that no maximum length is given, not that the field must be empty.
    EXPECT_EQ(MaxLength(Edition::US, "ClassRet", "IsActive"), 0);
    const Element* isActive = Record(Edition::US, "ClassRet")->Child("IsActive");
    EXPECT_TRUE(isActive->optional);
    // Two separate marks: this field is missing from the online edition but present in the one
    // asked for, and DetailAccountType below has the second mark set.
    EXPECT_TRUE(isActive->notInOnline);
    EXPECT_FALSE(isActive->notInEdition);
    const Element* detailType =
        RequestAggregate(Edition::US, "AccountAdd")->Child("DetailAccountType");
    EXPECT_TRUE(detailType->notInEdition);  // online edition only
    EXPECT_EQ(RequestAggregate(Edition::US, "AccountAdd")->Child("TaxLineID")->since, "7.0");
}

}  // namespace
}  // namespace corvalin::qbxml
