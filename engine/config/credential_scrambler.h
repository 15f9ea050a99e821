#pragma once
// The older stored form of database logins: a reversible scrambling of the text's
// Windows-1252 codes under a numeric key, written as three decimal digits per character
// ("a" alone is "097"). It protects nothing and is only read, so that configuration files
// written that way still load; logins are written in the protected form (stored_secret.h).
//
// Pure functions; thread-safe.
#include <cstdint>
#include <string>
#include <string_view>

namespace corvalin::engine {

// The key the older files were scrambled with.
inline constexpr int32_t kCredentialKey = 518062795;

// Scramble true: the scrambled digits of `text` (UTF-8). Scramble false: the text (UTF-8)
// back from the digits; a group that is not a character code (above 255) raises ComError 5.
std::string ScrambleCredential(std::string_view text, int32_t key, bool scramble);

// Each character's Windows-1252 code as three decimal digits: "abc" is "097098099".
std::string EncodeDecimalCodes(std::string_view bytes);
// Groups of three (a shorter last group as it stands) read as decimal codes; a group
// without digits reads as 0; a code above 255 raises ComError 5.
std::string DecodeDecimalCodes(std::string_view digits);

}  // namespace corvalin::engine
