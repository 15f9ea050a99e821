/*
 * Turns the columns of a database row into values and text for a company-file request. One set of
 * readers swallows failures and gives a blank in their place; the Exact set returns nothing for a
 * blank column, a canonical text or value for one that converts without loss, and raises an error
 * with the column as source for the rest. Numbers of every stored type become decimal text first
 * and then pass through one parser and one set of limits. The state kept here between calls is a
 * locked cache of enumeration lists.
 */
#include "updater/common/row_fields.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "platform/db/dialect.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/qbxml_data.h"
#include "platform/xml/encoding.h"
#include "updater/common/edition_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace {

bool IsDateType(int32_t type) {
    return type == db::adType::adDate || type == db::adType::adDBDate ||
           type == db::adType::adDBTimeStamp;
}

// Text counts as blank only at zero length. A column holding spaces is not blank: ExactDecimal
// trims it, finds no digit and refuses it, where an empty one gives nothing.
bool BlankValue(const com::Variant& value) {
    if (value.IsEmpty() || value.IsNull()) return true;
    return value.type() == com::VarType::String && value.ToString().empty();
}

}  // namespace

// Reads the value to find out whether the column is there, so a column whose read fails counts as
// absent too.
bool HasField(db::Recordset& rs, std::string_view column) {
    try {
        (void)rs.Fields(column).Value();
        return true;
    } catch (...) {
        return false;
    }
}

// A read that fails counts as blank, so the Exact readers that ask here first return nothing for
// it and raise no error.
bool IsBlankField(const db::Field& field) {
    try {
        return BlankValue(field.Value());
    } catch (...) {
        return true;
    }
}

// Callers get no Null or Empty from a blank column: it becomes an unset date in a date column and
// an empty string in the others. A failed read gives the empty string whatever the column's type,
// so a caller expecting a date must still check the variant's type.
com::Variant FieldValue(const db::Field& field) {
    try {
        com::Variant value = field.Value();
        if (BlankValue(value)) {
            if (IsDateType(field.Type())) return com::Variant(com::OleDate());
            return com::Variant(std::string());
        }
        return value;
    } catch (...) {
        return com::Variant(std::string());
    }
}

// A missing column reads like a blank one, as an empty string. Use HasField where the two must be
// told apart.
com::Variant FieldValueByName(db::Recordset& rs, std::string_view column) {
    try {
        return FieldValue(rs.Fields(column));
    } catch (...) {
        return com::Variant(std::string());
    }
}

// FieldValue already absorbs read failures; the catch here covers a value that does not convert to
// text.
std::string FieldText(const db::Field& field) {
    try {
        return FieldValue(field).ToString();
    } catch (...) {
        return std::string();
    }
}

std::string FieldTextByName(db::Recordset& rs, std::string_view column) {
    try {
        return FieldValueByName(rs, column).ToString();
    } catch (...) {
        return std::string();
    }
}

// A blank is false, but this is not a lenient reader: a text such as "maybe" or a number such as 2
// raises out of ExactBool.
bool FieldBool(const db::Field& field) {
    return ExactBool(field).value_or(false);
}

// The lenient counterpart of ExactDate: a blank, a text that is no date and a failed read all give
// the unset date, so the caller cannot tell them apart.
com::OleDate ConvertDateField(const db::Field& field) {
    try {
        com::Variant value = field.Value();
        if (BlankValue(value)) return com::OleDate();
        if (value.type() == com::VarType::Date) return value.ToDate();
        if (!com::IsDate(value)) return com::OleDate();
        return com::CDate(value);
    } catch (...) {
        return com::OleDate();
    }
}

namespace {

// Being noreturn, it lets the Exact readers end on a refusal without a return value. The column
// goes out as the error's source.
[[noreturn]] void RaiseInexact(std::string_view column, const std::string& description) {
    com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), std::string(column), description);
}

// A plain decimal number's parts: its sign, its digits and where the point stands among them.
struct PlainParts {
    bool negative = false;
    std::string digits;   // the integer and fraction digits, in order
    long long point = 0;  // digits before the point (may be negative or beyond the digits)
};

// Splits a number without rounding it: "-12.5e1" gives negative, digits "125" and point 2 + 1 = 3,
// which DecimalText writes as "-125". The caller trims first, since a blank is refused like any
// other stray character. Digits may stand on one side of the point only: ".5" gives digits "5" and
// point 0.
std::optional<PlainParts> ParsePlain(std::string_view t) {
    PlainParts parts;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) parts.negative = t[i++] == '-';
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') parts.digits += t[i++];
    // Taken before the fraction digits are appended, while the count of digits is still the count
    // of integer digits.
    parts.point = static_cast<long long>(parts.digits.size());
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') parts.digits += t[i++];
    }
    if (parts.digits.empty()) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negativeExponent = t[i++] == '-';
        size_t exponentDigits = 0;
        long long exponent = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            // Far beyond any number a request carries: kept from overflowing, refused later.
            exponent = std::min(exponent * 10 + (t[i++] - '0'), 1000LL);
            ++exponentDigits;
        }
        // An exponent mark needs at least one digit after it: "1e" and "1e+" are not numbers.
        if (exponentDigits == 0) return std::nullopt;
        // The exponent moves the point and leaves the digits alone: "5e-2" has digits "5" and
        // point 1 - 2 = -1.
        parts.point += negativeExponent ? -exponent : exponent;
    }
    // The whole text must have been used, so "1,5" and "12abc" are refused and not read as 1 and
    // 12.
    if (i != t.size()) return std::nullopt;
    return parts;
}

// "[-]integer[.fraction]" without leading or trailing zeros beyond the one integer digit;
// the count of its decimals in `decimals`.
std::string DecimalText(const PlainParts& parts, size_t& decimals) {
    const std::string& d = parts.digits;
    const long long size = static_cast<long long>(d.size());
    std::string integer, fraction;
    // Positions outside the digits are filled with zeros. Digits "5" with point -1 run from -1 to
    // 0 and give fraction "05", so 0.05; with point 3 they run from 0 to 2 and give integer "500".
    for (long long i = std::min(parts.point, 0LL); i < std::max(parts.point, size); ++i) {
        const char digit = i >= 0 && i < size ? d[static_cast<size_t>(i)] : '0';
        (i < parts.point ? integer : fraction) += digit;
    }
    // When all integer digits are zeros the search finds nothing, and the minimum makes the erase
    // take the whole string; the single "0" is put back below.
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    const size_t last = fraction.find_last_not_of('0');
    fraction.erase(last == std::string::npos ? 0 : last + 1);
    if (integer.empty()) integer = "0";
    decimals = fraction.size();
    // Zero loses its sign: "-0.00" becomes "0". DecimalIsNegative looks at the first character
    // alone and relies on this.
    std::string text = parts.negative && !(integer == "0" && fraction.empty()) ? "-" : "";
    text += integer;
    if (!fraction.empty()) text += "." + fraction;
    return text;
}

}  // namespace

// The most decimals a number of this kind may have. ExactDecimalText refuses a number with more
// and does not round it.
int DecimalsOf(NumberKind kind) {
    switch (kind) {
        case NumberKind::Amount:
            return 2;
        case NumberKind::Integer:
            return 0;
        case NumberKind::Price:
        case NumberKind::Quantity:
        case NumberKind::Percent:
            break;
    }
    return 5;
}

// Writes the stored value as plain text according to its variant type and leaves the judging to
// ExactDecimalText, so that a text column and a numeric one holding the same number give the same
// result.
std::optional<std::string> ExactDecimal(const db::Field& field, NumberKind kind) {
    if (IsBlankField(field)) return std::nullopt;
    const com::Variant value = field.Value();
    std::string shown;
    switch (value.type()) {
        case com::VarType::String:
            shown = value.ToString();
            break;
        case com::VarType::Double: {
            const double number = value.ToDouble();
            // Infinities and NaN must be refused before the conversion, which would write them as
            // words.
            if (!std::isfinite(number) || std::fabs(number) >= qbxml::kLargestNumber) {
                RaiseInexact(field.Name(), "\"" + value.ToString() + "\" in " + field.Name() +
                                               " is too large for the company file.");
            }
            // The shortest decimal that reads back as the stored value: the decimal the
            // numeric column was given. A single-precision column (MariaDB's float) holds a
            // float, read widened: 1.3 reads as 1.2999999523..., the float of "1.3".
            char buffer[400];
            const auto written =
                field.Type() == db::adType::adSingle
                    ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(number),
                                    std::chars_format::fixed)
                    : std::to_chars(buffer, buffer + sizeof buffer, number,
                                    std::chars_format::fixed);
            // The conversion's error code needs no test: magnitudes are bounded above, and even
            // the smallest double takes about 330 characters in fixed notation, within the
            // buffer's 400.
            shown.assign(buffer, written.ptr);
            break;
        }
        case com::VarType::Currency: {
            const int64_t scaled = value.ToCurrency().scaled;
            // Negated as an unsigned number, because the most negative 64-bit value has no
            // positive counterpart and negating it as signed would overflow.
            const uint64_t magnitude =
                scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
            char fraction[8];
            // The four-digit padding keeps the fraction's leading zeros: a scaled value of 50005
            // must give "5.0005", not "5.5".
            std::snprintf(fraction, sizeof fraction, "%04llu",
                          static_cast<unsigned long long>(magnitude % 10000));
            shown = (scaled < 0 ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction;
            break;
        }
        case com::VarType::Integer:
        case com::VarType::Long:
            shown = std::to_string(value.ToLong());
            break;
        // Types without a numeric reading here, such as a Boolean or a date, are refused and not
        // converted.
        default:
            RaiseInexact(field.Name(), "The value in " + field.Name() + " is not a number.");
    }
    return ExactDecimalText(shown, kind, field.Name());
}

// Trailing zeros are dropped before decimals are counted, so as an amount "1.500" passes and gives
// "1.50", while "1.005" is refused. The messages quote the text as it was given, blanks included.
std::string ExactDecimalText(std::string_view shown, NumberKind kind, std::string_view column) {
    const std::optional<PlainParts> parts = ParsePlain(text::Trim(shown));
    if (!parts) {
        RaiseInexact(column, "\"" + std::string(shown) + "\" in " + std::string(column) +
                                 " is not a number.");
    }
    size_t decimals = 0;
    std::string decimal = DecimalText(*parts, decimals);
    // The sign is no digit: in "-12.5" the point stands at 3, and taking one off for the sign
    // leaves 2 integer digits.
    const size_t point = decimal.find('.');
    const size_t integerDigits =
        (point == std::string::npos ? decimal.size() : point) - (decimal[0] == '-' ? 1 : 0);
    // The largest number has thirteen integer digits: one with more is refused unread.
    double magnitude = HUGE_VAL;
    if (integerDigits <= 13) {
        std::from_chars(decimal.data(), decimal.data() + decimal.size(), magnitude);
    }
    // A number with too many integer digits arrives here with its magnitude still infinite and is
    // refused by the same test.
    if (std::fabs(magnitude) >= qbxml::kLargestNumber) {
        RaiseInexact(column, "\"" + std::string(shown) + "\" in " + std::string(column) +
                                 " is too large for the company file.");
    }
    if (decimals > static_cast<size_t>(DecimalsOf(kind))) {
        RaiseInexact(column, "\"" + std::string(shown) + "\" in " + std::string(column) +
                                 (kind == NumberKind::Integer
                                      ? std::string(" is not a whole number.")
                                      : " has more decimals than the company file keeps (" +
                                            std::to_string(DecimalsOf(kind)) + ")."));
    }
    // An amount in the company's own form, with its cents.
    if (kind == NumberKind::Amount) decimal += decimals == 0 ? ".00" : decimals == 1 ? "0" : "";
    return decimal;
}

// Expects text in ExactDecimal's form; "0.00" is zero, and so is an empty text.
bool DecimalIsZero(std::string_view decimal) {
    return decimal.find_first_not_of("-0.") == std::string_view::npos;
}

bool DecimalIsNegative(std::string_view decimal) {
    return !decimal.empty() && decimal.front() == '-';
}

std::string DecimalMagnitude(std::string_view decimal) {
    return std::string(DecimalIsNegative(decimal) ? decimal.substr(1) : decimal);
}

// Expects ExactDecimal's form, since characters are taken as digits unchecked. "-12.5" collects
// 125 with one decimal, is padded to 1250 and returns -1250. Integer arithmetic keeps sums of
// cents exact.
int64_t DecimalCents(std::string_view amount) {
    const bool negative = DecimalIsNegative(amount);
    if (negative) amount.remove_prefix(1);
    int64_t cents = 0;
    // Minus one means that no point has been met, so integer digits are not counted as decimals.
    int decimals = -1;
    for (const char c : amount) {
        if (c == '.') {
            decimals = 0;
            continue;
        }
        // Further decimals are cut off, not rounded: "1.239" gives 123.
        if (decimals >= 2) break;
        cents = cents * 10 + (c - '0');
        if (decimals >= 0) ++decimals;
    }
    // Scales up for the decimals the text lacks: "12" has none and is multiplied by 100, to 1200.
    for (int d = decimals < 0 ? 0 : decimals; d < 2; ++d) cents *= 10;
    return negative ? -cents : cents;
}

namespace {

// Refuses a text the company file cannot take as it stands, naming the column and the
// character (with the text before it, when that still fits the error row).
const std::string& CheckKept(const std::string& text, std::string_view column, bool name) {
    std::string character = xml::UnkeptCharacterAt(text, name);
    if (character.empty()) return text;
    auto message = [&] {
        return std::string(column) + " holds " + character +
               ", which the company file cannot take: remove it and update again. Nothing was "
               "sent.";
    };
    // The lambda holds `character` by reference, so the message raised below is built anew with
    // the shorter wording.
    if (message().size() > 200) character = xml::UnkeptCharacterAt(text, name, false);
    RaiseInexact(column, message());
}

}  // namespace

// Hands back the caller's own string, not a copy: the result lives no longer than `text`, so do
// not keep it when passing a temporary.
const std::string& CheckExactText(const std::string& text, std::string_view column) {
    return CheckKept(text, column, false);
}

const std::string& CheckExactName(const std::string& text, std::string_view column) {
    return CheckKept(text, column, true);
}

// Unlike the other Exact readers of a field, it returns an empty string for a blank, and it leaves
// surrounding blanks in place.
std::string ExactText(const db::Field& field) {
    // Tested before the read, so that bytes are not converted and passed on as if they were text.
    if (field.HoldsBytes()) {
        RaiseInexact(field.Name(), field.Name() +
                                       " holds bytes, not text: give it as text (or empty it) "
                                       "and update again. Nothing was sent.");
    }
    std::string text = FieldText(field);
    CheckExactText(text, field.Name());
    return text;
}

// Checks the text alone and looks nothing up. The column names must be built as the look-ups build
// them, or a bad character would slip past to the look-up.
void CheckRefText(db::Recordset& rs, std::string_view prefix, bool list) {
    std::string stem(list ? EditionName(prefix, ThreadCompanyIsUS()) : std::string(prefix));
    // With `list` set, "TermsRef" gives "TermsRef_ListID" and "Terms" gives the same. Without it
    // "Ref_" is appended whatever the prefix ends in, so the prefix must come without "Ref".
    stem += list && (stem.ends_with("Ref") || stem.ends_with("Rf")) ? "_" : "Ref_";
    for (const char* part : {"ListID", "FullName"}) {
        const std::string column = stem + part;
        // A row need not have both columns; one that is missing is skipped.
        if (!rs.HasField(column)) continue;
        const db::Field& field = rs.Fields(column);
        // Bytes that are not text are refused as a text column's are.
        CheckExactName(ExactText(field), field.Name());
    }
}

// Nothing means blank, which lets a caller tell "not given" from false. Both 1 and -1 are true,
// since databases store true either way. Text is matched by form, not by value: "1" is accepted
// and "1.0" is refused, though a numeric 1.0 passes.
std::optional<bool> ExactBool(const db::Field& field) {
    if (IsBlankField(field)) return std::nullopt;
    const com::Variant value = field.Value();
    std::string shown;
    switch (value.type()) {
        case com::VarType::Boolean:
            return value.ToBool();
        case com::VarType::Integer:
        case com::VarType::Long:
        case com::VarType::Double:
        case com::VarType::Currency: {
            const double number = value.ToDouble();
            if (number == 0) return false;
            if (number == 1 || number == -1) return true;
            shown = value.ToString();
            break;
        }
        default: {
            shown = value.ToString();
            const std::string_view trimmed = text::Trim(shown);
            if (text::EqualsNoCase(trimmed, "true")) return true;
            if (text::EqualsNoCase(trimmed, "false")) return false;
            if (trimmed == "0" || trimmed == "-0") return false;
            if (trimmed == "1" || trimmed == "-1" || trimmed == "+1") return true;
            break;
        }
    }
    RaiseInexact(field.Name(), "\"" + shown + "\" in " + field.Name() +
                                   " is not a Boolean (true or false, 1, 0 or -1).");
}

// The list comes from the first US request that has the element as an enumeration with values,
// whatever request the caller is building. The pointer leads into the request definitions and is
// not a copy, so do not free it. The lock covers the search too, so one thread fills an entry
// while others wait.
const std::vector<std::string>* EnumValuesOf(std::string_view element) {
    static std::mutex lock;
    static std::map<std::string, const std::vector<std::string>*, std::less<>> found;
    std::lock_guard<std::mutex> guard(lock);
    if (const auto at = found.find(element); at != found.end()) return at->second;
    const std::vector<std::string>* values = nullptr;
    for (const std::string& name : qbxml::RequestNames(qbxml::Edition::US)) {
        const qbxml::Element* request = qbxml::Request(qbxml::Edition::US, name);
        const qbxml::Element* leaf = request ? request->Find(element) : nullptr;
        if (leaf && leaf->type == "ENUMTYPE" && !leaf->enumValues.empty()) {
            values = &leaf->enumValues;
            break;
        }
    }
    // A null is stored as well, so an element without values costs the search through all requests
    // once.
    found.emplace(std::string(element), values);
    return values;
}

// Letter case and spaces are ignored on both sides, and the definition's own spelling is returned:
// "not billable" matches a value "NotBillable" and comes back as that. An element without a known
// list refuses any text that is not blank.
std::optional<std::string> ExactEnum(const db::Field& field, std::string_view element) {
    if (IsBlankField(field)) return std::nullopt;
    const std::string shown = FieldText(field);
    auto folded = [](std::string_view text) {
        std::string out;
        for (const char c : text) {
            if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return out;
    };
    const std::string wanted = folded(shown);
    if (const std::vector<std::string>* values = EnumValuesOf(element)) {
        for (const std::string& value : *values) {
            if (folded(value) == wanted) return value;
        }
    }
    RaiseInexact(field.Name(), "\"" + shown + "\" in " + field.Name() + " is not a value of " +
                                   std::string(element) + ".");
}

std::optional<com::OleDate> ExactDate(const db::Field& field) {
    if (IsBlankField(field)) return std::nullopt;
    const com::Variant value = field.Value();
    if (value.type() == com::VarType::Date) {
        const com::OleDate date = value.ToDate();
        // An unset date in a date variant falls through to the refusal at the end.
        if (date.IsSet()) return date;
    } else {
        const std::string shown = value.ToString();
        // ISO text is tried first, so that it does not depend on how the looser conversion below
        // orders day and month.
        if (auto iso = com::OleDate::ParseIso(shown)) return iso;
        // Text that is no ISO date may still be a date in another form ("5/6/2026"), but
        // never one that looks like an ISO date and names no real day ("0000-00-00").
        const std::string trimmed(text::Trim(shown));
        // The length test comes first because it makes reading positions 4 and 7 valid.
        const bool isoShape = trimmed.size() >= 10 && trimmed[4] == '-' && trimmed[7] == '-';
        try {
            if (!isoShape && com::IsDate(value)) {
                const com::OleDate date = com::CDate(value);
                // A whole-day part of 0 means that no day was given, as with a time alone: 14:30
                // is about 0.6 and is refused.
                if (date.IsSet() && std::floor(date.value()) != 0) return date;
            }
        } catch (const com::ComError&) {
        }
    }
    RaiseInexact(field.Name(),
                 "\"" + FieldText(field) + "\" in " + field.Name() + " is not a date.");
}

namespace {

// The digits of `text` from `pos` up to the designator `letter`; false when there are none
// or another character stands before it.
bool DigitsBefore(std::string_view text, size_t& pos, char letter, std::string_view& digits) {
    // On success `pos` stands just past the letter, ready for the next part. On failure it may
    // have moved while `digits` is unchanged, so a caller must give up and not retry from there.
    const size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos == start || pos >= text.size() ||
        std::toupper(static_cast<unsigned char>(text[pos])) != letter) {
        return false;
    }
    digits = text.substr(start, pos - start);
    ++pos;
    return true;
}

// Takes hours and minutes together and nothing more, in either letter case: "PT8H30M" gives "8"
// and "30", while "PT8H" and "PT8H30M0S" fail. The results are views into `text`, which must
// outlive them.
bool SplitDuration(std::string_view text, std::string_view& hours, std::string_view& minutes) {
    if (text.size() < 2 || std::toupper(static_cast<unsigned char>(text[0])) != 'P' ||
        std::toupper(static_cast<unsigned char>(text[1])) != 'T') {
        return false;
    }
    size_t pos = 2;
    return DigitsBefore(text, pos, 'H', hours) && DigitsBefore(text, pos, 'M', minutes) &&
           pos == text.size();
}

int32_t DurationPart(std::string_view digits) {
    int32_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // Tested after each digit, so the value cannot outgrow 32 bits however long the text is:
        // 32767 passes and 32768 raises.
        if (value > 32767) com::RaiseError(com::err::kOverflow);
    }
    return value;
}

}  // namespace

// Judges the form alone: "PT99999H0M" is valid here, yet ReadDuration raises an overflow for it.
bool IsValidDuration(std::string_view text) {
    std::string_view hours, minutes;
    return SplitDuration(text, hours, minutes);
}

// Does not trim, so blanks around the text raise a type mismatch.
Duration ReadDuration(std::string_view text) {
    std::string_view hours, minutes;
    if (!SplitDuration(text, hours, minutes)) com::RaiseError(com::err::kTypeMismatch);
    return Duration{DurationPart(hours), DurationPart(minutes)};
}

// Rebuilds the text from the numbers, which drops leading zeros: "PT08H05M" becomes "PT8H5M".
// Minutes above 59 are kept and not carried into hours. A part that is too large ends in the same
// refusal as a wrong form.
std::optional<std::string> ExactDuration(const db::Field& field) {
    if (IsBlankField(field)) return std::nullopt;
    const std::string shown = FieldText(field);
    std::string_view hours, minutes;
    if (SplitDuration(text::Trim(shown), hours, minutes)) {
        try {
            return "PT" + std::to_string(DurationPart(hours)) + "H" +
                   std::to_string(DurationPart(minutes)) + "M";
        } catch (const com::ComError&) {
        }
    }
    RaiseInexact(field.Name(), "\"" + shown + "\" in " + field.Name() +
                                   " is not a duration of the form PT<hours>H<minutes>M.");
}

// The ListID wins over the full name. Missing columns read as blank, so a row that names no item
// gives an empty string and no error.
std::string RowItem(db::Recordset& rs) {
    const std::string id(text::Trim(FieldTextByName(rs, "ItemRef_ListID")));
    return id.empty() ? std::string(text::Trim(FieldTextByName(rs, "ItemRef_FullName"))) : id;
}

// On Oracle the long name is used even when `longNames` is false, so the updater's state must be
// set before a column name is asked for.
const char* LineDescriptionColumn(bool longNames) {
    return (longNames || UpdaterState().isOracle) ? "Description" : "Desc";
}

}  // namespace corvalin::updater
