/*
 * Manages one session with a company file: Open creates a processor by ProgID, begins the session,
 * reads the host's versions and country, and publishes the result in the members; ProcessRequest
 * then sends requests under the stored ticket until Close. A non-null processor_ is what marks the
 * connection as open. The mutex guards the members and is released before calls to the processor,
 * the log writer, the company object or event handlers. Optional traces pass through MaskSecrets
 * before they reach the disk.
 */
#include "platform/accounting/qb_connection.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>

#include "platform/accounting/log_writer.h"
#include "platform/accounting/processor_registry.h"
#include "platform/accounting/qb_company.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/os/paths.h"
#include "platform/xml/dom.h"

namespace corvalin::accounting {

namespace {

constexpr const char* kDefaultAppName = "Corvalin";
constexpr const char* kLogSource = "PelorObjX";

// Compares versions as numbers, not as text: of "9.0" and "13.0" it picks "13.0", which a text
// comparison would rank lower. Starting at -1 lets a version that reads as 0 still win, equal
// values keep the first, and an empty list gives an empty string.
std::string HighestVersion(const std::vector<std::string>& versions) {
    std::string best;
    double bestValue = -1;
    for (const std::string& version : versions) {
        const double value = com::Val(version);
        if (value > bestValue) {
            bestValue = value;
            best = version;
        }
    }
    return best;
}

std::shared_ptr<LogWriter> DefaultLogWriter() {
    auto writer = std::make_shared<LogWriter>();
    writer->SetSource(kLogSource);
    writer->SetFilePath(
        os::JoinWindowsPath(os::CommonDataFolder(), "Dravenhollow\\PelorObjxDB.Log").string());
    return writer;
}

// The host record of the open session: the country and the versions the company speaks.
void ReadHost(company::RequestProcessor& processor, const std::string& ticket,
              const std::string& version, std::string& country,
              std::vector<std::string>& versions) {
    // Sent straight to the processor, because QBConnection::ProcessRequest works only once Open
    // has stored processor_ and ticket_. This exchange is therefore not traced.
    const std::string request = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<?qbxml version=\"" +
                                version +
                                "\"?>\n<QBXML><QBXMLMsgsRq onError=\"stopOnError\">"
                                "<HostQueryRq/></QBXMLMsgsRq></QBXML>";
    auto response = ParseResponse(processor.ProcessRequest(ticket, request));
    pugi::xml_node host =
        xml::SelectSingleNode(response->document_element(), "QBXMLMsgsRs/HostQueryRs/HostRet");
    // Without a host record both outputs keep what the caller passed in: an empty country and the
    // versions listed by the session.
    if (!host) return;
    country = xml::Text(host.child("Country"));
    std::vector<std::string> listed;
    for (pugi::xml_node v : host.children("SupportedQBXMLVersion")) listed.push_back(xml::Text(v));
    if (!listed.empty()) versions = listed;
}

}  // namespace

QBConnection::QBConnection() : progId_(kSdkProcessorProgID), logWriter_(DefaultLogWriter()) {}

QBConnection::~QBConnection() {
    EndSessionQuietly();
}

// Used by the destructor: unlike Close it writes no log entry, raises no event and swallows a
// ComError from either step, so that a failed EndSession still lets CloseConnection run.
void QBConnection::EndSessionQuietly() {
    std::unique_ptr<company::RequestProcessor> processor;
    std::string ticket;
    {
        std::lock_guard lock(mutex_);
        processor = std::move(processor_);
        ticket = std::move(ticket_);
        companyPath_.clear();
    }
    if (!processor) return;
    try {
        if (!ticket.empty()) processor->EndSession(ticket);
    } catch (const com::ComError&) {
    }
    try {
        processor->CloseConnection();
    } catch (const com::ComError&) {
    }
}

// Opens a session, or returns at once when the open one already fits. Everything is gathered in
// local variables and stored only after the last step has succeeded, so a failed attempt leaves
// the connection closed and the remembered company path unchanged.
void QBConnection::Open(const std::string& appID, const std::string& appName, int32_t connectMode,
                        const std::string& companyPath) {
    std::string path = companyPath;
    std::string progId;
    const std::string name = appName.empty() ? kDefaultAppName : appName;
    {
        std::lock_guard lock(mutex_);
        // An empty path means the company opened last. If there is none it stays empty and is
        // passed on to BeginSession as it is.
        if (path.empty()) path = lastCompanyPath_;
        // Another application name is another session: the company keeps message sets per
        // application.
        if (processor_ && name == appName_) {
            // Only the application name and the path decide whether the session is reused; a
            // different appID or connectMode does not reopen it.
            if (path.empty() || path == companyPath_) return;
        }
        progId = progId_;
    }
    // Runs after the lock is released, since IsOpen and Close take the mutex themselves. Close
    // raises ConnectionClosed, and an error it throws ends this call before a new session is
    // started.
    if (IsOpen()) Close();

    // An unregistered ProgID raises error 429 here, when the earlier session has already been
    // closed.
    auto processor = CreateRequestProcessor(progId);
    std::string ticket;
    std::vector<std::string> versions;
    std::string country;
    try {
        processor->OpenConnection(appID, name);
        try {
            ticket = processor->BeginSession(path, connectMode);
            // An empty path opened the file the process has open: learn which one.
            if (path.empty()) path = processor->GetCurrentCompanyFileName(ticket);
            versions = processor->QBXMLVersionsForSession(ticket);
            ReadHost(*processor, ticket, HighestVersion(versions), country, versions);
        } catch (...) {
            // An empty ticket means BeginSession itself failed, so there is no session to end.
            // Errors during this cleanup are dropped so that the rethrow below delivers the
            // original one.
            if (!ticket.empty()) {
                try {
                    processor->EndSession(ticket);
                } catch (const com::ComError&) {
                }
            }
            try {
                processor->CloseConnection();
            } catch (const com::ComError&) {
            }
            throw;
        }
    } catch (const com::ComError& error) {
        GetLogWriter()->Write(error.number, "Open failed: " + error.description);
        throw;
    }

    std::shared_ptr<QBCompany> company;
    {
        // All session members change under one lock, so a reader on another thread never sees a
        // new ticket beside an old path.
        std::lock_guard lock(mutex_);
        processor_ = std::move(processor);
        ticket_ = ticket;
        companyPath_ = path;
        lastCompanyPath_ = path;
        appName_ = name;
        versions_ = versions;
        versionText_ = HighestVersion(versions);
        country_ = country.empty() ? std::string("US") : country;
        company = company_;
    }
    // The caches must be emptied before ConnectionOpened is raised, or a handler could read the
    // previous company's name or preferences.
    if (company) company->Invalidate();
    GetLogWriter()->Write(0, "Connection opened, qbXML " + QBXMLVersionText());
    ConnectionOpened.Raise();
}

// Ends the session and reports the first failure, but only after every step has run. On a
// connection that is not open it returns without a log entry or an event.
void QBConnection::Close() {
    std::unique_ptr<company::RequestProcessor> processor;
    std::string ticket;
    std::shared_ptr<QBCompany> company;
    {
        std::lock_guard lock(mutex_);
        if (!processor_) return;
        // Moving the processor out first makes IsOpen false before the session is ended, so
        // handlers of ConnectionClosed already see a closed connection. lastCompanyPath_ is kept
        // for a later Open with an empty path.
        processor = std::move(processor_);
        ticket = std::move(ticket_);
        companyPath_.clear();
        versions_.clear();
        versionText_.clear();
        country_.clear();
        company = company_;
    }
    if (company) company->Invalidate();

    std::optional<com::ComError> failure;
    try {
        if (!ticket.empty()) processor->EndSession(ticket);
    } catch (const com::ComError& error) {
        failure = error;
    }
    try {
        processor->CloseConnection();
    } catch (const com::ComError& error) {
        // Keeps the EndSession error when both calls fail, as it came first.
        if (!failure) failure = error;
    }
    GetLogWriter()->Write(0, "Connection closed");
    ConnectionClosed.Raise();
    // Thrown last, so the log entry and the event happen even when the processor reported an
    // error.
    if (failure) throw *failure;
}

std::string QBConnection::AppName() const {
    std::lock_guard lock(mutex_);
    // The name member outlives the session, so it is shown only while a processor is present.
    return processor_ ? appName_ : std::string();
}

bool QBConnection::IsOpen() const {
    std::lock_guard lock(mutex_);
    return processor_ != nullptr;
}

// After this, an Open with an empty path no longer returns to the earlier company.
void QBConnection::ForgetLastCompany() {
    std::lock_guard lock(mutex_);
    lastCompanyPath_.clear();
}

std::string QBConnection::CompanyPath() const {
    std::lock_guard lock(mutex_);
    return companyPath_;
}

std::string QBConnection::QBXMLVersionText() const {
    std::lock_guard lock(mutex_);
    return versionText_;
}

float QBConnection::QBXMLVersion() const {
    return static_cast<float>(com::Val(QBXMLVersionText()));
}

std::vector<std::string> QBConnection::SupportedVersions() const {
    std::lock_guard lock(mutex_);
    return versions_;
}

std::string QBConnection::CountryCode() const {
    std::lock_guard lock(mutex_);
    return country_;
}

bool QBConnection::IsUSVersion() const {
    std::lock_guard lock(mutex_);
    // The country is empty while the connection is closed, and that counts as US, matching the
    // default that Open stores.
    return country_.empty() || country_ == "US";
}

std::string QBConnection::OverrideQBXMLVersion() const {
    std::lock_guard lock(mutex_);
    return overrideVersion_;
}

void QBConnection::SetOverrideQBXMLVersion(std::string version) {
    std::lock_guard lock(mutex_);
    overrideVersion_ = std::move(version);
}

std::string QBConnection::RequestVersionText() const {
    std::lock_guard lock(mutex_);
    // The override changes only the version given for requests; QBXMLVersionText goes on reporting
    // the session's own version.
    return overrideVersion_.empty() ? versionText_ : overrideVersion_;
}

std::string QBConnection::RequestProcessorProgID() const {
    std::lock_guard lock(mutex_);
    return progId_;
}

void QBConnection::SetRequestProcessorProgID(std::string progId) {
    std::lock_guard lock(mutex_);
    // Takes effect when Open next creates a processor; an open session keeps the one it has. An
    // empty text restores the default.
    progId_ = progId.empty() ? std::string(kSdkProcessorProgID) : std::move(progId);
}

std::string QBConnection::DBConnectionString() const {
    std::lock_guard lock(mutex_);
    return dbConnectionString_;
}

void QBConnection::SetDBConnectionString(std::string connectionString) {
    std::lock_guard lock(mutex_);
    dbConnectionString_ = std::move(connectionString);
}

std::shared_ptr<db::Connection> QBConnection::DBConnection() const {
    std::lock_guard lock(mutex_);
    return dbConnection_;
}

void QBConnection::SetDBConnection(std::shared_ptr<db::Connection> connection) {
    std::lock_guard lock(mutex_);
    dbConnection_ = std::move(connection);
}

int32_t QBConnection::WriteMode() const {
    std::lock_guard lock(mutex_);
    return writeMode_;
}

void QBConnection::SetWriteMode(int32_t mode) {
    // Both bounds are valid modes. The check comes before the assignment, so a rejected value
    // leaves the current mode in place.
    if (mode < qbWriteReplace || mode > qbWriteReread) {
        com::RaiseError(kErrInvalidWriteMode, kConnectionSource,
                        "Invalid write mode: " + std::to_string(mode));
    }
    std::lock_guard lock(mutex_);
    writeMode_ = mode;
}

std::string QBConnection::TraceFilePath() const {
    std::lock_guard lock(mutex_);
    return tracePath_;
}

void QBConnection::SetTraceFilePath(std::string path) {
    std::lock_guard lock(mutex_);
    tracePath_ = std::move(path);
}

std::shared_ptr<LogWriter> QBConnection::GetLogWriter() const {
    std::lock_guard lock(mutex_);
    return logWriter_;
}

void QBConnection::SetLogWriter(std::shared_ptr<LogWriter> writer) {
    std::lock_guard lock(mutex_);
    // A null writer brings back the default one, which is why callers of GetLogWriter use the
    // result without a null check.
    logWriter_ = writer ? std::move(writer) : DefaultLogWriter();
}

std::shared_ptr<QBCompany> QBConnection::Company() {
    std::lock_guard lock(mutex_);
    // The company gets a weak pointer because the connection already owns the company, and a
    // shared one would keep both alive forever. The connection itself must be held by a
    // shared_ptr, or the company could never lock that pointer.
    if (!company_) company_ = std::make_shared<QBCompany>(weak_from_this());
    return company_;
}

std::string QBConnection::ProcessRequest(const std::string& requestXML) {
    company::RequestProcessor* processor;
    std::string ticket;
    {
        std::lock_guard lock(mutex_);
        // The raw pointer is used after the lock is released, so the connection must not be closed
        // or destroyed until the request returns.
        processor = processor_.get();
        ticket = ticket_;
    }
    if (!processor) {
        com::RaiseError(kErrNotConnected, kConnectionSource,
                        "The connection to the company file is not open");
    }
    Trace("Request", requestXML);
    std::string response;
    try {
        response = processor->ProcessRequest(ticket, requestXML);
    } catch (const com::ComError& error) {
        Trace("Error", std::to_string(error.number) + " " + error.description);
        // The error is traced and passed on unchanged; it gets no entry in the log writer.
        throw;
    }
    Trace("Response", response);
    return response;
}

bool QBConnection::RaiseRecordProcessed2(int32_t currentRecord, int32_t totalRecord) {
    // Starts as false, so processing continues unless a handler asks to cancel.
    bool cancel = false;
    RecordProcessed2.Raise(currentRecord, totalRecord, cancel);
    return cancel;
}

void QBConnection::Trace(std::string_view what, std::string_view text) {
    const std::string path = TraceFilePath();
    if (path.empty()) return;
    // Traces hold company data: a new one is the user's alone.
    os::MakeFileIfMissing(path);
    std::ofstream out(path, std::ios::app | std::ios::binary);
    if (!out) return;  // a trace must never stop the exchange
    const com::OleDate now = com::DefaultClock().Now();
    // Binary append mode leaves the line ends of the message as they are, and the text is masked
    // before anything of it is written.
    out << "<!-- " << now.ToIsoDateTime() << " " << what << " -->\n" << MaskSecrets(text);
    // The empty test must come first, since back() on an empty string_view is undefined.
    if (text.empty() || text.back() != '\n') out << '\n';
}

// Copies the text and rewrites the content of each matching element: an SSN of "123-45-6789"
// becomes "*******6789", and a CardSecurityCode of "123" becomes "****". Element names match
// without letter case.
std::string MaskSecrets(std::string_view xmlText) {
    // Personal tax numbers (the US social security number, the Canadian social insurance
    // number, a vendor's tax id, which for a sole proprietor is the same number), card data
    // and passwords. Card and tax numbers keep their last four characters so that a trace
    // still tells which one was sent; security codes and passwords are hidden whole.
    static const std::regex kSecret(
        "<((SSN|SIN|VendorTaxIdent|CreditCardNumber|CardSecurityCode|"
        "[A-Za-z]*Password[A-Za-z]*)\\b[^>]*)>([^<]*)</\\2>",
        std::regex::ECMAScript | std::regex::icase);
    static const std::regex kKeepLastFour("SSN|SIN|VendorTaxIdent|CreditCardNumber",
                                          std::regex::ECMAScript | std::regex::icase);
    constexpr std::size_t kKept = 4;
    const std::string text(xmlText);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), kSecret), end; it != end; ++it) {
        const std::smatch& m = *it;
        // Copies the stretch between the previous match and this one; copied is the offset just
        // behind the last element handled.
        out.append(text, copied, static_cast<std::size_t>(m.position(0)) - copied);
        const std::string value = m.str(3);
        std::string masked = "****";
        // A value of four characters or fewer would be shown whole by the rule of the last four,
        // so it gets the fixed mask, which also hides its length.
        if (value.size() > kKept && std::regex_match(m.str(2), kKeepLastFour))
            masked = std::string(value.size() - kKept, '*') + value.substr(value.size() - kKept);
        // Group 1 is the opening tag with its attributes and group 2 the bare name, so attributes
        // survive and the closing tag is right.
        out += "<" + m.str(1) + ">" + masked + "</" + m.str(2) + ">";
        copied = static_cast<std::size_t>(m.position(0) + m.length(0));
    }
    // Adds what follows the last match, or the entire text when nothing matched.
    out.append(text, copied, std::string::npos);
    return out;
}

}  // namespace corvalin::accounting
