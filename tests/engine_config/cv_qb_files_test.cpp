/*
 * Checks how CVQBFiles keeps its list of company files: writing it to XML and reading it back,
 * finding entries by position, path or name, and handling entries it cannot take. ReadFiles and
 * WriteFiles convert between text and collection for the tests. A version that is not a number
 * ends the reading with an error, while a refused path or name costs only its own entry.
 */
#include "engine/config/cv_qb_files.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/config/config_text.h"
#include "platform/com/com_error.h"

namespace corvalin::engine {
namespace {

// FromDOM may throw out of this helper, and what was read up to then stays in the caller's
// collection, which is why that is passed by reference.
void ReadFiles(CVQBFiles& files, const std::string& text) {
    pugi::xml_document doc;
    ASSERT_TRUE(ParseStoredXml(doc, text)) << text;
    files.FromDOM(doc.document_element());
}

std::string WriteFiles(const CVQBFiles& files) {
    cvXMLBldr b;
    // The collection writes only its QBFile elements, so the one around them is supplied here.
    b.OpenAggregateOnly("QBFiles");
    files.ToXML(b);
    b.EndAggregate("QBFiles");
    return b.GetXML();
}

TEST(CVQBFilesTest, WritesAndReadsBackInOrder) {
    CVQBFiles files;
    // The online entry has no company name and no version. The expected text leaves the empty name
    // out but writes the version as 0.
    auto online = files.Add(kOnlineCompanyPath);
    online->CompanyType = "Online";
    auto desk = files.Add("/srv/books/Rock & Roll.qbw");
    desk->CompanyName = "Rock & Roll";
    desk->CompanyType = "Desktop";
    desk->QBXmlVersion = 6.1f;
    const std::string text = WriteFiles(files);
    EXPECT_EQ(text,
              "<QBFiles>\r\n"
              "<QBFile>\r\n"
              "<CompanyPath>QBOE</CompanyPath>\r\n"
              "<CompanyType>Online</CompanyType>\r\n"
              "<QBXmlVersion>0</QBXmlVersion>\r\n"
              "</QBFile>\r\n"
              "<QBFile>\r\n"
              "<CompanyName>Rock &amp; Roll</CompanyName>\r\n"
              "<CompanyPath>/srv/books/Rock &amp; Roll.qbw</CompanyPath>\r\n"
              "<CompanyType>Desktop</CompanyType>\r\n"
              "<QBXmlVersion>6.1</QBXmlVersion>\r\n"
              "</QBFile>\r\n"
              "</QBFiles>\r\n");

    CVQBFiles back;
    ReadFiles(back, text);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Item(1)->CompanyPath, "QBOE");
    EXPECT_EQ(back.Item(1)->CompanyName, "");
    // A path is found whatever its case, here with /SRV and a small "rock & roll".
    EXPECT_EQ(back.Item("/SRV/books/rock & roll.qbw")->CompanyName, "Rock & Roll");
    EXPECT_FLOAT_EQ(back.Item(2)->QBXmlVersion, 6.1f);
    // Writing what was read gives the same text again, so repeated loading and saving does not
    // alter the list.
    EXPECT_EQ(WriteFiles(back), text);
}

TEST(CVQBFilesTest, VersionTextHasAtMostSevenDigits) {
    // Digits are counted in all, not after the point: 1.2345678 is rounded to 1.234568. The float
    // nearest to 6.1 is about 6.0999999, and rounding to seven digits is what makes it read 6.1.
    // Whole numbers get no point.
    const std::pair<float, std::string> cases[] = {
        {0.0f, "0"}, {13.0f, "13"}, {6.1f, "6.1"}, {2.25f, "2.25"}, {1.2345678f, "1.234568"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(VersionText(value), text);
}

TEST(CVQBFilesTest, ItemFromNameIsExactAndFirst) {
    CVQBFiles files;
    // Two entries may share a company name, though not a path. The lookup by name then returns the
    // one added first.
    files.Add("/a.qbw")->CompanyName = "Acme";
    files.Add("/b.qbw")->CompanyName = "Acme";
    ASSERT_NE(files.ItemFromName("Acme"), nullptr);
    EXPECT_EQ(files.ItemFromName("Acme")->CompanyPath, "/a.qbw");
    // Unlike a path, a company name has to match in case. No match gives a null pointer, not an
    // error.
    EXPECT_EQ(files.ItemFromName("ACME"), nullptr);
    EXPECT_EQ(files.ItemFromName(""), nullptr);
}

TEST(CVQBFilesTest, ReadingStopsAtAValueThatDoesNotConvert) {
    CVQBFiles files;
    try {
        ReadFiles(files,
                  "<QBFiles><QBFile><CompanyPath>/a.qbw</CompanyPath></QBFile><QBFile>"
                  "<CompanyPath>/b.qbw</CompanyPath><QBXmlVersion>new</QBXmlVersion>"
                  "</QBFile><QBFile><CompanyPath>/c.qbw</CompanyPath></QBFile></QBFiles>");
        ADD_FAILURE();
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kTypeMismatch);
    }
    // Only /a.qbw is left: the entry with the bad version is not kept, and the one after it is not
    // reached.
    EXPECT_EQ(files.Count(), 1);
}

// A company file whose path is taken or blank, or whose path or name holds a character no
// name may hold, is left out alone, saying why; the others are read.
TEST(CVQBFilesTest, AnEntryWhosePathOrNameIsRefusedIsLeftOutAlone) {
    // In order: a path that differs from /a.qbw only in case; no path at all; a control character
    // in the name; the code point U+FFFF in the name; and a line feed in the path. A bad name
    // drops the entry even though its path /b.qbw is free.
    for (const std::string second :
         {"<QBFile><CompanyPath>/A.QBW</CompanyPath></QBFile>",
          "<QBFile><CompanyName>No path</CompanyName></QBFile>",
          "<QBFile><CompanyName>Ctl&#1;Name</CompanyName><CompanyPath>/b.qbw</CompanyPath>"
          "</QBFile>",
          "<QBFile><CompanyName>Acme&#65535;</CompanyName><CompanyPath>/b.qbw</CompanyPath>"
          "</QBFile>",
          "<QBFile><CompanyPath>/b&#10;c.qbw</CompanyPath></QBFile>"}) {
        CVQBFiles files;
        ReadFiles(files, "<QBFiles><QBFile><CompanyPath>/a.qbw</CompanyPath></QBFile>" + second +
                             "<QBFile><CompanyPath>/c.qbw</CompanyPath></QBFile></QBFiles>");
        // The entries before and after the refused one are both kept, and no error is thrown.
        EXPECT_EQ(files.Count(), 2) << second;
        EXPECT_TRUE(files.ItemExists("/c.qbw")) << second;
        EXPECT_EQ(files.LeftOut().size(), 1u) << second;
    }
}

}  // namespace
}  // namespace corvalin::engine
