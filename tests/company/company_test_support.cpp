/*
 * Supplies the company tests with generated sample companies, request envelopes and short-lived
 * sessions. A sample is generated once per edition and reused; tests that write work on a copy.
 * Session holds the connection, the ticket and the last answer parsed by Ask, whose nodes the free
 * helpers at the end unpack.
 */
#include "tests/company/company_test_support.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/company/testing/company_generator.h"
#include "tests/support/temp_dir.h"

namespace corvalin::company::testing {

const std::string& SharedCompany(qbxml::Edition edition) {
    static std::mutex mutex;
    static std::unique_ptr<corvalin::testing::TempDir> dir;
    static std::map<qbxml::Edition, std::string> paths;
    // Held during generation too, so that two threads cannot write the same file.
    std::lock_guard<std::mutex> lock(mutex);
    if (!dir) dir = std::make_unique<corvalin::testing::TempDir>();
    auto it = paths.find(edition);
    if (it == paths.end()) {
        std::string path =
            dir->file(edition == qbxml::Edition::US ? "shared-us.qbc" : "shared-ca.qbc").string();
        GeneratorOptions o;
        o.size = 400;
        o.seed = 7;
        o.edition = edition;
        GenerateCompany(path, o);
        // Entered only after generation succeeds, so a failed attempt is not remembered as a
        // finished company. References to map values stay valid when another edition is added
        // later.
        it = paths.emplace(edition, path).first;
    }
    return it->second;
}

// The file name is fixed, so a second copy into the same folder replaces the first.
std::string CopyCompany(const std::filesystem::path& folder, qbxml::Edition edition) {
    std::filesystem::path to = folder / "copy.qbc";
    std::filesystem::copy_file(SharedCompany(edition), to,
                               std::filesystem::copy_options::overwrite_existing);
    return to.string();
}

// The arguments are inserted unescaped, so requests must already be well-formed XML.
std::string Envelope(const std::string& requests, const std::string& onError,
                     const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<?qbxml version=\"" + version +
           "\"?>\n<QBXML><QBXMLMsgsRq onError=\"" + onError + "\">" + requests +
           "</QBXMLMsgsRq></QBXML>";
}

Session::Session(const std::string& path, int mode) {
    rp_.OpenConnection("", "company tests");
    ticket_ = rp_.BeginSession(path, mode);
}

Session::~Session() {
    // An exception leaving a destructor would end the whole test program.
    try {
        rp_.EndSession(ticket_);
        rp_.CloseConnection();
    } catch (...) {
    }
}

std::string Session::Send(const std::string& document) {
    return rp_.ProcessRequest(ticket_, document);
}

// The returned node points into doc_, so the next Ask invalidates it, as does the end of the
// session. If the expected elements are absent, the node is empty.
pugi::xml_node Session::Ask(const std::string& requests) {
    std::string response = Send(Envelope(requests));
    doc_.reset();
    doc_.load_string(response.c_str());
    return doc_.child("QBXML").child("QBXMLMsgsRs").first_child();
}

std::vector<pugi::xml_node> Records(const pugi::xml_node& response) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node n : response.children()) out.push_back(n);
    return out;
}

std::vector<std::string> AttributeNames(const pugi::xml_node& response) {
    std::vector<std::string> out;
    for (pugi::xml_attribute a : response.attributes()) out.push_back(a.name());
    return out;
}

}  // namespace corvalin::company::testing
