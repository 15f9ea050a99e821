#pragma once
// qbXML status codes of one request's response, with their severities and messages.
//
// A response element carries statusCode, statusSeverity and statusMessage. The messages
// are the company file's own wording; the ones that name a value take it as an argument.
#include <string>
#include <string_view>

namespace corvalin::company {

struct Status {
    int code = 0;
    std::string severity = "Info";  // "Info", "Warn" or "Error"
    std::string message = "Status OK";

    bool IsError() const { return severity == "Error"; }
};

namespace status {
inline constexpr int kOk = 0;
inline constexpr int kNoMatch = 1;
inline constexpr int kNotFullyCompleted = 500;
inline constexpr int kInternalError = 1000;
inline constexpr int kInvalidId = 3000;
inline constexpr int kBadDate = 3020;
inline constexpr int kBadDateRange = 3030;
inline constexpr int kObjectNotFound = 3120;
inline constexpr int kMissingElement = 3150;
inline constexpr int kNotAvailable = 3250;
inline constexpr int kInvalidIterator = 3391;
inline constexpr int kStringTooLong = 3070;
inline constexpr int kInvalidCharacter = 3090;
inline constexpr int kNameInUse = 3100;
inline constexpr int kInvalidReference = 3140;
inline constexpr int kModifyFailed = 3170;
inline constexpr int kSaveFailed = 3180;
inline constexpr int kEditSequenceOutOfDate = 3200;

Status Ok();
// 1: an empty result.
Status NoMatch();
// 500: an id or name asked for by value is not in the company.
Status NotFound(std::string_view value);
// 1000.
Status InternalError(std::string_view detail = {});
// 3000: `id` is not a valid object id; `field` names the element ("ListID").
Status InvalidId(std::string_view id, std::string_view field);
// 3020: a date that cannot be read.
Status BadDate(std::string_view value, std::string_view field);
// 3030: from after to.
Status BadDateRange();
// 3120: an object that a filter refers to does not exist.
Status ObjectNotFound(std::string_view value);
// 3150: a required element is missing.
Status MissingElement(std::string_view element);
// 3250: the request is not offered by this company's edition or by the stand-in.
Status NotAvailable(std::string_view request);
// 3391: unknown, stopped or finished iterator.
Status InvalidIterator(std::string_view iteratorId);

// Failures of adds, modifications and deletions.
// 3070: a text longer than its field allows.
Status StringTooLong(std::string_view value, std::string_view field);
// 3090: a text holding what is no character (a reference to U+0000, a surrogate or a number
// past U+10FFFF, or bytes that are not UTF-8); `field` names the element.
Status InvalidCharacter(std::string_view field);
// 3100: a list entry's name that another entry of its name list has.
Status NameInUse(std::string_view name);
// 3140: a reference to a list entry (or transaction) the company does not hold.
// `objectType` names what was referred to ("Customer", "Item"), `owner` the record
// being written ("Invoice").
Status InvalidReference(std::string_view objectType, std::string_view value,
                        std::string_view owner);
// 3170: a modification or deletion the company refuses; `element` is the entry's name or
// id (empty for transactions).
Status ModifyFailed(std::string_view objectType, std::string_view element, bool deleting,
                    std::string_view reason);
// 3180: an add or modification that cannot be saved.
Status SaveFailed(std::string_view objectType, std::string_view element, std::string_view reason);
// 3200: the EditSequence of a modification is not the record's current one.
Status EditSequenceOutOfDate(std::string_view editSequence);
}  // namespace status

// messageSetStatusCode of a response to a message set that names an oldMessageSetID: what
// the company did with that earlier set of the connection's application; or of one whose
// newMessageSetID the application used already.
namespace message_set {
// A set of the application under that newMessageSetID was committed already (its response
// may or may not be kept still); nothing of this set was run and the kept response stays.
inline constexpr int kIdAlreadyUsed = 9001;
// Its stored response follows, as it was answered.
inline constexpr int kAnswered = 0;
// The company never committed a set of that id; the requests of this set were answered.
inline constexpr int kNoStoredResponse = 9002;
// The company committed it but keeps its response no longer; nothing of this set was run.
inline constexpr int kResponseNotKept = 9003;
}  // namespace message_set

}  // namespace corvalin::company
