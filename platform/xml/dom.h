#pragma once
// DOM helpers over pugixml: parsing with errors that say why and where, reading by position
// (the declaration and comments kept as nodes, whitespace-only text dropped), names, text,
// outer and inner XML, attributes by position and name, simple child paths, building and
// writing documents.
//
// Where to start: LoadXml (UTF-8 text in memory) or LoadXmlBytes / LoadXmlFile (bytes as
// stored, Windows-1252 converted); then ChildAt / LocalName / Text / OuterXml on the nodes;
// ToXmlString to write.
//
// Safety: no document reaches outside itself. pugixml never fetches or expands external
// entities, and a DOCTYPE that declares entities is refused outright (so neither external
// entities nor entity expansion bombs get in).
//
// Thread safety: a document belongs to one thread at a time, as pugixml documents do.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "platform/xml/encoding.h"

namespace corvalin::xml {

// Source of the errors raised here.
inline constexpr const char* kSource = "XML";

// Error numbers of a failed parse: kParseErrorBase + pugixml's status for syntax errors,
// and the three of our own below.
inline constexpr int32_t kParseErrorBase = int32_t(0xC00CE500);
inline constexpr int32_t kInvalidCharacters = kParseErrorBase + 0x40;
inline constexpr int32_t kUnsupportedEncoding = kParseErrorBase + 0x41;
inline constexpr int32_t kEntityDeclaration = kParseErrorBase + 0x42;

struct ParseOptions {
    // Keep the XML declaration, processing instructions and a DOCTYPE as nodes, so a caller
    // that reads the document's nodes by position sees them where they stand.
    bool keepDeclaration = true;
    // Keep comments as nodes.
    bool keepComments = true;
    // Keep text nodes that hold only whitespace (between elements).
    bool preserveWhitespace = false;
    // Keep a reference to U+0000 as written, as a reference to no character is kept
    // (KeptNoCharacterReference), where the parser would give it as the end of its text.
    bool keepNulReferences = false;
};

struct ParseError {
    int32_t code = 0;        // 0 when the parse succeeded
    std::string reason;      // what went wrong, e.g. "Start-end tags mismatch"
    std::size_t offset = 0;  // byte offset in the UTF-8 text that was parsed
    int line = 0;            // 1-based; 0 when the error has no position
    int column = 0;          // 1-based, in characters

    bool Failed() const { return code != 0; }
    // "reason at line L, column C" (the position left out when there is none).
    std::string Description() const;
};

// Parses UTF-8 text held in memory (a declared encoding is not applied: the text is already
// decoded). `doc` is replaced. Invalid UTF-8 is a parse error.
ParseError TryLoadXml(pugi::xml_document& doc, std::string_view utf8Text,
                      const ParseOptions& options = {});
// As TryLoadXml, raising ComError(code, "XML", Description()) on failure.
void LoadXml(pugi::xml_document& doc, std::string_view utf8Text, const ParseOptions& options = {});

// Parses bytes as stored in a file or received from a peer. The encoding comes from a
// byte-order mark, else from the declaration (Windows-1252 and its labels converted to
// UTF-8 first; UTF-16 handled by pugixml); without a declaration the bytes are UTF-8 when
// they are valid UTF-8 and Windows-1252 otherwise (the code page single-byte files here
// were written in). An encoding declared but not supported is a parse error.
ParseError TryLoadXmlBytes(pugi::xml_document& doc, std::string_view bytes,
                           const ParseOptions& options = {});
void LoadXmlBytes(pugi::xml_document& doc, std::string_view bytes,
                  const ParseOptions& options = {});

// As TryLoadXmlBytes, parsing UTF-8 text where it lies rather than in a copy: the document
// may then point into `bytes`, which must outlive it unchanged. `bytes` is changed whether
// or not the parse succeeds; an error's line and column are still those of the text as it
// was given. Other encodings are parsed from a copy, as TryLoadXmlBytes does.
ParseError TryLoadXmlBytesInPlace(pugi::xml_document& doc, std::string& bytes,
                                  const ParseOptions& options = {});

// Reads the file and parses its bytes as TryLoadXmlBytes does. A file that cannot be read
// gives the runtime error number (53 missing, 75 refused) as the code.
ParseError TryLoadXmlFile(pugi::xml_document& doc, const std::filesystem::path& path,
                          const ParseOptions& options = {});
void LoadXmlFile(pugi::xml_document& doc, const std::filesystem::path& path,
                 const ParseOptions& options = {});

// --- Reading nodes ---------------------------------------------------------------------

// The name without a namespace prefix for elements; the target for a processing instruction
// or the declaration ("xml"); empty for text, CDATA, comments, DOCTYPE and documents.
std::string LocalName(pugi::xml_node node);
// A qualified name ("qb:DataRow") without its namespace prefix.
std::string_view LocalPart(std::string_view name);

// The full name for elements and processing instructions; "#text", "#cdata-section",
// "#comment", "#document" and "#doctype" for the others; "xml" for the declaration.
std::string NodeName(pugi::xml_node node);

// The text of the node: for an element or a document every text and CDATA descendant
// joined in document order; for text, CDATA, comments and processing instructions their
// own value.
std::string Text(pugi::xml_node node);

// Child nodes of every kind (comments and the declaration included), in document order.
std::size_t ChildCount(pugi::xml_node node);
// The child at 0-based `index`, or a null node past the end.
pugi::xml_node ChildAt(pugi::xml_node node, std::size_t index);
// Child elements only, in document order.
std::vector<pugi::xml_node> ChildElements(pugi::xml_node node);

// The first node reached by a path of child element names separated by "/", taken in
// document order ("QBXMLMsgsRs/AccountQueryRs"); a step "*" matches any element. Names
// compare exactly (prefix included). A null node when nothing matches.
pugi::xml_node SelectSingleNode(pugi::xml_node node, std::string_view path);

std::size_t AttributeCount(pugi::xml_node node);
// The attribute at 0-based `index` in document order, or a null attribute.
pugi::xml_attribute AttributeAt(pugi::xml_node node, std::size_t index);
// The value of the attribute named `name` (exact), or nothing.
std::optional<std::string> AttributeValue(pugi::xml_node node, std::string_view name);

// The node written out as markup (UTF-8, no declaration added, no formatting added).
std::string OuterXml(pugi::xml_node node);
// The node's children written out as markup.
std::string InnerXml(pugi::xml_node node);

// The node written out as markup that reads back as the same nodes and keeps the text
// holding it well-formed UTF-8, for markup kept to be written back as it was read. Names,
// comments and the characters XML allows stay as read (UTF-8); a character of a text or an
// attribute value that XML 1.0 does not allow as it stands (a control character, a carriage
// return, U+FFFE, U+FFFF, and a tab or line feed in an attribute) becomes a hexadecimal
// character reference, and so does each blank of a text of blanks alone (which a read drops
// unless a reference stands among them). A reference to no character (past U+10FFFF, or a
// surrogate, with any number of digits; U+0000 where keepNulReferences asked for it), which
// the parsers here keep as it was written (KeptNoCharacterReference), is written back exactly
// as the markup held it.
std::string KeptOuterXml(pugi::xml_node node);

// The first character reference in the node's texts and attribute values, at any depth,
// that names no character (past U+10FFFF, a surrogate, or a kept U+0000), as the markup held it
// ("&#x1000000;", "&#4294967361;"); empty when there is none.
std::string NoCharacterReference(pugi::xml_node node);

// --- Building and writing --------------------------------------------------------------

// Appends an element (with `text` as its text when not empty). Names must be XML names:
// a letter, "_" or ":" (or any non-ASCII character) first, then also digits, "-" and ".";
// anything else raises ComError 5, so outside text cannot break the markup. A text holding
// a NUL, which would be cut at it, raises ComError 5 too.
pugi::xml_node AppendElement(pugi::xml_node parent, std::string_view name,
                             std::string_view text = {});
// Sets (or adds) an attribute; the name and the value are checked as for AppendElement.
void SetAttribute(pugi::xml_node element, std::string_view name, std::string_view value);

struct WriteOptions {
    // Start with an XML declaration naming the output encoding. A declaration the document
    // holds is always written, with its encoding corrected to the output's.
    bool declaration = false;
    // One element per line, indented by two spaces; otherwise exactly as held.
    bool indent = false;
    // Windows-1252 output writes characters outside the code page as character references.
    Encoding encoding = Encoding::Utf8;
};

// The whole document as text in the requested encoding.
std::string ToXmlString(const pugi::xml_document& doc, const WriteOptions& options = {});

}  // namespace corvalin::xml
