#pragma once
// The report queries of the company stand-in: the ten "...ReportQueryRq" requests answered
// from the company's records (report_ledger.h), in the published report response shape.
//
// Computed reports:
//   general summary  ProfitAndLossStandard, ProfitAndLossByClass, ProfitAndLossByJob,
//                    BalanceSheetStandard, BalanceSheetSummary, TrialBalance,
//                    SalesByCustomerSummary, SalesByItemSummary, SalesByRepSummary,
//                    PurchaseByVendorSummary, PurchaseByItemSummary,
//                    CustomerBalanceSummary, VendorBalanceSummary,
//                    IncomeByCustomerSummary, ExpenseByVendorSummary
//   general detail   TxnListByDate, TxnListByCustomer, TxnListByVendor, GeneralLedger,
//                    TxnDetailByAccount, Journal, ProfitAndLossDetail, SalesByCustomerDetail,
//                    SalesByItemDetail, SalesByRepDetail, PurchaseByVendorDetail,
//                    PurchaseByItemDetail, IncomeByCustomerDetail, ExpenseByVendorDetail,
//                    OpenInvoices, UnpaidBillsDetail, CustomerBalanceDetail,
//                    VendorBalanceDetail
//   aging            ARAgingSummary, ARAgingDetail, APAgingSummary, APAgingDetail
//   job              JobProfitabilitySummary
//   time             TimeByName, TimeByJobSummary, TimeByItem, TimeByJobDetail
//   custom           CustomSummary, CustomTxnDetail
// Every other report (budgets: the company keeps none; payroll: no paychecks; inventory
// valuation, estimates against actuals, ...) answers status 3250 and no figures.
//
// Periods: ReportDateMacro (computed on the company's clock; quarters and years are
// calendar ones unless ReportCalendar names the fiscal year) or ReportPeriod; without
// either, all dates. Balance and aging reports are as of the period's end (today when it
// has none; ReportAgingAsOf "Today" ages on today).
// Filters: accounts, names, items and classes by type, ids or full names (with their
// sub-entries for the "WithChildren" forms), transaction types, posting status, detail
// level, rows and columns to include, SummarizeColumnsBy (TotalOnly, Day, Week, Month,
// Quarter, Year, Class, Customer), SummarizeRowsBy and IncludeColumn of the detail reports.
// Refusals: an unknown name or id in a filter 3120; a column a detail report cannot give
// 3110 ("Invalid column value \"X\" ..."); a summary or filter a report cannot apply 3151
// (the element's name at the 31st character of the message); from after to 3030.
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/company/status_codes.h"
#include "platform/company/store/company_store.h"

namespace corvalin::company {

// True for the names of the ten report queries ("GeneralSummaryReportQueryRq", ...).
bool IsReportQuery(std::string_view requestName);

// Answers one report query that has passed the definition check (ValidateRequest):
// appends its response element (with the request's requestID) to `out` and returns its
// status. Reads the store inside its own read transaction.
Status AnswerReportQuery(CompanyStore& store, const pugi::xml_node& request, std::string& out);

}  // namespace corvalin::company
