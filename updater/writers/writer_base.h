#pragma once
// The one update loop of the transaction writers: pending rows of a header table, one
// accounting record per row built from the row and its line rows, sent to the company
// file, the result recorded in the mirror. An entity writer gives its settings and field
// maps and overrides only the hooks in which it differs.
//
//   Update():  CheckConnections -> count -> open -> column check -> per row:
//     delete | (prepare -> ValidateDependancies -> AssignValues -> lines -> send)
//     -> key replacement, ProcessResponse | failure path -> events
//   then the read-back of the written records.
//
// Every add, modification and deletion first claims its row with an intent in the mirror
// (intent_table.h) and goes as a message set the company keeps the answer of; a row another
// run holds is left to it. The recovery (intent_recovery.h), before a task uses the mirror,
// asks the company about what ended runs left unsettled and, for a set it took, has the
// table's writer work the row again with the kept answer in place of a send (ReplayIntent),
// so the row ends exactly as if the answer had just arrived.
//
// Failures of a row become error rows (LogError) and never stop the run; an error raised
// outside the steps ends it with one "Critical" row. Runs on the caller's thread and uses
// that thread's updater state.
//
// The class's work sits in one unit per job: the row's sequence here (writer_base.cpp); the
// record built from the row in record_from_row.cpp (its maps and conversions in
// record_from_row.h); the claim, send and answer in write_cycle.cpp; the read-back of the
// written records and of those they changed besides in read_back.cpp; the recovery's hooks
// in intent_recovery.cpp.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "updater/common/entity_writer.h"
#include "updater/common/intent_table.h"
#include "updater/common/record_keys.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/updater_types.h"
#include "updater/writers/other_records.h"
#include "updater/writers/record_from_row.h"

namespace corvalin::db {
class Recordset;
}

namespace corvalin::updater {

class AccountingRecord;
class EntityCollection;

// What differs between the writers, as constants. Every member has the value most writers
// need, so a writer states only what differs, by name:
//
//   WriterSettings{.table = "bill", .entity = "Bill", .schemaId = 2,
//                  .traceFile = "UpdateBill.xml", .headerRefs = {...}}
//
// table, entity and traceFile have no default; a writer always names them.
struct WriterSettings {
    const char* table = nullptr;   // header table as marked and logged, lower case ("invoice")
    const char* entity = nullptr;  // record kind of the company ("Invoice")
    // Key column of the header table: KeyTxnID (transactions) or KeyListID (list entries,
    // which get the list cycle: 1315 for a blank ListID, the rename, DeleteListEntry,
    // ReplaceRecordKey and the line table's IDKEY).
    int32_t keyKind = KeyTxnID;
    // Lists: a blank Name fails the row with 1299.
    bool nameRequired = false;
    const char* lineTable = nullptr;  // line table ("InvoiceLineDetail"); null: no lines
    const char* lineKind = nullptr;   // line kind of the record ("InvoiceLine")
    const char* lineLabel = nullptr;  // line table in error rows; null: lineTable
    const char* lineRefStep = "ValidateItemChildDependencies";  // line references step
    int32_t selection = QueryUpdatesAndAdds;                    // qrQueryType of Update
    bool updateAllowed = true;
    bool deletesAllowed = false;
    const char* addVersion = nullptr;  // minimum version to add, checked on every row
    const char* modVersion = nullptr;  // minimum version to modify
    bool checkEditSequence = true;     // compare EditSequence before a modification
    int32_t schemaId = 0;              // CheckTableSchema id; 0: no column check
    const char* traceFile = nullptr;   // trace file name in DebugPath
    int32_t refreshKind = RefreshTxn;  // RefreshUpdatedRecords kind
    // Lists: the owner type whose custom-field definitions CustomField1.. fill after the
    // header fields (SetListCustomFields: 14 customers, 20 vendors, 26 employees, 45 items);
    // 0: none.
    int32_t customFieldOwner = 0;
    std::vector<RefRule> headerRefs = {};
    std::vector<FieldRule> headerFields = {};
    std::vector<RefRule> lineRefs = {};
    std::vector<FieldRule> lineFields = {};

    // The line table as error rows name it.
    const char* LineLabel() const { return lineLabel != nullptr ? lineLabel : lineTable; }
};

class WriterBase : public EntityWriter {
  public:
    explicit WriterBase(WriterSettings settings);
    ~WriterBase() override;

    bool UpdateAllowed() const override { return settings_.updateAllowed; }
    bool DeletesAllowed() const override { return settings_.deletesAllowed; }
    int32_t Update() override;
    int32_t QueryNewRecords(int32_t queryType) override;

    const WriterSettings& Settings() const { return settings_; }
    EntityWriter* WriterOfTable(std::string_view table) override;

    // --- The recovery's hooks (intent_recovery.h). ---
    // Starts the recovery's work on this writer: nothing read back yet.
    void BeginRecovery();
    // Works the row again with the company's kept answer to the intent's message set in
    // place of a send: re-key, marks, links, exactly as after the send. False when a step
    // failed before the answer could be taken (its error row written).
    bool ReplayIntent(db::Recordset& rows, const Intent& intent, const std::string& answer);
    // A key the company gave, kept by an earlier build: put in place of the row's key with
    // the row's mark, in one mirror transaction.
    void ApplyKeptKey(const Intent& intent);
    // A list entry's modification the company took (`answer`, its kept answer to the intent)
    // whose row the user changed again before the mirror had the answer: the entries below it
    // follow the answer, as its mirror transaction would have had them, and are read back.
    void FollowEntriesBelow(const Intent& intent, const std::string& answer);
    // A change the company took (an add, modification or deletion whose answer the recovery
    // settles, or a record waiting for its read-back): the records of other tables its intent
    // keeps (KeepOthers) are read back with its record, under `key` (an add's company key;
    // empty: the intent's), as the run that sent it would have.
    void ReadBackKeptWith(const Intent& intent, const std::string& key = "");
    // A record the recovery settled, to be read back; its intent is closed once it is.
    void ReadBackLater(const std::string& key, const std::string& messageSet);
    // The line rows of a record the company deleted, or of a pending add whose record a load
    // brought under the company's key: every line table of the kind; raises a failure.
    virtual void DeleteRecordLineRows(const std::string& key);
    // Reads back the records the recovery settled, as an update does at its end (ReadBack).
    // Answers the number of rows whose user's change could not be put back (an error row
    // each).
    int32_t ReadBackRecovered();
    // The references of a map into the record (`currentPrefix`, when given, names the one
    // being resolved for the step's error row); on a modification a reference the row
    // empties is emptied. `parent`: the modified record whose new line `record` is, for a
    // line without an id of its own (an assembly's component, a price level's item): the
    // reference a company's line of the kind held to the row's entry is its held reference.
    static void ApplyRefs(db::Recordset& rs, AccountingRecord& record,
                          const std::vector<RefRule>& refs, std::string* currentPrefix,
                          const AccountingRecord* parent = nullptr);
    // What the record names under a reference element before the row changes it, for the
    // reference routines to tell which of a row's two columns the user changed: nothing for
    // a record being added.
    static HeldRef HeldReference(const AccountingRecord& record, const std::string& element);
    // The fields of a map into the record, each through its conversion.
    static void ApplyFields(db::Recordset& rs, AccountingRecord& record,
                            const std::vector<FieldRule>& fields);
    // Reads the fields of a map that this row does not send, as ApplyFields would, so that
    // no value the row holds goes unchecked: a value that cannot be sent as the column holds
    // it raises all the same.
    static void CheckFields(db::Recordset& rs, const std::vector<FieldRule>& fields);
    // A table's fields into the record when it applies to the row, else only checked.
    static void ApplyTable(db::Recordset& rs, AccountingRecord& record, const FieldTable& table);
    // A line a modification adds that names a transaction to link (LinkedTxnID): the company's
    // modification takes no link on a line, so the row fails naming the column.
    static void RefuseLinkOnAddedLine(db::Recordset& lines, const AccountingRecord& line);
    // A new invoice that links whole orders or estimates at the header takes no link on its
    // lines: a line that gives one fails naming the column.
    static void RefuseLineLinkBesideHeaderLinks(db::Recordset& lines);
    // Every mirror table the writer sends values from, with the maps its steps read: by
    // default the header table and the line table of the settings.
    virtual std::vector<FieldTable> FieldTables() const;
    // Whether the last Update ended before its rows were all worked: no connection, a
    // missing column, a cancel or an error that ended the run.
    bool RunStopped() const { return stopped_; }

  protected:
    // The row being processed.
    struct RowContext {
        db::Recordset* rows = nullptr;
        // The row's key: TxnID, or ListID for a list writer.
        std::string txnId;
        bool modify = false;
        bool success = false;
        // Lines may be missing (an invoice that links sales orders).
        bool linesOptional = false;
        std::shared_ptr<AccountingRecord> record;
        // The row as read afresh when it was claimed.
        std::shared_ptr<db::Recordset> claimed;
    };

    // --- Hooks; each step returns false when the row failed (its error row written). ---
    // Before the record is made; the statement charge requires its key here.
    virtual bool BeforePrepare(RowContext& row);
    // The record: fetched for a modification (version, 535, edit sequence, lines emptied),
    // new for an addition.
    virtual bool Prepare(RowContext& row);
    // Header references: the TxnID check (302), then the reference map.
    virtual bool ValidateDependancies(RowContext& row);
    // Header fields from the field map.
    virtual bool AssignValues(RowContext& row);
    virtual bool ValidateLineDependencies(RowContext& row, db::Recordset& lines,
                                          AccountingRecord& line);
    virtual bool AssignLineValues(RowContext& row, db::Recordset& lines, AccountingRecord& line);
    // After a successful commit: the company's key replaces the row's (transactions:
    // ReplaceTxnKey; lists: ReplaceRecordKey, then IDKEY of the line table when there is one).
    virtual void ReplaceKey(const std::string& oldKey, const std::string& newKey);
    // Lists: the row's Name, when not null, names a new record; on a modification, when it
    // differs (case counts) from the record's name, it renames the record before the
    // commit, and a name another entry of the list holds raises updater error 0 ("Name
    // already exisits in QuickBooks", source "Rename"). Called by AssignValues.
    void ApplyName(RowContext& row);
    // The failure path of a row; by default MarkRecordError.
    virtual void OnRowFailed(RowContext& row);
    // The 1309 row of a header without lines.
    virtual void LogNoLines(const RowContext& row);
    // The row of a modification of a record kind the company cannot modify (there is no
    // BillPaymentCreditCardModRq): error 306, field "Status"; nothing is sent.
    virtual void LogCannotModify(const RowContext& row);
    // The row of a modification the company does not know: 535 for transactions, 537
    // ("ListID") for lists.
    virtual void LogNotFound(const RowContext& row);
    // The 535 row in the form that names the TxnID in its text, with an empty key.
    void LogNotFoundNamingKey(const RowContext& row);
    // A row whose status is "DELETE" (writers that delete): the record goes in the company
    // (DeleteInCompany, or DeleteListEntry for lists), then, in one mirror transaction, the
    // row and its line rows from the mirror and its intent on to the read-back or closed. A
    // failure of that transaction is raised and leaves the intent for the next task, which
    // finishes the deletion. A deletion the company refuses keeps the row and its lines,
    // marked "ERROR" (the refusal's error row is written). What the record paid
    // (ChangedBesides) is read back after it, its intent open until then. True when the row
    // succeeded.
    virtual bool HandleDelete(RowContext& row);
    // The mirror's part of a deletion the company took: the row and its line rows go, and
    // the intent moves on to the read-back or closes, in one mirror transaction. A failure of
    // that transaction is raised (the run stops) and keeps the intent, so that the next task
    // finishes the deletion. False: a deleted row is reported as not written.
    bool FinishDeletion(RowContext& row);
    // Lists: 1315 for a blank ListID (empty key), 1299 for a Name blank after trimming
    // where required;
    // false when the row failed.
    bool CheckListRow(const RowContext& row);
    // The 302 check of a blank TxnID; false when it failed.
    bool RequireTxnId(const RowContext& row);
    // A row to change or delete whose key another row of its table (or of a table sharing
    // its line table) holds too: the change would take that row's lines with it, and the
    // mark and the read-back would replace that row. Logs its error row and answers true.
    bool KeyHeldTwice(const RowContext& row);

    // --- Helpers for the hooks. ---
    // Rate, or RatePercent in its place when that column holds a number.
    static void ApplyRate(db::Recordset& rs, AccountingRecord& line);
    // MarkupRatePercent when it holds a non-zero number or is the only one given, else
    // MarkupRate when given.
    static void ApplyMarkup(db::Recordset& rs, AccountingRecord& line);
    // SerialNumber, or LotNumber when no serial number is given.
    static void ApplySerialOrLot(db::Recordset& rs, AccountingRecord& line);
    // The billable status, or the one the IsBillable and IsBilled flags tell when its
    // column is Null.
    static void ApplyBillableFlags(db::Recordset& rs, AccountingRecord& record);
    // The line a line row fills: on a modification the record's line of the row's TxnLineID
    // when the company holds one (that line is modified, and what the row empties is
    // emptied), otherwise a new line of the kind.
    static std::shared_ptr<AccountingRecord> RowLine(const RowContext& row, db::Recordset& lines,
                                                     const char* kind);
    // The company's qbXML version.
    static double CompanyVersion();
    // Whether the company's add (or modify) request of the entity takes the element
    // ("Memo", "Rate"): the published definitions mark some as not taken by the desktop
    // editions, others by the online one.
    static bool RequestTakes(const std::string& entity, bool modify, const std::string& element);
    // Update answers the error count as it stood before the read-back of the written rows.
    void CountErrorsBeforeRefresh() { countBeforeRefresh_ = true; }
    // The collection this run sends through.
    EntityCollection& Collection() { return *collection_; }
    // True while the recovery works a row again with the answer the company kept for it:
    // nothing is sent, and the checks against the company's current record (which already
    // holds the change) are left out.
    bool Replaying() const { return replaying_; }

    // The prefix the references step was resolving (for the step's error row).
    std::string currentPrefix_;

    // Runs one step under its error handler: an error raised inside becomes one error row
    // (field: the error's source for an unresolved value, else the step's name) and false.
    bool RunStep(const char* field, const std::string& table, const std::string& key,
                 const std::function<bool()>& step, bool prefixInField = false);
    // Whether the writer sends a new record's link rows (linkedtxndetail): invoices, bills and
    // item receipts. Another writer's new record fails when rows link it, not sent without them;
    // on a modification every writer keyed by TxnID checks its link rows as below.
    virtual bool ReadsLinkRows() const { return false; }
    bool RefuseUnreadLinkRows(RowContext& row);
    // On a modification, a link row (linkedtxndetail) naming a transaction the company's record
    // does not link is the user's new link, or one the company dropped since the load: no
    // modification carries a link, and the read-back would delete the row, so the record fails
    // naming TxnID. `kinds` are the kinds the writer links when it adds a record (`addedAs`
    // names that record), for the message. Rows the company's record links (as the load stored
    // them) pass. False when the row failed.
    bool RefuseNewLinkRows(RowContext& row, const std::vector<std::string>& kinds,
                           const std::string& addedAs);
    // The line rows into the record; false when the row failed.
    virtual bool BuildLines(RowContext& row);
    // On a modification, the rows of `lineTable` inside the record's line groups (their
    // GroupIDKEY the group's TxnLineID): each changes its line in its group by the line's id,
    // `fill` taking the row's values as it takes those of the record's own lines. Groups none of
    // whose lines changed are the company's and go unsent; otherwise every group goes by its
    // id, so none is dropped, with the lines of the changed ones. A row without a line of its
    // group (no TxnLineID, or one the group does not hold) is a new line of the group where the
    // company's modification takes one; a row naming no group of the record, a new line the
    // modification cannot carry, and a group whose every row was removed fail the row.
    bool BuildGroupLines(RowContext& row, const char* lineTable, const std::string& lineKind,
                         const std::string& groupKind,
                         const std::function<bool(db::Recordset&, AccountingRecord&)>& fill);
    // Whether the company's record a modification changes holds line groups of the kind: its
    // own lines may then be none.
    bool HoldsLineGroups(const RowContext& row, const std::string& groupKind) const;
    // Whether a row that is not a deletion modifies (by default: any status but "ADD").
    virtual bool IsModification(const std::string& status) const;
    // The records of other tables the write of `key` changes in the company besides its own,
    // as the mirror holds its record: before the send (what it may release) and just read back
    // (what it links or pays now), read back in the same mirror transaction as the record. By
    // default, for a transaction, those its link rows name (the orders an invoice or bill
    // links, the documents linking an order, the payments applied to a document).
    virtual std::vector<OtherRecord> ChangedBesides(const std::string& key) const;
    // Whether a deletion takes what it releases from the company's record rather than the
    // mirror's rows: true for a payment, whose applied rows the user may have edited since the
    // load. Reading the company's record over the mirror's rows takes their locks before the
    // deletion is sent, so kinds whose rows name nothing the user edits go by the rows.
    virtual bool ReleasesByCompanysRecord() const { return false; }
    // A record the write of the row `key` changes in the company and its record may no longer
    // name once written (a bill a payment stops paying, the invoices of a deleted payment):
    // read back with the row's record, or at the run's read-back when nothing of the row is.
    void ReadBackWith(const std::string& key, OtherRecord other);

  private:
    // Rows whose mark the writer never acts on (a deletion of a kind it does not delete, a
    // modification of one it only adds): an error row each and the error mark; nothing is
    // sent.
    void RefuseMarksNotActedOn();
    void Send(RowContext& row);
    // The company's key replaces the row's and `mark` sets the row's Status, in one mirror
    // transaction, which moves the row's intent on to its read-back keeping `sent`.
    void CommitKeyAndMark(const std::string& oldKey, const std::string& newKey,
                          const std::string& sent, const std::function<void()>& mark);
    // Claims the row with its intent and reads it afresh (row.rows then points to the fresh
    // row), naming the next write's message set. False, with nothing logged, when another run
    // holds the row or it no longer waits as it was selected (done by another run, changed
    // since): it is left for that run, or the next. Raises when the intent cannot be kept.
    bool Claim(RowContext& row, Intent::Kind kind);
    // The row's intent is done without a read-back: the company refused it, it was deleted,
    // or nothing was sent.
    void CloseIntent();
    // Reads back the written records, each closing its intents in the mirror transaction
    // that reads it; what a stop or a failure leaves unread keeps its intents, and the log
    // says the next task reads it back. A row the user marked again before its record was
    // read back gets the company's record with the user's change on top (ReadBackRecord).
    // Answers the number of rows whose change could not be put back.
    int32_t ReadBack();
    // One record's read-back (`read`), in a mirror transaction of its own that closes its
    // intents once it is read. A row marked again: the user's change, told from what was
    // sent (record_values.h), goes back on top with the user's mark; where it cannot be
    // told, or the company changed the record since the update wrote it, the row keeps the
    // company's record, gets an error row and the error mark, and `failed` counts it. A
    // row marked again that no intent of this run stands for is left as it is.
    ReadBackResult ReadBackRecord(const std::string& key,
                                  const std::function<ReadBackResult()>& read, int32_t& failed);
    // The mirror tables of the record's lines and details among the writer's field tables.
    std::vector<std::string> SentDetailTables(const std::vector<FieldTable>& fields) const;
    // Reads nothing back (`why`, logged): the intents of the written records stay open, for
    // the next task to read them back.
    void LeaveReadBack(const std::string& why);
    void ProcessRow(db::Recordset& rows, int32_t& done, int32_t total, bool& cancelled);
    // The row's add, modification or deletion, up to its marks.
    void WorkRow(RowContext& row, Intent::Kind kind);
    std::string currentKey_;
    bool countBeforeRefresh_ = false;
    bool stopped_ = false;
    bool replaying_ = false;
    // The intent of the row in hand, and those waiting for the read-back by key.
    std::optional<Intent> intent_;
    std::map<std::string, std::vector<std::string>> readBackSets_;
    // Entries below list entries this run renamed or moved: their rows followed the answers,
    // and the read-back reads them again.
    std::set<std::string> subEntryKeys_;
    // Records of other tables to read back with the written records, by the row's key. Those
    // known before the send go with the row's intent (KeepOthersWith), each with what it
    // held before (NoteBefore), for a recovery and for a row of one the user marked.
    std::map<std::string, std::vector<OtherRecord>> othersWith_;
    void KeepOthersWith(const std::string& key);
    // Reads back what the write of `key` changed besides its record (ChangedBesides and
    // ReadBackWith), in the caller's mirror transaction.
    void ReadBackOthersOf(const std::string& key);

    WriterSettings settings_;
    std::unique_ptr<EntityCollection> collection_;
    ProcessedKeys processedKeys_;
    KeyHolders keyHolders_;
};

}  // namespace corvalin::updater
