#pragma once
// The updater's public enumerations and the pending-row protocol's texts.
#include <cstdint>

namespace corvalin::updater {

// Row selections by Status.
enum qrQueryType : int32_t {
    QueryUpdatesAndAdds = 1,         // "ADD", "UPDATE", "UPDATEHO"
    QueryAdds = 2,                   // "ADD"
    QueryUpdates = 3,                // "UPDATE", "UPDATEHO"
    QueryOnlyAllowed = 4,            // as 1
    QueryUpdatesAddsAndDeletes = 5,  // "ADD", "UPDATE", "UPDATEHO", "DELETE"
    QueryAddAndDeletes = 6,          // "ADD", "DELETE"
    QueryDeletes = 7,                // "DELETE"
};

// The operation a version check is made for.
enum qrFunctionType : int32_t {
    IsAdding = 4,
    IsUpdating = 5,
};

// The key column of a header table: ListID for list entries, TxnID for transactions.
// The routines take any value other than KeyListID as a transaction.
enum KeyKind : int32_t {
    KeyTxnID = 0,
    KeyListID = 1,
};

// What RefreshUpdatedRecords re-reads: by TxnID or ListID, with or without custom fields.
enum RefreshKind : int32_t {
    RefreshTxn = 0,
    RefreshList = 1,
    RefreshTxnWithoutCustomFields = 2,
    RefreshListAgain = 3,
};

// Status texts of the pending-row protocol.
inline constexpr const char* kStatusAdd = "ADD";
inline constexpr const char* kStatusUpdate = "UPDATE";
inline constexpr const char* kStatusUpdateHeaderOnly = "UPDATEHO";
inline constexpr const char* kStatusDelete = "DELETE";
inline constexpr const char* kStatusDownloaded = "DOWNLOADED";
inline constexpr const char* kStatusError = "ERROR";

}  // namespace corvalin::updater
