#pragma once
// Text forms shared by the configuration and status files: Booleans, numbers, dates in one
// fixed month/day/year form whatever the locale, and the reading of a stored document.
//
// Conversions raise the runtime errors of the old conversions: 13 for text that is not a
// Boolean, number or date, 6 when a number does not fit.
#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/com/ole_date.h"

namespace corvalin::engine {

// "True" or "False".
const char* BoolText(bool value);
// True or False in any letter case, or a number (0 is False); else error 13.
bool TextToBool(std::string_view text);
// True exactly when the text in capitals is "TRUE".
bool IsTrueText(std::string_view text);

// The text converted to a 32-bit number (half to even); error 13 for text that is not a
// number, 6 when out of range.
int32_t TextToLong(std::string_view text);
// The text's leading number (blanks skipped, none gives 0) rounded half to even to a
// 16-bit / 32-bit number; 6 when out of range.
int16_t LeadingInteger16(std::string_view text);
int32_t LeadingInteger32(std::string_view text);
// True when the whole text reads as a number.
bool IsNumericText(std::string_view text);

// "M/D/YYYY h:mm:ss AM": the date alone when there is no time of day, the time alone when
// the date part is 0 (so the zero date is "12:00:00 AM").
std::string GeneralDateText(com::OleDate value);
// "MM/DD/YYYY".
std::string MonthDayYearText(com::OleDate value);
// Month/day/year text (with or without a time), a time alone, or the ISO forms; error 13
// for anything else.
com::OleDate TextToDate(std::string_view text);

// Parses the bytes of a stored file (UTF-8, or Windows-1252 as older files were written).
// Returns false, leaving `doc` empty, when the text is not well-formed XML.
bool ParseStoredXml(pugi::xml_document& doc, std::string_view bytes);

// Raises ComError(vbObjectError, source, ...) unless `xmlText` is exactly one well-formed
// element (surrounding whitespace aside), named `requiredName` when that is not empty.
// Text placed unescaped into a file must never break the file.
void CheckSingleElement(std::string_view xmlText, std::string_view requiredName,
                        const std::string& source, const std::string& what);

}  // namespace corvalin::engine
