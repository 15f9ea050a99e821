#include "engine/config/cv_xml_bldr.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/config/config_text.h"
#include "platform/xml/dom.h"
#include "tests/engine_config/engine_test_env.h"
#include "tests/support/temp_dir.h"

namespace corvalin::engine {
namespace {

struct EscapeCase {
    std::string value;
    std::string written;
};

TEST(cvXMLBldrTest, EscapesValuesByteForByte) {
    const EscapeCase cases[] = {
        {"", ""},
        {"A&B", "A&amp;B"},
        {"x<y>'z'", "x&lt;y&gt;&apos;z&apos;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"ann@example.com", "ann&#64;example.com"},
        {"&lt;", "&amp;lt;"},             // an ampersand is escaped first and only once
        {"caf\xC3\xA9", "caf&#233;"},     // é
        {"\xE2\x82\xAC 5", "&#8364; 5"},  // euro sign
        {"\xE2\x80\x9Cq\xE2\x80\x9D", "&#8220;q&#8221;"},  // typographic quotes
        {"\xC2\x81", "&#129;"},                            // a code Windows-1252 leaves undefined
        {"\xE4\xB8\xAD", "&#20013;"},                      // beyond Windows-1252
        {"\xF0\x9F\x98\x80", "&#128512;"},                 // beyond the basic plane
        {"line1\r\nline2\tend", "line1\r\nline2\tend"},    // kept inside the element
        {"a\x01"
         "b\x1F"
         "c\x0B",
         "abc"},                   // XML cannot carry these
        {"x\xEF\xBF\xBFy", "xy"},  // U+FFFF
        {"caf\xE9", "caf&#233;"},  // not UTF-8: the Windows-1252 byte for é
        {"\x80", "&#8364;"},       // not UTF-8: the Windows-1252 euro sign
        {"ok~\x7F", "ok~\x7F"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cvXMLBldr::EscapeXmlText(c.value), c.written) << c.value;
    }
}

TEST(cvXMLBldrTest, WritesOneLinePerElement) {
    cvXMLBldr b;
    b.OpenAggregate("CorvalinConfig", "Version", "2.0.136");
    b.CreateElement("QBFile", "");
    b.CreateElement("Name", "A&B");
    b.CreateBlankTag("Empty");
    b.OpenAggregate("Task", "Name", "");
    b.OpenAggregateOnly("Tables");
    EXPECT_EQ(b.EndAggregate(), "Tables");
    EXPECT_EQ(b.EndAggregate(), "Tables");  // a single remembered name, not a stack
    b.InsertXML("<not well<formed");
    b.EndAggregate("CorvalinConfig");
    const std::string expected =
        "<CorvalinConfig Version = \"2.0.136\">\r\n"
        "<Name>A&amp;B</Name>\r\n"
        "<Empty/>\r\n"
        "<Task Name = \"\">\r\n"
        "<Tables>\r\n"
        "</Tables>\r\n"
        "</Tables>\r\n"
        "<not well<formed</CorvalinConfig>\r\n";
    EXPECT_EQ(b.GetXML(), expected);
    EXPECT_EQ(b.GetXML(), expected);
    b.Clear();
    EXPECT_EQ(b.GetXML(), "");
    EXPECT_EQ(b.EndAggregate(), "Tables");  // Clear keeps the remembered name
}

// Every character XML can carry reads back unchanged through a standard parser, in element
// text (where a parser turns CR LF into LF) and in attribute values (where it would turn
// line breaks and tabs into spaces unless they are references).
TEST(cvXMLBldrTest, WhatIsWrittenReadsBackTheSame) {
    std::string all;
    for (char32_t cp = 1; cp < 0x800; ++cp) {
        if (cp == '\r') continue;
        if (cp < 0x80) {
            all.push_back(static_cast<char>(cp));
        } else {
            all.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            all.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    all += "\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::string carried;  // what XML can carry of it
    for (unsigned char c : all)
        if (c >= 0x20 || c == '\t' || c == '\n' || c >= 0x80)
            carried.push_back(static_cast<char>(c));

    cvXMLBldr b;
    b.OpenAggregate("Root", "Name", all + "\r\n");
    b.CreateElement("Value", all);
    b.EndAggregate("Root");
    const std::string text = b.GetXML();
    for (unsigned char c : text) EXPECT_LT(c, 0x80) << "the file text is plain ASCII";

    pugi::xml_document doc;
    ASSERT_TRUE(ParseStoredXml(doc, text));
    EXPECT_EQ(xml::AttributeValue(doc.document_element(), "Name").value(), carried + "\r\n");
    EXPECT_EQ(xml::Text(doc.document_element().child("Value")), carried);
}

TEST(cvXMLBldrTest, SaveToFileClosesTheRequestAndReadXmlNeverFails) {
    corvalin::testing::TempDir dir;
    cvXMLBldr b;
    b.OpenAggregateOnly("PelorObjX");
    b.OpenAggregateOnly("QBXMLMsgsRq");
    b.CreateElement("A", "1");
    EXPECT_EQ(b.SaveToFile(dir.file("out.xml")), 0);
    EXPECT_EQ(testing::ReadBytes(dir.file("out.xml")),
              "<PelorObjX>\r\n<QBXMLMsgsRq>\r\n<A>1</A>\r\n</QBXMLMsgsRq>\r\n</PelorObjX>\r\n\r\n");

    pugi::xml_document doc;
    cvXMLBldr::ReadXml(doc, dir.file("out.xml"));
    EXPECT_EQ(xml::Text(doc.document_element()), "1");
    cvXMLBldr::ReadXml(doc, dir.file("missing.xml"));
    EXPECT_FALSE(doc.first_child());
    testing::WriteBytes(dir.file("bad.xml"), "<a><b></a>");
    cvXMLBldr::ReadXml(doc, dir.file("bad.xml"));
    EXPECT_FALSE(doc.first_child());
}

}  // namespace
}  // namespace corvalin::engine
