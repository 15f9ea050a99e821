#pragma once
// Error numbers of the database layer. Failures reach callers as com::ComError with the
// numbers they test: the provider numbers (negative HRESULTs such as 0x80040E14) for
// failures the database reports, the small ADO and DAO numbers (3021, 3265, 3010, ...) for
// misuse of the objects. The description of a database failure is the driver's message.
#include <cstdint>
#include <string>

namespace corvalin::db {

namespace adErr {
// Failures reported by the database.
constexpr int32_t kGeneral = int32_t(0x80004005);      // connection refused, login, general
constexpr int32_t kSyntax = int32_t(0x80040E14);       // syntax error, object exists, bad column
constexpr int32_t kNoSuchTable = int32_t(0x80040E37);  // table or view does not exist
constexpr int32_t kTimeout = int32_t(0x80040E31);      // time-out, database locked
constexpr int32_t kIntegrity = int32_t(0x80040E2F);    // constraint violated
constexpr int32_t kConversion = int32_t(0x80040E21);   // value does not suit the field
constexpr int32_t kRowNotFound = int32_t(0x80040E38);  // row to update/delete has changed
constexpr int32_t kMissingParameters = int32_t(0x80040E10);  // fewer values than markers
constexpr int32_t kTransactionExists = int32_t(0x8004D013);
constexpr int32_t kNoTransaction = int32_t(0x8004D00E);
// Misuse of the objects (numbers as the callers see them).
constexpr int32_t kNoCurrentRecord = 3021;
constexpr int32_t kInTransaction = 3246;
constexpr int32_t kNotUpdatable = 3251;
constexpr int32_t kItemNotFound = 3265;
constexpr int32_t kObjectClosed = 3704;
constexpr int32_t kObjectOpen = 3705;
constexpr int32_t kProviderNotFound = 3706;
constexpr int32_t kConnectionClosed = 3709;
}  // namespace adErr

namespace daoErr {
constexpr int32_t kTableExists = 3010;
constexpr int32_t kDuplicateValues = 3022;
constexpr int32_t kReadOnly = 3027;
constexpr int32_t kInvalidPath = 3044;
constexpr int32_t kFileInUse = 3045;
constexpr int32_t kLocked = 3218;
constexpr int32_t kNoFields = 3264;
constexpr int32_t kFileNotFound = 3024;
constexpr int32_t kInvalidName = 3125;
constexpr int32_t kFieldExists = 3191;
constexpr int32_t kDatabaseExists = 3204;
constexpr int32_t kInvalidType = 3259;
constexpr int32_t kItemNotFound = 3265;
constexpr int32_t kIndexExists = 3284;
constexpr int32_t kUnrecognizedFormat = 3343;
constexpr int32_t kNameExists = 3367;
constexpr int32_t kObjectInvalid = 3420;
constexpr int32_t kGeneral = 3000;
}  // namespace daoErr

// Standard texts of the misuse errors.
inline constexpr const char* kNoCurrentRecordText =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
    "requires a current record.";
inline constexpr const char* kItemNotFoundText =
    "Item cannot be found in the collection corresponding to the requested name or ordinal.";
inline constexpr const char* kObjectClosedText =
    "Operation is not allowed when the object is closed.";
inline constexpr const char* kObjectOpenText = "Operation is not allowed when the object is open.";
inline constexpr const char* kConnectionClosedText =
    "The connection cannot be used to perform this operation. It is either closed or invalid in "
    "this context.";
inline constexpr const char* kNotUpdatableText =
    "Current Recordset does not support updating. This may be a limitation of the provider, or "
    "of the selected locktype.";
inline constexpr const char* kRowNotFoundText =
    "Row cannot be located for updating. Some values may have been changed since it was last "
    "read.";

}  // namespace corvalin::db
