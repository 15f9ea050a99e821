#pragma once
// The company's answer held against what the user wrote.
//
// After an add or a modification the company answers with the record as it now holds it.
// Every value the user wrote in the row or its line rows, in a column whose element the
// company's request for that record can carry, must be in that answer: a value it does not
// hold is one error row naming the column, the user's value and the company's (the row's
// other changes stand as the company took them, and the run is not a success). Nothing is
// left to a writer's own lists: the columns come from the mirror's naming rules
// (platform/qbxml/mirror_names.h) over the published response record, and which of them a
// request carries from the published Add and Mod definitions.
//
//   A value counts as written when it differs from the record the company held before the
//   modification, as the load stores that record in the mirror (row_change.h: the writer
//   sends no other; for an add: any value not blank). A blank number, date, flag or
//   enumeration is no answer; an emptied text is, unless the request needs it (a text the
//   writer sends only when it is not blank too: the user changed it), and so is an emptied
//   reference, unless the request needs it or the writer keeps the company's for a blank.
//   Values compare as values: numbers by value, dates by date, flags and enumerations by
//   meaning, references by ListID or full name (whichever the user changed), texts exactly.
//   A full name that names no entry beside the ListID the record held is stale (the company
//   renamed the entry since the load), never the user's change: the look-ups take it so,
//   and so does the check, for a reference the writer does not send too.
//   Columns no request carries (balances, quantities on hand, totals, times, edit
//   sequences, keys) are never compared: the read-back refreshes them.
//
//   AnswerCheck check(settings, FieldTables(), *row.rows, *row.record, row.txnId, modify);
//   ... the record is sent and the mirror takes the answer (key, mark) ...
//   check.Hold(*row.record, newKey);
//
// One thread, like the writer that makes it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/writers/writer_base.h"

namespace corvalin::db {
class Recordset;
}

namespace corvalin::updater {

class AccountingRecord;

// One mirror column of a record kind, and where its value stands in the company's record.
struct ColumnShape {
    std::string column;          // as the mirror names it; for a reference its ListID column
    std::string fullNameColumn;  // a reference's full-name column; empty for a value
    // The value's path in the record (or line) as the company answers it
    // ("BillAddress/City", "SalesOrPurchase/Desc"); a reference's path ("CustomerRef").
    std::string path;
    std::string type;  // type word of the element ("AMTTYPE", "STRTYPE"); empty for a reference
    bool addCarries = false;   // the company's add request takes the element
    bool modCarries = false;   // its modification request takes it
    bool addRequires = false;  // the add request cannot go without it

    bool IsReference() const { return !fullNameColumn.empty(); }
};

// One mirror table of a record kind: the record's own or a detail table of its lines.
struct TableShape {
    std::string table;  // lower case ("invoice", "invoicelinedetail")
    // Where its rows stand in the company's record: the record itself, lines of a kind
    // ("InvoiceLine"), or one aggregate of the record ("SalesOrPurchase/").
    enum class Answer { Record, Lines, Aggregate } answer = Answer::Record;
    std::string kind;  // the line kind, or the aggregate's path with its "/"
    // Lines that are a repeating aggregate of the record (an assembly's lines, an employee's
    // earnings: kind "EmployeePayrollInfo/Earnings"), without ids of their own: the record
    // holds several as lines, a single one as its values.
    bool repeats = false;
    std::vector<ColumnShape> columns;
};

// The mirror tables of the company's record kind `entity` ("Invoice") in the thread's mirror
// and company edition: the record's table first, then the detail tables of its nested
// records; every column the mirror holds an element's value in (keys, edit sequences and
// custom fields aside). Built once per edition, dialect and entity.
const std::vector<TableShape>& RecordShape(const std::string& entity);

// Whether the company's request for the record (its modification, or its addition) carries
// a column of a mirror table: its element, or the element of another name the writer's maps
// send it as (a customer's Balance is the opening balance of a new one).
bool ColumnCarried(const std::vector<FieldTable>& tables, const std::string& table,
                   const ColumnShape& column, bool modify);

// Whether the company works the value of a column of the record's table out itself (a
// balance, a quantity on hand, a total value): a number its record holds that its
// modification cannot carry. Such a value never refuses a row.
bool CompanyWorksOut(const std::string& entity, const std::string& column);

class AnswerCheck {
  public:
    // Takes what the row (on its current row) and its line rows ask of the company, and what
    // the company held before (`sent`, the record as built for the send, which remembers what
    // it was read with). Never raises: what cannot be read is told by Hold.
    AnswerCheck(const WriterSettings& settings, const std::vector<FieldTable>& tables,
                db::Recordset& row, const AccountingRecord& sent, const std::string& key,
                bool modify);
    ~AnswerCheck();
    AnswerCheck(const AnswerCheck&) = delete;
    AnswerCheck& operator=(const AnswerCheck&) = delete;

    // One error row for each value written that `answer` (the record as the company
    // answered it) does not hold, under the row's key as the mirror now has it.
    void Hold(const AccountingRecord& answer, const std::string& key) const;

  private:
    struct Written;
    struct Rows;
    // Whether the answer's record or line `at` holds a written value (in the aggregate
    // `in`); what the company and the user hold for the error row.
    static bool Holds(const Written& written, const AccountingRecord* at, const std::string& in,
                      std::string* company, std::string* user);
    // Each line row's line of the answer (null: none), by its id or by what it holds.
    static void PlaceLines(const Rows& rows,
                           const std::vector<std::vector<const Written*>>& written,
                           const std::vector<std::shared_ptr<AccountingRecord>>& lines,
                           std::vector<const AccountingRecord*>& at);
    std::string table_;
    std::vector<Written> written_;
    std::vector<Rows> rows_;
    std::optional<std::string> failure_;
};

}  // namespace corvalin::updater
