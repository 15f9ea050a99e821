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
// bits of the number, and 32 of its digits): before UTF-8 markup is parsed, each reference
// in its texts and attribute values that names no character is made its kept form
// (KeptNoCharacterReference), which the parser leaves as it stands; the text keeps its
// length, so offsets stay those of the text as given. False when the text held none (it is
// then unchanged).
bool KeepNoCharacterReferences(char* text, std::size_t size);
// True when `text` holds a reference to no character anywhere (markup or not): the cheap
// check before a copy is made to be changed.
bool MayHoldNoCharacterReference(std::string_view text);

// Parses UTF-8 text as TryLoadXml does once a leading byte-order mark is off it (a second
// mark is the parser's to skip, as in the whole text).
ParseError ParseUtf8(pugi::xml_document& doc, std::string_view text, const ParseOptions& options);

}  // namespace corvalin::xml::detail
