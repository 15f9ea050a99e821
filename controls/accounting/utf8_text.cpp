/*
 * Compares UTF-8 texts without regard to letter case by decoding each character, folding it and
 * remembering its offset in the original. The equality and prefix tests rest on that folding, and
 * the offsets turn a match in folded text back into a length in the original. The installed folder
 * is shared by the whole process.
 */
#include "controls/accounting/utf8_text.h"

#include <atomic>

namespace corvalin::controls {

namespace {

// Atomic, so a folder can be installed while another thread folds. Null means that only ASCII
// letters are folded.
std::atomic<CodePointFolder> gFolder{nullptr};

// The next code point of `text` from `at`, which moves past it; a byte that starts no valid
// sequence stands for itself.
char32_t NextCodePoint(std::string_view text, size_t& at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 1;
    // A sequence cut off by the end of the text is read as a single byte, which also keeps the
    // loops below inside the text.
    if (at + length > text.size()) length = 1;
    for (int k = 1; k < length; ++k)
        if ((byte(at + k) & 0xC0) != 0x80) length = 1;
    // The shift keeps only the lead byte's payload bits: for two bytes 0x7F >> 2 is 0x1F. C3 89
    // gives 3, then 3 << 6 | 9, which is U+00C9.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (byte(at + k) & 0x3F);
    at += length;
    return c;
}

}  // namespace

void SetCaseFolder(CodePointFolder folder) {
    gFolder.store(folder);
}

FoldedText FoldWithOrigin(std::string_view text) {
    FoldedText out;
    out.text.reserve(text.size());
    out.origin.reserve(text.size() + 1);
    const CodePointFolder folder = gFolder.load();
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const char32_t c = NextCodePoint(text, at);
        const size_t before = out.text.size();
        if (c < 0x80 || !folder) {
            if (c < 0x80)
                out.text += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            else
                out.text.append(text.substr(start, at - start));
        } else {
            out.text += folder(c);
        }
        // A folding may be longer or shorter than its character, so each byte it produced gets the
        // character's start offset.
        out.origin.insert(out.origin.end(), out.text.size() - before, start);
    }
    out.origin.push_back(text.size());
    return out;
}

std::string FoldCase(std::string_view text) {
    return FoldWithOrigin(text).text;
}

bool EqualsFolded(std::string_view a, std::string_view b) {
    // ASCII folds the same with or without a folder, so two pure ASCII texts skip building folded
    // copies.
    if (xml::AsciiPrefixLength(a) == a.size() && xml::AsciiPrefixLength(b) == b.size())
        return text::EqualsNoCase(a, b);
    return FoldCase(a) == FoldCase(b);
}

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
    return FoldedPrefixLength(text, prefix) != std::string_view::npos;
}

size_t FoldedPrefixLength(std::string_view text, std::string_view prefix) {
    const FoldedText folded = FoldWithOrigin(text);
    const std::string wanted = FoldCase(prefix);
    if (folded.text.compare(0, wanted.size(), wanted) != 0) return std::string_view::npos;
    // A prefix ending inside a character's folding does not cover it.
    const size_t end = wanted.size();
    // If the folder turns "ß" into "ss", the prefix "s" matches only half of it: origin[1] equals
    // origin[0], so it is refused. The test on end keeps an empty prefix from reading before the
    // first offset.
    if (end < folded.text.size() && end > 0 && folded.origin[end] == folded.origin[end - 1])
        return std::string_view::npos;
    return folded.origin[end];
}

}  // namespace corvalin::controls
