// A streamed document against the whole parse of the same text: the same nodes in the same
// order, whatever the streamed content holds, and the same errors in the same places.
#include "platform/xml/streamed_document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/xml/dom.h"

namespace corvalin::xml {
namespace {

// Every node below `node` as text (kind, name, value, attributes), the children of streamed
// elements read through `streamed` when given.
void Dump(pugi::xml_node node, const StreamedDocument* streamed, std::string& out) {
    // The kind goes in as pugixml's number, so text and CDATA with the same characters still
    // differ. An element <a x="1">t</a> comes out as "2<a| x=1>3<|t>//": element 2, then its text
    // child 3.
    out += std::to_string(int(node.type())) + "<" + node.name() + "|" + node.value();
    for (pugi::xml_attribute a : node.attributes())
        out += " " + std::string(a.name()) + "=" + a.value();
    out += ">";
    if (streamed) {
        // ChildrenOf is asked for every node, streamed or not. Each child is dumped with all below
        // it before Next() is called again, so nothing here relies on a child outlasting the step
        // to its sibling.
        StreamedDocument::Children children = streamed->ChildrenOf(node);
        for (pugi::xml_node child = children.Next(); child; child = children.Next())
            Dump(child, streamed, out);
    } else {
        for (pugi::xml_node child : node.children()) Dump(child, nullptr, out);
    }
    // Closes the node after its children. Without it, a child and a following sibling would give
    // the same text, and a wrongly nested tree could pass as equal.
    out += "/";
}

std::string Whole(const std::string& text, const ParseOptions& options) {
    pugi::xml_document doc;
    // The tree is dumped from the document node down, so the declaration, comments and
    // instructions outside the root element are compared too, as far as the options keep them.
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
    // Matching on local-name() also finds q:ReportData, which a plain name test would pass over.
    for (pugi::xpath_node found : doc.Document().select_nodes("//*[local-name()='ReportData']")) {
        StreamedDocument::Children children = doc.ChildrenOf(found.node());
        // Both halves are needed: an element that is empty in the text has no child in the tree
        // either, but then Next() gives nothing, so it doesn't count as left out. One element that
        // qualifies is enough.
        leftOut = leftOut || (!found.node().first_child() && children.Next());
    }
    return out;
}

// Numbering starts at 1 in each call, so two blocks in one text repeat their row numbers. Every
// row ends in a line feed, which puts whitespace between the rows and spreads them over many
// lines.
std::string Rows(int count) {
    std::string rows;
    for (int i = 1; i <= count; ++i)
        rows += "<DataRow rowNumber=\"" + std::to_string(i) + "\"><ColData colID=\"1\" value=\"r" +
                std::to_string(i) + "\"/></DataRow>\n";
    return rows;
}

// What a reader of the text meets: every node, or the error that ends the reading.
std::string WholeOutcome(const std::string& text, const ParseOptions& options) {
    pugi::xml_document doc;
    const ParseError error = TryLoadXmlBytes(doc, text, options);
    // The wording must match what StreamedOutcome builds from its exception, character for
    // character, because the two results are compared as plain strings.
    if (error.Failed()) return "error " + std::to_string(error.code) + ": " + error.Description();
    std::string out;
    Dump(doc, nullptr, out);
    return out;
}

std::string StreamedOutcome(const std::string& text, const ParseOptions& options,
                            size_t chunkNodes) {
    // The dump belongs inside the try along with the constructor: an error in streamed content may
    // surface only while the children are read. What was dumped up to then is dropped, and the
    // error alone is the outcome.
    try {
        StreamedDocument doc(text, "ReportData", options, chunkNodes);
        std::string out;
        Dump(doc.Document(), &doc, out);
        return out;
    } catch (const com::ComError& e) {
        // The source is added only when it isn't the expected one. WholeOutcome never writes a
        // source, so an error raised under another name makes the strings differ even if number
        // and description agree.
        return "error " + std::to_string(e.number) + ": " + e.description +
               (e.source == kSource ? "" : " (source " + e.source + ")");
    }
}

// A text as a C++ literal, for a case to keep.
std::string Literal(const std::string& text) {
    std::string out = "\"";
    // Taken as unsigned so that a byte such as 0xE9 is above 0x7F and prints as two hex digits; as
    // a negative char it would be widened with its sign. A NUL in the text is visited like any
    // other byte.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char escaped[8];
            // The two quotes after the escape end the literal and open it again, since a hex
            // escape takes in all hex digits that follow: byte C3 before "a" is written \xC3""a,
            // not \xC3a. That is six characters and the terminator, seven of the buffer's eight.
            std::snprintf(escaped, sizeof escaped, "\\x%02X\"\"", c);
            out += escaped;
        }
    }
    return out + "\"";
}

constexpr const char* kBom = "\xEF\xBB\xBF";

// Random documents of the shapes a response takes, with what the streaming must step over
// (quotes and '>' in values, CDATA, comments, instructions, references, line ends, characters
// past ASCII, U+FEFF in text), and mutations of them into bad input.
class RandomDocuments {
  public:
    // A seed repeats its documents only with the same standard library and compiler: the mapping
    // done by uniform_int_distribution isn't fixed by the standard, nor is the order in which
    // function arguments draw their numbers.
    explicit RandomDocuments(unsigned seed) : random_(seed) {}

    std::string Document() {
        std::string text;
        if (Chance(8)) text += kBom;
        if (Chance(2)) {
            // The windows-1252 declaration may stand over text holding the UTF-8 bytes of an
            // accented letter, so the declared encoding and the one the pieces were written in can
            // disagree.
            text += One({"<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n",
                         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>",
                         "<?xml version=\"1.0\" ?>\r\n"});
        }
        if (Chance(5)) text += One({"<!-- before -->", "\n", "<?pi before?>"});
        text += Element(0);
        if (Chance(5)) text += One({"\n", "<!-- after -->", "<?pi after?>", " "});
        return text;
    }

    std::string Mutated(std::string text) {
        // These are std::string rather than const char* because of the NUL token, which would be
        // read as an empty string from a plain literal.
        static const std::vector<std::string> tokens = {"<",
                                                        ">",
                                                        "/",
                                                        "&",
                                                        "\"",
                                                        "'",
                                                        std::string(1, '\0'),
                                                        kBom,
                                                        "\xFF",
                                                        "\xE9",
                                                        "\xC3",
                                                        "<!--",
                                                        "-->",
                                                        "<![CDATA[",
                                                        "]]>",
                                                        "<?",
                                                        "?>",
                                                        "<?xml version=\"1.0\"?>",
                                                        "</ReportData>",
                                                        "<ReportData>",
                                                        "<ReportData/>",
                                                        "<!DOCTYPE R>",
                                                        "=",
                                                        " ",
                                                        "\r",
                                                        "&#0;",
                                                        "&#xFEFF;",
                                                        "text"};
        // One to three edits. The loop stops once the text is empty, because the copying edit
        // below draws a position with Below(size), which has no valid range for size 0.
        for (int n = 1 + Below(3); n > 0 && !text.empty(); --n) {
            // The position may equal the size: an insertion then appends, while an erase or a
            // resize there changes nothing, so a mutated text can come out unchanged.
            const size_t at = Below(int(text.size()) + 1);
            switch (Below(5)) {
                case 0:
                case 1:
                    text.insert(at, tokens[Below(int(tokens.size()))]);
                    break;
                case 2:
                    // Counts bytes, not characters, so it can leave half of a UTF-8 sequence or of
                    // a tag behind.
                    text.erase(at, 1 + Below(4));
                    break;
                case 3:
                    text.resize(at);
                    break;
                default:
                    // Repeats up to 12 bytes from somewhere in the text. substr shortens the piece
                    // at the end of the text, and it is a copy, so inserting into the same string
                    // is sound.
                    text.insert(at, text.substr(Below(int(text.size())), 1 + Below(12)));
                    break;
            }
        }
        return text;
    }

  private:
    // Gives 0 to n - 1; n must be at least 1, or the distribution's range is upside down.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool Chance(int oneIn) { return Below(oneIn) == 0; }
    // Each entry is equally likely, so listing one twice doubles its weight: ReportData written
    // twice among three names is drawn two times in three.
    std::string One(std::initializer_list<const char*> choices) {
        return *(choices.begin() + Below(int(choices.size())));
    }

    std::string Element(int depth) {
        const bool streamed = Chance(depth == 0 ? 3 : 4);
        const std::string name = streamed
                                     ? One({"ReportData", "ReportData", "q:ReportData"})
                                     : One({"R", "Row", "a", "q:Row", "DataRow", "Col\xC3\xA9"});
        std::string out = "<" + name;
        for (int n = Below(3); n > 0; --n) out += Attribute();
        // Ordinary elements stop having children at depth 4, but streamed ones don't, so the
        // recursion ends only because it thins out. Below that depth a streamed element has 6.5
        // children on average, 4 in 9 of them elements and 1 in 4 of those streamed, about 0.72
        // streamed elements each. Raising these odds until the product reaches 1 could let it run
        // on without end.
        const int children = streamed ? Below(14) : depth < 4 ? Below(4) : 0;
        // Childless elements come in both spellings, <a/> here and <a></a> by falling through to
        // the code below.
        if (children == 0 && Chance(2)) return out + (Chance(2) ? "/>" : " />");
        out += ">";
        for (int i = 0; i < children; ++i) out += Node(depth + 1);
        // A blank before the ">" of an end tag is legal XML, so a search for the exact text
        // "</ReportData>" would miss such a tag.
        return out + "</" + name + (Chance(8) ? " >" : ">");
    }

    std::string Node(int depth) {
        // Of nine draws, four make elements and two make text; comments, CDATA sections and
        // instructions get one each.
        switch (Below(9)) {
            case 0:
            case 1:
            case 2:
            case 3:
                return Element(depth);
            case 4:
            case 5:
                return Text();
            case 6:
                return "<!--" + One({"", " c ", "a > b", "<x>", "-"}) + "-->";
            case 7:
                // The choice "]]" gives "<![CDATA[]]]]>", where the first two brackets are content
                // and only the last three characters end the section. "&amp;" stays as five
                // characters, since references aren't decoded in CDATA.
                return "<![CDATA[" + One({"", "<not a=\"tag\">", "x ] y", "]]", "&amp;"}) + "]]>";
            default:
                return "<?" + One({"pi", "pi ", "pi some > thing", "xml-stylesheet x"}) + "?>";
        }
    }

    std::string Attribute() {
        const std::string value = One({"", "1", "a > b", "say \"x\"", "it's", "&amp;&#233;",
                                       "caf\xC3\xA9", " s p ", "&#x1000000;"});
        // A value holding one kind of quote is wrapped in the other. No choice may hold both
        // kinds, or the value would end early and documents meant to be well formed would not be.
        const char quote = value.find('"') != std::string::npos    ? '\''
                           : value.find('\'') != std::string::npos ? '"'
                                                                   : (Chance(2) ? '"' : '\'');
        return " " + One({"v", "rowNumber", "q:id", "colID"}) + "=" + quote + value + quote;
    }

    std::string Text() {
        std::string out;
        for (int n = 1 + Below(4); n > 0; --n) {
            // The pieces are joined without a separator, so "]]" and ">" can meet as "]]>" in
            // plain text. The long reference needs 33 bits; its low 32 are 0x41, the same as the
            // short one before it.
            out += One({"text", "t", " ", "\r\n", "\n", "\t", "&amp;", "&lt;", "&#233;", "&#x41;",
                        "&#x100000041;", "\xC3\xA9", kBom, ">", "'", "\"", "]]", "x y"});
        }
        return out;
    }

    // Every draw advances this one state, so adding a choice or a draw anywhere changes the
    // documents that follow for the same seed.
    std::mt19937 random_;
};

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
            // Cut short because the first case holds 1200 rows.
            SCOPED_TRACE(c.text.substr(0, 160));
            bool leftOut = false;
            EXPECT_EQ(Streamed(c.text, options, leftOut), Whole(c.text, options));
            // Equal dumps alone would also pass if the streaming had handed everything to the
            // whole parse; this shows which of the two happened.
            EXPECT_EQ(leftOut, c.streamed);
        }
    }
}

// A syntax error is the whole parse's, placed in the whole text: in the streamed content it
// comes when its chunk is read, elsewhere at once.
TEST(StreamedDocumentTest, ErrorsAreThoseOfTheWholeParse) {
    const std::string rows = Rows(900);
    // The fault sits between two blocks of 900 rows: </DataRow> arrives while ColData is still
    // open. Many good rows are therefore read before it, and its place in the full text is far
    // from its place in a chunk.
    const std::string inside = "<R><ReportData>\n" + rows +
                               "<DataRow>\n  <ColData></DataRow></TotalRow>\n" + rows +
                               "</ReportData></R>";
    // Here the streamed content is sound and the root is closed by the wrong name after it.
    const std::string outside = "<R><ReportData>" + rows + "</ReportData></Q>";
    const std::string declaration = "<R><ReportData><?XML version=\"1.0\"?></ReportData></R>";
    const std::string unclosed = "<R><ReportData>" + rows + "<DataRow>";
    for (const std::string& text : {inside, outside, declaration, unclosed}) {
        pugi::xml_document whole;
        const ParseError expected = TryLoadXmlBytes(whole, text);
        // Ends the test if the whole parse accepts the text, since there would be no error to
        // compare with.
        ASSERT_TRUE(expected.Failed());
        try {
            StreamedDocument doc(text, "ReportData");
            pugi::xml_node data = doc.Document().child("R").child("ReportData");
            StreamedDocument::Children children = doc.ChildrenOf(data);
            // The nodes themselves don't matter; reading to the end makes the chunk with the error
            // get parsed.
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

// Whatever the input (documents, and mutations of them into bad input), and wherever the
// streamed content is cut into chunks (after every node, after a few, at the usual size),
// the streamed document is the whole parse's, or fails with its error at its place.
TEST(StreamedDocumentTest, AnyInputGivesTheWholeParsesNodesOrItsError) {
    RandomDocuments documents(67);
    // Chunk sizes have their own generator, so changing how they are drawn leaves the documents as
    // they were.
    std::mt19937 cuts(6701);
    ParseOptions noComments;
    noComments.keepComments = false;
    ParseOptions whitespace;
    whitespace.preserveWhitespace = true;
    whitespace.keepDeclaration = false;
    const ParseOptions options[] = {ParseOptions{}, noComments, whitespace};
    int differences = 0;
    for (int round = 0; round < 6000 && differences < 5; ++round) {
        std::string text = documents.Document();
        // Every fourth document stays unmutated. As 4 and 3 share no factor, each set of options
        // meets those too: rounds 0, 4 and 8 use options 0, 1 and 2.
        if (round % 4 != 0) text = documents.Mutated(std::move(text));
        const ParseOptions& chosen = options[round % 3];
        const std::string expected = WholeOutcome(text, chosen);
        const size_t some = std::uniform_int_distribution<size_t>(2, 9)(cuts);
        for (const size_t chunkNodes : {size_t(1), some, StreamedDocument::kChunkNodes}) {
            const std::string streamed = StreamedOutcome(text, chosen, chunkNodes);
            if (streamed == expected) continue;
            ++differences;
            ADD_FAILURE() << "round " << round << ", chunks of " << chunkNodes << " nodes, options "
                          << round % 3 << "\ninput: " << Literal(text) << "\nwhole:    " << expected
                          << "\nstreamed: " << streamed;
            // One report per input, so the limit of five differences stands for five inputs and
            // not for one input at several chunk sizes.
            break;
        }
    }
}

// The inputs the comparison above found the streaming to differ on, kept.
TEST(StreamedDocumentTest, TheFoundDifferencesStayMended) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string text;
    };
    // The texts with a NUL need the s suffix, as a plain literal would end at the NUL when it
    // becomes a std::string. The character after \0 must not be an octal digit, or it would join
    // the escape.
    const Case cases[] = {
        {"streamed content that is text alone keeps its last character",
         "<R><ReportData>text</ReportData></R>"},
        {"text after the last row keeps its last character",
         "<R><ReportData><a/>tail</ReportData></R>"},
        {"a NUL in the streamed content is the whole parse's error",
         "<R><ReportData><a/>x\0y<b/></ReportData></R>"s},
        {"a NUL inside a row", "<R><ReportData><a>x\0</a></ReportData></R>"s},
        {"a NUL after the document", "<R><ReportData><a/></ReportData></R>\0junk"s},
        {"U+FEFF opening the streamed content stays in its text",
         "<R><ReportData>\xEF\xBB\xBFtext<a/></ReportData></R>"},
        {"two byte-order marks, then a bad byte in the streamed content",
         "\xEF\xBB\xBF\xEF\xBB\xBF<R><ReportData>\xFF</ReportData></R>"},
        {"two byte-order marks, then a tag out of place",
         "\xEF\xBB\xBF\xEF\xBB\xBF<R><ReportData><a></b></ReportData></R>"},
        {"a declaration inside a row, ended by a quote",
         "<R><ReportData><a><?xml\"?></a></ReportData></R>"},
        {"a declaration opening the streamed content, ended by a quote",
         "<R><ReportData><?xml\"?><a/></ReportData></R>"},
        {"a declaration inside a row, ended at once",
         "<R><ReportData><a><?XML?></a></ReportData></R>"},
        {"an instruction whose target only starts with xml",
         "<R><ReportData><a><?xml-stylesheet x?></a></ReportData></R>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const size_t chunkNodes : {size_t(1), StreamedDocument::kChunkNodes}) {
            // No expected result is stored: the whole parse is run again each time, so a case
            // holds whether its text gives nodes or an error.
            EXPECT_EQ(StreamedOutcome(c.text, {}, chunkNodes), WholeOutcome(c.text, {}))
                << Literal(c.text);
        }
    }
}

}  // namespace
}  // namespace corvalin::xml
