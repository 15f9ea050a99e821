/*
 * Gives the report tests one generated company, a test processor that answers report queries
 * itself, and calls that send queries through it. A query from AskReport, or from the connection
 * OpenShared returns, goes to AnswerReports, which returns the canned text if one is set and
 * otherwise reads the company file behind the session ticket. The canned text is global to the
 * program, so it stays in force from one test to the next until it is cleared.
 */
#include "tests/reports/report_test_support.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/accounting/library_root.h"
#include "platform/company/reports/report_query.h"
#include "platform/company/request_processor.h"
#include "platform/company/store/company_store.h"
#include "platform/company/testing/company_generator.h"
#include "tests/support/processor_script.h"
#include "tests/support/temp_dir.h"

namespace corvalin::reports::testing {

namespace {

// Guards gCanned, so that one thread can set it while another copies it for an answer.
std::mutex gMutex;
std::string gCanned;

bool IsReportMessage(const std::string& xml) {
    return xml.find("ReportQueryRq") != std::string::npos;
}

// Report messages: the canned response when one is set, else answered straight from the
// store, past the processor's checks (the company session stays with the processor).
std::optional<std::string> AnswerReports(company::RequestProcessor& processor,
                                         const std::string& ticket, const std::string& requestXML) {
    if (!IsReportMessage(requestXML)) return std::nullopt;
    {
        std::lock_guard lock(gMutex);
        // The copy is made under the lock. The text goes out as it stands, whatever the request
        // asks for.
        if (!gCanned.empty()) return gCanned;
    }
    pugi::xml_document doc;
    doc.load_string(requestXML.c_str());
    auto store = company::CompanyStore::Open(processor.GetCurrentCompanyFileName(ticket));
    std::string out = "<?xml version=\"1.0\" ?>\n<QBXML>\n<QBXMLMsgsRs>\n";
    for (pugi::xml_node rq : doc.child("QBXML").child("QBXMLMsgsRq").children()) {
        if (rq.type() != pugi::node_element) continue;
        company::AnswerReportQuery(*store, rq, out);
    }
    out += "</QBXMLMsgsRs>\n</QBXML>\n";
    return out;
}

corvalin::testing::ProcessorScript& TestScript() {
    static corvalin::testing::ProcessorScript script(kTestProcessorProgID);
    // A static's initialiser runs once, so the answer function is installed on the first call and
    // not again on later ones.
    static const bool answering = [] {
        script.AnswerWith(AnswerReports);
        return true;
    }();
    (void)answering;
    return script;
}

}  // namespace

const std::string& SharedCompany() {
    static std::mutex mutex;
    static std::unique_ptr<corvalin::testing::TempDir> dir;
    static std::string path;
    std::lock_guard lock(mutex);
    // An empty path marks the company as not yet generated. The static dir keeps its TempDir
    // object alive after this call, for later callers that get the same path.
    if (path.empty()) {
        dir = std::make_unique<corvalin::testing::TempDir>();
        path = dir->file("reports.qbc").string();
        company::GeneratorOptions o;
        o.size = 600;
        o.seed = 11;
        company::GenerateCompany(path, o);
    }
    return path;
}

void RegisterTestProcessor() {
    TestScript();
}

void SetCannedReportResponse(std::string responseXml) {
    std::lock_guard lock(gMutex);
    gCanned = std::move(responseXml);
}

std::string ReportResponse(const std::string& reportRet) {
    return "<?xml version=\"1.0\" ?>\n<QBXML>\n<QBXMLMsgsRs>\n"
           "<GeneralSummaryReportQueryRs requestID=\"1\" statusCode=\"0\" statusSeverity=\"Info\" "
           "statusMessage=\"Status OK\">\n" +
           reportRet + "</GeneralSummaryReportQueryRs>\n</QBXMLMsgsRs>\n</QBXML>\n";
}

pugi::xml_node AskReport(const std::string& companyPath, const std::string& request,
                         pugi::xml_document& doc) {
    std::unique_ptr<company::RequestProcessor> processor = TestScript().NewProcessor();
    company::RequestProcessor& rp = *processor;
    rp.OpenConnection("", "report tests");
    std::string ticket = rp.BeginSession(companyPath, company::kFileOpenDoNotCare);
    std::string message =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<?qbxml version=\"13.0\"?>\n"
        "<QBXML><QBXMLMsgsRq onError=\"stopOnError\">" +
        request + "</QBXMLMsgsRq></QBXML>";
    std::string answer = rp.ProcessRequest(ticket, message);
    rp.EndSession(ticket);
    rp.CloseConnection();
    doc.load_string(answer.c_str());
    // The node is a handle into doc, so doc must outlive it. An answer without these elements
    // gives a null node, not an exception.
    return doc.child("QBXML").child("QBXMLMsgsRs").first_child();
}

std::shared_ptr<accounting::QBConnection> OpenShared(const std::string& companyPath) {
    RegisterTestProcessor();
    auto connection = accounting::LibraryRoot::ForThread()->SharedConnection();
    // The thread's connection can still be open from an earlier caller, so it is closed before the
    // ProgID and company path of this call are applied.
    if (connection->IsOpen()) connection->Close();
    connection->SetRequestProcessorProgID(kTestProcessorProgID);
    connection->Open("", "report tests", accounting::qbConnectDoNotCare, companyPath);
    return connection;
}

std::string Fixture(const std::string& name) {
    // Binary mode keeps the fixture's line ends as stored. A file that can't be opened gives an
    // empty string, not an error.
    std::ifstream in(corvalin::testing::SourceDir() / "tests" / "fixtures" / "reports" / name,
                     std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace corvalin::reports::testing
