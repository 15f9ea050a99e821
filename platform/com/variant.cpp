#include "platform/com/variant.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/com_error.h"
#include "platform/com/convert.h"

namespace corvalin::com {
namespace {

constexpr const char* kSource = "Variant";

[[noreturn]] void Mismatch() {
    RaiseError(err::kTypeMismatch, kSource);
}
[[noreturn]] void Overflow() {
    RaiseError(err::kOverflow, kSource);
}
[[noreturn]] void NullUse() {
    RaiseError(err::kInvalidUseOfNull, kSource);
}

// Joins several lambdas into one callable for std::visit, where overload resolution picks the one
// for the held type. Keep a lambda for each alternative: without the bool one, for example, a
// Boolean would quietly promote to int32_t and be treated as a number.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The negated test also turns away NaN, for which both comparisons are false. The upper bound is
// exclusive, so a time on the last day, such as 2958465.75, still passes.
OleDate DateInRange(double v) {
    // The OLE date range: years 100 to 9999.
    if (!(v >= -657434.0 && v < 2958466.0)) Overflow();
    return OleDate(v);
}

// Takes true or false in any letter case, with or without # marks, and otherwise any number, where
// nonzero means true: " TRUE " and "2" give true, "0.0" gives false. For other text it returns
// false and leaves `out` untouched.
bool ParseBoolText(std::string_view text, bool& out) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    auto iequals = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
            if (x != y) return false;
        }
        return true;
    };
    if (iequals(text, "true") || iequals(text, "#true#")) {
        out = true;
        return true;
    }
    if (iequals(text, "false") || iequals(text, "#false#")) {
        out = false;
        return true;
    }
    if (auto n = ParseNumber(text)) {
        out = *n != 0.0;
        return true;
    }
    return false;
}

}  // namespace

std::string Currency::ToString() const {
    // Digits by hand: every stored amount is written through here.
    const bool negative = scaled < 0;
    // Negating in unsigned arithmetic also gives the right magnitude for the smallest int64_t,
    // whose negation would overflow as a signed value.
    uint64_t magnitude =
        negative ? uint64_t(0) - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    // The text is built backwards from the end of the buffer. For scaled = -12500, frac is 2500
    // and shrinks to 25 with two digits, the whole part is 1, and the result is "-1.25".
    unsigned frac = static_cast<unsigned>(magnitude % 10000);
    magnitude /= 10000;
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = end;
    if (frac != 0) {
        int digits = 4;
        while (frac % 10 == 0) {
            frac /= 10;
            --digits;
        }
        // Counts digits instead of stopping when frac reaches zero, which keeps leading zeros:
        // 10500 leaves frac 5 with two digits, giving "1.05" and not "1.5".
        for (int i = 0; i < digits; ++i, frac /= 10) *--p = static_cast<char>('0' + frac % 10);
        *--p = '.';
    }
    // Runs at least once, so an amount below one still gets its "0" before the point.
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--p = '-';
    return std::string(p, end);
}

std::string DoubleToString(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Negative zero compares equal to 0.0 as well, so it never prints as "-0".
    if (value == 0.0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    // buf = "-d.ddddddddddddddde+XX": digits and exponent after rounding to 15 digits.
    const char* e = std::strchr(buf, 'e');
    const int exponent = std::atoi(e + 1);
    std::string digits;
    // Collecting only digits skips the sign and whatever decimal separator the C locale made
    // snprintf write.
    for (const char* p = buf; p < e; ++p)
        if (*p >= '0' && *p <= '9') digits += *p;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = value < 0 ? "-" : "";
    // Exponent form starts at 1E+15 and below 0.0001: 0.00001 becomes "1E-05", while 0.0001 is
    // still written out.
    if (exponent >= 15 || exponent < -4) {
        out += digits[0];
        if (digits.size() > 1) out += '.' + digits.substr(1);
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + ebuf;
    }
    // Places the point by the exponent. 0.0025 has digits "25" and exponent -3, so two zeros
    // follow "0."; 1200 has "12" and exponent 3, so two zeros are appended; 12.5 has "125" and
    // exponent 1, so the point goes after the second digit.
    if (exponent < 0) {
        out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<int>(digits.size()) <= exponent + 1) {
        out += digits + std::string(static_cast<size_t>(exponent + 1) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<size_t>(exponent) + 1) + '.' +
               digits.substr(static_cast<size_t>(exponent) + 1);
    }
    return out;
}

// The width of long depends on the platform, hence the range check. Values beyond 32 bits are held
// as Double, which is exact for every whole number only up to 2^53.
Variant::Variant(long v) {
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        value_ = static_cast<int32_t>(v);
    else
        value_ = static_cast<double>(v);
}

Variant::Variant(long long v) {
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        value_ = static_cast<int32_t>(v);
    else
        value_ = static_cast<double>(v);
}

Variant::Variant(unsigned long v) {
    if (v <= static_cast<unsigned long>(std::numeric_limits<int32_t>::max()))
        value_ = static_cast<int32_t>(v);
    else
        value_ = static_cast<double>(v);
}

Variant::Variant(unsigned long long v) {
    if (v <= static_cast<unsigned long long>(std::numeric_limits<int32_t>::max()))
        value_ = static_cast<int32_t>(v);
    else
        value_ = static_cast<double>(v);
}

Variant Variant::Null() {
    Variant v;
    v.value_ = NullTag{};
    return v;
}

bool Variant::IsNumeric() const {
    switch (type()) {
        case VarType::Empty:
        case VarType::Integer:
        case VarType::Long:
        case VarType::Double:
        case VarType::Currency:
        case VarType::Boolean:
            return true;
        case VarType::String:
            return ParseNumber(std::get<std::string>(value_)).has_value();
        default:
            return false;
    }
}

// The words written for a Boolean are ones ParseBoolText reads back, so ToBool recovers the value
// from the text.
std::string Variant::ToString() const {
    return std::visit(Overloaded{
                          [](std::monostate) -> std::string { return {}; },
                          [](NullTag) -> std::string { NullUse(); },
                          [](int16_t v) { return std::to_string(v); },
                          [](int32_t v) { return std::to_string(v); },
                          [](double v) { return DoubleToString(v); },
                          [](Currency v) { return v.ToString(); },
                          [](const std::string& v) { return v; },
                          [](OleDate v) { return v.ToGeneralDate(); },
                          [](bool v) { return std::string(v ? "True" : "False"); },
                      },
                      value_);
}

// True converts to -1, not 1, and a date to its day number.
double Variant::ToDouble() const {
    return std::visit(Overloaded{
                          [](std::monostate) { return 0.0; },
                          [](NullTag) -> double { NullUse(); },
                          [](int16_t v) { return static_cast<double>(v); },
                          [](int32_t v) { return static_cast<double>(v); },
                          [](double v) { return v; },
                          [](Currency v) { return v.ToDouble(); },
                          [](const std::string& v) {
                              auto n = ParseNumber(v);
                              if (!n) Mismatch();
                              return *n;
                          },
                          [](OleDate v) { return v.value(); },
                          [](bool v) { return v ? -1.0 : 0.0; },
                      },
                      value_);
}

int32_t Variant::ToLong() const {
    if (auto* i = std::get_if<int16_t>(&value_)) return *i;
    if (auto* l = std::get_if<int32_t>(&value_)) return *l;
    if (auto* c = std::get_if<Currency>(&value_)) {
        // Exact half-even on the scaled integer.
        int64_t q = c->scaled / 10000, r = c->scaled % 10000;
        // Division truncates toward zero, so r carries the sign of the amount and each direction
        // needs its own test. 2.5 (25000) stays 2 because 2 is even, 3.5 becomes 4 and -3.5
        // becomes -4.
        if (r > 5000 || (r == 5000 && (q % 2 != 0))) ++q;
        if (r < -5000 || (r == -5000 && (q % 2 != 0))) --q;
        if (q < std::numeric_limits<int32_t>::min() || q > std::numeric_limits<int32_t>::max())
            Overflow();
        return static_cast<int32_t>(q);
    }
    const double r = RoundHalfEven(ToDouble());
    // The range is tested after rounding: 2147483647.4 fits, while 2147483647.5 rounds up to
    // 2147483648 and overflows. NaN fails the negated test too.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) Overflow();
    return static_cast<int32_t>(r);
}

// Rounding happens in ToLong before this narrower check, so 32767.5 becomes 32768 and overflows.
int16_t Variant::ToInteger() const {
    const int32_t v = ToLong();
    if (v < std::numeric_limits<int16_t>::min() || v > std::numeric_limits<int16_t>::max())
        Overflow();
    return static_cast<int16_t>(v);
}

bool Variant::ToBool() const {
    return std::visit(Overloaded{
                          [](std::monostate) { return false; },
                          [](NullTag) -> bool { NullUse(); },
                          [](int16_t v) { return v != 0; },
                          [](int32_t v) { return v != 0; },
                          [](double v) { return v != 0.0; },
                          [](Currency v) { return v.scaled != 0; },
                          [](const std::string& v) {
                              bool out = false;
                              if (!ParseBoolText(v, out)) Mismatch();
                              return out;
                          },
                          [](OleDate v) { return v.value() != 0.0; },
                          [](bool v) { return v; },
                      },
                      value_);
}

OleDate Variant::ToDate() const {
    return std::visit(Overloaded{
                          [](std::monostate) { return OleDate(); },
                          [](NullTag) -> OleDate { NullUse(); },
                          [](int16_t v) { return OleDate(v); },
                          [](int32_t v) { return DateInRange(v); },
                          [](double v) { return DateInRange(v); },
                          [](Currency v) { return DateInRange(v.ToDouble()); },
                          [](const std::string& v) {
                              auto d = ParseDate(v);
                              if (!d) Mismatch();
                              return *d;
                          },
                          [](OleDate v) { return v; },
                          [](bool v) { return OleDate(v ? -1.0 : 0.0); },
                      },
                      value_);
}

Currency Variant::ToCurrency() const {
    if (auto* c = std::get_if<Currency>(&value_)) return *c;
    // Widening to 64 bits before multiplying keeps the product from overflowing, for any int32_t
    // as well.
    if (auto* i = std::get_if<int16_t>(&value_)) return Currency{int64_t{*i} * 10000};
    if (auto* l = std::get_if<int32_t>(&value_)) return Currency{int64_t{*l} * 10000};
    if (auto* s = std::get_if<std::string>(&value_)) {
        auto n = ParseNumber(*s);
        if (!n) Mismatch();
        // Round on the decimal text so "0.00005" is exactly half a unit.
        return Currency::FromDouble(Round(*n, 4));
    }
    return Currency::FromDouble(ToDouble());
}

bool operator==(const Variant& a, const Variant& b) {
    const VarType ta = a.type(), tb = b.type();
    auto numeric = [](VarType t) {
        return t == VarType::Integer || t == VarType::Long || t == VarType::Double ||
               t == VarType::Currency;
    };
    // Numbers compare by value across types, so Integer 1 equals Double 1.0. Two Currency values
    // compare exactly, without a detour through double.
    if (numeric(ta) && numeric(tb)) {
        if (ta == VarType::Currency && tb == VarType::Currency)
            return std::get<Currency>(a.value_) == std::get<Currency>(b.value_);
        return a.ToDouble() == b.ToDouble();
    }
    // Otherwise both sides must hold the same type: Empty does not equal 0, True does not equal
    // -1, and the text "1" does not equal the number 1. Text is compared with letter case.
    return a.value_ == b.value_;
}

}  // namespace corvalin::com
