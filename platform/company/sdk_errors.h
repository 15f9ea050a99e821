#pragma once
// Error numbers of the request processor, with the values the SDK's callers test.
//
// These are failures of a call (open, session, a document that cannot be read), raised as
// com::ComError with source "RequestProcessor". Failures of one request inside a document
// are not errors: they come back as qbXML status codes in the response (status_codes.h).
#include <cstdint>
#include <string>

namespace corvalin::company {

inline constexpr const char* kProcessorSource = "RequestProcessor";

namespace sdk {
// The request document is not well-formed qbXML or breaks the published definitions.
inline constexpr int32_t kParseError = int32_t(0x80040400);
// Something failed inside the processor (the store could not be read or written).
inline constexpr int32_t kUnexpectedError = int32_t(0x80040402);
// The company file is missing, unreadable or not a company store.
inline constexpr int32_t kCouldNotOpenCompany = int32_t(0x80040403);
// OpenConnection was not called (or CloseConnection was) before a session call.
inline constexpr int32_t kNoConnection = int32_t(0x80040408);
// BeginSession while a connection already has a different company open is allowed; this
// one is for a second OpenConnection without CloseConnection.
inline constexpr int32_t kConnectionAlreadyOpen = int32_t(0x8004040A);
// The ticket does not name an open session of this processor.
inline constexpr int32_t kInvalidTicket = int32_t(0x8004040D);
// The company is open in another mode (single user against anything else).
inline constexpr int32_t kModeMismatch = int32_t(0x80040410);
// An empty company path while no company is open in this process.
inline constexpr int32_t kNoCompanyOpen = int32_t(0x80040416);
// The qbXML version named by the request is above what the company supports.
inline constexpr int32_t kUnsupportedVersion = int32_t(0x80040427);
// An argument of the call itself is invalid (empty application name, unknown mode).
inline constexpr int32_t kInvalidArgument = int32_t(0x80070057);
}  // namespace sdk

// Throws com::ComError(number, kProcessorSource, description).
[[noreturn]] void RaiseSdkError(int32_t number, std::string description);

}  // namespace corvalin::company
