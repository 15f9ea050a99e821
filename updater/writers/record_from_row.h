#pragma once
// A record from a row: the maps a writer reads a row by (its references and fields, table by
// table) and the one conversion every value goes through on its way into the record.
//
//   WriterBase steps (ValidateDependancies, AssignValues, lines, groups)
//     -> ApplyRefs (each reference)  -> FetchListRef / FetchAccountRef / FetchItemRef
//     -> ApplyFields (each field)    -> ConvertField, or a group filled in one place
//                                    -> LeaveUnchangedToCompany (row_change.h)
//
// The steps themselves are WriterBase's (writer_base.h), defined in record_from_row.cpp with
// the helpers only they use; a writer overrides the hooks and calls the static ones.
// Runs on the writer's thread and reads that thread's updater state.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvalin::db {
class Recordset;
}

namespace corvalin::updater {

class AccountingRecord;

// How a reference column pair is looked up.
enum class RefKind { List, Account, Item };
// When a resolved reference is set on the record.
enum class RefSet {
    Always,        // also empty when blank
    WhenFound,     // only a non-empty result
    AboveVersion2  // only when the company's version is above 2.0, then always
};
struct RefRule {
    const char* prefix;  // column prefix ("Customer" -> CustomerRef_ListID/_FullName)
    const char* list;    // list name for FetchListRef
    RefKind kind;
    int32_t type;  // account or item type for those kinds; 0 any
    bool required;
    const char* element;  // "CustomerRef" (the full name goes to element + "/FullName")
    RefSet set;
    bool addOnly = false;  // looked up and sent when the record is added only
    // On a modification, both columns blank keep the company's entry (a required account of
    // an item, which a modification may change but never empty).
    bool blankKeeps = false;
};

// How a column's value is read and sent: every value a writer sends goes through one of
// these, in one place (ConvertField, ApplyFields), with the exact readers of row_fields.h.
enum class Conv {
    Text,      // the text as read (ExactText); on a modification a blank one empties the field
    Enum,      // a value of the element's list of values (ExactEnum); blank sends none
    Bool,      // ExactBool; blank is false
    Date,      // the date the column holds (ExactDate); blank sends none
    Duration,  // a duration "PT8H15M" (ExactDuration); a blank one fails the row
    // Numbers, as the decimal the column holds (ExactDecimal of that kind):
    Amount,    // AMTTYPE, two decimals
    Price,     // PRICETYPE
    Quantity,  // QUANTYPE
    Percent,   // PERCENTTYPE
    Integer,   // INTTYPE
    // Whole groups, each filled in one place (the column names a prefix or nothing):
    Address,      // SetAddress with the column as prefix into the element
    RefNumber,    // SetRefNumber
    TrueOnly,     // ExactBool, sent only when true (a false over the company's true fails)
    Description,  // the line description ("Desc", or "Description") into the element
    Rate,         // Rate, or RatePercent in its place when that column holds a number
    Markup,       // MarkupRate, or MarkupRatePercent
    SerialOrLot,  // SerialNumber, or LotNumber when no serial number is given
    // BillableStatus (an enumeration) when the column is not Null, else worked out from the
    // IsBillable and IsBilled flags (a time entry)
    BillableFlags,
    TxnCustomFields,  // SetTxnCustomFields, customer side
    LineCustomFields  // SetLineCustomFields
};
// When a field is sent, and what a blank number sends (by default 0). A blank text always
// sends the empty text: nothing on an addition, an emptied field on a modification.
enum class Gate {
    Always,
    NotBlank,         // a blank column sends nothing
    NotZero,          // a number that is blank or 0 sends nothing
    NotNull,          // a Null column sends nothing (an empty text is a 0)
    HasColumn,        // only where the table has the column; a blank one sends nothing
    Above5,           // company version above 5.0
    Above5HasColumn,  // above 5.0 and the table has the column
    Above6,           // above 6.0
    From12HasColumn   // company version 12.0 or later and the table has the column
};
struct FieldRule {
    std::string column;
    std::string element;
    Conv conv;
    Gate gate = Gate::Always;
    bool addOnly = false;     // sent when the record is added only
    bool modifyOnly = false;  // sent when the record is modified only
};

// One mirror table a writer sends values from, and where they go: the writer's steps read
// exactly these maps, so that the tests can walk every field a writer sends.
struct FieldTable {
    std::string table;  // the mirror table as the writer reads it ("txnitemlinedetail")
    // The line kind its rows fill ("ItemLine"); empty: the record itself (elements may name
    // an aggregate of it: "SalesOrPurchase/Desc").
    std::string kind;
    std::vector<RefRule> refs;
    std::vector<FieldRule> fields;
    // The rows of the table the maps are sent for (the current row of the recordset); null:
    // every row. A row they are not sent for still has its values read (CheckFields).
    std::function<bool(db::Recordset&)> applies = nullptr;

    bool AppliesTo(db::Recordset& rs) const { return !applies || applies(rs); }
};

// A reference's two columns: its ListID column, then its full-name column.
std::pair<std::string, std::string> RefColumns(const RefRule& ref);

// The company's line a new line of a modified record stands for, where the row names no
// line by its id (an assembly's component, a price level's item), told by the line's
// reference `ref` in its row: the writer holds the company's reference of that line, and the
// answer check takes what that line held as the company's, by this one rule. The row is the
// `place`th of its kind. The company's line at that place when it names the row's ListID or
// full name (a component changed by either is the user's change of that line, whatever other
// line names the new entry); else a line naming both (the rows above it changed); else the
// line naming the row's ListID. For a kind whose lines have ids, only the last applies.
struct HeldLine {
    const AccountingRecord* line = nullptr;  // as read from the company; null: none
    // Where the line's values stand in it: "" in a line; "Kind/" where the record held a
    // single one as its own values (a repeating aggregate read once).
    std::string in;
};
HeldLine MatchHeldLine(const AccountingRecord& parent, const std::string& kind, size_t place,
                       db::Recordset& rs, const RefRule& ref);

// The plain fields a field stands for: a group's columns one by one (an address's parts, a
// rate and its percentage, the description's column of this database); the field itself
// otherwise; custom fields, named by the company's definitions, give none.
std::vector<FieldRule> PlainFields(const FieldRule& fieldRule);

// A field's value as qbXML text, or nothing when the field sends none (its gate, a blank
// column); a value that cannot be sent as the column holds it raises 10001 naming the column.
// Groups (addresses, rates, custom fields) are ApplyFields's.
std::optional<std::string> ConvertField(db::Recordset& rs, const FieldRule& fieldRule);

}  // namespace corvalin::updater
