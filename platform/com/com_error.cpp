/*
 * Maps runtime error numbers to their standard messages and moves failures through C++ exceptions.
 * Both RaiseError overloads end in a thrown ComError, whose constructor fills in the standard text
 * when no description came with it. CurrentError goes the other way: called from a handler, it
 * flattens the active exception into a number and a text.
 */
#include "platform/com/com_error.h"

namespace corvalin::com {

// Numbers missing from the switch, such as kDiskFull (61), get the default text. The view points
// at string literals, so callers may keep it.
std::string_view ErrorText(int32_t number) {
    switch (number) {
        case err::kInvalidProcedureCall:
            return "Invalid procedure call or argument";
        case err::kOverflow:
            return "Overflow";
        case err::kOutOfMemory:
            return "Out of memory";
        case err::kSubscriptOutOfRange:
            return "Subscript out of range";
        case err::kDivisionByZero:
            return "Division by zero";
        case err::kTypeMismatch:
            return "Type mismatch";
        case err::kUserInterrupt:
            return "User interrupt occurred";
        case err::kFileNotFound:
            return "File not found";
        case err::kFileAlreadyOpen:
            return "File already open";
        case err::kPermissionDenied:
            return "Permission denied";
        case err::kPathNotFound:
            return "Path not found";
        case err::kObjectNotSet:
            return "Object variable or With block variable not set";
        case err::kInvalidUseOfNull:
            return "Invalid use of Null";
        case err::kCannotCreateObject:
            return "ActiveX component can't create object";
        case err::kKeyAlreadyExists:
            return "This key is already associated with an element of this collection";
        default:
            return "Application-defined or object-defined error";
    }
}

ComError::ComError(int32_t number, std::string source, std::string description)
    : number(number), source(std::move(source)), description(std::move(description)) {
    // The parameter of the same name was moved from above, so the test must go through `this->` to
    // see the member.
    if (this->description.empty()) this->description = std::string(ErrorText(number));
}

const char* ComError::what() const noexcept {
    return description.c_str();
}

void RaiseError(int32_t number, std::string source, std::string description) {
    throw ComError(number, std::move(source), std::move(description));
}

void RaiseError(int32_t number, std::string source) {
    throw ComError(number, std::move(source), std::string(ErrorText(number)));
}

void CurrentError(int32_t& number, std::string& description) {
    constexpr int32_t kUnspecifiedFailure = int32_t(0x80004005);
    try {
        // A bare rethrow recovers the type of the active exception. With none being handled it
        // calls std::terminate, so call this only while a handler runs.
        throw;
    } catch (const ComError& e) {
        number = e.number;
        description = e.description;
    } catch (const std::exception& e) {
        number = kUnspecifiedFailure;
        description = e.what();
    } catch (...) {
        number = kUnspecifiedFailure;
        description = "Unknown error";
    }
}

}  // namespace corvalin::com
