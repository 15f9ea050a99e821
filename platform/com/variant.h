#pragma once
// A small variant for the values that travel between classes, records and settings:
// empty, null, 16/32-bit integers, double, currency, text, date and Boolean. Conversions
// follow the old runtime's rules: numbers round half to even, text is parsed without
// regard to the locale (en-US forms), Null raises error 94, impossible conversions raise
// error 13 "Type mismatch" and out-of-range results error 6 "Overflow".
//
// Plain value type, safe to copy between threads.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>

#include "platform/com/ole_date.h"

namespace corvalin::com {

enum class VarType { Empty, Null, Integer, Long, Double, Currency, String, Date, Boolean };

// A fixed-point amount with four decimals: scaled = value * 10000.
struct Currency {
    int64_t scaled = 0;

    static Currency FromDouble(double value);  // half-even to 4 decimals; error 6 when too big
    double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
    std::string ToString() const;  // "1234.5": no trailing zeros, '.' as the decimal point
    friend bool operator==(Currency a, Currency b) = default;
    friend auto operator<=>(Currency a, Currency b) = default;
};

class Variant {
  public:
    Variant() = default;  // Empty
    Variant(int16_t v) : value_(v) {}
    Variant(int v) : value_(static_cast<int32_t>(v)) {}
    // 64-bit integers are Long when they fit, else Double.
    Variant(long v);
    Variant(long long v);
    Variant(unsigned int v) : Variant(static_cast<long long>(v)) {}
    // Beyond the 64-bit signed range: Double.
    Variant(unsigned long v);
    Variant(unsigned long long v);
    Variant(double v) : value_(v) {}
    Variant(Currency v) : value_(v) {}
    Variant(std::string v) : value_(std::move(v)) {}
    Variant(std::string_view v) : value_(std::string(v)) {}
    Variant(const char* v) : value_(std::string(v ? v : "")) {}
    Variant(OleDate v) : value_(v) {}
    Variant(bool v) : value_(v) {}
    static Variant Null();

    // Inline: row building and binding ask it for every value.
    VarType type() const {
        static constexpr VarType kTypes[] = {VarType::Empty,  VarType::Null,   VarType::Integer,
                                             VarType::Long,   VarType::Double, VarType::Currency,
                                             VarType::String, VarType::Date,   VarType::Boolean};
        const std::size_t index = value_.index();
        return index < std::size(kTypes) ? kTypes[index] : VarType::Boolean;
    }
    bool IsEmpty() const { return type() == VarType::Empty; }
    bool IsNull() const { return type() == VarType::Null; }
    bool IsNumeric() const;  // a number type, or text that reads as a number
    // The text of a String value, without a copy; null for any other type. Binding reads
    // every stored text through it.
    const std::string* IfString() const { return std::get_if<std::string>(&value_); }
    std::string* IfString() { return std::get_if<std::string>(&value_); }

    // Text form: Empty is "", numbers in the invariant form ("1.5", "1E+20"), dates as
    // General Date, Booleans "True"/"False".
    std::string ToString() const;
    double ToDouble() const;
    int32_t ToLong() const;     // half to even; 6 when out of range
    int16_t ToInteger() const;  // half to even; 6 when out of range
    bool ToBool() const;        // numbers: not 0; text: "True"/"False" or a number
    OleDate ToDate() const;     // numbers: as OLE date; text: month/day/year or ISO forms
    Currency ToCurrency() const;

    // Structural equality: same kind of value and same value; numbers of different types
    // compare by value; Null equals Null.
    friend bool operator==(const Variant& a, const Variant& b);

  private:
    struct NullTag {
        friend bool operator==(NullTag, NullTag) = default;
    };
    std::variant<std::monostate, NullTag, int16_t, int32_t, double, Currency, std::string, OleDate,
                 bool>
        value_;
};

// The old runtime's text of a double: up to 15 significant digits, plain between 0.0001 and
// 1E+15, else "1.5E-07" / "1E+15".
std::string DoubleToString(double value);

}  // namespace corvalin::com
