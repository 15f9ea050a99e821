#pragma once
// The typing rules the pickers (accounts, lists) share, over UTF-8 text measured in UTF-16
// code units (the unit of the faces' selections).
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/text.h"
#include "platform/xml/encoding.h"

namespace corvalin::controls {

// Letter case in what the user types and sees (names, accounts, report groups) is folded
// over the whole of Unicode ("émile" finds "Émile Zola"). The folding of one code point is
// given by the face (the Qt faces install Qt's); until one does, ASCII letters only.
// Protocol words keep text.h's ASCII rules.
using CodePointFolder = std::string (*)(char32_t c);  // the folded code point as UTF-8
void SetCaseFolder(CodePointFolder folder);

// Folded text, with where each of its bytes came from in the original: origin[i] is the
// offset of the original character that gave folded byte i, origin[text.size()] the
// original's size.
struct FoldedText {
    std::string text;
    std::vector<size_t> origin;
};
FoldedText FoldWithOrigin(std::string_view text);
std::string FoldCase(std::string_view text);
bool EqualsFolded(std::string_view a, std::string_view b);
bool StartsWithFolded(std::string_view text, std::string_view prefix);
// The length in bytes of the part of `text` that `prefix` covers when `text` begins with it
// (letter case folded); npos when it does not.
size_t FoldedPrefixLength(std::string_view text, std::string_view prefix);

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

// Where the completion after `typed` starts in the `shown` text, in UTF-16 units: just after
// the first place `typed` stands (ignoring case), or the next one when the first is inside a
// word (not after a blank or ':', as a sub-account's own name is); the end of `shown` when
// `typed` is not in it.
inline int CompletionStart(const std::string& shown, const std::string& typed) {
    const FoldedText folded = FoldWithOrigin(shown);
    const std::string foldedTyped = FoldCase(typed);
    const std::string& text = folded.text;
    size_t pos = text.find(foldedTyped);
    if (pos != std::string::npos && pos > 0 && text[pos - 1] != ' ' && text[pos - 1] != ':')
        pos = text.find(foldedTyped, pos + 1);
    if (pos == std::string::npos) return xml::Utf16Length(shown);
    return xml::Utf16Length(
        std::string_view(shown).substr(0, folded.origin[pos + foldedTyped.size()]));
}

// The first row whose full name (column 0) is `fullName` ignoring case, or -1.
template <class Rows>
int RowNamed(const Rows& rows, std::string_view fullName) {
    for (size_t r = 0; r < rows.size(); ++r)
        if (EqualsFolded(rows[r][0], fullName)) return static_cast<int>(r);
    return -1;
}

}  // namespace corvalin::controls
