#pragma once
// Shared helpers of the report tests: a generated company, report queries sent to it
// through the request processor, and a processor whose report answers a test can fix.
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"

namespace corvalin::reports::testing {

// A generated sample company shared by the read-only tests of this program (size 600,
// seed 11). Never change it.
const std::string& SharedCompany();

// The ProgID of the test processor, a ProcessorScript (tests/support) configured so that report
// queries get the canned response when one is set, and are otherwise answered straight from
// the company's records, past the processor's version and request checks (these suites send
// 13.0 messages to Canadian companies and expect a budget report refused with 3250).
inline constexpr const char* kTestProcessorProgID = "Reports.TestProcessor";
void RegisterTestProcessor();

// The whole response document answered to every report query while set ("" clears).
void SetCannedReportResponse(std::string responseXml);

// A canned report response: a GeneralSummaryReportQueryRs holding `reportRet` (the
// ReportRet element text).
std::string ReportResponse(const std::string& reportRet);

// Sends report request elements to a company (in a message set) and returns the first
// response element of the answer, kept in `doc`.
pugi::xml_node AskReport(const std::string& companyPath, const std::string& request,
                         pugi::xml_document& doc);

// The thread's shared connection, opened on `companyPath` through the test processor.
std::shared_ptr<accounting::QBConnection> OpenShared(const std::string& companyPath);

// Reads a fixture file of tests/fixtures/reports.
std::string Fixture(const std::string& name);

}  // namespace corvalin::reports::testing
