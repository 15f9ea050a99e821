/*
 * Checks the XML helpers on pugixml: what a load keeps and drops, how nodes are reached by
 * position, name or path, and how a tree is written back as markup. Most tests load a literal
 * text, look at the tree and compare strings; several write the tree and read it again to show
 * that nothing changed. The loaders come in a throwing form (LoadXml) and a form that returns a
 * ParseError (TryLoadXml), and take text, raw bytes or a buffer parsed in place. Tests of the byte
 * loaders run the same markup through several of these roads and expect one result. Each test owns
 * its documents and depends on no other test.
 */
#include "platform/xml/dom.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/com/com_error.h"
#include "tests/support/temp_dir.h"

namespace corvalin::xml {
namespace {

namespace fs = std::filesystem;
using com::ComError;

// Resolved from the source directory, so the tests find their fixtures whatever the working
// directory is.
fs::path Fixture(const char* name) {
    return testing::SourceDir() / "tests/fixtures/xml" / name;
}

TEST(DomTest, ResponseReadByPositionSeesDeclarationCommentsButNoWhitespace) {
    pugi::xml_document doc;
    LoadXmlFile(doc, Fixture("account_query_rs.xml"));

    // Two children at the top: the declaration and the root element. A reader that counts
    // positions relies on the declaration taking index 0, so dropping it would shift the root.
    ASSERT_EQ(ChildCount(doc), 2u);
    pugi::xml_node declaration = ChildAt(doc, 0);
    EXPECT_EQ(declaration.type(), pugi::node_declaration);
    EXPECT_EQ(LocalName(declaration), "xml");

    pugi::xml_node msgs = ChildAt(ChildAt(doc, 1), 0);
    EXPECT_EQ(NodeName(msgs), "QBXMLMsgsRs");
    ASSERT_EQ(ChildCount(msgs), 2u);  // the comment, then the response
    EXPECT_EQ(NodeName(ChildAt(msgs, 0)), "#comment");
    // A comment has a node name in the DOM manner, "#comment", but no local name, so comparing
    // local names cannot mistake it for an element.
    EXPECT_EQ(LocalName(ChildAt(msgs, 0)), "");
    EXPECT_EQ(Text(ChildAt(msgs, 0)), " first response: the accounts ");

    pugi::xml_node rs = ChildAt(msgs, 1);
    EXPECT_EQ(ChildCount(rs), 2u);  // the records; no whitespace text between them
    // A position past the end gives an empty node, not an error; the attribute at index 5 of five
    // below does likewise.
    EXPECT_FALSE(ChildAt(rs, 2));
    EXPECT_EQ(AttributeCount(rs), 5u);
    EXPECT_STREQ(AttributeAt(rs, 3).name(), "retCount");
    EXPECT_STREQ(AttributeAt(rs, 3).value(), "2");
    EXPECT_FALSE(AttributeAt(rs, 5));
    EXPECT_EQ(AttributeValue(rs, "statusMessage"), "Status OK");
    // Attribute names are matched by exact case, and an absent attribute is nullopt, which a
    // caller can tell from one that is present but empty.
    EXPECT_EQ(AttributeValue(rs, "statusmessage"), std::nullopt);

    std::vector<pugi::xml_node> records = ChildElements(rs);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Text(ChildAt(records[0], 1)), "Checking & Savings");
    EXPECT_EQ(Text(ChildAt(records[1], 1)), "Caf\xC3\xA9");
    // The third child has elements of its own; their texts are joined in document order with no
    // separator, so the key runs straight into "Bank".
    EXPECT_EQ(Text(ChildAt(records[0], 2)), "80000000-1700000000Bank");  // joined descendants
}

TEST(DomTest, PrologAndWhitespaceAreKeptOnlyWhenAsked) {
    const std::string text = "<?xml version=\"1.0\"?>\n<!-- note -->\n<Root>\n  <A>x</A>\n</Root>";
    pugi::xml_document doc;

    // By default the declaration, the comment and the root count, giving 3, while the line ends
    // between them do not. Inside Root the indentation is dropped as well, leaving only A.
    LoadXml(doc, text);
    EXPECT_EQ(ChildCount(doc), 3u);
    EXPECT_EQ(ChildCount(doc.document_element()), 1u);

    ParseOptions bare;
    bare.keepDeclaration = false;
    bare.keepComments = false;
    // The same document is loaded again without clearing it: a load replaces the earlier content,
    // otherwise the count below would exceed 1.
    LoadXml(doc, text, bare);
    ASSERT_EQ(ChildCount(doc), 1u);
    EXPECT_EQ(NodeName(ChildAt(doc, 0)), "Root");

    ParseOptions spaces;
    spaces.preserveWhitespace = true;
    LoadXml(doc, text, spaces);
    // With whitespace kept, Root holds the text "\n  " before A, A itself and the "\n" after it,
    // hence 3.
    EXPECT_EQ(ChildCount(doc.document_element()), 3u);
    EXPECT_EQ(Text(ChildAt(doc.document_element(), 0)), "\n  ");
}

TEST(DomTest, ParseErrorsSayWhyAndWhere) {
    struct Case {
        const char* text;
        int32_t code;
        // Searched for within the reported reason, so a fragment is enough; an empty string is
        // found in any reason and leaves the wording unchecked.
        const char* reason;
        // Both count from 1, and a line of 0 means the position is not checked. In "  <b></c>" the
        // wrong closing name "c" is the eighth character, hence column 8. Columns count
        // characters, not bytes: the two bytes of \xC3\xA9 are column 1, so the \xFF after them is
        // column 2.
        int line, column;
    } cases[] = {
        {"<a>\n  <b></c>\n</a>", kParseErrorBase + pugi::status_end_element_mismatch,
         "Start-end tags mismatch", 2, 8},
        {"<a>\n<b>", kParseErrorBase + pugi::status_end_element_mismatch, "", 2, 3},
        {"", kParseErrorBase + pugi::status_no_document_element, "No document element", 1, 1},
        {"<!-- only a comment -->", kParseErrorBase + pugi::status_no_document_element, "", 0, 0},
        {"<a x=1/>", kParseErrorBase + pugi::status_bad_attribute, "attribute", 1, 6},
        {"<a>\n\xC3\xA9\xFF</a>", kInvalidCharacters, "UTF-8", 2, 2},
    };
    for (const Case& c : cases) {
        pugi::xml_document doc;
        ParseError e = TryLoadXml(doc, c.text);
        ASSERT_TRUE(e.Failed()) << c.text;
        EXPECT_EQ(e.code, c.code) << c.text;
        EXPECT_NE(e.reason.find(c.reason), std::string::npos) << e.reason;
        if (c.line) {
            EXPECT_EQ(e.line, c.line) << c.text;
            EXPECT_EQ(e.column, c.column) << c.text;
        }
        EXPECT_FALSE(doc.first_child()) << "a failed parse leaves the document empty";
    }
    pugi::xml_document doc;
    // The throwing form carries the same code as the returned error, and its description joins the
    // reason with the position.
    try {
        LoadXml(doc, "<a>\n  <b></c>\n</a>");
        FAIL() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number, kParseErrorBase + pugi::status_end_element_mismatch);
        EXPECT_EQ(e.source, kSource);
        EXPECT_EQ(e.description, "Start-end tags mismatch at line 2, column 8");
    }
    // A file that cannot be found is reported with the file error's own number, so callers can
    // tell it from a file with bad XML, whose codes start at kParseErrorBase.
    try {
        LoadXmlFile(doc, "/nonexistent/CVStatus.xml");
        FAIL() << "no error";
    } catch (const ComError& e) {
        EXPECT_EQ(e.number, com::err::kFileNotFound);
    }
}

TEST(DomTest, InPlaceParseGivesTheDocumentAndErrorsOfTheCopyingOne) {
    // The in-place parse rewrites what it has read (names ended, entities and line ends
    // folded, whitespace in attributes turned to spaces): errors past such rewrites, on lines
    // with and without characters past ASCII, must still be placed in the text as given.
    // Texts whose lines would cost more to note than a copy: parsed from a copy.
    const std::string manyLines = std::string(20000, '\n') + "<a>\n</b>";
    std::string manyWideLines = "<a>";
    for (int i = 0; i < 5000; ++i) manyWideLines += "\xC3\xA9\n";
    manyWideLines += "&amp;\xC3\xA9</b>";
    // Some of these parse and some fail. No outcome is written down for either kind, because the
    // copying parse supplies it; a new text can be added without working out its error.
    const std::string cases[] = {
        "<a x=\"1\n2\" y=\"&amp;\r\n\">\n<b\n/>t &amp; u\r\nv\n<c></d></a>",
        "<a>\n<b>caf\xC3\xA9 &lt;&gt; \xE2\x82\xAC x=\"\xC3\xA9\"</c></a>",
        "<a>\n<b>x &amp;&#10; y",
        "<a\nb=\"1\"></c>",
        "<r b=\"1\n2\"></c>",
        "<r><a>&amp;\n</a></c>",
        "<r>&amp;\xC3\xA9</c>",
        "\xEF\xBB\xBF<a>\n\xC3\xA9<b></a>",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>\xC3\xA9\xFF</a>",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"x\">]>\n<r>&e;</r>",
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80</b>",
        "<a>\xE9</b>",
        manyLines,
        manyWideLines,
        "",
        "<?xml version=\"1.0\" ?>\n<QBXML>\n<r a=\"&quot;\xC3\xA9\">caf\xC3\xA9 "
        "&amp;\r\n</r>\n</QBXML>\n",
        "<a>\xE9 windows</a>",
    };
    for (const std::string& text : cases) {
        pugi::xml_document copied, inPlace;
        ParseError expected = TryLoadXmlBytes(copied, text);
        // A separate copy, because the in-place parse overwrites its bytes while the untouched
        // text is still needed for the failure messages.
        std::string buffer = text;
        ParseError e = TryLoadXmlBytesInPlace(inPlace, buffer);
        EXPECT_EQ(e.code, expected.code) << text;
        EXPECT_EQ(e.reason, expected.reason) << text;
        EXPECT_EQ(e.line, expected.line) << text;
        EXPECT_EQ(e.column, expected.column) << text;
        EXPECT_EQ(ToXmlString(inPlace), ToXmlString(copied)) << text;
        // Exactly one of the two holds: a document with nodes, or an error with the document left
        // empty.
        EXPECT_EQ(inPlace.first_child().empty(), e.Failed()) << text;
    }
}

TEST(DomTest, EntityDeclarationsAreRefusedAndNothingIsFetched) {
    testing::TempDir dir;
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before any parse could try to read it.
    std::ofstream(dir.file("secret.txt")) << "SECRET-CONTENT";
    const std::string external =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY ext SYSTEM \"file://" +
        dir.file("secret.txt").string() + "\">]>\n<r>&ext;</r>";
    // b would expand to eight times ten characters. The size does not matter: the declaration
    // itself is what gets refused, as with the external entity.
    const std::string laughs =
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;</r>";
    for (const std::string& text : {external, laughs}) {
        // The refusal must not depend on whether declarations are kept in the tree; dropping them
        // must not let an entity declaration slip through unnoticed.
        for (bool keep : {true, false}) {
            ParseOptions options;
            options.keepDeclaration = keep;
            pugi::xml_document doc;
            ParseError e = TryLoadXml(doc, text, options);
            EXPECT_EQ(e.code, kEntityDeclaration);
            EXPECT_FALSE(doc.first_child());
        }
    }
    // Without the declaration the reference is plain unresolved text, never the file.
    pugi::xml_document doc;
    // A document type that names an external file but declares no entity is accepted. The two
    // searches for SECRET below show that the named file was not read into the document, neither
    // in markup nor in text.
    LoadXml(doc,
            "<!DOCTYPE r SYSTEM \"file://" + dir.file("secret.txt").string() + "\"><r>&ext;</r>");
    EXPECT_EQ(ToXmlString(doc).find("SECRET"), std::string::npos);
    EXPECT_EQ(Text(doc.document_element()).find("SECRET"), std::string::npos);
    EXPECT_EQ(NodeName(ChildAt(doc, 0)), "#doctype");  // kept where a reader by position sees it
}

TEST(DomTest, NamesTextAndMarkup) {
    pugi::xml_document doc;
    LoadXml(
        doc,
        "<q:Root xmlns:q=\"urn:x\"><q:Item a=\"1 &quot;2&quot;\">one <![CDATA[<two>]]><b>three</b>"
        "</q:Item><Empty/></q:Root>");
    pugi::xml_node item = ChildAt(doc.document_element(), 0);
    EXPECT_EQ(LocalName(item), "Item");
    EXPECT_EQ(NodeName(item), "q:Item");
    // A text node has no local name. For elements the prefix is what separates the two: "q:Item"
    // as node name, "Item" as local name.
    EXPECT_EQ(LocalName(ChildAt(item, 0)), "");
    EXPECT_EQ(NodeName(ChildAt(item, 1)), "#cdata-section");
    // Text, CDATA content and the text of nested elements are joined in order, without the CDATA
    // markers: "one ", "<two>", "three".
    EXPECT_EQ(Text(item), "one <two>three");
    EXPECT_EQ(OuterXml(item),
              "<q:Item a=\"1 &quot;2&quot;\">one <![CDATA[<two>]]><b>three</b></q:Item>");
    EXPECT_EQ(InnerXml(item), "one <![CDATA[<two>]]><b>three</b>");
    // An element without content gives an empty string, not its own "<Empty/>".
    EXPECT_EQ(InnerXml(ChildAt(doc.document_element(), 1)), "");

    // The markup a caller stores parses back to the same elements, attributes and text.
    pugi::xml_document again;
    LoadXml(again, OuterXml(doc.document_element()));
    EXPECT_EQ(OuterXml(again.document_element()), OuterXml(doc.document_element()));
}

// Kept markup reads back as the same nodes and stays UTF-8: what XML does not allow as it
// stands, and a reference to no character, is written as a reference.
TEST(DomTest, KeptMarkupReadsBackTheSameAndStaysUtf8) {
    struct Case {
        const char* read;
        const char* kept;
    };
    // A raw tab or line end in an attribute would be read back as a space, and a raw carriage
    // return as a line end, so these are written as references; in text, tab and line end can stay
    // raw. CDATA cannot hold a reference, so the one with \x01 becomes ordinary text. Text of
    // blanks alone would be dropped on reading, so its space is written as &#x20; too.
    for (const Case c : {
             Case{"<a b=\"&#9;&#10;&#13;&quot;'\">&#13;\t\n&lt;&amp;&gt;</a>",
                  "<a b=\"&#x9;&#xA;&#xD;&quot;'\">&#xD;\t\n&lt;&amp;&gt;</a>"},
             Case{"<a>&#1;&#xFFFE;&#xFFFF;\xC2\x85\xC3\xA9&#x110000;&#xDFFF;</a>",
                  "<a>&#x1;&#xFFFE;&#xFFFF;\xC2\x85\xC3\xA9&#x110000;&#xDFFF;</a>"},
             Case{"<a><![CDATA[<x>&]]><![CDATA[&#1;]]></a>",
                  "<a><![CDATA[<x>&]]><![CDATA[&#1;]]></a>"},
             Case{"<a><![CDATA[\x01]]><b/></a>", "<a>&#x1;<b/></a>"},
             // Blanks alone, read only for the reference among them.
             Case{"<a>&#9;\n <b/></a>", "<a>&#x9;&#xA;&#x20;<b/></a>"},
         }) {
        pugi::xml_document doc;
        // load_string is pugixml's own reading and bypasses LoadXml, so KeptOuterXml has to cope
        // with what the parser makes of such references unaided.
        ASSERT_TRUE(doc.load_string(c.read)) << c.read;
        const std::string kept = KeptOuterXml(doc.document_element());
        EXPECT_EQ(kept, c.kept);
        EXPECT_TRUE(IsValidUtf8(kept)) << kept;
        pugi::xml_document again;
        ASSERT_TRUE(again.load_string(kept.c_str())) << kept;
        // Writing a second time changes nothing, so markup can be stored and reloaded repeatedly
        // without drifting.
        EXPECT_EQ(KeptOuterXml(again.document_element()), kept);
        EXPECT_EQ(Text(again.document_element()), Text(doc.document_element())) << c.read;
    }
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string("<a><b c=\"&#xD800;\"/><d>&#x10FFFF;</d></a>"));
    // The search covers attributes and descendants: the surrogate sits in an attribute of b, yet
    // asking the root finds it. U+10FFFF is the highest valid code point, so d gives an empty
    // answer.
    EXPECT_EQ(NoCharacterReference(doc.document_element()), "&#xD800;");
    EXPECT_EQ(NoCharacterReference(doc.document_element().child("d")), "");
}

// A reference to no character is seen as the markup held it, however many digits it has:
// the parser alone would read "&#x100000041;" as "A" and "&#x1000000;" as U+0000. Every road
// into a document keeps it; a comment or CDATA holding the same text holds text.
TEST(DomTest, AReferenceToNoCharacterOfAnyLengthIsKeptAsWritten) {
    // Forty nines exceed any built-in integer, so the value cannot be judged by converting it to a
    // number first.
    const std::string forty(40, '9');
    // Chosen around the limits. 4294967361 is 2^32 + 65, which cut to 32 bits would be "A";
    // 1114112 is 0x110000 in decimal, one past the last code point. The last one ends in the valid
    // 10FFFF, so its leading digits must count, whereas the zeros leading 110000 must not matter.
    for (const std::string& reference : std::vector<std::string>{
             "&#x110000;", "&#x3FFFFF;", "&#x400000;", "&#x805018;", "&#x1000000;", "&#x100000000;",
             "&#x100000041;", "&#4294967361;", "&#1114112;", "&#x0000000000110000;", "&#xd800;",
             "&#xDFFF;", "&#" + forty + ";", "&#xFFFFFFFFFFFFFFFF10FFFF;"}) {
        SCOPED_TRACE(reference);
        const std::string element = "<t a=\"1" + reference + "&#x41;\">Y" + reference +
                                    "&#x41;<!-- &#x1000000; --><![CDATA[&#x100000041;]]></t>";
        const std::string markup = "<r>" + element + "<u>&#x10FFFF;&#65;</u></r>";
        // Run after each road with the same expectations. It starts from the document element, so
        // a declaration put before the markup makes no difference.
        const auto check = [&](pugi::xml_document& doc, const char* road) {
            SCOPED_TRACE(road);
            const pugi::xml_node t = doc.document_element().child("t");
            EXPECT_EQ(NoCharacterReference(doc.document_element()), reference);
            EXPECT_EQ(NoCharacterReference(doc.document_element().child("u")), "");
            // The valid &#x41; has become "A" and the comment adds nothing, while the CDATA
            // content is taken literally, so its reference-like text appears last.
            EXPECT_EQ(VisibleText(Text(t)), "Y" + reference + "A&#x100000041;");
            // U+10FFFF in UTF-8, then "A". The literal is split because a hex escape takes as many
            // hex digits as follow, and "A" would be read as part of \xBF.
            EXPECT_EQ(Text(doc.document_element().child("u")),
                      "\xF4\x8F\xBF\xBF"
                      "A");
            const std::string kept = KeptOuterXml(t);
            EXPECT_EQ(kept, "<t a=\"1" + reference + "A\">Y" + reference +
                                "A<!-- &#x1000000; --><![CDATA[&#x100000041;]]></t>");
            EXPECT_TRUE(IsValidUtf8(kept)) << kept;
        };
        pugi::xml_document doc;
        LoadXml(doc, markup);
        check(doc, "LoadXml");
        ASSERT_FALSE(
            TryLoadXmlBytes(doc, "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + markup)
                .Failed());
        check(doc, "Windows-1252");
        std::string bytes = markup;
        ASSERT_FALSE(TryLoadXmlBytesInPlace(doc, bytes).Failed());
        check(doc, "in place");
        std::string wide = "\xFF\xFE";  // the markup is ASCII: UTF-16LE is each byte and a NUL
        // The braces build a string of two characters; appending the NUL as a C string would lose
        // it.
        for (const char c : markup) wide += std::string{c, '\0'};
        ASSERT_FALSE(TryLoadXmlBytes(doc, wide).Failed());
        check(doc, "UTF-16");
    }
    // An error in a text that held one is still placed in the text as given.
    pugi::xml_document doc;
    std::string bytes = "<a>&#x1000000;\n<b></a>";
    const ParseError error = TryLoadXmlBytesInPlace(doc, bytes);
    EXPECT_EQ(error.line, 2);
    EXPECT_EQ(TryLoadXml(doc, "<a>&#x1000000;\n<b></a>").column, error.column);
}

// References are read where the parser reads them, whatever a document type declaration
// before them holds: a comment or processing instruction with a lone quote, quoted texts
// holding "]" and ">", a "[" left open that the parser takes. Each reference to no character
// after it is kept as written, on every road in; one inside the declaration is its text. A
// declaration the parser refuses refuses the document with the parser's own error.
TEST(DomTest, ReferencesAfterADocumentTypeDeclarationOfAnyFormAreReadAsTheParserReadsThem) {
    // A scan that took the apostrophe in "it's" for an opening quote, or stopped at the first "]>"
    // inside a comment or quoted text, would misjudge where the declaration ends and so miss or
    // misread the references behind it.
    const char* const declarations[] = {
        "<!DOCTYPE r [ <!-- it's mine --> ]>",
        "<!DOCTYPE r [ <!-- \" --> <!-- ]> --> ]>",
        "<!DOCTYPE r [ <?note don't ?> ]>",
        "<!DOCTYPE r [ <!ATTLIST t a CDATA \"]>'\"> ]>",
        "<!DOCTYPE r [ <!ATTLIST t a CDATA '&#x100000041;'> ]>",
        "<!DOCTYPE r SYSTEM \"a]>'b.dtd\">",
        "<!DOCTYPE r PUBLIC \"x'\" 'y\"]'>",
        "<!DOCTYPE r [ <!ELEMENT r ANY> >",
        "<!DOCTYPE r [ [ ] >",
        "<!DOCTYPE r [ >",
    };
    // 18446744073709551681 is 2^64 + 65, so even arithmetic in 64 bits would wrap round to "A".
    const char* const references[] = {"&#x100000041;", "&#18446744073709551681;", "&#x805018;",
                                      "&#x110000;", "&#xD800;"};
    for (const char* declaration : declarations) {
        for (const std::string reference : references) {
            SCOPED_TRACE(std::string(declaration) + " " + reference);
            const std::string markup = std::string("<?xml version=\"1.0\"?>\n") + declaration +
                                       "\n<r><t a=\"W" + reference + "\">D" + reference + "<!-- " +
                                       reference + " --></t><u>&#x41;</u></r>";
            // The expected markup of t is what went in, because its attribute, text and comment
            // all hold the reference as written. u is the counterpart: a valid reference is still
            // decoded.
            const auto check = [&](pugi::xml_document& doc, const char* road) {
                SCOPED_TRACE(road);
                const pugi::xml_node t = doc.document_element().child("t");
                EXPECT_EQ(NoCharacterReference(t), reference);
                EXPECT_EQ(KeptOuterXml(t), "<t a=\"W" + reference + "\">D" + reference + "<!-- " +
                                               reference + " --></t>");
                EXPECT_EQ(Text(doc.document_element().child("u")), "A");
            };
            pugi::xml_document doc;
            ASSERT_FALSE(TryLoadXml(doc, markup).Failed());
            check(doc, "LoadXml");
            std::string bytes = markup;
            ASSERT_FALSE(TryLoadXmlBytesInPlace(doc, bytes).Failed());
            check(doc, "in place");
            std::string wide = "\xFF\xFE";
            for (const char c : markup) wide += std::string{c, '\0'};
            ASSERT_FALSE(TryLoadXmlBytes(doc, wide).Failed());
            check(doc, "UTF-16");
        }
    }
    // Refused by the parser: refused with a reference after it, its error as the parser
    // gives it for that text.
    for (const char* declaration :
         {"<!DOCTYPE r [ <!-- it's mine ]>", "<!DOCTYPE r [ <!ELEMENT r ANY> ",
          "<!DOCTYPE r [ <!ENTITY e \"&#x100000041;\"> ]>"}) {
        SCOPED_TRACE(declaration);
        const std::string text = std::string(declaration) + "<r>&#x100000041;</r>";
        // The parser is asked directly, with document types read as nodes, and its result is the
        // expectation; no status or offset is written down here.
        pugi::xml_document raw;
        const pugi::xml_parse_result parsed =
            raw.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype);
        pugi::xml_document doc;
        const ParseError error = TryLoadXml(doc, text);
        ASSERT_TRUE(error.Failed());
        if (parsed) {  // the parser takes it; the declared entity is refused here
            EXPECT_EQ(error.code, kEntityDeclaration);
        } else {
            EXPECT_EQ(error.code, kParseErrorBase + parsed.status);
            EXPECT_EQ(error.reason, parsed.description());
            // The offset is compared too, so the kept reference after the declaration may not
            // shift where the error is placed.
            EXPECT_EQ(error.offset, size_t(parsed.offset));
        }
        std::string bytes = text;
        // The description holds reason and position, so equal descriptions mean that both roads
        // report the same error at the same place.
        EXPECT_EQ(TryLoadXmlBytesInPlace(doc, bytes).Description(), error.Description());
    }
}

// A reference to U+0000 is kept as written only when asked; in a comment, CDATA or a
// declaration it is text either way.
TEST(DomTest, AReferenceToUPlus0000IsKeptWhereAsked) {
    const std::string markup =
        "<!DOCTYPE r [ <!-- &#0; --> ]><r a=\"&#x0;\">N&#00;<!-- &#0; --><![CDATA[&#0;]]></r>";
    ParseOptions options;
    options.keepNulReferences = true;
    pugi::xml_document doc;
    ASSERT_FALSE(TryLoadXml(doc, markup, options).Failed());
    // The attribute is met before the text, so its "&#x0;" is the answer and not "&#00;". Each
    // keeps its own spelling in the markup below, including the extra zero.
    EXPECT_EQ(NoCharacterReference(doc.document_element()), "&#x0;");
    EXPECT_EQ(KeptOuterXml(doc.document_element()),
              "<r a=\"&#x0;\">N&#00;<!-- &#0; --><![CDATA[&#0;]]></r>");
    // The option is on, but the references stand only in a comment and CDATA, so there is none to
    // report.
    ASSERT_FALSE(TryLoadXml(doc, "<r><!-- &#0; --><![CDATA[&#0;]]>x</r>", options).Failed());
    EXPECT_EQ(NoCharacterReference(doc.document_element()), "");
    // Not asked: the parser's reading, the text ended there.
    ASSERT_FALSE(TryLoadXml(doc, "<r>N&#0;M</r>").Failed());
    EXPECT_EQ(NoCharacterReference(doc.document_element()), "");
}

TEST(DomTest, SelectSingleNodeTakesTheFirstMatchInDocumentOrder) {
    pugi::xml_document doc;
    LoadXml(
        doc,
        "<QBXML><QBXMLMsgsRs><HostQueryRs/><AccountQueryRs><AccountRet><Name>A</Name></AccountRet>"
        "</AccountQueryRs><AccountQueryRs><AccountRet><Name>B</Name></AccountRet></AccountQueryRs>"
        "</QBXMLMsgsRs></QBXML>");
    pugi::xml_node root = doc.document_element();
    EXPECT_EQ(Text(SelectSingleNode(root, "QBXMLMsgsRs/AccountQueryRs/AccountRet/Name")), "A");
    // The star also matches HostQueryRs, which comes first and has no AccountRet. The search has
    // to go on to the next sibling instead of settling on the first match of each step.
    EXPECT_EQ(Text(SelectSingleNode(root, "QBXMLMsgsRs/*/AccountRet")), "A");
    EXPECT_EQ(NodeName(SelectSingleNode(root, "QBXMLMsgsRs")), "QBXMLMsgsRs");
    // A path that leads nowhere gives an empty node, and so does an empty path; it does not stand
    // for the starting node.
    EXPECT_FALSE(SelectSingleNode(root, "QBXMLMsgsRs/HostQueryRs/HostRet"));
    EXPECT_FALSE(SelectSingleNode(root, "Missing"));
    EXPECT_FALSE(SelectSingleNode(root, ""));
}

TEST(DomTest, BuildAndWriteDocuments) {
    pugi::xml_document doc;
    pugi::xml_node root = AppendElement(doc, "CorvalinStatus");
    SetAttribute(root, "Version", "1.0");
    pugi::xml_node task = AppendElement(root, "TaskStatus");
    SetAttribute(task, "Name", "Caf\xC3\xA9 \"A&B\" \xE2\x80\x93 \xE6\x97\xA5");
    AppendElement(task, "LastRunStatus", "Failed: <x> & \xE2\x80\x9Cy\xE2\x80\x9D");
    // Without a text argument the element stays empty and is written in the short form,
    // <NextRunTime/>.
    AppendElement(task, "NextRunTime");

    EXPECT_EQ(
        ToXmlString(doc),
        "<CorvalinStatus Version=\"1.0\"><TaskStatus Name=\"Caf\xC3\xA9 &quot;A&amp;B&quot; "
        "\xE2\x80\x93 \xE6\x97\xA5\"><LastRunStatus>Failed: &lt;x&gt; &amp; "
        "\xE2\x80\x9Cy\xE2\x80\x9D</LastRunStatus><NextRunTime/></TaskStatus></CorvalinStatus>");

    // In windows-1252 the accented letter, the dash and the curly quotes are single bytes (\xE9,
    // \x96, \x93, \x94). U+65E5 has no place there and is written as a decimal reference: 0x65E5
    // is 26085.
    WriteOptions single;
    single.declaration = true;
    single.encoding = Encoding::Windows1252;
    std::string bytes = ToXmlString(doc, single);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<CorvalinStatus", 0),
              0u);
    EXPECT_NE(bytes.find("Caf\xE9 &quot;A&amp;B&quot; \x96 &#26085;"), std::string::npos);
    EXPECT_NE(bytes.find("\x93y\x94"), std::string::npos);

    // Read back as stored bytes: the same text.
    pugi::xml_document back;
    LoadXmlBytes(back, bytes);
    // The reloaded document now has a declaration, which the original tree lacks, so it is put in
    // front of the expected text. It names UTF-8, the encoding of this output, and not the
    // windows-1252 it was read with.
    EXPECT_EQ(ToXmlString(back),
              ToXmlString(doc).insert(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));

    WriteOptions indented;
    indented.indent = true;
    EXPECT_NE(ToXmlString(doc, indented).find("\n  <TaskStatus"), std::string::npos);

    // Names cannot be escaped in XML, so an empty one, one starting with a digit, or one with a
    // blank, bracket or quote is refused with a ComError rather than written as broken markup.
    for (const char* bad : {"", "1abc", "a b", "a<b", "a>", "x\"y"}) {
        EXPECT_THROW(AppendElement(root, bad), ComError) << bad;
        EXPECT_THROW(SetAttribute(root, bad, "v"), ComError) << bad;
    }
}

}  // namespace
}  // namespace corvalin::xml
