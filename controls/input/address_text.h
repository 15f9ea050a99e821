#pragma once
// Line handling of the address texts: lines are separated by CR LF.
#include <string>
#include <string_view>
#include <vector>

namespace corvalin::controls {

inline constexpr const char* kLineBreak = "\r\n";

// Splits at each CR LF; an empty text is one empty line.
std::vector<std::string> SplitLines(std::string_view text);
// Every line break (CR LF, a lone LF or a lone CR) as CR LF.
std::string NormaliseLineBreaks(std::string_view text);
// Number of CR LF pairs.
int CountLineBreaks(std::string_view text);

}  // namespace corvalin::controls
