#pragma once
// The old runtime's conversions in one place, locale-free (en-US forms):
//   Val      leading-number parse that never fails ("12abc" -> 12, "&H1F" -> 31, "x" -> 0)
//   CInt/CLng  half-to-even rounding with overflow error 6
//   CDbl, CCur, CBool, CDate, CStr   conversions through Variant (errors 13, 94, 6)
//   Format   number patterns ("0", "0.00", "#,##0.00", "##.0", "0%", sections with ';'),
//            date patterns ("mm/dd/yyyy hh:nn:ss", "yyyymmdd", "h:mm AM/PM") and the named
//            formats ("General Date", "Long Time", "Fixed", "Standard", ...)
// Every function here is pure and thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/ole_date.h"
#include "platform/com/variant.h"

namespace corvalin::com {

double Val(std::string_view text);

int16_t CInt(const Variant& v);
int32_t CLng(const Variant& v);
double CDbl(const Variant& v);
Currency CCur(const Variant& v);
bool CBool(const Variant& v);
OleDate CDate(const Variant& v);
std::string CStr(const Variant& v);

// Half-to-even rounding to an integral value (what CInt and CLng do before the range check).
double RoundHalfEven(double value);
// Round(value, decimals) of the old runtime: half to even on the decimal digits.
double Round(double value, int decimals = 0);

// Strict text readers behind the conversions; nothing for text that is not a number /
// date. Numbers: optional spaces, sign, "$", thousands separators "," in the whole part,
// decimal point ".", exponent, "&H"/"&O" prefixes, a negative amount in parentheses.
// Dates: "M/D/YYYY" (or "-" separated), 2-digit years (00-29 -> 20xx), month names
// ("Dec 31, 2024", "31-Dec-2024"), the ISO forms, each with an optional time "h:mm[:ss]
// [AM|PM]"; or a time alone.
std::optional<double> ParseNumber(std::string_view text);
std::optional<OleDate> ParseDate(std::string_view text);
bool IsNumeric(const Variant& v);
bool IsDate(const Variant& v);

// Format(value, pattern) with the en-US settings. An empty pattern gives CStr(value).
std::string Format(const Variant& value, std::string_view pattern = {});

}  // namespace corvalin::com
