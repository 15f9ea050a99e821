#pragma once
// Small helpers for reading the company's answers.
#include <cstdint>
#include <string>

#include <pugixml.hpp>

namespace corvalin::updater {

// The status of one response element.
struct ResponseStatus {
    int32_t code = 0;
    std::string severity;
    std::string message;
};
ResponseStatus StatusOf(pugi::xml_node response);

// The first response element of a message (QBXML/QBXMLMsgsRs/*).
pugi::xml_node FirstResponse(const pugi::xml_document& document);

// The first response element, unless it failed in a way other than "not there": no match
// (1), not found (500), an id the company does not know (3000), a referenced object
// missing (3120) count as an empty answer; every other error raises ComError
// (vbObjectError + status code, source "QuickBooks", the status message).
pugi::xml_node CheckedResponse(const pugi::xml_document& document);

}  // namespace corvalin::updater
