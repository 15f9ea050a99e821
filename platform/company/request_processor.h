#pragma once
// The company-file stand-in with the shape of the SDK's request processor.
//
//   RequestProcessor rp;
//   rp.OpenConnection("", "My App");
//   std::string ticket = rp.BeginSession("/data/acme.qbc", kFileOpenDoNotCare);
//   std::string response = rp.ProcessRequest(ticket, requestXml);
//   rp.EndSession(ticket);
//   rp.CloseConnection();
//
// A company file is a SQLite store (company_store.h) made by tools/make-company. An empty
// company path means "the company that is open": the last company this process opened with
// a path (the shared connection opens it first; background workers then pass ""), or before
// any, the one the setting CORVALIN_OPEN_COMPANY names.
//
// Requests: a qbXML document <QBXML><QBXMLMsgsRq onError="..."> with any number of
// requests; each is answered in order with its requestID echoed. Queries are answered by
// QueryProcessor, adds, modifications and deletions by WriteProcessor. The whole document
// is checked against the definitions before any request is answered, so a document that
// breaks them changes nothing. With stopOnError the first request that fails with severity
// Error ends the message set (what came before it stays done); with rollbackOnError it also
// undoes every change of the set, and the answers of the undone requests say so (3180);
// with continueOnError every request is answered.
//
// Message sets (error recovery): a message set whose QBXMLMsgsRq carries newMessageSetID
// runs in one transaction that also stores its whole response under that id and the
// connection's application name (company_store.h keeps the last sets of each application);
// the response names the id. A set carrying oldMessageSetID asks for an earlier set of the
// application: when the company committed it, its stored response is answered again,
// unchanged but for messageSetStatusCode="0", and nothing of the new set is run; when the
// company never committed it, the new set's requests are answered as usual with
// messageSetStatusCode="9002"; when it committed it but no longer keeps the response,
// "9003" and nothing is run (status_codes.h). A new set under an id the application used for
// a committed set already runs nothing and changes nothing kept: "9001". An id holding a
// control character or a character XML does not allow (U+FFFE, U+FFFF, a reference to
// U+0000, a surrogate or a number past U+10FFFF) is refused as a document that cannot be
// parsed. Kept responses survive the process that sent them, like any committed change.
//
// Errors: every call fails with com::ComError (source "RequestProcessor") and the numbers of
// sdk_errors.h: no connection, company missing or not a company file, invalid ticket, mode
// conflict, unsupported qbXML version, a document that cannot be parsed. The failure of a
// single request is a status in its response, never an exception.
// A request whose text holds a character reference that names no character (U+0000, a
// surrogate, a number past U+10FFFF) is not run: the parser would give bytes that are not
// UTF-8, or another character, for it. It is answered with status 3090 naming the element.
//
// Threads: all members are thread-safe; requests of one session run one at a time, sessions
// run in parallel. Several processes may open the same company file (multi-user and
// do-not-care sessions share it; a single-user session excludes all others).
//
// Virtual so that tests can wrap a processor to fail on demand.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvalin::company {

// Session open modes.
inline constexpr int kFileOpenSingleUser = 0;
inline constexpr int kFileOpenMultiUser = 1;
inline constexpr int kFileOpenDoNotCare = 2;

class RequestProcessor {
  public:
    RequestProcessor();
    virtual ~RequestProcessor();
    RequestProcessor(const RequestProcessor&) = delete;
    RequestProcessor& operator=(const RequestProcessor&) = delete;

    // Starts a connection for an application. `appName` must not be empty.
    virtual void OpenConnection(const std::string& appID, const std::string& appName);
    // Opens the company and returns the session's ticket.
    virtual std::string BeginSession(const std::string& companyPath, int mode);
    // Answers a request document with the response document.
    virtual std::string ProcessRequest(const std::string& ticket, const std::string& requestXML);
    virtual void EndSession(const std::string& ticket);
    // Ends any open session and the connection. Closing twice is harmless.
    virtual void CloseConnection();

    // The qbXML versions the session's company supports, lowest first: "1.0" to "13.0" for
    // the US edition, "1.0" to "3.0" for the Canadian one (as stored in the company file).
    virtual std::vector<std::string> QBXMLVersionsForSession(const std::string& ticket);
    // The path of the session's company.
    virtual std::string GetCurrentCompanyFileName(const std::string& ticket);

  private:
    struct Session;
    std::shared_ptr<Session> Find(const std::string& ticket);

    std::mutex mutex_;  // guards the members below
    bool connected_ = false;
    std::string appName_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
};

// The setting (an environment variable) that names the company file the accounting program
// has open, for a process that has opened none yet.
inline constexpr const char* kOpenCompanySetting = "CORVALIN_OPEN_COMPANY";

// The company that an empty company path opens in this process: the last one opened with a
// path, else the one the setting names, else empty.
std::string OpenCompanyPath();

// As the user closing the company file in the accounting program: the company opened last
// with a path is forgotten, and an empty path opens the one the setting names again (or
// none). Sessions already begun go on.
void CloseOpenCompany();

}  // namespace corvalin::company
