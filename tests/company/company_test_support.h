#pragma once
// Shared helpers of the company tests: generated sample companies and request envelopes.
#include <filesystem>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/company/request_processor.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::company::testing {

// A generated company shared by the read-only tests of this program (size 400, seed 7,
// US unless asked otherwise). Never change it; copy it first (CopyCompany).
const std::string& SharedCompany(qbxml::Edition edition = qbxml::Edition::US);
// A private copy of the shared company in `folder`.
std::string CopyCompany(const std::filesystem::path& folder,
                        qbxml::Edition edition = qbxml::Edition::US);

// Wraps request elements in a QBXML message set.
std::string Envelope(const std::string& requests, const std::string& onError = "stopOnError",
                     const std::string& version = "13.0");

// A session on a company for the length of a test.
class Session {
  public:
    explicit Session(const std::string& path, int mode = kFileOpenDoNotCare);
    ~Session();
    // Sends a whole document.
    std::string Send(const std::string& document);
    // Sends request elements in an envelope and parses the answer; the first response
    // element is returned.
    pugi::xml_node Ask(const std::string& requests);
    RequestProcessor& processor() { return rp_; }
    const std::string& ticket() const { return ticket_; }

  private:
    RequestProcessor rp_;
    std::string ticket_;
    pugi::xml_document doc_;
};

// Record elements of a response element.
std::vector<pugi::xml_node> Records(const pugi::xml_node& response);
// Names of the attributes of a response element, in order.
std::vector<std::string> AttributeNames(const pugi::xml_node& response);

}  // namespace corvalin::company::testing
