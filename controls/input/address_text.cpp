/*
 * Splits, normalises and counts the line breaks of address text. SplitLines and CountLineBreaks
 * see only CR LF pairs, so mixed text goes through NormaliseLineBreaks first.
 */
#include "controls/input/address_text.h"

namespace corvalin::controls {

// Returns one line more than there are breaks: "a\r\n" gives "a" and an empty line.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t at = text.find("\r\n", start);
        if (at == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, at - start));
        start = at + 2;
    }
}

std::string NormaliseLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // Skips the LF of a pair, which would otherwise yield a second break.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

int CountLineBreaks(std::string_view text) {
    int count = 0;
    for (size_t at = text.find("\r\n"); at != std::string_view::npos;
         at = text.find("\r\n", at + 2))
        ++count;
    return count;
}

}  // namespace corvalin::controls
