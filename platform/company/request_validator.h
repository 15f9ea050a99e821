#pragma once
// Checks one request element against its published definition.
//
// What the company file's schema check refuses makes the whole document a parse error
// (com::ComError sdk::kParseError): an element or attribute the definition does not have,
// a non-repeating element given twice, alternatives of one choice given together, an
// enumeration value or a number, Boolean or amount that is not of its type. A required
// element that is missing is the request's own failure: status 3150.
// Dates and ids are left to the request's handler, which answers 3020 and 3000.
#include <optional>
#include <string_view>

#include <pugixml.hpp>

#include "platform/company/status_codes.h"
#include "platform/qbxml/qbxml_data.h"

namespace corvalin::company {

// Throws com::ComError(sdk::kParseError) on a schema violation; returns a status for a
// missing required element, nothing when the request is valid.
std::optional<Status> ValidateRequest(const qbxml::Element& definition,
                                      const pugi::xml_node& request);

// Reads a BOOLTYPE value ("true", "false", "1", "0", any case).
std::optional<bool> ParseBool(std::string_view text);
// Reads an INTTYPE value (optional sign, digits, surrounding blanks allowed).
std::optional<long long> ParseInt(std::string_view text);
// Reads an AMTTYPE / PRICETYPE / QUANTYPE / PERCENTTYPE value.
std::optional<double> ParseNumber(std::string_view text);
// Whether an IDTYPE value has the form of the ids the company hands out: up to 16
// hexadecimal digits, a dash, up to 12 decimal digits.
bool ValidObjectId(std::string_view id);

}  // namespace corvalin::company
