#include "platform/xml/dom.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/com/com_error.h"
#include "platform/xml/parse_detail.h"

namespace corvalin::xml {
namespace detail {

unsigned int Flags(const ParseOptions& options) {
    // The DOCTYPE is always parsed so that entity declarations can be refused; it is
    // dropped again when the caller does not keep the prolog.
    unsigned int flags = pugi::parse_default | pugi::parse_doctype;
    if (options.keepDeclaration) flags |= pugi::parse_declaration | pugi::parse_pi;
    if (options.keepComments) flags |= pugi::parse_comments;
    if (options.preserveWhitespace) flags |= pugi::parse_ws_pcdata;
    return flags;
}

void Locate(ParseError& error, std::string_view text) {
    size_t end = std::min(error.offset, text.size());
    int line = 1, column = 1;
    for (size_t i = 0; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    error.line = line;
    error.column = column;
}

ParseError Failure(int32_t code, std::string reason, size_t offset, std::string_view text) {
    ParseError error;
    error.code = code;
    error.reason = std::move(reason);
    error.offset = offset;
    Locate(error, text);
    return error;
}

// A UTF-16/32 byte-order mark, or the NUL bytes of a wide "<?" without one.
bool IsWide(std::string_view bytes) {
    if (bytes.size() >= 2 &&
        ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return true;
    return bytes.size() >= 4 && std::memchr(bytes.data(), 0, 4) != nullptr;
}

// The value of encoding="..." in a leading XML declaration, or nothing.
std::optional<std::string> DeclaredEncoding(std::string_view bytes) {
    if (bytes.substr(0, 5) != "<?xml" || bytes.size() < 6 ||
        std::string_view(" \t\r\n").find(bytes[5]) == std::string_view::npos)
        return std::nullopt;
    std::string_view decl = bytes.substr(0, bytes.find("?>"));
    size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return std::nullopt;
    size_t i = at + 8;
    auto skipSpace = [&] {
        while (i < decl.size() &&
               std::string_view(" \t\r\n").find(decl[i]) != std::string_view::npos)
            ++i;
    };
    skipSpace();
    if (i >= decl.size() || decl[i] != '=') return std::nullopt;
    ++i;
    skipSpace();
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return std::nullopt;
    char quote = decl[i++];
    size_t end = decl.find(quote, i);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(decl.substr(i, end - i));
}

namespace {

// The end (past its ";") of the numeric character reference the parser reads at `at`: "&#"
// and decimal digits, or "&#x" and hexadecimal ones, then ";". 0 when it reads none there
// (it leaves such text as it stands). `noCharacter` tells whether the number, however many
// digits it has, names no character: past U+10FFFF, or a surrogate (or U+0000 with `nul`).
size_t NumericReferenceEnd(std::string_view text, size_t at, bool nul, bool& noCharacter) {
    noCharacter = false;
    if (text.compare(at, 2, "&#") != 0) return 0;
    size_t i = at + 2;
    const bool hex = i < text.size() && text[i] == 'x';
    if (hex) ++i;
    const size_t digits = i;
    uint32_t value = 0;
    bool past = false;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = (c | 0x20) - 'a' + 10;
        else
            break;
        // Past U+10FFFF it stays past, so the number never wraps.
        if (!past) {
            value = value * (hex ? 16 : 10) + digit;
            past = value > 0x10FFFF;
        }
    }
    if (i == digits || i >= text.size() || text[i] != ';') return 0;
    noCharacter = past || (value >= 0xD800 && value <= 0xDFFF) || (nul && value == 0);
    return i + 1;
}

// Makes each reference to no character in `value` (a text or an attribute value as the
// markup holds it, at `offset` of `text`) its kept form.
bool KeepIn(char* text, size_t offset, std::string_view value, bool nul) {
    bool changed = false;
    for (size_t at = value.find("&#"); at != std::string_view::npos;
         at = value.find("&#", at + 1)) {
        bool noCharacter = false;
        const size_t end = NumericReferenceEnd(value, at, nul, noCharacter);
        if (!noCharacter) continue;
        text[offset + at] = '\xFE';
        text[offset + end - 1] = '\xFF';
        changed = true;
        at = end - 1;
    }
    return changed;
}

}  // namespace

bool MayHoldNoCharacterReference(std::string_view text, bool nul) {
    for (size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
        bool noCharacter = false;
        NumericReferenceEnd(text, at, nul, noCharacter);
        if (noCharacter) return true;
    }
    return false;
}

bool KeepNoCharacterReferences(char* text, size_t size, unsigned int flags, bool nul,
                               bool inPlace) {
    if (!MayHoldNoCharacterReference(std::string_view(text, size), nul)) return false;
    // Where the parser reads references is where it finds texts and attribute values: a
    // parse of a copy that leaves every value as the markup holds it (no references read,
    // no line ends or blanks changed) finds them, each value where it lies in the copy. The
    // copy is parsed as the text will be: in place, or as the parser's own copy, which ends
    // in a NUL of its own. A text the parser refuses is left to it unchanged.
    std::string probe(text, size);
    if (!inPlace) probe.push_back('\0');
    pugi::xml_document doc;
    const unsigned int raw =
        flags & ~(pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute |
                  pugi::parse_wnorm_attribute | pugi::parse_trim_pcdata);
    if (!doc.load_buffer_inplace(probe.data(), probe.size(), raw, pugi::encoding_utf8))
        return false;
    const auto begin = reinterpret_cast<uintptr_t>(probe.data());
    bool changed = false;
    const auto keep = [&](const char* value) {
        const auto at = reinterpret_cast<uintptr_t>(value);
        if (at < begin || at >= begin + size) return;  // no value, or not from the text
        const size_t offset = at - begin;
        const std::string_view held(value, strnlen(value, size - offset));
        changed = KeepIn(text, offset, held, nul) || changed;
    };
    for (pugi::xml_node node = doc.first_child(); node;) {
        if (node.type() == pugi::node_element) {
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
                keep(a.value());
        } else if (node.type() == pugi::node_pcdata) {
            keep(node.value());
        }
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            continue;
        }
        while (node && !node.next_sibling()) node = node.parent();
        if (node) node = node.next_sibling();
    }
    return changed;
}

}  // namespace detail

namespace {

// Wide text (UTF-16 or UTF-32, told apart by its byte-order mark or its first "<?" as the
// parser tells them) as UTF-8 without the mark, so that it is parsed as UTF-8 text is and its
// references are seen as written; nothing when it is none of these or not well-formed.
std::optional<std::string> WideToUtf8(std::string_view bytes) {
    const auto starts = [&](std::string_view with) { return bytes.substr(0, with.size()) == with; };
    using namespace std::string_view_literals;
    size_t unit = 0, skip = 0;
    bool big = false;
    if (starts("\0\0\xFE\xFF"sv)) {
        unit = 4, skip = 4, big = true;
    } else if (starts("\xFF\xFE\0\0"sv)) {
        unit = 4, skip = 4;
    } else if (starts("\xFE\xFF"sv)) {
        unit = 2, skip = 2, big = true;
    } else if (starts("\xFF\xFE"sv)) {
        unit = 2, skip = 2;
    } else if (starts("\0\0\0<"sv)) {
        unit = 4, big = true;
    } else if (starts("<\0\0\0"sv)) {
        unit = 4;
    } else if (starts("\0<\0?"sv)) {
        unit = 2, big = true;
    } else if (starts("<\0?\0"sv)) {
        unit = 2;
    } else {
        return std::nullopt;
    }
    if ((bytes.size() - skip) % unit != 0) return std::nullopt;
    const auto read = [&](size_t at) {
        char32_t value = 0;
        for (size_t k = 0; k < unit; ++k) {
            const char32_t b = static_cast<unsigned char>(bytes[at + (big ? k : unit - 1 - k)]);
            value = (value << 8) | b;
        }
        return value;
    };
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = skip; at < bytes.size(); at += unit) {
        char32_t c = read(at);
        if (unit == 2 && c >= 0xD800 && c <= 0xDBFF) {
            if (at + 2 >= bytes.size()) return std::nullopt;
            const char32_t low = read(at + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            return std::nullopt;
        }
        AppendUtf8(out, c);
    }
    return out;
}

using detail::DeclaredEncoding;
using detail::Failure;
using detail::Flags;
using detail::IsWide;
using detail::kUtf8Bom;
using detail::Locate;

constexpr int32_t kPathFileAccessError = 75;

bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (needle.size() > haystack.size()) return false;
    for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && lower(haystack[i + k]) == lower(needle[k])) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

constexpr const char* kEntityReason = "Entity declarations are not allowed";

// Refuses a DOCTYPE that declares entities (its offset returned), and drops the DOCTYPE
// when the caller does not keep the prolog.
std::optional<size_t> RefusedDoctype(pugi::xml_document& doc, const ParseOptions& options) {
    for (pugi::xml_node child = doc.first_child(); child;) {
        pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_doctype) {
            if (ContainsNoCase(child.value(), "<!ENTITY"))
                return static_cast<size_t>(child.offset_debug());
            if (!options.keepDeclaration) doc.remove_child(child);
        }
        child = next;
    }
    return std::nullopt;
}

// Parses a UTF-8 buffer (or, with pugi::encoding_auto, a UTF-16/32 one).
ParseError Parse(pugi::xml_document& doc, std::string_view buffer, pugi::xml_encoding encoding,
                 const ParseOptions& options) {
    doc.reset();
    // The parser copies the text; a text holding a reference to no character is changed in a
    // copy of ours.
    std::string kept;
    std::string_view parsed = buffer;
    if (encoding == pugi::encoding_utf8 &&
        detail::MayHoldNoCharacterReference(buffer, options.keepNulReferences)) {
        kept.assign(buffer);
        if (detail::KeepNoCharacterReferences(kept.data(), kept.size(), Flags(options),
                                              options.keepNulReferences, false))
            parsed = kept;
    }
    pugi::xml_parse_result result =
        doc.load_buffer(parsed.data(), parsed.size(), Flags(options), encoding);
    if (!result) {
        doc.reset();
        ParseError error = Failure(kParseErrorBase + static_cast<int32_t>(result.status),
                                   result.description(), static_cast<size_t>(result.offset),
                                   encoding == pugi::encoding_utf8 ? buffer : std::string_view());
        if (encoding != pugi::encoding_utf8) error.line = error.column = 0;
        return error;
    }
    if (std::optional<size_t> offset = RefusedDoctype(doc, options)) {
        doc.reset();
        return Failure(kEntityDeclaration, kEntityReason, *offset,
                       encoding == pugi::encoding_utf8 ? buffer : std::string_view());
    }
    return {};
}

// Where the lines of a text start, noted before an in-place parse changes the text, so that
// an error is still placed by line and column in the text as given. The few lines that hold
// characters past ASCII are kept as they were, since a column counts characters.
class LineIndex {
  public:
    enum class Outcome { Indexed, InvalidUtf8, TooCostly };

    // Reads `text`, checking that it is UTF-8 (`bad` receives the first bad byte). Indexing
    // costs too much when it would keep about as much as a copy of the text.
    Outcome Build(std::string_view text, size_t& bad) {
        size_ = text.size();
        const size_t budget = text.size() / 4 + kIndexSlack;
        for (size_t start = 0;;) {
            const size_t newline = text.find('\n', start);
            const size_t end = newline == std::string_view::npos ? text.size() : newline;
            const std::string_view line = text.substr(start, end - start);
            const size_t ascii = AsciiPrefixLength(line);
            if (ascii < line.size()) {
                // A newline is never part of a longer character: lines are checked apart.
                if (!IsValidUtf8(line.substr(ascii), &bad)) {
                    bad += start + ascii;
                    return Outcome::InvalidUtf8;
                }
                wideLines_.push_back({start, wideText_.size()});
                wideText_.append(line);
            }
            if (wideText_.size() + newlines_.size() * sizeof(size_t) +
                    wideLines_.size() * sizeof(WideLine) >
                budget)
                return Outcome::TooCostly;
            if (newline == std::string_view::npos) break;
            newlines_.push_back(newline);
            start = newline + 1;
        }
        return Outcome::Indexed;
    }

    // Sets the line and column of `error.offset` as Locate does in the original text.
    void Place(ParseError& error) const {
        const size_t end = std::min(error.offset, size_);
        const size_t before = static_cast<size_t>(
            std::lower_bound(newlines_.begin(), newlines_.end(), end) - newlines_.begin());
        const size_t start = before ? newlines_[before - 1] + 1 : 0;
        error.line = static_cast<int>(before + 1);
        auto wide =
            std::lower_bound(wideLines_.begin(), wideLines_.end(), start,
                             [](const WideLine& line, size_t at) { return line.start < at; });
        if (wide == wideLines_.end() || wide->start != start) {
            error.column = static_cast<int>(end - start + 1);
            return;
        }
        ParseError within;
        within.offset = end - start;
        Locate(within, std::string_view(wideText_).substr(wide->copyAt));
        error.column = within.column;
    }

  private:
    // What an index may keep beyond a quarter of the text's size.
    static constexpr size_t kIndexSlack = 4096;

    struct WideLine {
        size_t start;   // in the text
        size_t copyAt;  // in wideText_
    };

    size_t size_ = 0;
    std::vector<size_t> newlines_;
    std::vector<WideLine> wideLines_;
    std::string wideText_;  // the lines past ASCII, one after another
};

// Parses UTF-8 text where it lies; `index` places an error in the text as it was.
ParseError ParseInPlace(pugi::xml_document& doc, char* text, size_t size, const LineIndex& index,
                        const ParseOptions& options) {
    doc.reset();
    detail::KeepNoCharacterReferences(text, size, Flags(options), options.keepNulReferences, true);
    pugi::xml_parse_result result =
        doc.load_buffer_inplace(text, size, Flags(options), pugi::encoding_utf8);
    ParseError error;
    if (!result) {
        error.code = kParseErrorBase + static_cast<int32_t>(result.status);
        error.reason = result.description();
        error.offset = static_cast<size_t>(result.offset);
    } else if (std::optional<size_t> offset = RefusedDoctype(doc, options)) {
        error.code = kEntityDeclaration;
        error.reason = kEntityReason;
        error.offset = *offset;
    } else {
        return error;
    }
    doc.reset();
    index.Place(error);
    return error;
}

bool IsNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void CheckName(std::string_view name) {
    bool ok = !name.empty() && IsNameStart(static_cast<unsigned char>(name[0]));
    for (size_t i = 1; ok && i < name.size(); ++i)
        ok = IsNameChar(static_cast<unsigned char>(name[i]));
    if (!ok)
        com::RaiseError(com::err::kInvalidProcedureCall, kSource,
                        "Invalid XML name: '" + std::string(name) + "'");
}

// A text that would be cut at a NUL, silently, is refused whole.
void CheckText(std::string_view name, std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        com::RaiseError(com::err::kInvalidProcedureCall, kSource,
                        "The text of '" + std::string(name) +
                            "' holds a NUL, which XML cannot carry: nothing was written.");
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

void CollectText(pugi::xml_node node, std::string& out) {
    for (pugi::xml_node child : node.children()) {
        switch (child.type()) {
            case pugi::node_pcdata:
            case pugi::node_cdata:
                out += child.value();
                break;
            case pugi::node_element:
                CollectText(child, out);
                break;
            default:
                break;
        }
    }
}

// Decodes the character at `i` as the parser stores it: well-formed UTF-8 (`character`
// true), or the same bit pattern carrying a surrogate or a number past U+10FFFF, which is
// what a reference to no character leaves (`character` false). 0 when the bytes are neither.
size_t DecodeStored(std::string_view s, size_t i, char32_t& c, bool& character) {
    character = true;
    if (const size_t length = DecodeUtf8(s, i, c)) return length;
    character = false;
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
    const unsigned char lead = b(0);
    if (lead >= 0xE0 && lead <= 0xEF && cont(1) && cont(2)) {
        c = (char32_t(lead & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        return 3;
    }
    if (lead >= 0xF0 && cont(1) && cont(2) && cont(3)) {
        c = (char32_t(lead & 0x0F) << 18) | (char32_t(b(1) & 0x3F) << 12) |
            (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        return 4;
    }
    return 0;
}

void AppendReference(std::string& out, char32_t c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string digits;
    do {
        digits.insert(digits.begin(), kHex[c & 0xF]);
        c >>= 4;
    } while (c != 0);
    out += "&#x" + digits + ";";
}

// A text or attribute value as KeptOuterXml writes it.
void AppendKeptValue(std::string& out, std::string_view value, bool attribute) {
    for (size_t i = 0; i < value.size();) {
        if (std::string written; const size_t kept = KeptNoCharacterReference(value, i, &written)) {
            out += written;
            i += kept;
            continue;
        }
        char32_t c = 0;
        bool character = true;
        size_t length = DecodeStored(value, i, c, character);
        if (length == 0) {
            // A lone byte (not what the parser leaves): its Windows-1252 character, which
            // is how a reader takes a file that is not UTF-8.
            out += Windows1252ToUtf8(value.substr(i, 1));
            ++i;
            continue;
        }
        if (!character || c == 0xFFFE || c == 0xFFFF || c == '\r' ||
            (c < 0x20 && (attribute || (c != '\t' && c != '\n')))) {
            AppendReference(out, c);
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"' && attribute) {
            out += "&quot;";
        } else {
            out.append(value.substr(i, length));
        }
        i += length;
    }
}

// True when CDATA content can be written back as CDATA: nothing in it needs a reference.
bool PlainCdata(std::string_view value) {
    if (value.find("]]>") != std::string_view::npos) return false;
    std::string kept;
    AppendKeptValue(kept, value, false);
    for (size_t at = kept.find('&'); at != std::string::npos; at = kept.find('&', at + 1))
        if (kept.compare(at, 3, "&#x") == 0) return false;
    return true;
}

void WriteKept(pugi::xml_node node, std::string& out) {
    switch (node.type()) {
        case pugi::node_element:
            out += '<';
            out += node.name();
            for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
                out += ' ';
                out += a.name();
                out += "=\"";
                AppendKeptValue(out, a.value(), true);
                out += '"';
            }
            if (!node.first_child()) {
                out += "/>";
                return;
            }
            out += '>';
            for (pugi::xml_node child : node.children()) WriteKept(child, out);
            out += "</";
            out += node.name();
            out += '>';
            return;
        case pugi::node_pcdata: {
            // Text of blanks alone was written with a reference (it would not have been read
            // otherwise); as blanks it would be dropped by the next read.
            const std::string_view value = node.value();
            if (value.find_first_not_of(" \t\n\r") == std::string_view::npos) {
                for (const char c : value) AppendReference(out, static_cast<unsigned char>(c));
                return;
            }
            AppendKeptValue(out, value, false);
            return;
        }
        case pugi::node_cdata:
            if (PlainCdata(node.value())) {
                out += "<![CDATA[";
                out += node.value();
                out += "]]>";
            } else {
                AppendKeptValue(out, node.value(), false);
            }
            return;
        default: {
            StringWriter writer;
            node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
            out += writer.text;
            return;
        }
    }
}

std::string FindNoCharacter(std::string_view value) {
    for (size_t i = 0; i < value.size();) {
        if (std::string written; KeptNoCharacterReference(value, i, &written)) return written;
        char32_t c = 0;
        bool character = true;
        const size_t length = DecodeStored(value, i, c, character);
        if (length != 0 && !character) {
            std::string reference;
            AppendReference(reference, c);
            return reference;
        }
        i += length ? length : 1;
    }
    return {};
}

pugi::xml_node SelectFrom(pugi::xml_node node, std::string_view path) {
    size_t slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        if (step != "*" && step != child.name()) continue;
        if (slash == std::string_view::npos) return child;
        if (pugi::xml_node found = SelectFrom(child, rest)) return found;
    }
    return {};
}

}  // namespace

std::string ParseError::Description() const {
    if (line <= 0) return reason;
    return reason + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

namespace detail {

ParseError ParseUtf8(pugi::xml_document& doc, std::string_view text, const ParseOptions& options) {
    size_t bad = 0;
    if (!IsValidUtf8(text, &bad)) {
        doc.reset();
        return Failure(kInvalidCharacters, "Invalid UTF-8 byte in the text", bad, text);
    }
    return Parse(doc, text, pugi::encoding_utf8, options);
}

}  // namespace detail

ParseError TryLoadXml(pugi::xml_document& doc, std::string_view utf8Text,
                      const ParseOptions& options) {
    if (utf8Text.substr(0, kUtf8Bom.size()) == kUtf8Bom) utf8Text.remove_prefix(kUtf8Bom.size());
    return detail::ParseUtf8(doc, utf8Text, options);
}

ParseError TryLoadXmlBytes(pugi::xml_document& doc, std::string_view bytes,
                           const ParseOptions& options) {
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) return TryLoadXml(doc, bytes, options);
    if (IsWide(bytes)) {
        // Parsed as UTF-8 once converted, so that a reference to no character is seen as
        // written; an error has no line and column in the wide text. What does not convert is
        // left to the parser, errors and all.
        if (std::optional<std::string> text = WideToUtf8(bytes)) {
            ParseError error = Parse(doc, *text, pugi::encoding_utf8, options);
            error.line = error.column = 0;
            return error;
        }
        return Parse(doc, bytes, pugi::encoding_auto, options);
    }

    std::optional<std::string> declared = DeclaredEncoding(bytes);
    if (declared) {
        std::optional<Encoding> encoding = EncodingFromName(*declared);
        if (!encoding) {
            doc.reset();
            return Failure(kUnsupportedEncoding, "Unsupported encoding '" + *declared + "'", 0,
                           bytes);
        }
        if (*encoding == Encoding::Windows1252)
            return Parse(doc, Windows1252ToUtf8(bytes), pugi::encoding_utf8, options);
        return TryLoadXml(doc, bytes, options);
    }
    if (IsValidUtf8(bytes)) return Parse(doc, bytes, pugi::encoding_utf8, options);
    return Parse(doc, Windows1252ToUtf8(bytes), pugi::encoding_utf8, options);
}

ParseError TryLoadXmlBytesInPlace(pugi::xml_document& doc, std::string& bytes,
                                  const ParseOptions& options) {
    // What TryLoadXmlBytes decides, with UTF-8 alone parsed in place.
    const bool bom = std::string_view(bytes).substr(0, kUtf8Bom.size()) == kUtf8Bom;
    std::optional<std::string> declared;
    if (!bom) {
        if (IsWide(bytes)) return TryLoadXmlBytes(doc, bytes, options);
        declared = DeclaredEncoding(bytes);
        if (declared && EncodingFromName(*declared) != Encoding::Utf8)
            return TryLoadXmlBytes(doc, bytes, options);
    }
    const size_t skip = bom ? kUtf8Bom.size() : 0;
    const std::string_view text = std::string_view(bytes).substr(skip);
    LineIndex index;
    size_t bad = 0;
    switch (index.Build(text, bad)) {
        case LineIndex::Outcome::Indexed:
            return ParseInPlace(doc, bytes.data() + skip, text.size(), index, options);
        case LineIndex::Outcome::InvalidUtf8:
            if (bom || declared) {
                doc.reset();
                return Failure(kInvalidCharacters, "Invalid UTF-8 byte in the text", bad, text);
            }
            return Parse(doc, Windows1252ToUtf8(bytes), pugi::encoding_utf8, options);
        case LineIndex::Outcome::TooCostly:
            break;
    }
    return TryLoadXmlBytes(doc, bytes, options);
}

ParseError TryLoadXmlFile(pugi::xml_document& doc, const std::filesystem::path& path,
                          const ParseOptions& options) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        int error = errno;
        doc.reset();
        ParseError failure;
        if (error == ENOENT) {
            failure.code = com::err::kFileNotFound;
            failure.reason = "File not found: " + path.string();
        } else {
            failure.code = kPathFileAccessError;
            failure.reason =
                "Path/File access error: " + path.string() + " (" + std::strerror(error) + ")";
        }
        return failure;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        doc.reset();
        ParseError failure;
        failure.code = kPathFileAccessError;
        failure.reason = "Path/File access error: " + path.string();
        return failure;
    }
    return TryLoadXmlBytes(doc, bytes, options);
}

void LoadXml(pugi::xml_document& doc, std::string_view utf8Text, const ParseOptions& options) {
    if (ParseError e = TryLoadXml(doc, utf8Text, options); e.Failed())
        com::RaiseError(e.code, kSource, e.Description());
}

void LoadXmlBytes(pugi::xml_document& doc, std::string_view bytes, const ParseOptions& options) {
    if (ParseError e = TryLoadXmlBytes(doc, bytes, options); e.Failed())
        com::RaiseError(e.code, kSource, e.Description());
}

void LoadXmlFile(pugi::xml_document& doc, const std::filesystem::path& path,
                 const ParseOptions& options) {
    if (ParseError e = TryLoadXmlFile(doc, path, options); e.Failed()) {
        std::string description = e.Description();
        if (e.code >= kParseErrorBase && e.code <= kEntityDeclaration)
            description += " in " + path.string();
        com::RaiseError(e.code, kSource, description);
    }
}

std::string_view LocalPart(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string LocalName(pugi::xml_node node) {
    switch (node.type()) {
        case pugi::node_element:
            return std::string(LocalPart(node.name()));
        case pugi::node_pi:
        case pugi::node_declaration:
            return node.name();
        default:
            return {};
    }
}

std::string NodeName(pugi::xml_node node) {
    switch (node.type()) {
        case pugi::node_element:
        case pugi::node_pi:
        case pugi::node_declaration:
            return node.name();
        case pugi::node_pcdata:
            return "#text";
        case pugi::node_cdata:
            return "#cdata-section";
        case pugi::node_comment:
            return "#comment";
        case pugi::node_document:
            return "#document";
        case pugi::node_doctype:
            return "#doctype";
        default:
            return {};
    }
}

std::string Text(pugi::xml_node node) {
    switch (node.type()) {
        case pugi::node_element:
        case pugi::node_document: {
            std::string out;
            CollectText(node, out);
            return out;
        }
        case pugi::node_pcdata:
        case pugi::node_cdata:
        case pugi::node_comment:
        case pugi::node_pi:
            return node.value();
        default:
            return {};
    }
}

std::size_t ChildCount(pugi::xml_node node) {
    std::size_t count = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) ++count;
    return count;
}

pugi::xml_node ChildAt(pugi::xml_node node, std::size_t index) {
    pugi::xml_node child = node.first_child();
    while (child && index-- > 0) child = child.next_sibling();
    return child;
}

std::vector<pugi::xml_node> ChildElements(pugi::xml_node node) {
    std::vector<pugi::xml_node> elements;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) elements.push_back(child);
    return elements;
}

pugi::xml_node SelectSingleNode(pugi::xml_node node, std::string_view path) {
    if (!node || path.empty()) return {};
    return SelectFrom(node, path);
}

std::size_t AttributeCount(pugi::xml_node node) {
    std::size_t count = 0;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) ++count;
    return count;
}

pugi::xml_attribute AttributeAt(pugi::xml_node node, std::size_t index) {
    pugi::xml_attribute a = node.first_attribute();
    while (a && index-- > 0) a = a.next_attribute();
    return a;
}

std::optional<std::string> AttributeValue(pugi::xml_node node, std::string_view name) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (name == a.name()) return std::string(a.value());
    return std::nullopt;
}

std::string OuterXml(pugi::xml_node node) {
    StringWriter writer;
    if (node) node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.text;
}

std::string InnerXml(pugi::xml_node node) {
    StringWriter writer;
    for (pugi::xml_node child : node.children())
        child.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.text;
}

std::string KeptOuterXml(pugi::xml_node node) {
    std::string out;
    if (node) WriteKept(node, out);
    return out;
}

std::string NoCharacterReference(pugi::xml_node node) {
    if (!node) return {};
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::string found = FindNoCharacter(a.value()); !found.empty()) return found;
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
        return FindNoCharacter(node.value());
    for (pugi::xml_node child : node.children())
        if (std::string found = NoCharacterReference(child); !found.empty()) return found;
    return {};
}

pugi::xml_node AppendElement(pugi::xml_node parent, std::string_view name, std::string_view text) {
    CheckName(name);
    CheckText(name, text);
    pugi::xml_node element = parent.append_child(std::string(name).c_str());
    if (!element)
        com::RaiseError(com::err::kInvalidProcedureCall, kSource,
                        "Cannot add element '" + std::string(name) + "' here");
    if (!text.empty()) element.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
    return element;
}

void SetAttribute(pugi::xml_node element, std::string_view name, std::string_view value) {
    CheckName(name);
    CheckText(name, value);
    const std::string key(name);
    pugi::xml_attribute attribute = element.attribute(key.c_str());
    if (!attribute) attribute = element.append_attribute(key.c_str());
    if (!attribute)
        com::RaiseError(com::err::kInvalidProcedureCall, kSource,
                        "Cannot set attribute '" + key + "' here");
    attribute.set_value(std::string(value).c_str());
}

std::string ToXmlString(const pugi::xml_document& doc, const WriteOptions& options) {
    StringWriter writer;
    pugi::xml_node held;
    for (pugi::xml_node child : doc.children())
        if (child.type() == pugi::node_declaration) held = child;
    if (held || options.declaration) {
        std::string version =
            held && held.attribute("version") ? held.attribute("version").value() : "1.0";
        writer.text += "<?xml version=\"" + version + "\" encoding=\"";
        writer.text += options.encoding == Encoding::Utf8 ? "UTF-8" : "windows-1252";
        writer.text += "\"";
        if (held && held.attribute("standalone"))
            writer.text +=
                std::string(" standalone=\"") + held.attribute("standalone").value() + "\"";
        writer.text += "?>\n";
    }
    const unsigned int flags = options.indent ? pugi::format_indent : pugi::format_raw;
    for (pugi::xml_node child : doc.children())
        if (child != held) child.print(writer, "  ", flags, pugi::encoding_utf8);
    if (options.encoding == Encoding::Windows1252)
        return Utf8ToWindows1252(writer.text, Unmappable::CharacterReference);
    return writer.text;
}

}  // namespace corvalin::xml
