#pragma once
// The company's records of one entity, as the writers reach them: make a new record,
// fetch one by key, commit a record (add or modify), delete one, and read one again into
// the mirror database.
//
//   EntityCollection invoices("Invoice");     // through the thread's shared connection
//   auto row = invoices.GetByKey(txnId);      // null when the company has none
//   int32_t status = invoices.Commit(*record);
//
// Requests are qbXML messages written in the published element order of the company's
// edition and sent through the company-file connection (so its trace file, when set, holds
// them). One thread, like the connection.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "updater/common/accounting_record.h"

namespace corvalin::accounting {
class QBConnection;
}

namespace corvalin::updater {

// Source of the collection's own errors.
inline constexpr const char* kCollectionSource = "EntityCollection";

class EntityCollection {
  public:
    // `entity` is the qbXML object name ("Invoice", "ItemService"). The thread's shared
    // connection when `connection` is null.
    explicit EntityCollection(std::string entity,
                              std::shared_ptr<accounting::QBConnection> connection = nullptr);

    const std::string& Entity() const { return entity_; }
    // True for transactions (keyed by TxnID), false for lists (ListID).
    bool IsTxn() const;
    const std::shared_ptr<accounting::QBConnection>& Connection() const { return connection_; }

    // Whether fetches and read-backs ask for the public custom fields. Default false.
    bool IncludeDataExtensions() const { return includeDataExtensions_; }
    void SetIncludeDataExtensions(bool value) { includeDataExtensions_ = value; }

    // Forgets what the collection holds for a row; the collection keeps no state between
    // requests, so both are cheap and may be called before every row.
    void Clear() {}
    void Reset() {}

    // Whether the company's edition has a modify request for the entity (there is no
    // BillPaymentCreditCardModRq): a writer logs an error row instead of sending one.
    bool CanModify() const;

    // A new, empty record of the entity (committed as an add).
    std::shared_ptr<AccountingRecord> NewRecord() const;

    // The company's record with that TxnID or ListID (lines included), or null when the
    // company holds none. Other failures raise ComError.
    std::shared_ptr<AccountingRecord> GetByKey(std::string_view key) const;
    // The TxnIDs of the transactions the company's transaction `key` links (its LinkedTxn, read
    // with its linked transactions); none when the company holds no such record.
    std::vector<std::string> LinkedTxnIds(std::string_view key) const;
    // Lists: the entry of that full name, or null.
    std::shared_ptr<AccountingRecord> GetByFullName(std::string_view fullName) const;

    // Sends the record as an add (a new record) or a modification (key and EditSequence
    // from the record; lines without a TxnLineID go as new lines; a text value emptied since
    // the record was read goes as an empty element, which clears it in the company). Returns the
    // company's status code: 0 when accepted. Accepted: the record becomes the record as answered
    // (the company's key, EditSequence, line ids); the changed custom fields of the record
    // and of its lines are then stored, and a custom field the company refuses is added to
    // Errors() while the status stays 0. Refused: Errors() holds the company's error (vbObjectError
    // + status code, the request's name, its message), and so does a request that is never
    // sent (a value whose element the request does not have: error 5) or that the company
    // refuses as malformed (the processor's parse error): the answer is that error's number.
    // Other failures of the connection are raised.
    int32_t Commit(AccountingRecord& record) const;

    // Deletes the record of that key. A refusal raises ComError (vbObjectError + status
    // code, source "QuickBooks", the company's message).
    void Delete(std::string_view key) const;

    // Reads the record of that key and stores it in the mirror database through the
    // connection's database writer (its DBConnection and WriteMode, which the caller set).
    // Nothing is stored when the company holds no such record. With `includeLines`, the
    // record comes with every part its query offers, as a load of the mirror asks for it:
    // its lines and its links to other transactions, whose rows the write replaces.
    enum class ReadOutcome {
        Stored,    // the company's record is in the mirror
        NoRecord,  // the company holds no record of that key
        Cancelled  // the write's progress question answered "cancel": nothing was stored
    };
    ReadOutcome ReadIntoDatabase(std::string_view key, bool includeLines) const;

    // The request message of a commit, for tests and traces.
    std::string CommitRequestText(const AccountingRecord& record) const;

    // --- Message sets (the company keeps the answer of a set named by an id). ---
    // The next Commit or Delete, and only it, goes as the message set `id` (letters, digits
    // and "-"). With `keptAnswer`, the company's kept answer to that set, it is not sent at
    // all: that answer is taken exactly as if it had just arrived.
    void SetNextMessageSet(std::string id, std::optional<std::string> keptAnswer = std::nullopt);
    // Whether the message set named for the next write is still waiting for it (no write
    // was made since), and whether a kept answer is.
    bool NextWriteWaiting() const { return !next_.id.empty(); }
    bool KeptAnswerWaiting() const { return next_.keptAnswer.has_value(); }
    void ClearNextMessageSet() { next_ = NextWrite{}; }
    // Whether the last Commit or Delete got the company's answer (sent or kept); false when
    // it raised before an answer arrived, so the company may or may not have taken it.
    bool WriteAnswered() const { return answered_; }
    // What the company did with the message set `id` of this connection's application.
    struct KeptSet {
        enum State {
            NotCommitted,      // never taken: nothing of it is in the company
            Committed,         // taken; `answer` is its response
            CommittedNotKept,  // taken, but the company no longer keeps its response
        } state = NotCommitted;
        std::string answer;
    };
    // Asks the company; an answer that says none of these raises ComError.
    KeptSet AskMessageSet(std::string_view id) const;

  private:
    struct NextWrite {
        std::string id;
        std::optional<std::string> keptAnswer;
    };
    // The message of the next write, sent (named by its message set) or kept; the write
    // counts as answered once this returns.
    std::string Exchange(const std::string& request, const NextWrite& next) const;
    NextWrite TakeNextWrite() const;

    std::string QueryText(const char* keyElement, std::string_view value, bool includeLines,
                          bool includeLinks = false) const;
    // Stores the changed custom fields of `owner` (the record or one of its lines); errors
    // go to the record's Errors().
    void StoreCustomFields(AccountingRecord& record, AccountingRecord& owner,
                           const std::string& txnLineId) const;

    std::string entity_;
    std::shared_ptr<accounting::QBConnection> connection_;
    bool includeDataExtensions_ = false;
    // The next write's message set: one-shot state of the writes, which are const.
    mutable NextWrite next_;
    mutable bool answered_ = false;
};

// Test hook, called in test builds only (CORVALIN_TEST_HOOKS; a release program takes no
// behaviour from it, nor carries the variables' names): `variable` set to "<n>:<file>" makes the
// n-th pass of this process at that point make <file>, then sleep until it is killed (ten minutes
// at most). The kill tests stop a runner so in the gaps where a killed run must neither lose nor
// double a record: CORVALIN_TEST_PAUSE_AFTER_COMMIT once the company has answered a message set
// (its changes and its kept answer committed), before the mirror hears of it;
// CORVALIN_TEST_PAUSE_AFTER_REKEY once the mirror holds the answer and its intent waits for
// the read-back; CORVALIN_TEST_PAUSE_BEFORE_READBACK before a writer reads its records back.
void PauseForKillTests(const char* variable);

}  // namespace corvalin::updater
