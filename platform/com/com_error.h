#pragma once
// Errors that cross class boundaries. Every class of the system reports a failure as a
// ComError carrying the number, source and description its callers test; the numbers keep
// their historic values: object errors are vbObjectError + code, runtime errors are small
// positive numbers (see namespace err).
//
// Thread safety: plain value type.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace corvalin::com {

constexpr int32_t vbObjectError = int32_t(0x80040000);

// The number of a component-defined error: vbObjectError + code.
constexpr int32_t ObjectError(int32_t code) {
    return vbObjectError + code;
}

// Runtime error numbers the callers test.
namespace err {
constexpr int32_t kInvalidProcedureCall = 5;
constexpr int32_t kOverflow = 6;
constexpr int32_t kOutOfMemory = 7;
constexpr int32_t kSubscriptOutOfRange = 9;
constexpr int32_t kDivisionByZero = 11;
constexpr int32_t kTypeMismatch = 13;
// "User interrupt occurred": a wait that a stop of the thread's work ended (stop_question.h).
constexpr int32_t kUserInterrupt = 18;
constexpr int32_t kFileNotFound = 53;
constexpr int32_t kBadFileMode = 54;
constexpr int32_t kFileAlreadyOpen = 55;
constexpr int32_t kDiskFull = 61;
constexpr int32_t kPermissionDenied = 70;
constexpr int32_t kPathFileAccessError = 75;
constexpr int32_t kPathNotFound = 76;
constexpr int32_t kObjectNotSet = 91;
constexpr int32_t kInvalidUseOfNull = 94;
constexpr int32_t kCannotCreateObject = 429;
constexpr int32_t kObjectDoesNotSupport = 438;
constexpr int32_t kKeyAlreadyExists = 457;
}  // namespace err

// The standard text of a runtime error number ("Type mismatch" for 13), or
// "Application-defined or object-defined error" for numbers without one.
std::string_view ErrorText(int32_t number);

struct ComError : std::exception {
    int32_t number;
    std::string source;
    std::string description;

    ComError(int32_t number, std::string source, std::string description);
    // The description (empty descriptions give the standard text of the number).
    const char* what() const noexcept override;
};

[[noreturn]] void RaiseError(int32_t number, std::string source, std::string description);

// Raises a runtime error with its standard text, e.g. RaiseError(err::kTypeMismatch).
[[noreturn]] void RaiseError(int32_t number, std::string source = {});

// Inside a catch block: the number and description of the exception being handled. Any
// other exception than a ComError gives 0x80004005 (unspecified failure) and its text.
void CurrentError(int32_t& number, std::string& description);

}  // namespace corvalin::com
