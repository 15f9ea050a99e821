/*
 * Turns typed text into a whole number inside a range, or into nothing, without throwing. The
 * version check splits its text at the first point and passes each part through the same reader.
 */
#include "config_app/common/numeric_box.h"

#include <limits>

#include "platform/com/text.h"

namespace corvalin::config_app {

std::optional<int64_t> ReadNumericBox(std::string_view text, int64_t min, int64_t max) {
    const std::string_view digits = text::Trim(text);
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, because signed overflow is undefined. With value
        // 922337203685477580, a next digit 7 still fits the int64_t maximum and 8 is refused.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (value < min || value > max) return std::nullopt;
    return value;
}

bool ReadVersionBox(std::string_view text, int64_t minMajor) {
    const std::string_view version = text::Trim(text);
    const size_t point = version.find('.');
    if (!ReadNumericBox(version.substr(0, point), minMajor, 99)) return false;
    // Without a point the major part alone decides. "13." fails on its empty minor part, and
    // "13.0.1" fails because "0.1" holds a point.
    return point == std::string_view::npos || ReadNumericBox(version.substr(point + 1), 0, 99);
}

}  // namespace corvalin::config_app
