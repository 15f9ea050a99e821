#pragma once
// What happens to the mirror after the company answered: the row's Status mark and the
// error rows of a refused record, and deletions in the company file.
#include <cstdint>
#include <string_view>

namespace corvalin::updater {

class AccountingRecord;
class EntityCollection;

// Status 0 (accepted): marks the header row of the record's key as the company returned
// it (TxnID, or ListID for KeyListID) with SetRecordStatus; errors the company still
// reported for an accepted record (a refused custom field) are logged without changing
// the mark. Any other status: for every error of the record, one error row (its number as
// decimal text, its field, its description, `key`), where error 1011 of a journal entry
// (type 22) or of a transaction with item lines (29, 36, 38, 39, 40, 52) stands for the
// errors of its lines, which are logged in its place; for other errors the row is marked
// "ERROR" first while the current DatabaseMaster's SetStatusError is on.
void ProcessResponse(const AccountingRecord& record, int32_t statusCode, std::string_view table,
                     std::string_view key, int32_t keyKind);

// What clears a row whose record the company file no longer holds: the row can never be
// sent. Follows the cause in the error row, within the 200 characters the row keeps.
inline constexpr const char* kClearRowText =
    "Clear the row: delete it from the table, or empty its Status and populate the table.";

// The error row of a deletion of a record the company file no longer holds.
void LogDeletedRecordGone(std::string_view table, const char* field, std::string_view key);

// Deletes a transaction in the company file and then its line rows in the mirror. An empty
// TxnID logs error "2" ("No TxnId provided for delete."); a failure logs error "3" with
// the failure's description and, as key, its source. True when the company deleted it.
bool DeleteTransaction(EntityCollection& collection, std::string_view txnId,
                       std::string_view table);
// The same in the company file alone: the caller removes the mirror's rows, with the rest of
// its bookkeeping, in one transaction. True when the company deleted it.
bool DeleteInCompany(EntityCollection& collection, std::string_view txnId, std::string_view table);

// Deletes a list entry in the company file. An empty ListID logs error "2" ("No ListId
// provided for delete."); a failure logs error "3". True when the company deleted it, so a
// writer keeps the mirror row of an entry that is still in the company.
bool DeleteListEntry(EntityCollection& collection, std::string_view listId, std::string_view table);

}  // namespace corvalin::updater
