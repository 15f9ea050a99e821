#include "controls/input/pelor_format.h"

#include <cstdint>

namespace corvalin::controls {

std::string FormatCurrencyText(const com::Currency& amount) {
    const bool negative = amount.scaled < 0;
    // The magnitude as unsigned, so the most negative amount has one too.
    uint64_t magnitude = negative ? uint64_t(0) - static_cast<uint64_t>(amount.scaled)
                                  : static_cast<uint64_t>(amount.scaled);
    // Hundredths, rounded half away from zero on the last two of the four decimals.
    uint64_t cents = magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0);
    const uint64_t whole = cents / 100;
    const unsigned fraction = static_cast<unsigned>(cents % 100);

    std::string digits = std::to_string(whole);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3 + 4);
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    std::string text = (negative && cents != 0) ? "-" : "";
    text += grouped;
    text += '.';
    text += static_cast<char>('0' + fraction / 10);
    text += static_cast<char>('0' + fraction % 10);
    return text;
}

}  // namespace corvalin::controls
