#pragma once
// What the layer's parsers share (dom.cpp and streamed_document.cpp). Internal to the
// layer: callers use dom.h and streamed_document.h.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/xml/dom.h"

namespace corvalin::xml::detail {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// pugixml's flags for the options (the DOCTYPE always parsed, so that entity declarations
// can be refused).
unsigned int Flags(const ParseOptions& options);
// Sets line and column (in characters) of `error.offset` within `text`.
void Locate(ParseError& error, std::string_view text);
// An error at `offset` of `text`, placed by line and column.
ParseError Failure(int32_t code, std::string reason, std::size_t offset, std::string_view text);
// A UTF-16/32 byte-order mark, or the NUL bytes of a wide "<?" without one.
bool IsWide(std::string_view bytes);
// The value of encoding="..." in a leading XML declaration, or nothing.
std::optional<std::string> DeclaredEncoding(std::string_view bytes);
// The parser reads a character reference past U+3FFFFF as another character (it keeps 22
// bits of the number, and 32 of its digits), and one to U+0000 as the end of its text: before
// UTF-8 markup is parsed, each reference the parser would read that names no character
// (past U+10FFFF, a surrogate, and U+0000 with `nul`) is made its kept form
// (KeptNoCharacterReference), which the parser leaves as it stands. The parser itself tells
// where it reads references (texts and attribute values; never comments, CDATA, processing
// instructions or a DOCTYPE, whatever it holds): `text` is first parsed, in a copy, with
// `flags` and no references read. `inPlace` tells whether the text will be parsed where it
// lies or from the parser's own copy. The text keeps its length, so offsets stay those of
// the text as given. False when nothing was changed: the text held none, or the parser
// refuses it (and then gives its own error).
bool KeepNoCharacterReferences(char* text, std::size_t size, unsigned int flags, bool nul,
                               bool inPlace);
// True when `text` holds a reference to no character anywhere (markup or not): the cheap
// check before a copy is made to be changed.
bool MayHoldNoCharacterReference(std::string_view text, bool nul = false);

// Parses UTF-8 text as TryLoadXml does once a leading byte-order mark is off it (a second
// mark is the parser's to skip, as in the whole text).
ParseError ParseUtf8(pugi::xml_document& doc, std::string_view text, const ParseOptions& options);

}  // namespace corvalin::xml::detail
