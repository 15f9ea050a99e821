#pragma once
// The value a qbXML text takes in a mirror column.
//
// qbXML writes every value as text in one form ("true", "1250.00", "2024-03-05",
// "2024-03-05T14:07:09-08:00"); the mirror's columns have the types the schema builder gave
// them per dialect (a Boolean is BOOLEAN on the desktop database, text on MySQL, bit on SQL
// Server). The writer asks here for the value to bind, by the column's kind as the database
// reports it:
//
//   text      the text itself, cut to the column's width where the database enforces it
//   Boolean   true / false ("true", "false", "1", "0", any letter case)
//   whole     a whole number
//   double    a number
//   decimal   an exact amount (Currency up to four decimals, else the checked digits)
//   date      an OLE date ("YYYY-MM-DD", with a time and an offset, which is dropped)
//
// Empty text is Null. A text that does not read as the column's kind gives no value: the
// caller reports it with the record and column it belongs to.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/variant.h"
#include "platform/db/column_info.h"

namespace corvalin::accounting {

// The value to store, or nothing when `text` does not read as the column's kind.
// `enforceWidth`: text longer than the column's defined size is cut to it (at a character
// boundary), for databases that refuse longer text. `spare`: storage that a text value
// takes over (its capacity used again) when the column is a text column and `text` is not
// empty; untouched otherwise.
std::optional<com::Variant> ColumnValue(std::string_view text, const db::ColumnInfo& column,
                                        bool enforceWidth, std::string* spare = nullptr);

// The first `maxCharacters` characters of a UTF-8 text (all of it when it is shorter).
std::string_view CutToCharacters(std::string_view text, std::size_t maxCharacters);

// qbXML Boolean text: "true"/"false" or "1"/"0", any letter case, surrounding blanks allowed.
std::optional<bool> ParseQbBoolean(std::string_view text);
// A whole number: optional sign, digits.
std::optional<long long> ParseWholeNumber(std::string_view text);
// A decimal number: optional sign, digits with an optional fraction (no exponent).
std::optional<double> ParseNumber(std::string_view text);
// An exact decimal: a Currency when it has at most four decimals and fits, else the checked
// text (the database converts it exactly); nothing when it is no decimal number.
std::optional<com::Variant> ParseDecimal(std::string_view text);

}  // namespace corvalin::accounting
