#pragma once
// What the user changed of a record a modification sends: one comparison, of a row's column
// with the company's current value of its element as the load stores that value in the mirror.
//
// The mirror's copy of a record can differ from the company's for reasons the user had
// nothing to do with: a text longer than its column is cut to it on a server mirror, a value
// of blanks only is loaded as empty, an absent price or flag as Null. Sending such a copy
// back would cut, empty or set what the user never touched. So on a modification a column
// whose row value equals the company's value in the mirror's form is the company's: it is
// not sent, and the company keeps its value (an amount the row leaves too, so the company
// works it out from the quantity, rate or percentage beside it). A column that differs is
// the user's change and goes as written. An addition sends everything.
//
//   WriterBase::ApplyFields (each field)  ->  LeaveUnchangedToCompany(rs, record, field)
//   AnswerCheck (each column written)     ->  HoldsCompanyValue(field, company, form)
//
// The company's value is the one the record was read with before the modification
// (AccountingRecord::ReadValue). Runs on the writer's thread; the mirror's dialect tells
// whether texts are cut to their column.
#include <optional>
#include <string>
#include <string_view>

#include "updater/common/row_fields.h"
#include "updater/writers/writer_base.h"

namespace corvalin::db {
class Field;
class Recordset;
}  // namespace corvalin::db

namespace corvalin::updater {

class AccountingRecord;

// How a column's value compares with the company's.
enum class ValueForm {
    Text,    // exactly, the company's cut to the column's width where the database cuts it
    Number,  // by value
    Bool,    // by meaning ("1" and "true")
    Date,    // by day
    Enum,    // without letter case or spaces
    Other    // as trimmed text (durations, ids)
};

// A decimal without what does not change its value ("010.50" and "10.5"; "-0" and "0").
std::string PlainNumber(std::string_view value);

// The number kind a conversion reads its column as; none for a conversion of another form.
std::optional<NumberKind> NumberKindOf(Conv conv);

// The form a field's conversion compares in.
ValueForm FormOf(Conv conv);

// Whether the row's column `field` holds `company` (the company's text of the element, empty
// when its record holds none) as the load stores it: an empty or absent value as Null, a text
// cut to the column's width on a mirror whose database enforces it. A blank column holds the
// company's absent value; a value that cannot be read as its form holds nothing of the
// company's (it goes, and is refused where it is sent).
bool HoldsCompanyValue(const db::Field& field, std::string_view company, ValueForm form,
                       NumberKind number = NumberKind::Price);

// On a modification, each plain field `fieldRule` stands for (PlainFields) whose row column
// holds the company's value of its element, as `record` (a record or a line) was read before
// the modification, goes back to the company's value: it is not sent. Nothing for a record or
// line being added, or a field several columns make one element of.
void LeaveUnchangedToCompany(db::Recordset& rs, AccountingRecord& record,
                             const FieldRule& fieldRule);

}  // namespace corvalin::updater
