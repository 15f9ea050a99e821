#include "platform/xml/encoding.h"

#include <gtest/gtest.h>

#include "platform/xml/dom.h"
#include "tests/support/temp_dir.h"

namespace corvalin::xml {
namespace {

TEST(EncodingTest, EveryWindows1252ByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string utf8 = Windows1252ToUtf8(all);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(Utf8ToWindows1252(utf8), all);
}

TEST(EncodingTest, HighBytesAreTheWindowsCharacters) {
    struct Case {
        unsigned char byte;
        const char* utf8;
    } cases[] = {
        {0x80, "\xE2\x82\xAC"},  // euro sign
        {0x81, "\xC2\x81"},      // undefined: U+0081
        {0x8A, "\xC5\xA0"},      // S caron
        {0x91, "\xE2\x80\x98"},  // left single quote
        {0x92, "\xE2\x80\x99"},  // right single quote
        {0x96, "\xE2\x80\x93"},  // en dash
        {0x9D, "\xC2\x9D"},      // undefined: U+009D
        {0x9F, "\xC5\xB8"},      // Y diaeresis
        {0xA0, "\xC2\xA0"},     {0xE9, "\xC3\xA9"}, {0xFF, "\xC3\xBF"},
    };
    for (const Case& c : cases) {
        std::string byte(1, static_cast<char>(c.byte));
        EXPECT_EQ(Windows1252ToUtf8(byte), c.utf8) << int(c.byte);
        EXPECT_EQ(Utf8ToWindows1252(c.utf8), byte) << int(c.byte);
    }
}

TEST(EncodingTest, UnmappableAndInvalidTextOnTheWayOut) {
    EXPECT_EQ(Utf8ToWindows1252("a\xE6\x97\xA5z"), "a?z");
    EXPECT_EQ(Utf8ToWindows1252("a\xE6\x97\xA5z", Unmappable::CharacterReference), "a&#26085;z");
    EXPECT_EQ(Utf8ToWindows1252("\xF0\x9F\x98\x80", Unmappable::CharacterReference), "&#128512;");
    EXPECT_EQ(Utf8ToWindows1252("\xC2\x80"), "?");  // a C1 control the code page has no byte for
    EXPECT_EQ(Utf8ToWindows1252("a\xFF"
                                "b\xC3"),
              "a?b?");
}

TEST(EncodingTest, Utf8Validation) {
    struct Case {
        const char* text;
        bool valid;
        size_t bad;
    } cases[] = {
        {"plain", true, 0},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, 0},
        {"ab\xC0\x80", false, 2},        // overlong NUL
        {"\xE0\x80\xAF", false, 0},      // overlong slash
        {"x\xED\xA0\x80", false, 1},     // surrogate
        {"\xF4\x90\x80\x80", false, 0},  // past U+10FFFF
        {"ok\xE2\x82", false, 2},        // cut short
        {"\x80", false, 0},              // lone continuation
        {"caf\xE9", false, 3},           // Windows-1252 byte
        // Long ASCII runs are passed eight bytes at a time: a bad byte in, at the end of and
        // just after such a run, and a good sequence across the boundary.
        {"0123456789abcdef\x80", false, 16},
        {"01234567\xFF"
         "89",
         false, 8},
        {"0123456\xFF", false, 7},
        {"0123456\xC3\xA9xyz0123456789", true, 0},
        {"0123456789abcde\xE2\x82", false, 15},
    };
    for (const Case& c : cases) {
        size_t bad = 99;
        EXPECT_EQ(IsValidUtf8(c.text, &bad), c.valid) << c.text;
        if (!c.valid) {
            EXPECT_EQ(bad, c.bad) << c.text;
        }
    }
}

// Characters of one to four bytes: what the faces count (UTF-16 units), what the pickers
// append and drop, and where a character starts.
TEST(EncodingTest, CountsAndEditsUtf8Characters) {
    struct Case {
        char32_t c;
        const char* utf8;
        int utf16Units;
    };
    std::string all;
    int units = 0;
    for (const auto& [c, utf8, utf16Units] : std::initializer_list<Case>{
             {U'a', "a", 1},
             {U'\u00e9', "\xc3\xa9", 1},
             {U'\u20ac', "\xe2\x82\xac", 1},
             {U'\U0001F600', "\xf0\x9f\x98\x80", 2},
         }) {
        std::string one;
        AppendUtf8(one, c);
        EXPECT_EQ(one, utf8);
        EXPECT_EQ(Utf16Length(one), utf16Units);
        EXPECT_EQ(Utf8Offset(all + one + "z", Utf8CharacterCount(all) + 1),
                  all.size() + one.size());
        all += one;
        units += utf16Units;
    }
    EXPECT_EQ(Utf8CharacterCount(all), 4u);
    EXPECT_EQ(Utf16Length(all), units);
    EXPECT_EQ(Utf8Offset(all, 2), 3u);
    EXPECT_EQ(Utf8Offset(all, 4), all.size());
    EXPECT_EQ(Utf8Offset(all, 9), all.size());
    for (size_t left : {3u, 2u, 1u, 0u}) {
        DropLastUtf8Character(all);
        EXPECT_EQ(Utf8CharacterCount(all), left);
    }
    EXPECT_EQ(all, "");
    DropLastUtf8Character(all);  // nothing to drop
    EXPECT_EQ(all, "");
}

TEST(EncodingTest, EncodingNames) {
    for (const char* name : {"windows-1252", "Windows-1252", "CP1252", "ISO-8859-1", "iso_8859-1",
                             "latin1", "US-ASCII"})
        EXPECT_EQ(EncodingFromName(name), Encoding::Windows1252) << name;
    for (const char* name : {"UTF-8", "utf8"}) EXPECT_EQ(EncodingFromName(name), Encoding::Utf8);
    for (const char* name : {"Shift_JIS", "UTF-16", "", "windows-1251"})
        EXPECT_EQ(EncodingFromName(name), std::nullopt) << name;
}

TEST(EncodingTest, StoredBytesAreDecodedByTheirDeclaration) {
    pugi::xml_document doc;
    LoadXmlFile(doc, testing::SourceDir() / "tests/fixtures/xml/status_windows1252.xml");
    pugi::xml_node task = ChildAt(doc.document_element(), 0);
    EXPECT_EQ(AttributeValue(task, "Name"), "Caf\xC3\xA9 \xE2\x80\x93 Nightly");
    EXPECT_EQ(Text(task),
              "\xE2\x80\x9C"
              "Done\xE2\x80\x9D \xE2\x82\xAC 5");

    struct Case {
        std::string bytes;
        std::string text;  // of the root, or empty when the parse must fail
        int32_t code;
    } cases[] = {
        {"<?xml version='1.0' encoding='ISO-8859-1'?><r>\x92\xE9</r>", "\xE2\x80\x99\xC3\xA9", 0},
        {"<?xml version=\"1.0\" encoding = \"windows-1252\" ?><r>\x80</r>", "\xE2\x82\xAC", 0},
        {"<r>caf\xE9</r>", "caf\xC3\xA9", 0},            // no declaration, not UTF-8
        {"<r>caf\xC3\xA9</r>", "caf\xC3\xA9", 0},        // no declaration, UTF-8
        {"\xEF\xBB\xBF<r>\xC3\xA9</r>", "\xC3\xA9", 0},  // byte-order mark
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>caf\xE9</r>", "", kInvalidCharacters},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r/>", "", kUnsupportedEncoding},
        {std::string("\xFF\xFE<\0r\0>\0\xE9\0<\0/\0r\0>\0", 18), "\xC3\xA9", 0},  // UTF-16LE
    };
    for (const Case& c : cases) {
        ParseError e = TryLoadXmlBytes(doc, c.bytes);
        EXPECT_EQ(e.code, c.code) << c.bytes << " " << e.Description();
        if (!c.code) {
            EXPECT_EQ(Text(doc.document_element()), c.text) << c.bytes;
        }
    }

    // Text already in memory is UTF-8 whatever its declaration says.
    LoadXml(doc, "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\xE2\x82\xAC</r>");
    EXPECT_EQ(Text(doc.document_element()), "\xE2\x82\xAC");
}

}  // namespace
}  // namespace corvalin::xml
