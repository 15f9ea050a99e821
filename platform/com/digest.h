#pragma once
// A stable 64-bit digest of text (FNV-1a) and its hexadecimal form: the same value on every
// build and machine, for names and checks that are stored or compared later. Not a
// protection against anyone choosing text on purpose.
#include <cstdint>
#include <string>
#include <string_view>

namespace corvalin::com {

inline constexpr uint64_t kFnv1aBasis = 1469598103934665603ull;

// FNV-1a over the bytes of `text`, continuing from `hash` (a digest of text before it).
uint64_t Fnv1a(std::string_view text, uint64_t hash = kFnv1aBasis);
// Sixteen lower-case hexadecimal digits.
std::string HexDigits(uint64_t value);

}  // namespace corvalin::com
