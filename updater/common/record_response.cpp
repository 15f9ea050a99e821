/*
 * Turns the company's answer about a record into Status marks and error rows in the mirror.
 * ProcessResponse branches on the status code: an accepted record is marked under its own key, a
 * refused one yields error rows, with the errors of its lines standing in for a summary error
 * where the type has lines to look through. The deletions call EntityCollection::Delete and turn a
 * com::ComError into an error row and a false result, so callers test the result; other exception
 * types pass through.
 */
#include "updater/common/record_response.h"

#include <algorithm>

#include "platform/com/com_error.h"
#include "updater/common/accounting_record.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_collection.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"

namespace corvalin::updater {

namespace {

// Journal entries hold their lines under two fixed kinds, so ProcessResponse names those kinds
// itself instead of asking HasItemLines.
constexpr int32_t kJournalEntryType = 22;

bool HasItemLines(int32_t typeCode) {
    static constexpr int32_t kTypes[] = {29, 36, 38, 39, 40, 52};
    return std::find(std::begin(kTypes), std::end(kTypes), typeCode) != std::end(kTypes);
}

// Picks the key whose row gets the mark. An add sent under temporary key T1 that comes back with
// TxnID 5A is marked as 5A, so the mirror's row must carry the new key by then.
std::string OwnKey(const AccountingRecord& record, int32_t keyKind, std::string_view key) {
    std::string own = keyKind == KeyListID ? record.ListID() : record.TxnID();
    // A refused add has no key of the company's: the row's own key marks it.
    return own.empty() ? std::string(key) : own;
}

// Writes one row per error of each line, all under the record's `key`. It sets no Status, and
// writes nothing when no line holds an error.
void LogLineErrors(const AccountingRecord& record, const std::vector<std::string>& kinds,
                   std::string_view table, std::string_view key) {
    for (const std::string& kind : kinds) {
        for (const auto& line : record.Lines(kind)) {
            for (const RecordError& error : line->Errors()) {
                LogError(table, ErrorNumberText(error.number), error.field, error.description, key);
            }
        }
    }
}

}  // namespace

void ProcessResponse(const AccountingRecord& record, int32_t statusCode, std::string_view table,
                     std::string_view key, int32_t keyKind) {
    if (statusCode == 0) {
        SetRecordStatus(OwnKey(record, keyKind, key), table, keyKind, false);
        for (const RecordError& error : record.Errors()) {
            LogError(table, ErrorNumberText(error.number), error.field, error.description, key);
        }
        return;
    }
    const int32_t typeCode = record.TypeCode();
    const std::shared_ptr<DatabaseMaster>& master = UpdaterState().currentMaster;
    for (const RecordError& error : record.Errors()) {
        // Where the lines are logged, `continue` skips both the mark and the summary row. A type
        // that is neither a journal entry nor in HasItemLines falls through and gets the summary
        // logged like any other error.
        if (error.number == UpdaterErrorNumber(code::kLineErrors)) {
            if (typeCode == kJournalEntryType) {
                LogLineErrors(record, {"JournalDebitLine", "JournalCreditLine"}, table, key);
                continue;
            }
            if (HasItemLines(typeCode)) {
                LogLineErrors(record, record.LineKinds(), table, key);
                continue;
            }
        }
        // With no current master the mark is skipped, but the error row below is still written.
        if (master && master->SetStatusError()) {
            SetRecordStatus(OwnKey(record, keyKind, key), table, keyKind, true);
        }
        LogError(table, ErrorNumberText(error.number), error.field, error.description, key);
    }
}

namespace {

// The company's answer to a request naming a record it does not hold.
constexpr int32_t kObjectNotFound = 3120;

// The error row of a deletion the company refused: where it no longer holds the record, the
// row can never be sent, so the row says how to clear it (within the 200 characters an error
// row keeps).
void LogDeleteFailed(std::string_view table, const char* field, const com::ComError& e,
                     std::string_view key) {
    if (e.number == com::ObjectError(kObjectNotFound)) {
        LogDeletedRecordGone(table, field, key);
        return;
    }
    LogError(table, "3", field, e.description, key);
}

}  // namespace

// Uses number 3 like any other failed deletion, so only the text tells the two cases apart.
void LogDeletedRecordGone(std::string_view table, const char* field, std::string_view key) {
    LogError(table, "3", field,
             std::string("The company file no longer holds this record, so it cannot be "
                         "deleted. ") +
                 kClearRowText,
             key);
}

bool DeleteInCompany(EntityCollection& collection, std::string_view txnId, std::string_view table) {
    if (txnId.empty()) {
        LogError(table, "2", "TxnID", "No TxnId provided for delete.", "");
        return false;
    }
    try {
        collection.Delete(txnId);
    } catch (const com::ComError& e) {
        LogDeleteFailed(table, "TxnID", e, txnId);
        return false;
    }
    return true;
}

bool DeleteTransaction(EntityCollection& collection, std::string_view txnId,
                       std::string_view table) {
    if (!DeleteInCompany(collection, txnId, table)) return false;
    try {
        // The lines go only after the company has confirmed the deletion. In the other order a
        // refusal would leave a record the company still holds without its lines in the mirror.
        DeleteLineRows(txnId, table);
    } catch (const com::ComError& e) {
        LogError(table, "3", "TxnID", e.description, txnId);
    }
    // The company no longer holds the record, whatever happened to the line rows.
    return true;
}

bool DeleteListEntry(EntityCollection& collection, std::string_view listId,
                     std::string_view table) {
    if (listId.empty()) {
        LogError(table, "2", "ListId", "No ListId provided for delete.", "");
        return false;
    }
    try {
        // Nothing in the mirror is touched here, even on success: removing the entry's row is up
        // to the caller.
        collection.Delete(listId);
        return true;
    } catch (const com::ComError& e) {
        LogDeleteFailed(table, "ListId", e, listId);
        return false;
    }
}

}  // namespace corvalin::updater
