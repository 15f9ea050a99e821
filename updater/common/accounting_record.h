#pragma once
// One accounting record as the writers build it and the company file answers it: a qbXML
// record of one entity ("Invoice", "Customer") held as values by element path, with line
// lists, public custom fields and, after a commit, the errors the company reported.
//
//   auto invoice = invoices.NewRecord();
//   invoice->SetValue("CustomerRef/FullName", "Abercrombie, Kristy");
//   auto line = invoice->AddLine("InvoiceLine");
//   line->SetValue("ItemRef/FullName", "Hours");
//   invoices.Commit(*invoice);          // EntityCollection: add or modify
//
// Paths name elements below the record with "/" ("BillAddress/City"). A line kind is the
// request aggregate's name without "Add"/"Mod" (and the response record's without "Ret"):
// "InvoiceLine", "ItemLine", "ExpenseLine", "JournalDebitLine". Element order is not kept
// here: the request is written in the published order of the qbXML definitions.
//
// Plain value object of one thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pugi {
class xml_node;
}

namespace corvalin::updater {

// One error the company file reported for a record or one of its lines.
struct RecordError {
    int32_t number = 0;
    std::string field;
    std::string description;
};

class AccountingRecord {
  public:
    explicit AccountingRecord(std::string entity);

    // The qbXML object name ("Invoice"), or the line kind for a line ("InvoiceLine").
    const std::string& Entity() const { return entity_; }

    // A record made by NewRecord, not yet accepted by the company file: committed as an add.
    bool IsNew() const { return isNew_; }
    void SetNew(bool isNew) { isNew_ = isNew; }

    void SetValue(std::string_view path, std::string value);
    // One more value at `path`, for an element that repeats ("LinkToTxnID").
    void AddValue(std::string_view path, std::string value);
    // Every value at `path`, in the order set.
    std::vector<std::string> ValuesAt(std::string_view path) const;
    // The value at `path`; empty when none is set.
    std::string Value(std::string_view path) const;
    bool HasValue(std::string_view path) const;
    void RemoveValue(std::string_view path);
    // True when some value is set at `path` or below it.
    bool HasValuesUnder(std::string_view path) const;
    // Values set since the record was read from the company (all of a new record's): what
    // a modification sends besides the keys.
    bool IsChanged(std::string_view path) const;
    // The value at `path` as the company gave it when the record was read, whatever was set
    // or removed since; the empty text for a new record or line and for a path it did not hold.
    std::string ReadValue(std::string_view path) const;
    // The value at `path` back as the company gave it when the record was read, no longer
    // changed: a modification does not send it.
    void Revert(std::string_view path);
    bool HasChangesUnder(std::string_view path) const;
    // Every value, in the order first set.
    const std::vector<std::pair<std::string, std::string>>& Values() const { return values_; }

    // Lines of one kind, in order. A new line of the kind; or, with the TxnLineID of a line
    // of the company that ClearLines took off the record, that line back, as the company holds
    // it: a modification then changes that line (by its id) rather than adding it again, and
    // sends what was changed or emptied on it since.
    std::shared_ptr<AccountingRecord> AddLine(std::string_view kind,
                                              std::string_view txnLineId = {});
    // A line of the kind that is a company's line as read (`line`, of another kind: a journal
    // entry's JournalDebitLine becomes a JournalLine of its modification), nothing changed on
    // it yet.
    std::shared_ptr<AccountingRecord> AddLineFrom(std::string_view kind,
                                                  const AccountingRecord& line);
    const std::vector<std::shared_ptr<AccountingRecord>>& Lines(std::string_view kind) const;
    // The line of the kind with that TxnLineID as the company gave it, also one ClearLines took
    // off and no AddLine took back; null when the record held none.
    const AccountingRecord* ReadLine(std::string_view kind, std::string_view txnLineId) const;
    // Every line of the kind the company gave when the record was read, also those ClearLines
    // took off: none for a new record.
    std::vector<const AccountingRecord*> LinesAsRead(std::string_view kind) const;
    // Empties the kind: a modification sends exactly the lines added afterwards. The lines
    // read from the company are kept aside for AddLine.
    void ClearLines(std::string_view kind);
    // The kind back as the company gave it when the record was read: the lines added since
    // are dropped, what was set on its lines since is undone, and a modification sends
    // nothing of the kind. For lines without an id (a
    // payment's bills) built from rows that turn out to hold the company's own.
    void KeepLinesAsRead(std::string_view kind);
    // Whether the kind holds exactly the company's lines as read, in their order, each
    // holding the values it was read with: sending it would change nothing.
    bool LinesSameAsRead(std::string_view kind) const;
    // The lines of the given kinds merged into one list (a document's own lines and line
    // groups interleave): the first kind's lines in their list's order (the user's, which may
    // move them); a read line of another kind right after the line that stood nearest above
    // it in the company among them (none: first); a new one after the line before it in its
    // kind's list (the first: at the end).
    std::vector<std::pair<std::string, std::shared_ptr<AccountingRecord>>> LinesInRecordOrder(
        const std::vector<std::string>& kinds) const;
    // Kinds that hold lines (or held them and were emptied), in order of first use.
    std::vector<std::string> LineKinds() const;
    // Whether lines of the kind were added or emptied since the record was read: a
    // modification sends the lines of such kinds only (and the company drops the others of
    // that kind), leaving the lines of untouched kinds as they are.
    bool LinesChanged(std::string_view kind) const;

    // Public custom fields by name (compared without letter case).
    void SetCustomField(std::string_view name, std::string value);
    std::string CustomField(std::string_view name) const;
    bool HasCustomField(std::string_view name) const;
    // Custom fields as read from the company, and those set since (in order set).
    const std::vector<std::pair<std::string, std::string>>& CustomFields() const {
        return customFields_;
    }
    const std::vector<std::string>& ChangedCustomFields() const { return changedCustomFields_; }
    void ForgetCustomFieldChanges() { changedCustomFields_.clear(); }

    // Key columns of the company file.
    std::string TxnID() const { return Value("TxnID"); }
    std::string ListID() const { return Value("ListID"); }
    std::string TxnLineID() const { return Value("TxnLineID"); }
    std::string EditSequence() const { return Value("EditSequence"); }
    // TxnID when the record has one, else ListID.
    std::string Key() const;

    // Errors of the last commit (empty when accepted).
    std::vector<RecordError>& Errors() { return errors_; }
    const std::vector<RecordError>& Errors() const { return errors_; }

    // The entity's number among the library's tables (22 journal entries, 36 invoices,
    // ...); 0 for lines and unknown entities.
    int32_t TypeCode() const;

    // A record read from a response record element ("InvoiceRet"): leaves as values by
    // path, nested "...Ret" elements as lines of their kind, public DataExtRet entries as
    // custom fields. Not new.
    static std::shared_ptr<AccountingRecord> FromResponse(std::string entity, pugi::xml_node ret);

  private:
    struct LineList {
        std::string kind;
        std::vector<std::shared_ptr<AccountingRecord>> lines;
        bool changed = true;
        // Lines of the company that ClearLines took off, for AddLine to take back.
        std::vector<std::shared_ptr<AccountingRecord>> former;
    };
    void ReadElement(pugi::xml_node node, const std::string& prefix);
    // Keeps the value at `path` as read before it is first set or removed.
    void KeepAsRead(std::string_view path);
    LineList* FindLines(std::string_view kind);
    const LineList* FindLines(std::string_view kind) const;

    std::string entity_;
    bool isNew_ = false;
    // A line's place among all lines of the record as read (-1 for a new one), and the next
    // place a read line takes.
    int32_t place_ = -1;
    int32_t nextPlace_ = 0;
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::string> changed_;  // paths set since the record was read
    // The values of the paths set or removed since the record was read, as read (nothing for
    // a path it did not hold).
    std::vector<std::pair<std::string, std::optional<std::string>>> asRead_;
    std::vector<LineList> lines_;
    std::vector<std::pair<std::string, std::string>> customFields_;
    std::vector<std::string> changedCustomFields_;
    std::vector<RecordError> errors_;
};

}  // namespace corvalin::updater
