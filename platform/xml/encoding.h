#pragma once
// Single-byte text at the edges. Text is UTF-8 inside the system; files and peers that speak
// Windows-1252 (or label it ISO-8859-1) are converted on the way in and out.
//
// Windows-1252 here is the full 256-byte table: 0-127 ASCII, 160-255 equal to their Unicode
// code points, 128-159 the typographic characters Windows puts there (euro sign, curly
// quotes, dashes, ...), and the five codes the code page leaves undefined (129, 141, 143,
// 144, 157) standing for U+0081, U+008D, U+008F, U+0090 and U+009D. Every byte therefore
// reads as a character and writes back as the same byte.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvalin::xml {

enum class Encoding { Utf8, Windows1252 };

// The encoding of an encoding name as written in an XML declaration, compared without case:
// "UTF-8"/"UTF8" give Utf8; "windows-1252", "cp1252", "ISO-8859-1", "latin1", "US-ASCII" and
// their common spellings give Windows1252 (ISO-8859-1 is read as its Windows superset, as
// browsers do, so text labelled Latin-1 but written on Windows keeps its quotes and dashes).
// Anything else gives nothing.
std::optional<Encoding> EncodingFromName(std::string_view name);

// Each byte becomes its character, encoded as UTF-8.
std::string Windows1252ToUtf8(std::string_view bytes);

enum class Unmappable {
    Question,            // "?" in place of a character with no Windows-1252 byte
    CharacterReference,  // "&#N;" (for XML text and attribute values)
};

// Converts UTF-8 to Windows-1252 bytes. Characters without a byte, and bytes that are not
// valid UTF-8, are replaced as `unmappable` says (invalid bytes always become "?").
std::string Utf8ToWindows1252(std::string_view utf8, Unmappable unmappable = Unmappable::Question);

// The Windows-1252 byte of a character, or nothing when the code page has none for it.
std::optional<unsigned char> Windows1252Byte(char32_t c);

// Decodes the character at byte `offset` of UTF-8 text into `c`; answers its length in
// bytes, or 0 when the bytes there are not well-formed UTF-8.
std::size_t DecodeUtf8(std::string_view utf8, std::size_t offset, char32_t& c);

// Appends the code point `c` encoded as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// The length of UTF-8 text in UTF-16 code units (a character past U+FFFF counts two): the
// unit of the faces' carets and selections.
int Utf16Length(std::string_view utf8);

// The number of characters (code points) of UTF-8 text.
std::size_t Utf8CharacterCount(std::string_view utf8);

// The byte offset of character number `characters` (from 0) of UTF-8 text; the text's size
// when it has no more characters than that.
std::size_t Utf8Offset(std::string_view utf8, std::size_t characters);

// Drops the last character of UTF-8 text, all of its bytes.
void DropLastUtf8Character(std::string& utf8);

// The number of bytes before the first one past ASCII (the whole size when there is none).
std::size_t AsciiPrefixLength(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF). On false, `badOffset` (when given) receives the offset of the first bad byte.
bool IsValidUtf8(std::string_view text, std::size_t* badOffset = nullptr);

// The first character of `text` that a file written as XML does not give back as it stands,
// named as a message shows it, with the text before it: "the control character U+0001 after
// "/in"". That is a control character other than a tab or a line feed, a carriage return
// (read back as a line feed), U+FFFE, U+FFFF or a byte that is not UTF-8; with `anyControl`
// also a tab, a line feed and every other control character, U+007F-U+009F included (what a
// name may not hold). Empty when there is none. Without `quoteBefore` the character is placed
// by its number ("at character 37") and nothing of the text is quoted: the text may hold a
// secret.
std::string UnkeptCharacterAt(std::string_view text, bool anyControl = false,
                              bool quoteBefore = true);

// A character reference that names no character (a number past U+10FFFF or a surrogate,
// written with any number of digits; U+0000 where a parse asks for it) as the XML parser here
// keeps it in a text or an attribute value: the reference as the markup held it with its "&"
// and ";" made the bytes 0xFE and 0xFF, which UTF-8 never holds, so it is neither taken for a
// character nor cut to another. Answers the length of such a reference at byte `offset` of
// `text` (0 when none starts there) and gives it as written ("&#x1000000;") in `written`.
std::size_t KeptNoCharacterReference(std::string_view text, std::size_t offset,
                                     std::string* written = nullptr);

// `text` as a message shows it: every control character (U+0000-U+001F, U+007F-U+009F),
// U+FFFE and U+FFFF as "<U+0009>", a byte that is not UTF-8 as "<0xE9>", so a name that
// differs from another only by such a character is told apart; a kept reference to no
// character (KeptNoCharacterReference) as it was written.
std::string VisibleText(std::string_view text);

}  // namespace corvalin::xml
