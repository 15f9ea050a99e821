#pragma once
// The typing rules the pickers share, over UTF-8 text measured in UTF-16 code units (the
// unit of the faces' selections).
#include <string>

#include "platform/xml/encoding.h"

namespace corvalin::controls {

// The typing rules of the pickers: the typed text after character `c` (8 for Backspace)
// went into a field showing `editText` with a selection of `selLength` units, `ownSelection`
// telling that the selection is the picker's own completion. False (and the typed text
// emptied) when the field handles the key itself: typing over a selection of the user's own.
inline bool ContinueTyping(char32_t c, const std::string& editText, int selLength,
                           bool ownSelection, std::string& typed) {
    const int textLength = xml::Utf16Length(editText);
    if (c == 8) {
        if (selLength == 0) {
            typed = editText;
        } else if (selLength != textLength && !ownSelection) {
            typed.clear();
            return false;
        }
        xml::DropLastUtf8Character(typed);
    } else if (selLength == textLength) {
        typed.clear();
        xml::AppendUtf8(typed, c);
    } else if (selLength == 0) {
        typed = editText;
        xml::AppendUtf8(typed, c);
    } else if (ownSelection) {
        xml::AppendUtf8(typed, c);
    } else {
        typed.clear();
        return false;
    }
    return true;
}

}  // namespace corvalin::controls
