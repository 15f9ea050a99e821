/*
 * Checks how CVExtensions is written to XML and read back, and what it does with entries it cannot
 * take. ReadExtensions parses a text and passes its top element to FromDOM; the tests then look at
 * the items, the count and the LeftOut list. Two kinds of bad entry are kept apart: one without a
 * name attribute stops the reading with an error, while one whose name is refused or taken is
 * skipped and recorded.
 */
#include "engine/config/cv_extensions.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/config/config_text.h"
#include "platform/com/com_error.h"
#include "tests/engine_config/engine_test_env.h"

namespace corvalin::engine {
namespace {

// A failed ASSERT returns from this helper only, so the calling test goes on with whatever the
// collection holds. The document is gone on return, so the values the tests look at later cannot
// lean on it. Errors from FromDOM pass through to the caller.
void ReadExtensions(CVExtensions& extensions, const std::string& text) {
    pugi::xml_document doc;
    ASSERT_TRUE(ParseStoredXml(doc, text)) << text;
    extensions.FromDOM(doc.document_element());
}

TEST(CVExtensionsTest, WritesAndReadsBack) {
    CVExtensions extensions;
    auto ftp = extensions.Add("FTP");
    ftp->Description = "Sends files <up> or down";
    ftp->ConfigProgId = "cvFTP.Config";
    ftp->RunProgId = "cvFTP.Run";
    ftp->UsesQB = true;
    ftp->UsesDB = false;
    ftp->LogFileUsage = cvLogFileUsagePerTask;
    // A second entry with nothing but a name shows which elements are left out when empty (the
    // texts) and which are written regardless (Name, both flags and LogFile).
    extensions.Add("Bare");
    cvXMLBldr b;
    // ToXML writes only the Extension elements, so the caller has to open and close the one around
    // them.
    b.OpenAggregateOnly("Extensions");
    extensions.ToXML(b);
    b.EndAggregate("Extensions");
    const std::string text = b.GetXML();
    EXPECT_EQ(text,
              "<Extensions>\r\n"
              "<Extension Name = \"FTP\">\r\n"
              "<ConfigProgId>cvFTP.Config</ConfigProgId>\r\n"
              "<Description>Sends files &lt;up&gt; or down</Description>\r\n"
              "<Name>FTP</Name>\r\n"
              "<RunProgId>cvFTP.Run</RunProgId>\r\n"
              "<UsesDB>False</UsesDB>\r\n"
              "<UsesQB>True</UsesQB>\r\n"
              "<LogFile>2</LogFile>\r\n"
              "</Extension>\r\n"
              "<Extension Name = \"Bare\">\r\n"
              "<Name>Bare</Name>\r\n"
              "<UsesDB>False</UsesDB>\r\n"
              "<UsesQB>False</UsesQB>\r\n"
              "<LogFile>0</LogFile>\r\n"
              "</Extension>\r\n"
              "</Extensions>\r\n");

    CVExtensions back;
    ReadExtensions(back, text);
    ASSERT_EQ(back.Count(), 2);
    // Items are found without regard to case: "ftp" finds FTP.
    const auto& r = back.Item("ftp");
    EXPECT_EQ(r->Description, "Sends files <up> or down");
    EXPECT_EQ(r->RunProgId, "cvFTP.Run");
    EXPECT_TRUE(r->UsesQB);
    EXPECT_FALSE(r->UsesDB);
    EXPECT_EQ(r->LogFileUsage, cvLogFileUsagePerTask);
}

TEST(CVExtensionsTest, FlagAndLogTexts) {
    // Only the word true, in any case, sets a flag. Other texts, "yes" and "1" among them, read as
    // false and raise no error.
    const std::pair<std::string, bool> flags[] = {{"true", true}, {"TRUE", true}, {"True", true},
                                                  {"yes", false}, {"1", false},   {"", false}};
    for (const auto& [text, value] : flags) {
        CVExtensions e;
        ReadExtensions(e, "<Extensions><Extension Name=\"X\"><UsesQB>" + text +
                              "</UsesQB><UsesDB>" + text + "</UsesDB></Extension></Extensions>");
        EXPECT_EQ(e.Item("X")->UsesQB, value) << text;
        EXPECT_EQ(e.Item("X")->UsesDB, value) << text;
    }
    // The leading number counts: " 2.5x" skips the blank, drops the fraction and ignores the "x",
    // giving 2. Text without a number, or no element, gives 0. The value 7 comes through as it is.
    const std::pair<std::string, int32_t> logs[] = {{"<LogFile>1</LogFile>", 1},
                                                    {"", 0},
                                                    {"<LogFile> 2.5x</LogFile>", 2},
                                                    {"<LogFile>none</LogFile>", 0},
                                                    {"<LogFile>7</LogFile>", 7}};
    for (const auto& [element, value] : logs) {
        CVExtensions e;
        ReadExtensions(
            e, "<Extensions><Extension Name=\"X\">" + element + "</Extension></Extensions>");
        EXPECT_EQ(e.Item("X")->LogFileUsage, value) << element;
    }
}

TEST(CVExtensionsTest, TheAttributeGivesTheKeyAndTheNameChildTheName) {
    CVExtensions e;
    // The attribute is called Id here, not Name, and still serves as the key.
    ReadExtensions(e,
                   "<Extensions><Extension Id=\"Old\"><Name>New</Name></Extension></Extensions>");
    EXPECT_FALSE(e.ItemExists("New"));
    ASSERT_TRUE(e.ItemExists("Old"));
    EXPECT_EQ(e.Item("Old")->Name, "New");
    cvXMLBldr b;
    e.ToXML(b);
    // Saving writes the Name child into the attribute, and the attribute gives the key on reading,
    // so after a save and a new read this extension would be found under "New" and no longer under
    // "Old".
    EXPECT_EQ(b.GetXML().rfind("<Extension Name = \"New\">\r\n", 0), 0u);
}

TEST(CVExtensionsTest, ReadingStopsAtAnUnnamedExtension) {
    CVExtensions e;
    EXPECT_THROW(ReadExtensions(e,
                                "<Extensions><Extension Name=\"FTP\"/><Extension/>"
                                "<Extension Name=\"Other\"/></Extensions>"),
                 com::ComError);
    // FTP, read before the error, stays in the collection, and Other, after it, is not reached. A
    // caller that catches the error therefore holds a partly filled collection.
    EXPECT_EQ(e.Count(), 1);
}

// An extension whose name (its Name child when it has one, the name the next save writes) is
// blank, holds a character no name may hold, or is taken by an extension read before it is
// left out alone, saying why; the others are read.
TEST(CVExtensionsTest, AnExtensionWhoseNameIsRefusedOrTakenIsLeftOutAlone) {
    // In order: a name that differs from FTP only in case; one with the code point U+FFFE; an
    // empty Name child, which counts over the good attribute; a control character; and a Name
    // child that is taken although its attribute X is free.
    for (const std::string bad : {"<Extension Name=\"ftp\"/>", "<Extension Name=\"FTP&#65534;\"/>",
                                  "<Extension Name=\"X\"><Name></Name></Extension>",
                                  "<Extension Name=\"X\"><Name>F&#1;TP</Name></Extension>",
                                  "<Extension Name=\"X\"><Name>ftp</Name></Extension>"}) {
        CVExtensions e;
        ReadExtensions(e, "<Extensions><Extension Name=\"FTP\"/>" + bad +
                              "<Extension Name=\"Other\"/></Extensions>");
        // The two that remain are FTP and Other, so the entry after the bad one is still read.
        EXPECT_EQ(e.Count(), 2) << bad;
        EXPECT_TRUE(e.ItemExists("Other")) << bad;
        ASSERT_EQ(e.LeftOut().size(), 1u) << bad;
        EXPECT_NE(e.LeftOut()[0].problem.find("extension"), std::string::npos);
    }
}

// A description file holds one Extension element at the top; a declaration or a comment
// before it is no harm.
TEST(CVExtensionsTest, ReadsADescriptionFile) {
    pugi::xml_document doc;
    ASSERT_TRUE(ParseStoredXml(doc, testing::Fixture("ftp.cvx")));
    CVExtensions e;
    // The document itself is passed, not its top element, because FromDOM looks for Extension
    // elements among the children of the node it is given, and here Extension is the top element.
    e.FromDOM(doc);
    ASSERT_EQ(e.Count(), 1);
    // Items can also be fetched by position, counted from 1.
    EXPECT_EQ(e.Item(1)->Name, "FTP");
    // The three escaped bytes are an en dash in UTF-8.
    EXPECT_EQ(e.Item(1)->Description, "FTP transfer \xE2\x80\x93 upload or download");
    EXPECT_EQ(e.Item(1)->RunProgId, "cvFTP.Run");
    EXPECT_TRUE(e.Item(1)->UsesQB);
    EXPECT_EQ(e.Item(1)->LogFileUsage, 1);
}

}  // namespace
}  // namespace corvalin::engine
