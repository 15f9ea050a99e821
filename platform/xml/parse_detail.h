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
// Parses UTF-8 text as TryLoadXml does once a leading byte-order mark is off it (a second
// mark is the parser's to skip, as in the whole text).
ParseError ParseUtf8(pugi::xml_document& doc, std::string_view text, const ParseOptions& options);

}  // namespace corvalin::xml::detail
