#pragma once
// UTF-8 text as the pickers edit it: lengths in UTF-16 code units (the unit of the faces'
// selections), one character appended or dropped.
#include <string>
#include <string_view>

namespace corvalin::controls {

inline int Utf16Length(std::string_view text) {
    int units = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    return units;
}

inline std::string Utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

inline void DropLastCharacter(std::string& text) {
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

// The typing rules of the pickers: the typed text after character `c` (8 for Backspace)
// went into a field showing `editText` with a selection of `selLength` units, `ownSelection`
// telling that the selection is the picker's own completion. False (and the typed text
// emptied) when the field handles the key itself: typing over a selection of the user's own.
inline bool ContinueTyping(char32_t c, const std::string& editText, int selLength,
                           bool ownSelection, std::string& typed) {
    const int textLength = Utf16Length(editText);
    if (c == 8) {
        if (selLength == 0) {
            typed = editText;
        } else if (selLength != textLength && !ownSelection) {
            typed.clear();
            return false;
        }
        DropLastCharacter(typed);
    } else if (selLength == textLength) {
        typed = Utf8Of(c);
    } else if (selLength == 0) {
        typed = editText + Utf8Of(c);
    } else if (ownSelection) {
        typed += Utf8Of(c);
    } else {
        typed.clear();
        return false;
    }
    return true;
}

}  // namespace corvalin::controls
