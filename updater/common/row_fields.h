#pragma once
// Reading mirror columns for the writers: blank tests and values that never fail.
//
// A column is blank when its value is Null or the empty text, or when it cannot be read at
// all (a closed recordset, no current row). Text of blanks only is not blank.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/ole_date.h"
#include "platform/com/variant.h"

namespace corvalin::db {
class Field;
class Recordset;
}  // namespace corvalin::db

namespace corvalin::updater {

// True when the current row's column can be read; false when the column is missing or the
// read fails.
bool HasField(db::Recordset& rs, std::string_view column);

bool IsBlankField(const db::Field& field);

// The value; for a blank column the zero date (30 December 1899, 00:00) when the column is
// of a date type (ADO 7, 133 or 135), otherwise the empty text; the empty text when the
// column cannot be read.
com::Variant FieldValue(const db::Field& field);
// FieldValue of the named column; the empty text when the column does not exist.
com::Variant FieldValueByName(db::Recordset& rs, std::string_view column);
// FieldValue as text.
std::string FieldText(const db::Field& field);
std::string FieldTextByName(db::Recordset& rs, std::string_view column);

// False for a blank column; otherwise the value as ExactBool reads it (raising as it does).
bool FieldBool(const db::Field& field);

// The value as a date when it reads as one, otherwise the zero date.
com::OleDate ConvertDateField(const db::Field& field);

// Values as requests carry them, exactly or not at all: a value that cannot be sent as the
// column holds it raises updater error 10001 with the column's name as source (the writers'
// steps turn it into an error row naming the column, and nothing is sent).

// The kinds of number a request carries, each with the decimals the company file keeps of it.
enum class NumberKind {
    Amount,    // AMTTYPE: two decimals
    Price,     // PRICETYPE: five decimals
    Quantity,  // QUANTYPE: five decimals
    Percent,   // PERCENTTYPE: five decimals
    Integer    // INTTYPE: a whole number
};
// The decimals the company file keeps of a kind of number.
int DecimalsOf(NumberKind kind);

// A number as the decimal text a request carries ("1234.5", "-0.125", "0"; an amount with
// its two decimals, "12.50"): nothing for a
// blank column; the number the database holds (in its shortest exact decimal form), or a text
// that after trimming is a plain decimal number (sign, digits, one point, an exponent: no
// thousands separators, no words such as "nan"), read digit by digit, never through binary
// floating point. Refused (10001, naming the column): anything else, a magnitude at or above
// qbxml::kLargestNumber, and more decimals than the kind keeps.
std::optional<std::string> ExactDecimal(const db::Field& field, NumberKind kind);
// The same reading of a number given as text (a value of the company's answer), `column`
// naming it; a blank text is no number and raises.
std::string ExactDecimalText(std::string_view text, NumberKind kind, std::string_view column);
// Facts of such a decimal text.
bool DecimalIsZero(std::string_view decimal);
bool DecimalIsNegative(std::string_view decimal);
// The decimal without its sign.
std::string DecimalMagnitude(std::string_view decimal);
// An amount's text (at most two decimals, below qbxml::kLargestNumber) in whole cents.
int64_t DecimalCents(std::string_view amount);
// A text: raises for a character qbXML cannot carry unchanged (NUL, carriage return and the
// other control characters but tab and line feed, U+FFFE, U+FFFF) and for bytes that are not
// UTF-8, and for a column that holds bytes, not text.
std::string ExactText(const db::Field& field);
// Checks a text read otherwise (FieldTextByName) the same way, `column` naming it.
const std::string& CheckExactText(const std::string& text, std::string_view column);
// A name (a list entry's full name, a ListID): checked as a text, and a tab, a line feed and
// every other control character (U+007F-U+009F included) raise too, for no name holds one.
const std::string& CheckExactName(const std::string& text, std::string_view column);
// The columns of a reference, as the look-ups read them, checked as names before any look-up:
// a name cut at a NUL would name another entry. `prefix` as the look-ups take it: of a list
// ("Customer": CustomerRef_ListID and CustomerRef_FullName; "ShipToEntityRef": its own
// _ListID and _FullName) with `list` set, else of an account or an item ("APAccount":
// APAccountRef_...). Columns the row does not have are not checked.
void CheckRefText(db::Recordset& rs, std::string_view prefix, bool list);
// A Boolean: nothing for a blank column; the database's own Boolean, a number 0 (false), 1 or
// -1 (true), or the text "true" or "false" in any letter case (or such a number as text).
// Any other value ("Yes", "Y", "on", 2) raises, naming the column: it is never guessed.
std::optional<bool> ExactBool(const db::Field& field);
// A value of an enumeration: nothing for a blank column; otherwise the value of the company's
// enumeration of `element` (the last name of a request element: "JobStatus") that the
// column's text names, in letter case and spaces as the company spells it ("Has Been Billed"
// is "HasBeenBilled"). A text that names none raises, naming the column.
std::optional<std::string> ExactEnum(const db::Field& field, std::string_view element);
// The company's values of an enumerated request element, by its last name; null when no
// request has an enumerated element of that name.
const std::vector<std::string>* EnumValuesOf(std::string_view element);
// A date: nothing for a blank column; a date the database holds, a "YYYY-MM-DD" text (with a
// time, which is dropped) or another text that reads as a date of a real day.
std::optional<com::OleDate> ExactDate(const db::Field& field);

// A duration text of the form PT<hours>H<minutes>M (letter case ignored).
struct Duration {
    int32_t hours = 0;
    int32_t minutes = 0;
};
// True when the text has that form.
bool IsValidDuration(std::string_view text);
// The hours and minutes of a valid text (minutes are not carried into hours: PT0H90M is
// 0 hours and 90 minutes). Raises ComError 13 (type mismatch) for a text without that form,
// the blank text included, and 6 (overflow) for a part above 32767.
Duration ReadDuration(std::string_view text);

// A duration as a request carries it ("PT8H15M"): nothing for a blank column; raises,
// naming the column, for a text without that form or with a part above 32767.
std::optional<std::string> ExactDuration(const db::Field& field);

// The item a row names: its ItemRef_ListID column, else its ItemRef_FullName column (an
// empty text when both are blank or missing), as IsItemType5 and the list look-ups take it.
std::string RowItem(db::Recordset& rs);

// The line description's column: "Description" when `longNames` is set or the database is
// Oracle, otherwise "Desc".
const char* LineDescriptionColumn(bool longNames);

}  // namespace corvalin::updater
