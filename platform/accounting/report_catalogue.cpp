/*
 * Builds the catalogue of runnable reports by matching the report-type enumeration against the
 * request definitions and word lists of the US and Canadian qbXML data. A report type enters the
 * catalogue when one of the report queries lists its tag; that query sets its family and request
 * name, and the tag tables below refine its group and its requirements. ReportTypes() does this
 * once, on the first call, and later calls share the result. The functions at the end supply the
 * choices for a report's filters, columns and summaries, either a whole enumeration or the part of
 * it that applies.
 */
#include "platform/accounting/report_catalogue.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>

#include "platform/com/com_error.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::accounting {

namespace {

constexpr const char* kSource = "PelorObjX";

// Report groups (enumeration 29) by code.
enum Group : int16_t {
    kCompany = 1,
    kCustomers = 2,
    kSales = 3,
    kJobs = 4,
    kVendors = 5,
    kPurchases = 6,
    kInventory = 7,
    kPayroll = 8,
    kBanking = 9,
    kAccountant = 10,
    kBudgets = 11,
    // The codes are not contiguous: 12 has no name here, so do not number a new group by counting
    // the lines.
    kCustom = 13,
};

// The group of the report types that do not sit in their query's usual group.
const std::map<std::string, int16_t, std::less<>>& GroupByTag() {
    // An entry here wins over DefaultGroup, and a tag without one gets the group of its query's
    // family. APAgingSummary, for example, comes from the aging query, whose default is
    // kCustomers, so it needs its entry to land in kVendors.
    static const std::map<std::string, int16_t, std::less<>> kGroups = {
        // General summary reports.
        {"CustomerBalanceSummary", kCustomers},
        {"InventoryStockStatusByItem", kInventory},
        {"InventoryStockStatusByVendor", kInventory},
        {"IncomeTaxSummary", kAccountant},
        {"InventoryValuationSummary", kInventory},
        {"InventoryValuationSummaryBySite", kInventory},
        {"LotNumberInStockBySite", kInventory},
        {"PhysicalInventoryWorksheet", kInventory},
        {"PurchaseByItemSummary", kPurchases},
        {"PurchaseByVendorSummary", kPurchases},
        {"SalesByCustomerSummary", kSales},
        {"SalesByItemSummary", kSales},
        {"SalesByRepSummary", kSales},
        {"SalesTaxLiability", kVendors},
        {"SalesTaxRevenueSummary", kVendors},
        {"SerialNumberInStockBySite", kInventory},
        {"TrialBalance", kAccountant},
        {"VendorBalanceSummary", kVendors},
        // General detail reports.
        {"1099Detail", kVendors},
        {"AuditTrail", kAccountant},
        {"CheckDetail", kBanking},
        {"CustomerBalanceDetail", kCustomers},
        {"DepositDetail", kBanking},
        {"EstimatesByJob", kJobs},
        {"GeneralLedger", kAccountant},
        {"IncomeTaxDetail", kAccountant},
        {"InventoryValuationDetail", kInventory},
        {"JobProgressInvoicesVsEstimates", kJobs},
        {"Journal", kAccountant},
        {"MissingChecks", kBanking},
        {"OpenInvoices", kCustomers},
        {"OpenPOs", kPurchases},
        {"OpenPOsByJob", kPurchases},
        {"OpenSalesOrderByCustomer", kSales},
        {"OpenSalesOrderByItem", kSales},
        {"PendingSales", kSales},
        {"PurchaseByItemDetail", kPurchases},
        {"PurchaseByVendorDetail", kPurchases},
        {"SalesByCustomerDetail", kSales},
        {"SalesByItemDetail", kSales},
        {"SalesByRepDetail", kSales},
        {"TxnDetailByAccount", kAccountant},
        {"TxnListByCustomer", kCustomers},
        {"TxnListByDate", kAccountant},
        {"TxnListByVendor", kVendors},
        {"UnpaidBillsDetail", kVendors},
        {"UnbilledCostsByJob", kJobs},
        {"VendorBalanceDetail", kVendors},
        // Aging reports.
        {"APAgingDetail", kVendors},
        {"APAgingSummary", kVendors},
    };
    return kGroups;
}

// Point-in-time reports: they show stock as it stands, over no period.
const std::set<std::string, std::less<>>& NoDateRangeTags() {
    // Tags are compared exactly, case included. A misspelt one raises no error; the report just
    // keeps noDateRange false. The same goes for the two sets below.
    static const std::set<std::string, std::less<>> kTags = {
        "PhysicalInventoryWorksheet", "LotNumberInStockBySite", "SerialNumberInStockBySite",
        "InventoryStockStatusByItem", "InventoryStockStatusByVendor"};
    return kTags;
}

// Reports about one job, and the bank report that needs its account.
const std::set<std::string, std::less<>>& RequiresNameTags() {
    static const std::set<std::string, std::less<>> kTags = {"JobEstimatesVsActualsDetail",
                                                             "JobProfitabilityDetail"};
    return kTags;
}
const std::set<std::string, std::less<>>& RequiresAccountTags() {
    static const std::set<std::string, std::less<>> kTags = {"MissingChecks"};
    return kTags;
}

// Fallback for tags that GroupByTag does not hold. General summary and general detail reports have
// no case of their own and come out as kCompany through the default, as would a family added later
// without a case.
int16_t DefaultGroup(int16_t family) {
    switch (family) {
        case qbFamilyBudget:
            return kBudgets;
        case qbFamilyCustomSummary:
        case qbFamilyCustomDetail:
            return kCustom;
        case qbFamilyJob:
        case qbFamilyTime:
            return kJobs;
        case qbFamilyAging:
            return kCustomers;
        case qbFamilyPayrollDetail:
        case qbFamilyPayrollSummary:
            return kPayroll;
        default:
            return kCompany;
    }
}

// Takes the US definition when there is one and looks at the Canadian one only otherwise, so a
// query in both editions is judged by its US form. Null when neither edition has the request.
const qbxml::Element* RequestDefinition(const char* request) {
    for (qbxml::Edition edition : {qbxml::Edition::US, qbxml::Edition::Canada}) {
        if (const qbxml::Element* def = qbxml::Request(edition, request)) return def;
    }
    return nullptr;
}

// True when either edition lists the tag among the words of the query's type element, so a report
// known to one edition only still counts. An edition that has no such list is passed over.
bool PublishedIn(const ReportQueryKind& kind, std::string_view tag) {
    for (qbxml::Edition edition : {qbxml::Edition::US, qbxml::Edition::Canada}) {
        const std::vector<std::string>* values =
            qbxml::EnumValues(edition, kind.request, kind.typeElement);
        if (values && std::find(values->begin(), values->end(), tag) != values->end()) return true;
    }
    return false;
}

// Keeps the enumeration's order and shares its value objects instead of copying them. An id that
// is not found gives an empty enumeration, not null, so callers can iterate the result without a
// check.
std::shared_ptr<const QBEnumeration> Subset(int32_t id,
                                            const std::function<bool(const QBEnumValue&)>& keep) {
    auto all = FindEnumeration(id);
    std::vector<std::shared_ptr<const QBEnumValue>> values;
    if (all) {
        for (const auto& v : *all) {
            if (keep(*v)) values.push_back(v);
        }
    }
    return std::make_shared<const QBEnumeration>(id, std::move(values));
}

// Hands back the enumeration itself, with the same promise as Subset: an empty one in place of
// null.
std::shared_ptr<const QBEnumeration> Whole(int32_t id) {
    auto all = FindEnumeration(id);
    if (!all)
        return std::make_shared<const QBEnumeration>(
            id, std::vector<std::shared_ptr<const QBEnumValue>>{});
    return all;
}

// Key for comparing names loosely: spaces and hyphens are dropped and letters lower-cased, so
// "Sales by Rep - Detail" and "salesbyrepdetail" are equal. Other punctuation stays and must
// match.
std::string Folded(std::string_view text) {
    std::string out;
    for (char ch : text) {
        if (ch == ' ' || ch == '-') continue;
        // The cast to unsigned char matters: tolower is undefined for a negative value other than
        // EOF, which a non-ASCII byte can be where char is signed.
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    }
    return out;
}

}  // namespace

QBReportType::QBReportType(std::shared_ptr<const QBEnumValue> value, std::string requestName,
                           std::string typeElement, Traits traits)
    : value_(std::move(value)),
      requestName_(std::move(requestName)),
      typeElement_(std::move(typeElement)),
      traits_(traits) {}

QBReportTypes::QBReportTypes(std::vector<std::shared_ptr<const QBReportType>> types)
    : types_(std::move(types)) {}

std::shared_ptr<const QBReportType> QBReportTypes::Item(int32_t index) const {
    // Positions start at 1, so Item(1) is types_[0]. The check has to come before the subtraction
    // and cast, since index 0 would otherwise turn into a huge size_t.
    if (index < 1 || index > Count()) com::RaiseError(com::err::kSubscriptOutOfRange, kSource);
    return types_[static_cast<size_t>(index - 1)];
}

// Null also for a code that the enumeration holds but no report query lists, because such types
// are left out of the catalogue.
std::shared_ptr<const QBReportType> QBReportTypes::FindCode(int32_t code) const {
    for (const auto& t : types_) {
        if (t->ReportType() == code) return t;
    }
    return nullptr;
}

// Exact match, case included, unlike FindName.
std::shared_ptr<const QBReportType> QBReportTypes::FindTag(std::string_view tag) const {
    for (const auto& t : types_) {
        if (t->XMLTag() == tag) return t;
    }
    return nullptr;
}

std::shared_ptr<const QBReportType> QBReportTypes::FindName(std::string_view name) const {
    // Both sides go through Folded. If two names fold to the same text, the earlier one in the
    // catalogue is returned.
    const std::string wanted = Folded(name);
    for (const auto& t : types_) {
        if (Folded(t->Name()) == wanted) return t;
    }
    return nullptr;
}

// The order also settles ties: ReportTypes takes the first query that lists a tag, so a tag listed
// by two queries belongs to the earlier one.
const std::vector<ReportQueryKind>& ReportQueryKinds() {
    // The order of the report-type enumeration (30).
    static const std::vector<ReportQueryKind> kKinds = {
        {"GeneralSummaryReportQueryRq", "GeneralSummaryReportType", qbFamilyGeneralSummary},
        {"GeneralDetailReportQueryRq", "GeneralDetailReportType", qbFamilyGeneralDetail},
        {"AgingReportQueryRq", "AgingReportType", qbFamilyAging},
        {"BudgetSummaryReportQueryRq", "BudgetSummaryReportType", qbFamilyBudget},
        {"JobReportQueryRq", "JobReportType", qbFamilyJob},
        {"TimeReportQueryRq", "TimeReportType", qbFamilyTime},
        {"CustomSummaryReportQueryRq", "CustomSummaryReportType", qbFamilyCustomSummary},
        {"CustomDetailReportQueryRq", "CustomDetailReportType", qbFamilyCustomDetail},
        {"PayrollSummaryReportQueryRq", "PayrollSummaryReportType", qbFamilyPayrollSummary},
        {"PayrollDetailReportQueryRq", "PayrollDetailReportType", qbFamilyPayrollDetail},
    };
    return kKinds;
}

const QBReportTypes& ReportTypes() {
    // The static's initializer runs once, even when several threads make the first call together,
    // so the returned reference stays valid and the catalogue does not change afterwards.
    static const QBReportTypes kTypes = [] {
        std::vector<std::shared_ptr<const QBReportType>> types;
        auto enumeration = FindEnumeration(qbEnumIdReportType);
        // Without the enumeration the catalogue is empty, and it stays empty for later calls,
        // since this initializer does not run again.
        if (!enumeration) return QBReportTypes(std::move(types));
        for (const auto& value : *enumeration) {
            const std::string& tag = value->XMLTagRef();
            // Points into the static list of ReportQueryKinds, so it stays valid after the inner
            // loop ends.
            const ReportQueryKind* kind = nullptr;
            for (const ReportQueryKind& k : ReportQueryKinds()) {
                if (PublishedIn(k, tag)) {
                    kind = &k;
                    break;
                }
            }
            if (!kind) continue;  // not a report of the published queries
            QBReportType::Traits traits;
            traits.family = kind->family;
            auto g = GroupByTag().find(tag);
            traits.group = g != GroupByTag().end() ? g->second : DefaultGroup(kind->family);
            const qbxml::Element* def = RequestDefinition(kind->request);
            // A query without a ReportCalendar child takes no calendar; a definition that is not
            // found counts the same way.
            traits.noCalendar = !def || !def->Child("ReportCalendar");
            traits.noDateRange = NoDateRangeTags().count(tag) > 0;
            traits.requiresName = RequiresNameTags().count(tag) > 0;
            traits.requiresAccount = RequiresAccountTags().count(tag) > 0;
            types.push_back(std::make_shared<const QBReportType>(value, kind->request,
                                                                 kind->typeElement, traits));
        }
        return QBReportTypes(std::move(types));
    }();
    return kTypes;
}

std::shared_ptr<const QBEnumeration> ReportGroups() {
    return Whole(qbEnumIdReportGroup);
}

std::shared_ptr<const QBEnumeration> AccountTypeFilterChoices() {
    return Whole(qbEnumIdReportAccountType);
}

std::shared_ptr<const QBEnumeration> NameTypeFilterChoices() {
    // Filtered once and then shared by later calls. Only codes 1 to 4 pass, the name types a
    // report's name filter takes.
    static const auto kList = Subset(qbEnumIdNameType, [](const QBEnumValue& v) {
        return v.LongCode() >= 1 && v.LongCode() <= 4;
    });
    return kList;
}

std::shared_ptr<const QBEnumeration> ItemTypeFilterChoices() {
    // Keeps the item types whose tag is a word of ItemTypeFilter in either edition, so types that
    // the report item filter cannot express are not offered.
    static const auto kList = Subset(qbEnumIdItemType, [](const QBEnumValue& v) {
        for (qbxml::Edition edition : {qbxml::Edition::US, qbxml::Edition::Canada}) {
            const std::vector<std::string>* words =
                qbxml::EnumValues(edition, "ReportItemFilter", "ItemTypeFilter");
            if (words && std::find(words->begin(), words->end(), v.XMLTagRef()) != words->end())
                return true;
        }
        return false;
    });
    return kList;
}

std::shared_ptr<const QBEnumeration> TxnTypeFilterChoices() {
    return Whole(qbEnumIdTxnType);
}

std::shared_ptr<const QBEnumeration> ReportColumnChoices() {
    return Whole(qbEnumIdReportColumn);
}

std::shared_ptr<const QBEnumeration> SummarizeByChoices() {
    // Nothing is added for the default, which a report holds as 0 in ColumnsSummary and
    // RowsSummary.
    return Whole(qbEnumIdSummarizeBy);
}

}  // namespace corvalin::accounting
