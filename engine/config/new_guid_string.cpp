#include "engine/config/new_guid_string.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace corvalin::engine {

std::string NewGuidString() {
    std::array<uint8_t, 16> bytes{};
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        filled += static_cast<size_t>(n);
    }
    // A version 4 (random) identifier: the version in the high nibble of the third field,
    // the variant in the top bits of the first byte of the last field.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);

    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(32);
    for (uint8_t b : bytes) {
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

}  // namespace corvalin::engine
