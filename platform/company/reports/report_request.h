#pragma once
// Inside the report queries: a report request as read from its element, with its period
// and filters resolved against the company's records, and the report computations.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/company/reports/report_ledger.h"
#include "platform/company/reports/report_output.h"
#include "platform/company/status_codes.h"

namespace corvalin::company {

// A refusal of the request: its status ends the report.
struct ReportRefusal {
    Status status;
};

// An account, name, item or class filter.
struct ReportListFilter {
    bool active = false;
    std::string typeWord;           // the *TypeFilter word, or empty
    std::vector<std::string> tops;  // ids named (names resolved)
    bool withChildren = false;
};

struct ReportRequest {
    std::string requestName;  // "GeneralSummaryReportQueryRq"
    std::string family;       // "GeneralSummary"
    std::string type;         // "ProfitAndLossStandard"
    std::string today;        // the company's date, ISO
    std::string from, to;     // ISO; empty: open
    std::string asOf;         // balance and aging date
    std::string periodText;   // subtitle
    bool fiscalCalendar = false;
    int firstMonthFiscalYear = 1;

    ReportListFilter account, entity, item, klass;
    std::set<std::string> txnKinds;  // empty: all
    std::string postingStatus;       // "Posting", "NonPosting", "Either" or empty
    std::string detailLevel;
    std::string summarizeColumnsBy;
    std::string summarizeRowsBy;
    std::vector<std::string> includeColumns;
    std::string returnRows, returnColumns;
    std::string basis;
    bool inUseAccounts = false;

    bool InPeriod(std::string_view date) const {
        return (from.empty() || date >= from) && (to.empty() || date <= to);
    }
};

// Filters answered against the ledger.
class ReportFilters {
  public:
    ReportFilters(const ReportRequest& request, const Ledger& ledger)
        : req_(request), ledger_(ledger) {}

    bool AccountOk(std::string_view accountId) const;
    bool EntityOk(std::string_view entityId) const;
    bool ItemOk(std::string_view itemId) const;
    bool ClassOk(std::string_view classId) const;
    // Transaction kind and posting status.
    bool TxnOk(const LedgerTxn& t) const;
    // A posting of a transaction that passed TxnOk.
    bool PostingOk(const Posting& p) const;

  private:
    bool ListOk(const ReportListFilter& f, std::string_view list, std::string_view id) const;
    const ReportRequest& req_;
    const Ledger& ledger_;
};

// Reads the request (period, filters, options); throws ReportRefusal.
ReportRequest ReadReportRequest(const pugi::xml_node& request, const CompanyInfo& info,
                                const std::string& today, const Ledger* ledger);

// Resolves the filter names against the ledger; throws ReportRefusal for an unknown one.
void ResolveFilterNames(const pugi::xml_node& request, ReportRequest& req, const Ledger& ledger);

// Computes the report; nothing when the company cannot compute that report.
std::optional<ReportOut> ComputeReport(const ReportRequest& request, const Ledger& ledger);

// Status 3151 for an option a report cannot apply.
Status NotValidForReport(std::string_view element);

}  // namespace corvalin::company
