/*
 * Converts the text of a qbXML value into the variant to bind for a database column. ColumnValue
 * picks the parser by the column's kind; the parsers trim the text, must match the whole of it and
 * otherwise return nullopt, so a half-read value is not passed on. ParseNumber and ParseDecimal
 * share one syntax test and so accept the same spellings. No state is kept between calls.
 */
#include "platform/accounting/row_values.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "platform/com/ole_date.h"
#include "platform/com/text.h"
#include "platform/xml/encoding.h"

namespace corvalin::accounting {
namespace {

using text::EqualsNoCase;
using text::Trim;

// Sign, digits, optional "." and digits; at least one digit.
bool IsDecimalText(std::string_view s) {
    // Accepts "5.", ".5" and "-0.25"; turns away ".", "1e5", "1,000" and a second dot.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    bool digits = false, dot = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            digits = true;
        } else if (s[i] == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    return digits;
}

// Lengths the schema builder's long text types report, which need no cutting.
constexpr int64_t kUnlimitedWidth = 65535;

}  // namespace

std::string_view CutToCharacters(std::string_view text, std::size_t maxCharacters) {
    return text.substr(0, xml::Utf8Offset(text, maxCharacters));
}

std::optional<bool> ParseQbBoolean(std::string_view text) {
    text = Trim(text);
    if (EqualsNoCase(text, "true") || text == "1") return true;
    if (EqualsNoCase(text, "false") || text == "0") return false;
    return std::nullopt;
}

std::optional<long long> ParseWholeNumber(std::string_view text) {
    text = Trim(text);
    // from_chars reads a leading minus but not a plus, so the plus is taken off first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters fail the end test and a number too large for 64 bits fails through ec,
    // so "12a" and "1.0" both give no value.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseNumber(std::string_view text) {
    text = Trim(text);
    // from_chars alone would also take "1e5", "inf" and "nan". Passing this test also means the
    // text is not empty, so front() is valid.
    if (!IsDecimalText(text)) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<com::Variant> ParseDecimal(std::string_view text) {
    text = Trim(text);
    if (!IsDecimalText(text)) return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
    // Exact to four decimals in a Currency; longer fractions or larger amounts go to the
    // database as the checked text, which it converts exactly for its own type.
    long long scaled = 0;
    int decimals = 0;
    bool dot = false;
    constexpr long long kLimit = std::numeric_limits<long long>::max() / 10;
    for (; i < text.size(); ++i) {
        if (text[i] == '.') {
            dot = true;
            continue;
        }
        if (dot && decimals == 4) {
            // Zeros past the fourth decimal change nothing and are dropped: "1.25000" becomes a
            // Currency, while "1.25001" goes out as text.
            if (text[i] != '0') return com::Variant(std::string(text));
            continue;
        }
        if (scaled > kLimit) return com::Variant(std::string(text));
        scaled = scaled * 10 + (text[i] - '0');
        if (dot) ++decimals;
    }
    // Pads to four decimals: "12.5" arrives as 125 with one decimal, and three rounds make it
    // 125000, which is 12.5 in ten-thousandths.
    for (; decimals < 4; ++decimals) {
        if (scaled > kLimit) return com::Variant(std::string(text));
        scaled *= 10;
    }
    return com::Variant(com::Currency{negative ? -scaled : scaled});
}

std::optional<com::Variant> ColumnValue(std::string_view text, const db::ColumnInfo& column,
                                        bool enforceWidth, std::string* spare) {
    // Only zero-length text is Null. Blanks alone are kept as they stand in a text column and give
    // no value in a Boolean or number column.
    if (text.empty()) return com::Variant::Null();
    switch (column.kind) {
        case db::ValueKind::Boolean:
            if (auto b = ParseQbBoolean(text)) return com::Variant(*b);
            return std::nullopt;
        case db::ValueKind::SmallInt:
        case db::ValueKind::Long:
        case db::ValueKind::BigInt:
            if (auto n = ParseWholeNumber(text)) return com::Variant(*n);
            return std::nullopt;
        case db::ValueKind::Double:
            if (auto d = ParseNumber(text)) return com::Variant(*d);
            return std::nullopt;
        case db::ValueKind::Currency:
        case db::ValueKind::Decimal:
            return ParseDecimal(text);
        case db::ValueKind::Date:
            if (auto d = com::OleDate::ParseIso(Trim(text))) return com::Variant(*d);
            return std::nullopt;
        case db::ValueKind::Text:
        case db::ValueKind::Binary:
            break;
    }
    // A defined size of zero or less, or from 65535 up, means no cut.
    if (enforceWidth && column.definedSize > 0 && column.definedSize < kUnlimitedWidth) {
        text = CutToCharacters(text, static_cast<std::size_t>(column.definedSize));
    }
    if (spare) {
        spare->assign(text);
        // The move leaves the caller's string with unspecified contents, so it must be assigned
        // again before it is read.
        return com::Variant(std::move(*spare));
    }
    return com::Variant(std::string(text));
}

}  // namespace corvalin::accounting
