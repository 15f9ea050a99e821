/*
 * Folds text bytes into a running 64-bit hash and prints such values as fixed-width hexadecimal.
 */
#include "platform/com/digest.h"

#include <cstdio>

namespace corvalin::com {

uint64_t Fnv1a(std::string_view text, uint64_t hash) {
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string HexDigits(uint64_t value) {
    // Sixteen digits plus the terminating null.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace corvalin::com
