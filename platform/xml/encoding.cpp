/*
 * Converts text between UTF-8 and Windows-1252, validates and measures UTF-8, and words unusual
 * characters so a person can read them. DecodeUtf8 is the shared core: the validator, the
 * conversion to Windows-1252 and the two functions that describe characters step through text with
 * it and treat a result of 0 as a malformed byte. One constant table, kHigh, serves both
 * conversion directions. The counting and trimming functions only tell continuation bytes from the
 * rest, so their results are meaningful for valid UTF-8 only. Nothing is kept between calls.
 */
#include "platform/xml/encoding.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/com/text.h"

namespace corvalin::xml {
namespace {

// Code points of the bytes 128-159.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

// Outside 0x80-0x9F the byte equals the code point; inside, the table is searched backwards, so
// U+20AC at index 0 gives 0x80. The table holds U+0081 and the like at their own positions, which
// lets every byte survive a round trip, while U+0080 has no byte and gives nothing.
std::optional<unsigned char> Windows1252Byte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    for (size_t k = 0; k < kHigh.size(); ++k)
        if (kHigh[k] == c) return static_cast<unsigned char>(0x80 + k);
    return std::nullopt;
}

// Returns the sequence's length, 1 to 4, or 0 when it is malformed or cut short. `i` must be below
// s.size(), since the lead byte is read unchecked. E2 82 AC gives (2 << 12) | (2 << 6) | 0x2C =
// U+20AC. Use `c` only when the result is not 0: it may already hold a rejected value.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& c) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
    unsigned char lead = b(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    // Leads C0 and C1 are left out because they could only spell ASCII in two bytes.
    if (lead >= 0xC2 && lead <= 0xDF && cont(1)) {
        c = (char32_t(lead & 0x1F) << 6) | (b(1) & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF && cont(1) && cont(2)) {
        c = (char32_t(lead & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        // Refuses overlong forms and surrogates, which the bit pattern alone lets through: E0 80
        // 80 would otherwise decode as U+0000.
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4 && cont(1) && cont(2) && cont(3)) {
        c = (char32_t(lead & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
            (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        if (c < 0x10000 || c > 0x10FFFF) return 0;
        return 4;
    }
    return 0;
}

std::optional<Encoding> EncodingFromName(std::string_view name) {
    std::string n;
    // Case and separators are dropped before comparing, so "Windows-1252" and "windows_1252" both
    // become "windows1252".
    for (char c : text::Lower(name))
        if (c != '-' && c != '_' && c != ' ') n += c;
    if (n == "utf8") return Encoding::Utf8;
    // ASCII and Latin-1 labels share the Windows-1252 decoder, which agrees with them except on
    // bytes 0x80-0x9F, where Latin-1 has control codes.
    if (n == "windows1252" || n == "cp1252" || n == "xcp1252" || n == "iso88591" || n == "latin1" ||
        n == "l1" || n == "iso885911987" || n == "isoir100" || n == "cp819" || n == "ibm819" ||
        n == "usascii" || n == "ascii")
        return Encoding::Windows1252;
    return std::nullopt;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        AppendUtf8(out, (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char32_t(b));
    }
    return out;
}

std::string Utf8ToWindows1252(std::string_view utf8, Unmappable unmappable) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        size_t len = DecodeUtf8(utf8, i, c);
        if (len == 0) {
            out += '?';
            ++i;
            continue;
        }
        i += len;
        if (auto byte = Windows1252Byte(c)) {
            out += static_cast<char>(*byte);
        } else if (unmappable == Unmappable::CharacterReference) {
            // The reference is decimal: U+4E2D becomes "&#20013;".
            out += "&#" + std::to_string(static_cast<uint32_t>(c)) + ";";
        } else {
            out += '?';
        }
    }
    return out;
}

// The range of `c` is not checked; callers pass a code point up to 0x10FFFF that is not a
// surrogate.
void AppendUtf8(std::string& out, char32_t c) {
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
}

// Counted from lead bytes alone: a lead of F0 or above starts a character past U+FFFF, which takes
// a surrogate pair in UTF-16.
int Utf16Length(std::string_view utf8) {
    int units = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
    return units;
}

std::size_t Utf8CharacterCount(std::string_view utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// `characters` is the number to skip: in "é1", skipping 1 gives offset 2. Skipping as many as
// there are, or more, gives the size.
std::size_t Utf8Offset(std::string_view utf8, std::size_t characters) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Continuation bytes of a UTF-8 sequence do not start a character.
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
        if (seen++ == characters) return i;
    }
    return utf8.size();
}

// Pops continuation bytes until the lead byte has gone too, so no partial sequence stays behind.
void DropLastUtf8Character(std::string& utf8) {
    while (!utf8.empty()) {
        const unsigned char c = static_cast<unsigned char>(utf8.back());
        utf8.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

std::size_t AsciiPrefixLength(std::string_view text) {
    size_t i = 0;
    // Responses are mostly ASCII: eight bytes without a high bit are passed at once.
    while (i + 8 <= text.size()) {
        std::uint64_t word;
        // memcpy because the text may not be aligned for a 64-bit read. When a high bit is found,
        // the byte loop below locates it exactly.
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

bool IsValidUtf8(std::string_view text, std::size_t* badOffset) {
    for (size_t i = 0; i < text.size();) {
        i += AsciiPrefixLength(text.substr(i));
        // Needed before DecodeUtf8, which must not be called at the end of the text.
        if (i >= text.size()) break;
        char32_t c = 0;
        size_t len = DecodeUtf8(text, i, c);
        if (len == 0) {
            if (badOffset) *badOffset = i;
            return false;
        }
        i += len;
    }
    return true;
}

// Describes the first character found that is malformed or not allowed, or returns an empty
// string. Tab, line feed, DEL and U+0080-U+009F count only with `anyControl`; a carriage return
// always does.
std::string UnkeptCharacterAt(std::string_view text, bool anyControl, bool quoteBefore) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(text, at, c);
        std::string character;
        char code[16];
        if (length == 0) {
            std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(text[at]));
            character = std::string("the byte ") + code + " (not UTF-8 text)";
        } else if (c == U'\r') {
            character = "a carriage return (U+000D)";
        } else if (anyControl && c == U'\t') {
            character = "a tab (U+0009)";
        } else if (anyControl && c == U'\n') {
            character = "a line feed (U+000A)";
        } else if ((c < 0x20 && (anyControl || (c != U'\t' && c != U'\n'))) ||
                   (anyControl && c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF) {
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            character = std::string(c <= 0x9F ? "the control character " : "the character ") + code;
        } else {
            at += length;
            continue;
        }
        if (!quoteBefore)
            return character + " at character " +
                   std::to_string(Utf8CharacterCount(text.substr(0, at)) + 1);
        // The characters before it, as many as show where it is.
        std::string before(text.substr(0, at));
        constexpr std::size_t kShown = 24;
        if (before.size() > kShown) {
            std::size_t from = before.size() - kShown;
            // Cutting by bytes may land inside a character, so the start moves forward to the next
            // lead byte.
            while (from < before.size() &&
                   (static_cast<unsigned char>(before[from]) & 0xC0) == 0x80)
                ++from;
            before = "..." + before.substr(from);
        }
        return character + (at == 0 ? " at its start" : " after \"" + before + "\"");
    }
    return {};
}

// Recognises a reference stored as FE, "#", optional "x", digits, FF, and returns its length in
// bytes, or 0. FE and FF never occur in valid UTF-8, so ordinary text cannot be mistaken for one.
// FE "#0" FF gives 4 and "&#0;".
std::size_t KeptNoCharacterReference(std::string_view text, std::size_t offset,
                                     std::string* written) {
    if (offset >= text.size() || static_cast<unsigned char>(text[offset]) != 0xFE) return 0;
    std::size_t i = offset + 1;
    if (i >= text.size() || text[i] != '#') return 0;
    ++i;
    const bool hex = i < text.size() && text[i] == 'x';
    if (hex) ++i;
    const std::size_t digits = i;
    while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                                   : std::isdigit(static_cast<unsigned char>(text[i]))))
        ++i;
    if (i == digits || i >= text.size() || static_cast<unsigned char>(text[i]) != 0xFF) return 0;
    if (written) *written = "&" + std::string(text.substr(offset + 1, i - offset - 1)) + ";";
    return i + 1 - offset;
}

std::string VisibleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(text, at, c);
        char code[16];
        // Must come before the malformed-byte branch, since FE also decodes to length 0. Advancing
        // by the written size is right because "&" and ";" replace one marker byte each.
        if (std::string written; length == 0 && KeptNoCharacterReference(text, at, &written)) {
            out += written;
            at += written.size();
            continue;
        }
        if (length == 0) {
            std::snprintf(code, sizeof code, "<0x%02X>", static_cast<unsigned char>(text[at]));
            out += code;
            ++at;
            continue;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF) {
            std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(c));
            out += code;
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

}  // namespace corvalin::xml
