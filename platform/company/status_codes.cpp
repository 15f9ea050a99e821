#include "platform/company/status_codes.h"

#include "platform/com/com_error.h"
#include "platform/company/sdk_errors.h"

namespace corvalin::company {

void RaiseSdkError(int32_t number, std::string description) {
    throw com::ComError(number, kProcessorSource, std::move(description));
}

namespace status {
namespace {
Status Make(int code, const char* severity, std::string message) {
    Status s;
    s.code = code;
    s.severity = severity;
    s.message = std::move(message);
    return s;
}
std::string Quoted(std::string_view v) {
    return "\"" + std::string(v) + "\"";
}
}  // namespace

Status Ok() {
    return Status{};
}

Status NoMatch() {
    return Make(kNoMatch, "Info", "A query request did not find a matching object in QuickBooks");
}

Status NotFound(std::string_view value) {
    return Make(kNotFullyCompleted, "Warn",
                "The query request has not been fully completed. There was a required element (" +
                    Quoted(value) + ") that could not be found in QuickBooks.");
}

Status InternalError(std::string_view detail) {
    std::string m = "There has been an internal error when processing the request.";
    if (!detail.empty()) m += " " + std::string(detail);
    return Make(kInternalError, "Error", m);
}

Status InvalidId(std::string_view id, std::string_view field) {
    return Make(
        kInvalidId, "Error",
        "The given object ID " + Quoted(id) + " in the field " + Quoted(field) + " is invalid.");
}

Status BadDate(std::string_view value, std::string_view field) {
    return Make(kBadDate, "Error",
                "There was an error when converting the date value " + Quoted(value) +
                    " in the field " + Quoted(field) + ".");
}

Status BadDateRange() {
    return Make(kBadDateRange, "Error", "Invalid date range: From date is greater than To date.");
}

Status ObjectNotFound(std::string_view value) {
    return Make(kObjectNotFound, "Error",
                "Object " + Quoted(value) + " specified in the request cannot be found.");
}

Status MissingElement(std::string_view element) {
    return Make(kMissingElement, "Error", "There is a missing element: " + Quoted(element) + ".");
}

Status NotAvailable(std::string_view request) {
    return Make(kNotAvailable, "Error",
                "The request " + Quoted(request) +
                    " is not enabled or not available in this version of QuickBooks.");
}

Status InvalidIterator(std::string_view iteratorId) {
    return Make(kInvalidIterator, "Error",
                "The iterator " + Quoted(iteratorId) +
                    " is not valid: it is unknown, stopped or has no records left.");
}
}  // namespace status

}  // namespace corvalin::company
