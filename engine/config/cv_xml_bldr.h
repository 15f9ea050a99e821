#pragma once
// cvXMLBldr: the line-oriented XML writer with which every configuration object writes
// itself into "CVConfig.xml" and "CVStatus.xml". It produces text only: each element is one
// line ending in CR LF, without indentation; values are escaped by EscapeXmlText; tag and
// attribute names are the caller's own constants and are written as given.
//
//   cvXMLBldr b;
//   b.OpenAggregate("CorvalinStatus", "Version", "1.0");
//   b.CreateElement("LastRunStatus", "Success");   // an empty value writes nothing
//   b.EndAggregate("CorvalinStatus");
//   std::string text = b.GetXML();
//
// Escaping (EscapeXmlText): & > " ' < become &amp; &gt; &quot; &apos; &lt;, the at sign
// becomes &#64;, and every character outside ASCII becomes a decimal character reference of
// its code point (é is &#233;, the euro sign &#8364;), so the files are plain ASCII and read
// back the same under any code page. Characters XML cannot carry (control characters other
// than tab, LF and CR; U+FFFE, U+FFFF) are dropped. Bytes that are not UTF-8 are taken as
// Windows-1252 characters, the code page older files were written in. In attribute values
// tab, LF and CR are written as references as well, since a parser would turn them into
// spaces.
//
// A plain value: one builder per save, used by one thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace corvalin::engine {

class cvXMLBldr {
  public:
    // The text built so far. The pieces stay: more can be appended and GetXML called again.
    std::string GetXML();
    // Forgets the pieces (the last opened tag is kept).
    void Clear();

    // "<Tag>value</Tag>" CR LF; nothing at all when `value` is empty.
    void CreateElement(std::string_view tagName, std::string_view value);
    // "<Tag/>" CR LF.
    void CreateBlankTag(std::string_view tagName);
    // "<Tag Attrib = "value">" CR LF (an empty value still writes the attribute), and
    // remembers Tag for EndAggregate without a name.
    void OpenAggregate(std::string_view tagName, std::string_view attrib, std::string_view value);
    // "<Tag>" CR LF, remembering Tag.
    void OpenAggregateOnly(std::string_view tagName);
    // "</Tag>" CR LF. Without a name it closes the tag opened last (a single name, not a
    // stack) and returns that name.
    std::string EndAggregate(std::string_view tagName = {});
    // Appends text unchanged: no escaping, no line break.
    void InsertXML(std::string_view xml);

    // Parses the file into `doc`; a missing file or one that does not parse leaves `doc`
    // empty. Nothing is reported.
    static void ReadXml(pugi::xml_document& doc, const std::filesystem::path& file);
    // Closes "QBXMLMsgsRq" and "PelorObjX", then writes the text followed by CR LF to `path`
    // (replaced atomically). File errors are raised. Returns 0.
    int32_t SaveToFile(const std::filesystem::path& path);

    // The escaping described above, for element text.
    static std::string EscapeXmlText(std::string_view value);
    // The same for an attribute value (tab, LF and CR as references too).
    static std::string EscapeXmlAttribute(std::string_view value);

  private:
    void AppendPiece(std::string_view piece);

    std::string mXml;  // the pieces, joined as they come
    std::string mLastTag;
};

}  // namespace corvalin::engine
