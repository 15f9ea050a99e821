#pragma once
// Letter case and blanks of ASCII text, the same in every locale: only 'a'-'z' and 'A'-'Z'
// change case, and only the ASCII blanks (space, tab, line feed, carriage return, vertical
// tab, form feed) are trimmed. Bytes above 127 (UTF-8 or Windows-1252 letters) are left as
// they are, by design: table, column, status and key words are ASCII, and a locale must
// never change what they match.
#include <cstdint>
#include <string>
#include <string_view>

namespace corvalin::text {

std::string Upper(std::string_view text);
std::string Lower(std::string_view text);
// Without leading and trailing ASCII blanks.
std::string_view Trim(std::string_view text);
// Without leading and trailing spaces (' ' only; tabs and line ends stay), as names typed
// into the configuration and the controls are trimmed.
std::string_view TrimSpaces(std::string_view text);
// <0, 0 or >0 as `a` sorts before, with or after `b`, ignoring ASCII letter case.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);

// The 64-bit FNV-1a digest of `text`, going on from `hash`: the same from build to build, for
// checksums kept in files and names made from text.
inline constexpr uint64_t kFnvStart = 1469598103934665603ull;
uint64_t Fnv1a(std::string_view text, uint64_t hash = kFnvStart);
// A 64-bit value as 16 lower-case hexadecimal digits.
std::string Hex64(uint64_t value);

}  // namespace corvalin::text
