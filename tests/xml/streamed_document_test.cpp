// A streamed document against the whole parse of the same text: the same nodes in the same
// order, whatever the streamed content holds, and the same errors in the same places.
#include "platform/xml/streamed_document.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com/com_error.h"
#include "platform/xml/dom.h"

namespace corvalin::xml {
namespace {

// Every node below `node` as text (kind, name, value, attributes), the children of streamed
// elements read through `streamed` when given.
void Dump(pugi::xml_node node, const StreamedDocument* streamed, std::string& out) {
    out += std::to_string(int(node.type())) + "<" + node.name() + "|" + node.value();
    for (pugi::xml_attribute a : node.attributes())
        out += " " + std::string(a.name()) + "=" + a.value();
    out += ">";
    if (streamed) {
        StreamedDocument::Children children = streamed->ChildrenOf(node);
        for (pugi::xml_node child = children.Next(); child; child = children.Next())
            Dump(child, streamed, out);
    } else {
        for (pugi::xml_node child : node.children()) Dump(child, nullptr, out);
    }
    out += "/";
}

std::string Whole(const std::string& text, const ParseOptions& options) {
    pugi::xml_document doc;
    LoadXmlBytes(doc, text, options);
    std::string out;
    Dump(doc, nullptr, out);
    return out;
}

// Also whether the tree leaves the streamed content out: a ReportData element without
// children in it whose children ChildrenOf reads.
std::string Streamed(const std::string& text, const ParseOptions& options, bool& leftOut) {
    StreamedDocument doc(text, "ReportData", options);
    std::string out;
    Dump(doc.Document(), &doc, out);
    leftOut = false;
    for (pugi::xpath_node found : doc.Document().select_nodes("//*[local-name()='ReportData']")) {
        StreamedDocument::Children children = doc.ChildrenOf(found.node());
        leftOut = leftOut || (!found.node().first_child() && children.Next());
    }
    return out;
}

std::string Rows(int count) {
    std::string rows;
    for (int i = 1; i <= count; ++i)
        rows += "<DataRow rowNumber=\"" + std::to_string(i) + "\"><ColData colID=\"1\" value=\"r" +
                std::to_string(i) + "\"/></DataRow>\n";
    return rows;
}

TEST(StreamedDocumentTest, TheStreamedChildrenAreThoseOfTheWholeParse) {
    const std::string head = "<?xml version=\"1.0\" ?>\n<QBXML><QBXMLMsgsRs><Rs>";
    const std::string tail = "</Rs></QBXMLMsgsRs></QBXML>\n";
    struct Case {
        std::string text;
        bool streamed;  // the streamed content is left out of the tree
    };
    const Case cases[] = {
        // Many rows, across chunks, with a comment and text between them.
        {head + "<ReportRet><NumRows>1200</NumRows><ReportData>" + Rows(600) +
             "<!-- half --> loose text &amp; more " + Rows(600) + "</ReportData></ReportRet>" +
             tail,
         true},
        // What a tag's scan must step over: ">" and the other quote in values, CDATA with
        // markup in it, a processing instruction, entities, line ends, an empty element.
        {head + "<ReportData>\r\n<TextRow rowNumber=\"1\" value=\"a > b 'q' &lt;c&gt;\"/>" +
             "<DataRow a='say \"x\" >'><![CDATA[<not a=\"tag\">]]></DataRow><?pi some > thing?>" +
             "<DataRow>line\r\nend&#233;</DataRow><Empty/></ReportData>" + tail,
         true},
        // Prefixed names, two streamed elements, a nested one and an empty one.
        {head + "<q:ReportData xmlns:q=\"urn:q\"><q:Row><ReportData><X/></ReportData></q:Row>" +
             "</q:ReportData><Other>kept</Other><ReportData/><ReportData></ReportData>" +
             "<ReportData>" + Rows(3) + "</ReportData>" + tail,
         true},
        // Nothing streamed.
        {head + "<NumRows>0</NumRows>" + tail, false},
        // Windows-1252 bytes, declared and not.
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><R><ReportData><Row v=\"\xE9\"/>"
         "</ReportData></R>",
         true},
        {"<R><ReportData><Row v=\"caf\xE9\"/></ReportData></R>", true},
        // A DOCTYPE, which the streaming leaves to the whole parse.
        {"<?xml version=\"1.0\"?><!DOCTYPE R><R><ReportData><Row/></ReportData></R>", false},
    };
    ParseOptions response;
    response.keepComments = false;
    for (const ParseOptions& options : {ParseOptions{}, response}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text.substr(0, 160));
            bool leftOut = false;
            EXPECT_EQ(Streamed(c.text, options, leftOut), Whole(c.text, options));
            EXPECT_EQ(leftOut, c.streamed);
        }
    }
}

// A syntax error is the whole parse's, placed in the whole text: in the streamed content it
// comes when its chunk is read, elsewhere at once.
TEST(StreamedDocumentTest, ErrorsAreThoseOfTheWholeParse) {
    const std::string rows = Rows(900);
    const std::string inside = "<R><ReportData>\n" + rows +
                               "<DataRow>\n  <ColData></DataRow></TotalRow>\n" + rows +
                               "</ReportData></R>";
    const std::string outside = "<R><ReportData>" + rows + "</ReportData></Q>";
    const std::string declaration = "<R><ReportData><?XML version=\"1.0\"?></ReportData></R>";
    const std::string unclosed = "<R><ReportData>" + rows + "<DataRow>";
    for (const std::string& text : {inside, outside, declaration, unclosed}) {
        pugi::xml_document whole;
        const ParseError expected = TryLoadXmlBytes(whole, text);
        ASSERT_TRUE(expected.Failed());
        try {
            StreamedDocument doc(text, "ReportData");
            pugi::xml_node data = doc.Document().child("R").child("ReportData");
            StreamedDocument::Children children = doc.ChildrenOf(data);
            while (children.Next()) {
            }
            ADD_FAILURE() << "no error for " << text.substr(text.size() - 60);
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, expected.code);
            EXPECT_EQ(e.source, kSource);
            EXPECT_EQ(e.description, expected.Description());
        }
    }
}

}  // namespace
}  // namespace corvalin::xml
