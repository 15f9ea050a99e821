/*
 * Builds XML by appending to one string, mXml, with each element or aggregate tag ended by CR LF.
 * Values are escaped on the way in, while tag names, attribute names and the text given to
 * InsertXML go in as they are, so those must already be valid. Nesting is not tracked: the caller
 * pairs each opening call with an EndAggregate in the right order.
 */
#include "engine/config/cv_xml_bldr.h"

#include "platform/os/exclusive_file.h"
#include "platform/xml/dom.h"
#include "platform/xml/encoding.h"

namespace corvalin::engine {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The next character of `text` at `pos`, advancing `pos`. A byte that does not start a
// well-formed UTF-8 sequence counts as one Windows-1252 character.
char32_t NextCharacter(std::string_view text, size_t& pos) {
    // Reads the byte at pos unchecked, so the caller must keep pos below the size of the text.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
        ++pos;
        return byte;
    }
    size_t length = 0;
    if (byte >= 0xC2 && byte <= 0xDF)
        length = 2;
    else if (byte >= 0xE0 && byte <= 0xEF)
        length = 3;
    else if (byte >= 0xF0 && byte <= 0xF4)
        length = 4;
    // The length test must come first, since the loop below reads every byte of the sequence. The
    // bytes C3 A9 give 3 from the first byte, then 3 * 64 + 41 = 233.
    if (length != 0 && pos + length <= text.size() && xml::IsValidUtf8(text.substr(pos, length))) {
        char32_t cp = byte & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (size_t i = 1; i < length; ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
        pos += length;
        return cp;
    }
    ++pos;
    // The converted character is well-formed UTF-8, so the nested call takes one of the branches
    // above and goes no deeper. A lone byte E9 also gives 233.
    const std::string utf8 = xml::Windows1252ToUtf8(text.substr(pos - 1, 1));
    size_t inner = 0;
    return NextCharacter(utf8, inner);
}

bool XmlCanCarry(char32_t cp) {
    if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    return cp != 0xFFFE && cp != 0xFFFF;
}

std::string Escape(std::string_view value, bool attribute) {
    std::string out;
    out.reserve(value.size() + value.size() / 8);
    size_t pos = 0;
    while (pos < value.size()) {
        // A reference to no character, read into a setting: written back as the file held it.
        if (std::string written;
            const size_t kept = xml::KeptNoCharacterReference(value, pos, &written)) {
            out += written;
            pos += kept;
            continue;
        }
        const char32_t cp = NextCharacter(value, pos);
        // Characters that XML 1.0 forbids are dropped silently, because even a numeric reference
        // to them would make the document ill-formed.
        if (!XmlCanCarry(cp)) continue;
        // Each continue here resumes the while loop, so a character replaced by name skips the
        // numeric branch below.
        switch (cp) {
            case U'&':
                out += "&amp;";
                continue;
            case U'>':
                out += "&gt;";
                continue;
            case U'"':
                out += "&quot;";
                continue;
            case U'\'':
                out += "&apos;";
                continue;
            case U'<':
                out += "&lt;";
                continue;
            case U'@':
                out += "&#64;";
                continue;
            default:
                break;
        }
        // Non-ASCII characters become decimal references, so 233 is written as "&#233;" and
        // doesn't depend on the file's encoding. Tabs and line breaks are also written so in
        // attributes, where a parser would otherwise turn them into spaces.
        if (cp >= 0x80 || (attribute && cp < 0x20)) {
            out += "&#";
            out += std::to_string(static_cast<uint32_t>(cp));
            out += ';';
        } else {
            out.push_back(static_cast<char>(cp));
        }
    }
    return out;
}

}  // namespace

std::string cvXMLBldr::EscapeXmlText(std::string_view value) {
    return Escape(value, false);
}

std::string cvXMLBldr::EscapeXmlAttribute(std::string_view value) {
    return Escape(value, true);
}

void cvXMLBldr::AppendPiece(std::string_view piece) {
    mXml.append(piece);
}

std::string cvXMLBldr::GetXML() {
    return mXml;
}

void cvXMLBldr::Clear() {
    mXml.clear();
}

void cvXMLBldr::CreateElement(std::string_view tagName, std::string_view value) {
    if (value.empty()) return;
    std::string line;
    line.reserve(tagName.size() * 2 + value.size() + 8);
    line.append("<").append(tagName).append(">");
    line.append(EscapeXmlText(value));
    line.append("</").append(tagName).append(">").append(kCrLf);
    AppendPiece(line);
}

void cvXMLBldr::CreateBlankTag(std::string_view tagName) {
    AppendPiece(std::string("<").append(tagName).append("/>").append(kCrLf));
}

void cvXMLBldr::OpenAggregate(std::string_view tagName, std::string_view attrib,
                              std::string_view value) {
    // Only the latest opened tag is remembered, and closing it doesn't bring back the outer one.
    // After an inner aggregate has been closed, the outer one must therefore be closed by name.
    mLastTag = std::string(tagName);
    std::string line("<");
    line.append(tagName).append(" ").append(attrib).append(" = \"");
    line.append(EscapeXmlAttribute(value));
    line.append("\">").append(kCrLf);
    AppendPiece(line);
}

void cvXMLBldr::OpenAggregateOnly(std::string_view tagName) {
    mLastTag = std::string(tagName);
    AppendPiece(std::string("<").append(tagName).append(">").append(kCrLf));
}

std::string cvXMLBldr::EndAggregate(std::string_view tagName) {
    std::string name = tagName.empty() ? mLastTag : std::string(tagName);
    AppendPiece(std::string("</").append(name).append(">").append(kCrLf));
    return name;
}

void cvXMLBldr::InsertXML(std::string_view xml) {
    AppendPiece(xml);
}

void cvXMLBldr::ReadXml(pugi::xml_document& doc, const std::filesystem::path& file) {
    doc.reset();
    // A failed load is not reported; the caller gets an empty document and must test for a root
    // element.
    if (xml::TryLoadXmlFile(doc, file).Failed()) doc.reset();
}

int32_t cvXMLBldr::SaveToFile(const std::filesystem::path& path) {
    // Closes the inner envelope before the outer one; the caller must have opened both. The
    // closing tags stay in the buffer, so a second save without Clear would write them twice.
    EndAggregate("QBXMLMsgsRq");
    EndAggregate("PelorObjX");
    os::WriteFileAtomic(path, GetXML() + std::string(kCrLf));
    return 0;
}

}  // namespace corvalin::engine
