/*
 * Reads numbers and dates out of text, rounds them, and writes values back through format
 * patterns. Rounding to places, Currency and number patterns share one path: ToDecimal turns a
 * double into 15 significant decimal digits, RoundDecimal rounds those digits, and FromDecimal or
 * SplitDecimal turns them into a double or into printable parts. Format is the top of the output
 * side: it resolves named formats, then chooses between the date pattern and number pattern
 * writers. Text that cannot be read gives an empty optional, or 0 from Val, while numbers too
 * large for their target raise kOverflow.
 */
#include "platform/com/convert.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/com/text.h"

namespace corvalin::com {
namespace {

constexpr const char* kSource = "Conversion";

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Only A to Z change; other bytes, including those of UTF-8 sequences, pass through whatever the
// locale.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The word comparisons of conversions ignore ASCII case only, in every locale.
constexpr auto IEquals = text::EqualsNoCase;
constexpr auto IStartsWith = text::StartsWithNoCase;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Expects digits the caller has already checked, without a leading '+', which from_chars does not
// accept. "1e400" raises kOverflow and "1e-400" gives 0; text that is no number at all also gives
// 0.
double ToDoubleChecked(std::string_view digits) {
    double out = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as 0; overflow is an error. from_chars leaves `out` untouched on
        // either, so strtod (HUGE_VAL on overflow) tells them apart.
        const double probe = std::strtod(std::string(digits).c_str(), nullptr);
        if (std::fabs(probe) < 1) return 0.0;
        RaiseError(err::kOverflow, kSource);
    }
    if (ec != std::errc()) return 0.0;
    return out;
}

// "&H..." / "&O..." digits (after the prefix): as 16-bit when they fit in 16 bits, else as
// 32-bit, as the old runtime read them (so "&HFFFF" is -1).
std::optional<double> RadixValue(std::string_view digits, int radix) {
    if (digits.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : digits) {
        int d;
        if (IsDigit(c))
            d = c - '0';
        else if (radix == 16 && Lower(c) >= 'a' && Lower(c) <= 'f')
            d = Lower(c) - 'a' + 10;
        else
            return std::nullopt;
        // IsDigit lets 8 and 9 through for octal too, so the radix needs its own check.
        if (d >= radix) return std::nullopt;
        v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
        // Checked after each digit, so v is below 2^32 before the next multiplication and the
        // 64-bit arithmetic cannot wrap.
        if (v > 0xFFFFFFFFull) RaiseError(err::kOverflow, kSource);
    }
    // The size of the value decides, not the number of digits written: "&H8000" and "&H00008000"
    // both give -32768, while "&H10000" is past 16 bits and gives 65536. "&HFFFFFFFF" takes the
    // 32-bit path below and gives -1.
    if (v <= 0xFFFF) return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(v)));
    return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
}

// Decimal digits of |value| rounded to 15 significant digits: value = 0.d1d2d3... * 10^exp10.
struct Decimal {
    std::string digits;  // no leading zeros; empty for zero
    int exp10 = 0;       // position of the decimal point: number = 0.digits * 10^exp10
};

// The sign is dropped, so callers carry it themselves. Infinity and NaN give the same empty digits
// as zero; a caller that must tell them apart has to test first.
Decimal ToDecimal(double value) {
    Decimal d;
    value = std::fabs(value);
    if (value == 0 || !std::isfinite(value)) return d;
    char buf[64];
    // One digit before the point and 14 after make 15 significant digits, which hides binary
    // noise: 0.1 + 0.2 prints as 3.00000000000000e-01 and becomes just "3".
    std::snprintf(buf, sizeof buf, "%.14e", value);
    const char* e = std::strchr(buf, 'e');
    for (const char* p = buf; p < e; ++p)
        if (IsDigit(*p)) d.digits += *p;
    // The printed form is d.ddd but Decimal means 0.dddd, hence the extra 1. For 1234.5 the
    // exponent printed is 3, so digits "12345" go with exp10 4.
    d.exp10 = std::atoi(e + 1) + 1;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Rounds a decimal to `decimals` places after the point. halfEven selects banker's rounding,
// else half away from zero.
Decimal RoundDecimal(Decimal d, int decimals, bool halfEven) {
    // For 2.345 (digits "2345", exp10 1) and two decimals this is 3: "234" stays and the '5' after
    // it decides. Half to even leaves 2.34, half away from zero gives 2.35.
    const int keep = d.exp10 + decimals;  // digits kept
    if (static_cast<int>(d.digits.size()) <= keep) return d;
    // Below zero, the first dropped place is a 0 ahead of all digits, so the number is less than
    // half a unit: 0.004 to one decimal has keep -1 and becomes zero. A keep of exactly 0 must go
    // on, since 0.06 still rounds up to 0.1.
    if (keep < 0) return Decimal{};
    const char next = d.digits[static_cast<size_t>(keep)];
    bool up = next > '5';
    if (next == '5') {
        // ToDecimal strips trailing zeros, so a '5' in last position means nothing follows it and
        // the value is an exact half.
        const bool exactHalf = d.digits.size() == static_cast<size_t>(keep) + 1;
        if (!exactHalf || !halfEven)
            up = true;
        else
            up = keep > 0 && (d.digits[static_cast<size_t>(keep) - 1] - '0') % 2 == 1;
    }
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        // Carries through trailing nines. 9.996 to two decimals keeps "999", which turns into
        // "000"; the carry then runs off the front, so a '1' is inserted and exp10 rises from 1 to
        // 2, giving 10. With no kept digits the loop is skipped and the inserted '1' is the whole
        // result.
        int i = keep - 1;
        while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
            d.digits[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp10;
        } else {
            ++d.digits[static_cast<size_t>(i)];
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    // Keeps one form for zero: no digits and exp10 0, whatever the exponent was before rounding.
    if (d.digits.empty()) d.exp10 = 0;
    return d;
}

double FromDecimal(const Decimal& d, bool negative) {
    // Zero comes back without a sign, so rounding -0.001 to two places does not produce a negative
    // zero.
    if (d.digits.empty()) return 0.0;
    std::string text = "0." + d.digits + "e" + std::to_string(d.exp10);
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return negative ? -v : v;
}

// Whole-part digits and fraction digits of a decimal.
void SplitDecimal(const Decimal& d, std::string& whole, std::string& fraction) {
    // Three cases by where the point falls: 0.05 (digits "5", exp10 -1) gives fraction "05"; 1200
    // ("12", exp10 4) gives whole "1200"; 12.5 ("125", exp10 2) gives "12" and "5". Below 1 the
    // whole part stays empty rather than "0"; the pattern's zeros decide whether one is shown.
    whole.clear();
    fraction.clear();
    if (d.digits.empty()) return;
    if (d.exp10 <= 0) {
        fraction = std::string(static_cast<size_t>(-d.exp10), '0') + d.digits;
    } else if (static_cast<size_t>(d.exp10) >= d.digits.size()) {
        whole = d.digits + std::string(static_cast<size_t>(d.exp10) - d.digits.size(), '0');
    } else {
        whole = d.digits.substr(0, static_cast<size_t>(d.exp10));
        fraction = d.digits.substr(static_cast<size_t>(d.exp10));
    }
}

// ---------------------------------------------------------------- dates from text

const std::array<const char*, 12> kMonthNames = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};
const std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};

int MonthFromName(std::string_view word) {
    // Returns 0 for no match. Accepted are the full name, its first three letters and, for
    // September only, "sept"; other shortenings such as "Janu" are refused.
    if (word.size() < 3) return 0;
    for (size_t i = 0; i < kMonthNames.size(); ++i) {
        std::string_view name = kMonthNames[i];
        if (IEquals(word, name) || IEquals(word, name.substr(0, 3)) ||
            (word.size() == 4 && IEquals(word, "sept") && i == 8))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

bool IsDayName(std::string_view word) {
    for (std::string_view name : kDayNames)
        if (IEquals(word, name) || IEquals(word, name.substr(0, 3))) return true;
    return false;
}

// `text` is a view into the string being parsed, so tokens must not outlive it.
struct Token {
    enum Kind { Number, Word, Sep } kind;
    std::string_view text;
};

int YearFromDigits(const Token& t, int value) {
    // The number of digits typed decides, not the value: "29" is 2029 and "30" is 1930, but "0029"
    // stays the year 29.
    if (t.text.size() <= 2) return value < 30 ? 2000 + value : 1900 + value;
    return value;
}

}  // namespace

// ---------------------------------------------------------------- numbers

double Val(std::string_view text) {
    // Blanks, tabs and line feeds are skipped anywhere; the parse stops at the first other
    // character that cannot continue a number.
    std::string s;
    // Blanks go first, so "1 2 3" reads as 123. Unlike ParseNumber, trailing text is ignored
    // rather than refused: "12abc" gives 12.
    s.reserve(text.size());
    for (char c : text)
        if (!IsSpace(c)) s += c;
    if (s.size() >= 2 && s[0] == '&' && (Lower(s[1]) == 'h' || Lower(s[1]) == 'o')) {
        const int radix = Lower(s[1]) == 'h' ? 16 : 8;
        size_t end = 2;
        while (end < s.size() &&
               (IsDigit(s[end]) || (radix == 16 && Lower(s[end]) >= 'a' && Lower(s[end]) <= 'f')))
            ++end;
        // The scan above took any decimal digit, so an octal number is cut at its first 8 or 9:
        // "&O178" reads "17", which is 15.
        if (radix == 8)
            while (end > 2 && s.find_first_of("89", 2) < end) end = s.find_first_of("89", 2);
        auto v = RadixValue(std::string_view(s).substr(2, end - 2), radix);
        return v ? *v : 0.0;
    }
    size_t i = 0;
    std::string num;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) num += s[i++];
    size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) num += s[i++], ++digits;
    if (i < s.size() && s[i] == '.') {
        num += s[i++];
        while (i < s.size() && IsDigit(s[i])) num += s[i++], ++digits;
    }
    // Without a digit, as in "-" or ".", the result is 0. Returning here also means `num` is never
    // empty when its first character is read below.
    if (digits == 0) return 0.0;
    // Both 'e' and 'd' mark an exponent, but from_chars only knows 'e', so that is what gets
    // written.
    if (i < s.size() && (Lower(s[i]) == 'e' || Lower(s[i]) == 'd')) {
        size_t j = i + 1;
        std::string exp = "e";
        if (j < s.size() && (s[j] == '-' || s[j] == '+')) exp += s[j++];
        const size_t start = j;
        while (j < s.size() && IsDigit(s[j])) exp += s[j++];
        // The exponent counts only when it has digits: "5e+" leaves it out and gives 5.
        if (j > start) num += exp;
    }
    if (num[0] == '+') num.erase(0, 1);
    return ToDoubleChecked(num);
}

// The whole text must be a number, otherwise the result is empty. It may carry one sign before or
// after a '$', a trailing sign, parentheses for a negative amount, commas and an exponent:
// "($1,234.50)" gives -1234.5.
std::optional<double> ParseNumber(std::string_view text) {
    std::string_view s = Trim(text);
    if (s.empty()) return std::nullopt;
    if (s.size() >= 2 && s[0] == '&' && (Lower(s[1]) == 'h' || Lower(s[1]) == 'o'))
        return RadixValue(s.substr(2), Lower(s[1]) == 'h' ? 16 : 8);
    bool negative = false;
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
        negative = true;
        s = Trim(s.substr(1, s.size() - 2));
    }
    auto takeSign = [&]() {
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
            if (s.front() == '-') negative = !negative;
            s = Trim(s.substr(1));
            return true;
        }
        return false;
    };
    const bool signed1 = takeSign();
    if (!s.empty() && s.front() == '$') {
        s = Trim(s.substr(1));
        // A sign may stand on either side of the '$', so "-$5" and "$-5" are both -5. When one
        // came first, a second is left in place and makes the digit scan below fail.
        if (!signed1) takeSign();
    }
    if (!s.empty() && (s.back() == '-' || s.back() == '+') && !signed1) {
        if (s.back() == '-') negative = !negative;
        s = Trim(s.substr(0, s.size() - 1));
    }
    std::string num;
    size_t i = 0, digits = 0;
    // Commas are dropped wherever they stand after the first digit of the whole part, without
    // checking groups of three: "1,23" reads as 123. A leading comma is refused.
    while (i < s.size() && (IsDigit(s[i]) || (s[i] == ',' && digits > 0))) {
        if (s[i] != ',') num += s[i], ++digits;
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        num += s[i++];
        while (i < s.size() && IsDigit(s[i])) num += s[i++], ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (Lower(s[i]) == 'e' || Lower(s[i]) == 'd')) {
        num += 'e';
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) num += s[i++];
        const size_t start = i;
        while (i < s.size() && IsDigit(s[i])) num += s[i++];
        // Stricter than Val: an exponent mark without digits refuses the whole text.
        if (i == start) return std::nullopt;
    }
    // Anything left over, such as the letters in "12abc", means the text is not a number.
    if (i != s.size()) return std::nullopt;
    const double v = ToDoubleChecked(num);
    return negative ? -v : v;
}

double RoundHalfEven(double value) {
    if (!std::isfinite(value)) return value;
    const double fl = std::floor(value);
    const double diff = value - fl;
    // Taking the floor first makes negative values work without a special case: -2.5 has floor -3
    // and a difference of exactly 0.5; -3 is odd, so the result is -2. For 2.5 the floor 2 is even
    // and stays.
    if (diff > 0.5) return fl + 1;
    if (diff < 0.5) return fl;
    return std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
}

Currency Currency::FromDouble(double value) {
    // Built from the decimal digits rounded half to even, so 2.00025 is an exact half and
    // large amounts keep every digit.
    if (!std::isfinite(value) || std::fabs(value) >= 922337203685477.5808)
        RaiseError(err::kOverflow, kSource);
    const Decimal d = RoundDecimal(ToDecimal(value), 4, true);
    int64_t scaled = 0;
    // Builds the amount in ten-thousandths digit by digit, adding zeros once the digits run out:
    // 12.5 has digits "125" and exp10 2, so six places give 125000. 2.00025 keeps "20002", as the
    // 2 before the half is even, while 2.00035 ends as 20004.
    const int places = d.exp10 + 4;  // digits left of the scaled integer's units
    for (int i = 0; i < places; ++i) {
        const int digit =
            i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(i)] - '0' : 0;
        // The range check above looks at the value before rounding. Rounding to 15 digits can
        // still lift an amount near the limit past int64, and that is caught here.
        if (__builtin_mul_overflow(scaled, 10, &scaled) ||
            __builtin_add_overflow(scaled, digit, &scaled))
            RaiseError(err::kOverflow, kSource);
    }
    return Currency{value < 0 ? -scaled : scaled};
}

double Round(double value, int decimals) {
    // Infinity, NaN and a negative number of places hand the value back unchanged.
    if (!std::isfinite(value) || decimals < 0) return value;
    if (decimals == 0) return RoundHalfEven(value);
    // Works on the 15 printed digits, not on the binary value, so 1.015 to two places counts as an
    // exact half and gives 1.02.
    return FromDecimal(RoundDecimal(ToDecimal(value), decimals, true), value < 0);
}

int16_t CInt(const Variant& v) {
    return v.ToInteger();
}
int32_t CLng(const Variant& v) {
    return v.ToLong();
}
double CDbl(const Variant& v) {
    return v.ToDouble();
}
Currency CCur(const Variant& v) {
    return v.ToCurrency();
}
bool CBool(const Variant& v) {
    return v.ToBool();
}
OleDate CDate(const Variant& v) {
    return v.ToDate();
}
std::string CStr(const Variant& v) {
    return v.ToString();
}

bool IsNumeric(const Variant& v) {
    return v.IsNumeric();
}

bool IsDate(const Variant& v) {
    if (v.type() == VarType::Date) return true;
    // A time alone, such as "10:30", counts as a date too. Plain numbers do not, although Format
    // accepts them as day counts.
    if (v.type() == VarType::String) return ParseDate(v.ToString()).has_value();
    return false;
}

// ---------------------------------------------------------------- dates

std::optional<OleDate> ParseDate(std::string_view text) {
    text = Trim(text);
    if (text.empty()) return std::nullopt;
    // ISO text is tried first; only what it refuses is split into tokens and read with the
    // month-first rules below.
    if (auto iso = OleDate::ParseIso(text)) return iso;

    std::vector<Token> tokens;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        size_t j = i;
        if (IsDigit(c)) {
            while (j < text.size() && IsDigit(text[j])) ++j;
            tokens.push_back({Token::Number, text.substr(i, j - i)});
        } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
            while (j < text.size() && Lower(text[j]) >= 'a' && Lower(text[j]) <= 'z') ++j;
            tokens.push_back({Token::Word, text.substr(i, j - i)});
        } else if (c == '/' || c == '-' || c == ',' || c == '.' || c == ':' || IsSpace(c)) {
            j = i + 1;
            // Blanks end a token but leave none of their own, so "Dec 31" and "Dec  31" give the
            // same list.
            if (!IsSpace(c)) tokens.push_back({Token::Sep, text.substr(i, 1)});
        } else {
            return std::nullopt;
        }
        i = j;
    }

    auto number = [](const Token& t, int& out) {
        // The limit of four digits refuses run-together dates and keeps the sum far from int
        // overflow.
        if (t.kind != Token::Number || t.text.size() > 4) return false;
        out = 0;
        for (char c : t.text) out = out * 10 + (c - '0');
        return true;
    };

    // Time: the first number followed by ':' (or by AM/PM) starts it; it runs to the end.
    size_t timeStart = tokens.size();
    // In "1/2/2024 3:05 PM" the first number followed by ':' is the 3, so the tokens before it
    // form the date and the rest must be the time.
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].kind != Token::Number) continue;
        const bool colon =
            k + 1 < tokens.size() && tokens[k + 1].kind == Token::Sep && tokens[k + 1].text == ":";
        const bool ampm = k + 1 < tokens.size() && tokens[k + 1].kind == Token::Word &&
                          (IEquals(tokens[k + 1].text, "am") || IEquals(tokens[k + 1].text, "pm") ||
                           IEquals(tokens[k + 1].text, "a") || IEquals(tokens[k + 1].text, "p"));
        if (colon || ampm) {
            timeStart = k;
            break;
        }
    }
    bool hasTime = false;
    int h = 0, mi = 0, sec = 0;
    if (timeStart < tokens.size()) {
        std::vector<int> parts;
        size_t k = timeStart;
        int pm = -1;  // -1 none, 0 AM, 1 PM
        while (k < tokens.size()) {
            int v;
            if (!number(tokens[k], v) || tokens[k].text.size() > 2) return std::nullopt;
            parts.push_back(v);
            ++k;
            if (k < tokens.size() && tokens[k].kind == Token::Sep && tokens[k].text == ":" &&
                parts.size() < 3) {
                ++k;
                continue;
            }
            break;
        }
        if (k < tokens.size() && tokens[k].kind == Token::Word) {
            const std::string_view w = tokens[k].text;
            if (IEquals(w, "am") || IEquals(w, "a"))
                pm = 0;
            else if (IEquals(w, "pm") || IEquals(w, "p"))
                pm = 1;
            else
                return std::nullopt;
            ++k;
        }
        // Nothing may follow the time, so a date written after it is refused here.
        if (k != tokens.size()) return std::nullopt;
        // The first pass of the loop either stores a part or returns, so parts[0] exists. Missing
        // minutes and seconds count as 0: "3 PM" is 15:00:00.
        h = parts[0];
        mi = parts.size() > 1 ? parts[1] : 0;
        sec = parts.size() > 2 ? parts[2] : 0;
        if (pm >= 0) {
            if (h > 12) return std::nullopt;
            // Twelve becomes 0 before the PM shift, so 12 AM is hour 0 and 12 PM is hour 12. The
            // order matters: shifting first would give 24.
            if (h == 12) h = 0;
            if (pm == 1) h += 12;
        }
        if (h > 23 || mi > 59 || sec > 59) return std::nullopt;
        hasTime = true;
    }

    // Date: numbers and at most one month name, ignoring a leading day name.
    std::vector<Token> date;
    for (size_t k = 0; k < timeStart; ++k) {
        if (tokens[k].kind == Token::Sep) continue;
        if (tokens[k].kind == Token::Word && date.empty() && IsDayName(tokens[k].text)) continue;
        date.push_back(tokens[k]);
    }
    // Separators between date parts must be one kind for numeric dates ("1/2-2024" is not one).
    if (date.empty()) {
        if (!hasTime) return std::nullopt;
        // A time alone is placed on day zero of OLE dates, 30 December 1899, which leaves only the
        // fraction of a day.
        return OleDate::FromCivil(1899, 12, 30, h, mi, sec);
    }
    if (date.size() != 3) return std::nullopt;
    int y = 0, mo = 0, d = 0;
    const int words = (date[0].kind == Token::Word) + (date[1].kind == Token::Word) +
                      (date[2].kind == Token::Word);
    if (words == 0) {
        int a, b, c;
        if (!number(date[0], a) || !number(date[1], b) || !number(date[2], c)) return std::nullopt;
        // Three or more digits in front can only be a year, so "2024/12/31" is year first.
        // Otherwise the month leads: "1/2/24" is 2 January 2024.
        if (date[0].text.size() >= 3) {  // year first: y/m/d
            y = a, mo = b, d = c;
        } else {  // en-US: m/d/y
            mo = a, d = b, y = YearFromDigits(date[2], c);
        }
    } else if (words == 1) {
        size_t w = date[0].kind == Token::Word ? 0 : (date[1].kind == Token::Word ? 1 : 2);
        mo = MonthFromName(date[w].text);
        if (mo == 0) return std::nullopt;
        // Picks the two numbers in their written order, stepping over the month name: for "31 Dec
        // 2024" w is 1, so they are parts 0 and 2.
        const Token& n1 = date[w == 0 ? 1 : 0];
        const Token& n2 = date[w == 2 ? 1 : 2];
        int a, b;
        if (!number(n1, a) || !number(n2, b)) return std::nullopt;
        if (n1.text.size() >= 3) {  // "2024 Dec 31"
            y = a, d = b;
        } else {  // "Dec 31, 2024", "31 Dec 2024", "31-Dec-24"
            d = a, y = YearFromDigits(n2, b);
        }
    } else {
        return std::nullopt;
    }
    // Nothing above checks the range of month or day, so this test has to come before FromCivil.
    if (!IsValidCivilDate(y, mo, d)) return std::nullopt;
    return OleDate::FromCivil(y, mo, d, h, mi, sec);
}

// ---------------------------------------------------------------- Format

namespace {

struct PatternItem {
    enum Kind { Literal, Zero, Hash, Point, Percent, Exponent } kind;
    std::string text;  // Literal text; Exponent: "E+", "E-", "e+", "e-"
};

// Splits a pattern into sections at ';' outside quotes and escapes.
std::vector<std::string> Sections(std::string_view pattern) {
    // Starts with one empty section, so the result always has a first element and FormatNumber can
    // use it unasked.
    std::vector<std::string> out(1);
    bool quoted = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '"') quoted = !quoted;
        if (!quoted && c == '\\' && i + 1 < pattern.size()) {
            // Quotes and backslashes stay in the section text, because FormatNumberSection reads
            // them again.
            out.back() += c;
            out.back() += pattern[++i];
            continue;
        }
        if (!quoted && c == ';') {
            out.emplace_back();
            continue;
        }
        out.back() += c;
    }
    return out;
}

// Works in three steps: split the pattern into items, count the placeholders of each part, then
// round the value to fit and walk the items again to write it. `withSign` is false for sections
// that show the sign in their own way.
std::string FormatNumberSection(double value, std::string_view pattern, bool withSign) {
    std::vector<PatternItem> items;
    bool grouping = false, seenPoint = false, seenDigit = false;
    int scaleThousands = 0, percents = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '"') {
            const size_t end = pattern.find('"', i + 1);
            const size_t stop = end == std::string_view::npos ? pattern.size() : end;
            items.push_back(
                {PatternItem::Literal, std::string(pattern.substr(i + 1, stop - i - 1))});
            i = stop;
        } else if (c == '\\' && i + 1 < pattern.size()) {
            items.push_back({PatternItem::Literal, std::string(1, pattern[++i])});
        } else if (c == '0' || c == '#') {
            items.push_back({c == '0' ? PatternItem::Zero : PatternItem::Hash, {}});
            seenDigit = true;
        } else if (c == '.' && !seenPoint) {
            // Only the first point separates the fraction; later ones end up as literal text.
            items.push_back({PatternItem::Point, {}});
            seenPoint = true;
        } else if (c == ',' && !seenPoint) {
            // Between digit placeholders: grouping; right after the last whole-part
            // placeholder: divide by a thousand each.
            size_t j = i;
            while (j < pattern.size() && pattern[j] == ',') ++j;
            // The character after the run of commas decides. In "#,##0," the first comma has a
            // digit placeholder after it and turns on grouping, the last has none and divides by
            // 1000, so 1234567 prints as 1,235. Commas before any placeholder have no effect.
            const bool digitFollows =
                j < pattern.size() && (pattern[j] == '0' || pattern[j] == '#');
            if (seenDigit && digitFollows)
                grouping = true;
            else if (seenDigit)
                scaleThousands += static_cast<int>(j - i);
            i = j - 1;
        } else if (c == '%') {
            items.push_back({PatternItem::Percent, {}});
            ++percents;
        } else if ((c == 'E' || c == 'e') && i + 1 < pattern.size() &&
                   (pattern[i + 1] == '+' || pattern[i + 1] == '-') && seenDigit) {
            items.push_back({PatternItem::Exponent, std::string{c, pattern[i + 1]}});
            ++i;
        } else {
            items.push_back({PatternItem::Literal, std::string(1, c)});
        }
    }

    // Placeholders: whole part, fraction part, exponent part.
    int wholeSlots = 0, wholeZeros = 0, fracSlots = 0, fracZeros = 0, expZeros = 0;
    bool hasExponent = false;
    {
        int part = 0;  // 0 whole, 1 fraction, 2 exponent
        bool zeroSeen = false;
        for (const auto& it : items) {
            // Sorts placeholders by the part they stand in. "#0##" forces three whole digits,
            // because each place right of a '0' is forced; in the fraction it is the last '0' that
            // counts, so "0.0#0" forces three.
            if (it.kind == PatternItem::Point && part == 0) part = 1;
            if (it.kind == PatternItem::Exponent) part = 2, hasExponent = true;
            if (it.kind != PatternItem::Zero && it.kind != PatternItem::Hash) continue;
            if (part == 0) {
                ++wholeSlots;
                // A '0' forces every digit position to its right.
                if (it.kind == PatternItem::Zero) zeroSeen = true;
                if (zeroSeen) ++wholeZeros;
            } else if (part == 1) {
                ++fracSlots;
                if (it.kind == PatternItem::Zero) fracZeros = fracSlots;
            } else {
                if (it.kind == PatternItem::Zero) ++expZeros;
            }
        }
    }

    const bool negative = value < 0;
    double magnitude =
        std::fabs(value) * std::pow(100.0, percents) / std::pow(1000.0, scaleThousands);
    std::string whole, fraction;
    int exponent = 0;
    Decimal dec = ToDecimal(magnitude);
    if (hasExponent && !dec.digits.empty()) {
        const int lead = std::max(wholeSlots, 1);
        // Moves the point so that the mantissa has as many whole digits as there are placeholders,
        // at least one. 12345 with "0.00E+00" has exp10 5 and lead 1, giving exponent 4 and
        // 1.23E+04.
        exponent = dec.exp10 - lead;
        dec.exp10 = lead;
        dec = RoundDecimal(dec, fracSlots, false);
        // 9.999 with "0.00E+00" rounds to 10, one whole digit too many; the point moves back and
        // the exponent grows, giving 1.00E+01.
        if (dec.exp10 > lead) {  // rounding carried into a new digit
            ++exponent;
            dec.exp10 = lead;
        }
    } else {
        // Formats round half away from zero, unlike Round: 2.345 with "0.00" prints 2.35, where
        // Round gives 2.34.
        dec = RoundDecimal(dec, fracSlots, false);
    }
    // The fraction is first filled up to all its places, then trimmed back to the forced ones: 1.5
    // with "0.0#" goes from "5" to "50" and back to "5".
    SplitDecimal(dec, whole, fraction);
    while (static_cast<int>(fraction.size()) < fracSlots) fraction += '0';
    // Trailing fraction zeros beyond the forced places are dropped.
    while (static_cast<int>(fraction.size()) > fracZeros && !fraction.empty() &&
           fraction.back() == '0')
        fraction.pop_back();
    while (static_cast<int>(whole.size()) < wholeZeros) whole.insert(whole.begin(), '0');
    // Tested after rounding, so -0.001 with "0.00" prints 0.00 without a minus.
    const bool isZero = dec.digits.empty();

    std::string out;
    if (negative && withSign && !isZero) out += '-';
    std::string grouped;
    if (grouping) {
        for (size_t k = 0; k < whole.size(); ++k) {
            // A comma goes in front of a digit when the digits left from there are a multiple of
            // three: "1234567" gets them with six and with three left.
            if (k > 0 && (whole.size() - k) % 3 == 0) grouped += ',';
            grouped += whole[k];
        }
    }
    // Whole digits are handed out from the right, one per placeholder; the leftmost
    // placeholder takes all remaining digits.
    int wholeIndex = 0;
    size_t fracPos = 0;
    int part = 0;
    for (const auto& it : items) {
        switch (it.kind) {
            case PatternItem::Literal:
                out += it.text;
                break;
            case PatternItem::Percent:
                out += '%';
                break;
            case PatternItem::Point:
                if (part == 0) {
                    part = 1;
                    out += '.';
                } else {
                    out += '.';
                }
                break;
            case PatternItem::Exponent: {
                part = 2;
                out += it.text[0];
                // "E+" shows a sign for either direction, "E-" only a minus. The placeholders
                // after it write nothing themselves, since the padded exponent is already complete
                // here.
                if (exponent < 0)
                    out += '-';
                else if (it.text[1] == '+')
                    out += '+';
                std::string e = std::to_string(std::abs(exponent));
                while (static_cast<int>(e.size()) < expZeros) e.insert(e.begin(), '0');
                out += e;
                break;
            }
            case PatternItem::Zero:
            case PatternItem::Hash:
                if (part == 0) {
                    if (grouping) {
                        // With grouping on, the first whole placeholder writes the entire grouped
                        // number and the others nothing.
                        if (wholeIndex == 0) out += grouped;
                    } else {
                        // Counts the whole placeholders still to come. This lets literals stand
                        // between digits: 5551234 with "000-0000" gives 555-1234. With "##", 12345
                        // puts "1234" on the first placeholder and "5" on the second; places with
                        // no digit write nothing.
                        const int fromRight = wholeSlots - 1 - wholeIndex;
                        const int len = static_cast<int>(whole.size());
                        if (wholeIndex == 0) {
                            if (len > fromRight)
                                out += whole.substr(0, static_cast<size_t>(len - fromRight));
                        } else if (fromRight < len) {
                            out += whole[static_cast<size_t>(len - 1 - fromRight)];
                        }
                    }
                    ++wholeIndex;
                } else if (part == 1) {
                    if (fracPos < fraction.size()) out += fraction[fracPos];
                    ++fracPos;
                }
                break;
        }
    }
    return out;
}

std::string FormatNumber(double value, std::string_view pattern, bool isNull) {
    std::vector<std::string> sections = Sections(pattern);
    // Sections stand for positive, negative, zero and Null, in that order. Null without a fourth
    // section gives empty text; an empty negative or zero section falls back to the first.
    if (isNull) return sections.size() >= 4 ? FormatNumberSection(0, sections[3], false) : "";
    if (value == 0 && sections.size() >= 3 && !sections[2].empty())
        return FormatNumberSection(0, sections[2], false);
    // Passes the magnitude, as the section brings its own sign: -5 with "$#,##0.00;($#,##0.00)"
    // gives ($5.00). The choice uses the value before rounding.
    if (value < 0 && sections.size() >= 2 && !sections[1].empty())
        return FormatNumberSection(-value, sections[1], false);
    return FormatNumberSection(value, sections[0], true);
}

int Weekday(OleDate date) {  // 1 = Sunday
    // floor drops the time of day and also steps down for days before the epoch. Because % keeps
    // the sign of a negative number, the result is shifted by 7 and reduced again. Day 1 gives 1,
    // a Sunday.
    const long long days = static_cast<long long>(std::floor(date.Linear()));
    // 1899-12-30 was a Saturday (7).
    return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
}

int DayOfYear(int y, int mo, int d) {
    int n = d;
    for (int m = 1; m < mo; ++m) n += DaysInMonth(y, m);
    return n;
}

std::string Two(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string FormatDatePattern(OleDate date, std::string_view pattern);

std::string NamedDateFormat(OleDate date, std::string_view name, bool& found) {
    // `found` separates an unknown name from a format result; the caller must test it, not the
    // text.
    found = true;
    if (IEquals(name, "General Date")) return date.ToGeneralDate();
    if (IEquals(name, "Long Date")) return FormatDatePattern(date, "dddd, mmmm d, yyyy");
    if (IEquals(name, "Medium Date")) return FormatDatePattern(date, "dd-mmm-yy");
    if (IEquals(name, "Short Date")) return FormatDatePattern(date, "m/d/yyyy");
    if (IEquals(name, "Long Time")) return FormatDatePattern(date, "h:nn:ss AM/PM");
    if (IEquals(name, "Medium Time")) return FormatDatePattern(date, "hh:nn AM/PM");
    if (IEquals(name, "Short Time")) return FormatDatePattern(date, "hh:nn");
    found = false;
    return {};
}

std::string FormatDatePattern(OleDate date, std::string_view p) {
    int y, mo, d, h, mi, s;
    date.ToCivil(y, mo, d, h, mi, s);
    // 12-hour clock when the pattern has an AM/PM marker anywhere.
    bool twelve = false;
    {
        bool quoted = false;
        for (size_t i = 0; i < p.size(); ++i) {
            if (p[i] == '"') quoted = !quoted;
            if (quoted) continue;
            if (p[i] == '\\') {
                ++i;
                continue;
            }
            const std::string_view rest = p.substr(i);
            if (IStartsWith(rest, "am/pm") || IStartsWith(rest, "a/p") || IStartsWith(rest, "ampm"))
                twelve = true;
        }
    }
    std::string out;
    bool lastWasHour = false;
    for (size_t i = 0; i < p.size();) {
        const char c = p[i];
        const char lc = Lower(c);
        if (c == '"') {
            const size_t end = p.find('"', i + 1);
            const size_t stop = end == std::string_view::npos ? p.size() : end;
            out += p.substr(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (c == '\\' && i + 1 < p.size()) {
            out += p[i + 1];
            i += 2;
            continue;
        }
        const std::string_view rest = p.substr(i);
        // The markers must be tried before the letter runs below, or the 'm' in "am/pm" would be
        // read as a month. `h` is still on the 24-hour clock here.
        if (IStartsWith(rest, "am/pm")) {
            const bool upper = rest[0] == 'A';
            out += h < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
            i += 5;
            continue;
        }
        if (IStartsWith(rest, "a/p")) {
            const bool upper = rest[0] == 'A';
            out += h < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
            i += 3;
            continue;
        }
        if (IStartsWith(rest, "ampm")) {
            out += h < 12 ? "AM" : "PM";
            i += 4;
            continue;
        }
        // Counts the repeats of one letter in either case, so "MMM" equals "mmm"; the length of
        // the run picks the form written.
        size_t run = 1;
        while (i + run < p.size() && Lower(p[i + run]) == lc) ++run;
        bool hourToken = false;
        switch (lc) {
            case 'c':
                out += date.ToGeneralDate();
                break;
            case 'd':
                if (run == 1)
                    out += std::to_string(d);
                else if (run == 2)
                    out += Two(d);
                else if (run == 3)
                    out +=
                        std::string(kDayNames[static_cast<size_t>(Weekday(date) - 1)]).substr(0, 3);
                else if (run == 4)
                    out += kDayNames[static_cast<size_t>(Weekday(date) - 1)];
                else if (run == 5)
                    out += FormatDatePattern(date, "m/d/yyyy");
                else
                    out += FormatDatePattern(date, "dddd, mmmm d, yyyy");
                break;
            case 'w':
                // Weeks start on Sunday and 1 January is in week 1. 2024 began on a Monday (2), so
                // 6 January gives (6 + 2 - 2) / 7 + 1 = 1 and 7 January gives 2.
                if (run == 1)
                    out += std::to_string(Weekday(date));
                else
                    out += std::to_string(
                        (DayOfYear(y, mo, d) + Weekday(OleDate::FromCivil(y, 1, 1)) - 2) / 7 + 1);
                break;
            case 'm': {
                // Minutes right after an hour, or right before seconds.
                size_t j = i + run;
                while (j < p.size() && !((Lower(p[j]) >= 'a' && Lower(p[j]) <= 'z'))) ++j;
                // The scan skips the punctuation after the run, so in "mm:ss" it lands on 's' and
                // the run means minutes. Runs of three or more are always month names, even after
                // an hour.
                const bool beforeSeconds = j < p.size() && Lower(p[j]) == 's';
                if (run <= 2 && (lastWasHour || beforeSeconds)) {
                    out += run == 1 ? std::to_string(mi) : Two(mi);
                } else if (run == 1) {
                    out += std::to_string(mo);
                } else if (run == 2) {
                    out += Two(mo);
                } else if (run == 3) {
                    out += std::string(kMonthNames[static_cast<size_t>(mo - 1)]).substr(0, 3);
                } else {
                    out += kMonthNames[static_cast<size_t>(mo - 1)];
                }
                break;
            }
            case 'q':
                out += std::to_string((mo - 1) / 3 + 1);
                break;
            case 'y':
                if (run == 1)
                    out += std::to_string(DayOfYear(y, mo, d));
                else if (run == 2)
                    out += Two(y % 100);
                else
                    out += std::to_string(y);
                break;
            case 'h': {
                int hh = h;
                // On the 12-hour clock, hours 0 and 12 both show as 12, and 13 as 1.
                if (twelve) hh = h % 12 == 0 ? 12 : h % 12;
                out += run == 1 ? std::to_string(hh) : Two(hh);
                hourToken = true;
                break;
            }
            case 'n':
                out += run == 1 ? std::to_string(mi) : Two(mi);
                break;
            case 's':
                out += run == 1 ? std::to_string(s) : Two(s);
                break;
            case 't':
                if (run >= 5) {
                    out += FormatDatePattern(date, "h:nn:ss AM/PM");
                    break;
                }
                [[fallthrough]];
            default:
                // Copies from the pattern itself, not from the lowered letter, so the original
                // case survives.
                out += p.substr(i, run);
                break;
        }
        // Only letters update this, so the ':' in "h:mm" does not make the code forget the hour.
        // Quoted and escaped text skips this line and leaves the flag as it was.
        if (lc >= 'a' && lc <= 'z') lastWasHour = hourToken;
        i += run;
    }
    return out;
}

bool IsDatePattern(std::string_view p) {
    bool quoted = false;
    bool dateLetter = false;
    for (size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\\') {
            ++i;
            continue;
        }
        // One digit placeholder outside quotes settles it as a number pattern, even after date
        // letters; without any, at least one date letter is needed.
        if (c == '0' || c == '#') return false;
        if (std::strchr("dmyhnswqcDMYHNSWQC", c)) dateLetter = true;
    }
    return dateLetter;
}

}  // namespace

std::string Format(const Variant& value, std::string_view pattern) {
    if (pattern.empty()) return value.IsNull() ? std::string() : value.ToString();

    // Named formats.
    struct Named {
        const char* name;
        const char* pattern;
    };
    static const Named kNumberNames[] = {
        {"Fixed", "0.00"},
        {"Standard", "#,##0.00"},
        {"Percent", "0.00%"},
        {"Scientific", "0.00E+00"},
        {"Currency", "$#,##0.00;($#,##0.00)"},
    };
    // The replacement patterns match no name themselves, so this recursion goes one level deep.
    for (const auto& n : kNumberNames)
        if (IEquals(pattern, n.name)) return Format(value, n.pattern);
    if (IEquals(pattern, "General Number")) {
        if (value.IsNull()) return {};
        auto n = value.type() == VarType::String ? ParseNumber(value.ToString())
                                                 : std::optional<double>(value.ToDouble());
        // Text that does not read as a number is returned unchanged.
        return n ? DoubleToString(*n) : value.ToString();
    }
    if (IEquals(pattern, "Yes/No") || IEquals(pattern, "True/False") ||
        IEquals(pattern, "On/Off")) {
        if (value.IsNull()) return {};
        const bool b = value.ToBool();
        if (IEquals(pattern, "Yes/No")) return b ? "Yes" : "No";
        if (IEquals(pattern, "On/Off")) return b ? "On" : "Off";
        return b ? "True" : "False";
    }

    bool named = false;
    if (value.IsNull()) {
        // A fourth section is the text for Null.
        if (IsDatePattern(pattern)) return {};
        return FormatNumber(0, pattern, true);
    }
    auto dateOf = [&]() -> std::optional<OleDate> {
        if (value.type() == VarType::String) return ParseDate(value.ToString());
        if (value.type() == VarType::Date) return value.ToDate();
        // Numbers are taken as OLE day counts, so a numeric value can be printed with a date
        // pattern.
        if (value.IsNumeric()) return OleDate(value.ToDouble());
        return std::nullopt;
    };
    if (auto d = dateOf()) {
        // Names go before the IsDatePattern test, because "Long Date" itself contains date letters
        // and would be read as a pattern.
        std::string text = NamedDateFormat(*d, pattern, named);
        if (named) return text;
    } else {
        bool dummy = false;
        // The value is no date, so this call with a default date only finds out whether the
        // pattern is a date format's name; if so, the value comes back as plain text.
        NamedDateFormat(OleDate(), pattern, dummy);
        if (dummy) return value.ToString();
    }

    if (IsDatePattern(pattern)) {
        auto d = dateOf();
        if (!d) return value.ToString();
        return FormatDatePattern(*d, pattern);
    }
    std::optional<double> number;
    if (value.type() == VarType::String)
        number = ParseNumber(value.ToString());
    else
        number = value.ToDouble();
    // As with dates, text that is no number passes through as it is instead of raising an error.
    if (!number) return value.ToString();
    return FormatNumber(*number, pattern, false);
}

}  // namespace corvalin::com
