#pragma once
// The report catalogue: the report groups, the report types with what the report picker
// needs to know of each (its group, its family, the settings it takes), and the lists the
// picker's filter tabs offer. Everything here comes from the library's own enumerations
// and the published report definitions; it is readable before any company file is open.
//
//   const QBReportTypes& types = ReportTypes();
//   auto pl = types.FindTag("ProfitAndLossStandard");   // QBReportType
//   pl->GroupCode();      // 1, "Company & Financial" in ReportGroups()
//   pl->ReportFamily();   // 5: a general summary report
//   pl->RequestName();    // "GeneralSummaryReportQueryRq"
//
// Guarantees the picker relies on:
//  - a report type's Code is its value in the report-type enumeration (30) and equals its
//    position in ReportTypes() (Item(code) is the type of that code);
//  - every GroupCode is a code of the report-group enumeration (29);
//  - ReportFamily is 1 to 10 (see ReportFamilies below);
//  - the filter-choice lists hold the values of their enumerations themselves, so a list
//    entry's Description is the enumeration text of its Code.
//
// The objects are built once per process and never change; they are safe to share.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accounting/qb_enums.h"

namespace corvalin::accounting {

// Families of report types: which settings a report takes (the picker's layout per family).
enum qbReportFamily : int16_t {
    qbFamilyGeneralDetail = 1,    // IncludeColumn, SummarizeRowsBy, open balance, in-use accounts
    qbFamilyBudget = 2,           // fiscal year, budget criterion and summaries, class filter
    qbFamilyCustomSummary = 3,    // SummarizeRowsBy and SummarizeColumnsBy
    qbFamilyCustomDetail = 4,     // as general detail
    qbFamilyGeneralSummary = 5,   // calendar, SummarizeColumnsBy, rows and columns to include
    qbFamilyPayrollDetail = 6,    // as general detail
    qbFamilyJob = 7,              // SummarizeColumnsBy, no calendar, no rows to include
    qbFamilyTime = 8,             // no account filter
    qbFamilyAging = 9,            // as general detail
    qbFamilyPayrollSummary = 10,  // as general summary
};

// One report type of the catalogue.
class QBReportType final : public rkEnumValue {
  public:
    struct Traits {
        int16_t group = 0;
        int16_t family = 0;
        bool noCalendar = false;
        bool noDateRange = false;
        bool requiresName = false;
        bool requiresAccount = false;
    };

    QBReportType(std::shared_ptr<const QBEnumValue> value, std::string requestName,
                 std::string typeElement, Traits traits);

    // rkEnumValue: the qbXML word, the code (equal to ReportType()), the display text.
    std::string XMLTag() const override { return value_->XMLTag(); }
    int16_t Code() const override { return value_->Code(); }
    std::string Description() const override { return value_->Description(); }
    std::string CollectionKey() const override { return value_->CollectionKey(); }

    int32_t ReportType() const { return value_->LongCode(); }
    // The display text ("Profit And Loss Standard").
    std::string Name() const { return value_->Description(); }
    // Code of the report group (enumeration 29).
    int16_t GroupCode() const { return traits_.group; }
    // qbReportFamily, 1 to 10.
    int16_t ReportFamily() const { return traits_.family; }
    // The report takes no calendar choice / no date range.
    bool NoCalendar() const { return traits_.noCalendar; }
    bool NoDateRange() const { return traits_.noDateRange; }
    // The report needs a name (a customer or job) / an account picked in its filter.
    bool RequiresNameSelection() const { return traits_.requiresName; }
    bool RequiresAccountSelection() const { return traits_.requiresAccount; }
    // The report query that runs it ("GeneralSummaryReportQueryRq") and the element that
    // names the type in that query ("GeneralSummaryReportType").
    const std::string& RequestName() const { return requestName_; }
    const std::string& TypeElement() const { return typeElement_; }

  private:
    std::shared_ptr<const QBEnumValue> value_;
    std::string requestName_;
    std::string typeElement_;
    Traits traits_;
};

// The report-type catalogue, in the order of the report-type enumeration.
class QBReportTypes {
  public:
    explicit QBReportTypes(std::vector<std::shared_ptr<const QBReportType>> types);

    int32_t Count() const { return static_cast<int32_t>(types_.size()); }
    // By position from 1, which is also the type's code; ComError 9 outside 1..Count.
    std::shared_ptr<const QBReportType> Item(int32_t index) const;
    // The type with that code / qbXML word / display text (spaces and case ignored), or
    // nullptr.
    std::shared_ptr<const QBReportType> FindCode(int32_t code) const;
    std::shared_ptr<const QBReportType> FindTag(std::string_view tag) const;
    std::shared_ptr<const QBReportType> FindName(std::string_view name) const;

    auto begin() const { return types_.begin(); }
    auto end() const { return types_.end(); }

  private:
    std::vector<std::shared_ptr<const QBReportType>> types_;
};

// The catalogue of every report type.
const QBReportTypes& ReportTypes();
// The report groups: the report-group enumeration (29).
std::shared_ptr<const QBEnumeration> ReportGroups();

// The report queries, in the order the report-type enumeration takes their types.
struct ReportQueryKind {
    const char* request;      // "GeneralSummaryReportQueryRq"
    const char* typeElement;  // "GeneralSummaryReportType"
    int16_t family;           // qbReportFamily of its types
};
const std::vector<ReportQueryKind>& ReportQueryKinds();

// The lists of the picker's filter tabs. Each holds values of its enumeration (the id is
// that of the enumeration), in the enumeration's order:
//  - account types (44), the report account-type filter;
//  - name types (34), only the four entity kinds (1-4);
//  - item types (6), only those the report item-type filter has a word for;
//  - transaction types (33);
//  - report columns (31);
//  - summarize-by choices (36).
std::shared_ptr<const QBEnumeration> AccountTypeFilterChoices();
std::shared_ptr<const QBEnumeration> NameTypeFilterChoices();
std::shared_ptr<const QBEnumeration> ItemTypeFilterChoices();
std::shared_ptr<const QBEnumeration> TxnTypeFilterChoices();
std::shared_ptr<const QBEnumeration> ReportColumnChoices();
std::shared_ptr<const QBEnumeration> SummarizeByChoices();

}  // namespace corvalin::accounting
