#pragma once
// Identifiers: a new random 128-bit identifier written as exactly 32 upper-case hexadecimal
// digits, without braces or dashes (the digits of the usual registry form in the same order:
// the 32-bit field, the two 16-bit fields, then the eight bytes). Every task's Handle is one.
// Thread-safe.
#include <string>

namespace corvalin::engine {

// A new identifier, or empty text when the system's random source fails.
std::string NewGuidString();

}  // namespace corvalin::engine
