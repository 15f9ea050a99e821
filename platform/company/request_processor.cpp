#include "platform/company/request_processor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <pugixml.hpp>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/company/query/query_processor.h"
#include "platform/company/request_validator.h"
#include "platform/company/sdk_errors.h"
#include "platform/company/status_codes.h"
#include "platform/company/store/company_store.h"
#include "platform/company/store/record_xml.h"
#include "platform/company/write/write_processor.h"
#include "platform/xml/encoding.h"

namespace corvalin::company {

namespace {

std::mutex gOpenCompanyMutex;
std::string gOpenCompany;

// A lock on "<company>.lck" that tells single-user sessions from shared ones, across
// threads and processes (flock locks belong to the open file, not to the process). The
// company file itself is not used for this: closing another descriptor of it would drop
// SQLite's own locks.
class SessionLock {
  public:
    SessionLock(const std::string& companyPath, bool exclusive) {
        std::string path = companyPath + ".lck";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return;  // a read-only folder: nothing to coordinate with
        if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
            RaiseSdkError(sdk::kModeMismatch,
                          exclusive ? "The company file \"" + companyPath +
                                          "\" is in use by another session; it cannot be "
                                          "opened in single-user mode."
                                    : "The company file \"" + companyPath +
                                          "\" is open in single-user mode by another session.");
        }
    }
    ~SessionLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

  private:
    int fd_ = -1;
};

// Text of the request document as UTF-8: a byte-order mark is dropped, and a document that
// declares a single-byte encoding is converted.
std::string ToUtf8(const std::string& text) {
    std::string_view s = text;
    if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    std::string head = text::Lower(s.substr(0, std::min<size_t>(s.size(), 200)));
    bool singleByte = false;
    size_t decl = head.find("<?xml");
    if (decl != std::string::npos) {
        size_t end = head.find("?>", decl);
        std::string d =
            head.substr(decl, end == std::string::npos ? std::string::npos : end - decl);
        for (const char* enc : {"iso-8859-1", "latin1", "latin-1", "windows-1252", "cp1252",
                                "us-ascii", "iso8859-1"}) {
            if (d.find(enc) != std::string::npos) singleByte = true;
        }
    }
    if (!singleByte) return std::string(s);
    // windows-1252 code points of 0x80-0x9F; the rest of the range maps to itself.
    static const uint16_t k1252[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (unsigned char c : s) {
        uint32_t cp = c < 0x80 ? c : (c < 0xA0 ? k1252[c - 0x80] : c);
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// "13.0" -> 13.0; "CA3.0" -> 3.0.
double VersionNumber(std::string_view v) {
    while (!v.empty() && std::isalpha(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
    return std::strtod(std::string(v).c_str(), nullptr);
}

// A kept response as answered again: its QBXMLMsgsRs carries the message-set status.
std::string WithMessageSetStatus(std::string response, int code) {
    const size_t element = response.find("<QBXMLMsgsRs");
    const size_t end = element == std::string::npos ? element : response.find('>', element);
    if (end == std::string::npos) return response;
    const size_t at = response[end - 1] == '/' ? end - 1 : end;
    response.insert(at, " messageSetStatusCode=\"" + std::to_string(code) + "\"");
    return response;
}

[[noreturn]] void ParseFailure(const std::string& why) {
    RaiseSdkError(sdk::kParseError,
                  "QuickBooks found an error when parsing the provided XML text stream: " + why);
}

// Whether XML 1.0 allows the character in a document, less the control characters: a tab
// or line end in an attribute would come back as a blank.
bool AnswerableCharacter(char32_t c) {
    return (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The start tag of `element` as `text` holds it, up to its closing '>'; empty when not found.
std::string_view StartTag(std::string_view text, pugi::xml_node element) {
    const ptrdiff_t name = element.offset_debug();
    if (name <= 0 || size_t(name) > text.size()) return {};
    char quote = 0;
    for (size_t i = size_t(name); i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return text.substr(size_t(name) - 1, i + 2 - size_t(name));
        }
    }
    return {};
}

// Whether every character reference in `raw` (an attribute value or a text as written) names
// a character that `allowed` takes. The parser reads a reference to U+0000 as the text's end,
// one past U+10FFFF as bytes that are not UTF-8, and one past 32 bits as another character:
// none can be told from its result.
bool ReferencesAnswerable(std::string_view raw, bool (*allowed)(char32_t) = AnswerableCharacter) {
    for (size_t at = raw.find("&#"); at != std::string_view::npos; at = raw.find("&#", at + 2)) {
        size_t i = at + 2;
        const bool hex = i < raw.size() && raw[i] == 'x';
        if (hex) ++i;
        uint64_t value = 0;
        size_t digits = 0;
        for (; i < raw.size(); ++i, ++digits) {
            const char c = raw[i];
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) break;
            value = std::min<uint64_t>(value * (hex ? 16 : 10) + uint64_t(digit), 0x110000);
        }
        // Not a reference (no digits, no ';'): the parser keeps it as text.
        if (digits == 0 || i >= raw.size() || raw[i] != ';') continue;
        if (!allowed(char32_t(value))) return false;
    }
    return true;
}

// A character a stored text can hold: any but U+0000, a surrogate and what lies past
// U+10FFFF.
bool StorableCharacter(char32_t c) {
    return c != 0 && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
}

// The element of `request` whose text is no text the company can store: a character
// reference naming no character, read as `text` (the document as parsed) holds it, or a
// value that is not UTF-8. Empty when every text is storable.
std::string UnstorableTextElement(std::string_view text, pugi::xml_node request) {
    for (pugi::xml_node n = request.first_child(); n;) {
        if (n.type() == pugi::node_pcdata) {
            const ptrdiff_t at = n.offset_debug();
            bool bad = !xml::IsValidUtf8(n.value());
            if (!bad && at >= 0 && size_t(at) < text.size()) {
                const size_t end = text.find('<', size_t(at));
                bad = !ReferencesAnswerable(
                    text.substr(size_t(at), end == std::string_view::npos ? end : end - size_t(at)),
                    StorableCharacter);
            }
            if (bad) return n.parent().name();
        }
        // Depth first, within the request.
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && n != request && !n.next_sibling()) n = n.parent();
        if (!n || n == request) break;
        n = n.next_sibling();
    }
    return {};
}

// A message-set id is answered back in an attribute of the response, and kept under its
// text: one that could not be written there as well-formed XML, or that the parser could
// not give as it was sent, is refused as the malformed document it is.
void CheckMessageSetId(std::string_view text, pugi::xml_node messages, const char* attribute) {
    const pugi::xml_attribute id = messages.attribute(attribute);
    if (!id) return;
    const std::string_view value = id.value();
    if (value.empty()) ParseFailure("a message set id must not be empty.");
    const auto refuse = [&] {
        ParseFailure(std::string("the message set id ") + attribute +
                     " holds a control character or a character XML does not allow.");
    };
    // Valid UTF-8 leaves out surrogates and what lies past U+10FFFF; of the rest, XML
    // refuses the control characters and U+FFFE and U+FFFF.
    if (!xml::IsValidUtf8(value) || value.find("\xEF\xBF\xBE") != std::string_view::npos ||
        value.find("\xEF\xBF\xBF") != std::string_view::npos) {
        refuse();
    }
    for (unsigned char c : value)
        if (c < 0x20) refuse();
    // The start tag read again as an empty element, its references left as written.
    std::string start(StartTag(text, messages));
    if (!start.empty() && !start.ends_with("/>")) start.insert(start.size() - 1, "/");
    pugi::xml_document tag;
    if (start.empty() || !tag.load_buffer(start.data(), start.size(), pugi::parse_minimal) ||
        !ReferencesAnswerable(tag.first_child().attribute(attribute).value())) {
        refuse();
    }
}

// A response that carries only its status.
void AnswerStatusOnly(std::string& out, pugi::xml_node request, const Status& st) {
    const std::string name = request.name();
    out += "<" + name.substr(0, name.size() - 2) + "Rs";
    if (request.attribute("requestID")) {
        out += " requestID=\"" + Escape(request.attribute("requestID").value()) + "\"";
    }
    out += " statusCode=\"" + std::to_string(st.code) + "\" statusSeverity=\"" + st.severity +
           "\" statusMessage=\"" + Escape(st.message) + "\" />\n";
}

}  // namespace

std::string OpenCompanyPath() {
    {
        std::lock_guard<std::mutex> lock(gOpenCompanyMutex);
        if (!gOpenCompany.empty()) return gOpenCompany;
    }
    const char* setting = std::getenv(kOpenCompanySetting);
    return setting ? std::string(setting) : std::string();
}

void CloseOpenCompany() {
    std::lock_guard<std::mutex> lock(gOpenCompanyMutex);
    gOpenCompany.clear();
}

struct RequestProcessor::Session {
    std::mutex mutex;  // one request at a time
    std::string path;
    std::unique_ptr<SessionLock> lock;
    std::unique_ptr<CompanyStore> store;
    std::unique_ptr<QueryProcessor> queries;
    std::unique_ptr<WriteProcessor> writes;
};

RequestProcessor::RequestProcessor() = default;

RequestProcessor::~RequestProcessor() {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.clear();
}

void RequestProcessor::OpenConnection(const std::string& appID, const std::string& appName) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (appName.empty()) {
        RaiseSdkError(sdk::kInvalidArgument, "The application name must not be empty.");
    }
    if (connected_) {
        RaiseSdkError(sdk::kConnectionAlreadyOpen,
                      "A connection is already open; close it before opening another.");
    }
    connected_ = true;
    appName_ = appName;
}

std::string RequestProcessor::BeginSession(const std::string& companyPath, int mode) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_) {
            RaiseSdkError(sdk::kNoConnection, "OpenConnection must be called before BeginSession.");
        }
    }
    if (mode < kFileOpenSingleUser || mode > kFileOpenDoNotCare) {
        RaiseSdkError(sdk::kInvalidArgument,
                      "Unknown file open mode " + std::to_string(mode) + ".");
    }
    std::string path = companyPath;
    if (path.empty()) {
        path = OpenCompanyPath();
        if (path.empty()) {
            RaiseSdkError(sdk::kNoCompanyOpen,
                          "No company file is open: a company file name must be given.");
        }
    }
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (!ec) path = abs.lexically_normal().string();

    auto session = std::make_shared<Session>();
    session->path = path;
    // The store opens first so that a missing file is reported as such, not as a lock.
    session->store = CompanyStore::Open(path);
    session->lock = std::make_unique<SessionLock>(path, mode == kFileOpenSingleUser);
    session->queries = std::make_unique<QueryProcessor>(
        *session->store, mode == kFileOpenSingleUser ? "SingleUser" : "MultiUser");
    session->writes = std::make_unique<WriteProcessor>(*session->store);

    std::string ticket = NewGuid();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!connected_) {
            RaiseSdkError(sdk::kNoConnection, "The connection was closed.");
        }
        sessions_[ticket] = std::move(session);
    }
    {
        std::lock_guard<std::mutex> lock(gOpenCompanyMutex);
        gOpenCompany = path;
    }
    return ticket;
}

std::shared_ptr<RequestProcessor::Session> RequestProcessor::Find(const std::string& ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_) {
        RaiseSdkError(sdk::kNoConnection, "The connection is not open.");
    }
    auto it = sessions_.find(ticket);
    if (it == sessions_.end()) {
        RaiseSdkError(sdk::kInvalidTicket, "The ticket \"" + ticket + "\" is not valid.");
    }
    return it->second;
}

std::string RequestProcessor::ProcessRequest(const std::string& ticket,
                                             const std::string& requestXML) {
    std::shared_ptr<Session> session = Find(ticket);
    std::string application;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        application = appName_;
    }
    std::lock_guard<std::mutex> lock(session->mutex);

    std::string text = ToUtf8(requestXML);
    // Bytes that are not UTF-8 would be stored as some other text: refused like any other
    // malformed document, at their place in the text as sent.
    if (std::size_t bad = 0; !xml::IsValidUtf8(text, &bad)) {
        const bool bom = requestXML.size() >= 3 && requestXML.compare(0, 3, "\xEF\xBB\xBF") == 0;
        ParseFailure("invalid UTF-8 byte at offset " + std::to_string(bad + (bom ? 3 : 0)) + ".");
    }
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_declaration | pugi::parse_pi,
        pugi::encoding_utf8);
    if (!parsed) {
        ParseFailure(std::string(parsed.description()) + " at offset " +
                     std::to_string(parsed.offset) + ".");
    }

    const CompanyInfo& info = session->store->info();
    double supported = 0;
    for (const auto& v : info.versions) supported = std::max(supported, VersionNumber(v));
    pugi::xml_node root;
    for (pugi::xml_node n : doc.children()) {
        if (n.type() == pugi::node_pi && std::string_view(n.name()) == "qbxml") {
            std::string value = n.value();
            size_t at = value.find("version");
            size_t q1 = value.find_first_of("\"'", at == std::string::npos ? 0 : at);
            size_t q2 = q1 == std::string::npos ? q1 : value.find(value[q1], q1 + 1);
            if (at == std::string::npos || q1 == std::string::npos || q2 == std::string::npos) {
                ParseFailure("the qbxml instruction names no version.");
            }
            std::string version = value.substr(q1 + 1, q2 - q1 - 1);
            double wanted = VersionNumber(version);
            if (wanted <= 0 || wanted > supported + 1e-9) {
                RaiseSdkError(sdk::kUnsupportedVersion,
                              "The version of QBXML that was requested (" + version +
                                  ") is not supported or is unknown.");
            }
        } else if (n.type() == pugi::node_element) {
            if (root) ParseFailure("the document has more than one root element.");
            root = n;
        }
    }
    if (!root || std::string_view(root.name()) != "QBXML") {
        ParseFailure("the root element must be QBXML.");
    }
    pugi::xml_node msgs;
    for (pugi::xml_node n : root.children()) {
        if (n.type() != pugi::node_element) continue;
        if (msgs || std::string_view(n.name()) != "QBXMLMsgsRq") {
            ParseFailure("QBXML must hold one QBXMLMsgsRq element.");
        }
        msgs = n;
    }
    if (!msgs) ParseFailure("QBXML must hold one QBXMLMsgsRq element.");
    std::string onError = msgs.attribute("onError").value();
    if (onError != "stopOnError" && onError != "continueOnError" && onError != "rollbackOnError") {
        ParseFailure(
            "QBXMLMsgsRq needs onError with stopOnError, continueOnError or "
            "rollbackOnError.");
    }
    // Message sets: a set named by newMessageSetID is kept with its response; one naming an
    // earlier set by oldMessageSetID is answered with that set's response when the company
    // committed it, and run only when it never did.
    const pugi::xml_attribute newSetAttribute = msgs.attribute("newMessageSetID");
    const pugi::xml_attribute oldSetAttribute = msgs.attribute("oldMessageSetID");
    const std::string newSet = newSetAttribute.value();
    const std::string oldSet = oldSetAttribute.value();
    CheckMessageSetId(text, msgs, "newMessageSetID");
    CheckMessageSetId(text, msgs, "oldMessageSetID");
    // Requests are checked for shape before any is answered, like the company file does:
    // a document that breaks the definitions changes nothing.
    const qbxml::Edition edition = info.edition;
    const qbxml::Edition otherEdition =
        edition == qbxml::Edition::US ? qbxml::Edition::Canada : qbxml::Edition::US;
    bool anyWrite = false;
    for (pugi::xml_node n : msgs.children()) {
        if (n.type() == pugi::node_element) {
            std::string_view name = n.name();
            if (name.size() < 3 || name.substr(name.size() - 2) != "Rq") {
                ParseFailure("\"" + std::string(name) + "\" is not a request.");
            }
            if (const qbxml::Element* def = qbxml::Request(edition, name)) {
                ValidateRequest(*def, n);  // missing elements are the request's own status
            } else if (!qbxml::Request(otherEdition, name)) {
                ParseFailure("\"" + std::string(name) + "\" is not a request.");
            }
            anyWrite = anyWrite || WriteProcessor::Handles(name);
        } else if (n.type() == pugi::node_pcdata && !std::string_view(n.value()).empty()) {
            std::string_view v = n.value();
            if (v.find_first_not_of(" \t\r\n") != std::string_view::npos) {
                ParseFailure("text is not allowed in QBXMLMsgsRq.");
            }
        }
    }

    int setStatus = -1;  // messageSetStatusCode of this answer; none when below 0
    if (oldSetAttribute) {
        std::string stored;
        switch (session->store->FindMessageSet(application, oldSet, stored)) {
            case CompanyStore::MessageSet::Kept:
                return WithMessageSetStatus(stored, message_set::kAnswered);
            case CompanyStore::MessageSet::Forgotten:
                return "<?xml version=\"1.0\" ?>\n<QBXML>\n<QBXMLMsgsRs messageSetStatusCode=\"" +
                       std::to_string(message_set::kResponseNotKept) +
                       "\">\n</QBXMLMsgsRs>\n</QBXML>\n";
            case CompanyStore::MessageSet::Unknown:
                setStatus = message_set::kNoStoredResponse;
                break;
        }
    }

    // With rollbackOnError the message set's changes stand or fall together; a set to keep
    // is kept in the transaction of its changes, so the company holds both or neither.
    const bool rollback = onError == "rollbackOnError" && anyWrite;
    std::unique_ptr<CompanyStore::Transaction> setTransaction;
    if (rollback || !newSet.empty())
        setTransaction = std::make_unique<CompanyStore::Transaction>(*session->store, true);
    if (!newSet.empty()) {
        // An id the company committed already names that set for good: running this one
        // would do its work a second time and put its answer in place of the kept one.
        std::string stored;
        if (session->store->FindMessageSet(application, newSet, stored) !=
            CompanyStore::MessageSet::Unknown)
            return "<?xml version=\"1.0\" ?>\n<QBXML>\n<QBXMLMsgsRs newMessageSetID=\"" +
                   Escape(newSet) + "\" messageSetStatusCode=\"" +
                   std::to_string(message_set::kIdAlreadyUsed) + "\">\n</QBXMLMsgsRs>\n</QBXML>\n";
    }
    struct Answered {
        size_t begin = 0, end = 0;
        bool changed = false;  // a write that succeeded
        pugi::xml_node request;
    };
    std::vector<Answered> answered;

    std::string out;
    out.reserve(4096);
    out += "<?xml version=\"1.0\" ?>\n<QBXML>\n<QBXMLMsgsRs";
    if (!newSet.empty()) out += " newMessageSetID=\"" + Escape(newSet) + "\"";
    const size_t setStatusAt = out.size();
    out += ">\n";
    for (pugi::xml_node n : msgs.children()) {
        if (n.type() != pugi::node_element) continue;
        size_t mark = out.size();
        const bool write = WriteProcessor::Handles(n.name());
        Status st;
        try {
            if (std::string element = UnstorableTextElement(text, n); !element.empty()) {
                // Such a text would be stored or matched as bytes that are no text.
                st = status::InvalidCharacter(element);
                AnswerStatusOnly(out, n, st);
            } else {
                st = write ? session->writes->Answer(n, out) : session->queries->Answer(n, out);
            }
        } catch (const com::ComError& e) {
            if (e.number != sdk::kUnexpectedError) throw;
            // The store failed under this request: answer it with an internal error and
            // go on, as the company file does.
            out.resize(mark);
            st = status::InternalError(e.description);
            AnswerStatusOnly(out, n, st);
        }
        answered.push_back({mark, out.size(), write && !st.IsError(), n});
        if (st.IsError() && onError != "continueOnError") {
            if (rollback) {
                setTransaction.reset();  // undoes every change of the set
                // The answers of the undone changes say so, latest first so that the
                // positions of the earlier ones stay valid.
                for (auto it = answered.rbegin(); it != answered.rend(); ++it) {
                    if (!it->changed) continue;
                    std::string name = it->request.name();
                    std::string rs = name.substr(0, name.size() - 2) + "Rs";
                    // What was undone: the record kind of an add or modification, the
                    // deleted kind of a deletion.
                    std::string object = name.substr(0, name.size() - 2);
                    if (object == "ListDel" || object == "TxnDel") {
                        object = it->request.child_value((object + "Type").c_str());
                    } else if (object.size() > 3 &&
                               (object.ends_with("Add") || object.ends_with("Mod") ||
                                object.ends_with("Del"))) {
                        object.resize(object.size() - 3);
                    }
                    Status undone = status::SaveFailed(
                        object, "",
                        "The change was rolled back because a later request of the message "
                        "set failed.");
                    std::string text = "<" + rs;
                    if (it->request.attribute("requestID")) {
                        text += " requestID=\"" +
                                Escape(it->request.attribute("requestID").value()) + "\"";
                    }
                    text += " statusCode=\"" + std::to_string(undone.code) +
                            "\" statusSeverity=\"" + undone.severity + "\" statusMessage=\"" +
                            Escape(undone.message) + "\" />\n";
                    out.replace(it->begin, it->end - it->begin, text);
                }
            }
            break;
        }
    }
    out += "</QBXMLMsgsRs>\n</QBXML>\n";
    if (!newSet.empty()) {
        // A set whose changes were rolled back is kept on its own.
        if (!setTransaction)
            setTransaction = std::make_unique<CompanyStore::Transaction>(*session->store, true);
        session->store->StoreMessageSet(application, newSet, out);
    }
    if (setTransaction) setTransaction->Commit();
    if (setStatus >= 0) {
        out.insert(setStatusAt, " messageSetStatusCode=\"" + std::to_string(setStatus) + "\"");
    }
    return out;
}

void RequestProcessor::EndSession(const std::string& ticket) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sessions_.find(ticket);
        if (it == sessions_.end()) {
            RaiseSdkError(sdk::kInvalidTicket, "The ticket \"" + ticket + "\" is not valid.");
        }
        session = it->second;
        sessions_.erase(it);
    }
    // A request still running holds the session; it ends when that request returns.
    std::lock_guard<std::mutex> lock(session->mutex);
}

void RequestProcessor::CloseConnection() {
    std::map<std::string, std::shared_ptr<Session>> ending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending.swap(sessions_);
        connected_ = false;
        appName_.clear();
    }
    for (auto& [ticket, session] : ending) {
        std::lock_guard<std::mutex> lock(session->mutex);
    }
}

std::vector<std::string> RequestProcessor::QBXMLVersionsForSession(const std::string& ticket) {
    std::shared_ptr<Session> session = Find(ticket);
    return session->store->info().versions;
}

std::string RequestProcessor::GetCurrentCompanyFileName(const std::string& ticket) {
    return Find(ticket)->path;
}

}  // namespace corvalin::company
