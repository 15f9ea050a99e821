/*
 * Builds the two kinds of failure the request processor reports. A failure of a whole call is
 * thrown as com::ComError by RaiseSdkError; the outcome of one request is returned as a Status
 * with its code, severity and finished message. The status functions share no state: all but Ok go
 * through Make, with Quoted setting the caller's values into the text. Values are copied into the
 * message, so the views passed in need to live only for the call.
 */
#include "platform/company/status_codes.h"

#include "platform/com/com_error.h"
#include "platform/company/sdk_errors.h"

namespace corvalin::company {

// Never returns, which lets a caller such as RaiseDb in the store end without producing a value.
void RaiseSdkError(int32_t number, std::string description) {
    throw com::ComError(number, kProcessorSource, std::move(description));
}

namespace status {
namespace {
// `severity` must be spelled exactly "Info", "Warn" or "Error": Status::IsError compares the text,
// so "error" would not count as an error.
Status Make(int code, const char* severity, std::string message) {
    Status s;
    s.code = code;
    s.severity = severity;
    s.message = std::move(message);
    return s;
}
// Adds the marks and nothing else: a quote or an ampersand inside the value stays as it is, so XML
// escaping is left to whoever writes the message out.
std::string Quoted(std::string_view v) {
    return "\"" + std::string(v) + "\"";
}
}  // namespace

// The member defaults of Status are the success answer, so changing them changes this one too.
Status Ok() {
    return Status{};
}

Status NoMatch() {
    return Make(kNoMatch, "Info", "A query request did not find a matching object in QuickBooks");
}

// Severity is "Warn", so IsError() is false here, unlike ObjectNotFound, which reports a missing
// object as an error.
Status NotFound(std::string_view value) {
    return Make(kNotFullyCompleted, "Warn",
                "The query request has not been fully completed. There was a required element (" +
                    Quoted(value) + ") that could not be found in QuickBooks.");
}

// Without a detail the message is the fixed sentence alone; otherwise one blank and the detail
// follow it.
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
Status StringTooLong(std::string_view value, std::string_view field) {
    return Make(kStringTooLong, "Error",
                "The string " + Quoted(value) + " in the field " + Quoted(field) + " is too long.");
}

// Names only the field and leaves the text out, since that text may hold bytes that are not UTF-8.
Status InvalidCharacter(std::string_view field) {
    return Make(kInvalidCharacter, "Error",
                "There was an error when storing the text of the field " + Quoted(field) +
                    ": it holds a character reference that names no character (U+0000, a "
                    "surrogate or a number past U+10FFFF) or bytes that are not UTF-8.");
}

Status NameInUse(std::string_view name) {
    return Make(kNameInUse, "Error",
                "The name " + Quoted(name) + " of the list element is already in use.");
}

Status InvalidReference(std::string_view objectType, std::string_view value,
                        std::string_view owner) {
    return Make(kInvalidReference, "Error",
                "There is an invalid reference to QuickBooks " + std::string(objectType) + " " +
                    Quoted(value) + " in the " + std::string(owner) +
                    ".  QuickBooks error message: Invalid argument.  The specified record does "
                    "not exist in the list.");
}

namespace {
// ("Customer", "Rent") gives: Customer list, element "Rent". An empty element gives the bare type,
// as in "Invoice", because a transaction has no list entry to name.
std::string Subject(std::string_view objectType, std::string_view element) {
    std::string s(objectType);
    if (!element.empty()) s += " list, element " + Quoted(element);
    return s;
}
}  // namespace

// For ("Customer", "Rent", true, "In use.") the text starts: There was an error when deleting a
// Customer list, element "Rent". The reason ends the message as given, with no full stop added.
Status ModifyFailed(std::string_view objectType, std::string_view element, bool deleting,
                    std::string_view reason) {
    return Make(kModifyFailed, "Error",
                std::string("There was an error when ") + (deleting ? "deleting" : "modifying") +
                    " a " + Subject(objectType, element) +
                    ".  QuickBooks error message: " + std::string(reason));
}

// Takes its wording from Subject, as ModifyFailed does, so a change there shows in both messages.
Status SaveFailed(std::string_view objectType, std::string_view element, std::string_view reason) {
    return Make(kSaveFailed, "Error",
                "There was an error when saving a " + Subject(objectType, element) +
                    ".  QuickBooks error message: " + std::string(reason));
}

Status EditSequenceOutOfDate(std::string_view editSequence) {
    return Make(kEditSequenceOutOfDate, "Error",
                "The provided edit sequence " + Quoted(editSequence) + " is out-of-date.");
}
}  // namespace status

}  // namespace corvalin::company
