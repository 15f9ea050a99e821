/*
 * Finds the first response element of a company answer, reads its status attributes, and either
 * hands the element on or raises its error.
 */
#include "updater/common/company_requests.h"

#include "platform/com/com_error.h"
#include "platform/com/convert.h"

namespace corvalin::updater {

// Missing attributes read as empty text, so an empty node has no "Error" severity and passes
// CheckedResponse unraised.
ResponseStatus StatusOf(pugi::xml_node response) {
    ResponseStatus status;
    status.code = static_cast<int32_t>(com::Val(response.attribute("statusCode").as_string()));
    status.severity = response.attribute("statusSeverity").as_string();
    status.message = response.attribute("statusMessage").as_string();
    return status;
}

pugi::xml_node FirstResponse(const pugi::xml_document& document) {
    pugi::xml_node msgs = document.document_element().child("QBXMLMsgsRs");
    for (pugi::xml_node rs : msgs.children()) {
        if (rs.type() == pugi::node_element) return rs;
    }
    return {};
}

pugi::xml_node CheckedResponse(const pugi::xml_document& document) {
    pugi::xml_node response = FirstResponse(document);
    const ResponseStatus status = StatusOf(response);
    // Severity and code both count: a warning passes whatever its code, while an "Error" with code
    // 3100 is raised.
    if (status.severity == "Error" && status.code != 1 && status.code != 500 &&
        status.code != 3000 && status.code != 3120) {
        com::RaiseError(com::ObjectError(status.code), "QuickBooks", status.message);
    }
    return response;
}

}  // namespace corvalin::updater
