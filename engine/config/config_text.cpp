/*
 * Converts the text forms of stored settings to values and back, and parses or vets XML. The
 * conversions go through the com runtime helpers, so their errors and rounding apply here.
 * ParseStoredXml reports bad XML by its result, whereas CheckSingleElement raises an error.
 */
#include "engine/config/config_text.h"

#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "platform/com/variant.h"
#include "platform/xml/dom.h"

namespace corvalin::engine {

const char* BoolText(bool value) {
    return value ? "True" : "False";
}

bool TextToBool(std::string_view text) {
    return com::Variant(std::string(text)).ToBool();
}

bool IsTrueText(std::string_view text) {
    return text::EqualsNoCase(text, "TRUE");
}

int32_t TextToLong(std::string_view text) {
    return com::Variant(std::string(text)).ToLong();
}

int16_t LeadingInteger16(std::string_view text) {
    // Val stops at the first character that is not part of a number, so "12abc" gives 12; CInt
    // then rounds, "2.5" to 2 and "3.5" to 4.
    return com::CInt(com::Variant(com::Val(text)));
}

int32_t LeadingInteger32(std::string_view text) {
    return com::CLng(com::Variant(com::Val(text)));
}

bool IsNumericText(std::string_view text) {
    // Stricter than the LeadingInteger functions: "12abc" is not numeric.
    return com::ParseNumber(text).has_value();
}

std::string GeneralDateText(com::OleDate value) {
    return value.ToGeneralDate();
}

std::string MonthDayYearText(com::OleDate value) {
    return com::Format(com::Variant(value), "mm/dd/yyyy");
}

com::OleDate TextToDate(std::string_view text) {
    return com::Variant(std::string(text)).ToDate();
}

bool ParseStoredXml(pugi::xml_document& doc, std::string_view bytes) {
    xml::ParseOptions options;
    options.keepDeclaration = false;
    options.keepComments = false;
    if (xml::TryLoadXmlBytes(doc, bytes, options).Failed()) {
        // A failed parse can leave part of a tree behind, so it is dropped to keep `doc` empty for
        // the caller.
        doc.reset();
        return false;
    }
    return true;
}

void CheckSingleElement(std::string_view xmlText, std::string_view requiredName,
                        const std::string& source, const std::string& what) {
    pugi::xml_document doc;
    xml::ParseOptions options;  // declaration and comments kept, so they count as extra nodes
    const xml::ParseError error = xml::TryLoadXml(doc, xmlText, options);
    std::string problem;
    if (error.Failed()) {
        // The tree is examined only after a clean parse. "<a/><b/>" fails on the count of 2, and a
        // lone comment counts 1 but fails on its type.
        problem = error.Description();
    } else if (xml::ChildCount(doc) != 1 || doc.first_child().type() != pugi::node_element) {
        problem = "it must be exactly one element";
    } else if (!requiredName.empty() && xml::NodeName(doc.first_child()) != requiredName) {
        problem = "the element must be named " + std::string(requiredName);
    }
    if (!problem.empty())
        com::RaiseError(com::vbObjectError, source, what + " is not valid XML: " + problem);
}

}  // namespace corvalin::engine
